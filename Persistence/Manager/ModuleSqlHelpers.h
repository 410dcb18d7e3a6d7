#pragma once

// Small helpers every SQL persistence module shares: identifiers as their
// column text, the error texts of failed statements, diagnostic lines and
// failure results.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>

#include "ConsoleOutput.h"
#include "PersistenceManagerResult.h"
#include "PersistenceManager_SQL.h"

namespace ModuleSql {

// The braced lower-case text of an identifier, as every column holds it.
inline QString Text(const QUuid& id) { return id.toString(); }
// An identifier read from a column; text that does not parse gives null.
inline QUuid Id(const QVariant& value) { return QUuid(value.toString()); }

inline QString ErrorText(const QSqlQuery& query) { return PersistenceManager_SQL::SqlQueryErrorText(query); }
inline QString ErrorText(const QSqlDatabase& database)
{
    return PersistenceManager_SQL::SqlDatabaseErrorText(database);
}

inline void Print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }
inline PersistenceManagerResult Failure(const QString& reason) { return {false, reason}; }

}  // namespace ModuleSql
