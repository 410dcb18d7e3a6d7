#pragma once

// The look libraries of the signed-in user's firm, one serialized message per
// row of the firm directory's LookLibrary table.
// Reached through PersistenceManager_SQL::GetLookLibraryPersistence; the manager
// owns the module and deletes it through its SQL base.

#include <QList>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class LookLibrary;
}

class LookLibraryPersistence {
public:
    // With notify: refused above 15,900,000 serialized bytes, and the stored
    // item is announced to the manager's listeners.
    virtual PersistenceManagerResult StoreLookLibrary(const QUuid& id, const q4pb::LookLibrary& message,
                                                      const User& user, bool notify) = 0;
    virtual PersistenceManagerResult LoadLookLibrary(const QUuid& id, q4pb::LookLibrary& message, const User& user) = 0;
    // Appends one item per stored look library (never clears the list).
    virtual PersistenceManagerResult GetLookLibraryList(QList<PersistenceManagerItemInfo>& list, const User& user) = 0;
    virtual bool ContainsLookLibrary(const QUuid& id, const User& user) = 0;
    // Succeeds also when nothing matched; announces an empty item.
    virtual PersistenceManagerResult DeleteLookLibrary(const QUuid& id, const User& user) = 0;

protected:
    ~LookLibraryPersistence() = default;
};
