#pragma once

// Process-wide per-node overrides of local transform and visibility, keyed by
// node guid. Node transforms and visibility consult it. Created on first use,
// never destroyed; used from the thread that owns the scene graph.

#include "Matrix4x4.h"

#include <QHash>
#include <QUuid>

class TransformOverrideTable
{
public:
    static TransformOverrideTable& Instance();

    // True and the override when the node has one.
    bool FindTransformOverride(const QUuid& node, Matrix4x4* out) const;
    bool FindVisibilityOverride(const QUuid& node, bool* out) const;

    void SetTransformOverride(const QUuid& node, const Matrix4x4& m) { transforms.insert(node, m); }
    void SetVisibilityOverride(const QUuid& node, bool visible) { visibility.insert(node, visible); }
    void Clear()
    {
        transforms.clear();
        visibility.clear();
    }

private:
    TransformOverrideTable() = default;
    QHash<QUuid, Matrix4x4> transforms;
    QHash<QUuid, bool> visibility;
};
