// The databases a batch of item payloads makes, seen by everyone else on
// real files: another manager over the same folder and another process
// that open the batch's new project while the batch runs never share the
// batch's file, so a batch that then fails takes nothing of theirs (their
// later writes succeed, what they stored stays stored and listed); a batch
// whose new database another writer made meanwhile fails and leaves that
// database as its writer left it; a thread that holds the master's write
// lock inside its manager transaction never stalls a failing batch, and no
// project is listed without its file or its catalogue row.

#include <condition_variable>
#include <functional>
#include <memory>
#include <utility>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "GuidHelper.h"
#include "Msg_PersistenceManagerItemTransfer.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "PersistenceManagerListener.h"
#include "Project.pb.h"
#include "SqliteHandle.h"
#include "support/BusyWaits.h"
#include "ProjectPersistence.h"
#include "BatchTestSupport.h"
#include "StoresTestSupport.h"

using namespace BatchTest;
using namespace StoresTest;
using Item = q4pb::PersistenceManagerItem;
using Payload = q4pb::PersistenceManagerItemPayload;
using Reply = q4pb::Msg_PersistenceManagerItemTransferReply;
// Another manager over a cache folder that is there already.
using FolderCache = SceneGraphPersistenceTest::Cache;

namespace {

PersistenceManagerResult StoreVersion(PersistenceManager_SQL& manager, const QUuid& project, const QUuid& version,
                                      const User& user)
{
    return manager.GetProjectPersistence()->StoreProject(project, version, ProjectMessage(project, version), user,
                                                         false, false);
}

// A project diff list of the project: it writes the project's database
// alone, so a peer's store (which writes the firm's catalogue too) never
// waits for the batch.
Payload DiffListPayload(const QUuid& project, const QUuid& version)
{
    Payload p;
    Item* item = p.mutable_item();
    item->set_type(Item::PROJECT_DIFF_LIST);
    GuidHelper::ToProto(project, item->mutable_id());
    GuidHelper::ToProto(version, item->mutable_version());
    GuidHelper::ToProto(project, item->mutable_project_id());
    item->set_sequence_num(0);
    p.set_raw_payload("diffs");
    return p;
}

bool HoldsDiffList(PersistenceManager_SQL& manager, const QUuid& project, const QUuid& version, const User& user)
{
    PersistenceManagerItemInfo item;
    item.type = Item::PROJECT_DIFF_LIST;
    item.id = project;
    item.version = version;
    item.project_id = project;
    item.sequence_num = 0;
    return manager.ContainsItem(item, user);
}

// A payload of no known type: its store fails and it writes nothing.
Payload FailingPayload()
{
    Payload p;
    p.mutable_item()->set_type(Item::UNKNOWN);
    return p;
}

QStringList UnpublishedFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("Unpublished_*")}, QDir::Files);
}

// Every project the master lists for the firm has its file.
void ExpectEveryListedProjectHasItsFile(const FolderCache& cache, const QUuid& firmId)
{
    QList<QUuid> ids;
    ASSERT_TRUE(cache.manager->GetProjectPersistence()->GetProjectIdsInFirm(ids, firmId).success);
    for (const QUuid& id : ids)
        EXPECT_TRUE(cache.manager->DatabaseFileExists(PersistenceManager_SQL::GetProjectDatabaseName(id)))
            << id.toString().toStdString();
}

// What a peer does with the batch's new project while the batch runs.
enum class Peer { SecondManager, SecondProcess };

const char* const kPeerFolder = "MADE_DBS_PEER_FOLDER";
const char* const kPeerFirm = "MADE_DBS_PEER_FIRM";
const char* const kPeerProject = "MADE_DBS_PEER_PROJECT";
const char* const kPeerVersions = "MADE_DBS_PEER_VERSIONS";

}  // namespace

// The peer process: stores the first version into the project (making it
// if need be), says so, waits for a line, stores the second, says so.
TEST(MadeDatabasePeers, PeerProcess)
{
    if (qEnvironmentVariableIsEmpty(kPeerFolder))
        GTEST_SKIP() << "run by PeersKeepWhatTheyStored";
    FolderCache cache(qEnvironmentVariable(kPeerFolder));
    const User user(QUuid::fromString(qEnvironmentVariable(kPeerFirm)), QUuid::createUuid(), QStringLiteral("Peer"),
                    QStringLiteral("peer@example.com"), false);
    const QUuid project = QUuid::fromString(qEnvironmentVariable(kPeerProject));
    const QStringList versions = qEnvironmentVariable(kPeerVersions).split(QLatin1Char(','));
    for (const QString& version : versions) {
        const PersistenceManagerResult stored = StoreVersion(*cache.manager, project, QUuid::fromString(version), user);
        std::cout << "peer stored " << version.toStdString() << ": "
                  << (stored.success ? std::string("ok") : Why(stored)) << std::endl;
        if (version != versions.last()) {
            std::string line;
            std::getline(std::cin, line);
        }
    }
}

namespace {

// The peer process's next line, "" when it ended first.
QString NextLine(QProcess& process)
{
    while (!process.canReadLine())
        if (!process.waitForReadyRead(120000))
            return QString();
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

struct PeerCase {
    const char* name;
    Peer peer;
    bool batchFails;  // else the batch would succeed but for the peer's file
    bool inTransaction;
};

const PeerCase kPeerCases[] = {
    {"a second manager, the batch fails", Peer::SecondManager, true, false},
    {"a second manager, the batch fails inside a manager transaction", Peer::SecondManager, true, true},
    {"a second manager, a good batch finds the project made", Peer::SecondManager, false, false},
    {"a second manager, a good batch in a transaction finds the project made", Peer::SecondManager, false, true},
    {"a second process, the batch fails", Peer::SecondProcess, true, false},
    {"a second process, a good batch finds the project made", Peer::SecondProcess, false, false},
};

}  // namespace

// While the batch holds its new project, a peer opens that project and
// stores a version; after the batch ends the peer stores another. Both of
// the peer's stores succeed and both versions stay, listed with their file;
// the batch's own version is nowhere and no temporary file is left.
TEST(MadeDatabasePeers, PeersKeepWhatTheyStored)
{
    for (const PeerCase& c : kPeerCases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        ASSERT_TRUE(StoreVersion(*cache.manager, QUuid::createUuid(), QUuid::createUuid(), cache.user).success);
        const QUuid project = QUuid::createUuid(), batchVersion = QUuid::createUuid();
        const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
        Reply reply;
        *reply.add_item_payload() = DiffListPayload(project, batchVersion);
        if (c.batchFails)
            *reply.add_item_payload() = FailingPayload();

        std::unique_ptr<FolderCache> manager;
        QProcess process;
        PersistenceManagerResult peerFirst{false, QStringLiteral("not run")};
        AfterLastPayload hook(cache.manager.get(), [&] {
            if (c.peer == Peer::SecondManager) {
                // Its own thread, as another session's manager would be.
                std::thread([&] {
                    manager = std::make_unique<FolderCache>(cache.folder());
                    peerFirst = StoreVersion(*manager->manager, project, first, cache.user);
                }).join();
                return;
            }
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(kPeerFolder, cache.folder());
            environment.insert(kPeerFirm, cache.firmId.toString());
            environment.insert(kPeerProject, project.toString());
            environment.insert(kPeerVersions, first.toString() + QLatin1Char(',') + second.toString());
            process.setProcessEnvironment(environment);
            process.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--gtest_filter=MadeDatabasePeers.PeerProcess")});
            ASSERT_TRUE(process.waitForStarted());
            QString line;
            while (!(line = NextLine(process)).isEmpty() && !line.startsWith(QLatin1String("peer stored"))) {
            }
            peerFirst = {line.endsWith(QLatin1String(": ok")), line};
        });

        ::testing::internal::CaptureStdout();
        if (c.inTransaction)
            cache.manager->startTransaction();
        PersistenceManagerResult result = cache.manager->StorePMItemPayloads(reply, cache.user, true);
        if (c.inTransaction && !cache.manager->commitTransaction())
            result = {false, QStringLiteral("the transaction did not commit")};
        ::testing::internal::GetCapturedStdout();

        EXPECT_FALSE(result.success);
        EXPECT_TRUE(peerFirst.success) << Why(peerFirst);
        PersistenceManagerResult peerSecond{false, QStringLiteral("not run")};
        if (c.peer == Peer::SecondManager) {
            std::thread([&] {
                peerSecond = StoreVersion(*manager->manager, project, second, cache.user);
                manager.reset();
            }).join();
        } else {
            process.write("go\n");
            const QString line = NextLine(process);
            peerSecond = {line.endsWith(QLatin1String(": ok")), line};
            process.waitForFinished(120000);
        }
        EXPECT_TRUE(peerSecond.success) << Why(peerSecond);

        // What a new session finds.
        FolderCache later(cache.folder());
        ProjectPersistence* projects = later.manager->GetProjectPersistence();
        EXPECT_TRUE(projects->ContainsProject(project, first, cache.user));
        EXPECT_TRUE(projects->ContainsProject(project, second, cache.user));
        EXPECT_FALSE(HoldsDiffList(*later.manager, project, batchVersion, cache.user));
        QList<QUuid> listed;
        ASSERT_TRUE(projects->GetProjectIdsInFirm(listed, cache.firmId).success);
        EXPECT_TRUE(listed.contains(project));
        EXPECT_EQ(listed.size(), 2);
        ExpectEveryListedProjectHasItsFile(later, cache.firmId);
        EXPECT_EQ(UnpublishedFiles(cache.folder()), QStringList());
    }
}

namespace {

// Fails every commit of the connection it is set on, running its action
// first (once): the master's commit fails after the batch published.
int FailCommit(void* action)
{
    auto* run = static_cast<std::function<void()>*>(action);
    if (*run)
        std::exchange(*run, nullptr)();
    return 1;
}

struct PublishCase {
    const char* name;
    // Else the master's commit of the registry rows fails after a peer
    // wrote into the first published database.
    bool peerMakesSecond;
};

const PublishCase kPublishCases[] = {
    {"the registry rows fail to commit after a peer wrote into the published database", false},
    {"a peer made the batch's second database meanwhile", true},
};

}  // namespace

// Once a batch has published a database under its own name, anyone may
// open it and commit to it: the name stays whatever fails after it, so the
// peer's write and the batch's own stores stay, and the batch says so.
TEST(MadeDatabasePeers, APublishedDatabaseStays)
{
    for (const PublishCase& c : kPublishCases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        ASSERT_TRUE(StoreVersion(*cache.manager, QUuid::createUuid(), QUuid::createUuid(), cache.user).success);
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        const QUuid batchVersion = QUuid::createUuid(), peerVersion = QUuid::createUuid();
        Reply reply;
        *reply.add_item_payload() = DiffListPayload(a, batchVersion);
        if (c.peerMakesSecond)
            *reply.add_item_payload() = DiffListPayload(b, batchVersion);
        Reply peerReply;
        *peerReply.add_item_payload() = DiffListPayload(c.peerMakesSecond ? b : a, peerVersion);

        std::unique_ptr<FolderCache> peer;
        std::thread([&] { peer = std::make_unique<FolderCache>(cache.folder()); }).join();
        PersistenceManagerResult peerResult{false, QStringLiteral("not run")};
        // Its own thread, as another session's manager would be.
        auto peerStores = [&] {
            std::thread([&] { peerResult = peer->manager->StorePMItemPayloads(peerReply, cache.user, false); })
                .join();
        };
        std::function<void()> beforeFailing = peerStores;
        sqlite3* const master = SqliteHandle(cache.manager->GetMasterDatabase().database);
        ASSERT_NE(master, nullptr);
        AfterLastPayload hook(cache.manager.get(), [&] {
            if (c.peerMakesSecond)
                peerStores();
            else
                sqlite3_commit_hook(master, &FailCommit, &beforeFailing);
        });

        ::testing::internal::CaptureStdout();
        const PersistenceManagerResult result = cache.manager->StorePMItemPayloads(reply, cache.user, true);
        sqlite3_commit_hook(master, nullptr, nullptr);
        ::testing::internal::GetCapturedStdout();
        std::thread([&] { peer.reset(); }).join();

        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.reason.contains(QLatin1String("kept"))) << Why(result);
        EXPECT_TRUE(peerResult.success) << Why(peerResult);
        FolderCache later(cache.folder());
        EXPECT_TRUE(later.manager->DatabaseFileExists(PersistenceManager_SQL::GetProjectDatabaseName(a)));
        EXPECT_TRUE(HoldsDiffList(*later.manager, a, batchVersion, cache.user));
        EXPECT_TRUE(HoldsDiffList(*later.manager, c.peerMakesSecond ? b : a, peerVersion, cache.user));
        if (c.peerMakesSecond)
            EXPECT_FALSE(HoldsDiffList(*later.manager, b, batchVersion, cache.user));
        ExpectEveryListedProjectHasItsFile(later, cache.firmId);
        // A database whose registry row did not commit keeps its temporary
        // name, for the next manager's start (once this maker has ended).
        const QStringList unpublished = UnpublishedFiles(cache.folder());
        if (c.peerMakesSecond) {
            EXPECT_EQ(unpublished, QStringList());
        } else {
            ASSERT_EQ(unpublished.size(), 1);
            EXPECT_TRUE(unpublished[0].endsWith(PersistenceManager_SQL::GetProjectDatabaseName(a)))
                << unpublished[0].toStdString();
        }
    }
}

namespace {

struct CatalogueCase {
    const char* name;
    // Else the batch's new project is of the cache's firm, whose
    // directory's commit fails after the publish: another connection reads
    // the directory, and the batch's connection does not wait for it.
    bool newFirmMadeMeanwhile;
};

// A connection of its own reading a database file, holding its shared lock
// until it goes.
struct Reader {
    explicit Reader(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        EXPECT_TRUE(db.open() && query.exec(QStringLiteral("BEGIN"))
                    && query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) && query.next());
    }
    ~Reader()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    const QString name = QStringLiteral("reader of the firm directory");
};

const CatalogueCase kCatalogueCases[] = {
    {"the firm directory's commit fails after the project was published", false},
    {"a peer made the new firm's directory meanwhile", true},
};

// How the batch is sent again.
enum class Resend { Plain, InAManagerTransaction, WhileTheMasterRefusesItsRow };

const std::pair<Resend, const char*> kResends[] = {
    {Resend::Plain, "sent again"},
    {Resend::InAManagerTransaction, "sent again inside a manager transaction"},
    {Resend::WhileTheMasterRefusesItsRow, "sent again while the master refuses its registry row, then once more"},
};

// Whether the master registers the project, and the firm's catalogue lists it.
bool Registered(PersistenceManager_SQL& manager, const QUuid& firm, const QUuid& project)
{
    QList<QUuid> ids;
    return manager.GetProjectPersistence()->GetProjectIdsInFirm(ids, firm).success && ids.contains(project);
}

bool Catalogued(PersistenceManager_SQL& manager, const QUuid& firm, const QUuid& project)
{
    return Cell(manager.GetFirmDirectoryDatabase(firm).database,
                QStringLiteral("SELECT count(*) FROM ProjectCatalog WHERE id = '%1'").arg(project.toString()))
        == QLatin1String("1");
}

}  // namespace

// A project a batch published is registered only once its catalogue row is
// in: a batch whose catalogue rows did not commit (or went into a firm
// directory it could not publish) leaves its project on disk, unlisted, and
// the same batch sent again lists it (plain or inside a manager
// transaction); one whose registry row the master refuses then says so.
TEST(MadeDatabasePeers, APublishedProjectIsListedOnlyWithItsCatalogueRow)
{
    for (const auto& [resend, resendName] : kResends)
    for (const CatalogueCase& c : kCatalogueCases) {
        SCOPED_TRACE(std::string(c.name) + ", " + resendName);
        Cache cache;
        ASSERT_TRUE(StoreVersion(*cache.manager, QUuid::createUuid(), QUuid::createUuid(), cache.user).success);
        User user = cache.user;
        if (c.newFirmMadeMeanwhile)
            user = User(QUuid::createUuid(), user.userId, user.name, user.email, false);
        const QUuid project = QUuid::createUuid(), version = QUuid::createUuid();
        Reply reply;
        *reply.add_item_payload() = ProjectPayload(project, version);

        std::unique_ptr<FolderCache> peer;
        std::thread([&] { peer = std::make_unique<FolderCache>(cache.folder()); }).join();
        PersistenceManagerResult peerResult{true, QString()};
        sqlite3* directory = nullptr;
        std::unique_ptr<Reader> reader;
        AfterLastPayload hook(cache.manager.get(), [&] {
            if (c.newFirmMadeMeanwhile) {
                std::thread([&] {
                    peerResult = StoreVersion(*peer->manager, QUuid::createUuid(), QUuid::createUuid(), user);
                }).join();
                return;
            }
            directory = SqliteHandle(cache.manager->GetFirmDirectoryDatabase(user.firmId).database);
            ASSERT_NE(directory, nullptr);
            sqlite3_busy_timeout(directory, 0);
            reader = std::make_unique<Reader>(cache.folder() + QLatin1Char('/')
                                              + PersistenceManager_SQL::GetFirmDirectoryDatabaseName(user.firmId));
        });
        ::testing::internal::CaptureStdout();
        const PersistenceManagerResult result = cache.manager->StorePMItemPayloads(reply, user, true);
        reader.reset();
        if (directory)
            sqlite3_busy_timeout(directory, kBusyTimeoutMs);
        ::testing::internal::GetCapturedStdout();
        std::thread([&] { peer.reset(); }).join();
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.reason.contains(c.newFirmMadeMeanwhile ? QLatin1String("kept")
                                                                  : QLatin1String("unable to commit")))
            << Why(result);
        EXPECT_TRUE(peerResult.success) << Why(peerResult);
        {
            FolderCache later(cache.folder());
            EXPECT_TRUE(later.manager->DatabaseFileExists(PersistenceManager_SQL::GetProjectDatabaseName(project)));
            EXPECT_FALSE(Catalogued(*later.manager, user.firmId, project));
            EXPECT_FALSE(Registered(*later.manager, user.firmId, project));
        }

        if (resend == Resend::WhileTheMasterRefusesItsRow) {
            Exec(cache.masterDb(), QStringLiteral("CREATE TRIGGER refuse_rows BEFORE INSERT ON ProjectDatabases "
                                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
            ::testing::internal::CaptureStdout();
            const PersistenceManagerResult refused = cache.manager->StorePMItemPayloads(reply, user, false);
            ::testing::internal::GetCapturedStdout();
            Exec(cache.masterDb(), QStringLiteral("DROP TRIGGER refuse_rows"));
            EXPECT_FALSE(refused.success) << "a batch whose project stays unlisted answered success";
            EXPECT_TRUE(refused.reason.contains(PersistenceManager_SQL::GetProjectDatabaseName(project)))
                << Why(refused);
            EXPECT_FALSE(Registered(*cache.manager, user.firmId, project));
        }
        const bool inTransaction = resend == Resend::InAManagerTransaction;
        if (inTransaction)
            cache.manager->startTransaction();
        const PersistenceManagerResult again = cache.manager->StorePMItemPayloads(reply, user, false);
        EXPECT_TRUE(again.success) << Why(again);
        if (inTransaction)
            EXPECT_TRUE(cache.manager->commitTransaction());
        FolderCache later(cache.folder());
        EXPECT_TRUE(Catalogued(*later.manager, user.firmId, project));
        EXPECT_TRUE(Registered(*later.manager, user.firmId, project));
        ExpectEveryListedProjectHasItsFile(later, user.firmId);
        EXPECT_EQ(UnpublishedFiles(cache.folder()), QStringList());
    }
}

namespace {

// Fails the first commit of the connection it is set on.
int FailFirstCommit(void* failed)
{
    return std::exchange(*static_cast<bool*>(failed), true) ? 0 : 1;
}

}  // namespace

// A manager transaction whose master fails to commit after the batch's
// project was published and its catalogue row committed: the transaction
// answers false, and the project its catalogue lists is registered (as a
// plain batch's failed commit does), not left catalogued and unlisted.
TEST(MadeDatabasePeers, AManagerTransactionsFailedMasterCommitLeavesNothingCataloguedUnlisted)
{
    Cache cache;
    ASSERT_TRUE(StoreVersion(*cache.manager, QUuid::createUuid(), QUuid::createUuid(), cache.user).success);
    const QUuid project = QUuid::createUuid();
    Reply reply;
    *reply.add_item_payload() = ProjectPayload(project, QUuid::createUuid());
    sqlite3* const master = SqliteHandle(cache.manager->GetMasterDatabase().database);
    ASSERT_NE(master, nullptr);
    bool failed = false;
    ::testing::internal::CaptureStdout();
    cache.manager->startTransaction();
    // The transaction writes the master, so that the master's own commit
    // is the one that fails.
    ASSERT_TRUE(cache.manager->SetGenericLookupValue(QStringLiteral("any"), QStringLiteral("test"),
                                                     QStringLiteral("1"))
                    .success);
    const PersistenceManagerResult stored = cache.manager->StorePMItemPayloads(reply, cache.user, false);
    sqlite3_commit_hook(master, &FailFirstCommit, &failed);
    const bool committed = cache.manager->commitTransaction();
    sqlite3_commit_hook(master, nullptr, nullptr);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(stored.success) << Why(stored);
    EXPECT_TRUE(failed) << "the master's commit was never tried";
    EXPECT_FALSE(committed);
    FolderCache later(cache.folder());
    EXPECT_TRUE(Catalogued(*later.manager, cache.firmId, project));
    EXPECT_TRUE(Registered(*later.manager, cache.firmId, project));
    ExpectEveryListedProjectHasItsFile(later, cache.firmId);
    EXPECT_EQ(UnpublishedFiles(cache.folder()), QStringList());
}

// A batch into projects that are there already, plain or inside a manager
// transaction, while another connection holds the master exclusively: the
// registration of its existing targets waits for nothing (it read each
// target's registry row with the 60 s busy timeout), and the batch and the
// transaction answer true.
TEST(MadeDatabasePeers, ABatchIntoExistingProjectsNeverWaitsOnAHeldMaster)
{
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "inside a manager transaction" : "plain");
        Cache cache;
        Reply reply;
        for (int k = 0; k < 3; ++k) {
            const QUuid project = QUuid::createUuid();
            ASSERT_TRUE(StoreVersion(*cache.manager, project, QUuid::createUuid(), cache.user).success);
            *reply.add_item_payload() = DiffListPayload(project, QUuid::createUuid());
        }
        ::testing::internal::CaptureStdout();
        const BusyWaits::Counted counted;
        int waits = -1;
        PersistenceManagerResult stored{false, QStringLiteral("not run")};
        bool committed = false;
        // Another manager, in a thread of its own, so that every connection
        // of the batch is made while the waits are counted; the master is
        // held once the manager has started.
        std::thread([&] {
            FolderCache other(cache.folder());
            const QString name = QStringLiteral("master holder");
            {
                QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                holder.setDatabaseName(cache.folder() + QStringLiteral("/KIV_Master"));
                QSqlQuery lock(holder);
                if (holder.open() && lock.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
                    const int before = counted.sleeps();
                    if (inTransaction)
                        other.manager->startTransaction();
                    stored = other.manager->StorePMItemPayloads(reply, cache.user, false);
                    committed = !inTransaction || other.manager->commitTransaction();
                    waits = counted.sleeps() - before;
                    lock.exec(QStringLiteral("ROLLBACK"));
                }
                lock.finish();
                holder.close();
            }
            QSqlDatabase::removeDatabase(name);
        }).join();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(waits, 0) << "the batch waited for the held master (or the master was not held)";
        EXPECT_TRUE(stored.success) << Why(stored);
        EXPECT_TRUE(committed);
        ExpectEveryListedProjectHasItsFile(cache, cache.firmId);
    }
}

// A batch into a project on disk whose registry row is missing (as an
// interrupted batch leaves it), or of a project it makes, while another
// connection writes the master for a while: the row waits for the master
// as any write does, and the batch answers true with the project listed.
TEST(MadeDatabasePeers, AMissingRegistryRowWaitsForAMasterBeingWritten)
{
    // The batch plain, inside a manager transaction, and inside one that
    // read the master first (so holds a read transaction on it, which
    // SQLite will not let wait for a writer to become one itself).
    enum class Batch { Plain, InATransaction, InATransactionThatReadTheMaster };
    for (const bool makesTheProject : {false, true})
    for (const Batch batch : {Batch::Plain, Batch::InATransaction, Batch::InATransactionThatReadTheMaster}) {
        SCOPED_TRACE(std::string(makesTheProject ? "a project the batch makes" : "a project without its row")
                     + ", batch " + std::to_string(int(batch)));
        Cache cache;
        const QUuid project = QUuid::createUuid();
        Reply reply;
        if (makesTheProject) {
            ASSERT_TRUE(StoreVersion(*cache.manager, QUuid::createUuid(), QUuid::createUuid(), cache.user).success);
            *reply.add_item_payload() = ProjectPayload(project, QUuid::createUuid());
        } else {
            ASSERT_TRUE(StoreVersion(*cache.manager, project, QUuid::createUuid(), cache.user).success);
            Exec(cache.masterDb(),
                 QStringLiteral("DELETE FROM ProjectDatabases WHERE project_id = '%1'").arg(project.toString()));
            *reply.add_item_payload() = DiffListPayload(project, QUuid::createUuid());
        }
        ::testing::internal::CaptureStdout();
        const BusyWaits::Counted counted;
        PersistenceManagerResult stored{false, QStringLiteral("not run")};
        bool committed = false;
        std::thread([&] {
            FolderCache other(cache.folder());
            sqlite3* writer = nullptr;
            ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(cache.folder() + QStringLiteral("/KIV_Master")).constData(),
                                      &writer, SQLITE_OPEN_READWRITE, nullptr),
                      SQLITE_OK);
            if (batch != Batch::Plain)
                other.manager->startTransaction();
            if (batch == Batch::InATransactionThatReadTheMaster) {
                QString value;
                other.manager->GetGenericLookupValue(QStringLiteral("any"), QStringLiteral("test"), value);
            }
            ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
            // The writer ends its transaction once the batch waits for it.
            BusyWaits::onSleep = [&] {
                if (writer && sqlite3_get_autocommit(writer) == 0)
                    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
            };
            stored = other.manager->StorePMItemPayloads(reply, cache.user, false);
            committed = batch == Batch::Plain || other.manager->commitTransaction();
            BusyWaits::onSleep = nullptr;
            if (sqlite3_get_autocommit(writer) == 0)
                sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(writer);
        }).join();
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(stored.success) << Why(stored);
        EXPECT_TRUE(committed);
        EXPECT_TRUE(Catalogued(*cache.manager, cache.firmId, project));
        EXPECT_TRUE(Registered(*cache.manager, cache.firmId, project));
        ExpectEveryListedProjectHasItsFile(cache, cache.firmId);
        EXPECT_EQ(UnpublishedFiles(cache.folder()), QStringList());
    }
}

// A batch of only diff lists of a project new to the cache lists it without
// a catalogue row (none of its payloads writes one). Sent again into the
// file an interrupted batch left unregistered, plain or inside a manager
// transaction, it leaves it unlisted (nothing tells it from a project whose
// header's catalogue row a failed batch rolled back), and the first batch
// that brings the project's header lists it.
TEST(MadeDatabasePeers, AnUnlistedProjectOfOnlyDiffListsIsListedWithItsHeader)
{
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "inside a manager transaction" : "plain");
        Cache cache;
        ASSERT_TRUE(StoreVersion(*cache.manager, QUuid::createUuid(), QUuid::createUuid(), cache.user).success);
        const QUuid project = QUuid::createUuid();
        Reply reply;
        *reply.add_item_payload() = DiffListPayload(project, QUuid::createUuid());
        ::testing::internal::CaptureStdout();
        const PersistenceManagerResult first = cache.manager->StorePMItemPayloads(reply, cache.user, false);
        EXPECT_TRUE(first.success) << Why(first);
        EXPECT_TRUE(Registered(*cache.manager, cache.firmId, project));
        EXPECT_FALSE(Catalogued(*cache.manager, cache.firmId, project));
        // As an interrupted batch leaves it.
        Exec(cache.masterDb(),
             QStringLiteral("DELETE FROM ProjectDatabases WHERE project_id = '%1'").arg(project.toString()));
        auto send = [&](const Reply& batch) {
            if (inTransaction)
                cache.manager->startTransaction();
            const PersistenceManagerResult stored = cache.manager->StorePMItemPayloads(batch, cache.user, false);
            EXPECT_TRUE(stored.success) << Why(stored);
            if (inTransaction)
                EXPECT_TRUE(cache.manager->commitTransaction());
        };
        Reply diffs;
        *diffs.add_item_payload() = DiffListPayload(project, QUuid::createUuid());
        send(diffs);
        EXPECT_FALSE(Registered(*cache.manager, cache.firmId, project));
        Reply header;
        *header.add_item_payload() = ProjectPayload(project, QUuid::createUuid());
        send(header);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(Catalogued(*cache.manager, cache.firmId, project));
        EXPECT_TRUE(Registered(*cache.manager, cache.firmId, project));
        ExpectEveryListedProjectHasItsFile(cache, cache.firmId);
    }
}

namespace {

// A thread inside a manager transaction that has written the master (so
// holds its write lock) and opens a new database while a batch runs.
struct MasterHolder {
    explicit MasterHolder(Cache& cache) : cache(cache)
    {
        thread = std::thread([this] {
            this->cache.manager->startTransaction();
            wrote = this->cache.manager->SetGenericLookupValue(QStringLiteral("holder"), QStringLiteral("test"),
                                                                QStringLiteral("1"))
                        .success;
            step(1);
            waitFor(2);
            opened = this->cache.manager->GetProjectDatabase(project, this->cache.firmId, DatabaseUse::Write)
                         .database.isOpen();
            step(3);
            waitFor(4);
            committed = this->cache.manager->commitTransaction();
        });
        waitFor(1);
    }
    ~MasterHolder() { finish(); }
    // Lets the thread commit and waits for it.
    void finish()
    {
        step(4);
        if (thread.joinable())
            thread.join();
    }
    void step(int next)
    {
        std::lock_guard<std::mutex> lock(mutex);
        stage = std::max(stage, next);
        changed.notify_all();
    }
    void waitFor(int wanted)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stage >= wanted; });
    }

    Cache& cache;
    QUuid project = QUuid::createUuid();
    std::mutex mutex;
    std::condition_variable changed;
    int stage = 0;
    bool wrote = false, opened = false, committed = false;
    std::thread thread;
};

}  // namespace

// The batch makes two projects and fails while the other thread holds the
// master: the batch ends without touching the master (it never waits for
// the other thread, which opens its own new database meanwhile), and once
// the other thread commits, every listed project has its file and the
// batch's projects are neither listed nor on disk.
TEST(MadeDatabasePeers, AFailedBatchNeverWaitsOnTheRegistry)
{
    for (const bool good : {false, true}) {
        SCOPED_TRACE(good ? "a good batch, published once the master is free" : "a failing batch");
        Cache cache;
        ASSERT_TRUE(StoreVersion(*cache.manager, QUuid::createUuid(), QUuid::createUuid(), cache.user).success);
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        Reply reply;
        *reply.add_item_payload() = ProjectPayload(a, QUuid::createUuid());
        *reply.add_item_payload() = ProjectPayload(b, QUuid::createUuid());
        if (!good)
            *reply.add_item_payload() = ProjectPayload(QUuid::createUuid(), QUuid::createUuid(), false);

        ::testing::internal::CaptureStdout();
        PersistenceManagerResult result{false, QStringLiteral("not run")};
        bool holderCommitted = false, holderOpened = false, holderWrote = false;
        QUuid holderProject;
        {
            MasterHolder holder(cache);
            holderProject = holder.project;
            AfterLastPayload hook(cache.manager.get(), [&] {
                holder.step(2);
                holder.waitFor(3);
            });
            if (good) {
                // The batch's registry rows wait for the master; the holder
                // ends its transaction without waiting for the batch.
                std::thread batch([&] { result = cache.manager->StorePMItemPayloads(reply, cache.user, true); });
                holder.waitFor(3);
                holder.step(4);
                batch.join();
            } else {
                result = cache.manager->StorePMItemPayloads(reply, cache.user, true);
            }
            holder.finish();
            holderCommitted = holder.committed;
            holderOpened = holder.opened;
            holderWrote = holder.wrote;
        }
        ::testing::internal::GetCapturedStdout();

        EXPECT_TRUE(holderWrote && holderOpened && holderCommitted);
        EXPECT_EQ(result.success, good) << Why(result);
        if (!good)
            EXPECT_FALSE(result.reason.contains(QLatin1String("regist"))) << Why(result);
        FolderCache later(cache.folder());
        QList<QUuid> listed;
        ASSERT_TRUE(later.manager->GetProjectPersistence()->GetProjectIdsInFirm(listed, cache.firmId).success);
        EXPECT_EQ(listed.contains(a), good);
        EXPECT_EQ(listed.contains(b), good);
        EXPECT_TRUE(listed.contains(holderProject));
        EXPECT_EQ(later.manager->DatabaseFileExists(PersistenceManager_SQL::GetProjectDatabaseName(a)), good);
        ExpectEveryListedProjectHasItsFile(later, cache.firmId);
        QString value;
        EXPECT_TRUE(
            later.manager->GetGenericLookupValue(QStringLiteral("holder"), QStringLiteral("test"), value).success);
        EXPECT_EQ(value, QStringLiteral("1"));
        EXPECT_EQ(UnpublishedFiles(cache.folder()), QStringList());
    }
}

namespace {

// One generated case: a few batches over a pool of project ids, each
// perhaps failing at one payload, perhaps inside a manager transaction,
// perhaps with a second manager storing a version meanwhile (into a
// project the batch makes, or into one it does not touch).
struct Step {
    QList<int> projects;  // indexes into the pool, one diff list each
    bool failing = false;  // a last payload of no type follows
    bool inTransaction = false;
    int peer = -1;        // pool index the second manager stores into, or -1
};

std::string Describe(const QList<Step>& steps)
{
    std::string text;
    for (const Step& step : steps) {
        text += "[";
        for (int p : step.projects)
            text += std::to_string(p) + " ";
        text += std::string(step.failing ? "failing" : "good") + (step.inTransaction ? " tx" : "") + " peer " +
                std::to_string(step.peer) + "] ";
    }
    return text;
}

}  // namespace

// Against a reference model of what is stored: a batch stores all its
// diff lists or none when a payload fails, and when a database it makes was
// made by another writer meanwhile it keeps what it published before that
// one (a published name is never withdrawn); a peer's version is always stored, and
// the master lists exactly the projects that hold a version, each with its
// file; no unpublished file is left.
TEST(MadeDatabasePeers, RandomBatchesAgreeWithTheModel)
{
    std::mt19937 random(20261217);
    const int kPool = 4;
    for (int round = 0; round < 200; ++round) {
        Cache cache;
        QList<QUuid> pool;
        for (int i = 0; i < kPool; ++i)
            pool << QUuid::createUuid();
        QMap<QUuid, QSet<QUuid>> model;  // project -> versions stored
        // The firm's directory is there before the first batch.
        const QUuid base = QUuid::createUuid(), baseVersion = QUuid::createUuid();
        ASSERT_TRUE(StoreVersion(*cache.manager, base, baseVersion, cache.user).success);
        model[base].insert(baseVersion);
        QList<Step> steps;
        const int stepCount = 1 + static_cast<int>(random() % 3);
        for (int s = 0; s < stepCount; ++s) {
            Step step;
            const int size = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < size; ++i) {
                const int p = static_cast<int>(random() % kPool);
                if (!step.projects.contains(p))
                    step.projects << p;
            }
            step.failing = random() % 3 == 0;
            step.inTransaction = random() % 2 == 0;
            // The peer never waits for the batch: it stores into a project
            // the batch makes, or into one the batch leaves alone.
            if (random() % 2 == 0) {
                QList<int> free;
                for (int p = 0; p < kPool; ++p)
                    if (!step.projects.contains(p) || !model.contains(pool[p]))
                        free << p;
                if (!free.isEmpty())
                    step.peer = free[static_cast<int>(random() % free.size())];
            }
            steps << step;

            Reply reply;
            QList<QPair<QUuid, QUuid>> versions;
            for (int i = 0; i < step.projects.size(); ++i) {
                versions.append({pool[step.projects[i]], QUuid::createUuid()});
                *reply.add_item_payload() = DiffListPayload(versions[i].first, versions[i].second);
            }
            // Last, so that the peer (after the last payload) runs in every
            // case.
            if (step.failing)
                *reply.add_item_payload() = FailingPayload();
            const QUuid peerVersion = QUuid::createUuid();
            PersistenceManagerResult peer{true, QString()};
            std::unique_ptr<FolderCache> second;
            AfterLastPayload hook(cache.manager.get(), [&] {
                if (step.peer < 0)
                    return;
                std::thread([&] {
                    second = std::make_unique<FolderCache>(cache.folder());
                    peer = StoreVersion(*second->manager, pool[step.peer], peerVersion, cache.user);
                    second.reset();
                }).join();
            });
            ::testing::internal::CaptureStdout();
            if (step.inTransaction)
                cache.manager->startTransaction();
            PersistenceManagerResult result = cache.manager->StorePMItemPayloads(reply, cache.user, true);
            if (step.inTransaction && !cache.manager->commitTransaction())
                result.success = false;
            ::testing::internal::GetCapturedStdout();

            // The model's answer.
            // The batch publishes the projects it makes in the order it
            // first names them, up to one the peer made meanwhile; what it
            // published stays, with the projects it did not make.
            QList<QUuid> made;
            for (const int p : step.projects)
                if (!model.contains(pool[p]) && !made.contains(pool[p]))
                    made << pool[p];
            const int taken = step.peer >= 0 ? made.indexOf(pool[step.peer]) : -1;
            const bool expected = !step.failing && taken < 0;
            QSet<QUuid> kept;
            if (!step.failing && taken != 0)
                for (const int p : step.projects)
                    if (!made.contains(pool[p]) || taken < 0 || made.indexOf(pool[p]) < taken)
                        kept << pool[p];
            if (step.peer >= 0)
                model[pool[step.peer]].insert(peerVersion);
            for (const auto& v : versions)
                if (kept.contains(v.first))
                    model[v.first].insert(v.second);

            ASSERT_TRUE(peer.success) << Why(peer) << " in " << Describe(steps);
            ASSERT_EQ(result.success, expected) << Why(result) << " in " << Describe(steps);
            ProjectPersistence* projects = cache.manager->GetProjectPersistence();
            if (step.peer >= 0) {
                ASSERT_TRUE(projects->ContainsProject(pool[step.peer], peerVersion, cache.user)) << Describe(steps);
            }
            for (int i = 0; i < versions.size(); ++i)
                ASSERT_EQ(HoldsDiffList(*cache.manager, versions[i].first, versions[i].second, cache.user),
                              kept.contains(versions[i].first))
                        << "payload " << i << " in " << Describe(steps);
            QList<QUuid> listed;
            ASSERT_TRUE(projects->GetProjectIdsInFirm(listed, cache.firmId).success);
            const QList<QUuid> expectedListed = model.keys();
            ASSERT_EQ(QSet<QUuid>(listed.begin(), listed.end()),
                      QSet<QUuid>(expectedListed.begin(), expectedListed.end()))
                << Describe(steps);
            ExpectEveryListedProjectHasItsFile(cache, cache.firmId);
            ASSERT_EQ(UnpublishedFiles(cache.folder()), QStringList()) << Describe(steps);
        }
    }
}
