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
        const auto shapeOf = [](const QMap<int, int>& p) {
            Shape shape;
            QList<int> open{0};
            while (!open.isEmpty()) {
                const int at = open.takeFirst();
                for (auto it = p.begin(); it != p.end(); ++it)
                    if (it.value() == at) {
                        shape.append({it.key(), at});
                        open.append(it.key());
                    }
            }
            return shape;
        };
        const Shape before = shapeOf(parent);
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
        ASSERT_EQ(Replay(before, shapeOf(parent)).toStdString(), "") << "round " << round;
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
