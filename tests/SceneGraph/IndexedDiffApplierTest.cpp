// The indexed replay of node diffs: streams written the way the model
// exporter writes a version (at each node of the new tree: the children it
// lost get REMOVE_NODE diffs, then a new or moved node is added with its
// subtree, node by node) rebuild the new tree from the old one, also when a
// moved group is added before it leaves its old parent and the graph holds
// it twice for a while.

#include "Basis/GuidHelper.h"
#include "IndexedDiffApplier.h"
#include "MeshNode.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphRootNode.h"
#include "SceneGraphTestSupport.h"

#include <QHash>
#include <QMap>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using Diff = q4pb::SceneGraphDiff;
// Node n -> its parent (0: the root), in child order.
using Shape = QList<QPair<int, int>>;

QUuid Id(int n)
{
    return QUuid(uint(n), 0x7171, 0x7272, 1, 2, 3, 4, 5, 6, 7, 8);
}

void Build(SceneGraphRootNode& root, const Shape& shape)
{
    root.SetAllowGuidChange(true);
    root.SetGuid(Id(0));
    QHash<int, SceneGraphNode*> nodes{{0, &root}};
    for (const auto& [n, parent] : shape) {
        auto* node = new MeshNode;
        node->SetAllowGuidChange(true);
        node->SetGuid(Id(n));
        node->SetName(QString::number(n));
        nodes.value(parent)->AddChild(node);
        nodes.insert(n, node);
    }
}

// The exporter's order of node diffs for the change from `before` to the
// tree `node` belongs to.
class Writer {
public:
    explicit Writer(const Shape& before)
    {
        for (const auto& [n, parent] : before) {
            parents.insert(Id(n), Id(parent));
            children[Id(parent)].append(Id(n));
        }
    }

    void Visit(SceneGraphNode* node, std::vector<Diff>& out)
    {
        for (const QUuid& child : children.value(node->GetGuid())) {
            if (node->IndexOfChild(child) >= 0)
                continue;
            Diff remove;
            remove.set_diff_type(Diff::REMOVE_NODE);
            GuidHelper::ToProto(node->GetGuid(), remove.mutable_affected_guid());
            GuidHelper::ToProto(child, remove.mutable_guid());
            out.push_back(remove);
        }
        if (node->GetParent()) {
            for (SceneGraphNode* n = node; n->GetParent(); n = n->GetParent()) {
                if (parents.value(n->GetGuid()) != n->GetParent()->GetGuid()) {
                    AddSubtree(node, out);
                    return;
                }
            }
        }
        for (SceneGraphNode* child : node->GetChildren())
            Visit(child, out);
    }

private:
    static void AddSubtree(SceneGraphNode* node, std::vector<Diff>& out)
    {
        Diff add;
        BuildAddNodeDiff(&add, node);
        out.push_back(add);
        for (SceneGraphNode* child : node->GetChildren())
            AddSubtree(child, out);
    }

    QHash<QUuid, QUuid> parents;
    QHash<QUuid, QList<QUuid>> children;
};

// The shape of a tree given as node -> parent, level by level.
Shape ShapeOf(const QMap<int, int>& parent)
{
    Shape shape;
    QList<int> open{0};
    while (!open.isEmpty()) {
        const int at = open.takeFirst();
        for (auto it = parent.begin(); it != parent.end(); ++it)
            if (it.value() == at) {
                shape.append({it.key(), at});
                open.append(it.key());
            }
    }
    return shape;
}

// Empty when replaying the writer's diffs onto `before` gives `after`.
QString Replay(const Shape& before, const Shape& after)
{
    SceneGraphRootNode old, wanted;
    Build(old, before);
    Build(wanted, after);
    std::vector<Diff> diffs;
    Writer(before).Visit(&wanted, diffs);
    // Some diffs fail: a moved node's lost children are removed after the
    // node went with its old parent. They change nothing.
    IndexedDiffApplier applier(&old);
    for (Diff& diff : diffs)
        applier.Apply(diff);
    const QString forth = CompareTrees(&old, &wanted);
    return forth.isEmpty() ? CompareTrees(&wanted, &old) : forth;
}

TEST(IndexedDiffApplierTest, MovesReplayToTheNewTree)
{
    // 1{2{3}}, 4{5{6,7}}, 8 and the changes of each case.
    const Shape base = {{1, 0}, {2, 1}, {3, 2}, {4, 0}, {5, 4}, {6, 5}, {7, 5}, {8, 0}};
    struct Case {
        const char* what;
        Shape after;
    };
    const Case cases[] = {
        {"group with children up, to a parent walked first",
         {{1, 0}, {2, 1}, {3, 2}, {5, 1}, {6, 5}, {7, 5}, {4, 0}, {8, 0}}},
        {"group with a child down, to a parent walked later",
         {{1, 0}, {4, 0}, {5, 4}, {6, 5}, {7, 5}, {2, 4}, {3, 2}, {8, 0}}},
        {"group up to the root, ahead of its old level",
         {{5, 0}, {6, 5}, {7, 5}, {1, 0}, {2, 1}, {3, 2}, {4, 0}, {8, 0}}},
        {"child taken over its parent", {{1, 0}, {3, 1}, {2, 3}, {4, 0}, {5, 4}, {6, 5}, {7, 5}, {8, 0}}},
        {"two groups swap parents", {{1, 0}, {5, 1}, {6, 5}, {7, 5}, {4, 0}, {2, 4}, {3, 2}, {8, 0}}},
        {"moved group loses a child and gains another",
         {{1, 0}, {5, 1}, {6, 5}, {8, 5}, {2, 1}, {3, 2}, {4, 0}, {7, 4}}},
        {"nothing moves", base},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Replay(base, c.after).toStdString(), "") << c.what;
}

TEST(IndexedDiffApplierTest, RandomMovesReplayToTheNewTree)
{
    std::mt19937 random(20261215);
    for (int round = 0; round < 300; ++round) {
        // A random tree of 40 nodes, then a few nodes moved under nodes
        // outside their own subtree.
        QMap<int, int> parent;
        for (int n = 1; n <= 40; ++n)
            parent[n] = int(random() % n);
        const Shape before = ShapeOf(parent);
        const int moves = 1 + int(random() % 4);
        for (int m = 0; m < moves; ++m) {
            const int node = 1 + int(random() % 40);
            const int to = int(random() % 41);
            bool inside = false;
            for (int up = to; up != 0 && !inside; up = parent[up])
                inside = up == node;
            if (!inside && to != node)
                parent[node] = to;
        }
        ASSERT_EQ(Replay(before, ShapeOf(parent)).toStdString(), "") << "round " << round;
    }
}

// Random versions of a small tree, each written as the exporter writes it
// and followed by stray diffs a stored stream may hold (a node added under
// a second parent, so that its guid reaches two nodes; a node added twice;
// an update or removal of a node that is not there): one applier for the
// whole history, told of each new version, leaves after every version the
// graph an applier made afresh for each version leaves.
TEST(IndexedDiffApplierTest, OneApplierForAHistoryPlacesAsOnePerVersion)
{
    std::mt19937 random(20261217);
    const auto stray = [&random](SceneGraphRootNode& wanted, std::vector<Diff>& out) {
        const int kind = int(random() % 4);
        const QUuid node = Id(1 + int(random() % 30));
        const QUuid under = Id(int(random() % 31));
        Diff diff;
        if (kind == 0 || kind == 1) {
            // A node of the tree added again, under another node or its own.
            SceneGraphNode* found = wanted.FindNode(node);
            SceneGraphNode* parent = kind == 0 ? wanted.FindNode(under) : found ? found->GetParent() : nullptr;
            if (!found || !parent)
                return;
            MeshNode copy;
            copy.SetAllowGuidChange(true);
            copy.SetGuid(node);
            copy.SetName(QStringLiteral("copy"));
            copy.SetParent(parent);
            BuildAddNodeDiff(&diff, &copy);
            copy.SetParent(nullptr);
        } else if (kind == 2) {
            diff.set_diff_type(Diff::REMOVE_NODE);
            GuidHelper::ToProto(under, diff.mutable_affected_guid());
            GuidHelper::ToProto(node, diff.mutable_guid());
        } else {
            diff.set_diff_type(Diff::UPDATE_NODE);
            GuidHelper::ToProto(node, diff.mutable_affected_guid());
            MeshNode renamed;
            renamed.SetAllowGuidChange(true);
            renamed.SetGuid(node);
            renamed.SetName(QStringLiteral("renamed"));
            renamed.ToProto(diff.mutable_node(), false);
        }
        out.push_back(diff);
    };
    for (int round = 0; round < 300; ++round) {
        QMap<int, int> parent;
        for (int n = 1; n <= 30; ++n)
            parent[n] = int(random() % n);
        SceneGraphRootNode carried, fresh;
        Build(carried, ShapeOf(parent));
        Build(fresh, ShapeOf(parent));
        IndexedDiffApplier one(&carried);
        for (int version = 0; version < 6; ++version) {
            const Shape before = ShapeOf(parent);
            for (int m = 1 + int(random() % 3); m > 0; --m) {
                const int node = 1 + int(random() % 30);
                const int to = int(random() % 31);
                bool inside = false;
                for (int up = to; up != 0 && !inside; up = parent[up])
                    inside = up == node;
                if (!inside && to != node)
                    parent[node] = to;
            }
            SceneGraphRootNode wanted;
            Build(wanted, ShapeOf(parent));
            std::vector<Diff> diffs;
            Writer(before).Visit(&wanted, diffs);
            for (int k = int(random() % 3); k > 0; --k)
                stray(wanted, diffs);
            one.BeginVersion();
            IndexedDiffApplier own(&fresh);
            for (const Diff& diff : diffs) {
                Diff a = diff, b = diff;
                one.Apply(a);
                own.Apply(b);
            }
            const QString forth = CompareTrees(&carried, &fresh);
            const QString back = forth.isEmpty() ? CompareTrees(&fresh, &carried) : forth;
            ASSERT_EQ(back.toStdString(), "") << "round " << round << ", version " << version;
        }
    }
}

// The graph as text: guid number and name of each node, children in order.
QString Outline(const SceneGraphNode* node)
{
    QString text = QString::number(node->GetGuid().data1) + node->GetName() + QLatin1Char('(');
    for (const SceneGraphNode* child : node->GetChildren())
        text += Outline(child);
    return text + QLatin1Char(')');
}

QString Describe(const std::vector<Diff>& diffs)
{
    const auto number = [](bool has, const q4pb::Guid& guid) {
        return has ? QString::number(GuidHelper::FromProto(guid).data1) : QStringLiteral("-");
    };
    QString text;
    for (const Diff& diff : diffs)
        text += QStringLiteral("\n  type %1 affected %2 guid %3 node %4")
                    .arg(int(diff.diff_type()))
                    .arg(number(diff.has_affected_guid(), diff.affected_guid()))
                    .arg(number(diff.has_guid(), diff.guid()))
                    .arg(number(diff.has_node(), diff.node().guid()));
    return text;
}

// Random streams over a few guids, so that guids reach several nodes: node
// additions (with subtrees), removals and updates (some to another guid),
// some handed to the root without an affected node. One applier for the whole history leaves after
// every diff the graph an applier made afresh for each version leaves, and
// so does one handed each added node without children already made
// (AddNode) instead of its diff.
TEST(IndexedDiffApplierTest, RandomStreamsPlaceAsAFreshApplierPerVersion)
{
    std::mt19937 random(20261218);
    const auto pick = [&random](int n) { return int(random() % uint(n)); };
    const auto node = [&pick](auto& self, int depth) -> SceneGraphNode* {
        auto* made = new MeshNode;
        made->SetAllowGuidChange(true);
        made->SetGuid(Id(1 + pick(6)));
        made->SetName(QString::number(pick(4)));
        for (int k = depth > 0 ? pick(3) : 0; k > 0; --k) {
            std::unique_ptr<SceneGraphNode> child(self(self, depth - 1));
            if (made->IndexOfChild(child->GetGuid()) < 0)
                made->AddChild(child.release());
        }
        return made;
    };
    const auto diff = [&]() {
        Diff made;
        const int aim = pick(10);
        const QUuid affected = aim == 0 ? QUuid() : aim == 1 ? Id(0) : Id(1 + pick(6));
        if (!affected.isNull())
            GuidHelper::ToProto(affected, made.mutable_affected_guid());
        const int kind = pick(10);
        if (kind < 5) {
            made.set_diff_type(Diff::ADD_NODE);
            std::unique_ptr<SceneGraphNode> added(node(node, pick(3)));
            added->ToProto(made.mutable_node(), true);
        } else if (kind < 8) {
            made.set_diff_type(Diff::REMOVE_NODE);
            GuidHelper::ToProto(Id(1 + pick(6)), made.mutable_guid());
        } else {
            made.set_diff_type(Diff::UPDATE_NODE);
            MeshNode renamed;
            renamed.SetAllowGuidChange(true);
            // Now and then to another guid, which may be a sibling's.
            renamed.SetGuid(pick(4) == 0 ? Id(1 + pick(6)) : affected.isNull() ? Id(0) : affected);
            renamed.SetName(QString::number(pick(4)));
            renamed.ToProto(made.mutable_node(), false);
        }
        return made;
    };
    int failures = 0;
    for (int round = 0; round < 3000 && failures < 3; ++round) {
        SceneGraphRootNode carried, fresh, made;
        Build(carried, {});
        Build(fresh, {});
        Build(made, {});
        IndexedDiffApplier one(&carried);
        IndexedDiffApplier byNode(&made);
        for (int version = 0, versions = 2 + pick(8); version < versions; ++version) {
            std::vector<Diff> diffs;
            for (int k = pick(12); k > 0; --k)
                diffs.push_back(diff());
            one.BeginVersion();
            byNode.BeginVersion();
            IndexedDiffApplier own(&fresh);
            bool same = true;
            for (size_t at = 0; at < diffs.size() && same; ++at) {
                Diff a = diffs[at], b = diffs[at], c = diffs[at];
                const bool appliedOne = one.Apply(a);
                const bool appliedOwn = own.Apply(b);
                const bool leaf = c.diff_type() == Diff::ADD_NODE && c.node().children_size() == 0;
                const bool appliedMade =
                    leaf ? byNode.AddNode(c.has_affected_guid() ? GuidHelper::FromProto(c.affected_guid()) : QUuid(),
                                          std::unique_ptr<SceneGraphNode>(SceneGraphNode::CreateFromProto(c.node(), true)))
                         : byNode.Apply(c);
                same = appliedOne == appliedOwn && appliedOne == appliedMade && Outline(&carried) == Outline(&fresh) &&
                       Outline(&made) == Outline(&fresh);
                if (!same) {
                    ++failures;
                    ADD_FAILURE() << "round " << round << ", version " << version << ", diff " << at << " of"
                                  << Describe(diffs).toStdString() << "\n  kept:  " << Outline(&carried).toStdString()
                                  << "\n  fresh: " << Outline(&fresh).toStdString()
                                  << "\n  made:  " << Outline(&made).toStdString();
                }
            }
            if (!same)
                break;
        }
    }
}

TEST(IndexedDiffApplierTest, DiffsForMissingNodesFailAsFromTheRoot)
{
    SceneGraphRootNode root;
    Build(root, {{1, 0}});
    IndexedDiffApplier applier(&root);
    Diff update;
    update.set_diff_type(Diff::UPDATE_NODE);
    GuidHelper::ToProto(Id(99), update.mutable_affected_guid());
    root.GetChildren()[0]->ToProto(update.mutable_node(), false);
    EXPECT_FALSE(applier.Apply(update));
    // So does a made node for a missing parent, which is dropped.
    EXPECT_FALSE(applier.AddNode(Id(99), std::make_unique<MeshNode>(Id(5))));
    ASSERT_EQ(root.GetChildren().size(), 1);
    EXPECT_TRUE(root.GetChildren()[0]->GetChildren().isEmpty());
    // The graph is still reachable after the failed diff.
    MeshNode child;
    child.SetAllowGuidChange(true);
    child.SetGuid(Id(2));
    child.SetParent(root.GetChildren()[0]);
    Diff add;
    BuildAddNodeDiff(&add, &child);
    child.SetParent(nullptr);
    EXPECT_TRUE(applier.Apply(add));
    ASSERT_EQ(root.GetChildren()[0]->GetChildren().size(), 1);
    EXPECT_EQ(root.GetChildren()[0]->GetChildren()[0]->GetGuid(), Id(2));
}

}  // namespace
