#pragma once

// The registry resolver: reads a project's generic record definitions from
// its "Table Registry" record table for the record factory. The command
// manager creates it on its persistence manager and installs it
// process-wide; it keeps nothing between calls but its refresh handler.

#include "RecordFactory.h"

#include "RefreshHandlerSlot.h"

class PersistenceManager;

class PersistenceManagerGenericRegistryResolver : public GenericRegistryResolver {
public:
    explicit PersistenceManagerGenericRegistryResolver(PersistenceManager* persistenceManager);
    ~PersistenceManagerGenericRegistryResolver() override;

    PersistenceManagerGenericRegistryResolver(const PersistenceManagerGenericRegistryResolver&) = delete;
    PersistenceManagerGenericRegistryResolver& operator=(const PersistenceManagerGenericRegistryResolver&) = delete;

    // Canonical name -> definition, from the registry rows of the project's
    // current update version, in load order (a later row of the same name
    // wins). Never fails as a whole: what cannot be read is logged and left
    // out.
    GenericRecordDefinitionMap getGenericMap(const QUuid& firmId, const QUuid& projectId) override;
    void setRefreshHandler(RefreshHandler* handler) override;
    void refresh(const QUuid& projectId) override;

private:
    PersistenceManager* persistenceManager;  // not owned
    RefreshHandlerSlot refreshHandler;
};
