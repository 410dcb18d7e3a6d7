/*
 * Keeps an in-memory tree of projects in step with project-structure diffs. Execute and undo share
 * doCommand, which decodes the ids of the payload and acts by its diff type. Adding and removing
 * are inverse operations that look up the parent by project id, so a parent has to be in the tree
 * before its children are added; where it is not found, neither changes the tree.
 */
#include "ProjectStructureCommandHelper.h"

#include <QDebug>

#include <google/protobuf/text_format.h>

#include "GuidHelper.h"
#include "ProjectDiff.pb.h"
#include "ProjectDiff_ProjectStructure.pb.h"

namespace {

QUuid id(const q4pb::Guid& guid) { return GuidHelper::FromProto(guid); }

}  // namespace

void ProjectStructureCommandHelper::KivCommand_Execute(UndoContext& diff, bool)
{
    doCommand(diff, false);
}

void ProjectStructureCommandHelper::KivCommand_Undo(UndoContext& diff, bool)
{
    doCommand(diff, true);
}

q4pb::ProjectStructureNode* ProjectStructureCommandHelper::findProjectNode(q4pb::ProjectStructureNode& tree,
                                                                           const QUuid& projectId)
{
    // The pointer returned leads into the tree itself: a write through it changes the tree, and it
    // must not be used once that node is removed.
    if (id(tree.project_id()) == projectId)
        return &tree;
    for (q4pb::ProjectStructureNode& child : *tree.mutable_child())
        if (q4pb::ProjectStructureNode* found = findProjectNode(child, projectId))
            return found;
    return nullptr;
}

void ProjectStructureCommandHelper::doCommand(UndoContext& record, bool undo)
{
    const q4pb::ProjectDiff_ProjectStructure& payload = record.diff.project_diff_project_structure();
    const QUuid projectId = id(payload.id());
    const QUuid version = id(payload.version());
    QList<QUuid> path;
    for (const q4pb::Guid& element : payload.path())
        path << id(element);

    // An unset type counts as 0 here instead of the default that the generated getter would
    // return.
    switch (payload.has_diff_type() ? payload.diff_type() : 0) {
    case q4pb::ProjectDiff_ProjectStructure::ADD_PROJECT:
        if (undo)
            removeProject(path, projectId, version, false);
        else
            addProject(path, projectId, version, false);
        return;
    case q4pb::ProjectDiff_ProjectStructure::REMOVE_PROJECT:
        removeProject(path, projectId, version, undo);
        return;
    case q4pb::ProjectDiff_ProjectStructure::UPDATE_VERSION:
        // The payload carries the version before the update and the one after it, so undo needs
        // nothing but the diff.
        if (q4pb::ProjectStructureNode* node = findProjectNode(projectStructure, projectId))
            GuidHelper::ToProto(undo ? version : id(payload.update_version()), node->mutable_project_version());
        return;
    default: {
        std::string text;
        google::protobuf::TextFormat::PrintToString(payload, &text);
        qWarning() << QString(QStringLiteral("ProjectStructureCommandHelper::doCommand()  Unexpected diff type: ") +
                              QString::fromStdString(text));
    }
    }
}

// A diff without a path names no parent and changes nothing.
void ProjectStructureCommandHelper::addProject(const QList<QUuid>& path, const QUuid& projectId,
                                               const QUuid& version, bool undo)
{
    if (undo)
        return removeProject(path, projectId, version, false);
    // A project already anywhere in the tree is not added again and keeps its version, so
    // repeating an add changes nothing.
    if (path.isEmpty() || findProjectNode(projectStructure, projectId))
        return;
    // The last path element is the direct parent; the elements before it are not consulted.
    q4pb::ProjectStructureNode* parent = findProjectNode(projectStructure, path.last());
    if (!parent)
        return;
    q4pb::ProjectStructureNode* added = parent->add_child();
    GuidHelper::ToProto(projectId, added->mutable_project_id());
    GuidHelper::ToProto(version, added->mutable_project_version());
}

void ProjectStructureCommandHelper::removeProject(const QList<QUuid>& path, const QUuid& projectId,
                                                  const QUuid& version, bool undo)
{
    if (undo)
        return addProject(path, projectId, version, false);
    q4pb::ProjectStructureNode* parent = path.isEmpty() ? nullptr : findProjectNode(projectStructure, path.last());
    if (!parent)
        return;
    // Swap moves a kept child with its whole subtree instead of copying it, and the siblings keep
    // their order. The removed child stays in the old list, which ends up in kept and is freed
    // with it.
    google::protobuf::RepeatedPtrField<q4pb::ProjectStructureNode> kept;
    for (q4pb::ProjectStructureNode& child : *parent->mutable_child())
        if (id(child.project_id()) != projectId)
            kept.Add()->Swap(&child);
    parent->mutable_child()->Swap(&kept);
}

void ProjectStructureCommandHelper::CollectLinkGroupIds(const q4pb::ProjectStructureNode& node, QSet<QUuid>& ids)
{
    ids.insert(id(node.project_id()));
    for (const q4pb::ProjectStructureNode& child : node.child())
        CollectLinkGroupIds(child, ids);
}
