#pragma once

// A node (kind 4) that refers to another stored model stream and version;
// when that model is loaded its root is the link node's only child. The
// content of a linked proxy model is never written into the linking model's
// messages.

#include "AbstractSceneGraphNode.h"

class LinkNode : public AbstractSceneGraphNode
{
public:
    int NodeType() const override { return LINK_NODE; }
    void ToProto(q4pb::SceneGraphNode* message, bool recursive) const override;
    void FromProto(const q4pb::SceneGraphNode& message, bool recursive) override;
    bool IsEqual(const SceneGraphNode* other, QString& text) const override;

    QUuid modelStreamId;
    QUuid modelVersionId;

protected:
    bool WritesChildren() const override;
};
