#pragma once

// Cutting an oversized message tree into chunks of about a size limit: the
// children of a node T that fit the limit move, packed by ascending size,
// into chunks that name T; children larger than the limit stay in T and are
// cut in turn. Merging the chunks back (each chunk's children are children
// of the node it names) restores the tree, with the children of a node in
// chunk order. One rule serves node structures and snapshot node trees.

#include <algorithm>
#include <vector>

#include <QList>

#include "SceneGraph.pb.h"
#include "SceneGraphNode.pb.h"

// Traits of a tree: Tree is the message whose children are cut out, Chunk
// the message that receives them.
struct NodeStructureChunking {
    using Tree = q4pb::NodeStructure;
    using Chunk = q4pb::NodeStructure;
    static google::protobuf::RepeatedPtrField<Tree>* Children(Tree& t) { return t.mutable_child(); }
    static void Name(Chunk& chunk, const Tree& t) { chunk.mutable_id()->CopyFrom(t.id()); }
    static Tree* Add(Chunk& chunk) { return chunk.add_child(); }
};

struct SnapshotNodeChunking {
    using Tree = q4pb::SceneGraphNode;
    using Chunk = q4pb::SceneGraphNodes_Snapshot;
    static google::protobuf::RepeatedPtrField<Tree>* Children(Tree& t) { return t.mutable_children(); }
    static void Name(Chunk& chunk, const Tree& t) { chunk.mutable_parent_id()->CopyFrom(t.guid()); }
    static Tree* Add(Chunk& chunk) { return chunk.add_node(); }
};

template <class Traits>
void ChunkSubtree(typename Traits::Tree& t, QList<typename Traits::Chunk>& out, size_t limit)
{
    auto* children = Traits::Children(t);
    struct Entry {
        int index;
        size_t size;
    };
    std::vector<Entry> marked;
    for (int i = 0; i < children->size(); ++i) {
        const size_t size = children->Get(i).ByteSizeLong();
        if (size <= limit)
            marked.push_back({i, size});
    }
    std::sort(marked.begin(), marked.end(), [](const Entry& a, const Entry& b) {
        return a.size != b.size ? a.size < b.size : a.index > b.index;
    });
    for (size_t k = 0; k < marked.size();) {
        typename Traits::Chunk chunk;
        Traits::Name(chunk, t);
        Traits::Add(chunk)->CopyFrom(children->Get(marked[k].index));
        size_t bytes = chunk.ByteSizeLong();
        ++k;
        while (k < marked.size() && bytes + marked[k].size <= limit) {
            Traits::Add(chunk)->CopyFrom(children->Get(marked[k].index));
            bytes += marked[k].size;
            ++k;
        }
        out.append(chunk);
    }
    std::vector<int> indices;
    for (const Entry& e : marked)
        indices.push_back(e.index);
    std::sort(indices.rbegin(), indices.rend());
    for (int index : indices) {
        children->SwapElements(index, children->size() - 1);
        children->RemoveLast();
    }
    for (int i = 0; i < children->size(); ++i)
        ChunkSubtree<Traits>(*children->Mutable(i), out, limit);
}

// Chunks `tree` until it fits `limit` or a pass no longer makes it smaller;
// what is left of the tree is the caller's last chunk.
template <class Traits>
void ChunkOversizedTree(typename Traits::Tree& tree, QList<typename Traits::Chunk>& out, size_t limit)
{
    size_t size = tree.ByteSizeLong();
    while (size > limit) {
        ChunkSubtree<Traits>(tree, out, limit);
        const size_t after = tree.ByteSizeLong();
        if (after >= size)
            break;
        size = after;
    }
}
