/*
 * Keeps the current manager in an atomic pointer; release store and acquire load let readers see
 * everything written before SetInstance.
 */
#include "ISceneGraphManager.h"

#include <atomic>

namespace {
std::atomic<ISceneGraphManager*> g_manager{nullptr};
}

ISceneGraphManager::~ISceneGraphManager() = default;

ISceneGraphManager* ISceneGraphManager::Instance()
{
    return g_manager.load(std::memory_order_acquire);
}

void ISceneGraphManager::SetInstance(ISceneGraphManager* manager)
{
    g_manager.store(manager, std::memory_order_release);
}
