// Asking about what the cache does not hold makes no database: an access
// check for a user of an unknown firm, the reads of the access and project
// stores and the manager's item look-ups for an unknown firm or an absent
// project (answered as an empty database answers), and every project store
// given the null project id (refused, and reading it finds nothing). Writers
// with real ids still make their databases, also after such a read in the
// same manager transaction.

#include <functional>

#include <QFileInfo>

#include "AccessPersistence.h"
#include "BacnetPersistence.h"
#include "DocumentLinkPersistence.h"
#include "FileChunkPersistence.h"
#include "FileInfoPersistence.h"
#include "GuidHelper.h"
#include "JunkPersistence.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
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

// The message type can't be deduced from an argument, so each caller names it, as in
// Filled<q4pb::FileInfo>(). FillRequired does the filling, and the result is returned by value, so
// no two calls share a message.
template <class Message>
Message Filled()
{
    Message message;
    FillRequired(message);
    return message;
}

// The project stores' writers, each for one project id.
struct Writer {
    // Goes into SCOPED_TRACE, so a failure inside the loop over the writers says which store it
    // came from.
    const char* name;
    // Cache and project id come in at call time, which lets one entry run both with the null id,
    // which must be refused, and with the cache's real project id, which must succeed.
    std::function<PersistenceManagerResult(Cache&, const QUuid& projectId)> write;
};

// Each call builds a new list with a new id and version, which the entries of that list share. The
// lambdas copy them with [=] because they run after this function has returned; capturing by
// reference would leave them dangling.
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
             // The one entry that writes through the manager itself instead of through one of its
             // stores.
             return c.manager->AddPendingPMItemPayloadForProject(
                 p, Filled<q4pb::PersistenceManagerItemPayload>(), c.user);
         }},
    };
}

// The path a project database for the null id would have. The name comes from
// GetProjectDatabaseName, so the check follows along if the naming scheme changes.
QString nullProjectFile(const Cache& cache)
{
    return cache.cacheFolder + "/" + PersistenceManager_SQL::GetProjectDatabaseName(QUuid());
}

// Counts the master database's rows for an id. Table and column are pasted into the SQL as they
// are, so pass only fixed names. QUuid::toString() writes the id with braces, and the comparison
// is on that text; the tests that expect 1 show that ProjectDatabases holds its ids in this form,
// without which a count of 0 would mean little.
int masterRows(Cache& cache, const QString& table, const QString& column, const QUuid& id)
{
    return Cell(cache.masterDb(), "SELECT count(*) FROM " + table + " WHERE " + column + " = '" + id.toString() + "'")
        .toInt();
}

}  // namespace

// Makes all the access calls first and looks for traces of a database only at the end, so the two
// closing checks cover every call before them. A new call belongs above those checks.
TEST(AbsentDatabases, ACheckForAUserOfAnUnknownFirmDeniesAndMakesNoDirectory)
{
    Cache cache;
    // Freshly created, so nothing already in the cache can refer to this firm.
    const QUuid unknownFirm = QUuid::createUuid();
    const User stranger(unknownFirm, QUuid::createUuid(), "Bo", "bo@example.com", false);
    AccessPersistence* access = cache.manager->GetAccessPersistence();
    PersistenceManagerItemInfo item;
    item.id = QUuid::createUuid();
    // The item lies in the cache's own project, which leaves the user's firm as the unknown part
    // of the question.
    item.project_id = cache.projectId;
    EXPECT_FALSE(access->HasAccess_Sync(stranger, item));
    EXPECT_FALSE(access->HasAccess_Read(stranger, item));
    EXPECT_FALSE(access->HasAccess_Write(stranger, item));
    // The overload that takes the ids one by one instead of an item info; it has to deny as well.
    EXPECT_FALSE(access->HasAccess_Read(stranger, item.id, QUuid(), cache.projectId));
    AccessSet set;
    // An unknown firm is no error here: the call succeeds and leaves the set empty.
    EXPECT_TRUE(access->GetAccessSetForUser(set, stranger, 1).success);
    EXPECT_TRUE(set.isEmpty());
    AccessSet exceptions;
    EXPECT_TRUE(access->GetExceptionSet(exceptions, unknownFirm, 1).success);
    EXPECT_TRUE(exceptions.isEmpty());
    EXPECT_FALSE(
        QFileInfo::exists(cache.cacheFolder + "/" + PersistenceManager_SQL::GetFirmDirectoryDatabaseName(unknownFirm)));
    // The file and its row in the master database are checked separately, since either could be
    // left behind without the other.
    EXPECT_EQ(masterRows(cache, "FirmDirectoryDatabases", "firm_id", unknownFirm), 0);
}

// All writers share one cache here. A null-id database left by one of them would therefore also
// fail the checks of those after it, so the first name in the failure output is the one to look
// at.
TEST(AbsentDatabases, EveryProjectStoreRefusesTheNullProjectId)
{
    Cache cache;
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        ::testing::internal::CaptureStdout();
        // Output is captured only around the write. Google Test allows one stdout capture at a
        // time, so each must be ended before the next iteration starts its own.
        EXPECT_FALSE(writer.write(cache, QUuid()).success);
        ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(QFileInfo::exists(nullProjectFile(cache)));
        EXPECT_EQ(masterRows(cache, "ProjectDatabases", "project_id", QUuid()), 0);
    }
    // Reading it finds nothing.
    JunkPersistence* junk = cache.manager->GetJunkPersistence();
    QByteArray bytes;
    ::testing::internal::CaptureStdout();
    // Compares the exact reason, to show that the read ended with no rows found and not with some
    // other failure. Rewording that message breaks this check and the two entries of absentReads()
    // that expect the same text.
    EXPECT_EQ(junk->LoadJunk(QUuid::createUuid(), QUuid(), bytes, 1, cache.user, QUuid()).reason,
              "Query returned unexpected number of rows: 0");
    EXPECT_FALSE(junk->ContainsJunk(QUuid::createUuid(), QUuid(), 1, cache.user, QUuid()));
    ::testing::internal::GetCapturedStdout();
    // Checked again because the reads above could have made the file even though the writers did
    // not.
    EXPECT_FALSE(QFileInfo::exists(nullProjectFile(cache)));
}

// The counterpart of the null-id test: it runs the same list of writers and shows that the refusal
// depends on the id, not on the store.
TEST(AbsentDatabases, WritersWithRealIdsStillMakeTheirDatabases)
{
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        // A new cache for each writer, otherwise the database made by the first would satisfy the
        // checks for all the others.
        Cache cache;
        const PersistenceManagerResult written = writer.write(cache, cache.projectId);
        EXPECT_TRUE(written.success) << Why(written);
        EXPECT_TRUE(
            QFileInfo::exists(cache.cacheFolder + "/" + PersistenceManager_SQL::GetProjectDatabaseName(cache.projectId)));
        // Exactly one row: the database must be registered, and not twice.
        EXPECT_EQ(masterRows(cache, "ProjectDatabases", "project_id", cache.projectId), 1);
    }
}

namespace {

// A read asked about a database the cache does not hold, with the answer an
// empty database of its kind gives.
struct AbsentRead {
    const char* name;
    bool firmDirectory;  // of an unknown firm; else of an absent project (of the cache's firm)
    // Holds its own expectations, because the right answer differs from read to read: an empty
    // list, a null id, false, -1 or a failure reason. The test loop adds only the checks common to
    // all. For a firm entry absentId equals asking.firmId, so those lambdas leave the parameter
    // unnamed.
    std::function<void(Cache&, const User& asking, const QUuid& absentId)> readAndExpect;
};

// Id and version are random, so the item matches nothing stored. A null projectId gives a firm
// item. For an item of type PROJECT the caller must still set id to the project's id.
PersistenceManagerItemInfo itemOf(int type, const QUuid& projectId)
{
    PersistenceManagerItemInfo item;
    item.type = type;
    item.id = QUuid::createUuid();
    item.version = QUuid::createUuid();
    item.project_id = projectId;
    return item;
}

// The firm entries come first, then the project entries. The flag in each must fit what its lambda
// asks about, since the test uses it to choose the asking user and the file and table to inspect.
QList<AbsentRead> absentReads()
{
    using Item = q4pb::PersistenceManagerItem;
    const QUuid id = QUuid::createUuid(), version = QUuid::createUuid();
    // Takes a pointer to one of the three group getters, which share a signature, and returns the
    // check for it. The inner lambda copies the pointer, id and version, as it runs long after
    // this call has ended.
    auto groupsEmpty = [=](PersistenceManagerResult (AccessPersistence::*get)(const QUuid&, const QUuid&,
                                                                               const QUuid&, QList<QUuid>&)) {
        return [=](Cache& c, const User& u, const QUuid&) {
            QList<QUuid> groups;
            // The inner parentheses are needed because a function call binds tighter than ->*.
            EXPECT_TRUE((c.manager->GetAccessPersistence()->*get)(id, version, u.firmId, groups).success);
            EXPECT_TRUE(groups.isEmpty());
        };
    };
    // The same pattern for the three scope checks, which return a bool instead of filling a list.
    auto noScope = [=](bool (AccessPersistence::*has)(const User&, const QUuid&, const QUuid&)) {
        return [=](Cache& c, const User& u, const QUuid&) {
            EXPECT_FALSE((c.manager->GetAccessPersistence()->*has)(u, id, version));
        };
    };
    return {
        {"HasSyncAccessScope", true, noScope(&AccessPersistence::HasSyncAccessScope)},
        {"HasReadAccessScope", true, noScope(&AccessPersistence::HasReadAccessScope)},
        {"HasWriteAccessScope", true, noScope(&AccessPersistence::HasWriteAccessScope)},
        {"GetSyncAccessGroupId", true, groupsEmpty(&AccessPersistence::GetSyncAccessGroupId)},
        {"GetReadAccessGroupId", true, groupsEmpty(&AccessPersistence::GetReadAccessGroupId)},
        {"GetWriteAccessGroupId", true, groupsEmpty(&AccessPersistence::GetWriteAccessGroupId)},
        {"AddAccessGroupsToPayload", true,
         [](Cache& c, const User& u, const QUuid&) {
             q4pb::PersistenceManagerItem item;
             itemOf(Item::STASH, QUuid()).ToProto(item);
             q4pb::PersistenceManagerItemPayload payload;
             EXPECT_TRUE(c.manager->GetAccessPersistence()->AddAccessGroupsToPayload(item, payload, u).success);
             // Sizes are never negative, so a sum of 0 means that all three group lists are empty.
             EXPECT_EQ(payload.access_group_id_sync_size() + payload.access_group_id_read_size()
                           + payload.access_group_id_write_size(),
                       0);
         }},
        {"GetUserAccessGroupId", true,
         [](Cache& c, const User& u, const QUuid&) {
             QUuid group;
             // The call must succeed and still leave the id null, which is how it reports that
             // there is no group.
             EXPECT_TRUE(c.manager->GetAccessPersistence()->GetUserAccessGroupId(u, group).success);
             EXPECT_TRUE(group.isNull());
         }},
        {"GetFirmAccessGroupId", true,
         [](Cache& c, const User& u, const QUuid&) {
             QUuid group;
             EXPECT_TRUE(c.manager->GetAccessPersistence()->GetFirmAccessGroupId(u.firmId, group).success);
             EXPECT_TRUE(group.isNull());
         }},
        {"GetProjectList with readiness", true,
         [](Cache& c, const User& u, const QUuid&) {
             QList<PersistenceManagerItemInfo> items;
             ProjectVersionList ready, notReady;
             EXPECT_TRUE(c.manager->GetProjectPersistence()
                             ->GetProjectList(items, u, 1, ready, notReady, nullptr, nullptr, false, QUuid())
                             .success);
             EXPECT_TRUE(items.isEmpty());
         }},
        {"GetProjectList by access", true,
         [](Cache& c, const User& u, const QUuid&) {
             QList<PersistenceManagerItemInfo> items;
             EXPECT_TRUE(
                 c.manager->GetProjectPersistence()->GetProjectList(items, u, 1, nullptr, nullptr, true, QUuid()).success);
             EXPECT_TRUE(items.isEmpty());
         }},
        {"LoadProjectList", true,
         [](Cache& c, const User& u, const QUuid&) {
             std::vector<q4pb::Project> projects;
             ProjectVersionList ready, notReady;
             EXPECT_TRUE(c.manager->GetProjectPersistence()->LoadProjectList(projects, u, 1, ready, notReady).success);
             EXPECT_TRUE(projects.empty());
         }},
        {"GetProjectHeadItemList", true,
         [](Cache& c, const User& u, const QUuid&) {
             QList<PersistenceManagerItemInfo> items;
             EXPECT_TRUE(
                 c.manager->GetProjectPersistence()->GetProjectHeadItemList(items, u, 1, nullptr, nullptr).success);
             EXPECT_TRUE(items.isEmpty());
         }},
        {"GetProjectName", true,
         [](Cache& c, const User& u, const QUuid&) {
             // QString comparison treats a null and an empty string as equal, so either answer
             // passes.
             EXPECT_EQ(c.manager->GetProjectPersistence()->GetProjectName(QUuid::createUuid(), u.firmId), QString());
         }},
        {"GetNewProvisionalProjectList", true,
         [](Cache& c, const User& u, const QUuid&) {
             QList<QUuid> projects;
             EXPECT_TRUE(c.manager->GetProjectPersistence()->GetNewProvisionalProjectList(projects, u).success);
             EXPECT_TRUE(projects.isEmpty());
         }},
        {"ContainsItem of a firm item", true,
         [](Cache& c, const User& u, const QUuid&) {
             EXPECT_FALSE(c.manager->ContainsItem(itemOf(Item::STASH, QUuid()), u));
         }},
        {"LoadProject", false,
         [=](Cache& c, const User& u, const QUuid& absent) {
             q4pb::Project project;
             EXPECT_EQ(c.manager->GetProjectPersistence()->LoadProject(absent, version, project, u).reason,
                       "Query returned unexpected number of rows: 0");
         }},
        {"ContainsProject", false,
         [=](Cache& c, const User& u, const QUuid& absent) {
             EXPECT_FALSE(c.manager->GetProjectPersistence()->ContainsProject(absent, version, u));
         }},
        {"GetProjectVersions", false,
         [](Cache& c, const User& u, const QUuid& absent) {
             QList<QUuid> versions;
             EXPECT_TRUE(c.manager->GetProjectPersistence()->GetProjectVersions(absent, versions, u).success);
             EXPECT_TRUE(versions.isEmpty());
         }},
        {"GetProjectByteSize", false,
         [=](Cache& c, const User& u, const QUuid& absent) {
             // An absent project gives -1, which keeps it apart from a size of 0.
             EXPECT_EQ(c.manager->GetProjectPersistence()->GetProjectByteSize(absent, version, u), -1);
         }},
        {"ContainsItem of the project", false,
         [](Cache& c, const User& u, const QUuid& absent) {
             PersistenceManagerItemInfo item = itemOf(Item::PROJECT, absent);
             // For the project itself, id and project_id are the same absent id; itemOf() alone
             // would have left a random id here.
             item.id = absent;
             EXPECT_FALSE(c.manager->ContainsItem(item, u));
         }},
        {"ContainsItem of a file info", false,
         [](Cache& c, const User& u, const QUuid& absent) {
             EXPECT_FALSE(c.manager->ContainsItem(itemOf(Item::FILE_INFO, absent), u));
         }},
        {"LoadPMItemPayload of the project", false,
         [](Cache& c, const User& u, const QUuid& absent) {
             PersistenceManagerItemInfo info = itemOf(Item::PROJECT, absent);
             info.id = absent;
             q4pb::PersistenceManagerItem item;
             info.ToProto(item);
             q4pb::PersistenceManagerItemPayload payload;
             EXPECT_EQ(c.manager->LoadPMItemPayload(item, payload, u).reason,
                       "Query returned unexpected number of rows: 0");
         }},
        {"LoadPMItemPayload of a file info", false,
         [](Cache& c, const User& u, const QUuid& absent) {
             q4pb::PersistenceManagerItem item;
             itemOf(Item::FILE_INFO, absent).ToProto(item);
             q4pb::PersistenceManagerItemPayload payload;
             // Only the failure is required here, not a particular reason, unlike the project
             // entry above.
             EXPECT_FALSE(c.manager->LoadPMItemPayload(item, payload, u).success);
         }},
    };
}

}  // namespace

// Runs each read against its own cache, so a database made by one read can't be blamed on another.
// Expectations on the answer sit in the entry; this loop checks that no file, no master row and no
// change to the firm's project list remains.
TEST(AbsentDatabases, ReadsOfAnUnknownFirmOrAnAbsentProjectMakeNoDatabase)
{
    for (const AbsentRead& read : absentReads()) {
        SCOPED_TRACE(read.name);
        Cache cache;
        QList<QUuid> projectsBefore;
        // The baseline for the comparison at the end; without it that comparison means nothing,
        // hence an ASSERT, which ends the test.
        ASSERT_TRUE(cache.manager->GetProjectPersistence()->GetProjectIdsInFirm(projectsBefore, cache.firmId).success);
        // Serves as either a firm id or a project id, depending on the flag. For "GetProjectName"
        // it is the firm of the asking user; for "LoadProject" the asking user is the cache's own
        // and this is the project asked for.
        const QUuid absent = QUuid::createUuid();
        const User asking = read.firmDirectory ? User(absent, QUuid::createUuid(), "Bo", "bo@example.com", false)
                                               : cache.user;
        ::testing::internal::CaptureStdout();
        read.readAndExpect(cache, asking, absent);
        ::testing::internal::GetCapturedStdout();
        const QString file = read.firmDirectory ? PersistenceManager_SQL::GetFirmDirectoryDatabaseName(absent)
                                                : PersistenceManager_SQL::GetProjectDatabaseName(absent);
        EXPECT_FALSE(QFileInfo::exists(cache.cacheFolder + "/" + file));
        EXPECT_EQ(read.firmDirectory ? masterRows(cache, "FirmDirectoryDatabases", "firm_id", absent)
                                     : masterRows(cache, "ProjectDatabases", "project_id", absent),
                  0);
        QList<QUuid> projectsAfter;
        ASSERT_TRUE(cache.manager->GetProjectPersistence()->GetProjectIdsInFirm(projectsAfter, cache.firmId).success);
        // Catches a read that adds the absent project to the cache's firm. QList equality also
        // compares order, so both calls must list the projects in the same order.
        EXPECT_EQ(projectsAfter, projectsBefore);
    }
}

// Guards against a read's "not there" answer being held for the rest of the transaction, which
// would keep the later write from making the database or the next read from finding it.
TEST(AbsentDatabases, AWriterAfterAReadInTheSameManagerTransactionMakesItsDatabase)
{
    Cache cache;
    const QUuid project = QUuid::createUuid(), version = QUuid::createUuid();
    ProjectPersistence* projects = cache.manager->GetProjectPersistence();
    q4pb::Project message;
    // The message carries the same id and version that StoreProject gets as arguments.
    GuidHelper::ToProto(project, message.mutable_id());
    GuidHelper::ToProto(version, message.mutable_version());
    cache.manager->startTransaction();
    ::testing::internal::CaptureStdout();
    // This read has to come before the write and inside the transaction, as that order is what the
    // test is about.
    EXPECT_FALSE(projects->ContainsProject(project, version, cache.user));
    const PersistenceManagerResult stored = projects->StoreProject(project, version, message, cache.user, false, false);
    EXPECT_TRUE(stored.success) << Why(stored);
    // The write must be visible at once, before the commit.
    EXPECT_TRUE(projects->ContainsProject(project, version, cache.user));
    EXPECT_TRUE(cache.manager->commitTransaction());
    ::testing::internal::GetCapturedStdout();
    // Asked again after the commit, to show that the project outlives the transaction.
    EXPECT_TRUE(projects->ContainsProject(project, version, cache.user));
    EXPECT_EQ(masterRows(cache, "ProjectDatabases", "project_id", project), 1);
}
