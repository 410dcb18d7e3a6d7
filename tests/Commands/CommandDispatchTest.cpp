// The dispatch of diffs to the sixteen helpers, the warnings of the helpers
// without behaviour, and the manager's small operations.

#include <cstring>
#include <typeinfo>

#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

#include "CommandsTestSupport.h"
#include "LinkCommandHelper.h"
#include "ProjectDiff_Look.pb.h"
#include "Stream.pb.h"
#include "TagCommandHelper.h"
#include "UnimplementedCommandHelpers.h"

using namespace CommandsTest;

namespace {

// The texts are what a MessageLog holds after one run, so they must match the logged message
// character for character, quotes included.
struct DispatchRow {
    // MakeDiff casts this number to the callback enum, and the manager chooses the helper by it.
    int value;
    // Spelled exactly like the class and without a namespace, because mangled() puts nothing but
    // the length in front of it.
    const char* helperClass;
    // What one execute and one undo write, as Qt prints them; empty: nothing.
    const char* onExecute;
    // Compared only when onExecute is not null, since the loop skips both runs of a row whose
    // onExecute is null.
    const char* onUndo;
};

// The escaped quotes belong to the expected text: QDebug puts them around a streamed QString. A
// row has them or lacks them just as the helper's message does. Each row needs a helper object of
// its own, because the test counts distinct helpers against the number of rows.
const DispatchRow kDispatch[] = {
    // A diff without a tag part assigns nothing.
    {1, "TagCommandHelper", "", ""},
    // A diff that names no loaded model stream changes nothing.
    {2, "SceneGraphCommandHelper", "", ""},
    {3, "LinkCommandHelper", "\"LinkCommandHelper::doCommand()  Unexpected diff type: \"",
     "\"LinkCommandHelper::doCommand()  Unexpected diff type: \""},
    {4, "DocumentCommandHelper",
     "\"DocumentCommandHelper::KivCommand_Execute called. This function should not be called. "
     "DocumentCommandHelperWithUI is the droid you are looking for.\"",
     "\"DocumentCommandHelper::KivCommand_Undo called. This function should not be called. "
     "DocumentCommandHelperWithUI is the droid you are looking for.\""},
    {5, "PulseCommandHelper", "\"PulseCommandHelper::KivCommand_Execute not implemented\"",
     "\"PulseCommandHelper::KivCommand_Undo not implemented\""},
    {6, "CameraBookmarkCommandHelper", "\"CameraBookmarkCommandHelper::KivCommand_Execute not implemented\"",
     "\"CameraBookmarkCommandHelper::KivCommand_Undo not implemented\""},
    {7, "LookCommandHelper", "", ""},
    {8, "ProxyCommandHelper", "", ""},
    {9, "MasterPresetCommandHelper", "\"MasterPresetCommandHelper::KivCommand_Execute not implemented\"",
     "\"MasterPresetCommandHelper::KivCommand_Undo not implemented\""},
    {10, "SequenceCommandHelper", "SequenceCommandHelper::KivCommand_Execute() not implemented",
     "SequenceCommandHelper::KivCommand_Undo() not implemented"},
    {11, "ProjectStructureCommandHelper", "\"ProjectStructureCommandHelper::doCommand()  Unexpected diff type: \"",
     "\"ProjectStructureCommandHelper::doCommand()  Unexpected diff type: \""},
    {12, "LogicCommandHelper", "", ""},
    // Disabled as built: nothing reaches the store, nothing is logged.
    {13, "RecordTableCommandHelper", "", ""},
    {14, "ElementsCommandHelper", "ElementsCommandHelper::KivCommand_Execute() not implemented",
     "ElementsCommandHelper::KivCommand_Undo() not implemented"},
    {15, "TagDataExportCommandHelper", "\"TagDataExportCommandHelper::KivCommand_Execute not implemented\"",
     "\"TagDataExportCommandHelper::KivCommand_Undo not implemented\""},
    // Outside a replay a cancellation has no project to load its diff from.
    {100, "StreamCommandHelper",
     "\"StreamCommandHelper::RunCancelledDiff  no project is being replayed (version "
     "{00000000-0000-0000-0000-000000000000}, list 0, entry 0)\"",
     "\"StreamCommandHelper::RunCancelledDiff  no project is being replayed (version "
     "{00000000-0000-0000-0000-000000000000}, list 0, entry 0)\""},
};

// The mangled name of a class at namespace scope.
std::string mangled(const char* name)
{
    // GCC and Clang give a type's name in the Itanium form, the length followed by the identifier:
    // "LinkCommandHelper" has 17 characters and becomes "17LinkCommandHelper". A class inside a
    // namespace would have a longer form that this does not build.
    return std::to_string(std::strlen(name)) + name;
}

// Null and "" both give an empty list, any other text a list of one entry, so a row can expect at
// most one message per run.
QStringList expected(const char* text)
{
    return text && *text ? QStringList{QString::fromUtf8(text)} : QStringList{};
}

// GoogleTest builds the fixture anew for each test, so undo messages or a current project stored
// in the manager by one test are not there in the next.
struct DispatchTest : ::testing::Test {
    CommandManager manager{nullptr, User()};
};

}  // namespace

TEST_F(DispatchTest, EveryValueReachesItsHelperWhichWarnsAsItsTableSays)
{
    // Holds pointers, so two values answered by the same helper object would leave the final count
    // below 16.
    QSet<AbstractCommandHelper*> distinct;
    for (const DispatchRow& row : kDispatch) {
        SCOPED_TRACE(row.helperClass);
        const q4pb::ProjectDiff diff = MakeDiff(row.value);
        AbstractCommandHelper* helper = manager.GetCommandHelper(diff);
        // Stops the test on null, because the typeid expression below dereferences the pointer and
        // would throw.
        ASSERT_NE(helper, nullptr);
        // Applied to the dereferenced pointer, typeid gives the class of the object itself and not
        // AbstractCommandHelper.
        EXPECT_EQ(typeid(*helper).name(), mangled(row.helperClass));
        EXPECT_EQ(helper->GetCommandManager(), &manager);
        distinct.insert(helper);
        if (!row.onExecute)
            continue;
        {
            // Each run has a block of its own: the capture behind MessageLog is a single static
            // list, so the first log must be gone before the second is made. It also keeps the
            // messages of execute and undo apart.
            MessageLog log;
            manager.ExecuteProjectDiff(diff, false, nullptr);
            EXPECT_EQ(log.messages(), expected(row.onExecute));
        }
        {
            MessageLog log;
            manager.ExecuteProjectDiff(diff, true, nullptr);
            EXPECT_EQ(log.messages(), expected(row.onUndo));
        }
    }
    // Values 1 to 15 and 100 make sixteen rows, each with its own helper.
    EXPECT_EQ(distinct.size(), 16);
    EXPECT_EQ(manager.GetCommandHelper(MakeDiff(3)), manager.GetLinkCommandHelper());
}

TEST_F(DispatchTest, AnUndeclaredValueHasNoHelperAndIsReportedWithItsSummary)
{
    // A value the schema does not declare is read as an absent field.
    q4pb::ProjectDiff diff = MakeDiff(5, QStringLiteral("Moved the crane"));
    // Taken out first so that the callback appended as raw bytes below is the only one in the
    // serialised text.
    diff.clear_kiv_command_callback();
    q4pb::ProjectDiff parsed;
    // Fields of a serialised message can simply be appended to it, which gets a value in that the
    // generated enum does not have. The partial calls are used because they accept a message whose
    // required fields are unset. The length is given explicitly, so the string does not depend on
    // a terminating zero.
    ASSERT_TRUE(parsed.ParsePartialFromString(diff.SerializePartialAsString() + std::string("\x10\x2a", 2)));
    EXPECT_FALSE(parsed.has_kiv_command_callback());
    EXPECT_EQ(manager.GetCommandHelper(parsed), nullptr);
    MessageLog log;
    manager.ExecuteProjectDiff(parsed, false, nullptr);
    // The summary survives the round trip through the bytes and ends the warning, which is how a
    // reader of the log can tell which diff was left out.
    EXPECT_EQ(log.messages(),
              QStringList{"\"ExecuteProjectDiff was given an unsupported diff with description: Moved the crane\""});
}

TEST_F(DispatchTest, AnInvertingDiffReachesNoHelperInEitherDirection)
{
    // The helpers of 5 and 10 log a warning in both directions whenever they run, as kDispatch
    // shows, so an empty log means that they were not reached.
    for (int value : {5, 10, 13}) {
        q4pb::ProjectDiff diff = MakeDiff(value);
        // The id names no existing diff; having the field set is enough to keep the diff from its
        // helper.
        GuidHelper::ToProto(QUuid::createUuid(), diff.mutable_invert_diff_id());
        MessageLog log;
        manager.ExecuteProjectDiff(diff, false, nullptr);
        manager.ExecuteProjectDiff(diff, true, nullptr);
        EXPECT_TRUE(log.messages().isEmpty()) << value;
    }
}

TEST_F(DispatchTest, HelpersAnswerTheirFilteredReplayAndGroupQuestions)
{
    // value, applies in a filtered replay, belongs to the project group
    const int rows[][3] = {{1, 1, 1},  {2, 1, 0},  {3, 0, 0},  {4, 0, 1},  {5, 0, 1},  {6, 0, 0},
                           {7, 1, 0},  {8, 1, 0},  {9, 0, 0},  {10, 0, 0}, {11, 0, 0}, {12, 0, 1},
                           {13, 1, 1}, {14, 0, 0}, {15, 0, 0}, {100, 1, 0}};
    // The 0 and 1 of the table are turned into bool for the comparison, and the callback value is
    // printed on failure to tell the rows apart.
    for (const auto& row : rows) {
        const q4pb::ProjectDiff diff = MakeDiff(row[0]);
        AbstractCommandHelper* helper = manager.GetCommandHelper(diff);
        EXPECT_EQ(helper->AppliesInFilteredReplay(diff), bool(row[1])) << row[0];
        EXPECT_EQ(helper->IsProjectGroupDiff(diff), bool(row[2])) << row[0];
        // Only the helpers that keep snapshots name their own app.
        const QMap<int, QString> appNames{{1, "com.q-vex.kiv.project_tags"},
                                          {2, "com.q-vex.kiv.scenegraph"}};
        // Values 1 and 2 have an entry; for the other fourteen QMap::value falls back to "bogus",
        // which is therefore the name expected of a helper without snapshots.
        EXPECT_EQ(helper->GetSnapshotAppName(), appNames.value(row[0], "bogus")) << row[0];
        EXPECT_FALSE(helper->ReservedQuery());
        EXPECT_FALSE(helper->ProjectDiffUsesCachedUndoRedoState(diff));
    }
}

TEST_F(DispatchTest, ALookDiffBelongsToTheGroupUnlessItOnlyAssignsStyles)
{
    // One helper serves all three questions, since the manager chooses it by the callback value
    // and not by the look part.
    AbstractCommandHelper* look = manager.GetCommandHelper(MakeDiff(7));
    q4pb::ProjectDiff diff = MakeDiff(7);
    // The diff has no look part yet, and that also counts as not belonging to the group.
    EXPECT_FALSE(look->IsProjectGroupDiff(diff));
    diff.mutable_project_diff_look()->set_diff_type(q4pb::ProjectDiff_Look::ASSIGN_OBJECTS_STYLE);
    EXPECT_FALSE(look->IsProjectGroupDiff(diff));
    // Only the type differs from the question before, so the type alone turns the answer from
    // false to true.
    diff.mutable_project_diff_look()->set_diff_type(static_cast<q4pb::ProjectDiff_Look::DiffType>(1));
    EXPECT_TRUE(look->IsProjectGroupDiff(diff));
}

TEST_F(DispatchTest, NewProjectDiffWritesAFreshIdAndTheValue)
{
    // The helper belongs to value 8 but is asked to write 11 and then 100: the value comes from
    // the argument, not from the helper.
    AbstractCommandHelper* helper = manager.GetCommandHelper(MakeDiff(8));
    q4pb::ProjectDiff diff;
    const QUuid first = helper->NewProjectDiff(diff, 11);
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(GuidHelper::FromProto(diff.project_diff_id()), first);
    EXPECT_EQ(diff.kiv_command_callback(), 11);
    // The same diff is filled a second time, so the id and value of the first call must be
    // overwritten.
    const QUuid second = helper->NewProjectDiff(diff, 100);
    EXPECT_NE(second, first);
    EXPECT_EQ(GuidHelper::FromProto(diff.project_diff_id()), second);
    EXPECT_EQ(diff.kiv_command_callback(), 100);

    std::unique_ptr<UndoContext> context(helper->MakeUndoContext(diff));
    // Protobuf messages have no equality operator, so the two are compared by their serialised
    // bytes.
    EXPECT_EQ(context->diff.SerializePartialAsString(), diff.SerializePartialAsString());
    EXPECT_EQ(context->helper, helper);
    EXPECT_EQ(context->context, nullptr);
    EXPECT_TRUE(context->undoRedoId.isNull());
}

TEST_F(DispatchTest, StoreUndoMessageKeepsACopyAndReplacesIt)
{
    const QUuid id = QUuid::createUuid();
    // An id under which nothing was stored gives null, not an empty message.
    EXPECT_EQ(manager.GetUndoMessage(id), nullptr);
    q4pb::ProjectDiff message = MakeDiff(2, QStringLiteral("one"));
    manager.StoreUndoMessage(id, message);
    // Changes the test's own message after storing; the stored one must still say "one".
    message.set_summary_text("changed after storing");
    const auto* stored = dynamic_cast<const q4pb::ProjectDiff*>(manager.GetUndoMessage(id));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->summary_text(), "one");
    // A message of another type goes in under the same id, so the cast below succeeds only if the
    // first one was replaced. The argument is a temporary, which also requires the manager to keep
    // a copy.
    manager.StoreUndoMessage(id, q4pb::StreamDiff());
    EXPECT_NE(dynamic_cast<const q4pb::StreamDiff*>(manager.GetUndoMessage(id)), nullptr);
}

TEST_F(DispatchTest, TheSlotSetsTheCurrentProject)
{
    EXPECT_TRUE(manager.GetCurrentProjectId().isNull());
    const QUuid id = QUuid::createUuid();
    // Calling by name works only for methods known to Qt's meta-object system, such as slots. The
    // manager lives in this thread, so the call runs at once and its effect can be checked on the
    // next line.
    QMetaObject::invokeMethod(&manager, "SetCurrentProjectId", Q_ARG(QUuid, id));
    EXPECT_EQ(manager.GetCurrentProjectId(), id);
}
