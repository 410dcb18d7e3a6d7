// Readiness of a project version to load: the catalogue flag with the
// module's ready cache, the pending ready list, the full test (project,
// model stream, sub-projects, group, diffs and documents) and the cached
// version order the diff walk reads.

#include "ProjectPersistence_SQL.h"

#include <atomic>

#include "GuidHelper.h"
#include "JobProgressReporter.h"
#include "PersistenceManagerThreads.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectDiffVisitor.h"
#include "ProjectPersistenceSupport.h"
#include "SceneGraphPersistence.h"
#include "StreamPersistence.h"
#include "User.h"

using namespace ProjectSql;

namespace {

// Source of round numbers for all threads. It is raised before use, so the first round is 1 and 0
// is left to mean that no round is running.
std::atomic<quint64> lastReadinessRound{0};
thread_local quint64 threadReadinessRound = 0;
// Counts the rounds open on this thread, so that nested ones join the outermost instead of
// starting their own.
thread_local int threadReadinessRoundDepth = 0;

}  // namespace

// Marks a stretch of work on this thread as one round for as long as the object lives. Only the
// outermost object sets the number. If a list opened by thread T has round 7, tests on T run in
// round 7, while a test on another thread draws 8 or higher.
ProjectPersistence_SQL::ReadinessRound::ReadinessRound(ProjectPersistence_SQL& module)
{
    if (threadReadinessRoundDepth++ > 0)
        return;
    const quint64 thread = PersistenceManagerThreads::CurrentThreadSerial();
    // Whether the list is open, its thread and its round change together under this lock, so they
    // are read together under it too.
    std::lock_guard<std::mutex> lock(module.readyMutex);
    // Only the thread that opened the ready list works in its round; every
    // other thread forms rounds of its own meanwhile.
    threadReadinessRound = module.readyListOpen && module.readyListThread == thread ? module.readyListRound
                                                                                     : ++lastReadinessRound;
}

ProjectPersistence_SQL::ReadinessRound::~ReadinessRound()
{
    // The number is cleared only when the outermost round ends; an inner one leaves it in place
    // for the rest of the outer work.
    if (--threadReadinessRoundDepth == 0)
        threadReadinessRound = 0;
}

quint64 ProjectPersistence_SQL::ReadinessRound::Current() { return threadReadinessRound; }

// Asks the cache first and then the catalogue. Only a positive answer is cached: a version that is
// not ready may become so later, so it is looked up again each time.
bool ProjectPersistence_SQL::GetProjectReadyToLoad(const QUuid& projectId, const QUuid& version, const QUuid& firmId)
{
    {
        // The lock is held for the lookup only, so other threads do not wait while the catalogue
        // is queried.
        std::lock_guard<std::mutex> lock(readyMutex);
        if (readyCache.contains({projectId, version}))
            return true;
    }
    QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read).database);
    // A failed statement, a missing catalogue row and a flag of 0 all give the same answer, not
    // ready.
    if (!Run(query, QStringLiteral("SELECT ready_to_load FROM ProjectCatalog WHERE id = :id AND version = :version"),
             {Text(projectId), Text(version)})
        || !query.next() || !query.value(0).toBool())
        return false;
    std::lock_guard<std::mutex> lock(readyMutex);
    readyCache.insert({projectId, version});
    return true;
}

// Records a version as ready in the cache at once, and in the catalogue either now or at
// CommitProjectReadyList. While a list is open, GetProjectReadyToLoad can therefore answer true
// before the catalogue row is changed.
PersistenceManagerResult ProjectPersistence_SQL::markProjectReadyToLoad(const QUuid& projectId, const QUuid& version,
                                                                        const QUuid& firmId)
{
    {
        std::lock_guard<std::mutex> lock(readyMutex);
        readyCache.insert({projectId, version});
        // The test looks only at whether a list is open, not at which thread opened it, so marks
        // from other threads are collected too.
        if (readyListOpen) {
            pendingReadyList[firmId].append({projectId, version});
            return PersistenceManagerSuccess;
        }
    }
    // The mark changes a catalogue row that exists: the directory of a firm
    // that the cache does not hold has none to change.
    const TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (PersistenceManager_SQL::IsEmptyStandIn(firm.database))
        return PersistenceManagerSuccess;
    QSqlQuery query(firm.database);
    // An update that matches no row is not an error, so marking a version without a catalogue row
    // succeeds.
    if (!Run(query, QStringLiteral("UPDATE ProjectCatalog SET ready_to_load=1 WHERE id = :id AND version = :version"),
             {Text(projectId), Text(version)}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Opens the list and ties it to the calling thread with a new round. Marks left from an earlier
// list that was not committed are dropped from the list, though their cache entries stay.
void ProjectPersistence_SQL::BeginProjectReadyList()
{
    const quint64 thread = PersistenceManagerThreads::CurrentThreadSerial();
    std::lock_guard<std::mutex> lock(readyMutex);
    readyListOpen = true;
    readyListRound = ++lastReadinessRound;
    readyListThread = thread;
    pendingReadyList.clear();
}

// Closes the list and writes its marks firm by firm, each firm in its own transaction. Firms
// committed earlier stay committed when a later one fails.
PersistenceManagerResult ProjectPersistence_SQL::CommitProjectReadyList()
{
    QHash<QUuid, ProjectVersionList> marks;
    {
        std::lock_guard<std::mutex> lock(readyMutex);
        if (!readyListOpen)
            return Failure(QStringLiteral("CommitProjectReadyList() - no list"));
        // Closing the list and taking its marks happen under one lock, so a mark made at the same
        // time either is in the set taken here or goes straight to the catalogue. The database
        // work then runs without the lock.
        readyListOpen = false;
        marks.swap(pendingReadyList);
    }
    for (auto firm = marks.cbegin(); firm != marks.cend(); ++firm) {
        // Marks change catalogue rows that exist; an absent directory has none.
        TransactionalDatabase db = persistenceManager->GetFirmDirectoryDatabase(firm.key(), DatabaseUse::Read);
        if (PersistenceManager_SQL::IsEmptyStandIn(db.database))
            continue;
        if (!db.begin())
            return Failure(QStringLiteral("CommitProjectReadyList() - unable to open a transaction on the firm "
                                          "directory of ")
                           + Text(firm.key()));
        QSqlQuery update(db.database);
        if (!update.prepare(QStringLiteral("UPDATE ProjectCatalog SET ready_to_load=1 WHERE id=:id AND version=:version"))) {
            // The text is copied before the rollback, which acts on the same connection.
            const QString error = ErrorText(update);
            db.rollback();
            return Failure(QStringLiteral("CommitProjectReadyList() - unable to prepare statement: ") + error);
        }
        for (const ProjectVersionPair& pair : firm.value().inOrder()) {
            update.bindValue(0, Text(pair.first));
            update.bindValue(1, Text(pair.second));
            if (!update.exec()) {
                const QString error = ErrorText(update);
                db.rollback();
                return Failure(QStringLiteral("CommitProjectReadyList() - unable to update ProjectCatalog: ") + error);
            }
        }
        if (!db.commit())
            return Failure(QStringLiteral("CommitProjectReadyList() - unable to commit: ") + ErrorText(db.database));
    }
    return PersistenceManagerSuccess;
}

// The test walks the sub-projects and groups depth first on a stack of its
// own, so that a chain of any length is tested without deepening the call
// stack. A version's diffs are tested after its sub-projects and group, and
// the first version found not ready ends the whole test.
bool ProjectPersistence_SQL::ProjectIsReadyToLoad(const QUuid& projectId, const QUuid& version, const User& user,
                                                  ModelStreamVersionList& sceneGraphs, ProjectVersionList& ready,
                                                  ProjectVersionList& notReady)
{
    // Held for the whole test, so that everything it calls on this thread sees the same round
    // number.
    const ReadinessRound round(*this);
    ReadinessTest test;
    std::vector<ReadinessFrame> stack;
    // The starting version may already be known as ready, or fail at once. Only when a frame was
    // pushed is there anything for the loop to do.
    switch (enterReadinessTest(test, stack, {projectId, version}, user, sceneGraphs)) {
    case ReadinessStep::Ready:
    case ReadinessStep::MetAgain: return true;
    case ReadinessStep::NotReady: return false;
    case ReadinessStep::Entered: break;
    }
    while (!stack.empty()) {
        // The frame is reached by index and not by reference, because enterReadinessTest can push
        // onto the vector and move its frames in memory.
        const size_t top = stack.size() - 1;
        ProjectVersionPair next;
        bool haveNext = false;
        if (stack[top].nextChild < stack[top].children.size()) {
            // The position moves on before the child is tested, so when the child's own frame is
            // finished the parent continues with the next one.
            next = stack[top].children[stack[top].nextChild++];
            haveNext = true;
        } else if (!stack[top].group.isNull()) {
            // The group is tested at its current head.
            const QUuid group = stack[top].group;
            // Cleared before use so that the group is tested once; the next time this frame is on
            // top it goes on to its diffs.
            stack[top].group = QUuid();
            QUuid head;
            StreamPersistence* streams = persistenceManager->GetStreamPersistence();
            // Without a stream module the head cannot be found, and the version counts as not
            // ready.
            const PersistenceManagerResult headFound =
                streams ? streams->GetStreamHead(group, user.firmId, head)
                        : Failure(QStringLiteral("no stream module in this process"));
            if (!headFound.success) {
                Print(QStringLiteral("Error in ProjectPersistence_SQL::ProjectIsReadyToLoad(): ") + headFound.reason);
                return false;
            }
            next = {group, head};
            haveNext = true;
        }
        if (haveNext) {
            switch (enterReadinessTest(test, stack, next, user, sceneGraphs)) {
            case ReadinessStep::NotReady: return false;
            // Nothing is pushed for a pair already under test. The frame only remembers that its
            // result depends on one that is not finished.
            case ReadinessStep::MetAgain: stack[top].metCycle = true; break;
            case ReadinessStep::Ready:
            case ReadinessStep::Entered: break;
            }
            continue;
        }
        // The frame is moved out before the pop because its name, ids and flag are still needed
        // below.
        const ReadinessFrame done = std::move(stack.back());
        stack.pop_back();
        // From here the pair is no longer under test. If it is met again later, it is found ready
        // when it was marked, or tested again when its mark is held.
        test.underTest.remove(done.pair);
        // The diff walk reads the ids the stored project names.
        q4pb::Project head;
        GuidHelper::ToProto(done.storedId, head.mutable_id());
        GuidHelper::ToProto(done.storedVersion, head.mutable_version());
        ProjectDiffVisitor visitor(this);
        if (!visitor.ProjectDiffsReadyToLoad(head, user, persistenceManager, ready, notReady)) {
            Print(QStringLiteral("Project ") + done.name + QStringLiteral(" not ready to load- id: ")
                  + Text(done.pair.first) + QStringLiteral(" version: ") + Text(done.pair.second)
                  + QStringLiteral(" reason: ProjectDiffs not ready to load"));
            return false;
        }
        // Take A with child B, and B with child A. B meets A again, so B's mark is held and the
        // flag passes to A, whose mark is held as well. If A's diffs then prove not ready, neither
        // is marked, although B had passed its own test.
        if (done.metCycle) {
            // A mark that rested on a pair met again waits for the whole
            // test's answer.
            test.heldMarks.append(done.pair);
            if (!stack.empty())
                stack.back().metCycle = true;
        } else {
            const PersistenceManagerResult marked = markProjectReadyToLoad(done.pair.first, done.pair.second,
                                                                           user.firmId);
            // A mark that cannot be written is only printed. It does not change the answer, since
            // the version did pass the test.
            if (!marked.success)
                Print(QStringLiteral("- ERROR - markProjectReadyToLoad failed, reason: ") + marked.reason);
        }
    }
    // Reached only when the stack has emptied without a failure, so each version that a held mark
    // rested on has passed too.
    for (const ProjectVersionPair& pair : test.heldMarks)
        markProjectReadyToLoad(pair.first, pair.second, user.firmId);
    return true;
}

// Tests what can be decided from the version's own data and, if that passes, pushes a frame
// listing the sub-projects and group still to be tested. A version that is ready, met again or not
// ready pushes nothing.
ProjectPersistence_SQL::ReadinessStep ProjectPersistence_SQL::enterReadinessTest(ReadinessTest& test,
                                                                                std::vector<ReadinessFrame>& stack,
                                                                                const ProjectVersionPair& pair,
                                                                                const User& user,
                                                                                ModelStreamVersionList& sceneGraphs)
{
    if (GetProjectReadyToLoad(pair.first, pair.second, user.firmId))
        return ReadinessStep::Ready;
    // A pair met again while its own test runs (a project naming itself as a
    // child, two projects naming each other, a group whose head names the
    // member under test): its own frame checks all of its data.
    if (test.underTest.contains(pair))
        return ReadinessStep::MetAgain;

    q4pb::Project project;
    const PersistenceManagerResult loaded = LoadProject(pair.first, pair.second, project, user);
    if (!loaded.success) {
        Print(QStringLiteral("Error in ProjectPersistence_SQL::ProjectIsReadyToLoad(): ") + loaded.reason);
        return ReadinessStep::NotReady;
    }
    ReadinessFrame frame;
    frame.pair = pair;
    frame.name = QString::fromStdString(project.name());
    // The ids written in the stored project are kept beside the requested pair. The pair serves
    // for marks and for finding cycles, the stored ids for the diff walk.
    frame.storedId = GuidHelper::FromProto(project.id());
    frame.storedVersion = GuidHelper::FromProto(project.version());
    if (project.has_deprecated_scene_graph_id()) {
        const QUuid graph = GuidHelper::FromProto(project.deprecated_scene_graph_id());
        const QUuid graphVersion = GuidHelper::FromProto(project.deprecated_scene_graph_version());
        SceneGraphPersistence* sceneGraph = persistenceManager->GetSceneGraphPersistence();
        // The scene graph test adds to the caller's list. A missing scene graph module counts as
        // not ready, as the data cannot be checked.
        if (!sceneGraph || !sceneGraph->SceneGraphRevisionIsReadyToLoad(graph, graphVersion, user.firmId, sceneGraphs)) {
            Print(QStringLiteral("Project ") + frame.name + QStringLiteral("[") + Text(pair.first)
                  + QStringLiteral(" / ") + Text(pair.second) + QStringLiteral("] not ready to load: SceneGraph [")
                  + Text(graph) + QStringLiteral(" / ") + Text(graphVersion) + QStringLiteral("] not ready to load"));
            return ReadinessStep::NotReady;
        }
    }
    if (project.has_project_structure_node())
        for (const q4pb::ProjectStructureNode& child : project.project_structure_node().child())
            frame.children.append(
                {GuidHelper::FromProto(child.project_id()), GuidHelper::FromProto(child.project_version())});
    // A group is followed only if its id and version are both set and it is not the project
    // itself. The version serves just for this test, since the loop looks up the group's current
    // head.
    const QUuid group = GuidHelper::FromProto(project.project_group_id());
    if (project.has_project_group_id() && group != pair.first && !group.isNull()
        && !GuidHelper::FromProto(project.project_group_version()).isNull())
        frame.group = group;
    // The pair and its frame are added together and removed together in the loop, so `underTest`
    // matches the frames on the stack. Every return above comes before this point and leaves both
    // unchanged.
    test.underTest.insert(pair);
    stack.push_back(std::move(frame));
    return ReadinessStep::Entered;
}

// True when GetProjectVersionsUpTo lists at least one version. A project that cannot be loaded
// also gives false, with a different printed line.
bool ProjectPersistence_SQL::ProjectHasRevisionHistory(const QUuid& projectId, const QUuid& version, const User& user)
{
    q4pb::Project project;
    const PersistenceManagerResult loaded = LoadProject(projectId, version, project, user);
    if (!loaded.success) {
        Print(QStringLiteral("Error in ProjectPersistence_SQL::ProjectHasRevisionHistory(): ") + loaded.reason);
        return false;
    }
    QList<QUuid> versions;
    GetProjectVersionsUpTo(projectId, version, versions, user);
    if (!versions.isEmpty())
        return true;
    Print(QStringLiteral("Warn: Project w/o revision history. id: ") + GuidHelper::ToString(project.id())
          + QStringLiteral(" version: ") + GuidHelper::ToString(project.version()));
    return false;
}

// Brings the cached list of a project's versions up to date and hands out a copy. Normally only
// rows newer than the cached ones are read; the full list is read on first use or when the cached
// last row no longer matches.
bool ProjectPersistence_SQL::CachedVersionOrder(const QUuid& projectId, const QUuid& firmId, VersionOrder& order,
                                                QString& error)
{
    QSqlQuery query;
    if (!projectQuery(projectId, firmId, DatabaseUse::Read, query, error))
        return false;
    const QPair<QUuid, QUuid> key{firmId, projectId};
    // The statements run on a copy, without the lock.
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        order = versionOrders.value(key);
    }
    // The copy still holds when its last row is still there: rows are only
    // ever appended.
    bool changed = false;
    // A negative lastIdx means that nothing is cached and there is no row to check. If the last
    // row is gone, holds another version or cannot be read, the copy is discarded and built again
    // from the first row.
    if (order.lastIdx >= 0
        && !(Run(query, QStringLiteral("SELECT version FROM ProjectVersion WHERE idx = :idx"), {order.lastIdx})
             && query.next() && Id(query.value(0)) == order.versions.last())) {
        order = VersionOrder();
        changed = true;
    }
    // With rows cached up to idx 7 this reads from 8 on. The ascending order keeps positions in
    // step with the table and makes the last row read the highest idx.
    if (!Run(query, QStringLiteral("SELECT idx, version FROM ProjectVersion WHERE idx > :idx ORDER BY idx ASC"),
             {order.lastIdx})) {
        error = ErrorText(query);
        return false;
    }
    while (query.next()) {
        const QUuid version = Id(query.value(1));
        // A version can occur in more than one row, and its first position is the one kept. Rows
        // A, B, A give the list A, B, A with A at 0 and B at 1.
        if (!order.firstPosition.contains(version))
            order.firstPosition.insert(version, order.versions.size());
        order.versions.append(version);
        order.lastIdx = query.value(0).toLongLong();
        changed = true;
    }
    // Stored only if something changed. When two threads update the same project the later insert
    // wins, and a shorter list does no harm because the next call reads on from its own lastIdx.
    if (changed) {
        std::lock_guard<std::mutex> lock(orderMutex);
        versionOrders.insert(key, order);
    }
    return true;
}

// Drops what the module remembers of a project, in all firms. A null version means the whole
// project, including its version order; otherwise only that version's ready entry goes.
void ProjectPersistence_SQL::forgetProject(const QUuid& projectId, const QUuid& version)
{
    {
        std::lock_guard<std::mutex> lock(readyMutex);
        // erase() returns the entry after the one removed, so the loop must not step forward
        // itself in that case.
        for (auto it = readyCache.begin(); it != readyCache.end();)
            it = (it->first == projectId && (version.isNull() || it->second == version)) ? readyCache.erase(it)
                                                                                          : std::next(it);
    }
    if (!version.isNull())
        return;
    // The two locks are taken one after the other and not held together, so no lock order has to
    // be kept between them here.
    std::lock_guard<std::mutex> lock(orderMutex);
    for (auto it = versionOrders.begin(); it != versionOrders.end();)
        it = it.key().second == projectId ? versionOrders.erase(it) : std::next(it);
}
