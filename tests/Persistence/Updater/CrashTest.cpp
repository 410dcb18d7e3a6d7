// SchemaUpdate killed with SIGKILL at a random moment, then run again: the
// second run must finish the upgrade and leave every database as an
// uninterrupted upgrade of the same fixture leaves it.
//
// A kill lands after a random progress line plus a random delay, so it hits
// between steps as well as inside them (an open transaction, a copy being
// written, a database being swapped). The uninterrupted upgrade is the one
// the tools test compares with the creation scripts, so matching it here
// means matching them too.

#include <map>
#include <random>
#include <thread>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSqlRecord>

#include "UpdaterTestSupport.h"

using namespace UpdaterTest;

namespace {

// Columns that hold the moment a step ran; they differ between two runs.
bool isTimeStamp(const QString& column)
{
    const QString name = column.toLower();
    return name.contains(QLatin1String("timestamp")) || name.contains(QLatin1String("time_stamp")) ||
           name.endsWith(QLatin1String("_time")) || name.endsWith(QLatin1String("_date")) ||
           name == QLatin1String("time") || name == QLatin1String("date");
}

// One database as text: its schema objects and its rows, each table's rows
// sorted, time stamps left out.
struct Snapshot {
    QStringList schema;
    std::map<QString, QStringList> rows;
    QString integrity;
    int version = -1;
};

Snapshot snapshot(const QString& path)
{
    Snapshot result;
    withDatabase(path, [&](QSqlDatabase& database) {
        QSqlQuery query(database);
        EXPECT_TRUE(query.exec(QStringLiteral("PRAGMA integrity_check")));
        while (query.next())
            result.integrity += query.value(0).toString();
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT type || ' ' || name || ' ' || tbl_name || ' ' || "
                                              "ifnull(sql, '') FROM sqlite_master ORDER BY type, name")));
        while (query.next())
            result.schema << query.value(0).toString();
    });
    for (const QString& table : tables(path)) {
        QStringList rows;
        withDatabase(path, [&](QSqlDatabase& database) {
            QSqlQuery query(database);
            EXPECT_TRUE(query.exec("SELECT * FROM \"" + table + "\""));
            while (query.next()) {
                const QSqlRecord record = query.record();
                QStringList fields;
                for (int i = 0; i < record.count(); ++i) {
                    if (isTimeStamp(record.fieldName(i)))
                        continue;
                    const QVariant value = record.value(i);
                    fields << record.fieldName(i) + "=" +
                                  (value.isNull() ? QStringLiteral("NULL")
                                   : value.type() == QVariant::ByteArray
                                       ? QString::fromLatin1(value.toByteArray().toHex())
                                       : value.toString());
                }
                rows << fields.join('|');
            }
        });
        rows.sort();
        result.rows[table] = rows;
    }
    if (result.rows.count(QStringLiteral("SchemaVersion")))
        result.version = storedVersion(path);
    return result;
}

// Every file of the folder, by its path inside it: databases are compared,
// other files (the backups) only by name.
std::map<QString, QString> files(const QString& folder)
{
    std::map<QString, QString> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found[QDir(folder).relativeFilePath(path)] = path;
    }
    return found;
}

// The databases lie in the folder itself; backups and the document cache
// lie in folders below it.
bool isDatabase(const QString& relative)
{
    return !relative.contains('/') && !relative.endsWith(QLatin1String("-journal")) &&
           !relative.endsWith(QLatin1String("-wal")) && !relative.endsWith(QLatin1String("-shm"));
}

// Backups the uninterrupted run does not leave: a copy named
// "<database>.v<version>" of a database that run also has, or a second file
// moved aside, "<name>.<n>", beside a moved-aside file "<name>" that run
// also has (a reset that the killed run did and the rerun did again).
enum class Extra { None, Copy, SecondMove };

Extra extraBackup(const QString& relative, const QStringList& expected)
{
    const QString prefix = QStringLiteral("SchemaUpdateBackups/");
    if (!relative.startsWith(prefix) || expected.contains(relative))
        return Extra::None;
    const QString name = relative.mid(prefix.size());
    bool number = false;
    const int last = name.lastIndexOf(QLatin1Char('.'));
    if (last > 0)
        name.mid(last + 1).toInt(&number);
    if (number && expected.contains(prefix + name.left(last)))
        return Extra::SecondMove;
    const int dot = name.lastIndexOf(QLatin1String(".v"));
    number = false;
    if (dot > 0)
        name.mid(dot + 2).toInt(&number);
    return number && expected.contains(name.left(dot)) ? Extra::Copy : Extra::None;
}

int runToEnd(const QString& folder, QString& output) { return RunTool(SCHEMA_UPDATE, {folder}, &output); }

void buildFixture(const QString& folder)
{
    QString output;
    ASSERT_EQ(RunTool(OLD_CACHE_BUILDER, {folder}, &output), 0) << output.toStdString();
}

// Starts an upgrade and kills it after `line` progress lines and `delay`.
// Returns the lines seen and whether the kill came before the run ended.
bool killDuring(const QString& folder, int line, std::chrono::microseconds delay, QStringList& seen)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(SCHEMA_UPDATE, {folder});
    EXPECT_TRUE(process.waitForStarted());
    while (seen.size() < line && process.state() == QProcess::Running) {
        if (!process.canReadLine() && !process.waitForReadyRead(30000))
            break;
        while (process.canReadLine() && seen.size() < line)
            seen << QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    std::this_thread::sleep_for(delay);
    const bool running = process.state() == QProcess::Running;
    process.kill();  // SIGKILL
    process.waitForFinished(30000);
    return running && process.exitStatus() == QProcess::CrashExit;
}

}  // namespace

TEST(SchemaUpdaterCrash, KilledRunsCompleteWhenRunAgain)
{
    QTemporaryDir directory;
    const QString reference = directory.filePath("reference/PersistenceManagerSQL");
    buildFixture(reference);
    QString output;
    ASSERT_EQ(runToEnd(reference, output), 0) << output.toStdString();
    const int lineCount = output.split('\n', Qt::SkipEmptyParts).size();
    ASSERT_GT(lineCount, 0);

    std::map<QString, Snapshot> expected;
    QStringList expectedFiles;
    for (const auto& file : files(reference)) {
        expectedFiles << file.first;
        if (isDatabase(file.first))
            expected[file.first] = snapshot(file.second);
    }
    ASSERT_FALSE(expected.empty());
    for (const auto& database : expected) {
        EXPECT_EQ(database.second.integrity, QStringLiteral("ok")) << database.first.toStdString();
        if (database.second.version >= 0) {
            EXPECT_EQ(database.second.version, 76) << database.first.toStdString();
        }
    }

    int killedInside = 0;
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const int line = std::uniform_int_distribution<int>(0, lineCount - 1)(random);
        const std::chrono::microseconds delay(std::uniform_int_distribution<int>(0, 3000)(random));

        const QString folder = directory.filePath(QStringLiteral("seed%1/PersistenceManagerSQL").arg(seed));
        buildFixture(folder);
        QStringList seen;
        if (killDuring(folder, line, delay, seen))
            ++killedInside;

        ASSERT_EQ(runToEnd(folder, output), 0) << "killed after: " << seen.join('\n').toStdString() << "\nrerun:\n"
                                                << output.toStdString();

        QStringList found;
        for (const auto& file : files(folder)) {
            const Extra extra = extraBackup(file.first, expectedFiles);
            if (extra != Extra::None) {
                // A complete copy the killed run made, or one the second run
                // kept because a step it ran discarded rows, or a database
                // the second run moved aside again; it stays, and the second
                // run says where.
                SCOPED_TRACE(file.first.toStdString());
                const Snapshot copy = snapshot(file.second);
                EXPECT_EQ(copy.integrity, QStringLiteral("ok"));
                if (extra == Extra::Copy) {
                    EXPECT_EQ(QStringLiteral(".v%1").arg(copy.version),
                              file.first.mid(file.first.lastIndexOf(QLatin1String(".v"))));
                    EXPECT_TRUE(output.contains(" kept: " + file.second)) << output.toStdString();
                } else {
                    EXPECT_TRUE(output.contains(file.second)) << output.toStdString();
                }
                continue;
            }
            found << file.first;
            if (!isDatabase(file.first))
                continue;
            SCOPED_TRACE(file.first.toStdString());
            ASSERT_TRUE(expected.count(file.first)) << "a database the uninterrupted run does not have";
            const Snapshot actual = snapshot(file.second);
            const Snapshot& wanted = expected.at(file.first);
            EXPECT_EQ(actual.integrity, QStringLiteral("ok"));
            EXPECT_EQ(actual.version, wanted.version);
            EXPECT_EQ(actual.schema, wanted.schema);
            for (const auto& table : wanted.rows) {
                ASSERT_TRUE(actual.rows.count(table.first)) << table.first.toStdString();
                EXPECT_EQ(actual.rows.at(table.first), table.second) << table.first.toStdString();
            }
        }
        // Apart from those copies, the files are those of an uninterrupted
        // run: no database missing, no backup it keeps missing, no partial
        // copy left.
        EXPECT_EQ(found, expectedFiles);
    }
    // Most seeds must really interrupt a run, or the test proves little.
    EXPECT_GE(killedInside, 8);
}
