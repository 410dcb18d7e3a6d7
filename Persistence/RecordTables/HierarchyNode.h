#pragma once

// The parent of a hierarchy entity as GetParent gives it.

#include <QString>
#include <QUuid>

class HierarchyNode {
public:
    QUuid entityId;      // the parent node's entity id
    QString entityType;  // the parent node's entity type
    QUuid parentId;      // the parent node's own parent id
};
