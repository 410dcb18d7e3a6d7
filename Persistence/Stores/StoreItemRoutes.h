#pragma once

// The item routes of the stores in this folder: how the manager's
// ContainsItem, LoadPMItemPayload and StorePMItemPayload reach each store.
// Persistence/Modules/PersistenceModules.cpp registers them with the
// module factories.

#include <vector>

#include "PersistenceModuleRegistry.h"

struct StoreItemRoute {
    int itemType;
    PersistenceItemRoute route;
};

// One entry per routed item type of these stores.
std::vector<StoreItemRoute> StoreItemRoutes();
