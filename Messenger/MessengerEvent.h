#pragma once

// The one posted event through which other threads ask a messaging thread
// to act. Its Qt event type is registered once, when the library is loaded.

#include <QEvent>

namespace KIV_Messaging {

class MessengerEvent : public QEvent {
public:
    enum Kind {
        StartReceiving = 0,        // receive thread: begin the long poll
        StopReceiving = 1,         // receive thread: no further polls
        CheckOutQueue = 2,         // send thread: post what is queued
        StartSocketServer = 3,     // receive thread: host the socket server
        ShutdownSocketServer = 4,  // server's receive thread: close it
        Disconnect = 5,            // send thread: post the farewell bundle
    };

    explicit MessengerEvent(int kind);
    ~MessengerEvent() override;

    int kind() const { return m_kind; }

    static QEvent::Type EventType();
    // The event as a MessengerEvent, or null for any other event.
    static const MessengerEvent* From(const QEvent* event);

private:
    int m_kind;
};

}  // namespace KIV_Messaging
