#include "DamagedRows.h"

#include <memory>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QVariant>

#include <google/protobuf/message_lite.h>

#include "ProtoParse.h"

namespace TestDamage {

int DamageRows(const QSqlDatabase& db, const QString& table, const QString& column, const QString& where,
               Damage damage, const google::protobuf::MessageLite& type)
{
    QSqlQuery rows(db);
    if (!rows.exec(QStringLiteral("SELECT rowid, ") + column + QStringLiteral(" FROM ") + table
                   + QStringLiteral(" WHERE ") + where))
        return 0;
    QList<QPair<qint64, QByteArray>> damaged;
    std::unique_ptr<google::protobuf::MessageLite> probe(type.New());
    while (rows.next()) {
        const QByteArray bytes = rows.value(1).toByteArray();
        QByteArray spoilt = QByteArray(8, '\xff');
        if (damage == Damage::CutShort) {
            // The longest prefix of at most half the value that no longer
            // parses (a cut between two fields would still parse).
            int length = bytes.size() / 2;
            while (length > 0 && ProtoParse::PartialFromArray(*probe, bytes.constData(), size_t(length)))
                --length;
            if (length > 0)
                spoilt = bytes.left(length);
        }
        damaged.append({rows.value(0).toLongLong(), spoilt});
    }
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + column
                   + QStringLiteral(" = :bytes WHERE rowid = :rowid"));
    int changed = 0;
    for (const auto& row : damaged) {
        update.bindValue(QStringLiteral(":bytes"), row.second);
        update.bindValue(QStringLiteral(":rowid"), row.first);
        changed += update.exec() ? 1 : 0;
    }
    return changed;
}

}  // namespace TestDamage
