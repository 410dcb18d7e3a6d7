#pragma once

// The server half of the message channel: a TCP server on the loopback
// address that answers the channel's requests for one Messenger. An
// accepted connection first waits on the server's own thread, taking no
// pool thread, until its request line and header lines are in; only then
// does a task of the server's own thread pool take it to read the body,
// dispatch by the request line, write one reply and close. The whole
// request must arrive within the request deadline, counted from the
// accept. The server object lives in its hosting receive thread; tasks
// touch only their own connection, the Messenger and the handler.

#include "MessageHandler.h"
#include "MessengerOptions.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTcpServer>
#include <QThreadPool>

#include <log4cxx/logger.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

class QSocketNotifier;
class QTimer;

namespace google::protobuf {
class Message;
class MessageLite;
}  // namespace google::protobuf

namespace KIV_Messaging {

class Messenger;
class ServerConnection;

class SocketServer : public QTcpServer {
    Q_OBJECT

public:
    // Limits of a request's header block.
    static constexpr int kMaxHeaderLineBytes = 8192;
    static constexpr int kMaxHeaderLines = 64;
    // Tasks at once: enough for a held long poll of every session and a few
    // requests beside them.
    static constexpr int kMaxTasks = 40;
    // When the server stops, the requests in flight have this long to
    // finish writing their replies before their connections are cut.
    static constexpr int kStopGraceMs = 1000;

    SocketServer(QObject* parent, int port, Messenger* messenger, MessageHandler_Server* handler);
    // Stops serving: closes the listener and the connections whose headers
    // are still arriving, ends the sessions (so held long polls answer),
    // shuts the reading side of every request in flight (a request still
    // waiting for bytes ends at once), cuts the rest after the grace and
    // waits for the tasks. No task is left running.
    ~SocketServer() override;

    // Listens on the loopback address at the port (0: any free one).
    bool listen();

signals:
    // A client posted its farewell bundle; carries its braced session id.
    void signal_ClientHasDisconnected(QString sessionId);

public slots:
    void slot_SessionReaperTimerCallback();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Arriving;
    struct Job;
    struct Request {
        ServerConnection& socket;
        RequestHeaders headers;
        QDeadlineTimer deadline;
        QByteArray pending;  // body bytes that came with the header block
    };
    enum class HeaderBlock { Incomplete, Complete, Failed };

    // Server thread: the header block of an arriving connection.
    void readArriving(quint64 id);
    void expireArriving(quint64 id);
    std::unique_ptr<Arriving> takeArriving(quint64 id);
    HeaderBlock parseHeaderBlock(Arriving& arriving);
    void storeHeaderLine(const QByteArray& line, RequestHeaders& headers);
    void refuseArriving(std::unique_ptr<Arriving> arriving);
    void handOver(std::unique_ptr<Arriving> arriving);

    // Pool thread: one request whose headers are in.
    void processConnection(Job& job);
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
    bool readProtobufFromSocket(google::protobuf::Message& message, Request& request, QString& error);
    bool writeProtobufToSocket(const google::protobuf::MessageLite& message, ServerConnection& socket);
    // Writes a text/plain reply; a short write is logged as `where` +
    // " bytesWritten != <name>.size() ..." and gives false.
    bool writeTextReply(const QByteArray& body, ServerConnection& socket, const QString& where, const char* name);
    static QUuid sessionIdOf(const Request& request);

    // The requests in flight, so that stopping can shut their connections.
    // False once the server is stopping: the request is not served.
    bool enterFlight(ServerConnection* connection);
    void leaveFlight(ServerConnection* connection);
    void interruptFlight(int how);
    bool isStopping() const;

    int port;
    Messenger* messenger;
    MessageHandler_Server* messageHandler;
    const MessengerOptions options;
    QTimer* reaperTimer;
    log4cxx::LoggerPtr logger;

    std::unordered_map<quint64, std::unique_ptr<Arriving>> arriving;  // server thread only
    quint64 arrivalSerial = 0;

    mutable std::mutex flightMutex;  // guards inFlight and stopping
    std::unordered_set<ServerConnection*> inFlight;
    bool stopping = false;

    QThreadPool pool;  // the server's own: a held long poll never starves other pool users
};

}  // namespace KIV_Messaging
