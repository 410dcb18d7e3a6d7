// Many short-lived threads each take a connection: no thread ever meets a
// dead thread's connection, no Qt warning is raised, and a thread's
// connections go when it ends.

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <QSqlDatabase>
#include <QThread>

#include "ManagerTestSupport.h"

using ManagerTestSupport::Cache;

namespace {

std::mutex messagesMutex;
QStringList messages;

void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::lock_guard<std::mutex> lock(messagesMutex);
    messages << text;
}

TEST(ThreadConnections, ThousandShortLivedThreadsRaiseNoWarning)
{
    QtMessageHandler previous = qInstallMessageHandler(collect);
    QStringList before = QSqlDatabase::connectionNames();
    {
        Cache cache;
        const QStringList own = cache.manager->ConnectionNames();
        std::atomic<int> succeeded{0};
        constexpr int kThreads = 1000;
        constexpr int kAtOnce = 8;
        for (int started = 0; started < kThreads; started += kAtOnce) {
            std::vector<std::thread> batch;
            for (int i = 0; i < kAtOnce; ++i)
                batch.emplace_back([&] {
                    TransactionalDatabase master = cache.manager->GetMasterDatabase();
                    QSqlQuery query(master.database);
                    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM Users")) && query.next())
                        ++succeeded;
                });
            for (std::thread& thread : batch)
                thread.join();
        }
        EXPECT_EQ(succeeded, kThreads);
        // Ended threads have taken their connections with them.
        EXPECT_EQ(cache.manager->ConnectionNames(), own);
    }
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// QThread::wait() returns when run() has ended, before the thread's
// thread-local objects are destroyed, and the manager releases a thread's
// connections and transaction from one of those. A ThreadEnd made before the
// thread first uses the manager is destroyed after that release (thread-local
// objects go in reverse order of construction).
struct ThreadEnd {
    std::promise<void>* ended = nullptr;
    ~ThreadEnd()
    {
        if (ended)
            ended->set_value();
    }
};
thread_local ThreadEnd threadEnd;

TEST(ThreadConnections, QThreadsToo)
{
    QtMessageHandler previous = qInstallMessageHandler(collect);
    messages.clear();
    Cache cache;
    for (int i = 0; i < 50; ++i) {
        std::promise<void> ended;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            threadEnd.ended = &ended;
            cache.manager->startTransaction();
            QSqlQuery(cache.manager->GetMasterDatabase().database).exec(QStringLiteral("SELECT 1"));
            // The thread ends inside its transaction: it is dropped with it.
        }));
        thread->setObjectName(QStringLiteral("worker"));
        thread->start();
        thread->wait();
        ended.get_future().wait();
    }
    EXPECT_EQ(cache.manager->ActiveTransactionCount(), 0);
    cache.manager.reset();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

}  // namespace

// A thread whose first use of the manager creates a database: registering
// it opens that thread's master connection while the creation is under way.
TEST(ThreadConnections, ThreadCreatesDatabasesBeforeItsMasterConnection)
{
    Cache cache;
    const QUuid firmId = QUuid::createUuid();
    const QUuid sceneGraphId = QUuid::createUuid();
    const QUuid projectId = QUuid::createUuid();
    bool sceneGraphOpen = false;
    bool projectOpen = false;
    std::thread([&] {
        sceneGraphOpen = cache.manager->GetSceneGraphDatabase(sceneGraphId, firmId, DatabaseUse::Write).database.isOpen();
    }).join();
    std::thread([&] {
        cache.manager->startTransaction();
        projectOpen = cache.manager->GetProjectDatabase(projectId, firmId, DatabaseUse::Write).database.isOpen();
        cache.manager->commitTransaction();
    }).join();
    EXPECT_TRUE(sceneGraphOpen);
    EXPECT_TRUE(projectOpen);
    const QSqlDatabase master = cache.manager->GetMasterDatabase().database;
    EXPECT_EQ(ManagerTestSupport::column(master, QStringLiteral("SELECT database_name FROM SceneGraphDatabases")),
              QStringList{PersistenceManager_SQL::GetSceneGraphDatabaseName(sceneGraphId)});
    EXPECT_EQ(ManagerTestSupport::column(master, QStringLiteral("SELECT database_name FROM ProjectDatabases")),
              QStringList{PersistenceManager_SQL::GetProjectDatabaseName(projectId)});
}
