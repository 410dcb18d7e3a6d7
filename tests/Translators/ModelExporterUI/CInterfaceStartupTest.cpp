// createModelExporter as a host meets it: in a process without a Qt
// application (the library makes one, once, with its drawable factory) and
// in a host that has an application of its own (the library still installs
// the factory). The desktop is the stand-in desktop program on a free port.
// Each test needs a fresh process and skips in one that is not.

#include "CorvaneModelExporter.h"
#include "DrawableFactory.h"
#include "ModelExporterCInterface.h"
#include "ModelExporterUI.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The stand-in desktop as a child process; its lines are read through a pipe.
class StandInProgram {
public:
    explicit StandInProgram(const std::string& cache)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string program = STANDIN_DESKTOP_PROGRAM;
        std::string cacheArgument = cache;
        char* argv[] = {program.data(), const_cast<char*>("--cache"), cacheArgument.data(),
                        const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fds[0];
        for (std::string line; port < 0 && ReadLine(line, 20000);)
            std::sscanf(line.c_str(), "listening on port %d", &port);
    }
    ~StandInProgram()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }
    // The next line within `ms`; false at the end or on time-out.
    bool ReadLine(std::string& line, int ms)
    {
        line.clear();
        for (;;) {
            const size_t end = buffered.find('\n');
            if (end != std::string::npos) {
                line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return true;
            }
            pollfd p{out, POLLIN, 0};
            if (out < 0 || poll(&p, 1, ms) <= 0)
                return false;
            char chunk[512];
            const ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffered.append(chunk, size_t(n));
        }
    }
    // Reads lines until `count` last notices arrived (or a time-out).
    int LastNotices(int count)
    {
        int seen = 0;
        for (std::string line; seen < count && ReadLine(line, 10000);)
            if (line.rfind("notice ", 0) == 0 && line.find("last 1") != std::string::npos)
                ++seen;
        return seen;
    }
    int port = -1;

private:
    pid_t pid = -1;
    int out = -1;
    std::string buffered;
};

DesktopSettings At(int port)
{
    DesktopSettings settings;
    settings.address = QUrl(QStringLiteral("http://localhost:%1").arg(port));
    settings.options.replyWaitMs = 5000;
    settings.options.requestDeadlineMs = 5000;
    settings.options.longPollHoldMs = 500;
    return settings;
}

}  // namespace

TEST(CreateModelExporter, TwiceKeepsOneApplicationAndOneFactory)
{
    if (QCoreApplication::instance())
        GTEST_SKIP() << "needs a process without a Qt application";
    QTemporaryDir cache;
    StandInProgram desktop(cache.path().toStdString());
    ASSERT_GT(desktop.port, 0);
    ModelExporterCInterface::SetDesktopSettings(At(desktop.port));

    void* first = createModelExporter("tester", "1.0.0");
    ASSERT_NE(first, nullptr);
    QCoreApplication* application = QCoreApplication::instance();
    ASSERT_NE(qobject_cast<QApplication*>(application), nullptr);
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"CorvaneModelExporter"});
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling));
    ASSERT_TRUE(DrawableFactory::IsInstalled());
    DrawableFactory* factory = DrawableFactory::Instance();
    EXPECT_EQ(ModelExporterCInterface::CurrentSession()->GetHostKind(), "TESTER");
    // The stand-in's user may write to its project.
    EXPECT_TRUE(validateSession());

    void* second = createModelExporter("TESTER", "1.0.0");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), application);
    EXPECT_EQ(DrawableFactory::Instance(), factory);
    EXPECT_EQ(static_cast<void*>(ModelExporterCInterface::CurrentSession()), second);
    EXPECT_TRUE(validateSession());
    deleteModelExporter();
    EXPECT_EQ(ModelExporterCInterface::CurrentSession(), nullptr);
    // Each session ended with its last notice.
    EXPECT_EQ(desktop.LastNotices(2), 2);
}

TEST(CreateModelExporter, HostWithItsOwnApplicationGetsTheFactory)
{
    if (QCoreApplication::instance() || DrawableFactory::IsInstalled())
        GTEST_SKIP() << "needs a process without a Qt application";
    static int argc = 1;
    static char name[] = "host";
    static char* argv[] = {name, nullptr};
    static QApplication* host = new QApplication(argc, argv);
    QTemporaryDir cache;
    StandInProgram desktop(cache.path().toStdString());
    ASSERT_GT(desktop.port, 0);
    ModelExporterCInterface::SetDesktopSettings(At(desktop.port));

    ASSERT_NE(createModelExporter("TESTER", "1.0.0"), nullptr);
    EXPECT_EQ(QCoreApplication::instance(), host);
    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"host"});
    EXPECT_TRUE(DrawableFactory::IsInstalled());
    EXPECT_TRUE(validateSession());
    deleteModelExporter();
}
