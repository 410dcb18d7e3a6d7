// The archive-file sync store through the real module on a cache in a
// temporary folder.

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "AFSPersistence_SQL.h"
#include "AccessTestSupport.h"
#include "ArchiveConfig.pb.h"
#include "GuidHelper.h"
#include "Stream.pb.h"

using namespace AccessTest;

namespace {

// Each test has its own cache, with random user and project ids for which no configuration is
// stored yet.
struct ArchiveFileSync : ::testing::Test {
    // Always includes one selective sync path, so the stored blob holds something that has no
    // column in the row read below.
    q4pb::AFSConfig config(bool download, bool upload, const char* path) const
    {
        q4pb::AFSConfig c;
        c.set_download(download);
        c.set_upload(upload);
        c.set_path(path);
        c.add_selective_sync_paths("plans/");
        return c;
    }
    // Reads the columns directly, past the module, in the order sync, read_only, path. A missing
    // row or a failed query gives an empty list, which equals none of the three-element lists the
    // tests expect.
    QVariantList row(const QUuid& project) const
    {
        QSqlQuery query(cache.firmDb());
        query.prepare("SELECT sync, read_only, path FROM AFSConfig WHERE user_id = ? AND project_id = ?");
        query.addBindValue(userId.toString());
        query.addBindValue(project.toString());
        if (!query.exec() || !query.next())
            return {};
        return {query.value(0).toInt(), query.value(1).toInt(), query.value(2).toString()};
    }

    // Has to come before afs, whose initializer asks this cache's manager for the module.
    AccessCache cache;
    AFSPersistence* afs = cache.manager->GetAFSPersistence();
    QUuid userId = QUuid::createUuid(), project = QUuid::createUuid();
};

}  // namespace

TEST_F(ArchiveFileSync, ConfigurationsColumnsAndTheCopyingStore)
{
    // Stops the test if the module is missing or is not the SQL one, before the pointer is used.
    ASSERT_NE(dynamic_cast<AFSPersistence_SQL*>(afs), nullptr);
    // Without a row the copy is taken as read-only.
    EXPECT_TRUE(afs->GetAFSReadOnly(userId, project, cache.firmId));
    EXPECT_FALSE(afs->GetAFSSync(userId, project, cache.firmId));
    EXPECT_FALSE(afs->ContainsAFSConfig(userId, project, cache.firmId));

    // download true, upload false: sync 1, read_only 1; and the reverse.
    ASSERT_TRUE(afs->StoreAFSConfig(userId, project, cache.firmId, config(true, false, "/p")).success);
    // The sync column follows download, and read_only is the opposite of upload.
    EXPECT_EQ(row(project), (QVariantList{1, 1, "/p"}));
    ASSERT_TRUE(afs->StoreAFSConfig(userId, project, cache.firmId, config(false, true, "/q")).success);
    EXPECT_EQ(row(project), (QVariantList{0, 0, "/q"}));
    EXPECT_FALSE(afs->GetAFSReadOnly(userId, project, cache.firmId));
    EXPECT_TRUE(afs->ContainsAFSConfig(userId, project, cache.firmId));

    // Setters change an existing row only; the project-less forms change the
    // defaults row.
    const QUuid elsewhere = QUuid::createUuid();
    // Succeeds although there is no row to change, and the next check shows that none was created.
    ASSERT_TRUE(afs->SetAFSSync(userId, elsewhere, true, cache.firmId).success);
    EXPECT_FALSE(afs->ContainsAFSConfig(userId, elsewhere, cache.firmId));
    ASSERT_TRUE(afs->SetAFSPath(userId, project, "/r", cache.firmId).success);
    ASSERT_TRUE(afs->SetAFSReadOnly(userId, project, true, cache.firmId).success);
    // The 0 for sync is left from the second store; only the path and read_only were set since.
    EXPECT_EQ(row(project), (QVariantList{0, 1, "/r"}));
    QString path;
    ASSERT_TRUE(afs->GetAFSPath(userId, project, path, cache.firmId).success);
    EXPECT_EQ(path, "/r");

    // The blob setter leaves the columns; the loaders read the blob.
    q4pb::AFSConfig versioned = config(true, true, "/blob");
    GuidHelper::ToProto(QUuid::createUuid(), versioned.mutable_project_version());
    ASSERT_TRUE(afs->SetAFSConfigBytes(userId, project, versioned, cache.firmId).success);
    // Had the columns followed the blob, download and upload both true with path "/blob" would
    // read 1, 0, "/blob".
    EXPECT_EQ(row(project), (QVariantList{0, 1, "/r"}));
    q4pb::AFSConfig loaded;
    ASSERT_TRUE(afs->LoadAFSConfig(userId, project, cache.firmId, loaded).success);
    // Protobuf messages have no equality operator, so their serialized bytes are compared.
    EXPECT_EQ(loaded.SerializeAsString(), versioned.SerializeAsString());
    // Starts as a random id, so the match below can only come from the call writing to it.
    QUuid version = QUuid::createUuid();
    ASSERT_TRUE(afs->GetSelectiveSyncSetVersion(userId, project, version, cache.firmId).success);
    EXPECT_EQ(version, GuidHelper::FromProto(versioned.project_version()));

    // Without a row the caller's values stay.
    q4pb::AFSConfig untouched = config(true, true, "/mine");
    ASSERT_TRUE(afs->GetSelectiveSyncSet(userId, elsewhere, untouched, cache.firmId).success);
    EXPECT_EQ(untouched.path(), "/mine");
    const QUuid kept = QUuid::createUuid();
    version = kept;
    ASSERT_TRUE(afs->GetSelectiveSyncSetVersion(userId, elsewhere, version, cache.firmId).success);
    EXPECT_EQ(version, kept);

    // The copying store without defaults: sync 0, read_only 1, empty path.
    ASSERT_TRUE(afs->StoreAFSConfig(userId, elsewhere, cache.firmId).success);
    EXPECT_EQ(row(elsewhere), (QVariantList{0, 1, ""}));
    // With defaults: their columns and blob.
    ASSERT_TRUE(afs->StoreAFSConfig(userId, QUuid(), cache.firmId, config(true, true, "/defaults")).success);
    ASSERT_TRUE(afs->SetAFSSync(userId, false, cache.firmId).success);
    const QUuid copied = QUuid::createUuid();
    ASSERT_TRUE(afs->StoreAFSConfig(userId, copied, cache.firmId).success);
    // The defaults were stored as 1, 0, "/defaults" and the setter then turned sync to 0, so the
    // copy shows the defaults as they stand now, not as first stored.
    EXPECT_EQ(row(copied), (QVariantList{0, 0, "/defaults"}));
    ASSERT_TRUE(afs->LoadAFSConfig(userId, copied, cache.firmId, loaded).success);
    // The message held "/blob" from the earlier load, so this path shows that the copied row has a
    // blob of its own.
    EXPECT_EQ(loaded.path(), "/defaults");

    // A blob that does not parse fails its load.
    QSqlQuery corrupt(cache.firmDb());
    // Without a WHERE clause this overwrites the blob of every row. The same load of the copied
    // row succeeded just before, so the blob is what makes it fail now.
    ASSERT_TRUE(corrupt.exec("UPDATE AFSConfig SET protobuf_bytes = x'0a05ffff'"));
    EXPECT_FALSE(afs->LoadAFSConfig(userId, copied, cache.firmId, loaded).success);
    // Unlike a missing row, which counts as success, an unreadable blob is reported as a failure.
    EXPECT_FALSE(afs->GetSelectiveSyncSet(userId, copied, loaded, cache.firmId).success);
}

TEST_F(ArchiveFileSync, StreamCommandsHeadsAndFiles)
{
    q4pb::StreamHeadCommand command;
    GuidHelper::ToProto(QUuid::createUuid(), command.mutable_id());
    GuidHelper::ToProto(cache.firmId, command.mutable_firm_id());
    command.set_stream_type(q4pb::StreamInfo::DOCUMENT);
    const QUuid stream = QUuid::createUuid();
    GuidHelper::ToProto(stream, command.mutable_stream_id());
    command.set_seq_num(0);
    // Without a publish id: stored under the null id.
    ASSERT_TRUE(afs->StoreAFSStreamHeadCommand(command, cache.firmId).success);
    // Differs from the first command in its id alone, so both share the null publish id and
    // sequence number 0.
    q4pb::StreamHeadCommand second = command;
    GuidHelper::ToProto(QUuid::createUuid(), second.mutable_id());
    ASSERT_TRUE(afs->StoreAFSStreamHeadCommand(second, cache.firmId).success);
    EXPECT_TRUE(afs->HasAFSStreamHeadCommands(stream, cache.firmId));
    QList<QUuid> publishes;
    ASSERT_TRUE(afs->GetAFSStreamHeadCommandPublishIds(cache.firmId, stream, publishes).success);
    // One entry per stored command: equal publish ids are not merged.
    EXPECT_EQ(publishes, (QList<QUuid>{QUuid(), QUuid()}));
    q4pb::StreamHeadCommand loaded;
    // The lookup goes by publish id and sequence number, which both commands match, and it refuses
    // to pick one of them.
    EXPECT_EQ(afs->LoadAFSStreamHeadCommand(QUuid(), 0, cache.firmId, loaded).reason,
              "Query returned unexpected number of rows: 2");
    // Deletes by publish id, so one call removes both commands.
    ASSERT_TRUE(afs->DeleteProvisionalStreamHeadCommand(QUuid(), cache.firmId).success);
    EXPECT_FALSE(afs->HasAFSStreamHeadCommands(stream, cache.firmId));

    QUuid head = QUuid::createUuid();
    ASSERT_TRUE(afs->GetAFSStreamHead(stream, head, cache.firmId).success);
    // A missing head is a success that overwrites the caller's id with null, unlike the
    // configuration getters, which leave the caller's value.
    EXPECT_TRUE(head.isNull());
    const QUuid version = QUuid::createUuid();
    ASSERT_TRUE(afs->SetAFSStreamHead(stream, version, cache.firmId).success);
    ASSERT_TRUE(afs->GetAFSStreamHead(stream, head, cache.firmId).success);
    EXPECT_EQ(head, version);
    ASSERT_TRUE(afs->DeleteAFSStreamHead(stream, cache.firmId).success);
    // Pins the exact schema text. An id written by QUuid::toString fills CHAR(38): 32 hex digits,
    // 4 hyphens and 2 braces.
    EXPECT_EQ(AFSPersistence_SQL::SqlCreateTableAFSStreamHead(),
              "CREATE TABLE IF NOT EXISTS AFSStreamHead (id CHAR(38), current_version CHAR(38), PRIMARY KEY(id))");

    // Files: deleting before the table exists fails; a time keeps its whole
    // seconds, in UTC.
    const User user = cache.newUser();
    // Has to run before the first store below, after which the same call succeeds. Only the start
    // of the reason is compared, so the rest of the text may vary.
    EXPECT_TRUE(afs->DeleteArchiveFileData(project, cache.firmId)
                    .reason.startsWith("DeleteArchiveFileData() - unable to delete data: "));
    const QUuid file = QUuid::createUuid(), fileVersion = QUuid::createUuid();
    const QDateTime modified(QDate(2026, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
    // The size of -1 is stored to see how it comes back through the unsigned output: as
    // 0xffffffff, which is 2^32 - 1.
    ASSERT_TRUE(afs->StoreArchiveFileData(-1, modified, file, fileVersion, project, user).success);
    quint32 size = 0;
    QDateTime time;
    QUuid readVersion;
    ASSERT_TRUE(afs->LoadArchiveFileData(size, time, file, readVersion, project, user).success);
    EXPECT_EQ(size, 0xffffffffu);
    // The 789 milliseconds are dropped, not rounded up to second 7.
    EXPECT_EQ(time, QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC));
    EXPECT_EQ(readVersion, fileVersion);
    ASSERT_TRUE(afs->DeleteArchiveFileData(project, cache.firmId).success);
    // Cleared because it still holds the version read before the deletion. The load then succeeds
    // without finding a file, and the id is still null.
    readVersion = QUuid();
    ASSERT_TRUE(afs->LoadArchiveFileData(size, time, file, readVersion, project, user).success);
    EXPECT_TRUE(readVersion.isNull());
}
