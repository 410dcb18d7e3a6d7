/*
 * Keeps a process-wide table of hooks through which persistence modules can be reached: a factory
 * for each module kind, a route for each item type, and four single callbacks. Setters store into
 * one shared registry and getters hand back what was stored, with both sides taking the same
 * mutex. Nothing is invoked here, so a caller fetches an entry and uses it itself. An entry has to
 * be set before it is asked for, otherwise the getter returns a null or default value.
 */
#include "PersistenceModuleRegistry.h"

#include <array>
#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    // The braces null every slot, so a kind without a registered factory reads back as null.
    std::array<PersistenceModuleFactory, static_cast<size_t>(PersistenceModuleKind::Count)> factories{};
    std::map<int, PersistenceItemRoute> routes;
    AccessGroupAppender accessGroupAppender = nullptr;
    ItemCatalogCollectorFunction itemCatalogCollector = nullptr;
    SchemaUpdater schemaUpdater = nullptr;
    AllRecordKindsRegistrar recordKindRegistration = nullptr;
};

// Made on first use, so that registrations at load need no ordering.
Registry& registry()
{
    // Never deleted, so code that runs during static destruction can still lock the mutex and read
    // entries.
    static Registry* instance = new Registry;
    return *instance;
}

template <class T>
void setEntry(T Registry::*member, T value)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().*member = value;
}

// Returns a copy taken under the lock. The lock is released before the caller uses the callback,
// so a callback may call the registry again without deadlocking on the non-recursive mutex.
template <class T>
T getEntry(T Registry::*member)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().*member;
}

}  // namespace

const char* PersistenceModuleClassName(PersistenceModuleKind kind)
{
    // Indexed by the enum value, so the order must follow the enum. The assertion below catches a
    // missing name but not two swapped ones.
    static const char* const names[] = {
        "AccessPersistence_SQL",       "AFSPersistence_SQL",
        "BacnetPersistence_SQL",       "ConstructionSchedulePersistence_SQL",
        "DocumentLinkPersistence_SQL", "FileChunkPersistence_SQL",
        "FileInfoPersistence_SQL",     "ImageUpdatePersistence_SQL",
        "JunkPersistence_SQL",         "LookLibraryPersistence_SQL",
        "LookPersistence_SQL",         "MaterialInfoPersistence_SQL",
        "ProjectPersistence_SQL",      "ProxyPersistence_SQL",
        "RecordTablePersistence_SQL",  "RenderRequestPersistence_SQL",
        "SceneGraphPersistence_SQL",   "SessionInfoPersistence_SQL",
        "StashPersistence_SQL",        "StreamPersistence_SQL",
        "VisibilityStatePersistence_SQL", "HQOfflinePersistence_SQL",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<size_t>(PersistenceModuleKind::Count),
                  "one class name per module kind");
    const auto index = static_cast<size_t>(kind);
    return index < static_cast<size_t>(PersistenceModuleKind::Count) ? names[index] : "?";
}

namespace PersistenceModuleRegistry {

void SetModuleFactory(PersistenceModuleKind kind, PersistenceModuleFactory factory)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    // Count is one past the last slot, so it is dropped silently.
    if (kind < PersistenceModuleKind::Count)
        registry().factories[static_cast<size_t>(kind)] = factory;
}

PersistenceModuleFactory ModuleFactory(PersistenceModuleKind kind)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return kind < PersistenceModuleKind::Count ? registry().factories[static_cast<size_t>(kind)] : nullptr;
}

void SetItemRoute(int itemType, const PersistenceItemRoute& route)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    // A second registration for the same item type replaces the first.
    registry().routes[itemType] = route;
}

PersistenceItemRoute ItemRoute(int itemType)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    // Uses find because operator[] would insert an empty route for each unknown type asked about.
    const auto found = registry().routes.find(itemType);
    return found == registry().routes.end() ? PersistenceItemRoute{} : found->second;
}

void SetAccessGroupAppender(AccessGroupAppender appender) { setEntry(&Registry::accessGroupAppender, appender); }
AccessGroupAppender GetAccessGroupAppender() { return getEntry(&Registry::accessGroupAppender); }
void SetItemCatalogCollector(ItemCatalogCollectorFunction collector)
{
    setEntry(&Registry::itemCatalogCollector, collector);
}
ItemCatalogCollectorFunction GetItemCatalogCollector() { return getEntry(&Registry::itemCatalogCollector); }
void SetSchemaUpdater(SchemaUpdater updater) { setEntry(&Registry::schemaUpdater, updater); }
SchemaUpdater GetSchemaUpdater() { return getEntry(&Registry::schemaUpdater); }
void SetRecordKindRegistration(AllRecordKindsRegistrar registration)
{
    setEntry(&Registry::recordKindRegistration, registration);
}
AllRecordKindsRegistrar GetRecordKindRegistration() { return getEntry(&Registry::recordKindRegistration); }

}  // namespace PersistenceModuleRegistry
