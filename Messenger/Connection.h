#pragma once

// The client side of the message channel to one server URL: a send thread
// and a receive thread, the long poll started at construction, the
// server's session id once known, and the teardown of both threads.
// Constructed, used and destroyed on the Messenger user's thread.

#include <QUrl>
#include <QUuid>

#include <log4cxx/logger.h>

namespace q4pb {
class Message;
}

namespace KIV_Messaging {

class MessageHandler;
class Messenger;
class ReceiveThread;
class SendThread;

class Connection {
public:
    // Starts both threads and the first long poll.
    Connection(const QUrl& serverUrl, Messenger* messenger, MessageHandler* handler);
    // Posts the farewell bundle (unless skipped) and waits for it to finish
    // (at most the farewell wait), stops receiving, ends both threads and
    // frees them. A thread still running after the thread wait is logged
    // and waited for, never terminated.
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The server's session id, asked for while it is not known.
    QUuid GetRemoteSessionId();
    const QUrl& ServerUrl() const { return serverUrl; }
    // The destructor then ends the connection without the farewell post.
    void SkipFarewell() { farewell = false; }
    SendThread* GetSendThread() const { return rpcSendThread; }

    void startReceiving();

    // "KIV_Messaging.Connection[" + host + ":" + port (-1 without one) + "]".
    static QString LoggerName(const QUrl& url);

private:
    ReceiveThread* rpcReceiveThread = nullptr;
    SendThread* rpcSendThread = nullptr;
    MessageHandler* messageHandler;
    QUrl serverUrl;
    QUuid remoteSessionId;
    log4cxx::LoggerPtr logger;
    int threadEndWaitMs;
    int farewellWaitMs;
    bool farewell = true;
};

}  // namespace KIV_Messaging
