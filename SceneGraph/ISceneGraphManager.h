#pragma once

// The process-wide current scene-graph manager. At most one is current;
// every caller checks for null and does nothing while none is. Nodes tell it
// about structure and transform changes, the mesh-data repository about
// memory pressure, the tag and project commands about tag and diff changes;
// diff application asks it which tag categories to ignore, and dynamic tags
// evaluate against its root node.

#include <QList>
#include <QString>

class SceneGraphNode;
class SceneGraphRootNode;
class NodeFilter;

class ISceneGraphManager
{
public:
    virtual void NodeAdded(SceneGraphNode* node) = 0;
    virtual void NodeRemoved(SceneGraphNode* node) = 0;
    virtual void NodeChanged(SceneGraphNode* node) = 0;
    // The mesh-data repository is about to release memory to make room.
    virtual void BeginMemoryRelease() = 0;
    virtual void EndMemoryRelease() = 0;
    virtual bool IsNodeSelected(SceneGraphNode* node) = 0;
    virtual bool IsNodeHidden(SceneGraphNode* node) = 0;
    virtual SceneGraphRootNode* GetRootNode() = 0;
    virtual void UnignoreTagCategory(const QString& category) = 0;
    virtual void IgnoreTagCategory(const QString& category) = 0;
    // True when ADD_TAGS diffs of this category are to be skipped.
    virtual bool HasTagCategory(const QString& category) = 0;
    virtual void TagAdded(const QString& category, const QString& value) = 0;
    virtual void TagRemoved(const QString& category, const QString& value) = 0;
    virtual void TagRenamed(const QString& category, const QString& value) = 0;
    virtual void TagsChanged() = 0;
    virtual void SceneAboutToChange() = 0;
    virtual void SceneChanged(bool structureChanged) = 0;
    virtual void RequestRedraw() = 0;
    virtual void SetNodeHidden(SceneGraphNode* node, bool hidden) = 0;
    // Called before the node's transform changes; `refresh` receives cached
    // bounding-volume entries to recompute.
    virtual void TransformChanged(SceneGraphNode* node, QList<SceneGraphNode*>& refresh) = 0;
    // Another 100,000 kilobytes of meshes were evicted from the repository.
    virtual void MemoryReleased() = 0;
    virtual void ProjectDiffsApplied(bool applied) = 0;
    virtual NodeFilter* GetSelectionFilter() = 0;
    virtual ~ISceneGraphManager();

    bool IsTagCategoryIgnored(const QString& category) { return HasTagCategory(category); }

    // The current manager, or null.
    static ISceneGraphManager* Instance();
    static void SetInstance(ISceneGraphManager* manager);
};
