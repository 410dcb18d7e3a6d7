// The use a database is opened for: a read of an absent database answers as
// an empty one and leaves nothing, a write makes it (also after a read in the
// same manager transaction), and the null project id never names a
// database.

#include <functional>

#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include "ManagerTestSupport.h"

using ManagerTestSupport::Cache;
using ManagerTestSupport::column;

namespace {

// One kind of database in a form the tests can loop over. The manager is a parameter of get, so an
// entry is not tied to one cache, and file is the bare name, to be completed with Cache::path().
struct Kind {
    const char* name;
    std::function<TransactionalDatabase(PersistenceManager_SQL&, DatabaseUse)> get;
    QString file;
    QString table;        // a table of the kind's script
    QString masterTable;  // where the master registers the kind
};

// The lambdas capture by value, which copies the ids themselves although the parameters are
// references. That is needed because callers pass temporaries that are gone before the loop body
// calls get.
QList<Kind> kinds(const QUuid& firm, const QUuid& project, const QUuid& graph)
{
    return {
        {"firm directory", [=](PersistenceManager_SQL& m, DatabaseUse use) { return m.GetFirmDirectoryDatabase(firm, use); },
         PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firm), "ProjectCatalog", "FirmDirectoryDatabases"},
        {"project", [=](PersistenceManager_SQL& m, DatabaseUse use) { return m.GetProjectDatabase(project, firm, use); },
         PersistenceManager_SQL::GetProjectDatabaseName(project), "ProjectVersion", "ProjectDatabases"},
        {"scene graph",
         [=](PersistenceManager_SQL& m, DatabaseUse use) { return m.GetSceneGraphDatabase(graph, firm, use); },
         PersistenceManager_SQL::GetSceneGraphDatabaseName(graph), "SceneGraphInfo", "SceneGraphDatabases"},
    };
}

// Reads find the kind's tables empty; every write is refused.
void expectEmptyAndWriteRefusing(const TransactionalDatabase& db, const QString& table)
{
    // A count of 0, not an error, shows that the kind's table exists in the answer. The answer
    // takes no part in a running manager transaction, and the refusal must be SQLite's own
    // read-only error, not some other failure of the statement.
    EXPECT_TRUE(db.database.isOpen());
    EXPECT_FALSE(db.inThreadTransaction);
    EXPECT_EQ(column(db.database, "SELECT count(*) FROM " + table), QStringList{"0"});
    QSqlQuery write(db.database);
    EXPECT_FALSE(write.exec("CREATE TABLE Probe (value TEXT)"));
    EXPECT_TRUE(write.lastError().text().contains("readonly")) << write.lastError().text().toStdString();
}

}  // namespace

// Goes through the life of each kind: read while absent, first write, read again. The Probe table
// marks the real database, since it could not be created in the empty answer.
TEST(DatabaseUse, AReadOfAnAbsentDatabaseAnswersAsAnEmptyOneAndLeavesNothing)
{
    for (bool inTransaction : {false, true}) {
        Cache cache;
        PersistenceManager_SQL& m = *cache.manager;
        for (const Kind& kind : kinds(QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid())) {
            SCOPED_TRACE(std::string(kind.name) + (inTransaction ? " in a transaction" : ""));
            if (inTransaction)
                m.startTransaction();
            expectEmptyAndWriteRefusing(kind.get(m, DatabaseUse::Read), kind.table);
            // The second read shows that the first left nothing behind that changes the answer.
            expectEmptyAndWriteRefusing(kind.get(m, DatabaseUse::Read), kind.table);
            EXPECT_FALSE(QFileInfo::exists(cache.path(kind.file)));
            EXPECT_EQ(column(m.GetMasterDatabase().database, "SELECT count(*) FROM " + kind.masterTable),
                      QStringList{"0"});

            // A writer still makes it, in the same transaction.
            TransactionalDatabase real = kind.get(m, DatabaseUse::Write);
            // Unlike the empty answer, the real database joins the manager's transaction when one
            // is running, so the new table is committed together with the rest.
            EXPECT_EQ(real.inThreadTransaction, inTransaction);
            EXPECT_TRUE(QSqlQuery(real.database).exec("CREATE TABLE Probe (value TEXT)"));
            // A read in the same transaction now finds the database itself.
            EXPECT_EQ(column(kind.get(m, DatabaseUse::Read).database, "SELECT count(*) FROM Probe"), QStringList{"0"});
            if (inTransaction) {
                ASSERT_TRUE(m.commitTransaction());
            }
            EXPECT_TRUE(QFileInfo::exists(cache.path(kind.file)));
            EXPECT_EQ(column(m.GetMasterDatabase().database, "SELECT count(*) FROM " + kind.masterTable),
                      QStringList{"1"});
            // Once it exists, a read opens the database itself.
            EXPECT_EQ(column(kind.get(m, DatabaseUse::Read).database, "SELECT count(*) FROM Probe"), QStringList{"0"});
        }
    }
}

// An empty file is a valid database without tables to SQLite, so the existence of the file alone
// does not mean it is ready. A read must leave it at 0 bytes, and the first write must still run
// the script and register it.
TEST(DatabaseUse, AReadLeavesAFileWithoutASchemaToTheFirstWriter)
{
    Cache cache;
    PersistenceManager_SQL& m = *cache.manager;
    for (const Kind& kind : kinds(QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid())) {
        SCOPED_TRACE(kind.name);
        QFile empty(cache.path(kind.file));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        empty.close();
        expectEmptyAndWriteRefusing(kind.get(m, DatabaseUse::Read), kind.table);
        EXPECT_EQ(QFileInfo(cache.path(kind.file)).size(), 0);
        EXPECT_EQ(column(kind.get(m, DatabaseUse::Write).database, "SELECT count(*) FROM " + kind.table),
                  QStringList{"0"});
        EXPECT_GT(QFileInfo(cache.path(kind.file)).size(), 0);
        // The pattern matches the end of the stored name only, so an entry that has a folder in
        // front of the file name is found as well.
        EXPECT_EQ(column(m.GetMasterDatabase().database,
                         "SELECT count(*) FROM " + kind.masterTable + " WHERE database_name LIKE '%" + kind.file + "'"),
                  QStringList{"1"});
    }
}

// The null id gets the read-only empty answer and an error line on standard output. Neither a file
// nor an entry in the master may result, and a running transaction must still commit afterwards.
TEST(NullProjectId, NamesNoDatabase)
{
    Cache cache;
    PersistenceManager_SQL& m = *cache.manager;
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction);
        if (inTransaction)
            m.startTransaction();
        ::testing::internal::CaptureStdout();
        // Standard output is captured just around this call, so the text searched below holds only
        // what the call printed.
        const TransactionalDatabase db = m.GetProjectDatabase(QUuid(), QUuid::createUuid());
        const std::string lines = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(lines.find("ERROR: PersistenceManager_SQL::GetProjectDatabase() - no project database is made or "
                             "opened for the null project id"),
                  std::string::npos)
            << lines;
        expectEmptyAndWriteRefusing(db, "Project");
        if (inTransaction) {
            EXPECT_TRUE(m.commitTransaction());
        }
    }
    EXPECT_FALSE(QFileInfo::exists(cache.path(PersistenceManager_SQL::GetProjectDatabaseName(QUuid()))));
    EXPECT_EQ(column(m.GetMasterDatabase().database, "SELECT count(*) FROM ProjectDatabases"), QStringList{"0"});
}

// The null id names a real database only while a NullProjectDatabase object is alive. The inner
// block limits its life; after it the same call is refused again, although the file now exists.
TEST(NullProjectId, NamesTheFirmsDocumentDatabaseOnlyWhereThatIsAsked)
{
    Cache cache;
    PersistenceManager_SQL& m = *cache.manager;
    const QUuid firm = QUuid::createUuid();
    {
        PersistenceManager_SQL::NullProjectDatabase documents;
        EXPECT_TRUE(QSqlQuery(m.GetProjectDatabase(QUuid(), firm, DatabaseUse::Write).database)
                        .exec("CREATE TABLE Probe (value TEXT)"));
    }
    EXPECT_TRUE(QFileInfo::exists(cache.path(PersistenceManager_SQL::GetProjectDatabaseName(QUuid()))));
    EXPECT_EQ(column(m.GetMasterDatabase().database, "SELECT count(*) FROM ProjectDatabases"), QStringList{"1"});
    ::testing::internal::CaptureStdout();
    // The refusal prints its error line again. The capture keeps it out of the test output and has
    // to be ended below even though the text is not used.
    expectEmptyAndWriteRefusing(m.GetProjectDatabase(QUuid(), firm), "Project");
    ::testing::internal::GetCapturedStdout();
}
