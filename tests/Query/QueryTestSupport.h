/*
 * Gives a test what it needs to build a query, translate it and run the result. Definition and
 * Index make the metadata, and Compare, Combine and the Add helpers fill a RecordTableQuery, which
 * takes ownership of the terms handed to it. StubStore answers lookups from two hashes filled by
 * Register, so a table must be registered before a query on it is translated. Database is
 * independent of the store: a test that runs statements has to create the tables in it under the
 * same names.
 */
#pragma once

// Shared pieces of the record-query tests: record definitions built in a
// line, a stand-in for the record-table store, and an SQLite file in a
// temporary directory with small readers.

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include "GuidHelper.h"
#include "Record.pb.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTableQuery.h"
#include "RecordTableQueryStore.h"

// Stands in the global namespace because GoogleTest finds PrintTo through the namespace of the
// argument's type, and QString is global here.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace QueryTestSupport {

using Type = q4pb::FieldMetadata::FieldValueStorageType;

// The function Column further down hides this name, so code after it must write "struct Column" to
// mean the type. Leaving out the last value, as in {"id", Field::INT}, keeps the capacity at -1.
struct Column {
    std::string name;
    Type type;
    int capacity = -1;  // -1: not set
};

// A definition with the columns in order, each index its position.
inline q4pb::RecordMetadata Definition(const QUuid& id, const std::string& name, std::initializer_list<Column> columns)
{
    q4pb::RecordMetadata definition;
    GuidHelper::ToProto(id, definition.mutable_id());
    definition.set_record_type_name(name);
    for (const Column& column : columns) {
        q4pb::FieldMetadata* field = definition.add_field_metadata();
        // The field is already added when the size is read, so the first gets 0 and the third gets
        // 2.
        field->set_index(definition.field_metadata_size() - 1);
        field->set_field_name(column.name);
        field->set_value_storage_type(column.type);
        // With -1 the field stays unset in the message instead of storing -1; a capacity of 0
        // would be stored.
        if (column.capacity != -1)
            field->set_string_column_capacity(column.capacity);
    }
    return definition;
}

inline q4pb::TableIndex Index(const std::string& name, std::initializer_list<int> columns, bool unique = false)
{
    q4pb::TableIndex index;
    index.set_index_name(name);
    // The ids are column positions as Definition numbers them, kept in the order given.
    for (int column : columns)
        index.add_column_id(column);
    index.set_is_unique(unique);
    return index;
}

// Query terms in a line.
inline std::unique_ptr<EvalExpression> Compare(const QString& alias, const QString& column, const QString& op,
                                               std::unique_ptr<EvalTerm> right)
{
    return std::make_unique<EvalExpression>(std::make_unique<ColumnRef>(alias, column), op, std::move(right));
}
inline std::unique_ptr<EvalTerm> Text(const QString& text) { return std::make_unique<StringValue>(text); }
// The QVariant keeps the number's own type, so Number(1) holds an int and Number(1.0) a double.
inline std::unique_ptr<EvalTerm> Number(const QVariant& number) { return std::make_unique<NumericValue>(number); }
inline std::unique_ptr<EvalTerm> Column(const QString& alias, const QString& column)
{
    return std::make_unique<ColumnRef>(alias, column);
}

template <class... Operands>
std::unique_ptr<BooleanExpression> Combine(const QString& op, Operands... operands)
{
    // Operands are moved in one by one, from left to right, since an initializer list would need
    // copies and unique_ptr has none. With no operands the list stays empty, which is valid.
    std::vector<std::unique_ptr<QueryExpression>> list;
    (list.push_back(std::move(operands)), ...);
    return std::make_unique<BooleanExpression>(std::move(list), op);
}

inline void AddOrder(RecordTableQuery& query, const QString& alias, const QString& column, const QString& direction)
{
    auto term = std::make_unique<RecordTableQuery::OrderTerm>();
    term->term = std::make_unique<ColumnRef>(alias, column);
    // The direction is stored as written, in upper or lower case. Terms sort in the order of the
    // calls.
    term->direction = direction;
    query.orderTerms.push_back(std::move(term));
}

inline void AddJoin(RecordTableQuery& query, int kind, const QString& alias, std::unique_ptr<QueryExpression> on)
{
    auto join = std::make_unique<RecordTableQuery::Join>();
    // The model tests show kind 1 written as LEFT, 2 as INNER and 3 as DEFAULT. A null condition
    // gives a join without ON.
    join->kind = kind;
    join->alias = alias;
    join->on = std::move(on);
    query.joins.push_back(std::move(join));
}

inline void SetLimit(RecordTableQuery& query, int limit, int offset, bool hasOffset)
{
    query.limit = std::make_unique<RecordTableQuery::LimitClause>();
    query.limit->limit = limit;
    // The offset is stored even when hasOffset is false, so tests can show that it is then
    // ignored. A second call replaces the first limit.
    query.limit->offset = offset;
    query.limit->hasOffset = hasOffset;
}

// The store as the query translation sees it: registered tables by id.
class StubStore : public RecordTableQueryStore {
public:
    void Register(const QUuid& tableId, const QString& tableName, const q4pb::RecordMetadata& definition)
    {
        // Registering an id again replaces both its name and its definition.
        names.insert(tableId, tableName);
        definitions.insert(tableId, definition);
    }
    QString GetRecordTableName(const QUuid&, const QUuid& versionId, const QUuid&, const QUuid& tableId) override
    {
        // An unknown id still gets a name, made from an empty definition and the version id; firm
        // and project play no part.
        return names.contains(tableId) ? names.value(tableId)
                                       : RecordTableHelper_SQL::RecordTableName(q4pb::RecordMetadata(), versionId, true);
    }
    PersistenceManagerResult GetRecordTable(const QUuid&, const QUuid&, const QUuid&, const QUuid& tableId,
                                            q4pb::RecordMetadata& definition) override
    {
        // On failure the caller's definition is left untouched.
        if (!definitions.contains(tableId))
            return PersistenceManagerResult(false, QStringLiteral("Not found"));
        definition = definitions.value(tableId);
        return PersistenceManagerResult(true, QString());
    }
    QString GetRecordTableNameForMetadata(const QUuid&, q4pb::RecordMetadata definition) override
    {
        // Looks up the definition's own id, and gives an empty string when it was not registered.
        return names.value(GuidHelper::FromProto(definition.id()));
    }
    DatabaseFlavor GetDatabaseFlavor() override { return flavor; }

    QHash<QUuid, QString> names;
    QHash<QUuid, q4pb::RecordMetadata> definitions;
    // Public, so a test can switch the flavor before it translates a query.
    DatabaseFlavor flavor = DatabaseFlavor::SQLite;
};

// An SQLite file of its own, removed with the object.
class Database {
public:
    // Qt keeps connections by name for the whole process, so each object takes a random name; a
    // shared one would replace the other's connection.
    Database() : name(QStringLiteral("query-test-") + QUuid::createUuid().toString())
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(directory.filePath(QStringLiteral("records.sqlite")));
        EXPECT_TRUE(database.open());
    }
    ~Database()
    {
        { QSqlDatabase::database(name).close(); }
        // The handle in the block above must be gone first, as Qt warns about removing a
        // connection still in use. Queries made from handle() must have ended too. The directory
        // is deleted after this body, when the file is closed.
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase handle() const { return QSqlDatabase::database(name); }

    // Runs a statement without parameters; the driver's error text when it fails.
    QString exec(const QString& statement) const
    {
        QSqlQuery query(handle());
        // An empty result means success, which is why callers compare it with "".
        if (!query.exec(statement))
            return query.lastError().text() + QStringLiteral(" <- ") + statement;
        return QString();
    }
    // "type name" of every object but SQLite's own, sorted.
    QStringList objects() const
    {
        QStringList result;
        QSqlQuery query(handle());
        // Leaves out what SQLite makes itself, such as the automatic indexes behind primary keys.
        query.exec(QStringLiteral("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"));
        while (query.next())
            result << query.value(0).toString() + QLatin1Char(' ') + query.value(1).toString();
        result.sort();
        return result;
    }
    // Every row of a table as text, sorted.
    QStringList rows(const QString& quotedTable) const
    {
        QStringList result;
        QSqlQuery query(handle());
        // The name goes into the statement as it stands, so it must be quoted already or need no
        // quotes. A failing select gives an empty list.
        query.exec(QStringLiteral("SELECT * FROM ") + quotedTable);
        while (query.next()) {
            QStringList values;
            // Values are joined with "|", and a null is written as NULL, so a row of a null, 'r'
            // and 1 reads "NULL|r|1".
            for (int i = 0; i < query.record().count(); ++i)
                values << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
            result << values.join(QLatin1Char('|'));
        }
        result.sort();
        return result;
    }

    QTemporaryDir directory;
    QString name;
};

}  // namespace QueryTestSupport
