#pragma once

// Applies a stream of scene-graph diffs to one graph, reaching each diff's
// node through an index of the graph's nodes by guid instead of a search of
// the whole tree, so that a diff costs the same in a large graph as in a
// small one. Every diff is applied by SceneGraphDiffHelper::ApplyTo, handed
// the node the index names as its target.
//
// Which node a guid reaches when the graph holds it twice: a stream moves a
// node by adding it under its new parent (with its subtree, child by child)
// before it removes it from the old one when the new parent comes first in
// the walk that wrote it. While both copies exist, the one added last is
// the one the stream means, so an ADD_NODE makes its new nodes the ones
// their guids reach; a removed node stops being reachable, and the other
// copy is then found by a search from the root. A diff whose node is in
// neither fails as ApplyTo fails it and changes nothing (a stream removes a
// moved node's lost children after the node itself has gone with its old
// parent). When the index is rebuilt (after a new scene or a diff placed by
// the search), the first node of a guid in depth-first order, children in
// order, is the one indexed.
//
// The applier does not own the graph; the graph must change only through
// Apply while the applier is in use, or Invalidate must be called.

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>

class SceneGraphNode;
class SceneGraphRootNode;

namespace q4pb {
class SceneGraphDiff;
}

class IndexedDiffApplier {
public:
    // `updated`, when given, receives the affected id of every UPDATE_NODE
    // diff that was applied.
    explicit IndexedDiffApplier(SceneGraphRootNode* root, QList<QUuid>* updated = nullptr);

    // Applies one diff and answers as ApplyTo does. The diff may be changed:
    // it is applied once and then dropped.
    bool Apply(q4pb::SceneGraphDiff& diff);
    // Apply of an ADD_NODE diff of `parent` whose node, without children,
    // is already made (SceneGraphDiffHelper::AddNode).
    bool AddNode(const QUuid& parent, std::unique_ptr<SceneGraphNode> node);

    // The graph changed without Apply: the index is rebuilt before the next
    // diff.
    void Invalidate() { dirty = true; }

    // The diffs of another version follow. They are placed as by an applier
    // made afresh for them: the index is kept where it names what a rebuilt
    // one would (no guid reaches two nodes), else rebuilt before the next
    // diff.
    void BeginVersion()
    {
        if (twice)
            dirty = true;
        indexedInVersion = false;
    }

private:
    // A diff without an affected node is applied to the root past the
    // index.
    void PastIndex(int kind);
    // The node the index names for a diff's affected node, or null when the
    // search from the root decides.
    SceneGraphNode* Indexed(const QUuid& affected);
    // After an ADD_NODE applied to `target`, which held `childCount`
    // children before.
    void Added(SceneGraphNode* target, int childCount);
    void Rebuild();
    // The nodes of the subtree become the ones their guids reach (the first
    // in depth-first order within the subtree for a guid it holds twice).
    void IndexSubtree(SceneGraphNode* top);
    // The nodes of the subtree leave the index (entries of other nodes with
    // the same guids stay).
    void UnindexSubtree(SceneGraphNode* top);

    SceneGraphRootNode* root;
    QList<QUuid>* updated;
    QHash<QUuid, SceneGraphNode*> index;
    bool dirty = true;
    // Set when a guid may reach two nodes of the graph: from the last
    // rebuild on, a subtree was indexed over an entry of another node, or a
    // diff was applied past the index.
    bool twice = false;
    // Set once a diff of the current version was placed through the index
    // (an applier made afresh has rebuilt it by then).
    bool indexedInVersion = false;
};
