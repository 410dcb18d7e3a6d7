// A scene-graph database that another process holds locked while
// SchemaUpdate runs: listed or not, the run waits for it and steps it, or
// fails. The lock outlasts one busy wait (60 s) where the file is unlisted,
// so that the check of an unlisted file's kind waits again before it tells
// the kind. Label "slow".

#include <future>
#include <thread>

#include "UpdaterTestSupport.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

// Holds an exclusive lock on the file from the start for `seconds`, on a
// connection of its own thread; `taken` is set once the lock is held.
void holdLock(const QString& path, int seconds, std::promise<bool>& taken)
{
    const QString name = QStringLiteral("lock holder ") + path;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        const bool locked = database.open() && QSqlQuery(database).exec(QStringLiteral("BEGIN EXCLUSIVE"));
        taken.set_value(locked);
        if (locked) {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

TEST(SchemaUpdaterLocks, ALockedSceneGraphIsWaitedForListedOrNot)
{
    const struct {
        const char* what;
        bool listed;
        int seconds;
    } cases[] = {
        {"listed, locked for 5 s", true, 5},
        {"unlisted, locked for 75 s", false, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir directory;
        const QString folder = MasterAndSceneGraphFolder(directory);
        const QString name = OldCache::FileName(Kind::SceneGraph);
        if (c.listed)
            exec(folder + "/KIV_Master", "INSERT INTO SceneGraphDatabases (scene_graph_id, firm_id, database_Name, "
                                         "schema_version) VALUES ('" + OldCache::SceneGraphId().toString() + "', '"
                                         + OldCache::FirmId().toString() + "', '" + name + "', 57)");

        std::promise<bool> taken;
        std::thread holder(holdLock, folder + "/" + name, c.seconds, std::ref(taken));
        ASSERT_TRUE(taken.get_future().get());
        QString output;
        const int exitCode = RunTool(SCHEMA_UPDATE, {folder}, &output);
        holder.join();
        EXPECT_EQ(exitCode, 0) << output.toStdString();
        EXPECT_FALSE(output.contains("Skipping " + name)) << output.toStdString();
        EXPECT_EQ(storedVersion(folder + "/" + name), 76) << output.toStdString();
    }
}

// An unlisted file of another kind (a project database at 56, which still
// holds SceneGraphInfo) under a scene graph's name, locked by a connection
// of the test process from before the run. The check of its kind meets the
// lock and waits; a lock let go during that check's waits leaves the file
// told apart and skipped, one that outlasts them fails the run with a reason
// naming the file. Never is the file stepped as a scene graph. A release
// comes a fixed time after the run's line for the file, between the check's
// first busy wait and the end of its second (each 60 s), or at the run's end.
TEST(SchemaUpdaterLocks, ALockedUnlistedFileOfAnotherKindIsToldApartOrFailsTheRunNamed)
{
    const struct {
        const char* what;
        int releaseAfterLineSeconds;  // 0: the lock is held until the run ends
        int exitCode;
        const char* says;
    } cases[] = {
        {"let go during the check's second wait", 90, 0,
         "the registry does not list it and it also holds a Project table"},
        {"held through every wait", 0, 1, "which the registry does not list, cannot be told a database of its kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir directory;
        const QString folder = MasterAndSceneGraphFolder(directory);
        const QUuid oddId("{00000000-0000-4000-8000-0000000000b1}");
        const QString odd = PersistenceManager_SQL::GetSceneGraphDatabaseName(oddId);
        {
            QTemporaryDir side;
            QString reason;
            ASSERT_TRUE(OldCache::Write(side.path(), Kind::Project, 56, reason)) << reason.toStdString();
            ASSERT_TRUE(QFile::copy(side.path() + "/" + OldCache::FileName(Kind::Project), folder + "/" + odd));
        }
        ASSERT_TRUE(tables(folder + "/" + odd).contains("SceneGraphInfo"));
        QFile oddFile(folder + "/" + odd);
        ASSERT_TRUE(oddFile.open(QIODevice::ReadOnly));
        const QByteArray before = oddFile.readAll();
        oddFile.close();

        const QString holder = QStringLiteral("lock holder ") + odd;
        QString output;
        int exitCode = -1;
        {
            QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
            lock.setDatabaseName(folder + "/" + odd);
            ASSERT_TRUE(lock.open());
            ASSERT_TRUE(QSqlQuery(lock).exec(QStringLiteral("BEGIN EXCLUSIVE")));

            QProcess run;
            run.setProcessChannelMode(QProcess::MergedChannels);
            run.start(SCHEMA_UPDATE, {folder});
            const QString line = QStringLiteral("Checking database for sceneGraphId = ") + oddId.toString();
            while (!output.contains(line) && run.waitForReadyRead(300000))
                output += QString::fromLocal8Bit(run.readAll());
            EXPECT_TRUE(output.contains(line)) << output.toStdString();
            if (c.releaseAfterLineSeconds > 0)
                EXPECT_FALSE(run.waitForFinished(c.releaseAfterLineSeconds * 1000)) << output.toStdString();
            else
                EXPECT_TRUE(run.waitForFinished(600000)) << output.toStdString();
            QSqlQuery(lock).exec(QStringLiteral("ROLLBACK"));
            if (run.state() != QProcess::NotRunning)
                EXPECT_TRUE(run.waitForFinished(600000));
            output += QString::fromLocal8Bit(run.readAll());
            exitCode = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
            lock.close();
        }
        QSqlDatabase::removeDatabase(holder);

        EXPECT_EQ(exitCode, c.exitCode) << output.toStdString();
        EXPECT_FALSE(output.contains("Unexpected schema version")) << output.toStdString();
        const QStringList saying = output.split('\n').filter(QLatin1String(c.says));
        ASSERT_EQ(saying.size(), 1) << output.toStdString();
        EXPECT_TRUE(saying[0].contains(odd)) << output.toStdString();
        if (c.exitCode != 0)
            EXPECT_TRUE(saying[0].startsWith("SchemaUpdate failed: ")) << output.toStdString();
        else
            EXPECT_EQ(storedVersion(folder + "/" + OldCache::FileName(Kind::SceneGraph)), 76) << output.toStdString();
        ASSERT_TRUE(oddFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(oddFile.readAll(), before);
    }
}
