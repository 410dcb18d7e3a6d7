#pragma once

// The sign-in sessions of users, one row per session in the master's
// SessionInfo table: the session's q4pb::SessionInfo as a blob, its user and
// firm, its start time and a 32-bit credential hash (ComputeCredentialHash
// of the lower-cased user name, the lower-cased account and the password).
// The rows are written by whoever manages sessions; the offline sign-in
// looks them up by hash.

#include <cstdint>

#include <QList>
#include <QString>
#include <QUuid>

#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class SessionInfo;
}

// One stored session that has a credential hash.
struct SessionMatch {
    QUuid sessionId;
    QUuid userId;
    QUuid firmId;
};

class SessionInfoPersistence {
public:
    // Insert or replace; a replaced row loses its end_time.
    virtual PersistenceManagerResult StoreSessionInfo(const QUuid& sessionId, int32_t credentialHash,
                                                      const q4pb::SessionInfo& info, const User& user) = 0;
    // Every row with the old hash gets the new one.
    virtual PersistenceManagerResult ReplaceCredentialHash(int32_t oldHash, int32_t newHash) = 0;
    virtual PersistenceManagerResult LoadSessionInfo(const QUuid& sessionId, q4pb::SessionInfo& info) = 0;
    // The user's session with the latest start time.
    virtual PersistenceManagerResult LoadLatestSessionInfoForUser(q4pb::SessionInfo& info, const QUuid& userId) = 0;
    virtual bool ContainsSessionInfo(const QUuid& sessionId) = 0;
    // found = some session has the hash; the user record then takes the user
    // and firm of the last such row and, when that session carries it, its
    // administrator flag. No match is no failure.
    virtual PersistenceManagerResult FindSessionInfoByCredentialHash(bool& found, int32_t credentialHash,
                                                                     User& user) = 0;
    virtual PersistenceManagerResult DeleteSessionInfo(const QUuid& sessionId) = 0;

    // Every session with the hash (appended), in the order the rows come.
    virtual PersistenceManagerResult FindSessionInfosByCredentialHash(int32_t credentialHash,
                                                                      QList<SessionMatch>& matches) = 0;
    // The checked lookup of the offline sign-in. The typed name and account
    // are trimmed and lower-cased and hashed with the password; the sessions
    // with that hash must name exactly one user (and one firm); the master's
    // Users row of that user must have that firm and the typed name (trimmed,
    // without case); the offline cache must hold a "User" row under the user
    // id's braced text, which must not be disabled and gives the read-only
    // and administrator flags. Only then is `found` set and `user` filled
    // (ids, name, e-mail, flags and, when stored, the settings).
    //
    // No session with the hash: success with found false. Any refusal or
    // database error: failure with found false and the user untouched. No
    // password, hash or credential reaches a reason.
    virtual PersistenceManagerResult FindSessionUser(const QString& typedName, const QString& typedAccount,
                                                     const QString& password, User& user, bool& found) = 0;

protected:
    ~SessionInfoPersistence() = default;
};
