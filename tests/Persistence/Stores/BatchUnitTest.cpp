// A batch of item payloads is one unit on real files: a batch whose later
// payload fails leaves every database of the cache as it was (no version,
// no catalogue row, no new database file or registry row, the flags of a
// re-sent version kept), outside and inside a manager transaction; a good
// batch stores, catalogues and registers every payload.

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include <QDir>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include "GuidHelper.h"
#include "Msg_PersistenceManagerItemTransfer.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "SceneGraphPersistence.h"
#include "Stash.pb.h"
#include "StashPersistence.h"
#include "BatchTestSupport.h"
#include "StoresTestSupport.h"

using namespace BatchTest;
using namespace StoresTest;
using Item = q4pb::PersistenceManagerItem;
using Payload = q4pb::PersistenceManagerItemPayload;

namespace {

// Every row of every table of every database file in the folder, read
// through connections of its own (so that reading makes nothing): file
// name -> "table: row" lines in order.
QMap<QString, QStringList> Contents(const QString& folder)
{
    QMap<QString, QStringList> contents;
    for (const QString& file : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        const QString name = QStringLiteral("batch-unit-reader");
        QStringList lines;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(folder + QLatin1Char('/') + file);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (!db.open()) {
                lines << QStringLiteral("<unreadable>");
            } else {
                QSqlQuery tables(db);
                tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
                QStringList names;
                while (tables.next())
                    names << tables.value(0).toString();
                tables.finish();
                for (const QString& table : names) {
                    QSqlQuery rows(db);
                    rows.exec(QStringLiteral("SELECT * FROM \"") + table + QStringLiteral("\""));
                    QStringList tableLines;
                    while (rows.next()) {
                        QStringList values;
                        for (int i = 0; i < rows.record().count(); ++i)
                            values << rows.value(i).toString();
                        tableLines << table + QStringLiteral(": ") + values.join(QLatin1Char('|'));
                    }
                    tableLines.sort();
                    lines << tableLines;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        contents.insert(file, lines);
    }
    return contents;
}

void ExpectSameContents(const QMap<QString, QStringList>& before, const QMap<QString, QStringList>& after)
{
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.contains(it.key()))
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
}

// A model-stream header of a new stream; a header that names its own
// version as its previous one is refused by the store.
Payload SceneGraphPayload(const QUuid& id, const QUuid& version, const QUuid& projectId, bool refused = false)
{
    Payload p;
    Item* item = p.mutable_item();
    item->set_type(Item::SCENE_GRAPH_INFO);
    GuidHelper::ToProto(id, item->mutable_id());
    GuidHelper::ToProto(version, item->mutable_version());
    GuidHelper::ToProto(projectId, item->mutable_project_id());
    q4pb::SceneGraphInfo* info = p.mutable_scene_graph_info();
    FillRequired(*info);
    GuidHelper::ToProto(id, info->mutable_id());
    GuidHelper::ToProto(version, info->mutable_version());
    GuidHelper::ToProto(refused ? version : QUuid(), info->mutable_previous_version());
    return p;
}

Payload StashPayload(const QUuid& id)
{
    Payload p;
    Item* item = p.mutable_item();
    item->set_type(Item::STASH);
    GuidHelper::ToProto(id, item->mutable_id());
    GuidHelper::ToProto(QUuid(), item->mutable_version());
    FillRequired(*p.mutable_stash());
    return p;
}

QSet<QUuid> ProjectsInFirm(Cache& cache, const QUuid& firmId)
{
    QList<QUuid> ids;
    EXPECT_TRUE(cache.manager->GetProjectPersistence()->GetProjectIdsInFirm(ids, firmId).success);
    return QSet<QUuid>(ids.begin(), ids.end());
}

// One batch of a table: what the cache holds before, and the payloads.
struct Batch {
    const char* name;
    // Fills the cache and the reply; `user` may be changed (another firm).
    std::function<void(Cache&, User& user, q4pb::Msg_PersistenceManagerItemTransferReply& reply)> build;
};

// `count` project payloads of new projects, the one at `failing` (counted
// from 1) without its project.
std::function<void(Cache&, User&, q4pb::Msg_PersistenceManagerItemTransferReply&)> NewProjects(int count, int failing)
{
    return [=](Cache&, User&, q4pb::Msg_PersistenceManagerItemTransferReply& reply) {
        for (int i = 1; i <= count; ++i)
            *reply.add_item_payload() = ProjectPayload(QUuid::createUuid(), QUuid::createUuid(), i != failing);
    };
}

// A firm directory for the cache's firm, as a firm that has no project yet.
void FirmDirectoryOf(Cache& cache, const User& user)
{
    ASSERT_TRUE(cache.manager->GetStashPersistence()->StoreStash(QUuid::createUuid(), [] {
        q4pb::Stash stash;
        FillRequired(stash);
        return stash;
    }(), user, false).success);
}

QList<Batch> FailingBatches()
{
    return {
        {"five new projects, the fifth without its project",
         [](Cache& c, User& u, q4pb::Msg_PersistenceManagerItemTransferReply& r) {
             FirmDirectoryOf(c, u);
             NewProjects(5, 5)(c, u, r);
         }},
        {"five existing projects, the fifth without its project",
         [](Cache& c, User& u, q4pb::Msg_PersistenceManagerItemTransferReply& r) {
             for (int i = 1; i <= 5; ++i) {
                 const QUuid id = QUuid::createUuid(), stored = QUuid::createUuid();
                 ASSERT_TRUE(c.manager->GetProjectPersistence()
                                 ->StoreProject(id, stored, ProjectMessage(id, stored), u, false, false)
                                 .success);
                 *r.add_item_payload() = ProjectPayload(id, QUuid::createUuid(), i != 5);
             }
         }},
        {"a hundred new projects failing at the fiftieth",
         [](Cache& c, User& u, q4pb::Msg_PersistenceManagerItemTransferReply& r) {
             FirmDirectoryOf(c, u);
             NewProjects(100, 50)(c, u, r);
         }},
        {"headers of new model streams, the fifth refused",
         [](Cache& c, User& u, q4pb::Msg_PersistenceManagerItemTransferReply& r) {
             FirmDirectoryOf(c, u);
             for (int i = 1; i <= 5; ++i)
                 *r.add_item_payload() = SceneGraphPayload(QUuid::createUuid(), QUuid::createUuid(), c.projectId, i == 5);
         }},
        {"model streams and projects, a later project failing",
         [](Cache& c, User& u, q4pb::Msg_PersistenceManagerItemTransferReply& r) {
             FirmDirectoryOf(c, u);
             for (int i = 0; i < 3; ++i) {
                 *r.add_item_payload() = SceneGraphPayload(QUuid::createUuid(), QUuid::createUuid(), c.projectId);
                 *r.add_item_payload() = ProjectPayload(QUuid::createUuid(), QUuid::createUuid());
             }
             *r.add_item_payload() = ProjectPayload(QUuid::createUuid(), QUuid::createUuid(), false);
         }},
        {"a re-sent version waiting to be published and ready to load",
         [](Cache& c, User& u, q4pb::Msg_PersistenceManagerItemTransferReply& r) {
             ProjectPersistence* projects = c.manager->GetProjectPersistence();
             const QUuid id = QUuid::createUuid(), version = QUuid::createUuid();
             ASSERT_TRUE(projects->StoreProject(id, version, ProjectMessage(id, version), u, false, false).success);
             ASSERT_TRUE(projects->SetPublishPending(id, version, u.firmId, true).success);
             Exec(c.manager->GetFirmDirectoryDatabase(u.firmId).database,
                  "UPDATE ProjectCatalog SET ready_to_load = 1 WHERE version = '" + version.toString() + "'");
             *r.add_item_payload() = ProjectPayload(id, version);
             *r.add_item_payload() = ProjectPayload(id, QUuid::createUuid(), false);
         }},
        {"a firm not in the cache: firm items and new projects",
         [](Cache&, User& u, q4pb::Msg_PersistenceManagerItemTransferReply& r) {
             u = User(QUuid::createUuid(), u.userId, u.name, u.email, false);
             *r.add_item_payload() = StashPayload(QUuid::createUuid());
             *r.add_item_payload() = ProjectPayload(QUuid::createUuid(), QUuid::createUuid());
             *r.add_item_payload() = ProjectPayload(QUuid::createUuid(), QUuid::createUuid(), false);
         }},
    };
}

}  // namespace

TEST(BatchUnit, AFailedBatchLeavesEveryStoreAsItWas)
{
    for (const Batch& batch : FailingBatches()) {
        for (const bool inTransaction : {false, true}) {
            SCOPED_TRACE(std::string(batch.name) + (inTransaction ? ", inside a manager transaction" : ""));
            Cache cache;
            User user = cache.user;
            q4pb::Msg_PersistenceManagerItemTransferReply reply;
            batch.build(cache, user, reply);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            const QMap<QString, QStringList> before = Contents(cache.folder());
            const QSet<QUuid> projectsBefore = ProjectsInFirm(cache, user.firmId);

            ::testing::internal::CaptureStdout();
            if (inTransaction)
                cache.manager->startTransaction();
            const PersistenceManagerResult result = cache.manager->StorePMItemPayloads(reply, user, false);
            if (inTransaction) {
                // The failure rolls the caller's transaction back.
                EXPECT_FALSE(cache.manager->commitTransaction());
            }
            ::testing::internal::GetCapturedStdout();

            EXPECT_FALSE(result.success);
            ExpectSameContents(before, Contents(cache.folder()));
            EXPECT_EQ(ProjectsInFirm(cache, user.firmId), projectsBefore);
        }
    }
}

namespace {

// A good batch: one version per project (new or already stored) and one
// header per model stream.
struct GoodBatch {
    const char* name;
    int newProjects;
    int existingProjects;
    int sceneGraphs;
};

const GoodBatch kGoodBatches[] = {
    {"five new projects", 5, 0, 0},
    {"new projects one over the bound", PersistenceManager_SQL::kConnectionBound + 1, 0, 0},
    {"two hundred new projects", 200, 0, 0},
    {"seventy existing projects", 0, 70, 0},
    {"forty projects with forty model streams", 40, 0, 40},
};

int BoundedConnections(const Cache& cache)
{
    int count = 0;
    for (const QString& name : cache.manager->ConnectionNames())
        if (name.contains("/Project_") || name.contains("/SceneGraph_"))
            ++count;
    return count;
}

}  // namespace

TEST(BatchUnit, AGoodBatchStoresCataloguesAndRegistersEveryPayload)
{
    for (const GoodBatch& shape : kGoodBatches) {
        for (const bool inTransaction : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (inTransaction ? ", inside a manager transaction" : ""));
            Cache cache;
            ProjectPersistence* projects = cache.manager->GetProjectPersistence();
            q4pb::Msg_PersistenceManagerItemTransferReply reply;
            QList<QPair<QUuid, QUuid>> projectVersions, streams;
            QSet<QUuid> newProjects;
            for (int i = 0; i < shape.newProjects; ++i) {
                projectVersions.append({QUuid::createUuid(), QUuid::createUuid()});
                newProjects.insert(projectVersions.last().first);
            }
            for (int i = 0; i < shape.existingProjects; ++i) {
                const QUuid id = QUuid::createUuid(), stored = QUuid::createUuid();
                ASSERT_TRUE(projects->StoreProject(id, stored, ProjectMessage(id, stored), cache.user, false, false)
                                .success);
                projectVersions.append({id, QUuid::createUuid()});
            }
            for (int i = 0; i < shape.sceneGraphs; ++i)
                streams.append({QUuid::createUuid(), QUuid::createUuid()});
            for (const auto& p : projectVersions)
                *reply.add_item_payload() = ProjectPayload(p.first, p.second);
            for (const auto& s : streams)
                *reply.add_item_payload() = SceneGraphPayload(s.first, s.second, cache.projectId);
            const QSet<QUuid> projectsBefore = ProjectsInFirm(cache, cache.firmId);

            if (inTransaction)
                cache.manager->startTransaction();
            const PersistenceManagerResult result = cache.manager->StorePMItemPayloads(reply, cache.user, false);
            ASSERT_TRUE(result.success) << Why(result);
            if (inTransaction) {
                ASSERT_TRUE(cache.manager->commitTransaction());
            }
            for (const auto& p : projectVersions) {
                EXPECT_TRUE(projects->ContainsProject(p.first, p.second, cache.user));
                PersistenceManagerItemInfo item;
                EXPECT_TRUE(projects->GetProjectItem(p.first, p.second, item, cache.user).success);
                EXPECT_EQ(item.version, p.second);
            }
            for (const auto& s : streams) {
                EXPECT_TRUE(cache.manager->GetSceneGraphPersistence()->ContainsSceneGraphInfo(s.first, s.second,
                                                                                              cache.firmId));
                EXPECT_EQ(Cell(cache.firmDb(), "SELECT count(*) FROM SceneGraphCatalog WHERE version = '"
                                                   + s.second.toString() + "'"),
                          "1");
            }
            EXPECT_EQ(ProjectsInFirm(cache, cache.firmId), projectsBefore + newProjects);
            const int bound = PersistenceManager_SQL::kConnectionBound;
            EXPECT_LE(BoundedConnections(cache), bound);
        }
    }
}

namespace {

// Open connections of the manager to a database file, on any thread.
int ConnectionsTo(const Cache& cache, const QString& fileName)
{
    int count = 0;
    for (const QString& name : cache.manager->ConnectionNames())
        if (name.contains(QLatin1Char('/') + fileName + QLatin1Char('{')))
            ++count;
    return count;
}

// What another thread does with a project that a failing batch has made,
// before the batch's failure removes what the batch made.
enum class Meanwhile {
    // Stores a version into it while the batch still holds its write: the
    // other thread's connection is open when the batch fails.
    StoresWhileTheBatchHoldsIt,
    // Stores a version into it and ends (its connections closed) before
    // the batch fails.
    StoresAndEnds,
    // Only reads it and ends: nothing but the batch has changed it.
    ReadsAndEnds,
};

struct Race {
    const char* name;
    Meanwhile meanwhile;
    bool newFirm;  // the batch makes the firm directory too
};

const Race kRaces[] = {
    {"another thread stores into it while the batch holds it", Meanwhile::StoresWhileTheBatchHoldsIt, false},
    {"another thread stores into it while the batch holds it, a new firm", Meanwhile::StoresWhileTheBatchHoldsIt,
     true},
    {"another thread stores into it and ends", Meanwhile::StoresAndEnds, false},
    {"another thread stores into it and ends, a new firm", Meanwhile::StoresAndEnds, true},
    {"another thread only reads it and ends", Meanwhile::ReadsAndEnds, false},
};

}  // namespace

// A failed batch removes a database it made only while nothing else has
// used it: a version another thread stored there meanwhile stays stored,
// listed and registered (and no connection of the other thread is closed
// under it); a database the other thread only read goes as before.
TEST(BatchUnit, AFailedBatchKeepsADatabaseItMadeThatAnotherThreadStoredInto)
{
    for (const Race& race : kRaces) {
        for (const bool inTransaction : {false, true}) {
            SCOPED_TRACE(std::string(race.name) + (inTransaction ? ", inside a manager transaction" : ""));
            Cache cache;
            User user = cache.user;
            if (race.newFirm)
                user = User(QUuid::createUuid(), user.userId, user.name, user.email, false);
            else
                FirmDirectoryOf(cache, user);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            ProjectPersistence* projects = cache.manager->GetProjectPersistence();
            const QUuid project = QUuid::createUuid(), batchVersion = QUuid::createUuid(),
                        otherVersion = QUuid::createUuid(), failing = QUuid::createUuid();
            const QString projectFile = PersistenceManager_SQL::GetProjectDatabaseName(project);
            const QString firmFile = PersistenceManager_SQL::GetFirmDirectoryDatabaseName(user.firmId);
            const bool stores = race.meanwhile != Meanwhile::ReadsAndEnds;

            // The batch makes the project; while the other thread is to store
            // into it as it stands, the batch writes into it first (and so
            // holds its write until the batch or transaction ends).
            q4pb::Msg_PersistenceManagerItemTransferReply reply;
            if (race.meanwhile == Meanwhile::StoresWhileTheBatchHoldsIt) {
                *reply.add_item_payload() = ProjectPayload(project, batchVersion);
                *reply.add_item_payload() = ProjectPayload(failing, QUuid::createUuid(), false);
            } else {
                *reply.add_item_payload() = ProjectPayload(project, batchVersion, false);
            }
            q4pb::Msg_PersistenceManagerItemTransferReply other;
            *other.add_item_payload() = ProjectPayload(project, otherVersion);

            PersistenceManagerResult otherResult{false, QStringLiteral("not run")};
            std::atomic<bool> otherDone{false};
            std::thread otherThread;
            AfterLastPayload hook(cache.manager.get(), [&] {
                ASSERT_EQ(ConnectionsTo(cache, projectFile), 1);
                otherThread = std::thread([&] {
                    if (stores)
                        otherResult = cache.manager->StorePMItemPayloads(other, user, false);
                    else
                        otherResult = {!projects->ContainsProject(project, otherVersion, user), QString()};
                    otherDone = true;
                });
                if (race.meanwhile == Meanwhile::StoresWhileTheBatchHoldsIt) {
                    // It waits for the batch's write; the batch goes on once
                    // the other thread has its own connection to the project.
                    while (ConnectionsTo(cache, projectFile) < 2 && !otherDone)
                        std::this_thread::yield();
                } else {
                    otherThread.join();
                }
            });

            ::testing::internal::CaptureStdout();
            if (inTransaction)
                cache.manager->startTransaction();
            const PersistenceManagerResult result = cache.manager->StorePMItemPayloads(reply, user, true);
            if (inTransaction) {
                EXPECT_FALSE(cache.manager->commitTransaction());
            }
            if (otherThread.joinable())
                otherThread.join();
            ::testing::internal::GetCapturedStdout();

            EXPECT_FALSE(result.success);
            ASSERT_TRUE(otherResult.success) << Why(otherResult);
            EXPECT_FALSE(projects->ContainsProject(project, batchVersion, user));
            EXPECT_FALSE(cache.manager->DatabaseFileExists(PersistenceManager_SQL::GetProjectDatabaseName(failing)));
            EXPECT_EQ(projects->ContainsProject(project, otherVersion, user), stores);
            EXPECT_EQ(cache.manager->DatabaseFileExists(projectFile), stores);
            EXPECT_EQ(ProjectsInFirm(cache, user.firmId), stores ? QSet<QUuid>{project} : QSet<QUuid>{});
            EXPECT_EQ(Cell(cache.masterDb(),
                           "SELECT count(*) FROM ProjectDatabases WHERE project_id = '" + project.toString() + "'"),
                      stores ? "1" : "0");
            if (race.newFirm) {
                EXPECT_TRUE(cache.manager->DatabaseFileExists(firmFile));
                EXPECT_EQ(Cell(cache.masterDb(), "SELECT count(*) FROM FirmDirectoryDatabases WHERE firm_id = '"
                                                     + user.firmId.toString() + "'"),
                          "1");
            }
        }
    }
}
