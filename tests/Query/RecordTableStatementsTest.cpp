// Names and statement texts of record tables, byte for byte, and the
// refusals of names and positions that cannot be written.

#include "QueryTestSupport.h"

using namespace QueryTestSupport;
using Field = q4pb::FieldMetadata;

namespace {

// Compares the names and SQL texts built by RecordTableHelper_SQL and QuoteSqlIdentifier with
// literal strings, so that even a changed blank or quote fails a test. No database is opened here;
// the builders work from definitions put together in memory. A statement builder hands back an
// SqlStatement that holds either a text or, when ok() is false, a reason, and both outcomes are
// checked. The ids and the Equipment definition are shared between tests. Keys, indexes and column
// updates point to fields by position from 0, so the field order in a definition is part of the
// expected texts.
const QUuid kKindId("{5f0c1d2e-3a4b-4c5d-8e6f-7a8b9c0d1e2f}");
const QUuid kVersion("{00112233-4455-6677-8899-aabbccddeeff}");
// The id as it appears inside names: braces dropped and hyphens turned into underscores, so that
// it can stand in SQL without quotes. It is written out by hand, which puts the conversion itself
// under test.
const QString kKindIdText = QStringLiteral("5f0c1d2e_3a4b_4c5d_8e6f_7a8b9c0d1e2f");
const QString kVersionText = QStringLiteral("00112233_4455_6677_8899_aabbccddeeff");

// A key (id) and two indexes, one of them unique over two columns.
q4pb::RecordMetadata Equipment()
{
    // Positions are 0 id, 1 name, 2 size and 3 note. The tests below use these numbers directly,
    // and 4 serves as the first position outside the definition, so adding a field here changes
    // what the refusal cases mean.
    q4pb::RecordMetadata definition = Definition(kKindId, "Equipment",
                                                 {{"id", Field::GUID}, {"name", Field::STRING, 64},
                                                  {"size", Field::INT}, {"note", Field::LARGE_TEXT}});
    // The order of the two indexes matters to callers: they take byName as indexes[0] and
    // bySizeName as indexes[1]. The latter lists its columns as {2, 1} to show that index order,
    // not field order, is written.
    definition.mutable_record_table_info()->add_primary_key(0);
    *definition.mutable_record_table_info()->add_table_index() = Index("byName", {1});
    *definition.mutable_record_table_info()->add_table_index() = Index("bySizeName", {2, 1}, true);
    return definition;
}

// A null name and a capacity of -1 leave the protobuf field unset, which is not the same as
// setting it to "" or 0. The name cases depend on this: an unset name gives "string_5", while a
// name set to "" is taken as it is.
q4pb::FieldMetadata FieldOf(Type type, int index, const char* name = nullptr, int capacity = -1)
{
    q4pb::FieldMetadata field;
    field.set_index(index);
    field.set_value_storage_type(type);
    if (name)
        field.set_field_name(name);
    if (capacity != -1)
        field.set_string_column_capacity(capacity);
    return field;
}

TEST(RecordTableNames, TableHierarchyGraphAndIndexNames)
{
    // No fields are needed, because names come only from the record type name and the ids. The
    // first 16 characters are "Equipment Servic", and the blank then becomes an underscore.
    q4pb::RecordMetadata definition = Definition(kKindId, "Equipment Service Record", {});
    // For record tables the flag adds both the GRT_ prefix and the version. With false, neither
    // appears.
    EXPECT_EQ(RecordTableHelper_SQL::RecordTableName(definition, kVersion, true),
              "GRT_Equipment_Servic_" + kKindIdText + "_" + kVersionText);
    EXPECT_EQ(RecordTableHelper_SQL::RecordTableName(definition, kVersion, false), "Equipment_Servic_" + kKindIdText);

    struct Case {
        const char* name;
        const char* part;
    };
    // The limit of 16 counts UTF-16 units, not characters or bytes. "Equipment Servi" is 15 units,
    // so the surrogate pair after it would take units 16 and 17; cutting at 16 would leave half a
    // pair, and the name stops at 15 instead. "Equipment Serv" is 14 units, so the same pair takes
    // 15 and 16 and stays.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},   // 16 stay whole
        {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP"},  // 17 keep 16
        {"a b", "a_b"},                             // a blank counts as one
        {"a b c d e f g h i j", "a_b_c_d_e_f_g_h_"},
        {"", ""},
        // A character beyond the BMP at units 16 and 17 is left out whole.
        {"Equipment Servi\xf0\x9f\x99\x82 Record", "Equipment_Servi"},
        {"Equipment Serv\xf0\x9f\x99\x82 Record", "Equipment_Serv\xf0\x9f\x99\x82"},
        {"\xc3\x89quipement \xc3\xa9lectrique", "\xc3\x89quipement_\xc3\xa9lect"},  // BMP units count one each
    };
    for (const Case& c : cases) {
        definition.set_record_type_name(c.name);
        EXPECT_EQ(RecordTableHelper_SQL::RecordTableName(definition, kVersion, false),
                  QString::fromUtf8(c.part) + "_" + kKindIdText)
            << c.name;
    }

    // Unlike record tables, hierarchy and graph tables keep their prefix when the flag is false;
    // only the version goes.
    EXPECT_EQ(RecordTableHelper_SQL::HierarchyTableName(kKindId, "Site Plan", kVersion, true),
              "GRH_Site_Plan_" + kKindIdText + "_" + kVersionText);
    EXPECT_EQ(RecordTableHelper_SQL::HierarchyTableName(kKindId, "Site Plan", kVersion, false),
              "GRH_Site_Plan_" + kKindIdText);
    EXPECT_EQ(RecordTableHelper_SQL::GraphTableName(kKindId, "Links", kVersion, false), "GRG_Links_" + kKindIdText);
    EXPECT_EQ(RecordTableHelper_SQL::GraphTableName(kKindId, "Links", kVersion, true),
              "GRG_Links_" + kKindIdText + "_" + kVersionText);

    // The short form uses just the first eight hex digits of the id. Neither form replaces the
    // blank in the index name, unlike the table names above, so such a name needs quotes in a
    // statement.
    EXPECT_EQ(RecordTableHelper_SQL::IndexName(kKindId, "by name"), "IDX_5f0c1d2e_by name");
    EXPECT_EQ(RecordTableHelper_SQL::LongIndexName(kKindId, "by name"), "IDX_" + kKindIdText + "_by name");
    EXPECT_EQ(RecordTableHelper_SQL::TableIndexName("T1", "byName"), "IDX_T1_byName");
}

TEST(RecordTableNames, ColumnNamesTypesAndCapacities)
{
    struct NameCase {
        q4pb::FieldMetadata field;
        const char* expected;
    };
    // An unset name and the name "?" both fall back to type word, underscore and index. A type
    // without a word, such as 42, leaves only "_7". Quotes inside a name are doubled.
    const NameCase names[] = {
        {FieldOf(Field::STRING, 5, "Name"), "\"Name\""},
        {FieldOf(Field::STRING, 5), "\"string_5\""},
        {FieldOf(Field::LARGE_TEXT, 3, "?"), "\"text_3\""},
        {FieldOf(Field::UNSIGNED_INT, 2), "\"unsigned_2\""},
        {FieldOf(Field::INT, 1, ""), "\"\""},
        {FieldOf(Field::INT, 1, "say \"hi\""), "\"say \"\"hi\"\"\""},
        {FieldOf(static_cast<Type>(42), 7), "\"_7\""},
    };
    // A refused name comes back as an empty optional; value_or turns it into a text that equals no
    // expected name, so the failure is readable.
    for (const NameCase& c : names)
        EXPECT_EQ(RecordTableHelper_SQL::ColumnName(c.field).value_or("<refused>"), c.expected);
    q4pb::FieldMetadata withNul = FieldOf(Field::INT, 1);
    // The length is given because the constructor from a plain C string would stop at the NUL and
    // store just "a", which is a valid name.
    withNul.set_field_name(std::string("a\0b", 3));
    EXPECT_FALSE(RecordTableHelper_SQL::ColumnName(withNul).has_value());

    // The type is a plain int so that values with no SQL type, 0 and 11, can be passed; for them
    // the result is an empty text.
    struct TypeCase {
        int type;
        int capacity;
        const char* expected;
    };
    // Capacity matters for STRING: zero or less gives 750, 1 to 1024 is used as it is, and 5000 is
    // cut to 1024. BYTES with 9 shows a type that ignores it.
    const TypeCase types[] = {
        {Field::INT, 0, "INTEGER"},       {Field::LONG, 0, "BIGINT"},           {Field::FLOAT, 0, "REAL"},
        {Field::DOUBLE, 0, "DOUBLE"},     {Field::STRING, 0, "VARCHAR(750)"},   {Field::STRING, -5, "VARCHAR(750)"},
        {Field::STRING, 1, "VARCHAR(1)"}, {Field::STRING, 1024, "VARCHAR(1024)"}, {Field::STRING, 5000, "VARCHAR(1024)"},
        {Field::BYTES, 9, "MEDIUMBLOB"},  {Field::GUID, 0, "CHAR(38)"},         {Field::TIMESTAMP, 0, "VARCHAR(32)"},
        {Field::UNSIGNED_INT, 0, "INTEGER"}, {Field::LARGE_TEXT, 0, "TEXT"},    {0, 0, ""},
        {11, 0, ""},
    };
    for (const TypeCase& c : types)
        EXPECT_EQ(RecordTableHelper_SQL::ColumnSqlType(c.type, c.capacity), c.expected) << c.type << " " << c.capacity;

    const q4pb::RecordMetadata definition = Equipment();
    // The name field has a capacity of its own, 64, yet VARCHAR(64) is not expected anywhere: the
    // capacity argument replaces it and goes through the same limits as above.
    for (const auto& [capacity, type] : {std::pair<int, const char*>{0, "VARCHAR(750)"}, {-5, "VARCHAR(750)"},
                                         {1, "VARCHAR(1)"}, {1024, "VARCHAR(1024)"}, {5000, "VARCHAR(1024)"}}) {
        EXPECT_EQ(RecordTableHelper_SQL::ResizeStringColumnStatement(definition, kVersion, definition.field_metadata(1),
                                                                     capacity, false)
                      .text(),
                  "ALTER TABLE Equipment_" + kKindIdText + " MODIFY COLUMN `name` " + type);
    }
}

TEST(RecordTableStatements, EveryStatementOfADefinitionWithKeyAndIndexes)
{
    const q4pb::RecordMetadata definition = Equipment();
    const auto& indexes = definition.record_table_info().table_index();
    // Only the key column is marked NOT NULL. The capacity of 64 reaches the column type, and the
    // key constraint follows the column list.
    EXPECT_EQ(RecordTableHelper_SQL::CreateTableStatement("T", definition).text(),
              "CREATE TABLE IF NOT EXISTS T (\"id\" CHAR(38) NOT NULL,\"name\" VARCHAR(64),\"size\" INTEGER,"
              "\"note\" TEXT, CONSTRAINT pk_gen PRIMARY KEY(\"id\"))");
    EXPECT_EQ(RecordTableHelper_SQL::CreateIndexStatement("T", definition, indexes[0]).text(),
              "CREATE INDEX IF NOT EXISTS IDX_T_byName ON T (\"name\")");
    // The columns follow the index's own list {2, 1}, hence size before name.
    EXPECT_EQ(RecordTableHelper_SQL::CreateIndexStatement("T", definition, indexes[1]).text(),
              "CREATE UNIQUE INDEX IF NOT EXISTS IDX_T_bySizeName ON T (\"size\",\"name\")");
    // The name of this index comes from the ids and always carries the version here; the table
    // argument H appears only after ON.
    EXPECT_EQ(RecordTableHelper_SQL::HierarchyParentIndexStatement("H", kKindId, kVersion).text(),
              "CREATE INDEX IF NOT EXISTS GRH_PIDX_" + kKindIdText + "_" + kVersionText + " ON H (parent_id)");
    EXPECT_EQ(RecordTableHelper_SQL::GraphLeftIndexStatement("G", kKindId, kVersion).text(),
              "CREATE INDEX IF NOT EXISTS GRG_LIDX_" + kKindIdText + "_" + kVersionText + " ON G (left_id)");
    EXPECT_EQ(RecordTableHelper_SQL::GraphRightIndexStatement("G", kKindId, kVersion).text(),
              "CREATE INDEX IF NOT EXISTS GRG_RIDX_" + kKindIdText + "_" + kVersionText + " ON G (right_id)");
    // There is one placeholder per field, in field order. BindRecordValues fills them in that same
    // order, so the two must change together.
    EXPECT_EQ(RecordTableHelper_SQL::InsertStatement("REPLACE", "T", definition).text(),
              "REPLACE INTO T (\"id\",\"name\",\"size\",\"note\") VALUES (?,?,?,?)");
    EXPECT_EQ(RecordTableHelper_SQL::DeleteStatement("T", definition).text(), "DELETE FROM T WHERE \"id\" = ?");

    q4pb::ColumnUpdate update;
    // Only positions are set. The text holds placeholders, so an update needs no values until they
    // are bound.
    for (int column : {1, 2}) {
        update.add_update()->set_index(column);
        update.add_undo()->set_index(column);
    }
    update.add_primary_key()->set_index(0);
    EXPECT_EQ(RecordTableHelper_SQL::UpdateStatement("T", definition, update, false).text(),
              "UPDATE T SET \"name\" = ?, \"size\" = ? WHERE \"id\" = ?");
    // Leaves one undo entry for two updates. The forward statement does not look at undo entries
    // and stays the same, while the undo statement is refused, since it could restore only one of
    // the two columns.
    update.mutable_undo()->RemoveLast();
    EXPECT_EQ(RecordTableHelper_SQL::UpdateStatement("T", definition, update, false).text(),
              "UPDATE T SET \"name\" = ?, \"size\" = ? WHERE \"id\" = ?");
    const SqlStatement noUndo = RecordTableHelper_SQL::UpdateStatement("T", definition, update, true);
    EXPECT_FALSE(noUndo.ok());
    EXPECT_EQ(noUndo.reason(), "ERROR - undo information not available");

    const QString table = "Equipment_" + kKindIdText;
    // The new type, VARCHAR(40), is taken from the field passed in. The names a and b are plain
    // and so stand without quotes.
    EXPECT_EQ(RecordTableHelper_SQL::RenameColumnStatement(
                  Definition(kKindId, "Equipment", {{"a", Field::STRING, 40}}), kVersion,
                  FieldOf(Field::STRING, 0, "a", 40), "a", "b", false)
                  .text(),
              "ALTER TABLE " + table + " CHANGE COLUMN a b VARCHAR(40)");
    // By default the dropped name is built from the kind id, as in LongIndexName. PerTable gives
    // IDX_T_byName instead, the name CreateIndexStatement writes for table T. SQLite takes IF
    // EXISTS and no table, while MySQL needs ON with the table.
    EXPECT_EQ(RecordTableHelper_SQL::DropIndexStatement("T", definition, indexes[0], DatabaseFlavor::SQLite).text(),
              "DROP INDEX IF EXISTS IDX_" + kKindIdText + "_byName");
    EXPECT_EQ(RecordTableHelper_SQL::DropIndexStatement("T", definition, indexes[0], DatabaseFlavor::MySQL).text(),
              "DROP INDEX IDX_" + kKindIdText + "_byName ON T");
    EXPECT_EQ(RecordTableHelper_SQL::DropIndexStatement("T", definition, indexes[0], DatabaseFlavor::SQLite,
                                                        IndexNameForm::PerTable)
                  .text(),
              "DROP INDEX IF EXISTS IDX_T_byName");
    // A value outside the enumerators reaches the fallback, which gives a reason with the number
    // instead of guessing a dialect.
    const SqlStatement badFlavor =
        RecordTableHelper_SQL::DropIndexStatement("T", definition, indexes[0], static_cast<DatabaseFlavor>(7));
    EXPECT_FALSE(badFlavor.ok());
    EXPECT_EQ(badFlavor.reason(), "RecordTableHelper_SQL::DropIndexStatement() - Unexpected databaseFlavor: 7");

    const q4pb::RecordMetadata two = Definition(kKindId, "K", {{"a", Field::INT}, {"b", Field::STRING}});
    const q4pb::RecordMetadata three =
        Definition(kKindId, "K", {{"a", Field::INT}, {"b", Field::STRING}, {"c", Field::DOUBLE}});
    // The source's columns are named in both lists, so c, which only the destination has, is left
    // out and gets its default in D.
    EXPECT_EQ(RecordTableHelper_SQL::CopyRowsStatement("S", two, "D", three).text(),
              "INSERT INTO D(\"a\", \"b\") SELECT \"a\", \"b\" FROM S");
    // The type argument wins over the field's own INT, and capacity 0 becomes 750.
    EXPECT_EQ(RecordTableHelper_SQL::ModifyColumnTypeStatement("T", FieldOf(Field::INT, 0, "a", 0), Field::STRING)
                  .text(),
              "ALTER TABLE T MODIFY COLUMN `a` VARCHAR(750)");
    // The field has a name, so its index 4 plays no part in the text.
    EXPECT_EQ(RecordTableHelper_SQL::AddColumnStatement("T", FieldOf(Field::DOUBLE, 4, "c")).text(),
              "ALTER TABLE T ADD `c` DOUBLE");
}

TEST(RecordTableStatements, PrimaryKeyRule)
{
    q4pb::RecordMetadata definition = Definition(kKindId, "K", {{"a", Field::INT}, {"b", Field::STRING, 10}});
    // Whether the key list is empty decides, not whether the message is present: an empty list in
    // record_table_info falls back to the deprecated one.
    definition.mutable_record_table_info();  // present, but with an empty key
    definition.add_deprecated_primary_key(1);
    definition.add_deprecated_primary_key(0);
    // The key keeps the order it was added in, b before a, while the columns stay in field order.
    // DeleteStatement uses the key order too, so values must be bound as b, then a.
    EXPECT_EQ(RecordTableHelper_SQL::CreateTableStatement("T", definition).text(),
              "CREATE TABLE IF NOT EXISTS T (\"a\" INTEGER NOT NULL,\"b\" VARCHAR(10) NOT NULL, CONSTRAINT pk_gen "
              "PRIMARY KEY(\"b\",\"a\"))");
    EXPECT_EQ(RecordTableHelper_SQL::DeleteStatement("T", definition).text(),
              "DELETE FROM T WHERE \"b\" = ? AND \"a\" = ?");

    definition.clear_deprecated_primary_key();
    // With both lists empty there is no constraint, and no column is marked NOT NULL.
    EXPECT_EQ(RecordTableHelper_SQL::CreateTableStatement("T", definition).text(),
              "CREATE TABLE IF NOT EXISTS T (\"a\" INTEGER,\"b\" VARCHAR(10))");
    EXPECT_EQ(RecordTableHelper_SQL::DeleteStatement("T", definition).text(), "DELETE FROM T WHERE");
}

TEST(RecordTableStatements, RefusedNamesAndPositionsGiveNoStatement)
{
    const q4pb::RecordMetadata definition = Equipment();
    // The NUL is added as a QChar because a C string literal would end at it and leave the valid
    // name T.
    const QString nulTable = QString("T") + QChar(0) + QString("x");

    q4pb::RecordMetadata badKey = definition;
    // Position 9 is outside 0 to 3, so every builder that needs the key has to refuse this
    // definition.
    badKey.mutable_record_table_info()->set_primary_key(0, 9);
    q4pb::RecordMetadata nulColumn = definition;
    nulColumn.mutable_field_metadata(2)->set_field_name(std::string("si\0ze", 5));
    q4pb::ColumnUpdate badUpdate;
    // Position 4 is one past the last field. The key entry at 0 is valid, so the refusal can come
    // only from the updated column.
    badUpdate.add_update()->set_index(4);
    badUpdate.add_primary_key()->set_index(0);

    struct Case {
        SqlStatement statement;
        const char* reasonPart;
    };
    // A NUL is shown in a reason as a backslash and 0, which keeps the message printable. Several
    // cases mix good and bad positions, such as {1, 4}, to show that one bad entry refuses the
    // whole statement. In the copy case the destination has one field, so position 0 fits and 1 is
    // the first that is missing.
    const Case cases[] = {
        {RecordTableHelper_SQL::CreateTableStatement(nulTable, definition), "table name 'T\\0x'"},
        {RecordTableHelper_SQL::CreateTableStatement("T", badKey), "primary-key position 9 is outside the 4 fields"},
        {RecordTableHelper_SQL::CreateTableStatement("T", nulColumn), "column name 'si\\0ze'"},
        {RecordTableHelper_SQL::CreateTableStatement("T", Definition(kKindId, "K", {})), "no fields"},
        {RecordTableHelper_SQL::CreateIndexStatement("T", definition, Index("i", {1, 4})), "index column position 4"},
        {RecordTableHelper_SQL::CreateIndexStatement("T", definition, Index("none", {})), "index 'none' has no columns"},
        {RecordTableHelper_SQL::CreateIndexStatement("T", definition, Index(std::string("i\0", 2), {1})),
         "index name 'IDX_T_i\\0'"},
        {RecordTableHelper_SQL::InsertStatement("DELETE", "T", definition), "unknown verb 'DELETE'"},
        {RecordTableHelper_SQL::DeleteStatement("T", badKey), "primary-key position 9"},
        {RecordTableHelper_SQL::UpdateStatement("T", definition, badUpdate, false), "updated column position 4"},
        {RecordTableHelper_SQL::CopyRowsStatement("S", definition, "D", Definition(kKindId, "K", {{"a", Field::INT}})),
         "destination column position 1"},
        {RecordTableHelper_SQL::RenameColumnStatement(definition, kVersion, definition.field_metadata(1), "a",
                                                      QString("b") + QChar(0), false),
         "column name 'b\\0'"},
        {RecordTableHelper_SQL::SelectByTagsStatement("T", kKindId, definition, {}), "no tags"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.statement.ok()) << c.reasonPart;
        // A refusal carries no partial text, so a caller that forgets ok() has nothing to run.
        EXPECT_TRUE(c.statement.text().isEmpty());
        EXPECT_TRUE(c.statement.reason().contains(QLatin1String(c.reasonPart))) << c.statement.reason().toStdString();
        // The prefix tells the reader of a log which class refused.
        EXPECT_TRUE(c.statement.reason().startsWith("RecordTableHelper_SQL::")) << c.statement.reason().toStdString();
    }

    // Names that need quotes are quoted, with their quotes doubled.
    EXPECT_EQ(RecordTableHelper_SQL::DeleteStatement("a\"b; DROP TABLE x", definition).text(),
              "DELETE FROM \"a\"\"b; DROP TABLE x\" WHERE \"id\" = ?");
    // The MySQL form quotes with backquotes, so it is the backquote that gets doubled, in the
    // index name and the table name alike.
    EXPECT_EQ(RecordTableHelper_SQL::DropIndexStatement("t`1", definition, Index("i`x", {1}), DatabaseFlavor::MySQL)
                  .text(),
              "DROP INDEX `IDX_" + kKindIdText + "_i``x` ON `t``1`");
}

}  // namespace

namespace {

TEST(SqlIdentifiers, PlainNamesStayAndOthersAreQuoted)
{
    struct Case {
        QString name;
        SqlIdentifierQuotes quotes;
        SqlIdentifierQuoting quoting;
        const char* expected;
    };
    // WhenNeeded leaves a name bare if it has only ASCII letters, digits and underscores, does not
    // start with a digit and is not a reserved word in either case. Only the quote character in
    // use is doubled: with backquotes, the double quote in the eighth case stays single.
    const Case cases[] = {
        {"Plain_1", SqlIdentifierQuotes::DoubleQuotes, SqlIdentifierQuoting::WhenNeeded, "Plain_1"},
        {"_x", SqlIdentifierQuotes::DoubleQuotes, SqlIdentifierQuoting::WhenNeeded, "_x"},
        {"1x", SqlIdentifierQuotes::DoubleQuotes, SqlIdentifierQuoting::WhenNeeded, "\"1x\""},
        {"order", SqlIdentifierQuotes::DoubleQuotes, SqlIdentifierQuoting::WhenNeeded, "\"order\""},
        {"Select", SqlIdentifierQuotes::Backquotes, SqlIdentifierQuoting::WhenNeeded, "`Select`"},
        {"", SqlIdentifierQuotes::DoubleQuotes, SqlIdentifierQuoting::WhenNeeded, "\"\""},
        {"a\"b", SqlIdentifierQuotes::DoubleQuotes, SqlIdentifierQuoting::WhenNeeded, "\"a\"\"b\""},
        {"a`b\"", SqlIdentifierQuotes::Backquotes, SqlIdentifierQuoting::WhenNeeded, "`a``b\"`"},
        {"x; DROP TABLE t --", SqlIdentifierQuotes::DoubleQuotes, SqlIdentifierQuoting::WhenNeeded,
         "\"x; DROP TABLE t --\""},
        {QString::fromUtf8("caf\xc3\xa9"), SqlIdentifierQuotes::DoubleQuotes, SqlIdentifierQuoting::WhenNeeded,
         "\"caf\xc3\xa9\""},
        {"name", SqlIdentifierQuotes::DoubleQuotes, SqlIdentifierQuoting::Always, "\"name\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteSqlIdentifier(c.name, c.quotes, c.quoting).value_or("<refused>"), QString::fromUtf8(c.expected));
    // Quoting cannot help a NUL, so the name is refused in either quote style.
    EXPECT_FALSE(QuoteSqlIdentifier(QString("a") + QChar(0) + "b").has_value());
    EXPECT_FALSE(QuoteSqlIdentifier(QString(QChar(0)), SqlIdentifierQuotes::Backquotes).has_value());
    // Half a surrogate pair has no UTF-8 form; a whole pair is a character.
    for (const QString& name : {QString("a") + QChar(0xD800), QString(QChar(0xDC00)) + "b",
                                QString(QChar(0xDE42)) + QChar(0xD83D), QString("x") + QChar(0xD83D) + "y"}) {
        // The names cover a lone high half, a lone low half, a pair in the wrong order and a high
        // half followed by a letter.
        EXPECT_FALSE(QuoteSqlIdentifier(name).has_value());
        EXPECT_FALSE(QuoteSqlIdentifier(name, SqlIdentifierQuotes::Backquotes, SqlIdentifierQuoting::Always).has_value());
    }
    // The two halves refused above in the wrong order form this character in the right one. It is
    // accepted, but quoted because it is not ASCII.
    EXPECT_EQ(QuoteSqlIdentifier(QString::fromUtf8("a\xf0\x9f\x99\x82")).value_or("<refused>"),
              QString::fromUtf8("\"a\xf0\x9f\x99\x82\""));
    // A builder's refusal shows the half pair.
    const SqlStatement refused = RecordTableHelper_SQL::CreateHierarchyTableStatement(QString("GRH_a") + QChar(0xD800));
    EXPECT_FALSE(refused.ok());
    // The half is written as an escape because converting it to UTF-8 for output would lose which
    // unit it was.
    EXPECT_TRUE(refused.reason().contains("'GRH_a\\uD800'")) << refused.reason().toStdString();
}

}  // namespace
