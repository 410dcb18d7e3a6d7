// Master records (users, settings, required plug-in versions, generic
// lookup), the ready-made queries, the project catalog row, the firm of a
// project, and the firm-wide id names.

#include "PersistenceManager_SQL.h"

#include <QSqlError>

#include "ConsoleOutput.h"
#include "DateTimeHelper.h"
#include "ProtoParse.h"
#include "UserFields.h"

#include "Msg_Login.pb.h"
#include "UserSettings.pb.h"

namespace {

// Keeps users with their settings, a generic key and type lookup, and the project-to-firm lookup
// in the master database, and the project catalog and id names in a firm's own directory database.
// Required plug-in versions and the previous stack URL have no statements of their own: they are
// lookup values read and written through GetGenericLookupValue and SetGenericLookupValue. A user's
// row must exist before settings can be kept in it, so StoreUser comes before StoreUserSettings.
// Failures mostly travel back as a result with the query's error text, while some methods print
// them or answer with an empty value.
void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

// Turns the query's last error into a failed result, so it must be called before the query is
// finished or prepared again.
PersistenceManagerResult queryError(const QSqlQuery& query)
{
    return {false, PersistenceManager_SQL::GetQueryErrorText(query)};
}

// Taken in UTC, so stored activity dates do not depend on the server's time zone.
QString nowText() { return DateTimeHelper::ToISO8601String(QDateTime::currentDateTimeUtc()); }

// Key and type together select a value. The REPLACE below writes the same pair, so the two
// statements must keep agreeing on these columns.
const char* const kSelectLookup =
    "SELECT generic_value FROM GenericLookup WHERE generic_key = :key AND generic_type = :type";
const char* const kReplaceLookup =
    "REPLACE INTO GenericLookup (generic_key, generic_value, generic_type) VALUES (:key, :value, :type)";

}  // namespace

// ---------------------------------------------------------------------------
// Users

PersistenceManagerResult PersistenceManager_SQL::StoreUser(const User& user)
{
    // Checks first whether the id has a row, then either refreshes the activity date or inserts
    // the whole user. For a known user the name, email and firm passed in are not written.
    TransactionalDatabase master = GetMasterDatabase();
    QSqlQuery query(master.database);
    query.prepare(QStringLiteral("SELECT id from Users where id = :id"));
    query.bindValue(QStringLiteral(":id"), UserFields::userId(user).toString());
    if (!query.exec() || !query.isActive())
        return queryError(query);
    const bool known = query.next();
    // Ends the SELECT before the same query object is prepared again; its answer is already held
    // in known.
    query.finish();
    if (known) {
        // A known user gets an UPDATE because REPLACE deletes the old row first, which would drop
        // the user_settings column that the insert below does not list.
        query.prepare(QStringLiteral("UPDATE Users SET last_activity_date = :last_activity_date WHERE id = :id"));
        query.bindValue(QStringLiteral(":id"), UserFields::userId(user).toString());
        query.bindValue(QStringLiteral(":last_activity_date"), nowText());
    } else {
        query.prepare(QStringLiteral("REPLACE INTO Users (id, firm_id, name, email, last_activity_date) VALUES "
                                     "(:id, :firm_id, :name, :email, :last_activity_date)"));
        query.bindValue(QStringLiteral(":id"), UserFields::userId(user).toString());
        query.bindValue(QStringLiteral(":firm_id"), UserFields::firmId(user).toString());
        query.bindValue(QStringLiteral(":name"), UserFields::name(user));
        query.bindValue(QStringLiteral(":email"), UserFields::email(user));
        query.bindValue(QStringLiteral(":last_activity_date"), nowText());
    }
    if (!query.exec())
        return queryError(query);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult PersistenceManager_SQL::StoreUserSettings(const QUuid& userId,
                                                                   const q4pb::UserSettings& settings)
{
    // Protobuf needs its required fields set before a message is serialized. Stopping here keeps
    // an incomplete message from overwriting the stored settings, and the error string names the
    // missing fields.
    if (!settings.IsInitialized())
        return {false, QString::fromStdString(settings.InitializationErrorString())};
    std::string bytes;
    settings.SerializeToString(&bytes);
    TransactionalDatabase master = GetMasterDatabase();
    QSqlQuery query(master.database);
    // An UPDATE that matches no row is not an SQL error, so an unknown userId stores nothing and
    // still gives success.
    query.prepare(QStringLiteral("UPDATE Users SET user_settings = :user_settings WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), userId.toString());
    // Bound as a byte array so the serialized message is stored as binary; it may contain zero
    // bytes that text handling would not keep.
    query.bindValue(QStringLiteral(":user_settings"), QByteArray::fromStdString(bytes));
    if (!query.exec())
        return queryError(query);
    return PersistenceManagerSuccess;
}

// Reads the bytes StoreUserSettings wrote and parses them into settings. An unknown user is a
// failure, while a known user with nothing stored gets the defaults.
PersistenceManagerResult PersistenceManager_SQL::LoadUserSettings(const QUuid& userId, q4pb::UserSettings& settings)
{
    TransactionalDatabase master = GetMasterDatabase();
    QSqlQuery query(master.database);
    query.prepare(QStringLiteral("SELECT user_settings FROM Users WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), userId.toString());
    if (!query.exec() || !query.isActive())
        return queryError(query);
    // Rows are counted while reading because the SQLite driver does not report the size of a
    // SELECT result.
    int rows = 0;
    QByteArray bytes;
    while (query.next()) {
        bytes = query.value(0).toByteArray();
        ++rows;
    }
    // With no row for the user, rows is 0 and the call fails before parsing, so settings keeps
    // what the caller passed in.
    if (rows != 1)
        return {false, QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows)};
    // Empty gives the defaults (the message has no required field of its
    // own); a value that does not parse, or parses without a required field
    // of a nested message, is damage (the message keeps what was read).
    if (!ProtoParse::FromArray(settings, bytes.constData(), static_cast<size_t>(bytes.size())))
        return DamagedDataFailure(QStringLiteral("Users row (id ") + userId.toString()
                                  + QStringLiteral(", column user_settings)"));
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Generic lookup and required versions

PersistenceManagerResult PersistenceManager_SQL::GetGenericLookupValue(const QString& key, const QString& type,
                                                                       QString& value)
{
    TransactionalDatabase master = GetMasterDatabase();
    QSqlQuery query(master.database);
    query.prepare(QLatin1String(kSelectLookup));
    query.bindValue(QStringLiteral(":key"), key);
    query.bindValue(QStringLiteral(":type"), type);
    if (!query.exec() || !query.isActive())
        return queryError(query);
    // With no matching row the loop does not run: value keeps the caller's content and the result
    // is still success. Callers that must notice a missing entry pass in a null string and test it
    // afterwards, as GetRequiredVersion does.
    while (query.next())
        value = query.value(0).toString();
    return PersistenceManagerSuccess;
}

// Inserts the value or replaces the one stored under the same key.
PersistenceManagerResult PersistenceManager_SQL::SetGenericLookupValue(const QString& key, const QString& type,
                                                                       const QString& value)
{
    TransactionalDatabase master = GetMasterDatabase();
    QSqlQuery query(master.database);
    query.prepare(QLatin1String(kReplaceLookup));
    query.bindValue(QStringLiteral(":key"), key);
    query.bindValue(QStringLiteral(":value"), value);
    query.bindValue(QStringLiteral(":type"), type);
    if (!query.exec())
        return queryError(query);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult PersistenceManager_SQL::SetRequiredVersion(const QString& hostKind,
                                                                    const q4pb::Version& version)
{
    // Joins the three numbers with dots, so major 2, minor 1, build 7 is stored as "2.1.7".
    // GetRequiredVersion splits on the same dots, so the format must change in both places.
    const QString value = QString::number(version.major()) + QLatin1Char('.') + QString::number(version.minor())
        + QLatin1Char('.') + QString::number(version.build());
    // The host kind becomes part of the key: "REVIT" is stored under "REVIT_VERSION" with type
    // "REQUIRED_VERSION".
    return SetGenericLookupValue(hostKind + QStringLiteral("_VERSION"), QStringLiteral("REQUIRED_VERSION"), value);
}

// Returns a version with no field set both when the lookup fails and when nothing is stored, so a
// caller cannot tell the two apart.
q4pb::Version PersistenceManager_SQL::GetRequiredVersion(const QString& hostKind)
{
    q4pb::Version version;
    QString value;
    if (!GetGenericLookupValue(hostKind + QStringLiteral("_VERSION"), QStringLiteral("REQUIRED_VERSION"), value)
             .success
        || value.isNull())
        return version;
    // For "2.1" there are two parts: major becomes 2, minor 1, and build stays unset. Empty parts
    // are dropped before counting, so "2..7" gives major 2 and minor 7. A part that is not a
    // number becomes 0.
    const QStringList parts = value.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // A value of fewer than three parts leaves the missing parts unset.
    if (parts.size() > 0)
        version.set_major(parts[0].toInt());
    if (parts.size() > 1)
        version.set_minor(parts[1].toInt());
    if (parts.size() > 2)
        version.set_build(parts[2].toInt());
    return version;
}

// The host text here must match the one in GetRequiredRevitVersion, since it forms the lookup key;
// the AutoCAD and IFC pairs work the same way.
PersistenceManagerResult PersistenceManager_SQL::SetRequiredRevitVersion(const q4pb::Version& version)
{
    return SetRequiredVersion(QStringLiteral("REVIT"), version);
}

PersistenceManagerResult PersistenceManager_SQL::SetRequiredAutoCADVersion(const q4pb::Version& version)
{
    return SetRequiredVersion(QStringLiteral("AUTOCAD"), version);
}

PersistenceManagerResult PersistenceManager_SQL::SetRequiredIFCVersion(const q4pb::Version& version)
{
    return SetRequiredVersion(QStringLiteral("IFC"), version);
}

q4pb::Version PersistenceManager_SQL::GetRequiredRevitVersion() { return GetRequiredVersion(QStringLiteral("REVIT")); }

q4pb::Version PersistenceManager_SQL::GetRequiredAutoCADVersion()
{
    return GetRequiredVersion(QStringLiteral("AUTOCAD"));
}

q4pb::Version PersistenceManager_SQL::GetRequiredIFCVersion() { return GetRequiredVersion(QStringLiteral("IFC")); }

// Succeeds with url unchanged when none has been stored. The setter uses the same key and type.
PersistenceManagerResult PersistenceManager_SQL::GetPreviousStackURL(QString& url)
{
    return GetGenericLookupValue(QStringLiteral("PreviousStackURL"), QStringLiteral("previous_stack_url"), url);
}

PersistenceManagerResult PersistenceManager_SQL::SetPreviousStackURL(QString url)
{
    return SetGenericLookupValue(QStringLiteral("PreviousStackURL"), QStringLiteral("previous_stack_url"), url);
}

// ---------------------------------------------------------------------------
// Ready-made queries

namespace {
// errorText is written only when the database is not open, so a caller should pass in an empty
// string and check it before using the returned query. In that case the query is not tied to the
// requested database.
QSqlQuery queryOn(const QSqlDatabase& database, QString& errorText)
{
    if (!database.isOpen()) {
        errorText = PersistenceManager_SQL::GetDatabaseErrorText(database);
        return QSqlQuery(QSqlDatabase());
    }
    return QSqlQuery(database);
}
}  // namespace

QSqlQuery PersistenceManager_SQL::CreateMasterQuery(QString& errorText)
{
    return queryOn(GetMasterDatabase().database, errorText);
}

QSqlQuery PersistenceManager_SQL::CreateFirmDirectoryQuery(const QUuid& firmId, QString& errorText)
{
    return queryOn(GetFirmDirectoryDatabase(firmId, DatabaseUse::Write).database, errorText);
}

QSqlQuery PersistenceManager_SQL::CreateProjectQuery(const QUuid& projectId, const User& user, QString& errorText)
{
    // The firm comes from the user, not from the project's row in the master.
    return queryOn(GetProjectDatabase(projectId, UserFields::firmId(user), DatabaseUse::Write).database, errorText);
}

// ---------------------------------------------------------------------------
// Project catalog row and the firm of a project

bool PersistenceManager_SQL::registerProjectDatabaseWithFirmDirectory(const QUuid& projectId, const QUuid& version,
                                                                      const QString& name, const QUuid& firmId,
                                                                      const QString& databaseName,
                                                                      const QDateTime& timestamp,
                                                                      const QUuid& createdBy,
                                                                      const QUuid& projectGroupId)
{
    // The row goes into the firm's own directory, not the master. REPLACE makes a repeated
    // registration overwrite the project's earlier values.
    TransactionalDatabase firm = GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    QSqlQuery query(firm.database);
    query.prepare(QStringLiteral("REPLACE INTO ProjectCatalog (id, version, name, database_name, timestamp, "
                                 "created_by, is_project_group, project_group_id) VALUES (:id, :version, :name, "
                                 ":database_name, :timestamp, :created_by, :is_project_group, :project_group_id)"));
    query.bindValue(QStringLiteral(":id"), projectId.toString());
    query.bindValue(QStringLiteral(":version"), version.toString());
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":database_name"), databaseName);
    query.bindValue(QStringLiteral(":timestamp"), DateTimeHelper::ToISO8601String(timestamp));
    query.bindValue(QStringLiteral(":created_by"), createdBy.toString());
    // A project group is the entry whose own id equals its group id; a project inside a group
    // carries the group's id and is stored as false.
    query.bindValue(QStringLiteral(":is_project_group"), projectId == projectGroupId);
    query.bindValue(QStringLiteral(":project_group_id"), projectGroupId.toString());
    // The bool result carries no reason, so the error text is printed here.
    if (!query.exec()) {
        print(QStringLiteral("ERROR in PersistenceManager_SQL::registerProjectDatabaseWithFirmDirectory().")
              + GetQueryErrorText(query));
        return false;
    }
    return true;
}

PersistenceManagerResult PersistenceManager_SQL::GetFirmIdForProjectId(const QUuid& projectId, QUuid& firmId)
{
    TransactionalDatabase master = GetMasterDatabase();
    // Only reports the closed database; the query below then fails to execute and returns the
    // error.
    if (!master.database.isOpen())
        print(QStringLiteral("ERROR: GetFirmIdForProjectId() ") + GetDatabaseErrorText(master.database));
    QSqlQuery query(master.database);
    query.prepare(QStringLiteral("SELECT firm_id FROM ProjectDatabases WHERE project_id = :project_id"));
    query.bindValue(QStringLiteral(":project_id"), projectId.toString());
    if (!query.exec() || !query.isActive()) {
        const QString reason = GetQueryErrorText(query) + QStringLiteral("  projectId: ") + projectId.toString();
        print(QStringLiteral("ERROR: GetFirmIdForProjectId() ") + reason);
        return {false, reason};
    }
    int rows = 0;
    // firmId is written only when a row is found, and the last row wins if there are several.
    while (query.next()) {
        firmId = QUuid(query.value(0).toString());
        ++rows;
    }
    query.finish();
    // A row count other than one is printed but does not fail the call. Callers should pass in a
    // null firmId and check it, since success alone does not mean a firm was found.
    if (rows != 1)
        print(QStringLiteral("ERROR: GetFirmIdForProjectId(") + projectId.toString() + QStringLiteral(") ")
              + QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows));
    return PersistenceManagerSuccess;
}

// Quiet counterpart of GetFirmIdForProjectId: it prints nothing and answers the null id both for
// an unknown project and for a failed query.
QUuid PersistenceManager_SQL::LookupFirmIdForProject(const QUuid& projectId)
{
    TransactionalDatabase master = GetMasterDatabase();
    QSqlQuery query(master.database);
    query.prepare(QStringLiteral("SELECT firm_id FROM ProjectDatabases WHERE project_id = :project_id"));
    query.bindValue(QStringLiteral(":project_id"), projectId.toString());
    if (query.exec() && query.next())
        return QUuid(query.value(0).toString());
    return QUuid();
}

// ---------------------------------------------------------------------------
// Id names

PersistenceManagerResult PersistenceManager_SQL::StoreIdNames(QHash<QUuid, QString> names, const QUuid& firmId)
{
    // Writes all names in one transaction, so a failure leaves none of them stored. Names already
    // in the table but not in the hash are kept.
    QSqlDatabase database = GetFirmDirectoryDatabase(firmId, DatabaseUse::Write).database;
    // SQLite does not nest transactions, so this fails if the connection already has one open.
    if (!database.transaction())
        return {false, QStringLiteral("StoreIdNames failed transaction")};
    QSqlQuery query(database);
    // Made on demand inside the transaction, so a later rollback also removes a table created
    // here. CHAR(38) fits the text form of a QUuid: 32 hex digits, 4 hyphens and 2 braces.
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS IdName (id CHAR(38), name name VARCHAR(500), "
                                   "PRIMARY KEY(id))"))) {
        const QString reason = QStringLiteral("StoreIdNames failed creating table, reason: ") + GetQueryErrorText(query);
        query.finish();
        database.rollback();
        return {false, reason};
    }
    // The statement lists no columns, so the values go in by table order: id first, then name.
    query.prepare(QStringLiteral("REPLACE INTO IdName VALUES (:id, :name)"));
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        query.bindValue(QStringLiteral(":id"), it.key().toString());
        query.bindValue(QStringLiteral(":name"), it.value());
        if (!query.exec()) {
            // The error text is copied before finish and rollback, which could otherwise clear or
            // replace it.
            const QString reason = QStringLiteral("StoreIdNames failed replace, reason: ") + GetQueryErrorText(query);
            query.finish();
            database.rollback();
            return {false, reason};
        }
    }
    // Releases the statement before the commit, since an unfinished statement can keep SQLite from
    // completing it.
    query.finish();
    if (!database.commit()) {
        const QString reason = QStringLiteral("StoreIdNames failed commit, reason: ") + GetDatabaseErrorText(database);
        // A failed commit can leave the transaction open, which would block the next one on this
        // connection.
        database.rollback();
        return {false, reason};
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult PersistenceManager_SQL::LoadIdNames(QHash<QUuid, QString>& names, const QUuid& firmId)
{
    QSqlQuery query(GetFirmDirectoryDatabase(firmId, DatabaseUse::Read).database);
    // Has to be set before the query runs. Rows are read once in order, so Qt need not cache them.
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT id, name FROM IdName")) || !query.exec())
        return {false, QStringLiteral("LoadIdNames failed select, reason: ") + GetQueryErrorText(query)};
    // Adds to the caller's hash instead of clearing it: entries with other ids stay, and an id
    // that is already present gets the stored name.
    while (query.next())
        names[QUuid(query.value(0).toString())] = query.value(1).toString();
    return PersistenceManagerSuccess;
}
