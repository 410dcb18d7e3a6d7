// Registry reads and table names: the stored definitions of registered
// tables and the SQL names of a scope's tables, with their caches.

#include <QMutexLocker>
#include <QSqlQuery>

#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "ProtoParse.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"

namespace {

void trace(int severity, const QString& text) { KIVlog::log(KIVlog::General, severity, text); }

// False means the bytes could not be parsed; callers must then discard `definition`.
bool parseDefinition(const QByteArray& bytes, q4pb::RecordMetadata& definition)
{
    return ProtoParse::FromArray(definition, bytes.constData(), size_t(bytes.size()));
}

}  // namespace

// The name is worked out from the definition, the version and the store's versioned-names setting.
// It is not read from the registry.
QString RecordTablePersistence_SQL::GetRecordTableNameForMetadata(const QUuid& versionId,
                                                                  q4pb::RecordMetadata definition)
{
    return RecordTableHelper_SQL::RecordTableName(definition, versionId, VersionedTableNames());
}

QString RecordTablePersistence_SQL::GetRecordTableName(const QUuid& projectId, const QUuid& versionId,
                                                       const QUuid& firmId, const QUuid& tableId)
{
    q4pb::RecordMetadata definition;
    GetRecordTable(projectId, versionId, firmId, tableId, definition);
    return GetRecordTableNameForMetadata(versionId, definition);
}

// A stored definition that does not parse is left out, with an error line,
// rather than handed on half read.
PersistenceManagerResult RecordTablePersistence_SQL::GetRecordTables(const QUuid& projectId, const QUuid& versionId,
                                                                     const QUuid&,
                                                                     QHash<QUuid, q4pb::RecordMetadata>& definitions)
{
    // Goes to the database each time and fills no cache. The firm has no name in the signature
    // because the registry is selected by project and version alone. Entries are added to
    // `definitions` without clearing it, and an id already there is overwritten.
    QSqlQuery query(database(projectId).database);
    const QString statement =
        QStringLiteral("SELECT table_id, protobuf_bytes FROM RecordTables WHERE project_version = :projectVersion");
    if (!query.prepare(statement))
        return Failure(QStringLiteral("GetRecordTables() - unable to prepare statement '") + statement
                       + QStringLiteral("': ") + PersistenceManager_SQL::SqlQueryErrorText(query));
    // LoadRecordTableNameMap passes a version that has already been through VersionKey, so
    // applying it a second time must give the same key.
    query.bindValue(QStringLiteral(":projectVersion"), VersionKey(versionId).toString());
    if (query.exec() && query.isActive()) {
        while (query.next()) {
            const QUuid tableId(query.value(0).toString());
            q4pb::RecordMetadata definition;
            if (!parseDefinition(query.value(1).toByteArray(), definition)) {
                trace(KIVlog::Error, QStringLiteral("GetRecordTables() - the stored definition of table %1 cannot be "
                                                    "read; it is left out")
                                         .arg(tableId.toString()));
                // One unreadable row costs that table alone; the remaining ones are still
                // returned.
                continue;
            }
            definitions[tableId] = definition;
        }
    }
    trace(KIVlog::Trace,
          QStringLiteral("GetRecordTables() executed: ") + PersistenceManager_SQL::SqlQueryTextWithBoundValues(query));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RecordTablePersistence_SQL::GetRecordTable(const QUuid& projectId, const QUuid& versionId,
                                                                    const QUuid& firmId, const QUuid& tableId,
                                                                    q4pb::RecordMetadata& definition)
{
    // Held until return, so the cache lookup, the database read and the cache insert form one step
    // for other threads that take this mutex.
    QMutexLocker lock(&mutex);
    const QUuid versionKey = VersionKey(versionId);
    // The order here is firm, project, version, which differs from the parameters. All are QUuid,
    // so the compiler would not notice a swap.
    const Scope scope{firmId, projectId, versionKey};
    const auto scopeEntry = definitionCache.constFind(scope);
    if (scopeEntry != definitionCache.constEnd()) {
        const auto cached = scopeEntry->constFind(tableId);
        // IsInitialized is protobuf's check that the required fields are set. An entry that fails
        // it is passed over and read from the database again.
        if (cached != scopeEntry->constEnd() && cached->IsInitialized()) {
            // The caller gets its own copy and may change it without altering the cached one.
            definition.CopyFrom(*cached);
            return PersistenceManagerSuccess;
        }
    }

    QSqlQuery query(database(projectId).database);
    const QString statement = QStringLiteral(
        "SELECT protobuf_bytes FROM RecordTables WHERE table_id = :tableId AND project_version = :projectVersion");
    if (!query.prepare(statement))
        return Failure(QStringLiteral("GetRecordTable() - unable to prepare statement '") + statement
                       + QStringLiteral("': ") + PersistenceManager_SQL::SqlQueryErrorText(query));
    query.bindValue(QStringLiteral(":tableId"), tableId.toString());
    query.bindValue(QStringLiteral(":projectVersion"), versionKey.toString());
    if (!query.exec() || !query.isActive())
        return PersistenceManagerResult(false, QStringLiteral("Not found"));
    const QString executed = PersistenceManager_SQL::SqlQueryTextWithBoundValues(query);
    trace(KIVlog::Trace, QStringLiteral("GetRecordTable() executed: ") + executed);
    if (!query.next()) {
        return PersistenceManagerResult(
            false, QStringLiteral("GetRecordTable() - cannot find record table with id: ") + tableId.toString()
                       + QStringLiteral(" and version:") + versionKey.toString() + QStringLiteral(" using query: ")
                       + executed + QStringLiteral(" - ") + PersistenceManager_SQL::SqlQueryErrorText(query));
    }
    // Parsed into a local first, so the caller's definition is not touched when the stored bytes
    // cannot be read.
    q4pb::RecordMetadata stored;
    if (!parseDefinition(query.value(0).toByteArray(), stored))
        return Failure(QStringLiteral("GetRecordTable() - the stored definition of table %1 cannot be read")
                           .arg(tableId.toString()));
    definition.CopyFrom(stored);
    // Definitions are kept in memory for the null version key alone. One read under any other key
    // is fetched from the database at each call.
    if (versionKey.isNull())
        definitionCache[scope][tableId] = stored;
    trace(KIVlog::Trace, QStringLiteral("GetRecordTable() executed: ") + executed
                             + QStringLiteral(" which returned table ")
                             + QString::fromStdString(stored.record_type_name()) + QStringLiteral(" / ")
                             + GuidHelper::FromProto(stored.id()).toString());
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RecordTablePersistence_SQL::GetRecordTableNameMap(const QUuid& projectId,
                                                                           const QUuid& versionId, const QUuid& firmId,
                                                                           QHash<QUuid, QString>& names)
{
    // Cleared up front for two reasons: a failure leaves the map empty rather than stale, and
    // LoadRecordTableNameMap only adds to it.
    names.clear();
    const QUuid versionKey = VersionKey(versionId);
    {
        // The inner block releases the mutex before LoadRecordTableNameMap runs, because that
        // method takes the same mutex itself.
        QMutexLocker lock(&mutex);
        // A scope that is not cached yields an empty map, so empty stands for "not loaded yet". A
        // scope that really has no tables is therefore loaded again at each call.
        const QHash<QUuid, QString> cached = nameMapCache.value(Scope{firmId, projectId, versionKey});
        if (!cached.isEmpty()) {
            names = cached;
            return PersistenceManagerSuccess;
        }
    }
    return LoadRecordTableNameMap(projectId, versionKey, firmId, names);
}

// Expects a version that has been through VersionKey and an empty `names`. The mutex is not held
// here while the registry is read, so two threads may load the same scope at once; the last to
// finish sets the cache entry.
PersistenceManagerResult RecordTablePersistence_SQL::LoadRecordTableNameMap(const QUuid& projectId,
                                                                            const QUuid& versionKey,
                                                                            const QUuid& firmId,
                                                                            QHash<QUuid, QString>& names)
{
    QHash<QUuid, q4pb::RecordMetadata> definitions;
    const PersistenceManagerResult read = GetRecordTables(projectId, versionKey, firmId, definitions);
    trace(KIVlog::Debug, QStringLiteral("constructing record table name map - found %1 entries in RecordTables table")
                             .arg(read.success ? definitions.size() : 0));
    if (!read.success)
        return read;
    trace(KIVlog::Debug, QStringLiteral("storing table names for firmId %1, project id %2, project version %3")
                             .arg(firmId.toString(), projectId.toString(), versionKey.toString()));
    for (auto it = definitions.constBegin(); it != definitions.constEnd(); ++it) {
        // Uses the definition just read, which saves a GetRecordTable call and its query for every
        // table.
        const QString name = GetRecordTableNameForMetadata(versionKey, it.value());
        trace(KIVlog::Debug, QStringLiteral("\ttable: ") + name + QStringLiteral(" / ") + it.key().toString());
        names[it.key()] = name;
    }
    QMutexLocker lock(&mutex);
    // The whole of `names` is stored, so anything the caller had left in it would be cached too.
    // Unlike definitions, name maps are cached under every version key.
    nameMapCache[Scope{firmId, projectId, versionKey}] = names;
    return PersistenceManagerSuccess;
}
