// While a plug-in session lives, the library's diagnostics land in the
// session's log file and none on the console. Checked in a child process
// (this executable again), whose console the test reads.

#include "ConsoleOutput.h"
#include "DesktopConnection.h"
#include "KIVlog.h"
#include "ModelExporterUI.h"
#include "StandInDesktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const char kPortVariable[] = "ME_SESSION_LOG_TEST_PORT";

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
