#pragma once

// The junk drawer: opaque byte blobs identified by (id, version), kept in the
// firm directory of the user's firm or in one project's database, stored
// and handed on without being interpreted. No size limit, no delete of one
// blob: a store replaces, DeleteAllJunk empties one database's drawer.
//
// Scope selects the database: 0 and 2 the firm directory of the user's
// firm, 1 the project database of the project given; any other scope
// selects none, so every statement fails.

#include <QByteArray>
#include <QList>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

class JunkPersistence {
public:
    // With notify the stored blob is announced (carrying the project id given).
    virtual PersistenceManagerResult StoreJunk(const QUuid& id, const QUuid& version, const QByteArray& bytes,
                                               int scope, const User& user, const QUuid& projectId, bool notify) = 0;
    virtual PersistenceManagerResult LoadJunk(const QUuid& id, const QUuid& version, QByteArray& bytes, int scope,
                                              const User& user, const QUuid& projectId) = 0;
    // With a null project id: the firm's drawer (database name "Firm"), then
    // every project's; otherwise that project's alone.
    virtual PersistenceManagerResult getJunkList(QList<PersistenceManagerItemInfo>& list, const User& user,
                                                 const QUuid& projectId) = 0;
    virtual bool ContainsJunk(const QUuid& id, const QUuid& version, int scope, const User& user,
                              const QUuid& projectId) = 0;
    virtual PersistenceManagerResult DeleteAllJunk(int scope, const User& user, const QUuid& projectId) = 0;

protected:
    ~JunkPersistence() = default;
};
