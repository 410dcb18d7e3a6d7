#pragma once

// The image updates of the signed-in user's firm (the firm directory's
// ImageUpdate table, which keeps no byte_size column).
// Reached through PersistenceManager_SQL::GetImageUpdatePersistence; the manager
// owns the module and deletes it through its SQL base.

#include <QList>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class Msg_ImageUpdated;
}

class ImageUpdatePersistence {
public:
    // With notify: refused above 15,900,000 serialized bytes, and the stored
    // item is announced to the manager's listeners.
    virtual PersistenceManagerResult StoreImageUpdate(const QUuid& id, const q4pb::Msg_ImageUpdated& message,
                                                      const User& user, bool notify) = 0;
    virtual PersistenceManagerResult LoadImageUpdate(const QUuid& id, q4pb::Msg_ImageUpdated& message,
                                                     const User& user) = 0;
    // Appends one item per stored image update (its byte_size reads 1,000,000:
    // the table keeps no size) (never clears the list).
    virtual PersistenceManagerResult GetImageUpdateList(QList<PersistenceManagerItemInfo>& list, const User& user) = 0;
    virtual bool ContainsImageUpdate(const QUuid& id, const User& user) = 0;
    // Succeeds also when nothing matched; announces an empty item.
    virtual PersistenceManagerResult DeleteImageUpdate(const QUuid& id, const User& user) = 0;

protected:
    ~ImageUpdatePersistence() = default;
};
