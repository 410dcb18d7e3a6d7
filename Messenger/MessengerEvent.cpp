/*
 * Gives the posted event one process-wide Qt type, by which a receiver tells it from other events,
 * and builds the thread names and exception texts used in log lines.
 */
#include "MessengerEvent.h"

#include "MessengerLog.h"

#include <QThread>

namespace KIV_Messaging {
namespace {

// Registered at load time, before any thread of the library exists.
const QEvent::Type g_eventType = QEvent::Type(QEvent::registerEventType());

}  // namespace

MessengerEvent::MessengerEvent(int kind) : QEvent(g_eventType), m_kind(kind) {}

MessengerEvent::~MessengerEvent() = default;

QEvent::Type MessengerEvent::EventType()
{
    return g_eventType;
}

const MessengerEvent* MessengerEvent::From(const QEvent* event)
{
    // The matching registered type is what makes the static_cast valid; a null event gives null as
    // well.
    return event && event->type() == g_eventType ? static_cast<const MessengerEvent*>(event) : nullptr;
}

QString Log::CurrentThreadName()
{
    const QString name = QThread::currentThread()->objectName();
    return name.isEmpty() ? QString::number(quintptr(QThread::currentThreadId()), 16) : name;
}

QString Log::ExceptionText(const std::exception* e)
{
    const char* what = e ? e->what() : nullptr;
    return what && *what ? QString::fromLocal8Bit(what) : QStringLiteral("Unknown exception");
}

}  // namespace KIV_Messaging
