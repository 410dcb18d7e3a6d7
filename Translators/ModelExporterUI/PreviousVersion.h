#pragma once

// The previous version of a model stream as the model exporter compares
// against it, read in one replay of its three diff streams, version by
// version from the first: the tree (and from it the children and parent of
// every node, and the ids of the meshes its nodes use), a fingerprint of
// every stored mesh, the object properties of every object and the root's
// stored node and tags. Each answer is the one the scene-graph module's
// queries on the version give (the exploded node and mesh rows, the
// object-property map and the child and parent maps are derived from the
// same diffs in the same order), without a query per node, mesh or object
// and without building the derived tables.
//
// The stored diff lists come from the module's ReadStoredDiffLists, read
// in one pass for the whole history and replayed as the module's
// LoadSceneGraph replays them from a fresh root; a diff list that cannot be
// read fails the load. An export can instead carry the
// state on to the version it writes (Follow, Advance): the diffs it stores
// go through the same steps of the replay, in the order the replay would
// read them back, so the state equals that of a Load of the written
// version. Versions never change once written, so the state stays valid
// for as long as the version is the one an export starts from.

#include "MeshFingerprint.h"
#include "ObjectProperty.h"
#include "PersistenceManagerResult.h"

#include "MeshData.pb.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphNode.pb.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <cstdint>
#include <QVector>

#include <memory>
#include <utility>
#include <vector>

class IndexedDiffApplier;
class SceneGraphNode;
class SceneGraphPersistence;
class SceneGraphRootNode;

namespace PlainStoredDiff {
struct Property;
}

class PreviousVersion {
public:
    PreviousVersion();
    ~PreviousVersion();
    PreviousVersion(const PreviousVersion&) = delete;
    PreviousVersion& operator=(const PreviousVersion&) = delete;
    // The tree moves with its nodes; a moved-from version describes nothing.
    PreviousVersion(PreviousVersion&&);
    PreviousVersion& operator=(PreviousVersion&&);

    PersistenceManagerResult Load(SceneGraphPersistence* store, const QUuid& modelStreamId, const QUuid& version,
                                  const QUuid& firmId);
    // The model stream and the version the answers describe (null for a
    // stream without versions).
    const QUuid& ModelStreamId() const { return modelStreamId; }
    const QUuid& Version() const { return version; }

    // Following the version an export writes on top of this one, so that it
    // becomes the previous version of the next export without being read
    // back. Every diff the export stores is handed over in the order it has
    // within its stream (the list order, lists in sequence order; the diff's
    // kind tells its stream); Advance,
    // once the version is recorded, replays them here as Load's replay of
    // that version would: the node stream, then the mesh and the property
    // streams, through the same steps. Until then the answers stay those of
    // Version(), so the export can go on comparing against them.
    void Follow(const q4pb::SceneGraphDiff& diff);
    // Follow of a property diff given in wire form.
    void FollowProperty(const uint8_t* diff, int size);
    // Follow of an ADD_MESH_DATA diff given by its mesh message's bytes.
    void FollowMesh(const uint8_t* mesh, int size);
    // The mesh diffs of these ids, followed so far, were taken out of the
    // version again (its lists were stored again without them).
    void Unfollow(const QSet<QUuid>& meshIds);
    void Advance(const QUuid& writtenVersion);

    // The ids of the meshes the version's mesh nodes use.
    const QSet<QUuid>& MeshIds() const;
    // GetChildIds and GetParentId of the version.
    QVector<QUuid> ChildIds(const QUuid& node) const;
    QUuid ParentId(const QUuid& node) const;
    // The stored message (without children) of a mesh node of the version,
    // as LoadMeshNode gives it; false for another kind of node or an id the
    // version does not hold (the caller then asks the module).
    bool MeshNodeMessage(const QUuid& node, q4pb::SceneGraphNode& out) const;
    // The mesh node of the version that MeshNodeMessage writes out, or null.
    const SceneGraphNode* StoredMeshNode(const QUuid& node) const;
    // The stored root node as LoadMeshNode gives it, without its category tag
    // sets (what the comparison of the root's own fields reads); false when
    // no diff of the version wrote the root.
    bool RootMessage(q4pb::SceneGraphNode& out) const;
    // A root (kept by tag only) holding the tags LoadSceneGraphTags gives
    // the stored root; null when they could not be followed here (the
    // caller then asks the module).
    SceneGraphRootNode* StoredTags() const { return tagsFollowed ? storedTags.get() : nullptr; }
    // The fingerprint of the stored message of a mesh (the one
    // LoadMeshDataById gives), or null when the version stores none.
    const MeshFingerprint* StoredMesh(const QUuid& mesh) const;
    // GetObjectProperties of the version: false when the module's property
    // map of the version cannot be built.
    bool ObjectProperties(const QUuid& object, QHash<QUuid, InternedProperty>& out) const;
    // The same without a copy: `out` points at the object's properties held
    // here, or is null when it has none.
    bool ObjectProperties(const QUuid& object, const QHash<QUuid, InternedProperty>*& out) const;

private:
    class Reader;
    friend class Reader;

    // What a property diff does to the property map.
    struct PropertyChange {
        enum Kind { Set, Remove, Mismatch } kind = Set;
        QUuid object;
        QUuid property;
        InternedProperty value;
    };
    static PropertyChange ChangeOf(const q4pb::SceneGraphDiff& diff);
    // The same of a diff read in place, its texts made through `texts`
    // (a reader of many stored diffs), or made and interned one by one when
    // it is null.
    static PropertyChange ChangeOf(const PlainStoredDiff::Property& diff, InternedPropertyMemo* texts);
    // The change's value is moved into the map.
    void Apply(PropertyChange&& change);

    // One diff of a version's replay, in stored order (`first`: the first
    // diff of the version): true when it goes on to the tree, false when it
    // was taken here.
    bool Take(const q4pb::SceneGraphDiff& diff, bool first);
    void WriteRoot(const q4pb::SceneGraphNode& root);
    // The root row a diff writes (the root's own message without children
    // and tag sets); with tag sets, an empty stored root's tags for them.
    void SetRootRow(std::unique_ptr<q4pb::SceneGraphNode> row, bool hasTagSets);
    // The tree's root takes the root row: a new scene that opens a step.
    void RootRowIntoTree();
    // A model stream before its first version.
    void StartNewStream(const QUuid& modelStreamId);
    void BeginStep();
    void EndVersion();
    // The answers read from the tree and the maps, rebuilt after it changed.
    void Derive() const;
    // Derived: whether the version's tree holds `node` (the stream's guid
    // stands for the root), and the mesh node of that guid.
    inline bool HoldsNode(const QUuid& node) const;
    SceneGraphNode* MeshNodeOf(const QUuid& node) const;

    QUuid modelStreamId;
    QUuid version;
    std::unique_ptr<SceneGraphRootNode> tree;
    // Places the node diffs Load and Advance replay on the tree, as the
    // module's replay does; one for the whole history.
    std::unique_ptr<IndexedDiffApplier> applier;
    QHash<QUuid, MeshFingerprint> meshes;
    // Every property diff's result over the whole history; the version's
    // map holds the objects of its tree only.
    QHash<QUuid, QHash<QUuid, InternedProperty>> properties;
    // Objects whose record names another object.
    QSet<QUuid> mismatchedObjects;

    // The root: its last written message (without tag sets), and its tags
    // as LoadSceneGraphTags builds them (the category tag sets of the last
    // version whose root row has any, then the tag diffs of the versions
    // after it), followed as the replay goes.
    std::unique_ptr<q4pb::SceneGraphNode> rootMessage;
    std::unique_ptr<SceneGraphRootNode> storedTags;
    bool tagsFollowed = true;
    bool firstOfStep = true;
    bool rootRowHasTagSets = false;  // the version's last root row so far
    bool setsInVersion = false;

    // The diffs of the version being written, kept until it is recorded.
    std::vector<q4pb::SceneGraphDiff> pendingNodeDiffs;
    std::vector<std::pair<QUuid, MeshFingerprint>> pendingMeshes;
    std::vector<PropertyChange> pendingProperties;

    mutable bool derived = false;
    mutable QSet<QUuid> meshIds;
    mutable QHash<QUuid, QVector<QUuid>> children;
    // Every node below the root by its guid, when the tree holds no guid
    // twice (uniqueGuids); else the parent map, the first mesh node of
    // each guid in search order, and the guids of the root (the stream's)
    // and of every node below it.
    struct Placed {
        SceneGraphNode* node = nullptr;
        QUuid parent;  // the guid of the node whose child it is
        bool meshNode = false;
    };
    mutable bool uniqueGuids = false;
    mutable QHash<QUuid, Placed> nodes;
    mutable QHash<QUuid, QUuid> parents;
    mutable QHash<QUuid, SceneGraphNode*> meshNodes;
    mutable QSet<QUuid> nodeSet;
    mutable bool propertiesBroken = false;
};
