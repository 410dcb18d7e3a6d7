// The byte-size rebuild: byte_size columns for tables made before they
// existed. Both routines run inside the calling step's transaction, on its
// query; a false result makes the step fail and roll back.

#include <QSqlQuery>
#include <QVariant>

#include "DatabaseSchemaUpdater.h"
#include "JobProgressReporter.h"
#include "SqlIdentifier.h"

namespace {

// A NULL blob has no length; its size is 0 (byte_size is NOT NULL).
const char* const kBlobLength = "IFNULL(length(protobuf_bytes), 0)";

}  // namespace

bool DatabaseSchemaUpdater::byteSizeUpdate(QSqlQuery& query, const QString& table)
{
    const std::optional<QString> quoted = QuoteSqlIdentifier(table);
    if (!quoted)
        return false;
    JobProgressReporterHelper progress(JobProgressReporter::Current(),
                                       QStringLiteral("DatabaseSchemaUpdater::byteSizeUpdate"),
                                       QStringLiteral("Calculating sizes for ") + table + QStringLiteral(" ..."), 1,
                                       true);
    if (!query.exec(QStringLiteral("ALTER TABLE ") + *quoted
                    + QStringLiteral(" ADD COLUMN byte_size INTEGER NOT NULL DEFAULT 0")))
        return false;
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + *quoted) || !query.next())
        return false;
    const int count = query.value(0).toInt();
    if (count == 0)
        return true;

    // The key columns, in the order of the table's columns.
    QStringList keys;
    if (!query.prepare(QStringLiteral("SELECT name, pk FROM pragma_table_info(?)")))
        return false;
    query.addBindValue(table);
    if (!query.exec())
        return false;
    while (query.next())
        if (query.value(1).toInt() != 0)
            keys << query.value(0).toString();
    if (keys.isEmpty())
        return false;
    QStringList quotedKeys;
    for (const QString& key : keys) {
        const std::optional<QString> name = QuoteSqlIdentifier(key);
        if (!name)
            return false;
        quotedKeys << *name;
    }

    QList<QVariantList> rows;
    if (!query.exec(QStringLiteral("SELECT ") + quotedKeys.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
                    + *quoted))
        return false;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < quotedKeys.size(); ++i)
            row << query.value(i);
        rows << row;
    }

    QStringList conditions;
    for (const QString& key : quotedKeys)
        conditions << key + QStringLiteral(" = ?");
    const QString update = QStringLiteral("UPDATE ") + *quoted + QStringLiteral(" SET byte_size = ")
        + QLatin1String(kBlobLength) + QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    int done = 0;
    for (const QVariantList& row : rows) {
        progress.reportProgress(++done, rows.size());
        if (!query.prepare(update))
            return false;
        for (const QVariant& value : row)
            query.addBindValue(value);
        if (!query.exec())
            return false;
    }
    return true;
}

bool DatabaseSchemaUpdater::byteSizeBugFix(QSqlQuery& query, const QString& databaseName, const QString& table)
{
    const std::optional<QString> quoted = QuoteSqlIdentifier(table);
    if (!quoted)
        return false;
    JobProgressReporterHelper progress(JobProgressReporter::Current(),
                                       QStringLiteral("DatabaseSchemaUpdater::byteSizeBugFix"),
                                       QStringLiteral("Looking for zero byte_size values in "), 0, false,
                                       databaseName.right(44) + QLatin1Char('.') + table);
    return query.exec(QStringLiteral("UPDATE ") + *quoted + QStringLiteral(" SET byte_size = ")
                      + QLatin1String(kBlobLength) + QStringLiteral(" WHERE byte_size = 0"));
}
