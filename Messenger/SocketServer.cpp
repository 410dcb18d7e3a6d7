/*
 * Accepts connections on the local host and answers one HTTP-style request on each. The server's
 * thread gathers the header block and the body without blocking, driven by socket notifiers under
 * one deadline per connection; handOver then queues the request as a job and a pool thread
 * dispatches it. An answered connection whose sending side could be shut returns to the server's
 * thread, which drains it until the peer closes or the close wait ends. The arriving and closing
 * tables are touched by the server's thread alone; jobMutex guards the job queue, and flightMutex
 * guards stopping, inFlight and handedBack. Destruction works through these stages in order, so
 * that no task outlives the server.
 */
#include "SocketServer.h"

#include "GuidHelper.h"
#include "MessageChannel.h"
#include "Messenger.h"
#include "MessengerLog.h"
#include "ReadBudget.h"
#include "RequestBody.h"
#include "SendThread.h"
#include "ServerConnection.h"
#include "SessionState.h"

#include "Message.pb.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <exception>

#include <sys/socket.h>

namespace KIV_Messaging {
namespace {

// Header lines the server keeps, by their exact prefix (blank included).
const char* const kKeptHeaders[] = {"User-Agent: ",      "Content-Type: ", "Content-Length: ",
                                    "Connection: ",      "Accept-Encoding: ", "Accept: ",
                                    "Host: "};
// Values under these prefixes are percent-decoded before they are stored. As with the headers
// above, the whole prefix is the key, so a lookup has to spell the colon and the blank too.
const char* const kIdHeaders[] = {"SessionId: ", "MessageId: "};

// The request line is stored in the same map as the headers. Their keys end in a colon and a
// blank, so this one cannot collide with them.
const QByteArray kCommand = QByteArrayLiteral("Command");
const QByteArray kContentLength = QByteArrayLiteral("Content-Length: ");

// The largest quint32, sent as the sequence number in the ack to an unknown command, where no
// message was read whose number could be named.
constexpr quint32 kAllOnes = 4294967295u;
// Bytes taken from an arriving connection's header block per read.
constexpr qint64 kArrivalChunk = 16384;
// Reads of an arriving body in one turn of the server's thread.
constexpr int kReadsPerTurn = 8;

// The request lines whose requests carry a body.
bool HasBody(const QByteArray& command)
{
    // Keep these prefixes in step with dispatch: a POST handled there but not listed here would
    // reach its handler with a null body, and whatever followed its header block would be dropped.
    return command.startsWith("POST /MessageProcessor/Synchronous") ||
           command.startsWith("POST /MessageProcessor/PostMessageBundle") || command.startsWith("POST /ExternalRequest");
}

}  // namespace

// A connection whose request is still arriving. It lives on the server's
// thread, watched by a socket notifier; the deadline timer dies with the
// notifier.
struct SocketServer::Arriving {
    std::unique_ptr<ServerConnection> connection;
    qintptr descriptor = -1;
    QDeadlineTimer deadline;
    QSocketNotifier* notifier = nullptr;  // child of the server
    QByteArray buffer;
    // Parsing resumes here when more bytes come in. Once the header block is complete, the bytes
    // from this offset on are the start of the body.
    int parsed = 0;  // bytes of buffer taken as lines
    bool haveCommand = false;
    // Counts the lines after the request line, those storeHeaderLine discards included; the blank
    // line that ends the block is not counted.
    int headerLines = 0;
    RequestHeaders headers;
    // Once the header block is in:
    bool headersDone = false;
    std::unique_ptr<RequestBody> body;  // none for a request without one
    // Once set, no more of the body is read and the request goes to its handler, which finds the
    // text through bodyIsIn.
    QString bodyError;
    bool bodyEnded = false;  // the stream ended or failed before the body did
};

// An answered connection waiting, on the server's thread, for its peer to
// close; the close timer dies with the notifier.
struct SocketServer::Closing {
    std::unique_ptr<ServerConnection> connection;
    QSocketNotifier* notifier = nullptr;  // child of the server
};

// A request that is in, on its way to a pool thread.
struct SocketServer::Job {
    std::unique_ptr<ServerConnection> connection;
    qintptr descriptor = -1;
    QDeadlineTimer deadline;
    RequestHeaders headers;
    std::unique_ptr<RequestBody> body;
    QString bodyError;
    // Set for requests handed over by the destructor: it lets them pass enterFlight although the
    // server is stopping.
    bool final = false;
};

// Takes the next job; one runner serves every start, so that nothing made
// per job crosses to the pool thread outside jobMutex.
struct SocketServer::JobRunner : QRunnable {
    // The pool must not delete the runner: the same object is started once per job and belongs to
    // the server's unique_ptr.
    explicit JobRunner(SocketServer& server) : server(server) { setAutoDelete(false); }
    void run() override
    {
        std::unique_ptr<Job> job;
        {
            std::lock_guard<std::mutex> lock(server.jobMutex);
            // The queue cannot be empty here: handOver pushes one job before each start, and each
            // run takes exactly one. Jobs are taken in the order they were handed over, though not
            // necessarily by the thread started for them.
            job = std::move(server.jobs.front());
            server.jobs.pop_front();
        }
        server.processConnection(*job);
    }
    SocketServer& server;
};

// The messenger is dereferenced here and again in the destructor, so it must not be null and must
// outlive the server. The handler may be null; each use checks for that.
SocketServer::SocketServer(QObject* parent, int port, Messenger* messenger, MessageHandler_Server* handler)
    : QTcpServer(parent), port(port), messenger(messenger), messageHandler(handler), options(messenger->Options()),
      reaperTimer(new QTimer(this)), logger(log4cxx::Logger::getLogger("KIV_Messaging.SocketServer")),
      runner(std::make_unique<JobRunner>(*this))
{
    // A held long poll keeps its pool thread for as long as FillMessageBundle waits, so this limit
    // covers held polls and short requests together. Jobs beyond it wait in the queue.
    pool.setMaxThreadCount(kMaxTasks);
    connect(reaperTimer, &QTimer::timeout, this, &SocketServer::slot_SessionReaperTimerCallback);
    reaperTimer->start(options.reaperPeriodMs);
}

// The order matters: stop accepting, hand over what can still be answered, mark the server as
// stopping, end the sessions so that held polls return, then wait for the pool. Members that the
// tasks use must stay alive until the last wait is over.
SocketServer::~SocketServer()
{
    close();
    reaperTimer->stop();
    // A request whose header block is in is answered: its body is cut short.
    std::vector<quint64> answered;
    // The ids are collected first because takeArriving erases from the map, which would invalidate
    // the iterator of this loop.
    for (auto& entry : arriving)
        if (entry.second->headersDone)
            answered.push_back(entry.first);
    for (quint64 id : answered)
        handOver(takeArriving(id), true);
    // What is left here has no complete header block and is closed without a reply. Deleting the
    // notifier also cancels the deadline timer, which has it as its context.
    for (auto& entry : arriving)
        delete entry.second->notifier;  // before its descriptor closes
    arriving.clear();
    for (auto& entry : closing)
        delete entry.second->notifier;
    closing.clear();
    {
        std::lock_guard<std::mutex> lock(flightMutex);
        // From here on enterFlight turns away jobs that are not final, and handBack closes
        // connections instead of queueing them for a thread that no longer runs its event loop for
        // them.
        stopping = true;
    }
    // Sessions a long poll created after the Messenger's own sweep: their
    // polls answer now (a later poll finds the server stopping).
    messenger->disconnectAllSessionStates();
    // The first interrupt names the receiving side alone, so replies being written can still go
    // out. Tasks that outlast the grace time are interrupted in both directions, and the wait
    // after that has no limit.
    interruptFlight(SHUT_RD);
    if (!pool.waitForDone(kStopGraceMs)) {
        interruptFlight(SHUT_RDWR);
        pool.waitForDone();
    }
    handedBack.clear();  // no task is left to add to it
    // The requests answered while stopping may have created session states
    // after the sweeps: no state outlives the server.
    messenger->disconnectAllSessionStates();
    Log::Debug(logger, QStringLiteral("~SocketServer()"));
}

// Binding to the loopback address keeps peers on other machines from connecting. False means that
// the port could not be bound.
bool SocketServer::listen()
{
    const QHostAddress address(QHostAddress::LocalHost);
    Log::Info(logger, QStringLiteral("listening on ") + address.toString() + QStringLiteral("  port %1").arg(port));
    return QTcpServer::listen(address, quint16(port));
}

void SocketServer::slot_SessionReaperTimerCallback()
{
    messenger->RemoveStaleSessionStates();
}

// Called by QTcpServer on the server's thread. The descriptor goes straight to a ServerConnection
// and no QTcpSocket is made, so the pending-connection calls of QTcpServer yield nothing here.
void SocketServer::incomingConnection(qintptr socketDescriptor)
{
    Log::Debug(logger, QStringLiteral("incomingConnection(%1)").arg(socketDescriptor));
    auto entry = std::make_unique<Arriving>();
    entry->connection = std::make_unique<ServerConnection>(socketDescriptor);
    entry->descriptor = socketDescriptor;
    entry->deadline = QDeadlineTimer(options.requestDeadlineMs);
    if (entry->connection->Error() != 0) {
        Log::Error(logger, QStringLiteral("processConnection() %1").arg(entry->connection->Error()));
        return;
    }
    // Connections are known by a serial number rather than by descriptor: the system reuses a
    // descriptor once it is closed, and a late callback for the old connection could then hit a
    // new one.
    const quint64 id = ++arrivalSerial;
    entry->notifier = new QSocketNotifier(socketDescriptor, QSocketNotifier::Read, this);
    connect(entry->notifier, &QSocketNotifier::activated, this, [this, id] { readArriving(id); });
    // The notifier is the timer's context object, so taking the connection out of the table, which
    // frees the notifier, also cancels the timeout.
    QTimer::singleShot(options.requestDeadlineMs, entry->notifier, [this, id] { expireArriving(id); });
    // The entry has to be in the table before the first read, since readArriving finds it by id
    // and may already take it out again.
    arriving.emplace(id, std::move(entry));
    readArriving(id);  // the request may be in already
}

// Ends the watch on a connection and makes the caller its owner. Null means that another path took
// it first, so a read and a deadline falling close together cannot both act on one request.
std::unique_ptr<SocketServer::Arriving> SocketServer::takeArriving(quint64 id)
{
    auto found = arriving.find(id);
    if (found == arriving.end())
        return nullptr;
    std::unique_ptr<Arriving> entry = std::move(found->second);
    arriving.erase(found);
    // Possibly inside its own signal: disabled now, freed later.
    entry->notifier->setEnabled(false);
    entry->notifier->deleteLater();
    entry->notifier = nullptr;
    return entry;
}

// Advances one connection as far as its available bytes allow, first through the header block,
// then through the body. A return without takeArriving leaves the entry in the table for the next
// notification.
void SocketServer::readArriving(quint64 id)
{
    auto found = arriving.find(id);
    if (found == arriving.end())
        return;
    Arriving& entry = *found->second;
    while (!entry.headersDone) {
        const ServerConnection::Read read = entry.connection->ReadAvailable(entry.buffer, kArrivalChunk);
        if (read == ServerConnection::Read::NothingYet)
            return;
        // The block is parsed before the outcome of the read is judged, so a request whose last
        // header bytes come together with the end of the stream is still served.
        const HeaderBlock block = parseHeaderBlock(entry);
        if (block == HeaderBlock::Complete) {
            startBody(entry);
            // If the stream is over, the bytes already buffered are the whole body. The loop below
            // then hands the request over without reading again, and bodyIsIn compares the sizes.
            entry.bodyEnded = read != ServerConnection::Read::Data;
        } else if (block == HeaderBlock::Failed || read != ServerConnection::Read::Data) {
            return refuseArriving(takeArriving(id));
        }
    }
    // With a limit of 8, the passes numbered 0 to 7 each read once. The ninth pass first checks
    // whether the request is ready, so a body completed by the eighth read is still handed over in
    // this turn.
    for (int reads = 0;; ++reads) {
        // Ready means no body is expected, the body is complete, an error is noted or the stream
        // has ended. The entry leaves the table here, so the reference to it must not be used
        // afterwards.
        if (!entry.body || entry.body->Complete() || !entry.bodyError.isEmpty() || entry.bodyEnded)
            return handOver(takeArriving(id));
        // A turn reads a few blocks; the notifier calls again for the rest,
        // after the other connections' turns.
        if (reads == kReadsPerTurn)
            return;
        switch (entry.body->ReadFrom(*entry.connection)) {
        case RequestBody::Step::Data:
            break;
        case RequestBody::Step::NothingYet:
            return;
        case RequestBody::Step::Ended:
            // Not an error yet: the next pass hands the request over, and its handler reports how
            // many bytes were missing.
            entry.bodyEnded = true;
            break;
        case RequestBody::Step::NoRoom:
            refuseForRoom(entry);
            break;
        }
    }
}

void SocketServer::refuseForRoom(Arriving& entry)
{
    // Refused at once, never parked: its room goes back now, and the rest of
    // the body is drained after the error reply.
    entry.bodyError = (QLatin1String(Channel::kNoRoomRefusal) + QStringLiteral(" of %1 bytes for a body of %2 bytes"))
                          .arg(entry.body->Hold().Capacity())
                          .arg(entry.body->Length());
    // The body object stays, without its blocks. The error text set above makes the next check in
    // readArriving hand the request over.
    entry.body->Release();
}

void SocketServer::expireArriving(quint64 id)
{
    // Null when the request was handed over or refused before the deadline.
    std::unique_ptr<Arriving> entry = takeArriving(id);
    if (!entry)
        return;
    if (!entry->headersDone)
        return refuseArriving(std::move(entry));
    // The body is missing at the deadline: the request gets its error reply.
    handOver(std::move(entry));
}

void SocketServer::startBody(Arriving& entry)
{
    entry.headersDone = true;
    // The read that completed the header block may have brought the first bytes of the body too.
    // With 300 bytes buffered and 260 parsed, the last 40 belong to the body; they are copied out
    // before the buffer is dropped.
    const QByteArray pending = entry.buffer.mid(entry.parsed);
    entry.buffer = QByteArray();
    if (!HasBody(entry.headers.value(kCommand)))
        return;
    bool ok = false;
    // The stored value still ends in its line break, hence the trim. A missing header gives an
    // empty value, which fails to parse and is refused like a malformed one; a length of 0 is
    // valid.
    const qint64 length = entry.headers.value(kContentLength).trimmed().toLongLong(&ok);
    if (!ok || length < 0) {
        entry.bodyError = QStringLiteral("cannot parse Content-Length: ");
        return;
    }
    // Checked before a RequestBody exists, so an oversized announcement costs no room in the
    // budget.
    if (length > Channel::kMaxBodyBytes) {
        entry.bodyError =
            QStringLiteral("Content-Length: %1 exceeds the limit of %2 bytes").arg(length).arg(Channel::kMaxBodyBytes);
        return;
    }
    // The length announced takes no room: the body takes it block by block
    // as its bytes arrive.
    entry.body = std::make_unique<RequestBody>(options.readBudget ? *options.readBudget : ReadBudget::Process(), length);
    if (entry.body->Append(pending) == RequestBody::Step::NoRoom)
        refuseForRoom(entry);
}

// Takes the complete lines out of the buffer, starting where the last call stopped. A line without
// its newline stays for the next call, so a header block may arrive in pieces of any size.
SocketServer::HeaderBlock SocketServer::parseHeaderBlock(Arriving& entry)
{
    for (;;) {
        const int end = entry.buffer.indexOf('\n', entry.parsed);
        // An unfinished line is measured too; otherwise a peer sending no newline at all could
        // make the buffer grow until the deadline.
        if (end < 0)
            return entry.buffer.size() - entry.parsed > kMaxHeaderLineBytes ? HeaderBlock::Failed
                                                                            : HeaderBlock::Incomplete;
        const QByteArray line = entry.buffer.mid(entry.parsed, end + 1 - entry.parsed);
        entry.parsed = end + 1;
        // The line includes its newline, hence the extra 1: both checks allow kMaxHeaderLineBytes
        // bytes before the newline.
        if (line.size() > kMaxHeaderLineBytes + 1)
            return HeaderBlock::Failed;
        // The first line is taken as the request line whatever it holds; a blank line ends the
        // block from the second line on.
        if (!entry.haveCommand) {
            entry.headers.insert(kCommand, line);
            entry.haveCommand = true;
        } else if (line.trimmed().isEmpty()) {
            return HeaderBlock::Complete;
        } else if (++entry.headerLines > kMaxHeaderLines) {
            return HeaderBlock::Failed;
        } else {
            storeHeaderLine(line, entry.headers);
        }
    }
}

// Prefixes are matched exactly, case included, and lines that match none are dropped. Stored
// values keep their line ending, so a reader that needs the bare value has to trim it.
void SocketServer::storeHeaderLine(const QByteArray& line, RequestHeaders& headers)
{
    for (const char* prefix : kKeptHeaders)
        if (line.startsWith(prefix)) {
            headers.insert(prefix, line.mid(int(qstrlen(prefix))));
            return;
        }
    for (const char* prefix : kIdHeaders)
        if (line.startsWith(prefix)) {
            const QByteArray decoded = QByteArray::fromPercentEncoding(line.mid(int(qstrlen(prefix))));
            Log::Trace(logger, (prefix[0] == 'S' ? QStringLiteral("readHeaders() sessionId: ")
                                                 : QStringLiteral("readHeaders() messageId: ")) +
                                   Channel::DecodeId(decoded).toString(QUuid::WithBraces));
            headers.insert(prefix, decoded);
            return;
        }
}

void SocketServer::refuseArriving(std::unique_ptr<Arriving> entry)
{
    // Closed without a reply when its connection is freed here.
    if (!entry->haveCommand)
        Log::Error(logger, QStringLiteral("processConnection() timeout or error reading request%1")
                               .arg(entry->connection->Error()));
    else
        Log::Error(logger, QStringLiteral("processConnection() incomplete, over-long or too many header lines: ") +
                               QString::fromLatin1(entry->headers.value(kCommand).trimmed()));
}

// Runs on the server's thread. Everything the request needs moves into the job, so the pool thread
// shares no state with the arriving entry, which is freed on return.
void SocketServer::handOver(std::unique_ptr<Arriving> entry, bool final)
{
    auto job = std::make_unique<Job>();
    job->connection = std::move(entry->connection);
    job->descriptor = entry->descriptor;
    job->deadline = entry->deadline;
    job->headers = std::move(entry->headers);
    if (entry->body)
        entry->body->MarkArrived();
    job->body = std::move(entry->body);
    job->bodyError = entry->bodyError;
    job->final = final;
    {
        std::lock_guard<std::mutex> lock(jobMutex);
        // Queued before the pool is started, since a runner takes the front of the queue without
        // checking that there is one.
        jobs.push_back(std::move(job));
    }
    pool.start(runner.get());
}

// Called on a pool thread. The notifier for the closing phase has to be created on the server's
// thread, so the connection is parked under the lock and adoptClosing is queued to that thread.
void SocketServer::handBack(std::unique_ptr<ServerConnection> connection)
{
    {
        std::lock_guard<std::mutex> lock(flightMutex);
        if (stopping)
            return;  // closed here
        handedBack.push_back(std::move(connection));
    }
    // Dropped with the server if it is gone by then; its destructor closes
    // what is still handed back.
    QMetaObject::invokeMethod(this, "adoptClosing", Qt::QueuedConnection);
}

// One call adopts whatever has been parked so far, so a call queued for a later connection may
// find the list empty.
void SocketServer::adoptClosing()
{
    std::vector<std::unique_ptr<ServerConnection>> adopted;
    {
        std::lock_guard<std::mutex> lock(flightMutex);
        // Swapped out so that draining and notifier setup run without the lock, which pool threads
        // need to enter and leave flight.
        adopted.swap(handedBack);
    }
    for (std::unique_ptr<ServerConnection>& connection : adopted) {
        if (connection->Drain() != ServerConnection::Read::NothingYet)
            continue;  // closed already
        const quint64 id = ++arrivalSerial;
        auto entry = std::make_unique<Closing>();
        entry->notifier = new QSocketNotifier(connection->Descriptor(), QSocketNotifier::Read, this);
        entry->connection = std::move(connection);
        connect(entry->notifier, &QSocketNotifier::activated, this, [this, id] {
            // Looked up by id because the entry may have been ended by the timer or by an earlier
            // notification.
            auto found = closing.find(id);
            if (found != closing.end() && found->second->connection->Drain() != ServerConnection::Read::NothingYet)
                endClosing(id);
        });
        QTimer::singleShot(options.closeWaitMs, entry->notifier, [this, id] {
            if (closing.count(id) == 0)
                return;
            Log::Debug(logger, QStringLiteral("processConnection() the peer did not close within %1 ms")
                                   .arg(options.closeWaitMs));
            endClosing(id);
        });
        closing.emplace(id, std::move(entry));
    }
}

void SocketServer::endClosing(quint64 id)
{
    auto found = closing.find(id);
    if (found == closing.end())
        return;
    // The connection is freed when this pointer goes out of scope, after the notifier has been
    // disabled, so no descriptor is closed while it is still being watched.
    std::unique_ptr<Closing> entry = std::move(found->second);
    closing.erase(found);
    // Possibly inside its own signal: disabled now, freed later.
    entry->notifier->setEnabled(false);
    entry->notifier->deleteLater();
}

// The check and the insertion share one lock. A job therefore either sees the stop and gives up,
// or is registered in time for the interrupts that follow it.
bool SocketServer::enterFlight(ServerConnection* connection, bool final)
{
    std::lock_guard<std::mutex> lock(flightMutex);
    if (stopping && !final)
        return false;
    inFlight.insert(connection);
    return true;
}

void SocketServer::leaveFlight(ServerConnection* connection)
{
    // The set holds raw pointers, so a connection has to leave it before it is freed or handed
    // back. The lock also makes this call wait for an interrupt in progress.
    std::lock_guard<std::mutex> lock(flightMutex);
    inFlight.erase(connection);
}

void SocketServer::interruptFlight(int how)
{
    std::lock_guard<std::mutex> lock(flightMutex);
    for (ServerConnection* connection : inFlight)
        connection->Interrupt(how);
}

// A snapshot: the stop may begin right after the answer. A poll held in that gap is ended by the
// destructor's sweep of the session states.
bool SocketServer::isStopping() const
{
    std::lock_guard<std::mutex> lock(flightMutex);
    return stopping;
}

// Runs one request on a pool thread: enter flight, dispatch, leave flight, then hand the
// connection back or close it.
void SocketServer::processConnection(Job& job)
{
    ServerConnection& socket = *job.connection;
    if (!enterFlight(&socket, job.final)) {
        job.connection.reset();  // closes, now that no interrupt can reach it
        return;
    }
    bool answered = false;
    {
        // The inner scope frees the request and its body before the connection waits for its peer
        // to close, so that the wait holds no room in the budget.
        Request request{socket, std::move(job.headers), job.deadline, std::move(job.body), job.bodyError};
        try {
            Log::Debug(logger, QStringLiteral("processConnection() after tcpSocket.waitForReadyRead()"));
            dispatch(request);
            // Means that dispatch returned without throwing, whatever its result: a request
            // refused with an error reply counts as answered too.
            answered = true;
        } catch (const std::exception& e) {
            // Exceptions stop here, since one leaving QRunnable::run would end the process. The
            // connection is then closed without the orderly shutdown below.
            Log::Error(logger, QStringLiteral("processConnection() caught exception: ") + Log::ExceptionText(&e));
        } catch (...) {
            Log::Error(logger, QStringLiteral("processConnection() caught exception: ") + Log::ExceptionText(nullptr));
        }
    }  // the request's memory goes back to the budget here
    leaveFlight(&socket);
    // Shutting the sending side tells the client that the reply is complete. Closing at once with
    // unread input could make TCP send a reset, which may destroy the reply before the client
    // reads it, so the rest is drained first.
    if (answered && socket.ShutdownSending()) {
        Log::Debug(logger, QStringLiteral("processConnection(%1) complete").arg(job.descriptor));
        handBack(std::move(job.connection));
        return;
    }
    if (answered)
        Log::Error(logger, QStringLiteral("processConnection() %1").arg(socket.Error()));
    job.connection.reset();
}

bool SocketServer::dispatch(Request& request)
{
    const QByteArray& command = request.headers[kCommand];
    // The matching prefix is passed on so that the handler can cut it from the request line.
    for (const char* prefix : {"GET /KIV_LINK", "GET /MODEL_LINK"})
        if (command.startsWith(prefix))
            return processKivLinkRequest(request, prefix);
    if (command.startsWith("POST /ExternalRequest"))
        return processExternalRequest(request);
    if (command.startsWith("POST /MessageProcessor/Synchronous"))
        return processSynchronousRequest(request);
    if (command.startsWith("POST /MessageProcessor/PostMessageBundle"))
        return processIncomingMessageBundle(request);
    if (command.startsWith("GET /MessageProcessor/NextMessageBundle"))
        return processMessageBundleRequest(request);
    if (command.startsWith("GET /MessageProcessor/SessionId"))
        return processSessionIdRequest(request);

    // An unknown request line still gets an answer, a failed ack that echoes the line, so the
    // client does not wait for its own timeout.
    Log::Error(logger, QStringLiteral("processConnection() unexpected command: ") + QString::fromUtf8(command));
    q4pb::Msg_Ack ack;
    ack.set_reply_to_sequence_num(kAllOnes);
    ack.set_success(false);
    ack.set_error_string("not implemented yet:" + command.toStdString());
    writeProtobufToSocket(ack, request.socket);
    return false;
}

QUuid SocketServer::sessionIdOf(const Request& request)
{
    return Channel::DecodeId(request.headers.value("SessionId: "));
}

// A request without a body counts as 0 of 0 bytes and passes. With 500 bytes announced and 320
// received it fails, and both numbers go into the error text.
bool SocketServer::bodyIsIn(Request& request, QString& error, const QString& where)
{
    if (!request.bodyError.isEmpty()) {
        error = request.bodyError;
        return false;
    }
    const qint64 length = request.body ? request.body->Length() : 0;
    const qint64 received = request.body ? request.body->Received() : 0;
    if (received < length) {
        Log::Error(logger, where + QStringLiteral(" timeout or error reading request. the body ended after %1 bytes")
                                       .arg(received));
        error = QStringLiteral("Payload size mismatch.  Content-Length: %1  size received: %2").arg(length).arg(received);
        return false;
    }
    return true;
}

// On false the error text may still be empty for all this method checks, so callers that report it
// to the client add a text of their own.
bool SocketServer::readProtobufFromSocket(google::protobuf::Message& message, Request& request, QString& error)
{
    if (!bodyIsIn(request, error, QStringLiteral("readProtobufFromSocket()")))
        return false;
    if (!request.body)
        return Channel::ReadBody(QByteArray(), message, &error);
    return Channel::ReadBody(request.body->TakeBlocks(), message, &error, &request.body->Hold());
}

bool SocketServer::writeProtobufToSocket(const google::protobuf::MessageLite& message, ServerConnection& socket)
{
    QByteArray body;
    Channel::WriteBody(message, body);
    const QByteArray reply = Channel::FrameReply(Channel::kOctetStream, body);
    const qint64 written = socket.WriteAll(reply, options.disconnectWaitMs);
    if (written != reply.size()) {
        // The log counts body bytes, so the size of the reply's head is subtracted. For a reply of
        // 150 bytes with a body of 100, 120 bytes written are logged as 70, and 30 written as 0.
        Log::Error(logger, QStringLiteral("writeProtobufToSocket() bytesWritten != byteStr.size()  %1 vs %2")
                               .arg(qMax<qint64>(0, written - (reply.size() - body.size())))
                               .arg(body.size()));
        return false;
    }
    return true;
}

bool SocketServer::writeTextReply(const QByteArray& body, ServerConnection& socket, const QString& where,
                                  const char* name)
{
    const QByteArray reply = Channel::FrameReply(Channel::kTextPlain, body);
    const qint64 written =
        qMax<qint64>(0, socket.WriteAll(reply, options.disconnectWaitMs) - (reply.size() - body.size()));
    if (written == body.size())
        return true;
    // QString::arg replaces every occurrence of its lowest-numbered marker, so the single name
    // fills both places of %1.
    Log::Error(logger, where + QStringLiteral(" bytesWritten != %1.size().  bytesWritten:%2  %1.size():%3")
                                   .arg(QLatin1String(name))
                                   .arg(written)
                                   .arg(body.size()));
    return false;
}

bool SocketServer::processSessionIdRequest(Request& request)
{
    Log::Trace(logger, QStringLiteral("++++ processSessionIdRequest() from sessionId: ") +
                           sessionIdOf(request).toString(QUuid::WithBraces));
    writeTextReply(Channel::EncodeId(messenger->GetSessionId()), request.socket,
                   QStringLiteral("processSessionIdRequest()"), "ba");
    return true;
}

// Answers each request that reaches it with one message, the handler's reply or an error. The
// result tells whether the request could be read, not whether it succeeded.
bool SocketServer::processSynchronousRequest(Request& request)
{
    const QUuid id = sessionIdOf(request);
    Log::Trace(logger, QStringLiteral("processSynchronousRequest() sessionId: ") + id.toString(QUuid::WithBraces));
    q4pb::Message message;
    q4pb::Message reply;
    GuidHelper::ToProto(QUuid::createUuid(), reply.mutable_message_id());
    QString error;
    std::shared_ptr<SessionState> state;
    bool read = false;
    // The no-session id is allowed and reaches the handler with a null state; any other id must
    // belong to a known session.
    if (id != Channel::kNoSessionId && !(state = messenger->GetSessionState(id)))
        error = QStringLiteral("Cannot find SessionState");
    if (error.isEmpty() && !(read = readProtobufFromSocket(message, request, error)) && error.isEmpty())
        error = QStringLiteral("cannot read the request");
    // Checked after reading, so that even without a handler the error reply can take the request's
    // id from the message itself.
    if (read && !messageHandler)
        error = QStringLiteral("no handler for synchronous requests");
    // Every reply names the request it answers, so that the client hands
    // it, error or not, to the caller waiting for it.
    const QUuid requestId = read ? GuidHelper::FromProto(message.message_id())
                                 : Channel::DecodeId(request.headers.value("MessageId: "));

    if (error.isEmpty()) {
        *reply.mutable_reply_to_message_id() = message.message_id();
        messageHandler->HandleSynchronousMessage(message, reply, state);
        // A protobuf message that lacks required fields cannot be serialized properly, so an
        // incomplete reply is turned into an error reply here.
        if (!reply.IsInitialized()) {
            const char* text = "messageHandler->HandleSynchronousMessage() did not fully initialize reply.";
            if (!reply.has_type())
                reply.set_type(q4pb::Message::UNKNOWN);
            reply.set_status(q4pb::Message::STATUS_ERROR);
            reply.set_error_string(text);
            Log::Error(logger, QStringLiteral("processSynchronousRequest() ") + QLatin1String(text) +
                                   QStringLiteral("\n\trequest: ") + SendThread::describeMessage(message));
            if (!reply.IsInitialized())
                Log::Error(logger, QStringLiteral("processSynchronousRequest() reply still not initialized after "
                                                  "error handler."));
        }
    } else {
        if (!reply.has_type())
            reply.set_type(q4pb::Message::UNKNOWN);
        reply.set_status(q4pb::Message::STATUS_ERROR);
        reply.set_error_string(error.toStdString());
        Log::Warn(logger, QStringLiteral("processSynchronousRequest() ") + error);
    }
    if (!reply.has_reply_to_message_id() && !requestId.isNull())
        GuidHelper::ToProto(requestId, reply.mutable_reply_to_message_id());
    writeProtobufToSocket(reply, request.socket);
    return read;
}

// Passes a client's messages to the handler in bundle order and acknowledges them together. If the
// session is unknown or the bundle unreadable, none is passed on and the ack carries the error.
bool SocketServer::processIncomingMessageBundle(Request& request)
{
    const QUuid id = sessionIdOf(request);
    Log::Trace(logger, QStringLiteral("processIncomingMessageBundle() sessionId: ") + id.toString(QUuid::WithBraces));
    std::shared_ptr<SessionState> state = messenger->GetSessionState(id);
    q4pb::MessageBundle bundle;
    QString error;
    bool read = false;
    if (!state)
        error = QStringLiteral("Cannot find SessionState");
    else if (!(read = readProtobufFromSocket(bundle, request, error)) && error.isEmpty())
        error = QStringLiteral("cannot read the bundle");

    q4pb::Msg_Ack ack;
    ack.set_success(true);
    ack.set_reply_to_sequence_num(0);
    if (!read) {
        ack.set_success(false);
        ack.set_error_string(error.toStdString());
        Log::Error(logger, error);
    } else {
        quint32 last = 0;
        // The ack names the last message's number: a bundle with 1001, 1002 and 1003 is
        // acknowledged with 1003, an empty one with 0. A swallowed status message counts as well.
        for (const q4pb::Message& message : bundle.message()) {
            last = message.sequence_num();
            if (message.type() == q4pb::Message::MSG_CONNECTION_STATUS)
                Log::Warn(logger, QStringLiteral("Swallowing a Msg_ConnectionStatus from ") +
                                      id.toString(QUuid::WithBraces));
            else if (messageHandler)
                messageHandler->HandleIncomingMessage(message, state);
        }
        if (bundle.sender_disconnecting()) {
            Log::Info(logger, QStringLiteral("---- client disconnecting.  sessionId: ") + id.toString(QUuid::WithBraces));
            // Emitted on a pool thread and before the ack is written. A receiver living on another
            // thread gets it queued under Qt's default connection type.
            emit signal_ClientHasDisconnected(id.toString(QUuid::WithBraces));
        }
        ack.set_reply_to_sequence_num(last);
    }
    writeProtobufToSocket(ack, request.socket);
    return read;
}

// Answers a long poll. This call may block its pool thread in FillMessageBundle for up to the hold
// time.
bool SocketServer::processMessageBundleRequest(Request& request)
{
    const QUuid id = sessionIdOf(request);
    Log::Trace(logger, QStringLiteral("processMessageBundleRequest() sessionId: ") + id.toString(QUuid::WithBraces));
    q4pb::MessageBundle bundle;
    const std::shared_ptr<SessionState> state = messenger->GetSessionState(id);
    if (state && isStopping()) {
        // Not held: a stopping server answers at once that the session ends.
        bundle.set_sender_disconnecting(true);
    } else if (state) {
        // True means that a message is out and has to be settled, which deliver does along with
        // the reply. Otherwise the bundle has no message to settle and is written below.
        if (state->FillMessageBundle(bundle)) {
            deliver(*state, bundle, request.socket);
            return true;
        }
    } else {
        Log::Error(logger, QStringLiteral("processMessageBundleRequest() no SessionState for sessionId: ") +
                               id.toString(QUuid::WithBraces));
        // Without a state there is nothing to poll, so the client is told that its session is over
        // instead of getting an empty answer that invites another poll.
        bundle.set_sender_disconnecting(true);
    }
    writeProtobufToSocket(bundle, request.socket);
    return true;
}

void SocketServer::deliver(SessionState& state, q4pb::MessageBundle& bundle, ServerConnection& socket)
{
    // Settled on every path, an exception's too: until then no other poll
    // of the session takes a message.
    struct Settle {
        SessionState& state;
        q4pb::MessageBundle& bundle;
        bool delivered = false;
        // The flag starts as false, so an exception while writing gives the message back.
        // Delivered frees its queue slot; GiveBack puts it at the front for the next poll.
        ~Settle() { delivered ? state.Delivered() : state.GiveBack(bundle); }
    } settle{state, bundle};
    // The end of the peer's stream only means it has finished sending (a
    // half-close): it is answered. A peer that reset, before the reply or as
    // the reply reached it, never sees it.
    settle.delivered = !socket.PeerReset() && writeProtobufToSocket(bundle, socket) && !socket.PeerReset();
    // Logged while the message is still in the bundle: settle's destructor gives it back when the
    // function returns, after this line.
    if (!settle.delivered)
        Log::Warn(logger, QStringLiteral("processMessageBundleRequest() the answer did not reach its client; message "
                                         "%1 given back to sessionId: ")
                                  .arg(bundle.message(0).sequence_num()) +
                              state.GetSessionId().toString(QUuid::WithBraces));
}

bool SocketServer::processKivLinkRequest(Request& request, const QByteArray& prefix)
{
    // The rest of the request line is passed on unparsed: for "GET /KIV_LINK/a HTTP/1.1" the
    // handler gets "/a HTTP/1.1" with the line ending.
    const QByteArray link = request.headers[kCommand].mid(prefix.size());
    const QByteArray response = messageHandler ? messageHandler->HandleLinkRequest(link) : QByteArray();
    return writeTextReply(response, request.socket, QStringLiteral("KIV_Messaging::SocketServer::processKivLinkRequest"),
                          "response");
}

bool SocketServer::processExternalRequest(Request& request)
{
    Log::Trace(logger, QStringLiteral("processExternalRequest()"));
    QString error;
    if (!bodyIsIn(request, error, QStringLiteral("processExternalRequest()"))) {
        Log::Error(logger, QStringLiteral("processExternalRequest() :") + error);
        // No reply is written on this path; the client sees the stream end once the sending side
        // is shut.
        return false;
    }
    // The handler takes the body in one piece: the joined copy takes its
    // room before the blocks give theirs back.
    QByteArray body;
    if (request.body) {
        // For a while both copies are counted, so a body of 1000 bytes needs room for 2000. If the
        // second 1000 cannot be had, the request ends here without a reply.
        if (!request.body->Hold().Take(request.body->Length())) {
            Log::Error(logger, QStringLiteral("processExternalRequest() :") +
                                   (QLatin1String(Channel::kNoRoomRefusal) + QStringLiteral(" of %1 bytes for a body of %2 bytes"))
                                       .arg(request.body->Hold().Capacity())
                                       .arg(request.body->Length()));
            return false;
        }
        // Reserving the full length avoids reallocations while joining, which would briefly hold
        // memory beyond the room taken.
        body.reserve(int(request.body->Length()));
        for (const QByteArray& block : request.body->TakeBlocks())
            body += block;
        // Called after the join, when the blocks are no longer needed: their room goes back, and
        // the handler runs with the joined copy's room alone.
        request.body->Hold().GiveBody();
    }
    const QByteArray response = messageHandler ? messageHandler->HandleExternalRequest(body) : QByteArray();
    return writeTextReply(response, request.socket, QStringLiteral("processExternalRequest()"), "response");
}

}  // namespace KIV_Messaging
