// Opening and creating the cache databases, the firm template, removal of
// database files and the registry rows in the master.

#include "PersistenceManager_SQL.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include "ConsoleOutput.h"
#include "SqliteHandle.h"
#include "Log/KIVlog.h"

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

struct KindTexts {
    const char* opener;          // qualified opener name in the lines below
    const char* creationFailure; // printed when the script fails
    const char* openingFailure;  // followed by the connection's error text
    bool pathInCreationFailure;
    bool journalCheck;
};

}  // namespace

namespace {

const KindTexts& textsOf(int kind)
{
    static const KindTexts texts[] = {
        {"sqlite_openKIVMasterDatabase", "ERROR: Unable to create KIV_Master database tables.  ",
         "ERROR in PersistenceManager_SQL::sqlite_openKIVMasterDatabase().", false, false},
        {"sqlite_openSharedProxyObjectDatabase", "ERROR: Unable to create shared proxy objects database tables.  ",
         "ERROR in PersistenceManager_SQL::sqlite_openSharedProxyObjectDatabase() - ", false, false},
        {"sqlite_openFirmDirectoryDatabase",
         "ERROR in PersistenceManager_SQL::sqlite_openFirmDirectoryDatabase().  Unable to create or verify tables.  ",
         "ERROR in PersistenceManager_SQL::sqlite_openFirmDirectoryDatabase().", true, false},
        {"sqlite_openProjectDatabase",
         "ERROR in PersistenceManager_SQL::sqlite_openProjectDatabase().  Unable to create or verify tables.  ",
         "ERROR in PersistenceManager_SQL::sqlite_openProjectDatabase().", true, true},
        {"sqlite_openProjectRecordTableDatabase",
         "ERROR in PersistenceManager_SQL::sqlite_openProjectRecordTableDatabase().  Unable to create or verify "
         "tables.  ",
         "ERROR in PersistenceManager_SQL::sqlite_openProjectRecordTableDatabase() - ", true, true},
        {"sqlite_openSceneGraphDatabase",
         "ERROR in PersistenceManager_SQL::sqlite_openSceneGraphDatabase().  Unable to create or verify tables.  ",
         "ERROR in PersistenceManager_SQL::sqlite_openSceneGraphDatabase().", true, true},
    };
    return texts[kind];
}

// A file counts as present only when it holds something: SQLite makes an
// empty file on open, and an empty file left by a failed creation must get
// its script.
bool fileHoldsDatabase(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

// Whether the open database holds any schema object. A file whose schema
// table has no row is new, whatever its schema cookie says: a database
// whose tables were all dropped has a cookie above zero and nothing to
// work with, and gets the kind's creation script. This is the first read
// on the connection, so SQLite has already rolled back a hot journal: a
// creation killed while it committed leaves a non-empty file that the
// rollback empties, and that file is new. A file SQLite cannot read counts
// as holding a database, so that no creation script runs over it.
bool holdsSchema(const QSqlDatabase& database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1")))
        return true;
    return query.next();
}

}  // namespace

QSqlDatabase PersistenceManager_SQL::sqlite_openDatabase(const OpenRequest& request)
{
    const QString path = GetDatabasePath(request.fileName);
    const QString name = GetSQLiteConnectionName(path);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase database = QSqlDatabase::database(name, false);
        if (database.isValid()) {
            if (!database.isOpen())
                database.open();
            recordConnection(name);
            return database;
        }
    }

    // One creation at a time per instance; recursive because registering a
    // new database may open this thread's master connection.
    std::lock_guard<std::recursive_mutex> creationLock(databaseCreationMutex);
    const KindTexts& texts = textsOf(static_cast<int>(request.kind));
    // A database made under a temporary name is opened there and registered
    // by its maker when it is published.
    const bool unpublished = !request.temporaryName.isEmpty();
    const QString filePath = unpublished ? GetDatabasePath(request.temporaryName) : path;
    const bool fileThere = fileHoldsDatabase(filePath);
    // A read never makes the database: an absent one answers as an empty
    // one, and nothing is opened on its path (opening would make the file).
    const bool reading = request.use == DatabaseUse::Read;
    if (reading && !fileThere)
        return emptyDatabase(request.kind);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    database.setDatabaseName(filePath);
    const QString busyTimeout = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1");
    database.setConnectOptions(busyTimeout.arg(request.wait ? kBusyTimeoutMs : 0));
    bool ok = database.open();
    const bool present = fileThere && ok && holdsSchema(database);
    if (!request.wait) {
        // (The options are read again whenever the connection reopens.)
        database.setConnectOptions(busyTimeout.arg(kBusyTimeoutMs));
        if (sqlite3* const handle = SqliteHandle(database))
            sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    }
    if (ok && !present && reading) {
        // A file without a schema holds nothing to read; it gets its
        // creation script from the first writer.
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return emptyDatabase(request.kind);
    }
    if (ok && !present) {
        if (!createTables(request.kind, database)) {
            print(QLatin1String(texts.creationFailure) + (texts.pathInCreationFailure ? path : QString()));
            if (texts.journalCheck)
                WarnIfJournalPresent(path);
            ok = false;
        } else if (request.kind == DatabaseKind::FirmDirectory) {
            if (!unpublished && !registerFirmDirectoryDatabaseWithKIVMaster(request.id, path))
                ok = false;
            else
                sqlite_populateFirmDirectoryDatabase(database, request.id);
        } else if (!unpublished && request.kind == DatabaseKind::Project) {
            registerProjectDatabaseWithKIVMaster(GetProjectIdFromDatabaseName(request.fileName), request.firmId,
                                                 request.fileName);
        } else if (!unpublished && request.kind == DatabaseKind::SceneGraph) {
            registerSceneGraphDatabaseWithKIVMaster(request.id, request.firmId);
        }
    }
    if (ok) {
        if (databaseOpenedListener)
            databaseOpenedListener->DatabaseOpened(name);
        recordConnection(name);
        return database;
    }

    print(QLatin1String(texts.openingFailure) + GetDatabaseErrorText(database));
    KIVlog::log(KIVlog::General, KIVlog::Trace,
                QStringLiteral("PersistenceManager [%1] %2() is removing database '%3'")
                    .arg(TraceId(), QLatin1String(texts.opener), name));
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    if (!fileThere) {
        // A database this call began to make is not left half made.
        QFile::remove(filePath);
        QFile::remove(filePath + QStringLiteral("-journal"));
    }
    recordConnection(name);
    return QSqlDatabase();
}

bool PersistenceManager_SQL::createTables(DatabaseKind kind, QSqlDatabase& database)
{
    switch (kind) {
    case DatabaseKind::Master: return createKIVMasterTables(database);
    case DatabaseKind::PublicProxy:
    case DatabaseKind::SceneGraph: return createSceneGraphTables(database);
    case DatabaseKind::FirmDirectory: return createFirmDirectoryTables(database);
    case DatabaseKind::Project: return createProjectTables(database);
    case DatabaseKind::ProjectRecordTables: return createProjectRecordTables(database);
    }
    return false;
}

bool PersistenceManager_SQL::holdsDatabase(const QString& fileName) const
{
    return fileHoldsDatabase(GetDatabasePath(fileName));
}

bool PersistenceManager_SQL::IsEmptyStandIn(const QSqlDatabase& database)
{
    // Every cache database lies in the persistence folder; only the stand-in
    // lives in memory.
    return database.databaseName() == QLatin1String(":memory:");
}

QSqlDatabase PersistenceManager_SQL::emptyDatabase(DatabaseKind kind)
{
    const QString name =
        GetSQLiteConnectionName(QStringLiteral(":empty:") + QString::number(static_cast<int>(kind)));
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase database = QSqlDatabase::database(name, false);
        // An in-memory database lives as long as its connection is open.
        if (database.isOpen())
            return database;
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    database.setDatabaseName(QStringLiteral(":memory:"));
    // Writes fail with SQLite's read-only error; reads find the kind's empty
    // tables.
    const bool ok = database.open() && createTables(kind, database)
        && QSqlQuery(database).exec(QStringLiteral("PRAGMA query_only = 1"));
    if (!ok)
        print(QStringLiteral("ERROR in PersistenceManager_SQL::emptyDatabase(): ") + GetDatabaseErrorText(database));
    recordConnection(name);
    return database;
}

QSqlDatabase PersistenceManager_SQL::sqlite_openKIVMasterDatabase()
{
    return sqlite_openDatabase(
        {DatabaseKind::Master, QStringLiteral("KIV_Master"), QUuid(), QUuid(), DatabaseUse::Write});
}

QSqlDatabase PersistenceManager_SQL::sqlite_openSharedProxyObjectDatabase()
{
    return sqlite_openDatabase(
        {DatabaseKind::PublicProxy, QStringLiteral("PublicProxyObjects"), QUuid(), QUuid(), DatabaseUse::Write});
}

QSqlDatabase PersistenceManager_SQL::sqlite_openFirmDirectoryDatabase(const QUuid& firmId, DatabaseUse use)
{
    return sqlite_openDatabase(
        {DatabaseKind::FirmDirectory, GetFirmDirectoryDatabaseName(firmId), firmId, firmId, use});
}

QSqlDatabase PersistenceManager_SQL::sqlite_openProjectDatabase(const QString& fileName, const QUuid& firmId,
                                                                DatabaseUse use)
{
    return sqlite_openDatabase({DatabaseKind::Project, fileName, GetProjectIdFromDatabaseName(fileName), firmId, use});
}

QSqlDatabase PersistenceManager_SQL::sqlite_openProjectRecordTableDatabase(const QString& fileName, DatabaseUse use)
{
    return sqlite_openDatabase({DatabaseKind::ProjectRecordTables, fileName, QUuid(), QUuid(), use});
}

QSqlDatabase PersistenceManager_SQL::sqlite_openSceneGraphDatabase(const QUuid& sceneGraphId, const QUuid& firmId,
                                                                   DatabaseUse use)
{
    return sqlite_openDatabase(
        {DatabaseKind::SceneGraph, GetSceneGraphDatabaseName(sceneGraphId), sceneGraphId, firmId, use});
}

QSqlDatabase PersistenceManager_SQL::OpenProjectDatabase(const QUuid& projectId, const QUuid& firmId, DatabaseUse use)
{
    return sqlite_openProjectDatabase(GetProjectDatabaseName(projectId), firmId, use);
}

QSqlDatabase PersistenceManager_SQL::OpenProjectRecordTableDatabase(const QUuid& projectId, DatabaseUse use)
{
    return sqlite_openProjectRecordTableDatabase(GetProjectRecordTableDatabaseName(projectId), use);
}

void PersistenceManager_SQL::WarnIfJournalPresent(const QString& databasePath)
{
    if (QFileInfo::exists(databasePath) && QFileInfo::exists(databasePath + QStringLiteral("-journal")))
        print(QStringLiteral("WARNING possible corrupted SQLite database: ") + databasePath);
}

bool PersistenceManager_SQL::sqlite_populateFirmDirectoryDatabase(QSqlDatabase& database, const QUuid&)
{
    const QString templateName = QStringLiteral("FirmDirectory_TEMPLATE");
    const QString destination = GetDatabasePath(templateName);
    if (!QFileInfo::exists(destination)) {
        // Without an application object there is no application folder to
        // look in; the process's own executable stands for it.
        const QString applicationFolder = QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath()
            : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(QLatin1Char('/'), 0, -2);
        const QString first = applicationFolder + QLatin1Char('/') + templateName;
        const QString second = QStringLiteral("../Viewer/") + templateName;
        QString source;
        if (QFileInfo::exists(first))
            source = first;
        else if (QFileInfo::exists(second))
            source = second;
        if (source.isEmpty()) {
            print(QStringLiteral("WARNING in PersistenceManager_SQL::sqlite_populateFirmDirectoryDatabase().  File "
                                 "not found: ")
                  + first);
            return false;
        }
        QFile sourceFile(source);
        if (!sourceFile.open(QIODevice::ReadOnly)) {
            print(QStringLiteral("WARNING in PersistenceManager_SQL::sqlite_populateFirmDirectoryDatabase().  Unable "
                                 "to open: ")
                  + source);
            return false;
        }
        sourceFile.close();
        if (!QFile::copy(source, destination)) {
            print(QStringLiteral("WARNING in PersistenceManager_SQL::sqlite_populateFirmDirectoryDatabase().  Failed "
                                 "to copy: ")
                  + source + QStringLiteral(" to ") + destination);
            return false;
        }
    }

    QSqlQuery query(database);
    bool ok = query.prepare(QStringLiteral("ATTACH DATABASE ? AS FirmDirectory_TEMPLATE"));
    if (ok) {
        query.addBindValue(destination);
        ok = query.exec();
    }
    ok = ok
        && query.exec(QStringLiteral("REPLACE INTO LookLibrary SELECT id, length(protobuf_bytes), protobuf_bytes "
                                     "FROM FirmDirectory_TEMPLATE.LookLibrary"))
        && query.exec(QStringLiteral("REPLACE INTO MaterialInfo SELECT id, length(protobuf_bytes), protobuf_bytes "
                                     "FROM FirmDirectory_TEMPLATE.MaterialInfo"));
    if (!ok)
        print(QStringLiteral("ERROR in PersistenceManager_SQL::sqlite_populateFirmDirectoryDatabase().")
              + GetQueryErrorText(query));
    // The template is not kept attached: the firm directory's connection
    // stays independent of the template file.
    QSqlQuery(database).exec(QStringLiteral("DETACH DATABASE FirmDirectory_TEMPLATE"));
    return ok;
}

bool PersistenceManager_SQL::RemoveProjectDatabase(const QString& fileName)
{
    const QString path = GetDatabasePath(fileName);
    sqlite_clearConnectionTable(path);
    print(QStringLiteral("Removing Project database: ") + path);
    return QFile::remove(path);
}

bool PersistenceManager_SQL::RemoveDatabaseFile(const QString& fileName)
{
    const QString path = GetDatabasePath(fileName);
    sqlite_clearConnectionTable(path);
    if (!QFileInfo::exists(path))
        return true;
    return QFile::remove(path);
}

bool PersistenceManager_SQL::DatabaseFileExists(const QString& fileName)
{
    return QFileInfo::exists(GetDatabasePath(fileName));
}

// ---------------------------------------------------------------------------
// Registry rows in the master

namespace {

bool registerRow(TransactionalDatabase master, const QString& statement, const QStringList& values,
                 const char* operation)
{
    QSqlQuery query(master.database);
    bool ok = query.prepare(statement);
    if (ok) {
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        query.bindValue(values.size(), PersistenceManager_SQL::kSchemaVersion);
        ok = query.exec();
    }
    if (!ok)
        print(QStringLiteral("ERROR in PersistenceManager_SQL::") + QLatin1String(operation) + QStringLiteral(". ")
              + PersistenceManager_SQL::GetQueryErrorText(query));
    return ok;
}

// The firm a registration writes: the one given, or with none given (the
// updater opens databases with the null id) the firm the database's row
// already names, so that a database made again under its row, its tables
// having all been dropped, keeps the firm the row gives it. The product
// finds a project's firm in that column. The null id when there is no row.
QUuid firmToRegister(TransactionalDatabase& master, const QUuid& firmId, const char* rowFirm, const QUuid& id)
{
    if (!firmId.isNull())
        return firmId;
    QSqlQuery query(master.database);
    if (!query.prepare(QLatin1String(rowFirm)))
        return QUuid();
    query.addBindValue(id.toString());
    if (!query.exec() || !query.next())
        return QUuid();
    return QUuid::fromString(query.value(0).toString());
}

}  // namespace

bool PersistenceManager_SQL::registerFirmDirectoryDatabaseWithKIVMaster(const QUuid& firmId,
                                                                        const QString& databaseName)
{
    return registerRow(GetMasterDatabase(),
                       QStringLiteral("REPLACE INTO FirmDirectoryDatabases (firm_id, database_name, "
                                      "schema_version) VALUES (:firm_id, :database_name, :schema_version)"),
                       {firmId.toString(), databaseName}, "registerFirmDirectoryDatabaseWithKIVMaster");
}

bool PersistenceManager_SQL::registerProjectDatabaseWithKIVMaster(const QUuid& projectId, const QUuid& firmId,
                                                                  const QString& databaseName)
{
    TransactionalDatabase master = GetMasterDatabase();
    const QUuid firm =
        firmToRegister(master, firmId, "SELECT firm_id FROM ProjectDatabases WHERE project_id = ?", projectId);
    return registerRow(master,
                       QStringLiteral("REPLACE INTO ProjectDatabases (project_id, firm_id, database_name, "
                                      "schema_version) VALUES (:project_id, :firm_id, :database_name, "
                                      ":schema_version)"),
                       {projectId.toString(), firm.toString(), databaseName}, "registerProjectDatabaseWithKIVMaster");
}

bool PersistenceManager_SQL::registerSceneGraphDatabaseWithKIVMaster(const QUuid& sceneGraphId, const QUuid& firmId)
{
    TransactionalDatabase master = GetMasterDatabase();
    const QUuid firm = firmToRegister(master, firmId,
                                      "SELECT firm_id FROM SceneGraphDatabases WHERE scene_graph_id = ?", sceneGraphId);
    return registerRow(master,
                       QStringLiteral("REPLACE INTO SceneGraphDatabases (scene_graph_id, firm_id, database_name, "
                                      "schema_version) VALUES (:scene_graph_id, :firm_id, :database_name, "
                                      ":schema_version)"),
                       {sceneGraphId.toString(), firm.toString(), GetSceneGraphDatabaseName(sceneGraphId)},
                       "registerSceneGraphDatabaseWithKIVMaster");
}
