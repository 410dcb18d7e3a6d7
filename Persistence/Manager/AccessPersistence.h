#pragma once

// The access-control module's interface as the other modules use it. The
// manager creates the module through the factory registered for
// PersistenceModuleKind::Access and hands it out with GetAccessPersistence,
// which answers null in a process without that module; callers then treat
// every item that needs an access answer as not accessible.
//
// Access levels are ints: 0 sync, 1 read, 2 write; any other value is
// invalid where a level selects a column or a cache. A user's own id and the
// user's firm id count as access groups of that user.
//
// The six checks are what every access module answers. The other operations
// (scopes, groups, access-scope commands) have neutral defaults (a failure
// naming the operation, or false) so that a module that only answers checks
// stays small; the SQL module overrides all of them.

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QUuid>

#include "PersistenceManagerResult.h"

class AccessGroupDescriptor;
class PersistenceManagerItemInfo;
class QSqlDatabase;
class User;

namespace q4pb {
class AccessScopeCommand;
class EditAccessGroup;
class PersistenceManagerItem;
class PersistenceManagerItemPayload;
class SetAccess;
}  // namespace q4pb

// (item id, version) pairs; a null version stands for every version of the
// item. An access set holds the pairs a user may reach; an exception set the
// pairs that have a scope of their own at a level.
using AccessSet = QSet<QPair<QUuid, QUuid>>;
// The exception set handed to IsItemAccessible: a pair in it has a version
// scope, which overrides the item-wide scope (id, null).
using AccessItemScopeMap = AccessSet;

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
    // By user id alone: the firm is the one the master's Users row names
    // (no row: false) and the item is taken as its own project.
    virtual bool HasAccess_Write(const QUuid& userId, const QUuid& itemId, const QUuid& version) = 0;
    // With an exception set: false for a missing or empty access set;
    // otherwise whether the access set holds (id, version) when the
    // exception set holds that pair, else whether it holds (id, null).
    // Without one: the sync (kind 0), read (1) or write (2) test above;
    // false for any other kind.
    virtual bool IsItemAccessible(const AccessItemScopeMap* exceptions, const AccessSet* accessSet,
                                  const PersistenceManagerItemInfo& item, const User& user, int accessKind) = 0;

    // --- Checks by identifiers and scope tests.
    virtual bool HasAccess_Sync(const User& user, const QUuid& itemId, const QUuid& itemVersion,
                                const QUuid& projectId);
    virtual bool HasAccess_Write(const User& user, const QUuid& itemId, const QUuid& itemVersion,
                                 const QUuid& projectId);
    // Whether the scope of exactly (id, version) at the level names a group.
    virtual bool HasSyncAccessScope(const User& user, const QUuid& itemId, const QUuid& itemVersion);
    virtual bool HasReadAccessScope(const User& user, const QUuid& itemId, const QUuid& itemVersion);
    virtual bool HasWriteAccessScope(const User& user, const QUuid& itemId, const QUuid& itemVersion);

    // --- Access and exception sets (added to, never cleared).
    virtual PersistenceManagerResult GetAccessSetForUser(AccessSet& set, const User& user, int accessLevel);
    virtual PersistenceManagerResult GetExceptionSet(AccessSet& set, const QUuid& firmId, int accessLevel);
    // Every group the user belongs to, appended.
    virtual PersistenceManagerResult GetAccessSetForUser(const User& user, QList<QUuid>& groupIds);

    // --- Scope rows.
    virtual PersistenceManagerResult LoadAccessScopeCaches(const QUuid& firmId);
    virtual PersistenceManagerResult SetAccessScope(const QUuid& itemId, const QUuid& version, const QUuid& firmId,
                                                    const QList<QUuid>& sync, const QList<QUuid>& read,
                                                    const QList<QUuid>& write);
    // (item id, null) to the user alone; `unused` is not read.
    virtual PersistenceManagerResult SetPrivateAccessScope(const QUuid& itemId, const QUuid& unused,
                                                           const User& user);
    virtual PersistenceManagerResult SetFirmAccessScope(const QUuid& itemId, const QUuid& version,
                                                        const User& user);
    virtual PersistenceManagerResult GetSyncAccessGroupId(const QUuid& itemId, const QUuid& version,
                                                          const QUuid& firmId, QList<QUuid>& groups);
    virtual PersistenceManagerResult GetReadAccessGroupId(const QUuid& itemId, const QUuid& version,
                                                          const QUuid& firmId, QList<QUuid>& groups);
    virtual PersistenceManagerResult GetWriteAccessGroupId(const QUuid& itemId, const QUuid& version,
                                                           const QUuid& firmId, QList<QUuid>& groups);
    virtual PersistenceManagerResult SetAccess(const q4pb::SetAccess& entry, const QUuid& firmId);
    // Copies the exact scope of the item's (id, version) into the payload.
    virtual PersistenceManagerResult AddAccessGroupsToPayload(const q4pb::PersistenceManagerItem& item,
                                                              q4pb::PersistenceManagerItemPayload& payload,
                                                              const User& user);

    // --- Access groups.
    virtual PersistenceManagerResult GetAccessGroupsOfType(const QUuid& firmId, int type,
                                                           QList<AccessGroupDescriptor>& groups);
    virtual PersistenceManagerResult GetAccessGroupMembers(const QUuid& firmId, const QUuid& groupId,
                                                           AccessGroupDescriptor& group);
    virtual PersistenceManagerResult GetAccessGroupMembers(const QUuid& firmId, const QUuid& groupId,
                                                           QList<QUuid>& subgroupIds, QList<QUuid>& userIds);
    virtual PersistenceManagerResult GetProjectAccessGroups(const QUuid& firmId, const QUuid& projectId,
                                                            QUuid& syncGroup, QUuid& readGroup, QUuid& writeGroup);
    virtual PersistenceManagerResult GetItemAccessGroups(const QUuid& firmId, const QUuid& itemId,
                                                         const QUuid& version, QUuid& syncGroup, QUuid& readGroup,
                                                         QUuid& writeGroup);
    virtual PersistenceManagerResult GetUserAccessGroupId(const User& user, QUuid& groupId);
    virtual PersistenceManagerResult GetFirmAccessGroupId(const QUuid& firmId, QUuid& groupId);
    virtual PersistenceManagerResult UpdateAccessGroup(const q4pb::EditAccessGroup& edit, const QUuid& firmId);

    // --- Access-scope commands. `targetType` is the command's DB_Type
    // (0 project, 1 firm).
    virtual PersistenceManagerResult StoreAccessScopeCommand(const QList<q4pb::AccessScopeCommand>& commands,
                                                             const QUuid& firmId);
    virtual PersistenceManagerResult StoreAccessScopeCommand(const q4pb::AccessScopeCommand& command,
                                                             const User& user);
    virtual PersistenceManagerResult LoadAccessScopeCommand(const QUuid& commandId, const QUuid& projectId,
                                                            int targetType, const QUuid& firmId,
                                                            q4pb::AccessScopeCommand& command);
    // `user` is not read: the pending items are in the master database.
    virtual PersistenceManagerResult GetPendingAccessScopeCommandIds(const User& user, QList<QUuid>& ids);
    virtual PersistenceManagerResult GetPendingAccessScopeCommandList(const User& user,
                                                                      QList<q4pb::AccessScopeCommand>& commands);
    virtual PersistenceManagerResult LoadAccessScopeCommandChunks(const QUuid& commandId, const QUuid& projectId,
                                                                  int targetType, const User& user,
                                                                  QList<q4pb::AccessScopeCommand>& commands);
    virtual PersistenceManagerResult LoadAllAccessScopeCommands(const QUuid& projectId, int targetType,
                                                                const User& user,
                                                                QList<q4pb::AccessScopeCommand>& commands);
    virtual bool IsAccessScopeCommandExecuted(const q4pb::AccessScopeCommand& command, const User& user);
    virtual PersistenceManagerResult AddPendingAccessScopeCommandItem(const q4pb::AccessScopeCommand& command,
                                                                      const PersistenceManagerItemInfo& item,
                                                                      QSqlDatabase& connection);
    virtual PersistenceManagerResult RemovePendingAccessScopeCommandItem(const PersistenceManagerItemInfo& item);
    virtual PersistenceManagerResult MarkAccessScopeCommandExecuted(const QUuid& commandId, const QUuid& projectId,
                                                                    int targetType, const User& user);
    virtual PersistenceManagerResult AddMissingASCItemsToPM(const q4pb::AccessScopeCommand& command,
                                                            const User& user);
    virtual PersistenceManagerResult ClearAccessTables(const QUuid& firmId);
    virtual PersistenceManagerResult ResetAccess(const QUuid& firmId);
    virtual PersistenceManagerResult GetUnexecutedAccessScopeCommandList(
        const QList<q4pb::AccessScopeCommand>& incoming, QList<q4pb::AccessScopeCommand>& unexecuted,
        const QUuid& firmId);
    virtual PersistenceManagerResult ExecuteAccessScopeCommands(const QList<q4pb::AccessScopeCommand>& commands,
                                                                const QUuid& firmId);
    virtual PersistenceManagerResult executeAccessScopeCommand_ItemScope(const q4pb::AccessScopeCommand& command,
                                                                         const QUuid& firmId);
    virtual PersistenceManagerResult GetLastReceivedAccessScopeCommandId(QUuid& commandId, const QUuid& firmId);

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
