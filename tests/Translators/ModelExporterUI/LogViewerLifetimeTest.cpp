// The log viewer belongs to the user once View Log started it: a child
// process, holding a file locked with flock and a pipe (neither
// close-on-exec), with SIGPIPE ignored and SIGUSR1 blocked, presses View Log
// twice on the fixture panel of one cache, closes the panel, opens a new
// one, presses again and ends the session; then it does the same once on a
// second cache. The desktop's default text application (a stand-in script
// first on PATH, named by a stand-in xdg-mime) is started once per cache
// with that cache's log as its only argument, holds none of the host's
// descriptors, ignores no SIGPIPE, blocks no signal, and still runs, never
// signalled, after that process has ended, whose lock is then free.

#include "ExportModelsPanel.h"
#include "ExportPanelFixture.h"
#include "support/ProcessState.h"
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
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char kChildFolder[] = "CORVANE_VIEWER_TEST_FOLDER";
const char kChildTest[] = "LogViewerLifetime.ChildPressesViewLogThenEndsEverything";

QStringList Lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}


void Press(QPushButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// The panel's View Log of the session of a fixture built in `cache`.
struct Cache {
    std::unique_ptr<ExportPanelFixture::Fixture> fixture;
    ExportModelsPanel* panel = nullptr;

    explicit Cache(const QString& cache)
    {
        QString error;
        EXPECT_TRUE(QDir().mkpath(cache));
        fixture = ExportPanelFixture::Build(cache, QStringLiteral("TESTER"), QStringLiteral("Campus"), &error);
        EXPECT_TRUE(fixture) << error.toStdString();
        if (fixture)
            fixture->session->SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
    }
    bool openPanel()
    {
        fixture->session->CreateExportPanel(fixture->records);
        panel = dynamic_cast<ExportModelsPanel*>(fixture->session->GetExportPanel());
        return panel != nullptr;
    }
};

}  // namespace

// The host's side, run only as the child of the test below.
TEST(LogViewerLifetime, ChildPressesViewLogThenEndsEverything)
{
    const QString folder = QString::fromLocal8Bit(qgetenv(kChildFolder));
    if (folder.isEmpty())
        GTEST_SKIP() << "run by TheViewerOutlivesThePanelTheSessionAndTheHost";
    // What a host may hold when the user presses View Log.
    const int lock = ::open(QFile::encodeName(folder + QStringLiteral("/host.lock")).constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_NE(::signal(SIGPIPE, SIG_IGN), SIG_ERR);
    sigset_t usr1;
    ::sigemptyset(&usr1);
    ::sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);

    {
        // Two presses, then Close: the panel goes.
        Cache first(folder + QStringLiteral("/first"));
        ASSERT_TRUE(first.fixture);
        ASSERT_TRUE(first.openPanel());
        ExportModelsPanel* panel = first.panel;
        QTimer::singleShot(0, [panel] {
            Press(panel->Form().pushButton_ViewLog);
            Press(panel->Form().pushButton_ViewLog);
            Press(panel->Form().pushButton_Close);
        });
        QList<ExportFileRecord> chosen;
        EXPECT_FALSE(first.fixture->session->RunExportPanel(chosen));
        EXPECT_EQ(first.fixture->session->GetExportPanel(), nullptr);

        // A new panel, pressed once while the viewer runs, goes with the
        // session.
        ASSERT_TRUE(first.openPanel());
        Press(first.panel->Form().pushButton_ViewLog);
        first.fixture->session.reset();
    }
    {
        // Another cache's log, while the first one's viewer runs.
        Cache second(folder + QStringLiteral("/second"));
        ASSERT_TRUE(second.fixture);
        ASSERT_TRUE(second.openPanel());
        Press(second.panel->Form().pushButton_ViewLog);
        second.fixture->session.reset();
    }
}

TEST(LogViewerLifetime, TheViewerOutlivesThePanelTheSessionAndTheHost)
{
    if (!qgetenv(kChildFolder).isEmpty())
        GTEST_SKIP() << "the child runs only its own side";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath(QStringLiteral("bin"));
    const QString records = dir.filePath(QStringLiteral("viewers"));
    ASSERT_TRUE(QDir().mkpath(records));
    const QString caught = dir.filePath(QStringLiteral("viewer.caught"));
    // The stand-in viewer notes, per start, its descriptors' targets and
    // its ignored and blocked signals, then its arguments (the record is
    // complete when that file appears), and any signal it can catch; it
    // ends by itself after a minute.
    ASSERT_TRUE(WriteTestFile(bin + QStringLiteral("/corvane-stand-in-viewer"),
                      "#!/bin/sh\nout='" + records.toUtf8() + "'/$$\n"
                          "readlink /proc/$$/fd/* > \"$out.fds\"\n"
                          // Read by the shell itself: a child reading the shell's status
                          // could meet the mask the shell holds while it waits for that child.
                          "while read -r key value; do case $key in SigIgn:|SigBlk:) echo \"$key $value\";; "
                          "esac; done < /proc/$$/status > \"$out.signals\"\n"
                          "printf '%s\\n' \"$#\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out.calls\"\n"
                          "for s in HUP INT QUIT TERM USR1 USR2 PIPE ALRM; do\n  trap \"echo $s >> '" +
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
    const QString hostFolder = dir.filePath(QStringLiteral("host"));
    ASSERT_TRUE(QDir().mkpath(hostFolder));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("none")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(kChildFolder), hostFolder);
    QProcess host;
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=") + QLatin1String(kChildTest)});
    ASSERT_TRUE(host.waitForFinished(120000)) << "the host did not end";
    const QString output = QString::fromLocal8Bit(host.readAll());
    ASSERT_EQ(host.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(host.exitCode(), 0) << output.toStdString();

    // One start per cache, each with its log as the only argument.
    auto started = [&] { return QDir(records).entryList({QStringLiteral("*.calls")}, QDir::Files); };
    QElapsedTimer waited;
    waited.start();
    while (started().size() < 2 && waited.elapsed() < 10000)
        QTest::qWait(20);
    QTest::qWait(300);  // a third start would show by now
    struct End {
        QList<qint64> pids;
        ~End()
        {
            for (qint64 pid : pids)
                ::kill(pid_t(pid), SIGKILL);  // the stand-ins this test made
        }
    } end;
    QStringList logs;
    for (const QString& record : started()) {
        SCOPED_TRACE(record.toStdString());
        const qint64 pid = record.section(QLatin1Char('.'), 0, 0).toLongLong();
        ASSERT_GT(pid, 0);
        end.pids << pid;
        const QStringList arguments = Lines(records + QLatin1Char('/') + record);
        ASSERT_EQ(arguments.size(), 2);
        EXPECT_EQ(arguments.first(), QStringLiteral("1"));
        logs << arguments.last();
        // None of the host's descriptors: its lock file and its pipe.
        const QStringList targets = Lines(QStringLiteral("%1/%2.fds").arg(records).arg(pid));
        EXPECT_FALSE(targets.isEmpty());
        for (const QString& target : targets) {
            EXPECT_FALSE(target.endsWith(QStringLiteral("/host.lock"))) << target.toStdString();
            EXPECT_FALSE(target.startsWith(QStringLiteral("pipe:"))) << target.toStdString();
        }
        // SIGPIPE (bit 13) not ignored, nothing blocked.
        const QStringList masks = Lines(QStringLiteral("%1/%2.signals").arg(records).arg(pid));
        ASSERT_EQ(masks.size(), 2) << masks.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(masks[0].section(QLatin1Char(':'), 1).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGPIPE - 1)),
                  0ULL)
            << masks[0].toStdString();
        EXPECT_EQ(masks[1].section(QLatin1Char(':'), 1).trimmed().toULongLong(nullptr, 16), 0ULL)
            << masks[1].toStdString();
        // Still running, unsignalled, after the host's end.
        const char state = ProcessState(pid);
        EXPECT_NE(state, 0) << "the viewer was ended";
        EXPECT_NE(state, 'Z') << "the viewer was ended";
    }
    logs.sort();
    const QStringList expected{
        QFileInfo(hostFolder + QStringLiteral("/first/logs/TESTER.log")).canonicalFilePath(),
        QFileInfo(hostFolder + QStringLiteral("/second/logs/TESTER.log")).canonicalFilePath()};
    EXPECT_EQ(logs, expected) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(caught)) << Lines(caught).join(QLatin1Char(' ')).toStdString();

    // The host has ended and no viewer holds its lock.
    const int lock = ::open(QFile::encodeName(hostFolder + QStringLiteral("/host.lock")).constData(), O_RDWR);
    ASSERT_GE(lock, 0);
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "a viewer holds the host's lock";
    ::close(lock);
}
