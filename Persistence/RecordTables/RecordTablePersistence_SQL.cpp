/*
 * Keeps one version identifier for a project in a single-column table of its record-table
 * database, next to the store's construction, naming mode and failure handling. Both version
 * methods open the database through database() and send each statement through run(), which turns
 * a prepare or execute error into a result with a reason. The methods pass that reason to
 * Failure(), so an error is logged at the end of the operation. Reading answers a failure and an
 * empty table alike with the null identifier, while writing reports its failures to the caller.
 */
#include "RecordTablePersistence_SQL.h"

#include <QSqlQuery>

#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "TableTransformer.h"

namespace {

void trace(int severity, const QString& text) { KIVlog::log(KIVlog::General, severity, text); }

// CHAR(38) fits the default text of a QUuid: 32 hex digits, 4 hyphens and 2 braces.
const QString kCreateUpdateVersion = QStringLiteral("CREATE TABLE IF NOT EXISTS RecordTableUpdateVersion (version CHAR(38))");
const QString kSelectUpdateVersion = QStringLiteral("SELECT version FROM RecordTableUpdateVersion");
const QString kInsertUpdateVersion = QStringLiteral("INSERT INTO RecordTableUpdateVersion (version) VALUES (:version)");

// Prepares and runs a statement with its named values; the failure reason
// names the operation and the step.
PersistenceManagerResult run(QSqlQuery& query, const char* operation, const QString& statement,
                             const QVariantMap& values = {})
{
    const QString name = QLatin1String(operation);
    if (!query.prepare(statement))
        return PersistenceManagerResult(false, name + QStringLiteral("() - unable to prepare statement '") + statement
                                                   + QStringLiteral("': ")
                                                   + PersistenceManager_SQL::SqlQueryErrorText(query));
    // Each key carries its colon, as in ":version", and must match a placeholder of the prepared
    // statement. With no values the loop does nothing.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        query.bindValue(it.key(), it.value());
    if (!query.exec())
        return PersistenceManagerResult(false, name + QStringLiteral("() - unable to execute statement '") + statement
                                                   + QStringLiteral("': ")
                                                   + PersistenceManager_SQL::SqlQueryErrorText(query));
    trace(KIVlog::Trace, name + QStringLiteral("() executed: ") + PersistenceManager_SQL::SqlQueryTextWithBoundValues(query));
    return PersistenceManagerSuccess;
}

}  // namespace

RecordTablePersistence_SQL::RecordTablePersistence_SQL(PersistenceManager_SQL* manager)
    : PersistenceManagerModule_SQL(manager)
{
    trace(KIVlog::Debug, QStringLiteral("[PMITrace] RecordTablePersistence_SQL instance [%1] constructor called")
                             .arg(PersistenceManager_SQL::TraceId(this)));
}

RecordTablePersistence_SQL::~RecordTablePersistence_SQL()
{
    trace(KIVlog::Debug, QStringLiteral("[PMITrace] RecordTablePersistence_SQL instance [%1] destructor called")
                             .arg(PersistenceManager_SQL::TraceId(this)));
}

PersistenceModule RecordTablePersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<RecordTablePersistence>(new RecordTablePersistence_SQL(manager));
}

// Logs and wraps the reason in one step, so a caller can return the value directly.
// GetUpdateVersion uses it for the log alone and drops the result.
PersistenceManagerResult RecordTablePersistence_SQL::Failure(const QString& reason)
{
    trace(KIVlog::Error, reason);
    return PersistenceManagerResult(false, reason);
}

TransactionalDatabase RecordTablePersistence_SQL::database(const QUuid& projectId)
{
    // Write use is requested for reads too, because GetUpdateVersion may create the table and
    // insert a row.
    return persistenceManager->GetProjectRecordTableDatabase(projectId, DatabaseUse::Write);
}

void RecordTablePersistence_SQL::SetVersionedTableNames(bool versioned) { tableNameMode = versioned ? 0 : 1; }

QUuid RecordTablePersistence_SQL::VersionKey(const QUuid& versionId) const
{
    // In static-name mode two versions A and B both give the null identifier and so share one key;
    // in versioned mode each keeps its own.
    return VersionedTableNames() ? versionId : QUuid();
}

DatabaseFlavor RecordTablePersistence_SQL::GetDatabaseFlavor() { return persistenceManager->GetDatabaseFlavor(); }

// The table is made when it is missing and the null row written only into
// an empty table: a version that cannot be read right now is never thrown
// away.
QUuid RecordTablePersistence_SQL::GetUpdateVersion(const QUuid& projectId)
{
    TransactionalDatabase db = database(projectId);
    QSqlQuery create(db.database);
    PersistenceManagerResult result = run(create, "GetUpdateVersion", kCreateUpdateVersion);
    if (!result.success) {
        Failure(result.reason);
        return QUuid();
    }
    QSqlQuery select(db.database);
    result = run(select, "GetUpdateVersion", kSelectUpdateVersion);
    if (!result.success) {
        Failure(result.reason);
        return QUuid();
    }
    // Text that is no valid identifier parses to the null QUuid, and its row stays untouched.
    if (select.next())
        return QUuid(select.value(0).toString());
    QSqlQuery insert(db.database);
    // The stored text parses back to the null identifier, so later calls find a row, insert no
    // second one and give the same answer.
    result = run(insert, "GetUpdateVersion", kInsertUpdateVersion, {{QStringLiteral(":version"), QUuid().toString()}});
    if (!result.success)
        Failure(result.reason);
    return QUuid();
}

// The old row goes and the new one comes in one transaction.
PersistenceManagerResult RecordTablePersistence_SQL::SetUpdateVersion(const QUuid& projectId, const QUuid& version)
{
    TransactionalDatabase db = database(projectId);
    if (!db.begin())
        return Failure(QStringLiteral("SetUpdateVersion() - unable to open transaction: ")
                       + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    // All three queries use the connection on which the transaction was begun, so their changes
    // commit or roll back together.
    QSqlQuery create(db.database), remove(db.database), insert(db.database);
    PersistenceManagerResult result = run(create, "SetUpdateVersion", kCreateUpdateVersion);
    // A step runs only if the one before it succeeded, so result still holds the first failure at
    // the check below. If the insert fails, the rollback brings back the row this DELETE removed.
    if (result.success)
        result = run(remove, "SetUpdateVersion", QStringLiteral("DELETE FROM RecordTableUpdateVersion"));
    if (result.success)
        result = run(insert, "SetUpdateVersion", kInsertUpdateVersion, {{QStringLiteral(":version"), version.toString()}});
    if (!result.success) {
        db.rollback();
        return Failure(result.reason);
    }
    if (!db.commit()) {
        db.rollback();
        return Failure(QStringLiteral("SetUpdateVersion() - unable to close transaction: ")
                       + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
    }
    return PersistenceManagerSuccess;
}
