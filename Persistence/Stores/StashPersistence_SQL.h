/*
 * Declares the SQL implementation of the stash interface. It adds no data members; the manager
 * handed to the base class supplies both the firm directory and the access module. Operations go
 * through open() first, and the two project lists pass their rows through mayReach().
 */
#pragma once

#include <QSqlDatabase>

#include "DatabaseUse.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "StashPersistence.h"

// The interface's destructor is protected and not virtual, so an object of this class cannot be
// deleted through a StashPersistence pointer.
class StashPersistence_SQL : public StashPersistence, public PersistenceManagerModule_SQL {
public:
    // The pointer is used without a null check by every operation that gets as far as open(), so
    // it must be valid for as long as the store is used.
    explicit StashPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    PersistenceManagerResult StoreStash(const QUuid& id, const q4pb::Stash& stash, const User& user,
                                        bool notify) override;
    PersistenceManagerResult LoadStash(const QUuid& id, q4pb::Stash& stash, const User& user) override;
    bool ContainsStash(const QUuid& id, const User& user) override;
    PersistenceManagerResult LoadStashItemInfo(const QUuid& id, PersistenceManagerItemInfo& item,
                                               const User& user) override;
    PersistenceManagerResult LoadStashesForProject(const QUuid& projectId, QList<q4pb::Stash>& stashes, int accessKind,
                                                   const User& user) override;
    // Default arguments follow the static type of the call, so this nullptr has to stay equal to
    // the one in the interface.
    PersistenceManagerResult GetStashListForProject(const QUuid& projectId, QList<PersistenceManagerItemInfo>& items,
                                                    int accessKind, const User& user,
                                                    const AccessSet* cleared = nullptr) override;
    PersistenceManagerResult LoadAllStashes(QList<PersistenceManagerItemInfo>& items, const User& user) override;

private:
    // The firm directory of the user's firm opened for `use`; false (with
    // the failure) when it could not be opened.
    bool open(const User& user, DatabaseUse use, QSqlDatabase& database, PersistenceManagerResult& failure) const;
    // Whether the access kind lets the user reach the stash.
    bool mayReach(const User& user, const PersistenceManagerItemInfo& item, int accessKind);
};
