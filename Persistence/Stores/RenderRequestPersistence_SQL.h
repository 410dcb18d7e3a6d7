/*
 * Connects the render request interface to the SQL manager. The public methods are reached through
 * the interface, and the private helper turns a user into a connection to that user's firm
 * directory, so the choice of database sits in one place.
 */
#pragma once

#include "DatabaseUse.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "RenderRequestPersistence.h"

// Naming the type is enough for declaring a function that returns it; code that calls
// firmDatabase() needs the full Qt header.
class QSqlDatabase;

class RenderRequestPersistence_SQL : public RenderRequestPersistence, public PersistenceManagerModule_SQL {
public:
    // Project ids bound per statement of the filtered list.
    static constexpr int kProjectIdsPerStatement = 500;

    // The manager must stay alive as long as this object, which asks it for a connection on each
    // call.
    explicit RenderRequestPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    PersistenceManagerResult StoreRenderRequest(const QUuid& id, const q4pb::Msg_RenderRequest& request,
                                                const User& user, bool notify) override;
    PersistenceManagerResult LoadRenderRequest(const QUuid& id, q4pb::Msg_RenderRequest& request,
                                               const User& user) override;
    PersistenceManagerResult LoadRenderRequestWithFirmSearch(const QUuid& id,
                                                             q4pb::Msg_RenderRequest& request) override;
    PersistenceManagerResult GetRenderRequestList(QList<PersistenceManagerItemInfo>& list,
                                                  const QSet<QUuid>& projectIds, const User& user) override;
    // Not the same as the filtered overload with an empty set, which lists nothing.
    PersistenceManagerResult GetRenderRequestList(QList<PersistenceManagerItemInfo>& list, const User& user) override;
    PersistenceManagerResult LoadAllRenderRequests(std::vector<q4pb::Msg_RenderRequest>& out,
                                                   const User& user) override;
    bool ContainsRenderRequest(const QUuid& id, const User& user) override;
    PersistenceManagerResult DeleteRenderRequest(const QUuid& id, const User& user) override;

private:
    // The user's firm directory opened for `use`.
    QSqlDatabase firmDatabase(const User& user, DatabaseUse use) const;
};
