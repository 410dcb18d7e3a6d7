#include "SessionLog.h"

#include "ConsoleOutput.h"

#include <QString>
#include <QtGlobal>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/loglog.h>
#include <log4cxx/spi/loggingevent.h>

#include <atomic>
#include <deque>
#include <mutex>

// Keeps events until a target appender exists, then hands them on.
class SessionLogAppender : public log4cxx::AppenderSkeleton {
public:
    void close() override {}
    bool requiresLayout() const override { return false; }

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

QtMessageHandler g_previousHandler = nullptr;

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

SessionLog::SessionLog() : appender(std::make_shared<SessionLogAppender>())
{
    appender->setName(LOG4CXX_STR("session"));
    appender->setThreshold(log4cxx::Level::getInfo());  // the log file holds INFO and above
    log4cxx::helpers::LogLog::setQuietMode(true);
    log4cxx::Logger::getRootLogger()->addAppender(appender);
    g_previousHandler = qInstallMessageHandler(&qtMessage);
    ConsoleOutput::SetSink(&consoleLine);
}

SessionLog::~SessionLog()
{
    ConsoleOutput::SetSink(nullptr);
    qInstallMessageHandler(g_previousHandler);
    log4cxx::Logger::getRootLogger()->removeAppender(appender);
}

void SessionLog::AttachFile(const log4cxx::LoggerPtr& hostLogger)
{
    if (!hostLogger)
        return;
    log4cxx::AppenderPtr file = hostLogger->getAppender(LOG4CXX_STR("q4File"));
    if (!file)
        return;
    // The host logger writes to its file itself; through the root as well
    // it would write every line twice.
    hostLogger->setAdditivity(false);
    appender->SetTarget(file);
}
