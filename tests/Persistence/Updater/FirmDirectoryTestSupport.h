#pragma once

// Pieces of the firm-directory tests: one step run on the fixture firm's
// connection, statements run on a file, and a dump of a whole database
// (its schema and every row) to tell that a failed step left it as it was.

#include <set>
#include <string>

#include <QSqlRecord>

#include "DatabaseSchemaSteps_FirmDirectory.h"
#include "UpdaterTestSupport.h"

namespace UpdaterTest {

// Runs the firm-directory step from `from` of the dispatch table on the
// fixture firm's connection.
inline PersistenceManagerResult runFirmStep(Cache& cache, int from, bool* discardsRows = nullptr)
{
    UpgradeStep step = nullptr;
    for (const StepEntry& entry : DatabaseSchemaSteps::FirmDirectorySteps())
        if (entry.from == from)
            step = entry.run;
    EXPECT_TRUE(step) << from;
    if (!step)
        return {false, QStringLiteral("no step")};
    PersistenceManager_SQL& manager = cache.open();
    DatabaseSchemaUpdater updater(manager);
    QSqlDatabase database = manager.GetFirmDirectoryDatabase(OldCache::FirmId()).database;
    StepContext context{updater, database, OldCache::FirmId().toString(), OldCache::FirmId()};
    const PersistenceManagerResult result = step(context);
    if (discardsRows)
        *discardsRows = context.discardsRows;
    return result;
}

// ';'-separated statements (none inside trigger bodies but the last).
inline void runStatements(const QString& path, const char* statements)
{
    const QString text = QString::fromLatin1(statements);
    if (text.startsWith(QLatin1String("CREATE TRIGGER"))) {
        exec(path, text);
        return;
    }
    for (const QString& statement : text.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        exec(path, statement);
}

// The schema and every row of every table, in a stable order.
inline QStringList dump(const QString& path)
{
    QStringList lines = column(path, QStringLiteral("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM "
                                                    "sqlite_master ORDER BY type, name"));
    for (const QString& table : tables(path)) {
        withDatabase(path, [&](QSqlDatabase& database) {
            QSqlQuery query(database);
            EXPECT_TRUE(query.exec(QStringLiteral("SELECT * FROM \"") + table + QStringLiteral("\" ORDER BY rowid")));
            while (query.next()) {
                QStringList values;
                for (int i = 0; i < query.record().count(); ++i)
                    values << (query.isNull(i) ? QStringLiteral("NULL")
                                               : QString::fromLatin1(query.value(i).toByteArray().toHex()));
                lines << table + QStringLiteral(": ") + values.join(QLatin1Char(','));
            }
        });
    }
    return lines;
}

// Every table's columns (name, type, not null, default, key; sorted) and
// every index with its columns: what a layout comes to, whatever the
// statements that made it.
inline QStringList layoutOf(const QString& path)
{
    QStringList lines;
    for (const QString& table : tables(path)) {
        QStringList columns = column(path, QStringLiteral("SELECT name || ' ' || upper(type) || ' ' || \"notnull\" || ' ' "
                                                          "|| upper(IFNULL(dflt_value, 'NULL')) || ' ' || pk FROM "
                                                          "pragma_table_info('")
                                               + table + QStringLiteral("')"));
        columns.sort();
        lines << table + QStringLiteral(": ") + columns.join(QStringLiteral(", "));
    }
    lines << column(path, QStringLiteral("SELECT m.name || ' ' || m.tbl_name || ' ' || (SELECT group_concat(name) FROM "
                                         "pragma_index_info(m.name)) FROM sqlite_master m WHERE m.type = 'index' AND "
                                         "m.name NOT LIKE 'sqlite_autoindex%' ORDER BY m.name"));
    return lines;
}

}  // namespace UpdaterTest
