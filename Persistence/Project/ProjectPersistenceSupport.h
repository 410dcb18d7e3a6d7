#pragma once

// Small helpers shared by the files of the project module.

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>

#include "ModuleSqlHelpers.h"

namespace ProjectSql {

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Print;
using ModuleSql::Text;

// Prepares `text` on the query's database, binds the values in order of
// their placeholders and executes it; false when any step fails or the statement
// is not active.
bool Run(QSqlQuery& query, const QString& text, std::initializer_list<QVariant> values);

// A time column's text ("yyyy-MM-dd'T'hh:mm:ss"), marked UTC.
inline QDateTime Timestamp(const QVariant& value)
{
    QDateTime time = QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd'T'hh:mm:ss"));
    time.setTimeSpec(Qt::UTC);
    return time;
}

// "  projectId: <id>  version: <version>": names a row in failure texts.
QString RowText(const QUuid& projectId, const QUuid& version);

}  // namespace ProjectSql
