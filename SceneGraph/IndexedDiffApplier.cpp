#include "IndexedDiffApplier.h"

#include "Basis/GuidHelper.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphNode.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphRootNode.h"

#include <QVector>

namespace {

// The subtree's nodes in depth-first order, children in order.
QVector<SceneGraphNode*> PreOrder(SceneGraphNode* top)
{
    QVector<SceneGraphNode*> order;
    QVector<SceneGraphNode*> stack{top};
    while (!stack.isEmpty()) {
        SceneGraphNode* node = stack.takeLast();
        order.append(node);
        const QVector<SceneGraphNode*>& children = node->GetChildren();
        for (int i = children.size() - 1; i >= 0; --i)
            stack.append(children[i]);
    }
    return order;
}

}  // namespace

IndexedDiffApplier::IndexedDiffApplier(SceneGraphRootNode* root, QList<QUuid>* updated)
    : root(root), updated(updated)
{
}

bool IndexedDiffApplier::Apply(q4pb::SceneGraphDiff& diff)
{
    const int kind = diff.diff_type();
    if (kind == q4pb::SceneGraphDiff::NEW_SCENE) {
        dirty = true;
        return SceneGraphDiffHelper::ApplyTo(diff, root, updated);
    }
    const QUuid affected = diff.has_affected_guid() ? GuidHelper::FromProto(diff.affected_guid()) : QUuid();
    if (affected.isNull()) {
        PastIndex(kind);
        return SceneGraphDiffHelper::ApplyTo(diff, root, updated);
    }
    SceneGraphNode* target = Indexed(affected);
    if (!target) {
        // Not indexed: the search from the root decides. When it finds the
        // node the diff may change the graph anywhere below it, and the index
        // is rebuilt; when it does not, the diff fails and changes nothing.
        const bool found = root->FindNode(affected) != nullptr;
        const bool applied = SceneGraphDiffHelper::ApplyTo(diff, root, updated);
        if (found)
            dirty = true;
        return applied;
    }

    const int childCount = target->GetChildren().size();
    if (kind == q4pb::SceneGraphDiff::REMOVE_NODE) {
        // The node ApplyTo removes: the target's child of that guid, else
        // the first one the search below the target finds.
        const QUuid guid = diff.has_guid() ? GuidHelper::FromProto(diff.guid()) : QUuid();
        const int at = target->IndexOfChild(guid);
        SceneGraphNode* removed = at >= 0 ? target->GetChildren()[at] : target->FindNode(guid);
        if (removed == target) {
            // The target removes itself from its parent: its own entry goes
            // with it, so the search takes over from here.
            dirty = true;
        } else if (removed) {
            UnindexSubtree(removed);
        }
    }
    // A diff without an affected node applies to the node it is handed: the
    // indexed target takes it directly, without a search below it.
    diff.clear_affected_guid();
    const bool applied = SceneGraphDiffHelper::ApplyTo(diff, target, nullptr);
    if (applied && updated && kind == q4pb::SceneGraphDiff::UPDATE_NODE)
        updated->append(affected);
    if (kind == q4pb::SceneGraphDiff::ADD_NODE)
        Added(target, childCount);
    else if (kind == q4pb::SceneGraphDiff::UPDATE_NODE && target->GetGuid() != affected)
        dirty = true;
    return applied;
}

bool IndexedDiffApplier::AddNode(const QUuid& parent, std::unique_ptr<SceneGraphNode> node)
{
    // Apply's steps for an ADD_NODE diff.
    if (parent.isNull()) {
        PastIndex(q4pb::SceneGraphDiff::ADD_NODE);
        return SceneGraphDiffHelper::AddNode(root, QUuid(), std::move(node));
    }
    SceneGraphNode* target = Indexed(parent);
    if (!target) {
        const bool found = root->FindNode(parent) != nullptr;
        const bool applied = SceneGraphDiffHelper::AddNode(root, parent, std::move(node));
        if (found)
            dirty = true;
        return applied;
    }
    const int childCount = target->GetChildren().size();
    const bool applied = SceneGraphDiffHelper::AddNode(target, QUuid(), std::move(node));
    Added(target, childCount);
    return applied;
}

void IndexedDiffApplier::PastIndex(int kind)
{
    // Whatever the diff adds is not indexed, so nothing is known of the
    // guids any more. A removal may free indexed nodes, so the index is
    // rebuilt before the next diff; so it is before the first indexed diff
    // of a version, as by an applier made afresh for the version.
    twice = true;
    if (kind == q4pb::SceneGraphDiff::REMOVE_NODE || !indexedInVersion)
        dirty = true;
}

SceneGraphNode* IndexedDiffApplier::Indexed(const QUuid& affected)
{
    if (dirty)
        Rebuild();
    indexedInVersion = true;
    SceneGraphNode* target = index.value(affected);
    return target && target->GetGuid() == affected ? target : nullptr;
}

void IndexedDiffApplier::Added(SceneGraphNode* target, int childCount)
{
    // A new child is appended; a parent that already held the guid dropped
    // the diff.
    const QVector<SceneGraphNode*>& children = target->GetChildren();
    if (children.size() == childCount + 1)
        IndexSubtree(children.last());
}

void IndexedDiffApplier::Rebuild()
{
    index.clear();
    twice = false;
    for (SceneGraphNode* node : PreOrder(root)) {
        if (index.contains(node->GetGuid()))
            twice = true;
        else
            index.insert(node->GetGuid(), node);
    }
    dirty = false;
}

void IndexedDiffApplier::IndexSubtree(SceneGraphNode* top)
{
    const auto take = [this](SceneGraphNode* node) {
        auto it = index.find(node->GetGuid());
        if (it == index.end()) {
            index.insert(node->GetGuid(), node);
        } else {
            if (it.value() != node)
                twice = true;
            it.value() = node;
        }
    };
    // Most added nodes are leaves, which need no walk.
    if (top->GetChildren().isEmpty()) {
        take(top);
        return;
    }
    const QVector<SceneGraphNode*> order = PreOrder(top);
    // Backwards, so that the first of a guid in the subtree is written last.
    for (int i = order.size() - 1; i >= 0; --i)
        take(order[i]);
}

void IndexedDiffApplier::UnindexSubtree(SceneGraphNode* top)
{
    for (SceneGraphNode* node : PreOrder(top)) {
        auto it = index.find(node->GetGuid());
        if (it != index.end() && it.value() == node)
            index.erase(it);
    }
}
