#pragma once

// The interface of every command helper: the operations through which the
// command manager runs a project diff of the helper's domain forwards or
// backwards, asks what kind of diff it is, and restores the helper's stored
// snapshot. The order of the operations is fixed.

#include <QList>
#include <QByteArray>
#include <QString>
#include <QUuid>

namespace q4pb {
class ProjectDiff;
}

class CommandManager;
class UndoContext;

class KivCommandCallback {
public:
    virtual void KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager) = 0;
    virtual void KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager) = 0;
    // A new context holding a copy of the diff; the caller owns it.
    virtual UndoContext* MakeUndoContext(const q4pb::ProjectDiff& diff) = 0;
    virtual CommandManager* GetCommandManager() = 0;
    virtual bool ReservedQuery() = 0;
    // True: the diff's cached undo/redo items are dropped after each run.
    virtual bool ProjectDiffUsesCachedUndoRedoState(const q4pb::ProjectDiff& diff) = 0;
    virtual bool AppliesInFilteredReplay(const q4pb::ProjectDiff& diff) = 0;
    virtual bool IsProjectGroupDiff(const q4pb::ProjectDiff& diff) = 0;
    virtual ~KivCommandCallback() = default;
    virtual QString GetSnapshotAppName() = 0;
    virtual bool IsSnapshotValid(const QUuid& projectId, const QUuid& firmId) = 0;
    // The version of the snapshot restored; null when none was.
    virtual QUuid RestoreFromSnapshot(const QUuid& projectId, const QUuid& firmId) = 0;
    virtual bool CreateSnapshot(const QUuid& projectId, const QUuid& firmId, QList<QByteArray>& blobs) = 0;
    // Gives the diff a new random id and the callback value; answers the id.
    virtual QUuid NewProjectDiff(q4pb::ProjectDiff& diff, int callbackValue) = 0;
    virtual void LogWarning(const QString& text) = 0;
};
