// An access module that grants every user everything: the benchmarks' floor
// for what the real access checks cost.
#pragma once

#include "AccessPersistence.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"

// The checks answer from constants: none reads an argument or runs a statement, so a listing timed
// with this module carries little more than the cost of the calls. The benchmarks install Create
// as the factory before opening a second cache, and put AccessPersistence_SQL::Create back
// afterwards.
class AllowAllAccess : public AccessPersistence, public PersistenceManagerModule_SQL {
public:
    explicit AllowAllAccess(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager)
    {
        return MakePersistenceModule<AccessPersistence>(new AllowAllAccess(manager));
    }
    bool HasAccess_Sync(const User&, const PersistenceManagerItemInfo&) override { return true; }
    bool HasAccess_Read(const User&, const PersistenceManagerItemInfo&) override { return true; }
    bool HasAccess_Write(const User&, const PersistenceManagerItemInfo&) override { return true; }
    bool HasAccess_Read(const User&, const QUuid&, const QUuid&, const QUuid&) override { return true; }
    bool HasAccess_Write(const QUuid&, const QUuid&, const QUuid&) override { return true; }
    // The scope map and access set are not looked at, so null pointers do no harm here.
    bool IsItemAccessible(const AccessItemScopeMap*, const AccessSet*, const PersistenceManagerItemInfo&, const User&,
                          int) override
    {
        return true;
    }
};
