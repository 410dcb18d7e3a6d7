// Reading one record table without a record query: whether it has rows, how
// many, the table registry's rows, rows by tag, one record by instance,
// the attachments of a document and the distinct values of a column.

#include <QSqlQuery>
#include <QSqlRecord>

#include "ForeignRecord.h"
#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "RecordFactory.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "SingleTableReads.h"
#include "SqlIdentifier.h"
#include "TableRegistryRecord.h"
#include "Utf8Text.h"

namespace {

void trace(int severity, const QString& text) { KIVlog::log(KIVlog::General, severity, text); }
QString errorText(const QSqlQuery& query) { return PersistenceManager_SQL::SqlQueryErrorText(query); }
QString executed(const QSqlQuery& query) { return PersistenceManager_SQL::SqlQueryTextWithBoundValues(query); }

// The tables LoadRecordFromInstanceId accepts by fixed id; the issue table, which it also accepts,
// is looked up by name there. kAttachments is the table LoadAttachmentsFromDocId reads as well.
const QUuid kAttachments("{e41c5b18-a9a4-437b-b056-04a5e04af8fd}");
const QUuid kProjectSetting("{148433e7-dfd2-470e-84b6-309b80de5414}");
const QUuid kSpatialHierarchy("{cca23a32-e6be-46d5-a27f-8d9614a94c52}");

// Compares the raw, unquoted column name, case included, with the stored definition's fields.
// selectById and uniqueValues call it before a column goes into a statement, so a name the
// definition lacks ends in a clear error and not in SQL.
bool hasColumn(const q4pb::RecordMetadata& definition, const QString& column)
{
    for (const q4pb::FieldMetadata& field : definition.field_metadata()) {
        if (RecordTableHelper_SQL::RawColumnName(field) == column)
            return true;
    }
    return false;
}

// The record object of a row: the factory's kind when it knows the table,
// else a foreign record of the stored definition. Null when the factory
// makes none.
RecordPtr recordOf(const QUuid& firmId, const QUuid& projectId, const QUuid& tableId,
                   const q4pb::RecordMetadata& definition, const q4pb::Record& row)
{
    RecordFactory* factory = RecordFactory::GetRecordFactory(firmId, projectId);
    // With no factory, or with a factory that does not know the table, the row still becomes a
    // record: the ForeignRecord takes its shape from the stored definition. A null result can
    // therefore come only from CreateRecord.
    if (factory && factory->ContainsTableId(tableId))
        return factory->CreateRecord(row);
    RecordPtr record(new ForeignRecord(definition));
    record->FromProto(row);
    return record;
}

}  // namespace

// The identified table of a read, with its quoted name; `ok` false (and
// the reason set) when it cannot be identified or named.
struct RecordTablePersistence_SQL::ReadTable {
    // Starts false and is set once the last check has passed, so an early return from identify is
    // a failure without further work. The other fields are complete only when it is true.
    bool ok = false;
    QString reason;
    q4pb::RecordMetadata definition;
    // The name as it is, needed where a name and not SQL text is wanted, as in SingleTableReads;
    // quotedName is the form to join into a statement. Mixing them up breaks names that need
    // quoting.
    QString name;
    QString quotedName;
};

RecordTablePersistence_SQL::ReadTable RecordTablePersistence_SQL::identify(const QUuid& projectId,
                                                                           const QUuid& versionId,
                                                                           const QUuid& firmId, const QUuid& tableId)
{
    // The steps build on each other: GetRecordTable gives the stored definition, the definition
    // and version give the table's name, and the name gives its quoted form. A failure at a step
    // leaves the reason and skips the rest; nothing is logged here, that is left to the caller.
    ReadTable table;
    const PersistenceManagerResult found = GetRecordTable(projectId, versionId, firmId, tableId, table.definition);
    if (!found.success) {
        table.reason = found.reason;
        return table;
    }
    table.name = GetRecordTableNameForMetadata(versionId, table.definition);
    const std::optional<QString> quoted = QuoteSqlIdentifier(table.name);
    if (!quoted) {
        table.reason = QStringLiteral("the table's name cannot be written into SQL");
        return table;
    }
    table.ok = true;
    table.quotedName = *quoted;
    return table;
}

RecordTablePersistence_SQL::ReadTable RecordTablePersistence_SQL::identifyOrLog(const QUuid& projectId,
                                                                                const QUuid& versionId,
                                                                                const QUuid& firmId,
                                                                                const QUuid& tableId,
                                                                                const char* operation)
{
    // For methods whose result has no room for a reason (a bool, a count, a string), so the log is
    // where it can be found. Methods that return a PersistenceManagerResult call identify and pass
    // the reason on.
    ReadTable table = identify(projectId, versionId, firmId, tableId);
    if (!table.ok)
        trace(KIVlog::Error, QLatin1String(operation) + QStringLiteral("() error identifying table: ") + table.reason);
    return table;
}

bool RecordTablePersistence_SQL::HasRecords(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                            const QUuid& tableId)
{
    const ReadTable table = identifyOrLog(projectId, versionId, firmId, tableId, "HasRecords");
    if (!table.ok)
        return false;
    QSqlQuery query(database(projectId).database);
    // The chain stops at the first step that fails, and one fetched row is enough for true. False
    // therefore means either an empty table or one that could not be read; the log entry below
    // shows the statement, not which of the two it was.
    const bool has = query.prepare(QStringLiteral("SELECT * FROM ") + table.quotedName) && query.exec()
                     && query.isActive() && query.next();
    trace(KIVlog::Debug, QStringLiteral("HasRecords() executed: ") + executed(query));
    return has;
}

quint32 RecordTablePersistence_SQL::RecordCount(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                                const QUuid& tableId)
{
    const ReadTable table = identifyOrLog(projectId, versionId, firmId, tableId, "RecordCount");
    if (!table.ok)
        return 0;
    QSqlQuery query(database(projectId).database);
    // Two different values stand for trouble: 0 when the table cannot be identified, the same as
    // for an empty table, and 4294967295, the largest quint32, when the statement fails. Callers
    // have to test for the latter before they add or compare counts.
    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table.quotedName) && query.isActive() && query.next()) {
        const quint32 count = query.value(0).toUInt();
        trace(KIVlog::Debug,
              QStringLiteral("RecordCount() executed: %1, found a count of %2").arg(executed(query), QString::number(count)));
        return count;
    }
    trace(KIVlog::Error, QStringLiteral("RecordCount() error encountered: ") + errorText(query));
    trace(KIVlog::Error, QStringLiteral("RecordCount() attempting to execute query: ") + executed(query));
    return 4294967295u;
}

// The caller's condition is SQL over the table's columns, run in
// parentheses, as one statement, never with NUL. While it is prepared and
// run the statement may read this table and call a few pure functions, and
// nothing else, so no condition can read another table's values (the
// registries, SQLite's own schema) or reach the connection however it
// closes the parentheses; such a condition fails to prepare. A condition
// that would make a value longer than a record may hold fails as it runs.
quint32 RecordTablePersistence_SQL::RecordCount(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                                const QUuid& tableId, const QString& condition)
{
    const ReadTable table = identifyOrLog(projectId, versionId, firmId, tableId, "RecordCount");
    if (!table.ok)
        return 0;
    // SQLite reads a statement's text up to its first NUL, so a condition containing one would cut
    // off what follows it, the closing parenthesis included. It is turned away as a failed count,
    // without a log entry.
    if (condition.contains(QChar(0)))
        return 4294967295u;
    const QSqlDatabase connection = database(projectId).database;
    QSqlQuery query(connection);
    // arg with two texts fills %1 and %2 in one pass, so percent signs in the inserted texts are
    // left alone: a condition such as code LIKE '%2' arrives as written.
    const QString statement = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE (%2)").arg(table.quotedName, condition);
    // Must be made before prepare and live until the count has been read, since the limits apply
    // while the object exists. It takes the plain table name, not the quoted one.
    const SingleTableReads reads(connection, table.name);
    // Without an active guard the condition is not run at all, so a connection of another kind
    // gives the failure value rather than an unrestricted count.
    if (!reads.active()) {
        trace(KIVlog::Error, QStringLiteral("RecordCount() - a condition is counted only on SQLite connections"));
        return 4294967295u;
    }
    if (!query.prepare(statement)) {
        trace(KIVlog::Error, QStringLiteral("RecordCount() - unable to prepare statement '") + statement
                                 + QStringLiteral("': ") + errorText(query));
        return 4294967295u;
    }
    if (query.exec() && query.isActive() && query.next())
        return query.value(0).toUInt();
    trace(KIVlog::Error, QStringLiteral("RecordCount() - unable to count with the condition: ") + errorText(query));
    return 4294967295u;
}

QString RecordTablePersistence_SQL::GetRecordTableDebugInfo(const QUuid& projectId, const QUuid& versionId,
                                                            const QUuid& firmId, const QUuid& tableId)
{
    const ReadTable table = identifyOrLog(projectId, versionId, firmId, tableId, "GetRecordTableDebugInfo");
    if (!table.ok)
        return QString();
    QSqlQuery query(database(projectId).database);
    QString result;
    // COUNT(*) gives a single row, so DISTINCT changes nothing and the text is the number of rows,
    // such as "42". An empty string means the table was not identified or the statement failed.
    if (query.exec(QStringLiteral("SELECT DISTINCT COUNT(*) FROM ") + table.quotedName) && query.isActive()
        && query.next())
        result = query.value(0).toString();
    trace(KIVlog::Trace, QStringLiteral("GetRecordTableDebugInfo() executed: ") + executed(query));
    return result;
}

PersistenceManagerResult RecordTablePersistence_SQL::LoadRecords(const QUuid& projectId, const QUuid& versionId,
                                                                 const QUuid& firmId, QList<q4pb::Record>& records)
{
    const ReadTable table = identify(projectId, versionId, firmId, TableRegistryRecord::kTableId);
    if (!table.ok)
        return Failure(QStringLiteral("LoadRecords() error identifying table: ") + table.reason);
    QSqlQuery query(database(projectId).database);
    query.setForwardOnly(true);
    const QString statement = QStringLiteral("SELECT DISTINCT * FROM %1").arg(table.quotedName);
    if (!query.prepare(statement))
        return Failure(QStringLiteral("LoadRecords() - unable to prepare statement '") + statement
                       + QStringLiteral("': ") + errorText(query));
    if (query.exec() && query.isActive()) {
        while (query.next()) {
            q4pb::Record row;
            RecordTableHelper_SQL::ReadRecord(query, table.definition, row);
            records << row;
        }
    }
    trace(KIVlog::Debug, QStringLiteral("LoadRecords() executed: ") + executed(query));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RecordTablePersistence_SQL::LoadRecords(const QUuid& projectId, const QUuid& versionId,
                                                                 const QUuid& firmId, const QUuid& tableId,
                                                                 const QList<InternedTag>& tags,
                                                                 QList<RecordPtr>& records)
{
    const ReadTable table = identify(projectId, versionId, firmId, tableId);
    if (!table.ok)
        return Failure(QStringLiteral("LoadRecords() error identifying table: ") + table.reason);
    QList<InternedTag> kept;
    RecordTableHelper_SQL::FilterAutoTags(tableId, table.definition, tags, kept);
    // An empty list after filtering means success with no records, not a read of the whole table.
    // The test is on `kept`, so it also applies when the caller did pass tags but FilterAutoTags
    // kept none.
    if (kept.isEmpty())
        return PersistenceManagerSuccess;
    const SqlStatement statement = RecordTableHelper_SQL::SelectByTagsStatement(
        GetRecordTableNameForMetadata(versionId, table.definition), tableId, table.definition, kept);
    if (!statement.ok())
        return Failure(QStringLiteral("LoadRecords() - ") + statement.reason());
    QSqlQuery query(database(projectId).database);
    query.setForwardOnly(true);
    if (!query.prepare(statement.text()))
        return Failure(QStringLiteral("LoadRecords() - unable to prepare statement '") + statement.text()
                       + QStringLiteral("': ") + errorText(query));
    // The binding is by position: value i goes to placeholder i. The statement was built from this
    // same `kept` list, so the list must not be reordered or filtered between building and
    // binding.
    for (int i = 0; i < kept.size(); ++i)
        query.bindValue(i, kept[i].GetValue());
    if (query.exec() && query.isActive()) {
        while (query.next()) {
            q4pb::Record row;
            RecordTableHelper_SQL::ReadRecord(query, table.definition, row);
            if (RecordPtr record = recordOf(firmId, projectId, tableId, table.definition, row))
                records << record;
        }
    }
    trace(KIVlog::Debug, QStringLiteral("LoadRecords() executed: ") + executed(query));
    return PersistenceManagerSuccess;
}

// The rows of a table whose identifier column holds `id`, bound; the column
// must be one of the stored definition.
bool RecordTablePersistence_SQL::selectById(QSqlQuery& query, const ReadTable& table, const QString& column,
                                            const QUuid& id, const char* operation, QString& statement)
{
    if (!hasColumn(table.definition, column)) {
        trace(KIVlog::Error, QLatin1String(operation) + QStringLiteral("() the table has no column ") + column);
        return false;
    }
    // The helper that writes column names takes a field, so a temporary one carries the name.
    // Should it refuse the name, the empty text leaves a WHERE with nothing before the equals
    // sign, which does not prepare, and the failure is logged below.
    q4pb::FieldMetadata named;
    named.set_field_name(column.toStdString());
    statement = QStringLiteral("SELECT * FROM ") + table.quotedName + QStringLiteral(" WHERE ")
                + RecordTableHelper_SQL::ColumnName(named).value_or(QString()) + QStringLiteral(" = :id");
    bool ran = query.prepare(statement);
    if (ran) {
        query.bindValue(QStringLiteral(":id"), id.toString());
        ran = query.exec() && query.isActive();
    }
    if (!ran) {
        trace(KIVlog::Error, QLatin1String(operation) + QStringLiteral("() ") + statement + QStringLiteral(" failed: ")
                                 + errorText(query));
        return false;
    }
    // True means the statement ran, not that rows were found: the query stands before the first
    // row, and the caller has to call next().
    return true;
}

RecordPtr RecordTablePersistence_SQL::LoadRecordFromInstanceId(const QUuid& projectId, const QUuid& versionId,
                                                               const QUuid& firmId, const QUuid& tableId,
                                                               const QUuid& instanceId)
{
    const ReadTable table = identify(projectId, versionId, firmId, tableId);
    if (!table.ok) {
        trace(KIVlog::Error, QStringLiteral("LoadRecordFromInstanceId() error identifying table id %1: %2")
                                 .arg(tableId.toString(), table.reason));
        return RecordPtr();
    }
    QUuid issueTable;
    if (RecordFactory* factory = RecordFactory::GetRecordFactory(firmId, projectId))
        factory->GetTableIdForName(QStringLiteral("issue"), issueTable);
    // Without a factory issueTable stays null. The isNull test then keeps a null tableId from
    // matching it and passing as supported.
    const bool supported = tableId == kAttachments || tableId == kProjectSetting || tableId == kSpatialHierarchy
                           || (!issueTable.isNull() && tableId == issueTable);
    if (!supported) {
        trace(KIVlog::Error, QStringLiteral("LoadRecordFromInstanceId() unsupported table id ") + tableId.toString());
        return RecordPtr();
    }
    QSqlQuery query(database(projectId).database);
    QString statement;
    if (!selectById(query, table, QStringLiteral("FMD_INSTANCE_ID"), instanceId, "LoadRecordFromInstanceId", statement))
        return RecordPtr();
    // An unknown instance is logged as an error and returns null, like the other failures here. If
    // several rows share the instance id, the first one is used.
    if (!query.next()) {
        trace(KIVlog::Error, QStringLiteral("LoadRecordFromInstanceId() ") + executed(query)
                                 + QStringLiteral(" returned 0 rows"));
        return RecordPtr();
    }
    q4pb::Record row;
    RecordTableHelper_SQL::ReadRecord(query, table.definition, row);
    RecordPtr record = recordOf(firmId, projectId, tableId, table.definition, row);
    if (!record)
        trace(KIVlog::Error, QStringLiteral("LoadRecordFromInstanceId() createRecordSmartPtr failed after OK query: ")
                                 + executed(query));
    return record;
}

QList<RecordPtr> RecordTablePersistence_SQL::LoadAttachmentsFromDocId(const QUuid& projectId, const QUuid& versionId,
                                                                      const QUuid& firmId, const QUuid& documentId)
{
    QList<RecordPtr> records;
    const ReadTable table = identify(projectId, versionId, firmId, kAttachments);
    if (!table.ok) {
        trace(KIVlog::Error, QStringLiteral("LoadAttachmentsFromDocId() error identifying table id %1: %2")
                                 .arg(kAttachments.toString(), table.reason));
        return records;
    }
    QSqlQuery query(database(projectId).database);
    QString statement;
    // The document's id is matched against FMD_ARCHIVE_ENTITY_ID, so several attachments may come
    // back. A failed read returns an empty list, the same as a document with none; the log tells
    // them apart, because selectById writes an entry when it fails.
    if (!selectById(query, table, QStringLiteral("FMD_ARCHIVE_ENTITY_ID"), documentId, "LoadAttachmentsFromDocId",
                    statement))
        return records;
    while (query.next()) {
        q4pb::Record row;
        RecordTableHelper_SQL::ReadRecord(query, table.definition, row);
        // A row the factory makes no record of is logged and left out, and the loop goes on, so
        // one such row does not lose the others. LoadRecords skips them without a log entry.
        if (RecordPtr record = recordOf(firmId, projectId, kAttachments, table.definition, row))
            records << record;
        else
            trace(KIVlog::Error, QStringLiteral("LoadAttachmentsFromDocId() createRecordSmartPtr failed after OK "
                                                "query: ")
                                     + executed(query));
    }
    return records;
}

// The distinct values of a column, optionally among the rows whose where
// column IS the bound where value; both columns must be the table's own.
PersistenceManagerResult RecordTablePersistence_SQL::uniqueValues(const QUuid& projectId, const QUuid& versionId,
                                                                  const QUuid& firmId, const QUuid& tableId,
                                                                  const q4pb::FieldMetadata& valueField,
                                                                  const q4pb::FieldMetadata* whereField,
                                                                  const QString& whereValue, QStringList& values)
{
    const char* const failedName =
        whereField ? "LoadUniqueFieldWhereColumnResponse" : "QueryRecordTableForUniqueFieldValues";
    const ReadTable table = identify(projectId, versionId, firmId, tableId);
    if (!table.ok)
        return PersistenceManagerResult(false, QLatin1String(whereField ? "QueryRecordTableForUniqueFieldValues"
                                                                        : "LoadUniqueFieldResponse")
                                                   + QStringLiteral("() error identifying table: ") + table.reason);
    QHash<QUuid, QString> names;
    const PersistenceManagerResult mapped = GetRecordTableNameMap(projectId, versionId, firmId, names);
    if (!mapped.success)
        return mapped;
    // The where column may be null and is then passed over; the value column is tested in both
    // cases. Testing before the names are written keeps the error specific to the missing column.
    for (const q4pb::FieldMetadata* field : {&valueField, whereField}) {
        if (field && !hasColumn(table.definition, RecordTableHelper_SQL::RawColumnName(*field)))
            return PersistenceManagerResult(false, QLatin1String(failedName) + QStringLiteral("() - the table has no column ")
                                                       + RecordTableHelper_SQL::RawColumnName(*field));
    }
    const std::optional<QString> column = RecordTableHelper_SQL::ColumnName(valueField);
    // Without a where column this holds an empty string, not nullopt, so the test below fails only
    // when a column name really could not be written.
    const std::optional<QString> where = whereField ? RecordTableHelper_SQL::ColumnName(*whereField) : QString();
    if (!column || !where)
        return PersistenceManagerResult(false, QLatin1String(failedName)
                                                   + QStringLiteral("() - a column name cannot be written into SQL"));
    QString statement = QStringLiteral("SELECT DISTINCT %1 FROM %2").arg(*column, table.quotedName);
    // IS treats two NULLs as equal, where = does not. A null QString is bound as NULL, so it
    // selects the rows whose where column is NULL; other values behave as with =.
    if (whereField)
        statement += QStringLiteral(" WHERE ") + *where + QStringLiteral(" IS :whereValue");
    QSqlQuery query(database(projectId).database);
    if (!query.prepare(statement))
        return PersistenceManagerResult(false, QLatin1String(failedName) + QStringLiteral("() - unable to prepare statement '")
                                                   + statement + QStringLiteral("': ") + errorText(query));
    if (whereField)
        query.bindValue(QStringLiteral(":whereValue"), whereValue);
    if (query.exec() && query.isActive()) {
        // toString turns NULL into an empty string, while DISTINCT treats NULL and empty text as
        // different. A column holding NULL, '' and 'x' thus adds three entries, two of them empty.
        // Values are appended to what the list already holds.
        while (query.next())
            values << query.value(0).toString();
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RecordTablePersistence_SQL::LoadUniqueFieldResponse(const QUuid& projectId,
                                                                             const QUuid& versionId,
                                                                             const QUuid& firmId, const QUuid& tableId,
                                                                             const q4pb::FieldMetadata& field,
                                                                             QStringList& values)
{
    // The null where field selects the plain form, with no WHERE and no second column check; the
    // whereValue passed here is then not bound.
    return uniqueValues(projectId, versionId, firmId, tableId, field, nullptr, QString(), values);
}

PersistenceManagerResult RecordTablePersistence_SQL::LoadUniqueFieldWhereColumnResponse(
    const QUuid& projectId, const QUuid& versionId, const QUuid& firmId, const QUuid& tableId,
    const q4pb::FieldMetadata& valueField, const q4pb::FieldMetadata& whereField, const QString& whereValue,
    QStringList& values)
{
    return uniqueValues(projectId, versionId, firmId, tableId, valueField, &whereField, whereValue, values);
}
