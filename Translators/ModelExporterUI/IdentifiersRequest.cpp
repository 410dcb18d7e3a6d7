/*
 * Passes the online question to the desktop connection and turns its repeated signal into a single
 * answer. Without a connection or receiver no request is sent and the callback never runs.
 */
#include "IdentifiersRequest.h"

#include "DesktopConnection.h"

#include <memory>

DesktopIdentifiersRequest::DesktopIdentifiersRequest(DesktopConnection* desktop) : desktop(desktop) {}

QUuid DesktopIdentifiersRequest::RemoteSessionId() const
{
    return desktop ? desktop->DesktopSessionId() : QUuid();
}

void DesktopIdentifiersRequest::RequestOnline(QObject* receiver, std::function<void(bool, bool)> answer)
{
    if (!desktop || !receiver)
        return;
    // One answer per request: the connection is dropped at the first signal
    // (and with the receiver).
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(desktop.data(), &DesktopConnection::signal_IdentifiersAnswered, receiver,
                                   [connection, answer](const User&, bool online, bool answered) {
                                       QObject::disconnect(*connection);
                                       answer(answered, answered && online);
                                   });
    // Sent only after the signal is connected, so that a quick reply is not missed.
    desktop->RequestIdentifiersAsync();
}
