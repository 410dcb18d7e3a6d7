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

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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
}

TEST(SessionLog, EverySourceLandsInTheLogFileAndNoneOnTheConsole)
{
    QTemporaryDir cache;
    StandInDesktop desktop(cache.path());
    const int port = desktop.Listen(0);
    ASSERT_GT(port, 0);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kPortVariable, QString::number(port));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SessionLogChild.Run"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    const QByteArray console = child.readAllStandardOutput() + child.readAllStandardError();
    for (const char* marker : kMarkers)
        EXPECT_FALSE(console.contains(marker)) << marker << " on the console:\n" << console.constData();
    EXPECT_FALSE(console.contains("Messenger started with SessionId:"));
    EXPECT_FALSE(console.contains("log4cxx:")) << console.constData();

    QFile file(desktop.CacheFolder() + "logs/TESTER.log");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    for (const char* marker : kMarkers)
        EXPECT_EQ(log.count(marker), 1) << marker << " in the log:\n" << log.constData();
    EXPECT_TRUE(log.contains("Messenger started with SessionId:")) << log.constData();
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
