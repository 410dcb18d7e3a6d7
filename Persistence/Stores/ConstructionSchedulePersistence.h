#pragma once

// The construction schedules of the signed-in user's firm, kept in the firm
// directory's ConstructionSequence table. They are never deleted one by one.
// Reached through PersistenceManager_SQL::GetConstructionSchedulePersistence; the manager
// owns the module and deletes it through its SQL base.

#include <QList>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class SchedulerTask;
}

class ConstructionSchedulePersistence {
public:
    // With notify: refused above 15,900,000 serialized bytes, and the stored
    // item is announced to the manager's listeners.
    virtual PersistenceManagerResult StoreConstructionSchedule(const QUuid& id, const q4pb::SchedulerTask& message,
                                                               const User& user, bool notify) = 0;
    virtual PersistenceManagerResult LoadConstructionSchedule(const QUuid& id, q4pb::SchedulerTask& message,
                                                              const User& user) = 0;
    // Appends one item per stored construction schedule (never clears the list).
    virtual PersistenceManagerResult GetConstructionScheduleList(QList<PersistenceManagerItemInfo>& list,
                                                                 const User& user) = 0;
    virtual bool ContainsConstructionSchedule(const QUuid& id, const User& user) = 0;

protected:
    ~ConstructionSchedulePersistence() = default;
};
