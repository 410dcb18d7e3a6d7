#pragma once

// The implementation every node kind shares: name, identifiers, parent and
// children with a guid index, local transform, visibility, world transforms
// and bounding boxes, visiting, comparison, copying and the common part of
// the node message. Kinds add their payload.
//
// Invariants: childIndex has one entry per child, mapping the child's guid to
// its position; no two children share a guid; an identity transform is never
// stored; the node owns its children.

#include "SceneGraphNode.h"

#include <QHash>

#include <memory>

class AbstractSceneGraphNode : public SceneGraphNode
{
public:
    AbstractSceneGraphNode();
    // A node with the given id instead of a fresh random one (for callers
    // that set the id anyway: making a random id costs more than the rest of
    // the node). Changing the id later must be allowed first.
    explicit AbstractSceneGraphNode(const QUuid& id);
    ~AbstractSceneGraphNode() override;

    AbstractSceneGraphNode(const AbstractSceneGraphNode&) = delete;
    AbstractSceneGraphNode& operator=(const AbstractSceneGraphNode&) = delete;

    SceneGraphNode* Clone(bool recursive, bool regenerateGuids) const override;
    void RegenerateGuids() override;
    QString GetName() const override { return name; }
    void SetName(const QString& text) override { name = text; }
    const QUuid& GetGuid() const override { return guid; }
    void SetGuid(const QUuid& newGuid) override;
    QString GetRevitUniqueId() const override { return revitUniqueId; }
    void SetRevitUniqueId(const QString& id) override { revitUniqueId = id; }
    int32_t GetElementId() const override { return elementId; }
    void SetElementId(int32_t id) override { elementId = id; }
    SceneGraphNode* GetParent() const override { return parent; }
    void SetParent(SceneGraphNode* node) override { parent = node; }
    Matrix4x4 GetTransform(bool ignoreOverride) const override;
    void SetTransform(const Matrix4x4& m) override;
    bool GetAllowGuidChange() const override { return allowGuidChange; }
    void SetAllowGuidChange(bool allow) override { allowGuidChange = allow; }
    SceneGraphRootNode* GetRoot() override;
    const QVector<SceneGraphNode*>& GetChildren() const override { return children; }
    int IndexOfChild(const QUuid& g) const override;
    void AddChild(SceneGraphNode* child) override;
    void DeleteChild(SceneGraphNode* child) override;
    void RemoveChild(SceneGraphNode* child) override;
    SceneGraphNode* FindNodeBySerialNumber(uint32_t serial) override;
    SceneGraphNode* FindNode(const QUuid& g) override;
    uint32_t GetSerialNumber() const override { return 0; }
    Matrix4x4 GetWorldTransform(bool ignoreOverride) const override;
    Drawable* GetDrawable() const override { return nullptr; }
    bool IsVisible() const override;
    void SetVisible(bool flag) override { visible = flag; }
    bool GetLocalBoundingBox(BoundingBox&) override { return false; }
    bool GetWorldBoundingBox(BoundingBox& out, bool includeChildren, bool ignoreOverrides,
                             bool includeInvisible) override;
    bool AccumulateBoundingBox(BoundingBox& out, const Matrix4x4& parentWorld, bool includeChildren,
                               bool ignoreOverrides, bool includeInvisible) override;
    int Accept(NodeVisitor& visitor) override;
    bool IsEqual(const SceneGraphNode* other, QString& text) const override;

    // The stored transform, or null for identity.
    const Matrix4x4* GetStoredTransform() const { return transform.get(); }
    bool GetOwnVisibleFlag() const { return visible; }

    // The guid xor {31C44CA8-F5B4-499D-AB40-64DAE733B283}: a stable second
    // identifier (the grid node of a root).
    QUuid MakeDerivedGuid() const;
    // This node when its guid matches, else the first match among the root
    // children (recursively); roots below non-root children are not seen.
    SceneGraphNode* FindSubRootByGuid(const QUuid& g);

protected:
    // The common part of the message: version, guid, name, unique id,
    // element id and transform. Children are written by WriteChildren.
    void CommonToProto(q4pb::SceneGraphNode* message) const;
    void CommonFromProto(const q4pb::SceneGraphNode& message);
    // CommonFromProto of a message holding these fields (the identity for
    // an absent transform).
    void CommonFromFields(const QUuid& id, const QString& name, const QString& revitUniqueId, int32_t elementId,
                          const Matrix4x4& transform);
    // Writes the whole subtree below this node into message.children without
    // recursion; each node writes its own part through ToProto(.., false).
    void WriteChildren(q4pb::SceneGraphNode* message) const;
    // Replaces the children by those of the message, without recursion.
    void ReadChildren(const q4pb::SceneGraphNode& message);
    // Whether ToProto(.., true) writes this node's children.
    virtual bool WritesChildren() const { return true; }
    // Changes the guid and keeps the parent's child index keyed by it.
    void ReplaceGuidInParentIndex(const QUuid& newGuid);

private:
    void Detach(SceneGraphNode* child);
    static void RegisterNestedRoot(AbstractSceneGraphNode* parent, SceneGraphNode* child);

    QString name;
    QUuid guid;
    int32_t elementId = -1;
    QString revitUniqueId;
    bool allowGuidChange = true;
    std::unique_ptr<Matrix4x4> transform;
    SceneGraphNode* parent = nullptr;
    QVector<SceneGraphNode*> children;
    QHash<QUuid, int> childIndex;
    bool visible = true;

    friend class SceneGraphRootNode;
};

inline AbstractSceneGraphNode* AsAbstract(SceneGraphNode* node)
{
    return static_cast<AbstractSceneGraphNode*>(node);
}
inline const AbstractSceneGraphNode* AsAbstract(const SceneGraphNode* node)
{
    return static_cast<const AbstractSceneGraphNode*>(node);
}
