/*
 * Builds the small record kinds, rows and temporary store that record-table tests work on, and
 * reads the resulting database back as plain text. A definition starts in Kind, may gain indexes
 * through AddIndex, and then gives its type id to the records Row makes. StoreFixture owns the
 * folder and the manager and exposes the manager's record-table store. Its db() hands out the
 * project database that Rows and Exec run statements on. Columns are addressed by position
 * throughout, so the order given to Kind also governs index columns and row fields.
 */
#pragma once

// What the record-table store's tests share: a persistence manager over a
// temporary cache, its store, small record kinds, and readers of the
// project's record-table database.

#include <memory>

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"

// GoogleTest finds these overloads by argument-dependent lookup, so they stand in the global
// namespace beside QString and QUuid. Inside the kit's namespace they would not be found.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QUuid& id, std::ostream* out) { *out << id.toString().toStdString(); }

namespace RecordTableTestKit {

// A kind with the given columns, in order; column 0 is the primary key.
inline q4pb::RecordMetadata Kind(const QUuid& id, const char* name,
                                 std::initializer_list<std::pair<const char*, q4pb::FieldMetadata::FieldValueStorageType>>
                                     columns)
{
    q4pb::RecordMetadata definition;
    GuidHelper::ToProto(id, definition.mutable_id());
    definition.set_record_type_name(name);
    for (const auto& [column, type] : columns) {
        q4pb::FieldMetadata* field = definition.add_field_metadata();
        // The new field is already counted here, so the first column gets index 0 and the third
        // gets 2.
        field->set_index(definition.field_metadata_size() - 1);
        field->set_field_name(column);
        field->set_value_storage_type(type);
    }
    definition.mutable_record_table_info()->add_primary_key(0);
    return definition;
}

// The column numbers are positions in the list given to Kind: {0, 2} indexes its first and third
// column.
inline void AddIndex(q4pb::RecordMetadata& definition, const char* name, std::initializer_list<int> columns,
                     bool unique = false)
{
    q4pb::TableIndex* index = definition.mutable_record_table_info()->add_table_index();
    index->set_index_name(name);
    for (int column : columns)
        index->add_column_id(column);
    index->set_is_unique(unique);
}

inline q4pb::Field GuidField(const QUuid& id)
{
    q4pb::Field field;
    GuidHelper::ToProto(id, field.mutable_value_guid());
    return field;
}

inline q4pb::Field TextField(const std::string& text)
{
    q4pb::Field field;
    field.set_value_string(text);
    return field;
}

// Fields are matched to columns by position alone; neither their number nor their types are
// checked against the kind.
inline q4pb::Record Row(const q4pb::RecordMetadata& kind, std::initializer_list<q4pb::Field> fields)
{
    q4pb::Record row;
    *row.mutable_type_id() = kind.id();
    for (const q4pb::Field& field : fields)
        *row.add_field() = field;
    return row;
}

// Every row the statement gives, its columns joined by "|".
inline QStringList Rows(const QSqlDatabase& db, const QString& statement)
{
    QStringList rows;
    QSqlQuery query(db);
    // A failed statement is reported but does not stop the test; the caller then gets an empty
    // list. A NULL column reads as empty text, so it looks the same as "".
    EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << query.value(i).toString();
        rows << values.join("|");
    }
    return rows;
}

inline void Exec(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    // A failed assertion leaves only this function, so the calling test runs on unless it checks
    // for fatal failures itself.
    ASSERT_TRUE(query.exec(statement)) << statement.toStdString() << ": " << query.lastError().text().toStdString();
}

// A manager over a fresh cache folder and its store.
class StoreFixture : public testing::Test {
protected:
    explicit StoreFixture(bool mySqlFlavour = false)
    {
        // The folder is created before the manager that is pointed at it.
        QDir().mkpath(folder());
        manager = std::make_unique<PersistenceManager_SQL>(folder(), mySqlFlavour, QString(), false, nullptr);
        store = dynamic_cast<RecordTablePersistence_SQL*>(manager->GetRecordTablePersistence());
    }
    QString folder() const { return directory.path() + QStringLiteral("/PersistenceManagerSQL"); }
    QSqlDatabase db(const QUuid& project)
    {
        return manager->GetProjectRecordTableDatabase(project, DatabaseUse::Write).database;
    }

    // Members are destroyed in reverse order, so the manager goes first and the folder is removed
    // after it. Swapping the two declarations would delete the files under a live manager.
    QTemporaryDir directory;
    std::unique_ptr<PersistenceManager_SQL> manager;
    // Not owned; null if the manager's store is of another class.
    RecordTablePersistence_SQL* store = nullptr;
};

}  // namespace RecordTableTestKit
