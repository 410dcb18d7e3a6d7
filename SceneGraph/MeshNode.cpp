/*
 * Ties a scene node to a shared mesh through its guid, which is the persistent part; the mesh
 * pointer is only a cached result of the repository's Lookup. SetMeshDataGuid fills that cache at
 * once, while FromProto and FromFields change the guid alone and leave the fetch to the next
 * GetMeshData.
 */
#include "MeshNode.h"

#include "Basis/GuidHelper.h"
#include "DrawableFactory.h"
#include "MeshDataRepository.h"
#include "SceneGraphNode.pb.h"

namespace {
// Nodes are built on one thread at a time; the counter is atomic all the
// same so that serial numbers stay unique if that rule is ever broken.
std::atomic<uint32_t> g_nextSerial{100};
}  // namespace

MeshNode::MeshNode() : serialNumber(g_nextSerial.fetch_add(1, std::memory_order_relaxed))
{
    // The factory is dereferenced directly, so it has to exist before the first node is built.
    drawable = DrawableFactory::Instance()->CreateMeshNodeDrawable(this);
}

MeshNode::MeshNode(const QUuid& id)
    : AbstractSceneGraphNode(id), serialNumber(g_nextSerial.fetch_add(1, std::memory_order_relaxed))
{
    drawable = DrawableFactory::Instance()->CreateMeshNodeDrawable(this);
}

MeshNode::~MeshNode()
{
    // The node owns its drawable, so pointers obtained from GetDrawable end with the node.
    delete drawable;
}

void MeshNode::SetMeshDataGuid(const QUuid& guid)
{
    meshDataGuid = guid;
    MeshDataRepository& repository = MeshDataRepository::Instance();
    // Repeats until the mutex was free, so that the mesh of the former guid does not stay bound.
    while (!repository.Lookup(meshDataGuid, meshData)) {
    }
}

MeshDataPtr MeshNode::GetMeshData()
{
    // The result is ignored on purpose of not waiting: if the mutex is busy, the pointer held so
    // far is returned.
    MeshDataRepository::Instance().Lookup(meshDataGuid, meshData);
    return meshData;
}

bool MeshNode::GetLocalBoundingBox(BoundingBox& out)
{
    if (meshDataGuid.isNull())
        return false;
    // The local reference keeps the mesh alive while its box is read, even if the repository
    // evicts it meanwhile.
    MeshDataPtr mesh = GetMeshData();
    if (!mesh)
        return false;
    out = mesh->GetBoundingBox();
    return true;
}

void MeshNode::ToProto(q4pb::SceneGraphNode* message, bool recursive) const
{
    CommonToProto(message);
    message->set_node_type(q4pb::SceneGraphNode::MESH_NODE);
    // A value the schema does not declare cannot be set; it reads back as
    // UNKNOWN (999), as an absent one does.
    if (q4pb::SceneGraphNode_PhysicalType_IsValid(physicalType))
        message->set_physical_type(static_cast<q4pb::SceneGraphNode_PhysicalType>(physicalType));
    GuidHelper::ToProto(meshDataGuid, message->mutable_mesh_data_guid());
    if (recursive)
        WriteChildren(message);
}

void MeshNode::FromProto(const q4pb::SceneGraphNode& message, bool recursive)
{
    CommonFromProto(message);
    physicalType = message.physical_type();
    // An absent field becomes the null guid, for which GetLocalBoundingBox returns false without
    // asking the repository.
    meshDataGuid = message.has_mesh_data_guid() ? GuidHelper::FromProto(message.mesh_data_guid()) : QUuid();
    if (recursive)
        ReadChildren(message);
}

void MeshNode::FromFields(const QUuid& id, const QString& name, const QString& revitUniqueId, int32_t elementId,
                          const Matrix4x4& transform, int32_t type, const QUuid& mesh)
{
    CommonFromFields(id, name, revitUniqueId, elementId, transform);
    physicalType = type;
    meshDataGuid = mesh;
}

bool MeshNode::IsEqual(const SceneGraphNode* other, QString& text) const
{
    if (!AbstractSceneGraphNode::IsEqual(other, text))
        return false;
    // The cast requires a MeshNode, so the base comparison must already have turned away other
    // node kinds.
    if (meshDataGuid != static_cast<const MeshNode*>(other)->meshDataGuid) {
        text = QStringLiteral("meshGuid mismatch");
        return false;
    }
    return true;
}
