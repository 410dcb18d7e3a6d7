#pragma once

// Peers written by the tests themselves (a raw TCP server that speaks
// hand-written HTTP, a raw client socket), gzip through zlib called
// directly, a log capture and a recording message handler.

#include "MessageHandler.h"
#include "MessengerOptions.h"

#include "Message.pb.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace MessengerTest {

// Options with waits short enough for tests.
KIV_Messaging::MessengerOptions FastOptions();

// zlib, independent of the library: gzip (windowBits 31) or zlib (15)
// containers, and inflation of either.
QByteArray Deflate(const QByteArray& raw, bool gzip = true);
QByteArray Inflate(const QByteArray& compressed);
QByteArray GzipOf(const google::protobuf::MessageLite& message);
// gzip of the runs in order, each repeated `times` times, deflated as it
// goes: a body that inflates to gigabytes costs only its compressed size.
struct Run {
    QByteArray bytes;
    qint64 times = 1;
};
QByteArray GzipRuns(const QList<Run>& runs);
// The varint encoding of `value`.
QByteArray Varint(quint64 value);

// Bodies past the channel's memory limits, built without holding what they
// inflate to:
// - a bundle whose first message (sequence number 1) fills the
//   decompressed-body limit exactly, and, when `withSecond`, a second one
//   (sequence number 2) that lies past it;
QByteArray BundleFillingTheLimit(bool withSecond);
// - a bundle of `count` minimal complete messages (a type and an id each);
QByteArray BundleOfMinimalMessages(int count);
// - a complete message whose payload holds `count` empty embedded messages
//   in a repeated field (two bytes each on the wire, an object each in
//   memory).
QByteArray MessageOfEmptySubMessages(int count);

// A complete message of `type` with a fresh id.
q4pb::Message Typed(q4pb::Message::MessageType type, quint32 sequence = 0);
// A bundle of `count` heartbeats (sequence numbers from 1), each padded
// with `padding` zero bytes: small on the wire, larger once decompressed
// and larger again once parsed.
q4pb::MessageBundle PaddedBundle(int count, int padding);

// The braced id, percent-encoded by hand.
QByteArray EncodedId(const QUuid& id);

struct RawRequest {
    QByteArray requestLine;          // without line end
    QList<QByteArray> headerLines;   // without line ends, in order
    QByteArray body;
    qint64 atMs = 0;                 // when it was read, since the peer started
    QByteArray Header(const QByteArray& name) const;  // value of "name: value", empty when absent
    QByteArray Path() const;
};

// "HTTP/1.1 200 OK" with the given body and content type.
QByteArray HttpReply(const QByteArray& body, const QByteArray& contentType = "application/octet-stream");

// What a peer writes: `bytes`, then `trailingZeros` zero bytes streamed in
// chunks until written or the client goes away.
struct RawReply {
    RawReply(const QByteArray& bytes = QByteArray()) : bytes(bytes) {}
    QByteArray bytes;
    qint64 trailingZeros = 0;
};

// A server on 127.0.0.1 (ephemeral port) that serves each connection on a
// thread of its own: reads one request, records it, and writes what the
// responder returns (nothing: the connection is closed without a reply).
class RawPeer {
public:
    using Responder = std::function<RawReply(const RawRequest&, RawPeer&)>;
    explicit RawPeer(Responder responder);
    ~RawPeer();

    quint16 Port() const { return port; }
    QUrl Url() const;
    QList<RawRequest> Requests() const;
    QList<RawRequest> RequestsTo(const QByteArray& path) const;
    // Waits until `count` requests to `path` arrived; false after `ms`.
    bool WaitForRequests(const QByteArray& path, int count, int ms) const;
    bool Stopping() const { return stopping.load(); }
    // Sleeps up to `ms`, ending early when the peer stops.
    void Hold(int ms) const;

private:
    void acceptLoop(std::promise<quint16>* ready);
    void serve(qintptr descriptor);

    Responder responder;
    std::atomic<bool> stopping{false};
    quint16 port = 0;
    std::thread acceptor;
    mutable std::mutex mutex;
    std::vector<std::thread> workers;
    QList<RawRequest> requests;
    QElapsedTimer started;
};

// Writes `chunks` to a fresh connection to 127.0.0.1:port, pausing
// `pauseMs` between them, and returns everything read until the server
// closes (at most `ms`).
QByteArray RawExchange(quint16 port, const QList<QByteArray>& chunks, int pauseMs = 0, int ms = 10000);
// A blocking socket connected to 127.0.0.1:port, or -1.
int ConnectLoopback(quint16 port);
// Everything the server writes on a connection until it closes (at most
// `ms`); closes fd.
QByteArray ReadUntilClosed(int fd, int ms = 10000);
// Writes `request` to a fresh connection, shuts the sending side and
// returns everything read until the server closes (at most `ms`).
QByteArray HalfClosedExchange(quint16 port, const QByteArray& request, int ms = 10000);

struct ParsedReply {
    QByteArray statusLine;
    QList<QByteArray> headerLines;
    QByteArray body;
    qint64 atMs = 0;                 // when it was read, since the peer started
    QByteArray Header(const QByteArray& name) const;
};
ParsedReply ParseReply(const QByteArray& bytes);

// A hand-written request with the channel's headers.
QByteArray HttpRequest(const QByteArray& requestLine, const QUuid& sessionId, const QByteArray& body = QByteArray(),
                       const QUuid& messageId = QUuid());

// Collects every event of the named loggers (set to trace level) while it
// lives.
class LogCapture {
public:
    struct Line {
        std::string logger;
        std::string level;
        QString message;
    };
    static std::shared_ptr<LogCapture> Attach(const QStringList& loggerNames);
    ~LogCapture();
    QList<Line> Lines() const;
    int Count(const QString& text) const;  // lines containing text
    bool WaitFor(const QString& text, int ms) const;

private:
    class Appender : public log4cxx::AppenderSkeleton {
    public:
        void close() override {}
        bool requiresLayout() const override { return false; }
        mutable std::mutex lineMutex;
        QList<Line> lines;

    protected:
        void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override;
    };
    std::shared_ptr<Appender> appender = std::make_shared<Appender>();
    std::vector<log4cxx::LoggerPtr> loggers;
};

// Records what a connection hands out.
class RecordingHandler : public KIV_Messaging::MessageHandler {
public:
    void HandleMessage(const q4pb::Message& message) override;
    void HandleReconnect(const QUrl& url) override;
    void HandleServerDisconnected(const QUrl& url) override;
    QList<q4pb::Message> Messages() const;
    QList<QUrl> Reconnects() const;
    QList<QUrl> Disconnects() const;
    // How many messages had arrived when each disconnect was reported.
    QList<int> MessagesAtDisconnect() const;

private:
    mutable std::mutex mutex;
    QList<q4pb::Message> messages;
    QList<QUrl> reconnects;
    QList<QUrl> disconnects;
    QList<int> messagesAtDisconnect;
};

// Waits up to `ms` for `condition`, processing Qt events meanwhile.
bool WaitUntil(const std::function<bool()>& condition, int ms);

}  // namespace MessengerTest
