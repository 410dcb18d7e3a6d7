#pragma once

// What the command tests share: a capture of Qt's messages, a command
// manager that records every diff its helpers run (and still runs it on the
// real helper), and builders of diffs and link sets.

#include <functional>
#include <map>
#include <memory>

#include <QList>
#include <QPair>
#include <QStringList>
#include <QUuid>

#include "AbstractCommandHelper.h"
#include "CommandManager.h"
#include "GuidHelper.h"
#include "ProjectDiff.pb.h"
#include "ProjectSGLinkSet.pb.h"

namespace CommandsTest {

// Collects Qt's messages (as Qt formats them) while it lives.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    QStringList messages() const;
    // The messages that contain the text.
    QStringList containing(const QString& text) const;
};

class RecordingManager;

// Records (diff id, undo) for each diff it runs, then hands it to the helper
// the manager would have chosen, then calls the manager's hook.
class RecordingHelper : public AbstractCommandHelper {
public:
    RecordingHelper(RecordingManager* manager, AbstractCommandHelper* real);
    void KivCommand_Execute(UndoContext& diff, bool notify) override;
    void KivCommand_Undo(UndoContext& diff, bool notify) override;
    bool ProjectDiffUsesCachedUndoRedoState(const q4pb::ProjectDiff& d) override
    {
        return real->ProjectDiffUsesCachedUndoRedoState(d);
    }
    bool AppliesInFilteredReplay(const q4pb::ProjectDiff& d) override { return real->AppliesInFilteredReplay(d); }
    bool IsProjectGroupDiff(const q4pb::ProjectDiff& d) override { return real->IsProjectGroupDiff(d); }

private:
    RecordingManager* recording;
    AbstractCommandHelper* real;
};

class RecordingManager : public CommandManager {
public:
    using CommandManager::CommandManager;
    AbstractCommandHelper* GetCommandHelper(const q4pb::ProjectDiff& diff) override;
    // The ids of the diffs run, in order, and whether each was undone.
    QList<QPair<QUuid, bool>> runs;
    // Called after each diff has run; may run further diffs.
    std::function<void(const q4pb::ProjectDiff&, bool undo)> onRun;

private:
    std::map<AbstractCommandHelper*, std::unique_ptr<RecordingHelper>> recorders;
};

// A diff with a new id and the callback value.
q4pb::ProjectDiff MakeDiff(int callbackValue, const QString& summary = QString());
q4pb::Guid Guid(const QUuid& id);
q4pb::ProjectSGLink MakeLink(const QUuid& sceneGraphId, const QString& name);
// The tree as text: name[links]{groups}; with `sorted`, siblings in name
// order, so that two trees differing only in sibling order read the same.
QString LinkSetShape(const q4pb::ProjectSGLinkSet& set, bool sorted = false);

}  // namespace CommandsTest
