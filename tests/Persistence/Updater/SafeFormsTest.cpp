// The safe forms around the steps: backups, databases a registry lists
// without a file, and the download branch against a server on 127.0.0.1.

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include "UpdaterTestSupport.h"

using namespace UpdaterTest;
using OldCache::Kind;

namespace {

// Path of the copy the updater takes of the record-table database before its first step: the
// backups folder, the database's file name and the version it starts from, so version 73 ends in
// ".v73". The folder string is joined without a separator, so it has to end in one.
QString rtBackup(const Cache& cache, int version)
{
    return cache.backups() + OldCache::FileName(Kind::ProjectRecordTables) + QStringLiteral(".v%1").arg(version);
}

// Plants two graphs that share graph_name and project_version. The table's only key is table_name,
// so 'a' and 'b' are both accepted here, and the clash shows up later, when step 73->74 tries to
// build its index on the table.
void addDuplicateGraphs(const QString& path)
{
    exec(path, "CREATE TABLE RecordGraphs (table_id CHAR(38), project_version CHAR(38), dirty_hash INTEGER, graph_name "
               "VARCHAR(128), display_name VARCHAR(256), table_name VARCHAR(256), local BOOLEAN NOT NULL DEFAULT 0, "
               "PRIMARY KEY(table_name))");
    exec(path, "INSERT INTO RecordGraphs (graph_name, project_version, table_name) VALUES ('g', 'v', 'a'), ('g', 'v', 'b')");
}

// Runs the record-table check alone, without the master or the project database. The cache's
// manager outlives the updater made here, so tests that go on to read the database file itself
// call cache.close() first.
PersistenceManagerResult checkRecordTables(Cache& cache)
{
    DatabaseSchemaUpdater updater(cache.open());
    return updater.checkProjectRTDatabase(OldCache::ProjectId());
}

}  // namespace

TEST(SchemaUpdaterBackups, RemovedAfterSuccess)
{
    Cache cache;
    cache.write(Kind::ProjectRecordTables, 70);
    EXPECT_TRUE(checkRecordTables(cache).success);
    // The folder itself stays after a successful run. The mask 0x7077 in the check below keeps
    // Qt's owner, group and other bits and leaves out 0x0700, the bits for the current user, which
    // would only repeat the owner's rights here.
    EXPECT_TRUE(QFileInfo(cache.backups()).isDir());
    // Owner bits only: nothing for the group or others.
    EXPECT_EQ(QFileInfo(cache.backups()).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The copy made at version 70 is gone once the steps have succeeded; an empty listing also
    // rules out copies under other names.
    EXPECT_TRUE(QDir(cache.backups()).entryList(QDir::Files).isEmpty());
}

TEST(SchemaUpdaterBackups, KeptAfterFailureAndReusedForTheSameVersion)
{
    Cache cache;
    cache.write(Kind::ProjectRecordTables, 73);
    // The duplicates go in before the manager opens the database. The first step from 73 then
    // fails and the version stays 73, which is why the second run below looks for a copy with the
    // same ".v73" name.
    addDuplicateGraphs(cache.path(Kind::ProjectRecordTables));
    {
        // Made before the check, because has() is asked about a message that the check logs.
        Lines lines;
        EXPECT_FALSE(checkRecordTables(cache).success);
        EXPECT_TRUE(lines.has("Schema update backup of " + OldCache::FileName(Kind::ProjectRecordTables)
                              + " kept: " + rtBackup(cache, 73)));
    }
    // A complete copy of the database as it was before the step.
    EXPECT_EQ(storedVersion(rtBackup(cache, 73)), 73);
    // Both planted rows are in the copy, so it was taken from the real content and is not a fresh
    // database that merely carries the right version.
    EXPECT_EQ(column(rtBackup(cache, 73), "SELECT COUNT(*) FROM RecordGraphs"), QStringList{"2"});
    // One file exactly: the failed run leaves no partial or second copy beside the one it reports.
    EXPECT_EQ(QDir(cache.backups()).entryList(QDir::Files), QStringList{QFileInfo(rtBackup(cache, 73)).fileName()});

    // The next run at the same version keeps the copy it finds.
    exec(rtBackup(cache, 73), "CREATE TABLE Marker (a INT)");
    // The Marker table exists only in the kept copy, never in the database. Had this second
    // failing run copied the database again over the same name, Marker would be gone.
    EXPECT_FALSE(checkRecordTables(cache).success);
    EXPECT_TRUE(tables(rtBackup(cache, 73)).contains("Marker"));
}

TEST(SchemaUpdaterBackups, NoCopyNoStep)
{
    Cache cache;
    cache.write(Kind::ProjectRecordTables, 70);
    // A plain file takes the name of the backups folder, so the folder cannot be created and no
    // copy can be made. Opening for writing is enough to create the file, and it has to exist
    // before the check runs.
    QFile blocker(cache.folder() + "SchemaUpdateBackups");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const PersistenceManagerResult result = checkRecordTables(cache);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.startsWith("Backup of " + OldCache::FileName(Kind::ProjectRecordTables) + " failed: "))
        << result.reason.toStdString();
    cache.close();
    // Version 70 and the absent RecordHierarchies, which step 70->71 would create, show that the
    // run stopped before its first step and did not undo one afterwards.
    EXPECT_EQ(storedVersion(cache.path(Kind::ProjectRecordTables)), 70);
    EXPECT_FALSE(tables(cache.path(Kind::ProjectRecordTables)).contains("RecordHierarchies"));
}

// A second reset of the record-table database (a project at 71 once more,
// beside the file an earlier reset moved aside): the earlier file stays as
// it was and this reset's takes the next free name.
TEST(SchemaUpdaterBackups, ASecondResetKeepsTheFirstResetsFile)
{
    Cache cache;
    cache.write(Kind::Master, 70);
    cache.write(Kind::Project, 71);
    // The record tables are already at 76 and need no steps of their own. What replaces them is
    // the project's step 71->72, which resets the record-table database.
    cache.write(Kind::ProjectRecordTables, 76);
    ASSERT_TRUE(QDir().mkpath(cache.backups()));
    const QString first = cache.backups() + OldCache::FileName(Kind::ProjectRecordTables) + ".reset";
    // The backups folder has to exist first, since SQLite creates a missing file but not a missing
    // folder. The single table EarlierReset identifies this file later.
    exec(first, "CREATE TABLE EarlierReset (a INT)");

    Lines lines;
    const PersistenceManagerResult result = cache.update();
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    cache.close();
    EXPECT_EQ(tables(first), QStringList{"EarlierReset"});
    // With ".reset" taken, the next free name is ".reset.2".
    const QString second = first + ".2";
    // The Issue_Table row proves that the file moved aside is the old database with its content;
    // the new one in its place is checked below to have no rows.
    EXPECT_EQ(column(second, "SELECT table_name FROM RecordTables"), QStringList{"Issue_Table"});
    EXPECT_TRUE(lines.hasStarting("Record-table database of project " + OldCache::ProjectId().toString()
                                  + " reset; the old one is kept at " + second));
    EXPECT_EQ(storedVersion(cache.path(Kind::ProjectRecordTables)), 76);
    EXPECT_EQ(column(cache.path(Kind::ProjectRecordTables), "SELECT COUNT(*) FROM RecordTables"), QStringList{"0"});
    EXPECT_EQ(storedVersion(cache.path(Kind::Project)), 76);
}

// Databases a registry lists without a file are skipped: opening them would
// create them empty at 76 (projects and scene graphs under the null firm,
// over their registry rows).
TEST(SchemaUpdaterMissingFiles, ListedDatabasesWithoutFilesAreSkipped)
{
    Cache cache;
    cache.write(Kind::Master, 69);
    const QString master = cache.path(Kind::Master);
    // The three values fill the whole row as the table stands at 69. The schema_version column
    // read further down comes with the update.
    exec(master, QStringLiteral("INSERT INTO SceneGraphDatabases VALUES ('%1', '%2', 'SceneGraph_x')")
                     .arg(OldCache::SceneGraphId().toString(), OldCache::FirmId().toString()));
    // An empty project file counts as missing.
    QFile empty(cache.path(Kind::Project));
    // Opening for writing leaves a file of 0 bytes. SQLite would accept that as a new, empty
    // database, so testing for existence alone would not catch it.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    Lines lines;
    const PersistenceManagerResult result = cache.update();
    ASSERT_TRUE(result.success) << result.reason.toStdString();
    cache.close();
    EXPECT_FALSE(QFile::exists(cache.path(Kind::FirmDirectory)));
    // Still 0 bytes: nothing opened the file and wrote a schema into it.
    EXPECT_EQ(QFileInfo(cache.path(Kind::Project)).size(), 0);
    EXPECT_FALSE(QFile::exists(cache.path(Kind::SceneGraph)));
    EXPECT_TRUE(lines.has("Skipping " + OldCache::FileName(Kind::FirmDirectory)
                          + ": the registry lists it but its file is missing or empty"));
    EXPECT_TRUE(lines.hasStarting("Skipping " + OldCache::FileName(Kind::Project)));
    // The rows keep what they said.
    EXPECT_EQ(column(master, "SELECT firm_id || ' ' || schema_version FROM ProjectDatabases"),
              QStringList{OldCache::FirmId().toString() + " 0"});
    // The firm id next to a 0 means the row was neither rewritten under the null firm nor marked
    // as upgraded to 76.
    EXPECT_EQ(column(master, "SELECT firm_id || ' ' || schema_version FROM SceneGraphDatabases"),
              QStringList{OldCache::FirmId().toString() + " 0"});
    // The master goes all the way to 76 even though the databases it lists were skipped.
    EXPECT_EQ(storedVersion(master), 76);
}

// ---------------------------------------------------------------------------
// The download branch

namespace {

// Answers every request with one scripted reply.
class OneAnswerServer : public QObject {
public:
    // Listens on a port the system picks, so parallel runs do not collide. The server lives in the
    // test's own thread and answers only while the call under test runs a Qt event loop.
    explicit OneAnswerServer(QByteArray reply) : reply(std::move(reply))
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Waits for the blank line that ends the HTTP request headers. The path and
                    // the headers are not looked at, so the reply is the same whatever is asked
                    // for.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // Plain "reply" would name the constructor's parameter, which has been moved
                    // from and is not captured; this->reply is the member.
                    socket->write(this->reply);
                    // Qt sends the bytes still waiting to be written before it closes the
                    // connection, so the reply is not cut short.
                    socket->disconnectFromHost();
                });
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

private:
    QByteArray reply;
    QTcpServer server;
};

// The length is taken from the body, so the two always agree: the HTML page gives 27 and the empty
// 404 body gives 0. Joining byte arrays keeps the zero bytes of a database file.
QByteArray answer(const char* status, const QByteArray& body)
{
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Bytes of a real SQLite file with one recognisable table. They are read into memory before the
// temporary directory is deleted on return.
QByteArray downloadedDatabase()
{
    QTemporaryDir directory;
    const QString path = directory.filePath("db");
    exec(path, "CREATE TABLE Downloaded (a INT)");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

}  // namespace

TEST(SchemaUpdaterDownload, OldDatabaseIsKeptUnlessACheckedDownloadReplacesIt)
{
    struct DownloadCase {
        const char* label;
        QByteArray reply;
        bool replaced;
    };
    const QList<DownloadCase> cases = {
        {"success", answer("200 OK", downloadedDatabase()), true},
        {"404", answer("404 Not Found", ""), false},
        {"not a database", answer("200 OK", "<html>not a database</html>"), false},
    };
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Declared before the cache, so the server is destroyed after it and is there for as long
        // as the manager may use its address.
        OneAnswerServer server(c.reply);
        Cache cache;
        cache.write(Kind::Project, 67);
        const QString project = cache.path(Kind::Project);
        PersistenceManager_SQL& manager = cache.open(server.base());
        manager.SetDownloadTimeout(5000);
        manager.SetGenericLookupValue(QLatin1String(PersistenceManager_SQL::kDownloadKeyLookupKey),
                                      QLatin1String(PersistenceManager_SQL::kDownloadLookupType),
                                      "000102030405060708090a0b0c0d0e0f");
        manager.SetGenericLookupValue(QLatin1String(PersistenceManager_SQL::kDownloadIvLookupKey),
                                      QLatin1String(PersistenceManager_SQL::kDownloadLookupType),
                                      "f0e0d0c0b0a090807060504030201000");
        // This test writes no master file, so the one that cache.open() provides has no row for
        // the project. The row goes in at version 67 so that the update finds the project.
        exec(cache.path(Kind::Master), QStringLiteral("INSERT INTO ProjectDatabases VALUES ('%1', '%2', 'p', 67)")
                                           .arg(OldCache::ProjectId().toString(), OldCache::FirmId().toString()));
        Lines lines;
        const PersistenceManagerResult result = cache.update(true);
        cache.close();
        const QString aside = cache.backups() + OldCache::FileName(Kind::Project) + ".v67.replaced";
        if (c.replaced) {
            EXPECT_TRUE(result.success) << result.reason.toStdString();
            EXPECT_TRUE(tables(project).contains("Downloaded"));
            // The served file held nothing but Downloaded, so ProjectVersion was added to it after
            // the download. It is empty because no old rows are carried over.
            EXPECT_EQ(column(project, "SELECT COUNT(*) FROM ProjectVersion"), QStringList{"0"});
            // The replaced database is not lost: it is kept with its rows under the
            // ".v67.replaced" name.
            EXPECT_EQ(column(aside, "SELECT name FROM Project"), QStringList{"Old project"});
        } else {
            // Upgraded step by step instead; 67->68 empties Project, whose
            // rows the kept copy holds.
            EXPECT_TRUE(result.success) << result.reason.toStdString();
            // Both failing replies lead here, the 404 and the 200 whose body is HTML, so the body
            // is checked as well as the status.
            EXPECT_TRUE(lines.has("Initial project cache download of " + OldCache::ProjectId().toString()
                                  + " failed; the old database is kept and upgraded step by step"));
            EXPECT_EQ(column(project, "SELECT COUNT(*) FROM Project"), QStringList{"0"});
            EXPECT_EQ(column(cache.backups() + OldCache::FileName(Kind::Project) + ".v67", "SELECT name FROM Project"),
                      QStringList{"Old project"});
            EXPECT_EQ(storedVersion(project), 76);
            // The ".replaced" name is used only when a download takes over; the upgrade in steps
            // leaves the plain ".v67" copy instead.
            EXPECT_FALSE(QFile::exists(aside));
        }
    }
}
