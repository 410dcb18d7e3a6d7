// Project versions with their catalogue rows: storing, loading, the item of
// a version, the latest usable revision and the repair of catalogue rows.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "ProjectPersistenceTestSupport.h"

using namespace ProjectPersistenceTest;
using SceneGraphPersistenceTest::ItemCollector;

namespace {

// A project whose serialized size is exactly `size` bytes.
q4pb::Project ProjectOfSize(const QUuid& id, const QUuid& version, size_t size)
{
    // The revision name pads the message, but its own length prefix also takes bytes, so the right
    // padding can't be computed directly. The loop starts with a name of `size` bytes and then
    // shortens it by the measured excess. For 15900000 the first pass overshoots by the other
    // fields plus tag and prefix, the second already measures exactly, and the later passes change
    // nothing. `size` must be larger than what the other fields take.
    q4pb::Project project = MakeProject(id, version);
    size_t length = size;
    for (int i = 0; i < 4; ++i) {
        project.set_revision_name(std::string(length, 'r'));
        const size_t now = project.ByteSizeLong();
        // Adding before subtracting matters because size_t has no negative values: `size - now`
        // alone would wrap while the message is too large.
        length = length + size - now;
    }
    project.set_revision_name(std::string(length, 'r'));
    // Some sizes can't be reached: a name growing from 127 to 128 bytes also needs a second prefix
    // byte, so the total jumps by two. This check reports such a size instead of letting a limit
    // test run with the wrong one.
    EXPECT_EQ(project.ByteSizeLong(), size);
    return project;
}

// A successful result gives an empty string, so comparing with an expected refusal also fails when
// the call unexpectedly succeeds.
QString Reason(const PersistenceManagerResult& result) { return result.success ? QString() : result.reason; }

}  // namespace

// MakeProject sets only id, version and name, so the author, the time and the structure node
// checked here must have been added on the way through storing and loading.
TEST(StoreProject, BothRowsWithTheAuthorAndTimeItFilledIn)
{
    Cache cache;
    const QUuid version = QUuid::createUuid();
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // The last argument keeps the version out of the version order, so the rows below come from
    // StoreProject alone.
    cache.StoreVersion(version, QUuid(), QUuid(), false);
    const QString author = cache.user.userId.toString();
    // The comparison inside the SELECT yields 1 when the recorded size equals the length of the
    // blob, which is the final "1" expected below.
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT id, version, name, created_by, byte_size = length(protobuf_bytes) FROM "
                                      "Project"),
              QStringList{cache.projectId.toString() + "|" + version.toString() + "|Tower|" + author + "|1"});
    const QStringList catalog =
        Rows(cache.firmDb(), "SELECT id, version, name, database_name, created_by, publish_pending, ready_to_load, "
                             "is_project_group, timestamp FROM ProjectCatalog");
    ASSERT_EQ(catalog.size(), 1);
    const QStringList columns = catalog[0].split('|');
    // The first eight columns are known in advance. The ninth, the timestamp, is not, so it is
    // checked as a range.
    EXPECT_EQ(columns.mid(0, 8), (QStringList{cache.projectId.toString(), version.toString(), "Tower",
                                              PersistenceManager_SQL::GetProjectDatabaseName(cache.projectId), author,
                                              "0", "0", "0"}));
    const QDateTime stamp = DateTimeHelper::FromISO8601String(columns[8]);
    // Together with the second already taken off `before`, this allows a stamp up to two seconds
    // early, so one cut to whole seconds still passes.
    EXPECT_GE(stamp, before.addSecs(-1));
    EXPECT_LE(stamp, QDateTime::currentDateTimeUtc());

    q4pb::Project loaded;
    ASSERT_TRUE(cache.projects()->LoadProject(cache.projectId, version, loaded, cache.user).success);
    EXPECT_EQ(loaded.name(), "Tower");
    ASSERT_TRUE(loaded.has_project_structure_node());
    EXPECT_EQ(GuidHelper::FromProto(loaded.project_structure_node().project_id()), cache.projectId);
    EXPECT_EQ(GuidHelper::FromProto(loaded.project_structure_node().project_version()), version);

    PersistenceManagerItemInfo item;
    ASSERT_TRUE(cache.projects()->GetProjectItem(cache.projectId, version, item, cache.user).success);
    EXPECT_EQ(item.type, int(q4pb::PersistenceManagerItem::PROJECT));
    EXPECT_EQ(item.project_id, cache.projectId);
    EXPECT_EQ(item.created_by, cache.user.userId);
    EXPECT_EQ(item.timestamp, stamp);
    // QDateTime equality compares instants, so the check above would also accept the same moment
    // in local time. The time spec has to be tested on its own.
    EXPECT_EQ(item.timestamp.timeSpec(), Qt::UTC);
}

TEST(StoreProject, RefusalsAndMissingRows)
{
    Cache cache;
    const QUuid version = QUuid::createUuid();
    // Only the id is set. The refusal is expected to consist of nothing but the name of the field
    // that is lacking.
    q4pb::Project incomplete;
    GuidHelper::ToProto(cache.projectId, incomplete.mutable_id());
    EXPECT_EQ(Reason(cache.projects()->StoreProject(cache.projectId, version, incomplete, cache.user, false, false)),
              "version");
    // An update-only store of a version never stored creates nothing.
    EXPECT_TRUE(cache.projects()
                    ->StoreProject(cache.projectId, version, MakeProject(cache.projectId, version), cache.user, false,
                                   true)
                    .success);
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT COUNT(*) FROM Project"), QStringList{"0"});
    EXPECT_EQ(Rows(cache.firmDb(), "SELECT COUNT(*) FROM ProjectCatalog"), QStringList{"0"});

    q4pb::Project loaded;
    EXPECT_EQ(Reason(cache.projects()->LoadProject(cache.projectId, version, loaded, cache.user)),
              "Query returned unexpected number of rows: 0");
    PersistenceManagerItemInfo item;
    // Unlike LoadProject, GetProjectItem reports success for a version without a row and leaves
    // the item as it was. Callers can't take success as proof that the version exists, and the
    // marker name makes this visible.
    item.name = "untouched";
    EXPECT_TRUE(cache.projects()->GetProjectItem(cache.projectId, version, item, cache.user).success);
    EXPECT_EQ(item.name, "untouched");
    // A null project id opens no database.
    const QStringList files = QDir(cache.folder()).entryList(QDir::Files);
    EXPECT_FALSE(cache.projects()->LoadProject(QUuid(), version, loaded, cache.user).success);
    EXPECT_FALSE(cache.projects()->ContainsProject(QUuid(), version, cache.user));
    // Comparing the folder before and after catches a database file created as a side effect,
    // which the return values would not show.
    EXPECT_EQ(QDir(cache.folder()).entryList(QDir::Files), files);
}

// The fifth argument of StoreProject asks for notification, the sixth for an update only. The size
// limit is tied to the first: 15900000 bytes pass with it, 15900001 are refused with it and
// accepted without it.
TEST(StoreProject, SizeLimitOnlyWithNotifyAndAnUpdateLeavesTheCatalogue)
{
    Cache cache;
    ItemCollector collector;
    cache.manager->addListener(&collector);
    const QUuid atLimit = QUuid::createUuid(), over = QUuid::createUuid(), quiet = QUuid::createUuid();
    EXPECT_TRUE(cache.projects()
                    ->StoreProject(cache.projectId, atLimit, ProjectOfSize(cache.projectId, atLimit, 15900000),
                                   cache.user, true, false)
                    .success);
    EXPECT_EQ(Reason(cache.projects()->StoreProject(cache.projectId, over,
                                                    ProjectOfSize(cache.projectId, over, 15900001), cache.user, true,
                                                    false)),
              "Project item too large");
    EXPECT_TRUE(cache.projects()
                    ->StoreProject(cache.projectId, quiet, ProjectOfSize(cache.projectId, quiet, 15900001), cache.user,
                                   false, false)
                    .success);
    // The collector is declared after the cache and so destroyed before it. Removing it here keeps
    // the manager from holding a pointer to a listener that is gone.
    cache.manager->removeListener(&collector);
    // One item for three stores: neither the refused store nor the one without notification
    // reached the listener.
    ASSERT_EQ(collector.items.size(), 1);
    EXPECT_EQ(collector.items[0].version, atLimit);
    EXPECT_EQ(collector.items[0].byte_size, 15900000);
    EXPECT_EQ(collector.items[0].sequence_num, -1);
    // Two rows show that the refused version was not written to the project database either.
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT byte_size FROM Project ORDER BY byte_size"),
              (QStringList{"15900000", "15900001"}));

    // Both flags go back to FALSE when a version is stored again; an
    // update-only store keeps them.
    QSqlQuery(cache.firmDb()).exec("UPDATE ProjectCatalog SET publish_pending = 1, ready_to_load = 1");
    q4pb::Project small = MakeProject(cache.projectId, atLimit, "Small");
    ASSERT_TRUE(cache.projects()->StoreProject(cache.projectId, quiet, small, cache.user, false, true).success);
    // In SQLite `||` joins text rather than meaning "or", so each row gives publish_pending
    // followed by ready_to_load: "11" is both set, "00" both cleared.
    EXPECT_EQ(Rows(cache.firmDb(), "SELECT publish_pending || ready_to_load FROM ProjectCatalog"),
              (QStringList{"11", "11"}));
    ASSERT_TRUE(cache.projects()->StoreProject(cache.projectId, atLimit, small, cache.user, false, false).success);
    // The full store renamed its row and cleared its flags. The other row still reads Tower with
    // both flags set, although the update-only store carried the name Small, so such a store
    // leaves name and flags in the catalogue alone.
    EXPECT_EQ(Rows(cache.firmDb(), "SELECT name, publish_pending || ready_to_load FROM ProjectCatalog ORDER BY name"),
              (QStringList{"Small|00", "Tower|11"}));
}

TEST(StoreProject, FailsWhenTheCatalogueRowIsNotWritten)
{
    Cache cache;
    // The trigger makes every insert into ProjectCatalog fail while the project database stays
    // writable, which separates the two writes of one store.
    QSqlQuery(cache.firmDb()).exec("CREATE TRIGGER refuse BEFORE INSERT ON ProjectCatalog BEGIN SELECT RAISE(ABORT, "
                                   "'no'); END");
    const QUuid version = QUuid::createUuid();
    const PersistenceManagerResult stored = cache.projects()->StoreProject(
        cache.projectId, version, MakeProject(cache.projectId, version), cache.user, false, false);
    EXPECT_FALSE(stored.success);
    EXPECT_TRUE(stored.reason.contains("catalogue row")) << stored.reason.toStdString();
    // The project row stays although the store reports failure, because the first write is not
    // undone. A caller seeing this reason can't assume that nothing was stored.
    EXPECT_EQ(Rows(cache.projectDb(), "SELECT COUNT(*) FROM Project"), QStringList{"1"});
}

TEST(LoadProject, ADamagedBlobFailsNamingTheRow)
{
    Cache cache;
    const QUuid version = QUuid::createUuid();
    cache.StoreVersion(version);
    // The blob is overwritten directly in the table and the row keeps its keys. The lookup
    // therefore succeeds and the failure has to come from reading the message, with both ids in
    // the reason.
    QSqlQuery(cache.projectDb()).exec("UPDATE Project SET protobuf_bytes = x'0a05ff'");
    q4pb::Project loaded;
    const PersistenceManagerResult result = cache.projects()->LoadProject(cache.projectId, version, loaded, cache.user);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.contains(version.toString())) << result.reason.toStdString();
    EXPECT_TRUE(result.reason.contains(cache.projectId.toString()));
}

// ---------------------------------------------------------------------------
// The latest usable revision

namespace {

// One scenario for GetLatestProjectRevision. The indexes refer to three versions, 0 to 2, dated
// 10:00, 11:00 and 12:00 on the same day.
struct LatestCase {
    const char* name;
    int head;                    // index of the stream head, -1 none
    QList<int> pending;          // versions waiting to be published
    QList<int> unloadable;       // catalogue rows without a Project row
    QList<int> previous;         // previous_version index of each version, -1 none
    int ordered;                 // how many versions ProjectVersion lists
    int cutOff;                  // -1 none, -2 before every row, else that version's time
    int rows;                    // catalogue rows (versions 0 .. rows-1)
    bool success;
    const char* reason;
    // A failing case can still name a version here: NoHeadNothingPending fails and yet hands back
    // version 2. Callers must look at the result before using the id.
    int answer;                  // -1: version out unchanged
};

// With head 1, version 2 wins only if it is pending and descends from the head: its previous
// version is 1 in PendingVersionAfterTheHead, so 2 is the answer, but 0 in
// PendingVersionOffTheHeadsLine, so the head is. A cut-off includes its own moment: at 11:00
// version 2 drops out and pending version 1 is the answer, while at 09:59 no row is left.
const LatestCase kLatestCases[] = {
    {"NoCatalogueRows", -1, {}, {}, {-1, 0, 1}, 0, -1, 0, false, "Fell through", -1},
    {"NoHeadNothingPending", -1, {}, {}, {-1, 0, 1}, 3, -1, 3, false, "Fell through", 2},
    {"NoHeadNewestPending", -1, {1}, {}, {-1, 0, 1}, 3, -1, 3, true, "", 1},
    {"HeadLoads", 1, {}, {}, {-1, 0, 1}, 2, -1, 3, true, "", 1},
    {"PendingVersionAfterTheHead", 1, {2}, {}, {-1, 0, 1}, 2, -1, 3, true, "", 2},
    {"PendingVersionOffTheHeadsLine", 1, {2}, {}, {-1, 0, 0}, 2, -1, 3, true, "", 1},
    {"HeadDoesNotLoad", 2, {}, {2}, {-1, 0, 1}, 2, -1, 3, false, "Unknown Error", 1},
    {"FirstCandidateHeadDoesNotLoad", 0, {}, {0}, {-1, 0, 1}, 1, -1, 3, false, "Unknown Error", 2},
    {"CutOffBeforeEveryRow", -1, {0, 1, 2}, {}, {-1, 0, 1}, 3, -2, 3, false, "Fell through", -1},
    {"CutOffEqualToARowCountsIt", -1, {1, 2}, {}, {-1, 0, 1}, 3, 1, 3, true, "", 1},
};

class LatestRevision : public ::testing::TestWithParam<LatestCase> {};

}  // namespace

// The order of the setup counts. Rows are stored first, because the pending flag needs a catalogue
// row and a later full store would clear it. Project rows are deleted only after that.
TEST_P(LatestRevision, AnswersTheNewestUsableVersion)
{
    const LatestCase& c = GetParam();
    Cache cache;
    QList<QUuid> versions;
    QList<QDateTime> times;
    for (int i = 0; i < 3; ++i) {
        versions << QUuid::createUuid();
        times << QDateTime(QDate(2026, 1, 1), QTime(10 + i, 0), Qt::UTC);
    }
    for (int i = 0; i < c.rows; ++i) {
        q4pb::Project project = MakeProject(cache.projectId, versions[i]);
        // Explicit dates an hour apart fix the order of the versions. Without them the rows would
        // carry the moment of storing, and the cut-off cases would have nothing definite to
        // compare with.
        DateTimeHelper::Convert(times[i], project.mutable_date_created());
        if (c.previous[i] >= 0)
            GuidHelper::ToProto(versions[c.previous[i]], project.mutable_previous_version());
        ASSERT_TRUE(
            cache.projects()->StoreProject(cache.projectId, versions[i], project, cache.user, false, false).success);
    }
    for (int i = 0; i < c.ordered; ++i)
        cache.projects()->AddProjectVersion(cache.projectId, versions[i], QUuid(), cache.user);
    for (int i : c.pending)
        ASSERT_TRUE(cache.projects()->SetPublishPending(cache.projectId, versions[i], cache.firmId, true).success);
    // Only the Project row goes. The catalogue still lists the version, so it remains a candidate
    // that fails when it is loaded.
    for (int i : c.unloadable) {
        QSqlQuery remove(cache.projectDb());
        remove.prepare("DELETE FROM Project WHERE version = ?");
        remove.addBindValue(versions[i].toString());
        ASSERT_TRUE(remove.exec());
    }
    if (c.head >= 0)
        cache.SetStreamHead(versions[c.head]);
    // Left invalid when the case has no cut-off, which stands for no time limit.
    QDateTime cutOff;
    if (c.cutOff == -2)
        cutOff = times[0].addSecs(-60);
    else if (c.cutOff >= 0)
        cutOff = times[c.cutOff];

    // A fresh id that belongs to no version tells "left unchanged" apart from "cleared to null".
    const QUuid untouched = QUuid::createUuid();
    QUuid out = untouched;
    const PersistenceManagerResult result =
        cache.projects()->GetLatestProjectRevision(cache.projectId, cache.user, out, cutOff);
    EXPECT_EQ(result.success, c.success);
    EXPECT_EQ(result.reason, QString::fromLatin1(c.reason));
    EXPECT_EQ(out, c.answer < 0 ? untouched : versions[c.answer]);
}

// The case name becomes part of the test name, so it has to be unique and may hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, LatestRevision, ::testing::ValuesIn(kLatestCases),
                         [](const ::testing::TestParamInfo<LatestCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Repairing catalogue rows

TEST(SynchronizeProjectCatalog, RebuildsRemovedRowsAlsoUnderAFolderWithAnApostrophe)
{
    // An apostrophe ends a quoted string in SQL, so a path put into a statement without escaping
    // would break in the second folder only.
    for (const QString& folderName : {QStringLiteral("plain"), QStringLiteral("O'Brien's cache")}) {
        // Declared before the cache so that the cache, with its open databases, is destroyed
        // before the folder is removed.
        QTemporaryDir top;
        const QString folder = top.path() + "/" + folderName + "/PersistenceManagerSQL";
        QDir().mkpath(folder);
        Cache cache(folder);
        const QUuid kept = QUuid::createUuid(), removed = QUuid::createUuid();
        q4pb::Project project = MakeProject(cache.projectId, removed, "Removed");
        // A date well in the past shows whether the rebuilt row takes its time from the stored
        // project: one stamped with the moment of repair would differ from the snapshot.
        DateTimeHelper::Convert(QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9), Qt::UTC), project.mutable_date_created());
        GuidHelper::ToProto(cache.projectId, project.mutable_project_group_id());
        cache.StoreVersion(kept);
        ASSERT_TRUE(cache.projects()->StoreProject(cache.projectId, removed, project, cache.user, false, false).success);
        // The kept row is not written again (that would reset its flag).
        QSqlQuery(cache.firmDb()).exec("UPDATE ProjectCatalog SET publish_pending = 1 WHERE name = 'Tower'");
        // The snapshot holds all columns of both rows, so the later comparison covers the rebuilt
        // values as well as the flag of the kept row.
        const QStringList before = Rows(cache.firmDb(), "SELECT * FROM ProjectCatalog ORDER BY name");
        QSqlQuery(cache.firmDb()).exec("DELETE FROM ProjectCatalog WHERE name = 'Removed'");

        const PersistenceManagerResult repaired = cache.projects()->SynchronizeProjectCatalogForProject(cache.projectId);
        EXPECT_TRUE(repaired.success) << folderName.toStdString() << ": " << repaired.reason.toStdString();
        EXPECT_EQ(Rows(cache.firmDb(), "SELECT * FROM ProjectCatalog ORDER BY name"), before) << folderName.toStdString();
        // Nothing to repair: nothing written.
        EXPECT_TRUE(cache.projects()->SynchronizeProjectCatalogForProject(cache.projectId).success);
        EXPECT_EQ(Rows(cache.firmDb(), "SELECT COUNT(*) FROM ProjectCatalog"), QStringList{"2"});
    }
}

TEST(SynchronizeProjectCatalog, WithoutARegistrationFailsAndCreatesNothing)
{
    Cache cache;
    // Opens the master database before the files are listed, so that its file can't show up as a
    // new one below.
    cache.masterDb();
    const QStringList files = QDir(cache.folder()).entryList(QDir::Files);
    EXPECT_FALSE(cache.projects()->SynchronizeProjectCatalogForProject(QUuid::createUuid()).success);
    EXPECT_EQ(QDir(cache.folder()).entryList(QDir::Files), files);
}

TEST(SynchronizeProjectCatalog, SkipsADamagedBlob)
{
    Cache cache;
    const QUuid version = QUuid::createUuid();
    cache.StoreVersion(version);
    QSqlQuery(cache.projectDb()).exec("UPDATE Project SET protobuf_bytes = x'0a05ff'");
    QSqlQuery(cache.firmDb()).exec("DELETE FROM ProjectCatalog");
    // The repair succeeds although the version gets no catalogue row, whereas LoadProject fails on
    // the same bytes. Success here doesn't promise that every stored version is listed.
    EXPECT_TRUE(cache.projects()->SynchronizeProjectCatalogForProject(cache.projectId).success);
    EXPECT_EQ(Rows(cache.firmDb(), "SELECT COUNT(*) FROM ProjectCatalog"), QStringList{"0"});
}

// ---------------------------------------------------------------------------
// Through the manager's item routing

TEST(ProjectItems, TypedAndRawPayloadsStoredLoadedAndFound)
{
    Cache cache;
    for (const bool raw : {false, true}) {
        const QUuid version = QUuid::createUuid();
        const q4pb::Project project = MakeProject(cache.projectId, version, raw ? "Raw" : "Typed");
        // For a project the item id is the project id itself, hence the same value twice.
        q4pb::PersistenceManagerItemPayload payload =
            Payload(q4pb::PersistenceManagerItem::PROJECT, cache.projectId, cache.projectId, version);
        const q4pb::PersistenceManagerItem* item = &payload.item();
        // A payload carries the project either as serialized bytes or as a typed message. Both
        // must end up as the same kind of row.
        if (raw)
            payload.set_raw_payload(project.SerializeAsString());
        else
            *payload.mutable_project() = project;
        const PersistenceManagerResult stored = cache.manager->StorePMItemPayload(payload, cache.user, false);
        ASSERT_TRUE(stored.success) << stored.reason.toStdString();

        PersistenceManagerItemInfo info;
        info.FromProto(*item);
        EXPECT_TRUE(cache.manager->ContainsItem(info, cache.user));
        q4pb::PersistenceManagerItemPayload loaded;
        ASSERT_TRUE(cache.manager->LoadPMItemPayload(*item, loaded, cache.user).success);
        // The name is read from the typed field in both passes, so a project stored as raw bytes
        // also has to come back as a message.
        EXPECT_EQ(loaded.project().name(), project.name());
        EXPECT_EQ(GuidHelper::FromProto(loaded.project().version()), version);
    }
    EXPECT_EQ(Rows(cache.firmDb(), "SELECT name FROM ProjectCatalog ORDER BY name"), (QStringList{"Raw", "Typed"}));
}
