#pragma once

// The visibility states of a project, one serialized message per row of the
// project database's VisibilityState table. They are never deleted one by one.
// Reached through PersistenceManager_SQL::GetVisibilityStatePersistence; the manager
// owns the module and deletes it through its SQL base.

#include <QList>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class VisibilityState;
}

class VisibilityStatePersistence {
public:
    // With notify: refused above 15,900,000 serialized bytes, and the stored
    // item (carrying the project id) is announced.
    virtual PersistenceManagerResult StoreVisibilityState(const QUuid& id, const q4pb::VisibilityState& message,
                                                          const QUuid& projectId, const User& user, bool notify) = 0;
    virtual PersistenceManagerResult LoadVisibilityState(const QUuid& id, q4pb::VisibilityState& message,
                                                         const QUuid& projectId, const User& user) = 0;
    // The states of one project, or of every project of the user's firm when
    // the project id is null; each item names its project and database.
    virtual PersistenceManagerResult GetVisibilityStateList(QList<PersistenceManagerItemInfo>& list, const User& user,
                                                            const QUuid& projectId) = 0;
    // Fills `item` from the stored row; an absent id leaves it as it was.
    virtual PersistenceManagerResult GetVisibilityStateItem(const QUuid& id, PersistenceManagerItemInfo& item,
                                                            const User& user, const QUuid& projectId) = 0;
    virtual bool ContainsVisibilityState(const QUuid& id, const QUuid& projectId, const User& user) = 0;

protected:
    ~VisibilityStatePersistence() = default;
};
