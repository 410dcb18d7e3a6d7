#pragma once

// Small helpers shared by the files of the project module.

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>

#include "DateTimeHelper.h"
#include "ModuleSqlHelpers.h"
#include "PersistenceManagerItemInfo.h"

namespace google::protobuf {
class MessageLite;
}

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

// A time column's text ("yyyy-MM-dd'T'hh:mm:ss"), read as UTC: never as
// local time, where a wall-clock time the local zone skips is invalid.
inline QDateTime Timestamp(const QVariant& value) { return DateTimeHelper::FromISO8601String(value.toString()); }

// Sets the catalogue fields of `item` (type PROJECT, ids, names, time,
// author, group) from a row of the columns id, version, name, database_name,
// timestamp, created_by, project_group_id; leaves the others as they are.
void FillCatalogItem(const QSqlQuery& row, PersistenceManagerItemInfo& item);

// The message serialized into a buffer of exactly its size.
QByteArray Serialized(const google::protobuf::MessageLite& message);

// "  projectId: <id>  version: <version>": names a row in failure texts.
QString RowText(const QUuid& projectId, const QUuid& version);

}  // namespace ProjectSql
