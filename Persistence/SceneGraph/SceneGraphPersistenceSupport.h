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
// write; a list that does not parse is used as far as it could be read.
bool ParseStoredDiffList(q4pb::SceneGraphDiffList& list, const char* bytes, int size);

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
