// The archive-file sync store.

#include "AFSPersistence_SQL.h"

#include <QSqlError>

#include "AccessSupport.h"
#include "ArchiveConfig.pb.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "ProtoParse.h"
#include "Stream.pb.h"
#include "User.h"

using namespace AccessSql;

namespace {

// The primary key allows one row per user and project. The id columns are 38 wide, which fits a
// UUID written in braces: 36 characters plus 2. The column defaults, sync off and read-only on,
// are the same values that GetAFSSync and GetAFSReadOnly fall back to, so change them together.
const char* const kCreateConfig =
    "CREATE TABLE IF NOT EXISTS AFSConfig (user_id CHAR(38), project_id CHAR(38), sync BOOLEAN DEFAULT FALSE, "
    "read_only BOOLEAN DEFAULT TRUE, path VARCHAR(1000), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(user_id, "
    "project_id))";
const char* const kCreateHead =
    "CREATE TABLE IF NOT EXISTS AFSStreamHead (id CHAR(38), current_version CHAR(38), PRIMARY KEY(id))";
// The key is the pair of id and seq_num, so one command id may own several rows. With id A,
// storing seq_num 0 and then 1 leaves two rows; storing 1 again replaces the second. Neither
// stream_id nor publish_id is unique.
const char* const kCreateCommand =
    "CREATE TABLE IF NOT EXISTS AFSStreamHeadCommand (id CHAR(38), seq_num INTEGER NOT NULL DEFAULT 0, stream_id "
    "CHAR(38), publish_id CHAR(38), protobuf_bytes MEDIUMBLOB, PRIMARY KEY(id, seq_num))";
// The key starts with project_id, so one file may be recorded under several projects, each with
// its own version. last_modified is text, written and read back through DateTimeHelper's ISO 8601
// functions.
const char* const kCreateFileData =
    "CREATE TABLE IF NOT EXISTS ArchiveFileData (project_id CHAR(38), file_id CHAR(38), file_version CHAR(38), "
    "size INT, last_modified VARCHAR(32), PRIMARY KEY(project_id, file_id))";

// IF NOT EXISTS makes this harmless on a database that already has the table, so callers can run
// it before their own statement without tracking whether the table was made. An existing table is
// left as it is: a column added to one of the statements above does not reach databases created
// earlier.
PersistenceManagerResult create(QSqlDatabase& connection, const char* statement)
{
    QSqlQuery query(connection);
    if (!query.exec(QLatin1String(statement)))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Partial serialization does not insist on required fields, so an incomplete message can still be
// stored; parse() is its tolerant counterpart. The length is passed explicitly because protobuf
// bytes may contain zeros, and QByteArray makes its own copy, which must outlive the local string.
QByteArray bytesOf(const google::protobuf::MessageLite& message)
{
    const std::string bytes = message.SerializePartialAsString();
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

bool parse(const QVariant& value, google::protobuf::MessageLite& message)
{
    const QByteArray blob = value.toByteArray();
    return ProtoParse::PartialFromArray(message, blob.constData(), static_cast<size_t>(blob.size()));
}

// REPLACE removes a row with the same user and project and inserts a new one, so a column left out
// would fall back to its default rather than keep its value. Both StoreAFSConfig overloads
// therefore supply all six values, in the order of the placeholders.
const QString kReplaceConfig = QStringLiteral(
    "REPLACE INTO AFSConfig (user_id, project_id, sync, read_only, path, protobuf_bytes) VALUES (:user_id, "
    ":project_id, :sync, :read_only, :path, :protobuf_bytes)");

}  // namespace

// The object is handed out as the AFSPersistence interface, whose destructor is protected, so code
// holding just that interface pointer cannot delete it.
PersistenceModule AFSPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<AFSPersistence>(new AFSPersistence_SQL(manager));
}

// Gives the text of the statement without running it; CreateAFSStreamHeadTable runs the same
// constant, so the two cannot drift apart.
QByteArray AFSPersistence_SQL::SqlCreateTableAFSStreamHead() { return QByteArray(kCreateHead); }

PersistenceManagerResult AFSPersistence_SQL::CreateAFSConfigTable(QSqlDatabase& c) { return create(c, kCreateConfig); }

PersistenceManagerResult AFSPersistence_SQL::CreateAFSStreamHeadTable(QSqlDatabase& c) { return create(c, kCreateHead); }

PersistenceManagerResult AFSPersistence_SQL::CreateAFSStreamHeadCommandTable(QSqlDatabase& c)
{
    return create(c, kCreateCommand);
}

bool AFSPersistence_SQL::openWithTable(const QUuid& firmId, DatabaseUse use,
                                       PersistenceManagerResult (*createTable)(QSqlDatabase&),
                                       TransactionalDatabase& firm, PersistenceManagerResult& failure)
{
    firm = persistenceManager->GetFirmDirectoryDatabase(firmId, use);
    // The open check comes first because the later steps need a usable connection, and because the
    // reason has to be taken from this connection's own error.
    if (!firm.database.isOpen()) {
        failure = Failure(ErrorText(firm.database));
        return false;
    }
    if (PersistenceManager_SQL::IsEmptyStandIn(firm.database)) {
        failure = PersistenceManagerSuccess;
        return false;
    }
    if (createTable) {
        failure = createTable(firm.database);
        if (!failure.success)
            return false;
    }
    return true;
}

// The common path of the single-statement writes: open for writing, ensure the table, bind the
// values, execute. The values carry no names, so their order must follow the placeholders in
// `sql`. An UPDATE or DELETE that matches no row still counts as success, since the number of
// affected rows is not examined. `prefix` is put in front of the statement's error text but not in
// front of an open or create failure.
PersistenceManagerResult AFSPersistence_SQL::run(const QUuid& firmId, PersistenceManagerResult (*createTable)(QSqlDatabase&),
                                                 const QString& sql, std::initializer_list<QVariant> values,
                                                 const QString& prefix)
{
    TransactionalDatabase firm;
    PersistenceManagerResult failure = PersistenceManagerSuccess;
    if (!openWithTable(firmId, DatabaseUse::Write, createTable, firm, failure))
        return failure;
    // Declared after `firm`, so it is destroyed before it; a QSqlQuery should be gone before its
    // connection is released. The other methods keep the same order.
    QSqlQuery query(firm.database);
    if (!Run(query, sql, values))
        return Failure(prefix + ErrorText(query));
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Archive-file stream commands and heads

PersistenceManagerResult AFSPersistence_SQL::StoreAFSStreamHeadCommand(const q4pb::StreamHeadCommand& command,
                                                                       const QUuid& firmId)
{
    // The publish id is optional in the message. Without one the null id is stored, so such rows
    // share one publish_id value and are found by id or stream rather than by publish.
    const QUuid publish = command.has_publish_id() ? GuidHelper::FromProto(command.publish_id()) : QUuid();
    return run(firmId, &CreateAFSStreamHeadCommandTable,
               QStringLiteral("REPLACE INTO AFSStreamHeadCommand (id, seq_num, stream_id, publish_id, protobuf_bytes) "
                              "VALUES (:id, :seq_num, :stream_id, :publish_id, :protobuf_bytes)"),
               {GuidHelper::ToString(command.id()), command.seq_num(), GuidHelper::ToString(command.stream_id()),
                Text(publish), bytesOf(command)});
}

// False covers three cases: the database did not open, the statement failed, or the stream has no
// commands. A caller cannot tell them apart; a failed statement is at least printed. One fetched
// row is enough for the answer, so the rest are not read.
bool AFSPersistence_SQL::HasAFSStreamHeadCommands(const QUuid& streamId, const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen())
        return false;
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT id FROM AFSStreamHeadCommand WHERE stream_id = :stream_id"),
             {Text(streamId)})) {
        Print(QStringLiteral("PM ERROR: ") + query.lastError().text());
        return false;
    }
    return query.next();
}

// Looks the command up by publish id and sequence number, although the table's key is id and
// sequence number. The "SHC id" in the failure texts is therefore the publish id. `command` is not
// touched before a row's bytes have been obtained.
PersistenceManagerResult AFSPersistence_SQL::LoadAFSStreamHeadCommand(const QUuid& publishId, int seqNum,
                                                                      const QUuid& firmId,
                                                                      q4pb::StreamHeadCommand& command)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    QSqlQuery query(firm.database);
    if (!Run(query,
             QStringLiteral("SELECT id, protobuf_bytes FROM AFSStreamHeadCommand WHERE publish_id = :publish_id AND "
                            "seq_num = :seq_num"),
             {Text(publishId), seqNum}))
        return Failure(ErrorText(query) + QStringLiteral("  SHC id: ") + Text(publishId));
    QVariant bytes;
    // Index 1 is protobuf_bytes, the second column of the SELECT. Reordering the column list means
    // changing this index as well.
    const PersistenceManagerResult single = SingleRowValue(query, 1, bytes);
    if (!single.success)
        return single;
    if (!parse(bytes, command))
        return Failure(QStringLiteral("stored archive-file command does not parse  SHC id: ") + Text(publishId));
    return PersistenceManagerSuccess;
}

// Appends to `publishIds` without clearing it, and adds one entry per row, not per publish: a
// publish stored with seq_num 0, 1 and 2 contributes its id three times. Callers that need
// distinct ids must remove the duplicates themselves.
PersistenceManagerResult AFSPersistence_SQL::GetAFSStreamHeadCommandPublishIds(const QUuid& firmId,
                                                                               const QUuid& streamId,
                                                                               QList<QUuid>& publishIds)
{
    TransactionalDatabase firm;
    PersistenceManagerResult failure = PersistenceManagerSuccess;
    if (!openWithTable(firmId, DatabaseUse::Read, &CreateAFSStreamHeadCommandTable, firm, failure))
        return failure;
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT id, publish_id FROM AFSStreamHeadCommand WHERE stream_id = :stream_id"),
             {Text(streamId)}))
        return Failure(ErrorText(query));
    while (query.next())
        publishIds.append(Id(query.value(1)));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AFSPersistence_SQL::DeleteProvisionalStreamHeadCommand(const QUuid& publishId,
                                                                                const QUuid& firmId)
{
    return run(firmId, &CreateAFSStreamHeadCommandTable,
               QStringLiteral("DELETE FROM AFSStreamHeadCommand WHERE publish_id = :publish_id"), {Text(publishId)},
               QStringLiteral("DeleteProvisionalStreamHeadCommand(): "));
}

// The stream id is the table's key, so a stream has one head and a new version replaces the
// previous one. The earlier version is not compared, so the last writer wins.
PersistenceManagerResult AFSPersistence_SQL::SetAFSStreamHead(const QUuid& streamId, const QUuid& version,
                                                              const QUuid& firmId)
{
    return run(firmId, &CreateAFSStreamHeadTable,
               QStringLiteral("REPLACE INTO AFSStreamHead (id, current_version) VALUES (:id, :version)"),
               {Text(streamId), Text(version)});
}

PersistenceManagerResult AFSPersistence_SQL::GetAFSStreamHead(const QUuid& streamId, QUuid& version,
                                                              const QUuid& firmId)
{
    version = QUuid();
    TransactionalDatabase firm;
    PersistenceManagerResult failure = PersistenceManagerSuccess;
    if (!openWithTable(firmId, DatabaseUse::Read, &CreateAFSStreamHeadTable, firm, failure))
        return failure;
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT id, current_version FROM AFSStreamHead WHERE id = :id"), {Text(streamId)}))
        return Failure(ErrorText(query) + QStringLiteral("  Stream id: ") + Text(streamId));
    while (query.next())
        version = Id(query.value(1));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AFSPersistence_SQL::DeleteAFSStreamHead(const QUuid& streamId, const QUuid& firmId)
{
    return run(firmId, &CreateAFSStreamHeadTable, QStringLiteral("DELETE FROM AFSStreamHead WHERE id = :id"),
               {Text(streamId)});
}

// ---------------------------------------------------------------------------
// Configurations

PersistenceManagerResult AFSPersistence_SQL::readConfig(const QUuid& userId, const QUuid& projectId,
                                                        const QUuid& firmId, const QString& statementFailure,
                                                        q4pb::AFSConfig& config, bool& found)
{
    found = false;
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen())
        return Failure(QStringLiteral("GetSelectiveSyncSet() failed: ") + firm.database.lastError().text());
    QSqlQuery query(firm.database);
    if (!Run(query,
             QStringLiteral("SELECT project_id, protobuf_bytes FROM AFSConfig WHERE project_id = :project_id AND "
                            "user_id = :user_id"),
             {Text(projectId), Text(userId)}))
        return Failure(statementFailure.isEmpty() ? ErrorText(query) : statementFailure);
    // Parsing goes into a local message and is copied out after the loop, so a blob that does not
    // parse leaves the caller's `config` unchanged. With no row, the result is success, `found` is
    // false and `config` is again unchanged.
    q4pb::AFSConfig read;
    while (query.next()) {
        if (!parse(query.value(1), read))
            return Failure(QStringLiteral("stored archive-file sync configuration does not parse  Project id: ")
                           + Text(projectId));
        found = true;
    }
    if (found)
        config.CopyFrom(read);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AFSPersistence_SQL::LoadAFSConfig(const QUuid& userId, const QUuid& projectId,
                                                           const QUuid& firmId, q4pb::AFSConfig& config)
{
    bool found = false;
    return readConfig(userId, projectId, firmId, QStringLiteral("Failed loading AFS config"), config, found);
}

PersistenceManagerResult AFSPersistence_SQL::GetSelectiveSyncSet(const QUuid& userId, const QUuid& projectId,
                                                                 q4pb::AFSConfig& config, const QUuid& firmId)
{
    bool found = false;
    return readConfig(userId, projectId, firmId, QString(), config, found);
}

PersistenceManagerResult AFSPersistence_SQL::GetSelectiveSyncSetVersion(const QUuid& userId, const QUuid& projectId,
                                                                        QUuid& version, const QUuid& firmId)
{
    q4pb::AFSConfig config;
    bool found = false;
    const PersistenceManagerResult result = readConfig(
        userId, projectId, firmId, QStringLiteral("GetSelectiveSyncSetVersion() failed to load config from db"), config,
        found);
    // A missing row leaves the caller's `version` as it was, while a row whose message has no
    // project version sets it to null. A caller that must distinguish the two should initialise
    // `version` beforehand.
    if (result.success && found)
        version = config.has_project_version() ? GuidHelper::FromProto(config.project_version()) : QUuid();
    return result;
}

// The columns are derived from the message: sync takes download, and read_only is the opposite of
// upload. With download true and upload false the row gets sync true and read_only true; with both
// true, read_only is false. The whole message is stored as well, and that blob is what
// LoadAFSConfig reads back.
PersistenceManagerResult AFSPersistence_SQL::StoreAFSConfig(const QUuid& userId, const QUuid& projectId,
                                                            const QUuid& firmId, const q4pb::AFSConfig& config)
{
    return run(firmId, &CreateAFSConfigTable, kReplaceConfig,
               {Text(userId), Text(projectId), config.download(), !config.upload(),
                QString::fromStdString(config.path()), bytesOf(config)});
}

// Creating the table first lets a fresh database answer false through an empty result instead of a
// failed statement. Errors also give false.
bool AFSPersistence_SQL::ContainsAFSConfig(const QUuid& userId, const QUuid& projectId, const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen() || !CreateAFSConfigTable(firm.database).success)
        return false;
    QSqlQuery query(firm.database);
    return Run(query,
               QStringLiteral("SELECT project_id FROM AFSConfig WHERE user_id = :user_id AND project_id = :project_id"),
               {Text(userId), Text(projectId)})
           && query.next();
}

PersistenceManagerResult AFSPersistence_SQL::StoreAFSConfig(const QUuid& userId, const QUuid& projectId,
                                                            const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));
    // Used when the user has no defaults row: sync off, read-only on, an empty path and an empty
    // message, in line with the table's column defaults.
    bool sync = false;
    bool readOnly = true;
    QString path;
    q4pb::AFSConfig config;
    QSqlQuery query(firm.database);
    // The null project selects the defaults row. At most one row can match, because user and
    // project form the key.
    if (Run(query,
            QStringLiteral("SELECT sync, read_only, path, protobuf_bytes FROM AFSConfig WHERE user_id = :user_id AND "
                           "project_id = :project_id"),
            {Text(userId), Text(QUuid())})) {
        while (query.next()) {
            sync = query.value(0).toBool();
            readOnly = query.value(1).toBool();
            path = query.value(2).toString();
            // Returning here happens before the REPLACE, so unreadable defaults leave the
            // project's existing row in place.
            if (!parse(query.value(3), config))
                return Failure(QStringLiteral("StoreAFSConfig(): the user's default configuration does not parse"));
        }
    }
    // Releases the SELECT's result before the same query object is used for the write on this
    // connection.
    query.finish();
    if (!Run(query, kReplaceConfig, {Text(userId), Text(projectId), sync, readOnly, path, bytesOf(config)}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// `path` is assigned only when a row exists; otherwise the call succeeds and the caller's string
// keeps its value.
PersistenceManagerResult AFSPersistence_SQL::GetAFSPath(const QUuid& userId, const QUuid& projectId, QString& path,
                                                        const QUuid& firmId)
{
    TransactionalDatabase firm;
    PersistenceManagerResult failure = PersistenceManagerSuccess;
    if (!openWithTable(firmId, DatabaseUse::Read, &CreateAFSConfigTable, firm, failure))
        return failure;
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT path FROM AFSConfig WHERE user_id = :user_id AND project_id = :project_id"),
             {Text(userId), Text(projectId)}))
        return Failure(ErrorText(query) + QStringLiteral("  Project id: ") + Text(projectId));
    while (query.next())
        path = query.value(0).toString();
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AFSPersistence_SQL::SetAFSPath(const QUuid& userId, const QUuid& projectId,
                                                        const QString& path, const QUuid& firmId)
{
    return run(firmId, &CreateAFSConfigTable,
               QStringLiteral("UPDATE AFSConfig SET path = :path WHERE user_id = :user_id AND project_id = :project_id"),
               {path, Text(userId), Text(projectId)});
}

// The null project addresses the defaults row alone. Projects that already have a row keep their
// own path; the new default reaches a project when StoreAFSConfig copies the defaults to it.
PersistenceManagerResult AFSPersistence_SQL::SetAFSPath(const QUuid& userId, const QString& path, const QUuid& firmId)
{
    return SetAFSPath(userId, QUuid(), path, firmId);
}

// Reads one boolean column and gives `fallback` when the database does not open, the table cannot
// be created, the statement fails or there is no row. Callers choose the fallback as the cautious
// answer: not syncing, and read-only.
bool AFSPersistence_SQL::configFlag(const QUuid& userId, const QUuid& projectId, const QUuid& firmId,
                                    const char* column, bool fallback)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read);
    if (!firm.database.isOpen()) {
        Print(QStringLiteral("ERROR: ") + ErrorText(firm.database));
        return fallback;
    }
    const PersistenceManagerResult created = CreateAFSConfigTable(firm.database);
    if (!created.success) {
        Print(QStringLiteral("ERROR: ") + created.reason);
        return fallback;
    }
    QSqlQuery query(firm.database);
    if (!Run(query,
             QStringLiteral("SELECT ") + QLatin1String(column)
                 + QStringLiteral(" FROM AFSConfig WHERE user_id = :user_id AND project_id = :project_id"),
             {Text(userId), Text(projectId)}))
        return fallback;
    return query.next() ? query.value(0).toBool() : fallback;
}

bool AFSPersistence_SQL::GetAFSSync(const QUuid& userId, const QUuid& projectId, const QUuid& firmId)
{
    return configFlag(userId, projectId, firmId, "sync", false);
}

bool AFSPersistence_SQL::GetAFSReadOnly(const QUuid& userId, const QUuid& projectId, const QUuid& firmId)
{
    return configFlag(userId, projectId, firmId, "read_only", true);
}

PersistenceManagerResult AFSPersistence_SQL::SetAFSSync(const QUuid& userId, bool sync, const QUuid& firmId)
{
    return SetAFSSync(userId, QUuid(), sync, firmId);
}

PersistenceManagerResult AFSPersistence_SQL::SetAFSSync(const QUuid& userId, const QUuid& projectId, bool sync,
                                                        const QUuid& firmId)
{
    return run(firmId, &CreateAFSConfigTable,
               QStringLiteral("UPDATE AFSConfig SET sync = :sync WHERE user_id = :user_id AND project_id = :project_id"),
               {sync, Text(userId), Text(projectId)});
}

PersistenceManagerResult AFSPersistence_SQL::SetAFSReadOnly(const QUuid& userId, bool readOnly, const QUuid& firmId)
{
    return SetAFSReadOnly(userId, QUuid(), readOnly, firmId);
}

PersistenceManagerResult AFSPersistence_SQL::SetAFSReadOnly(const QUuid& userId, const QUuid& projectId,
                                                            bool readOnly, const QUuid& firmId)
{
    return run(firmId, &CreateAFSConfigTable,
               QStringLiteral("UPDATE AFSConfig SET read_only = :read_only WHERE user_id = :user_id AND project_id = "
                              ":project_id"),
               {readOnly, Text(userId), Text(projectId)});
}

// Changes the blob alone. The sync, read_only and path columns keep their values, and those
// columns are what GetAFSSync, GetAFSReadOnly and GetAFSPath read; StoreAFSConfig is the call that
// writes both from one message.
PersistenceManagerResult AFSPersistence_SQL::SetAFSConfigBytes(const QUuid& userId, const QUuid& projectId,
                                                               const q4pb::AFSConfig& config, const QUuid& firmId)
{
    return run(firmId, &CreateAFSConfigTable,
               QStringLiteral("UPDATE AFSConfig SET protobuf_bytes = :protobuf_bytes WHERE user_id = :user_id AND "
                              "project_id = :project_id"),
               {bytesOf(config), Text(userId), Text(projectId)});
}

// ---------------------------------------------------------------------------
// Archive files

PersistenceManagerResult AFSPersistence_SQL::LoadArchiveFileData(quint32& size, QDateTime& lastModified,
                                                                 const QUuid& fileId, QUuid& fileVersion,
                                                                 const QUuid& projectId, const User& user)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    // A firm the cache does not hold has no archive files.
    if (PersistenceManager_SQL::IsEmptyStandIn(firm.database))
        return PersistenceManagerSuccess;
    QSqlQuery query(firm.database);
    if (!Run(query, QLatin1String(kCreateFileData)))
        return Failure(QStringLiteral("LoadArchiveFileData() - unable to create table: ") + ErrorText(query));
    if (!Run(query,
             QStringLiteral("SELECT file_version, size, last_modified FROM ArchiveFileData WHERE file_id = :file_id "
                            "AND project_id = :project_id"),
             {Text(fileId), Text(projectId)}))
        return Failure(QStringLiteral("LoadArchiveFileData() - unable to load data: ") + ErrorText(query));
    // The key covers project and file, so one row at most. Without a row, the call succeeds and
    // size, lastModified and fileVersion keep what the caller put in them, so initialise them to
    // recognise a file that is not recorded.
    if (query.next()) {
        fileVersion = Id(query.value(0));
        size = query.value(1).toUInt();
        lastModified = DateTimeHelper::FromISO8601String(query.value(2).toString());
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult AFSPersistence_SQL::StoreArchiveFileData(qint32 size, const QDateTime& lastModified,
                                                                  const QUuid& fileId, const QUuid& fileVersion,
                                                                  const QUuid& projectId, const User& user)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Write);
    QSqlQuery query(firm.database);
    if (!Run(query, QLatin1String(kCreateFileData)))
        return Failure(QStringLiteral("StoreArchiveFileData() - unable to create table: ") + ErrorText(query));
    // Drops the milliseconds and converts to UTC before the text is made. A file changed at
    // 10:00:00.750 in a UTC+2 zone is recorded as 08:00:00 UTC, so a time loaded later should be
    // compared with a file's time in whole seconds.
    const QDateTime seconds = QDateTime::fromSecsSinceEpoch(lastModified.toSecsSinceEpoch(), Qt::UTC);
    if (!Run(query,
             QStringLiteral("REPLACE INTO ArchiveFileData (project_id, file_id, file_version, size, last_modified) "
                            "VALUES (:project_id, :file_id, :file_version, :size, :last_modified)"),
             {Text(projectId), Text(fileId), Text(fileVersion), size, DateTimeHelper::ToISO8601String(seconds)}))
        return Failure(QStringLiteral("StoreArchiveFileData() - unable to store data: ") + ErrorText(query));
    return PersistenceManagerSuccess;
}

// Removes the records of all files of the project in one statement; a project with no records is a
// success too. Rows of the same files under other projects stay.
PersistenceManagerResult AFSPersistence_SQL::DeleteArchiveFileData(const QUuid& projectId, const QUuid& firmId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("DELETE FROM ArchiveFileData WHERE project_id = :project_id"), {Text(projectId)}))
        return Failure(QStringLiteral("DeleteArchiveFileData() - unable to delete data: ") + ErrorText(query));
    return PersistenceManagerSuccess;
}
