/*
 * Ties the root node's lifetime and the current-manager pointer to one manager object.
 */
#include "Basic_SceneGraphManager.h"

#include "SceneGraphRootNode.h"

Basic_SceneGraphManager::Basic_SceneGraphManager() : root(new SceneGraphRootNode)
{
    ISceneGraphManager::SetInstance(this);
}

Basic_SceneGraphManager::~Basic_SceneGraphManager()
{
    // Cleared before the root is deleted.
    ISceneGraphManager::SetInstance(nullptr);
    delete root;
}

void Basic_SceneGraphManager::SetNodeHidden(SceneGraphNode* node, bool hidden)
{
    if (node)
        node->SetVisible(!hidden);
}
