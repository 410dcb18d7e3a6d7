#include "ProjectDiffVisitor.h"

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

namespace {

QPair<QUuid, QUuid> document(const q4pb::DocIdVersion& entry)
{
    return {GuidHelper::FromProto(entry.doc_id()), GuidHelper::FromProto(entry.doc_version())};
}

}  // namespace

bool ProjectDiffVisitor::ProjectDiffsReadyToLoad(const q4pb::Project& project, const User& user,
                                                 PersistenceManager_SQL* manager, ProjectVersionList& ready,
                                                 ProjectVersionList& notReady)
{
    neededDocuments.clear();
    neededLinks.clear();
    const QUuid p = GuidHelper::FromProto(project.id());
    const QUuid v = GuidHelper::FromProto(project.version());

    // The history is the order up to the version's first place in it.
    ProjectPersistence_SQL::VersionOrder order;
    QString error;
    module->CachedVersionOrder(p, user.firmId, order, error);
    const int newest = order.firstPosition.value(v, -1);
    // Examination starts just after the newest version already ready: ready
    // in the catalogue, or in the ready list (whose versions had their whole
    // history found complete).
    int start = 0;
    for (int i = newest; i >= 0; --i) {
        const QUuid& w = order.versions[i];
        if (ready.contains({p, w}) || module->GetProjectReadyToLoad(p, w, user.firmId)) {
            start = i + 1;
            break;
        }
    }

    QList<ProjectVersionPair> examined;
    {
        JobProgressReporterHelper progress(module->ProgressReporter(),
                                           QStringLiteral("ProjectDiffVisitor::ProjectDiffsReadyToLoad"),
                                           QStringLiteral("Checking project history ") + Text(p), 0, true);
        const int n = newest + 1;
        for (int j = start; j <= newest; ++j) {
            const QUuid& w = order.versions[j];
            if (ready.contains({p, w}))
                continue;
            if (notReady.contains({p, w}))
                return false;
            progress.reportStatus(QStringLiteral("rev: ") + QString::number(j + 1) + QStringLiteral(" / ")
                                  + QString::number(n) + QStringLiteral("  ") + Text(w));
            if (module->IsReservedProjectVersion(w))
                continue;
            q4pb::Project loaded;
            const PersistenceManagerResult load = module->LoadProject(p, w, loaded, user);
            if (!load.success) {
                Print(QStringLiteral("Warn: Unable to load project id: ") + Text(p) + QStringLiteral(" version: ") + Text(w)
                      + QStringLiteral(" msg: ") + load.reason);
                notReady.append({p, w});
                return false;
            }
            const int expected = loaded.has_num_project_diffs() ? loaded.num_project_diffs() : 0;
            QList<PersistenceManagerItemInfo> items;
            if (!module->GetProjectDiffListList(p, p, w, items, user).success) {
                Print(QStringLiteral("ERROR: ProjectDiffVisitor::ProjectDiffsReadyToLoad() - Unable to load project diff "
                                     "list list"));
                notReady.append({p, w});
                return false;
            }
            int count = 0;
            for (const PersistenceManagerItemInfo& item : items) {
                q4pb::ProjectDiffList list;
                if (!module->LoadProjectDiffList(p, item.id, item.version, item.sequence_num, list, user).success) {
                    Print(QStringLiteral("ERROR: ProjectDiffVisitor::ProjectDiffsReadyToLoad() - Unable to load project "
                                         "diff list"));
                    notReady.append({p, w});
                    return false;
                }
                for (const q4pb::ProjectDiff& diff : list.diff()) {
                    ++count;
                    if (diff.has_project_diff_document())
                        BuildNeededSets_ProjectDiffDocument(diff);
                }
            }
            if (count < expected) {
                Print(QStringLiteral("Missing proj diff: ") + Text(p) + QStringLiteral(" version: ") + Text(w));
                notReady.append({p, w});
                return false;
            }
            if (count > expected)
                Print(QStringLiteral("WARNING: Found more project diffs than expected for project id: ") + Text(p)
                      + QStringLiteral(" version: ") + Text(w));
            examined.append({p, w});
        }
    }  // the job ends before the stores are asked
    const bool files = haveNeededFileInfos(p, user, manager);
    const bool links = haveNeededDocLinks(p, user, manager);
    // The examined versions enter the ready list only with their documents
    // and links: a later test skips them and would not collect what they
    // need.
    if (!files || !links)
        return false;
    for (const ProjectVersionPair& pair : examined)
        ready.append(pair);
    return true;
}

// An index of a replacement without its counterpart, or a link diff without
// ids, changes nothing.
void ProjectDiffVisitor::BuildNeededSets_ProjectDiffDocument(const q4pb::ProjectDiff& diff)
{
    const q4pb::ProjectDiff_Document& doc = diff.project_diff_document();
    // A value the schema does not declare arrives as an unset field.
    switch (doc.has_document_diff_type() ? int(doc.document_diff_type()) : 0) {
    case 2:
        for (const q4pb::DocIdVersion& entry : doc.doc_id_version())
            neededDocuments.insert(document(entry));
        break;
    case 3:
        for (const q4pb::DocIdVersion& entry : doc.doc_id_version())
            neededDocuments.remove(document(entry));
        break;
    case 4:
        for (int i = 0; i < doc.doc_id_version_size() && i < doc.replace_doc_id_version_size(); ++i) {
            neededDocuments.insert(document(doc.doc_id_version(i)));
            neededDocuments.remove(document(doc.replace_doc_id_version(i)));
        }
        break;
    case 5:
        if (doc.link_id_size() > 0)
            neededLinks.insert(GuidHelper::FromProto(doc.link_id(0)));
        break;
    case 6:
        if (doc.link_id_size() > 0)
            neededLinks.remove(GuidHelper::FromProto(doc.link_id(0)));
        break;
    case 7:
        if (doc.link_id_size() > 0)
            neededLinks.insert(GuidHelper::FromProto(doc.link_id(0)));
        if (doc.replace_link_id_size() > 0)
            neededLinks.remove(GuidHelper::FromProto(doc.replace_link_id(0)));
        break;
    default:
        if (!doc.has_document_diff_type() || doc.document_diff_type() < 8 || doc.document_diff_type() > 14)
            Print(QStringLiteral("ERROR: ProjectDiffVisitor::BuildNeededSets_ProjectDiffDocument()  invalid diff type"));
        break;
    }
}

bool ProjectDiffVisitor::haveNeededFileInfos(const QUuid& projectId, const User& user, PersistenceManager_SQL* manager)
{
    bool complete = true;
    for (const QPair<QUuid, QUuid>& needed : neededDocuments) {
        PersistenceManagerItemInfo item;
        item.type = q4pb::PersistenceManagerItem::FILE_INFO;
        item.id = needed.first;
        item.version = needed.second;
        item.project_id = projectId;
        if (!manager->ContainsItem(item, user)) {
            Print(QStringLiteral("ProjectDiffVisitor::haveNeededFileInfos - missing fileinfo - ") + Text(needed.first)
                  + QStringLiteral(" - ") + Text(needed.second));
            complete = false;
        }
    }
    return complete;
}

bool ProjectDiffVisitor::haveNeededDocLinks(const QUuid& projectId, const User& user, PersistenceManager_SQL* manager)
{
    bool complete = true;
    for (const QUuid& link : neededLinks) {
        PersistenceManagerItemInfo item;
        item.type = q4pb::PersistenceManagerItem::DOCUMENT_LINK;
        item.id = link;
        item.project_id = projectId;
        if (!manager->ContainsItem(item, user)) {
            Print(QStringLiteral("ProjectDiffVisitor::haveNeededDocLinks - missing document link - ") + Text(link));
            complete = false;
        }
    }
    return complete;
}
