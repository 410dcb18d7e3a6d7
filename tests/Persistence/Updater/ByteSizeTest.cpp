// The byte-size rebuild on tables in a scratch database.

#include "UpdaterTestSupport.h"

using namespace UpdaterTest;

namespace {

// A throwaway SQLite file under its own connection name, so that scratches do not collide in Qt's
// global connection registry. Queries on it must be destroyed before it, which declaring them
// after it in a test ensures.
struct Scratch {
    Scratch()
    {
        database = QSqlDatabase::addDatabase("QSQLITE", name);
        database.setDatabaseName(directory.filePath("scratch"));
        EXPECT_TRUE(database.open());
    }
    ~Scratch()
    {
        database.close();
        // The member handle must let go of the connection first, or removeDatabase would find it
        // still in use.
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    void run(const QString& statement)
    {
        QSqlQuery query(database);
        EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
    }
    // Returns the first column of each row as text, in statement order; a NULL becomes an empty
    // string.
    QStringList values(const QString& statement)
    {
        QStringList out;
        QSqlQuery query(database);
        EXPECT_TRUE(query.exec(statement));
        while (query.next())
            out << query.value(0).toString();
        return out;
    }

    // Declared first, so the folder exists before the constructor opens a file in it and is
    // removed only after the destructor body has closed that file.
    QTemporaryDir directory;
    QString name = QUuid::createUuid().toString();
    QSqlDatabase database;
};

}  // namespace

TEST(SchemaUpdaterByteSize, UpdateFillsEachRowByItsKey)
{
    Scratch scratch;
    scratch.run("CREATE TABLE Chunk (id CHAR(38), version CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, "
                "version))");
    // Two rows share the id 'a' and differ only in version, so a rebuild matching on part of the
    // key would mix up 10 and 20.
    scratch.run("INSERT INTO Chunk VALUES ('a', '1', zeroblob(10)), ('a', '2', zeroblob(20)), ('b', '1', NULL)");
    QSqlQuery query(scratch.database);
    EXPECT_TRUE(DatabaseSchemaUpdater::byteSizeUpdate(query, "Chunk"));
    // A NULL blob measures 0: byte_size is NOT NULL.
    EXPECT_EQ(scratch.values("SELECT byte_size FROM Chunk ORDER BY id, version"), (QStringList{"10", "20", "0"}));
}

TEST(SchemaUpdaterByteSize, UpdateOnEmptyTableAndTwice)
{
    Scratch scratch;
    scratch.run("CREATE TABLE Empty (id CHAR(38) PRIMARY KEY, protobuf_bytes BLOB)");
    QSqlQuery query(scratch.database);
    EXPECT_TRUE(DatabaseSchemaUpdater::byteSizeUpdate(query, "Empty"));
    // Even without rows to measure, the column must have been added.
    EXPECT_EQ(scratch.values("SELECT COUNT(*) FROM pragma_table_info('Empty') WHERE name = 'byte_size'"),
              QStringList{"1"});
    // The three values rely on byte_size being appended as the last column. 99 deliberately
    // disagrees with the 4-byte blob, so a second rebuild would show up as 4.
    scratch.run("INSERT INTO Empty VALUES ('x', zeroblob(4), 99)");
    // The column exists already: false, and the table keeps its values.
    EXPECT_FALSE(DatabaseSchemaUpdater::byteSizeUpdate(query, "Empty"));
    EXPECT_EQ(scratch.values("SELECT byte_size FROM Empty"), QStringList{"99"});
}

TEST(SchemaUpdaterByteSize, UpdateNeedsAKey)
{
    Scratch scratch;
    scratch.run("CREATE TABLE Loose (id CHAR(38), protobuf_bytes BLOB)");
    scratch.run("INSERT INTO Loose VALUES ('x', zeroblob(4))");
    QSqlQuery query(scratch.database);
    // Without a primary key the rebuild must report failure.
    EXPECT_FALSE(DatabaseSchemaUpdater::byteSizeUpdate(query, "Loose"));
}

TEST(SchemaUpdaterByteSize, BugFixFillsOnlyZeroes)
{
    Scratch scratch;
    scratch.run("CREATE TABLE FileChunk (id CHAR(38) PRIMARY KEY, byte_size INTEGER NOT NULL DEFAULT 0, "
                "protobuf_bytes MEDIUMBLOB)");
    // Row 'c' claims 40 for a 30-byte blob: a nonzero size must survive even when it is wrong,
    // while 'a' and 'b' are measured and 'd' stays 0.
    scratch.run("INSERT INTO FileChunk VALUES ('a', 0, zeroblob(10)), ('b', 0, zeroblob(20)), ('c', 40, "
                "zeroblob(30)), ('d', 0, NULL)");
    QSqlQuery query(scratch.database);
    EXPECT_TRUE(DatabaseSchemaUpdater::byteSizeBugFix(query, "Project_1b2c3d4e_5f60_4718_8293_a4b5c6d7e8f9",
                                                      "FileChunk"));
    EXPECT_EQ(scratch.values("SELECT byte_size FROM FileChunk ORDER BY id"), (QStringList{"10", "20", "40", "0"}));
}

TEST(SchemaUpdaterByteSize, TableNamesAreQuoted)
{
    Scratch scratch;
    // The space makes every unquoted use of the name a syntax error.
    scratch.run("CREATE TABLE \"odd name\" (id CHAR(38) PRIMARY KEY, protobuf_bytes BLOB)");
    scratch.run("INSERT INTO \"odd name\" VALUES ('x', zeroblob(3))");
    QSqlQuery query(scratch.database);
    EXPECT_TRUE(DatabaseSchemaUpdater::byteSizeUpdate(query, "odd name"));
    EXPECT_EQ(scratch.values("SELECT byte_size FROM \"odd name\""), QStringList{"3"});
}

// Tables larger than one chunk of the rebuild, with gaps and negative rowids
// between the rows: every row is measured once.
TEST(SchemaUpdaterByteSize, UpdateCoversEveryChunk)
{
    Scratch scratch;
    // In a composite key an INTEGER column is no alias of the rowid, so the insert can choose
    // rowids independently of id.
    scratch.run("CREATE TABLE Large (id INTEGER, version CHAR(38), protobuf_bytes BLOB, PRIMARY KEY(id, version))");
    // Rowids run from -8997 (i = 1) to 66003 (i = 25001) in steps of 3, passing 0 at i = 3000.
    // Blob sizes cycle through 0 to 6.
    scratch.run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25001) INSERT INTO Large "
                "(rowid, id, version, protobuf_bytes) SELECT i * 3 - 9000, i, 'v', zeroblob(i % 7) FROM n");
    QSqlQuery query(scratch.database);
    EXPECT_TRUE(DatabaseSchemaUpdater::byteSizeUpdate(query, "Large"));
    // Since id equals i, id % 7 is the blob length again, and the count is of rows whose stored
    // size disagrees with it.
    EXPECT_EQ(scratch.values("SELECT COUNT(*) FROM Large WHERE byte_size <> id % 7"), QStringList{"0"});
}
