// The byte-size rebuild: byte_size columns for tables made before they
// existed. Both routines run inside the calling step's transaction, on its
// query; a false result makes the step fail and roll back.

#include <algorithm>
#include <limits>

#include <QSqlQuery>
#include <QVariant>

#include "DatabaseSchemaUpdater.h"
#include "JobProgressReporter.h"
#include "SqlIdentifier.h"

namespace {

// A NULL blob has no length; its size is 0 (byte_size is NOT NULL).
const char* const kBlobLength = "IFNULL(length(protobuf_bytes), 0)";

const qint64 kRowsPerChunk = 10000;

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

    // The table must have a key, as every table the steps measure has.
    if (!query.prepare(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?) WHERE pk <> 0")))
        return false;
    query.addBindValue(table);
    if (!query.exec() || !query.next() || query.value(0).toInt() == 0)
        return false;

    // The rows are filled a chunk at a time, in rowid order: one statement
    // per row costs some ten times one statement over the table, and the
    // steps run this on their largest tables. Progress is still reported
    // row by row. The chunks' last rowids first, then one update per chunk.
    QList<qint64> chunkEnds;
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT rowid FROM ") + *quoted + QStringLiteral(" ORDER BY rowid")))
        return false;
    qint64 rows = 0;
    qint64 last = 0;
    while (query.next()) {
        last = query.value(0).toLongLong();
        if (++rows % kRowsPerChunk == 0)
            chunkEnds << last;
    }
    if (rows % kRowsPerChunk != 0)
        chunkEnds << last;
    query.finish();

    if (!query.prepare(QStringLiteral("UPDATE ") + *quoted + QStringLiteral(" SET byte_size = ")
                       + QLatin1String(kBlobLength) + QStringLiteral(" WHERE rowid > ? AND rowid <= ?")))
        return false;
    qint64 done = 0;
    qint64 after = std::numeric_limits<qint64>::min();
    for (const qint64 end : chunkEnds) {
        query.bindValue(0, after);
        query.bindValue(1, end);
        if (!query.exec())
            return false;
        after = end;
        const qint64 chunk = std::min<qint64>(kRowsPerChunk, rows - done);
        for (qint64 i = 0; i < chunk; ++i)
            progress.reportProgress(int(++done), int(rows));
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
