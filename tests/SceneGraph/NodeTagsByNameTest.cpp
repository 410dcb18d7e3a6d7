// The look-up of the tag of a name that applies to a node, on nodes that
// carry many tags (which keep an index by name beside their set): the
// answers are those of a scan of each set along the node's path, in the
// set's order, also where a node carries several values of one name, after
// removals, and after the index was read back from the root's message; and
// the tags of a name a node carries itself, as a scan of its set gives them.

#include "MeshNode.h"
#include "SceneGraphRootNode.h"
#include "SceneGraphTestSupport.h"
#include "TagDictionary.h"

#include "SceneGraphRootData.pb.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// What the look-up answers by definition: along the node's path up to the
// root, the first tag of the name in the first set that has one, in that
// set's iteration order; NullTag when none does.
InternedTag ScannedTagOfName(const SceneGraphRootNode& root, SceneGraphNode* node, int nameId)
{
    for (SceneGraphNode* n = node; n; n = n->GetParent()) {
        auto it = root.NodeTags().constFind(n->GetGuid());
        if (it != root.NodeTags().constEnd())
            for (const InternedTag& tag : it.value())
                if (tag.GetNameId() == nameId)
                    return tag;
        if (n == &root)
            break;
    }
    return NullTag;
}

// The tags of the name in the node's own set, in the set's order.
QVector<InternedTag> ScannedOwnTagsOfName(const SceneGraphRootNode& root, SceneGraphNode* node, int nameId)
{
    QVector<InternedTag> found;
    for (const InternedTag& tag : root.NodeTags().value(node->GetGuid()))
        if (tag.GetNameId() == nameId)
            found.append(tag);
    return found;
}

InternedTag Tag(int name, int value)
{
    return InternedTag(QStringLiteral("Param %1").arg(name), QStringLiteral("v%1").arg(value));
}

// root
//   a
//     a1, a2
//   b
struct Tree
{
    Tree()
    {
        a = AddNode<MeshNode>(&root, "a");
        a1 = AddNode<MeshNode>(a, "a1");
        a2 = AddNode<MeshNode>(a, "a2");
        b = AddNode<MeshNode>(&root, "b");
        nodes = {&root, a, a1, a2, b};
    }
    SceneGraphRootNode root;
    MeshNode *a, *a1, *a2, *b;
    std::vector<SceneGraphNode*> nodes;
};

TEST(NodeTagsByName, SeveralValuesOfOneNameOnANodeWithManyTags)
{
    Tree t;
    for (int i = 0; i < 80; ++i)
        t.root.AddTagToNode(Tag(i, 0), t.a1->GetGuid());
    t.root.AddTagToNode(Tag(100, 7), t.a->GetGuid());
    const InternedTag one = Tag(100, 1), two = Tag(100, 2);
    const int name = one.GetNameId();
    struct Step
    {
        const char* what;
        bool add;
        InternedTag tag;
    } steps[] = {
        {"one value of the name: the node's own", true, one},
        {"two values: the set's first", true, two},
        {"the first taken away: the other", false, one},
        {"given again", true, one},
        {"the second taken away", false, two},
        {"none left: the parent's", false, one},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.add)
            t.root.AddTagToNode(step.tag, t.a1->GetGuid());
        else
            EXPECT_TRUE(t.root.RemoveTagFromNode(step.tag, t.a1->GetGuid()));
        EXPECT_EQ(t.root.FindTagByName(name, t.a1, false), ScannedTagOfName(t.root, t.a1, name));
    }
    EXPECT_EQ(t.root.FindTagByName(name, t.a1, false), Tag(100, 7));
    EXPECT_EQ(t.root.FindTagByName(Tag(39, 0).GetNameId(), t.a1, false), Tag(39, 0));
    EXPECT_EQ(t.root.FindTagByName(Tag(39, 0).GetNameId(), t.a2, false), NullTag);
}

TEST(NodeTagsByName, NullTagCarriedStopsTheWalk)
{
    // A node that carries the tag NULL/NULL answers it for the name NULL,
    // before its parent's other value of that name, with or without the
    // index.
    for (const int extra : {0, 80}) {
        SCOPED_TRACE(extra);
        Tree t;
        for (int i = 0; i < extra; ++i)
            t.root.AddTagToNode(Tag(i, 0), t.a1->GetGuid());
        t.root.AddTagToNode(NullTag, t.a1->GetGuid());
        t.root.AddTagToNode(InternedTag(QStringLiteral("NULL"), QStringLiteral("other")), t.a->GetGuid());
        EXPECT_EQ(t.root.FindTagByName(NullTag.GetNameId(), t.a1, false), NullTag);
        EXPECT_EQ(t.root.FindTagByName(NullTag.GetNameId(), t.a2, false).GetValue(), QStringLiteral("other"));
    }
}

// Random operations on a small tree whose nodes carry up to some dozens of
// tags of 80 names, 3 values each (one node starting about the size above
// which a node's tags are indexed); after each one, every node's answer for
// every name (and one never used) against the scan of the sets.
TEST(NodeTagsByName, RandomOperationsAnswerAsTheScan)
{
    constexpr int kCases = 300;
    constexpr int kSteps = 60;
    constexpr int kNames = 80;
    const int unused = InternedTag(QStringLiteral("Never used"), QString()).GetNameId();
    int mismatches = 0;
    for (int c = 0; c < kCases && mismatches < 5; ++c) {
        std::mt19937 random(20261217u + unsigned(c));
        auto pick = [&random](int n) { return int(random() % unsigned(n)); };
        Tree t;
        // a1 starts about the size above which a node's tags are indexed by
        // name, with several values of some names.
        for (int i = 0; i < 76; ++i)
            t.root.AddTagToNode(Tag(pick(kNames), pick(3)), t.a1->GetGuid());
        std::string trail;
        for (int s = 0; s < kSteps && mismatches < 5; ++s) {
            SceneGraphNode* node = t.nodes[size_t(pick(int(t.nodes.size())))];
            const InternedTag tag = Tag(pick(kNames), pick(3));
            const int op = pick(100);
            if (op < 55) {
                t.root.AddTagToNode(tag, node->GetGuid());
                trail += "add ";
            } else if (op < 75) {
                // Mostly a tag the node carries.
                const QSet<InternedTag> own = t.root.NodeTags().value(node->GetGuid());
                InternedTag victim = tag;
                if (!own.isEmpty() && pick(4) != 0)
                    victim = *std::next(own.begin(), pick(own.size()));
                t.root.RemoveTagFromNode(victim, node->GetGuid());
                trail += "remove ";
            } else if (op < 85) {
                t.root.SetTag(tag, node->GetGuid(), true);
                trail += "set ";
            } else if (op < 90) {
                t.root.UnsetInheritedTag(tag, node);
                trail += "unset ";
            } else if (op < 95) {
                t.root.RemoveTag(tag, true);
                trail += "remove-tag ";
            } else if (op < 97) {
                t.root.RemoveTagCategory(tag.GetName());
                trail += "remove-name ";
            } else {
                q4pb::SceneGraphRootData data;
                t.root.WriteRootData(&data);
                if (data.category_tag_sets_size() > 0)
                    t.root.ReadRootData(data);
                trail += "reread ";
            }
            for (SceneGraphNode* n : t.nodes)
                for (int name = 0; name <= kNames; ++name) {
                    const int id = name < kNames ? Tag(name, 0).GetNameId() : unused;
                    const InternedTag expected = ScannedTagOfName(t.root, n, id);
                    const InternedTag found = t.root.FindTagByName(id, n, false);
                    if (found != expected) {
                        ++mismatches;
                        ADD_FAILURE() << "case " << c << " step " << s << " (" << trail << ") node "
                                      << n->GetName().toStdString() << " name " << name << ": found "
                                      << found.ToString().toStdString() << ", the scan gives "
                                      << expected.ToString().toStdString();
                    }
                    const QVector<InternedTag> own = t.root.NodeTagsOfName(n->GetGuid(), id);
                    const QVector<InternedTag> scanned = ScannedOwnTagsOfName(t.root, n, id);
                    if (own != scanned) {
                        ++mismatches;
                        ADD_FAILURE() << "case " << c << " step " << s << " (" << trail << ") node "
                                      << n->GetName().toStdString() << " name " << name << ": "
                                      << own.size() << " own tags of the name, the scan gives "
                                      << scanned.size();
                    }
                }
        }
    }
}

}  // namespace
