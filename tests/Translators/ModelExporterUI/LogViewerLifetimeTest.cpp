// The log viewer belongs to the user once View Log started it: a child
// process presses View Log twice on the fixture panel, closes the panel,
// opens a new one, presses again and deletes the session; the desktop's
// default text application (a stand-in script first on PATH, named by a
// stand-in xdg-mime) is started once with the log as its only argument and
// still runs, never signalled, after that process has ended.

#include "ExportModelsPanel.h"
#include "ExportPanelFixture.h"
#include "support/WrittenFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const char kChildFolder[] = "CORVANE_VIEWER_TEST_CACHE";
const char kChildTest[] = "LogViewerLifetime.ChildPressesViewLogThenEndsEverything";

QStringList Lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The state letter of /proc/<pid>/stat; 0 when the process is gone.
char ProcessState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() ? 0 : line.at(close + 2);
}

void Press(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

// The host's side, run only as the child of the test below.
TEST(LogViewerLifetime, ChildPressesViewLogThenEndsEverything)
{
    const QString folder = QString::fromLocal8Bit(qgetenv(kChildFolder));
    if (folder.isEmpty())
        GTEST_SKIP() << "run by TheViewerOutlivesThePanelTheSessionAndTheHost";
    QString error;
    std::unique_ptr<ExportPanelFixture::Fixture> fixture =
        ExportPanelFixture::Build(folder, QStringLiteral("TESTER"), QStringLiteral("Campus"), &error);
    ASSERT_TRUE(fixture) << error.toStdString();
    ModelExporterUI* session = fixture->session.get();
    session->SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);

    // Two presses, then Close: the panel goes.
    session->CreateExportPanel(fixture->records);
    auto* panel = dynamic_cast<ExportModelsPanel*>(session->GetExportPanel());
    ASSERT_NE(panel, nullptr);
    QTimer::singleShot(0, [&] {
        Press(panel->Form().pushButton_ViewLog);
        Press(panel->Form().pushButton_ViewLog);
        Press(panel->Form().pushButton_Close);
    });
    QList<ExportFileRecord> chosen;
    EXPECT_FALSE(session->RunExportPanel(chosen));
    EXPECT_EQ(session->GetExportPanel(), nullptr);

    // A new panel, pressed once while the viewer runs, goes with the
    // session.
    session->CreateExportPanel(fixture->records);
    panel = dynamic_cast<ExportModelsPanel*>(session->GetExportPanel());
    ASSERT_NE(panel, nullptr);
    Press(panel->Form().pushButton_ViewLog);
    fixture->session.reset();
}

TEST(LogViewerLifetime, TheViewerOutlivesThePanelTheSessionAndTheHost)
{
    if (!qgetenv(kChildFolder).isEmpty())
        GTEST_SKIP() << "the child runs only its own side";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString calls = dir.filePath(QStringLiteral("viewer.calls"));
    const QString caught = dir.filePath(QStringLiteral("viewer.caught"));
    // The stand-in viewer notes its pid and arguments and any signal it can catch,
    // and ends by itself after a minute.
    ASSERT_TRUE(WriteTestFile(bin + QStringLiteral("/corvane-stand-in-viewer"),
                      "#!/bin/sh\nprintf '%s\\n' \"$$\" \"$#\" \"$@\" >> '" + calls.toUtf8() +
                          "'\nfor s in HUP INT QUIT TERM USR1 USR2 PIPE ALRM; do\n  trap \"echo $s >> '" +
                          caught.toUtf8() +
                          "'; exit 1\" $s\ndone\ni=0\nwhile [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n",
                      true));
    ASSERT_TRUE(WriteTestFile(bin + QStringLiteral("/xdg-mime"),
                      "#!/bin/sh\n[ \"$*\" = 'query default text/plain' ] || exit 3\n"
                      "echo corvane-stand-in-viewer.desktop\n",
                      true));
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(WriteTestFile(data + QStringLiteral("/applications/corvane-stand-in-viewer.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Stand-in Viewer\nExec=corvane-stand-in-viewer %f\n"));
    const QString cache = dir.filePath(QStringLiteral("cache"));
    ASSERT_TRUE(QDir().mkpath(cache));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("none")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(kChildFolder), cache);
    QProcess host;
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=") + QLatin1String(kChildTest)});
    ASSERT_TRUE(host.waitForFinished(120000)) << "the host did not end";
    const QString output = QString::fromLocal8Bit(host.readAll());
    ASSERT_EQ(host.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(host.exitCode(), 0) << output.toStdString();

    // One start, with the log as the only argument.
    QElapsedTimer waited;
    waited.start();
    while (Lines(calls).size() < 3 && waited.elapsed() < 10000)
        QTest::qWait(20);
    const QStringList started = Lines(calls);
    ASSERT_FALSE(started.isEmpty()) << "no viewer started\n" << output.toStdString();
    const qint64 pid = started.first().toLongLong();
    ASSERT_GT(pid, 0);
    struct End {
        qint64 pid;
        ~End() { ::kill(pid_t(pid), SIGKILL); }  // the stand-in this test made
    } end{pid};
    const QString log = QFileInfo(cache + QStringLiteral("/logs/TESTER.log")).canonicalFilePath();
    EXPECT_EQ(started.mid(1), (QStringList{QStringLiteral("1"), log}));
    // Still running, unsignalled, after the host's end.
    QTest::qWait(300);
    const char state = ProcessState(pid);
    EXPECT_NE(state, 0) << "the viewer was ended";
    EXPECT_NE(state, 'Z') << "the viewer was ended";
    EXPECT_FALSE(QFileInfo::exists(caught)) << Lines(caught).join(QLatin1Char(' ')).toStdString();
}
