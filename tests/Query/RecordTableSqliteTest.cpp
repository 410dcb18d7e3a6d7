// The record-table statements run on an SQLite file: create, index, write,
// read back, update and undo, delete, and copy rows into a widened
// definition.

#include <functional>

#include "QueryTestSupport.h"

using namespace QueryTestSupport;
using Field = q4pb::FieldMetadata;

namespace {

// The kind id stays the same throughout, while the two version ids give tables of that kind
// different names within one database.
const QUuid kKindId("{5f0c1d2e-3a4b-4c5d-8e6f-7a8b9c0d1e2f}");
const QUuid kVersion1("{00000000-0000-0000-0000-000000000001}");
const QUuid kVersion2("{00000000-0000-0000-0000-000000000002}");

// The positions used for keys and indexes count from zero: 0 is id, 1 is name and 2 is flow. The
// primary key is id; byName is a plain index, and byFlowName is a unique one over flow and then
// name.
q4pb::RecordMetadata Pumps()
{
    q4pb::RecordMetadata definition = Definition(
        kKindId, "Pump Station", {{"id", Field::INT}, {"name", Field::STRING, 32}, {"flow", Field::DOUBLE}});
    definition.mutable_record_table_info()->add_primary_key(0);
    *definition.mutable_record_table_info()->add_table_index() = Index("byName", {1});
    *definition.mutable_record_table_info()->add_table_index() = Index("byFlowName", {2, 1}, true);
    return definition;
}

// The fields carry no names, so they have to be added in the order of the definition: id, name,
// flow.
q4pb::Record Pump(int id, const std::string& name, double flow)
{
    q4pb::Record record;
    GuidHelper::ToProto(kKindId, record.mutable_type_id());
    record.add_field()->set_value_int(id);
    record.add_field()->set_value_string(name);
    record.add_field()->set_value_double(flow);
    return record;
}

// Prepares, binds and runs one statement. A failed ASSERT leaves only this function: the failure
// is recorded, but the calling test goes on with its next line.
void RunStatement(const Database& db, const SqlStatement& statement, const std::function<void(QSqlQuery&)>& bind = {})
{
    ASSERT_TRUE(statement.ok()) << statement.reason().toStdString();
    QSqlQuery query(db.handle());
    ASSERT_TRUE(query.prepare(statement.text())) << query.lastError().text().toStdString();
    // Statements without placeholders pass no function, and an empty std::function tests as false.
    if (bind)
        bind(query);
    ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString() << " <- " << statement.text().toStdString();
}

// The table has to exist before its indexes can be created on it.
void CreateWithIndexes(const Database& db, const QString& table, const q4pb::RecordMetadata& definition)
{
    RunStatement(db, RecordTableHelper_SQL::CreateTableStatement(table, definition));
    for (const q4pb::TableIndex& index : definition.record_table_info().table_index())
        RunStatement(db, RecordTableHelper_SQL::CreateIndexStatement(table, definition, index));
}

TEST(RecordTableSqlite, WriteReadUpdateUndoAndDelete)
{
    Database db;
    const q4pb::RecordMetadata definition = Pumps();
    const QString table = RecordTableHelper_SQL::RecordTableName(definition, kVersion1, true);
    CreateWithIndexes(db, table, definition);

    const SqlStatement replace = RecordTableHelper_SQL::InsertStatement("REPLACE", table, definition);
    // The third record has the key of the first, so REPLACE puts it in that row's place. Three
    // writes leave two rows, and "north" is gone.
    for (const q4pb::Record& record : {Pump(1, "north", 2.5), Pump(2, "south", 4.0), Pump(1, "north-east", 3.0)})
        RunStatement(db, replace, [&](QSqlQuery& q) { RecordTableHelper_SQL::BindRecordValues(q, definition, record); });
    EXPECT_EQ(db.rows(table), (QStringList{"1|north-east|3", "2|south|4"}));

    // The unique index holds.
    QSqlQuery duplicate(db.handle());
    // This has to be INSERT, since REPLACE would remove the conflicting row and succeed.
    ASSERT_TRUE(duplicate.prepare(RecordTableHelper_SQL::InsertStatement("INSERT", table, definition).text()));
    // The id 3 is new, so the primary key does not stand in the way. What collides is the pair of
    // "south" and 4.0, which row 2 already holds.
    RecordTableHelper_SQL::BindRecordValues(duplicate, definition, Pump(3, "south", 4.0));
    EXPECT_FALSE(duplicate.exec());

    // One ColumnUpdate carries both directions: the new values, the former values for undoing, and
    // the key of the row. Here column 1 of the row with id 2 goes from "south" to "renamed".
    q4pb::ColumnUpdate update;
    q4pb::Column* changed = update.add_update();
    changed->set_index(1);
    changed->mutable_field()->set_value_string("renamed");
    q4pb::Column* previous = update.add_undo();
    previous->set_index(1);
    previous->mutable_field()->set_value_string("south");
    q4pb::Column* key = update.add_primary_key();
    key->set_index(0);
    key->mutable_field()->set_value_int(2);
    // The order matters: the update runs first and the undo then restores what it changed. The
    // same flag goes to the statement and to the binding, so that placeholders and values belong
    // together.
    for (bool undo : {false, true}) {
        RunStatement(db, RecordTableHelper_SQL::UpdateStatement(table, definition, update, undo), [&](QSqlQuery& q) {
            ASSERT_TRUE(RecordTableHelper_SQL::BindColumnUpdateValues(q, definition, update, undo).success);
        });
        EXPECT_EQ(db.rows(table), (QStringList{"1|north-east|3", undo ? "2|south|4" : "2|renamed|4"}));
    }

    RunStatement(db, RecordTableHelper_SQL::DeleteStatement(table, definition), [&](QSqlQuery& q) {
        // Only the key is bound. The empty name and the zero flow differ from the stored row
        // "1|north-east|3", which is deleted all the same.
        ASSERT_TRUE(RecordTableHelper_SQL::BindPrimaryKeyValues(q, definition, Pump(1, "", 0)).success);
    });
    EXPECT_EQ(db.rows(table), (QStringList{"2|south|4"}));

    QSqlQuery read(db.handle());
    ASSERT_TRUE(read.exec("SELECT * FROM " + table));
    ASSERT_TRUE(read.next());
    q4pb::Record record;
    // Row 2 is the only one left, and its name is "south" again after the undo.
    RecordTableHelper_SQL::ReadRecord(read.record(), definition, record);
    EXPECT_EQ(record.field(1).value_string(), "south");
    EXPECT_EQ(record.field(2).value_double(), 4.0);
}

// In SQLite an index name is unique within the whole database and not per table. Two versions of
// one kind can have their indexes side by side only because the table name is part of the index
// name.
TEST(RecordTableSqlite, EveryVersionOfAKindGetsItsIndexes)
{
    Database db;
    const q4pb::RecordMetadata definition = Pumps();
    const QString first = RecordTableHelper_SQL::RecordTableName(definition, kVersion1, true);
    const QString second = RecordTableHelper_SQL::RecordTableName(definition, kVersion2, true);
    CreateWithIndexes(db, first, definition);
    CreateWithIndexes(db, second, definition);
    EXPECT_EQ(db.objects(),
              (QStringList{"index IDX_" + first + "_byFlowName", "index IDX_" + first + "_byName",
                           "index IDX_" + second + "_byFlowName", "index IDX_" + second + "_byName",
                           "table " + first, "table " + second}));

    // Dropping them by their per-table name leaves the other version's.
    for (const q4pb::TableIndex& index : definition.record_table_info().table_index())
        RunStatement(db, RecordTableHelper_SQL::DropIndexStatement(first, definition, index, DatabaseFlavor::SQLite,
                                                          IndexNameForm::PerTable));
    EXPECT_EQ(db.objects(), (QStringList{"index IDX_" + second + "_byFlowName", "index IDX_" + second + "_byName",
                                         "table " + first, "table " + second}));
}

TEST(RecordTableSqlite, RowsCopyIntoAWidenedDefinition)
{
    Database db;
    const q4pb::RecordMetadata narrow = Pumps();
    q4pb::RecordMetadata wide = narrow;
    q4pb::FieldMetadata* added = wide.add_field_metadata();
    // The new column goes to the end, so the positions 0 to 2 mean the same in both definitions.
    added->set_index(3);
    added->set_field_name("installed");
    added->set_value_storage_type(Field::TIMESTAMP);
    wide.mutable_field_metadata(1)->set_field_name("label");  // renamed: columns match by position

    const QString from = RecordTableHelper_SQL::RecordTableName(narrow, kVersion1, true);
    // A second version id gives the wide table a name of its own, so source and target can exist
    // together during the copy.
    const QString to = RecordTableHelper_SQL::RecordTableName(wide, kVersion2, true);
    CreateWithIndexes(db, from, narrow);
    CreateWithIndexes(db, to, wide);
    const SqlStatement insert = RecordTableHelper_SQL::InsertStatement("INSERT", from, narrow);
    for (const q4pb::Record& record : {Pump(1, "a", 1.5), Pump(2, "b", 2.5)})
        RunStatement(db, insert, [&](QSqlQuery& q) { RecordTableHelper_SQL::BindRecordValues(q, narrow, record); });

    RunStatement(db, RecordTableHelper_SQL::CopyRowsStatement(from, narrow, to, wide));
    // The renamed column has received its values by position, and the added column, which has no
    // counterpart in the source, is NULL.
    EXPECT_EQ(db.rows(to), (QStringList{"1|a|1.5|NULL", "2|b|2.5|NULL"}));
}

}  // namespace
