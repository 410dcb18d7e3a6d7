/*
 * Copies a link between its node object and its message, and compares two links. Both ids are
 * written each time; the child subtree goes along only when asked for and, on writing, when it
 * does not belong to a proxy model.
 */
#include "LinkNode.h"

#include "Basis/GuidHelper.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphRootNode.h"

bool LinkNode::WritesChildren() const
{
    if (GetChildren().isEmpty())
        return false;
    SceneGraphRootNode* root = GetChildren().first()->GetRoot();
    // Children without a root, or whose root leads to no model stream root, are not known to be a
    // proxy's and are written.
    SceneGraphRootNode* stream = root ? SceneGraphRootNode::FindModelStreamRoot(root) : nullptr;
    return !stream || !stream->isPMProxy;
}

void LinkNode::ToProto(q4pb::SceneGraphNode* message, bool recursive) const
{
    CommonToProto(message);
    message->set_node_type(q4pb::SceneGraphNode::LINK_NODE);
    q4pb::LinkInfo* info = message->mutable_link_info();
    GuidHelper::ToProto(modelStreamId, info->mutable_scene_id());
    GuidHelper::ToProto(modelVersionId, info->mutable_version_id());
    if (recursive && WritesChildren())
        WriteChildren(message);
}

void LinkNode::FromProto(const q4pb::SceneGraphNode& message, bool recursive)
{
    CommonFromProto(message);
    const q4pb::LinkInfo& info = message.link_info();
    // An absent id becomes the null id, so nothing of the node's earlier link survives a read.
    modelStreamId = info.has_scene_id() ? GuidHelper::FromProto(info.scene_id()) : QUuid();
    modelVersionId = info.has_version_id() ? GuidHelper::FromProto(info.version_id()) : QUuid();
    if (recursive)
        ReadChildren(message);
}

bool LinkNode::IsEqual(const SceneGraphNode* other, QString& text) const
{
    if (!AbstractSceneGraphNode::IsEqual(other, text))
        return false;
    // Reached only when the base comparison has returned true; from here text names the first id
    // that differs.
    const LinkNode* o = static_cast<const LinkNode*>(other);
    if (modelStreamId != o->modelStreamId) {
        text = QStringLiteral("modelStreamId not equal");
        return false;
    }
    if (modelVersionId != o->modelVersionId) {
        text = QStringLiteral("modelVersionId not equal");
        return false;
    }
    return true;
}
