#pragma once

// The base of every SQL persistence module. A module reaches connections,
// transactions, other modules and the broadcasts through its manager, which
// owns it and deletes it through this base. A module's constructor must not
// call a module getter of its manager (the manager holds its module lock
// while it builds a module).

class PersistenceManager_SQL;

class PersistenceManagerModule_SQL {
public:
    explicit PersistenceManagerModule_SQL(PersistenceManager_SQL* manager) : persistenceManager(manager) {}
    virtual ~PersistenceManagerModule_SQL() = default;

    PersistenceManagerModule_SQL(const PersistenceManagerModule_SQL&) = delete;
    PersistenceManagerModule_SQL& operator=(const PersistenceManagerModule_SQL&) = delete;

protected:
    PersistenceManager_SQL* persistenceManager;
};
