// The access checks, the membership walks and the access and exception
// sets.

#include "AccessPersistence_SQL.h"

#include <future>
#include <mutex>
#include <QSet>
#include <QThreadPool>

#include "AccessScopeCommand.pb.h"
#include "AccessSupport.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "PersistenceManager_SQL.h"
#include "User.h"

using namespace AccessSql;

namespace {

// The group column of a level; empty for an invalid level.
QString groupColumn(int level)
{
    // The column name goes into SQL text, where no parameter can be bound, so it comes only from
    // these three literals. The numbering also indexes kCheckNames and the per-level pair caches;
    // changing it in one place mixes up the levels.
    switch (level) {
    case 0: return QStringLiteral("access_group_id_sync");
    case 1: return QStringLiteral("access_group_id_read");
    case 2: return QStringLiteral("access_group_id_write");
    default: return QString();
    }
}

// Indexed by level, in the order of groupColumn(). hasAccess() prints no line for a failed sync
// check, but the first entry keeps the other two in their places.
const char* const kCheckNames[] = {"HasAccess_Sync", "HasAccess_Read", "HasAccess_Write"};

// Appends only what is not there yet, so the order of first appearance is kept.
void appendNew(QList<QUuid>& list, const QUuid& id)
{
    if (!list.contains(id))
        list.append(id);
}

// The null id stands for no group and no user: it never joins a list of
// either.
void appendGroup(QList<QUuid>& list, const QUuid& id)
{
    if (!id.isNull())
        appendNew(list, id);
}

// Visits every group reachable from `start` through the cached subgroups,
// each once, breadth first (so cycles end); true as soon as `visit` is.
template <class Visit>
bool walkGroups(const QList<QUuid>& start, const QHash<QUuid, QList<QUuid>>& subgroups, Visit visit)
{
    // The hash is held by reference and may grow during the walk: loadAccessGroupMembership()
    // passes a visitor that inserts into the very hash being walked.
    QList<QUuid> pending = start;
    QSet<QUuid> seen;
    while (!pending.isEmpty()) {
        const QUuid group = pending.takeFirst();
        // Example: from A, with A over B and C and B over A, the queue runs A, then B C, then C A;
        // the second A is dropped here and the walk ends after three visits.
        if (seen.contains(group))
            continue;
        seen.insert(group);
        if (visit(group))
            return true;
        // The lookup has to follow the visit, because the visit may be what loads this group's
        // subgroups. A group missing from the hash yields an empty list, which simply ends that
        // branch.
        pending += subgroups.value(group);
    }
    return false;
}

void logSetLine(const QString& text)
{
    KIVlog::log(KIVlog::General, 2,
                QStringLiteral("AccessPersistence_SQL.cpp AccessPersistence_SQL::GetAccessSetForUser ") + text);
}

}  // namespace

AccessPersistence_SQL::AccessPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager)
{
}

PersistenceModule AccessPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<AccessPersistence>(new AccessPersistence_SQL(manager));
}

PersistenceManagerResult AccessPersistence_SQL::AppendAccessGroups(PersistenceManager_SQL& manager,
                                                                   const q4pb::PersistenceManagerItem& item,
                                                                   q4pb::PersistenceManagerItemPayload& payload,
                                                                   const User& user)
{
    // Without an access module the call fails and the payload stays as it was.
    AccessPersistence* access = manager.GetAccessPersistence();
    if (!access)
        return Failure(QStringLiteral("AddAccessGroupsToPayload(): no access-control module"));
    return access->AddAccessGroupsToPayload(item, payload, user);
}

// ---------------------------------------------------------------------------
// Cache use inside manager transactions

AccessPersistence_SQL::CacheUse AccessPersistence_SQL::cacheUse()
{
    // Outside a manager transaction the caches may be read and filled. Inside one they may be
    // read, but what the thread reads is not stored, since it may be uncommitted. Once this module
    // has an entry in closeActions, even reading stops, because the caches no longer match what
    // the transaction has changed.
    const TransactionHandle* transaction = persistenceManager->GetThreadTransactionHandle();
    if (!transaction)
        return CacheUse::ReadAndFill;
    return transaction->closeActions.count(this) ? CacheUse::None : CacheUse::ReadOnly;
}

void AccessPersistence_SQL::dropCachesAtTransactionClose()
{
    // The handle is the calling thread's own; only this thread touches it.
    TransactionHandle* transaction = persistenceManager->GetThreadTransactionHandle();
    // The entry does two jobs: it clears the caches when the transaction closes, and its presence
    // makes cacheUse() answer None until then. It is keyed by this module, so repeated calls in
    // one transaction leave a single action. Outside a transaction nothing is registered.
    if (transaction)
        transaction->closeActions[this] = [this] { clearAllCaches(); };
}

// ---------------------------------------------------------------------------
// Checks

bool AccessPersistence_SQL::hasScope(Level level, const User& user, const QUuid& itemId, const QUuid& itemVersion)
{
    // Looks up exactly this id and version. Unlike hasAccess(), it does not fall back to the
    // item-wide scope or the project, and it does not ask whether the user belongs to the groups
    // found.
    std::lock_guard<std::recursive_mutex> lock(scopeLock);
    QList<QUuid> groups;
    getScopeGroups(level, itemId, itemVersion, user.firmId, cacheUse(), groups);
    return !groups.isEmpty();
}

bool AccessPersistence_SQL::HasSyncAccessScope(const User& user, const QUuid& id, const QUuid& version)
{
    return hasScope(Sync, user, id, version);
}

bool AccessPersistence_SQL::HasReadAccessScope(const User& user, const QUuid& id, const QUuid& version)
{
    return hasScope(Read, user, id, version);
}

bool AccessPersistence_SQL::HasWriteAccessScope(const User& user, const QUuid& id, const QUuid& version)
{
    return hasScope(Write, user, id, version);
}

bool AccessPersistence_SQL::hasAccess(Level level, const User& user, const QUuid& itemId, const QUuid& itemVersion,
                                      const QUuid& projectId)
{

    // First match wins: the version scope, the item-wide scope, the project.
    // A scope that cannot be read denies, whichever it is: the one that
    // could not be read may be the one that leaves the user out.
    const CacheUse use = cacheUse();
    QList<QUuid> groups;
    PersistenceManagerResult result = getScopeGroups(level, itemId, itemVersion, user.firmId, use, groups);
    // With a null version the first lookup was already the item-wide one, so this step would only
    // repeat it.
    if (result.success && groups.isEmpty() && !itemVersion.isNull())
        result = getScopeGroups(level, itemId, QUuid(), user.firmId, use, groups);
    if (result.success && groups.isEmpty())
        result = getScopeGroups(level, projectId, QUuid(), user.firmId, use, groups);
    if (!result.success) {
        if (level != Sync)
            Print(QStringLiteral("AccessPersistence_SQL::") + QLatin1String(kCheckNames[level])
                  + QStringLiteral("() failed: ") + result.reason);
        return false;
    }
    // Stays empty when the shared cache may be filled; otherwise it holds the memberships for this
    // one check. Loading and testing must be given the same `use` and the same `local`, or the
    // test would search a store that the load did not fill.
    GroupMembers local;
    loadAccessGroupMembership(groups, user.firmId, use, local);
    // When none of the lookups found a group, the list is empty and the answer is false: an item
    // without any scope is denied.
    return isUserInAccessGroups(groups, user, use, local);
}

bool AccessPersistence_SQL::HasAccess_Sync(const User& user, const QUuid& id, const QUuid& version,
                                           const QUuid& projectId)
{
    return hasAccess(Sync, user, id, version, projectId);
}

bool AccessPersistence_SQL::HasAccess_Read(const User& user, const QUuid& id, const QUuid& version,
                                           const QUuid& projectId)
{
    return hasAccess(Read, user, id, version, projectId);
}

bool AccessPersistence_SQL::HasAccess_Write(const User& user, const QUuid& id, const QUuid& version,
                                            const QUuid& projectId)
{
    return hasAccess(Write, user, id, version, projectId);
}

bool AccessPersistence_SQL::HasAccess_Sync(const User& user, const PersistenceManagerItemInfo& item)
{
    return hasAccess(Sync, user, item.id, item.version, item.project_id);
}

bool AccessPersistence_SQL::HasAccess_Read(const User& user, const PersistenceManagerItemInfo& item)
{
    return hasAccess(Read, user, item.id, item.version, item.project_id);
}

bool AccessPersistence_SQL::HasAccess_Write(const User& user, const PersistenceManagerItemInfo& item)
{
    return hasAccess(Write, user, item.id, item.version, item.project_id);
}

bool AccessPersistence_SQL::HasAccess_Write(const QUuid& userId, const QUuid& itemId, const QUuid& version)
{
    // The user's firm is the one the master records for the user.
    TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    QSqlQuery query(master.database);
    ++statementCount;
    if (!Run(query, QStringLiteral("SELECT firm_id FROM Users WHERE id = :id"), {Text(userId)})) {
        Print(QStringLiteral("AccessPersistence_SQL::HasAccess_Write() failed: ") + ErrorText(query));
        return false;
    }
    // An unknown user is denied, as is one recorded without a firm further down.
    if (!query.next())
        return false;
    // Only the two ids are set; they are the fields of the user that the scope lookup and the
    // membership test here work with.
    User user;
    user.userId = userId;
    user.firmId = Id(query.value(0));
    // Ends the read on the master database before the check moves on to the firm's database.
    query.finish();
    if (user.firmId.isNull())
        return false;
    // The item id also takes the place of the project, so the last fallback asks for the item-wide
    // scope again and no enclosing project takes part.
    return hasAccess(Write, user, itemId, version, itemId);
}

bool AccessPersistence_SQL::IsItemAccessible(const AccessItemScopeMap* exceptions, const AccessSet* accessSet,
                                             const PersistenceManagerItemInfo& item, const User& user,
                                             int accessKind)
{
    // A non-null exception set, even an empty one, selects the mode that decides from prepared
    // sets without a query. Passing null selects the full check for each item.
    if (exceptions) {
        if (!accessSet || accessSet->isEmpty())
            return false;
        // Example: if the exceptions hold (I, V2), then V2 has a scope of its own and must itself
        // be in the access set; the item-wide pair does not help it. V1, not being listed, is
        // decided by the pair (I, null) below.
        if (exceptions->contains({item.id, item.version}))
            return accessSet->contains({item.id, item.version});
        return accessSet->contains({item.id, QUuid()});
    }
    switch (accessKind) {
    case Sync: return HasAccess_Sync(user, item);
    case Read: return HasAccess_Read(user, item);
    case Write: return HasAccess_Write(user, item);
    // An unknown kind denies.
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Memberships

PersistenceManagerResult AccessPersistence_SQL::loadAccessGroupMembers(const QUuid& groupId, const QUuid& firmId,
                                                                       QList<QUuid>& users, QList<QUuid>& subgroups)
{
    // Both lists are appended to, and after a failure they may be partly filled, so the caller
    // must discard them on failure.
    if (groupId.isNull())
        return Failure(QStringLiteral("Access Group Id is Null"));
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    // Both statements are counted up front, even when the first one fails and the second is not
    // run.
    statementCount += 2;
    if (!Run(query,
             QStringLiteral("SELECT subgroup_id FROM AccessGroups WHERE group_id = :group_id AND subgroup_id IS NOT "
                            "NULL"),
             {Text(groupId)}))
        return Failure(ErrorText(query));
    // The rows have to be taken before the query object is reused for the users, which replaces
    // this result.
    while (query.next())
        appendNew(subgroups, Id(query.value(0)));
    if (!Run(query,
             QStringLiteral("SELECT user_id from AccessGroups WHERE group_id = :group_id AND user_id IS NOT NULL"),
             {Text(groupId)}))
        return Failure(ErrorText(query));
    // A row naming the null id (no user) makes nobody a member.
    while (query.next())
        appendGroup(users, Id(query.value(0)));
    return PersistenceManagerSuccess;
}

void AccessPersistence_SQL::loadAccessGroupMembership(const QList<QUuid>& groups, const QUuid& firmId,
                                                      CacheUse use, GroupMembers& local)
{
    // Held for the whole walk, queries included, so no other thread can change the shared
    // memberships between the test for a group and its insertion.
    std::lock_guard<std::recursive_mutex> lock(membershipLock);
    GroupMembers& into = use == CacheUse::ReadAndFill ? members : local;
    // The visitor never returns true, so the walk covers everything reachable. Each group is
    // inserted before walkGroups() asks for its subgroups, which is how levels loaded just now are
    // reached as well.
    walkGroups(groups, into.subgroups, [&](const QUuid& group) {
        // Returning false skips only the loading; the walk still goes on to the subgroups. That
        // matters because invalidateAccessGroupCaches() removes single groups, so a cached parent
        // can have a child that must be read again.
        if (into.has(group))
            return false;
        // The later test looks only in `local` in this mode, so a cached entry has to be copied
        // there. With CacheUse::None the shared entry is passed over and the group is read from
        // the database.
        if (use == CacheUse::ReadOnly && members.has(group)) {
            local.users.insert(group, members.users.value(group));
            local.subgroups.insert(group, members.subgroups.value(group));
            return false;
        }
        QList<QUuid> users;
        QList<QUuid> subgroups;
        const PersistenceManagerResult loaded = loadAccessGroupMembers(group, firmId, users, subgroups);
        if (!loaded.success) {
            // The group and everything below it stay out.
            Print(QStringLiteral("AccessPersistence_SQL::HasAccess_Sync() failed: ") + loaded.reason);
            // Nothing is inserted for the failed group, so a later check tries to read it again.
            return false;
        }
        // Users and subgroups are stored together, even when both are empty, so a group without
        // members need not be queried again.
        into.users.insert(group, users);
        into.subgroups.insert(group, subgroups);
        return false;
    });
}

bool AccessPersistence_SQL::isUserInAccessGroups(const QList<QUuid>& groups, const User& user, CacheUse use,
                                                 const GroupMembers& local)
{
    // A scope may name a user or a whole firm directly in place of a group. Such a match needs no
    // membership row and no lock.
    if (groups.contains(user.userId) || groups.contains(user.firmId))
        return true;
    std::lock_guard<std::recursive_mutex> lock(membershipLock);
    // Has to pick the same store that loadAccessGroupMembership() filled. Example: for a scope
    // naming G, with H below G and the user listed in H, the walk visits G, finds nobody, goes on
    // to H and answers true.
    const GroupMembers& from = use == CacheUse::ReadAndFill ? members : local;
    return walkGroups(groups, from.subgroups,
                      [&](const QUuid& group) { return from.users.value(group).contains(user.userId); });
}

PersistenceManagerResult AccessPersistence_SQL::getParentGroupIdList(const QUuid& subgroupId, const QUuid& firmId,
                                                                     QList<QUuid>& groups)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    // Prepared once and bound anew for each group of the climb.
    query.prepare(QStringLiteral("SELECT group_id FROM AccessGroups WHERE subgroup_id = :subgroup_id"));
    // Iterative climb; only groups not yet in the list climb further, which
    // ends the walk on cycles.
    QList<QUuid> pending{subgroupId};
    // Example: with H below G and G below F, a climb from H appends G, then F, and stops when F
    // has no parent. H itself is added only if a cycle leads back to it.
    while (!pending.isEmpty()) {
        query.bindValue(QStringLiteral(":subgroup_id"), Text(pending.takeFirst()));
        ++statementCount;
        // Ancestors found before the failure stay in `groups`; the caller decides whether a
        // partial list is of use.
        if (!query.exec())
            return Failure(ErrorText(query));
        while (query.next()) {
            const QUuid parent = Id(query.value(0));
            if (!parent.isNull() && !groups.contains(parent)) {
                groups.append(parent);
                pending.append(parent);
            }
        }
        // Closes the finished result so that the statement can be bound and run for the next
        // group.
        query.finish();
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::getGroupIdListForUser(const User& user, QList<QUuid>& groups)
{
    const CacheUse use = cacheUse();
    // Held across the queries too, so two threads asking for the same uncached user do not both
    // read the lists.
    std::lock_guard<std::recursive_mutex> lock(userGroupsLock);
    const auto cached = userGroups.constFind(user.userId);
    if (use != CacheUse::None && cached != userGroups.constEnd()) {
        // The result is appended to what the caller's list already holds, here and at the end.
        groups += cached.value();
        return PersistenceManagerSuccess;
    }
    QList<QUuid> found;
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    // Only the first statement is counted here; the climbs count their own. Rows whose user is the
    // firm's id put every user of that firm in the group.
    ++statementCount;
    // A row naming the null id (no user) puts nobody in its group.
    if (!Run(query,
             QStringLiteral("SELECT group_id FROM AccessGroups WHERE (user_id = :user_id OR user_id = :firm_id) AND "
                            "user_id != :no_user"),
             {Text(user.userId), Text(user.firmId), Text(QUuid())}))
        return Failure(ErrorText(query));
    while (query.next())
        appendGroup(found, Id(query.value(0)));
    query.finish();
    // Shared by all the climbs below: a parent already collected for one group is not climbed
    // again for the next, which saves queries when groups have common ancestors.
    QList<QUuid> ancestors;
    bool complete = true;
    // The call stands left of the && so that it runs for each group even after an earlier climb
    // has failed. A failed climb does not fail the method; it only shortens the list and keeps it
    // out of the cache.
    for (const QUuid& group : QList<QUuid>(found))
        complete = getParentGroupIdList(group, user.firmId, ancestors).success && complete;
    for (const QUuid& ancestor : ancestors)
        appendNew(found, ancestor);
    // The user and the firm count as groups of their own, matching the direct test in
    // isUserInAccessGroups(). They are added after the climb, so no parents are looked up for
    // them.
    appendGroup(found, user.userId);
    appendGroup(found, user.firmId);
    // A list missing ancestors that failed to load is used once, not kept.
    if (complete && use == CacheUse::ReadAndFill)
        userGroups.insert(user.userId, found);
    groups += found;
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::GetAccessSetForUser(const User& user, QList<QUuid>& groupIds)
{
    // On failure `groupIds` is unchanged, since the list is appended only at the very end.
    const PersistenceManagerResult result = getGroupIdListForUser(user, groupIds);
    if (!result.success)
        Print(QStringLiteral("AccessPersistence_SQL::GetAccessSetForUser() failed: ") + result.reason);
    return result;
}

// ---------------------------------------------------------------------------
// Access and exception sets

void AccessPairs_SQL::queryAccessPairs()
{
    // May run on a pool thread, so it works on the object's own fields and reports through
    // `succeeded` and `reason` instead of a return value.
    TransactionalDatabase firm = manager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen()) {
        reason = QStringLiteral("ERROR: Failed to open ") + firmDatabasePath;
        return;
    }
    // Records whether the connection is outside a transaction of the thread that runs this; only
    // then may the pairs enter the shared cache.
    committedView = !firm.inThreadTransaction;
    // One pass over the level's column for every group at once: the group
    // columns have no index, so each statement is a scan of the table.
    const QString column = groupColumn(accessLevel);
    // Rows are read once from first to last, so forward-only mode spares the driver from keeping
    // them.
    QSqlQuery query(firm.database);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, version, ") + column + QStringLiteral(" FROM AccessScope WHERE ")
                    + column + QStringLiteral(" IS NOT NULL"))) {
        reason = ErrorText(query);
        return;
    }
    // Maps the stored text of each id back to the id, so a row is matched by its raw column text
    // and ids are parsed only for the rows that are kept.
    QHash<QString, QUuid> wanted;
    for (const QUuid& group : groups) {
        wanted.insert(Text(group), group);
        pairs.insert(group, {});
    }
    while (query.next()) {
        const auto group = wanted.constFind(query.value(2).toString());
        // Rows of groups that were not asked for are dropped. Example: with G1 and G2 wanted, a
        // row naming G3 adds nothing, while two rows naming G1 give G1 two pairs.
        if (group != wanted.constEnd())
            pairs[group.value()].append({Id(query.value(0)), Id(query.value(1))});
    }
    // Set only once the scan is through, so each early return above counts as a failure with its
    // reason.
    succeeded = true;
}

QList<PersistenceManagerResult> AccessPersistence_SQL::getAccessPairSetForGroupIdList(const QList<QUuid>& groups,
                                                                                      const QUuid& firmId,
                                                                                      int accessLevel, AccessSet& set)
{
    // Stays locked while the pool thread works. queryAccessPairs() must therefore never take this
    // lock: on another thread it would wait for the caller, which is itself waiting for the query.
    std::lock_guard<std::recursive_mutex> lock(accessPairLock);
    // Also guards the array index below. The returned list holds failures only, so an empty list
    // means success.
    if (accessLevel < Sync || accessLevel > Write)
        return {Failure(QStringLiteral("ERROR: AccessPersistence_SQL::getAccessPairSetForGroupIdList(): invalid "
                                       "accessLevel"))};
    QHash<QUuid, QList<AccessPair>>& cache = accessPairs[accessLevel];
    AccessPairs_SQL work;
    for (const QUuid& group : groups) {
        if (group.isNull())
            continue;  // no group: it names no scope
        const auto cached = cache.constFind(group);
        if (cached != cache.constEnd()) {
            // Cached pairs enter the set at once, so if the query for the remaining groups fails,
            // the set is already partly filled.
            for (const AccessPair& pair : cached.value())
                set.insert(pair);
        } else if (!work.groups.contains(group)) {
            work.groups.append(group);
        }
    }
    // Everything came from the cache, or only null ids were given: no database is opened and no
    // thread is used.
    if (work.groups.isEmpty())
        return {};
    work.manager = persistenceManager;
    work.firmId = firmId;
    work.accessLevel = accessLevel;
    work.firmDatabasePath = persistenceManager->GetCacheFolder()
                            + PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firmId);
    // On a pool thread, with its own connection: the caches take committed
    // rows only, never the caller's uncommitted writes. (A pool without a
    // free thread leaves the query to the calling thread, whose pairs are
    // kept only when it is outside a manager transaction.) The hand-back
    // goes through a std::promise, which the thread sanitizer sees.
    ++statementCount;
    // The work object and the promise are locals that the pool thread uses by reference, so the
    // function must not return before the wait below has ended.
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    if (!QThreadPool::globalInstance()->tryStart([&work, &done] {
            work.queryAccessPairs();
            done.set_value();
        })) {
        // No pool thread was free: the query runs here, and setting the promise lets the common
        // wait below return at once.
        work.queryAccessPairs();
        done.set_value();
    }
    finished.wait();
    if (!work.succeeded)
        return {Failure(work.reason)};
    for (const QUuid& group : work.groups) {
        const QList<AccessPair> pairs = work.pairs.value(group);
        // A group without pairs is stored with an empty list. It then counts as cached, which
        // spares another scan of the table for it.
        if (work.committedView)
            cache.insert(group, pairs);
        for (const AccessPair& pair : pairs)
            set.insert(pair);
    }
    return {};
}

PersistenceManagerResult AccessPersistence_SQL::GetAccessSetForUser(AccessSet& set, const User& user,
                                                                    int accessLevel)
{
    QList<QUuid> groups;
    // The user's groups come first, with ancestors, the user and the firm included; their pairs at
    // the given level then form the set.
    const PersistenceManagerResult listed = getGroupIdListForUser(user, groups);
    if (!listed.success) {
        Print(QStringLiteral("AccessPersistence_SQL::GetAccessSetForUser() failed: ") + listed.reason);
        return listed;
    }
    if (!groups.isEmpty()) {
        const QList<PersistenceManagerResult> failures =
            getAccessPairSetForGroupIdList(groups, user.firmId, accessLevel, set);
        for (int i = 0; i < failures.size(); ++i)
            logSetLine(QStringLiteral("ERROR: getAccessPairSetForGroupIdList(") + QString::number(i)
                       + QStringLiteral(") failed: ") + failures[i].reason);
        // Every failure has been logged by now; the caller gets only the first.
        if (!failures.isEmpty())
            return failures.first();
    }
    // An empty set is logged but is no error: the user may simply have no scope at this level.
    if (set.isEmpty())
        logSetLine(QStringLiteral("WARN: getAccessPairSetForGroupIdList() empty access set. Normal if cache is empty"));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::getAccessPairListForFirm(const QUuid& firmId, int accessLevel,
                                                                         QList<AccessPair>& pairs)
{
    // An invalid level gives an empty column name, which is caught before it can reach the SQL
    // text.
    const QString column = groupColumn(accessLevel);
    if (column.isEmpty()) {
        Print(QStringLiteral("ERROR: getAccessPairListForFirm(): invalid accessLevel "));
        return Failure(QStringLiteral("ERROR: getAccessPairListForFirm(): invalid accessLevel"));
    }
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    query.setForwardOnly(true);
    ++statementCount;
    // No user or group is given: the result is every id and version that has some group at this
    // level. Rows holding the null id are left out just like NULL, since they name no group.
    if (!query.exec(QStringLiteral("SELECT id, version FROM AccessScope WHERE ") + column
                    + QStringLiteral(" IS NOT NULL AND ") + column
                    + QStringLiteral(" != '{00000000-0000-0000-0000-000000000000}'")))
        return Failure(ErrorText(query));
    while (query.next())
        pairs.append({Id(query.value(0)), Id(query.value(1))});
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::GetExceptionSet(AccessSet& set, const QUuid& firmId, int accessLevel)
{
    // Collected in a list first, so a failed read leaves the caller's set untouched. The pairs
    // come from the database on each call, not from the pair caches.
    QList<AccessPair> pairs;
    const PersistenceManagerResult result = getAccessPairListForFirm(firmId, accessLevel, pairs);
    if (!result.success) {
        Print(QStringLiteral("AccessPersistence_SQL::GetExceptionSet() failed: ") + result.reason);
        return result;
    }
    // A version scoped to two groups yields the same pair twice; in the set it is one entry.
    // IsItemAccessible() uses it to tell whether a version has a scope of its own.
    for (const AccessPair& pair : pairs)
        set.insert(pair);
    if (set.isEmpty())
        Print(QStringLiteral("DEBUG: AccessPersistence_SQL::GetExceptionSet() empty exception set."));
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Access entries and payloads

namespace {

void addGuids(const QList<QUuid>& groups, google::protobuf::RepeatedPtrField<q4pb::Guid>& out)
{
    // Appends to the field without clearing it, so groups already in the payload remain.
    for (const QUuid& group : groups)
        GuidHelper::ToProto(group, *out.Add());
}

}  // namespace

PersistenceManagerResult AccessPersistence_SQL::SetAccess(const q4pb::SetAccess& entry, const QUuid& firmId)
{
    // Takes the firm's id, while setAccess() below does the same conversion for a caller that
    // already holds a connection.
    return SetAccessScope(GuidHelper::FromProto(entry.id()), GuidHelper::FromProto(entry.version()), firmId,
                          IdList(entry.access_group_id_sync()), IdList(entry.access_group_id_read()),
                          IdList(entry.access_group_id_write()));
}

PersistenceManagerResult AccessPersistence_SQL::setAccess(const q4pb::SetAccess& entry, QSqlDatabase& connection)
{
    return setAccessScope(GuidHelper::FromProto(entry.id()), GuidHelper::FromProto(entry.version()),
                          IdList(entry.access_group_id_sync()), IdList(entry.access_group_id_read()),
                          IdList(entry.access_group_id_write()), connection);
}

PersistenceManagerResult AccessPersistence_SQL::AddAccessGroupsToPayload(const q4pb::PersistenceManagerItem& item,
                                                                         q4pb::PersistenceManagerItemPayload& payload,
                                                                         const User& user)
{
    const QUuid id = GuidHelper::FromProto(item.id());
    const QUuid version = GuidHelper::FromProto(item.version());
    QList<QUuid> groups;
    PersistenceManagerResult result = GetSyncAccessGroupId(id, version, user.firmId, groups);
    // Groups are added before the result is looked at, so after a failure the payload keeps the
    // levels read so far and the later levels are not tried.
    addGuids(groups, *payload.mutable_access_group_id_sync());
    if (result.success) {
        // The list is reused for each level; without clearing it, the sync groups would show up
        // among the read groups.
        groups.clear();
        result = GetReadAccessGroupId(id, version, user.firmId, groups);
        addGuids(groups, *payload.mutable_access_group_id_read());
    }
    if (result.success) {
        groups.clear();
        result = GetWriteAccessGroupId(id, version, user.firmId, groups);
        addGuids(groups, *payload.mutable_access_group_id_write());
    }
    return result;
}

// ---------------------------------------------------------------------------
// Cache invalidation

void AccessPersistence_SQL::invalidateAccessGroupCaches(const QUuid& groupId)
{
    {
        // The inner block releases this lock before the next one is taken, so the two are not held
        // together here. Users and subgroups go as a pair, as they were stored.
        std::lock_guard<std::recursive_mutex> lock(membershipLock);
        members.users.remove(groupId);
        members.subgroups.remove(groupId);
    }
    std::lock_guard<std::recursive_mutex> lock(accessPairLock);
    // The group may have pairs cached at several levels, so each level's cache is cleared of it.
    // Scope entries and the users' group lists are not touched here; clearAllCaches() drops those.
    for (QHash<QUuid, QList<AccessPair>>& cache : accessPairs)
        cache.remove(groupId);
}

void AccessPersistence_SQL::clearAllCaches()
{
    {
        // Each cache is cleared under its own lock, released before the next is taken, so this
        // method imposes no lock order on the others. Another thread can thus see some caches
        // empty and others still filled for a moment.
        std::lock_guard<std::recursive_mutex> lock(membershipLock);
        members.users.clear();
        members.subgroups.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(scopeLock);
        for (ScopeCache& cache : scopeCaches)
            cache.entries.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(userGroupsLock);
        userGroups.clear();
    }
    std::lock_guard<std::recursive_mutex> lock(accessPairLock);
    for (QHash<QUuid, QList<AccessPair>>& cache : accessPairs)
        cache.clear();
}
