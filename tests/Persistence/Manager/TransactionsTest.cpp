// Nested per-thread manager transactions over several databases.

#include <QThread>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include "ManagerTestSupport.h"

using ManagerTestSupport::Cache;
using ManagerTestSupport::column;

namespace {

// The five keyed and master databases of one firm, all used inside one
// manager transaction; each gets one row in a table of its own.
struct FiveDatabases {
    // Keeps a reference, so the manager must outlive this object.
    explicit FiveDatabases(PersistenceManager_SQL& manager) : manager(manager) {}

    // The first call creates the files. Inside a manager transaction the same getters enlist each
    // database in it, so tests that need the files in place beforehand call this once before
    // startTransaction().
    QList<TransactionalDatabase> all()
    {
        return {manager.GetMasterDatabase(), manager.GetFirmDirectoryDatabase(firm, DatabaseUse::Write),
                manager.GetProjectDatabase(project, firm, DatabaseUse::Write), manager.GetProjectRecordTableDatabase(project, DatabaseUse::Write),
                manager.GetSceneGraphDatabase(sceneGraph, firm, DatabaseUse::Write)};
    }

    // The table is created along with the row, so a rollback of the first write takes the table
    // away too. An ASSERT that fails here leaves this helper but not the test that called it.
    void writeEverywhere(const QString& value)
    {
        for (const TransactionalDatabase& database : all()) {
            QSqlQuery query(database.database);
            ASSERT_TRUE(query.exec("CREATE TABLE IF NOT EXISTS Probe (value TEXT)"));
            ASSERT_TRUE(query.exec("INSERT INTO Probe VALUES ('" + value + "')"));
        }
    }

    // What another connection of the same files sees.
    QStringList committed(const QString& folder)
    {
        // A second manager on the same folder has connections of its own, so uncommitted rows of
        // the manager under test stay invisible to it.
        PersistenceManager_SQL reader(folder, false, QString(), false, nullptr);
        QStringList rows;
        for (const TransactionalDatabase& database :
             {reader.GetMasterDatabase(), reader.GetFirmDirectoryDatabase(firm, DatabaseUse::Write),
              reader.GetProjectDatabase(project, firm, DatabaseUse::Write), reader.GetProjectRecordTableDatabase(project, DatabaseUse::Write),
              reader.GetSceneGraphDatabase(sceneGraph, firm, DatabaseUse::Write)}) {
            QSqlQuery query(database.database);
            // group_concat folds the rows into one text: "kept" and "lost" both committed would
            // read "kept,lost". The "-" stands for a query that failed, as it does when Probe was
            // never committed; a table without rows would give an empty text instead.
            if (query.exec("SELECT group_concat(value) FROM Probe") && query.next())
                rows << query.value(0).toString();
            else
                rows << "-";
        }
        // Same order as all(), so a list compared with this one shows by position which database
        // differs.
        return rows;
    }

    PersistenceManager_SQL& manager;
    // Random ids give each instance databases of its own.
    QUuid firm = QUuid::createUuid();
    QUuid project = QUuid::createUuid();
    QUuid sceneGraph = QUuid::createUuid();
};

TEST(Transactions, NestedCommitCommitsFiveDatabasesTogether)
{
    Cache cache;
    FiveDatabases five(*cache.manager);
    five.all();  // create the files outside the transaction
    cache.manager->startTransaction();
    // Second level on the same thread. From here one commit closes the inner level, and the next
    // one does the real work.
    cache.manager->startTransaction();
    five.writeEverywhere("a");
    EXPECT_FALSE(cache.manager->commitTransaction());  // inner: nothing is committed yet
    EXPECT_EQ(five.committed(cache.folder()), QStringList({"-", "-", "-", "-", "-"}));
    EXPECT_TRUE(cache.manager->commitTransaction());
    EXPECT_EQ(five.committed(cache.folder()), QStringList({"a", "a", "a", "a", "a"}));
    // The count falls back to 0 only because both starts were matched by a commit.
    EXPECT_EQ(cache.manager->ActiveTransactionCount(), 0);
}

TEST(Transactions, InnerRollbackRollsEverythingBackAndTheCommitSaysSo)
{
    Cache cache;
    FiveDatabases five(*cache.manager);
    five.all();
    // No manager transaction is open yet, so these rows are committed as they are written and form
    // the state the rollback must return to.
    five.writeEverywhere("kept");
    cache.manager->startTransaction();
    cache.manager->startTransaction();
    five.writeEverywhere("lost");
    // False because an outer level is still open; the rollback is remembered until that level
    // closes.
    EXPECT_FALSE(cache.manager->rollbackTransaction());
    EXPECT_FALSE(cache.manager->commitTransaction());  // the commit that became a rollback is not a success
    // A single "kept" per database: had the second row survived anywhere, that entry would read
    // "kept,lost".
    EXPECT_EQ(five.committed(cache.folder()), QStringList({"kept", "kept", "kept", "kept", "kept"}));
}

TEST(Transactions, OutermostRollbackAndUnmatchedCloses)
{
    Cache cache;
    FiveDatabases five(*cache.manager);
    five.all();
    cache.manager->startTransaction();
    five.writeEverywhere("x");
    // True here, unlike an inner rollback, since this call closes the outermost level.
    EXPECT_TRUE(cache.manager->rollbackTransaction());
    EXPECT_EQ(five.committed(cache.folder()), QStringList({"-", "-", "-", "-", "-"}));
    // With no transaction open on the thread, both closing calls return false.
    EXPECT_FALSE(cache.manager->commitTransaction());
    EXPECT_FALSE(cache.manager->rollbackTransaction());

    // The unmatched closes must not leave the nesting depth off: this start opens an outermost
    // level again, and its commit returns true.
    cache.manager->startTransaction();
    EXPECT_TRUE(cache.manager->commitTransaction());  // nothing used, nothing to commit
}

TEST(Transactions, GettersJoinOnceInOrderOfFirstUse)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    // Created ahead of the transaction, so the getter inside it meets an existing database.
    cache.manager->GetProjectDatabase(project, QUuid(), DatabaseUse::Write);
    const TransactionalDatabase outside = cache.manager->GetMasterDatabase();
    EXPECT_FALSE(outside.inThreadTransaction);

    cache.manager->startTransaction();
    const TransactionalDatabase master = cache.manager->GetMasterDatabase();
    cache.manager->GetProjectDatabase(project, QUuid(), DatabaseUse::Write);
    // A repeated request adds no second entry, which is why openOrder holds 2 databases after
    // three getter calls.
    cache.manager->GetMasterDatabase();
    TransactionHandle* handle = cache.manager->GetThreadTransactionHandle();
    ASSERT_NE(handle, nullptr);
    // ASSERT, because the next line indexes the list.
    ASSERT_EQ(handle->openOrder.size(), 2);
    EXPECT_EQ(handle->openOrder[0].database.connectionName(), master.database.connectionName());
    EXPECT_TRUE(master.inThreadTransaction);
    // A copy carries the transaction mark along, so begin() and commit() on it report success
    // without ending the shared transaction.
    TransactionalDatabase copy = master;
    EXPECT_TRUE(copy.begin());
    EXPECT_TRUE(copy.commit());  // left to the manager transaction
    EXPECT_TRUE(cache.manager->commitTransaction());
}

TEST(Transactions, AFailedOperationInsideDoomsTheTransaction)
{
    Cache cache;
    FiveDatabases five(*cache.manager);
    five.all();
    cache.manager->startTransaction();
    five.writeEverywhere("partial");
    // An operation that fails part-way rolls back what it received.
    TransactionalDatabase project = cache.manager->GetProjectDatabase(five.project, five.firm, DatabaseUse::Write);
    // The rollback itself succeeds, yet it concerns all five databases: a commit that kept the
    // other four would store half an operation.
    EXPECT_TRUE(project.rollback());
    EXPECT_FALSE(cache.manager->commitTransaction());
    EXPECT_EQ(five.committed(cache.folder()), QStringList({"-", "-", "-", "-", "-"}));
}

TEST(Transactions, ADatabaseThatFailedToOpenFailsTheCommit)
{
    Cache cache;
    const QUuid project = QUuid::createUuid();
    const QString path = cache.path(PersistenceManager_SQL::GetProjectDatabaseName(project));
    ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file should be
    cache.manager->startTransaction();
    // Joins first, so the transaction holds one usable database and the failed commit can only
    // come from the one that did not open.
    cache.manager->GetMasterDatabase();
    // The getter hands back a closed database; the transaction remembers the failure until the
    // commit.
    EXPECT_FALSE(cache.manager->GetProjectDatabase(project, QUuid(), DatabaseUse::Write).database.isOpen());
    EXPECT_FALSE(cache.manager->commitTransaction());
}

TEST(Transactions, ThreadsHaveTheirOwnTransactionsAndConnections)
{
    Cache cache;
    // Stays open while the worker runs its own transaction from start to commit.
    cache.manager->startTransaction();
    const QString mine = cache.manager->GetMasterDatabase().database.connectionName();
    QString theirs;
    int seen = 0;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        cache.manager->startTransaction();
        theirs = cache.manager->GetMasterDatabase().database.connectionName();
        // Counts across threads: one transaction here and one in the worker make 2.
        seen = cache.manager->ActiveTransactionCount();
        cache.manager->commitTransaction();
    }));
    thread->start();
    // The worker writes to locals captured by reference, so they may be read only after it has
    // ended.
    thread->wait();
    EXPECT_EQ(seen, 2);
    EXPECT_NE(mine, theirs);
    // Still true: the worker's commit closed its own transaction and left this one alone.
    EXPECT_TRUE(cache.manager->commitTransaction());
}

TEST(Transactions, RegistrationRolledBackWithTheTransaction)
{
    Cache cache;
    cache.manager->startTransaction();
    // Creating the database inserts its ProjectDatabases row through the master connection, which
    // belongs to the same transaction.
    cache.manager->GetProjectDatabase(QUuid::createUuid(), QUuid(), DatabaseUse::Write);
    EXPECT_TRUE(cache.manager->rollbackTransaction());
    EXPECT_EQ(column(cache.manager->GetMasterDatabase().database, "SELECT COUNT(*) FROM ProjectDatabases"),
              QStringList{"0"});
}

// Collects the lines of one logger.
class Collector : public log4cxx::AppenderSkeleton {
public:
    // Stores the bare message, without level or time, so the expected lines can be compared
    // literally.
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        lines << QString::fromStdString(event->getRenderedMessage());
    }
    void close() override {}
    // The message is taken unformatted, so log4cxx need not supply a layout.
    bool requiresLayout() const override { return false; }
    QStringList lines;
};

TEST(Transactions, TraceOnlyWhenBuiltWithLogging)
{
    log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("KIV_DbTransactions");
    // The traced lines are expected at info level; a stricter level would drop them before they
    // reach the collector.
    logger->setLevel(log4cxx::Level::getInfo());
    std::shared_ptr<Collector> collector = std::make_shared<Collector>();
    logger->addAppender(collector);
    {
        Cache quiet(false);
        quiet.manager->startTransaction();
        quiet.manager->commitTransaction();
    }
    EXPECT_TRUE(collector->lines.isEmpty());
    {
        Cache traced(true);
        traced.manager->startTransaction();
        traced.manager->startTransaction();
        traced.manager->rollbackTransaction();
        traced.manager->commitTransaction();
        // One commit too many, to provoke the last expected line.
        traced.manager->commitTransaction();
    }
    // Loggers live as long as the process, so the collector would go on receiving lines of later
    // tests.
    logger->removeAppender(collector);
    // Five calls give four lines. The nested start is logged but still counts 1 active
    // transaction, the inner rollback logs nothing, and the outer commit reports status 0 because
    // of that rollback.
    EXPECT_EQ(collector->lines,
              QStringList({"INFO   Model - New transaction started.\t\t 1 active transactions.",
                           "INFO   Model - New transaction started.\t\t 1 active transactions.",
                           "INFO   Model - Transaction commit status     = 0. 0 active transactions.",
                           "INFO   Model - Unable to find and commit transaction. 0 active transactions."}));
}

}  // namespace
