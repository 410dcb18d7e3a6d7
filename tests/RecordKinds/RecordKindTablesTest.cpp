// The record tables of every kind registered by identifier, made in a fresh
// SQLite file: one table per kind with its columns in order, NOT NULL and
// primary-key columns, and its table indexes; chosen tables column by column.

#include "GuidHelper.h"
#include "RecordFactory.h"
#include "RecordKindTables.h"
#include "RecordKindsFixture.h"
#include "RecordTableHelper_SQL.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace {

// A read connection of its own to the file, removed with the object.
class TablesFile {
public:
    // Qt keeps connections in a process-wide list by name, and adding a name that is in use
    // replaces the older connection. The random part lets several objects exist side by side.
    explicit TablesFile(const QString& path)
        : m_connection(QStringLiteral("tables test ") + QUuid::createUuid().toString())
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        database.setDatabaseName(path);
        database.open();
    }
    // Qt expects no handle or query to be using a connection when it is removed. That holds here
    // because the constructor and rows() keep theirs in local variables and store only the name.
    ~TablesFile() { QSqlDatabase::removeDatabase(m_connection); }

    // Each row's values joined by "|".
    QStringList rows(const QString& sql, const QString& bound = QString()) const
    {
        QSqlQuery query(QSqlDatabase::database(m_connection));
        query.prepare(sql);
        // Tests for null, not for empty: leaving the argument out binds nothing, whereas an empty
        // but non-null string would still be bound to the placeholder.
        if (!bound.isNull())
            query.addBindValue(bound);
        QStringList rows;
        if (!query.exec()) {
            // A non-fatal failure, since the fatal macros work only in functions that return void.
            // The caller gets an empty list, and the SQL error is already in the test's output.
            ADD_FAILURE() << query.lastError().text().toStdString();
            return rows;
        }
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i)
                values.append(query.value(i).toString());
            rows.append(values.join(QLatin1Char('|')));
        }
        return rows;
    }

    // "name|type|notnull|pk" per column, in order.
    QStringList columns(const QString& table) const
    {
        return rows(QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?) "
                                   "ORDER BY cid"),
                    table);
    }

    // "name|unique|column,column" per index made by a statement, by name.
    QStringList indexes(const QString& table) const
    {
        QStringList described;
        // Origin c selects indexes made by CREATE INDEX and leaves out those that SQLite makes by
        // itself for a primary key. Without the filter a table with only a key would seem to have
        // an index.
        for (const QString& index : rows(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?) "
                                                        "WHERE origin = 'c' ORDER BY name"),
                                         table)) {
            const QStringList parts = index.split(QLatin1Char('|'));
            // Ordered by position within the index, because the column order decides which queries
            // an index can serve. One result reads: index name, then 1 for unique, then
            // FMD_FIRM_ID,FMD_PROJECT_ID.
            const QStringList columns =
                rows(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"), parts.at(0));
            described.append(parts.at(0) + QLatin1Char('|') + parts.at(1) + QLatin1Char('|') +
                             columns.join(QLatin1Char(',')));
        }
        return described;
    }

private:
    QString m_connection;
};

// Asks the helper for the name instead of rebuilding it here. The literal names further down show
// its form: the type name, then the identifier with underscores in place of hyphens.
QString tableOf(const q4pb::RecordMetadata& metadata)
{
    return RecordTableHelper_SQL::RecordTableName(metadata, QUuid(), false);
}

class RecordKindTablesTest : public RecordKindsTest {
protected:
    // Runs before each test, so every test has a folder and a database of its own. A failed
    // assertion here keeps the test body from running, and m_file is therefore set whenever a body
    // uses it.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_path = m_folder.filePath(QStringLiteral("kinds.sqlite"));
        const PersistenceManagerResult made = CreateRecordKindTables(m_path);
        ASSERT_TRUE(made.success) << made.reason.toStdString();
        m_file = std::make_unique<TablesFile>(m_path);
    }

    // Declared first and so destroyed last: the connection in m_file is closed before the folder
    // and the database file are deleted.
    QTemporaryDir m_folder;
    QString m_path;
    std::unique_ptr<TablesFile> m_file;
};

TEST_F(RecordKindTablesTest, EveryKindByIdentifierHasItsTableAndIndexes)
{
    const QStringList tables =
        m_file->rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    // The total catches a table that belongs to no kind, which the loop below would not notice
    // because it only looks up the tables it expects.
    EXPECT_EQ(tables.size(), 146);

    int byIdentifier = 0;
    for (const RecordKindRegistration& kind : RecordFactory::Registrations()) {
        // Kinds registered by noun must have no table. Of the 167 registrations expected in
        // FieldQualityKindsTest.cpp, 146 are by identifier, which leaves 21 for this branch.
        if (kind.registeredByNoun) {
            EXPECT_FALSE(tables.contains(tableOf(kind.metadata))) << kind.className.toStdString();
            continue;
        }
        ++byIdentifier;
        SCOPED_TRACE(kind.className.toStdString());
        const QString table = tableOf(kind.metadata);
        ASSERT_TRUE(tables.contains(table)) << table.toStdString();

        const QStringList columns = m_file->columns(table);
        ASSERT_EQ(columns.size(), kind.metadata.field_metadata_size());
        const auto& key = kind.metadata.record_table_info().primary_key();
        for (int i = 0; i < columns.size(); ++i) {
            const QStringList cells = columns.at(i).split(QLatin1Char('|'));
            EXPECT_EQ(cells.at(0).toStdString(), kind.metadata.field_metadata(i).field_name());
            // The column's place in the key list; a column that is not found gives the list's
            // size. For the checklist key of columns 0 and 1, column 1 gives 1 and so pk 2, while
            // column 2 gives 2, which equals the size, and so pk 0.
            const int keyAt = int(std::find(key.begin(), key.end(), i) - key.begin());
            const bool inKey = keyAt < key.size();
            // NOT NULL is expected on the key columns and on no others, so the one flag decides
            // both cells.
            EXPECT_EQ(cells.at(2), inKey ? QStringLiteral("1") : QStringLiteral("0")) << i;
            EXPECT_EQ(cells.at(3), QString::number(inKey ? keyAt + 1 : 0)) << i;
        }
        // Only the number of indexes is compared for every table; their names, uniqueness and
        // columns are checked for chosen tables in the next test.
        EXPECT_EQ(m_file->indexes(table).size(), kind.metadata.record_table_info().table_index_size());
    }
    EXPECT_EQ(byIdentifier, 146);
}

TEST_F(RecordKindTablesTest, ChosenTablesHaveTheTypesKeysAndIndexesOfTheirDefinitions)
{
    // A two-column key.
    const QString checklist = QStringLiteral("Checklist_b0f32d5c_7e13_4b0d_873a_5166932e3f7a");
    // Spelled out as literals so that the test does not depend on the metadata that produced the
    // table. Identifiers take CHAR(38), the length of a GUID in braces: 32 digits, 4 hyphens and 2
    // braces.
    EXPECT_EQ(m_file->columns(checklist),
              QStringList({
                  "FMD_TEMPLATE_ID|CHAR(38)|1|1", "FMD_CHECKLIST_ID|CHAR(38)|1|2",
                  "FMD_DESCRIPTION|VARCHAR(750)|0|0", "FMD_PRIORITY|VARCHAR(750)|0|0",
                  "FMD_STATUS|VARCHAR(750)|0|0", "FMD_CREATED_BY|CHAR(38)|0|0",
                  "FMD_CREATED_AT|VARCHAR(32)|0|0", "FMD_LAST_MODIFIED|VARCHAR(32)|0|0",
                  "FMD_RESPONSIBLE_TEAM|CHAR(38)|0|0", "FMD_RESPONSIBLE_PERSON|CHAR(38)|0|0",
                  "FMD_LOCATION|VARCHAR(750)|0|0", "FMD_READ_ACCESS_GROUP|CHAR(38)|0|0",
                  "FMD_WRITE_ACCESS_GROUP|CHAR(38)|0|0", "FMD_SPIID|VARCHAR(750)|0|0",
                  "FMD_SPATIAL_HIERARCHY|CHAR(38)|0|0", "FMD_SPATIAL_NODE_LOCATION|CHAR(38)|0|0",
              }));
    EXPECT_TRUE(m_file->indexes(checklist).isEmpty());

    const QString schedule = QStringLiteral("Project_Schedule_0e066adf_908a_4edb_8f3c_9320071485ad");
    // An index name is made of IDX_, the table name and the index's own name, here IDX_STREAM.
    // SQLite index names must be unique within the whole database, and the table name in the
    // middle keeps them apart.
    EXPECT_EQ(m_file->indexes(schedule),
              QStringList({"IDX_" + schedule + "_IDX_STREAM|1|FMD_FIRM_ID,FMD_PROJECT_ID"}));
    EXPECT_EQ(m_file->columns(schedule).at(7), QStringLiteral("FMD_SCHEDULE_COUNT|INTEGER|0|0"));

    const QString document = QStringLiteral("Corvane_Document_5e235841_b221_4230_b48e_9d3fbb2638ea");
    // Listed by name, as indexes() sorts them, and not in the order of their definition. Only the
    // last one is unique; the other three share leading columns and allow duplicates.
    EXPECT_EQ(m_file->indexes(document),
              QStringList({
                  "IDX_" + document + "_AMR_ID|0|FMD_ARCHIVE_ENTITY_ID",
                  "IDX_" + document + "_AMR_IDV|0|FMD_ARCHIVE_ENTITY_ID,FMD_ARCHIVE_ENTITY_VERSION",
                  "IDX_" + document + "_AMR_TYPE_ID|0|FMD_ARCHIVE_ENTITY_TYPE,FMD_ARCHIVE_ENTITY_ID",
                  "IDX_" + document + "_DOCUMENT_INDEX|1|FMD_DOCUMENT_KEY,FMD_DOCUMENT_PATH",
              }));

    const QStringList tenant =
        m_file->columns(QStringLiteral("Service_Bus_Tena_8f9f6534_510a_4dd2_a389_869da99d641b"));
    ASSERT_EQ(tenant.size(), 16);
    EXPECT_EQ(tenant.at(0), QStringLiteral("FMD_INSTANCE_ID|CHAR(38)|1|1"));
    // Text columns with a capacity of their own: 64 is carried into the type, whereas
    // FMD_LOGIN_URL at position 8 has 750, the schema's default capacity.
    EXPECT_EQ(tenant.at(6), QStringLiteral("FMD_TENANT_KEY|VARCHAR(64)|0|0"));
    EXPECT_EQ(tenant.at(7), QStringLiteral("FMD_TENANT_NAME|VARCHAR(64)|0|0"));
    EXPECT_EQ(tenant.at(8), QStringLiteral("FMD_LOGIN_URL|VARCHAR(750)|0|0"));
    EXPECT_EQ(tenant.at(9), QStringLiteral("FMD_ENVIRONMENT_GROUP_ID|VARCHAR(64)|0|0"));

    const QString assets = QStringLiteral("VRTLNQ_Assets_3e478144_543e_4e91_bcb8_8c48745773e7");
    EXPECT_EQ(m_file->columns(assets),
              QStringList({
                  "FMD_INSTANCE_ID|CHAR(38)|1|1", "FMD_UNIQUE_ID|VARCHAR(750)|0|0",
                  "FMD_BUILDING|VARCHAR(750)|0|0", "FMD_LEVEL|VARCHAR(750)|0|0",
                  "FMD_ROOM|VARCHAR(750)|0|0", "FMD_SYSTEM|VARCHAR(750)|0|0",
                  "FMD_COMPONENT|VARCHAR(750)|0|0", "FMD_MANUFACTURER|VARCHAR(750)|0|0",
                  "FMD_MODEL|VARCHAR(750)|0|0", "FMD_SERIAL_NUMBER|VARCHAR(750)|0|0",
                  "FMD_NOTES|TEXT|0|0", "FMD_THUMBNAIL_ID|CHAR(38)|0|0",
                  "FMD_CREATED_BY|CHAR(38)|0|0", "FMD_CREATED_DATE|VARCHAR(32)|0|0",
                  "FMD_SPATIAL_HIERARCHY|CHAR(38)|0|0", "FMD_SPATIAL_NODE_LOCATION|CHAR(38)|0|0",
              }));
    EXPECT_TRUE(m_file->indexes(assets).isEmpty());

    // One column of each storage type the work plans use, and the unique
    // index of their base kind.
    const QString cwp = QStringLiteral("CWP_c4a7d31e_7fe2_4391_8ea2_3786a31e6a12");
    const QStringList plan = m_file->columns(cwp);
    ASSERT_EQ(plan.size(), 49);
    EXPECT_EQ(plan.at(0), QStringLiteral("FMD_INSTANCE_ID|CHAR(38)|1|1"));
    EXPECT_EQ(plan.at(1), QStringLiteral("FMD_CREATED_DATE|VARCHAR(32)|0|0"));
    EXPECT_EQ(plan.at(5), QStringLiteral("FMD_ID|INTEGER|0|0"));
    EXPECT_EQ(plan.at(15), QStringLiteral("FMD_WORK_PLAN_NAME|VARCHAR(750)|0|0"));
    EXPECT_EQ(plan.at(16), QStringLiteral("FMD_WORK_PLAN_DESC|TEXT|0|0"));
    EXPECT_EQ(plan.at(22), QStringLiteral("FMD_TOTAL_MAN_HOURS|DOUBLE|0|0"));
    EXPECT_EQ(plan.at(48), QStringLiteral("FMD_PLANNING_PERCENTAGE_COMPLETE|DOUBLE|0|0"));
    // FMD_ID is not part of the primary key, which is FMD_INSTANCE_ID alone, so this index is what
    // keeps its values unique.
    EXPECT_EQ(m_file->indexes(cwp), QStringList({"IDX_" + cwp + "_HD_ID|1|FMD_ID"}));
}

// Uses the plain base fixture, as no prepared tables are needed. The file holds text that is not a
// database, so any attempt to open, replace or delete it would show in the comparison at the end.
TEST_F(RecordKindsTest, TablesAreNeverMadeInAFileThatExists)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("kept.sqlite"));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("stored data");
    // Closing writes out the buffered bytes, so the content is on disk before the call and the
    // same object can be opened again for reading.
    kept.close();

    const PersistenceManagerResult made = CreateRecordKindTables(path);
    EXPECT_FALSE(made.success);
    // The reason has to name the path, which tells the caller which file stood in the way.
    EXPECT_TRUE(made.reason.contains(path)) << made.reason.toStdString();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("stored data"));
}

}  // namespace
