#pragma once

// Runs and undoes scene-graph diffs on the current scene-graph manager's
// scene: node transforms (absolute with an undo message, or relative),
// normals recomputed through the undo/redo cache, and deleted subtrees kept
// as undo messages. Records per project which nodes commands moved and
// deleted, and writes and restores them as the project's scene-graph
// snapshot ("com.q-vex.kiv.scenegraph"). Host thread only.

#include <QHash>
#include <QSet>

#include "AbstractCommandHelper.h"
#include "Matrix4x4.h"
#include "ProjectDiff_SceneGraph.pb.h"

class MeshData;
class SceneGraphNode;
class SceneGraphRootNode;

class SceneGraphCommandHelper : public AbstractCommandHelper {
public:
    using AbstractCommandHelper::AbstractCommandHelper;
    ~SceneGraphCommandHelper() override = default;

    static constexpr const char* kSnapshotAppName = "com.q-vex.kiv.scenegraph";

    // Per project: the last transform a command set per node guid, and the
    // guids deletions named. Process-wide; they only grow, except that an
    // undone deletion takes its guids out again.
    using TransformTable = QHash<QUuid, Matrix4x4>;
    static QHash<QUuid, TransformTable>& CommandTransformTables();
    static QHash<QUuid, QSet<QUuid>>& DeletedNodeSets();

    void KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager) override;
    void KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager) override;
    bool ProjectDiffUsesCachedUndoRedoState(const q4pb::ProjectDiff& diff) override;
    QString GetSnapshotAppName() override { return QString::fromLatin1(kSnapshotAppName); }
    bool IsSnapshotValid(const QUuid& projectId, const QUuid& firmId) override;
    QUuid RestoreFromSnapshot(const QUuid& projectId, const QUuid& firmId) override;
    bool CreateSnapshot(const QUuid& projectId, const QUuid& version, QList<QByteArray>& rows) override;

    // Replaces the mesh's normals and corner normal indices from the list;
    // false (mesh unchanged) when the list does not fit the mesh.
    static bool copyNormalsFromList(const q4pb::PD_CreateNormals::NormalList& list, MeshData& mesh);
    static void copyNormalsToList(const MeshData& mesh, q4pb::PD_CreateNormals::NormalList& list);

private:
    void run(const q4pb::ProjectDiff& diff, bool undo, bool notify);
    ISceneGraphManager* manager() const;
    SceneGraphRootNode* rootNode() const;
    // The project whose tables a diff writes.
    QUuid tableProject() const;
    bool guardPasses(const q4pb::ProjectDiff& diff) const;
    QHash<QUuid, SceneGraphNode*> resolve(const QList<QUuid>& guids) const;
    QList<SceneGraphNode*> resolveList(const QList<QUuid>& guids) const;

    void setObjectTransform(bool undo, const QUuid& diffId, const q4pb::PD_SetObjectTransform& diff, bool notify);
    void applyRelativeTransform(SceneGraphNode* node, const Matrix4x4& m);
    void setNormals(const QUuid& diffId, const QUuid& nodeGuid, bool undo, QSet<QUuid>& processed, bool notify);
    void deleteObjects(const QUuid& diffId, const q4pb::PD_DeleteObjects& diff, bool notify);
    void undoDeleteObjects(const q4pb::PD_DeleteObjects::Undo& undo, bool notify);
    QList<QByteArray> loadRows(const QUuid& projectId, const QUuid& firmId, QUuid& version) const;

    // Set while a snapshot is restored: the project its tables belong to.
    QUuid restoringProject;
};
