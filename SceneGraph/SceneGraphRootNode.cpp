/*
 * Converts a model's root to and from its message form, compares two roots, links nested roots to
 * the root above, and searches the tree by guid. Saving writes the meshes in use and then the
 * tree; loading fills the mesh repository before it reads the tree. Root data passes through one
 * writer and one reader, which carry the tag index beside the plain members. The writer can leave
 * the tag sets out, and the reader then keeps the tags it already has. The tree walks here use
 * their own stack, so a deep tree does not deepen the call stack.
 */
#include "SceneGraphRootNode.h"

#include "Basis/ConsoleOutput.h"
#include "Basis/GuidHelper.h"
#include "DrawableFactory.h"
#include "LookComparison.h"
#include "MeshDataRepository.h"
#include "MeshNode.h"
#include "SceneGraph.pb.h"
#include "SceneGraphNode.pb.h"

#include <vector>

SceneGraphRootNode::SceneGraphRootNode()
{
    drawable = DrawableFactory::Instance()->CreateRootNodeDrawable(this);
}

SceneGraphRootNode::~SceneGraphRootNode()
{
    delete drawable;
    // The root above must stop listing this one, or its childRoots would keep a dangling pointer.
    if (registeredWith)
        registeredWith->childRoots.removeAll(this);
    // Nested roots may outlive this one (the subtree is deleted after this
    // destructor); they must not reach back.
    for (SceneGraphRootNode* nested : childRoots)
        if (nested->registeredWith == this)
            nested->registeredWith = nullptr;
}

void SceneGraphRootNode::RegisterChildRoot(SceneGraphRootNode* nested)
{
    if (nested == this || childRoots.contains(nested))
        return;
    // A nested root is listed by one root at a time. Moving N from A to B takes N out of A's
    // childRoots before B lists it, so the list and registeredWith keep agreeing.
    if (nested->registeredWith && nested->registeredWith != this)
        nested->registeredWith->childRoots.removeAll(nested);
    childRoots.append(nested);
    nested->registeredWith = this;
}

void SceneGraphRootNode::ToProto(q4pb::SceneGraphNode* message, bool recursive) const
{
    CommonToProto(message);
    message->set_node_type(q4pb::SceneGraphNode::ROOT_NODE);
    WriteRootData(message->mutable_scene_graph_root_data());
    if (recursive)
        WriteChildren(message);
}

void SceneGraphRootNode::FromProto(const q4pb::SceneGraphNode& message, bool recursive)
{
    CommonFromProto(message);
    ReadRootData(message.scene_graph_root_data());
    if (recursive)
        ReadChildren(message);
}

void SceneGraphRootNode::ToSceneGraphProto(q4pb::SceneGraph* out) const
{
    QSet<QUuid> written;
    std::vector<const SceneGraphNode*> stack;
    stack.reserve(128);
    stack.push_back(this);
    while (!stack.empty()) {
        const SceneGraphNode* node = stack.back();
        stack.pop_back();
        // Children are pushed before the kind is tested, so meshes below roots, links and other
        // mesh nodes are reached too.
        for (const SceneGraphNode* child : node->GetChildren())
            stack.push_back(child);
        if (node->NodeType() != MESH_NODE)
            continue;
        const MeshNode* meshNode = static_cast<const MeshNode*>(node);
        const QUuid meshGuid = meshNode->GetMeshDataGuid();
        // Mesh nodes may share a mesh: three nodes with the same mesh guid give one repository
        // entry. A node without a mesh guid has nothing to store.
        if (meshGuid.isNull() || written.contains(meshGuid))
            continue;
        MeshDataPtr mesh = const_cast<MeshNode*>(meshNode)->GetMeshData();
        if (!mesh) {
            ConsoleOutput::PrintLine("Warning: ToSceneGraphProto() could not get MeshData for " +
                                     meshNode->GetName().toStdString() + "  " +
                                     meshGuid.toString().toStdString());
            // The guid is not marked as written, so a later node naming the same mesh tries again
            // and may print its own warning. The node itself is still saved with the tree.
            continue;
        }
        mesh->ToProto(out->add_mesh_repository());
        written.insert(meshGuid);
    }
    ToProto(out->mutable_root_node(), true);
}

void SceneGraphRootNode::FromSceneGraphProto(const q4pb::SceneGraph& in)
{
    MeshDataRepository& repository = MeshDataRepository::Instance();
    // Meshes go in first, so that each one is in the repository before a node naming it is read.
    for (const q4pb::MeshData& mesh : in.mesh_repository())
        repository.InsertFromProto(mesh);
    FromProto(in.root_node(), true);
}

void SceneGraphRootNode::WriteRootData(q4pb::SceneGraphRootData* out) const
{
    WriteRootData(out, true);
}

void SceneGraphRootNode::ToProtoWithoutTagSets(q4pb::SceneGraphNode* message) const
{
    CommonToProto(message);
    message->set_node_type(q4pb::SceneGraphNode::ROOT_NODE);
    WriteRootData(message->mutable_scene_graph_root_data(), false);
}

void SceneGraphRootNode::WriteRootData(q4pb::SceneGraphRootData* out, bool withTagSets) const
{
    // The add_ calls append, so a reused message has to be emptied first or it would hold its old
    // entries as well.
    out->clear_category_tag_sets();
    if (withTagSets) {
        QSet<QString> names;
        // Only this root's own tag names are taken, without the dynamic ones; a nested root writes
        // its tags in its own root data.
        CollectTagNamesInSubtree(const_cast<SceneGraphRootNode*>(this), names, true, true);
        // Grouping the index once saves a scan of the whole index for every name. The groups hold
        // iterators into tagIndex, so nothing in the loop may change the index.
        const TagIndexByName groups = GroupTagIndexByName();
        for (const QString& name : names)
            WriteCategoryTagSet(out->add_category_tag_sets(), name, &groups);
    }
    out->clear_level_map();
    for (const q4pb::LevelMapItem& item : levelMap)
        *out->add_level_map() = item;
    GuidHelper::ToProto(version, out->mutable_version());
    out->mutable_up_axis()->set_x(upAxis[0]);
    out->mutable_up_axis()->set_y(upAxis[1]);
    out->mutable_up_axis()->set_z(upAxis[2]);
    out->set_app_name(appName.toStdString());
    out->set_app_version(appVersion.toStdString());
    out->set_app_file_path(appFilePath.toStdString());
    out->set_plugin_version(pluginVersion.toStdString());
    out->set_is_pm_root(isPMRoot);
    // The proxy flag and the two ids are stored only for a root with isPMRoot set, and the reader
    // looks at them under the same condition.
    if (isPMRoot) {
        out->set_is_pm_proxy(isPMProxy);
        GuidHelper::ToProto(pmRootId, out->mutable_pm_root_id());
        GuidHelper::ToProto(pmVersionId, out->mutable_pm_version_id());
    }
    *out->mutable_export_settings() = exportSettings;
    // Without a realtime look the field is not written, and a root reading the message then keeps
    // the look it has.
    if (look.has_realtime_look())
        *out->mutable_default_look() = look.realtime_look();
}

void SceneGraphRootNode::ReadRootData(const q4pb::SceneGraphRootData& in)
{
    // A message without tag sets leaves the current tags alone, which lets an update made by
    // ToProtoWithoutTagSets change the root without losing them. When there are sets they replace
    // everything, so the index and both per-node tables are emptied together. The index stores
    // guids rather than node pointers, so it can be filled before the children exist.
    if (in.category_tag_sets_size() > 0) {
        tagIndex.clear();
        nodeTags.clear();
        nodeTagsByName.clear();
        for (const q4pb::CategoryTagSet& set : in.category_tag_sets())
            ApplyCategoryTagSet(set);
    }
    levelMap.clear();
    for (const q4pb::LevelMapItem& item : in.level_map())
        levelMap.append(item);
    // An absent id becomes the null id instead of leaving the old value in place.
    version = in.has_version() ? GuidHelper::FromProto(in.version()) : QUuid();
    upAxis[0] = float(in.up_axis().x());
    upAxis[1] = float(in.up_axis().y());
    upAxis[2] = float(in.up_axis().z());
    appName = QString::fromStdString(in.app_name());
    appVersion = QString::fromStdString(in.app_version());
    appFilePath = QString::fromStdString(in.app_file_path());
    pluginVersion = QString::fromStdString(in.plugin_version());
    isPMRoot = in.is_pm_root();
    if (isPMRoot) {
        isPMProxy = in.is_pm_proxy();
        pmRootId = in.has_pm_root_id() ? GuidHelper::FromProto(in.pm_root_id()) : QUuid();
        pmVersionId = in.has_pm_version_id() ? GuidHelper::FromProto(in.pm_version_id()) : QUuid();
    }
    exportSettings = in.export_settings();
    if (in.has_default_look())
        SetRealtimeLook(in.default_look());
}

void SceneGraphRootNode::SetRealtimeLook(const q4pb::RealtimeLook& realtime)
{
    // The look takes its id from the realtime look's guid text; text that is not a valid guid
    // gives the null id.
    GuidHelper::ToProto(QUuid(QString::fromStdString(realtime.guid())), look.mutable_id());
    look.set_read_only(true);
    *look.mutable_realtime_look() = realtime;
}

bool SceneGraphRootNode::IsEqual(const SceneGraphNode* other, QString& text) const
{
    if (!AbstractSceneGraphNode::IsEqual(other, text))
        return false;
    // CompareRootInfo answers true for a difference, hence the negation. The cast requires other
    // to be a root.
    return !CompareRootInfo(static_cast<const SceneGraphRootNode*>(other), text);
}

bool SceneGraphRootNode::CompareRootInfo(const SceneGraphRootNode* other, QString& text) const
{
    QString d;
    if (pluginVersion != other->pluginVersion)
        d += QStringLiteral("plugin version");
    if (isPMRoot != other->isPMRoot)
        d += QStringLiteral("isPMRoot ");
    if (isPMProxy != other->isPMProxy)
        d += QStringLiteral("isPMproxy ");
    if (pmRootId != other->pmRootId)
        d += QStringLiteral("PMrootId ");
    if (pmVersionId != other->pmVersionId)
        d += QStringLiteral("PMversionId ");
    // Looks whose bytes are identical are the same look, also when they are
    // incomplete (a root that never got a default look has no look id).
    if (look.SerializePartialAsString() != other->look.SerializePartialAsString() &&
        !LooksEqual(look, other->look))
        d += QStringLiteral("Default Look");
    if (d.isEmpty())
        return false;
    // Differences are gathered in d first, so text stays untouched when the roots match.
    text += d;
    return true;
}

SceneGraphRootNode* SceneGraphRootNode::FindModelStreamRoot(SceneGraphRootNode* r)
{
    // GetRoot of a root returns the root itself, so the climb has to step to the parent before
    // asking again. For a plain root under a link node, the link's GetRoot gives the enclosing
    // root, which is tested next. A null r, or a top root without isPMRoot, ends in null.
    while (r && !r->isPMRoot) {
        SceneGraphNode* parent = r->GetParent();
        if (!parent)
            return nullptr;
        r = parent->GetRoot();
    }
    return r;
}

SceneGraphRootNode* FindRootNodeByGuid(SceneGraphNode* start, const QUuid& guid)
{
    std::vector<SceneGraphNode*> stack;
    stack.reserve(128);
    stack.push_back(start);
    while (!stack.empty()) {
        SceneGraphNode* n = stack.back();
        stack.pop_back();
        // Only a root is its own GetRoot, so this test makes the cast valid.
        if (n->GetRoot() == n) {
            SceneGraphRootNode* root = static_cast<SceneGraphRootNode*>(n);
            if (root->GetGuid() == guid)
                return root;
            // The guid is compared before this stop, so the root of a model stream can itself be
            // found, but nothing below it is searched.
            if (root->isPMRoot)
                continue;
        }
        for (SceneGraphNode* child : n->GetChildren())
            stack.push_back(child);
    }
    return nullptr;
}

// The keys name the guids to look for; a key without a node below start keeps the value it came
// with, so callers should put null there beforehand.
void ResolveNodesByGuid(SceneGraphNode* start, QHash<QUuid, SceneGraphNode*>& map)
{
    const int wanted = map.size();
    int found = 0;
    if (wanted == 0)
        return;
    std::vector<SceneGraphNode*> stack;
    stack.reserve(128);
    stack.push_back(start);
    while (!stack.empty()) {
        SceneGraphNode* n = stack.back();
        stack.pop_back();
        auto it = map.find(n->GetGuid());
        if (it != map.end()) {
            it.value() = n;
            // The walk ends at the last expected match: with three keys, the third hit returns
            // without visiting the rest of the tree. The count relies on guids being unique below
            // start.
            if (++found >= wanted)
                return;
        }
        for (SceneGraphNode* child : n->GetChildren())
            stack.push_back(child);
    }
}
