#pragma once

// The access-control module's interface as the other modules use it: the
// sync, read and write tests of one item for a user. The manager creates the
// module through the factory registered for PersistenceModuleKind::Access
// and hands it out with GetAccessPersistence, which answers null in a
// process without that module; callers then treat every item that needs an
// access answer as not accessible.

#include <QHash>
#include <QPair>
#include <QSet>
#include <QUuid>

class PersistenceManagerItemInfo;
class User;

// Item identifiers of an access scope, each with the version the scope
// names for it.
using AccessItemScopeMap = QHash<QUuid, QUuid>;
// The (item id, version) pairs a user may reach; a null version stands for
// every version of the item.
using AccessSet = QSet<QPair<QUuid, QUuid>>;

class AccessPersistence {
public:
    // Whether the user may synchronise, read or write the item described
    // (its id, its version or the null identifier, its project id).
    virtual bool HasAccess_Sync(const User& user, const PersistenceManagerItemInfo& item) = 0;
    virtual bool HasAccess_Read(const User& user, const PersistenceManagerItemInfo& item) = 0;
    virtual bool HasAccess_Write(const User& user, const PersistenceManagerItemInfo& item) = 0;
    // The same tests by identifiers.
    virtual bool HasAccess_Read(const User& user, const QUuid& itemId, const QUuid& itemVersion,
                                const QUuid& projectId) = 0;
    virtual bool HasAccess_Write(const QUuid& userId, const QUuid& itemId, const QUuid& version) = 0;
    // With a scope map: whether the access set holds the item's (id,
    // version), the version taken as null when the map has no entry for the
    // item; false for a missing or empty access set. Without a map: the sync
    // (kind 0), read (1) or write (2) test above; false for any other kind.
    virtual bool IsItemAccessible(const AccessItemScopeMap* scopes, const AccessSet* accessSet,
                                  const PersistenceManagerItemInfo& item, const User& user, int accessKind) = 0;

protected:
    // The manager deletes modules through their SQL base.
    ~AccessPersistence() = default;
};

// The cancel check of the collection of a project's item catalog: asked
// after every item a listing adds; true stops the listing.
class ItemCollectorCancelCheck {
public:
    virtual bool ShouldStop() = 0;

protected:
    ~ItemCollectorCancelCheck() = default;
};
