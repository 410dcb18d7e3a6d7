// The logging front end, observed through a log4cxx appender on the viewer
// logger and through its signal.

#include "KIVlog.h"

#include <QThread>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/loggingevent.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// Declared first so that it runs before anything else makes the instance.
TEST(KIVlogInstance, ConcurrentFirstCallsShareOneInstance)
{
    // Sized before any thread starts, so the vector never reallocates and each thread writes only
    // its own slot, without a lock.
    std::vector<KIVlog*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = KIVlog::instance(); });
    for (std::thread& t : threads)
        t.join();
    // Read only after all the joins, which make the threads' writes visible here.
    for (KIVlog* instance : seen)
        EXPECT_EQ(instance, KIVlog::instance());
}

struct Line {
    std::string logger;
    std::string level;
    std::string message;
};

// Keeps each event's logger name, level and text for the tests to read. Events are appended on
// whichever thread logs, while Take runs on the test's thread, hence the mutex.
class CaptureAppender : public log4cxx::AppenderSkeleton {
public:
    void close() override {}
    // The rendered message is read straight from the event, so no layout is needed.
    bool requiresLayout() const override { return false; }

    // Hands over the stored lines and leaves the list empty, so each call returns only what was
    // logged since the one before. The result is built before the lock is released.
    std::vector<Line> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_lines);
    }

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({event->getLoggerName(), event->getLevel()->toString(),
                           event->getRenderedMessage()});
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};

struct Signal {
    int type;
    int severity;
    QString message;
};

// Observes both outputs of a log call: lines through an appender on the viewer logger, and signals
// through a connection that fills m_signals. The logger and the KIVlog instance outlive every
// test, so SetUp and TearDown must attach and detach in pairs.
class KIVlogTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_appender = std::make_shared<CaptureAppender>();
        m_viewer = log4cxx::Logger::getLogger(KIVlog::kViewerLoggerName);
        // Lets every level through, and undoes the stricter level that a previous test may have
        // left on the shared logger.
        m_viewer->setLevel(log4cxx::Level::getTrace());
        m_viewer->addAppender(m_appender);
        // Connected without a receiver object, so the lambda runs directly in the emitting thread
        // and needs no event loop. A test that logs from a worker must therefore join it before
        // reading m_signals.
        m_connection = QObject::connect(KIVlog::instance(), &KIVlog::signal_Log,
                                        [this](int type, int severity, const QString& message) {
                                            m_signals.push_back({type, severity, message});
                                        });
        // The thread's object name becomes the prefix of each line, here "[main]".
        QThread::currentThread()->setObjectName("main");
    }

    void TearDown() override
    {
        // The lambda holds this fixture's address; left connected, the next emission after the
        // test would write into a destroyed object.
        QObject::disconnect(m_connection);
        m_viewer->removeAppender(m_appender);
    }

    std::shared_ptr<CaptureAppender> m_appender;
    log4cxx::LoggerPtr m_viewer;
    QMetaObject::Connection m_connection;
    std::vector<Signal> m_signals;
};

TEST_F(KIVlogTest, SeveritiesMapToLevels)
{
    // Severities 2 and 3 both end up as INFO, while 6 and -1 lie just outside the range and write
    // no line.
    struct Case {
        int severity;
        const char* level;  // null: nothing written
    } cases[] = {
        {0, "ERROR"}, {1, "WARN"},  {2, "INFO"},  {3, "INFO"},
        {4, "DEBUG"}, {5, "TRACE"}, {6, nullptr}, {-1, nullptr},
    };
    for (const Case& c : cases) {
        KIVlog::log(KIVlog::General, c.severity, "text");
        // Taken inside the loop, so each case sees only its own line.
        const std::vector<Line> lines = m_appender->Take();
        if (!c.level) {
            EXPECT_TRUE(lines.empty()) << c.severity;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.severity;
        EXPECT_EQ(lines[0].logger, "KIV_Viewer");
        EXPECT_EQ(lines[0].level, c.level) << c.severity;
        EXPECT_EQ(lines[0].message, "[main] text");
    }
    // The signal is emitted for every call, dropped severities included.
    ASSERT_EQ(m_signals.size(), std::size(cases));
    for (size_t i = 0; i < m_signals.size(); ++i) {
        EXPECT_EQ(m_signals[i].type, 0);
        EXPECT_EQ(m_signals[i].severity, cases[i].severity);
        EXPECT_EQ(m_signals[i].message, "text");
    }
}

TEST_F(KIVlogTest, CategoryChangesNothing)
{
    KIVlog::log(KIVlog::General, KIVlog::Info, "same");
    KIVlog::log(KIVlog::Action, KIVlog::Info, "same");
    // 42 is no listed category; it is accepted and logged like the others.
    KIVlog::log(42, KIVlog::Info, "same");
    const std::vector<Line> lines = m_appender->Take();
    ASSERT_EQ(lines.size(), 3u);
    for (const Line& line : lines) {
        EXPECT_EQ(line.level, "INFO");
        EXPECT_EQ(line.message, "[main] same");
    }
    // The signal's type is 0 for Action and 42 as well, so a receiver cannot learn the category
    // from it.
    for (const Signal& s : m_signals)
        EXPECT_EQ(s.type, 0);
}

TEST_F(KIVlogTest, DisabledLevelWritesNothingButSignals)
{
    // Overrides the Trace level from SetUp: Debug now falls below the threshold, while Warning
    // just meets it.
    m_viewer->setLevel(log4cxx::Level::getWarn());
    KIVlog::log(KIVlog::General, KIVlog::Debug, "quiet");
    KIVlog::log(KIVlog::General, KIVlog::Warning, "loud");
    const std::vector<Line> lines = m_appender->Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "[main] loud");
    EXPECT_EQ(m_signals.size(), 2u);
}

TEST_F(KIVlogTest, UnnamedThreadsShowTheirIdentifierInLowerCaseHex)
{
    QString expectedName;
    std::thread worker([&expectedName] {
        // Computed inside the worker, because the call returns the identifier of the thread that
        // makes it. A std::thread has no object name, so this number is what the prefix must show.
        expectedName = QString::number(quintptr(QThread::currentThreadId()), 16);
        KIVlog::log(KIVlog::Network, KIVlog::Error, "from worker");
    });
    // Joining also makes expectedName and the signal pushed from the worker readable here without
    // a lock.
    worker.join();
    const std::vector<Line> lines = m_appender->Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, ("[" + expectedName + "] from worker").toStdString());
    EXPECT_EQ(expectedName, expectedName.toLower());
    EXPECT_FALSE(expectedName.startsWith("0x"));
    // The signal carries the text without the prefix.
    ASSERT_EQ(m_signals.size(), 1u);
    EXPECT_EQ(m_signals[0].message, "from worker");
}

TEST_F(KIVlogTest, NamedWorkerThreadAndNetworkLoggerStaysQuiet)
{
    auto networkAppender = std::make_shared<CaptureAppender>();
    log4cxx::LoggerPtr network = log4cxx::Logger::getLogger("Network");
    // With every level enabled on this logger, an empty appender proves that nothing was sent to
    // it, rather than that something was filtered out.
    network->setLevel(log4cxx::Level::getTrace());
    network->addAppender(networkAppender);

    QThread* thread = QThread::create([] { KIVlog::log(KIVlog::Network, KIVlog::Info, "hello"); });
    // Named before the start, so the name is in place when the thread logs. The slash must come
    // through unchanged.
    thread->setObjectName("RPC_Thread/Send");
    thread->start();
    // A QThread must have finished before it is deleted, and the line must have been written
    // before it is taken.
    thread->wait();
    delete thread;

    const std::vector<Line> lines = m_appender->Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "[RPC_Thread/Send] hello");
    EXPECT_TRUE(networkAppender->Take().empty());
    // TearDown detaches only the viewer's appender, so this one has to be removed here.
    network->removeAppender(networkAppender);
}

TEST(KIVlogNames, SeverityAndCategoryTables)
{
    // The order matters as much as the spelling: a name's position is its severity number, so
    // entry 3, "Performance", is the severity written at INFO level.
    EXPECT_EQ(KIVlog::SeverityNames(),
              QStringList({"ERROR", "Warning", "Info", "Performance", "Debug", "Trace"}));
    EXPECT_EQ(KIVlog::CategoryNames(), QStringList({"General", "Network", "OpenGL", "Action"}));
}

}  // namespace
