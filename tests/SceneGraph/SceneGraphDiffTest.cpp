// Scene-graph diffs per kind, tag differences between versions, the split of
// large category tag sets, and the property that diffs and whole-graph
// messages rebuild a graph equal to the original.

#include "Basic_SceneGraphManager.h"
#include "Basis/GuidHelper.h"
#include "CategoryTagSet.pb.h"
#include "Cube.h"
#include "DynamicTagManager.h"
#include "LinkNode.h"
#include "MeshDataRepository.h"
#include "MeshNode.h"
#include "NodeVisitor.h"
#include "Q4ProtocolBuffers/ProtoParse.h"
#include "RealtimeLook.pb.h"
#include "RealtimeLookData.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphRootNode.h"
#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using Diff = q4pb::SceneGraphDiff;

// Takes only the node, so the parent that the diff names can come only from the node itself: the
// node has to hang in its tree before this is called. The result is a message that can be applied
// to another root.
Diff AddNodeDiff(SceneGraphNode* node)
{
    Diff diff;
    BuildAddNodeDiff(&diff, node);
    return diff;
}

// Markers carry a fresh affected guid that matches no node of the target, and ApplyTo must still
// return true for them. That sets them apart from an UPDATE_NODE with an unknown guid, which
// MissingAffectedNodeChangesNothing expects to fail.
TEST(SceneGraphDiffTest, MarkersAndAddNode)
{
    SceneGraphRootNode source;
    auto* a = AddNode<MeshNode>(&source, "a");
    SceneGraphRootNode target;
    // The target takes over the source's guid because the add diff finds the parent by guid, and
    // here the parent is the root. A guid change has to be allowed before SetGuid is called.
    target.SetAllowGuidChange(true);
    target.SetGuid(source.GetGuid());
    Diff begin;
    begin.set_diff_type(Diff::BEGIN_MARKER);
    GuidHelper::ToProto(QUuid::createUuid(), begin.mutable_affected_guid());
    Diff end = begin;
    end.set_diff_type(Diff::END_MARKER);
    EXPECT_TRUE(SceneGraphDiffHelper::ApplyTo(begin, &target));
    EXPECT_TRUE(SceneGraphDiffHelper::ApplyTo(AddNodeDiff(a), &target));
    EXPECT_TRUE(SceneGraphDiffHelper::ApplyTo(end, &target));
    ASSERT_EQ(target.GetChildren().size(), 1);
    EXPECT_EQ(target.GetChildren()[0]->GetGuid(), a->GetGuid());
}

// An update whose affected guid is not in the tree must return false and leave the root as it was,
// rather than attach something new.
TEST(SceneGraphDiffTest, MissingAffectedNodeChangesNothing)
{
    SceneGraphRootNode root;
    Diff diff;
    diff.set_diff_type(Diff::UPDATE_NODE);
    GuidHelper::ToProto(QUuid::createUuid(), diff.mutable_affected_guid());
    EXPECT_FALSE(SceneGraphDiffHelper::ApplyTo(diff, &root));

    EXPECT_TRUE(root.GetChildren().isEmpty());
}

// The diff is addressed by the guid the nested root has before the change, while the scene inside
// it brings a different guid. The node object is kept and refilled, so pointers to it stay usable,
// but its name, guid and children become those of the replacement.
TEST(SceneGraphDiffTest, NewSceneReplacesContentAndRekeysTheParent)
{
    SceneGraphRootNode top;
    auto* nested = AddNode<SceneGraphRootNode>(&top, "nested");
    AddNode<MeshNode>(nested, "old");
    SceneGraphRootNode replacement;
    replacement.SetName("replacement");
    AddNode<MeshNode>(&replacement, "fresh");
    q4pb::SceneGraph scene;
    replacement.ToSceneGraphProto(&scene);
    Diff diff;
    diff.set_diff_type(Diff::NEW_SCENE);
    GuidHelper::ToProto(nested->GetGuid(), diff.mutable_affected_guid());
    *diff.mutable_scene() = scene;
    ASSERT_TRUE(SceneGraphDiffHelper::ApplyTo(diff, &top));
    // The parent looks up children by guid, so a child that changes its guid in place must be
    // entered again under the new one. Otherwise IndexOfChild and FindNode on the parent would
    // miss it, although the pointer is still among the children.
    EXPECT_EQ(nested->GetParent(), &top);
    EXPECT_EQ(nested->GetName(), "replacement");
    EXPECT_EQ(nested->GetGuid(), replacement.GetGuid());
    EXPECT_EQ(top.IndexOfChild(replacement.GetGuid()), 0);  // re-keyed
    EXPECT_EQ(top.FindNode(replacement.GetGuid()), nested);
    ASSERT_EQ(nested->GetChildren().size(), 1);
    EXPECT_EQ(nested->GetChildren()[0]->GetName(), "fresh");
}

// Here the affected guid is not a node's guid but the modelStreamId of two link nodes. The scene
// goes to the first link only: its previous child root is replaced and the link is renamed after
// the model, while the second link stays empty and a message on stdout tells of the ambiguity.
TEST(SceneGraphDiffTest, NewSceneOfALinkedModel)
{
    SceneGraphRootNode top;
    const QUuid stream = QUuid::createUuid();
    auto* first = AddNode<LinkNode>(&top, "first");
    first->modelStreamId = stream;
    AddNode<SceneGraphRootNode>(first, "previous");
    auto* second = AddNode<LinkNode>(&top, "second");
    second->modelStreamId = stream;
    SceneGraphRootNode linked;
    linked.SetName("Model");
    Diff diff;
    diff.set_diff_type(Diff::NEW_SCENE);
    GuidHelper::ToProto(stream, diff.mutable_affected_guid());
    linked.ToSceneGraphProto(diff.mutable_scene());
    // The capture has to start before ApplyTo and is ended by GetCapturedStdout, so it holds just
    // what this one call prints.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SceneGraphDiffHelper::ApplyTo(diff, &top));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("uber has multiple LinkNodes"), std::string::npos);
    EXPECT_EQ(first->GetName(), "Link to Model");
    ASSERT_EQ(first->GetChildren().size(), 1);
    EXPECT_EQ(first->GetChildren()[0]->GetName(), "Model");
    EXPECT_TRUE(second->GetChildren().isEmpty());
    // The root put below the link must also be registered with the top root, not merely be a child
    // of the link. The cast holds because the only child left is the root built from the scene.
    EXPECT_TRUE(top.ChildRoots().contains(static_cast<SceneGraphRootNode*>(first->GetChildren()[0])));
}

TEST(SceneGraphDiffTest, RemoveAndUpdateNodes)
{
    SceneGraphRootNode root;
    auto* a = AddNode<MeshNode>(&root, "a");
    auto* a1 = AddNode<MeshNode>(a, "a1");
    AddNode<MeshNode>(a1, "a11");
    Diff update;
    MeshNode changed;
    changed.SetAllowGuidChange(true);
    changed.SetGuid(a->GetGuid());
    changed.SetName("renamed");
    BuildUpdateNodeDiffForNode(&update, a->GetGuid(), &changed);
    QList<QUuid> updated;
    ASSERT_TRUE(SceneGraphDiffHelper::ApplyTo(update, &root, &updated));
    EXPECT_EQ(a->GetName(), "renamed");
    EXPECT_EQ(a->GetChildren().size(), 1);
    EXPECT_EQ(updated, QList<QUuid>{a->GetGuid()});

    // For a removal, affected_guid names the root that holds the node and guid names the node to
    // remove. The node may sit at any depth below that root, as the first removal shows; its
    // direct parent is not mentioned in the message.
    Diff remove;
    remove.set_diff_type(Diff::REMOVE_NODE);
    GuidHelper::ToProto(root.GetGuid(), remove.mutable_affected_guid());
    GuidHelper::ToProto(a1->GetChildren()[0]->GetGuid(), remove.mutable_guid());  // a grandchild
    ASSERT_TRUE(SceneGraphDiffHelper::ApplyTo(remove, &root));
    EXPECT_TRUE(a1->GetChildren().isEmpty());
    // The message is used again with only the guid replaced. Removing a takes its remaining
    // subtree along, so a1 must not be used after this step.
    GuidHelper::ToProto(a->GetGuid(), remove.mutable_guid());
    ASSERT_TRUE(SceneGraphDiffHelper::ApplyTo(remove, &root));
    EXPECT_TRUE(root.GetChildren().isEmpty());

    // The root's update keeps its root data but not its category tag sets.
    SceneGraphRootNode tagged;
    tagged.appName = "App";
    tagged.AddTagToNode(InternedTag("Level", "1"), tagged.GetGuid());
    q4pb::SceneGraphNode message;
    tagged.ToProto(&message, false);
    ASSERT_EQ(message.scene_graph_root_data().category_tag_sets_size(), 1);
    // The message built from the tagged root does contain its one tag set, which the assertion
    // above makes sure of; the zero below therefore shows that BuildUpdateNodeDiff drops the sets.
    // Tags travel in ADD_TAGS and REMOVE_TAGS diffs instead, as in DiffsOf.
    BuildUpdateNodeDiff(&update, tagged.GetGuid(), message);
    EXPECT_EQ(update.node().scene_graph_root_data().category_tag_sets_size(), 0);
    EXPECT_EQ(update.node().scene_graph_root_data().app_name(), "App");
}

// The tree has a nested root under a link, and both roots hold the tag Level/1 in their own index.
// That makes the reach of each removal visible: one value stays within the addressed root, a whole
// category goes down into nested roots.
TEST(SceneGraphDiffTest, TagDiffsApplyAndRespectIgnoredCategories)
{
    SceneGraphRootNode root;
    auto* link = AddNode<LinkNode>(&root, "link");
    auto* nested = new SceneGraphRootNode;
    link->AddChild(nested);
    auto* a = AddNode<MeshNode>(&root, "a");
    auto* b = AddNode<MeshNode>(nested, "b");
    const InternedTag one("Level", "1");
    q4pb::SceneGraphDiffList list;
    AddCategoryTagSetDiffs(&list, Diff::ADD_TAGS, "Level", TagMap{{"1", {a->GetGuid()}}});
    ASSERT_TRUE(SceneGraphDiffHelper::ApplyTo(list.diff_list(0), &root));
    EXPECT_EQ(root.TagIndex().value(one), QSet<QUuid>{a->GetGuid()});
    nested->AddTagToNode(one, b->GetGuid());

    // A value without guids: from this root only.
    q4pb::SceneGraphDiffList removeValue;
    // The value 1 is given twice on purpose: repeated values are merged, so three inputs give two
    // entries in a single diff.
    AddRemoveTagValuesDiffs(&removeValue, "Level", {"1", "1", "2"});
    ASSERT_EQ(removeValue.diff_list_size(), 1);
    EXPECT_EQ(removeValue.diff_list(0).cat_tag_set().tagged_guid_list_size(), 2);
    SceneGraphDiffHelper::ApplyTo(removeValue.diff_list(0), &root);
    EXPECT_FALSE(root.TagIndex().contains(one));
    EXPECT_TRUE(nested->TagIndex().contains(one));
    // The whole category: nested roots too.
    q4pb::SceneGraphDiffList removeCategory;
    AddCategoryTagSetDiffs(&removeCategory, Diff::REMOVE_TAGS, "Level", TagMap());
    SceneGraphDiffHelper::ApplyTo(removeCategory.diff_list(0), &root);
    EXPECT_FALSE(nested->TagIndex().contains(one));

    // The same ADD_TAGS diff that took effect at the start of the test must now add nothing.
    // Ignoring the category has to come last, since the steps above need Level to be accepted.
    Basic_SceneGraphManager manager;
    manager.IgnoreTagCategory("Level");
    SceneGraphDiffHelper::ApplyTo(list.diff_list(0), &root);
    EXPECT_FALSE(root.TagIndex().contains(one));
}

// BuildTagDiffs is called on the earlier state with the later one as argument, and its diffs lead
// from the first to the second. The guids belong to no node in the roots, as tags are stored by
// guid alone.
TEST(SceneGraphDiffTest, BuildTagDiffsBetweenVersions)
{
    SceneGraphRootNode before, after, tagsOnly;
    // Set before the first tag is added, so that this root fills its index by tag but no sets by
    // node. The end of the test checks that NodeTags is still empty after the replay.
    tagsOnly.KeepTagsByTagOnly();
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(),
                d = QUuid::createUuid();
    for (SceneGraphRootNode* r : {&before, &tagsOnly}) {
        r->AddTagToNode(InternedTag("Level", "1"), a);
        r->AddTagToNode(InternedTag("Level", "1"), b);
        r->AddTagToNode(InternedTag("Level", "3"), b);
        r->AddTagToNode(InternedTag("Gone", "x"), a);
    }
    // Against the loop above, Level/1 goes from {a, b} to {b, c}, Level/3 and Gone vanish, and
    // Level/2 is new on d. The expected diffs are thus: remove Gone, remove value 3, add 1 to c
    // and 2 to d, remove 1 from a. Node b keeps Level/1 and so shows up in no assignment.
    after.AddTagToNode(InternedTag("Level", "1"), b);
    after.AddTagToNode(InternedTag("Level", "1"), c);
    after.AddTagToNode(InternedTag("Level", "2"), d);
    q4pb::SceneGraphDiffList list;
    before.BuildTagDiffs(&after, &list);
    ASSERT_EQ(list.diff_list_size(), 4);
    // Vanished category, vanished value, then added and removed assignments.
    EXPECT_EQ(list.diff_list(0).diff_type(), Diff::REMOVE_TAGS);
    EXPECT_EQ(list.diff_list(0).cat_tag_set().tag_category_name(), "Gone");
    EXPECT_EQ(list.diff_list(0).cat_tag_set().tagged_guid_list_size(), 0);
    EXPECT_EQ(list.diff_list(1).diff_type(), Diff::REMOVE_TAGS);
    EXPECT_EQ(list.diff_list(1).cat_tag_set().tagged_guid_list(0).tag(), "3");
    EXPECT_EQ(list.diff_list(1).cat_tag_set().tagged_guid_list(0).guid_list_size(), 0);
    const q4pb::CategoryTagSet& added = list.diff_list(2).cat_tag_set();
    EXPECT_EQ(list.diff_list(2).diff_type(), Diff::ADD_TAGS);
    ASSERT_EQ(added.tagged_guid_list_size(), 2);
    // The two added values are matched by their text, so the check does not depend on which of
    // them comes first in the set.
    for (const auto& entry : added.tagged_guid_list()) {
        ASSERT_EQ(entry.guid_list_size(), 1);
        EXPECT_EQ(GuidHelper::FromProto(entry.guid_list(0)), entry.tag() == "1" ? c : d);
    }
    EXPECT_EQ(list.diff_list(3).diff_type(), Diff::REMOVE_TAGS);
    EXPECT_EQ(GuidHelper::FromProto(list.diff_list(3).cat_tag_set().tagged_guid_list(0).guid_list(0)), a);

    // A root kept by tag only gives the same diffs.
    q4pb::SceneGraphDiffList fromTagsOnly;
    tagsOnly.BuildTagDiffs(&after, &fromTagsOnly);
    // Comparing the serialized bytes also covers the order of diffs, values and guids, not just
    // their content. The partial form is used because it does not insist on required fields being
    // set.
    EXPECT_EQ(fromTagsOnly.SerializePartialAsString(), list.SerializePartialAsString());

    // Replaying them turns the previous tags into the new ones, also on the
    // root kept by tag only, which holds no per-node sets.
    for (const Diff& diff : list.diff_list()) {
        SceneGraphDiffHelper::ApplyTo(diff, &before);
        SceneGraphDiffHelper::ApplyTo(diff, &tagsOnly);
    }
    EXPECT_EQ(before.TagIndex(), after.TagIndex());
    EXPECT_EQ(tagsOnly.TagIndex(), after.TagIndex());
    EXPECT_TRUE(tagsOnly.NodeTags().isEmpty());

    // A root compared with itself gives an empty list, so an unchanged version costs no diffs.
    q4pb::SceneGraphDiffList none;
    after.BuildTagDiffs(&after, &none);
    EXPECT_EQ(none.diff_list_size(), 0);
}

// Skipping the tag names whose tags are equal on both sides must give the
// diffs of the value-by-value comparison of every name.
TEST(SceneGraphDiffTest, SkippingEqualTagNamesGivesTheSameDiffs)
{
    // Plain guids stand for the nodes, since the comparison needs no tree. They are shared by all
    // cases, while the roots are built anew for each one.
    const QUuid n1 = QUuid::createUuid(), n2 = QUuid::createUuid(), n3 = QUuid::createUuid();
    using Build = std::function<void(SceneGraphRootNode&)>;
    // The tags both sides share.
    const Build common = [&](SceneGraphRootNode& r) {
        r.AddTagToNode(InternedTag("Category", "Wall"), n1);
        r.AddTagToNode(InternedTag("Category", "Wall"), n2);
        r.AddTagToNode(InternedTag("Category", "Door"), n3);
        r.AddTagToNode(InternedTag("Mark", "M1"), n1);
        r.AddTagToNode(InternedTag("Mark", "M2"), n2);
    };
    // For a side that keeps exactly the common tags.
    const Build nothing = [](SceneGraphRootNode&) {};
    // The first builder runs on both earlier roots and the second on the later root, each after
    // the common tags. With dynamicTag set, a dynamic tag is defined for the duration of that
    // case.
    struct Case {
        const char* what;
        Build before, after;
        bool dynamicTag = false;
    };
    // The cases aim at places where a shortcut could wrongly call a name equal: same nodes in
    // another order, one node more or fewer, values without nodes, names on one side only, empty
    // texts and ids outside the dictionary.
    const Case cases[] = {
        {"equal", nothing, nothing},
        {"equal, assigned in another order",
         nothing,
         [&](SceneGraphRootNode& r) {
             // Taking the tag away and giving it back leaves the same set of nodes, {n1, n2}, but
             // with a different history of insertions. Equality must not depend on that.
             r.RemoveTagFromNode(InternedTag("Category", "Wall"), n1);
             r.AddTagToNode(InternedTag("Category", "Wall"), n1);
         }},
        {"one node more", nothing, [&](SceneGraphRootNode& r) { r.AddTagToNode(InternedTag("Mark", "M1"), n3); }},
        {"one node fewer", nothing,
         [&](SceneGraphRootNode& r) { r.RemoveTagFromNode(InternedTag("Category", "Wall"), n2); }},
        {"value renamed", nothing,
         [&](SceneGraphRootNode& r) {
             r.RemoveTagFromNode(InternedTag("Mark", "M2"), n2);
             r.AddTagToNode(InternedTag("Mark", "M3"), n2);
         }},
        {"a value without nodes on one side", nothing,
         [&](SceneGraphRootNode& r) { r.RegisterTag(InternedTag("Mark", "unused")); }},
        {"a value without nodes on both sides", [&](SceneGraphRootNode& r) { r.RegisterTag(InternedTag("Mark", "unused")); },
         [&](SceneGraphRootNode& r) { r.RegisterTag(InternedTag("Mark", "unused")); }},
        {"name added", nothing, [&](SceneGraphRootNode& r) { r.AddTagToNode(InternedTag("Phase", "New"), n1); }},
        {"name removed", [&](SceneGraphRootNode& r) { r.AddTagToNode(InternedTag("Phase", "Old"), n1); }, nothing},
        {"empty name and value", [&](SceneGraphRootNode& r) { r.AddTagToNode(InternedTag("", ""), n1); },
         [&](SceneGraphRootNode& r) { r.AddTagToNode(InternedTag("", ""), n1); }},
        {"ids the dictionary never gave", [&](SceneGraphRootNode& r) { r.AddTagToNode(InternedTag(1 << 29, 1 << 29), n1); },
         [&](SceneGraphRootNode& r) { r.AddTagToNode(InternedTag(1 << 29, (1 << 29) + 1), n1); }},
        {"the ERROR text and an unknown id",
         [&](SceneGraphRootNode& r) { r.AddTagToNode(InternedTag("ERROR", "x"), n1); },
         [&](SceneGraphRootNode& r) {
             // ERROR/x on n1 is the same on both sides. The later side gets a further tag on n2
             // that pairs the value id of x with a name id the dictionary never gave, so a value
             // id alone cannot decide whether two names are equal.
             r.AddTagToNode(InternedTag("ERROR", "x"), n1);
             r.AddTagToNode(InternedTag(1 << 29, InternedTag("ERROR", "x").GetValueId()), n2);
         }},
        {"with a dynamic tag defined", nothing, nothing, true},
        {"with a dynamic tag defined and a change", nothing,
         [&](SceneGraphRootNode& r) { r.AddTagToNode(InternedTag("Mark", "M1"), n2); }, true},
    };
    // The dynamic tag shares its name, Mark, with stored tags, so a name whose stored tags are
    // equal on both sides also has a dynamic value.
    const InternedTag dynamicKey("Mark", "Dynamic");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dynamicTag) {
            // The definition lives in a singleton and would otherwise leak into later cases, hence
            // the removal at the end of the loop body. The checks in between are EXPECT, not
            // ASSERT, so a failure does not skip that removal.
            DynamicTagDefinition definition;
            definition.booleanTags.append(InternedTag("Category", "Wall"));
            DynamicTagManager::Instance().SetDynamicTag(dynamicKey, definition);
        }
        SceneGraphRootNode before, after, storedTags;
        storedTags.KeepTagsByTagOnly();
        // Both earlier roots get identical tags and differ only in how they keep them, so the
        // shortcut is tested on either kind of storage.
        for (SceneGraphRootNode* r : {&before, &storedTags}) {
            common(*r);
            c.before(*r);
        }
        common(after);
        c.after(after);
        for (SceneGraphRootNode* stored : {&before, &storedTags}) {
            q4pb::SceneGraphDiffList skipping, full;
            // The last argument switches the skipping of equal names on or off. The run without it
            // serves as the reference, and the bytes must match, order included.
            stored->BuildTagDiffs(&after, &skipping, true);
            stored->BuildTagDiffs(&after, &full, false);
            EXPECT_EQ(skipping.SerializePartialAsString(), full.SerializePartialAsString());
        }
        if (c.dynamicTag)
            DynamicTagManager::Instance().RemoveDynamicTag(dynamicKey);
    }
}

// Sums over the values of one diff. An entry without guids, which in a removal stands for the
// value as a whole, adds nothing to the count.
int GuidCount(const q4pb::SceneGraphDiff& diff)
{
    int n = 0;
    for (const auto& list : diff.cat_tag_set().tagged_guid_list())
        n += list.guid_list_size();
    return n;
}

// A set over the limit is halved, with the smaller half first: 10 guids of one value need about 10
// + 5 + 240 = 255 bytes and become 5 and 5, while 11 become 5 and 6. A set within the limit, such
// as 4 guids at 111 bytes, stays in one diff.
TEST(SceneGraphDiffTest, TagSetSplitTable)
{
    auto guids = [](int n) {
        QList<QUuid> out;
        for (int i = 0; i < n; ++i)
            out.append(QUuid::createUuid());
        return out;
    };
    // One guid costs 24 bytes in a set, a value of one letter 5 more and the
    // category 10: a limit of 180 bytes holds 6 guids of one value.
    struct Case
    {
        // Position i in both vectors describes the i-th diff: how many guids it holds over all its
        // values, and how many values.
        TagMap map;
        std::vector<int> guidsPerDiff;
        std::vector<int> valuesPerDiff;
    };
    // Five values with two guids each take 10 + 5 * (5 + 48) = 275 bytes. With several values the
    // split runs between values, so two and three of them give 4 and 6 guids; the larger part
    // takes 169 bytes and fits into 180.
    TagMap five;
    for (int i = 0; i < 5; ++i)
        five.insert(QString::number(i), guids(2));
    const Case cases[] = {
        {TagMap{{"v", guids(10)}}, {5, 5}, {1, 1}},
        {TagMap{{"v", guids(11)}}, {5, 6}, {1, 1}},
        {five, {4, 6}, {2, 3}},
        {TagMap{{"v", guids(4)}}, {4}, {1}},
    };
    for (const Case& c : cases) {
        q4pb::SceneGraphDiffList list;
        AddCategoryTagSetDiffs(&list, Diff::ADD_TAGS, "Category", c.map, 180);
        // Must be an ASSERT, since the loop below uses the diff's index to read the expected
        // vectors.
        ASSERT_EQ(list.diff_list_size(), int(c.guidsPerDiff.size()));
        for (int i = 0; i < list.diff_list_size(); ++i) {
            EXPECT_EQ(GuidCount(list.diff_list(i)), c.guidsPerDiff[i]);
            EXPECT_EQ(list.diff_list(i).cat_tag_set().tagged_guid_list_size(), c.valuesPerDiff[i]);
            EXPECT_LE(list.diff_list(i).cat_tag_set().ByteSizeLong(), 180u);
        }
    }
}

TEST(SceneGraphDiffTest, TagSetOverTheRealLimitSplitsInTwo)
{
    // 700,000 guids of one value: about 16.8 MB, over 15,500,000 bytes.
    TagMap map;
    // Filled through a reference into the map, which stays valid as no other key is inserted
    // meanwhile.
    QList<QUuid>& list = map["big"];
    for (int i = 0; i < 700000; ++i)
        list.append(QUuid::createUuid());
    q4pb::SceneGraphDiffList diffs;
    AddCategoryTagSetDiffs(&diffs, Diff::ADD_TAGS, "Category", map);
    ASSERT_EQ(diffs.diff_list_size(), 2);
    EXPECT_EQ(GuidCount(diffs.diff_list(0)), 350000);
    EXPECT_EQ(GuidCount(diffs.diff_list(1)), 350000);
    for (const Diff& d : diffs.diff_list())
        EXPECT_LE(d.cat_tag_set().ByteSizeLong(), kTagSetSizeLimit);
    // A single guid cannot be halved, so the limit of 10 bytes has to give way: the set goes out
    // in one diff that is larger than the limit instead of being dropped or split without end.
    TagMap small{{"one", {QUuid::createUuid()}}};
    q4pb::SceneGraphDiffList one;
    AddCategoryTagSetDiffs(&one, Diff::ADD_TAGS, "Category", small, 10);  // cannot split: stored whole
    EXPECT_EQ(one.diff_list_size(), 1);
}

// A generated model: nested groups deeper than 64 levels, shared meshes,
// tags at several levels, a nested root and a default look.
struct GeneratedModel
{
    SceneGraphRootNode root;
    QList<MeshDataPtr> meshes;

    // The seed fixes the choice of meshes and the Material tags, but the guids are new on each
    // construction, so two models with the same seed have the same shape and still are not equal.
    // Each level hangs below the group of the level before, which makes depth the length of one
    // chain of groups.
    explicit GeneratedModel(unsigned seed, int depth = 80)
    {
        std::mt19937 random(seed);
        root.SetName("Model");
        root.isPMRoot = true;
        root.pmRootId = QUuid::createUuid();
        root.appName = "Generator";
        root.pluginVersion = "1.2.3";
        RealtimeLookData look;
        look.name = "Default";
        look.SetTagDrawingAttributes(InternedTag("Colour", "Red"), DrawingAttributesPtr(new DrawingAttributesData),
                                     false, nullptr);
        q4pb::RealtimeLook message;
        look.ToProto(&message);
        root.SetRealtimeLook(message);
        for (int i = 0; i < 4; ++i) {
            // Four cubes of different width, entered into the repository because nodes refer to
            // meshes only by guid. With three mesh nodes per level, many nodes share a mesh.
            MeshDataPtr mesh(new Cube(1 + i, 2, 3));
            MeshDataRepository::Instance().Insert(mesh);
            meshes.append(mesh);
        }
        SceneGraphNode* parent = &root;
        for (int level = 0; level < depth; ++level) {
            auto* group = AddNode<LinkNode>(parent, QStringLiteral("level %1").arg(level));
            for (int k = 0; k < 3; ++k) {
                auto* m = AddNode<MeshNode>(group, QStringLiteral("mesh %1.%2").arg(level).arg(k));
                m->SetMeshDataGuid(meshes[random() % meshes.size()]->GetGuid());
                Matrix4x4 t;
                t.Translate(level, k, 0);
                m->SetTransform(t);
                // About a third of the mesh nodes get one of four Material values. The value is
                // drawn only when the tag is given, so changing this condition shifts all later
                // random choices.
                if (random() % 3 == 0)
                    root.AddTagToNode(InternedTag("Material", QString::number(random() % 4)), m->GetGuid());
            }
            // With the default depth of 80 this tags the groups of levels 0, 10, up to 70, eight
            // in all.
            if (level % 10 == 0)
                root.AddTagToNode(InternedTag("Level", QString::number(level)), group->GetGuid());
            parent = group;
        }
        // Added after the chain, so the nested root is the last child of the root;
        // DiffReplayIntoAnEmptyRootIsEqual relies on that to find the inner node.
        auto* nested = AddNode<SceneGraphRootNode>(&root, "nested");
        auto* inner = AddNode<MeshNode>(nested, "inner");
        inner->SetMeshDataGuid(meshes[0]->GetGuid());
        // Stored in the nested root, not in the outer one, under a name that the outer root uses
        // too. A replay that mixed up the two roots would show in the comparison.
        nested->AddTagToNode(InternedTag("Level", "nested"), inner->GetGuid());
    }
};

// The diffs an exporter writes for a whole new model: the meshes, the root,
// each node under its parent (parents first; a nested root brings its own
// tags in its node message), then the tags of the root.
q4pb::SceneGraphDiffList DiffsOf(SceneGraphRootNode& root)
{
    q4pb::SceneGraphDiffList list;
    GuidHelper::ToProto(root.GetGuid(), list.mutable_scene_id());
    GuidHelper::ToProto(QUuid::createUuid(), list.mutable_resulting_version());
    // The visitor gathers the guids of the meshes used in the tree, and the meshes themselves come
    // from the repository, so this must run before the repository is cleared.
    MeshGuidLister lister;
    root.Accept(lister);
    for (const QUuid& guid : lister.Guids()) {
        MeshDataPtr mesh;
        MeshDataRepository::Instance().Lookup(guid, mesh);
        Diff* diff = list.add_diff_list();
        diff->set_diff_type(Diff::ADD_MESH_DATA);
        mesh->ToProto(diff->mutable_mesh_data());
    }
    q4pb::SceneGraphNode rootMessage;
    root.ToProto(&rootMessage, false);
    // The null guid addresses the root the list is replayed into, whose own guid the sender cannot
    // know. The update goes before the add diffs, and it leaves out the root's tag sets, which is
    // why those follow at the end.
    BuildUpdateNodeDiff(list.add_diff_list(), QUuid(), rootMessage);
    // An explicit stack replaces recursion. Children are pushed in reverse, here and in the loop,
    // so that the first child is popped first: each parent precedes its children and siblings keep
    // their order.
    std::vector<SceneGraphNode*> stack(root.GetChildren().rbegin(), root.GetChildren().rend());
    while (!stack.empty()) {
        SceneGraphNode* node = stack.back();
        stack.pop_back();
        BuildAddNodeDiff(list.add_diff_list(), node);
        const auto& kids = node->GetChildren();
        for (int i = kids.size() - 1; i >= 0; --i)
            stack.push_back(kids[i]);
    }
    // The set has no fixed order, so the order of the tag diffs may vary between runs. That does
    // no harm, as each name gets diffs of its own and the nodes are all in place by then.
    QSet<QString> names;
    SceneGraphRootNode::CollectTagNamesInSubtree(&root, names, true, true);
    for (const QString& name : names)
        AddCategoryTagSetDiffs(&list, Diff::ADD_TAGS, name, root.GetTagValuesByName(name));
    return list;
}

TEST(SceneGraphPropertyTest, DiffReplayIntoAnEmptyRootIsEqual)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        GeneratedModel model(seed);
        const q4pb::SceneGraphDiffList list = DiffsOf(model.root);
        // Through bytes, as stored.
        q4pb::SceneGraphDiffList parsed;
        ASSERT_TRUE(ProtoParse::FromString(parsed, list.SerializeAsString(), 1000));
        // Cleared only after the list is built, since DiffsOf reads the meshes from the
        // repository. From here on a mesh can be found only if an ADD_MESH_DATA diff brought it
        // back.
        MeshDataRepository::Instance().Clear();
        SceneGraphRootNode replay;
        for (const Diff& diff : parsed.diff_list())
            ASSERT_TRUE(SceneGraphDiffHelper::ApplyTo(diff, &replay)) << diff.diff_type();
        // CompareTrees describes the first difference it reports as text, so an empty string means
        // equal trees.
        EXPECT_EQ(CompareTrees(&model.root, &replay), QString()) << seed;
        // The meshes came back through the repository.
        MeshNode* inner = static_cast<MeshNode*>(replay.GetChildren().last()->GetChildren()[0]);
        ASSERT_TRUE(inner->GetMeshData());
        // A cube has six faces of two triangles each.
        EXPECT_EQ(inner->GetMeshData()->GetTriangleCount(), 12);
    }
}

// A whole-graph message nests each node inside its parent's message, so 200 levels of groups need
// a parser with a raised depth limit. The diff list avoids this by sending nodes one by one.
TEST(SceneGraphPropertyTest, SceneGraphMessageRoundTripDeeperThan64Levels)
{
    GeneratedModel model(7, 200);
    q4pb::SceneGraph message;
    model.root.ToSceneGraphProto(&message);
    // 601 mesh nodes refer to the four cubes, and each cube is written once.
    EXPECT_EQ(message.mesh_repository_size(), 4);
    const std::string bytes = message.SerializeAsString();
    q4pb::SceneGraph tooDeep;
    EXPECT_FALSE(ProtoParse::FromString(tooDeep, bytes));  // the default limit refuses it
    q4pb::SceneGraph parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes, 1000));
    // Emptied so that the count of four below can come only from reading the message.
    MeshDataRepository::Instance().Clear();
    SceneGraphRootNode copy;
    copy.FromSceneGraphProto(parsed);
    EXPECT_EQ(CompareTrees(&model.root, &copy), QString());
    EXPECT_EQ(MeshDataRepository::Instance().Count(), 4);
    QString text;
    EXPECT_TRUE(model.root.IsEqual(&copy, text)) << text.toStdString();
}

// Nodes a and b share one missing mesh and are both named in the warnings, so the report is per
// node and not per mesh. The third node has no mesh guid at all, which is normal and must not be
// reported. Writing goes on in spite of the warnings, with an empty mesh repository.
TEST(SceneGraphRootTest, MissingMeshIsReportedPerNode)
{
    SceneGraphRootNode root;
    const QUuid missing = QUuid::createUuid();
    auto* a = AddNode<MeshNode>(&root, "a");
    a->SetMeshDataGuid(missing);
    AddNode<MeshNode>(&root, "b")->SetMeshDataGuid(missing);
    AddNode<MeshNode>(&root, "null");
    q4pb::SceneGraph message;
    testing::internal::CaptureStdout();
    root.ToSceneGraphProto(&message);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(message.mesh_repository_size(), 0);
    EXPECT_NE(out.find("Warning: ToSceneGraphProto() could not get MeshData for a  " +
                       missing.toString().toStdString()),
              std::string::npos);
    EXPECT_NE(out.find("for b  "), std::string::npos);
    EXPECT_EQ(out.find("for null"), std::string::npos);
}

TEST(SceneGraphRootTest, RootDataDefaultsAndComparison)
{
    // The root has a pmRootId but is not a PM root, so the id must not be written; nor is a look
    // written when none was set.
    SceneGraphRootNode root;
    root.isPMRoot = false;
    root.pmRootId = QUuid::createUuid();
    q4pb::SceneGraphRootData data;
    root.WriteRootData(&data);
    EXPECT_FALSE(data.has_pm_root_id());
    EXPECT_FALSE(data.has_default_look());
    // Fields absent from a message are treated differently on reading: a missing up axis gives
    // zero in the checked component, while a missing pm_root_id and missing tag sets leave what
    // the root already has.
    data.clear_up_axis();
    const QUuid kept = root.pmRootId;
    root.AddTagToNode(InternedTag("Level", "1"), root.GetGuid());
    data.clear_category_tag_sets();
    root.ReadRootData(data);
    EXPECT_EQ(root.upAxis[2], 0.0f);
    EXPECT_EQ(root.pmRootId, kept);
    EXPECT_FALSE(root.TagIndex().isEmpty());

    SceneGraphRootNode a, b;
    b.SetAllowGuidChange(true);
    b.SetGuid(a.GetGuid());
    // The text starts with a prefix to show that differences are appended to it. Equal roots leave
    // it alone, and several differences follow one another without a separator.
    QString text = "x: ";
    EXPECT_TRUE(a.IsEqual(&b, text));
    b.pluginVersion = "2";
    q4pb::RealtimeLook look;
    look.set_protobufversion(1);
    look.set_name("other");
    b.SetRealtimeLook(look);
    EXPECT_FALSE(a.IsEqual(&b, text));
    EXPECT_EQ(text, "x: plugin versionDefault Look");
    // A different name replaces the text collected so far and ends the comparison, so the plugin
    // version and the look, which still differ, are no longer mentioned.
    b.SetName("renamed");
    EXPECT_FALSE(a.IsEqual(&b, text));
    EXPECT_EQ(text, "name mismatch");
}

}  // namespace
