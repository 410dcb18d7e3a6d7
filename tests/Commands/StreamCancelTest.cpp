// Cancellations run during a replay: chains in both directions, chains that
// lead back to themselves, references the stored lists do not hold, and the
// unexpected stream diff type.

#include <gtest/gtest.h>

#include "CommandsTestSupport.h"
#include "ProjectPersistenceTestSupport.h"
#include "Stream.pb.h"
#include "StreamCommandHelper.h"

using namespace CommandsTest;
using Callback = q4pb::ProjectDiff;

namespace {

// A cancellation nested `depth` levels deep whose innermost reference is
// (version, sequenceNum, listIndex).
q4pb::ProjectDiff cancellation(int depth, const QUuid& version, int sequenceNum, int listIndex)
{
    q4pb::ProjectDiff diff = MakeDiff(Callback::STREAM_COMMAND_HELPER);
    q4pb::StreamDiff* stream = diff.mutable_stream_diff();
    stream->set_stream_diff_type(q4pb::StreamDiff::CANCEL_DIFF);
    q4pb::StreamDiff_CancelDiff* level = stream->mutable_stream_diff_cancel_diff();
    for (int i = 1; i < depth; ++i)
        level = level->mutable_cancelled_cancel_diff();
    GuidHelper::ToProto(version, level->mutable_diff()->mutable_version());
    level->mutable_diff()->set_sequence_num(sequenceNum);
    level->mutable_diff()->set_list_index(listIndex);
    return diff;
}

// One version with one list: 0 the target (a proxy diff), 1 a cancellation
// of itself, 2 and 3 cancellations of each other, 4 the trigger (a proxy
// diff) during whose run the test executes its cancellations.
struct StreamCancelTest : ::testing::Test {
    void SetUp() override
    {
        q4pb::Project project = ProjectPersistenceTest::MakeProject(cache.projectId, version);
        ASSERT_TRUE(cache.projects()->StoreProject(cache.projectId, version, project, cache.user, false, false).success);
        ASSERT_TRUE(cache.projects()->AddProjectVersion(cache.projectId, version, QUuid(), cache.user).success);
        target = MakeDiff(Callback::PROXY_COMMAND_HELPER);
        trigger = MakeDiff(Callback::PROXY_COMMAND_HELPER);
        q4pb::ProjectDiffList list;
        GuidHelper::ToProto(cache.projectId, list.mutable_project_id());
        *list.add_diff() = target;
        *list.add_diff() = cancellation(1, version, 0, 1);
        *list.add_diff() = cancellation(1, version, 0, 3);
        *list.add_diff() = cancellation(1, version, 0, 2);
        *list.add_diff() = trigger;
        ASSERT_TRUE(cache.projects()
                        ->StoreProjectDiffList(cache.projectId, cache.projectId, version, list.SerializePartialAsString(),
                                               0, cache.user, false)
                        .success);
        stored = list;
    }

    // Replays the project; while the trigger runs, executes (or undoes) the
    // given diff. Answers the diffs run inside, by list position ("-" for
    // undone), and leaves the warnings in `log`.
    QStringList runDuringReplay(const q4pb::ProjectDiff& diff, bool undo)
    {
        RecordingManager manager(cache.manager.get(), cache.user);
        const QUuid triggerId = GuidHelper::FromProto(trigger.project_diff_id());
        QList<QPair<QUuid, bool>> inside;
        manager.onRun = [&](const q4pb::ProjectDiff& ran, bool) {
            if (GuidHelper::FromProto(ran.project_diff_id()) != triggerId)
                return;
            const int from = manager.runs.size();
            manager.ExecuteProjectDiff(diff, undo, nullptr);
            // The first run is the given diff itself.
            inside = manager.runs.mid(from + 1);
        };
        manager.ApplyProjectDiffs(ProjectPersistenceTest::MakeProject(cache.projectId, version), QUuid(), false);
        QStringList out;
        for (const auto& [id, backward] : inside) {
            int at = -1;
            for (int i = 0; i < stored.diff_size(); ++i)
                if (GuidHelper::FromProto(stored.diff(i).project_diff_id()) == id)
                    at = i;
            out << (backward ? "-" : "") + QString::number(at);
        }
        return out;
    }

    ProjectPersistenceTest::Cache cache;
    QUuid version = QUuid::createUuid();
    q4pb::ProjectDiff target, trigger;
    q4pb::ProjectDiffList stored;
    MessageLog log;
};

}  // namespace

TEST_F(StreamCancelTest, EachLevelOfAChainReversesTheDirection)
{
    const struct {
        int depth;
        bool undo;
        const char* run;
    } cases[] = {
        {1, false, "-0"}, {1, true, "0"}, {2, false, "0"}, {2, true, "-0"}, {3, false, "-0"}, {3, true, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("depth %1 undo %2").arg(c.depth).arg(c.undo).toStdString());
        EXPECT_EQ(runDuringReplay(cancellation(c.depth, version, 0, 0), c.undo), QStringList{c.run});
    }
    EXPECT_TRUE(log.containing("StreamCommandHelper").isEmpty()) << log.messages().join("\n").toStdString();
}

TEST_F(StreamCancelTest, AChainBackToARunningDiffStopsWithAWarning)
{
    // The stored self-cancellation: it undoes itself once, then stops.
    EXPECT_EQ(runDuringReplay(stored.diff(1), false), QStringList{"-1"});
    EXPECT_EQ(log.containing("cancellation leads back to a running diff").size(), 1);
    // The pair: 2 runs 3 (undone), which would run 2 again.
    EXPECT_EQ(runDuringReplay(stored.diff(2), false), (QStringList{"-3", "2"}));
    EXPECT_EQ(log.containing("cancellation leads back to a running diff").size(), 2);
}

TEST_F(StreamCancelTest, AReferenceTheListsDoNotHoldOrTooDeepANestingRunsNothing)
{
    const struct {
        const char* what;
        q4pb::ProjectDiff diff;
        const char* warning;
    } cases[] = {
        {"entry past the end", cancellation(1, version, 0, 99), "no such entry in the diff list"},
        {"negative entry", cancellation(2, version, 0, -1), "no such entry in the diff list"},
        {"missing list", cancellation(1, version, 7, 0), "cannot load the diff list"},
        {"missing version", cancellation(1, QUuid::createUuid(), 0, 0), "cannot load the diff list"},
        {"nested past the cap", cancellation(StreamCommandHelper::kMaxNesting + 2, version, 0, 0),
         "cancellations nested deeper than 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = log.containing(c.warning).size();
        EXPECT_EQ(runDuringReplay(c.diff, false), QStringList{});
        EXPECT_EQ(log.containing(c.warning).size(), before + 1);
    }
}

TEST_F(StreamCancelTest, ACancelledVersionOnlyWarns)
{
    q4pb::ProjectDiff diff = MakeDiff(Callback::STREAM_COMMAND_HELPER);
    diff.mutable_stream_diff()->set_stream_diff_type(q4pb::StreamDiff::CANCEL_VERSION);
    EXPECT_EQ(runDuringReplay(diff, false), QStringList{});
    EXPECT_EQ(runDuringReplay(diff, true), QStringList{});
    const QStringList warnings = log.containing("Unexpected diff type");
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].startsWith("StreamCommandHelper::KivCommand_Execute  Unexpected diff type:  \""));
    EXPECT_TRUE(warnings[1].startsWith("StreamCommandHelper::KivCommand_Undo  Unexpected diff type:  \""));
}
