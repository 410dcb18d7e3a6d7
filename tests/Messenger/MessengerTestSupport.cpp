/*
 * Supplies the messaging tests with compressed bodies, hand-driven peers and recorders. Varint,
 * Typed and GzipRuns are the pieces from which the oversized bodies are put together, as wire
 * bytes that are compressed while they are generated. A RawPeer runs one accept thread that passes
 * socket descriptors to a worker thread per connection; the worker parses a request, records it
 * under the mutex, calls the responder and writes its reply. The exchange functions play the
 * client, and ParseReply splits the bytes they return. The log capture and the message handler
 * store events under a lock and hand out copies, which the polling waits can check repeatedly.
 */
#include "MessengerTestSupport.h"

#include "GuidHelper.h"
#include "MessageChannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <google/protobuf/descriptor.h>

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace MessengerTest {

// Only the waits named here change; any other option keeps its default, so a test that depends on
// another one sets it on the returned copy. The long-poll hold (800) stays below the request
// deadline (1500), which stays below the reply wait (3000).
KIV_Messaging::MessengerOptions FastOptions()
{
    KIV_Messaging::MessengerOptions o;
    o.replyWaitMs = 3000;
    o.pollWatchdogMs = 20000;
    o.farewellWaitMs = 3000;
    o.threadEndWaitMs = 5000;
    o.requestDeadlineMs = 1500;
    o.disconnectWaitMs = 2000;
    o.longPollHoldMs = 800;
    o.queueSlotWaitMs = 500;
    o.pickupWaitMs = 400;
    return o;
}

QByteArray Deflate(const QByteArray& raw, bool gzip)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is asked after deflateInit2 because the bound depends on the container and
    // settings chosen there. With that much room a single Z_FINISH call completes the stream, so
    // no output loop is needed.
    QByteArray out(int(deflateBound(&z, uLong(raw.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray Inflate(const QByteArray& compressed)
{
    z_stream z{};
    // 47 is 15 window bits plus 32, which makes zlib detect a gzip or zlib header by itself.
    inflateInit2(&z, 47);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    z.avail_in = uInt(compressed.size());
    QByteArray out;
    char buffer[16384];
    int rc = Z_OK;
    // Z_OK means there is more to do. Input cut short ends the loop with Z_BUF_ERROR and damaged
    // input with a data error; both return an empty array, as does a valid stream of nothing.
    // Bytes after the end of the first stream are ignored.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, int(sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

QByteArray GzipOf(const google::protobuf::MessageLite& message)
{
    // The partial form does not check required fields, so a test can also compress an incomplete
    // message.
    const std::string bytes = message.SerializePartialAsString();
    return Deflate(QByteArray(bytes.data(), int(bytes.size())));
}

// One z_stream spans all the runs, so the result is a single gzip member, and memory use depends
// on the block size and the compressed output rather than on the inflated length.
QByteArray GzipRuns(const QList<Run>& runs)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    QByteArray buffer(1 << 16, '\0');
    auto feed = [&](const QByteArray& bytes, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
        z.avail_in = uInt(bytes.size());
        // A full output buffer may mean that zlib still holds output, so deflate is called again
        // until it leaves room. Only then is the input used up and the caller's block free to go.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.append(buffer.constData(), buffer.size() - int(z.avail_out));
        } while (z.avail_out == 0);
    };
    for (const Run& run : runs) {
        // Short runs repeated many times are fed in blocks of about 1 MiB.
        const qint64 perBlock = qMax<qint64>(1, (1 << 20) / qMax(1, run.bytes.size()));
        const QByteArray block = run.bytes.repeated(int(qMin(perBlock, run.times)));
        qint64 left = run.times;
        for (; left >= perBlock; left -= perBlock)
            feed(block, Z_NO_FLUSH);
        if (left > 0)
            feed(run.bytes.repeated(int(left)), Z_NO_FLUSH);
    }
    // No input is left here; Z_FINISH drains what zlib still holds and writes the gzip trailer,
    // without which the stream would count as cut short.
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Seven bits go out at a time, lowest first, with the top bit set on every byte but the last: 300
// becomes 0xAC 0x02. The do-while makes zero yield one 0x00 byte instead of nothing.
QByteArray Varint(quint64 value)
{
    QByteArray bytes;
    do {
        const char low = char(value & 0x7f);
        value >>= 7;
        bytes.append(value ? char(low | 0x80) : low);
    } while (value);
    return bytes;
}

QByteArray BundleFillingTheLimit(bool withSecond)
{
    q4pb::Message first = Typed(q4pb::Message::MSG_GENERIC, 1);
    const QByteArray head = QByteArray::fromStdString(first.SerializeAsString());
    const QByteArray payloadTag = Varint((1000u << 3) | 2);  // msg_generic, length-delimited
    const qint64 limit = KIV_Messaging::Channel::kMaxBodyBytes;
    // The first entry: 0x0a, the message's length, the message; its length
    // fills exactly `limit` bytes.
    qint64 length = limit - 1 - 4;
    // The payload is what remains of the message after its other fields, the payload's tag (8002,
    // two bytes: 0xC2 0x3E) and the payload's own four-byte length.
    const qint64 payload = length - head.size() - payloadTag.size() - 4;
    // Both subtractions above assume four-byte varints, which holds for values from 2097152 to
    // 268435455. A limit that moves either length out of that range needs the fours changed, or
    // the body no longer ends exactly at the limit.
    Q_ASSERT(Varint(quint64(length)).size() == 4 && Varint(quint64(payload)).size() == 4);
    const QByteArray prefix = "\x0a" + Varint(quint64(length)) + head + payloadTag + Varint(quint64(payload));
    const QByteArray second = QByteArray::fromStdString(Typed(q4pb::Message::MSG_HEARTBEAT, 2).SerializeAsString());
    // The zeros are described as a one-byte run, so the payload is never held in memory as a
    // whole.
    QList<Run> runs{{prefix}, {QByteArray(1, '\0'), payload}};
    if (withSecond)
        runs.append({"\x0a" + Varint(quint64(second.size())) + second});
    return GzipRuns(runs);
}

QByteArray BundleOfMinimalMessages(int count)
{
    q4pb::Message minimal;
    minimal.set_type(q4pb::Message::MSG_HEARTBEAT);
    minimal.mutable_message_id()->set_storage_type(q4pb::Guid::STRING);
    const QByteArray bytes = QByteArray::fromStdString(minimal.SerializeAsString());
    // The entry is serialized once and repeated, so all messages in the bundle are byte for byte
    // the same, ids included.
    return GzipRuns({{"\x0a" + Varint(quint64(bytes.size())) + bytes, count}});
}

// Searches the message descriptors for a suitable payload instead of naming one, and uses the
// first that fits. The chosen field therefore follows the order of the fields in the schema.
QByteArray MessageOfEmptySubMessages(int count)
{
    using google::protobuf::Descriptor;
    using google::protobuf::FieldDescriptor;
    // Looking at direct fields is enough: the holder gets nothing but the list and the list's
    // elements stay empty, so no deeper message is ever present that could lack a required field.
    auto withoutRequired = [](const Descriptor* d) {
        for (int i = 0; i < d->field_count(); ++i)
            if (d->field(i)->is_required())
                return false;
        return true;
    };
    const Descriptor* envelope = q4pb::Message::descriptor();
    for (int i = 0; i < envelope->field_count(); ++i) {
        const FieldDescriptor* payload = envelope->field(i);
        // The payload's field number is also used as the message type below, so a field whose
        // number is not a valid type is passed over.
        if (payload->type() != FieldDescriptor::TYPE_MESSAGE || payload->is_repeated() ||
            !withoutRequired(payload->message_type()) || !q4pb::Message::MessageType_IsValid(payload->number()))
            continue;
        const Descriptor* holder = payload->message_type();
        for (int j = 0; j < holder->field_count(); ++j) {
            const FieldDescriptor* list = holder->field(j);
            if (!list->is_repeated() || list->type() != FieldDescriptor::TYPE_MESSAGE ||
                !withoutRequired(list->message_type()))
                continue;
            const QByteArray head = QByteArray::fromStdString(
                Typed(q4pb::Message::MessageType(payload->number())).SerializeAsString());
            // A tag and a zero length. Field numbers up to 15 give a one-byte tag; the total below
            // is computed from the element's real size, so a longer tag still yields a correct
            // length.
            const QByteArray element = Varint((quint64(list->number()) << 3) | 2) + QByteArray(1, '\0');
            const qint64 length = qint64(element.size()) * count;
            // The payload is appended to an already serialized message, which works because
            // protobuf accepts fields in sequence without any outer framing.
            return GzipRuns({{head + Varint((quint64(payload->number()) << 3) | 2) + Varint(quint64(length))},
                             {element, count}});
        }
    }
    // Reached when no payload in the schema fits; a caller has to tell this empty result from a
    // real body.
    return QByteArray();
}

q4pb::Message Typed(q4pb::Message::MessageType type, quint32 sequence)
{
    q4pb::Message m;
    m.set_type(type);
    GuidHelper::ToProto(QUuid::createUuid(), m.mutable_message_id());
    // Set even when it is 0, so the field is present on the wire in either case.
    m.set_sequence_num(sequence);
    return m;
}

q4pb::MessageBundle PaddedBundle(int count, int padding)
{
    q4pb::MessageBundle bundle;
    for (int i = 0; i < count; ++i) {
        q4pb::Message* message = bundle.add_message();
        *message = Typed(q4pb::Message::MSG_HEARTBEAT, quint32(i) + 1);
        // The padding must not be negative, since the conversion to size_t would turn it into an
        // enormous length.
        message->set_msg_generic(std::string(size_t(padding), '\0'));
    }
    return bundle;
}

QByteArray EncodedId(const QUuid& id)
{
    QByteArray text = id.toString(QUuid::WithBraces).toLatin1();
    // The braced text has 38 characters; taking 36 from index 1 drops both braces, and their
    // escapes are put back by hand, giving 42 bytes.
    return "%7B" + text.mid(1, 36) + "%7D";
}

namespace {

QByteArray headerOf(const QList<QByteArray>& lines, const QByteArray& name)
{
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

class DescriptorServer : public QTcpServer {
public:
    QList<qintptr> accepted;

protected:
    // Keeps the bare descriptor instead of letting QTcpServer create a socket here: a QTcpSocket
    // belongs to the thread that creates it, and the worker thread is the one that uses it.
    void incomingConnection(qintptr descriptor) override { accepted.append(descriptor); }
};

bool readLine(QTcpSocket& socket, QByteArray& line, QElapsedTimer& clock, int ms)
{
    while (!socket.canReadLine()) {
        // The clock belongs to the caller and runs on across calls, so `ms` limits all lines read
        // with it together, not each one. A wait that merely times out after 100 ms is retried
        // while the connection stands.
        if (clock.elapsed() > ms || !socket.waitForReadyRead(100)) {
            if (socket.state() != QAbstractSocket::ConnectedState || clock.elapsed() > ms)
                return false;
        }
    }
    line = socket.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return true;
}

}  // namespace

QByteArray RawRequest::Header(const QByteArray& name) const
{
    return headerOf(headerLines, name);
}

QByteArray RawRequest::Path() const
{
    // The second word of the request line, with any query string still attached: "GET /a?b
    // HTTP/1.1" gives "/a?b".
    const QList<QByteArray> fields = requestLine.split(' ');
    return fields.size() > 1 ? fields[1] : QByteArray();
}

QByteArray ParsedReply::Header(const QByteArray& name) const
{
    return headerOf(headerLines, name);
}

QByteArray HttpReply(const QByteArray& body, const QByteArray& contentType)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Blocks until the accept thread has reported its port, so Port and Url are usable as soon as the
// object exists. The clock is started before the thread because workers read it. The promise is a
// local, so the accept loop uses it only once, to report.
RawPeer::RawPeer(Responder responder) : responder(std::move(responder))
{
    started.start();
    std::promise<quint16> ready;
    std::future<quint16> listening = ready.get_future();
    acceptor = std::thread([this, &ready] { acceptLoop(&ready); });
    port = listening.get();
}

RawPeer::~RawPeer()
{
    stopping = true;
    // The acceptor is joined first, so that no worker can be added after the list has been taken.
    acceptor.join();
    std::vector<std::thread> running;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running.swap(workers);
    }
    // Joined without the mutex, since a worker still needs it to record its request and would
    // otherwise deadlock with this thread. A responder that waits for long should use Hold or
    // check Stopping, as its thread is waited for here.
    for (std::thread& t : running)
        t.join();
}

QUrl RawPeer::Url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

void RawPeer::acceptLoop(std::promise<quint16>* ready)
{
    DescriptorServer server;
    server.listen(QHostAddress::LocalHost, 0);
    ready->set_value(server.serverPort());
    while (!stopping) {
        // The short wait bounds how long the destructor has to wait for this loop to notice
        // `stopping`.
        server.waitForNewConnection(20);
        for (qintptr d : server.accepted) {
            std::lock_guard<std::mutex> lock(mutex);
            workers.emplace_back([this, d] { serve(d); });
        }
        server.accepted.clear();
    }
}

void RawPeer::serve(qintptr descriptor)
{
    // Created on the worker thread and driven only by the blocking wait calls, as no event loop
    // runs here.
    QTcpSocket socket;
    socket.setSocketDescriptor(descriptor);
    QElapsedTimer clock;
    clock.start();
    RawRequest request;
    if (!readLine(socket, request.requestLine, clock, 5000))
        return;
    QByteArray line;
    // Ends at the blank line after the headers, but also on a timeout or a lost connection; the
    // request is then still recorded with the headers read so far.
    while (readLine(socket, line, clock, 5000) && !line.isEmpty())
        request.headerLines.append(line);
    // Without a usable Content-Length this is 0 and no body is read.
    const int length = request.Header("Content-Length").toInt();
    while (request.body.size() < length && clock.elapsed() < 5000) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(100))
            continue;
        request.body += socket.read(length - request.body.size());
    }
    {
        // Recorded before the responder runs, so a responder or a waiting test sees the request
        // before any reply is written. The lock ends with this block because the responder may
        // call Requests, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex);
        request.atMs = started.elapsed();
        requests.append(request);
    }
    const RawReply reply = responder(request, *this);
    if (!reply.bytes.isEmpty()) {
        socket.write(reply.bytes);
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) {
        }
    }
    const QByteArray zeros(1 << 20, '\0');
    // Each block is flushed before the next is written, so at most about 1 MiB is queued in the
    // socket however long the reply. For 2.5 MiB the writes are 1, 1 and 0.5 MiB, after which
    // `left` is negative and the loop ends.
    for (qint64 left = reply.trailingZeros; left > 0 && !stopping; left -= zeros.size()) {
        if (socket.write(zeros.constData(), qMin<qint64>(left, zeros.size())) < 0)
            break;
        bool flushed = true;
        while (flushed && socket.bytesToWrite() > 0)
            flushed = socket.waitForBytesWritten(5000);
        if (!flushed || socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    socket.disconnectFromHost();
    // The disconnect may already have completed, and waitForDisconnected is not meant to be called
    // on an unconnected socket.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
}

QList<RawRequest> RawPeer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

QList<RawRequest> RawPeer::RequestsTo(const QByteArray& path) const
{
    QList<RawRequest> found;
    for (const RawRequest& r : Requests())
        if (r.Path() == path)
            found.append(r);
    return found;
}

bool RawPeer::WaitForRequests(const QByteArray& path, int count, int ms) const
{
    QElapsedTimer clock;
    clock.start();
    // Works on a fresh copy each round, so the mutex is free while this sleeps. More than `count`
    // requests also satisfy it, and the condition is checked before the time, so 0 ms still
    // succeeds if they are already there.
    while (RequestsTo(path).size() < count) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

void RawPeer::Hold(int ms) const
{
    QElapsedTimer clock;
    clock.start();
    while (!stopping && clock.elapsed() < ms)
        QThread::msleep(10);
}

QByteArray RawExchange(quint16 port, const QList<QByteArray>& chunks, int pauseMs, int ms)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return QByteArray();
    for (int i = 0; i < chunks.size(); ++i) {
        // No pause before the first chunk; the later ones are held back so that the server can
        // meet the request in separate pieces.
        if (i > 0 && pauseMs > 0)
            QThread::msleep(ulong(pauseMs));
        socket.write(chunks[i]);
        socket.waitForBytesWritten(1000);
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray reply;
    while (clock.elapsed() < ms) {
        if (socket.waitForReadyRead(100))
            reply += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    // Picks up bytes that arrived together with the close. When time runs out, the partial reply
    // is returned, so the result alone does not show whether the server closed.
    return reply + socket.readAll();
}

int ConnectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Accepts -1 and returns nothing for it, so the result of ConnectLoopback can be passed straight
// in.
QByteArray ReadUntilClosed(int fd, int ms)
{
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    char buffer[16384];
    while (fd >= 0 && clock.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        // Polls in 100 ms slices so that the overall limit is checked even when the server stays
        // silent; recv then ends the loop on an orderly close (0) or an error.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, int(n));
    }
    if (fd >= 0)
        ::close(fd);
    return reply;
}

QByteArray HalfClosedExchange(quint16 port, const QByteArray& request, int ms)
{
    const int fd = ConnectLoopback(port);
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process. A short send counts as failure. On success ReadUntilClosed takes
    // over the descriptor and closes it, so the close below serves only the failed paths.
    if (fd >= 0 &&
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == ssize_t(request.size()) &&
        ::shutdown(fd, SHUT_WR) == 0)
        return ReadUntilClosed(fd, ms);
    if (fd >= 0)
        ::close(fd);
    return QByteArray();
}

ParsedReply ParseReply(const QByteArray& bytes)
{
    ParsedReply reply;
    const int end = bytes.indexOf("\r\n\r\n");
    // Without a complete header block every part of the result stays empty.
    if (end < 0)
        return reply;
    QList<QByteArray> lines = bytes.left(end).split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    reply.statusLine = lines.takeFirst();
    reply.headerLines = lines;
    // Everything after the blank line, neither cut to Content-Length nor decoded from chunks.
    reply.body = bytes.mid(end + 4);
    return reply;
}

// `requestLine` comes without a line end. Content-Length always matches `body`, and the MessageId
// header is sent even for the default null id.
QByteArray HttpRequest(const QByteArray& requestLine, const QUuid& sessionId, const QByteArray& body,
                       const QUuid& messageId)
{
    return requestLine + "\r\nUser-Agent: KIV 1.0\r\nSessionId: " + EncodedId(sessionId) +
           "\r\nMessageId: " + EncodedId(messageId) + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

std::shared_ptr<LogCapture> LogCapture::Attach(const QStringList& loggerNames)
{
    auto capture = std::make_shared<LogCapture>();
    for (const QString& name : loggerNames) {
        log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger(name.toStdString());
        logger->setLevel(log4cxx::Level::getTrace());
        logger->addAppender(capture->appender);
        capture->loggers.push_back(logger);
    }
    return capture;
}

LogCapture::~LogCapture()
{
    // Loggers outlive the capture in log4cxx's registry, so the appender has to be taken off each
    // one or it would go on collecting.
    for (log4cxx::LoggerPtr& logger : loggers)
        logger->removeAppender(appender);
}

void LogCapture::Appender::append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&)
{
    // Events come in on whichever thread logs, while the tests read from their own; the message is
    // stored as finished text.
    std::lock_guard<std::mutex> lock(lineMutex);
    lines.append({event->getLoggerName(), event->getLevel()->toString(),
                  QString::fromStdString(event->getRenderedMessage())});
}

QList<LogCapture::Line> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(appender->lineMutex);
    return appender->lines;
}

int LogCapture::Count(const QString& text) const
{
    int n = 0;
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    for (const Line& l : Lines())
        n += l.message.contains(text) ? 1 : 0;
    return n;
}

bool LogCapture::WaitFor(const QString& text, int ms) const
{
    return WaitUntil([&] { return Count(text) > 0; }, ms);
}

void RecordingHandler::HandleMessage(const q4pb::Message& message)
{
    std::lock_guard<std::mutex> lock(mutex);
    messages.append(message);
}

void RecordingHandler::HandleReconnect(const QUrl& url)
{
    std::lock_guard<std::mutex> lock(mutex);
    reconnects.append(url);
}

void RecordingHandler::HandleServerDisconnected(const QUrl& url)
{
    std::lock_guard<std::mutex> lock(mutex);
    disconnects.append(url);
    // Taken under the same lock as the disconnect itself, so entry i here belongs to entry i of
    // `disconnects`: three messages followed by a disconnect record a 3.
    messagesAtDisconnect.append(messages.size());
}

QList<int> RecordingHandler::MessagesAtDisconnect() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return messagesAtDisconnect;
}

QList<q4pb::Message> RecordingHandler::Messages() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
}

QList<QUrl> RecordingHandler::Reconnects() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return reconnects;
}

QList<QUrl> RecordingHandler::Disconnects() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return disconnects;
}

bool WaitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the time, so it is tried at least once even with 0 ms.
    // Events are processed for the calling thread only, and a condition that stays false makes
    // this a plain wait that keeps events moving.
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace MessengerTest

#if defined(__SANITIZE_THREAD__)
// Thread-checker settings of the messaging tests. Qt's own libraries are
// not instrumented, so the checker does not see the locks inside them; it
// ignores what their interceptors report, and two hand-overs made by Qt
// alone are named here:
//  - a posted event travels from its sender to the receiving thread through
//    Qt's event queue (its kind, read where kind() is inlined, is named by
//    the constructor that wrote it);
//  - a QThread object is destroyed after QThread::wait saw its run() end.
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}

extern "C" const char* __tsan_default_suppressions()
{
    // One suppression per line; each hides any race report with a matching function in its stacks,
    // so a broader pattern would also hide real races.
    return "race:KIV_Messaging::MessengerEvent::kind\n"
           "race:KIV_Messaging::MessengerEvent::MessengerEvent\n"
           "race:KIV_Messaging::RPC_Thread::~RPC_Thread\n";
}
#endif
