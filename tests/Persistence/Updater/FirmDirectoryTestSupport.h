#pragma once

// Pieces of the firm-directory tests: one step run on the fixture firm's
// connection, statements run on a file, and the layout a database comes to.

#include <set>
#include <string>

#include "DatabaseSchemaSteps_FirmDirectory.h"
#include "UpdaterTestSupport.h"

namespace UpdaterTest {

// Runs the firm-directory step from `from` of the dispatch table on the
// fixture firm's connection.
inline PersistenceManagerResult runFirmStep(Cache& cache, int from, bool* discardsRows = nullptr)
{
    PersistenceManager_SQL& manager = cache.open();
    return runStep(manager, DatabaseSchemaSteps::FirmDirectorySteps(),
                   manager.GetFirmDirectoryDatabase(OldCache::FirmId()).database, OldCache::FirmId(), from,
                   discardsRows);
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
