#pragma once

// The node interface of the scene graph. A model is a tree of nodes of four
// kinds: root (1), mesh (2), curve (3) and link (4). Nodes own their
// children; a tree is read and changed by one thread at a time.

#include "BoundingBox.h"
#include "Matrix4x4.h"

#include <QString>
#include <QUuid>
#include <QVector>

#include <cstdint>

class Drawable;
class NodeVisitor;
class SceneGraphRootNode;

namespace q4pb {
class SceneGraphNode;
}

class SceneGraphNode
{
public:
    enum Type { ROOT_NODE = 1, MESH_NODE = 2, CURVE_NODE = 3, LINK_NODE = 4 };

    virtual ~SceneGraphNode();

    virtual void ToProto(q4pb::SceneGraphNode* message, bool recursive) const = 0;
    virtual void FromProto(const q4pb::SceneGraphNode& message, bool recursive) = 0;
    // A copy through the message form, without parent; the caller owns it.
    virtual SceneGraphNode* Clone(bool recursive, bool regenerateGuids) const = 0;
    virtual void RegenerateGuids() = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString& name) = 0;
    virtual const QUuid& GetGuid() const = 0;
    // Throws std::runtime_error("Must explicitly allow Guid change.") unless
    // a change is allowed; a new node allows one.
    virtual void SetGuid(const QUuid& guid) = 0;
    virtual int NodeType() const = 0;
    virtual QString GetRevitUniqueId() const = 0;
    virtual void SetRevitUniqueId(const QString& id) = 0;
    virtual int32_t GetElementId() const = 0;
    virtual void SetElementId(int32_t id) = 0;
    virtual SceneGraphNode* GetParent() const = 0;
    virtual void SetParent(SceneGraphNode* parent) = 0;
    virtual Matrix4x4 GetTransform(bool ignoreOverride) const = 0;
    virtual void SetTransform(const Matrix4x4& transform) = 0;
    virtual bool GetAllowGuidChange() const = 0;
    virtual void SetAllowGuidChange(bool allow) = 0;
    // The nearest root at or above the node, or null.
    virtual SceneGraphRootNode* GetRoot() = 0;
    virtual const QVector<SceneGraphNode*>& GetChildren() const = 0;
    virtual int IndexOfChild(const QUuid& guid) const = 0;
    virtual void AddChild(SceneGraphNode* child) = 0;
    virtual void DeleteChild(SceneGraphNode* child) = 0;
    virtual void RemoveChild(SceneGraphNode* child) = 0;
    virtual SceneGraphNode* FindNodeBySerialNumber(uint32_t serial) = 0;
    // This node or a descendant with the guid, or null.
    virtual SceneGraphNode* FindNode(const QUuid& guid) = 0;
    virtual uint32_t GetSerialNumber() const = 0;
    virtual Matrix4x4 GetWorldTransform(bool ignoreOverride) const = 0;
    virtual Drawable* GetDrawable() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool GetLocalBoundingBox(BoundingBox& out) = 0;
    virtual bool GetWorldBoundingBox(BoundingBox& out, bool includeChildren, bool ignoreOverrides,
                                     bool includeInvisible) = 0;
    virtual bool AccumulateBoundingBox(BoundingBox& out, const Matrix4x4& parentWorld,
                                       bool includeChildren, bool ignoreOverrides,
                                       bool includeInvisible) = 0;
    // 0 from the visitor goes on into the children, 2 stops the whole walk,
    // anything else skips the subtree. Returns 2 when the walk was stopped.
    virtual int Accept(NodeVisitor& visitor) = 0;
    // True when equal; otherwise the first difference replaces `text`.
    virtual bool IsEqual(const SceneGraphNode* other, QString& text) const = 0;

    // Builds a node of the message's kind; the caller owns it. Any other
    // node_type throws std::runtime_error("Unknown Node Type") and leaves
    // nothing behind.
    static SceneGraphNode* CreateFromProto(const q4pb::SceneGraphNode& message, bool recursive);
};
