#pragma once

// The common logging entry point of the core, persistence and messaging code.
// Every line goes through the log4cxx logger "KIV_Viewer", prefixed with the
// name of the calling thread; listeners learn of every call through
// signal_Log. Where lines end up is decided by the log4cxx configuration.

#include <QObject>
#include <QString>
#include <QStringList>

#include <log4cxx/logger.h>

class KIVlog : public QObject {
    Q_OBJECT

public:
    // Severities; any other value is dropped (the signal is still emitted).
    enum Severity { Error = 0, Warning = 1, Info = 2, Performance = 3, Debug = 4, Trace = 5 };
    // Categories are accepted and change nothing.
    enum Category { General = 0, Network = 1, OpenGL = 2, Action = 3 };

    // The name of the logger every line goes through.
    static const char* const kViewerLoggerName;

    // Names of the severities and categories, indexed by value.
    static const QStringList& SeverityNames();
    static const QStringList& CategoryNames();

    // Writes "[" + thread name + "] " + text at the severity's level, then
    // emits signal_Log(0, severity, text). Any thread.
    static void log(int category, int severity, const QString& text);

    // The process-wide instance, made on first call and never deleted.
    static KIVlog* instance();

    // Writes text through `logger` at the severity's level; nothing for a
    // severity outside 0 to 5 or a level the logger is not enabled for.
    static void logToFile(log4cxx::LoggerPtr& logger, int severity, const QString& text);

signals:
    void signal_Log(int type, int severity, const QString& message);

private:
    KIVlog();

    log4cxx::LoggerPtr m_viewerLogger;
    log4cxx::LoggerPtr m_networkLogger;  // fetched, never written through
};
