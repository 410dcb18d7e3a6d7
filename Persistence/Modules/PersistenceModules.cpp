#include "PersistenceModules.h"

#include <atomic>
#include <mutex>

#include "PersistenceModuleRegistry.h"

namespace {
std::atomic<bool> registered{false};
}

void RegisterPersistenceModules()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Each module library adds its entries here, for example:
        //   PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::SceneGraph,
        //       [](PersistenceManager_SQL* m) {
        //           return MakePersistenceModule<SceneGraphPersistence>(new SceneGraphPersistence_SQL(m));
        //       });
        //   PersistenceModuleRegistry::SetItemRoute(q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO, {...});
        registered = true;
    });
}

bool PersistenceModulesRegistered() { return registered; }

namespace {
// Passive set-up at load: only function pointers are stored.
const bool registeredAtLoad = (RegisterPersistenceModules(), true);
}  // namespace
