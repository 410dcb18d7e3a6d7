#pragma once

// The small steps the store's operations share: log lines, running one
// statement with named values, and ending a transaction on failure.

#include <QSqlQuery>
#include <QString>
#include <QVariantMap>

#include "KIVlog.h"
#include "PersistenceManager_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "SqlStatement.h"
#include "TransactionalDatabase.h"

namespace RecordTableSteps {

inline void trace(int severity, const QString& text) { KIVlog::log(KIVlog::General, severity, text); }

// Whether trace lines reach the log: per-row statements are written out
// for it only then.
inline bool traceWanted()
{
    static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger(KIVlog::kViewerLoggerName);
    return logger && logger->isTraceEnabled();
}

inline QString errorText(const QSqlQuery& query) { return PersistenceManager_SQL::SqlQueryErrorText(query); }
inline QString executed(const QSqlQuery& query) { return PersistenceManager_SQL::SqlQueryTextWithBoundValues(query); }

// Rolls back and fails, the reason logged unless told otherwise.
inline PersistenceManagerResult rollBack(TransactionalDatabase& db, const QString& reason, bool logged = true)
{
    db.rollback();
    return logged ? RecordTablePersistence_SQL::Failure(reason) : PersistenceManagerResult(false, reason);
}

inline PersistenceManagerResult commitOrFail(TransactionalDatabase& db, const char* operation)
{
    if (db.commit())
        return PersistenceManagerSuccess;
    return rollBack(db, QLatin1String(operation) + QStringLiteral("() - unable to close transaction: ")
                            + PersistenceManager_SQL::SqlDatabaseErrorText(db.database));
}

// Prepares and runs one registry statement with its named values.
inline bool runStatement(QSqlQuery& query, const QString& statement, const QVariantMap& values, const char* operation,
                  QString& reason)
{
    if (!query.prepare(statement)) {
        reason = QLatin1String(operation) + QStringLiteral("() - unable to prepare statement '") + statement
                 + QStringLiteral("': ") + errorText(query);
        return false;
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        query.bindValue(it.key(), it.value());
    if (!query.exec()) {
        reason = QLatin1String(operation) + QStringLiteral("() - unable to execute statement '") + statement
                 + QStringLiteral("': ") + errorText(query);
        return false;
    }
    trace(KIVlog::Trace, QLatin1String(operation) + QStringLiteral("() executed: ") + executed(query));
    return true;
}

// Runs a built statement; false with the reason when it is refused or fails.
inline bool runBuilt(TransactionalDatabase& db, const SqlStatement& statement, const char* operation, QString& reason)
{
    if (!statement.ok()) {
        reason = QLatin1String(operation) + QStringLiteral("() - ") + statement.reason();
        return false;
    }
    QSqlQuery query(db.database);
    return runStatement(query, statement.text(), {}, operation, reason);
}

}  // namespace RecordTableSteps
