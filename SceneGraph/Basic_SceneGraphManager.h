#pragma once

// The minimal scene-graph manager: owns an empty root node, keeps a set of
// ignored tag categories and ignores every notification. Constructing one
// makes it the current manager; destroying any manager clears the pointer.

#include "ISceneGraphManager.h"

#include <QSet>

class Basic_SceneGraphManager : public ISceneGraphManager
{
public:
    Basic_SceneGraphManager();
    ~Basic_SceneGraphManager() override;

    void NodeAdded(SceneGraphNode*) override {}
    void NodeRemoved(SceneGraphNode*) override {}
    void NodeChanged(SceneGraphNode*) override {}
    void BeginMemoryRelease() override {}
    void EndMemoryRelease() override {}
    bool IsNodeSelected(SceneGraphNode*) override { return false; }
    bool IsNodeHidden(SceneGraphNode*) override { return false; }
    SceneGraphRootNode* GetRootNode() override { return root; }
    void UnignoreTagCategory(const QString& category) override { ignored.remove(category); }
    void IgnoreTagCategory(const QString& category) override { ignored.insert(category); }
    bool HasTagCategory(const QString& category) override { return ignored.contains(category); }
    void TagAdded(const QString&, const QString&) override {}
    void TagRemoved(const QString&, const QString&) override {}
    void TagRenamed(const QString&, const QString&) override {}
    void TagsChanged() override {}
    void SceneAboutToChange() override {}
    void SceneChanged(bool) override {}
    void RequestRedraw() override {}
    void SetNodeHidden(SceneGraphNode* node, bool hidden) override;
    void TransformChanged(SceneGraphNode*, QList<SceneGraphNode*>&) override {}
    void MemoryReleased() override {}
    void ProjectDiffsApplied(bool) override {}
    NodeFilter* GetSelectionFilter() override { return nullptr; }

private:
    SceneGraphRootNode* root;
    QSet<QString> ignored;
};
