#pragma once

// Row-count answers the column-mirroring stores share: the existence test
// that wants exactly one row, and the text of a load that found another
// number of rows.

#include <initializer_list>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "ModuleSqlHelpers.h"

namespace StoreRows {

inline QString UnexpectedRows(int rows)
{
    return QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows);
}

// True when the statement gives exactly one row. A failed statement prints
// "ERROR: <operation>() " and its error, and gives false.
inline bool ContainsOneRow(const QSqlDatabase& database, const QString& statement,
                           std::initializer_list<QVariant> values, const char* operation)
{
    QSqlQuery query(database);
    if (!ModuleSql::Run(query, statement, values)) {
        ModuleSql::Print(QStringLiteral("ERROR: ") + QLatin1String(operation) + QStringLiteral("() ") +
                         ModuleSql::ErrorText(query));
        return false;
    }
    int rows = 0;
    while (query.next())
        ++rows;
    return rows == 1;
}

}  // namespace StoreRows
