#pragma once

// The server half of the message channel: a TCP server on the loopback
// address that answers the channel's requests for one Messenger. Each
// accepted connection is served by a task of the server's own thread pool:
// it reads one request (request line, headers, body) within the request
// deadline, dispatches it by its request line, writes one reply and closes
// the connection. The server object itself lives in its hosting receive
// thread; tasks touch only their own socket, the Messenger and the handler.

#include "MessageHandler.h"
#include "MessengerOptions.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTcpServer>
#include <QThreadPool>

#include <log4cxx/logger.h>

class QTcpSocket;
class QTimer;

namespace google::protobuf {
class MessageLite;
}

namespace KIV_Messaging {

class Messenger;

class SocketServer : public QTcpServer {
    Q_OBJECT

public:
    // Limits of a request's header block.
    static constexpr int kMaxHeaderLineBytes = 8192;
    static constexpr int kMaxHeaderLines = 64;
    // Tasks at once: enough for a held long poll of every session and a few
    // requests beside them.
    static constexpr int kMaxTasks = 40;

    SocketServer(QObject* parent, int port, Messenger* messenger, MessageHandler_Server* handler);
    // Closes the server and waits for the running tasks.
    ~SocketServer() override;

    // Listens on the loopback address at the port (0: any free one).
    bool listen();

    // One request on the accepted socket, on a pool thread. True when the
    // request was read and answered.
    bool processConnection(qintptr socketDescriptor);

signals:
    // A client posted its farewell bundle; carries its braced session id.
    void signal_ClientHasDisconnected(QString sessionId);

public slots:
    void slot_SessionReaperTimerCallback();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Request {
        QTcpSocket& socket;
        RequestHeaders headers;
        QDeadlineTimer deadline;
    };
    enum class LineResult { Line, EndOfHeaders, Failed };

    bool readLine(Request& request, QByteArray& line);
    LineResult readHeaderLine(Request& request);
    bool dispatch(Request& request);

    bool processKivLinkRequest(Request& request, const QByteArray& prefix);
    bool processExternalRequest(Request& request);
    bool processSynchronousRequest(Request& request);
    bool processIncomingMessageBundle(Request& request);
    bool processMessageBundleRequest(Request& request);
    bool processSessionIdRequest(Request& request);

    // Reads exactly "Content-Length: " bytes (at most the channel's body
    // limit) before the request's deadline; false with the reason in `error`.
    bool readBody(Request& request, QByteArray& body, QString& error, const QString& where);
    bool readProtobufFromSocket(google::protobuf::MessageLite& message, Request& request, QString& error);
    bool writeProtobufToSocket(const google::protobuf::MessageLite& message, QTcpSocket& socket);
    // Writes a text/plain reply; a short write is logged as `where` +
    // " bytesWritten != <name>.size() ..." and gives false.
    bool writeTextReply(const QByteArray& body, QTcpSocket& socket, const QString& where, const char* name);
    qint64 writeAll(const QByteArray& bytes, QTcpSocket& socket);
    static QUuid sessionIdOf(const Request& request);

    int port;
    Messenger* messenger;
    MessageHandler_Server* messageHandler;
    const MessengerOptions options;
    QTimer* reaperTimer;
    log4cxx::LoggerPtr logger;
    QThreadPool pool;  // the server's own: a held long poll never starves other pool users
};

}  // namespace KIV_Messaging
