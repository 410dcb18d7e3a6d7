#pragma once

// Shared pieces of the schema updater's tests: a persistence folder in a
// temporary directory filled by the old-cache layouts, a manager over it,
// the updater's standard-output lines, and readers that use connections of
// their own.

#include <memory>
#include <ostream>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>
#include <vector>

#include <gtest/gtest.h>

#include "ConsoleOutput.h"
#include "DatabaseSchemaSteps.h"
#include "DatabaseSchemaUpdater.h"
#include "OldCacheLayouts.h"
#include "PersistenceManager_SQL.h"

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace UpdaterTest {

// The lines the persistence code prints while a Lines object lives.
class Lines {
public:
    Lines()
    {
        collected().clear();
        ConsoleOutput::SetSink(&collect);
    }
    ~Lines() { ConsoleOutput::SetSink(nullptr); }
    const QStringList& all() const { return collected(); }
    bool has(const QString& line) const { return collected().contains(line); }
    bool hasStarting(const QString& start) const
    {
        for (const QString& line : collected())
            if (line.startsWith(start))
                return true;
        return false;
    }

private:
    static QStringList& collected()
    {
        static QStringList lines;
        return lines;
    }
    static void collect(const std::string& text) { collected() << QString::fromStdString(text); }
};

// Runs a tool to its end (within two minutes): its exit code, or -1 when it
// did not exit normally; standard output and error merged into `output`.
inline int RunTool(const QString& program, const QStringList& arguments, QString* output = nullptr,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A persistence folder in the directory with a master at 76 and the old
// cache's scene graph at 57 (which the master does not list): where the
// tools' end-to-end runs start.
inline QString MasterAndSceneGraphFolder(const QTemporaryDir& directory)
{
    const QString folder = directory.filePath(QStringLiteral("PersistenceManagerSQL"));
    EXPECT_TRUE(QDir().mkpath(folder));
    QString reason;
    EXPECT_TRUE(OldCache::Write(folder, OldCache::Kind::Master, 76, reason)) << reason.toStdString();
    EXPECT_TRUE(OldCache::Write(folder, OldCache::Kind::SceneGraph, 57, reason)) << reason.toStdString();
    return folder;
}

// Runs `work` with a connection of its own to a file.
template <class Work>
void withDatabase(const QString& path, Work work)
{
    const QString name = QStringLiteral("updater test ") + QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        EXPECT_TRUE(database.open()) << path.toStdString();
        work(database);
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
}

inline QStringList column(const QString& path, const QString& statement)
{
    QStringList values;
    withDatabase(path, [&](QSqlDatabase& database) {
        QSqlQuery query(database);
        EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
        while (query.next())
            values << query.value(0).toString();
    });
    return values;
}

inline void exec(const QString& path, const QString& statement)
{
    withDatabase(path, [&](QSqlDatabase& database) {
        QSqlQuery query(database);
        EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
    });
}

inline int storedVersion(const QString& path)
{
    const QStringList values = column(path, QStringLiteral("SELECT version_num FROM SchemaVersion"));
    return values.size() == 1 ? values.first().toInt() : -1;
}

inline QStringList tables(const QString& path)
{
    return column(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                       "'sqlite_%' ORDER BY name"));
}

// Runs the step from `from` of a kind's table on `database` (named by its
// id in lines); `discards` takes the step's discardsRows.
inline PersistenceManagerResult runStep(PersistenceManager_SQL& manager, const std::vector<StepEntry>& steps,
                                        QSqlDatabase database, const QUuid& id, int from, bool* discards = nullptr)
{
    UpgradeStep step = nullptr;
    for (const StepEntry& entry : steps)
        if (entry.from == from)
            step = entry.run;
    EXPECT_TRUE(step) << from;
    if (!step)
        return {false, QStringLiteral("no step")};
    DatabaseSchemaUpdater updater(manager);
    StepContext context{updater, database, id.toString(), id};
    const PersistenceManagerResult result = step(context);
    if (discards)
        *discards = context.discardsRows;
    return result;
}

// The schema and every row of every table, in a stable order (SchemaVersion
// left out when `withVersion` is false): to tell that a failed step left a
// database as it was.
inline QStringList dump(const QString& path, bool withVersion = true)
{
    QStringList lines = column(path, QStringLiteral("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM "
                                                    "sqlite_master ORDER BY type, name"));
    for (const QString& table : tables(path)) {
        if (!withVersion && table == QLatin1String("SchemaVersion"))
            continue;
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

// A persistence folder; the manager is opened on demand (its constructor
// makes a master and "PublicProxyObjects" at the current version when they
// are missing).
struct Cache {
    Cache() { QDir().mkpath(folder()); }

    QString folder() const { return directory.path() + QStringLiteral("/PersistenceManagerSQL/"); }
    QString path(const QString& fileName) const { return folder() + fileName; }
    QString path(OldCache::Kind kind) const { return path(OldCache::FileName(kind)); }
    QString backups() const { return folder() + QStringLiteral("SchemaUpdateBackups/"); }

    void write(OldCache::Kind kind, int version)
    {
        QString reason;
        ASSERT_TRUE(OldCache::Write(folder(), kind, version, reason)) << reason.toStdString();
    }

    PersistenceManager_SQL& open(const QString& loginUrl = QString())
    {
        if (!manager)
            manager = std::make_unique<PersistenceManager_SQL>(folder(), false, loginUrl, false, nullptr);
        return *manager;
    }
    void close() { manager.reset(); }

    PersistenceManagerResult update(bool download = false) { return open().UpdateDatabaseSchemas(download); }

    QTemporaryDir directory;
    std::unique_ptr<PersistenceManager_SQL> manager;
};

}  // namespace UpdaterTest
