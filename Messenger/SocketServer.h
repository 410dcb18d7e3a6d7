#pragma once

// The server half of the message channel: a TCP server on the loopback
// address that answers the channel's requests for one Messenger. An
// accepted connection first waits on the server's own thread, taking no
// pool thread, until its request line, header lines and body are in (the
// body read block by block, each block's room taken from the process's
// read budget as its bytes arrive; a body whose next bytes find no room is
// refused at once). Only then does a task of the server's own thread pool
// take it to dispatch by the request line, write one reply and shut the
// sending side; the connection then comes back to the server's thread to
// wait briefly for the peer to close. The whole request must arrive within
// the request deadline, counted from the accept. The server object lives in
// its hosting receive thread; tasks touch only their own connection, the
// Messenger and the handler.

#include "MessageHandler.h"
#include "MessengerOptions.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTcpServer>
#include <QThreadPool>

#include <log4cxx/logger.h>

#include <deque>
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
class RequestBody;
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

    SocketServer(QObject* parent, int port, Messenger* messenger, MessageHandler_Server* handler);
    // Stops serving: closes the listener and the connections whose headers
    // are still arriving (a request whose headers are in gets its error
    // reply for the body it lacks), ends the sessions (so held long polls
    // answer), shuts the reading side of every request in flight (a request
    // still waiting for bytes ends at once), cuts the rest after the grace
    // and waits for the tasks, then ends the sessions they created. No task
    // and no session state is left.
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
    struct JobRunner;
    struct Request {
        ServerConnection& socket;
        RequestHeaders headers;
        QDeadlineTimer deadline;
        std::unique_ptr<RequestBody> body;  // as far as it arrived; none for a request without one
        QString bodyError;                  // why the body was not read, if it was not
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
    // The body's next bytes found no room: it is refused with an error reply.
    void refuseForRoom(Arriving& arriving);
    void refuseArriving(std::unique_ptr<Arriving> arriving);
    void handOver(std::unique_ptr<Arriving> arriving, bool final = false);

    // Server thread: answered connections waiting for their peer to close.
    Q_INVOKABLE void adoptClosing();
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

    // False with the reason in `error` when the body read on the server's
    // thread is not all there.
    bool bodyIsIn(Request& request, QString& error, const QString& where);
    bool readProtobufFromSocket(google::protobuf::Message& message, Request& request, QString& error);
    bool writeProtobufToSocket(const google::protobuf::MessageLite& message, ServerConnection& socket);
    // Writes a text/plain reply; a short write is logged as `where` +
    // " bytesWritten != <name>.size() ..." and gives false.
    bool writeTextReply(const QByteArray& body, ServerConnection& socket, const QString& where, const char* name);
    static QUuid sessionIdOf(const Request& request);
    // Writes a long-poll answer that took a message and settles the
    // message: delivered, or given back to the front of the session's queue
    // when the reply cannot be written or the peer has reset.
    void deliver(SessionState& state, q4pb::MessageBundle& bundle, ServerConnection& socket);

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
    std::unordered_map<quint64, std::unique_ptr<Closing>> closing;  // server thread only
    quint64 arrivalSerial = 0;

    mutable std::mutex flightMutex;  // guards inFlight, stopping and handedBack
    std::unordered_set<ServerConnection*> inFlight;
    bool stopping = false;
    std::vector<std::unique_ptr<ServerConnection>> handedBack;  // answered, for the server's thread

    // Server thread to pool: the jobs in the order handed over, each taken by
    // one start of `runner`.
    std::mutex jobMutex;
    std::deque<std::unique_ptr<Job>> jobs;
    std::unique_ptr<QRunnable> runner;

    QThreadPool pool;  // the server's own: a held long poll never starves other pool users
};

}  // namespace KIV_Messaging
