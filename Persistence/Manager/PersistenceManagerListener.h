#pragma once

// How other parts hear about the cache. A listener registers with a manager
// (addListener) and must unregister before it dies; the manager never owns
// or deletes it. Notifications arrive on the thread that stored or deleted
// the item, while the manager's listener lock is held: a listener must not
// add or remove listeners or broadcast through the same manager from inside
// a notification.

#include <QVariant>

class PersistenceManagerItemInfo;
class PersistenceManager_SQL;

class PersistenceManagerListener {
public:
    // An item was stored.
    virtual void ItemAdded(const PersistenceManagerItemInfo& item, PersistenceManager_SQL* source) = 0;
    // An item was deleted.
    virtual void ItemRemoved(const PersistenceManagerItemInfo& item, PersistenceManager_SQL* source) = 0;
    // A general event handed on unchanged from BroadcastListenerEvent.
    virtual void ListenerEvent(int value1, PersistenceManager_SQL* source, const QVariant& value2,
                               bool flag) = 0;
    // A store of item payloads finished.
    virtual void PayloadsStored() = 0;
    virtual ~PersistenceManagerListener() = default;
};
