// Schema updater benchmark, each figure against a floor measured in the
// same run on the same data:
//
// - A project database at version 55 holding about 500 MB of model-stream
//   diff rows, brought to 76 by one UpdateDatabaseSchemas run (its backup,
//   the move of the streams into their own databases at 56->57 and the final
//   VACUUM included), against one "VACUUM INTO" of that database. Target: at
//   most 4 times the floor.
// - byteSizeUpdate on a table of 1,000,000 rows in one transaction, against
//   one "UPDATE ... SET byte_size = length(protobuf_bytes)" over an
//   identical table. Target: at most 3 times the floor.
//
// Usage: SchemaUpdateBench [megabytes] [rows] [folder] (defaults 500,
// 1000000 and a temporary folder, removed at the end). Needs about four
// times the megabytes of free disk. Exit 1 when a figure misses its target.

#include <cstdio>
#include <random>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include "DatabaseSchemaUpdater.h"
#include "OldCacheLayouts.h"
#include "PersistenceManager_SQL.h"

namespace {

double seconds(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e9; }

// Prints one figure beside its floor and returns whether it meets the target. The limit itself
// passes: 6 s over a floor of 2 s is a ratio of 3.00, within a target of 3.0. The floor must be
// above zero.
bool report(const char* what, double measured, double floor, double target)
{
    const double ratio = measured / floor;
    std::printf("%-44s %8.3f s  floor %8.3f s  ratio %5.2f (target <= %.1f)%s\n", what, measured, floor, ratio,
                target, ratio <= target ? "" : "  OVER");
    return ratio <= target;
}

// Runs work on a connection of its own to the file.
template <class Work>
bool withConnection(const QString& path, Work work)
{
    // The connection name comes from the path, so calls for the same file must follow one another
    // and not nest.
    const QString name = QStringLiteral("bench ") + path;
    bool ok = false;
    {
        // The inner block destroys the QSqlDatabase handle before removeDatabase, which Qt
        // requires to drop a connection no longer in use. For the same reason work must not let a
        // query outlive its call.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        ok = database.open() && work(database);
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool exec(QSqlQuery& query, const QString& statement)
{
    if (query.exec(statement))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(statement), qPrintable(query.lastError().text()));
    return false;
}

// Takes the low byte of each draw, so a generator with a fixed seed yields the same bytes in every
// run. The array can start uninitialized because the loop writes each byte.
QByteArray randomBytes(std::mt19937& random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(random() & 0xff);
    return bytes;
}

// Diff rows of ~100 KB for the fixture project's model streams, half node
// and half mesh diffs, until the megabytes are reached.
bool fillDiffStreams(const QString& path, int megabytes)
{
    return withConnection(path, [&](QSqlDatabase& database) {
        std::mt19937 random(55);
        const int rowBytes = 100 * 1024;
        // Widening to qint64 first keeps the product from overflowing int at 2048 megabytes and
        // above. The default 500 gives 524,288,000 / 102,400 = 5,120 rows.
        const qint64 rows = qint64(megabytes) * 1024 * 1024 / rowBytes;
        // A pool of distinct blobs, so that pages do not repeat.
        std::vector<QByteArray> pool;
        for (int i = 0; i < 64; ++i)
            pool.push_back(randomBytes(random, rowBytes));
        const QList<QUuid> streams = OldCache::ProjectModelStreamIds();
        // One transaction holds all the inserts, which spares SQLite a commit per row.
        if (!database.transaction())
            return false;
        QSqlQuery query(database);
        for (qint64 row = 0; row < rows; ++row) {
            // The table alternates by row and the stream by pairs of rows: rows 0 and 1 go to
            // stream 0, rows 2 and 3 to stream 1. Each stream thus gets both kinds of diff, and
            // the fixture must list at least two streams.
            const char* table = row % 2 ? "MeshDataDiffStream" : "SceneGraphNodeDiffStream";
            query.prepare(QStringLiteral("INSERT INTO %1 (id, version, apply_to_version, sequence_num, fingerprint, "
                                         "byte_size, protobuf_bytes) VALUES (?, ?, ?, ?, ?, ?, ?)")
                              .arg(QLatin1String(table)));
            const QByteArray& blob = pool[size_t(row % qint64(pool.size()))];
            query.addBindValue(streams[int(row % 4 < 2 ? 0 : 1)].toString());
            // Two successive rows, one per table, share a version. The last four hex digits run
            // from 0010 (rows 0 and 1) to 100f (rows 8190 and 8191), then start over. The sequence
            // number below rises by one at row 8192, so a version and sequence number never recur
            // together within a table.
            query.addBindValue(QStringLiteral("{00000000-0000-0000-0000-00000000%1}").arg(row / 2 % 4096 + 16, 4, 16,
                                                                                              QLatin1Char('0')));
            query.addBindValue(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
            query.addBindValue(int(row / 8192 + 1));
            query.addBindValue(qint64(row));
            query.addBindValue(blob.size());
            query.addBindValue(blob);
            if (!query.exec()) {
                std::fprintf(stderr, "insert: %s\n", qPrintable(query.lastError().text()));
                return false;
            }
        }
        query.finish();
        return database.commit();
    });
}

// Returns the seconds one VACUUM INTO takes, with opening and closing the connection included, or
// -1 on failure. The target is removed beforehand because SQLite refuses to write into a file that
// has content, and afterwards to free the disk; neither removal is timed.
double timeVacuumInto(const QString& source, const QString& target)
{
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    const bool ok = withConnection(source, [&](QSqlDatabase& database) {
        QSqlQuery query(database);
        query.prepare(QStringLiteral("VACUUM INTO ?"));
        query.addBindValue(target);
        return query.exec();
    });
    const double elapsed = seconds(timer);
    QFile::remove(target);
    return ok ? elapsed : -1;
}

bool projectUpgrade(const QString& root, int megabytes)
{
    const QString folder = root + QStringLiteral("/PersistenceManagerSQL/");
    QDir().mkpath(folder);
    QString reason;
    // The master database is written at 76 already, so the project database is the one that starts
    // at the old version.
    if (!OldCache::Write(folder, OldCache::Kind::Master, 76, reason)
        || !OldCache::Write(folder, OldCache::Kind::Project, 55, reason)) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(reason));
        return false;
    }
    const QString project = folder + OldCache::FileName(OldCache::Kind::Project);
    if (!fillDiffStreams(project, megabytes))
        return false;
    std::printf("project database at 55: %.1f MB\n", QFile(project).size() / 1048576.0);

    // Warm the file into the page cache once, then the floor.
    timeVacuumInto(project, root + QStringLiteral("/warm"));
    const double floor = timeVacuumInto(project, root + QStringLiteral("/floor"));
    if (floor < 0)
        return false;

    QElapsedTimer timer;
    timer.start();
    PersistenceManagerResult result{false, QString()};
    {
        // The block ends the manager's life before the clock is read, so its construction and
        // destruction count towards the upgrade.
        PersistenceManager_SQL manager(folder, false, QString(), false, nullptr);
        result = manager.UpdateDatabaseSchemas(false);
    }
    const double upgrade = seconds(timer);
    if (!result.success) {
        std::fprintf(stderr, "upgrade failed: %s\n", qPrintable(result.reason));
        return false;
    }
    // These sizes are only printed and do not affect the result. QFile gives 0 for a file that
    // does not exist, so a stream without a database adds nothing.
    qint64 moved = 0;
    for (const QUuid& stream : OldCache::ProjectModelStreamIds())
        moved += QFile(folder + PersistenceManager_SQL::GetSceneGraphDatabaseName(stream)).size();
    std::printf("after the run: project %.1f MB, model-stream databases %.1f MB\n",
                QFile(project).size() / 1048576.0, moved / 1048576.0);
    return report("project 55 -> 76 (backup included)", upgrade, floor, 4.0);
}

bool byteSizes(const QString& root, int rows)
{
    const QString path = root + QStringLiteral("/sizes");
    const bool made = withConnection(path, [&](QSqlDatabase& database) {
        QSqlQuery query(database);
        if (!exec(query, QStringLiteral("CREATE TABLE Sized (id CHAR(38), version CHAR(38), protobuf_bytes "
                                        "MEDIUMBLOB, PRIMARY KEY(id, version))"))
            || !database.transaction())
            return false;
        std::mt19937 random(17);
        query.prepare(QStringLiteral("INSERT INTO Sized VALUES (?, ?, ?)"));
        for (int row = 0; row < rows; ++row) {
            query.addBindValue(QUuid::createUuid().toString());
            query.addBindValue(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
            // Blob lengths run from 0 to 63 bytes, so empty values are part of the data.
            query.addBindValue(randomBytes(random, int(random() % 64)));
            if (!query.exec())
                return false;
        }
        query.finish();
        return database.commit() && exec(query, QStringLiteral("CREATE TABLE Floor AS SELECT * FROM Sized"));
    });
    if (!made)
        return false;
    // Both stay at -1 unless their step runs through its commit. The check after the connection
    // closes relies on this, so the result of withConnection is not needed.
    double floor = -1;
    double measured = -1;
    withConnection(path, [&](QSqlDatabase& database) {
        QSqlQuery query(database);
        QElapsedTimer timer;
        timer.start();
        // Adding the column is part of the floor, since Sized also starts without byte_size. Both
        // timings run from the start of the transaction to the end of its commit.
        if (!database.transaction()
            || !exec(query, QStringLiteral("ALTER TABLE Floor ADD COLUMN byte_size INTEGER NOT NULL DEFAULT 0"))
            || !exec(query, QStringLiteral("UPDATE Floor SET byte_size = length(protobuf_bytes)")))
            return false;
        query.finish();
        if (!database.commit())
            return false;
        floor = seconds(timer);

        timer.restart();
        if (!database.transaction() || !DatabaseSchemaUpdater::byteSizeUpdate(query, QStringLiteral("Sized")))
            return false;
        query.finish();
        if (!database.commit())
            return false;
        measured = seconds(timer);
        return true;
    });
    // Frees the disk space before main goes on to the much larger project database.
    QFile::remove(path);
    if (floor < 0 || measured < 0) {
        std::fprintf(stderr, "byte sizes failed\n");
        return false;
    }
    return report(qPrintable(QStringLiteral("byteSizeUpdate on %1 rows").arg(rows)), measured, floor, 3.0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int megabytes = arguments.size() > 1 ? arguments[1].toInt() : 500;
    const int rows = arguments.size() > 2 ? arguments[2].toInt() : 1000000;
    QTemporaryDir temporary(arguments.size() > 3 ? arguments[3] + QStringLiteral("/schema-update-bench-XXXXXX")
                                                 : QDir::tempPath() + QStringLiteral("/schema-update-bench-XXXXXX"));
    // toInt gives 0 for text that is not a number, so such an argument ends here with exit code 2,
    // apart from the 1 that stands for a failed or missed measurement.
    if (!temporary.isValid() || megabytes <= 0 || rows <= 0) {
        std::fprintf(stderr, "usage: SchemaUpdateBench [megabytes] [rows] [folder]\n");
        return 2;
    }
    bool ok = byteSizes(temporary.path(), rows);
    // The call stands before ok so that the upgrade is measured even when the first benchmark
    // failed.
    ok = projectUpgrade(temporary.path(), megabytes) && ok;
    return ok ? 0 : 1;
}
