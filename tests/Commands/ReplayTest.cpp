// ApplyProjectDiffs and UnapplyProjectDiffs over a real project database:
// which diffs run, in which order, and the signals.

#include <cstring>
#include <functional>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "CommandsTestSupport.h"
#include "ProjectDiff_Link.pb.h"
#include "ProjectDiff_Look.pb.h"
#include "ProjectDiff_ProjectStructure.pb.h"
#include "ProjectPersistenceTestSupport.h"
#include "Stream.pb.h"

using namespace CommandsTest;
using Callback = q4pb::ProjectDiff;

namespace {

// Three versions, one diff list each:
//   v1: t1 (tag), l1 (look, restyling), p1 (pulse)
//   v2: k2 (link), x2 (proxy), s2 (stream, no stream_diff part), g2 (scene graph)
//   v3: c3 (camera bookmark), ps3 (a pulse diff with a project-structure part),
//       t3 (tag), a3 (look, assigning styles to objects)
struct History {
    // Stores the whole history in the cache's project database, oldest version first, and leaves
    // project standing at v3. The cache is held by reference and has to outlive this object.
    explicit History(ProjectPersistenceTest::Cache& cache) : cache(cache)
    {
        // Notes each diff's id under its short name, so names() can turn the ids of recorded runs
        // back into readable text. The id is read after fill, so a fill that changed it would
        // still be recorded correctly.
        const auto diff = [this](const char* name, int value, const std::function<void(q4pb::ProjectDiff&)>& fill = {}) {
            q4pb::ProjectDiff d = MakeDiff(value, name);
            if (fill)
                fill(d);
            ids[GuidHelper::FromProto(d.project_diff_id())] = name;
            return d;
        };
        const auto restyle = [](q4pb::ProjectDiff& d) {
            d.mutable_project_diff_look()->set_diff_type(static_cast<q4pb::ProjectDiff_Look::DiffType>(1));
        };
        // Two kinds of look diff are needed because they are treated differently: in a member
        // project l1 is left out while a3 still runs.
        const auto assign = [](q4pb::ProjectDiff& d) {
            d.mutable_project_diff_look()->set_diff_type(q4pb::ProjectDiff_Look::ASSIGN_OBJECTS_STYLE);
        };
        // Calling a mutable_ accessor is enough to mark the part as present, even with nothing set
        // in it. That is all the replay needs to see in these diffs.
        const auto tagPart = [](q4pb::ProjectDiff& d) { d.mutable_project_diff_tag(); };
        const auto sgPart = [](q4pb::ProjectDiff& d) { d.mutable_project_diff_scene_graph(); };
        const auto pulsePart = [](q4pb::ProjectDiff& d) { d.mutable_project_diff_pulse(); };
        add(v1, {diff("t1", Callback::TAG_COMMAND_HELPER, tagPart), diff("l1", Callback::LOOK_COMMAND_HELPER, restyle),
                 diff("p1", Callback::PULSE_COMMAND_HELPER, pulsePart)});
        // k2 runs in neither direction in the tests below. s2, which lacks its part, is missing
        // from every applied list yet is undone like the others.
        add(v2, {diff("k2", Callback::LINK_COMMAND_HELPER,
                      [](q4pb::ProjectDiff& d) {
                          d.mutable_project_diff_link()->set_diff_type(q4pb::ProjectDiff_Link::RENAME_LINK_GROUP);
                      }),
                 diff("x2", Callback::PROXY_COMMAND_HELPER), diff("s2", Callback::STREAM_COMMAND_HELPER),
                 diff("g2", Callback::SCENE_GRAPH_COMMAND_HELPER, sgPart)});
        // ps3 is a pulse diff by its helper value but carries a project-structure part and no
        // pulse part; unlike p1, it is expected in no list of runs.
        add(v3, {diff("c3", Callback::CAMERA_BOOKMARK_COMMAND_HELPER),
                 diff("ps3", Callback::PULSE_COMMAND_HELPER,
                      [](q4pb::ProjectDiff& d) { d.mutable_project_diff_project_structure(); }),
                 diff("t3", Callback::TAG_COMMAND_HELPER, tagPart),
                 diff("a3", Callback::LOOK_COMMAND_HELPER, assign)});
        // The links to the older versions were put on the stored copies by add(); this object is
        // the starting point handed to the replay.
        project = ProjectPersistenceTest::MakeProject(cache.projectId, v3);
    }

    // Has to be called from the oldest version to the newest, because previous carries the last
    // version over to the next call. The first call finds it null and sets no link.
    void add(const QUuid& version, const QList<q4pb::ProjectDiff>& diffs)
    {
        q4pb::Project stored = ProjectPersistenceTest::MakeProject(cache.projectId, version);
        if (!previous.isNull())
            GuidHelper::ToProto(previous, stored.mutable_previous_version());
        previous = version;
        EXPECT_TRUE(cache.projects()->StoreProject(cache.projectId, version, stored, cache.user, false, false).success);
        EXPECT_TRUE(cache.projects()->AddProjectVersion(cache.projectId, version, QUuid(), cache.user).success);
        q4pb::ProjectDiffList list;
        GuidHelper::ToProto(cache.projectId, list.mutable_project_id());
        // Each version gets a single list with sequence number 0. Together with a diff's place in
        // the list this is the address that cancel() uses.
        list.set_sequence_num(0);
        for (const q4pb::ProjectDiff& d : diffs)
            *list.add_diff() = d;
        // The partial form serializes without checking for required fields, so the sparse diffs of
        // this history can be stored.
        const PersistenceManagerResult listStored =
            cache.projects()->StoreProjectDiffList(cache.projectId, cache.projectId, version,
                                                   list.SerializePartialAsString(), 0, cache.user, false);
        EXPECT_TRUE(listStored.success) << listStored.reason.toStdString();
    }

    // The names of the diffs run; each undone one with a "-" in front.
    QStringList names(const QList<QPair<QUuid, bool>>& runs) const
    {
        // An id that the history does not know comes out as "?", so a stray run shows up in the
        // comparison instead of vanishing.
        QStringList out;
        for (const auto& [id, undo] : runs)
            out << (undo ? "-" : "") + ids.value(id, "?");
        return out;
    }

    ProjectPersistenceTest::Cache& cache;
    QUuid v1 = QUuid::createUuid(), v2 = QUuid::createUuid(), v3 = QUuid::createUuid();
    QUuid previous;
    QMap<QUuid, QString> ids;
    q4pb::Project project;
};

// The app names of the helpers' snapshots.
const char* const kSnapshotApps[] = {"bogus", "com.q-vex.kiv.project_tags", "com.q-vex.kiv.scenegraph"};

// Addresses one diff by version, list and zero-based position. The entry is only added to the
// project passed in; nothing is stored.
void cancel(q4pb::Project& project, const QUuid& version, int sequenceNum, int listIndex)
{
    q4pb::DiffRef* ref = project.mutable_cancelled_diff_set()->add_cancelled_diff();
    GuidHelper::ToProto(version, ref->mutable_version());
    ref->set_sequence_num(sequenceNum);
    ref->set_list_index(listIndex);
}

}  // namespace

TEST(ReplayTest, ApplyRunsTheDiffsItsArgumentsAndSnapshotsAdmit)
{
    // The preparation is a function because version ids are random and known only once the History
    // of that case exists.
    struct Case {
        const char* what;
        // Adjusts the project, the cache, and returns the catch-up version.
        std::function<QUuid(History&, q4pb::Project&)> prepare;
        bool filtered;
        QStringList runs;
        // The versions of signal_ProjectVersionDiffsApplied, by name.
        QStringList signalled;
    };
    // A null id means that no catch-up version is given.
    const auto none = [](History&, q4pb::Project&) { return QUuid(); };
    const auto snapshotAt = [](const char* which) {
        return [which](History& h, q4pb::Project&) {
            // A name other than v1 or v3 gives a new random id, a version that the history lacks.
            // It is picked once per preparation, so the rows of all three apps share it.
            const QUuid v = QByteArray(which) == "v1" ? h.v1 : QByteArray(which) == "v3" ? h.v3 : QUuid::createUuid();
            // Rows under every app name the helpers list; an empty row is an
            // empty snapshot of the helpers that keep their own.
            for (const char* app : kSnapshotApps)
                EXPECT_TRUE(h.cache.projects()
                                ->StoreProjectSnapshot({QByteArray(std::strcmp(app, "bogus") ? "" : "state")}, app,
                                                       h.cache.projectId, v, h.cache.firmId)
                                .success);
            return QUuid();
        };
    };
    // The signal comes once for each version replayed and once more for v3 at the end. A snapshot
    // at v1 therefore gives v2, v3, v3, and one at v3 leaves just the closing v3. Catching up to
    // v2 drops l1 and x2 from the versions up to v2 but nothing from v3; an unknown catch-up
    // version drops such diffs throughout, so c3 and a3 go too.
    const Case cases[] = {
        {"everything", none, false, {"t1", "l1", "p1", "x2", "g2", "c3", "t3", "a3"}, {"v1", "v2", "v3", "v3"}},
        {"catch up to v2", [](History& h, q4pb::Project&) { return h.v2; }, false,
         {"t1", "p1", "g2", "c3", "t3", "a3"}, {"v1", "v2", "v3", "v3"}},
        {"catch up to a version outside the history", [](History&, q4pb::Project&) { return QUuid::createUuid(); },
         false, {"t1", "p1", "g2", "t3"}, {"v1", "v2", "v3", "v3"}},
        {"filtered", none, true, {"t1", "l1", "x2", "g2", "t3", "a3"}, {"v1", "v2", "v3", "v3"}},
        {"member project",
         [](History&, q4pb::Project& p) {
             // Any group id makes the project a member. The tag, pulse and restyling diffs t1, l1,
             // p1 and t3 are then left out.
             GuidHelper::ToProto(QUuid::createUuid(), p.mutable_project_group_id());
             return QUuid();
         },
         false, {"x2", "g2", "c3", "a3"}, {"v1", "v2", "v3", "v3"}},
        {"cancelled diffs",
         [](History& h, q4pb::Project& p) {
             // Position 1 in v1's list is l1. In v3's list position 2 is t3, counting c3 as 0 and
             // ps3 as 1.
             cancel(p, h.v1, 0, 1);
             cancel(p, h.v3, 0, 2);
             cancel(p, h.v3, 1, 0);  // another list: matches nothing
             return QUuid();
         },
         false, {"t1", "p1", "x2", "g2", "c3", "a3"}, {"v1", "v2", "v3", "v3"}},
        {"snapshot at the newest version", snapshotAt("v3"), false, {}, {"v3"}},
        {"snapshot at the first version", snapshotAt("v1"), false, {"x2", "g2", "c3", "t3", "a3"}, {"v2", "v3", "v3"}},
        {"snapshot outside the history", snapshotAt("other"), false,
         {"t1", "l1", "p1", "x2", "g2", "c3", "t3", "a3"}, {"v1", "v2", "v3", "v3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own database, so snapshots stored by one cannot reach the next. The
        // order of the declarations matters: History refers to the cache, and the manager works on
        // the cache's persistence manager.
        ProjectPersistenceTest::Cache cache;
        History history(cache);
        // A copy, so that prepare can add a group id or cancelled diffs to what is replayed while
        // the history keeps its own project.
        q4pb::Project project = history.project;
        // Runs before the replay, since the snapshot cases write rows that the manager must find
        // when it starts.
        const QUuid catchUp = c.prepare(history, project);
        RecordingManager manager(cache.manager.get(), cache.user);
        // A spy records only what is emitted after it is connected, so both are set up before the
        // replay.
        QSignalSpy applied(&manager, &CommandManager::signal_ProjectVersionDiffsApplied);
        QSignalSpy cleared(&manager, &CommandManager::signal_ClearedInvalidSnapshots);
        manager.ApplyProjectDiffs(project, catchUp, c.filtered);
        EXPECT_EQ(history.names(manager.runs), c.runs);
        QStringList signalled;
        for (const QList<QVariant>& arguments : applied) {
            EXPECT_EQ(arguments[0].toUuid(), cache.projectId);
            const QUuid v = arguments[1].toUuid();
            signalled << (v == history.v1 ? "v1" : v == history.v2 ? "v2" : v == history.v3 ? "v3" : "?");
        }
        EXPECT_EQ(signalled, c.signalled);
        // Holds in the snapshot cases too: none of the stored rows, the "bogus" one included,
        // leads to snapshots being cleared.
        EXPECT_EQ(cleared.size(), 0);
        // The project and version being applied are set only for the duration of the call; both
        // must be null again afterwards.
        EXPECT_TRUE(manager.GetApplyingProjectId().isNull());
        EXPECT_TRUE(manager.GetApplyingProjectVersion().isNull());
    }
}

TEST(ReplayTest, UnapplyUndoesNewestFirstDownToTheStopVersion)
{
    struct Case {
        const char* what;
        std::function<QUuid(History&)> stop;
        bool skipGroupDiffs;
        QStringList runs;
    };
    // The stop version itself stays applied: stopping at v1 undoes v3 and v2, and stopping at v3
    // undoes nothing. Within a version the list is walked backwards, so a3 comes before c3. A stop
    // that is never met lets the walk go through the whole history. Without group diffs t3 is
    // passed over.
    const Case cases[] = {
        {"down to v1", [](History& h) { return h.v1; }, false, {"-a3", "-t3", "-c3", "-g2", "-s2", "-x2"}},
        {"down to the project's own version", [](History& h) { return h.v3; }, false, {}},
        {"a stop outside the history", [](History&) { return QUuid::createUuid(); }, false,
         {"-a3", "-t3", "-c3", "-g2", "-s2", "-x2", "-p1", "-l1", "-t1"}},
        {"without project-group diffs", [](History& h) { return h.v1; }, true, {"-a3", "-c3", "-g2", "-s2", "-x2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectPersistenceTest::Cache cache;
        History history(cache);
        RecordingManager manager(cache.manager.get(), cache.user);
        QSignalSpy applied(&manager, &CommandManager::signal_ProjectVersionDiffsApplied);
        // Filled by the call with the ids of the undone diffs; the loop below checks that it names
        // the same diffs as the recorded runs, in the same order.
        QList<QUuid> unapplied;
        manager.UnapplyProjectDiffs(history.project, c.stop(history), c.skipGroupDiffs, &unapplied);
        EXPECT_EQ(history.names(manager.runs), c.runs);
        QStringList unappliedNames;
        for (const QUuid& id : unapplied)
            unappliedNames << "-" + history.ids.value(id);
        EXPECT_EQ(unappliedNames, c.runs);
        // The signal belongs to applying; undoing whole versions emits none.
        EXPECT_EQ(applied.size(), 0);
    }
}

TEST(ReplayTest, AListThatCannotBeLoadedStopsTheReplay)
{
    ProjectPersistenceTest::Cache cache;
    History history(cache);
    // v2's list row is replaced by bytes that are no diff list.
    QSqlQuery query(cache.projectDb());
    // The list table is looked up by a name pattern, so several tables may match, and the loop
    // below tries each of them.
    ASSERT_TRUE(query.exec("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '%Diff%'"));
    QStringList tables;
    while (query.next())
        tables << query.value(0).toString();
    ASSERT_FALSE(tables.isEmpty());
    bool damaged = false;
    for (const QString& table : tables) {
        QSqlQuery update(cache.projectDb());
        // A matching table without these two columns makes the statement fail and is skipped. It
        // is enough that one table had a row for v2, which the damaged flag records.
        update.prepare("UPDATE \"" + table + "\" SET protobuf_bytes = :bytes WHERE version = :version");
        // The length is given explicitly. Each of these bytes announces that another one follows,
        // so protobuf runs out of input and the parse fails.
        update.bindValue(0, QByteArray("\xff\xff\xff", 3));
        update.bindValue(1, history.v2.toString());
        if (update.exec() && update.numRowsAffected() > 0)
            damaged = true;
    }
    ASSERT_TRUE(damaged) << tables.join(",").toStdString();
    // Built after the row was overwritten, so the manager cannot have read the good list
    // beforehand.
    RecordingManager manager(cache.manager.get(), cache.user);
    QSignalSpy applied(&manager, &CommandManager::signal_ProjectVersionDiffsApplied);
    MessageLog log;
    manager.ApplyProjectDiffs(history.project, QUuid(), false);
    // v1 is complete and nothing of v2 has run. v3's list is intact but is not reached, because
    // its diffs build on those of v2.
    EXPECT_EQ(history.names(manager.runs), (QStringList{"t1", "l1", "p1"}));
    EXPECT_EQ(log.containing("\"Unable to load project diff list\"").size(), 1);
    // Just the signal for v1. The closing signal of a complete replay is missing, which tells a
    // listener that the end was not reached.
    EXPECT_EQ(applied.size(), 1);
    // The early exit also has to clear the applying project; otherwise the manager would seem to
    // be in a replay for good.
    EXPECT_TRUE(manager.GetApplyingProjectId().isNull());
}
