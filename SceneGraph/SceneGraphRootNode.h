#pragma once

// The root node (kind 1) at the top of every model and of every model nested
// in another one. Besides the common members it carries what describes the
// model as a whole, and the two-way tag index of its nodes: a tag set on a
// node applies to the node's whole subtree. Roots nested below it (directly,
// or as the single child of a link node) are listed in childRoots so that
// tag operations reach nested models; the tree keeps their ownership.

#include "AbstractSceneGraphNode.h"
#include "InternedTag.h"

#include "Look.pb.h"
#include "SceneGraphExportSettings.pb.h"
#include "SceneGraphRootData.pb.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <cstddef>

namespace q4pb {
class SceneGraph;
class CategoryTagSet;
class RealtimeLook;
class SceneGraphDiffList;
}  // namespace q4pb

class SceneGraphRootNode : public AbstractSceneGraphNode
{
public:
    SceneGraphRootNode();
    ~SceneGraphRootNode() override;

    int NodeType() const override { return ROOT_NODE; }
    SceneGraphRootNode* GetRoot() override { return this; }
    Drawable* GetDrawable() const override { return drawable; }
    void ToProto(q4pb::SceneGraphNode* message, bool recursive) const override;
    void FromProto(const q4pb::SceneGraphNode& message, bool recursive) override;
    bool IsEqual(const SceneGraphNode* other, QString& text) const override;

    // Every mesh used below the root into mesh_repository (once each), the
    // whole tree into root_node.
    void ToSceneGraphProto(q4pb::SceneGraph* out) const;
    // The meshes into the repository, then the tree into this root.
    void FromSceneGraphProto(const q4pb::SceneGraph& in);
    void WriteRootData(q4pb::SceneGraphRootData* out) const;
    // ToProto (without children) less the category tag sets of the root
    // data: what an UPDATE_NODE diff of the root carries, and all that the
    // comparison of two roots reads.
    void ToProtoWithoutTagSets(q4pb::SceneGraphNode* message) const;
    void ReadRootData(const q4pb::SceneGraphRootData& in);
    void SetRealtimeLook(const q4pb::RealtimeLook& look);
    // True when the root information differs; the differences are appended
    // to text ("plugin version", "isPMRoot ", ...).
    bool CompareRootInfo(const SceneGraphRootNode* other, QString& text) const;

    // The nearest root at or above r whose isPMRoot is set, or null.
    static SceneGraphRootNode* FindModelStreamRoot(SceneGraphRootNode* r);

    // --- tags -------------------------------------------------------------
    // A root that only answers which nodes carry a tag (a stored version's
    // tags compared with the current ones) keeps no per-node tag sets:
    // NodeTags() stays empty and the look-ups along a node's path find
    // nothing. Set before the first tag is added.
    void KeepTagsByTagOnly() { tagsByTagOnly = true; }
    void RegisterTag(const InternedTag& tag);
    void AddTagToNode(const InternedTag& tag, const QUuid& node);
    // AddTagToNode of each of the `count` nodes at `nodes`, in that order.
    void AddTagToNodes(const InternedTag& tag, const QUuid* nodes, size_t count);
    bool RemoveTagFromNode(const InternedTag& tag, const QUuid& node);
    void RemoveTag(const InternedTag& tag, bool onlyThisRoot);
    void RemoveTagCategory(const QString& name);
    void SetTag(const InternedTag& tag, const QUuid& node, bool checkInherited);
    // SetTag with the inherited check for a node the caller has already
    // found: `found` is the node FindNode(guid) gives (null when this root
    // has no node of that guid, which skips the check).
    void SetTagOnFoundNode(const InternedTag& tag, const QUuid& guid, SceneGraphNode* found);
    void SetTagOnNodes(const InternedTag& tag, const QList<SceneGraphNode*>& nodes);
    void SetTagOnGuids(const InternedTag& tag, const QList<QUuid>& guids);
    void ReplaceTag(const InternedTag& oldTag, const InternedTag& newTag);
    InternedTag FindTagByName(int nameId, SceneGraphNode* node, bool useDynamic);
    // The tags of the name that the node carries itself (not those it
    // inherits), in its set's iteration order; found through the node's name
    // index when it keeps one, so the cost does not grow with its set.
    QVector<InternedTag> NodeTagsOfName(const QUuid& node, int nameId) const;
    void UnsetInheritedTag(const InternedTag& tag, SceneGraphNode* node);
    QList<InternedTag> GetEffectiveTags(SceneGraphNode* node);
    void CollectInheritedTags(SceneGraphNode* node, QSet<InternedTag>& out);
    void CollectPathTags(SceneGraphNode* node, QSet<InternedTag>& out);
    void FindNodesWithTag(const InternedTag& tag, QList<QUuid>& out, bool onlyThisRoot, bool leavesOnly);
    QList<QUuid> GetNodesWithTag(const InternedTag& tag, bool onlyThisRoot, bool leavesOnly);
    void FindLeafNodesWithTag(const InternedTag& tag, QList<SceneGraphNode*>& out, bool useDynamic);
    static void CollectTagNamesInSubtree(SceneGraphRootNode* root, QSet<QString>& out, bool onlyThisRoot,
                                         bool skipDynamic);
    // The index's entries grouped by tag name id, each group in the index's
    // iteration order. Built in one pass, it lets the readers of one name
    // below visit that name's entries instead of the whole index; it stays
    // valid until the index changes.
    using TagIndexEntry = QHash<InternedTag, QSet<QUuid>>::const_iterator;
    using TagIndexByName = QHash<int, QVector<TagIndexEntry>>;
    TagIndexByName GroupTagIndexByName() const;
    // The values of `name` in this index (read from `groups` when given, a
    // grouping of this index), the dynamic ones, and unless onlyThisRoot
    // those of the nested roots.
    QSet<QString> CollectTagValues(const QString& name, bool onlyThisRoot, const TagIndexByName* groups = nullptr);
    // The entries whose name text is `name`, in the index's iteration order;
    // read from `groups` when given (a grouping of this index), otherwise
    // found by scanning the index.
    QVector<TagIndexEntry> TagIndexEntriesOfName(const QString& name, const TagIndexByName* groups = nullptr) const;
    QHash<QString, QList<QUuid>> GetTagValuesByName(const QString& name, const TagIndexByName* groups = nullptr) const;
    void WriteCategoryTagSet(q4pb::CategoryTagSet* set, const QString& name,
                             const TagIndexByName* groups = nullptr) const;
    void ApplyCategoryTagSet(const q4pb::CategoryTagSet& set);
    static void RecordTagNameRemoval(const QUuid& rootGuid, const QString& name, const QSet<QUuid>& guids);
    // Tag differences from this (previous) version to newRoot, as ADD_TAGS
    // and REMOVE_TAGS diffs appended to diffList.
    void BuildTagDiffs(SceneGraphRootNode* newRoot, q4pb::SceneGraphDiffList* diffList);
    // The same diffs; with skipUnchangedNames false every tag name present
    // on both sides is compared value by value, even one whose tags are all
    // equal (which gives no diff).
    void BuildTagDiffs(SceneGraphRootNode* newRoot, q4pb::SceneGraphDiffList* diffList, bool skipUnchangedNames);

    // The nodes of a guid set found below this root, in walk order.
    QList<SceneGraphNode*> FindNodesByGuids(const QSet<QUuid>& guids);
    // After guids changed (old -> new), the tag index of every root at or
    // below top follows its nodes.
    static void RemapTagsBelow(SceneGraphNode* top, const QHash<QUuid, QUuid>& renamed);
    void RegisterChildRoot(SceneGraphRootNode* nested);

    const QHash<InternedTag, QSet<QUuid>>& TagIndex() const { return tagIndex; }
    const QHash<QUuid, QSet<InternedTag>>& NodeTags() const { return nodeTags; }
    const QList<SceneGraphRootNode*>& ChildRoots() const { return childRoots; }

    // Members the export transaction and the loaders set directly.
    bool isPMRoot = false;
    QUuid pmRootId;
    QUuid pmVersionId;
    bool isPMProxy = false;
    QUuid version;
    float upAxis[3] = {0.0f, 0.0f, 1.0f};
    QString appName;
    QString appVersion;
    QString appFilePath;
    QString pluginVersion;
    q4pb::SceneGraphExportSettings exportSettings;
    q4pb::Look look;
    QList<q4pb::LevelMapItem> levelMap;

private:
    // A node's tags of one name: the tag when it carries one, how many.
    struct TagsOfName
    {
        InternedTag tag;
        int count = 0;
    };
    // A node carrying more than this many tags keeps an index by name id
    // beside its set in nodeTagsByName; a smaller set is scanned. Hosts give
    // ordinary objects a few dozen tags: their scan is short and an index
    // would add half again to their tags' memory.
    static constexpr int kScannedNodeTags = 64;

    void WriteRootData(q4pb::SceneGraphRootData* out, bool withTagSets) const;
    void UnassignAll(const InternedTag& tag);
    void LogTagRemoved(const InternedTag& tag);
    void NoteNodeTagAdded(const QUuid& node, const QSet<InternedTag>& tags, const InternedTag& tag);
    void NoteNodeTagRemoved(const QUuid& node, const QSet<InternedTag>& tags, const InternedTag& tag);
    // For a node whose set is above kScannedNodeTags: the first tag of the
    // name in its set (in the set's iteration order), when it carries one.
    bool FindIndexedTagOfName(const QUuid& node, const QSet<InternedTag>& tags, int nameId, InternedTag& out) const;

    Drawable* drawable = nullptr;
    QHash<InternedTag, QSet<QUuid>> tagIndex;
    QHash<QUuid, QSet<InternedTag>> nodeTags;
    // For each node whose set outgrew kScannedNodeTags: its tags by name id.
    // Kept while the node carries tags; an entry of count 1 names the tag.
    QHash<QUuid, QHash<int, TagsOfName>> nodeTagsByName;
    bool tagsByTagOnly = false;
    QList<SceneGraphRootNode*> childRoots;
    // The root whose childRoots lists this one.
    SceneGraphRootNode* registeredWith = nullptr;
};

// A root node with that guid in start's subtree, not looking inside other
// model streams.
SceneGraphRootNode* FindRootNodeByGuid(SceneGraphNode* start, const QUuid& guid);
// Fills the value of each key with the node of that guid below start.
void ResolveNodesByGuid(SceneGraphNode* start, QHash<QUuid, SceneGraphNode*>& map);
