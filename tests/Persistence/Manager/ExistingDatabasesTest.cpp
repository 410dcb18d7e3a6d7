// Getters that make no database: under ExistingDatabasesOnly an absent
// database answers as an empty one, and the null project id never names a
// database.

#include <functional>
#include <memory>

#include <QFileInfo>
#include <QSqlError>
#include <QThread>

#include "ManagerTestSupport.h"

using ManagerTestSupport::Cache;
using ManagerTestSupport::column;

namespace {

struct Kind {
    const char* name;
    std::function<TransactionalDatabase(PersistenceManager_SQL&)> get;
    QString file;
    QString table;        // a table of the kind's script
    QString masterTable;  // where the master registers the kind
};

QList<Kind> kinds(const QUuid& firm, const QUuid& project, const QUuid& graph)
{
    return {
        {"firm directory", [=](PersistenceManager_SQL& m) { return m.GetFirmDirectoryDatabase(firm); },
         PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firm), "ProjectCatalog", "FirmDirectoryDatabases"},
        {"project", [=](PersistenceManager_SQL& m) { return m.GetProjectDatabase(project, firm); },
         PersistenceManager_SQL::GetProjectDatabaseName(project), "ProjectVersion", "ProjectDatabases"},
        {"scene graph", [=](PersistenceManager_SQL& m) { return m.GetSceneGraphDatabase(graph, firm); },
         PersistenceManager_SQL::GetSceneGraphDatabaseName(graph), "SceneGraphInfo", "SceneGraphDatabases"},
    };
}

// Reads find the kind's tables empty; every write is refused.
void expectEmptyAndWriteRefusing(const TransactionalDatabase& db, const QString& table)
{
    EXPECT_TRUE(db.database.isOpen());
    EXPECT_FALSE(db.inThreadTransaction);
    EXPECT_EQ(column(db.database, "SELECT count(*) FROM " + table), QStringList{"0"});
    QSqlQuery write(db.database);
    EXPECT_FALSE(write.exec("CREATE TABLE Probe (value TEXT)"));
    EXPECT_TRUE(write.lastError().text().contains("readonly")) << write.lastError().text().toStdString();
}

}  // namespace

TEST(ExistingDatabasesOnly, AnAbsentDatabaseAnswersAsAnEmptyOneAndLeavesNothing)
{
    for (bool inTransaction : {false, true}) {
        Cache cache;
        PersistenceManager_SQL& m = *cache.manager;
        for (const Kind& kind : kinds(QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid())) {
            SCOPED_TRACE(std::string(kind.name) + (inTransaction ? " in a transaction" : ""));
            if (inTransaction)
                m.startTransaction();
            {
                PersistenceManager_SQL::ExistingDatabasesOnly outer;
                PersistenceManager_SQL::ExistingDatabasesOnly nested;
                expectEmptyAndWriteRefusing(kind.get(m), kind.table);
            }
            {
                PersistenceManager_SQL::ExistingDatabasesOnly once;
                expectEmptyAndWriteRefusing(kind.get(m), kind.table);
            }
            EXPECT_FALSE(QFileInfo::exists(cache.path(kind.file)));
            EXPECT_EQ(column(m.GetMasterDatabase().database, "SELECT count(*) FROM " + kind.masterTable),
                      QStringList{"0"});

            // A writer still makes it, in the same transaction.
            TransactionalDatabase real = kind.get(m);
            EXPECT_EQ(real.inThreadTransaction, inTransaction);
            EXPECT_TRUE(QSqlQuery(real.database).exec("CREATE TABLE Probe (value TEXT)"));
            if (inTransaction) {
                ASSERT_TRUE(m.commitTransaction());
            }
            EXPECT_TRUE(QFileInfo::exists(cache.path(kind.file)));
            EXPECT_EQ(column(m.GetMasterDatabase().database, "SELECT count(*) FROM " + kind.masterTable),
                      QStringList{"1"});
            // Once it exists, the guard hands out the database itself.
            PersistenceManager_SQL::ExistingDatabasesOnly existing;
            EXPECT_EQ(column(kind.get(m).database, "SELECT count(*) FROM Probe"), QStringList{"0"});
        }
    }
}

TEST(ExistingDatabasesOnly, HoldsOnlyOnItsOwnThread)
{
    Cache cache;
    const QUuid firm = QUuid::createUuid();
    PersistenceManager_SQL::ExistingDatabasesOnly only;
    std::unique_ptr<QThread> writer(QThread::create([&] { cache.manager->GetFirmDirectoryDatabase(firm); }));
    writer->start();
    writer->wait();
    EXPECT_TRUE(QFileInfo::exists(cache.path(PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firm))));
}

TEST(NullProjectId, NamesNoDatabase)
{
    Cache cache;
    PersistenceManager_SQL& m = *cache.manager;
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction);
        if (inTransaction)
            m.startTransaction();
        ::testing::internal::CaptureStdout();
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

TEST(NullProjectId, NamesTheFirmsDocumentDatabaseOnlyWhereThatIsAsked)
{
    Cache cache;
    PersistenceManager_SQL& m = *cache.manager;
    const QUuid firm = QUuid::createUuid();
    {
        PersistenceManager_SQL::NullProjectDatabase documents;
        EXPECT_TRUE(QSqlQuery(m.GetProjectDatabase(QUuid(), firm).database).exec("CREATE TABLE Probe (value TEXT)"));
    }
    EXPECT_TRUE(QFileInfo::exists(cache.path(PersistenceManager_SQL::GetProjectDatabaseName(QUuid()))));
    EXPECT_EQ(column(m.GetMasterDatabase().database, "SELECT count(*) FROM ProjectDatabases"), QStringList{"1"});
    ::testing::internal::CaptureStdout();
    expectEmptyAndWriteRefusing(m.GetProjectDatabase(QUuid(), firm), "Project");
    ::testing::internal::GetCapturedStdout();
}
