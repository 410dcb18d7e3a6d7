// Table transformations: their descriptions, and the transformers' ALTER
// TABLE statements run on a project's record-table database.

#include <QDir>

#include "PersistenceManager_SQL.h"
#include "QueryTestSupport.h"
#include "TableTransformer.h"

using namespace QueryTestSupport;
using Field = q4pb::FieldMetadata;

namespace {

const QUuid kKind("{0d0d0d0d-0000-4000-8000-000000000001}");
const QUuid kProject("{0d0d0d0d-0000-4000-8000-0000000000aa}");
const QUuid kVersion("{0d0d0d0d-0000-4000-8000-0000000000bb}");

// A capacity of -1 leaves the field unset. 0 is still stored as an explicit capacity, so the
// sentinel cannot be 0.
Field Column(const char* name, Type type, int index, int capacity = -1)
{
    Field field;
    field.set_index(index);
    field.set_field_name(name);
    field.set_value_storage_type(type);
    if (capacity != -1)
        field.set_string_column_capacity(capacity);
    return field;
}

TEST(TableTransformation, Descriptions)
{
    // The name holds a Qt place marker on purpose. If Describe() chained arg() calls and inserted
    // the name first, the next call would replace the %1 inside it, and the text would read 'Weird
    // 1 name'.
    const Field named = Column("Weird %1 name", Field::STRING, 0, 0);
    Field unnamed;
    // With no name set, the getter returns the message's default, which is the '?' expected below.
    unnamed.set_value_storage_type(Field::INT);
    EXPECT_EQ(ColumnAdditionTransformation(named).Describe(), "add column 'Weird %1 name'");
    EXPECT_EQ(ColumnAdditionTransformation(unnamed).Describe(), "add column '?'");
    EXPECT_EQ(ColumnTypeTransformation(named, Field::INT, Field::LONG).Describe(),
              "change column 'Weird %1 name' type from '1' to '2'");
    // Both sizes come from the constructor arguments. The column's own capacity, 0 here, does not
    // show up in the text.
    EXPECT_EQ(ColumnStringSizeTransformation(named, 64, 2000).Describe(),
              "resize string column 'Weird %1 name' from '64' to '2000'");
    EXPECT_EQ(ColumnNameTransformation(named, "a", "b").Describe(), "rename column 'a' to 'b'");
}

class TableTransformers : public testing::Test {
protected:
    TableTransformers()
    {
        QDir().mkpath(folder());
        manager = std::make_unique<PersistenceManager_SQL>(folder(), false, QString(), false, nullptr);
    }
    QString folder() const { return directory.path() + QStringLiteral("/PersistenceManagerSQL"); }
    // The fixture makes the tables it transforms: it opens for writing.
    QSqlDatabase database() { return manager->GetProjectRecordTableDatabase(kProject, DatabaseUse::Write).database; }

    // Declared before the manager, so it is built first and destroyed last: the manager is gone
    // before the temporary directory is removed.
    QTemporaryDir directory;
    std::unique_ptr<PersistenceManager_SQL> manager;
};

TEST_F(TableTransformers, AddColumnRunsAndMySqlChangesFailCleanlyOnSQLite)
{
    const q4pb::RecordMetadata definition =
        Definition(kKind, "Valve Kind", {{"a", Field::STRING, 40}, {"n", Field::INT}});
    // The capacity of 5000 is above what a VARCHAR column gets here, so the column read back below
    // is VARCHAR(1024).
    Field added = Column("extra", Field::STRING, 2, 5000);
    // Each pass works on a table of its own. On a shared table the second pass would already find
    // 'extra' there.
    for (bool versioned : {true, false}) {
        const QString table = RecordTableHelper_SQL::RecordTableName(definition, kVersion, versioned);
        QSqlQuery create(database());
        ASSERT_TRUE(create.exec(RecordTableHelper_SQL::CreateTableStatement(table, definition).text()));

        ColumnAdditionTransformer addition(manager.get(), versioned);
        const PersistenceManagerResult result =
            addition.Apply(kProject, kVersion, QUuid(), definition,
                           QSharedPointer<ColumnAdditionTransformation>::create(added));
        ASSERT_TRUE(result.success) << result.reason.toStdString();
        QSqlQuery columns(database());
        // The columns are read back from SQLite itself, so the check does not rest on what Apply()
        // reports. An added column comes last.
        ASSERT_TRUE(columns.exec("SELECT name, type FROM pragma_table_info('" + table + "')"));
        QStringList names;
        while (columns.next())
            names << columns.value(0).toString() + " " + columns.value(1).toString();
        EXPECT_EQ(names, (QStringList{"a VARCHAR(40)", "n INTEGER", "extra VARCHAR(1024)"}));

        // A reference into the definition, because a transformation keeps a pointer to its column
        // and the column has to outlive it.
        const Field& stored = definition.field_metadata(0);
        // The unique_ptr makes a Case movable but not copyable, which is why the loop below takes
        // each one by reference.
        struct Case {
            std::unique_ptr<TableTransformer> transformer;
            QSharedPointer<TableTransformation> transformation;
            QString statement;
        };
        Case cases[3];
        // Column 'n' has no capacity set, so turning it into a STRING uses the default of 750.
        cases[0] = {std::make_unique<ColumnTypeTransformer>(manager.get(), versioned),
                    QSharedPointer<ColumnTypeTransformation>::create(definition.field_metadata(1), Field::INT,
                                                                     Field::STRING),
                    "ALTER TABLE " + table + " MODIFY COLUMN `n` VARCHAR(750)"};
        // The requested 2000 is cut to 1024 in the statement, although Describe() reports the size
        // as requested.
        cases[1] = {std::make_unique<ColumnStringSizeTransformer>(manager.get(), versioned),
                    QSharedPointer<ColumnStringSizeTransformation>::create(stored, 40, 2000),
                    "ALTER TABLE " + table + " MODIFY COLUMN `a` VARCHAR(1024)"};
        // CHANGE COLUMN must restate the type, so the statement repeats the stored capacity of 40
        // beside the new name.
        cases[2] = {std::make_unique<ColumnNameTransformer>(manager.get(), versioned),
                    QSharedPointer<ColumnNameTransformation>::create(stored, "a", "b"),
                    "ALTER TABLE " + table + " CHANGE COLUMN a b VARCHAR(40)"};
        for (Case& c : cases) {
            const PersistenceManagerResult failed =
                c.transformer->Apply(kProject, kVersion, QUuid(), definition, c.transformation);
            EXPECT_FALSE(failed.success);
            // SQLite knows neither MODIFY COLUMN nor CHANGE COLUMN, so the failure comes while
            // preparing. Only the start of the reason is compared, which leaves the driver's own
            // error text after the colon free to vary.
            EXPECT_TRUE(failed.reason.startsWith("TableTransformer::executeStatement() - unable to prepare statement '"
                                                 + c.statement + "': "))
                << failed.reason.toStdString();
        }
    }
    // The space in 'Valve Kind' becomes an underscore, as the name goes into SQL unquoted.
    EXPECT_TRUE(RecordTableHelper_SQL::RecordTableName(definition, kVersion, false).startsWith("Valve_Kind_"));

    // A transformation of another class runs nothing.
    ColumnTypeTransformer types(manager.get(), true);
    const PersistenceManagerResult wrong =
        types.Apply(kProject, kVersion, QUuid(), definition, QSharedPointer<ColumnAdditionTransformation>::create(added));
    EXPECT_FALSE(wrong.success);
    EXPECT_TRUE(wrong.reason.contains("not one this transformer applies"));

    // A refused name runs nothing either.
    Field nul = Column("x", Field::INT, 3);
    // The explicit length of 3 keeps the embedded NUL. Built from a plain C string, as Column()
    // does it, the name would end after 'x' and be accepted.
    nul.set_field_name(std::string("x\0y", 3));
    const PersistenceManagerResult refused =
        ColumnAdditionTransformer(manager.get(), true)
            .Apply(kProject, kVersion, QUuid(), definition, QSharedPointer<ColumnAdditionTransformation>::create(nul));
    EXPECT_FALSE(refused.success);
    // The reason shows the NUL as a backslash and a zero, so the text is not cut short there.
    EXPECT_TRUE(refused.reason.contains("column name 'x\\0y'"));
}

}  // namespace
