// createModelExporter as a host meets it: in a process without a Qt
// application (the library makes one, once, with its drawable factory) and
// in a host that has an application of its own (the library still installs
// the factory). The desktop is the stand-in desktop program on a free port.
// Each test needs a fresh process and skips in one that is not.

#include "ChildProcess.h"
#include "CorvaneModelExporter.h"
#include "DrawableFactory.h"
#include "ModelExporterCInterface.h"
#include "ModelExporterUI.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

// The stand-in desktop program on a free port.
class StandInProgram {
public:
    explicit StandInProgram(const std::string& cache)
    {
        if (!child.Start(STANDIN_DESKTOP_PROGRAM, {"--cache", cache, "--port", "0"}))
            return;
        for (std::string line; port < 0 && child.ReadLine(line, 20000);)
            std::sscanf(line.c_str(), "listening on port %d", &port);
    }
    // Reads lines until `count` last notices arrived (or a time-out).
    int LastNotices(int count)
    {
        int seen = 0;
        for (std::string line; seen < count && child.ReadLine(line, 10000);)
            if (line.rfind("notice ", 0) == 0 && line.find("last 1") != std::string::npos)
                ++seen;
        return seen;
    }
    int port = -1;

private:
    ChildProcess child;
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
