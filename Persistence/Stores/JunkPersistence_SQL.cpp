/*
 * Runs the SQL behind the junk drawer, one JunkDrawer table in each firm directory or project
 * database. A call picks its connection by scope through scopeDatabase, runs a single statement
 * through ModuleSql::Run and turns a failed statement into a result carrying the query's error
 * text. Listing differs: it walks several databases and hands each to the per-database
 * getJunkList. Nothing is cached between calls, so results reflect what the databases hold at that
 * moment.
 */
#include "JunkPersistence_SQL.h"

#include <QSqlQuery>
#include <QVariant>

#include "BlobStore.h"
#include "ModuleSqlHelpers.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "User.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Text;

namespace {

constexpr int kJunkItem = q4pb::PersistenceManagerItem::JUNK;

}  // namespace

PersistenceModule JunkPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<JunkPersistence>(new JunkPersistence_SQL(manager));
}

// projectId matters for scope 1 alone, which is why the firm listing can pass a null one with
// scope 2. The default-constructed connection for other scopes is invalid, so the caller's
// statement fails and the error surfaces there.
QSqlDatabase JunkPersistence_SQL::scopeDatabase(int scope, const User& user, const QUuid& projectId,
                                                DatabaseUse use) const
{
    switch (scope) {
        case 0:
        case 2: return persistenceManager->GetFirmDirectoryDatabase(user.firmId, use).database;
        case 1: return persistenceManager->GetProjectDatabase(projectId, user.firmId, use).database;
        default: return QSqlDatabase();
    }
}

PersistenceManagerResult JunkPersistence_SQL::StoreJunk(const QUuid& id, const QUuid& version, const QByteArray& bytes,
                                                        int scope, const User& user, const QUuid& projectId,
                                                        bool notify)
{
    QSqlQuery query(scopeDatabase(scope, user, projectId, DatabaseUse::Write));
    // Values are listed in placeholder order. REPLACE drops an older row only through a unique key
    // of the table, and LoadJunk depends on that: two rows for one (id, version) would make it
    // fail. The size is stored beside the blob so that listing need not read the blob.
    if (!ModuleSql::Run(query,
                        QStringLiteral("REPLACE INTO JunkDrawer (id, version, protobuf_bytes, byte_size) VALUES (:id, "
                                       ":version, :protobuf_bytes, :byte_size)"),
                        {Text(id), Text(version), bytes, bytes.size()}))
        return Failure(ErrorText(query));
    // Reached only after the statement succeeded, so a failed store is not announced. The version
    // is set separately because AnnouncedItem is not given one.
    if (notify) {
        PersistenceManagerItemInfo item = BlobStore::AnnouncedItem(kJunkItem, id, projectId, bytes.size());
        item.version = version;
        persistenceManager->BroadcastItemAdded(item);
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult JunkPersistence_SQL::LoadJunk(const QUuid& id, const QUuid& version, QByteArray& bytes,
                                                       int scope, const User& user, const QUuid& projectId)
{
    QSqlQuery query(scopeDatabase(scope, user, projectId, DatabaseUse::Read));
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT id, version, protobuf_bytes FROM JunkDrawer WHERE id = :id AND "
                                       "version = :version"),
                        {Text(id), Text(version)}))
        return Failure(ErrorText(query));
    // The blob is held in a local until the row count is known, so on failure the caller's bytes
    // stay as they were. With no match the loop never runs, rows stays 0 and the error text ends
    // in "rows: 0".
    int rows = 0;
    QByteArray found;
    while (query.next()) {
        const QVariant value = query.value(2);
        if (!value.isValid())
            return Failure(QStringLiteral("invalid field"));
        found = value.toByteArray();
        ++rows;
    }
    if (rows != 1)
        return Failure(QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows));
    bytes = found;
    return PersistenceManagerSuccess;
}

PersistenceManagerResult JunkPersistence_SQL::getJunkList(QList<PersistenceManagerItemInfo>& list,
                                                          const QSqlDatabase& database, const QString& databaseName,
                                                          const QUuid& projectId)
{
    QSqlQuery query(database);
    if (!ModuleSql::Run(query, QStringLiteral("SELECT id, version, byte_size FROM JunkDrawer")))
        return Failure(QStringLiteral("getJunkList(): ") + ErrorText(query));
    // Columns are read by position: 0 is id, 1 version, 2 byte_size. Reordering the SELECT means
    // changing these indexes too.
    while (query.next()) {
        PersistenceManagerItemInfo item =
            BlobStore::AnnouncedItem(kJunkItem, Id(query.value(0)), projectId, query.value(2).toInt());
        item.version = Id(query.value(1));
        item.database_name = databaseName;
        list.append(item);
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult JunkPersistence_SQL::getJunkList(QList<PersistenceManagerItemInfo>& list, const User& user,
                                                          const QUuid& projectId)
{
    if (projectId.isNull()) {
        const PersistenceManagerResult firm =
            getJunkList(list, scopeDatabase(2, user, QUuid(), DatabaseUse::Read), QStringLiteral("Firm"), QUuid());
        if (!firm.success)
            return firm;
    }
    QList<QUuid> projects;
    const PersistenceManagerResult found =
        BlobStore::ProjectsToList(*persistenceManager, user.firmId, projectId, projects);
    if (!found.success)
        return found;
    // The first failing database ends the listing, but items already appended stay. If the second
    // of two projects fails, the list still holds the firm's and the first project's items beside
    // a failure result.
    for (const QUuid& project : projects) {
        const PersistenceManagerResult listed = getJunkList(
            list, scopeDatabase(1, user, project, DatabaseUse::Read), PersistenceManager_SQL::GetProjectDatabaseName(project), project);
        if (!listed.success)
            return listed;
    }
    return PersistenceManagerSuccess;
}

bool JunkPersistence_SQL::ContainsJunk(const QUuid& id, const QUuid& version, int scope, const User& user,
                                       const QUuid& projectId)
{
    // False means either no such row or a failed statement, including one for an unknown scope, so
    // it does not prove absence.
    QSqlQuery query(scopeDatabase(scope, user, projectId, DatabaseUse::Read));
    return ModuleSql::Run(query, QStringLiteral("SELECT id FROM JunkDrawer WHERE id = :id AND version = :version"),
                          {Text(id), Text(version)}) &&
           query.next();
}

PersistenceManagerResult JunkPersistence_SQL::DeleteAllJunk(int scope, const User& user, const QUuid& projectId)
{
    // Scopes 0 and 2 empty the same firm drawer. An already empty table still gives success, and
    // listeners are not told about the removal.
    QSqlQuery query(scopeDatabase(scope, user, projectId, DatabaseUse::Write));
    if (!ModuleSql::Run(query, QStringLiteral("DELETE FROM JunkDrawer")))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}
