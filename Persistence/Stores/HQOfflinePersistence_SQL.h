#pragma once

#include <QByteArray>

#include "HQOfflinePersistence.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"

class QSqlDatabase;
class User;

class HQOfflinePersistence_SQL : public HQOfflinePersistence, public PersistenceManagerModule_SQL {
public:
    explicit HQOfflinePersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    // Keeps what the desktop application answered about the signed-in user
    // as the "User" row under the user id's braced text, where the offline
    // sign-in finds the user's flags.
    static PersistenceManagerResult StoreSessionUser(PersistenceManager_SQL& manager, const User& user);

    PersistenceManagerResult LoadOfflineUserCredentialsResponse(const QString& key,
                                                                q4pb::UserCredentials& credentials) override;
    PersistenceManagerResult LoadOfflineProjectInfoResponse(QList<q4pb::ProjectInfo>& projects) override;
    PersistenceManagerResult LoadOfflineUserResponse(const QString& key, q4pb::User& user) override;
    PersistenceManagerResult AddOfflineUserCredentials(const QString& key,
                                                       const q4pb::UserCredentials& credentials) override;
    PersistenceManagerResult AddOfflineUser(const QString& key, const q4pb::User& user) override;
    PersistenceManagerResult AddOfflineProjectInfo(const QString& key, const q4pb::ProjectInfo& project) override;
    PersistenceManagerResult AddOfflineTeam(const QUuid& teamId, const QString& name, const QUuid& userId,
                                            const google::protobuf::MessageLite& team) override;
    PersistenceManagerResult ContainsOfflineUser(const QString& key) override;
    PersistenceManagerResult ContainsOfflineUserCredentials(const QString& key) override;
    PersistenceManagerResult ContainsOfflineProjectInfo(const QString& key) override;

private:
    // REPLACE of one OfflineCache row (the table made first); `stored` is
    // what goes into protobuf_bytes, `serializedSize` into byte_size.
    PersistenceManagerResult add(const char* operation, const QString& key, const char* type, const QByteArray& stored,
                                 int serializedSize);
    // The first row's blob of (key, type); `present` false when none.
    PersistenceManagerResult loadBlob(const char* operation, const QString& key, const char* type, QByteArray& blob,
                                      bool& present);
    PersistenceManagerResult contains(const QString& key, const char* type);
};
