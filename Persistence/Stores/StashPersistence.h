#pragma once

// Stashes (q4pb::Stash), one serialized message per row of the firm
// directory's Stash table with the stash's project beside it. The lists of
// a project's stashes are filtered by the user's access through the access
// module (kind 0 sync, 1 read, 2 write; any other kind lets nothing
// through). Every operation first checks that the firm directory could be
// opened.

#include <QList>
#include <QUuid>

#include "AccessPersistence.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class Stash;
}

class StashPersistence {
public:
    // With notify the item is announced with the storing user as its
    // creator and the store time.
    virtual PersistenceManagerResult StoreStash(const QUuid& id, const q4pb::Stash& stash, const User& user,
                                                bool notify) = 0;
    virtual PersistenceManagerResult LoadStash(const QUuid& id, q4pb::Stash& stash, const User& user) = 0;
    virtual bool ContainsStash(const QUuid& id, const User& user) = 0;
    // The item description of a stored stash (its date_created and created_by).
    virtual PersistenceManagerResult LoadStashItemInfo(const QUuid& id, PersistenceManagerItemInfo& item,
                                                       const User& user) = 0;
    // The project's stashes the user may reach with the access kind (appended).
    virtual PersistenceManagerResult LoadStashesForProject(const QUuid& projectId, QList<q4pb::Stash>& stashes,
                                                           int accessKind, const User& user) = 0;
    // The same as item descriptions; pairs in `cleared` (id, null version)
    // are taken without asking the access module.
    virtual PersistenceManagerResult GetStashListForProject(const QUuid& projectId,
                                                            QList<PersistenceManagerItemInfo>& items, int accessKind,
                                                            const User& user, const AccessSet* cleared = nullptr) = 0;
    // Every stash of the firm, unfiltered (appended).
    virtual PersistenceManagerResult LoadAllStashes(QList<PersistenceManagerItemInfo>& items, const User& user) = 0;

protected:
    ~StashPersistence() = default;
};
