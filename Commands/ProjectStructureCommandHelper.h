#pragma once

// The helper of project-structure diffs: projects added under a parent,
// removed from it, or moved to another version, on a structure tree the
// helper holds itself (empty at construction, its top with the null id).
// Also lists the projects of a structure for the export panel.

#include <QList>
#include <QSet>
#include <QUuid>

#include "AbstractCommandHelper.h"
#include "Project.pb.h"

class ProjectStructureCommandHelper : public AbstractCommandHelper {
public:
    using AbstractCommandHelper::AbstractCommandHelper;

    void KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager) override;
    void KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager) override;
    bool AppliesInFilteredReplay(const q4pb::ProjectDiff&) override { return false; }
    // Reserved; does nothing.
    virtual void Reserved() {}

    void doCommand(UndoContext& diff, bool undo);
    void addProject(const QList<QUuid>& path, const QUuid& projectId, const QUuid& version, bool undo);
    void removeProject(const QList<QUuid>& path, const QUuid& projectId, const QUuid& version, bool undo);

    // Adds the project id of the node and of every node below it.
    static void CollectLinkGroupIds(const q4pb::ProjectStructureNode& node, QSet<QUuid>& ids);
    // The node with the project id, depth first; the top matches a null id.
    static q4pb::ProjectStructureNode* findProjectNode(q4pb::ProjectStructureNode& tree, const QUuid& projectId);

    const q4pb::ProjectStructureNode& GetProjectStructure() const { return projectStructure; }

private:
    q4pb::ProjectStructureNode projectStructure;
};
