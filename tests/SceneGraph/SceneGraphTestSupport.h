#pragma once

// Helpers of the scene-graph tests: small trees, and a deep comparison of
// two trees (IsEqual of each pair of nodes matched by guid, children in any
// order, tags of every root compared as sets).

#include "SceneGraphNode.h"

#include <QString>

class MeshNode;
class SceneGraphRootNode;

template <typename T>
T* AddNode(SceneGraphNode* parent, const QString& name)
{
    T* node = new T;
    node->SetName(name);
    parent->AddChild(node);
    return node;
}

// Empty when the trees are equal, otherwise where they first differ.
QString CompareTrees(SceneGraphNode* a, SceneGraphNode* b);
