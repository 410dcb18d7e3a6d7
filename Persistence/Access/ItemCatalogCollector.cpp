/*
 * Builds a catalog of the items a user may sync, for all projects of the user's firm and for the
 * firm-wide kinds of item. The access and exception sets are fetched once and passed to each
 * project's listings to narrow them. What the listings return then goes through a sync check per
 * item before it enters the catalog. Failed steps add a line to a shared error text and the work
 * goes on, so a failed result can come with a partly filled catalog.
 */
#include "ItemCatalogCollector.h"

#include <QElapsedTimer>

#include "ConsoleOutput.h"
#include "ConstructionSchedulePersistence.h"
#include "DocumentLinkPersistence.h"
#include "FileChunkPersistence.h"
#include "FileInfoPersistence.h"
#include "GuidHelper.h"
#include "JunkPersistence.h"
#include "LookLibraryPersistence.h"
#include "LookPersistence.h"
#include "MaterialInfoPersistence.h"
#include "PersistenceManagerItemCatalog.pb.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "ProxyPersistence.h"
#include "RenderRequestPersistence.h"
#include "SceneGraphPersistence.h"
#include "StashPersistence.h"
#include "User.h"
#include "VisibilityStatePersistence.h"

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

// "<what><seconds> seconds" for the time since the timer started.
void printSeconds(const char* what, const QElapsedTimer& timer)
{
    // The timer counts nanoseconds: 1500000000 is printed as 1.5 seconds.
    print(QLatin1String(what) + QString::number(double(timer.nsecsElapsed()) / 1e9) + QStringLiteral(" seconds"));
}

// Gives a missing module the same form as a failed call, so both go through noteFailure():
// noModule("look") fails with "no look module".
PersistenceManagerResult noModule(const char* name)
{
    return {false, QStringLiteral("no ") + QLatin1String(name) + QStringLiteral(" module")};
}

// Appends a failed step's reason as one line; false when it failed.
bool noteFailure(const PersistenceManagerResult& result, QString& errors)
{
    if (result.success)
        return true;
    // Each reason ends its own line, so two missing modules read "no stash module", then "no look
    // module" on the next line.
    errors += result.reason + QLatin1Char('\n');
    return false;
}

}  // namespace

// The collector lives for this one call and works through a pointer to `manager`.
PersistenceManagerResult ItemCatalogCollector::Collect(PersistenceManager_SQL& manager,
                                                       q4pb::PersistenceManagerItemCatalog& catalog, const User& user)
{
    ItemCatalogCollector collector(&manager);
    return collector.collectAllItemsInProject(catalog, user);
}

// Catalog can be any message whose add_item() returns an entry that ToProto() can fill; here that
// is the whole catalog or the part for one project.
template <class Catalog>
void ItemCatalogCollector::addItemsToCatalogAfterAccessCheck(const QList<PersistenceManagerItemInfo>& items,
                                                             Catalog& catalog, const User& user)
{
    QElapsedTimer timer;
    timer.start();
    // Without an access module no item is let in: the check below then fails for each of them.
    // collectAllItemsInProject() has already noted the missing module as an error.
    AccessPersistence* access = manager->GetAccessPersistence();
    // Every item is checked, also those a listing let through by its sets.
    for (const PersistenceManagerItemInfo& item : items)
        if (access && access->HasAccess_Sync(user, item))
            item.ToProto(*catalog.add_item());
    printSeconds("=== addItemsToCatalogAfterAccessCheck(): ", timer);
}

// The template's body is in this source file, so other source files can link only to the
// instantiations named here. A further catalog type used elsewhere needs its own line.
template void ItemCatalogCollector::addItemsToCatalogAfterAccessCheck(const QList<PersistenceManagerItemInfo>&,
                                                                      q4pb::PersistenceManagerItemCatalog&,
                                                                      const User&);
template void ItemCatalogCollector::addItemsToCatalogAfterAccessCheck(const QList<PersistenceManagerItemInfo>&,
                                                                      q4pb::ProjectItemCatalog&, const User&);

PersistenceManagerResult ItemCatalogCollector::collectAllItemsInProject(q4pb::PersistenceManagerItemCatalog& catalog,
                                                                        const User& user)
{
    ProjectPersistence* projects = manager->GetProjectPersistence();
    if (!projects)
        return noModule("project persistence");
    QList<QUuid> projectIds;
    const PersistenceManagerResult listed = projects->GetProjectIdsInFirm(projectIds, user.firmId);
    if (!listed.success)
        return listed;

    // The returns above leave the catalog untouched. From here on a failure is only noted, and the
    // remaining steps still run and add what they find.
    GuidHelper::ToProto(QUuid::createUuid(), catalog.mutable_id());
    catalog.set_is_full_catalog(true);
    QString errors;
    bool success = true;

    // Loaded once before the loop and shared by all projects. If loading fails the sets are passed
    // on as they are, and the final result is a failure. An empty set by itself only prints a
    // warning.
    AccessSet accessSet;
    AccessSet exceptionSet;
    AccessPersistence* access = manager->GetAccessPersistence();
    if (!access) {
        success = noteFailure(noModule("access persistence"), errors);
    } else {
        if (!noteFailure(access->GetAccessSetForUser(accessSet, user, 0), errors))
            success = false;
        if (accessSet.isEmpty())
            print(QStringLiteral("WARN: GetAccessSetForUser() returned 0 size set. "));
        if (!noteFailure(access->GetExceptionSet(exceptionSet, user.firmId, 0), errors))
            success = false;
        if (exceptionSet.isEmpty())
            print(QStringLiteral("WARN: GetExceptionSet() returned 0 size set. "));
    }

    for (const QUuid& projectId : projectIds) {
        // A null id gets no catalog entry and counts as no error.
        if (projectId.isNull())
            continue;
        QList<PersistenceManagerItemInfo> items;
        QString projectErrors;
        QString projectName;
        // A false return does not throw away `items`: what was collected before or after the
        // failed step is still checked and added below, and the project still gets its entry.
        if (!collectProjectItems(projectId, items, user, projectErrors, accessSet, exceptionSet, projectName)) {
            errors += projectErrors;
            success = false;
        }
        q4pb::ProjectItemCatalog* projectCatalog = catalog.add_project_catalog();
        GuidHelper::ToProto(projectId, projectCatalog->mutable_project_id());
        // Starts out null, so the test below tells whether a revision was found. Without one the
        // entry carries no group and no child projects.
        QUuid latest;
        projects->GetLatestProjectRevision(projectId, user, latest, QDateTime());
        if (!latest.isNull()) {
            q4pb::Project project;
            projects->LoadProject(projectId, latest, project, user);
            // Copied only when present, so that a project without a group leaves the field unset
            // in the catalog as well.
            if (project.has_project_group_id())
                *projectCatalog->mutable_project_group_id() = project.project_group_id();
            // Only the direct children of the structure node are listed; their own children are
            // not followed.
            if (project.has_project_structure_node())
                for (const q4pb::ProjectStructureNode& child : project.project_structure_node().child())
                    *projectCatalog->add_child_project_id() = child.project_id();
        }
        if (!projectName.isEmpty())
            projectCatalog->set_project_name(projectName.toStdString());
        else
            print(QStringLiteral("collectAllItemsInProject() failed finding projectName for project ") +
                  projectId.toString());
        addItemsToCatalogAfterAccessCheck(items, *projectCatalog, user);
    }

    QElapsedTimer firmTimer;
    firmTimer.start();
    using Lister = PersistenceManagerResult (*)(PersistenceManager_SQL&, QList<PersistenceManagerItemInfo>&,
                                                const User&);
    // The lambdas capture nothing, which is what lets them convert to plain function pointers; the
    // manager, list and user are passed in for that reason. A new firm-wide kind of item needs one
    // more entry here.
    const Lister firmLists[] = {
        [](PersistenceManager_SQL& m, QList<PersistenceManagerItemInfo>& l, const User& u) {
            StashPersistence* s = m.GetStashPersistence();
            return s ? s->LoadAllStashes(l, u) : noModule("stash");
        },
        [](PersistenceManager_SQL& m, QList<PersistenceManagerItemInfo>& l, const User& u) {
            LookLibraryPersistence* s = m.GetLookLibraryPersistence();
            return s ? s->GetLookLibraryList(l, u) : noModule("look library");
        },
        [](PersistenceManager_SQL& m, QList<PersistenceManagerItemInfo>& l, const User& u) {
            LookPersistence* s = m.GetLookPersistence();
            return s ? s->GetLookList(l, u) : noModule("look");
        },
        [](PersistenceManager_SQL& m, QList<PersistenceManagerItemInfo>& l, const User& u) {
            MaterialInfoPersistence* s = m.GetMaterialInfoPersistence();
            return s ? s->GetMaterialInfoList(l, u) : noModule("material info");
        },
        [](PersistenceManager_SQL& m, QList<PersistenceManagerItemInfo>& l, const User& u) {
            ConstructionSchedulePersistence* s = m.GetConstructionSchedulePersistence();
            return s ? s->GetConstructionScheduleList(l, u) : noModule("construction schedule");
        },
        [](PersistenceManager_SQL& m, QList<PersistenceManagerItemInfo>& l, const User& u) {
            RenderRequestPersistence* s = m.GetRenderRequestPersistence();
            return s ? s->GetRenderRequestList(l, u) : noModule("render request");
        },
    };
    for (Lister list : firmLists) {
        // A fresh list for each kind, so a lister that fails after adding some items has those
        // dropped, and the other kinds are not affected. Projects differ: their partial lists are
        // kept.
        QList<PersistenceManagerItemInfo> items;
        const PersistenceManagerResult result = list(*manager, items, user);
        if (noteFailure(result, errors))
            addItemsToCatalogAfterAccessCheck(items, catalog, user);
        else
            success = false;
    }
    printSeconds("=== Firm Stuff: ", firmTimer);
    if (!success)
        return {false, errors};
    return PersistenceManagerSuccess;
}

// Appends the project's items to `items` and one line per failure to `errors`. Apart from a
// missing project or scene-graph module, no failure stops it: later steps still run and the return
// value is false at the end. The caller does the final access check.
bool ItemCatalogCollector::collectProjectItems(const QUuid& projectId, QList<PersistenceManagerItemInfo>& items,
                                               User user, QString& errors, const AccessSet& accessSet,
                                               const AccessSet& exceptionSet, QString& projectName)
{
    bool success = true;
    QElapsedTimer timer;
    timer.start();
    print(QString());
    print(QStringLiteral("= Collecting items for project: ") + projectId.toString());

    ProjectPersistence* projects = manager->GetProjectPersistence();
    SceneGraphPersistence* sceneGraphs = manager->GetSceneGraphPersistence();
    if (!projects || !sceneGraphs) {
        // If the project module is there, the missing one must be the scene-graph module. When
        // both are missing, only the project module is named.
        errors += noModule(projects ? "scene-graph persistence" : "project persistence").reason + QLatin1Char('\n');
        return false;
    }

    QList<PersistenceManagerItemInfo> versions;
    ProjectVersionList ready;
    ProjectVersionList notReady;
    const PersistenceManagerResult listed =
        projects->GetProjectList(versions, user, 0, ready, notReady, &accessSet, &exceptionSet, true, projectId);
    printSeconds("=== GetProjectList: ", timer);
    // Restarted after each step, so every printed time covers one step and not the sum so far.
    timer.restart();
    if (!noteFailure(listed, errors)) {
        success = false;
    } else {
        // The diff lists belong to the project and not to one version, so they are fetched once,
        // and only if at least one version was listed. With versions v1 and v2 and one diff list
        // d, `items` receives v1, d, v2.
        bool first = true;
        for (PersistenceManagerItemInfo version : versions) {
            // The first version with a name decides: the names "", "Tower" and "House" give
            // "Tower".
            if (projectName.isEmpty())
                projectName = version.name;
            const int size = projects->GetProjectByteSize(version.id, version.version, user);
            // A size below 1 makes the collection fail, yet the version is still listed with that
            // size.
            if (size < 1) {
                errors += QStringLiteral("Invalid Project ByteSize\n");
                success = false;
            }
            // Changes the loop's own copy, so it has to happen before the append; the entry in
            // `versions` keeps its old size.
            version.byte_size = size;
            items.append(version);
            if (first) {
                first = false;
                if (!noteFailure(projects->GetProjectDiffListList(projectId, items, 0, user, &accessSet), errors))
                    success = false;
            }
        }
        printSeconds("=== GetAllProjectParts: ", timer);
    }

    timer.restart();
    // Kept apart from `items`, which already holds versions and diff lists, because the size
    // look-up below applies to scene graphs only.
    QList<PersistenceManagerItemInfo> streams;
    const PersistenceManagerResult streamList =
        sceneGraphs->GetSceneGraphList(streams, user, 0, &accessSet, &exceptionSet, true, true, projectId);
    printSeconds("=== GetSceneGraphList: ", timer);
    if (!noteFailure(streamList, errors))
        success = false;

    timer.restart();
    // Runs even when the listing failed, on whatever it had put into `streams` by then; the
    // versions above are skipped in that case.
    for (PersistenceManagerItemInfo stream : streams) {
        const int size = sceneGraphs->GetSceneGraphInfoByteSize(stream.id, stream.version, projectId, user.firmId);
        if (size < 1) {
            errors += QStringLiteral("Invalid SceneGraphInfo ByteSize\n");
            success = false;
        }
        stream.byte_size = size;
        items.append(stream);
    }
    if (!noteFailure(sceneGraphs->GetAllSceneGraphDiffListItemsFromProject(items, projectId, user, nullptr), errors))
        success = false;
    printSeconds("=== GetAllSceneGraphInfos + Lists: ", timer);

    timer.restart();
    PersistenceManager_SQL& m = *manager;
    // The initialisers run from top to bottom, each appending straight to `items`, before any
    // result is looked at. One failing or missing module therefore does not keep the others from
    // adding their items.
    const PersistenceManagerResult perProject[] = {
        m.GetVisibilityStatePersistence()
            ? m.GetVisibilityStatePersistence()->GetVisibilityStateList(items, user, projectId)
            : noModule("visibility state"),
        m.GetDocumentLinkPersistence() ? m.GetDocumentLinkPersistence()->GetDocumentLinkList(items, user, projectId)
                                       : noModule("document link"),
        m.GetFileInfoPersistence() ? m.GetFileInfoPersistence()->GetFileInfoList(projectId, items, user)
                                   : noModule("file info"),
        m.GetFileChunkPersistence()
            ? m.GetFileChunkPersistence()->GetAllFileChunkItemsFromProject(items, projectId, user, nullptr)
            : noModule("file chunk"),
        m.GetJunkPersistence() ? m.GetJunkPersistence()->getJunkList(items, user, projectId) : noModule("junk"),
        m.GetProxyPersistence() ? m.GetProxyPersistence()->GetProxySetList(items, user, projectId) : noModule("proxy"),
    };
    for (const PersistenceManagerResult& result : perProject)
        if (!noteFailure(result, errors))
            success = false;
    printSeconds("=== OtherProjectStuff: ", timer);
    return success;
}
