/*
 * Turns one table change into a statement and runs it. Apply() casts the change to the class its
 * transformer handles, gets the table name, lets the subclass build the text through Statement(),
 * and passes it to run(), which sends only a built statement on to executeStatement(). Failures on
 * this path are logged and returned with their reason. The column a change points to is read while
 * the statement is built, so the definitions the analysis compared must still exist when Apply()
 * is called.
 */
#include "TableTransformer.h"

#include <QSqlQuery>

#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "RecordTableHelper_SQL.h"

namespace {

void logLine(int severity, const QString& text) { KIVlog::log(KIVlog::General, severity, text); }

// The transformation as the transformer's class, with a column; null when
// it is not.
template <class Transformation>
const Transformation* asColumnTransformation(const QSharedPointer<TableTransformation>& transformation)
{
    // dynamic_cast gives null for a null pointer as well as for another class, so one test covers
    // a missing and a foreign transformation. The column test lets Statement() dereference
    // change.column without a check of its own.
    const auto* typed = dynamic_cast<const Transformation*>(transformation.data());
    return typed && typed->column ? typed : nullptr;
}

}  // namespace

PersistenceManagerResult TableTransformer::executeStatement(const QUuid& projectId, const QString& /*tableName*/,
                                                            const QString& statement)
{
    // Declared before the query, so it is destroyed after the query that runs on its connection.
    TransactionalDatabase database = persistenceManager->GetProjectRecordTableDatabase(projectId, DatabaseUse::Write);
    QSqlQuery query(database.database);
    // Depending on the driver, a bad statement fails here or only in exec(), so both are checked
    // and reported with different texts.
    if (!query.prepare(statement)) {
        const QString reason = QStringLiteral("TableTransformer::executeStatement() - unable to prepare statement '")
                               + statement + QStringLiteral("': ") + PersistenceManager_SQL::SqlQueryErrorText(query);
        logLine(KIVlog::Error, reason);
        return PersistenceManagerResult(false, reason);
    }
    if (query.exec()) {
        logLine(KIVlog::Trace, QStringLiteral("TableTransformer::executeStatement() executed: ")
                                   + PersistenceManager_SQL::SqlQueryTextWithBoundValues(query));
        return PersistenceManagerSuccess;
    }
    const QString reason = QStringLiteral("TableTransformer::executeStatement() - unable to execute statement '")
                           + statement + QStringLiteral("': ") + PersistenceManager_SQL::SqlQueryErrorText(query);
    logLine(KIVlog::Error, reason);
    return PersistenceManagerResult(false, reason);
}

PersistenceManagerResult TableTransformer::run(const QUuid& projectId, const QString& tableName,
                                               const SqlStatement& statement)
{
    // A refused statement has an empty text, so it must stop here and not reach prepare().
    if (!statement.ok()) {
        logLine(KIVlog::Error, statement.reason());
        return statement.result();
    }
    return executeStatement(projectId, tableName, statement.text());
}

PersistenceManagerResult TableTransformer::wrongTransformation(const char* transformer)
{
    const QString reason = QLatin1String(transformer)
                           + QStringLiteral("::Apply() - the transformation is not one this transformer applies");
    logLine(KIVlog::Error, reason);
    return PersistenceManagerResult(false, reason);
}

template <class Transformation>
PersistenceManagerResult ColumnTransformer<Transformation>::Apply(const QUuid& projectId, const QUuid& versionId,
                                                                  const QUuid&, q4pb::RecordMetadata definition,
                                                                  QSharedPointer<TableTransformation> transformation)
{
    const auto* change = asColumnTransformation<Transformation>(transformation);
    if (!change)
        return wrongTransformation(Name());
    const QString table = RecordTableHelper_SQL::RecordTableName(definition, versionId, versionedTableNames);
    // The type and addition subclasses use this table name; the resize and rename ones pass the
    // definition, version and naming mode to the helper instead.
    return run(projectId, table, Statement(definition, versionId, table, *change));
}

// Apply() is defined in this source file, so other files can link it only for the classes
// instantiated here. A new transformation class needs its own line.
template class ColumnTransformer<ColumnTypeTransformation>;
template class ColumnTransformer<ColumnStringSizeTransformation>;
template class ColumnTransformer<ColumnAdditionTransformation>;
template class ColumnTransformer<ColumnNameTransformation>;

SqlStatement ColumnTypeTransformer::Statement(const q4pb::RecordMetadata&, const QUuid&, const QString& tableName,
                                              const ColumnTypeTransformation& change) const
{
    // The new type is passed beside the column because change.column is the stored field, which
    // still carries the old type.
    return RecordTableHelper_SQL::ModifyColumnTypeStatement(tableName, *change.column, change.newStorageType);
}

SqlStatement ColumnStringSizeTransformer::Statement(const q4pb::RecordMetadata& definition, const QUuid& versionId,
                                                    const QString&, const ColumnStringSizeTransformation& change) const
{
    return RecordTableHelper_SQL::ResizeStringColumnStatement(definition, versionId, *change.column, change.newCapacity,
                                                              versionedTableNames);
}

SqlStatement ColumnAdditionTransformer::Statement(const q4pb::RecordMetadata&, const QUuid&, const QString& tableName,
                                                  const ColumnAdditionTransformation& change) const
{
    // Here change.column is a field of the new definition, so it already carries the type to add
    // and no separate value is needed.
    return RecordTableHelper_SQL::AddColumnStatement(tableName, *change.column);
}

SqlStatement ColumnNameTransformer::Statement(const q4pb::RecordMetadata& definition, const QUuid& versionId,
                                              const QString&, const ColumnNameTransformation& change) const
{
    // Both names come from the change, since one field definition can hold only one of them.
    return RecordTableHelper_SQL::RenameColumnStatement(definition, versionId, *change.column, change.oldName,
                                                        change.newName, versionedTableNames);
}
