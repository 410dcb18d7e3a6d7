#pragma once

// The server half of the message channel: a TCP server on the loopback
// address that answers the channel's requests for one Messenger. An
// accepted connection first waits on the server's own thread, taking no
// pool thread, until its request line, header lines and body are in (the
// body's announced length taken from the process's read budget before it
// is read; a body that finds no room waits, unread). Only then does a task of the server's
// own thread pool take it to dispatch by the request line, write one reply
// and shut the sending side; the connection then comes back to the
// server's thread to wait briefly for the peer to close. The whole request
// must arrive within the request deadline, counted from the accept. The
// server object lives in its hosting receive thread; tasks touch only their
// own connection, the Messenger and the handler.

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
#include <vector>

class QSocketNotifier;
class QTimer;

namespace google::protobuf {
class Message;
class MessageLite;
}  // namespace google::protobuf
namespace q4pb {
class MessageBundle;
}

namespace KIV_Messaging {

class Messenger;
class ReadHold;
class ServerConnection;
class SessionState;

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
    // A body waiting for room in the read budget tries again this often.
    static constexpr int kRoomRetryMs = 20;

    SocketServer(QObject* parent, int port, Messenger* messenger, MessageHandler_Server* handler);
    // Stops serving: closes the listener and the connections whose headers
    // are still arriving (a request whose headers are in gets its error
    // reply for the body it lacks), ends the sessions (so held long polls answer),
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
    struct Closing;
    struct Job;
    struct Request {
        ServerConnection& socket;
        RequestHeaders headers;
        QDeadlineTimer deadline;
        QByteArray body;         // as far as it arrived
        qint64 bodyLength = 0;   // announced; 0 for a request without a body
        QString bodyError;       // why the body was not read, if it was not
        std::unique_ptr<ReadHold> hold;  // the body's share of the read budget
    };
    enum class HeaderBlock { Incomplete, Complete, Failed };

    // Server thread: the header block of an arriving connection.
    void readArriving(quint64 id);
    void expireArriving(quint64 id);
    std::unique_ptr<Arriving> takeArriving(quint64 id);
    HeaderBlock parseHeaderBlock(Arriving& arriving);
    void storeHeaderLine(const QByteArray& line, RequestHeaders& headers);
    // The header block is in: what the body will be.
    void startBody(Arriving& arriving);
    // Takes the body's announced length from the read budget; false while
    // there is no room for it.
    bool admit(Arriving& arriving);
    void retryParked();
    void refuseArriving(std::unique_ptr<Arriving> arriving);
    void handOver(std::unique_ptr<Arriving> arriving, bool final = false);

    // Server thread: answered connections waiting for their peer to close.
    void adoptClosing();
    void endClosing(quint64 id);
    // Pool thread: hands the answered connection to the server's thread.
    void handBack(std::unique_ptr<ServerConnection> connection);

    // Pool thread: one request whose headers are in.
    void processConnection(Job& job);
    bool dispatch(Request& request);

    bool processKivLinkRequest(Request& request, const QByteArray& prefix);
    bool processExternalRequest(Request& request);
    bool processSynchronousRequest(Request& request);
    bool processIncomingMessageBundle(Request& request);
    bool processMessageBundleRequest(Request& request);
    bool processSessionIdRequest(Request& request);

    // Takes the body read on the server's thread; false with the reason in
    // `error` when it is not all there.
    bool readBody(Request& request, QByteArray& body, QString& error, const QString& where);
    bool readProtobufFromSocket(google::protobuf::Message& message, Request& request, QString& error);
    bool writeProtobufToSocket(const google::protobuf::MessageLite& message, ServerConnection& socket);
    // Writes a text/plain reply; a short write is logged as `where` +
    // " bytesWritten != <name>.size() ..." and gives false.
    bool writeTextReply(const QByteArray& body, ServerConnection& socket, const QString& where, const char* name);
    static QUuid sessionIdOf(const Request& request);
    // A long-poll answer that did not reach its client: its message goes
    // back to the front of the session's queue.
    void giveBack(SessionState& state, q4pb::MessageBundle& bundle);

    // The requests in flight, so that stopping can shut their connections.
    // False once the server is stopping: the request is not served (unless
    // it is `final`, one the stopping server still answers).
    bool enterFlight(ServerConnection* connection, bool final);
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
    std::unordered_set<quint64> parked;  // arriving bodies waiting for room; server thread only
    QTimer* roomTimer;                   // retries them
    std::unordered_map<quint64, std::unique_ptr<Closing>> closing;  // server thread only
    quint64 arrivalSerial = 0;

    mutable std::mutex flightMutex;  // guards inFlight, stopping and handedBack
    std::unordered_set<ServerConnection*> inFlight;
    bool stopping = false;
    std::vector<std::unique_ptr<ServerConnection>> handedBack;  // answered, for the server's thread

    QThreadPool pool;  // the server's own: a held long poll never starves other pool users
};

}  // namespace KIV_Messaging
