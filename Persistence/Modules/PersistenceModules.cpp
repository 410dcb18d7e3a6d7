/*
 * Connects the SQL persistence modules to the manager by filling PersistenceModuleRegistry with
 * factories, item routes and a few single hooks. A route is three functions, contains, load and
 * store, for one item type. Those written here fetch their module from the manager, take the
 * item's keys from the request, pass on the user or the user's firm, and read or write the
 * matching part of the payload. Registration runs once, started by the constant at the end of the
 * file as the library loads, and an atomic flag turns true when it has finished.
 */
#include "PersistenceModules.h"

#include <atomic>
#include <mutex>

#include "AFSPersistence_SQL.h"
#include "AccessPersistence_SQL.h"
#include "BacnetPersistence_SQL.h"
#include "BlobStores_SQL.h"
#include "DocumentLinkPersistence_SQL.h"
#include "FileChunkPersistence_SQL.h"
#include "FileInfoPersistence_SQL.h"
#include "HQOfflinePersistence_SQL.h"
#include "ItemCatalogCollector.h"
#include "JunkPersistence_SQL.h"
#include "DatabaseSchemaUpdater.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "PersistenceManager_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "Project.pb.h"
#include "ProxyPersistence_SQL.h"
#include "ProjectDiff.pb.h"
#include "ProjectPersistence_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "RenderRequestPersistence_SQL.h"
#include "SceneGraphPersistence_SQL.h"
#include "SessionInfoPersistence_SQL.h"
#include "StashPersistence_SQL.h"
#include "StoreItemRoutes.h"
#include "StreamPersistence_SQL.h"
#include "User.h"

namespace {

// Constant-initialised, so it already reads false before dynamic initialisers run, including the
// one at the end of this file that starts the registration.
std::atomic<bool> registered{false};

// ---------------------------------------------------------------------------
// Scene graph: version headers (SCENE_GRAPH_INFO) and diff lists
// (SCENE_GRAPH_DIFF_LIST), both in the model stream's scene-graph database
// of the user's firm.

SceneGraphPersistence* sceneGraphModule(PersistenceManager_SQL& manager)
{
    // May be null; the six routes below test it before use and turn null into a false answer or a
    // failed result.
    return manager.GetSceneGraphPersistence();
}

// The load and store routes return a copy of this when there is no module. The contains routes
// cannot give a reason and answer false, which a caller cannot tell from an item that is not
// stored.
const PersistenceManagerResult kNoSceneGraphModule{false, QStringLiteral("no scene-graph persistence module")};

bool containsSceneGraphInfo(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                            const User& user)
{
    SceneGraphPersistence* module = sceneGraphModule(manager);
    return module && module->ContainsSceneGraphInfo(request.item.id, request.item.version, user.firmId);
}

PersistenceManagerResult loadSceneGraphInfo(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                                            q4pb::PersistenceManagerItemPayload& payload, const User& user)
{
    SceneGraphPersistence* module = sceneGraphModule(manager);
    if (!module)
        return kNoSceneGraphModule;
    // mutable_scene_graph_info() creates the submessage before the load runs, so its presence in
    // the payload does not prove success; go by the returned result. The same holds for the other
    // load routes in this file.
    return module->LoadSceneGraphInfo(request.item.id, request.item.version, *payload.mutable_scene_graph_info(),
                                      user.firmId);
}

PersistenceManagerResult storeSceneGraphInfo(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                                             const q4pb::PersistenceManagerItemPayload& payload,
                                             const google::protobuf::Message*, const User& user)
{
    SceneGraphPersistence* module = sceneGraphModule(manager);
    if (!module)
        return kNoSceneGraphModule;
    // The request supplies the project identifier alone; what is stored comes from the payload's
    // scene_graph_info. The message parameter is unnamed because this route does not read it.
    return module->StoreSceneGraphInfo(request.item.project_id, payload.scene_graph_info(), user.firmId, false);
}

bool containsSceneGraphDiffList(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                                const User& user)
{
    SceneGraphPersistence* module = sceneGraphModule(manager);
    return module
        && module->ContainsSceneGraphDiffList(request.item.id, request.item.version, request.item.sequence_num,
                                              request.item.table_name, user.firmId);
}

PersistenceManagerResult loadSceneGraphDiffList(PersistenceManager_SQL& manager,
                                                const PersistenceItemRequest& request,
                                                q4pb::PersistenceManagerItemPayload& payload, const User& user)
{
    SceneGraphPersistence* module = sceneGraphModule(manager);
    if (!module)
        return kNoSceneGraphModule;
    // Takes the table name before the sequence number, the reverse of the order in
    // ContainsSceneGraphDiffList above.
    return module->LoadSceneGraphDiffList(request.item.id, request.item.version, request.item.table_name,
                                          request.item.sequence_num, *payload.mutable_scene_diffs(), user.firmId);
}

// The whole payload: its raw bytes are stored unparsed when it has them.
PersistenceManagerResult storeSceneGraphDiffList(PersistenceManager_SQL& manager,
                                                 const PersistenceItemRequest&,
                                                 const q4pb::PersistenceManagerItemPayload& payload,
                                                 const google::protobuf::Message*, const User& user)
{
    SceneGraphPersistence* module = sceneGraphModule(manager);
    if (!module)
        return kNoSceneGraphModule;
    // Neither the request nor the message is read here, so whatever identifies the diff list has
    // to be in the payload itself.
    return module->StoreSceneGraphDiffListFromPayload(payload, user.firmId, false);
}

void registerSceneGraph()
{
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::SceneGraph, &SceneGraphPersistence_SQL::Create);
    // The braces list contains, load and store in that order. Both scene-graph item types have
    // their own route but end up in the same module.
    PersistenceModuleRegistry::SetItemRoute(q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO,
                                            {&containsSceneGraphInfo, &loadSceneGraphInfo, &storeSceneGraphInfo});
    PersistenceModuleRegistry::SetItemRoute(
        q4pb::PersistenceManagerItem::SCENE_GRAPH_DIFF_LIST,
        {&containsSceneGraphDiffList, &loadSceneGraphDiffList, &storeSceneGraphDiffList});
}

// ---------------------------------------------------------------------------
// Projects: versions (PROJECT) and project-diff lists (PROJECT_DIFF_LIST),
// both in the project database of the item's project for the user's firm.

const PersistenceManagerResult kNoProjectModule{false, QStringLiteral("no project persistence module")};

bool containsProject(PersistenceManager_SQL& manager, const PersistenceItemRequest& request, const User& user)
{
    ProjectPersistence* module = manager.GetProjectPersistence();
    // The project routes hand over the whole User, where the scene-graph ones pass just its firm
    // identifier.
    return module && module->ContainsProject(request.item.id, request.item.version, user);
}

PersistenceManagerResult loadProject(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                                     q4pb::PersistenceManagerItemPayload& payload, const User& user)
{
    ProjectPersistence* module = manager.GetProjectPersistence();
    if (!module)
        return kNoProjectModule;
    return module->LoadProject(request.item.id, request.item.version, *payload.mutable_project(), user);
}

PersistenceManagerResult storeProject(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                                      const q4pb::PersistenceManagerItemPayload& payload,
                                      const google::protobuf::Message* message, const User& user)
{
    ProjectPersistence* module = manager.GetProjectPersistence();
    if (!module)
        return kNoProjectModule;
    // A message handed over takes precedence over the payload. The cast is unchecked, so the
    // caller must pass a q4pb::Project for this item type. Both arms are const references to the
    // same type, so nothing is copied. With no message and no project set in the payload, protobuf
    // yields its default instance, and an empty project is passed on.
    const q4pb::Project& project = message ? static_cast<const q4pb::Project&>(*message) : payload.project();
    return module->StoreProject(request.item.id, request.item.version, project, user, false, false);
}

bool containsProjectDiffList(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                             const User& user)
{
    ProjectPersistence* module = manager.GetProjectPersistence();
    // A project is found by id and version alone. A diff list also takes the project identifier
    // and a sequence number, since one version can have several lists.
    return module
        && module->ContainsProjectDiffList(request.item.project_id, request.item.id, request.item.version,
                                           request.item.sequence_num, user);
}

PersistenceManagerResult loadProjectDiffList(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                                             q4pb::PersistenceManagerItemPayload& payload, const User& user)
{
    ProjectPersistence* module = manager.GetProjectPersistence();
    if (!module)
        return kNoProjectModule;
    return module->LoadProjectDiffList(request.item.project_id, request.item.id, request.item.version,
                                       request.item.sequence_num, *payload.mutable_project_diffs(), user);
}

// A payload with raw_payload (no message handed over) is stored from its
// bytes as they are.
PersistenceManagerResult storeProjectDiffList(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                                              const q4pb::PersistenceManagerItemPayload& payload,
                                              const google::protobuf::Message* message, const User& user)
{
    ProjectPersistence* module = manager.GetProjectPersistence();
    if (!module)
        return kNoProjectModule;
    const PersistenceManagerItemInfo& item = request.item;
    // The sources in order of precedence are the message, the raw bytes and the parsed
    // project_diffs. The raw bytes are tested before the parsed field because project_diffs() on a
    // payload that carries just raw bytes would yield an empty list, not an error.
    if (!message && payload.has_raw_payload())
        return module->StoreProjectDiffList(item.project_id, item.id, item.version, payload.raw_payload(),
                                            item.sequence_num, user, false);
    // Reached with a message, or with a payload that has no raw bytes. As in storeProject, the
    // cast relies on the caller to pass the type that belongs to the item type, here
    // q4pb::ProjectDiffList.
    const q4pb::ProjectDiffList& list =
        message ? static_cast<const q4pb::ProjectDiffList&>(*message) : payload.project_diffs();
    return module->StoreProjectDiffList(item.project_id, item.id, item.version, list, item.sequence_num, user, false);
}

void registerProject()
{
    // A factory is keyed by module kind and a route by item type, which is why one factory here
    // serves two routes.
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Project, &ProjectPersistence_SQL::Create);
    PersistenceModuleRegistry::SetItemRoute(q4pb::PersistenceManagerItem::PROJECT,
                                            {&containsProject, &loadProject, &storeProject});
    PersistenceModuleRegistry::SetItemRoute(q4pb::PersistenceManagerItem::PROJECT_DIFF_LIST,
                                            {&containsProjectDiffList, &loadProjectDiffList, &storeProjectDiffList});
}

// ---------------------------------------------------------------------------
// Record tables: the store only; its data reaches the cache through project
// diffs, not as items of their own.

void registerRecordTables()
{
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::RecordTable, &RecordTablePersistence_SQL::Create);
}

// ---------------------------------------------------------------------------
// Access control (the checks, scopes, groups and access-scope commands; the
// manager adds an item's access groups to every payload it loads), stream
// heads, the archive-file sync store and the item catalog collection.

void registerAccess()
{
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &AccessPersistence_SQL::Create);
    // The appender, like the catalog collector below, is set without a module kind or item type,
    // so it stands beside the factories and is not one of them.
    PersistenceModuleRegistry::SetAccessGroupAppender(&AccessPersistence_SQL::AppendAccessGroups);
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Stream, &StreamPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::AFS, &AFSPersistence_SQL::Create);
    PersistenceModuleRegistry::SetItemCatalogCollector(&ItemCatalogCollector::Collect);
}

// ---------------------------------------------------------------------------
// Item stores: the six plain blob stores, render requests, proxies, junk,
// stashes, session information, the offline cache, file information, file
// chunks, document links and building sensors, with the routes of their item
// types.

void registerStores()
{
    using Kind = PersistenceModuleKind;
    PersistenceModuleRegistry::SetModuleFactory(Kind::LookLibrary, &LookLibraryPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::Look, &LookPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::MaterialInfo, &MaterialInfoPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::ConstructionSchedule,
                                                &ConstructionSchedulePersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::ImageUpdate, &ImageUpdatePersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::VisibilityState, &VisibilityStatePersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::RenderRequest, &RenderRequestPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::Proxy, &ProxyPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::Junk, &JunkPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::Stash, &StashPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::SessionInfo, &SessionInfoPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::HQOffline, &HQOfflinePersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::FileInfo, &FileInfoPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::FileChunk, &FileChunkPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::DocumentLink, &DocumentLinkPersistence_SQL::Create);
    PersistenceModuleRegistry::SetModuleFactory(Kind::Bacnet, &BacnetPersistence_SQL::Create);
    // The routes of these stores come from a table, so a new store with an item type needs both a
    // factory line above and an entry in StoreItemRoutes. ProjectDiffVisitor asks for FILE_INFO
    // and DOCUMENT_LINK items through ContainsItem and depends on such entries, as no other call
    // in this file sets routes for those two types.
    for (const StoreItemRoute& entry : StoreItemRoutes())
        PersistenceModuleRegistry::SetItemRoute(entry.itemType, entry.route);
}

// ---------------------------------------------------------------------------
// The schema updater behind UpdateDatabaseSchemas.

void registerSchemaUpdater() { PersistenceModuleRegistry::SetSchemaUpdater(&RunDatabaseSchemaUpdater); }

}  // namespace

void RegisterPersistenceModules()
{
    static std::once_flag once;
    // Concurrent callers wait until the first has finished, then return without running the
    // lambda. If a step throws, the flag stays unset and the next call starts again from the top,
    // which works because setting the same entries twice changes nothing. A registration function
    // must not call RegisterPersistenceModules itself, since re-entering the same once flag can
    // deadlock.
    std::call_once(once, [] {
        // Each module library adds its factory and item routes here. A
        // process that sets the same entries again (with the same functions)
        // changes nothing.
        registerSceneGraph();
        registerProject();
        registerRecordTables();
        registerAccess();
        registerStores();
        registerSchemaUpdater();
        // Set last, so a thread that reads true also sees the entries written before it. If an
        // earlier step throws, it stays false.
        registered = true;
    });
}

// Reads the flag and does not wait: while another thread is still registering it answers false,
// whereas RegisterPersistenceModules would block until the entries are in place.
bool PersistenceModulesRegistered() { return registered; }

namespace {
// Passive set-up at load: only function pointers are stored.
const bool registeredAtLoad = (RegisterPersistenceModules(), true);
}  // namespace
