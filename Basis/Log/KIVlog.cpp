/*
 * Writes log lines through log4cxx and announces each one by a Qt signal. log() gets the shared
 * instance, prefixes the text with the thread, passes the line to logToFile and then emits the
 * signal. The instance and its loggers are made on the first call, under a lock that every later
 * call takes too.
 */
#include "KIVlog.h"

#include <QThread>

#include <cstdint>
#include <mutex>

const char* const KIVlog::kViewerLoggerName = "KIV_Viewer";

namespace {

std::mutex& creationLock()
{
    // Never deleted, so code that logs while static objects are being destroyed still finds a
    // valid mutex.
    static auto* lock = new std::mutex;
    return *lock;
}

KIVlog* g_instance = nullptr;

// The current thread's object name, or its native identifier in lower-case
// hexadecimal without prefix when it has none.
QString currentThreadName()
{
    const QString name = QThread::currentThread()->objectName();
    if (!name.isEmpty())
        return name;
    return QString::number(quintptr(QThread::currentThreadId()), 16);
}

}  // namespace

KIVlog::KIVlog() = default;

const QStringList& KIVlog::SeverityNames()
{
    static const QStringList names{QStringLiteral("ERROR"), QStringLiteral("Warning"),
                                   QStringLiteral("Info"),  QStringLiteral("Performance"),
                                   QStringLiteral("Debug"), QStringLiteral("Trace")};
    return names;
}

const QStringList& KIVlog::CategoryNames()
{
    static const QStringList names{QStringLiteral("General"), QStringLiteral("Network"),
                                   QStringLiteral("OpenGL"), QStringLiteral("Action")};
    return names;
}

KIVlog* KIVlog::instance()
{
    std::lock_guard<std::mutex> locker(creationLock());
    if (!g_instance) {
        auto* created = new KIVlog();
        created->m_viewerLogger = log4cxx::Logger::getLogger(kViewerLoggerName);
        created->m_networkLogger = log4cxx::Logger::getLogger("Network");
        // Published only once both loggers are set, so a failure while fetching them leaves no
        // half-built instance behind.
        g_instance = created;
    }
    return g_instance;
}

void KIVlog::log(int /*category*/, int severity, const QString& text)
{
    KIVlog* self = instance();
    const QString line = QLatin1Char('[') + currentThreadName() + QLatin1String("] ") + text;
    logToFile(self->m_viewerLogger, severity, line);
    // Listeners get the text without the thread prefix. The creation lock is already released
    // here, so a directly connected slot can call instance() without deadlock.
    emit self->signal_Log(0, severity, text);
}

void KIVlog::logToFile(log4cxx::LoggerPtr& logger, int severity, const QString& text)
{
    // The cast turns a negative severity into a huge number (-1 becomes 4294967295), so one
    // comparison covers both ends of the range.
    if (unsigned(severity) > 5u || !logger)
        return;
    log4cxx::LevelPtr level;
    switch (severity) {
    case Error: level = log4cxx::Level::getError(); break;
    case Warning: level = log4cxx::Level::getWarn(); break;
    case Info:
    case Performance: level = log4cxx::Level::getInfo(); break;
    case Debug: level = log4cxx::Level::getDebug(); break;
    default: level = log4cxx::Level::getTrace(); break;
    }
    // forcedLog does not check the level itself. Testing first also spares the text conversion for
    // disabled levels.
    if (logger->isEnabledFor(level))
        logger->forcedLog(level, text.toStdString(), LOG4CXX_LOCATION);
}
