#pragma once

// The process-wide table through which the persistence module libraries,
// which sit above the manager, plug into it: one factory per module kind and
// one route per item type. The top library "Persistence"
// (Persistence/Modules/PersistenceModules.cpp) fills the table in one place
// when the process loads; a new module adds its factory and its item routes
// there.
//
// The manager does every step of item routing that does not depend on a
// module (copying the item, parsing raw payloads, choosing the junk
// database, the access step, the notifications, the batch transaction); a
// route only makes its module's call.

#include <QString>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class PersistenceManager_SQL;
class PersistenceManagerModule_SQL;
class User;

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

namespace q4pb {
class PersistenceManagerItem;
class PersistenceManagerItemCatalog;
class PersistenceManagerItemPayload;
}  // namespace q4pb

// In the order of the manager's getters.
enum class PersistenceModuleKind {
    Access,
    AFS,
    Bacnet,
    ConstructionSchedule,
    DocumentLink,
    FileChunk,
    FileInfo,
    ImageUpdate,
    Junk,
    LookLibrary,
    Look,
    MaterialInfo,
    Project,
    Proxy,
    RecordTable,
    RenderRequest,
    SceneGraph,
    SessionInfo,
    Stash,
    Stream,
    VisibilityState,
    HQOffline,
    Count
};

// "AccessPersistence_SQL", ... : the class name of a kind's module.
const char* PersistenceModuleClassName(PersistenceModuleKind kind);

// One created module: the object as its SQL base (owned by the manager) and
// as its domain interface (what the getter returns).
struct PersistenceModule {
    PersistenceManagerModule_SQL* module = nullptr;
    void* domainInterface = nullptr;
};

// Builds a kind's module for a manager. Runs under the manager's module
// lock: it must not call a module getter of the manager.
using PersistenceModuleFactory = PersistenceModule (*)(PersistenceManager_SQL* manager);

// The entry of a module whose first base is Interface.
template <class Interface, class Module>
PersistenceModule MakePersistenceModule(Module* module)
{
    return PersistenceModule{module, static_cast<void*>(static_cast<Interface*>(module))};
}

// What a route is told about the item it serves.
struct PersistenceItemRequest {
    PersistenceManagerItemInfo item;  // the item with its identifiers decoded
    // JUNK only: 1 the project database of item.project_id, 0 or 2 the firm
    // directory of the user's firm; and the identifier ContainsJunk takes.
    int junkDatabaseKind = 0;
    QUuid junkIdentifier;
};

struct PersistenceItemRoute {
    // Whether the item is stored.
    bool (*contains)(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                     const User& user) = nullptr;
    // Loads the item into the payload's field of its type (junk: `junk`).
    PersistenceManagerResult (*load)(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                                     q4pb::PersistenceManagerItemPayload& payload, const User& user) = nullptr;
    // Stores the item without broadcasting. `message` is the message to
    // store, of the payload field's type (parsed from raw_payload where the
    // type allows it); it is null for JUNK and for a PROJECT_DIFF_LIST that
    // carries raw_payload, whose bytes are stored as they are.
    PersistenceManagerResult (*store)(PersistenceManager_SQL& manager, const PersistenceItemRequest& request,
                                      const q4pb::PersistenceManagerItemPayload& payload,
                                      const google::protobuf::Message* message, const User& user) = nullptr;
};

using AccessGroupAppender = PersistenceManagerResult (*)(PersistenceManager_SQL& manager,
                                                         const q4pb::PersistenceManagerItem& item,
                                                         q4pb::PersistenceManagerItemPayload& payload,
                                                         const User& user);
using ItemCatalogCollectorFunction = PersistenceManagerResult (*)(PersistenceManager_SQL& manager,
                                                                  q4pb::PersistenceManagerItemCatalog& catalog,
                                                                  const User& user);
using SchemaUpdater = PersistenceManagerResult (*)(PersistenceManager_SQL& manager,
                                                   bool allowProjectCacheDownload);
using AllRecordKindsRegistrar = void (*)();

namespace PersistenceModuleRegistry {

// Each setter replaces what was registered before. Register before the first
// manager is built (at load, or first thing in main); lookups take a lock.
void SetModuleFactory(PersistenceModuleKind kind, PersistenceModuleFactory factory);
PersistenceModuleFactory ModuleFactory(PersistenceModuleKind kind);

void SetItemRoute(int itemType, const PersistenceItemRoute& route);
// A route with null members when none is registered.
PersistenceItemRoute ItemRoute(int itemType);

// The access step of loading: appends the item's access groups to the payload.
void SetAccessGroupAppender(AccessGroupAppender appender);
AccessGroupAppender GetAccessGroupAppender();

// The collection of a project's item catalog.
void SetItemCatalogCollector(ItemCatalogCollectorFunction collector);
ItemCatalogCollectorFunction GetItemCatalogCollector();

// The upgrade of every database to the current schema version.
void SetSchemaUpdater(SchemaUpdater updater);
SchemaUpdater GetSchemaUpdater();

// The registration of every compiled record kind, run by each manager
// construction after the object-property and sensor kinds.
void SetRecordKindRegistration(AllRecordKindsRegistrar registration);
AllRecordKindsRegistrar GetRecordKindRegistration();

}  // namespace PersistenceModuleRegistry
