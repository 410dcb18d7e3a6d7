#pragma once

// A node (kind 2) that shows a shared mesh, named by guid and fetched from
// the mesh-data repository when needed. Every mesh node takes the next
// serial number of a process-wide counter that starts at 100.

#include "AbstractSceneGraphNode.h"
#include "MeshData.h"

class MeshNode : public AbstractSceneGraphNode
{
public:
    MeshNode();
    explicit MeshNode(const QUuid& id);
    ~MeshNode() override;

    int NodeType() const override { return MESH_NODE; }
    uint32_t GetSerialNumber() const override { return serialNumber; }
    Drawable* GetDrawable() const override { return drawable; }
    bool GetLocalBoundingBox(BoundingBox& out) override;
    void ToProto(q4pb::SceneGraphNode* message, bool recursive) const override;
    void FromProto(const q4pb::SceneGraphNode& message, bool recursive) override;
    // FromProto, without children, of a message holding these fields (the
    // identity for an absent transform, the null id for an absent mesh id,
    // 999 for an absent physical type).
    void FromFields(const QUuid& id, const QString& name, const QString& revitUniqueId, int32_t elementId,
                    const Matrix4x4& transform, int32_t physicalType, const QUuid& meshDataGuid);
    bool IsEqual(const SceneGraphNode* other, QString& text) const override;

    // Stores the guid and binds the repository's mesh of that guid, waiting
    // for the repository's lock.
    void SetMeshDataGuid(const QUuid& guid);
    const QUuid& GetMeshDataGuid() const { return meshDataGuid; }
    // The repository's mesh for the guid (or the one held while the
    // repository is busy), or null.
    MeshDataPtr GetMeshData();
    int32_t GetPhysicalType() const { return physicalType; }
    void SetPhysicalType(int32_t type) { physicalType = type; }

private:
    QUuid meshDataGuid;
    MeshDataPtr meshData;
    Drawable* drawable = nullptr;
    int32_t physicalType = 999;
    uint32_t serialNumber;
};
