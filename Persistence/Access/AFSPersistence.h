#pragma once

// The archive-file sync module's interface: per user and project the sync
// configuration (the row with the null project holds the user's defaults),
// per project and file what is known of the local copy, and the heads and
// commands of the archive-file streams, all in the firm directory database
// of the firm named in each call. The persistence manager creates the
// module (PersistenceModuleKind::AFS) and hands it out with
// GetAFSPersistence.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class AFSConfig;
class StreamHeadCommand;
}  // namespace q4pb

class AFSPersistence {
public:
    // Archive-file stream commands and heads.
    virtual PersistenceManagerResult StoreAFSStreamHeadCommand(const q4pb::StreamHeadCommand& command,
                                                               const QUuid& firmId) = 0;
    virtual bool HasAFSStreamHeadCommands(const QUuid& streamId, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult LoadAFSStreamHeadCommand(const QUuid& publishId, int seqNum,
                                                              const QUuid& firmId,
                                                              q4pb::StreamHeadCommand& command) = 0;
    virtual PersistenceManagerResult GetAFSStreamHeadCommandPublishIds(const QUuid& firmId, const QUuid& streamId,
                                                                       QList<QUuid>& publishIds) = 0;
    // Every row of the publish.
    virtual PersistenceManagerResult DeleteProvisionalStreamHeadCommand(const QUuid& publishId,
                                                                        const QUuid& firmId) = 0;
    virtual PersistenceManagerResult SetAFSStreamHead(const QUuid& streamId, const QUuid& version,
                                                      const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetAFSStreamHead(const QUuid& streamId, QUuid& version, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult DeleteAFSStreamHead(const QUuid& streamId, const QUuid& firmId) = 0;

    // Sync configurations. The setters change an existing row only.
    virtual PersistenceManagerResult LoadAFSConfig(const QUuid& userId, const QUuid& projectId, const QUuid& firmId,
                                                   q4pb::AFSConfig& config) = 0;
    virtual PersistenceManagerResult StoreAFSConfig(const QUuid& userId, const QUuid& projectId, const QUuid& firmId,
                                                    const q4pb::AFSConfig& config) = 0;
    virtual bool ContainsAFSConfig(const QUuid& userId, const QUuid& projectId, const QUuid& firmId) = 0;
    // Copies the user's defaults to the project.
    virtual PersistenceManagerResult StoreAFSConfig(const QUuid& userId, const QUuid& projectId,
                                                    const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetAFSPath(const QUuid& userId, const QUuid& projectId, QString& path,
                                                const QUuid& firmId) = 0;
    virtual PersistenceManagerResult SetAFSPath(const QUuid& userId, const QUuid& projectId, const QString& path,
                                                const QUuid& firmId) = 0;
    virtual PersistenceManagerResult SetAFSPath(const QUuid& userId, const QString& path, const QUuid& firmId) = 0;
    virtual bool GetAFSSync(const QUuid& userId, const QUuid& projectId, const QUuid& firmId) = 0;
    // True without a row and on a failed read: an unknown copy is read-only.
    virtual bool GetAFSReadOnly(const QUuid& userId, const QUuid& projectId, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult SetAFSSync(const QUuid& userId, bool sync, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult SetAFSSync(const QUuid& userId, const QUuid& projectId, bool sync,
                                                const QUuid& firmId) = 0;
    virtual PersistenceManagerResult SetAFSReadOnly(const QUuid& userId, bool readOnly, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult SetAFSReadOnly(const QUuid& userId, const QUuid& projectId, bool readOnly,
                                                    const QUuid& firmId) = 0;
    virtual PersistenceManagerResult SetAFSConfigBytes(const QUuid& userId, const QUuid& projectId,
                                                       const q4pb::AFSConfig& config, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetSelectiveSyncSet(const QUuid& userId, const QUuid& projectId,
                                                         q4pb::AFSConfig& config, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetSelectiveSyncSetVersion(const QUuid& userId, const QUuid& projectId,
                                                                QUuid& version, const QUuid& firmId) = 0;

    // Archive files held locally.
    virtual PersistenceManagerResult LoadArchiveFileData(quint32& size, QDateTime& lastModified,
                                                         const QUuid& fileId, QUuid& fileVersion,
                                                         const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult StoreArchiveFileData(qint32 size, const QDateTime& lastModified,
                                                          const QUuid& fileId, const QUuid& fileVersion,
                                                          const QUuid& projectId, const User& user) = 0;
    virtual PersistenceManagerResult DeleteArchiveFileData(const QUuid& projectId, const QUuid& firmId) = 0;

protected:
    // The manager deletes modules through their SQL base.
    ~AFSPersistence() = default;
};
