// The access-scope rows of one (item id, version) pair: the row writer every
// writer goes through, the setters, the cached look-ups and the cache
// loader.

#include "AccessPersistence_SQL.h"

#include <mutex>

#include "AccessSupport.h"
#include "PersistenceManager_SQL.h"
#include "User.h"

using namespace AccessSql;

namespace {

// Indexed by Level, so the names must stay in the order Sync, Read, Write; writeRows() lines its
// three lists up in the same order. The names are spliced into the SQL text because a column name
// cannot be a bound value.
const char* const kScopeColumns[] = {"access_group_id_sync", "access_group_id_read", "access_group_id_write"};

// Prepares the statement once and runs it again for each group, so it must contain exactly :id,
// :version and :group. An empty list inserts nothing and still succeeds. On failure the error
// stays in `query`, where setAccessScope() reads it.
bool insertRows(QSqlQuery& query, const QString& statement, const AccessPair& pair, const QList<QUuid>& groups)
{
    if (!query.prepare(statement))
        return false;
    for (const QUuid& group : groups) {
        query.bindValue(QStringLiteral(":id"), Text(pair.first));
        query.bindValue(QStringLiteral(":version"), Text(pair.second));
        query.bindValue(QStringLiteral(":group"), Text(group));
        if (!query.exec())
            return false;
    }
    return true;
}

// The rows of the pair after its old rows are gone: zipped rows when the
// three lists have one length, else one row per group and level.
bool writeRows(QSqlQuery& query, const AccessPair& pair, const QList<QUuid>& sync, const QList<QUuid>& read,
               const QList<QUuid>& write)
{
    // Equal lengths save rows: sync {A, B}, read {C, D} and write {E, F} become the two rows (A,
    // C, E) and (B, D, F). Sharing a row means nothing to the look-ups, which read one column at a
    // time. Three empty lists also count as equal and leave the pair without rows.
    if (sync.size() == read.size() && read.size() == write.size()) {
        if (!query.prepare(QStringLiteral("INSERT INTO AccessScope (id, version, access_group_id_sync, "
                                          "access_group_id_read, access_group_id_write) VALUES (:id, :version, "
                                          ":access_group_id_sync, :access_group_id_read, :access_group_id_write)")))
            return false;
        for (int i = 0; i < sync.size(); ++i) {
            query.bindValue(QStringLiteral(":id"), Text(pair.first));
            query.bindValue(QStringLiteral(":version"), Text(pair.second));
            query.bindValue(QStringLiteral(":access_group_id_sync"), Text(sync[i]));
            query.bindValue(QStringLiteral(":access_group_id_read"), Text(read[i]));
            query.bindValue(QStringLiteral(":access_group_id_write"), Text(write[i]));
            if (!query.exec())
                return false;
        }
        return true;
    }
    // With lengths 1, 2 and 1 this writes four rows, each naming a group in one column only. The
    // INSERT leaves out the other two columns, and the readers skip the nulls found there. The
    // order of the lists must match kScopeColumns, or groups would land on the wrong level.
    const QList<QUuid>* lists[] = {&sync, &read, &write};
    for (int level = 0; level < 3; ++level) {
        const QString statement = QStringLiteral("INSERT INTO AccessScope (id, version, ")
                                  + QLatin1String(kScopeColumns[level])
                                  + QStringLiteral(") VALUES (:id, :version, :group)");
        if (!insertRows(query, statement, pair, *lists[level]))
            return false;
    }
    return true;
}

}  // namespace

// Forgets the pair on all levels, so the next look-up of each goes to the database. A pair that is
// not cached is no error.
void AccessPersistence_SQL::dropScopePair(const AccessPair& pair)
{
    std::lock_guard<std::recursive_mutex> lock(scopeLock);
    for (ScopeCache& cache : scopeCaches)
        cache.entries.remove(pair);
}

// Replaces all rows of the pair with the given groups; nothing is merged with what was stored
// before. The caches are dropped on failure too, which costs at most another query.
PersistenceManagerResult AccessPersistence_SQL::setAccessScope(const QUuid& itemId, const QUuid& version,
                                                               const QList<QUuid>& sync, const QList<QUuid>& read,
                                                               const QList<QUuid>& write, QSqlDatabase& connection)
{
    const AccessPair pair(itemId, version);
    dropScopePair(pair);
    PersistenceManagerResult result = PersistenceManagerSuccess;
    {
        // The savepoint makes the DELETE and the INSERTs one step: if an insert fails after the
        // delete, the rollback brings the old rows back. The block ends its life before the caches
        // are dropped a second time.
        Savepoint savepoint(connection, "set_access_scope");
        QSqlQuery query(connection);
        if (!savepoint.began()) {
            result = Failure(savepoint.error());
        } else if (!Run(query, QStringLiteral("DELETE FROM AccessScope WHERE id = :id AND version = :version"),
                        {Text(itemId), Text(version)})
                   || !writeRows(query, pair, sync, read, write)) {
            result = Failure(ErrorText(query));
            savepoint.rollback();
        } else if (!savepoint.release()) {
            result = Failure(savepoint.error());
        }
    }
    // A look-up that ran on another thread while the rows were written may
    // have cached the old groups; and every group's cached pairs may name
    // this pair. Inside a manager transaction the rows count only from its
    // commit on, so they are dropped again then.
    dropScopePair(pair);
    {
        // The old rows were deleted without being read, so it is not known which groups listed the
        // pair, and the lists of all groups go. scopeLock has been released by now, so the two
        // locks are not nested here.
        std::lock_guard<std::recursive_mutex> lock(accessPairLock);
        for (QHash<QUuid, QList<AccessPair>>& cache : accessPairs)
            cache.clear();
    }
    dropCachesAtTransactionClose();
    return result;
}

PersistenceManagerResult AccessPersistence_SQL::SetAccessScope(const QUuid& itemId, const QUuid& version,
                                                               const QUuid& firmId, const QList<QUuid>& sync,
                                                               const QList<QUuid>& read, const QList<QUuid>& write)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    return setAccessScope(itemId, version, sync, read, write, firm.database);
}

// The rows go under the null version whatever version the caller passes, and look-ups match the
// version exactly. The user's own id serves as the single group on all three levels, which
// writeRows() stores as one zipped row.
PersistenceManagerResult AccessPersistence_SQL::SetPrivateAccessScope(const QUuid& itemId, const QUuid&,
                                                                      const User& user)
{
    const QList<QUuid> only{user.userId};
    return SetAccessScope(itemId, QUuid(), user.firmId, only, only, only);
}

// Uses the firm's id as the group on all three levels and, unlike the private scope, keeps the
// caller's version.
PersistenceManagerResult AccessPersistence_SQL::SetFirmAccessScope(const QUuid& itemId, const QUuid& version,
                                                                   const User& user)
{
    const QList<QUuid> only{user.firmId};
    return SetAccessScope(itemId, version, user.firmId, only, only, only);
}

// Appends the pair's groups for one level to `groups` and keeps what the caller already had there.
// The lock is held from the cache look-up to the insert, so the reference and the iterator into
// the cache stay valid.
PersistenceManagerResult AccessPersistence_SQL::getScopeGroups(Level level, const QUuid& itemId,
                                                               const QUuid& version, const QUuid& firmId,
                                                               CacheUse use, QList<QUuid>& groups)
{
    std::lock_guard<std::recursive_mutex> lock(scopeLock);
    const AccessPair pair(itemId, version);
    QHash<AccessPair, QList<QUuid>>& cache = scopeCaches[level].entries;
    const auto cached = cache.constFind(pair);
    // CacheUse::None skips the cache altogether; any other value may answer from it, but only
    // ReadAndFill stores a result further down.
    if (use != CacheUse::None && cached != cache.constEnd()) {
        groups += cached.value();
        return PersistenceManagerSuccess;
    }
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    // Counted only when the cache gave no answer, and before the statement runs, so a failed query
    // counts as well.
    ++statementCount;
    if (!Run(query,
             QStringLiteral("SELECT ") + QLatin1String(kScopeColumns[level])
                 + QStringLiteral(" FROM AccessScope WHERE id = :id AND version = :version"),
             {Text(itemId), Text(version)}))
        return Failure(ErrorText(query));
    // Collected apart from `groups`, because the caller's earlier entries must not end up in this
    // pair's cache entry.
    QList<QUuid> found;
    while (query.next()) {
        // Null groups are normal here: rows written for one level leave the other columns unset.
        const QUuid group = GroupId(query.value(0));
        if (!group.isNull())
            found.append(group);
    }
    // An empty result is cached too, so a pair without groups costs one query and not one per
    // look-up, until a setter drops it.
    if (use == CacheUse::ReadAndFill)
        cache.insert(pair, found);
    groups += found;
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AccessPersistence_SQL::GetSyncAccessGroupId(const QUuid& itemId, const QUuid& version,
                                                                     const QUuid& firmId, QList<QUuid>& groups)
{
    return getScopeGroups(Sync, itemId, version, firmId, cacheUse(), groups);
}

PersistenceManagerResult AccessPersistence_SQL::GetReadAccessGroupId(const QUuid& itemId, const QUuid& version,
                                                                     const QUuid& firmId, QList<QUuid>& groups)
{
    return getScopeGroups(Read, itemId, version, firmId, cacheUse(), groups);
}

PersistenceManagerResult AccessPersistence_SQL::GetWriteAccessGroupId(const QUuid& itemId, const QUuid& version,
                                                                      const QUuid& firmId, QList<QUuid>& groups)
{
    return getScopeGroups(Write, itemId, version, firmId, cacheUse(), groups);
}

// Fills the caches of all three levels from the firm's whole table. Pairs without a group on a
// level get no entry there, so their first look-up still runs its own query.
PersistenceManagerResult AccessPersistence_SQL::LoadAccessScopeCaches(const QUuid& firmId)
{
    // Inside a manager transaction the rows read need not be committed ones:
    // the caches are left to fill outside it.
    if (cacheUse() != CacheUse::ReadAndFill)
        return PersistenceManagerSuccess;
    // Held through reading and merging. A setter that changes rows meanwhile has to wait for the
    // lock to do its second drop, and so removes any old groups merged here for its pair.
    std::lock_guard<std::recursive_mutex> lock(scopeLock);
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    // Read everything first: a failed level caches nothing, and groups
    // already cached for a pair are not added twice.
    QHash<AccessPair, QList<QUuid>> loaded[3];
    for (int level = Sync; level <= Write; ++level) {
        QSqlQuery query(firm.database);
        // Must be set before exec(). The rows are read once from start to end, so the driver need
        // not keep them for moving back.
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT id, version, ") + QLatin1String(kScopeColumns[level])
                        + QStringLiteral(" FROM AccessScope")))
            return Failure(QStringLiteral("LoadAccessScopeCaches(): ") + ErrorText(query));
        while (query.next()) {
            const QUuid group = GroupId(query.value(2));
            if (!group.isNull())
                loaded[level][{Id(query.value(0)), Id(query.value(1))}].append(group);
        }
    }
    // Merging only adds: a cached {A} and loaded {A, B} give {A, B}. Groups are not taken away
    // here; that is left to the setters, which drop the whole entry.
    for (int level = Sync; level <= Write; ++level) {
        QHash<AccessPair, QList<QUuid>>& cache = scopeCaches[level].entries;
        for (auto pair = loaded[level].cbegin(); pair != loaded[level].cend(); ++pair) {
            QList<QUuid>& entry = cache[pair.key()];
            for (const QUuid& group : pair.value())
                if (!entry.contains(group))
                    entry.append(group);
        }
    }
    return PersistenceManagerSuccess;
}
