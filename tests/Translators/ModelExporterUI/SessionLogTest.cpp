// While a plug-in session lives, the library's diagnostics land in the
// session's log file and none on the console. Checked in a child process
// (this executable again), whose console the test reads. And the log
// configuration's file path: written so that log4cxx reads back exactly the
// cache's path, whatever characters it holds (a child under a UTF-8 locale),
// and the reader of the configuration file.

#include "ConsoleOutput.h"
#include "DesktopConnection.h"
#include "KIVlog.h"
#include "LogConfigurationFile.h"
#include "ModelExporterUI.h"
#include "StandInDesktop.h"

#include <gtest/gtest.h>

#include <log4cxx/logmanager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <climits>

namespace {

const char kPortVariable[] = "ME_SESSION_LOG_TEST_PORT";
const char kTableVariable[] = "ME_SESSION_LOG_TEST_TABLE";

DesktopSettings At(int port)
{
    DesktopSettings settings;
    settings.address = QUrl(QStringLiteral("http://localhost:%1").arg(port));
    settings.options.replyWaitMs = 5000;
    return settings;
}

const char* const kMarkers[] = {"kivlog-before", "qt-before", "console-before", "session-line",
                                "kivlog-after",  "qt-after",  "console-after"};

// The configuration as an earlier version wrote it: the log file's raw path.
QByteArray EarlierConfiguration(const QString& fileValue, const char* lineEnd)
{
    const QByteArray lines[] = {"log4j.appender.q4File=org.apache.log4j.RollingFileAppender",
                                "log4j.appender.q4File.File=" + fileValue.toUtf8(),
                                "log4j.appender.q4File.MaxFileSize=1000KB",
                                "log4j.appender.q4File.MaxBackupIndex=10",
                                "log4j.appender.q4File.layout=org.apache.log4j.PatternLayout",
                                "log4j.appender.q4File.layout.ConversionPattern=%date %-6p %c{1} - %m%n",
                                "",
                                "###################",
                                "log4j.logger.TESTER=INFO, q4File",
                                ""};
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + lineEnd;
    return bytes;
}

}  // namespace

// The child's part: a session on the stand-in desktop, lines from every
// source before and after the log set-up.
TEST(SessionLogChild, Run)
{
    const QByteArray port = qgetenv(kPortVariable);
    if (port.isEmpty())
        return;  // only in the child process
    ModelExporterUI session("TESTER", "1.0.0", At(port.toInt()));
    KIVlog::log(KIVlog::General, KIVlog::Info, "kivlog-before");
    qWarning("qt-before");
    ConsoleOutput::PrintLine("console-before");
    ASSERT_TRUE(session.SetUpLogging());
    session.LogInfo("session-line");
    KIVlog::log(KIVlog::General, KIVlog::Info, "kivlog-after");
    qWarning("qt-after");
    ConsoleOutput::PrintLine("console-after");

    // Every logger the library has made by now (the messaging ones
    // included) writes into the session's log, once.
    QStringList names;
    for (const log4cxx::LoggerPtr& logger : log4cxx::LogManager::getCurrentLoggers()) {
        names << QString::fromStdString(logger->getName());
        LOG4CXX_INFO(logger, "reaches the log: " + logger->getName());
    }
    EXPECT_GE(names.size(), 5) << names.join(", ").toStdString();
    QFile file(session.LogFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    for (const QString& name : names)
        EXPECT_EQ(log.count("reaches the log: " + name.toUtf8() + "\n"), 1) << name.toStdString();
}

// The configurations the log set-up reads: the one it writes itself, and
// the user's own, naming each logger of the library's (which configuring
// log4cxx strips of its appenders), or resetting every logger first.
TEST(SessionLog, EverySourceLandsInTheLogFileAndNoneOnTheConsole)
{
    QByteArray levelLines;
    for (const char* name : {KIVlog::kViewerLoggerName, "Network", "KIV_Messaging", "KIV_DbTransactions", "Qt",
                             "Console"})
        levelLines += "log4j.logger." + QByteArray(name) + "=INFO\n";
    const struct {
        const char* name;
        QByteArray userLines;  // after the file's own lines; none: the set-up writes the file
    } configurations[] = {
        {"the set-up's own", {}},
        {"a level line for each library logger", levelLines},
        {"a reset", "log4j.reset=true\n"},
    };
    for (const auto& c : configurations) {
        SCOPED_TRACE(c.name);
        QTemporaryDir cache;
        StandInDesktop desktop(cache.path());
        const int port = desktop.Listen(0);
        ASSERT_GT(port, 0);
        const QString logs = desktop.CacheFolder() + "logs/";
        if (!c.userLines.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(logs));
            QFile config(logs + "TESTER_logconfig");
            ASSERT_TRUE(config.open(QIODevice::WriteOnly));
            config.write(EarlierConfiguration(LogConfigurationFile::FileNameValue(logs + "TESTER.log"), "\n") +
                         c.userLines);
        }

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kPortVariable, QString::number(port));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SessionLogChild.Run"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray console = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << console.constData();
        for (const char* marker : kMarkers)
            EXPECT_FALSE(console.contains(marker)) << marker << " on the console:\n" << console.constData();
        EXPECT_FALSE(console.contains("Messenger started with SessionId:"));
        EXPECT_FALSE(console.contains("log4cxx:")) << console.constData();

        QFile file(logs + "TESTER.log");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        for (const char* marker : kMarkers)
            EXPECT_EQ(log.count(marker), 1) << marker << " in the log:\n" << log.constData();
        EXPECT_TRUE(log.contains("Messenger started with SessionId:")) << log.constData();
    }
}

// The child's part of the path table: each cache folder in a parent of its
// own, so that anything log4cxx made beside the cache shows.
TEST(SessionLogPathChild, Run)
{
    if (qgetenv(kTableVariable).isEmpty())
        return;  // only in the child process
    const char* const names[] = {"plain", "café", "back\\slash", "two\\\\backslashes", "dollar${HOME}x",
                                 "Ωμέγα 日本 \xF0\x9F\x98\x80"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        QTemporaryDir parent;
        const QString cache = parent.path() + "/" + QString::fromUtf8(name) + "/";
        ASSERT_TRUE(QDir().mkpath(cache + "logs") && QDir().mkpath(cache + "PersistenceManagerSQL"));
        {
            ModelExporterUI session("TESTER", "1.0.0", cache, User(), QUuid());
            ASSERT_TRUE(session.SetUpLogging());
            session.LogInfo(QStringLiteral("line for ") + QString::fromUtf8(name));
        }
        QFile log(cache + "logs/TESTER.log");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
        EXPECT_TRUE(log.readAll().contains("line for " + QByteArray(name)));
        EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QString::fromUtf8(name)});
        EXPECT_EQ(QDir(cache + "logs").entryList(QDir::Files), (QStringList{"TESTER.log", "TESTER_logconfig"}));
    }
}

TEST(SessionLog, TheLogFileIsInTheCacheWhateverItsPathHolds)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kTableVariable, "1");
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SessionLogPathChild.Run"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << (child.readAllStandardOutput() + child.readAllStandardError()).constData();
}

namespace {

const char kCaseVariable[] = "ME_SESSION_LOG_TEST_CASE";

// Rollover: past 1000 KB once; RolloverWindow: past it twelve times, so
// that the window of ten backups is full and its oldest ones went;
// EarlierFile: the configuration an earlier version wrote; UserFile: the
// user's own configuration, naming another file; MovedCache, MovedCacheRaw,
// CopiedCache: the configuration names the log of the folder the cache was
// moved or copied from (in today's form or an earlier version's);
// UserFolder: it names a "logs/TESTER.log" of a folder of the user's that
// is no cache; UnnameablePath: the locale cannot name the path.
enum class LogCaseKind {
    Rollover,
    RolloverWindow,
    EarlierFile,
    UserFile,
    MovedCache,
    MovedCacheRaw,
    CopiedCache,
    UserFolder,
    UnnameablePath
};

struct LogCase {
    const char* name;
    const char* folder;  // the cache folder's name, in a parent of its own
    const char* locale;
    LogCaseKind kind;
    const char* lineEnd = "\n";
};

const LogCase kLogCases[] = {
    {"plain-rollover", "plain", "C.UTF-8", LogCaseKind::Rollover},
    {"percent-i", "pct%i", "C.UTF-8", LogCaseKind::Rollover},
    {"two-percents", "two%%", "C.UTF-8", LogCaseKind::Rollover},
    {"backslash-rollover", "back\\slash", "C.UTF-8", LogCaseKind::Rollover},
    {"percent-i-backslash-rollover", "p%i\\x", "C.UTF-8", LogCaseKind::Rollover},
    {"backslash-window", "back\\slash", "C.UTF-8", LogCaseKind::RolloverWindow},
    {"earlier-backslash", "back\\slash", "C.UTF-8", LogCaseKind::EarlierFile},
    {"earlier-dollar", "dollar${HOME}x", "C.UTF-8", LogCaseKind::EarlierFile},
    {"earlier-backslash-crlf", "back\\slash", "C.UTF-8", LogCaseKind::EarlierFile, "\r\n"},
    {"earlier-non-ascii", "café", "C.UTF-8", LogCaseKind::EarlierFile},
    {"user-file", "back\\slash", "C.UTF-8", LogCaseKind::UserFile},
    {"user-file-crlf", "dollar${HOME}x", "C.UTF-8", LogCaseKind::UserFile, "\r\n"},
    {"moved-cache", "moved", "C.UTF-8", LogCaseKind::MovedCache},
    {"moved-cache-backslash", "back\\slash", "C.UTF-8", LogCaseKind::MovedCache, "\r\n"},
    {"moved-cache-earlier-line", "back\\slash", "C.UTF-8", LogCaseKind::MovedCacheRaw},
    {"copied-cache", "copy", "C.UTF-8", LogCaseKind::CopiedCache},
    {"user-folder", "cache", "C.UTF-8", LogCaseKind::UserFolder},
    {"non-ascii-c-locale", "café", "C", LogCaseKind::UnnameablePath},
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read ") + path.toUtf8() + ")";
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList Sorted(QStringList names)
{
    names.sort();
    return names;
}

QStringList Entries(const QString& folder)
{
    return Sorted(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The numbers of the lines "line <n>" of a log file.
QList<int> LineNumbers(const QString& path)
{
    QList<int> numbers;
    for (const QByteArray& line : ReadAll(path).split('\n')) {
        const int at = line.indexOf(" - line ");
        if (at >= 0)
            numbers << line.mid(at + 8, line.indexOf(' ', at + 8) - at - 8).toInt();
    }
    return numbers;
}

}  // namespace

// The child's part of the case table: one case, named by the environment.
TEST(SessionLogCaseChild, Run)
{
    const QByteArray name = qgetenv(kCaseVariable);
    if (name.isEmpty())
        return;  // only in the child process
    const LogCase* found = nullptr;
    for (const LogCase& c : kLogCases)
        if (name == c.name)
            found = &c;
    ASSERT_TRUE(found) << name.constData();
    const LogCase& c = *found;
    QTemporaryDir parent;
    const QString cache = parent.path() + "/" + QString::fromUtf8(c.folder) + "/";
    const QString logs = cache + "logs/";
    ASSERT_TRUE(QDir().mkpath(logs) && QDir().mkpath(cache + "PersistenceManagerSQL"));
    const QString config = logs + "TESTER_logconfig";
    QByteArray written;  // the configuration before the set-up
    QByteArray expected;  // and after it
    QString logFile = logs + "TESTER.log";
    QStringList beside{QString::fromUtf8(c.folder)};  // the parent's entries afterwards
    const QString today = LogConfigurationFile::FileNameValue(logFile);
    switch (c.kind) {
    case LogCaseKind::EarlierFile:
        written = EarlierConfiguration(logFile, c.lineEnd);
        expected = EarlierConfiguration(today, c.lineEnd);
        break;
    case LogCaseKind::UserFile:
        logFile = logs + "mine.log";
        written = "# the user's own file" + QByteArray(c.lineEnd) +
                  EarlierConfiguration(LogConfigurationFile::FileNameValue(logFile), c.lineEnd);
        expected = written;
        break;
    case LogCaseKind::MovedCache:
    case LogCaseKind::MovedCacheRaw: {
        // The folder the cache was moved from is gone.
        const QString old = parent.path() + "/old" + QString::fromUtf8(c.folder) + "/logs/TESTER.log";
        written = EarlierConfiguration(
            c.kind == LogCaseKind::MovedCache ? LogConfigurationFile::FileNameValue(old) : old, c.lineEnd);
        expected = EarlierConfiguration(today, c.lineEnd);
        break;
    }
    case LogCaseKind::CopiedCache: {
        const QString original = parent.path() + "/original/";
        ASSERT_TRUE(QDir().mkpath(original + "logs") && QDir().mkpath(original + "PersistenceManagerSQL"));
        written = EarlierConfiguration(LogConfigurationFile::FileNameValue(original + "logs/TESTER.log"), c.lineEnd);
        expected = EarlierConfiguration(today, c.lineEnd);
        beside << "original";
        break;
    }
    case LogCaseKind::UserFolder:
        ASSERT_TRUE(QDir().mkpath(parent.path() + "/mine/logs"));
        logFile = parent.path() + "/mine/logs/TESTER.log";
        written = EarlierConfiguration(LogConfigurationFile::FileNameValue(logFile), c.lineEnd);
        expected = written;
        beside << "mine";
        break;
    default:
        break;
    }
    beside = Sorted(beside);
    if (!written.isEmpty()) {
        ASSERT_TRUE(WriteAll(config, written));
    }
    const int rollovers = c.kind == LogCaseKind::RolloverWindow ? 12 : c.kind == LogCaseKind::Rollover ? 1 : 0;
    {
        ModelExporterUI session("TESTER", "1.0.0", cache, User(), QUuid());
        if (c.kind == LogCaseKind::UnnameablePath) {
            EXPECT_FALSE(session.SetUpLogging());
            EXPECT_TRUE(session.LogRefusal().contains(logFile)) << session.LogRefusal().toStdString();
            EXPECT_EQ(Entries(logs), QStringList());
            EXPECT_EQ(Entries(parent.path()), QStringList{QString::fromUtf8(c.folder)});
            return;
        }
        ASSERT_TRUE(session.SetUpLogging());
        session.LogInfo("the first line");
        // Lines of about 1 KB: 1100 of them pass 1000 KB.
        const QString filler(1000, QLatin1Char('x'));
        for (int i = 0; i < 1100 * rollovers; ++i)
            session.LogInfo(QStringLiteral("line %1 ").arg(i) + filler);
        session.LogInfo("the last line");
    }
    if (!expected.isEmpty()) {
        EXPECT_EQ(ReadAll(config), expected);
    }
    EXPECT_EQ(Entries(parent.path()), beside);
    if (c.kind == LogCaseKind::Rollover) {
        EXPECT_EQ(Entries(logs), Sorted({"TESTER.log", "TESTER.log.1", "TESTER_logconfig"}));
        EXPECT_TRUE(ReadAll(logs + "TESTER.log.1").contains("the first line"));
        EXPECT_TRUE(ReadAll(logs + "TESTER.log").contains("the last line"));
    } else if (c.kind == LogCaseKind::RolloverWindow) {
        QStringList names{"TESTER.log", "TESTER_logconfig"};
        for (int i = 1; i <= 10; ++i)
            names << QStringLiteral("TESTER.log.%1").arg(i);
        EXPECT_EQ(Entries(logs), Sorted(names));
        // Each file at most its limit and a line; older lines in higher
        // backups; the oldest rolled out of the window.
        int newerFirst = INT_MAX;
        for (int i = 0; i <= 10; ++i) {
            const QString file = logs + (i == 0 ? QStringLiteral("TESTER.log") : QStringLiteral("TESTER.log.%1").arg(i));
            SCOPED_TRACE(file.toStdString());
            EXPECT_LE(QFileInfo(file).size(), 1000 * 1024 + 2048);
            const QList<int> numbers = LineNumbers(file);
            if (i == 0)
                EXPECT_TRUE(ReadAll(file).contains("the last line"));
            else
                ASSERT_FALSE(numbers.isEmpty());
            if (!numbers.isEmpty()) {
                EXPECT_LT(numbers.last(), newerFirst);
                newerFirst = numbers.first();
            }
        }
        EXPECT_GT(newerFirst, 0) << "the oldest lines are still kept";
    } else {
        EXPECT_TRUE(ReadAll(logFile).contains("the first line")) << logFile.toStdString();
        if (logFile.startsWith(logs))
            EXPECT_EQ(Entries(logs), Sorted({QFileInfo(logFile).fileName(), "TESTER_logconfig"}));
        else
            EXPECT_EQ(Entries(logs), QStringList{"TESTER_logconfig"});
    }
    if (c.kind == LogCaseKind::CopiedCache) {
        EXPECT_EQ(Entries(parent.path() + "/original/logs"), QStringList());
    }
}

// Each case in a process of its own: log4cxx keeps its configuration for
// the process.
TEST(SessionLog, TheLogStaysInTheCacheForEveryPathAndConfiguration)
{
    for (const LogCase& c : kLogCases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kCaseVariable, c.name);
        environment.insert("LC_ALL", c.locale);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SessionLogCaseChild.Run"});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << (child.readAllStandardOutput() + child.readAllStandardError()).constData();
    }
}

TEST(LogConfigurationFile, OnlyAnEarlierOrAnotherCachesFileLineIsRewritten)
{
    const QString path = "/c/back\\slash/logs/TESTER.log";
    const QByteArray today = "log4j.appender.q4File.File=" + LogConfigurationFile::FileNameValue(path).toLatin1();
    const QByteArray raw = "log4j.appender.q4File.File=" + path.toUtf8();
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"raw path", "a=1\n" + raw + "\nb=2\n", "a=1\n" + today + "\nb=2\n"},
        {"raw path, CRLF, last line without end", "a=1\r\n" + raw, "a=1\r\n" + today},
        {"raw path twice", raw + "\n" + raw + "\n", today + "\n" + today + "\n"},
        {"today's line", "a=1\n" + today + "\n", "a=1\n" + today + "\n"},
        {"blank before the key", " " + raw + "\n", " " + raw + "\n"},
        {"blanks around the separator", "log4j.appender.q4File.File = " + path.toUtf8() + "\n",
         "log4j.appender.q4File.File = " + path.toUtf8() + "\n"},
        {"another file", "log4j.appender.q4File.File=/c/back\\slash/logs/mine.log\n",
         "log4j.appender.q4File.File=/c/back\\slash/logs/mine.log\n"},
        {"another appender", "log4j.appender.other.File=" + path.toUtf8() + "\n",
         "log4j.appender.other.File=" + path.toUtf8() + "\n"},
        {"raw path and more", raw + "x\n", raw + "x\n"},
        {"empty", "", ""},
        // The log of a cache folder that is gone, in either form: moved.
        {"a moved cache's line", "a=1\nlog4j.appender.q4File.File=/nonexistent-old/logs/TESTER.log\n",
         "a=1\n" + today + "\n"},
        {"a moved cache's earlier line", "log4j.appender.q4File.File=/nonexistent-old/back\\slash/logs/TESTER.log\r\n",
         today + "\r\n"},
        {"a moved cache's line through a property",
         "old=/nonexistent-old\nlog4j.appender.q4File.File=${old}/logs/TESTER.log\n", "old=/nonexistent-old\n" + today + "\n"},
        {"another host's log", "log4j.appender.q4File.File=/nonexistent-old/logs/REVIT.log\n",
         "log4j.appender.q4File.File=/nonexistent-old/logs/REVIT.log\n"},
        {"a relative path", "log4j.appender.q4File.File=old/logs/TESTER.log\n",
         "log4j.appender.q4File.File=old/logs/TESTER.log\n"},
        {"an unclosed substitution", "log4j.appender.q4File.File=/nonexistent-old${x/logs/TESTER.log\n",
         "log4j.appender.q4File.File=/nonexistent-old${x/logs/TESTER.log\n"},
        {"a continued line", "log4j.appender.q4File.File=/nonexistent-old/logs/TESTER.log\\\n",
         "log4j.appender.q4File.File=/nonexistent-old/logs/TESTER.log\\\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogConfigurationFile::UpdateEarlierFileLine(c.before, path), c.after) << c.name;
    // A path that needs no escape has one line for both versions.
    const QByteArray plain = "log4j.appender.q4File.File=/c/plain/logs/TESTER.log\n";
    EXPECT_EQ(LogConfigurationFile::UpdateEarlierFileLine(plain, "/c/plain/logs/TESTER.log"), plain);
}

TEST(LogConfigurationFile, WrittenValuesReadBack)
{
    // ASCII without "\\" and "$" keeps its bytes.
    EXPECT_EQ(LogConfigurationFile::EscapeValue("/cache/logs/TESTER.log"), "/cache/logs/TESTER.log");
    EXPECT_EQ(LogConfigurationFile::EscapeValue("/café/$x\\"), "/caf\\u00e9/$${}x\\\\");
    const QString values[] = {"plain", "café", "a\\b", "${HOME}", "$", "tab\tline\nend", " lead", "x=y:z #!",
                              QString::fromUtf8("日本 \xF0\x9F\x98\x80")};
    for (const QString& value : values) {
        const auto read = LogConfigurationFile::Parse(("key=" + LogConfigurationFile::EscapeValue(value)).toLatin1());
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read[0].first, "key");
        // "$${}" is undone by log4cxx's substitution, not by the reader.
        EXPECT_EQ(read[0].second, QString(value).replace("$", "$${}")) << value.toStdString();
    }
    // Halved by log4cxx's file appender only when every backslash run is even.
    EXPECT_EQ(LogConfigurationFile::FileNameValue("a\\b"), "a\\\\b");
    EXPECT_EQ(LogConfigurationFile::FileNameValue("a\\\\b"), QString("a") + QString(8, '\\') + "b");
    EXPECT_EQ(LogConfigurationFile::FileNameValue("a\\\\b\\c"), QString("a") + QString(4, '\\') + "b\\\\c");
}

TEST(LogConfigurationFile, ReaderFollowsThePropertiesFormat)
{
    const QByteArray text = "# comment \\\n"
                            "  ! another\r\n"
                            "\n"
                            "a=1\n"
                            "b : 2 \n"
                            "c 3\r"
                            "d\\=e=4\n"
                            "list = x, \\\n"
                            "       y\n"
                            "even=z\\\\\n"
                            "u=\\u00e9\\uzz\\q\n"
                            "raw=caf\xC3\xA9\n"
                            "empty\n"
                            "last=\\";
    const QList<QPair<QString, QString>> expected = {
        {"a", "1"},     {"b", "2 "},           {"c", "3"},        {"d=e", "4"},  {"list", "x, y"},
        {"even", "z\\"}, {"u", "\u00e9uzzq"}, {"raw", "café"}, {"empty", ""}, {"last", ""}};
    EXPECT_EQ(LogConfigurationFile::Parse(text), expected);
    // Bytes that are no UTF-8 are Latin-1.
    EXPECT_EQ(LogConfigurationFile::Parse("raw=caf\xE9"), (QList<QPair<QString, QString>>{{"raw", "café"}}));
}
