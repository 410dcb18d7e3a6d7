#pragma once

// Small helpers shared by the files of the scene-graph module.

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>

#include "BoundingBox.h"
#include "ModuleSqlHelpers.h"
#include "ProtoParse.h"
#include "SceneGraphDiffList.pb.h"

namespace SceneGraphSql {

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Print;
using ModuleSql::Text;

inline QByteArray Bytes(const std::string& bytes)
{
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

// Parses one stored diff list with the nesting the module and the exporter
// write; false when the bytes do not parse or leave a required field unset
// (an empty value among them: the list's ids are required). The list then
// holds what was read, which no caller applies.
bool ParseStoredDiffList(q4pb::SceneGraphDiffList& list, const char* bytes, int size);

// Where a stored value is, for the failure of damaged data: the table and
// the row's key, with what further tells the row apart.
inline QString Row(const QString& table, const QUuid& id, const QUuid& version, const QString& more = QString())
{
    return table + QStringLiteral(" row (id ") + Text(id) + QStringLiteral(", version ") + Text(version)
        + (more.isEmpty() ? QString() : QStringLiteral(", ") + more) + QLatin1Char(')');
}

// Binds :minX .. :maxZ of a row statement.
inline void BindBox(QSqlQuery& query, const BoundingBox& box)
{
    query.bindValue(QStringLiteral(":minX"), box.min.x);
    query.bindValue(QStringLiteral(":minY"), box.min.y);
    query.bindValue(QStringLiteral(":minZ"), box.min.z);
    query.bindValue(QStringLiteral(":maxX"), box.max.x);
    query.bindValue(QStringLiteral(":maxY"), box.max.y);
    query.bindValue(QStringLiteral(":maxZ"), box.max.z);
}

}  // namespace SceneGraphSql
