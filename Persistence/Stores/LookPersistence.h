#pragma once

// The looks of the signed-in user's firm (the firm directory's Look table).
// Reached through PersistenceManager_SQL::GetLookPersistence; the manager
// owns the module and deletes it through its SQL base.

#include <QList>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class Look;
}

class LookPersistence {
public:
    // With notify: refused above 15,900,000 serialized bytes, and the stored
    // item is announced to the manager's listeners.
    virtual PersistenceManagerResult StoreLook(const QUuid& id, const q4pb::Look& message, const User& user,
                                               bool notify) = 0;
    virtual PersistenceManagerResult LoadLook(const QUuid& id, q4pb::Look& message, const User& user) = 0;
    // Appends one item per stored look (never clears the list).
    virtual PersistenceManagerResult GetLookList(QList<PersistenceManagerItemInfo>& list, const User& user) = 0;
    virtual bool ContainsLook(const QUuid& id, const User& user) = 0;
    // Succeeds also when nothing matched; announces an empty item.
    virtual PersistenceManagerResult DeleteLook(const QUuid& id, const User& user) = 0;

protected:
    ~LookPersistence() = default;
};
