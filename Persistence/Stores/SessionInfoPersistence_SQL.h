/*
 * Declares the SQL store for session records: a q4pb::SessionInfo is stored under its session id
 * together with a credential hash and the user, and can be found again by id, user, hash or typed
 * login. Callers reach it through the SessionInfoPersistence interface.
 */
#pragma once

#include <initializer_list>

#include <QVariant>

#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "SessionInfoPersistence.h"

class SessionInfoPersistence_SQL : public SessionInfoPersistence, public PersistenceManagerModule_SQL {
public:
    explicit SessionInfoPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    // Wraps a store built on `manager` in the form the module registry takes.
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    PersistenceManagerResult StoreSessionInfo(const QUuid& sessionId, int32_t credentialHash,
                                              const q4pb::SessionInfo& info, const User& user) override;
    PersistenceManagerResult ReplaceCredentialHash(int32_t oldHash, int32_t newHash) override;
    PersistenceManagerResult LoadSessionInfo(const QUuid& sessionId, q4pb::SessionInfo& info) override;
    // The key here is a user rather than a session, so one user may have several candidate rows.
    PersistenceManagerResult LoadLatestSessionInfoForUser(q4pb::SessionInfo& info, const QUuid& userId) override;
    bool ContainsSessionInfo(const QUuid& sessionId) override;
    // Success and `found` are separate answers; check both before using `user`.
    PersistenceManagerResult FindSessionInfoByCredentialHash(bool& found, int32_t credentialHash, User& user) override;
    PersistenceManagerResult DeleteSessionInfo(const QUuid& sessionId) override;
    PersistenceManagerResult FindSessionInfosByCredentialHash(int32_t credentialHash,
                                                              QList<SessionMatch>& matches) override;
    // The user comes back through `user`, with `found` reported apart from the result.
    PersistenceManagerResult FindSessionUser(const QString& typedName, const QString& typedAccount,
                                             const QString& password, User& user, bool& found) override;

private:
    // Runs `statement` on the master with the values bound in order.
    PersistenceManagerResult run(const QString& statement, std::initializer_list<QVariant> values);
    // The one row's blob of a select (id, protobuf_bytes) parsed into `info`.
    PersistenceManagerResult loadOne(const QString& statement, const QVariant& key, q4pb::SessionInfo& info);
};
