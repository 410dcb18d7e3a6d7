// Root-node tags: inheritance across levels and nested roots, the change
// log, dynamic tags (AND, OR, NOT, self reference) and node filters.

#include "Basic_SceneGraphManager.h"
#include "CategoryTagSet.pb.h"
#include "DynamicTagManager.h"
#include "LinkNode.h"
#include "MeshNode.h"
#include "NodeFilter.h"
#include "NodeFilter.pb.h"
#include "NodeVisitor.h"
#include "SceneGraphRootNode.h"
#include "SceneGraphTestSupport.h"
#include "TagChangeLog.h"
#include "TaggedGuidList.pb.h"
#include "Basis/GuidHelper.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Tags built from equal strings compare equal, which the tests rely on when they build the same
// tag anew to compare with a result.
InternedTag Tag(const char* name, const char* value) { return InternedTag(name, value); }

// Turns nodes into a set so that the order of a result does not matter. A node listed twice is not
// noticed this way.
QSet<QUuid> GuidsOf(const QList<SceneGraphNode*>& nodes)
{
    QSet<QUuid> out;
    for (SceneGraphNode* n : nodes)
        out.insert(n->GetGuid());
    return out;
}

// root
//   floor (Level 1)
//     wall, door
//   roof
class TagTree : public ::testing::Test
{
protected:
    // Only the floor carries a tag. Wall and door get Level 1 by inheritance and the roof has no
    // Level at all, and the tests below build on this difference.
    void SetUp() override
    {
        floor = AddNode<MeshNode>(&root, "floor");
        wall = AddNode<MeshNode>(floor, "wall");
        door = AddNode<MeshNode>(floor, "door");
        roof = AddNode<MeshNode>(&root, "roof");
        root.AddTagToNode(level1, floor->GetGuid());
    }
    SceneGraphRootNode root;
    // Set in SetUp and held by the tree under root, so these pointers are good for as long as
    // their nodes stay in it.
    MeshNode *floor, *wall, *door, *roof;
    const InternedTag level1 = Tag("Level", "1");
    const InternedTag level2 = Tag("Level", "2");
};

TEST_F(TagTree, InheritanceAcrossLevels)
{
    EXPECT_EQ(root.FindTagByName(level1.GetNameId(), door, false), level1);
    EXPECT_EQ(root.FindTagByName(level1.GetNameId(), roof, false), NullTag);
    root.AddTagToNode(level2, door->GetGuid());
    // A node has one effective value for a tag name, and the nearest wins: the door's own Level 2
    // hides the floor's Level 1. CollectInheritedTags does no such hiding and returns both.
    EXPECT_EQ(root.GetEffectiveTags(door), QList<InternedTag>{level2});
    QSet<InternedTag> inherited;
    root.CollectInheritedTags(door, inherited);
    EXPECT_EQ(inherited, (QSet<InternedTag>{level1, level2}));
}

TEST_F(TagTree, SetTagOnAnInheritingNodeSplitsTheAncestorsTag)
{
    // The wall cannot drop an inherited value while the floor still carries it. So the floor loses
    // Level 1, the door receives it directly, and the wall gets Level 2: the other child keeps the
    // value it had, now as a tag of its own.
    root.SetTag(level2, wall->GetGuid(), true);
    EXPECT_FALSE(root.NodeTags().value(floor->GetGuid()).contains(level1));
    EXPECT_TRUE(root.NodeTags().value(door->GetGuid()).contains(level1));
    EXPECT_EQ(root.GetEffectiveTags(wall), QList<InternedTag>{level2});

    TagChangeLog& log = TagChangeLog::Instance();
    // The log is shared by the whole process, so it is emptied before recording starts. Both lists
    // staying empty means that nothing was removed and added back either.
    log.Clear();
    log.recording = true;
    root.SetTag(level1, door->GetGuid(), true);  // already carried: nothing changes
    log.recording = false;
    EXPECT_TRUE(log.addedAssignments.isEmpty());
    EXPECT_TRUE(log.removedAssignments.isEmpty());

    // Unsetting a tag the node neither carries nor inherits changes nothing.
    root.UnsetInheritedTag(Tag("Level", "9"), roof);
    // After the split the door is the sole carrier of Level 1, and the unset on the roof leaves
    // that as it is.
    EXPECT_EQ(root.TagIndex().value(level1), QSet<QUuid>{door->GetGuid()});
}

TEST_F(TagTree, ChangeLogOnlyWhileRecording)
{
    TagChangeLog& log = TagChangeLog::Instance();
    log.Clear();
    // Made with recording off, so this assignment leaves no trace in the log although the tree
    // does change.
    root.AddTagToNode(level2, roof->GetGuid());
    EXPECT_TRUE(log.addedAssignments.isEmpty());
    log.recording = true;
    root.RemoveTagFromNode(level2, roof->GetGuid());
    root.RemoveTag(level1, true);
    log.recording = false;
    // Entries are kept under the guid of the root that changed.
    EXPECT_TRUE(log.removedTags[root.GetGuid()].contains(level1));
    EXPECT_TRUE(log.removedAssignments[root.GetGuid()][level2].contains(roof->GetGuid()));
    // Removing a whole tag is logged once as a removed tag. The floor's assignment, which
    // disappears with it, is not logged separately, so a reader of the log has to look at both
    // kinds of entry.
    EXPECT_TRUE(log.removedAssignments[root.GetGuid()][level1].isEmpty());
    log.Clear();
}

// Tags added to many nodes at once leave what adding them one by one
// leaves: the same index (sets in the same order), node tag sets and change
// log, on a root kept by tag only and on a full one, recording or not.
TEST(RootTags, AddingATagToManyNodesIsAddingItToEachInTurn)
{
    // The fourth guid repeats the first, so a single call contains a duplicate. None of them
    // belongs to a node in the tree; tags are stored by guid and do not need one.
    const QUuid nodes[] = {QUuid(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), QUuid(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1),
                           QUuid(3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), QUuid(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1)};
    const struct {
        const char* what;
        bool byTagOnly;
        bool recording;
    } cases[] = {
        {"kept by tag only", true, false},
        {"kept by tag only, recording", true, true},
        {"full", false, false},
        {"full, recording", false, true},
    };
    TagChangeLog& log = TagChangeLog::Instance();
    for (const auto& c : cases) {
        SceneGraphRootNode atOnce, inTurn;
        if (c.byTagOnly) {
            atOnce.KeepTagsByTagOnly();
            inTurn.KeepTagsByTagOnly();
        }
        const QUuid stream = atOnce.GetGuid();
        inTurn.SetAllowGuidChange(true);
        // The log files its entries under the root's guid, so both roots must share one or the
        // logs could not compare equal.
        inTurn.SetGuid(stream);
        // Runs the same three additions on a root in either way and returns the log. make_tuple
        // copies the log's contents, so the Clear() at the start of the second run does not wipe
        // the result of the first.
        const auto add = [&](SceneGraphRootNode& root, bool many) {
            log.Clear();
            log.recording = c.recording;
            for (int k = 0; k < 3; ++k) {
                const InternedTag tag = Tag("Phase", k == 1 ? "New" : "Existing");
                // The rounds use 4 guids including the duplicate, then 3 distinct ones, then none.
                // The last round reuses the tag of the first, and must leave its entry unchanged.
                const size_t count = k == 2 ? 0 : 4 - size_t(k);
                if (many) {
                    root.AddTagToNodes(tag, nodes, count);
                } else {
                    for (size_t i = 0; i < count; ++i)
                        root.AddTagToNode(tag, nodes[i]);
                }
            }
            log.recording = false;
            return std::make_tuple(log.addedAssignments, log.removedAssignments, log.removedTags);
        };
        const auto loggedAtOnce = add(atOnce, true);
        const auto loggedInTurn = add(inTurn, false);
        log.Clear();
        EXPECT_EQ(atOnce.TagIndex(), inTurn.TagIndex()) << c.what;
        // Comparing sets ignores their order, so the check above cannot see a difference in it.
        // values() lists the elements in iteration order and can.
        for (auto it = inTurn.TagIndex().constBegin(); it != inTurn.TagIndex().constEnd(); ++it)
            EXPECT_EQ(atOnce.TagIndex().value(it.key()).values(), it.value().values()) << c.what;
        EXPECT_EQ(atOnce.NodeTags(), inTurn.NodeTags()) << c.what;
        EXPECT_TRUE(loggedAtOnce == loggedInTurn) << c.what;
        // Two tags, Existing and New, must be there. Without this the comparisons would also pass
        // on two roots that recorded nothing.
        EXPECT_EQ(inTurn.TagIndex().size(), 2) << c.what;
    }
}

TEST_F(TagTree, RegistrationRemovalAndUnknownTags)
{
    const InternedTag unknown = Tag("Phase", "new");
    // Removing a tag that the root does not know returns false and must not create an entry for it
    // as a side effect.
    EXPECT_FALSE(root.RemoveTagFromNode(unknown, wall->GetGuid()));
    EXPECT_FALSE(root.TagIndex().contains(unknown));
    root.RegisterTag(unknown);
    q4pb::CategoryTagSet set;
    root.WriteCategoryTagSet(&set, "Phase");
    ASSERT_EQ(set.tagged_guid_list_size(), 1);
    // A registered tag is in the index without any node, and is still written, with an empty guid
    // list.
    EXPECT_EQ(set.tagged_guid_list(0).guid_list_size(), 0);
    root.AddTagToNode(unknown, wall->GetGuid());
    // Taking the tag from its last node drops it from the index, so the earlier registration does
    // not keep it alive.
    root.RemoveTagFromNode(unknown, wall->GetGuid());
    EXPECT_FALSE(root.TagIndex().contains(unknown));

    q4pb::CategoryTagSet nulls;
    nulls.set_tag_category_name("NULL");
    auto* list = nulls.add_tagged_guid_list();
    list->set_tag("NULL");
    GuidHelper::ToProto(wall->GetGuid(), list->add_guid_list());
    // A message may name the null tag together with real guids. Applying it must not bring NullTag
    // into the index, since lookups return that value for nothing found.
    root.ApplyCategoryTagSet(nulls);
    EXPECT_FALSE(root.TagIndex().contains(NullTag));
    root.ReplaceTag(level1, level2);  // same name: nothing changes
    EXPECT_FALSE(root.TagIndex().contains(level2));
    const InternedTag phaseOld = Tag("Phase", "old");
    root.ReplaceTag(level1, phaseOld);  // the nodes keep the old tag too
    // Under a different tag name the new tag goes to the nodes that carry the old one, here the
    // floor alone. Wall and door come to it by inheritance and are not listed.
    EXPECT_EQ(root.TagIndex().value(phaseOld), QSet<QUuid>{floor->GetGuid()});
    EXPECT_TRUE(root.TagIndex().contains(level1));
}

TEST_F(TagTree, NestedRootsAndLeafQueries)
{
    auto* link = AddNode<LinkNode>(&root, "link");
    auto* nested = new SceneGraphRootNode;
    nested->SetName("nested");
    auto* inner = AddNode<MeshNode>(nested, "inner");
    link->AddChild(nested);
    ASSERT_EQ(root.ChildRoots(), QList<SceneGraphRootNode*>{nested});
    // The nested root keeps tags of its own: this goes into its index, not into that of the
    // enclosing root.
    nested->AddTagToNode(level1, inner->GetGuid());

    // With both flags false the result is the carriers themselves, the floor and the nested inner
    // node. With both true it is the leaves below the carriers in this root alone: wall and door.
    EXPECT_EQ(root.GetNodesWithTag(level1, false, false).size(), 2);
    const QList<QUuid> leafGuids = root.GetNodesWithTag(level1, true, true);
    EXPECT_EQ(QSet<QUuid>(leafGuids.begin(), leafGuids.end()), (QSet<QUuid>{wall->GetGuid(), door->GetGuid()}));
    QList<SceneGraphNode*> leaves;
    root.FindLeafNodesWithTag(level1, leaves, false);
    EXPECT_EQ(GuidsOf(leaves), (QSet<QUuid>{wall->GetGuid(), door->GetGuid(), inner->GetGuid()}));
    QSet<QString> names;
    SceneGraphRootNode::CollectTagNamesInSubtree(&root, names, false, true);
    EXPECT_TRUE(names.contains("Level"));

    // The second argument limits the removal to this root. The tag on inner survives the first
    // call and goes with the second, which reaches nested roots too.
    root.RemoveTag(level1, true);
    EXPECT_TRUE(nested->TagIndex().contains(level1));
    root.RemoveTag(level1, false);
    EXPECT_FALSE(nested->TagIndex().contains(level1));

    // A node of the nested root inherits through the enclosing root.
    root.AddTagToNode(level2, link->GetGuid());
    // The search starts on the nested root and has to climb from inner past that root to the link,
    // whose tag is stored in the enclosing root.
    EXPECT_EQ(nested->FindTagByName(level2.GetNameId(), inner, false), level2);
    nested->AddTagToNode(Tag("Level", "3"), nested->GetGuid());
    // Removes all values of the name at once, in both roots: Level 2 on the link and Level 3 on
    // the nested root itself.
    root.RemoveTagCategory("Level");
    EXPECT_TRUE(root.TagIndex().isEmpty());
    EXPECT_TRUE(nested->TagIndex().isEmpty());
}

TEST_F(TagTree, RegenerateGuidsKeepsTagsOnTheirNodes)
{
    root.AddTagToNode(level2, roof->GetGuid());
    root.RegenerateGuids();
    // Tags are stored by guid, so they must be moved to the new guids. GetGuid() is called after
    // the change here and gives the new value; the old guids would find nothing.
    EXPECT_EQ(root.TagIndex().value(level1), QSet<QUuid>{floor->GetGuid()});
    EXPECT_EQ(root.TagIndex().value(level2), QSet<QUuid>{roof->GetGuid()});
    EXPECT_EQ(root.FindNode(wall->GetGuid()), wall);
    EXPECT_EQ(floor->IndexOfChild(door->GetGuid()), 1);
}

// Places a copy of the tree under the manager's root and tags it there: Level 1 on floor, Stone on
// wall, Glass on door, Stone and Old on roof. The copy keeps its guids, so the pointers from
// TagTree still supply the right guids for tagging and for expected results.
class DynamicTags : public TagTree
{
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, because the clone copies the tree that it builds.
        TagTree::SetUp();
        manager.GetRootNode()->AddChild(root.Clone(true, false));
        top = manager.GetRootNode();
        top->SetName("top");
        nested = static_cast<SceneGraphRootNode*>(top->GetChildren()[0]);
        // Tags of the copy live in the nested root; the manager's root holds
        // the ones the dynamic tags read.
        top->AddTagToNode(level1, floor->GetGuid());
        top->AddTagToNode(stone, wall->GetGuid());
        top->AddTagToNode(glass, door->GetGuid());
        top->AddTagToNode(stone, roof->GetGuid());
        top->AddTagToNode(old, roof->GetGuid());
    }
    void TearDown() override
    {
        // The tag manager outlives a test, so its definitions and caches are emptied. keys() gives
        // a separate list, which makes it possible to remove definitions inside the loop.
        for (const InternedTag& key : DynamicTagManager::Instance().Definitions().keys())
            DynamicTagManager::Instance().RemoveDynamicTag(key);
        DynamicTagManager::Instance().ClearCaches();
    }
    QSet<QUuid> Evaluate(const InternedTag& key)
    {
        QList<QUuid> guids;
        // Results are cached, so the caches are cleared to have the answer follow from the
        // definitions and tags as they are now.
        DynamicTagManager::Instance().ClearCaches();
        DynamicTagManager::Instance().GetNodeGuids(key, guids);
        return QSet<QUuid>(guids.begin(), guids.end());
    }
    // Mode 0 requires all tags and mode 1 any of them; nodes with a tag from notTags are then
    // taken out. The type is left at its default, which is evaluated as a boolean definition.
    DynamicTagDefinition Boolean(int mode, QList<InternedTag> tags, QList<InternedTag> notTags = {})
    {
        DynamicTagDefinition d;
        d.booleanMode = mode;
        d.booleanTags = tags;
        d.booleanNotTags = notTags;
        return d;
    }
    Basic_SceneGraphManager manager;
    SceneGraphRootNode* top = nullptr;
    SceneGraphRootNode* nested = nullptr;
    const InternedTag stone = Tag("Material", "Stone");
    const InternedTag glass = Tag("Material", "Glass");
    const InternedTag old = Tag("Age", "Old");
};

TEST_F(DynamicTags, AndOrNotTable)
{
    DynamicTagManager& dtm = DynamicTagManager::Instance();
    struct Case
    {
        const char* name;
        DynamicTagDefinition definition;
        QSet<QUuid> expected;
    };
    // For the first case Level 1 covers floor, wall and door, Stone covers wall and roof, and the
    // wall is common to both. For the fourth, Stone or Glass gives wall, roof and door, and Old
    // takes out the roof. NOT tags alone select nothing, and neither does a mode other than 0 and
    // 1.
    const Case cases[] = {
        {"AND inherited", Boolean(0, {level1, stone}), {wall->GetGuid()}},
        {"AND same name", Boolean(0, {stone, glass}), {}},
        {"OR", Boolean(1, {glass, old}), {door->GetGuid(), roof->GetGuid()}},
        {"OR less NOT", Boolean(1, {stone, glass}, {old}), {wall->GetGuid(), door->GetGuid()}},
        {"no boolean tags", Boolean(0, {}, {old}), {}},
        {"mode 7", Boolean(7, {stone}), {}},
    };
    for (const Case& c : cases) {
        const InternedTag key = Tag("Dynamic", c.name);
        dtm.SetDynamicTag(key, c.definition);
        EXPECT_EQ(Evaluate(key), c.expected) << c.name;
        // The query for one node has to agree with the full list, whichever way it is computed.
        EXPECT_EQ(dtm.IsNodeInDynamicTag(key, wall->GetGuid()), c.expected.contains(wall->GetGuid())) << c.name;
    }
    DynamicTagDefinition sql;
    sql.type = DynamicTagDefinition::SQL;
    dtm.SetDynamicTag(Tag("Dynamic", "sql"), sql);
    EXPECT_TRUE(Evaluate(Tag("Dynamic", "sql")).isEmpty());
    EXPECT_EQ(dtm.FindDynamicTagByName(Tag("Nothing", "x").GetNameId(), wall), NullTag);
    const InternedTag byName = dtm.FindDynamicTagByName(Tag("Dynamic", "").GetNameId(), wall);
    // The wall belongs to two of the definitions under this name, and either is a valid answer, so
    // the test does not depend on the order in which they are tried.
    EXPECT_TRUE(byName == Tag("Dynamic", "AND inherited") || byName == Tag("Dynamic", "OR less NOT"));
}

TEST_F(DynamicTags, SelfReferenceEvaluatesAsEmpty)
{
    DynamicTagManager& dtm = DynamicTagManager::Instance();
    const InternedTag a = Tag("Dynamic", "A"), b = Tag("Dynamic", "B");
    // The two definitions exclude each other, so evaluating one needs the other. The cycle makes
    // the result empty; Stone on its own would give wall and roof.
    dtm.SetDynamicTag(a, Boolean(1, {stone}, {b}));
    dtm.SetDynamicTag(b, Boolean(1, {glass}, {a}));
    testing::internal::CaptureStdout();
    const QSet<QUuid> result = Evaluate(a);
    // The captured text is dropped here, which keeps the message out of the test output. The self
    // reference below checks its wording.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(result.isEmpty());
    const InternedTag self = Tag("Dynamic", "self");
    dtm.SetDynamicTag(self, Boolean(1, {stone}, {self}));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Evaluate(self).isEmpty());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("refers to itself"), std::string::npos);
}

TEST_F(DynamicTags, MessagesRoundTrip)
{
    q4pb::DynamicTag message;
    message.mutable_key_tag()->set_tag_name("Dynamic");
    message.mutable_key_tag()->set_tag_value("query");
    message.set_dynamic_tag_type(q4pb::DynamicTag::SQL);
    message.set_sql_query_text("SELECT 1\nFROM x");
    InternedTag key;
    DynamicTagDefinition definition;
    DynamicTagManager::DynamicTagFromProto(message, key, definition);
    // Reading turns the line break in the query into a space, so the text is not preserved byte
    // for byte. Writing it out again changes nothing more.
    EXPECT_EQ(definition.sqlQueryText, "SELECT 1 FROM x");
    q4pb::DynamicTag back;
    DynamicTagManager::DynamicTagToProto(key, definition, &back);
    EXPECT_EQ(back.sql_query_text(), "SELECT 1 FROM x");

    // The message and the definition were both used for the SQL tag before, so this also shows
    // that a boolean tag can be written and read over one of another type.
    DynamicTagManager::DynamicTagToProto(key, Boolean(1, {stone}, {old}), &back);
    DynamicTagManager::DynamicTagFromProto(back, key, definition);
    EXPECT_EQ(definition.booleanMode, 1);
    EXPECT_EQ(definition.booleanNotTags, QList<InternedTag>{old});
}

TEST_F(TagTree, FilterRulesAndRoundTrips)
{
    const FilterRule_NodeType linkRule(SceneGraphNode::LINK_NODE);
    auto* link = AddNode<LinkNode>(&root, "link");
    BasicFilter links(linkRule);
    QList<SceneGraphNode*> found;
    NodeFinder_ByFilter finder(links, found);
    root.Accept(finder);
    EXPECT_EQ(found, QList<SceneGraphNode*>{link});

    links.AddRule(FilterRule_GuidList({wall->GetGuid()}));
    // A new filter requires all its rules. The wall is in the guid list but is no link, so it
    // fails until the mode is OR.
    EXPECT_FALSE(links.Matches(wall));
    links.SetFilterMode(NodeFilter::Boolean_OR);
    EXPECT_TRUE(links.Matches(wall));
    links.SetFilterMode(2);
    // Mode 2 matches nothing, not even the link, which satisfies one of the rules.
    EXPECT_FALSE(links.Matches(link));
    // An index equal to the count is one past the last rule and gives null.
    EXPECT_EQ(links.GetRule(links.GetRuleCount()), nullptr);

    const FilterRule_Tag tagRule({level1});
    EXPECT_TRUE(tagRule.Matches(wall));
    EXPECT_FALSE(tagRule.Matches(roof));
    EXPECT_FALSE(FilterRule_Tag({level1}, true).Matches(wall));
    MeshNode orphan;
    // The inverted rule does not pass a node that belongs to no root. Without this case one could
    // expect a missing tag to count as a pass.
    EXPECT_FALSE(FilterRule_Tag({level1}, true).Matches(&orphan));

    BasicFilter mixed(linkRule);
    // The second tag is made from raw ids instead of strings. Writing it does not fail; it comes
    // out under the name ERROR.
    mixed.AddRule(FilterRule_Tag({level1, InternedTag(1 << 28, 0)}, true));
    mixed.SetName("mixed");
    q4pb::NodeFilter message;
    mixed.ToProto(&message);
    // The filter has two rules but one is written: the node type rule has no place in the message,
    // so a round trip loses it.
    ASSERT_EQ(message.filter_rule_size(), 1);
    EXPECT_TRUE(message.filter_rule(0).pass_if_not_match());
    EXPECT_EQ(message.filter_rule(0).tag(1).tag_name(), "ERROR");
    BasicFilter read(FilterRule_GuidList({}));
    read.FromProto(message);
    EXPECT_EQ(read.GetName(), "mixed");
    EXPECT_EQ(read.GetId(), mixed.GetId());
    EXPECT_EQ(read.GetRuleCount(), 2);  // the rule it was made with stays in front
    q4pb::NodeFilter again;
    read.ToProto(&again);
    // The guid list the reader was made with is written along with the tag rule it read, so the
    // inverted rule is now at index 1.
    ASSERT_EQ(again.filter_rule_size(), 2);
    EXPECT_TRUE(again.filter_rule(1).pass_if_not_match());

    std::unique_ptr<FilterRule> clone;
    {
        // The original is destroyed at the end of this block, so the clone can match the door
        // later only if it has its own copy of the guids.
        FilterRule_GuidList original({door->GetGuid()});
        clone.reset(original.Clone());
    }
    EXPECT_TRUE(clone->Matches(door));

    BasicFilter empty(FilterRule_GuidList({}));
    QList<SceneGraphNode*> first;
    NodeFinder_ByFilter emptyFinder(empty, first);
    EXPECT_EQ(root.Accept(emptyFinder), 2);  // the walk ends after the first node
    EXPECT_TRUE(first.isEmpty());
}

}  // namespace
