// The tester host as a user runs it: real processes (the tester in a
// network namespace of its own where the machine allows one, the stand-in
// desktop, the checker), their console read line by line. A folder that is
// a regular file fails with the stand-in's reason; killing the tester with
// SIGKILL leaves neither the stand-in nor the checker running; the checker
// phase shows only the checker's results.

#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <thread>

namespace {

// Processes whose command line holds `marker`, other than this one: their
// ids and command lines. Those found are killed, so a failing case leaves
// nothing behind.
QStringList KillProcessesNaming(const QString& marker)
{
    QStringList found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number || pid == getpid())
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray line = file.readAll();
        line.replace('\0', ' ');
        if (line.contains(marker.toLocal8Bit())) {
            found << entry + QLatin1Char(' ') + QString::fromLocal8Bit(line);
            kill(pid, SIGKILL);
        }
    }
    return found;
}

// The tester's console up to its end (or until `stop` says so for a line),
// bounded in time.
struct TesterRun {
    QStringList lines;
    int status = -1;
};

// A checker that says it started and waits, standing in for the real one
// when the test kills the tester during the checker phase.
// Its command line keeps the cache folder (its second argument).
const char* const kWaitingChecker = "#!/bin/bash\necho \"checker waiting\"\nexec -a \"waiting checker $2\" sleep 60\n";

struct Case {
    const char* name;
    // The options after --folder; the folder is made by the case's setup.
    QStringList options;
    // Called once the folder exists (a case may replace it).
    std::function<void(const QString& folder)> setUp;
    // The console line at which the tester is killed with SIGKILL; none: it
    // runs to its end.
    const char* killAt;
    // Checks what was shown and what is left.
    std::function<void(const TesterRun&, const QString& folder)> check;
};

TesterRun RunTester(const QString& folder, const QStringList& options, const char* killAt)
{
    std::vector<std::string> arguments{TESTER_PROGRAM, "--folder", folder.toStdString()};
    for (const QString& option : options)
        arguments.push_back(option.toStdString());
    ChildProcess tester;
    TesterRun run;
    if (!tester.Start("/bin/bash", [&] {
            std::vector<std::string> all{RUN_TESTER_SCRIPT};
            all.insert(all.end(), arguments.begin(), arguments.end());
            return all;
        }())) {
        ADD_FAILURE() << "cannot start the tester";
        return run;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline && tester.ReadLine(line, 60000)) {
        run.lines << QString::fromStdString(line);
        if (killAt && line.find(killAt) != std::string::npos) {
            kill(tester.Pid(), SIGKILL);
            break;
        }
    }
    run.status = tester.Wait();
    return run;
}

QString Shown(const TesterRun& run)
{
    return run.lines.join(QLatin1Char('\n'));
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class TesterProcess : public ::testing::TestWithParam<Case> {};

TEST_P(TesterProcess, AsAUserRunsIt)
{
    const Case& c = GetParam();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString folder = directory.filePath(QStringLiteral("cache"));
    QStringList options = c.options;
    if (c.setUp)
        c.setUp(folder);
    for (QString& option : options)
        option.replace(QStringLiteral("<dir>"), directory.path());
    const TesterRun run = RunTester(folder, options, c.killAt);
    c.check(run, folder);
}

const Case kCases[] = {
    {"FolderIsARegularFile",
     {"--objects", "20", "--triangles", "2000"},
     [](const QString& folder) {
         QFile file(folder);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
     },
     nullptr,
     [](const TesterRun& run, const QString& folder) {
         EXPECT_NE(run.status, 0);
         EXPECT_TRUE(Shown(run).contains(QStringLiteral("FAIL: the stand-in desktop did not start listening: ")))
             << Shown(run).toStdString();
         EXPECT_TRUE(Shown(run).contains(QStringLiteral("cannot create the cache folders in ") + folder))
             << Shown(run).toStdString();
         EXPECT_TRUE(QFileInfo(folder).isFile());
     }},
    {"KilledWhileTheStandInRuns",
     {"--objects", "20", "--triangles", "2000"},
     nullptr,
     "Session 1",
     [](const TesterRun&, const QString& folder) {
         std::this_thread::sleep_for(std::chrono::seconds(1));
         const QStringList left = KillProcessesNaming(folder);
         EXPECT_TRUE(left.isEmpty()) << "still running: " << left.join(QLatin1Char('\n')).toStdString();
     }},
    {"KilledWhileTheCheckerRuns",
     {"--objects", "20", "--triangles", "2000", "--checker", "<dir>/checker.sh"},
     [](const QString& folder) {
         QFile script(QFileInfo(folder).path() + QStringLiteral("/checker.sh"));
         ASSERT_TRUE(script.open(QIODevice::WriteOnly));
         script.write(kWaitingChecker);
         script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
     },
     "checker waiting",
     [](const TesterRun& run, const QString& folder) {
         ASSERT_TRUE(Shown(run).contains(QStringLiteral("checker waiting"))) << Shown(run).toStdString();
         std::this_thread::sleep_for(std::chrono::seconds(1));
         const QStringList left = KillProcessesNaming(folder);
         EXPECT_TRUE(left.isEmpty()) << "still running: " << left.join(QLatin1Char('\n')).toStdString();
     }},
    {"CheckerShowsOnlyItsResults",
     {"--objects", "20", "--triangles", "2000"},
     nullptr,
     nullptr,
     [](const TesterRun& run, const QString&) {
         EXPECT_EQ(run.status, 0) << Shown(run).toStdString();
         const int start = run.lines.indexOf(QStringLiteral("Checking every stored version against what was sent"));
         ASSERT_GE(start, 0) << Shown(run).toStdString();
         static const QRegularExpression result(
             QStringLiteral("^(|  [^ ].*: model stream \\{[-0-9a-f]{36}\\}, \\d+ versions?|    checking version \\d+ of "
                            "\\d+, \\{[-0-9a-f]{36}\\}|    \\{[-0-9a-f]{36}\\}: matches|OK: .*)$"));
         for (int i = start + 1; i < run.lines.size(); ++i)
             EXPECT_TRUE(result.match(run.lines[i]).hasMatch()) << "shown: " << run.lines[i].toStdString();
         EXPECT_EQ(run.lines.filter(QStringLiteral(": matches")).size(), 3);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, TesterProcess, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
