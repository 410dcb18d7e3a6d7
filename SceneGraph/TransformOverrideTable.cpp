/*
 * Looks up the override of a node in one of two independent hashes. A node without one gives false
 * and leaves *out unwritten, so callers must test the result; an empty hash returns before the
 * guid is hashed.
 */
#include "TransformOverrideTable.h"

TransformOverrideTable& TransformOverrideTable::Instance()
{
    static TransformOverrideTable* table = new TransformOverrideTable;
    return *table;
}

bool TransformOverrideTable::FindTransformOverride(const QUuid& node, Matrix4x4* out) const
{
    if (transforms.isEmpty())
        return false;
    auto it = transforms.constFind(node);
    if (it == transforms.constEnd())
        return false;
    *out = it.value();
    return true;
}

bool TransformOverrideTable::FindVisibilityOverride(const QUuid& node, bool* out) const
{
    if (visibility.isEmpty())
        return false;
    auto it = visibility.constFind(node);
    if (it == visibility.constEnd())
        return false;
    *out = it.value();
    return true;
}
