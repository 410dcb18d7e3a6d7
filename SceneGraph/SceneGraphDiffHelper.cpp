/*
 * Builds scene diffs as messages and applies them to a node tree. The Build functions fill a
 * single diff, while the tag functions append to a list and split what exceeds a size limit. On
 * the other side, ApplyTo hands a diff to Apply, which finds the target by the affected guid and
 * then acts on the diff type; AddNode does the same for a node that already exists in memory. Both
 * entry points turn a standard exception into a printed line and a false result.
 */
#include "SceneGraphDiffHelper.h"

#include "Basis/ConsoleOutput.h"
#include "Basis/GuidHelper.h"
#include "CategoryTagSet.pb.h"
#include "ISceneGraphManager.h"
#include "LinkNode.h"
#include "MeshDataRepository.h"
#include "NodeFilter.h"
#include "NodeVisitor.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphRootNode.h"

#include <QtGlobal>

#include <memory>
#include <stdexcept>

// Copies the node, so the caller's message stays as it was; the overload below avoids that copy
// for large scenes.
void BuildNewSceneDiff(q4pb::SceneGraphDiff* diff, const QUuid& sceneId, const q4pb::SceneGraphNode& node)
{
    diff->set_diff_type(q4pb::SceneGraphDiff::NEW_SCENE);
    GuidHelper::ToProto(sceneId, diff->mutable_affected_guid());
    q4pb::SceneGraph* scene = diff->mutable_scene();
    *scene->mutable_root_node() = node;
    scene->clear_mesh_repository();
}

void BuildNewSceneDiff(q4pb::SceneGraphDiff* diff, const QUuid& sceneId, q4pb::SceneGraphNode&& node)
{
    diff->set_diff_type(q4pb::SceneGraphDiff::NEW_SCENE);
    GuidHelper::ToProto(sceneId, diff->mutable_affected_guid());
    q4pb::SceneGraph* scene = diff->mutable_scene();
    // The swap leaves the caller's message with whatever root node the diff held before, which is
    // an empty one for a fresh diff. Between different arenas protobuf has to copy instead.
    scene->mutable_root_node()->Swap(&node);
    scene->clear_mesh_repository();
}

// A node without a parent gives a null affected guid, which Apply takes as the top node of the
// tree it is given.
void BuildAddNodeDiff(q4pb::SceneGraphDiff* diff, const SceneGraphNode* node)
{
    diff->set_diff_type(q4pb::SceneGraphDiff::ADD_NODE);
    const SceneGraphNode* parent = node->GetParent();
    GuidHelper::ToProto(parent ? parent->GetGuid() : QUuid(), diff->mutable_affected_guid());
    node->ToProto(diff->mutable_node(), false);
}

void BuildUpdateNodeDiff(q4pb::SceneGraphDiff* diff, const QUuid& nodeId, const q4pb::SceneGraphNode& node)
{
    diff->set_diff_type(q4pb::SceneGraphDiff::UPDATE_NODE);
    GuidHelper::ToProto(nodeId, diff->mutable_affected_guid());
    *diff->mutable_node() = node;
    // Tag sets are kept out of node updates; tags travel in diffs of their own. The check on the
    // source comes first because the mutable accessor would create root data in the diff of a
    // plain node.
    if (node.has_scene_graph_root_data())
        diff->mutable_node()->mutable_scene_graph_root_data()->clear_category_tag_sets();
}

void BuildUpdateNodeDiffForNode(q4pb::SceneGraphDiff* diff, const QUuid& nodeId, const SceneGraphNode* node)
{
    q4pb::SceneGraphNode message;
    node->ToProto(&message, false);
    BuildUpdateNodeDiff(diff, nodeId, message);
}

// A value without guids still gets its list, holding just the tag. That matters for REMOVE_TAGS,
// where such an entry removes the tag as a whole.
void FillCategoryTagSet(q4pb::CategoryTagSet* set, const QString& category, const TagMap& tags)
{
    set->set_tag_category_name(category.toStdString());
    for (auto it = tags.constBegin(); it != tags.constEnd(); ++it) {
        q4pb::TaggedGuidList* list = set->add_tagged_guid_list();
        list->set_tag(it.key().toStdString());
        list->mutable_guid_list()->Reserve(it.value().size());
        for (const QUuid& guid : it.value())
            GuidHelper::ToProto(guid, list->add_guid_list());
    }
}

// Appends one diff when the tag set fits the limit, otherwise halves the tags and tries each half
// again. Values a, b and c become a and then b with c; if b with c is still too large, it is
// divided as well. A single value is divided by its guids, five giving two and three. The limit is
// held against the tag set alone, without the bytes the surrounding diff adds.
void AddCategoryTagSetDiffs(q4pb::SceneGraphDiffList* list, int kind, const QString& category,
                            const TagMap& tags, size_t sizeLimit)
{
    // Filled in place, in the list's own memory.
    q4pb::SceneGraphDiff* diff = list->add_diff_list();
    FillCategoryTagSet(diff->mutable_cat_tag_set(), category, tags);
    const size_t size = diff->cat_tag_set().ByteSizeLong();
    const bool single = tags.size() < 2;
    // Nothing is left to halve with no value at all or with one value of at most one guid; without
    // this stop the recursion would not end.
    const bool unsplittable = single && (tags.isEmpty() || tags.constBegin().value().size() < 2);
    if (size <= sizeLimit || unsplittable) {
        if (size > sizeLimit)
            ConsoleOutput::PrintLine("Warning: the tag set of category " + category.toStdString() +
                                     " cannot be split below " + std::to_string(sizeLimit) +
                                     " bytes; it is stored whole (" + std::to_string(size) + " bytes)");
        diff->set_diff_type(static_cast<q4pb::SceneGraphDiff_DiffType>(kind));
        return;
    }
    // Takes back the trial diff, whose type is not set yet; left in place, it would repeat the
    // tags its two halves carry.
    list->mutable_diff_list()->RemoveLast();
    TagMap first, second;
    if (single) {
        const QString& value = tags.constBegin().key();
        const QList<QUuid>& guids = tags.constBegin().value();
        // At least two guids are present here, so neither half is empty. An empty half would
        // change the meaning of a REMOVE_TAGS diff from removing the tag on some nodes to removing
        // it altogether.
        const int half = guids.size() / 2;
        first.insert(value, guids.mid(0, half));
        second.insert(value, guids.mid(half));
    } else {
        const int half = tags.size() / 2;
        int i = 0;
        for (auto it = tags.constBegin(); it != tags.constEnd(); ++it, ++i)
            (i < half ? first : second).insert(it.key(), it.value());
    }
    AddCategoryTagSetDiffs(list, kind, category, first, sizeLimit);
    AddCategoryTagSetDiffs(list, kind, category, second, sizeLimit);
}

// Values go in without guids, which Apply reads as removing the tag entirely. Repeated values
// collapse in the map. An empty list of values produces a diff without entries, and that removes
// the whole category.
void AddRemoveTagValuesDiffs(q4pb::SceneGraphDiffList* list, const QString& category,
                             const QStringList& values, size_t sizeLimit)
{
    TagMap tags;
    for (const QString& value : values)
        tags.insert(value, QList<QUuid>());
    AddCategoryTagSetDiffs(list, q4pb::SceneGraphDiff::REMOVE_TAGS, category, tags, sizeLimit);
}

namespace {

// Puts the scene below the first link node whose modelStreamId is the scene's id; further links
// with that id are reported and left alone.
void ReplaceLinkedScene(SceneGraphNode* root, const QUuid& sceneId, const q4pb::SceneGraph& scene, bool* matched)
{
    QList<SceneGraphNode*> links;
    const FilterRule_NodeType rule(SceneGraphNode::LINK_NODE);
    BasicFilter filter(rule);
    NodeFinder_ByFilter finder(filter, links);
    root->Accept(finder);
    *matched = false;
    for (SceneGraphNode* node : links) {
        LinkNode* link = static_cast<LinkNode*>(node);
        if (link->modelStreamId != sceneId)
            continue;
        if (*matched) {
            ConsoleOutput::PrintLine("SceneGraphDiffHelper::ApplyTo(): uber has multiple LinkNodes with the same "
                                     "sceneId as the ReplaceScene's affectedGuid");
            continue;
        }
        *matched = true;
        std::unique_ptr<SceneGraphRootNode> linked(new SceneGraphRootNode);
        // Loaded before the old child is deleted: if this throws, the link keeps its child and the
        // unfinished root is freed.
        linked->FromSceneGraphProto(scene);
        if (link->GetChildren().size() == 1)
            link->DeleteChild(link->GetChildren().first());
        SceneGraphRootNode* added = linked.release();
        link->AddChild(added);
        link->SetName(QStringLiteral("Link to ") + added->GetName());
    }
}

void ReportNoAffectedNode(const QUuid& affected, int kind)
{
    qCritical("#### ERROR:  SceneGraphDiffHelper::ApplyTo() affectedNode == NULL for affectedGuid: %s  "
              "diffType: %d",
              affected.toString().toLocal8Bit().constData(), kind);
}

void ReportFailure(int kind, const std::exception& e)
{
    ConsoleOutput::PrintLine(std::string("ERROR: SceneGraphDiffHelper::ApplyTo() diff type ") + std::to_string(kind) +
                             " failed: " + e.what());
}

// An ADD_NODE diff's node goes below its target, unless the target holds
// a child of its guid already.
bool AddChild(SceneGraphNode* target, std::unique_ptr<SceneGraphNode> node)
{
    // A repeated ADD_NODE counts as success, so applying the same diff twice doesn't fail; the
    // surplus node is destroyed with its pointer.
    if (target->IndexOfChild(node->GetGuid()) >= 0) {
        ConsoleOutput::PrintLine("Warning: SceneGraphDiffHelper::ApplyTo() ADD_NODE of " +
                                 node->GetGuid().toString().toStdString() +
                                 " which the parent already holds; the diff is dropped");
        return true;
    }
    target->AddChild(node.release());
    return true;
}

// Returns false when the target can't be found or a needed root is missing; exceptions pass up to
// the caller.
bool Apply(const q4pb::SceneGraphDiff& diff, SceneGraphNode* rootNode, QList<QUuid>* updated)
{
    const int kind = diff.diff_type();
    // Markers change nothing and return before the lookup, so their affected guid is not checked.
    if (kind == q4pb::SceneGraphDiff::BEGIN_MARKER || kind == q4pb::SceneGraphDiff::END_MARKER)
        return true;

    const QUuid affected = diff.has_affected_guid() ? GuidHelper::FromProto(diff.affected_guid()) : QUuid();
    // A missing guid and a null one are treated alike: both mean the node the caller passed in.
    SceneGraphNode* target = affected.isNull() ? rootNode : rootNode->FindNode(affected);
    if (!target) {
        if (kind != q4pb::SceneGraphDiff::NEW_SCENE) {
            ReportNoAffectedNode(affected, kind);
            return false;
        }
        bool matched = false;
        // An unknown guid in a NEW_SCENE diff may be the id of a linked scene, so the links are
        // tried first. If none matches, the scene replaces that of the given node's own root.
        ReplaceLinkedScene(rootNode, affected, diff.scene(), &matched);
        if (matched)
            return true;
        target = rootNode;
    }

    // Only the whole-scene and tag diffs need the root above the target; the
    // node diffs of a deep tree are applied without the walk up to it.
    const bool needsRoot = kind == q4pb::SceneGraphDiff::NEW_SCENE || kind == q4pb::SceneGraphDiff::ADD_TAGS ||
                           kind == q4pb::SceneGraphDiff::REMOVE_TAGS;
    SceneGraphRootNode* root = needsRoot ? target->GetRoot() : nullptr;
    switch (kind) {
    case q4pb::SceneGraphDiff::NEW_SCENE: {
        if (!root)
            break;
        // Read before the load and set again afterwards, passing through null, so that a root
        // below a link keeps its place there.
        SceneGraphNode* parent = root->GetParent();
        root->FromSceneGraphProto(diff.scene());
        root->SetParent(nullptr);
        root->SetParent(parent);
        return true;
    }
    case q4pb::SceneGraphDiff::ADD_NODE:
        return AddChild(target, std::unique_ptr<SceneGraphNode>(SceneGraphNode::CreateFromProto(diff.node(), true)));
    // The target is normally the direct parent, so its children are tried first and the nodes
    // below it after that. A node that isn't found, or has no parent to delete it from, still
    // counts as success.
    case q4pb::SceneGraphDiff::REMOVE_NODE: {
        const QUuid guid = diff.has_guid() ? GuidHelper::FromProto(diff.guid()) : QUuid();
        const int index = target->IndexOfChild(guid);
        if (index >= 0) {
            target->DeleteChild(target->GetChildren()[index]);
        } else if (SceneGraphNode* node = target->FindNode(guid)) {
            if (SceneGraphNode* parent = node->GetParent())
                parent->DeleteChild(node);
        }
        return true;
    }
    // The mesh goes to the process-wide repository and not into the tree, yet a non-null affected
    // guid must still have been found above.
    case q4pb::SceneGraphDiff::ADD_MESH_DATA:
        MeshDataRepository::Instance().InsertFromProto(diff.mesh_data());
        return true;
    case q4pb::SceneGraphDiff::UPDATE_NODE:
        target->FromProto(diff.node(), false);
        // Records the guid as the diff gave it, so an update addressed to the top node by a null
        // guid is listed as null.
        if (updated)
            updated->append(affected);
        return true;
    case q4pb::SceneGraphDiff::ADD_TAGS: {
        if (!root)
            break;
        const QString category = QString::fromStdString(diff.cat_tag_set().tag_category_name());
        ISceneGraphManager* manager = ISceneGraphManager::Instance();
        // A category the manager already has is skipped and reported as success.
        if (manager && manager->HasTagCategory(category))
            return true;
        root->ApplyCategoryTagSet(diff.cat_tag_set());
        return true;
    }
    case q4pb::SceneGraphDiff::REMOVE_TAGS: {
        if (!root)
            break;
        const q4pb::CategoryTagSet& set = diff.cat_tag_set();
        const QString category = QString::fromStdString(set.tag_category_name());
        // The scope follows from what the set leaves out: no entries remove the category, an entry
        // without guids removes that tag, and an entry with guids removes the tag from those
        // nodes.
        if (set.tagged_guid_list_size() == 0) {
            root->RemoveTagCategory(category);
            return true;
        }
        for (const q4pb::TaggedGuidList& list : set.tagged_guid_list()) {
            InternedTag tag;
            tag.SetName(category);
            tag.SetValue(QString::fromStdString(list.tag()));
            if (list.guid_list_size() == 0) {
                root->RemoveTag(tag, true);
                continue;
            }
            for (const q4pb::Guid& guid : list.guid_list())
                root->RemoveTagFromNode(tag, GuidHelper::FromProto(guid));
        }
        return true;
    }
    // Diff types not handled above are passed over as success.
    default:
        return true;
    }
    // Reached just by the cases that broke off for want of a root; the others have returned.
    ConsoleOutput::PrintLine("ERROR: SceneGraphDiffHelper::ApplyTo() diff type " + std::to_string(kind) +
                             " needs a root node above its target");
    return false;
}

}  // namespace

// Changes made before an exception stay in the tree, as nothing is rolled back.
bool SceneGraphDiffHelper::ApplyTo(const q4pb::SceneGraphDiff& diff, SceneGraphNode* root, QList<QUuid>* updated)
{
    if (!root)
        return false;
    try {
        return Apply(diff, root, updated);
    } catch (const std::exception& e) {
        ReportFailure(diff.diff_type(), e);
        return false;
    }
}

// Takes ownership of the node. It is destroyed when the root or the parent is missing, or when the
// parent already has a child with its guid, and in that last case the result is still true.
bool SceneGraphDiffHelper::AddNode(SceneGraphNode* root, const QUuid& parent, std::unique_ptr<SceneGraphNode> node)
{
    if (!root)
        return false;
    try {
        SceneGraphNode* target = parent.isNull() ? root : root->FindNode(parent);
        if (!target) {
            ReportNoAffectedNode(parent, q4pb::SceneGraphDiff::ADD_NODE);
            return false;
        }
        return AddChild(target, std::move(node));
    } catch (const std::exception& e) {
        ReportFailure(q4pb::SceneGraphDiff::ADD_NODE, e);
        return false;
    }
}
