// A host killed during the first export of a file, at every commit the
// export makes (the stream's database being made, its lists, its header,
// the catalogue row, the master's rows), on a real cache through the
// exported C functions in a process of its own. The next session finds
// every database whole (integrity_check), no stream registered or
// catalogued whose version does not load, and no unpublished file left.

#include "CInterfaceSessions.h"
#include "TestKillSwitch.h"

#include "SceneGraph.pb.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <iostream>

using namespace CInterfaceSessions;

namespace {

const char* const kChild = "FIRST_EXPORT_KILL_CHILD";

void SendModel()
{
    for (uint32_t i = 0; i < 4; ++i) {
        Object(10 + i, 100 + i);
        Triangle(100 + i, i, 0);
    }
}

}  // namespace

// The killed host: one first export, its cache kept; SchemaUpdate's kill
// switch ends it in the commit its environment names.
TEST_F(Exports, FirstExportKilledHost)
{
    if (qEnvironmentVariableIsEmpty(kChild))
        GTEST_SKIP() << "run by AKilledFirstExportLeavesNoStreamThatDoesNotLoad";
    cache->directory.setAutoRemove(false);
    std::cout << "cache folder: " << cache->cacheFolder.toStdString() << std::endl;
    TestKillSwitch::InstallFromEnvironment();
    const Outcome outcome = Export(QUuid(), SendModel);
    std::cout << "export ended: " << (outcome.committed ? "committed" : "refused") << std::endl;
}

namespace {

struct KilledRun {
    bool killed = false;
    QString cacheFolder;
    QString output;
};

KilledRun RunKilledHost(int commit, const QString& temporaryRoot)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChild, "1");
    environment.insert("TMPDIR", temporaryRoot);
    environment.insert("SCHEMA_UPDATE_TEST_KILL_IN_COMMIT", "*");
    environment.insert("SCHEMA_UPDATE_TEST_KILL_IN_COMMIT_NUMBER", QString::number(commit));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                  {QStringLiteral("--gtest_filter=Exports.FirstExportKilledHost")});
    EXPECT_TRUE(process.waitForStarted());
    process.waitForFinished(300000);
    KilledRun run;
    run.killed = process.exitStatus() == QProcess::CrashExit;
    run.output = QString::fromLocal8Bit(process.readAll());
    const int at = run.output.indexOf(QLatin1String("cache folder: "));
    if (at >= 0)
        run.cacheFolder = run.output.mid(at + 14).section(QLatin1Char('\n'), 0, 0).trimmed();
    return run;
}

// integrity_check of every database file of a folder, through connections
// of its own (a hot journal is rolled back first, as any opener does).
void ExpectEveryDatabaseWhole(const QString& folder)
{
    for (const QString& file : QDir(folder).entryList(QDir::Files)) {
        if (file.endsWith(QLatin1String("-journal")) || file.contains(QLatin1Char('.')))
            continue;
        const QString name = QStringLiteral("kill-test-check");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(folder + QLatin1Char('/') + file);
            ASSERT_TRUE(db.open()) << file.toStdString();
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next() &&
                        query.value(0).toString() == QLatin1String("ok"))
                << file.toStdString();
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

QList<QPair<QUuid, QUuid>> Rows(const QSqlDatabase& db, const QString& statement)
{
    QList<QPair<QUuid, QUuid>> rows;
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
    while (query.next())
        rows.append({QUuid(query.value(0).toString()), QUuid(query.value(1).toString())});
    return rows;
}

}  // namespace

// (A test of the fixture for its application object.)
TEST_F(Exports, AKilledFirstExportLeavesNoStreamThatDoesNotLoad)
{
    QTemporaryDir root;
    int killedRuns = 0;
    for (int commit = 1; commit < 200; ++commit) {
        SCOPED_TRACE("killed in commit " + std::to_string(commit));
        const QString temporaryRoot = root.filePath(QString::number(commit));
        QDir().mkpath(temporaryRoot);
        const KilledRun run = RunKilledHost(commit, temporaryRoot);
        ASSERT_FALSE(run.cacheFolder.isEmpty()) << run.output.toStdString();
        if (!run.killed) {
            // Past the export's last commit: it ran to its end.
            EXPECT_TRUE(run.output.contains(QLatin1String("export ended: committed"))) << run.output.toStdString();
            break;
        }
        ++killedRuns;
        const QString folder = SessionCacheFolder::ManagerFolder(run.cacheFolder);

        // The next session.
        PersistenceManager_SQL manager(folder, false, QString(), false, nullptr);
        SceneGraphPersistence* store = manager.GetSceneGraphPersistence();
        const QSqlDatabase master = manager.GetMasterDatabase().database;
        const QList<QPair<QUuid, QUuid>> firms = Rows(master, "SELECT firm_id, firm_id FROM FirmDirectoryDatabases");
        QSet<QUuid> catalogued;
        for (const auto& firm : firms) {
            const QSqlDatabase firmDb = manager.GetFirmDirectoryDatabase(firm.first).database;
            for (const auto& row : Rows(firmDb, "SELECT id, version FROM SceneGraphCatalog")) {
                catalogued.insert(row.first);
                q4pb::SceneGraphInfo info;
                const PersistenceManagerResult loaded =
                    store->LoadSceneGraphInfo(row.first, row.second, info, firm.first);
                EXPECT_TRUE(loaded.success) << loaded.reason.toStdString();
            }
        }
        for (const auto& row : Rows(master, "SELECT scene_graph_id, firm_id FROM SceneGraphDatabases"))
            EXPECT_TRUE(catalogued.contains(row.first))
                << "registered stream without a catalogued version: " << row.first.toString().toStdString();
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("Unpublished_*")}, QDir::Files), QStringList());
        ExpectEveryDatabaseWhole(folder);
    }
    EXPECT_GT(killedRuns, 3);
}
