#pragma once

// Where the library's diagnostics go while a plug-in session lives: the
// library's log4cxx loggers, Qt's message channel and the standard-output
// diagnostics end up in the session's log file ("<cache>logs/<HOST>.log")
// instead of the host's console. Until the log set-up has configured that
// file the lines are kept in memory (the newest 1,000), from the plug-in
// library's load on (KeepLinesUntilSession); log4cxx itself prints nothing.
// Lines of the host's own loggers are neither kept nor written there. One
// session log exists at a time; the previous Qt message handler and
// standard output are restored when it ends.

#include <log4cxx/logger.h>

#include <memory>

class SessionLogAppender;

class SessionLog {
public:
    static constexpr int kMaxBufferedLines = 1000;

    SessionLog();
    ~SessionLog();

    // Keeps the library's lines in memory (the newest kMaxBufferedLines)
    // from now until the first session log, which takes them over, so that
    // nothing logged before a session reaches the host's console. Nothing
    // when log4cxx's root logger already has an appender (the host
    // configured log4cxx itself) or a session log exists. Host thread.
    static void KeepLinesUntilSession();

    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    // The log set-up has configured log4cxx, and `hostLogger` with its file
    // appender "q4File": kept lines and every later one are written through
    // it (the host logger's own lines go there directly). Without that
    // appender lines stay in memory. Either way the session's lines are
    // taken from the library's loggers again, whatever the configuration
    // took off them.
    void AttachFile(const log4cxx::LoggerPtr& hostLogger);

private:
    std::shared_ptr<SessionLogAppender> appender;
};
