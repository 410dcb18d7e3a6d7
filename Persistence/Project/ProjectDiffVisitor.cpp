/*
 * Decides whether a project version can be loaded by walking the project's version order from the
 * newest ready version up to the wanted one. startOf finds where the walk begins, foldUpTo applies
 * the later versions' document and link changes to a running needed set, loadDiffs reads those
 * changes, and stored asks the manager whether a needed item is held. Positions, diffs, store
 * answers and folds stay in the memo on the caller's ready list, so checking several versions of
 * one project does not repeat the work. The notReady list carries incomplete versions from call to
 * call.
 */
#include "ProjectDiffVisitor.h"

#include <algorithm>
#include <memory>

#include "GuidHelper.h"
#include "JobProgressReporter.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectDiff.pb.h"
#include "ProjectDiff_Document.pb.h"
#include "ProjectPersistenceSupport.h"
#include "ProjectPersistence_SQL.h"
#include "User.h"

using namespace ProjectSql;
using Needed = ProjectReadinessMemo::Needed;
using Change = ProjectReadinessMemo::Change;

namespace {

Needed document(const q4pb::DocIdVersion& entry)
{
    return {GuidHelper::FromProto(entry.doc_id()), GuidHelper::FromProto(entry.doc_version()), false};
}

// A link has no version, so that part stays the null QUuid; the flag decides which store is asked.
Needed link(const q4pb::Guid& id) { return {GuidHelper::FromProto(id), QUuid(), true}; }

void printMissingItem(const Needed& item)
{
    if (item.link)
        Print(QStringLiteral("ProjectDiffVisitor::haveNeededDocLinks - missing document link - ") + Text(item.id));
    else
        Print(QStringLiteral("ProjectDiffVisitor::haveNeededFileInfos - missing fileinfo - ") + Text(item.id)
              + QStringLiteral(" - ") + Text(item.version));
}

// Whether the file-info or document-link store holds the item.
bool storeHolds(const Needed& item, const QUuid& projectId, const User& user, PersistenceManager_SQL* manager)
{
    PersistenceManagerItemInfo info;
    info.type = item.link ? q4pb::PersistenceManagerItem::DOCUMENT_LINK : q4pb::PersistenceManagerItem::FILE_INFO;
    info.id = item.id;
    info.version = item.version;
    info.project_id = projectId;
    return manager->ContainsItem(info, user);
}

}  // namespace

bool ProjectDiffVisitor::ProjectDiffsReadyToLoad(const q4pb::Project& project, const User& user,
                                                 PersistenceManager_SQL* manager, ProjectVersionList& ready,
                                                 ProjectVersionList& notReady)
{
    // The walk below keeps its needed set in the fold; these two members are filled by
    // BuildNeededSets_ProjectDiffDocument.
    neededDocuments.clear();
    neededLinks.clear();
    const QUuid p = GuidHelper::FromProto(project.id());
    const QUuid v = GuidHelper::FromProto(project.version());

    if (!ready.memo)
        ready.memo = std::make_shared<ProjectReadinessMemo>();
    // Store answers of an earlier round may have gone stale either way:
    // they and the folds built on them are asked and built again.
    const ProjectPersistence_SQL::ReadinessRound round(*module);
    // The order, start positions and loaded diffs survive a new round, so a version's diffs are
    // not read again; what depends on store answers goes.
    if (ready.memo->round != ProjectPersistence_SQL::ReadinessRound::Current()) {
        for (History& known : ready.memo->histories) {
            known.stored.clear();
            known.folds.clear();
        }
        ready.memo->round = ProjectPersistence_SQL::ReadinessRound::Current();
    }
    // The history is the order up to the version's first place in it. The
    // order only grows; one that changed otherwise (a cleared project)
    // starts the project's memo afresh. An order that cannot be read is no
    // history: the version is not ready.
    ProjectPersistence_SQL::VersionOrder order;
    QString error;
    if (!module->CachedVersionOrder(p, user.firmId, order, error)) {
        Print(QStringLiteral("ERROR: ProjectDiffVisitor::ProjectDiffsReadyToLoad() - Unable to read the version "
                             "order of project ")
              + Text(p) + QStringLiteral(": ") + error);
        return false;
    }
    History& history = ready.memo->histories[{user.firmId, p}];
    // The remembered order must be a prefix of the new one, judged by its length and last entry.
    // With 5 known and 7 now, the entry at index 4 has to match; a new order of 3 starts afresh.
    int known = history.order.versions.size();
    if (known > order.versions.size() || (known > 0 && order.versions[known - 1] != history.order.versions.last())) {
        history = History();
        known = 0;
    }
    history.order = order;
    history.startAt.resize(order.versions.size());
    // Going from 5 to 7 entries marks 5 and 6 unknown and keeps 0 to 4. Left at the zero that
    // resize gives, they would claim position 0 as their start.
    std::fill(history.startAt.begin() + known, history.startAt.end(), ProjectReadinessMemo::kUnknown);

    const int k = order.firstPosition.value(v, -1);
    if (k < 0)
        return true;  // no history: nothing to examine
    // The newest ready position at or below k, -1 when there is none, or a blocked marker. With k
    // = 6 and version 3 ready, positions 4 to 6 are left to examine.
    const int start = startOf(history, p, k, user, notReady);
    if (ProjectReadinessMemo::IsBlocked(start))
        return false;
    if (start == k)
        return true;  // the newest entry is ready itself
    // Versions with the same start share one fold. After position 4 was checked from start 3,
    // checking 6 goes on at 5.
    if (!history.folds.contains(start)) {
        Fold fresh;
        fresh.reached = start;
        history.folds.insert(start, fresh);
    }
    Fold& fold = history.folds[start];
    const bool answer = foldUpTo(history, fold, start, k, p, user, manager, ready, notReady);
    // A blocked version at or below k had its lines written when its load failed, so missing items
    // are listed only when they are the reason for the answer.
    if (!answer && (fold.blockedAt < 0 || fold.blockedAt > k))
        printMissing(fold, k);
    return answer;
}

int ProjectDiffVisitor::startOf(History& history, const QUuid& projectId, int k, const User& user,
                                ProjectVersionList& notReady)
{
    const QVector<QUuid>& versions = history.order.versions;
    auto listedNotReady = [&](int position) { return notReady.contains({projectId, versions[position]}); };
    int start = -1;
    int w = k;
    for (; w >= 0; --w) {
        const int placed = history.startAt[w];
        // A blocking version the caller's list no longer holds is looked at
        // again.
        if (placed != ProjectReadinessMemo::kUnknown
            && !(ProjectReadinessMemo::IsBlocked(placed)
                 && !listedNotReady(ProjectReadinessMemo::BlockingPosition(placed)))) {
            start = placed;
            break;
        }
        // An incomplete version lies in the examination of every version
        // above it up to the next ready one.
        if (listedNotReady(w)) {
            start = ProjectReadinessMemo::Blocked(w);
            history.startAt[w] = start;
            break;
        }
        // Asked last, after the memo and the notReady list, so a version already placed or known
        // to be incomplete costs no module call.
        if (module->GetProjectReadyToLoad(projectId, versions[w], user.firmId)) {
            start = w;
            history.startAt[w] = start;
            break;
        }
    }
    // Positions passed on the way down share the result. If 6, 5 and 4 were unknown and 3 is
    // ready, all three get 3. If the loop runs out, w is -1 and 0 to k get -1.
    for (int i = w + 1; i <= k; ++i)
        history.startAt[i] = start;
    return start;
}

bool ProjectDiffVisitor::foldUpTo(History& history, Fold& fold, int start, int k, const QUuid& projectId,
                                  const User& user, PersistenceManager_SQL* manager, ProjectVersionList& ready,
                                  ProjectVersionList& notReady)
{
    const QVector<QUuid>& versions = history.order.versions;
    // A block leaves reached just below it. With blockedAt 5 and reached 4, k = 6 fails at once
    // while k = 4 is still answered from readyAt. Once the version has left notReady, the walk
    // resumes at 5.
    if (fold.blockedAt >= 0) {
        if (!notReady.contains({projectId, versions[fold.blockedAt]}))
            fold.blockedAt = -1;
        else if (fold.blockedAt <= k)
            return false;
    }
    // readyAt holds one answer per position after start, so with start 3, position 5 is at index
    // 1.
    if (k <= fold.reached)
        return fold.readyAt[k - start - 1];
    std::unique_ptr<JobProgressReporterHelper> progress;
    for (int j = fold.reached + 1; j <= k; ++j) {
        const QUuid& w = versions[j];
        const ProjectVersionPair pair{projectId, w};
        if (notReady.contains(pair)) {
            fold.blockedAt = j;
            return false;
        }
        // A reserved version loads no diffs and does not enter ready, but still gets a readyAt
        // entry below, which keeps the indexes aligned.
        const bool reserved = module->IsReservedProjectVersion(w);
        if (!reserved) {
            auto diffs = history.diffs.constFind(w);
            if (diffs == history.diffs.constEnd()) {
                if (!progress)
                    progress = std::make_unique<JobProgressReporterHelper>(
                        module->ProgressReporter(), QStringLiteral("ProjectDiffVisitor::ProjectDiffsReadyToLoad"),
                        QStringLiteral("Checking project history ") + Text(projectId), 0, true);
                progress->reportStatus(QStringLiteral("rev: ") + QString::number(j + 1) + QStringLiteral(" / ")
                                       + QString::number(k + 1) + QStringLiteral("  ") + Text(w));
                // Loaded into a local before the fold is touched, so a failed load leaves neither
                // a partial memo entry nor a half-applied version.
                QVector<Change> loaded;
                if (!loadDiffs(loaded, projectId, w, user)) {
                    notReady.append(pair);
                    fold.blockedAt = j;
                    return false;
                }
                diffs = history.diffs.insert(w, loaded);
            }
            for (const Change& change : diffs.value()) {
                if (change.add) {
                    // A repeated add must not open a second span for the same item, because a
                    // removal closes just one.
                    if (fold.needed.contains(change.item))
                        continue;
                    fold.needed.insert(change.item);
                    if (!stored(history, change.item, projectId, user, manager)) {
                        // The size before the append is the index the new span gets.
                        fold.openSpans.insert(change.item, fold.spans.size());
                        fold.spans.append({change.item, j});
                    }
                } else if (fold.needed.remove(change.item)) {
                    const auto open = fold.openSpans.find(change.item);
                    if (open != fold.openSpans.end()) {
                        // Spans are half-open: an item added at 4 and removed at 6 is missing at 4
                        // and 5, and no longer counts at 6.
                        fold.spans[open.value()].to = j;
                        fold.openSpans.erase(open);
                    }
                }
            }
            // Says that the version's diffs are all stored; a needed document may still be
            // missing, which readyAt records.
            if (!ready.contains(pair))
                ready.append(pair);
        }
        fold.readyAt.append(fold.openSpans.isEmpty());
        fold.reached = j;
    }
    return fold.readyAt[k - start - 1];
}

bool ProjectDiffVisitor::loadDiffs(QVector<ProjectReadinessMemo::Change>& changes, const QUuid& p, const QUuid& w,
                                   const User& user)
{
    q4pb::Project loaded;
    const PersistenceManagerResult load = module->LoadProject(p, w, loaded, user);
    if (!load.success) {
        Print(QStringLiteral("Warn: Unable to load project id: ") + Text(p) + QStringLiteral(" version: ") + Text(w)
              + QStringLiteral(" msg: ") + load.reason);
        return false;
    }
    // Without a declared number the expectation is 0, so the count check cannot fail.
    const int expected = loaded.has_num_project_diffs() ? loaded.num_project_diffs() : 0;
    QList<PersistenceManagerItemInfo> items;
    if (!module->GetProjectDiffListList(p, p, w, items, user).success) {
        Print(QStringLiteral("ERROR: ProjectDiffVisitor::ProjectDiffsReadyToLoad() - Unable to load project diff list "
                             "list"));
        return false;
    }
    int count = 0;
    for (const PersistenceManagerItemInfo& item : items) {
        q4pb::ProjectDiffList list;
        if (!module->LoadProjectDiffList(p, item.id, item.version, item.sequence_num, list, user).success) {
            Print(QStringLiteral("ERROR: ProjectDiffVisitor::ProjectDiffsReadyToLoad() - Unable to load project diff "
                                 "list"));
            return false;
        }
        for (const q4pb::ProjectDiff& diff : list.diff()) {
            // Every diff counts towards the expected number, though only document diffs yield
            // changes. With 5 expected, lists of 3 and 1 give 4 and fail; lists of 3 and 3 give 6,
            // which brings a warning but passes.
            ++count;
            if (diff.has_project_diff_document())
                changes += DocumentChanges(diff);
        }
    }
    if (count < expected) {
        Print(QStringLiteral("Missing proj diff: ") + Text(p) + QStringLiteral(" version: ") + Text(w));
        return false;
    }
    if (count > expected)
        Print(QStringLiteral("WARNING: Found more project diffs than expected for project id: ") + Text(p)
              + QStringLiteral(" version: ") + Text(w));
    return true;
}

bool ProjectDiffVisitor::stored(History& history, const Needed& item, const QUuid& projectId, const User& user,
                                PersistenceManager_SQL* manager)
{
    // Negative answers are kept too, so an item needed by several versions is looked up once until
    // the next round clears the answers.
    const auto known = history.stored.constFind(item);
    if (known != history.stored.constEnd())
        return known.value();
    const bool present = storeHolds(item, projectId, user, manager);
    history.stored.insert(item, present);
    return present;
}

// Prints the spans that cover k: one from 4 to 6 is printed for k = 5 but not for k = 6.
void ProjectDiffVisitor::printMissing(const Fold& fold, int k)
{
    // Documents first, then links, as the two store checks run.
    for (bool links : {false, true})
        for (const ProjectReadinessMemo::MissingSpan& span : fold.spans)
            if (span.item.link == links && span.from <= k && k < span.to)
                printMissingItem(span.item);
}

// An index of a replacement without its counterpart, or a link diff without
// ids, changes nothing.
QVector<Change> ProjectDiffVisitor::DocumentChanges(const q4pb::ProjectDiff& diff)
{
    const q4pb::ProjectDiff_Document& doc = diff.project_diff_document();
    QVector<Change> changes;
    // A value the schema does not declare arrives as an unset field.
    switch (doc.has_document_diff_type() ? int(doc.document_diff_type()) : 0) {
    case 2:
        for (const q4pb::DocIdVersion& entry : doc.doc_id_version())
            changes.append({true, document(entry)});
        break;
    case 3:
        for (const q4pb::DocIdVersion& entry : doc.doc_id_version())
            changes.append({false, document(entry)});
        break;
    case 4:
        // Stops at the shorter list, so 3 entries against 2 replaced ones give 2 pairs. Callers
        // apply the changes in this order, each add before its removal.
        for (int i = 0; i < doc.doc_id_version_size() && i < doc.replace_doc_id_version_size(); ++i) {
            changes.append({true, document(doc.doc_id_version(i))});
            changes.append({false, document(doc.replace_doc_id_version(i))});
        }
        break;
    case 5:
        if (doc.link_id_size() > 0)
            changes.append({true, link(doc.link_id(0))});
        break;
    case 6:
        if (doc.link_id_size() > 0)
            changes.append({false, link(doc.link_id(0))});
        break;
    case 7:
        // The two halves are tested apart, so a diff without a replaced link still adds its new
        // one. The link cases read just the first id.
        if (doc.link_id_size() > 0)
            changes.append({true, link(doc.link_id(0))});
        if (doc.replace_link_id_size() > 0)
            changes.append({false, link(doc.replace_link_id(0))});
        break;
    default:
        // Types 8 to 14 are accepted silently and change nothing; an unset type, 1 or 15 writes
        // the error line. Both return an empty list.
        if (!doc.has_document_diff_type() || doc.document_diff_type() < 8 || doc.document_diff_type() > 14)
            Print(QStringLiteral("ERROR: ProjectDiffVisitor::BuildNeededSets_ProjectDiffDocument()  invalid diff type"));
        break;
    }
    return changes;
}

// Applies the same changes as the fold, but to the visitor's own sets and without asking a store.
// Documents are keyed by id and version, links by id; removing an absent entry does nothing.
void ProjectDiffVisitor::BuildNeededSets_ProjectDiffDocument(const q4pb::ProjectDiff& diff)
{
    for (const Change& change : DocumentChanges(diff)) {
        if (change.item.link) {
            if (change.add)
                neededLinks.insert(change.item.id);
            else
                neededLinks.remove(change.item.id);
        } else if (change.add) {
            neededDocuments.insert({change.item.id, change.item.version});
        } else {
            neededDocuments.remove({change.item.id, change.item.version});
        }
    }
}

// Goes on after a miss so that every missing document gets its line. It asks the store directly,
// not through the memo, and an empty set counts as complete.
bool ProjectDiffVisitor::haveNeededFileInfos(const QUuid& projectId, const User& user, PersistenceManager_SQL* manager)
{
    bool complete = true;
    for (const QPair<QUuid, QUuid>& needed : neededDocuments) {
        const Needed item{needed.first, needed.second, false};
        if (!storeHolds(item, projectId, user, manager)) {
            printMissingItem(item);
            complete = false;
        }
    }
    return complete;
}

// The link counterpart, with the null version that links carry.
bool ProjectDiffVisitor::haveNeededDocLinks(const QUuid& projectId, const User& user, PersistenceManager_SQL* manager)
{
    bool complete = true;
    for (const QUuid& id : neededLinks) {
        const Needed item{id, QUuid(), true};
        if (!storeHolds(item, projectId, user, manager)) {
            printMissingItem(item);
            complete = false;
        }
    }
    return complete;
}
