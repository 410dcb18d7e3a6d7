// Running record queries: the definition of the result's records, the
// translated statement with its bound values, and the rows read back.

#include <QSqlQuery>
#include <QSqlRecord>

#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "RecordFactory.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "RecordTableQuerySqlBuilder.h"
#include "Utf8Text.h"

namespace {

void trace(int severity, const QString& text) { KIVlog::log(KIVlog::General, severity, text); }

// The table an alias names: the query's sources, else the record factory's
// table of that name, else the null identifier.
QUuid tableOfAlias(const RecordTableQuery& query, const QString& alias)
{
    // QHash::value gives a null QUuid for an alias that is not among the sources, and that null is
    // what sends the search on to the factory.
    QUuid tableId = query.sources.value(alias);
    if (tableId.isNull()) {
        // There may be no factory for this firm and project. In that case, or when the factory
        // does not know the name, the null identifier goes back to the caller.
        if (RecordFactory* factory = RecordFactory::GetRecordFactory(query.firmId, query.projectId))
            factory->GetTableIdForName(alias, tableId);
    }
    return tableId;
}

// Compares names exactly, case included, and returns the first match or null. The pointer leads
// into `definition`, so it must not outlive it; callers keep the definition in a named local for
// that reason.
const q4pb::FieldMetadata* fieldNamed(const q4pb::RecordMetadata& definition, const QString& column)
{
    for (const q4pb::FieldMetadata& field : definition.field_metadata()) {
        if (Utf8Text(field.field_name()) == column)
            return &field;
    }
    return nullptr;
}

// ("p", "name") gives "p.name", and an empty alias gives just "name" with no leading dot.
QString dotted(const QString& alias, const QString& column)
{
    return alias.isEmpty() ? column : alias + QLatin1Char('.') + column;
}

// The store hands itself to the builder as a RecordTableQueryStore, so the class must stay
// convertible to that type. Callers must test ok() before they use the statement.
RecordTableQuerySql translate(RecordTableQueryStore& store, const RecordTableQuery& query)
{
    return RecordTableQuerySqlBuilder(store).BuildSql(query);
}

// One value for each step that can stop a run, in the order the steps are taken. Query() picks its
// log severity from it.
enum class Ran { Done, NotPrepared, NotExecuted, NotActive };

// Prepares, binds and runs; the reason in the texts of `operation` when it
// does not run. A statement that does not prepare (a table dropped behind
// the store, say) is reported with SQLite's own error, never with what
// binding to it would then say.
Ran run(QSqlQuery& statement, const RecordTableQuerySql& sql, const QString& text, const char* operation,
        QString& reason)
{
    // Rows are read once, in order: the driver need not keep them.
    statement.setForwardOnly(true);
    // `text` is passed apart from `sql` because ExplainQuery runs the same statement with a
    // prefix. The placeholders must be the same in both, since the values bound below come from
    // `sql`.
    if (!statement.prepare(text)) {
        reason = QLatin1String(operation) + QStringLiteral("() - unable to prepare statement '") + text
                 + QStringLiteral("': ") + PersistenceManager_SQL::SqlQueryErrorText(statement);
        return Ran::NotPrepared;
    }
    // Binding has to follow prepare(), which sets up the placeholders, and come before exec().
    sql.Bind(statement);
    if (!statement.exec()) {
        reason = QLatin1String(operation) + QStringLiteral("() - unable to execute statement: '") + text
                 + QStringLiteral("': - ") + PersistenceManager_SQL::SqlQueryErrorText(statement);
        return Ran::NotExecuted;
    }
    if (!statement.isActive()) {
        reason = QLatin1String(operation) + QStringLiteral("() - query not active: ")
                 + PersistenceManager_SQL::SqlQueryErrorText(statement);
        return Ran::NotActive;
    }
    return Ran::Done;
}

}  // namespace

// Describes the result's columns in the order the rows will hold them. With explicit columns the
// fields are appended, so pass in an empty definition.
void RecordTablePersistence_SQL::BuildQueryResultMetadata(const RecordTableQuery& query,
                                                          q4pb::RecordMetadata& definition)
{
    // The lookup's result is not passed on: if it fails, `table` stays empty, fieldNamed finds
    // nothing, and the field gets an index and a name but no stored type.
    auto definitionOf = [&](const QString& alias) {
        q4pb::RecordMetadata table;
        GetRecordTable(query.projectId, query.versionId, query.firmId, tableOfAlias(query, alias), table);
        return table;
    };
    // No listed columns means the whole primary table, so its own definition serves as it stands,
    // with its field names and indexes undotted and unchanged.
    if (query.columns.empty()) {
        definition = definitionOf(query.primaryAlias);
        return;
    }
    // Chosen columns may come from several tables, so the result carries a fixed id and name
    // instead of those of a real table.
    GuidHelper::ToProto(GuidHelper::kAllOnesId, definition.mutable_id());
    definition.set_record_type_name("Synthetic");
    int n = 0;
    for (const auto& variable : query.columns) {
        q4pb::FieldMetadata* field = definition.add_field_metadata();
        if (const auto* column = dynamic_cast<const ColumnRef*>(variable.get())) {
            const QString alias = column->alias.isEmpty() ? query.primaryAlias : column->alias;
            const q4pb::RecordMetadata table = definitionOf(alias);
            // Copy the stored field first, then overwrite index and name. A field stored at index
            // 5 but selected first through alias p ends up with index 0 and the name "p.name",
            // keeping its stored type.
            if (const q4pb::FieldMetadata* found = fieldNamed(table, column->column))
                *field = *found;
            field->set_index(n++);
            field->set_field_name(dotted(alias, column->column).toStdString());
        } else if (const auto* function = dynamic_cast<const ColumnFunction*>(variable.get());
                   function && !function->arguments.empty()) {
            const ColumnRef& argument = *function->arguments.front();
            // Lowered so that COUNT, Count and count are treated alike.
            const QString name = function->function.toLower();
            if (name == QLatin1String("count")) {
                field->set_index(n++);
                // A count is a whole number whatever the argument's type, so no table is looked
                // up. The alias is used as written: DISTINCT on p.id gives "Count(DISTINCT p.id)",
                // and without an alias "Count(DISTINCT id)".
                field->set_value_storage_type(q4pb::FieldMetadata::INT);
                field->set_field_name((QStringLiteral("Count(") + (function->distinct ? QStringLiteral("DISTINCT ") : QString())
                                       + dotted(argument.alias, argument.column) + QLatin1Char(')'))
                                          .toStdString());
            } else if (name == QLatin1String("coalesce")) {
                // The type is taken from the first argument alone; the others do not influence it.
                // The name leaves the alias out, as in "coalesce.price".
                const QString alias = argument.alias.isEmpty() ? query.primaryAlias : argument.alias;
                const q4pb::RecordMetadata table = definitionOf(alias);
                if (const q4pb::FieldMetadata* found = fieldNamed(table, argument.column))
                    *field = *found;
                field->set_index(n++);
                field->set_field_name((QStringLiteral("coalesce.") + argument.column).toStdString());
            }
        }
        // Must come last, so that a name chosen in the query wins over the one built above.
        if (!variable->asName.isEmpty())
            field->set_field_name(variable->asName.toStdString());
    }
}

// Breaks the line before each keyword: "SELECT a FROM t WHERE b" becomes three lines. The match is
// case-sensitive and does not recognise quoted text, so a value containing " AND " is split too;
// the output is for reading, not for running.
QString RecordTablePersistence_SQL::FormatSqlForLog(const QString& sql)
{
    QString text = sql;
    for (const char* keyword : {" FROM ", " LEFT JOIN ", " CROSS JOIN ", " INNER JOIN ", " ON ", " AND ", " OR ",
                                " WHERE ", " ORDER BY ", " LIMIT "})
        text.replace(QLatin1String(keyword), QStringLiteral("\n  ") + QLatin1String(keyword));
    return text;
}

PersistenceManagerResult RecordTablePersistence_SQL::Query(const RecordTableQuery& query, QString* sqlText,
                                                           RecordTableQueryResult& result)
{
    q4pb::RecordMetadata definition;
    BuildQueryResultMetadata(query, definition);
    const RecordTableQuerySql sql = translate(*this, query);
    if (!sql.ok())
        return Failure(QStringLiteral("Query() - ") + sql.reason());
    const QString laidOut = FormatSqlForLog(sql.TextWithValues());
    trace(KIVlog::Debug, QStringLiteral("Query:"));
    trace(KIVlog::Debug, laidOut);
    // Set before the statement runs, so the caller has the text even if running it fails. A query
    // that cannot be translated leaves it untouched.
    if (sqlText)
        *sqlText = laidOut;
    QSqlQuery statement(database(query.projectId).database);
    QString reason;
    const Ran ran = run(statement, sql, sql.statement(), "Query", reason);
    if (ran != Ran::Done) {
        // A statement that was prepared but failed to execute is logged at Trace; the other two
        // outcomes are logged as errors.
        trace(ran == Ran::NotExecuted ? KIVlog::Trace : KIVlog::Error, reason);
        return PersistenceManagerResult(false, reason);
    }
    QList<q4pb::Record> rows;
    while (statement.next()) {
        // The empty record is appended first and then filled in place, which avoids copying a
        // finished one.
        rows.append(q4pb::Record());
        RecordTableHelper_SQL::ReadRecord(statement, definition, rows.last());
    }
    // Assigned once the reading is over, so the earlier returns leave the caller's result as it
    // was.
    result.metadata = definition;
    result.rows = rows;
    trace(KIVlog::Debug, QStringLiteral("Query() executed: %1, %2 results")
                             .arg(PersistenceManager_SQL::SqlQueryTextWithBoundValues(statement),
                                  QString::number(rows.size())));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RecordTablePersistence_SQL::Query(const RecordTableQuery& query,
                                                           RecordTableQueryResult& result)
{
    return Query(query, nullptr, result);
}

// Writes straight into the caller's message, unlike Query(): the definition is already there if a
// later step fails, and rows are appended, so pass an empty message.
PersistenceManagerResult RecordTablePersistence_SQL::LoadRecords(const RecordTableQuery& query,
                                                                 q4pb::RecordTableQueryResult& result)
{
    BuildQueryResultMetadata(query, *result.mutable_rmd());
    const RecordTableQuerySql sql = translate(*this, query);
    if (!sql.ok())
        return Failure(QStringLiteral("LoadRecords() - ") + sql.reason());
    QSqlQuery statement(database(query.projectId).database);
    QString reason;
    if (run(statement, sql, sql.statement(), "Query", reason) != Ran::Done)
        return Failure(reason);
    // ReadRecord interprets the columns through rmd(), which is why the definition is built before
    // any row is read.
    while (statement.next())
        RecordTableHelper_SQL::ReadRecord(statement, result.rmd(), *result.add_row());
    trace(KIVlog::Debug,
          QStringLiteral("LoadRecords() executed: ") + PersistenceManager_SQL::SqlQueryTextWithBoundValues(statement));
    return PersistenceManagerSuccess;
}

void RecordTablePersistence_SQL::ExplainQuery(const RecordTableQuery& query)
{
    const RecordTableQuerySql sql = translate(*this, query);
    if (!sql.ok()) {
        Failure(QStringLiteral("ExplainQuery() - ") + sql.reason());
        return;
    }
    // The prefix adds no placeholders, so the bound values still fit.
    const QString text = QStringLiteral("EXPLAIN ") + sql.statement();
    trace(KIVlog::Debug, QStringLiteral("ExplainQuery:"));
    trace(KIVlog::Debug, QStringLiteral("EXPLAIN ") + sql.TextWithValues());
    QSqlQuery statement(database(query.projectId).database);
    QString reason;
    if (run(statement, sql, text, "ExplainQuery", reason) != Ran::Done) {
        trace(KIVlog::Error, reason);
        return;
    }
    // SQLite returns its plan as ordinary rows; each becomes one log line of name=value pairs,
    // such as "addr=0, opcode=Init".
    while (statement.next()) {
        const QSqlRecord row = statement.record();
        QStringList parts;
        for (int i = 0; i < row.count(); ++i)
            parts << row.fieldName(i) + QLatin1Char('=') + row.value(i).toString();
        trace(KIVlog::Debug, QStringLiteral("  ") + parts.join(QStringLiteral(", ")));
    }
}
