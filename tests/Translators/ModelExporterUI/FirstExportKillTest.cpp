// A host killed during the first export of a file, at every commit the
// export makes (the stream's database being made, its lists, its header,
// the catalogue row, the master's rows), on a real cache through the
// exported C functions in a process of its own. The next session finds
// every database whole (integrity_check), no stream registered or
// catalogued whose version does not load, and no unpublished file left.
// Killed between a made database's publish and the registry's commit (of a
// first export or of a batch), the next session settles the publish and the
// next export of the file commits a version that loads.

#include "CInterfaceSessions.h"
#include "ConsoleOutput.h"
#include "TestKillSwitch.h"
#include "support/BusyWaits.h"
#include "support/ProcessState.h"

#include "GuidHelper.h"
#include "Msg_PersistenceManagerItemTransfer.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "SceneGraph.pb.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <signal.h>
#include <sys/stat.h>

#include <iostream>

using namespace CInterfaceSessions;

namespace {

const char* const kChild = "FIRST_EXPORT_KILL_CHILD";
// Set: the killed host stores a batch instead of exporting, of a new
// project ("own firm", "new firm": of a firm new to the cache, whose
// directory the batch makes too), a new stream of the cache's project
// ("... stream") or both ("... project and stream").
const char* const kBatchChild = "FIRST_EXPORT_KILL_BATCH";
// Set: the master refuses new rows of this registry table (the host is not
// killed then); with kInTransaction the batch runs inside a manager
// transaction.
const char* const kRefusedRows = "FIRST_EXPORT_KILL_REFUSED_ROWS";
const char* const kInTransaction = "FIRST_EXPORT_KILL_IN_TRANSACTION";
// Set: the cache has no directory of the user's firm yet, so that the
// first export makes it.
const char* const kWithoutFirmDirectory = "FIRST_EXPORT_KILL_WITHOUT_FIRM_DIRECTORY";

// Runs one statement on one of the cache's databases through a connection
// of its own.
bool ExecOnDatabase(const QString& managerFolder, const QString& file, const QString& statement)
{
    const QString name = QStringLiteral("kill-test-database");
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(managerFolder + QLatin1Char('/') + file);
        QSqlQuery query(db);
        done = db.open() && query.exec(statement);
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

bool ExecOnMaster(const QString& managerFolder, const QString& statement)
{
    return ExecOnDatabase(managerFolder, QStringLiteral("KIV_Master"), statement);
}

QString RefusingTrigger(const QString& table)
{
    return QStringLiteral("CREATE TRIGGER refuse_rows BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
        .arg(table);
}

void SendModel()
{
    std::cout << "stream: " << ToQUuid(getModelId()).toString().toStdString() << std::endl;
    for (uint32_t i = 0; i < 4; ++i) {
        Object(10 + i, 100 + i);
        Triangle(100 + i, i, 0);
    }
}

// The same objects with moved meshes: a new version on top of the first.
void SendChangedModel()
{
    for (uint32_t i = 0; i < 4; ++i) {
        Object(10 + i, 100 + i);
        Triangle(100 + i, i, 1);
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
    std::cout << "firm: " << cache->user.firmId.toString().toStdString() << std::endl;
    std::cout << "user: " << cache->user.userId.toString().toStdString() << std::endl;
    std::cout << "project: " << cache->projectId.toString().toStdString() << std::endl;
    if (!qEnvironmentVariableIsEmpty(kWithoutFirmDirectory)) {
        const QString folder = SessionCacheFolder::ManagerFolder(cache->cacheFolder);
        ASSERT_TRUE(ExecOnMaster(folder, QStringLiteral("DELETE FROM FirmDirectoryDatabases")));
        ASSERT_TRUE(QFile::remove(folder + QLatin1Char('/')
                                  + PersistenceManager_SQL::GetFirmDirectoryDatabaseName(cache->user.firmId)));
    }
    TestKillSwitch::InstallFromEnvironment();
    if (!qEnvironmentVariableIsEmpty(kRefusedRows))
        ASSERT_TRUE(ExecOnMaster(SessionCacheFolder::ManagerFolder(cache->cacheFolder),
                                 RefusingTrigger(qEnvironmentVariable(kRefusedRows))));
    if (qEnvironmentVariableIsEmpty(kBatchChild)) {
        const Outcome outcome = Export(QUuid(), SendModel);
        std::cout << "export ended: " << (outcome.committed ? "committed" : "refused") << std::endl;
        return;
    }
    // A batch that makes the databases of a project or a stream new to the
    // cache (and of their firm's directory).
    const QString mode = qEnvironmentVariable(kBatchChild);
    const bool ofAProject = !mode.endsWith(QLatin1String(" stream")) || mode.contains(QLatin1String("project"));
    const bool ofAStream = mode.endsWith(QLatin1String("stream"));
    const QUuid project = ofAProject ? QUuid::createUuid() : cache->projectId, version = QUuid::createUuid();
    const QUuid batchStream = QUuid::createUuid(), streamVersion = QUuid::createUuid();
    const User user = mode.startsWith(QLatin1String("new firm"))
                          ? User(QUuid::createUuid(), cache->user.userId, cache->user.name, cache->user.email, false)
                          : cache->user;
    std::cout << "batch firm: " << user.firmId.toString().toStdString() << std::endl;
    std::cout << "batch project: " << project.toString().toStdString() << std::endl;
    std::cout << "batch version: " << version.toString().toStdString() << std::endl;
    std::cout << "batch stream: " << (ofAStream ? batchStream : QUuid()).toString().toStdString() << std::endl;
    std::cout << "batch stream version: " << streamVersion.toString().toStdString() << std::endl;
    q4pb::Msg_PersistenceManagerItemTransferReply reply;
    if (ofAProject) {
        q4pb::PersistenceManagerItemPayload* payload = reply.add_item_payload();
        q4pb::PersistenceManagerItem* item = payload->mutable_item();
        item->set_type(q4pb::PersistenceManagerItem::PROJECT);
        GuidHelper::ToProto(project, item->mutable_id());
        GuidHelper::ToProto(version, item->mutable_version());
        GuidHelper::ToProto(project, item->mutable_project_id());
        q4pb::Project* message = payload->mutable_project();
        GuidHelper::ToProto(project, message->mutable_id());
        GuidHelper::ToProto(version, message->mutable_version());
        message->set_name("Batch Project");
        GuidHelper::ToProto(project, message->mutable_project_sg_link_set()->mutable_group_id());
        message->mutable_project_sg_link_set()->set_name("Batch Project");
        GuidHelper::ToProto(project, message->mutable_project_structure_node()->mutable_project_id());
        GuidHelper::ToProto(version, message->mutable_project_structure_node()->mutable_project_version());
    }
    if (ofAStream) {
        q4pb::PersistenceManagerItemPayload* payload = reply.add_item_payload();
        q4pb::PersistenceManagerItem* item = payload->mutable_item();
        item->set_type(q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO);
        GuidHelper::ToProto(batchStream, item->mutable_id());
        GuidHelper::ToProto(streamVersion, item->mutable_version());
        GuidHelper::ToProto(project, item->mutable_project_id());
        q4pb::SceneGraphInfo* info = payload->mutable_scene_graph_info();
        GuidHelper::ToProto(batchStream, info->mutable_id());
        GuidHelper::ToProto(streamVersion, info->mutable_version());
        GuidHelper::ToProto(QUuid(), info->mutable_previous_version());
        info->set_name("batch stream");
        GuidHelper::ToProto(QUuid(), info->mutable_created_by());
        info->set_source_file_name("batch.rvt");
    }
    PersistenceManager_SQL manager(SessionCacheFolder::ManagerFolder(cache->cacheFolder), false, QString(), false,
                                   nullptr);
    const bool inTransaction = !qEnvironmentVariableIsEmpty(kInTransaction);
    if (inTransaction)
        manager.startTransaction();
    const PersistenceManagerResult stored = manager.StorePMItemPayloads(reply, user, false);
    std::cout << "batch ended: " << (stored.success ? "stored" : stored.reason.toStdString()) << std::endl;
    if (inTransaction) {
        const bool committed = manager.commitTransaction();
        std::cout << "transaction ended: " << (committed ? "committed" : "refused") << std::endl;
    }
}

namespace {

struct KilledRun {
    bool killed = false;
    QString cacheFolder;
    QString output;
    // What the killed host printed after "<key>: ".
    QString Said(const QString& key) const
    {
        const int at = output.indexOf(key + QStringLiteral(": "));
        return at < 0 ? QString() : output.mid(at + key.size() + 2).section(QLatin1Char('\n'), 0, 0).trimmed();
    }
};

// Where the host is killed: in the `commit`-th commit of a database whose
// name starts with `prefix` ("*": any), counting only the commits made
// while a made database has its published and its temporary name when
// `onceLinked`; a batch instead of an export when `batch` is given (see
// kBatchChild).
// With `afterLink`, killed right after its afterLink-th link (of a made
// database's published name) instead.
KilledRun RunKilledHost(int commit, const QString& temporaryRoot, const QString& prefix = QStringLiteral("*"),
                        bool onceLinked = false, const char* batch = nullptr, int afterLink = 0,
                        const QProcessEnvironment& more = QProcessEnvironment())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(more);
    environment.insert(kChild, "1");
    environment.insert("TMPDIR", temporaryRoot);
    if (afterLink > 0) {
        environment.insert("LD_PRELOAD", QStringLiteral(KILL_AFTER_LINK_LIBRARY));
        environment.insert("KILL_AFTER_LINK", QString::number(afterLink));
        environment.insert("ASAN_OPTIONS", "verify_asan_link_order=0");
    } else {
        environment.insert("SCHEMA_UPDATE_TEST_KILL_IN_COMMIT", prefix);
        environment.insert("SCHEMA_UPDATE_TEST_KILL_IN_COMMIT_NUMBER", QString::number(commit));
    }
    if (onceLinked)
        environment.insert("SCHEMA_UPDATE_TEST_KILL_ONCE_LINKED", "1");
    if (batch)
        environment.insert(kBatchChild, QLatin1String(batch));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                  {QStringLiteral("--gtest_filter=Exports.FirstExportKilledHost")});
    EXPECT_TRUE(process.waitForStarted());
    process.waitForFinished(300000);
    KilledRun run;
    run.killed = process.exitStatus() == QProcess::CrashExit;
    run.output = QString::fromLocal8Bit(process.readAll());
    run.cacheFolder = run.Said(QStringLiteral("cache folder"));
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

// What the next session finds: no stream registered or catalogued whose
// version does not load, every catalogued stream registered, no temporary
// file of an ended maker, every database whole.
void ExpectCacheSound(PersistenceManager_SQL& manager, const QString& folder)
{
    SceneGraphPersistence* store = manager.GetSceneGraphPersistence();
    const QSqlDatabase master = manager.GetMasterDatabase().database;
    const QList<QPair<QUuid, QUuid>> firms = Rows(master, "SELECT firm_id, firm_id FROM FirmDirectoryDatabases");
    QSet<QUuid> catalogued;
    for (const auto& firm : firms) {
        const QSqlDatabase firmDb = manager.GetFirmDirectoryDatabase(firm.first).database;
        for (const auto& row : Rows(firmDb, "SELECT id, version FROM SceneGraphCatalog")) {
            catalogued.insert(row.first);
            q4pb::SceneGraphInfo info;
            const PersistenceManagerResult loaded = store->LoadSceneGraphInfo(row.first, row.second, info, firm.first);
            EXPECT_TRUE(loaded.success) << loaded.reason.toStdString();
            SceneGraphRootNode root;
            const PersistenceManagerResult tree =
                store->LoadSceneGraph(row.first, row.second, &root, firm.first, nullptr, nullptr);
            EXPECT_TRUE(tree.success) << tree.reason.toStdString();
        }
    }
    QSet<QUuid> registered;
    for (const auto& row : Rows(master, "SELECT scene_graph_id, firm_id FROM SceneGraphDatabases")) {
        registered.insert(row.first);
        EXPECT_TRUE(catalogued.contains(row.first))
            << "registered stream without a catalogued version: " << row.first.toString().toStdString();
        EXPECT_TRUE(firms.contains({row.second, row.second}))
            << "registered stream whose firm directory is not registered: " << row.first.toString().toStdString();
    }
    for (const QUuid& stream : catalogued)
        EXPECT_TRUE(registered.contains(stream))
            << "catalogued stream not registered: " << stream.toString().toStdString();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("Unpublished_*")}, QDir::Files), QStringList());
    ExpectEveryDatabaseWhole(folder);
}

// Whether a made database has its published and its temporary name.
bool AnyFileLinked(const QString& folder)
{
    for (const QString& file : QDir(folder).entryList(QDir::Files)) {
        struct stat status;
        if (::stat(QFile::encodeName(folder + QLatin1Char('/') + file).constData(), &status) == 0 &&
            status.st_nlink > 1)
            return true;
    }
    return false;
}

}  // namespace

// (A test of the fixture for its application object.)
// Also the first export of a firm the cache has no directory of yet.
TEST_F(Exports, AKilledFirstExportLeavesNoStreamThatDoesNotLoad)
{
    QTemporaryDir root;
    for (const bool firmDirectoryMade : {false, true}) {
    SCOPED_TRACE(firmDirectoryMade ? "the export makes the firm's directory" : "the firm's directory is there");
    QProcessEnvironment more;
    if (firmDirectoryMade)
        more.insert(kWithoutFirmDirectory, QStringLiteral("1"));
    int killedRuns = 0;
    for (int commit = 1; commit < 200; ++commit) {
        SCOPED_TRACE("killed in commit " + std::to_string(commit));
        const QString temporaryRoot = root.filePath(QString::number(commit) + (firmDirectoryMade ? "m" : ""));
        QDir().mkpath(temporaryRoot);
        const KilledRun run = RunKilledHost(commit, temporaryRoot, QStringLiteral("*"), false, nullptr, 0, more);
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
        ExpectCacheSound(manager, folder);
    }
    EXPECT_GT(killedRuns, 3);
    }
}

namespace {

// A host killed once a made database is published, before the registry's
// commit: in the firm directory's commit (which a kill leaves rolled back)
// or in the master's.
struct PublishKill {
    const char* name;
    const char* prefix;  // the database whose commit the kill hits
    const char* batch;   // a batch that makes a project instead of an export (see kBatchChild)
};

const PublishKill kPublishKills[] = {
    {"an export killed after the link, before the firm directory's commit", "FirmDirectory_", nullptr},
    {"an export killed after the firm directory's commit, before the master's", "KIV_Master", nullptr},
    {"a batch killed after its link, before the master's commit", "KIV_Master", "own firm"},
    {"a batch of a new firm killed after its links, before the master's commit", "KIV_Master", "new firm"},
};

}  // namespace

// The next session settles the interrupted publish; the next export of the
// file, by a host that names the stream it exported to, commits a version
// that loads.
TEST_F(Exports, AnInterruptedPublishIsSettledByTheNextSession)
{
    QTemporaryDir root;
    int row = 0;
    for (const PublishKill& kill : kPublishKills) [&] {
        SCOPED_TRACE(kill.name);
        const QString temporaryRoot = root.filePath(QString::number(++row));
        QDir().mkpath(temporaryRoot);
        const KilledRun run = RunKilledHost(1, temporaryRoot, QLatin1String(kill.prefix), true, kill.batch);
        ASSERT_TRUE(run.killed) << run.output.toStdString();
        ASSERT_FALSE(run.cacheFolder.isEmpty()) << run.output.toStdString();
        const QString folder = SessionCacheFolder::ManagerFolder(run.cacheFolder);
        // Killed in the window: the made database has both names.
        ASSERT_TRUE(AnyFileLinked(folder)) << run.output.toStdString();

        // The next session (of the same user, in the same project).
        const User user(QUuid(run.Said(QStringLiteral("firm"))), QUuid(run.Said(QStringLiteral("user"))),
                        QStringLiteral("Ann Tester"), QStringLiteral("ann@example.com"), false);
        {
            PersistenceManager_SQL manager(folder, false, QString(), false, nullptr);
            ExpectCacheSound(manager, folder);
            if (kill.batch) {
                // The batch's project is listed and its version loads.
                const QUuid project(run.Said(QStringLiteral("batch project")));
                const User batchUser(QUuid(run.Said(QStringLiteral("batch firm"))), user.userId, user.name,
                                     user.email, false);
                QList<QUuid> listed;
                ASSERT_TRUE(manager.GetProjectPersistence()->GetProjectIdsInFirm(listed, batchUser.firmId).success);
                EXPECT_TRUE(listed.contains(project));
                PersistenceManagerItemInfo item;
                item.type = q4pb::PersistenceManagerItem::PROJECT;
                item.id = project;
                item.version = QUuid(run.Said(QStringLiteral("batch version")));
                EXPECT_TRUE(manager.ContainsItem(item, batchUser));
                // So is the firm's directory.
                EXPECT_TRUE(Rows(manager.GetMasterDatabase().database,
                                 "SELECT firm_id, firm_id FROM FirmDirectoryDatabases")
                                .contains({batchUser.firmId, batchUser.firmId}));
                for (const QUuid& id : listed)
                    EXPECT_TRUE(manager.DatabaseFileExists(PersistenceManager_SQL::GetProjectDatabaseName(id)));
            }
        }

        // The next export of the file, in that cache.
        cache->cacheFolder = run.cacheFolder;
        cache->user = user;
        cache->projectId = QUuid(run.Said(QStringLiteral("project")));
        logPath = cache->cacheFolder + "logs/TESTER.log";
        reader = SessionCacheFolder::Open(cache->cacheFolder);
        stream = kill.batch ? QUuid() : QUuid(run.Said(QStringLiteral("stream")));
        QUuid previous, found;
        if (Store()->GetSceneGraphVersionsForSourceFile(cache->projectId, QStringLiteral("tower.rvt"), found,
                                                        previous, user.firmId) &&
            found != stream)
            previous = QUuid();
        const Outcome next = Export(previous, SendChangedModel);
        EXPECT_TRUE(next.committed) << Log().right(1500).toStdString();
        ASSERT_FALSE(next.version.isNull());
        QString name, author, file, note;
        QDateTime time;
        QUuid by, fingerprint;
        const PersistenceManagerResult listed = Store()->GetModelStreamRevisionInfo(
            stream, next.version, user.firmId, name, time, by, author, file, note, fingerprint);
        EXPECT_TRUE(listed.success) << listed.reason.toStdString();
        SceneGraphRootNode tree;
        const PersistenceManagerResult loaded =
            Store()->LoadSceneGraph(stream, next.version, &tree, user.firmId, nullptr, nullptr);
        EXPECT_TRUE(loaded.success) << loaded.reason.toStdString();
        deleteModelExporter();
        reader.reset();
        PersistenceManager_SQL after(folder, false, QString(), false, nullptr);
        ExpectCacheSound(after, folder);
    }();
}

namespace {

// A host whose registry rows the master refuses (a first export, or a batch
// that makes a project, plain or inside a manager transaction, of the
// cache's firm or of a new one).
struct RefusedRow {
    const char* name;
    const char* table;  // the registry table whose new rows the master refuses
    const char* batch;  // see kBatchChild; null: an export
    bool inTransaction;
};

const RefusedRow kRefusedRowCases[] = {
    {"a first export", "SceneGraphDatabases", nullptr, false},
    {"a batch", "ProjectDatabases", "own firm", false},
    {"a batch inside a manager transaction", "ProjectDatabases", "own firm", true},
    {"a batch of a new firm", "ProjectDatabases", "new firm", false},
    {"a batch of a new firm inside a manager transaction", "ProjectDatabases", "new firm", true},
};

}  // namespace

// A host whose published database's registry row the master refused, and
// which then ended: the database kept its temporary name, so the next
// session registers it with its catalogue row (before, the temporary name
// went at once and the database stayed catalogued and unlisted).
TEST_F(Exports, ARefusedRegistryRowIsWrittenByTheNextSession)
{
    QTemporaryDir root;
    int row = 0;
    for (const RefusedRow& c : kRefusedRowCases) [&] {
        SCOPED_TRACE(c.name);
        const QString temporaryRoot = root.filePath(QString::number(++row));
        QDir().mkpath(temporaryRoot);
        QProcessEnvironment more;
        more.insert(kRefusedRows, QLatin1String(c.table));
        if (c.inTransaction)
            more.insert(kInTransaction, QStringLiteral("1"));
        // (No commit number the host reaches: it is not killed.)
        const KilledRun run = RunKilledHost(100000, temporaryRoot, QStringLiteral("*"), false, c.batch, 0, more);
        ASSERT_FALSE(run.killed) << run.output.toStdString();
        ASSERT_FALSE(run.cacheFolder.isEmpty()) << run.output.toStdString();
        // What the host was told: the export or the batch (its manager
        // transaction) failed.
        EXPECT_TRUE(run.output.contains(c.batch ? (c.inTransaction ? QLatin1String("transaction ended: refused")
                                                                   : QLatin1String("batch ended: StorePMItemPayloads"))
                                                : QLatin1String("export ended: refused")))
            << run.output.toStdString();
        const QString folder = SessionCacheFolder::ManagerFolder(run.cacheFolder);
        ASSERT_TRUE(AnyFileLinked(folder)) << "the published database lost its temporary name";
        ASSERT_TRUE(ExecOnMaster(folder, QStringLiteral("DROP TRIGGER refuse_rows")));

        PersistenceManager_SQL manager(folder, false, QString(), false, nullptr);
        ExpectCacheSound(manager, folder);
        if (c.batch) {
            const QUuid firm(run.Said(QStringLiteral("batch firm")));
            QList<QUuid> listed;
            ASSERT_TRUE(manager.GetProjectPersistence()->GetProjectIdsInFirm(listed, firm).success);
            EXPECT_TRUE(listed.contains(QUuid(run.Said(QStringLiteral("batch project")))));
        } else {
            EXPECT_TRUE(Rows(manager.GetMasterDatabase().database,
                             "SELECT scene_graph_id, firm_id FROM SceneGraphDatabases")
                            .contains({QUuid(run.Said(QStringLiteral("stream"))),
                                       QUuid(run.Said(QStringLiteral("firm")))}));
        }
    }();
}

namespace {

std::vector<std::string> consoleLines;

// A table of the registry or the catalogue that a new manager's sweep
// cannot read: the master's or the firm directory's.
struct UnreadableTable {
    const char* table;
    bool inFirmDirectory;
    const char* logged;  // the start of the line that names the database
};

const UnreadableTable kUnreadableTables[] = {
    {"ProjectDatabases", false, "ERROR: unable to read the registry row of the published database "},
    {"ProjectCatalog", true, "ERROR: unable to read the catalogue row of "},
};

}  // namespace

// A registry or catalogue that cannot be read (its table gone) leaves an
// interrupted publish for a later session, logged with the reason SQLite
// gives.
TEST_F(Exports, AnUnreadableRegistryIsLoggedWithItsCause)
{
    QTemporaryDir root;
    int row = 0;
    for (const UnreadableTable& c : kUnreadableTables) [&] {
        SCOPED_TRACE(c.table);
        const QString temporaryRoot = root.filePath(QString::number(++row));
        QDir().mkpath(temporaryRoot);
        // The batch's registry row refused, so that the sweep reads the
        // registry and, finding no row, the catalogue.
        QProcessEnvironment more;
        more.insert(kRefusedRows, QLatin1String("ProjectDatabases"));
        const KilledRun run = RunKilledHost(100000, temporaryRoot, QStringLiteral("*"), false, "own firm", 0, more);
        ASSERT_FALSE(run.killed) << run.output.toStdString();
        ASSERT_FALSE(run.cacheFolder.isEmpty()) << run.output.toStdString();
        const QString folder = SessionCacheFolder::ManagerFolder(run.cacheFolder);
        ASSERT_TRUE(AnyFileLinked(folder));
        ASSERT_TRUE(ExecOnMaster(folder, QStringLiteral("DROP TRIGGER refuse_rows")));
        const QString file = c.inFirmDirectory ? PersistenceManager_SQL::GetFirmDirectoryDatabaseName(
                                                     QUuid(run.Said(QStringLiteral("batch firm"))))
                                               : QStringLiteral("KIV_Master");
        const QString table = QLatin1String(c.table);
        ASSERT_TRUE(ExecOnDatabase(folder, file, QStringLiteral("ALTER TABLE %1 RENAME TO %1Aside").arg(table)));
        consoleLines.clear();
        ConsoleOutput::SetSink([](const std::string& line) { consoleLines.push_back(line); });
        { PersistenceManager_SQL manager(folder, false, QString(), false, nullptr); }
        ConsoleOutput::SetSink(nullptr);
        const std::string named =
            c.logged
            + PersistenceManager_SQL::GetProjectDatabaseName(QUuid(run.Said(QStringLiteral("batch project")))).toStdString();
        const auto logged = std::find_if(consoleLines.begin(), consoleLines.end(),
                                         [&](const std::string& line) { return line.rfind(named, 0) == 0; });
        ASSERT_NE(logged, consoleLines.end());
        EXPECT_NE(logged->find("no such table: " + table.toStdString()), std::string::npos) << *logged;
        EXPECT_TRUE(AnyFileLinked(folder)) << "the published database lost its temporary name";

        ASSERT_TRUE(ExecOnDatabase(folder, file, QStringLiteral("ALTER TABLE %1Aside RENAME TO %1").arg(table)));
        PersistenceManager_SQL manager(folder, false, QString(), false, nullptr);
        ExpectCacheSound(manager, folder);
    }();
}

namespace {

// A file of the folder: its name, its inode and its number of names.
struct FileName {
    QString name;
    ino_t inode;
    nlink_t links;
    bool operator==(const FileName& o) const { return name == o.name && inode == o.inode && links == o.links; }
};

QList<FileName> Files(const QString& folder)
{
    QList<FileName> files;
    for (const QString& file : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        struct stat status;
        if (::stat(QFile::encodeName(folder + QLatin1Char('/') + file).constData(), &status) == 0)
            files.append({file, status.st_ino, status.st_nlink});
    }
    return files;
}

}  // namespace

// A host stopped (not killed) after its publish, in the firm directory's
// commit: another manager's start leaves its temporary and its published
// name as they are, and the host, continued, commits its export.
TEST_F(Exports, ALiveMakersPublishIsLeftToIt)
{
    QTemporaryDir root;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChild, "1");
    environment.insert("TMPDIR", root.path());
    environment.insert("SCHEMA_UPDATE_TEST_KILL_IN_COMMIT", "FirmDirectory_");
    environment.insert("SCHEMA_UPDATE_TEST_KILL_ONCE_LINKED", "1");
    environment.insert("SCHEMA_UPDATE_TEST_STOP_INSTEAD", "1");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                  {QStringLiteral("--gtest_filter=Exports.FirstExportKilledHost")});
    ASSERT_TRUE(process.waitForStarted());
    // Waits for the stop, not for a time.
    while (ProcessState(process.processId()) != 'T' && process.state() == QProcess::Running)
        process.waitForReadyRead(100);
    ASSERT_EQ(ProcessState(process.processId()), 'T') << process.readAll().toStdString();
    KilledRun run;
    run.output = QString::fromLocal8Bit(process.readAll());
    run.cacheFolder = run.Said(QStringLiteral("cache folder"));
    ASSERT_FALSE(run.cacheFolder.isEmpty()) << run.output.toStdString();
    const QString folder = SessionCacheFolder::ManagerFolder(run.cacheFolder);
    const QList<FileName> before = Files(folder);
    ASSERT_TRUE(AnyFileLinked(folder));
    {
        PersistenceManager_SQL another(folder, false, QString(), false, nullptr);
        EXPECT_EQ(Files(folder), before);
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGCONT);
    process.waitForFinished(300000);
    run.output += QString::fromLocal8Bit(process.readAll());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(run.output.contains(QLatin1String("export ended: committed"))) << run.output.toStdString();
    PersistenceManager_SQL next(folder, false, QString(), false, nullptr);
    ExpectCacheSound(next, folder);
}

// A stream catalogued whose registry row was lost (a first export made on a
// database already on disk, killed between the catalogue's commit and the
// master's): the stream's next commit registers it.
TEST_F(Exports, ACataloguedStreamWithoutItsRegistryRowIsRegisteredByItsNextCommit)
{
    const Outcome first = Export(QUuid(), SendModel);
    ASSERT_TRUE(first.committed) << Log().right(1500).toStdString();
    deleteModelExporter();
    const QString folder = SessionCacheFolder::ManagerFolder(cache->cacheFolder);
    {
        PersistenceManager_SQL manager(folder, false, QString(), false, nullptr);
        QSqlQuery drop(manager.GetMasterDatabase().database);
        ASSERT_TRUE(drop.exec("DELETE FROM SceneGraphDatabases WHERE scene_graph_id = '" + stream.toString() + "'"));
    }
    const Outcome next = Export(first.version, SendChangedModel);
    ASSERT_TRUE(next.committed) << Log().right(1500).toStdString();
    deleteModelExporter();
    reader.reset();
    PersistenceManager_SQL after(folder, false, QString(), false, nullptr);
    EXPECT_EQ(Rows(after.GetMasterDatabase().database,
                   "SELECT scene_graph_id, firm_id FROM SceneGraphDatabases"),
              (QList<QPair<QUuid, QUuid>>{{stream, cache->user.firmId}}));
    ExpectCacheSound(after, folder);
}

// Temporary names that an ended maker could not have left as they are
// (a symbolic link to a registered database; a second name of it naming
// another firm) change no registry row; the names are removed.
TEST_F(Exports, TemporaryNamesOfOtherFilesChangeNoRegistryRow)
{
    const Outcome first = Export(QUuid(), SendModel);
    ASSERT_TRUE(first.committed) << Log().right(1500).toStdString();
    deleteModelExporter();
    reader.reset();
    const QString folder = SessionCacheFolder::ManagerFolder(cache->cacheFolder);
    const QString registry = QStringLiteral("SELECT project_id, firm_id FROM ProjectDatabases");
    QList<QPair<QUuid, QUuid>> before;
    {
        PersistenceManager_SQL manager(folder, false, QString(), false, nullptr);
        before = Rows(manager.GetMasterDatabase().database, registry);
    }
    ASSERT_TRUE(before.contains({cache->projectId, cache->user.firmId}));
    const QString otherFirm = PersistenceManager_SQL::IdText(QUuid::createUuid());
    // A process id above any the kernel gives: its maker has ended.
    const QString prefix = QStringLiteral("Unpublished_999999999_");
    for (const QString& fileName : {PersistenceManager_SQL::GetProjectDatabaseName(cache->projectId),
                                    PersistenceManager_SQL::GetSceneGraphDatabaseName(stream)}) {
        const QString symbolic = prefix + "1_" + otherFirm + '_' + fileName;
        const QString hard = prefix + "2_" + otherFirm + '_' + fileName;
        ASSERT_TRUE(QFile::link(folder + '/' + fileName, folder + '/' + symbolic));
        ASSERT_EQ(::link(QFile::encodeName(folder + '/' + fileName).constData(),
                         QFile::encodeName(folder + '/' + hard).constData()),
                  0);
    }
    PersistenceManager_SQL manager(folder, false, QString(), false, nullptr);
    EXPECT_EQ(Rows(manager.GetMasterDatabase().database, registry), before);
    EXPECT_EQ(Rows(manager.GetMasterDatabase().database, "SELECT scene_graph_id, firm_id FROM SceneGraphDatabases"),
              (QList<QPair<QUuid, QUuid>>{{stream, cache->user.firmId}}));
    EXPECT_TRUE(QFile::exists(folder + '/' + PersistenceManager_SQL::GetProjectDatabaseName(cache->projectId)));
    ExpectCacheSound(manager, folder);
}

namespace {

// Every project the master lists in the batch's firm has its file, its
// catalogue row and a registered firm directory; every project the
// catalogue lists is listed.
void ExpectProjectsListedWhole(PersistenceManager_SQL& manager, const QUuid& firm)
{
    QList<QUuid> listed;
    ASSERT_TRUE(manager.GetProjectPersistence()->GetProjectIdsInFirm(listed, firm).success);
    const bool directory = Rows(manager.GetMasterDatabase().database,
                                "SELECT firm_id, firm_id FROM FirmDirectoryDatabases")
                               .contains({firm, firm});
    QSet<QUuid> catalogued;
    for (const auto& row : Rows(manager.GetFirmDirectoryDatabase(firm).database, "SELECT id, version FROM ProjectCatalog"))
        catalogued.insert(row.first);
    for (const QUuid& project : listed) {
        EXPECT_TRUE(manager.DatabaseFileExists(PersistenceManager_SQL::GetProjectDatabaseName(project)))
            << "listed project without its file: " << project.toString().toStdString();
        EXPECT_TRUE(catalogued.contains(project))
            << "listed project without its catalogue row: " << project.toString().toStdString();
        EXPECT_TRUE(directory) << "listed project of a firm without a registered directory";
    }
    for (const QUuid& project : catalogued)
        EXPECT_TRUE(listed.contains(project))
            << "catalogued project not listed: " << project.toString().toStdString();
}

}  // namespace

// A batch that makes databases (a project's, a stream's, a new firm's
// directory) killed at each of its commits, then right after each of its
// links: the next session finds every database whole, no temporary name,
// and nothing listed without what lists it: no stream or project
// registered without its catalogue row, none catalogued and not
// registered, no project of a firm whose directory is not registered.
TEST_F(Exports, ABatchKilledAtAnyCommitOrBetweenItsLinksLeavesNothingHalfListed)
{
    const char* const batches[] = {"own firm",        "own firm stream", "own firm project and stream",
                                   "new firm",        "new firm stream", "new firm project and stream"};
    QTemporaryDir root;
    int row = 0;
    for (const char* batch : batches) {
        for (const bool betweenLinks : {false, true}) {
            for (int at = 1;; ++at) {
                SCOPED_TRACE(std::string(batch) + (betweenLinks ? ", killed after link " : ", killed in commit ") +
                             std::to_string(at));
                const QString temporaryRoot = root.filePath(QString::number(++row));
                QDir().mkpath(temporaryRoot);
                const KilledRun run = betweenLinks ? RunKilledHost(0, temporaryRoot, QString(), false, batch, at)
                                                   : RunKilledHost(at, temporaryRoot, QStringLiteral("*"), false, batch);
                ASSERT_FALSE(run.cacheFolder.isEmpty()) << run.output.toStdString();
                if (!run.killed) {
                    EXPECT_EQ(run.Said(QStringLiteral("batch ended")), QStringLiteral("stored"));
                    break;
                }
                const QString folder = SessionCacheFolder::ManagerFolder(run.cacheFolder);
                PersistenceManager_SQL next(folder, false, QString(), false, nullptr);
                ExpectCacheSound(next, folder);
                ExpectProjectsListedWhole(next, QUuid(run.Said(QStringLiteral("batch firm"))));
                ASSERT_LT(at, 40) << "the batch was never let finish";
            }
        }
    }
}

// A new manager while another connection holds a database the settling
// reads or writes (the master's write lock: a thread inside a manager
// transaction that has written the master; the firm directory's
// exclusive lock: a writer in its commit) waits for neither and does not
// settle an interrupted publish (it keeps the temporary name); the next
// manager after the lock settles it.
TEST_F(Exports, AnInterruptedPublishWaitsForADatabaseNobodyHolds)
{
    struct Held {
        const char* database;
        const char* lock;
    };
    const Held rows[] = {{"master", "BEGIN IMMEDIATE"}, {"firm directory", "BEGIN EXCLUSIVE"}};
    QTemporaryDir root;
    int row = 0;
    for (const Held& held : rows) {
        SCOPED_TRACE(held.database);
        const QString temporaryRoot = root.filePath(QString::number(++row));
        QDir().mkpath(temporaryRoot);
        const KilledRun run = RunKilledHost(1, temporaryRoot, QStringLiteral("KIV_Master"), true, "own firm");
        ASSERT_TRUE(run.killed) << run.output.toStdString();
        const QString folder = SessionCacheFolder::ManagerFolder(run.cacheFolder);
        ASSERT_TRUE(AnyFileLinked(folder));
        const QUuid firm(run.Said(QStringLiteral("batch firm")));
        const QUuid project(run.Said(QStringLiteral("batch project")));
        auto listed = [&](PersistenceManager_SQL& manager) {
            QList<QUuid> projects;
            manager.GetProjectPersistence()->GetProjectIdsInFirm(projects, firm);
            return projects.contains(project);
        };
        {
            const QString name = QStringLiteral("lock-holder");
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            holder.setDatabaseName(folder + QLatin1Char('/') +
                                   (QLatin1String(held.database) == QLatin1String("master")
                                        ? QStringLiteral("KIV_Master")
                                        : PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firm)));
            ASSERT_TRUE(holder.open());
            QSqlQuery lock(holder);
            ASSERT_TRUE(lock.exec(QLatin1String(held.lock)));
            {
                const BusyWaits::Counted counted;
                {
                    PersistenceManager_SQL start(folder, false, QString(), false, nullptr);
                }
                EXPECT_EQ(counted.sleeps(), 0) << "the start waited for the held database";
            }
            EXPECT_FALSE(QDir(folder).entryList({QStringLiteral("Unpublished_*")}, QDir::Files).isEmpty());
            ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
            lock.finish();
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
        PersistenceManager_SQL next(folder, false, QString(), false, nullptr);
        EXPECT_TRUE(listed(next));
        ExpectCacheSound(next, folder);
        ExpectProjectsListedWhole(next, firm);
    }
}
