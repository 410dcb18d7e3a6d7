#pragma once

// The base of every command helper: the default answer of each operation of
// KivCommandCallback but the two that run a diff. A helper belongs to the
// command manager that created it and keeps the process-wide scene-graph
// manager current at that moment (either may outlive nothing: the command
// manager deletes its helpers before it goes).

#include "KivCommandCallback.h"
#include "UndoContext.h"

class ISceneGraphManager;

class AbstractCommandHelper : public KivCommandCallback {
public:
    AbstractCommandHelper(CommandManager* manager, ISceneGraphManager* sceneGraphManager);

    UndoContext* MakeUndoContext(const q4pb::ProjectDiff& diff) override;
    CommandManager* GetCommandManager() override { return manager; }
    bool ReservedQuery() override { return false; }
    bool ProjectDiffUsesCachedUndoRedoState(const q4pb::ProjectDiff&) override { return false; }
    bool AppliesInFilteredReplay(const q4pb::ProjectDiff&) override { return true; }
    bool IsProjectGroupDiff(const q4pb::ProjectDiff&) override { return false; }
    ~AbstractCommandHelper() override = default;
    QString GetSnapshotAppName() override { return QStringLiteral("bogus"); }
    bool IsSnapshotValid(const QUuid&, const QUuid&) override { return true; }
    QUuid RestoreFromSnapshot(const QUuid&, const QUuid&) override { return QUuid(); }
    bool CreateSnapshot(const QUuid&, const QUuid&, QList<QByteArray>&) override { return true; }
    QUuid NewProjectDiff(q4pb::ProjectDiff& diff, int callbackValue) override;
    void LogWarning(const QString& text) override;

protected:
    ISceneGraphManager* sceneGraphManager() const { return sgManager; }

private:
    CommandManager* manager;
    ISceneGraphManager* sgManager;
};
