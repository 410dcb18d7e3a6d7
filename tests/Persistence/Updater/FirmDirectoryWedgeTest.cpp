// Firm directories whose rows used to stop a run for good: duplicates under
// a new key, a directory at 3, one at 6 with scoped renders. Each step on
// its own and a whole run through the manager complete; rows left out are
// printed and the backup is kept. Also the conversion of project heads into
// stream heads, field by field.

#include "FirmDirectoryTestSupport.h"
#include "GuidHelper.h"
#include "OldCacheLayoutTypes.h"
#include "PersistenceManagerItem.pb.h"
#include "ProjectHeadCommand.pb.h"
#include "ProtoParse.h"
#include "Stream.pb.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

#define V1 "{00000000-0000-0000-0000-000000000001}"
// The id of the stream command the fixture itself holds. Its rows are the older ones in the cases
// for 57 and 63, so it is the id named in the lines about dropped rows.
#define COMMAND "{1c2d3e4f-5a6b-4c7d-8e9f-a0b1c2d3e4f5}"
// The id of the fixture's own scope command, stamped 2020-01-01. The rows added at 34 reuse it to
// make three commands of one id.
#define SCOPE_COMMAND "{8293b4c5-d6e7-4f80-a1b2-c3d4e5f6a7b8}"

// Rows that collide under a key the step introduces, and what has to be left of them. Unlike a
// planted object, they must not make the step fail.
struct WedgeCase {
    int version;
    const char* prepare;
    const char* check;  // after the step
    QStringList expected;
    // Also decides whether the step is expected to ask for its backup to be kept: with a text here
    // it must, with an empty one it must not.
    const char* droppedLine;  // printed by the step; empty: nothing is dropped
};

// WholeRunsComplete picks these by position, 0 for 34, 1 for 57 and 2 for 63, so a new case
// belongs at the end. At 34 the fixture's row of 2020-01-01 falls between the two added ones and
// gets number 1.
const QList<WedgeCase> kWedges = {
    // Three commands of one id: numbered in time-stamp order.
    {34,
     "INSERT INTO AccessScopeCommand VALUES ('" SCOPE_COMMAND "', '2020-02-01T00:00:00Z', 0, x'01');"
     "INSERT INTO AccessScopeCommand VALUES ('" SCOPE_COMMAND "', '2019-12-01T00:00:00Z', 1, x'02')",
     "SELECT timestamp || ' ' || seq_num FROM AccessScopeCommand ORDER BY seq_num",
     {"2019-12-01T00:00:00Z 0", "2020-01-01T00:00:00Z 1", "2020-02-01T00:00:00Z 2"}, ""},
    // The same item queued twice: the one written last stays.
    {57, "INSERT INTO PendingStreamHeadCommandItem VALUES ('{00000000-0000-0000-0000-0000000000c2}', 'item one')",
     "SELECT shc_id || ' ' || pm_item FROM PendingStreamHeadCommandItem",
     {"{00000000-0000-0000-0000-0000000000c2} item one"},
     "update_FirmDirectory_v57_to_v58: duplicate pending item dropped: " COMMAND ", item one"},
    // Two commands that get the same publish id at the same sequence number.
    {63,
     "INSERT INTO StreamHeadCommand (id, seq_num, stream_id, from_version, to_version, publish_id) VALUES "
     "('{00000000-0000-0000-0000-0000000000c3}', 0, 's', '" V1 "', '" V1 "', "
     "'{00000000-0000-0000-0000-000000000000}')",
     "SELECT id || ' ' || publish_id FROM StreamHeadCommand", {"{00000000-0000-0000-0000-0000000000c3} " V1},
     "update_FirmDirectory_v63_to_v64: duplicate stream command dropped: " COMMAND ", 0, " V1},
};

// The version is the one the file had when the run began, not the one of the step that failed: a
// run from 30 that stops at 34 leaves a name ending in ".v30". The parts are joined as they are,
// so backups() has to end with a separator.
QString backupOf(const Cache& cache, int version)
{
    return cache.backups() + OldCache::FileName(Kind::FirmDirectory) + ".v" + QString::number(version);
}

}  // namespace

TEST(FirmDirectoryWedges, DuplicatesNoLongerStopAStep)
{
    for (const WedgeCase& c : kWedges) {
        SCOPED_TRACE(c.version);
        Cache cache;
        cache.write(Kind::FirmDirectory, c.version);
        const QString path = cache.path(Kind::FirmDirectory);
        runStatements(path, c.prepare);
        // Set up before the step runs, since it has to be there to collect what the step prints.
        Lines lines;
        bool discards = false;
        const PersistenceManagerResult result = runFirmStep(cache, c.version, &discards);
        cache.close();
        ASSERT_TRUE(result.success) << result.reason.toStdString();
        EXPECT_EQ(storedVersion(path), c.version + 1);
        EXPECT_EQ(column(path, QLatin1String(c.check)), c.expected);
        const bool dropping = !QLatin1String(c.droppedLine).isEmpty();
        // Renumbering the commands at 34 loses no row, so that step must not ask for the backup.
        // The steps at 57 and 63 each drop one and must.
        EXPECT_EQ(discards, dropping);
        if (dropping) {
            EXPECT_TRUE(lines.has(QLatin1String(c.droppedLine))) << lines.all().join('\n').toStdString();
        }
    }
}

TEST(FirmDirectoryWedges, WholeRunsComplete)
{
    // A whole run started at one version. The label is for the trace, and line is only the
    // beginning of a printed line, so a case may leave out the firm id and the versions.
    struct RunCase {
        const char* label;
        int version;
        const char* prepare;
        const char* line;  // printed by the run
    };
    const QList<RunCase> cases = {
        {"duplicates at 34", 34, kWedges[0].prepare, "DatabaseSchemaUpdater updated FirmDirectory database"},
        {"duplicates at 57", 57, kWedges[1].prepare, kWedges[1].droppedLine},
        {"duplicates at 63", 63, kWedges[2].prepare, kWedges[2].droppedLine},
        {"a firm directory at 3", 3, "", "DatabaseSchemaUpdater updated FirmDirectory database "
                                          "{6a1c2f0e-3d4b-4c5a-9e8f-0a1b2c3d4e5f} from schema 3 to 4"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.label);
        Cache cache;
        // The master database is already at 76, the version the firm directory has to reach, so
        // the upgrade under test is the firm directory's.
        cache.write(Kind::Master, 76);
        cache.write(Kind::FirmDirectory, c.version);
        const QString path = cache.path(Kind::FirmDirectory);
        runStatements(path, c.prepare);
        Lines lines;
        // Goes through the manager instead of calling one step, so the later steps also have to
        // cope with the rows that the wedged step leaves.
        const PersistenceManagerResult result = cache.update();
        cache.close();
        ASSERT_TRUE(result.success) << result.reason.toStdString();
        EXPECT_EQ(storedVersion(path), 76);
        EXPECT_TRUE(lines.hasStarting(QLatin1String(c.line))) << lines.all().join('\n').toStdString();
        // SQLite answers with the single row "ok" when it finds nothing wrong and with a row for
        // each problem otherwise. This also covers indexes that no longer match their tables.
        EXPECT_EQ(column(path, "PRAGMA integrity_check"), QStringList{"ok"});
        // Every run here reaches steps that drop rows: the copy stays.
        EXPECT_TRUE(QFile::exists(backupOf(cache, c.version)));
    }
}

// A run that fails on a planted object stops at that step, keeps the copy,
// and completes once the object is gone.
TEST(FirmDirectoryWedges, RerunAfterThePlantedObjectIsRemoved)
{
    Cache cache;
    cache.write(Kind::Master, 76);
    cache.write(Kind::FirmDirectory, 30);
    const QString path = cache.path(Kind::FirmDirectory);
    // Does no harm to the steps from 30 up to 34. The step from 34 needs this name for itself, and
    // SQLite doesn't let a table and an index share one.
    exec(path, "CREATE INDEX AccessScopeCommand_old ON Look (id)");
    Lines lines;
    const PersistenceManagerResult failed = cache.update();
    cache.close();
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.reason.startsWith("update_FirmDirectory_v34_to_v35: failed: ")) << failed.reason.toStdString();
    EXPECT_TRUE(lines.has("DatabaseSchemaUpdater failed to update FirmDirectory database "
                          "{6a1c2f0e-3d4b-4c5a-9e8f-0a1b2c3d4e5f} from schema 34 to 35"));
    // The steps that worked before the failure are kept: the file moved from 30 to 34, and only
    // the step from 34 was undone.
    EXPECT_EQ(storedVersion(path), 34);
    EXPECT_TRUE(QFile::exists(backupOf(cache, 30)));

    // The connection was closed above, so the file can be changed from outside before the manager
    // opens it again.
    exec(path, "DROP INDEX AccessScopeCommand_old");
    // Starts from the stored 34 and not from 30, so the steps that were already done are not
    // repeated.
    const PersistenceManagerResult rerun = cache.update();
    cache.close();
    ASSERT_TRUE(rerun.success) << rerun.reason.toStdString();
    EXPECT_EQ(storedVersion(path), 76);
}

namespace {

// QUuid turns text it can't parse into the null id without any error, so a mistyped id would only
// show up as a failed comparison later.
void toProto(const char* id, q4pb::Guid* guid) { GuidHelper::ToProto(QUuid(QLatin1String(id)), guid); }

// The length is passed explicitly because serialized messages may contain zero bytes, where a
// plain C string would end.
QByteArray bytesOf(const google::protobuf::Message& message)
{
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

}  // namespace

TEST(FirmDirectoryConversion, ProjectHeadsBecomeStreamHeads)
{
    // Each id ends in a different digit, so a conversion that mixes up two fields, such as the
    // from and to versions, fails on the exact field.
    q4pb::ProjectHeadCommand full;
    toProto("{c0000000-0000-4000-8000-000000000001}", full.mutable_id());
    toProto("{c0000000-0000-4000-8000-000000000002}", full.mutable_project_id());
    toProto("{c0000000-0000-4000-8000-000000000003}", full.mutable_firm_id());
    toProto("{c0000000-0000-4000-8000-000000000004}", full.mutable_from_project_version());
    toProto("{c0000000-0000-4000-8000-000000000005}", full.mutable_to_project_version());
    full.set_project_name("Tower");
    for (int i = 0; i < 2; ++i) {
        q4pb::PersistenceManagerItem* item = full.add_item();
        // Comes before the table name is set, so that filling the required fields can't overwrite
        // it.
        OldCache::FillRequired(*item);
        item->set_table_name("table " + std::to_string(i));
    }
    toProto("{c0000000-0000-4000-8000-000000000006}", full.mutable_publish_id());
    toProto("{c0000000-0000-4000-8000-000000000007}", full.add_dependent_publish_id());
    toProto("{c0000000-0000-4000-8000-000000000008}", full.add_dependent_publish_id());
    full.set_seq_num(3);
    full.set_num_phc_chunks(4);

    // Written before `full` under the same id and number: replaced by it.
    q4pb::ProjectHeadCommand earlier = full;
    // Copies everything else from `full`, including the sequence number 3, so the name shows which
    // of the two messages was kept.
    earlier.set_project_name("Earlier");
    // Without sequence number and with the null publish id.
    q4pb::ProjectHeadCommand bare;
    // No versions are set either, so the step has to write the null id into from_version and
    // to_version.
    toProto("{c0000000-0000-4000-8000-000000000009}", bare.mutable_id());
    toProto("{c0000000-0000-4000-8000-000000000002}", bare.mutable_project_id());
    toProto("{c0000000-0000-4000-8000-000000000003}", bare.mutable_firm_id());
    GuidHelper::ToProto(QUuid(), bare.mutable_publish_id());

    Cache cache;
    cache.write(Kind::FirmDirectory, 55);
    const QString path = cache.path(Kind::FirmDirectory);
    // Removes the fixture's own command, so the result comes from the four rows below alone.
    exec(path, "DELETE FROM ProjectHeadCommand");
    withDatabase(path, [&](QSqlDatabase& database) {
        // Columns in order: id, seq_num, message, is_executed, is_provisional. The numbers differ
        // from those in the messages on purpose: `earlier` has 1 in its column but 3 in its
        // message, and `bare` has 0 but none in its message. The row numbered 7 holds two bytes
        // that are no complete message, so it can't be converted.
        const QList<std::tuple<QString, int, QByteArray, int, int>> rows = {
            {"{c0000000-0000-4000-8000-000000000001}", 1, bytesOf(earlier), 0, 1},
            {"{c0000000-0000-4000-8000-000000000001}", 3, bytesOf(full), 1, 0},
            {"{c0000000-0000-4000-8000-00000000000b}", 7, QByteArray("\xff\xff", 2), 1, 1},
            {"{c0000000-0000-4000-8000-000000000009}", 0, bytesOf(bare), 0, 1},
        };
        for (const auto& row : rows) {
            QSqlQuery insert(database);
            insert.prepare("INSERT INTO ProjectHeadCommand (id, seq_num, protobuf_bytes, is_executed, is_provisional) "
                           "VALUES (?, ?, ?, ?, ?)");
            insert.addBindValue(std::get<0>(row));
            insert.addBindValue(std::get<1>(row));
            insert.addBindValue(std::get<2>(row));
            insert.addBindValue(std::get<3>(row));
            insert.addBindValue(std::get<4>(row));
            EXPECT_TRUE(insert.exec());
        }
    });

    Lines lines;
    bool discards = false;
    const PersistenceManagerResult result = runFirmStep(cache, 55, &discards);
    cache.close();
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    // Two of the four rows don't make it across, the unreadable one and the replaced one, so the
    // backup has to be kept.
    EXPECT_TRUE(discards);
    EXPECT_TRUE(lines.has("update_FirmDirectory_v55_to_v56: ProjectHeadCommand row left out: id "
                          "{c0000000-0000-4000-8000-00000000000b}, seq_num 7"))
        << lines.all().join('\n').toStdString();
    // Reports number 3 for the row whose column said 1, which shows that the number is taken from
    // the message.
    EXPECT_TRUE(lines.hasStarting("update_FirmDirectory_v55_to_v56: ProjectHeadCommand row left out: id "
                                  "{c0000000-0000-4000-8000-000000000001}, seq_num 3 (replaced"));

    // The flags come from the columns: "10" is the pair 1, 0 stored with `full`, where "01" would
    // mean that `earlier` had won. The second row gets -1, because its message has no sequence
    // number, although its column held 0.
    EXPECT_EQ(column(path, "SELECT id || ' ' || seq_num || ' ' || stream_id || ' ' || from_version || ' ' || to_version "
                           "|| ' ' || is_executed || is_provisional || ' ' || publish_id FROM StreamHeadCommand ORDER BY id"),
              (QStringList{"{c0000000-0000-4000-8000-000000000001} 3 {c0000000-0000-4000-8000-000000000002} "
                           "{c0000000-0000-4000-8000-000000000004} {c0000000-0000-4000-8000-000000000005} 10 "
                           "{c0000000-0000-4000-8000-000000000006}",
                           "{c0000000-0000-4000-8000-000000000009} -1 {c0000000-0000-4000-8000-000000000002} "
                           "{00000000-0000-0000-0000-000000000000} {00000000-0000-0000-0000-000000000000} 01 "
                           "{00000000-0000-0000-0000-000000000000}"}));
    // Counts are never negative, so a sum of 0 means that both old tables are empty.
    EXPECT_EQ(column(path, "SELECT (SELECT COUNT(*) FROM ProjectHead) + (SELECT COUNT(*) FROM ProjectHeadCommand)"),
              QStringList{"0"});

    QByteArray stored;
    withDatabase(path, [&](QSqlDatabase& database) {
        QSqlQuery query(database);
        EXPECT_TRUE(query.exec("SELECT protobuf_bytes FROM StreamHeadCommand WHERE id = "
                               "'{c0000000-0000-4000-8000-000000000001}'"));
        // Without a row the bytes stay empty, and the checks on the message below fail.
        if (query.next())
            stored = query.value(0).toByteArray();
    });
    q4pb::StreamHeadCommand stream;
    ASSERT_TRUE(ProtoParse::FromArray(stream, stored.constData(), size_t(stored.size())));
    EXPECT_EQ(GuidHelper::ToString(stream.id()), "{c0000000-0000-4000-8000-000000000001}");
    EXPECT_EQ(GuidHelper::ToString(stream.firm_id()), "{c0000000-0000-4000-8000-000000000003}");
    // A project head turns into a stream of type PROJECT: the project's id becomes the stream id,
    // and its name the stream name.
    EXPECT_EQ(stream.stream_type(), q4pb::StreamInfo::PROJECT);
    EXPECT_EQ(GuidHelper::ToString(stream.stream_id()), "{c0000000-0000-4000-8000-000000000002}");
    EXPECT_EQ(stream.stream_name(), "Tower");
    EXPECT_EQ(GuidHelper::ToString(stream.from_version()), "{c0000000-0000-4000-8000-000000000004}");
    EXPECT_EQ(GuidHelper::ToString(stream.to_version()), "{c0000000-0000-4000-8000-000000000005}");
    EXPECT_EQ(GuidHelper::ToString(stream.publish_id()), "{c0000000-0000-4000-8000-000000000006}");
    // An ASSERT, because item(0) and item(1) may only be read if both are there. The order of the
    // items has to be kept as well.
    ASSERT_EQ(stream.item_size(), 2);
    EXPECT_EQ(stream.item(0).table_name(), "table 0");
    EXPECT_EQ(stream.item(1).table_name(), "table 1");
    EXPECT_EQ(stream.seq_num(), 3);
    EXPECT_EQ(stream.num_chunks(), 4);
    ASSERT_EQ(stream.dependent_publish_id_size(), 2);
    EXPECT_EQ(GuidHelper::ToString(stream.dependent_publish_id(0)), "{c0000000-0000-4000-8000-000000000007}");
    EXPECT_EQ(GuidHelper::ToString(stream.dependent_publish_id(1)), "{c0000000-0000-4000-8000-000000000008}");
    // The old message supplies neither of these, so they must stay unset instead of being filled
    // with an empty or null id.
    EXPECT_FALSE(stream.has_session_id());
    EXPECT_FALSE(stream.has_user_id());
}

// A firm directory written at any version comes to the same layout as one
// written at 0.
TEST(FirmDirectoryLayouts, EveryPinnedVersionUpgradesToOneLayout)
{
    QStringList expected;
    for (int version = 0; version <= 76; ++version) {
        SCOPED_TRACE(version);
        Cache cache;
        cache.write(Kind::FirmDirectory, version);
        // Declared outside the block so that it is still there for the check after the updater is
        // gone.
        PersistenceManagerResult result = PersistenceManagerSuccess;
        {
            DatabaseSchemaUpdater updater(cache.open());
            // Some three thousand commits: no need to wait for the disk.
            QSqlQuery(cache.open().GetFirmDirectoryDatabase(OldCache::FirmId()).database)
                .exec("PRAGMA synchronous = OFF");
            // At 76 there is nothing left to do, and the call still has to succeed.
            result = updater.updateFirmDirectoryDatabase(OldCache::FirmId(), version);
        }
        cache.close();
        ASSERT_TRUE(result.success) << result.reason.toStdString();
        const QString path = cache.path(Kind::FirmDirectory);
        ASSERT_EQ(storedVersion(path), 76);
        // Columns are sorted within each table, so one added later by ALTER TABLE compares equal
        // to one that was in CREATE TABLE from the start.
        const QStringList layout = layoutOf(path);
        // Version 0 goes through every step and sets the standard for the rest. If it failed, the
        // ASSERTs above would have ended the test, so later versions are never compared with an
        // empty list.
        if (version == 0)
            expected = layout;
        EXPECT_EQ(layout, expected);
    }
}
