// Catalogue queries and listings: firm and project ids, size, date, name and
// group of a version, the listings with access, readiness and progress,
// loading the listed projects and the merge targets of a version.

#include <ctime>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "JobProgressReporter.h"
#include "ProjectPersistenceTestSupport.h"

using namespace ProjectPersistenceTest;

// GoogleTest finds this through the type of its argument, so it has to stand in the global
// namespace beside QDateTime. An invalid time prints as an empty text, hence the extra mark.
inline void PrintTo(const QDateTime& time, std::ostream* out)
{
    *out << time.toString(Qt::ISODate).toStdString() << (time.isValid() ? "" : " (invalid)");
}

namespace {

// Puts starts, steps and ends into one list, so a test can check their order as well as their
// content.
struct RecordingReporter : JobProgressReporter {
    void JobStarted(const QString& job, const QString& description, const QString&, int, int) override
    {
        events << "start " + job + " / " + description;
    }
    // Left out of the list, so the tests do not depend on how often progress is reported.
    void JobProgress(const QString&, int, int) override {}
    void JobStatus(const QString&, const QString& status) override { events << "step " + status; }
    void JobFinished(const QString& job) override { events << "end " + job; }
    QStringList events;
};

// Empty on success, so comparing it with an expected text checks in one step that the call failed
// and why.
QString Reason(const PersistenceManagerResult& result) { return result.success ? QString() : result.reason; }

// A version with a time of its own, in the order.
QUuid StoreAt(Cache& cache, const QUuid& projectId, const QDateTime& time, int expectedDiffs = 0,
              const QString& name = "Tower")
{
    // A fresh id for each call, so repeated calls for one project add versions to it.
    const QUuid version = QUuid::createUuid();
    q4pb::Project project = MakeProject(projectId, version, name);
    // Replaces the date MakeProject() gave, so that the caller decides which version is newer.
    DateTimeHelper::Convert(time, project.mutable_date_created());
    // Only the number is recorded and no diff is stored; a count of 1 therefore makes a version
    // that is not ready.
    project.set_num_project_diffs(expectedDiffs);
    // EXPECT instead of ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(cache.projects()->StoreProject(projectId, version, project, cache.user, false, false).success);
    EXPECT_TRUE(cache.projects()->AddProjectVersion(projectId, version, QUuid(), cache.user).success);
    return version;
}

// Whole seconds in UTC, so the time survives storage as text without rounding.
const QDateTime kTime(QDate(2026, 4, 5), QTime(6, 7, 8), Qt::UTC);

}  // namespace

TEST(CatalogQueries, FirmProjectsSizeDateNameAndGroup)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    const QUuid version = StoreAt(cache, cache.projectId, kTime);
    // A registration of this firm whose project id cannot be parsed. The firm's listing must leave
    // it out.
    QSqlQuery(cache.masterDb()).exec("INSERT INTO ProjectDatabases (project_id, firm_id, database_name) VALUES "
                                     "('not an id', '" + cache.firmId.toString() + "', 'x')");
    const QUuid otherFirm = QUuid::createUuid(), otherProject = QUuid::createUuid();
    // Asking for the database is enough to register the project under the other firm.
    cache.manager->GetProjectDatabase(otherProject, otherFirm, DatabaseUse::Write);
    QList<QUuid> ids;
    ASSERT_TRUE(p->GetProjectIdsInFirm(ids, cache.firmId).success);
    EXPECT_EQ(ids, QList<QUuid>{cache.projectId});
    // Emptied so that an id left from the previous call cannot be taken for a result.
    ids.clear();
    ASSERT_TRUE(p->GetProjectIdsInFirm(ids, QUuid::createUuid()).success);
    EXPECT_TRUE(ids.isEmpty());
    QList<QPair<QUuid, QUuid>> pairs;
    ASSERT_TRUE(p->GetFirmAndProjectIds(pairs).success);
    // The stored project, the row with the unreadable id and the other firm's project: unlike the
    // listing by firm, this one keeps the unreadable row.
    EXPECT_EQ(pairs.size(), 3);
    EXPECT_TRUE(pairs.contains({otherFirm, otherProject}));

    EXPECT_EQ(p->GetProjectByteSize(cache.projectId, version, cache.user),
              Rows(cache.projectDb(), "SELECT length(protobuf_bytes) FROM Project")[0].toInt());
    ::testing::internal::CaptureStdout();
    // An unknown version gives -1 and a line on standard output, which is captured so it can be
    // compared.
    EXPECT_EQ(p->GetProjectByteSize(cache.projectId, QUuid::createUuid(), cache.user), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ERROR: GetProjectByteSize() Query returned unexpected number of rows: 0\n");

    QDateTime created;
    ASSERT_TRUE(p->GetProjectDateCreated(created, cache.projectId, version, cache.user).success);
    EXPECT_EQ(created, kTime.addMSecs(-kTime.time().msec()));
    const QDateTime untouched = QDateTime::currentDateTimeUtc();
    // A recognizable value, to show that the next call does not write to it.
    created = untouched;
    // An unknown version still counts as success, so a caller notices it only by the unchanged
    // date.
    ASSERT_TRUE(p->GetProjectDateCreated(created, cache.projectId, QUuid::createUuid(), cache.user).success);
    EXPECT_EQ(created, untouched);

    // The name is looked up through the stream head: the version exists already, but until it is
    // made head the name is empty.
    EXPECT_EQ(p->GetProjectName(cache.projectId, cache.firmId), "");
    cache.SetStreamHead(version);
    EXPECT_EQ(p->GetProjectName(cache.projectId, cache.firmId), "Tower");

    // Filled with a random id, so that a null id afterwards proves the call wrote it. A version
    // without a group is a success.
    QUuid group = QUuid::createUuid();
    ASSERT_TRUE(p->GetProjectGroupId(cache.projectId, version, group, cache.firmId).success);
    EXPECT_TRUE(group.isNull());
    group = QUuid::createUuid();
    // An unknown version is a failure, and the output is set to null all the same.
    EXPECT_EQ(Reason(p->GetProjectGroupId(cache.projectId, QUuid::createUuid(), group, cache.firmId)),
              "No entry for project group di");
    EXPECT_TRUE(group.isNull());
}

TEST(CatalogQueries, ListingsByAccessAndReadinessWithProgress)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    RecordingReporter reporter;
    p->SetProgressReporter(&reporter);
    const QUuid ready = StoreAt(cache, cache.projectId, kTime, 0, "Ready");
    // The newest version of the project, 60 seconds after "Ready", but it expects one diff that
    // was not stored.
    const QUuid missing = StoreAt(cache, cache.projectId, kTime.addSecs(60), 1, "Missing");
    const QUuid denied = QUuid::createUuid();
    StoreAt(cache, denied, kTime, 0, "Denied");
    // Shared by the test support's access check; it denies the whole project until it is cleared
    // further down.
    deniedItems = {denied};

    QList<PersistenceManagerItemInfo> items;
    ProjectVersionList readyList, notReadyList;
    // Readiness is checked here, so of three stored versions one remains: "Missing" lacks its diff
    // and "Denied" is not accessible.
    ASSERT_TRUE(p->GetProjectList(items, cache.user, 1, readyList, notReadyList, nullptr, nullptr, false, QUuid())
                    .success);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].version, ready);
    EXPECT_EQ(items[0].name, "Ready");
    EXPECT_EQ(items[0].timestamp, kTime.addMSecs(-kTime.time().msec()));
    // Keeps the events that carry the job's name, its start and end; the steps name a version
    // instead.
    const QStringList listing = reporter.events.filter("GetProjectList");
    EXPECT_EQ(listing.first(), "start ProjectPersistence_SQL::GetProjectList / Creating project list");
    EXPECT_EQ(listing.last(), "end ProjectPersistence_SQL::GetProjectList");
    EXPECT_TRUE(reporter.events.contains("step Ready  " + ready.toString()));
    // A version that is not ready is reported as a step although it does not get into the list.
    EXPECT_TRUE(reporter.events.contains("step Missing  " + missing.toString()));
    // Access is settled before progress is reported, so a denied project's name does not show up
    // there.
    EXPECT_FALSE(reporter.events.join('\n').contains("Denied"));

    // Skipping readiness: every accessible version, no progress.
    reporter.events.clear();
    items.clear();
    ASSERT_TRUE(p->GetProjectList(items, cache.user, 1, readyList, notReadyList, nullptr, nullptr, true, QUuid())
                    .success);
    // "Ready" and "Missing"; skipping readiness does not skip the access check.
    EXPECT_EQ(items.size(), 2);
    EXPECT_TRUE(reporter.events.isEmpty());
    // The second form: nothing unless kept; by project id.
    items.clear();
    ASSERT_TRUE(p->GetProjectList(items, cache.user, 0, nullptr, nullptr, false, QUuid()).success);
    EXPECT_TRUE(items.isEmpty());
    deniedItems.clear();
    // With access restored, the project id alone narrows the three versions to one.
    ASSERT_TRUE(p->GetProjectList(items, cache.user, 0, nullptr, nullptr, true, denied).success);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].name, "Denied");

    std::vector<q4pb::Project> projects;
    ASSERT_TRUE(p->LoadProjectList(projects, cache.user, 1, readyList, notReadyList).success);
    ASSERT_EQ(projects.size(), 2u);  // "Ready" and "Denied"
    q4pb::Project newest;
    // "Missing" is newer but incomplete, so the older "Ready" is the one returned.
    ASSERT_TRUE(p->GetProjectVersionList(cache.projectId, newest, cache.user).success);
    EXPECT_EQ(GuidHelper::FromProto(newest.version()), ready);
    EXPECT_EQ(Reason(p->GetProjectVersionList(QUuid::createUuid(), newest, cache.user)), "No project items found");
    // The reporter is declared after the cache and so is destroyed before it; the pointer must not
    // stay behind.
    p->SetProgressReporter(nullptr);
}

TEST(CatalogQueries, MergeTargetsAreExecutedSuccessorsWhoseHistoryHoldsTheVersion)
{
    Cache cache;
    ProjectPersistence_SQL* p = cache.projects();
    const QUuid a = StoreAt(cache, cache.projectId, kTime);
    // One minute later than A, which makes it a successor by date.
    const QUuid b = StoreAt(cache, cache.projectId, kTime.addSecs(60));
    // Executed successors: B (its history holds A), C (its history does
    // not) and D (does not load).
    const QUuid c = QUuid::createUuid(), d = QUuid::createUuid();
    // These two go through StoreProject() alone, without the AddProjectVersion() call that
    // StoreAt() makes for A and B.
    for (const QUuid& v : {c, d})
        ASSERT_TRUE(p->StoreProject(cache.projectId, v, MakeProject(cache.projectId, v), cache.user, false, false).success);
    // Removes D's stored project while its command, added below, still points to it.
    QSqlQuery(cache.projectDb()).exec("DELETE FROM Project WHERE version = '" + d.toString() + "'");
    // A gets an executed command too, which shows that a version is not offered as its own merge
    // target.
    for (const QUuid& v : {a, b, c, d}) {
        QSqlQuery command(cache.firmDb());
        command.prepare("INSERT INTO StreamHeadCommand (id, seq_num, stream_id, to_version, is_executed) VALUES (?, 0, "
                        "?, ?, 1)");
        command.addBindValue(QUuid::createUuid().toString());
        command.addBindValue(cache.projectId.toString());
        command.addBindValue(v.toString());
        ASSERT_TRUE(command.exec());
    }
    q4pb::Project given;
    ASSERT_TRUE(p->LoadProject(cache.projectId, a, given, cache.user).success);
    QList<PersistenceManagerItemInfo> items;
    // Starts as true, so the false expected below must have been written by the call.
    bool noDate = true;
    ASSERT_TRUE(p->GetProjectMergeTargetList(given, items, cache.user, 1, noDate, nullptr, nullptr).success);
    EXPECT_FALSE(noDate);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].version, b);

    // Without a creation date there is nothing to measure successors against: the call succeeds,
    // sets the flag and lists nothing.
    given.clear_date_created();
    items.clear();
    ASSERT_TRUE(p->GetProjectMergeTargetList(given, items, cache.user, 1, noDate, nullptr, nullptr).success);
    EXPECT_TRUE(noDate);
    EXPECT_TRUE(items.isEmpty());
}

// Stored UTC texts are read as UTC whatever the local zone: under
// Europe/Berlin, times its clocks skip or pass twice come back as stored from
// GetProjectItem, GetProjectDateCreated and the listings, and
// GetProjectVersionList loads the later of two versions.
TEST(CatalogQueries, TimestampsReadAsUtcUnderADaylightSavingZone)
{
    // A null array means the variable was unset, which differs from set but empty; the end of the
    // test relies on that.
    const QByteArray previousZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library keeps the zone it has read, so a changed TZ takes effect through this call.
    tzset();
    const QList<QPair<const char*, QDateTime>> cases{
        {"skipped in spring", QDateTime(QDate(2026, 3, 29), QTime(2, 20), Qt::UTC)},
        {"passed twice in autumn", QDateTime(QDate(2026, 10, 25), QTime(2, 30), Qt::UTC)},
        {"an ordinary summer time", QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC)},
    };
    // Berlin has no 02:20 on 29 March 2026 and has 02:30 twice on 25 October. The summer case
    // catches a plain offset: 12:00 read as local time would be 10:00 UTC.
    for (const auto& c : cases) {
        // Adds the case's name to a failure inside the loop.
        SCOPED_TRACE(c.first);
        // A new cache per case, so the listings hold just the two versions stored below.
        Cache cache;
        ProjectPersistence_SQL* p = cache.projects();
        // One hour earlier, the size of the clock change: in spring the pair is 01:20 and 02:20,
        // and a misreading by an hour could make them tie or swap.
        StoreAt(cache, cache.projectId, c.second.addSecs(-3600));
        const QUuid later = StoreAt(cache, cache.projectId, c.second);
        PersistenceManagerItemInfo item;
        ASSERT_TRUE(p->GetProjectItem(cache.projectId, later, item, cache.user).success);
        EXPECT_EQ(item.timestamp, c.second);
        // Checked separately, because comparing two QDateTime values compares instants and would
        // accept the same instant in local time.
        EXPECT_EQ(item.timestamp.timeSpec(), Qt::UTC);
        QDateTime created;
        ASSERT_TRUE(p->GetProjectDateCreated(created, cache.projectId, later, cache.user).success);
        EXPECT_EQ(created, c.second);
        QList<PersistenceManagerItemInfo> items;
        ASSERT_TRUE(p->GetProjectList(items, cache.user, 1, nullptr, nullptr, true, cache.projectId).success);
        QList<QDateTime> times;
        for (const PersistenceManagerItemInfo& listed : items)
            times << listed.timestamp;
        // Looks for the time anywhere in the list, as the order of the listing is not the point
        // here.
        EXPECT_TRUE(times.contains(c.second));
        q4pb::Project newest;
        ASSERT_TRUE(p->GetProjectVersionList(cache.projectId, newest, cache.user).success);
        // Picking the later version depends on both stored times being read correctly.
        EXPECT_EQ(GuidHelper::FromProto(newest.version()), later);
    }
    // An unset variable is removed again instead of being set to an empty text, which would select
    // a zone of its own.
    if (previousZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previousZone);
    // Makes the restored zone effective for the tests that follow.
    tzset();
}
