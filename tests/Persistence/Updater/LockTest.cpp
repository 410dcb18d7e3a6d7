// A scene-graph database that another process holds locked while
// SchemaUpdate runs: listed or not, the run waits for it and steps it, or
// fails. The lock outlasts one busy wait (60 s) where the file is unlisted,
// so that the check of an unlisted file meets the lock first and the
// stepping waits again. Label "slow".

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
