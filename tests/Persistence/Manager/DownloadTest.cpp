// The initial project cache download against HTTP servers on 127.0.0.1 that
// the tests start themselves, and the known answer of its "Key" header.

#include <functional>
#include <map>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include "BlockingHttpDownloader.h"
#include "KIVlog.h"
#include "ManagerTestSupport.h"

namespace {

// Key and initialisation vector are 16 bytes each, written as hex. The fixture stores this pair in
// the manager's lookup table, and the known-answer test hands the same pair to the openssl
// command.
const QString kKeyHex = QStringLiteral("000102030405060708090a0b0c0d0e0f");
const QString kIvHex = QStringLiteral("f0e0d0c0b0a090807060504030201000");
const QUuid kProject(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

// One request as the server read it. Header names are stored in lower case, because HTTP does not
// distinguish case, so lookups must use "key" and not "Key".
struct Request {
    QString path;
    QMap<QString, QString> headers;
};

// A scripted HTTP/1.1 server: one answer per path, recorded requests. An
// empty answer keeps the connection open without a reply (a stalled server).
class ScriptedServer : public QObject {
public:
    // No port is given, so the system picks a free one and base() reports it. The server has no
    // thread of its own: it answers only while the event loop of the test's thread runs, which
    // happens during the download. The inner loop is needed because one signal can stand for
    // several waiting connections.
    ScriptedServer()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    // Keyed by the path exactly as it appears in the request line. A path without an entry gets a
    // 404, which is different from an entry with an empty answer.
    std::map<QString, QByteArray> answers;
    QList<Request> requests;

private:
    void serve(QTcpSocket* socket)
    {
        // A request can arrive in several pieces, so the bytes are gathered per socket until the
        // blank line that ends the headers. Until then nothing is recorded or answered.
        QByteArray& buffer = pending[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splitting at the line feed leaves a carriage return at the end of each line; trimmed()
        // removes it from the header values. From "GET /CFS/x HTTP/1.1" the second word, /CFS/x,
        // is the path.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        Request request;
        request.path = QString::fromLatin1(lines.first().split(' ').value(1));
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            request.headers[QString::fromLatin1(lines[i].left(colon)).toLower()] =
                QString::fromLatin1(lines[i].mid(colon + 1).trimmed());
        }
        requests << request;
        // This ends the life of the reference buffer, so it must not be used below. The request
        // has been copied out by now.
        pending.remove(socket);
        const auto answer = answers.find(request.path);
        const QByteArray reply = answer == answers.end()
            ? QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            : answer->second;
        if (reply.isEmpty())
            return;  // stall
        socket->write(reply);
        // Qt closes the connection only after the waiting bytes are written, so the reply is not
        // cut short.
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> pending;
};

// The length is taken from the body, so the client can tell a complete answer: ok("hello, world")
// announces 12 bytes.
QByteArray ok(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
        + body;
}

// The location may be a bare path or a full address. The reply carries a body on purpose, so that
// a client that stored it would leave a wrong file behind.
QByteArray redirect(const QString& location, const QByteArray& body = "redirect body")
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location.toLatin1() + "\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The bytes of a small, valid SQLite database.
QByteArray sqliteFile()
{
    // The inner block makes sure the database handle is gone before removeDatabase(), which
    // otherwise warns that the connection is still in use. The file is read after the close, when
    // its content is complete.
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("db"));
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
        database.setDatabaseName(path);
        EXPECT_TRUE(database.open());
        QSqlQuery(database).exec(QStringLiteral("CREATE TABLE Downloaded (a INT)"));
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maker"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Gives each test a manager whose download address is the scripted server, with its own folder and
// a configured key. Members are destroyed in reverse order, so the manager goes before the server
// and the folder it uses.
class Download : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(folder());
        manager = std::make_unique<PersistenceManager_SQL>(folder(), false, server.base(), false, nullptr);
        // The stalled server never answers, so this timeout decides how long that case takes.
        manager->SetDownloadTimeout(500);
        configureKey();
        connect();
    }

    void configureKey()
    {
        manager->SetGenericLookupValue(QLatin1String(PersistenceManager_SQL::kDownloadKeyLookupKey),
                                       QLatin1String(PersistenceManager_SQL::kDownloadLookupType), kKeyHex);
        manager->SetGenericLookupValue(QLatin1String(PersistenceManager_SQL::kDownloadIvLookupKey),
                                       QLatin1String(PersistenceManager_SQL::kDownloadLookupType), kIvHex);
    }

    void connect()
    {
        // The log object is shared by the whole process and outlives the test. The fixture is no
        // QObject, so context stands as the receiver: its destruction ends the connection, and no
        // later message reaches a fixture that is gone.
        QObject::connect(KIVlog::instance(), &KIVlog::signal_Log, &context,
                         [this](int, int, const QString& message) { logLines << message; });
    }

    QString folder() const { return directory.path() + QStringLiteral("/PersistenceManagerSQL"); }
    QString destination() const { return folder() + "/" + PersistenceManager_SQL::GetProjectDatabaseName(kProject); }
    QString path() const { return "/CFS/" + PersistenceManager_SQL::GetProjectDatabaseName(kProject); }

    bool download() { return manager->DownloadInitialProjectCache(kProject, nullptr, QStringLiteral("Download")); }

    // Files other than the manager's own databases left in the folder.
    QStringList strayFiles() const
    {
        // A temporary download file left in the cache folder shows up here. A new database that
        // the manager creates by itself has to be added to the exceptions, or the tests will take
        // it for a leftover.
        QStringList files = QDir(folder()).entryList(QDir::Files);
        files.removeAll(QStringLiteral("KIV_Master"));
        files.removeAll(QStringLiteral("PublicProxyObjects"));
        files.removeAll(PersistenceManager_SQL::GetProjectDatabaseName(kProject));
        return files;
    }

    // Compares each recorded key with each log line. A request without the header fails too,
    // because every line contains the empty text.
    void expectKeyNeverLogged()
    {
        for (const Request& request : server.requests)
            for (const QString& line : logLines)
                EXPECT_FALSE(line.contains(request.headers.value("key"))) << line.toStdString();
    }

    QTemporaryDir directory;
    ScriptedServer server;
    std::unique_ptr<PersistenceManager_SQL> manager;
    QObject context;
    QStringList logLines;
};

// The stored file must equal the served bytes exactly. The second download returns true with the
// request count still at one, so an existing file is neither fetched again nor replaced.
TEST_F(Download, SuccessReplacesNothingUntilCheckedAndCarriesTheKey)
{
    const QByteArray file = sqliteFile();
    server.answers[path()] = ok(file);
    EXPECT_TRUE(download());
    ASSERT_EQ(server.requests.size(), 1);
    // The header is 32 bytes in lower-case hex: the 19 characters of the timestamp are padded to
    // two AES blocks of 16 bytes.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(server.requests[0].headers.value("key")).hasMatch());
    QFile stored(destination());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), file);
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(",").toStdString();
    expectKeyNeverLogged();

    // With the file present nothing is requested.
    EXPECT_TRUE(download());
    EXPECT_EQ(server.requests.size(), 1);
}

// All cases share one manager and one destination. Each relies on the previous one having left no
// file, since an existing destination would end the download early with success.
TEST_F(Download, FailuresLeaveNeitherDestinationNorTemporaryFile)
{
    struct Case {
        const char* name;
        QByteArray answer;
        const char* logged;
    };
    // The damaged file keeps its first 1024 bytes, including the SQLite header, and is filled up
    // to 4096 with 'x'. A check of the header alone would accept it. The stall has no expected log
    // text, so only its result and the folder are checked.
    const Case cases[] = {
        {"empty body", ok(QByteArray()), "Temp file missing!"},
        {"not found", QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"), "Request error: "},
        {"not a database", ok("hello, world"), "Downloaded file refused: not an SQLite database"},
        {"damaged database", ok(sqliteFile().left(1024) + QByteArray(3072, 'x')), "Downloaded file refused: "},
        {"stall", QByteArray(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.answers[path()] = c.answer;
        logLines.clear();
        EXPECT_FALSE(download());
        EXPECT_FALSE(QFile::exists(destination()));
        EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(",").toStdString();
        if (c.logged) {
            EXPECT_FALSE(logLines.filter(QLatin1String(c.logged)).isEmpty()) << logLines.join("\n").toStdString();
        }
    }
    expectKeyNeverLogged();
}

// The bare path in the Location header is resolved against the server's address, as the logged
// text shows. The second request carries the same key, and only the body of the final answer
// reaches the file.
TEST_F(Download, RedirectWithinTheOriginIsFollowedWithoutItsBody)
{
    const QByteArray file = sqliteFile();
    server.answers[path()] = redirect("/elsewhere");
    server.answers["/elsewhere"] = ok(file);
    EXPECT_TRUE(download());
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[1].headers.value("key"), server.requests[0].headers.value("key"));
    QFile stored(destination());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), file);
    EXPECT_FALSE(logLines.filter("FSQ Received redirect: " + server.base() + "/elsewhere").isEmpty());
}

TEST_F(Download, RedirectLoopStopsAfterFiveRedirects)
{
    server.answers[path()] = redirect(path());
    EXPECT_FALSE(download());
    // The first request is not a redirect, hence the one added: a limit of five gives six
    // requests.
    EXPECT_EQ(server.requests.size(), 1 + BlockingHttpDownloader::kMaxRedirects);
    EXPECT_FALSE(QFile::exists(destination()));
}

// Both servers run on the same host and differ only in the port, which is part of the origin. The
// other server must see no request at all, because the request itself would already hand it the
// key.
TEST_F(Download, RedirectToAnotherOriginIsRefused)
{
    ScriptedServer other;
    other.answers["/stolen"] = ok(sqliteFile());
    server.answers[path()] = redirect(other.base() + "/stolen");
    EXPECT_FALSE(download());
    EXPECT_TRUE(other.requests.isEmpty());
    EXPECT_FALSE(QFile::exists(destination()));
}

TEST_F(Download, NoKeyConfiguredIsAClearFailure)
{
    // Overwrites the key that SetUp stored. The download then has to fail before anything is sent,
    // even though the server has a valid answer ready.
    manager->SetGenericLookupValue(QLatin1String(PersistenceManager_SQL::kDownloadKeyLookupKey),
                                   QLatin1String(PersistenceManager_SQL::kDownloadLookupType), QString());
    server.answers[path()] = ok(sqliteFile());
    EXPECT_FALSE(download());
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_FALSE(logLines.filter("no valid download key").isEmpty());
}

// Checks the header against an independent implementation, so the openssl program must be
// installed where the test runs. The command encrypts the UTC time in ISO form without a zone
// suffix and pads it as it does by default.
TEST(DownloadKey, KnownAnswerFromTheOpensslCommandLine)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC);
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"enc", "-aes-128-cbc", "-K", kKeyHex, "-iv", kIvHex});
    ASSERT_TRUE(openssl.waitForStarted());
    openssl.write("2024-03-05T06:07:08");
    // openssl reads until the end of its input, so without closing the channel it would not
    // finish.
    openssl.closeWriteChannel();
    ASSERT_TRUE(openssl.waitForFinished());
    const QString expected = QString::fromLatin1(openssl.readAllStandardOutput().toHex());
    // Stops here if the command printed nothing or an unexpected amount, before its output is used
    // as the reference.
    ASSERT_EQ(expected.size(), 64);
    EXPECT_EQ(PersistenceManager_SQL::ComputeDownloadKeyHeader(QByteArray::fromHex(kKeyHex.toLatin1()),
                                                               QByteArray::fromHex(kIvHex.toLatin1()), when),
              expected);
    // Different seconds give different values.
    EXPECT_NE(PersistenceManager_SQL::ComputeDownloadKeyHeader(QByteArray::fromHex(kKeyHex.toLatin1()),
                                                               QByteArray::fromHex(kIvHex.toLatin1()),
                                                               when.addSecs(1)),
              expected);
}

}  // namespace
