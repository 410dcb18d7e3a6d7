// SchemaUpdate killed with SIGKILL inside each window where a step has done
// part of its work on disk but has not yet written its version, then run
// once more: the rerun exits 0, leaves every database current and sound, no
// half-made file, and nothing a step discarded lost. The tool's test kill
// switch places the kill (after a named progress line, or inside the commit
// of a database file), so each window is hit on every run.

#include <functional>

#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>

#include "UpdaterTestSupport.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

QString id(const QUuid& uuid) { return uuid.toString(QUuid::WithBraces); }

QString integrity(const QString& path)
{
    return column(path, QStringLiteral("PRAGMA integrity_check")).join(QLatin1Char(' '));
}

// Every file below the folder, by its path inside it.
QStringList allFiles(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The backups that hold the table with that many rows.
QStringList backupsHolding(const Cache& cache, const QString& table, int rows)
{
    QStringList holding;
    for (const QString& name : QDir(cache.backups()).entryList(QDir::Files))
        if (tables(cache.backups() + name).contains(table) &&
            column(cache.backups() + name, "SELECT COUNT(*) FROM \"" + table + "\"") == QStringList{QString::number(rows)})
            holding << name;
    return holding;
}

const QString kProjectFile = OldCache::FileName(Kind::Project);
const QString kRecordTablesFile = OldCache::FileName(Kind::ProjectRecordTables);
const QString kPendingOfUser = QStringLiteral("PendingProjectDiffs_4e5f6071_8293_4a41_b5c6_d7e8f9a0b1c2");
const QString kPendingLater = QStringLiteral("PendingProjectDiffs_5f607182_93a4_4b52_86d7_e8f9a0b1c2d3");

struct WindowCase {
    const char* label;
    int projectVersion;
    int recordTablesVersion;  // 0: no record-table database
    const char* killVariable;
    QString killAt;
    // What the killed run must have left: proof that the kill hit the window.
    std::function<void(const Cache&)> killedInside;
    // What the rerun must also have kept.
    std::function<void(const Cache&, const QString& output)> kept;
};

}  // namespace

TEST(SchemaUpdaterCrashWindows, ARerunAfterAKillInsideAStepCompletesAndLosesNothing)
{
    const QString project = id(OldCache::ProjectId());
    const auto unsentDiffsKept = [](const QString& table, int rows) {
        return [table, rows](const Cache& cache, const QString& output) {
            const QStringList holding = backupsHolding(cache, table, rows);
            ASSERT_EQ(holding.size(), 1) << allFiles(cache.folder()).join(' ').toStdString();
            EXPECT_TRUE(output.contains(" kept: " + cache.backups() + holding.first())) << output.toStdString();
        };
    };
    const auto droppedAt = [](int version, const QString& table) {
        return [version, table](const Cache& cache) {
            EXPECT_EQ(storedVersion(cache.path(Kind::Project)), version);
            EXPECT_FALSE(tables(cache.path(Kind::Project)).contains(table));
        };
    };
    // The old record-table database, with its seeded row, in the first
    // ".reset" (upgraded to 76 by the killed run before its project reset it).
    const auto oldRecordTablesKept = [](const Cache& cache) {
        const QString reset = cache.backups() + kRecordTablesFile + ".reset";
        EXPECT_EQ(column(reset, "SELECT table_name FROM RecordTables"), QStringList{"Issue_Table"});
    };

    const QList<WindowCase> cases = {
        {"72->73: pending diffs dropped, 73 not written", 72, 0, "SCHEMA_UPDATE_TEST_KILL_AFTER_LINE",
         "Dropped 2 unsent project diffs of " + kPendingOfUser, droppedAt(72, kPendingOfUser),
         unsentDiffsKept(kPendingOfUser, 2)},
        {"74->75: pending diffs dropped, 75 not written", 74, 0, "SCHEMA_UPDATE_TEST_KILL_AFTER_LINE",
         "Dropped 1 unsent project diffs of " + kPendingLater, droppedAt(74, kPendingLater),
         unsentDiffsKept(kPendingLater, 1)},
        {"71->72: new record-table database in place, 72 not written", 71, 73, "SCHEMA_UPDATE_TEST_KILL_AFTER_LINE",
         "Record-table database of project " + project + " reset;",
         [](const Cache& cache) {
             EXPECT_EQ(storedVersion(cache.path(Kind::Project)), 71);
             EXPECT_EQ(storedVersion(cache.path(Kind::ProjectRecordTables)), 76);
         },
         [&](const Cache& cache, const QString& output) {
             oldRecordTablesKept(cache);
             // The rerun reset again and moved the killed run's new database
             // aside under the next free name.
             const QString second = cache.backups() + kRecordTablesFile + ".reset.2";
             EXPECT_EQ(storedVersion(second), 76);
             EXPECT_TRUE(output.contains("the old one is kept at " + second)) << output.toStdString();
         }},
        {"71->72: old record-table database aside, new one not yet in place", 71, 73,
         "SCHEMA_UPDATE_TEST_KILL_AFTER_LINE", "Record-table database of project " + project + " moved aside to ",
         [](const Cache& cache) {
             EXPECT_FALSE(QFile::exists(cache.path(Kind::ProjectRecordTables)));
             EXPECT_TRUE(QFile::exists(cache.path(Kind::ProjectRecordTables) + ".new"));
         },
         [&](const Cache& cache, const QString&) {
             oldRecordTablesKept(cache);
             EXPECT_EQ(storedVersion(cache.path(Kind::ProjectRecordTables)), 76);
             EXPECT_FALSE(QFile::exists(cache.backups() + kRecordTablesFile + ".reset.2"));
         }},
        {"56->57: a new scene-graph database's creation committing", 56, 0, "SCHEMA_UPDATE_TEST_KILL_IN_COMMIT",
         "SceneGraph_",
         [](const Cache& cache) {
             // The new file holds the created tables; its journal is hot.
             const QStringList journals = QDir(cache.folder()).entryList({"SceneGraph_*-journal"}, QDir::Files);
             ASSERT_EQ(journals.size(), 1);
             EXPECT_EQ(storedVersion(cache.path(Kind::Project)), 56);
             EXPECT_GT(QFileInfo(cache.path(journals.first().chopped(8))).size(), 0);
         },
         [](const Cache& cache, const QString&) {
             for (const QUuid& stream : OldCache::ProjectModelStreamIds()) {
                 const QString path = cache.path(PersistenceManager_SQL::GetSceneGraphDatabaseName(stream));
                 EXPECT_NE(column(path, "SELECT COUNT(*) FROM SceneGraphInfo"), QStringList{"0"})
                     << path.toStdString();
             }
         }},
    };

    // One case at a time; a failed assertion ends only its own case.
    const auto runCase = [](const WindowCase& c) {
        Cache cache;
        cache.write(Kind::Master, 70);
        cache.write(Kind::Project, c.projectVersion);
        if (c.recordTablesVersion)
            cache.write(Kind::ProjectRecordTables, c.recordTablesVersion);

        QProcessEnvironment killing = QProcessEnvironment::systemEnvironment();
        killing.insert(QLatin1String(c.killVariable), c.killAt);
        QString output;
        ASSERT_EQ(RunTool(SCHEMA_UPDATE, {cache.folder()}, &output, killing), -1) << output.toStdString();
        c.killedInside(cache);

        ASSERT_EQ(RunTool(SCHEMA_UPDATE, {cache.folder()}, &output), 0) << output.toStdString();
        c.kept(cache, output);
        for (const QString& name : QDir(cache.folder()).entryList(QDir::Files)) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_FALSE(name.endsWith("-journal") || name.endsWith(".new"));
            EXPECT_EQ(storedVersion(cache.path(name)), 76);
            EXPECT_EQ(integrity(cache.path(name)), "ok");
        }
        for (const QString& name : allFiles(cache.folder()))
            EXPECT_FALSE(name.endsWith(".new") || name.endsWith(".partial")) << name.toStdString();
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.label);
        runCase(c);
    }
}
