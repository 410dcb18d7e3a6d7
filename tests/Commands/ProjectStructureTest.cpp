// Project-structure diffs on the helper's own tree, and the ids of a
// structure.

#include <gtest/gtest.h>

#include "CommandsTestSupport.h"
#include "ProjectDiff_ProjectStructure.pb.h"
#include "ProjectStructureCommandHelper.h"

using namespace CommandsTest;
using Structure = q4pb::ProjectDiff_ProjectStructure;

namespace {

// shape() prints just the last hex digit of an id, so these must stay distinct there: p1 to p3
// read as 1 to 3, va and vb as a and b.
const QUuid p1{"{00000000-0000-0000-0000-0000000000c1}"};
const QUuid p2{"{00000000-0000-0000-0000-0000000000c2}"};
const QUuid p3{"{00000000-0000-0000-0000-0000000000c3}"};
const QUuid va{"{00000000-0000-0000-0000-0000000000da}"};
const QUuid vb{"{00000000-0000-0000-0000-0000000000db}"};

// The tree as text: each node's last id digit and version digit, children in
// braces; the top is "T".
QString shape(const q4pb::ProjectStructureNode& node)
{
    // toString() gives 38 characters with the braces, so index 36 is the last hex digit, just
    // before the closing brace.
    const QString idText = GuidHelper::FromProto(node.project_id()).toString();
    // A null id marks the top. A p1 node with version va and a p2 child of the same version under
    // it gives "T{1a{2a}}".
    QString text = GuidHelper::FromProto(node.project_id()).isNull() ? QStringLiteral("T") : idText.mid(36, 1);
    if (node.has_project_version())
        text += GuidHelper::FromProto(node.project_version()).toString().mid(36, 1);
    QStringList children;
    for (const q4pb::ProjectStructureNode& child : node.child())
        children << shape(child);
    return children.isEmpty() ? text : text + "{" + children.join(",") + "}";
}

// The path runs from the top down to the parent, with a null id standing for the top: {QUuid(),
// p1} means under p1, while an empty list names no parent at all.
q4pb::ProjectDiff structureDiff(int type, const QUuid& id, const QUuid& version, const QList<QUuid>& path,
                                const QUuid& updateVersion = QUuid())
{
    q4pb::ProjectDiff diff = MakeDiff(q4pb::ProjectDiff::PROJECT_STRUCTURE_COMMAND_HELPER);
    Structure* payload = diff.mutable_project_diff_project_structure();
    // The cases pass plain numbers: 1 adds, 2 removes and 3 updates a version.
    payload->set_diff_type(static_cast<Structure::DiffType>(type));
    GuidHelper::ToProto(id, payload->mutable_id());
    GuidHelper::ToProto(version, payload->mutable_version());
    for (const QUuid& element : path)
        GuidHelper::ToProto(element, payload->add_path());
    // The field stays unset for adds and removes, which pass no update version.
    if (!updateVersion.isNull())
        GuidHelper::ToProto(updateVersion, payload->mutable_update_version());
    return diff;
}

// A manager with its project-structure helper.
struct Structures {
    void run(const q4pb::ProjectDiff& diff, bool undo = false) { manager.ExecuteProjectDiff(diff, undo, nullptr); }
    QString tree() const { return shape(helper->GetProjectStructure()); }

    // Must be declared before helper: members are initialised in declaration order, and the
    // initialiser of helper calls the manager.
    CommandManager manager{nullptr, User()};
    // The cast is unchecked, so the diff type passed here has to be the one that selects this
    // helper. The pointer is not deleted here.
    ProjectStructureCommandHelper* helper = static_cast<ProjectStructureCommandHelper*>(
        manager.GetCommandHelper(MakeDiff(q4pb::ProjectDiff::PROJECT_STRUCTURE_COMMAND_HELPER)));
};

struct ProjectStructureTest : ::testing::Test, Structures {};

}  // namespace

TEST_F(ProjectStructureTest, DiffsChangeTheTreeAsTheirTableSays)
{
    // T{1a{2a}}, built by the first two diffs of every case.
    struct Case {
        const char* what;
        q4pb::ProjectDiff diff;
        bool undo;
        const char* after;
    };
    // Each expected text is the whole tree after one diff, so a diff that should be ignored
    // expects the starting text "T{1a{2a}}" again.
    const Case cases[] = {
        {"add under the top", structureDiff(1, p3, vb, {QUuid()}), false, "T{1a{2a},3b}"},
        {"add under a member", structureDiff(1, p3, vb, {QUuid(), p1, p2}), false, "T{1a{2a{3b}}}"},
        {"add one already in the tree, elsewhere", structureDiff(1, p2, vb, {QUuid()}), false, "T{1a{2a}}"},
        {"add under a missing parent", structureDiff(1, p3, vb, {p3}), false, "T{1a{2a}}"},
        {"add without a path", structureDiff(1, p3, vb, {}), false, "T{1a{2a}}"},
        {"undo an add", structureDiff(1, p2, va, {QUuid(), p1}), true, "T{1a}"},
        {"remove, whatever the version", structureDiff(2, p2, vb, {QUuid(), p1}), false, "T{1a}"},
        {"remove from another parent", structureDiff(2, p2, va, {QUuid()}), false, "T{1a{2a}}"},
        {"undo a remove", structureDiff(2, p3, vb, {QUuid(), p1}), true, "T{1a{2a,3b}}"},
        {"update a version", structureDiff(3, p2, va, {}, vb), false, "T{1a{2b}}"},
        {"undo a version update", structureDiff(3, p2, va, {}, vb), true, "T{1a{2a}}"},
        {"update a missing project", structureDiff(3, p3, va, {}, vb), false, "T{1a{2a}}"},
        {"undo an update of a missing project", structureDiff(3, p3, va, {}, vb), true, "T{1a{2a}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new manager for each case keeps one case's changes out of the next.
        Structures fresh;
        // p1 has to go in before p2, whose path runs through it; an add under a missing parent
        // leaves the tree as it was.
        fresh.run(structureDiff(1, p1, va, {QUuid()}));
        fresh.run(structureDiff(1, p2, va, {QUuid(), p1}));
        // A wrong starting tree ends the whole test, while a wrong result below still lets the
        // remaining cases run.
        ASSERT_EQ(fresh.tree(), "T{1a{2a}}");
        fresh.run(c.diff, c.undo);
        EXPECT_EQ(fresh.tree(), c.after);
    }
}

TEST_F(ProjectStructureTest, RemovingTakesEveryChildWithTheIdOfThatParentOnly)
{
    run(structureDiff(1, p1, va, {QUuid()}));
    run(structureDiff(1, p2, va, {QUuid(), p1}));
    // A second p2 under the top can only come from a restored remove.
    run(structureDiff(2, p2, vb, {QUuid()}), true);
    // The expected text still shows p2 once, under p1.
    EXPECT_EQ(tree(), "T{1a{2a}}");
    run(structureDiff(2, p3, va, {QUuid()}), true);
    // Removing p1 takes its child p2 along, which leaves just the p3 restored under the top.
    run(structureDiff(2, p1, va, {QUuid()}));
    EXPECT_EQ(tree(), "T{3a}");
}

TEST_F(ProjectStructureTest, AnUnexpectedTypeWarnsWithThePayload)
{
    // The diff type is left unset, so the helper meets the field's default value, which is none of
    // the types it handles.
    q4pb::ProjectDiff diff = MakeDiff(q4pb::ProjectDiff::PROJECT_STRUCTURE_COMMAND_HELPER);
    GuidHelper::ToProto(p1, diff.mutable_project_diff_project_structure()->mutable_id());
    MessageLog log;
    run(diff);
    // Asserted, not just expected, because the next check reads the first message.
    ASSERT_EQ(log.messages().size(), 1);
    // Only the start is compared: it shows that the payload's text follows the warning, without
    // fixing how the id is printed.
    EXPECT_TRUE(log.messages()[0].startsWith(
        "\"ProjectStructureCommandHelper::doCommand()  Unexpected diff type: id {"));
    EXPECT_EQ(tree(), "T");
}

TEST(CollectLinkGroupIds, GivesEveryProjectOnceAlsoWhenNamedTwice)
{
    q4pb::ProjectStructureNode top;
    GuidHelper::ToProto(p1, top.mutable_project_id());
    q4pb::ProjectStructureNode* a = top.add_child();
    GuidHelper::ToProto(p2, a->mutable_project_id());
    GuidHelper::ToProto(p3, a->add_child()->mutable_project_id());
    // p3 now sits both under p2 and directly under the top, so the walk meets it twice.
    GuidHelper::ToProto(p3, top.add_child()->mutable_project_id());
    QSet<QUuid> ids;
    ProjectStructureCommandHelper::CollectLinkGroupIds(top, ids);
    // The top's own id is expected too. The parentheses keep the macro from splitting the braced
    // list at its commas.
    EXPECT_EQ(ids, (QSet<QUuid>{p1, p2, p3}));
}
