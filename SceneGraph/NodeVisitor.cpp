/*
 * Two visitors that gather results during a node walk: the nodes a filter accepts, and the mesh
 * guids in use, each guid once.
 */
#include "NodeVisitor.h"

#include "MeshNode.h"
#include "NodeFilter.h"

NodeVisitor::~NodeVisitor() = default;

int NodeFinder_ByFilter::Visit(SceneGraphNode* node)
{
    if (filter.Matches(node))
        out.append(node);
    return filter.IsEmpty() ? 2 : 0;
}

int MeshGuidLister::Visit(SceneGraphNode* node)
{
    if (node->NodeType() == SceneGraphNode::MESH_NODE) {
        const QUuid& guid = static_cast<MeshNode*>(node)->GetMeshDataGuid();
        if (!guid.isNull())
            guids.insert(guid);
    }
    return 0;
}
