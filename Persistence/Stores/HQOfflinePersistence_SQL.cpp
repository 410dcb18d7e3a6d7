/*
 * Keeps serialized sign-in answers in two tables of the master database, so they can be read back
 * without a server. Users, credentials and project information share OfflineCache and pass through
 * add(), loadBlob() and contains(), told apart by a type tag; teams have a table of their own.
 * Credentials take an extra step each way: they are protected before add() and unprotected after
 * loadBlob(), with a binding that must be built from the same key both times. Each operation
 * fetches the master connection afresh and stops with a failure if it is not open.
 */
#include "HQOfflinePersistence_SQL.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

#include "BlobStore.h"
#include "DateTimeHelper.h"
#include "ModuleSqlHelpers.h"
#include "Msg_Login.pb.h"
#include "PersistenceManager_SQL.h"
#include "ProtoParse.h"
#include "User.h"
#include "User.pb.h"
#include "UserCredentials.pb.h"
#include "UserDataProtection.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Print;
using ModuleSql::Text;

namespace {

// These tags are stored in proto_type and are part of the primary key, and the credentials tag
// also goes into the protection binding. Changing one makes existing rows unfindable.
const char kCredentials[] = "UserCredentials";
const char kUser[] = "User";
const char kProjectInfo[] = "ProjectInfo";

// The key is id plus proto_type, so one id can hold a User row and a UserCredentials row side by
// side, while a second write of the same type replaces the first. IF NOT EXISTS leaves an existing
// table as it is: a column added here does not reach databases that already have the table.
const QLatin1String kCreateCache(
    "CREATE TABLE IF NOT EXISTS OfflineCache (id VARCHAR(255), expire_date VARCHAR(32), proto_type VARCHAR(255), "
    "byte_size INTEGER NOT NULL DEFAULT 0, protobuf_bytes BLOB, PRIMARY KEY(id, proto_type))");
// Keyed by team and user, so the same team stored for two users gives two rows.
const QLatin1String kCreateTeams(
    "CREATE TABLE IF NOT EXISTS OfflineCacheTeam (id CHAR(38), name VARCHAR(500), user_id CHAR(38), byte_size "
    "INTEGER NOT NULL DEFAULT 0, protobuf_bytes BLOB, PRIMARY KEY(id, user_id))");

// The master connection, or why it is unusable.
bool openMaster(PersistenceManager_SQL& manager, QSqlDatabase& database, PersistenceManagerResult& failure)
{
    // The QSqlDatabase is a handle to the manager's connection, not a new connection, so callers
    // here do not close it.
    database = manager.GetMasterDatabase().database;
    if (database.isOpenError() || !database.isOpen()) {
        failure = Failure(ErrorText(database));
        return false;
    }
    return true;
}

// A failure is only printed, not returned: if the table is really missing, the write that follows
// fails and carries the error to the caller.
void createTable(const QSqlDatabase& database, const QLatin1String& statement, const char* operation, const char* table)
{
    QSqlQuery query(database);
    if (!query.exec(statement))
        Print(QLatin1String(operation) + QStringLiteral(" failed creating ") + QLatin1String(table) +
              QStringLiteral(" table: ") + ErrorText(query));
}

// What a credentials blob is bound to: its row's type and key, so that a
// blob copied to another row does not open there.
QByteArray credentialsBinding(const QString& key)
{
    // The zero byte marks where the type ends and the key begins. For the key "ab" the binding is
    // 15 bytes of type, one zero and 2 bytes of key, 18 in all. Protect and Unprotect must both
    // get exactly these bytes, so a change here makes stored credentials unreadable.
    return QByteArray(kCredentials) + '\0' + key.toUtf8();
}

// A blob of the format that bound credentials to no row: it cannot be told
// from a blob copied in from another row, so it counts as absent until the
// next online sign-in stores the credentials again.
bool isUnbound(const QByteArray& blob)
{
    // The first byte of a blob marks its format. The empty check must come first because at(0)
    // needs at least one byte; an empty blob is not taken for the earlier format and goes on to
    // Unprotect.
    return !blob.isEmpty() && blob.at(0) == UserDataProtection::kUnboundFormat;
}

// UTC, so that the stored text does not depend on the time zone of the machine; add() writes it to
// expire_date.
QString now()
{
    return DateTimeHelper::ToISO8601String(QDateTime::currentDateTimeUtc());
}

// Parses a stored blob; a complete message replaces the caller's, an
// incomplete one fails with its missing fields.
PersistenceManagerResult parseStored(const QByteArray& blob, google::protobuf::Message& message, const char* type,
                                     const QString& key)
{
    // New() makes an empty message of the same concrete type. Parsing into it rather than into the
    // caller's message leaves the caller's content untouched on either failure below.
    std::unique_ptr<google::protobuf::Message> parsed(message.New());
    if (!ProtoParse::PartialFromArray(*parsed, blob.constData(), size_t(blob.size())))
        return BlobStore::Damaged(QStringLiteral("OfflineCache"), key + QStringLiteral(", ") + QLatin1String(type));
    // The partial parse accepts missing required fields, which lets this step report them by name
    // instead of calling the bytes damaged.
    if (!parsed->IsInitialized())
        return Failure(QString::fromStdString(parsed->InitializationErrorString()));
    // Swap exchanges the contents without copying and requires both messages to be of the same
    // type, which New() ensures. The caller's former content is freed together with parsed.
    message.GetReflection()->Swap(&message, parsed.get());
    return PersistenceManagerSuccess;
}

}  // namespace

// The module is offered under the interface type but built as the concrete class. The interface's
// destructor is protected, so the object cannot be deleted through an HQOfflinePersistence
// pointer.
PersistenceModule HQOfflinePersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<HQOfflinePersistence>(new HQOfflinePersistence_SQL(manager));
}

// Converts the signed-in user to its message and stores it through the manager's offline module.
// The key is the text form of the user id, so a later LoadOfflineUserResponse finds the row only
// with that same text.
PersistenceManagerResult HQOfflinePersistence_SQL::StoreSessionUser(PersistenceManager_SQL& manager, const User& user)
{
    // Without this check a null id would still give a key, and a row belonging to nobody would be
    // stored.
    if (user.userId.isNull())
        return Failure(QStringLiteral("StoreSessionUser(): nobody is signed in"));
    HQOfflinePersistence* offline = manager.GetHQOfflinePersistence();
    if (!offline)
        return Failure(QStringLiteral("StoreSessionUser(): no offline cache module"));
    q4pb::User answer;
    user.ToProto(answer);
    return offline->AddOfflineUser(Text(user.userId), answer);
}

// The common write path for OfflineCache. stored is what goes into the blob column; serializedSize
// is the length of the message before any protection, so for credentials byte_size need not equal
// the blob's length.
PersistenceManagerResult HQOfflinePersistence_SQL::add(const char* operation, const QString& key, const char* type,
                                                       const QByteArray& stored, int serializedSize)
{
    QSqlDatabase master;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!openMaster(*persistenceManager, master, failure))
        return failure;
    // Runs before every write, which lets the first add on a new master database succeed without a
    // separate setup step.
    createTable(master, kCreateCache, operation, "OfflineCache");
    QSqlQuery query(master);
    // REPLACE removes a row with the same id and type before inserting, so repeated sign-ins do
    // not pile up rows. The values are listed in the order of the placeholders.
    if (!ModuleSql::Run(query,
                        QStringLiteral("REPLACE INTO OfflineCache (id, expire_date, proto_type, byte_size, "
                                       "protobuf_bytes) VALUES (:id, :expire_date, :proto_type, :byte_size, "
                                       ":protobuf_bytes)"),
                        {key, now(), QLatin1String(type), serializedSize, stored}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Fetches the raw bytes for one key and type, leaving their meaning to the caller. present
// separates a missing row from a row with an empty blob, since both return success; blob is left
// untouched when there is no row.
PersistenceManagerResult HQOfflinePersistence_SQL::loadBlob(const char* operation, const QString& key, const char* type,
                                                            QByteArray& blob, bool& present)
{
    present = false;
    QSqlDatabase master;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!openMaster(*persistenceManager, master, failure))
        return failure;
    QSqlQuery query(master);
    if (!ModuleSql::Run(
            query, QStringLiteral("SELECT protobuf_bytes FROM OfflineCache WHERE id=:id AND proto_type=:proto_type"),
            {key, QLatin1String(type)}))
        return Failure(QLatin1String(operation) + QStringLiteral("(): ") + ErrorText(query));
    // The primary key allows at most one match, so a single next() is enough.
    if (query.next()) {
        blob = query.value(0).toByteArray();
        present = true;
    }
    return PersistenceManagerSuccess;
}

// Fetches the blob, checks its format, unprotects it and parses the result. The format check has
// to precede Unprotect: a blob of the earlier format should count as absent with success, not end
// in an unprotect failure.
PersistenceManagerResult HQOfflinePersistence_SQL::LoadOfflineUserCredentialsResponse(
    const QString& key, q4pb::UserCredentials& credentials)
{
    QByteArray blob;
    bool present = false;
    PersistenceManagerResult result = loadBlob("LoadOfflineUserCredentialsResponse", key, kCredentials, blob, present);
    if (!result.success || !present)
        return result;
    if (isUnbound(blob)) {
        Print(QStringLiteral("WARN: LoadOfflineUserCredentialsResponse(): stored credentials of the earlier format "
                             "count as absent until the next online sign-in"));
        return PersistenceManagerSuccess;
    }
    QByteArray plain;
    QString why;
    if (!UserDataProtection::Unprotect(blob, credentialsBinding(key), plain, &why))
        return Failure(QStringLiteral("LoadOfflineUserCredentialsResponse(): the stored credentials cannot be "
                                      "unprotected: ") +
                       why);
    // The result is held rather than returned at once, so that the plain bytes are overwritten
    // whether or not the parse succeeds. Overwriting must come after the parse, which reads them.
    result = parseStored(plain, credentials, kCredentials, key);
    plain.fill('\0');
    return result;
}

// User rows are stored as plain serialized bytes, so the blob goes straight to the parser. Without
// a row, success is returned and user keeps its content.
PersistenceManagerResult HQOfflinePersistence_SQL::LoadOfflineUserResponse(const QString& key, q4pb::User& user)
{
    QByteArray blob;
    bool present = false;
    const PersistenceManagerResult result = loadBlob("LoadOfflineUserResponse", key, kUser, blob, present);
    if (!result.success || !present)
        return result;
    return parseStored(blob, user, kUser, key);
}

// Selects by type alone, whatever the key, and adds to the list without clearing it. A failure
// does not mean an empty list: with three rows of which the second does not parse, the first and
// third are appended and the result names the second.
PersistenceManagerResult HQOfflinePersistence_SQL::LoadOfflineProjectInfoResponse(QList<q4pb::ProjectInfo>& projects)
{
    QSqlDatabase master;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!openMaster(*persistenceManager, master, failure))
        return failure;
    QSqlQuery query(master);
    if (!ModuleSql::Run(query,
                        QStringLiteral("SELECT protobuf_bytes, id FROM OfflineCache WHERE proto_type=:proto_type"),
                        {QLatin1String(kProjectInfo)}))
        return Failure(QStringLiteral("LoadOfflineProjectInfoResponse(): ") + ErrorText(query));
    // Null means no damaged row so far. Only the first damaged id is kept for the message, and the
    // loop goes on so that one bad row does not hide the good ones.
    QString firstDamaged;
    while (query.next()) {
        const QByteArray blob = query.value(0).toByteArray();
        q4pb::ProjectInfo project;
        // Incomplete rows are left out silently; rows that do not parse at
        // all are left out and fail the load after the rest.
        if (!ProtoParse::PartialFromArray(project, blob.constData(), size_t(blob.size()))) {
            if (firstDamaged.isNull())
                firstDamaged = query.value(1).toString();
        } else if (project.IsInitialized()) {
            projects.append(project);
        }
    }
    if (!firstDamaged.isNull())
        return BlobStore::Damaged(QStringLiteral("OfflineCache"), firstDamaged + QStringLiteral(", ProjectInfo"));
    return PersistenceManagerSuccess;
}

// Serializes, protects and then stores the credentials. If protection fails, nothing is written
// and a row stored earlier stays in place.
PersistenceManagerResult HQOfflinePersistence_SQL::AddOfflineUserCredentials(const QString& key,
                                                                             const q4pb::UserCredentials& credentials)
{
    QByteArray plain = BlobStore::Serialize(credentials);
    QByteArray sealed;
    QString why;
    const bool isProtected = UserDataProtection::Protect(plain, credentialsBinding(key), sealed, &why);
    // The length of the plain message, passed on for byte_size; the sealed bytes have a length of
    // their own.
    const int size = plain.size();
    // Placed before the check of isProtected so that the plain bytes are overwritten on the
    // failure path too. fill() without a size keeps the length and changes only the content.
    plain.fill('\0');
    if (!isProtected)
        return Failure(QStringLiteral("AddOfflineUserCredentials(): the credentials cannot be protected: ") + why);
    return add("AddOfflineUserCredentials", key, kCredentials, sealed, size);
}

PersistenceManagerResult HQOfflinePersistence_SQL::AddOfflineUser(const QString& key, const q4pb::User& user)
{
    const QByteArray bytes = BlobStore::Serialize(user);
    return add("AddOfflineUser", key, kUser, bytes, bytes.size());
}

// Because the load ignores the key, the same project stored under two different keys comes back
// twice; use one stable key per project.
PersistenceManagerResult HQOfflinePersistence_SQL::AddOfflineProjectInfo(const QString& key,
                                                                         const q4pb::ProjectInfo& project)
{
    const QByteArray bytes = BlobStore::Serialize(project);
    return add("AddOfflineProjectInfo", key, kProjectInfo, bytes, bytes.size());
}

// Does not use add(), because the team table has other columns and another key. Storing the same
// team and user again replaces the row, including its name. MessageLite is enough for the
// parameter, as the message is only serialized.
PersistenceManagerResult HQOfflinePersistence_SQL::AddOfflineTeam(const QUuid& teamId, const QString& name,
                                                                  const QUuid& userId,
                                                                  const google::protobuf::MessageLite& team)
{
    QSqlDatabase master;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!openMaster(*persistenceManager, master, failure))
        return failure;
    createTable(master, kCreateTeams, "AddOfflineTeam", "OfflineCacheTeam");
    const QByteArray bytes = BlobStore::Serialize(team);
    QSqlQuery query(master);
    if (!ModuleSql::Run(query,
                        QStringLiteral("REPLACE INTO OfflineCacheTeam (id, name, user_id, byte_size, protobuf_bytes) "
                                       "VALUES (:id, :name, :user_id, :byte_size, :protobuf_bytes)"),
                        {Text(teamId), name, Text(userId), bytes.size(), bytes}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Has three outcomes: success for a matching row, PersistenceManagerUnknownError for none, and a
// failure with the database's error text when the connection or query fails. A caller that looks
// only at the success flag cannot tell the last two apart.
PersistenceManagerResult HQOfflinePersistence_SQL::contains(const QString& key, const char* type)
{
    QSqlDatabase master;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!openMaster(*persistenceManager, master, failure))
        return failure;
    // Credentials of the earlier format count as absent, as their load says.
    const bool credentials = QLatin1String(type) == QLatin1String(kCredentials);
    // For credentials the first byte of the blob is tested in SQL, mirroring isUnbound(). IS NOT
    // is used rather than <> because a comparison of NULL with <> yields NULL and would drop the
    // row; with IS NOT, a row with a NULL or empty blob counts as present.
    const QString statement = QStringLiteral("SELECT EXISTS(SELECT 1 FROM OfflineCache WHERE id=:id AND "
                                             "proto_type=:proto_type%1 LIMIT 1)")
                                  .arg(credentials ? QStringLiteral(" AND substr(protobuf_bytes, 1, 1) IS NOT :unbound")
                                                   : QString());
    QSqlQuery query(master);
    // The third value is bound only for credentials, since only that statement has the :unbound
    // placeholder. It is a one-byte QByteArray so that bytes are compared with bytes.
    const bool ran = credentials ? ModuleSql::Run(query, statement,
                                                  {key, QLatin1String(type),
                                                   QByteArray(1, UserDataProtection::kUnboundFormat)})
                                 : ModuleSql::Run(query, statement, {key, QLatin1String(type)});
    // SELECT EXISTS gives one row holding 1 or 0 even when nothing matches, so a missing row here
    // means an error and not an absent key.
    if (!ran || !query.next())
        return Failure(ErrorText(query));
    return query.value(0).toInt() == 1 ? PersistenceManagerSuccess : PersistenceManagerUnknownError;
}

PersistenceManagerResult HQOfflinePersistence_SQL::ContainsOfflineUser(const QString& key)
{
    return contains(key, kUser);
}

// Success means a row exists that is not of the earlier format. Nothing is unprotected here, so
// the load can still fail for the same key.
PersistenceManagerResult HQOfflinePersistence_SQL::ContainsOfflineUserCredentials(const QString& key)
{
    return contains(key, kCredentials);
}

// Looks only for the row and does not parse it, so a damaged or incomplete project still counts as
// contained.
PersistenceManagerResult HQOfflinePersistence_SQL::ContainsOfflineProjectInfo(const QString& key)
{
    return contains(key, kProjectInfo);
}
