/*
 * Keeps sign-in sessions in the master database and resolves typed credentials to a user.
 * Statements that return no rows go through run(), and loads of a single session go through
 * loadOne(); both open the master anew on each call. FindSessionUser() builds on the hash lookup
 * and then compares the match with the Users table and the offline cache. It fills the caller's
 * user only after the last of these checks has passed.
 */
#include "SessionInfoPersistence_SQL.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include "BlobStore.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "HQOfflinePersistence.h"
#include "ModuleSqlHelpers.h"
#include "PersistenceManager_SQL.h"
#include "SessionInfo.pb.h"
#include "User.h"
#include "User.pb.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Text;

namespace {

// Used to name the table when a damaged row is reported; the SQL statements spell the name out
// themselves.
const QLatin1String kSessionTable("SessionInfo");

}  // namespace

PersistenceModule SessionInfoPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<SessionInfoPersistence>(new SessionInfoPersistence_SQL(manager));
}

// For statements without result rows. The values must stand in the order of the placeholders in
// the statement. The number of rows changed is not reported, so an update or delete that matches
// nothing still succeeds.
PersistenceManagerResult SessionInfoPersistence_SQL::run(const QString& statement,
                                                         std::initializer_list<QVariant> values)
{
    const TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    QSqlQuery query(master.database);
    if (!ModuleSql::Run(query, statement, values))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult SessionInfoPersistence_SQL::StoreSessionInfo(const QUuid& sessionId, int32_t credentialHash,
                                                                      const q4pb::SessionInfo& info, const User& user)
{
    if (!info.IsInitialized())
        return BlobStore::CheckInitialized(info);
    // Stored as ISO 8601 text because LoadLatestSessionInfoForUser() sorts on this column. Text
    // order equals time order only while all rows use the same format and time zone.
    const QString startTime = DateTimeHelper::ToISO8601String(DateTimeHelper::Convert(info.start_time()));
    // REPLACE removes a row with the same key and inserts a new one, so columns not named here
    // fall back to their defaults instead of keeping their old values.
    return run(
        QStringLiteral("REPLACE INTO SessionInfo (id, user_id, firm_id, credential_hash, start_time, "
                       "protobuf_bytes) VALUES (:id, :user_id, :firm_id, :credential_hash, :start_time, "
                       ":protobuf_bytes)"),
        {Text(sessionId), Text(user.userId), Text(user.firmId), credentialHash, startTime, BlobStore::Serialize(info)});
}

PersistenceManagerResult SessionInfoPersistence_SQL::ReplaceCredentialHash(int32_t oldHash, int32_t newHash)
{
    // The new hash comes first because its placeholder does. Both are plain integers, so swapping
    // them would compile and search for the wrong rows.
    return run(QStringLiteral("UPDATE SessionInfo SET credential_hash = :new_credential_hash WHERE credential_hash = "
                              ":old_credential_hash"),
               {newHash, oldHash});
}

// The statement must select id and protobuf_bytes in this order and have one placeholder, which
// takes the key. The message is parsed only after exactly one row was found.
PersistenceManagerResult SessionInfoPersistence_SQL::loadOne(const QString& statement, const QVariant& key,
                                                             q4pb::SessionInfo& info)
{
    const TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    QSqlQuery query(master.database);
    if (!ModuleSql::Run(query, statement, {key}))
        return Failure(ErrorText(query));
    // The rows are counted by reading to the end, since SQLite does not report the size of a
    // result in advance.
    int rows = 0;
    QString id;
    QByteArray bytes;
    while (query.next()) {
        id = query.value(0).toString();
        bytes = query.value(1).toByteArray();
        ++rows;
    }
    // An unknown session id ends here with a reason that closes in "rows: 0".
    if (rows != 1)
        return Failure(QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows));
    // The id was selected along with the bytes so that the report can name the damaged row.
    if (!BlobStore::ParseInto(info, bytes))
        return BlobStore::Damaged(kSessionTable, id);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult SessionInfoPersistence_SQL::LoadSessionInfo(const QUuid& sessionId, q4pb::SessionInfo& info)
{
    return loadOne(QStringLiteral("SELECT id, protobuf_bytes FROM SessionInfo WHERE id = :id"), Text(sessionId), info);
}

PersistenceManagerResult SessionInfoPersistence_SQL::LoadLatestSessionInfoForUser(q4pb::SessionInfo& info,
                                                                                  const QUuid& userId)
{
    // LIMIT 1 leaves either one row or none, so a row count failure from loadOne() means that the
    // user has no session. Between equal start times the choice is open.
    return loadOne(QStringLiteral("SELECT id, protobuf_bytes FROM SessionInfo WHERE user_id = :user_id ORDER BY "
                                  "start_time DESC LIMIT 1"),
                   Text(userId), info);
}

// A failed statement is printed and answered with false, the same answer as for a missing session.
bool SessionInfoPersistence_SQL::ContainsSessionInfo(const QUuid& sessionId)
{
    const TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    QSqlQuery query(master.database);
    if (!ModuleSql::Run(query, QStringLiteral("SELECT id FROM SessionInfo WHERE id = :id"), {Text(sessionId)})) {
        ModuleSql::Print(QStringLiteral("ERROR: ContainsSessionInfo() ") + ErrorText(query));
        return false;
    }
    int rows = 0;
    while (query.next())
        ++rows;
    return rows == 1;
}

PersistenceManagerResult SessionInfoPersistence_SQL::FindSessionInfoByCredentialHash(bool& found,
                                                                                     int32_t credentialHash, User& user)
{
    // Cleared first, so a return on a database error does not leave an old true behind.
    found = false;
    const TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    QSqlQuery query(master.database);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT id, user_id, firm_id, protobuf_bytes FROM SessionInfo WHERE "
                                       "credential_hash = :credential_hash"),
                        {credentialHash}))
        return Failure(ErrorText(query));
    QString userId, firmId;
    QByteArray bytes;
    // Each row overwrites the one before, so user, firm and blob come from the same row. The
    // statement has no ORDER BY, so which row is last is up to the database.
    while (query.next()) {
        userId = query.value(1).toString();
        firmId = query.value(2).toString();
        bytes = query.value(3).toByteArray();
        found = true;
    }
    if (!found)
        return PersistenceManagerSuccess;
    // Reached only with a match; until here the caller's user has not been changed.
    user.userId = QUuid(userId);
    user.firmId = QUuid(firmId);
    q4pb::SessionInfo info;
    // A session blob that does not parse gives no administrator flag.
    if (BlobStore::ParseInto(info, bytes) && info.has_is_admin())
        user.isAdmin = info.is_admin();
    return PersistenceManagerSuccess;
}

PersistenceManagerResult SessionInfoPersistence_SQL::DeleteSessionInfo(const QUuid& sessionId)
{
    return run(QStringLiteral("DELETE FROM SessionInfo WHERE id = :id"), {Text(sessionId)});
}

PersistenceManagerResult SessionInfoPersistence_SQL::FindSessionInfosByCredentialHash(int32_t credentialHash,
                                                                                      QList<SessionMatch>& matches)
{
    const TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    QSqlQuery query(master.database);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT id, user_id, firm_id FROM SessionInfo WHERE credential_hash = "
                                       ":credential_hash"),
                        {credentialHash}))
        return Failure(ErrorText(query));
    // The values fill SessionMatch in the order of its members: session, user, firm. All three are
    // QUuid, so the compiler would not notice a changed order.
    while (query.next())
        matches.append({Id(query.value(0)), Id(query.value(1)), Id(query.value(2))});
    return PersistenceManagerSuccess;
}

PersistenceManagerResult SessionInfoPersistence_SQL::FindSessionUser(const QString& typedName,
                                                                     const QString& typedAccount,
                                                                     const QString& password, User& user, bool& found)
{
    found = false;
    // The trimmed name keeps its case for the later comparison, and a lower-cased copy goes into
    // the hash. Typing " Editor1 " gives the name "Editor1" and hashes "editor1".
    const QString name = typedName.trimmed();
    const int32_t hash = ComputeCredentialHash(name.toLower(), typedAccount.trimmed().toLower(), password);
    QList<SessionMatch> matches;
    PersistenceManagerResult result = FindSessionInfosByCredentialHash(hash, matches);
    // An empty match list returns the lookup's success with found still false, which tells the
    // caller "no such session" as opposed to a refusal.
    if (!result.success || matches.isEmpty())
        return result;

    // Sets merge repeated sessions: three sessions of one user in one firm leave one id in each
    // set and pass. Two users, or one user in two firms, leave two ids in a set and are refused.
    QSet<QUuid> userIds, firmIds;
    for (const SessionMatch& match : matches) {
        userIds.insert(match.userId);
        firmIds.insert(match.firmId);
    }
    if (userIds.size() != 1 || firmIds.size() != 1)
        return Failure(QStringLiteral("FindSessionUser(): the credentials match the sessions of more than one user"));
    // Any match would do, since all of them now share the same user and firm.
    const QUuid userId = matches.first().userId;
    const QUuid firmId = matches.first().firmId;
    // Needed besides the size test, because a set holding only the null id also has size one.
    if (userId.isNull())
        return Failure(QStringLiteral("FindSessionUser(): the matching session names no user"));

    // The master's record of the user: same firm, same name.
    QString storedName, storedEmail;
    {
        // The block ends the master query and handle before the offline module and the settings
        // are asked.
        const TransactionalDatabase master = persistenceManager->GetMasterDatabase();
        QSqlQuery query(master.database);
        if (!ModuleSql::Run(query, QStringLiteral("SELECT firm_id, name, email FROM Users WHERE id = :id"),
                            {Text(userId)}))
            return Failure(QStringLiteral("FindSessionUser(): ") + ErrorText(query));
        int rows = 0;
        QUuid storedFirm;
        while (query.next()) {
            storedFirm = Id(query.value(0));
            storedName = query.value(1).toString();
            storedEmail = query.value(2).toString();
            ++rows;
        }
        if (rows != 1)
            return Failure(QStringLiteral("FindSessionUser(): the user of the matching session is not known"));
        // The session row and the Users row each carry a firm id, and the sign-in is accepted only
        // where they agree.
        if (storedFirm != firmId)
            return Failure(
                QStringLiteral("FindSessionUser(): the user of the matching session belongs to another "
                               "firm"));
        // Different credentials can produce the same 32-bit hash, so the typed name is compared
        // with the stored one as well.
        if (storedName.trimmed().compare(name, Qt::CaseInsensitive) != 0)
            return Failure(
                QStringLiteral("FindSessionUser(): the typed user name is not the name of the matching "
                               "session's user"));
    }

    // The desktop's last answer about the user gives the flags.
    HQOfflinePersistence* offline = persistenceManager->GetHQOfflinePersistence();
    if (!offline)
        return Failure(QStringLiteral("FindSessionUser(): no offline cache module"));
    const QString key = Text(userId);
    // Asked before loading so that a user absent from the cache gets a reason of its own, separate
    // from a failed load.
    if (!offline->ContainsOfflineUser(key).success)
        return Failure(QStringLiteral("FindSessionUser(): the offline cache holds no record of the user"));
    q4pb::User cached;
    result = offline->LoadOfflineUserResponse(key, cached);
    if (!result.success)
        return Failure(QStringLiteral("FindSessionUser(): ") + result.reason);
    // The cached record is found by key but carries its own ids, which must agree with the
    // session. The user id is compared in each case, the firm id only when the record has one.
    if (GuidHelper::FromProto(cached.user_id()) != userId ||
        (cached.has_firm_id() && GuidHelper::FromProto(cached.firm_id()) != firmId))
        return Failure(QStringLiteral("FindSessionUser(): the offline cache's record is of another user"));
    if (cached.is_disabled())
        return Failure(QStringLiteral("FindSessionUser(): the user is disabled"));

    // Built in a local object so that the caller's user stays as it was until everything is ready.
    // The firm id comes before the user id in this constructor; both have the same type, so a swap
    // would compile.
    User signedIn(firmId, userId, storedName.trimmed(), storedEmail, cached.is_admin());
    // A non-empty e-mail address from the cache takes precedence over the one in the Users table,
    // which otherwise stays.
    if (cached.has_user_email() && !cached.user_email().empty())
        signedIn.email = QString::fromStdString(cached.user_email());
    signedIn.isReadOnly = cached.is_read_only();
    q4pb::UserSettings settings;
    // Settings are optional: if they cannot be loaded, the sign-in still succeeds and the user
    // keeps the settings it was constructed with.
    if (persistenceManager->LoadUserSettings(userId, settings).success)
        signedIn.settings = settings;
    user = signedIn;
    found = true;
    return PersistenceManagerSuccess;
}
