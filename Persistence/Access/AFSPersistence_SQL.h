#pragma once

// The archive-file sync module over four tables of each firm directory
// database that no creation script makes: AFSConfig, ArchiveFileData,
// AFSStreamHead and AFSStreamHeadCommand, each created (IF NOT EXISTS) by
// the operations that use it. Stateless.

#include <initializer_list>

#include <QByteArray>
#include <QSqlDatabase>
#include <QVariant>

#include "AFSPersistence.h"
#include "DatabaseUse.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "TransactionalDatabase.h"

class AFSPersistence_SQL : public AFSPersistence, public PersistenceManagerModule_SQL {
public:
    explicit AFSPersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    // The creation text of AFSStreamHead, for the schema updater.
    static QByteArray SqlCreateTableAFSStreamHead();
    static PersistenceManagerResult CreateAFSConfigTable(QSqlDatabase& connection);
    static PersistenceManagerResult CreateAFSStreamHeadTable(QSqlDatabase& connection);
    static PersistenceManagerResult CreateAFSStreamHeadCommandTable(QSqlDatabase& connection);

    PersistenceManagerResult StoreAFSStreamHeadCommand(const q4pb::StreamHeadCommand& command,
                                                       const QUuid& firmId) override;
    bool HasAFSStreamHeadCommands(const QUuid& streamId, const QUuid& firmId) override;
    PersistenceManagerResult LoadAFSStreamHeadCommand(const QUuid& publishId, int seqNum, const QUuid& firmId,
                                                      q4pb::StreamHeadCommand& command) override;
    PersistenceManagerResult GetAFSStreamHeadCommandPublishIds(const QUuid& firmId, const QUuid& streamId,
                                                               QList<QUuid>& publishIds) override;
    PersistenceManagerResult DeleteProvisionalStreamHeadCommand(const QUuid& publishId, const QUuid& firmId) override;
    PersistenceManagerResult SetAFSStreamHead(const QUuid& streamId, const QUuid& version,
                                              const QUuid& firmId) override;
    PersistenceManagerResult GetAFSStreamHead(const QUuid& streamId, QUuid& version, const QUuid& firmId) override;
    PersistenceManagerResult DeleteAFSStreamHead(const QUuid& streamId, const QUuid& firmId) override;
    PersistenceManagerResult LoadAFSConfig(const QUuid& userId, const QUuid& projectId, const QUuid& firmId,
                                           q4pb::AFSConfig& config) override;
    PersistenceManagerResult StoreAFSConfig(const QUuid& userId, const QUuid& projectId, const QUuid& firmId,
                                            const q4pb::AFSConfig& config) override;
    bool ContainsAFSConfig(const QUuid& userId, const QUuid& projectId, const QUuid& firmId) override;
    PersistenceManagerResult StoreAFSConfig(const QUuid& userId, const QUuid& projectId, const QUuid& firmId) override;
    PersistenceManagerResult GetAFSPath(const QUuid& userId, const QUuid& projectId, QString& path,
                                        const QUuid& firmId) override;
    PersistenceManagerResult SetAFSPath(const QUuid& userId, const QUuid& projectId, const QString& path,
                                        const QUuid& firmId) override;
    PersistenceManagerResult SetAFSPath(const QUuid& userId, const QString& path, const QUuid& firmId) override;
    bool GetAFSSync(const QUuid& userId, const QUuid& projectId, const QUuid& firmId) override;
    bool GetAFSReadOnly(const QUuid& userId, const QUuid& projectId, const QUuid& firmId) override;
    PersistenceManagerResult SetAFSSync(const QUuid& userId, bool sync, const QUuid& firmId) override;
    PersistenceManagerResult SetAFSSync(const QUuid& userId, const QUuid& projectId, bool sync,
                                        const QUuid& firmId) override;
    PersistenceManagerResult SetAFSReadOnly(const QUuid& userId, bool readOnly, const QUuid& firmId) override;
    PersistenceManagerResult SetAFSReadOnly(const QUuid& userId, const QUuid& projectId, bool readOnly,
                                            const QUuid& firmId) override;
    PersistenceManagerResult SetAFSConfigBytes(const QUuid& userId, const QUuid& projectId,
                                               const q4pb::AFSConfig& config, const QUuid& firmId) override;
    PersistenceManagerResult GetSelectiveSyncSet(const QUuid& userId, const QUuid& projectId, q4pb::AFSConfig& config,
                                                 const QUuid& firmId) override;
    PersistenceManagerResult GetSelectiveSyncSetVersion(const QUuid& userId, const QUuid& projectId, QUuid& version,
                                                        const QUuid& firmId) override;
    PersistenceManagerResult LoadArchiveFileData(quint32& size, QDateTime& lastModified, const QUuid& fileId,
                                                 QUuid& fileVersion, const QUuid& projectId,
                                                 const User& user) override;
    PersistenceManagerResult StoreArchiveFileData(qint32 size, const QDateTime& lastModified, const QUuid& fileId,
                                                  const QUuid& fileVersion, const QUuid& projectId,
                                                  const User& user) override;
    PersistenceManagerResult DeleteArchiveFileData(const QUuid& projectId, const QUuid& firmId) override;

private:
    // The firm's connection opened for `use`, with the table made when
    // `create` is set; false with `failure` set when either step fails. A
    // read of a firm the cache does not hold has nothing to find: false
    // with `failure` a success.
    bool openWithTable(const QUuid& firmId, DatabaseUse use, PersistenceManagerResult (*create)(QSqlDatabase&),
                       TransactionalDatabase& firm, PersistenceManagerResult& failure);
    // One writing statement on the firm's connection (the firm's directory
    // made when missing) after the table's creation statement (when
    // `create` is set); the failure text is `prefix` and the statement's
    // error text.
    PersistenceManagerResult run(const QUuid& firmId, PersistenceManagerResult (*create)(QSqlDatabase&),
                                 const QString& sql, std::initializer_list<QVariant> values,
                                 const QString& prefix = QString());
    // The first-row flag of a configuration column; `fallback` without a
    // row or on a failure.
    bool configFlag(const QUuid& userId, const QUuid& projectId, const QUuid& firmId, const char* column,
                    bool fallback);
    // The configuration blob of (user, project), parsed into `config` when
    // there is a row (`found`); a failed statement fails with
    // `statementFailure` (the error text when empty).
    PersistenceManagerResult readConfig(const QUuid& userId, const QUuid& projectId, const QUuid& firmId,
                                        const QString& statementFailure, q4pb::AFSConfig& config, bool& found);
};
