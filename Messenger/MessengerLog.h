#pragma once

// Writing one line through a messaging logger. The text is built only when
// the logger is enabled for the level, so trace lines cost nothing in the
// product.

#include <QString>

#include <exception>

#include <log4cxx/logger.h>

namespace KIV_Messaging::Log {

inline void Write(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, const QString& text)
{
    if (logger && logger->isEnabledFor(level))
        logger->forcedLog(level, text.toUtf8().toStdString(), LOG4CXX_LOCATION);
}

inline void Error(const log4cxx::LoggerPtr& l, const QString& t) { Write(l, log4cxx::Level::getError(), t); }
inline void Warn(const log4cxx::LoggerPtr& l, const QString& t) { Write(l, log4cxx::Level::getWarn(), t); }
inline void Info(const log4cxx::LoggerPtr& l, const QString& t) { Write(l, log4cxx::Level::getInfo(), t); }
inline void Debug(const log4cxx::LoggerPtr& l, const QString& t) { Write(l, log4cxx::Level::getDebug(), t); }
inline void Trace(const log4cxx::LoggerPtr& l, const QString& t) { Write(l, log4cxx::Level::getTrace(), t); }

// The calling thread's object name, or its identifier in hexadecimal.
QString CurrentThreadName();

// The exception's message, or "Unknown exception" when it has none (or
// there is no std::exception).
QString ExceptionText(const std::exception* e);

}  // namespace KIV_Messaging::Log
