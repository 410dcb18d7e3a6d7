#pragma once

// The offline cache in the master database: the last answers a sign-in
// server gave about a user (credentials, the user record, the projects the
// user may open, the user's teams), each a serialized message under a
// caller-chosen key and a type tag, so that a client can work without the
// server. The tables are made by the add operations.
//
// Credentials carry a password and a bearer token: they are stored only as
// bytes protected for the current platform user (Platform/UserDataProtection)
// and bound to their row's key and type, and a blob that does not unprotect
// there (changed, another user's, copied from another row) fails its load;
// it is never read as plain bytes. Credentials stored in the earlier format,
// which bound them to no row, count as absent (load and contains) until the
// next online sign-in stores them again. No operation logs or returns a
// credential value.

#include <QList>
#include <QString>
#include <QUuid>

#include "PersistenceManagerResult.h"

namespace google::protobuf {
class MessageLite;
}

namespace q4pb {
class ProjectInfo;
class User;
class UserCredentials;
}  // namespace q4pb

class HQOfflinePersistence {
public:
    // No row: success, the message as it was.
    virtual PersistenceManagerResult LoadOfflineUserCredentialsResponse(const QString& key,
                                                                        q4pb::UserCredentials& credentials) = 0;
    // Every stored project information that parses complete (appended).
    virtual PersistenceManagerResult LoadOfflineProjectInfoResponse(QList<q4pb::ProjectInfo>& projects) = 0;
    virtual PersistenceManagerResult LoadOfflineUserResponse(const QString& key, q4pb::User& user) = 0;
    virtual PersistenceManagerResult AddOfflineUserCredentials(const QString& key,
                                                               const q4pb::UserCredentials& credentials) = 0;
    virtual PersistenceManagerResult AddOfflineUser(const QString& key, const q4pb::User& user) = 0;
    virtual PersistenceManagerResult AddOfflineProjectInfo(const QString& key, const q4pb::ProjectInfo& project) = 0;
    virtual PersistenceManagerResult AddOfflineTeam(const QUuid& teamId, const QString& name, const QUuid& userId,
                                                    const google::protobuf::MessageLite& team) = 0;
    // Success when the key has a row of the type; "Unknown Error" when not.
    virtual PersistenceManagerResult ContainsOfflineUser(const QString& key) = 0;
    virtual PersistenceManagerResult ContainsOfflineUserCredentials(const QString& key) = 0;
    virtual PersistenceManagerResult ContainsOfflineProjectInfo(const QString& key) = 0;

protected:
    ~HQOfflinePersistence() = default;
};
