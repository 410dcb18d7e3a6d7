#pragma once

// Replays the stored history of a project onto the helpers' in-memory state
// and undoes it. Owns one helper per project-diff domain and hands every
// diff to the helper of its kiv_command_callback value; restores the
// helpers' snapshots before a replay so that only later versions are run.
// Borrows the persistence manager (it must outlive the manager) and keeps a
// copy of the signed-in user. Runs on the caller's thread and takes no lock.

#include <map>
#include <memory>
#include <vector>

#include <QList>
#include <QObject>
#include <QUuid>

#include "User.h"

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google
namespace q4pb {
class Project;
class ProjectDiff;
}  // namespace q4pb

class AbstractCommandHelper;
class LinkCommandHelper;
class PersistenceManager;

class CommandManager : public QObject {
    Q_OBJECT

public:
    CommandManager(PersistenceManager* persistenceManager, const User& user);
    ~CommandManager() override;

    // Replays the project's versions up to its own, after the restored
    // snapshot when there is one. Up to and including catchUpVersion only
    // tag, scene-graph, document and pulse diffs run (a null catchUpVersion
    // runs every kind from the start); a filtered replay runs only diffs
    // whose helper applies in one.
    virtual void ApplyProjectDiffs(const q4pb::Project& project, const QUuid& catchUpVersion, bool filteredReplay);
    // Undoes the diffs of every version after stopVersion, newest first,
    // appending the id of each undone diff to unappliedDiffIds when given.
    virtual void UnapplyProjectDiffs(const q4pb::Project& project, const QUuid& stopVersion,
                                     bool skipProjectGroupDiffs, QList<QUuid>* unappliedDiffIds);
    // The helper of the diff's domain, or null.
    virtual AbstractCommandHelper* GetCommandHelper(const q4pb::ProjectDiff& diff);
    virtual void LogWarning(const QString& text);
    virtual void LogError(const QString& text);

    // Runs one diff forwards or backwards; context is handed to the helper.
    void ExecuteProjectDiff(const q4pb::ProjectDiff& diff, bool undo, QObject* context);
    // Replaces the message kept under the id by a copy of the one given.
    void StoreUndoMessage(const QUuid& id, const google::protobuf::Message& message);
    // The message kept under the id, or null.
    const google::protobuf::Message* GetUndoMessage(const QUuid& id) const;
    LinkCommandHelper* GetLinkCommandHelper() const { return linkHelper; }

    // The cached undo/redo items of a diff. Nothing is cached yet, so there
    // is nothing to clear.
    void ClearUndoRedoItems(const QUuid&) {}

    PersistenceManager* GetPersistenceManager() const { return persistenceManager; }
    const User& GetUser() const { return user; }
    QUuid GetApplyingProjectId() const { return applyingProjectId; }
    QUuid GetApplyingProjectVersion() const { return applyingProjectVersion; }
    QUuid GetCurrentProjectId() const { return currentProjectId; }

signals:
    void signal_ProjectVersionDiffsApplied(QUuid projectId, QUuid projectVersion);
    void signal_ClearedInvalidSnapshots(QUuid projectId);

public slots:
    void SetCurrentProjectId(QUuid id);

private:
    std::vector<AbstractCommandHelper*> SelectSnapshotHelpers(const q4pb::Project& project) const;
    AbstractCommandHelper* helperFor(int callbackValue) const;

    PersistenceManager* persistenceManager;
    User user;
    // Owned, in the order of construction (and of deletion); each row of
    // the dispatch table points into it.
    std::vector<AbstractCommandHelper*> helpers;
    std::map<int, AbstractCommandHelper*> dispatch;
    LinkCommandHelper* linkHelper = nullptr;
    QUuid applyingProjectId;
    QUuid applyingProjectVersion;
    std::map<QUuid, std::unique_ptr<google::protobuf::Message>> undoMessages;
    QUuid currentProjectId;
};
