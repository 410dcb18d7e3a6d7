/*
 * Turns a stored node message back into a live node: the message's type picks the class, and the
 * new node then reads its members, and its children when asked, from that same message.
 */
#include "SceneGraphNode.h"

#include "CurveNode.h"
#include "LinkNode.h"
#include "MeshNode.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphRootNode.h"

#include <memory>
#include <stdexcept>

SceneGraphNode* SceneGraphNode::CreateFromProto(const q4pb::SceneGraphNode& message, bool recursive)
{
    std::unique_ptr<SceneGraphNode> node;
    switch (message.node_type()) {
    case ROOT_NODE:
        node = std::make_unique<SceneGraphRootNode>();
        break;
    case MESH_NODE:
        // FromProto sets the id (null when the message has none).
        node = std::make_unique<MeshNode>(QUuid());
        break;
    case CURVE_NODE:
        node = std::make_unique<CurveNode>();
        break;
    case LINK_NODE:
        node = std::make_unique<LinkNode>();
        break;
    default:
        throw std::runtime_error("Unknown Node Type");
    }
    // Ownership leaves the unique_ptr only after the read, so an exception from FromProto still
    // deletes the node.
    node->FromProto(message, recursive);
    return node.release();
}
