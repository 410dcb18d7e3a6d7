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
// The replay goes through the module's own LoadSceneGraph; a diff list
// that cannot be read fails the load.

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
#include <QVector>

#include <memory>

class SceneGraphNode;
class SceneGraphPersistence;
class SceneGraphRootNode;

class PreviousVersion {
public:
    PreviousVersion();
    ~PreviousVersion();
    PreviousVersion(const PreviousVersion&) = delete;
    PreviousVersion& operator=(const PreviousVersion&) = delete;

    PersistenceManagerResult Load(SceneGraphPersistence* store, const QUuid& modelStreamId, const QUuid& version,
                                  const QUuid& firmId);

    // The ids of the meshes the version's mesh nodes use.
    const QSet<QUuid>& MeshIds() const { return meshIds; }
    // GetChildIds and GetParentId of the version.
    QVector<QUuid> ChildIds(const QUuid& node) const { return children.value(node); }
    QUuid ParentId(const QUuid& node) const { return parents.value(node); }
    // The stored message (without children) of a mesh node of the version,
    // as LoadMeshNode gives it; false for another kind of node or an id the
    // version does not hold (the caller then asks the module).
    bool MeshNodeMessage(const QUuid& node, q4pb::SceneGraphNode& out) const;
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

private:
    class Capture;
    friend class Capture;

    QSet<QUuid> meshIds;
    QHash<QUuid, QVector<QUuid>> children;
    QHash<QUuid, QUuid> parents;
    QHash<QUuid, SceneGraphNode*> meshNodes;  // nodes of the replayed tree, first in search order
    std::unique_ptr<SceneGraphRootNode> tree;
    QHash<QUuid, MeshFingerprint> meshes;
    QHash<QUuid, QHash<QUuid, InternedProperty>> properties;
    bool propertiesBroken = false;

    // The root: its last written message (without tag sets), and its tags
    // as LoadSceneGraphTags builds them (the category tag sets of the last
    // version whose root row has any, then the tag diffs of the versions
    // after it), followed as the replay goes.
    std::unique_ptr<q4pb::SceneGraphNode> rootMessage;
    std::unique_ptr<SceneGraphRootNode> storedTags;
    bool tagsFollowed = true;
};
