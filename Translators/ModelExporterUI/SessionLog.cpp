#include "SessionLog.h"

#include "ConsoleOutput.h"

#include <QString>
#include <QtGlobal>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/spi/loggingevent.h>

#include "KIVlog.h"  // after log4cxx's headers: Qt's "emit" would break LogLog's

#include <array>
#include <atomic>
#include <deque>
#include <mutex>

// Keeps events until a target appender exists, then hands them on.
class SessionLogAppender : public log4cxx::AppenderSkeleton {
public:
    void close() override {}
    bool requiresLayout() const override { return false; }

    // Moves the events `earlier` kept in front of this one's.
    void TakeKept(SessionLogAppender& earlier)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::lock_guard<std::mutex> earlierLock(earlier.mutex);
        kept.insert(kept.begin(), earlier.kept.begin(), earlier.kept.end());
        earlier.kept.clear();
        while (kept.size() > size_t(SessionLog::kMaxBufferedLines))
            kept.pop_front();
    }

    void SetTarget(const log4cxx::AppenderPtr& file)
    {
        std::lock_guard<std::mutex> lock(mutex);
        target = file;
        if (!target)
            return;
        log4cxx::helpers::Pool pool;
        for (const log4cxx::spi::LoggingEventPtr& event : kept)
            target->doAppend(event, pool);
        kept.clear();
    }

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool& pool) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (target) {
            target->doAppend(event, pool);
            return;
        }
        kept.push_back(event);
        if (kept.size() > size_t(SessionLog::kMaxBufferedLines))
            kept.pop_front();
    }

private:
    std::mutex mutex;
    log4cxx::AppenderPtr target;
    std::deque<log4cxx::spi::LoggingEventPtr> kept;
};

namespace {

// The loggers the library writes through, each with the loggers below it
// (those of the messaging connections and threads); the session's own
// logger, named after the host kind, writes to the log file itself. The
// keeping appenders sit on these alone, so that lines of the host's own
// loggers are never kept or written into the session's log.
// A function's table: the library's load uses it before the dynamic
// initialisers of this file have run.
const std::array<const char*, 6>& LibraryLoggers()
{
    static const std::array<const char*, 6> names{KIVlog::kViewerLoggerName, "Network", "KIV_Messaging",
                                                  "KIV_DbTransactions",      "Qt",      "Console"};
    return names;
}

void AddToLibraryLoggers(const log4cxx::AppenderPtr& appender)
{
    for (const char* name : LibraryLoggers())
        log4cxx::Logger::getLogger(name)->addAppender(appender);
}

void RemoveFromLibraryLoggers(const log4cxx::AppenderPtr& appender)
{
    for (const char* name : LibraryLoggers())
        log4cxx::Logger::getLogger(name)->removeAppender(appender);
}

QtMessageHandler g_previousHandler = nullptr;
// The lines kept before the first session log; null once it took them.
std::shared_ptr<SessionLogAppender> g_beforeSession;
bool g_sessionLogMade = false;

std::shared_ptr<SessionLogAppender> MakeAppender()
{
    auto made = std::make_shared<SessionLogAppender>();
    made->setName(LOG4CXX_STR("session"));
    made->setThreshold(log4cxx::Level::getInfo());  // the log file holds INFO and above
    return made;
}

void qtMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("Qt");
    log4cxx::LevelPtr level = log4cxx::Level::getInfo();
    if (type == QtWarningMsg)
        level = log4cxx::Level::getWarn();
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        level = log4cxx::Level::getError();
    else if (type == QtDebugMsg)
        level = log4cxx::Level::getDebug();
    if (logger->isEnabledFor(level))
        logger->forcedLog(level, text.toUtf8().toStdString(), LOG4CXX_LOCATION);
}

void consoleLine(const std::string& text)
{
    static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("Console");
    LOG4CXX_INFO(logger, text);
}

}  // namespace

void SessionLog::KeepLinesUntilSession()
{
    if (g_beforeSession || g_sessionLogMade)
        return;
    if (!log4cxx::Logger::getRootLogger()->getAllAppenders().empty())
        return;
    g_beforeSession = MakeAppender();
    AddToLibraryLoggers(g_beforeSession);
}

SessionLog::SessionLog() : appender(MakeAppender())
{
    g_sessionLogMade = true;
    log4cxx::helpers::LogLog::setQuietMode(true);
    AddToLibraryLoggers(appender);
    if (g_beforeSession) {
        RemoveFromLibraryLoggers(g_beforeSession);
        appender->TakeKept(*g_beforeSession);
        g_beforeSession.reset();
    }
    g_previousHandler = qInstallMessageHandler(&qtMessage);
    ConsoleOutput::SetSink(&consoleLine);
}

SessionLog::~SessionLog()
{
    ConsoleOutput::SetSink(nullptr);
    qInstallMessageHandler(g_previousHandler);
    RemoveFromLibraryLoggers(appender);
}

void SessionLog::AttachFile(const log4cxx::LoggerPtr& hostLogger)
{
    // Configuring log4cxx takes every appender off each logger the
    // configuration names (a user's "log4j.logger.KIV_Messaging=INFO"), and
    // off all of them on "log4j.reset": the session's appender goes back on
    // the library's loggers, once each.
    RemoveFromLibraryLoggers(appender);
    AddToLibraryLoggers(appender);
    if (!hostLogger)
        return;
    log4cxx::AppenderPtr file = hostLogger->getAppender(LOG4CXX_STR("q4File"));
    if (!file)
        return;
    // The host logger writes to its file itself; through the host's root
    // logger it would also reach the host's own appenders.
    hostLogger->setAdditivity(false);
    appender->SetTarget(file);
}
