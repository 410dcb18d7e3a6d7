#pragma once

// The access-control module over the access tables of each firm directory
// database: AccessScope (which group may reach an item version at which
// level), AccessGroups (memberships), AccessGroupInfo (named groups) and
// AccessScopeCommand, with the master's PendingAccessScopeCommandItem.
//
// Resolution of a check at a level: the scope of exactly (id, version) if it
// names a group; else the item-wide scope (id, null) if it names one; else
// the project's scope (project id, null). Only the chosen scope's groups
// count. The user is in a group when the group is the user id or the firm
// id, names the user as member, or contains such a group as subgroup at any
// depth (cycles end the walk).
//
// The module is the only stateful one: caches of scopes, memberships, each
// user's groups and each group's scope pairs, each family under its own
// recursive mutex; no operation holds two of them at once. Every write
// drops what it affects (see each writer), so a check after a write answers
// by the stored rows. Caches hold only committed rows: a look-up on a
// thread inside a manager transaction reads that transaction's view and
// keeps what it read to itself; once the transaction has written access
// rows its look-ups pass the caches by, and its close empties them (a
// commit makes the writes count for everyone, a rollback takes them back).

#include <atomic>
#include <functional>
#include <mutex>

#include <QHash>
#include <QList>
#include <QPair>

#include <QSqlDatabase>
#include <QUuid>

#include "AccessPersistence.h"
#include "DatabaseUse.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "TransactionalDatabase.h"

namespace q4pb {
class ItemScope;
}

using AccessPair = QPair<QUuid, QUuid>;

// The work of one access-pair query: the scope pairs that name each of
// `groups` in the level's column, read in one statement on a pool thread's
// own connection (so it sees committed rows only).
struct AccessPairs_SQL {
    PersistenceManager_SQL* manager = nullptr;
    QUuid firmId;
    int accessLevel = 0;
    QString firmDatabasePath;
    QList<QUuid> groups;
    QHash<QUuid, QList<AccessPair>> pairs;  // an entry per group of `groups` once succeeded
    bool succeeded = false;
    // Whether the statement ran outside a manager transaction, so that its
    // pairs are committed rows and may be cached.
    bool committedView = false;
    QString reason;

    void queryAccessPairs();
};

class AccessPersistence_SQL : public PersistenceManagerModule_SQL, public AccessPersistence {
public:
    explicit AccessPersistence_SQL(PersistenceManager_SQL* manager);
    static PersistenceModule Create(PersistenceManager_SQL* manager);
    // The access-group appender the manager runs after loading a payload.
    static PersistenceManagerResult AppendAccessGroups(PersistenceManager_SQL& manager,
                                                       const q4pb::PersistenceManagerItem& item,
                                                       q4pb::PersistenceManagerItemPayload& payload,
                                                       const User& user);

    // Checks.
    bool HasAccess_Sync(const User& user, const PersistenceManagerItemInfo& item) override;
    bool HasAccess_Read(const User& user, const PersistenceManagerItemInfo& item) override;
    bool HasAccess_Write(const User& user, const PersistenceManagerItemInfo& item) override;
    bool HasAccess_Sync(const User& user, const QUuid& itemId, const QUuid& itemVersion,
                        const QUuid& projectId) override;
    bool HasAccess_Read(const User& user, const QUuid& itemId, const QUuid& itemVersion,
                        const QUuid& projectId) override;
    bool HasAccess_Write(const User& user, const QUuid& itemId, const QUuid& itemVersion,
                         const QUuid& projectId) override;
    bool HasAccess_Write(const QUuid& userId, const QUuid& itemId, const QUuid& version) override;
    bool HasSyncAccessScope(const User& user, const QUuid& itemId, const QUuid& itemVersion) override;
    bool HasReadAccessScope(const User& user, const QUuid& itemId, const QUuid& itemVersion) override;
    bool HasWriteAccessScope(const User& user, const QUuid& itemId, const QUuid& itemVersion) override;
    // The Part's HasAccess: the set filter of the catalog listings.
    bool IsItemAccessible(const AccessItemScopeMap* exceptions, const AccessSet* accessSet,
                          const PersistenceManagerItemInfo& item, const User& user, int accessKind) override;
    bool HasAccess(const AccessSet* exceptions, const AccessSet* accessSet, const PersistenceManagerItemInfo& item,
                   const User& user, int& accessLevel)
    {
        return IsItemAccessible(exceptions, accessSet, item, user, accessLevel);
    }

    // Sets.
    PersistenceManagerResult GetAccessSetForUser(AccessSet& set, const User& user, int accessLevel) override;
    PersistenceManagerResult GetExceptionSet(AccessSet& set, const QUuid& firmId, int accessLevel) override;
    PersistenceManagerResult GetAccessSetForUser(const User& user, QList<QUuid>& groupIds) override;

    // Scope rows.
    PersistenceManagerResult LoadAccessScopeCaches(const QUuid& firmId) override;
    PersistenceManagerResult SetAccessScope(const QUuid& itemId, const QUuid& version, const QUuid& firmId,
                                            const QList<QUuid>& sync, const QList<QUuid>& read,
                                            const QList<QUuid>& write) override;
    PersistenceManagerResult SetPrivateAccessScope(const QUuid& itemId, const QUuid& unused,
                                                   const User& user) override;
    PersistenceManagerResult SetFirmAccessScope(const QUuid& itemId, const QUuid& version, const User& user) override;
    PersistenceManagerResult GetSyncAccessGroupId(const QUuid& itemId, const QUuid& version, const QUuid& firmId,
                                                  QList<QUuid>& groups) override;
    PersistenceManagerResult GetReadAccessGroupId(const QUuid& itemId, const QUuid& version, const QUuid& firmId,
                                                  QList<QUuid>& groups) override;
    PersistenceManagerResult GetWriteAccessGroupId(const QUuid& itemId, const QUuid& version, const QUuid& firmId,
                                                   QList<QUuid>& groups) override;
    PersistenceManagerResult SetAccess(const q4pb::SetAccess& entry, const QUuid& firmId) override;
    PersistenceManagerResult AddAccessGroupsToPayload(const q4pb::PersistenceManagerItem& item,
                                                      q4pb::PersistenceManagerItemPayload& payload,
                                                      const User& user) override;

    // Groups.
    PersistenceManagerResult GetAccessGroupsOfType(const QUuid& firmId, int type,
                                                   QList<AccessGroupDescriptor>& groups) override;
    PersistenceManagerResult GetAccessGroupMembers(const QUuid& firmId, const QUuid& groupId,
                                                   AccessGroupDescriptor& group) override;
    PersistenceManagerResult GetAccessGroupMembers(const QUuid& firmId, const QUuid& groupId,
                                                   QList<QUuid>& subgroupIds, QList<QUuid>& userIds) override;
    PersistenceManagerResult GetProjectAccessGroups(const QUuid& firmId, const QUuid& projectId, QUuid& syncGroup,
                                                    QUuid& readGroup, QUuid& writeGroup) override;
    PersistenceManagerResult GetItemAccessGroups(const QUuid& firmId, const QUuid& itemId, const QUuid& version,
                                                 QUuid& syncGroup, QUuid& readGroup, QUuid& writeGroup) override;
    PersistenceManagerResult GetUserAccessGroupId(const User& user, QUuid& groupId) override;
    PersistenceManagerResult GetFirmAccessGroupId(const QUuid& firmId, QUuid& groupId) override;
    PersistenceManagerResult UpdateAccessGroup(const q4pb::EditAccessGroup& edit, const QUuid& firmId) override;

    // Access-scope commands.
    PersistenceManagerResult StoreAccessScopeCommand(const QList<q4pb::AccessScopeCommand>& commands,
                                                     const QUuid& firmId) override;
    PersistenceManagerResult StoreAccessScopeCommand(const q4pb::AccessScopeCommand& command,
                                                     const User& user) override;
    PersistenceManagerResult LoadAccessScopeCommand(const QUuid& commandId, const QUuid& projectId, int targetType,
                                                    const QUuid& firmId, q4pb::AccessScopeCommand& command) override;
    PersistenceManagerResult GetPendingAccessScopeCommandIds(const User& user, QList<QUuid>& ids) override;
    PersistenceManagerResult GetPendingAccessScopeCommandList(const User& user,
                                                              QList<q4pb::AccessScopeCommand>& commands) override;
    PersistenceManagerResult LoadAccessScopeCommandChunks(const QUuid& commandId, const QUuid& projectId,
                                                          int targetType, const User& user,
                                                          QList<q4pb::AccessScopeCommand>& commands) override;
    PersistenceManagerResult LoadAllAccessScopeCommands(const QUuid& projectId, int targetType, const User& user,
                                                        QList<q4pb::AccessScopeCommand>& commands) override;
    bool IsAccessScopeCommandExecuted(const q4pb::AccessScopeCommand& command, const User& user) override;
    PersistenceManagerResult AddPendingAccessScopeCommandItem(const q4pb::AccessScopeCommand& command,
                                                              const PersistenceManagerItemInfo& item,
                                                              QSqlDatabase& connection) override;
    PersistenceManagerResult RemovePendingAccessScopeCommandItem(const PersistenceManagerItemInfo& item) override;
    PersistenceManagerResult MarkAccessScopeCommandExecuted(const QUuid& commandId, const QUuid& projectId,
                                                            int targetType, const User& user) override;
    PersistenceManagerResult AddMissingASCItemsToPM(const q4pb::AccessScopeCommand& command,
                                                    const User& user) override;
    // Both run in a savepoint on the thread's connection and empty every
    // cache after their work.
    PersistenceManagerResult ClearAccessTables(const QUuid& firmId) override;
    PersistenceManagerResult ResetAccess(const QUuid& firmId) override;
    // The incoming commands still to execute, in incoming order (a repeated
    // id once, at its last place); executed ones are confirmed as received.
    PersistenceManagerResult GetUnexecutedAccessScopeCommandList(const QList<q4pb::AccessScopeCommand>& incoming,
                                                                 QList<q4pb::AccessScopeCommand>& unexecuted,
                                                                 const QUuid& firmId) override;
    // Each command in a savepoint of its own: a failed one is rolled back,
    // stays unexecuted and is named in the failure; the others commit.
    PersistenceManagerResult ExecuteAccessScopeCommands(const QList<q4pb::AccessScopeCommand>& commands,
                                                        const QUuid& firmId) override;
    PersistenceManagerResult executeAccessScopeCommand_ItemScope(const q4pb::AccessScopeCommand& command,
                                                                 const QUuid& firmId) override;
    PersistenceManagerResult GetLastReceivedAccessScopeCommandId(QUuid& commandId, const QUuid& firmId) override;

    PersistenceManagerResult writeAccessScopeCommandRow(const q4pb::AccessScopeCommand& command, bool received,
                                                        QSqlDatabase& connection);
    PersistenceManagerResult loadUnexecutedAccessScopeCommands(const QUuid& projectId, int targetType,
                                                               const User& user,
                                                               QList<q4pb::AccessScopeCommand>& commands);
    PersistenceManagerResult getAccessScopeCommandList(const QUuid& commandId, QSqlDatabase& connection,
                                                       QList<q4pb::AccessScopeCommand>& commands);
    PersistenceManagerResult setAccessScopeCommandExecuted(const QUuid& commandId, QSqlDatabase& connection);
    // One command on the list's connection, without marking it.
    PersistenceManagerResult executeAccessScopeCommand(const q4pb::AccessScopeCommand& command,
                                                       const QUuid& listFirmId, QSqlDatabase& connection);
    PersistenceManagerResult executeAccessScopeCommand_EditAccessGroup(const q4pb::AccessScopeCommand& command,
                                                                       QSqlDatabase& connection);
    PersistenceManagerResult executeAccessScopeCommand_SetAccess(const q4pb::AccessScopeCommand& command,
                                                                 QSqlDatabase& connection);
    PersistenceManagerResult executeAccessScopeCommand_ClearAccess(const q4pb::AccessScopeCommand& command,
                                                                   QSqlDatabase& connection);
    // The course of the group-edit and access-entry executors: the stored
    // rows of the command, each row's entries, the mark, the command's own
    // scope; `line` makes the diagnostic line of a failed step.
    PersistenceManagerResult executeStoredEntries(
        const q4pb::AccessScopeCommand& command, QSqlDatabase& connection,
        const std::function<QString(const char*)>& line, bool lineOnReadFailure, const char* entryStep,
        const std::function<PersistenceManagerResult(const q4pb::AccessScopeCommand&)>& applyRow);

    // Rewrites the rows of (id, version) on `connection` inside a savepoint:
    // a failure leaves the old rows. Drops the pair from the scope caches
    // before and after writing and empties the access-pair caches.
    PersistenceManagerResult setAccessScope(const QUuid& itemId, const QUuid& version, const QList<QUuid>& sync,
                                            const QList<QUuid>& read, const QList<QUuid>& write,
                                            QSqlDatabase& connection);
    PersistenceManagerResult setAccess(const q4pb::SetAccess& entry, QSqlDatabase& connection);
    // The statements of UpdateAccessGroup on the caller's connection and
    // transaction; drops the groups it touches and the user-groups cache.
    PersistenceManagerResult updateAccessGroup(const q4pb::EditAccessGroup& edit, QSqlDatabase& connection);

    // The statements the checks and the set computations have run, for
    // benchmarks and tests.
    qint64 StatementCount() const { return statementCount.load(); }

    // Drops a group's membership and access-pair cache entries.
    void invalidateAccessGroupCaches(const QUuid& groupId);
    // Empties the membership and scope caches, then the user-groups and
    // access-pair caches.
    void clearAllCaches();

private:
    enum Level { Sync = 0, Read = 1, Write = 2 };
    struct ScopeCache {
        QHash<AccessPair, QList<QUuid>> entries;
    };
    // The direct members of groups, by group.
    struct GroupMembers {
        QHash<QUuid, QList<QUuid>> users;
        QHash<QUuid, QList<QUuid>> subgroups;
        bool has(const QUuid& group) const { return users.contains(group) && subgroups.contains(group); }
    };
    // How a look-up on the calling thread may use the caches: outside a
    // manager transaction it reads and fills them; inside one it only reads
    // them (its view may hold rows not committed yet), and not even that
    // once the transaction has written access rows (the caches may hold
    // rows it changed).
    enum class CacheUse { ReadAndFill, ReadOnly, None };
    CacheUse cacheUse();
    // After a write on the thread's connection: inside a manager
    // transaction, has the caches emptied when the transaction closes.
    void dropCachesAtTransactionClose();

    bool hasAccess(Level level, const User& user, const QUuid& itemId, const QUuid& itemVersion,
                   const QUuid& projectId);
    bool hasScope(Level level, const User& user, const QUuid& itemId, const QUuid& itemVersion);
    PersistenceManagerResult getScopeGroups(Level level, const QUuid& itemId, const QUuid& version,
                                            const QUuid& firmId, CacheUse use, QList<QUuid>& groups);

    // Loads the direct members of every group reachable from `groups`
    // through subgroups: into the membership caches when `use` fills them,
    // else into `local` (taking what the caches hold when `use` reads
    // them). A group whose load fails is left out.
    void loadAccessGroupMembership(const QList<QUuid>& groups, const QUuid& firmId, CacheUse use,
                                   GroupMembers& local);
    PersistenceManagerResult loadAccessGroupMembers(const QUuid& groupId, const QUuid& firmId,
                                                    QList<QUuid>& users, QList<QUuid>& subgroups);
    // Looks in the membership caches when `use` fills them, else in `local`.
    bool isUserInAccessGroups(const QList<QUuid>& groups, const User& user, CacheUse use,
                              const GroupMembers& local);
    // The groups the user belongs to; the null id is never one of them.
    PersistenceManagerResult getGroupIdListForUser(const User& user, QList<QUuid>& groups);
    PersistenceManagerResult getParentGroupIdList(const QUuid& subgroupId, const QUuid& firmId,
                                                  QList<QUuid>& groups);
    QList<PersistenceManagerResult> getAccessPairSetForGroupIdList(const QList<QUuid>& groups, const QUuid& firmId,
                                                                   int accessLevel, AccessSet& set);
    PersistenceManagerResult getAccessPairListForFirm(const QUuid& firmId, int accessLevel,
                                                      QList<AccessPair>& pairs);
    void dropScopePair(const AccessPair& pair);
    // The connection a command's target names: the firm directory (type 1)
    // or the project database (type 0); none for another type.
    TransactionalDatabase targetDatabase(int targetType, const QUuid& projectId, const QUuid& firmId,
                                         DatabaseUse use);
    // Drops the groups an edit touches and the user-groups cache.
    void dropGroupEdit(const q4pb::EditAccessGroup& edit);

    std::atomic<qint64> statementCount{0};
    std::recursive_mutex scopeLock;
    std::recursive_mutex membershipLock;
    std::recursive_mutex accessPairLock;
    std::recursive_mutex userGroupsLock;
    ScopeCache scopeCaches[3];                        // by level, under scopeLock
    GroupMembers members;                             // under membershipLock
    QHash<QUuid, QList<QUuid>> userGroups;            // under userGroupsLock
    QHash<QUuid, QList<AccessPair>> accessPairs[3];   // by level, under accessPairLock
};
