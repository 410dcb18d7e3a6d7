#pragma once

// The stream module over the StreamHeadCommand and StreamHead tables of each
// firm directory database. A command moves one stream's head from its
// from_version to its to_version; a publish is the commands sharing a
// publish id (the to_version when the message has none). A command is
// stored provisional while its publish is under way, or confirmed; it
// becomes executable when its from_version is the stream's head (or the
// null id for a stream's first command), and executing it moves the head,
// marks it executed and clears the publish-pending mark of the new project
// version. Stateless: every call runs on the caller's connection.

#include <initializer_list>

#include <QString>
#include <QVariant>

#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "StreamPersistence.h"

class QSqlQuery;

class StreamPersistence_SQL : public StreamPersistence, public PersistenceManagerModule_SQL {
public:
    explicit StreamPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    // The collection of following commands stops past this many serialized
    // bytes or at this many commands in the out list.
    static constexpr qint64 kFollowingByteLimit = 157286400;
    static constexpr int kFollowingCountLimit = 5000;

    PersistenceManagerResult GetStreamHead(const QUuid& streamId, const QUuid& firmId, QUuid& version) override;
    PersistenceManagerResult LoadProvisionalStreamHeadCommands(PersistenceManagerResult& result, const QUuid& firmId,
                                                               Commands& commands, const QUuid& streamId) override;
    // The single store writes the row, drops the publish's other provisional
    // rows, marks the version publish-pending (provisional) and moves the
    // head (executed) in one savepoint: row and head change together.
    PersistenceManagerResult StoreStreamHeadCommand(const q4pb::StreamHeadCommand& command, const QUuid& firmId,
                                                    bool executed, bool provisional) override;
    PersistenceManagerResult StoreStreamHeadCommand(const Commands& commands, const QUuid& firmId, bool executed,
                                                    bool provisional) override;
    PersistenceManagerResult LoadStreamHeadCommandsFrom(const QUuid& firmId, const QUuid& streamId,
                                                        const QUuid& fromVersion, const QUuid& toVersion,
                                                        Commands& commands) override;
    PersistenceManagerResult LoadStreamHeadCommandsFrom(const QUuid& firmId, const QUuid& streamId,
                                                        const QUuid& fromVersion, Commands& commands) override;
    PersistenceManagerResult LoadStreamHeadCommand(const QUuid& commandId, int seqNum, const QUuid& firmId,
                                                   q4pb::StreamHeadCommand& command) override;
    PersistenceManagerResult LoadStreamHeadCommandsTo(const QUuid& firmId, const QUuid& streamId,
                                                      const QUuid& toVersion, Commands& commands) override;
    PersistenceManagerResult LoadStreamHeadCommandChunks(const QUuid& firmId, const QUuid& streamId,
                                                         const QUuid& commandId, Commands& commands) override;
    PersistenceManagerResult LoadStreamHeadCommandsForStream(const QUuid& firmId, const QUuid& streamId,
                                                             Commands& commands) override;
    PersistenceManagerResult GetExecutableStreamHeadCommandIds(const QUuid& firmId, QList<QUuid>& ids) override;
    PersistenceManagerResult GetLastConfirmedVersion(const QUuid& firmId, const QUuid& streamId,
                                                     QUuid& version) override;
    PersistenceManagerResult LoadUnexecutedStreamHeadCommands(const QUuid& firmId, Commands& commands) override;
    PersistenceManagerResult GetStreamsWithUnexecutedCommands(const QUuid& firmId, QList<QUuid>& ids) override;
    PersistenceManagerResult GetNextStreamHeadCommandId(const QUuid& firmId, const QUuid& streamId,
                                                        const QUuid& commandId, QUuid& nextId) override;
    bool IsStreamHeadCommandExecuted(const q4pb::StreamHeadCommand& command, const User& user) override;
    bool IsStreamHeadCommandProvisional(const QUuid& commandId, const QUuid& firmId) override;
    bool StreamHasUnexecutedStreamHeadCommands(const User& user, const QUuid& streamId, int unused,
                                               bool provisional) override;
    bool StreamHasExecutedStreamHeadCommand(const User& user, const QUuid& streamId,
                                            const QUuid& publishIdOrVersion) override;
    PersistenceManagerResult GetPublishIdForVersion(const QUuid& streamId, const QUuid& toVersion, QUuid& publishId,
                                                    const QUuid& firmId) override;
    PersistenceManagerResult GetToVersionForPublishId(const QUuid& streamId, const QUuid& publishId,
                                                      QUuid& toVersion, const QUuid& firmId) override;
    PersistenceManagerResult GetProvisionalToVersions(const QUuid& firmId, const QUuid& streamId,
                                                      QList<QUuid>& versions) override;
    PersistenceManagerResult DeleteProvisionalStreamHeadCommand(const QUuid& keptCommandId, const QUuid& publishId,
                                                                const QUuid& firmId) override;
    PersistenceManagerResult MarkStreamHeadCommandExecuted(const QUuid& commandId, const User& user) override;
    PersistenceManagerResult GetExecutedVersionChain(const QUuid& streamId, const User& user,
                                                     QList<QUuid>& versions) override;
    PersistenceManagerResult ExecuteStreamHeadCommand(const QUuid& firmId, const QUuid& streamId, const QUuid& head,
                                                      Commands& following, const QList<QUuid>& executedIds,
                                                      const QList<QUuid>& publishedVersions) override;
    PersistenceManagerResult ExecuteStreamHeadCommand(const QUuid& firmId, const QUuid& commandId,
                                                      const QUuid& streamId, const QUuid& head,
                                                      Commands& following) override;
    PersistenceManagerResult GetStreamHeadCommandCount(const QUuid& firmId, const QUuid& streamId,
                                                       int& count) override;
    PersistenceManagerResult SetStreamHead(const QUuid& streamId, const QUuid& version, const QUuid& firmId) override;
    PersistenceManagerResult GetStreamHeadList(const QUuid& firmId, QList<QPair<QUuid, QUuid>>& heads) override;
    PersistenceManagerResult DeleteStreamHead(const QUuid& firmId, const QUuid& streamId) override;
    PersistenceManagerResult DeleteAllStreamHeads(const QUuid& firmId) override;
    PersistenceManagerResult DeleteStreamHeadCommandsForStream(const QUuid& firmId, const QUuid& streamId) override;
    PersistenceManagerResult DeleteAllStreamHeadCommands(const QUuid& firmId) override;
    bool GetProjectPublishPending(const QUuid& projectId, const QUuid& version, const QUuid& firmId) override;
    PersistenceManagerResult SetProjectPublishPending(const QUuid& projectId, const QUuid& version,
                                                      const QUuid& firmId, bool pending) override;

private:
    // Runs `sql` with `values` on the firm's connection and appends every
    // row (id, protobuf_bytes) as a command; `suffix` follows the error text.
    PersistenceManagerResult loadCommands(const QUuid& firmId, const QString& sql,
                                          std::initializer_list<QVariant> values, const QString& suffix,
                                          Commands& commands, bool checkOpen = true);
    PersistenceManagerResult runOnFirm(const QUuid& firmId, const QString& sql,
                                       std::initializer_list<QVariant> values, const QString& prefix = QString());
    // Whether the statement returns a row; false with `line` and the error
    // text on standard output when it fails.
    bool returnsRow(const QUuid& firmId, const QString& sql, std::initializer_list<QVariant> values,
                    const char* line);
    // The flag column of the command's last row; false without a row, or
    // with `line` and the error text on standard output when the statement
    // fails.
    bool lastFlag(const QUuid& firmId, const char* column, const QString& commandId, const char* line);
    // Appends the ids of column 0 of every row.
    PersistenceManagerResult loadIds(const QUuid& firmId, const QString& sql, std::initializer_list<QVariant> values,
                                     QList<QUuid>& ids);
    // Both execution forms: one step of following commands, or steps
    // within the limits.
    PersistenceManagerResult executeHead(const QUuid& firmId, const QUuid& streamId, const QUuid& head,
                                         Commands& following, const QList<QUuid>& executedIds,
                                         const QList<QUuid>& publishedVersions, bool oneStep);
    // Appends the commands that follow `head`, step by step, within the
    // limits (or all of one step when `oneStep`).
    PersistenceManagerResult collectFollowing(QSqlQuery& query, const QUuid& streamId, const QUuid& head,
                                              Commands& following, bool oneStep);
};
