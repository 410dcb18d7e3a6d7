#pragma once

// Small helpers every SQL persistence module shares: identifiers as their
// column text, the error texts of failed statements, diagnostic lines and
// failure results.

#include <initializer_list>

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

// Prepares `text` on the query's database, binds `values` to its
// placeholders in order and executes it; false when any step fails or the
// statement is not active.
inline bool Run(QSqlQuery& query, const QString& text, std::initializer_list<QVariant> values = {})
{
    if (!query.prepare(text))
        return false;
    int position = 0;
    for (const QVariant& value : values)
        query.bindValue(position++, value);
    return query.exec() && query.isActive();
}

inline void Print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }
inline PersistenceManagerResult Failure(const QString& reason) { return {false, reason}; }

}  // namespace ModuleSql
