#pragma once

// The stream module's interface as the other modules use it: the head
// version of each stream and the stream head commands that move heads, in
// the firm directory database of the firm named in each call. The manager
// creates the module through the factory registered for
// PersistenceModuleKind::Stream and hands it out with GetStreamPersistence,
// which answers null in a process without that module; callers then take
// every stream answer as failed.
//
// GetStreamHead and LoadProvisionalStreamHeadCommands are what every stream
// module answers; the other operations have a neutral default (a failure
// naming the operation, or false) that the SQL module overrides. Lists are
// appended to, never cleared, except by GetExecutedVersionChain.

#include <QList>
#include <QPair>
#include <QUuid>

#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class StreamHeadCommand;
}

class StreamPersistence {
public:
    using Commands = QList<q4pb::StreamHeadCommand>;

    // The version the firm directory's StreamHead row names for the stream
    // (a project id or a project group id serves as stream id); the null
    // identifier, and success, when the stream has no row.
    virtual PersistenceManagerResult GetStreamHead(const QUuid& streamId, const QUuid& firmId, QUuid& version) = 0;
    // The stream's provisional head commands that are not executed yet (of
    // every stream for the null id), appended to `commands`; `result`
    // receives the same outcome that is returned.
    virtual PersistenceManagerResult LoadProvisionalStreamHeadCommands(PersistenceManagerResult& result,
                                                                       const QUuid& firmId, Commands& commands,
                                                                       const QUuid& streamId) = 0;

    // --- Storing and loading commands.
    virtual PersistenceManagerResult StoreStreamHeadCommand(const q4pb::StreamHeadCommand& command,
                                                            const QUuid& firmId, bool executed, bool provisional);
    virtual PersistenceManagerResult StoreStreamHeadCommand(const Commands& commands, const QUuid& firmId,
                                                            bool executed, bool provisional);
    virtual PersistenceManagerResult LoadStreamHeadCommandsFrom(const QUuid& firmId, const QUuid& streamId,
                                                                const QUuid& fromVersion, const QUuid& toVersion,
                                                                Commands& commands);
    virtual PersistenceManagerResult LoadStreamHeadCommandsFrom(const QUuid& firmId, const QUuid& streamId,
                                                                const QUuid& fromVersion, Commands& commands);
    virtual PersistenceManagerResult LoadStreamHeadCommand(const QUuid& commandId, int seqNum, const QUuid& firmId,
                                                           q4pb::StreamHeadCommand& command);
    virtual PersistenceManagerResult LoadStreamHeadCommandsTo(const QUuid& firmId, const QUuid& streamId,
                                                              const QUuid& toVersion, Commands& commands);
    virtual PersistenceManagerResult LoadStreamHeadCommandChunks(const QUuid& firmId, const QUuid& streamId,
                                                                 const QUuid& commandId, Commands& commands);
    virtual PersistenceManagerResult LoadStreamHeadCommandsForStream(const QUuid& firmId, const QUuid& streamId,
                                                                     Commands& commands);
    virtual PersistenceManagerResult GetExecutableStreamHeadCommandIds(const QUuid& firmId, QList<QUuid>& ids);
    // The version reached from the null id along the stream's confirmed
    // commands; fails, naming the version, when they run in a cycle.
    virtual PersistenceManagerResult GetLastConfirmedVersion(const QUuid& firmId, const QUuid& streamId,
                                                             QUuid& version);
    virtual PersistenceManagerResult LoadUnexecutedStreamHeadCommands(const QUuid& firmId, Commands& commands);
    virtual PersistenceManagerResult GetStreamsWithUnexecutedCommands(const QUuid& firmId, QList<QUuid>& ids);
    virtual PersistenceManagerResult GetNextStreamHeadCommandId(const QUuid& firmId, const QUuid& streamId,
                                                                const QUuid& commandId, QUuid& nextId);

    // --- Questions (false on any failure).
    virtual bool IsStreamHeadCommandExecuted(const q4pb::StreamHeadCommand& command, const User& user);
    virtual bool IsStreamHeadCommandProvisional(const QUuid& commandId, const QUuid& firmId);
    // `unused` is not read.
    virtual bool StreamHasUnexecutedStreamHeadCommands(const User& user, const QUuid& streamId, int unused,
                                                       bool provisional);
    virtual bool StreamHasExecutedStreamHeadCommand(const User& user, const QUuid& streamId,
                                                    const QUuid& publishIdOrVersion);

    // --- Publishes and versions.
    virtual PersistenceManagerResult GetPublishIdForVersion(const QUuid& streamId, const QUuid& toVersion,
                                                            QUuid& publishId, const QUuid& firmId);
    virtual PersistenceManagerResult GetToVersionForPublishId(const QUuid& streamId, const QUuid& publishId,
                                                              QUuid& toVersion, const QUuid& firmId);
    virtual PersistenceManagerResult GetProvisionalToVersions(const QUuid& firmId, const QUuid& streamId,
                                                              QList<QUuid>& versions);
    virtual PersistenceManagerResult DeleteProvisionalStreamHeadCommand(const QUuid& keptCommandId,
                                                                        const QUuid& publishId, const QUuid& firmId);
    virtual PersistenceManagerResult MarkStreamHeadCommandExecuted(const QUuid& commandId, const User& user);
    virtual PersistenceManagerResult GetExecutedVersionChain(const QUuid& streamId, const User& user,
                                                             QList<QUuid>& versions);

    // --- Execution: moves the head, marks commands executed, clears the
    // publish-pending marks, and collects the commands that follow the new
    // head; all or nothing.
    virtual PersistenceManagerResult ExecuteStreamHeadCommand(const QUuid& firmId, const QUuid& streamId,
                                                              const QUuid& head, Commands& following,
                                                              const QList<QUuid>& executedIds,
                                                              const QList<QUuid>& publishedVersions);
    virtual PersistenceManagerResult ExecuteStreamHeadCommand(const QUuid& firmId, const QUuid& commandId,
                                                              const QUuid& streamId, const QUuid& head,
                                                              Commands& following);
    virtual PersistenceManagerResult GetStreamHeadCommandCount(const QUuid& firmId, const QUuid& streamId,
                                                               int& count);

    // --- Heads.
    virtual PersistenceManagerResult SetStreamHead(const QUuid& streamId, const QUuid& version, const QUuid& firmId);
    virtual PersistenceManagerResult GetStreamHeadList(const QUuid& firmId, QList<QPair<QUuid, QUuid>>& heads);
    virtual PersistenceManagerResult DeleteStreamHead(const QUuid& firmId, const QUuid& streamId);
    virtual PersistenceManagerResult DeleteAllStreamHeads(const QUuid& firmId);
    virtual PersistenceManagerResult DeleteStreamHeadCommandsForStream(const QUuid& firmId, const QUuid& streamId);
    virtual PersistenceManagerResult DeleteAllStreamHeadCommands(const QUuid& firmId);

    // --- The publish-pending mark of a project version (project module).
    virtual bool GetProjectPublishPending(const QUuid& projectId, const QUuid& version, const QUuid& firmId);
    virtual PersistenceManagerResult SetProjectPublishPending(const QUuid& projectId, const QUuid& version,
                                                              const QUuid& firmId, bool pending);

protected:
    // The manager deletes modules through their SQL base.
    ~StreamPersistence() = default;
};
