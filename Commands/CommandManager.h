#pragma once

// Replays the stored history of a project onto the helpers' in-memory state
// and undoes it. Owns one helper per project-diff domain and hands every
// diff to the helper of its kiv_command_callback value; restores the
// helpers' snapshots before a replay so that only later versions are run.
// Borrows the persistence manager (it must outlive the manager) and keeps a
// copy of the signed-in user. Runs on the caller's thread and takes no lock.

#include <list>
#include <map>
#include <memory>
#include <vector>

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include "UndoRedoItemKey.h"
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

    // The undo/redo cache: items a helper computes while running a diff and
    // needs again to undo or redo it. Three tiers, tried in this order: a
    // memory cache bounded by serialized size (least recently used goes
    // first), one file per item in the user's private undo folder, and the
    // junk drawer of the current project's database.
    static constexpr qint64 kUndoRedoCacheCapacity = 8388608;

    // Fills message with the item; false when no tier holds a readable copy
    // of the message's type.
    bool GetUndoRedoItem(const UndoRedoItemKey& key, google::protobuf::Message& message);
    // Keeps a copy in memory and, with writeFile, in the item's file.
    // False when the file could not be written or, without writeFile, when
    // the item is too large for memory.
    bool SetUndoRedoItem(const UndoRedoItemKey& key, const google::protobuf::Message& message, bool writeFile);
    // Stores the item (from memory, else its file) in the current project's
    // junk drawer. False when it is in neither place, when there is no
    // current project or when the store fails.
    bool PersistUndoRedoItems(const UndoRedoItemKey& key);
    // Drops the memory copies and files of every recorded key of the diff;
    // the junk-drawer rows stay.
    void ClearUndoRedoItems(const QUuid& diffId);
    // Where the item's file lives (whether or not the folder is usable).
    static QString UndoRedoFilePath(const UndoRedoItemKey& key);
    // The private undo folder of this user under the temporary folder.
    static QString UndoRedoFolderPath();
    // Whether path is a real directory (not a link) owned by uid with mode
    // 0700 exactly.
    static bool IsPrivateUndoFolder(const QString& path, uint uid);

    // What the cache holds, for inspection.
    qint64 UndoRedoMemoryBytes() const { return memoryTotal; }
    bool UndoRedoItemInMemory(const UndoRedoItemKey& key) const { return memoryIndex.contains(key.CacheText()); }
    const QList<UndoRedoItemKey>& UndoRedoKeys() const { return undoRedoKeys; }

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

    struct CachedItem {
        QString text;
        std::unique_ptr<google::protobuf::Message> message;
        qint64 cost;
    };
    // The entry under the text, made the most recently used; null if absent.
    CachedItem* touchMemory(const QString& text);
    void dropMemory(const QString& text);
    // The undo folder, made when missing; empty (after one warning per
    // manager) when it is not this user's private folder.
    QString usableUndoFolder();
    bool writeUndoFile(const UndoRedoItemKey& key, const google::protobuf::Message& message);
    // The payload of the item's file when it holds a sound copy of a message
    // of the type expected (any type when null); a damaged or foreign file
    // is removed.
    bool readUndoFile(const UndoRedoItemKey& key, const std::string* expectedType, std::string& payload);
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

    // Front: most recently used.
    std::list<CachedItem> memoryItems;
    QHash<QString, std::list<CachedItem>::iterator> memoryIndex;
    qint64 memoryTotal = 0;
    QList<UndoRedoItemKey> undoRedoKeys;
    bool warnedUndoFolder = false;
};
