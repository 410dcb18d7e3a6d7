// Asking about what the cache does not hold makes no database: an access
// check for a user of an unknown firm, and every project store given the
// null project id (refused, and reading it finds nothing). Writers with real
// ids still make their databases.

#include <functional>

#include <QFileInfo>

#include "AccessPersistence.h"
#include "BacnetPersistence.h"
#include "DocumentLinkPersistence.h"
#include "FileChunkPersistence.h"
#include "FileInfoPersistence.h"
#include "JunkPersistence.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "ProxyPersistence.h"
#include "StoresTestSupport.h"
#include "VisibilityStatePersistence.h"
#include "DocumentLink.pb.h"
#include "FileChunk.pb.h"
#include "FileInfo.pb.h"
#include "ProxyMapItem.pb.h"
#include "VisibilityState.pb.h"

using namespace StoresTest;

namespace {

template <class Message>
Message Filled()
{
    Message message;
    FillRequired(message);
    return message;
}

// The project stores' writers, each for one project id.
struct Writer {
    const char* name;
    std::function<PersistenceManagerResult(Cache&, const QUuid& projectId)> write;
};

QList<Writer> writers()
{
    const QUuid id = QUuid::createUuid(), version = QUuid::createUuid();
    return {
        {"junk in scope 1",
         [=](Cache& c, const QUuid& p) {
             return c.manager->GetJunkPersistence()->StoreJunk(id, version, "abc", 1, c.user, p, false);
         }},
        {"visibility state",
         [=](Cache& c, const QUuid& p) {
             return c.manager->GetVisibilityStatePersistence()->StoreVisibilityState(
                 id, Filled<q4pb::VisibilityState>(), p, c.user, false);
         }},
        {"file info",
         [=](Cache& c, const QUuid& p) {
             return c.manager->GetFileInfoPersistence()->StoreFileInfo(id, version, p, Filled<q4pb::FileInfo>(),
                                                                       c.user, false);
         }},
        {"file chunk",
         [=](Cache& c, const QUuid& p) {
             return c.manager->GetFileChunkPersistence()->StoreFileChunk(id, version, 0, p, Filled<q4pb::FileChunk>(),
                                                                         c.user, false);
         }},
        {"document link",
         [=](Cache& c, const QUuid& p) {
             return c.manager->GetDocumentLinkPersistence()->StoreDocumentLink(id, p, Filled<q4pb::DocumentLink>(),
                                                                               c.user, false);
         }},
        {"proxy set",
         [=](Cache& c, const QUuid& p) {
             return c.manager->GetProxyPersistence()->StoreProxySet(id, Filled<q4pb::ProxySet>(), p, c.user, false);
         }},
        {"polling group",
         [=](Cache& c, const QUuid& p) {
             return c.manager->GetBacnetPersistence()->StorePollingGroup(id, "group", 60, p, c.user);
         }},
        {"pending payload",
         [=](Cache& c, const QUuid& p) {
             return c.manager->AddPendingPMItemPayloadForProject(
                 p, Filled<q4pb::PersistenceManagerItemPayload>(), c.user);
         }},
    };
}

QString nullProjectFile(const Cache& cache)
{
    return cache.cacheFolder + "/" + PersistenceManager_SQL::GetProjectDatabaseName(QUuid());
}

int masterRows(Cache& cache, const QString& table, const QString& column, const QUuid& id)
{
    return Cell(cache.masterDb(), "SELECT count(*) FROM " + table + " WHERE " + column + " = '" + id.toString() + "'")
        .toInt();
}

}  // namespace

TEST(AbsentDatabases, ACheckForAUserOfAnUnknownFirmDeniesAndMakesNoDirectory)
{
    Cache cache;
    const QUuid unknownFirm = QUuid::createUuid();
    const User stranger(unknownFirm, QUuid::createUuid(), "Bo", "bo@example.com", false);
    AccessPersistence* access = cache.manager->GetAccessPersistence();
    PersistenceManagerItemInfo item;
    item.id = QUuid::createUuid();
    item.project_id = cache.projectId;
    EXPECT_FALSE(access->HasAccess_Sync(stranger, item));
    EXPECT_FALSE(access->HasAccess_Read(stranger, item));
    EXPECT_FALSE(access->HasAccess_Write(stranger, item));
    EXPECT_FALSE(access->HasAccess_Read(stranger, item.id, QUuid(), cache.projectId));
    AccessSet set;
    EXPECT_TRUE(access->GetAccessSetForUser(set, stranger, 1).success);
    EXPECT_TRUE(set.isEmpty());
    AccessSet exceptions;
    EXPECT_TRUE(access->GetExceptionSet(exceptions, unknownFirm, 1).success);
    EXPECT_TRUE(exceptions.isEmpty());
    EXPECT_FALSE(
        QFileInfo::exists(cache.cacheFolder + "/" + PersistenceManager_SQL::GetFirmDirectoryDatabaseName(unknownFirm)));
    EXPECT_EQ(masterRows(cache, "FirmDirectoryDatabases", "firm_id", unknownFirm), 0);
}

TEST(AbsentDatabases, EveryProjectStoreRefusesTheNullProjectId)
{
    Cache cache;
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(writer.write(cache, QUuid()).success);
        ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(QFileInfo::exists(nullProjectFile(cache)));
        EXPECT_EQ(masterRows(cache, "ProjectDatabases", "project_id", QUuid()), 0);
    }
    // Reading it finds nothing.
    JunkPersistence* junk = cache.manager->GetJunkPersistence();
    QByteArray bytes;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(junk->LoadJunk(QUuid::createUuid(), QUuid(), bytes, 1, cache.user, QUuid()).reason,
              "Query returned unexpected number of rows: 0");
    EXPECT_FALSE(junk->ContainsJunk(QUuid::createUuid(), QUuid(), 1, cache.user, QUuid()));
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(QFileInfo::exists(nullProjectFile(cache)));
}

TEST(AbsentDatabases, WritersWithRealIdsStillMakeTheirDatabases)
{
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        Cache cache;
        const PersistenceManagerResult written = writer.write(cache, cache.projectId);
        EXPECT_TRUE(written.success) << Why(written);
        EXPECT_TRUE(
            QFileInfo::exists(cache.cacheFolder + "/" + PersistenceManager_SQL::GetProjectDatabaseName(cache.projectId)));
        EXPECT_EQ(masterRows(cache, "ProjectDatabases", "project_id", cache.projectId), 1);
    }
}
