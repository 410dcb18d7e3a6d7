// Readiness of a project version to load: the catalogue flag with the
// module's ready cache, the pending ready list, the full test (project,
// model stream, sub-projects, group, diffs and documents) and the cached
// version order the diff walk reads.

#include "ProjectPersistence_SQL.h"

#include "GuidHelper.h"
#include "JobProgressReporter.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectDiffVisitor.h"
#include "ProjectPersistenceSupport.h"
#include "SceneGraphPersistence.h"
#include "StreamPersistence.h"
#include "User.h"

using namespace ProjectSql;

bool ProjectPersistence_SQL::GetProjectReadyToLoad(const QUuid& projectId, const QUuid& version, const QUuid& firmId)
{
    {
        std::lock_guard<std::mutex> lock(readyMutex);
        if (readyCache.contains({projectId, version}))
            return true;
    }
    QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(firmId).database);
    if (!Run(query, QStringLiteral("SELECT ready_to_load FROM ProjectCatalog WHERE id = :id AND version = :version"),
             {Text(projectId), Text(version)})
        || !query.next() || !query.value(0).toBool())
        return false;
    std::lock_guard<std::mutex> lock(readyMutex);
    readyCache.insert({projectId, version});
    return true;
}

PersistenceManagerResult ProjectPersistence_SQL::markProjectReadyToLoad(const QUuid& projectId, const QUuid& version,
                                                                        const QUuid& firmId)
{
    {
        std::lock_guard<std::mutex> lock(readyMutex);
        readyCache.insert({projectId, version});
        if (readyListOpen) {
            pendingReadyList[firmId].append({projectId, version});
            return PersistenceManagerSuccess;
        }
    }
    QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(firmId).database);
    if (!Run(query, QStringLiteral("UPDATE ProjectCatalog SET ready_to_load=1 WHERE id = :id AND version = :version"),
             {Text(projectId), Text(version)}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

void ProjectPersistence_SQL::BeginProjectReadyList()
{
    std::lock_guard<std::mutex> lock(readyMutex);
    readyListOpen = true;
    pendingReadyList.clear();
}

PersistenceManagerResult ProjectPersistence_SQL::CommitProjectReadyList()
{
    QHash<QUuid, ProjectVersionList> marks;
    {
        std::lock_guard<std::mutex> lock(readyMutex);
        if (!readyListOpen)
            return Failure(QStringLiteral("CommitProjectReadyList() - no list"));
        readyListOpen = false;
        marks.swap(pendingReadyList);
    }
    for (auto firm = marks.cbegin(); firm != marks.cend(); ++firm) {
        TransactionalDatabase db = persistenceManager->GetFirmDirectoryDatabase(firm.key());
        if (!db.begin())
            return Failure(QStringLiteral("CommitProjectReadyList() - unable to open a transaction on the firm "
                                          "directory of ")
                           + Text(firm.key()));
        QSqlQuery update(db.database);
        if (!update.prepare(QStringLiteral("UPDATE ProjectCatalog SET ready_to_load=1 WHERE id=:id AND version=:version"))) {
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

bool ProjectPersistence_SQL::ProjectIsReadyToLoad(const QUuid& projectId, const QUuid& version, const User& user,
                                                  ModelStreamVersionList& sceneGraphs, ProjectVersionList& ready,
                                                  ProjectVersionList& notReady)
{
    ReadinessTest test;
    bool metCycle = false;
    const bool answer = isReadyToLoad(test, projectId, version, user, sceneGraphs, ready, notReady, metCycle);
    // Marks that rested on a pair met again are written only now, and only
    // when the whole test found the version ready.
    if (answer)
        for (const ProjectVersionPair& pair : test.heldMarks)
            markProjectReadyToLoad(pair.first, pair.second, user.firmId);
    return answer;
}

bool ProjectPersistence_SQL::isReadyToLoad(ReadinessTest& test, const QUuid& projectId, const QUuid& version,
                                           const User& user, ModelStreamVersionList& sceneGraphs,
                                           ProjectVersionList& ready, ProjectVersionList& notReady, bool& metCycle)
{
    if (GetProjectReadyToLoad(projectId, version, user.firmId))
        return true;
    const ProjectVersionPair pair{projectId, version};
    // A pair met again while its own test runs (a project naming itself as a
    // child, two projects naming each other, a group whose head names the
    // member under test): its outer frame checks all of its own data.
    if (test.underTest.contains(pair)) {
        metCycle = true;
        return true;
    }
    test.underTest.insert(pair);
    struct Leave {
        ReadinessTest& test;
        ProjectVersionPair pair;
        ~Leave() { test.underTest.remove(pair); }
    } leave{test, pair};

    q4pb::Project project;
    const PersistenceManagerResult loaded = LoadProject(projectId, version, project, user);
    if (!loaded.success) {
        Print(QStringLiteral("Error in ProjectPersistence_SQL::ProjectIsReadyToLoad(): ") + loaded.reason);
        return false;
    }
    const QString name = QString::fromStdString(project.name());
    if (project.has_deprecated_scene_graph_id()) {
        const QUuid graph = GuidHelper::FromProto(project.deprecated_scene_graph_id());
        const QUuid graphVersion = GuidHelper::FromProto(project.deprecated_scene_graph_version());
        SceneGraphPersistence* sceneGraph = persistenceManager->GetSceneGraphPersistence();
        if (!sceneGraph || !sceneGraph->SceneGraphRevisionIsReadyToLoad(graph, graphVersion, user.firmId, sceneGraphs)) {
            Print(QStringLiteral("Project ") + name + QStringLiteral("[") + Text(projectId) + QStringLiteral(" / ")
                  + Text(version) + QStringLiteral("] not ready to load: SceneGraph [") + Text(graph)
                  + QStringLiteral(" / ") + Text(graphVersion) + QStringLiteral("] not ready to load"));
            return false;
        }
    }
    if (project.has_project_structure_node()) {
        for (const q4pb::ProjectStructureNode& child : project.project_structure_node().child()) {
            bool childCycle = false;
            const bool childReady =
                isReadyToLoad(test, GuidHelper::FromProto(child.project_id()),
                              GuidHelper::FromProto(child.project_version()), user, sceneGraphs, ready, notReady,
                              childCycle);
            metCycle = metCycle || childCycle;
            if (!childReady)
                return false;
        }
    }
    const QUuid group = GuidHelper::FromProto(project.project_group_id());
    if (project.has_project_group_id() && group != projectId && !group.isNull()
        && !GuidHelper::FromProto(project.project_group_version()).isNull()) {
        QUuid head;
        StreamPersistence* streams = persistenceManager->GetStreamPersistence();
        const PersistenceManagerResult headFound =
            streams ? streams->GetStreamHead(group, user.firmId, head)
                    : Failure(QStringLiteral("no stream module in this process"));
        if (!headFound.success) {
            Print(QStringLiteral("Error in ProjectPersistence_SQL::ProjectIsReadyToLoad(): ") + headFound.reason);
            return false;
        }
        bool groupCycle = false;
        const bool groupReady = isReadyToLoad(test, group, head, user, sceneGraphs, ready, notReady, groupCycle);
        metCycle = metCycle || groupCycle;
        if (!groupReady)
            return false;
    }
    ProjectDiffVisitor visitor(this);
    if (!visitor.ProjectDiffsReadyToLoad(project, user, persistenceManager, ready, notReady)) {
        Print(QStringLiteral("Project ") + name + QStringLiteral(" not ready to load- id: ") + Text(projectId)
              + QStringLiteral(" version: ") + Text(version) + QStringLiteral(" reason: ProjectDiffs not ready to load"));
        return false;
    }
    if (metCycle) {
        test.heldMarks.append(pair);
        return true;
    }
    const PersistenceManagerResult marked = markProjectReadyToLoad(projectId, version, user.firmId);
    if (!marked.success)
        Print(QStringLiteral("- ERROR - markProjectReadyToLoad failed, reason: ") + marked.reason);
    return true;
}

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

bool ProjectPersistence_SQL::CachedVersionOrder(const QUuid& projectId, const QUuid& firmId, VersionOrder& order,
                                                QString& error)
{
    QSqlQuery query;
    if (!projectQuery(projectId, firmId, query, error))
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
    if (order.lastIdx >= 0
        && !(Run(query, QStringLiteral("SELECT version FROM ProjectVersion WHERE idx = :idx"), {order.lastIdx})
             && query.next() && Id(query.value(0)) == order.versions.last())) {
        order = VersionOrder();
        changed = true;
    }
    if (!Run(query, QStringLiteral("SELECT idx, version FROM ProjectVersion WHERE idx > :idx ORDER BY idx ASC"),
             {order.lastIdx})) {
        error = ErrorText(query);
        return false;
    }
    while (query.next()) {
        const QUuid version = Id(query.value(1));
        if (!order.firstPosition.contains(version))
            order.firstPosition.insert(version, order.versions.size());
        order.versions.append(version);
        order.lastIdx = query.value(0).toLongLong();
        changed = true;
    }
    if (changed) {
        std::lock_guard<std::mutex> lock(orderMutex);
        versionOrders.insert(key, order);
    }
    return true;
}

void ProjectPersistence_SQL::forgetProject(const QUuid& projectId, const QUuid& version)
{
    {
        std::lock_guard<std::mutex> lock(readyMutex);
        for (auto it = readyCache.begin(); it != readyCache.end();)
            it = (it->first == projectId && (version.isNull() || it->second == version)) ? readyCache.erase(it)
                                                                                          : std::next(it);
    }
    if (!version.isNull())
        return;
    std::lock_guard<std::mutex> lock(orderMutex);
    for (auto it = versionOrders.begin(); it != versionOrders.end();)
        it = it.key().second == projectId ? versionOrders.erase(it) : std::next(it);
}
