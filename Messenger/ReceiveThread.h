#pragma once

// The half of a connection that listens to the server: while receiving it
// keeps one long poll open, hands each message of an answer to the
// handler or to the Messenger's generic-message routing, and reports a
// server that disconnects or fails through its two signals. The same class
// hosts a Messenger's socket server in its thread (then it has no
// connection and sends no polls).

#include "RPC_Thread.h"

#include "Semaphore.h"

class QTimer;

namespace q4pb {
class MessageBundle;
class Msg_Ack;
}  // namespace q4pb

namespace KIV_Messaging {

class Connection;
class MessageHandler_Server;
class SocketServer;

class ReceiveThread : public RPC_Thread {
    Q_OBJECT

public:
    // `connection` is null for a thread that only hosts a socket server.
    ReceiveThread(Messenger* messenger, MessageHandler* handler, const QUrl& serverUrl, Connection* connection);
    ~ReceiveThread() override;

    // Before the start event of the socket server: its port (0: any free
    // one) and handler.
    void SetServer(int port, MessageHandler_Server* handler);
    // Waits up to `ms` for the socket server's start; the port it listens
    // on, or -1 when it could not listen (or did not start in time).
    int WaitForServerStart(int ms);

    // Hands out the messages of one bundle, in order, under handlerMutex.
    // `heldBytes` is what reading the bundle holds already: a generic
    // message is parsed, and its payload decoded, only within what is left
    // of the read limit; one past it is dropped with a log line naming its
    // type, and the rest are handed out.
    q4pb::Msg_Ack processIncomingMessageBundle(const q4pb::MessageBundle& bundle, size_t heldBytes = 0);

signals:
    void signal_ServerHasDisconnected(QUrl url);
    void signal_ServerConnectionError(QUrl url);

public slots:
    void replyFinished(QNetworkReply* reply) override;
    void slot_responseTimeout();

protected:
    bool event(QEvent* e) override;
    void threadStarting() override;
    void threadEnding() override;

private:
    void _getNextMessageBundle();
    void startSocketServer();
    void shutdownSocketServer();

    SocketServer* socketServer = nullptr;
    int serverPort = -1;
    MessageHandler_Server* serverHandler = nullptr;
    bool receivingMessageBundles = false;
    Connection* connection;
    QTimer* responseTimer = nullptr;  // made and freed in the thread
    bool firstPoll = true;

    int listeningPort = -1;
    Semaphore serverStarted{0};
};

}  // namespace KIV_Messaging
