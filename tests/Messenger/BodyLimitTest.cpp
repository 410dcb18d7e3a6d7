// The channel's memory limits with the product's waits: hostile bodies
// read directly, posted to the server, answered to the client's long poll
// and to its synchronous request are refused, and nothing of them is
// handed out. Each path runs in a child process of its own (this program
// again, told so by the environment), so that the peak memory it reports
// is that path's alone.

#include "MessageChannel.h"
#include "Messenger.h"
#include "MessengerTestSupport.h"

#include "GenericMessage.pb.h"
#include "Message.pb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QThread>
#include <QProcess>
#include <QRegularExpression>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

using namespace KIV_Messaging;
using namespace MessengerTest;

namespace {

constexpr char kChildVariable[] = "KIV_BODY_LIMIT_CHILD";
constexpr long kPeakLimitKiB = 400 * 1024;
constexpr qint64 kGiB = qint64(1) << 30;

bool InChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

// The last line a child writes: its peak resident memory.
void ReportPeak()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
    std::fflush(stdout);
}

// Runs the current test again in a child process; its assertions decide
// the exit code, and its peak memory is checked here.
void RunInChild()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildVariable, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    const QRegularExpressionMatch peak = QRegularExpression("peak resident memory: (\\d+) KiB").match(output);
    ASSERT_TRUE(peak.hasMatch()) << output.toStdString();
    const long peakKiB = peak.captured(1).toLong();
    std::printf("%s: peak resident memory %ld KiB (%.0f MiB)\n", test->name(), peakKiB, peakKiB / 1024.0);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peakKiB, kPeakLimitKiB);  // the sanitizer's shadow memory would count too
#endif
}

struct HostileBundle {
    const char* name;
    QByteArray gzip;
    const char* reason;
};

QList<HostileBundle> HostileBundles()
{
    return {
        {"two messages, the second past the limit", BundleFillingTheLimit(true), "decompressed body larger than"},
        {"2,000,000 minimal messages", BundleOfMinimalMessages(2000000), "would take more than"},
        {"8,000,000 minimal messages", BundleOfMinimalMessages(8000000), "would take more than"},
    };
}

// Replies of a gigabyte: announced, unannounced (read until the close) and
// a megabyte marked "Content-Encoding: gzip" that inflates to a gigabyte.
struct HugeReply {
    const char* name;
    RawReply reply;
    const char* error;  // of a synchronous request answered so
};

QList<HugeReply> HugeReplies()
{
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    RawReply announced(head + "Content-Length: " + QByteArray::number(kGiB) + "\r\nConnection: close\r\n\r\n");
    announced.trailingZeros = kGiB;
    RawReply unannounced(head + "Connection: close\r\n\r\n");
    unannounced.trailingZeros = kGiB;
    const QByteArray inflating = GzipRuns({{QByteArray(1, '\0'), kGiB}});
    const RawReply encoded(head + "Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(inflating.size()) +
                           "\r\nConnection: close\r\n\r\n" + inflating);
    return {
        {"a gigabyte announced", announced, "QNetworkReply error #5"},
        {"a gigabyte unannounced", unannounced, "QNetworkReply error #5"},
        {"a megabyte that inflates to a gigabyte", encoded, "Unreadable reply from server: decompressed body larger than"},
    };
}

class CountingServerHandler : public MessageHandler_Server {
public:
    void HandleIncomingMessage(const q4pb::Message&, const std::shared_ptr<SessionState>&) override { ++handled; }
    void HandleSynchronousMessage(const q4pb::Message&, q4pb::Message& reply, const std::shared_ptr<SessionState>&) override
    {
        ++handled;
        reply.set_type(q4pb::Message::MSG_HEARTBEAT);
    }
    QByteArray HandleLinkRequest(const QByteArray&) override { return QByteArray(); }
    QByteArray HandleExternalRequest(const QByteArray&) override { return QByteArray(); }
    std::atomic<int> handled{0};
};

// A desktop-like peer whose first long poll, or every synchronous request,
// gets `answer`; later polls are held briefly and answered empty.
RawPeer::Responder Answering(const QUuid& serverId, const RawReply& pollAnswer, const RawReply& syncAnswer)
{
    auto polls = std::make_shared<std::atomic<int>>(0);
    return [=](const RawRequest& r, RawPeer& peer) -> RawReply {
        if (r.Path() == Channel::kSessionIdPath)
            return HttpReply(EncodedId(serverId), "text/plain");
        if (r.Path() == Channel::kSynchronousPath)
            return syncAnswer;
        if (r.Path() == Channel::kNextMessageBundlePath) {
            if ((*polls)++ == 0)
                return pollAnswer;
            peer.Hold(400);
            return HttpReply(GzipOf(q4pb::MessageBundle()));
        }
        return HttpReply(GzipOf(q4pb::Msg_Ack()));
    };
}

}  // namespace

TEST(BodyLimit, ReadBodyRefusesEveryHostileBundle)
{
    if (!InChild())
        return RunInChild();
    for (const HostileBundle& body : HostileBundles()) {
        SCOPED_TRACE(body.name);
        std::printf("%s: %d compressed bytes\n", body.name, body.gzip.size());
        q4pb::MessageBundle bundle;
        QString error;
        EXPECT_FALSE(Channel::ReadBody(body.gzip, bundle, &error));
        EXPECT_TRUE(error.contains(QLatin1String(body.reason))) << error.toStdString();
        EXPECT_EQ(bundle.message_size(), 0);
    }
    ReportPeak();
}

TEST(BodyLimit, ServerRefusesEveryHostileBundle)
{
    if (!InChild())
        return RunInChild();
    CountingServerHandler handler;
    Messenger messenger(nullptr, &handler);
    const int port = messenger.StartServer(0);
    ASSERT_GT(port, 0);
    for (const HostileBundle& body : HostileBundles()) {
        SCOPED_TRACE(body.name);
        const QByteArray request = HttpRequest("POST /MessageProcessor/PostMessageBundle HTTP/1.1", QUuid::createUuid(),
                                               body.gzip);
        const ParsedReply reply = ParseReply(RawExchange(quint16(port), {request}, 0, 60000));
        q4pb::Msg_Ack ack;
        const QByteArray raw = Inflate(reply.body);
        ASSERT_TRUE(ack.ParseFromArray(raw.constData(), raw.size()));
        EXPECT_FALSE(ack.success());
        EXPECT_TRUE(QString::fromStdString(ack.error_string()).contains(QLatin1String(body.reason))) << ack.error_string();
    }
    EXPECT_EQ(handler.handled.load(), 0);
    messenger.StopServer();
    ReportPeak();
}

TEST(BodyLimit, ClientPollHandsOutNothingOfAHostileAnswer)
{
    if (!InChild())
        return RunInChild();
    QList<std::pair<const char*, RawReply>> answers;
    for (const HostileBundle& body : HostileBundles())
        answers.append({body.name, HttpReply(body.gzip)});
    for (const HugeReply& huge : HugeReplies())
        answers.append({huge.name, huge.reply});
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.first);
        const QUuid serverId = QUuid::createUuid();
        RawPeer peer(Answering(serverId, answer.second, RawReply()));
        RecordingHandler handler;
        Messenger messenger(&handler, nullptr);
        ASSERT_EQ(messenger.StartClient(peer.Url()), serverId);
        // Refused: either polled again (an unreadable answer) or stopped
        // (an aborted one), and in neither case handed out.
        EXPECT_TRUE(WaitUntil(
            [&] {
                return peer.RequestsTo(Channel::kNextMessageBundlePath).size() >= 2 || !handler.Disconnects().isEmpty();
            },
            60000));
        EXPECT_TRUE(handler.Messages().isEmpty());
    }
    ReportPeak();
}

TEST(BodyLimit, ClientRequestFailsOnAHugeReply)
{
    if (!InChild())
        return RunInChild();
    for (const HugeReply& huge : HugeReplies()) {
        SCOPED_TRACE(huge.name);
        const QUuid serverId = QUuid::createUuid();
        RawPeer peer(Answering(serverId, HttpReply(GzipOf(q4pb::MessageBundle())), huge.reply));
        RecordingHandler handler;
        Messenger messenger(&handler, nullptr);
        ASSERT_EQ(messenger.StartClient(peer.Url()), serverId);
        q4pb::Message request = Typed(q4pb::Message::MSG_HEARTBEAT), reply;
        QElapsedTimer clock;
        clock.start();
        messenger.SendSynchronousMessage(serverId, request, reply);
        EXPECT_LT(clock.elapsed(), 60000);  // failed, not timed out after the reply wait
        EXPECT_EQ(reply.status(), q4pb::Message::STATUS_ERROR);
        EXPECT_TRUE(QString::fromStdString(reply.error_string()).startsWith(QLatin1String(huge.error)))
            << reply.error_string();
    }
    ReportPeak();
}

namespace {

// A generic message of `type` whose `groups` empty unknown groups (two
// bytes each on the wire, tens in memory) lie in its payload or in the
// generic message itself, followed in the same bundle by a plain Heartbeat
// of code 7.
QByteArray GenericWithEmptyGroups(const std::string& type, qint64 groups, bool inPayload)
{
    const QByteArray group("\x2b\x2c", 2);  // field 5, start and end of a group
    const qint64 groupBytes = group.size() * groups;
    q4pb::GenericMessage head;
    head.set_type(type);
    QByteArray genericHead = QByteArray::fromStdString(head.SerializePartialAsString());
    const QByteArray payloadTag = Varint((2u << 3) | 2);  // payload, length-delimited
    // In the payload, or after the groups an empty payload.
    const QByteArray genericTail = inPayload ? QByteArray() : payloadTag + Varint(0);
    if (inPayload)
        genericHead += payloadTag + Varint(quint64(groupBytes));
    const qint64 genericBytes = genericHead.size() + groupBytes + genericTail.size();
    const QByteArray envelope = QByteArray::fromStdString(Typed(q4pb::Message::MSG_GENERIC, 1).SerializeAsString()) +
                                Varint((1000u << 3) | 2) + Varint(quint64(genericBytes));
    const qint64 messageBytes = envelope.size() + genericBytes;

    q4pb::GenericMessage plain;
    plain.set_type(type);
    q4pb::Msg_Heartbeat heartbeat;
    heartbeat.set_code(7);
    plain.set_payload(heartbeat.SerializeAsString());
    q4pb::Message second = Typed(q4pb::Message::MSG_GENERIC, 2);
    second.set_msg_generic(plain.SerializeAsString());
    const QByteArray secondBytes = QByteArray::fromStdString(second.SerializeAsString());
    return GzipRuns({{"\x0a" + Varint(quint64(messageBytes)) + envelope + genericHead},
                     {group, groups},
                     {genericTail + "\x0a" + Varint(quint64(secondBytes.size())) + secondBytes}});
}

struct SeenHeartbeats : GenericMessageHandler {
    void Handle(const q4pb::Message& message, const q4pb::GenericMessage&, const google::protobuf::Message* payload) override
    {
        const auto* heartbeat = dynamic_cast<const q4pb::Msg_Heartbeat*>(payload);
        std::lock_guard<std::mutex> lock(mutex);
        seen.append(QStringLiteral("sequence %1 ").arg(message.sequence_num()) +
                    (heartbeat ? QStringLiteral("code %1").arg(heartbeat->code()) : QStringLiteral("no payload")));
    }
    QStringList Seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    QStringList seen;
};

}  // namespace

TEST(ReadBudget, ClientDropsAGenericMessagePastTheBudgetAndHandsOutTheRest)
{
    if (!InChild())
        return RunInChild();
    const std::string type = "com.corvane.kiv.system.Heartbeat";
    const struct {
        const char* name;
        bool inPayload;
    } cases[] = {{"31,000,000 empty groups in the payload", true}, {"31,000,000 empty groups in the generic message", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray answer = GenericWithEmptyGroups(type, 31000000, c.inPayload);
        std::printf("%s: %d compressed bytes\n", c.name, answer.size());
        const QUuid serverId = QUuid::createUuid();
        RawPeer peer(Answering(serverId, HttpReply(answer), RawReply()));
        RecordingHandler handler;
        Messenger messenger(&handler, nullptr);
        auto heartbeats = std::make_unique<SeenHeartbeats>();
        SeenHeartbeats* seen = heartbeats.get();
        messenger.RegisterGenericHandler(QString::fromStdString(type), std::move(heartbeats));
        ASSERT_EQ(messenger.StartClient(peer.Url()), serverId);
        EXPECT_TRUE(WaitUntil([&] { return peer.RequestsTo(Channel::kNextMessageBundlePath).size() >= 2; }, 120000));
        EXPECT_EQ(seen->Seen(), QStringList{"sequence 2 code 7"});
    }
    ReportPeak();
}

namespace {

constexpr char kServerChildVariable[] = "KIV_READ_BUDGET_SERVER";
constexpr long kServerGrowthLimitKiB = 600 * 1024;
// A child server whose handler holds every large synchronous request (its
// message past kLargeRequestBytes) until told to let go, or 12 s at most.
constexpr char kSlowHandlerMode[] = "slow";
constexpr size_t kLargeRequestBytes = 1000000;
constexpr int kSlowHandlerMs = 12000;

// The server half with the product's waits in a child process of its own:
// it prints its port and its peak memory once listening, serves until its
// standard input ends (a line "release" lets a slow handler go), then
// prints its peak memory again.
class ServerChild {
public:
    explicit ServerChild(const char* mode = "counting")
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kServerChildVariable, mode);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=ReadBudget.DISABLED_ServerChild")});
        const QRegularExpression ready("port: (\\d+) idle peak: (\\d+) KiB");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            output += QString::fromLocal8Bit(process.readAll());
            const QRegularExpressionMatch m = ready.match(output);
            if (m.hasMatch()) {
                port = quint16(m.captured(1).toUInt());
                idleKiB = m.captured(2).toLong();
                return;
            }
        }
    }
    // Waits until the child has written `text`.
    bool WaitForOutput(const QString& text, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!output.contains(text) && clock.elapsed() < ms && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(50);
            output += QString::fromLocal8Bit(process.readAll());
        }
        return output.contains(text);
    }
    void Tell(const QByteArray& line)
    {
        process.write(line + "\n");
        process.waitForBytesWritten(5000);
    }
    // Ends the child; its peak memory, or -1 when it failed.
    long Finish()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(120000))
            process.kill();
        process.waitForFinished(5000);
        output += QString::fromLocal8Bit(process.readAll());
        const QRegularExpressionMatch peak = QRegularExpression("peak resident memory: (\\d+) KiB").match(output);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !peak.hasMatch())
            return -1;
        return peak.captured(1).toLong();
    }

    QProcess process;
    QString output;
    quint16 port = 0;
    long idleKiB = 0;
};

// Sends the request's head and body over a fresh connection to
// 127.0.0.1:port and returns everything read until the server closes, at
// most `ms` in all. The body is sent straight from the caller's bytes, so
// that many senders share one copy of it.
QByteArray Exchange(quint16 port, const QByteArray& head, const QByteArray& body, int ms)
{
    QByteArray reply;
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return reply;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const QByteArray parts[] = {head, body};
    int part = 0;
    qint64 offset = 0;
    QElapsedTimer clock;
    clock.start();
    char buffer[16384];
    while (clock.elapsed() < ms) {
        while (part < 2 && offset == parts[part].size())
            ++part, offset = 0;
        pollfd p{fd, short(POLLIN | (part < 2 ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if (p.revents & POLLIN) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, int(n));
        } else if (p.revents & POLLOUT) {
            const ssize_t n = ::send(fd, parts[part].constData() + offset, size_t(parts[part].size() - offset),
                                     MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN)
                part = 2;  // the server stopped reading: wait for its answer
            else if (n > 0)
                offset += n;
        } else {
            break;
        }
    }
    ::close(fd);
    return reply;
}

// A request cut into its head and its body.
std::pair<QByteArray, QByteArray> HeadAndBody(const QByteArray& request, const QByteArray& body)
{
    return {request.left(request.size() - body.size()), body};
}

QByteArray RandomGzip(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (char& c : raw) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;  // xorshift: incompressible
        c = char(x);
    }
    return Deflate(raw);
}

}  // namespace

namespace {

// Holds each large synchronous request until released (or for the slow
// handler's time at most); answers the rest at once.
class SlowServerHandler : public CountingServerHandler {
public:
    void HandleSynchronousMessage(const q4pb::Message& request, q4pb::Message& reply,
                                  const std::shared_ptr<SessionState>& state) override
    {
        if (request.ByteSizeLong() > kLargeRequestBytes) {
            std::printf("handler holding a large request\n");
            std::fflush(stdout);
            std::unique_lock<std::mutex> lock(mutex);
            released.wait_for(lock, std::chrono::milliseconds(kSlowHandlerMs), [this] { return letGo; });
        }
        CountingServerHandler::HandleSynchronousMessage(request, reply, state);
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            letGo = true;
        }
        released.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool letGo = false;
};

}  // namespace

TEST(ReadBudget, DISABLED_ServerChild)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet(kServerChildVariable));
    const bool slow = qgetenv(kServerChildVariable) == kSlowHandlerMode;
    CountingServerHandler counting;
    SlowServerHandler slowHandler;
    Messenger messenger(nullptr, slow ? &slowHandler : &counting);
    const int port = messenger.StartServer(0);
    ASSERT_GT(port, 0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("port: %d idle peak: %ld KiB\n", port, usage.ru_maxrss);
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        if (QByteArray(line).startsWith("release"))
            slowHandler.Release();
    }
    // What the process keeps once the requests are answered.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& l : status.readAll().split('\n'))
            if (l.startsWith("VmRSS:"))
                std::printf("resident afterwards: %s\n", l.mid(6).trimmed().constData());
    messenger.StopServer();
    ReportPeak();
}

namespace {

// One request of a run: its head and body, sent whole, or cut after
// `abortAfter` body bytes by closing the connection.
struct Sent {
    QByteArray head;
    QByteArray body;
    qint64 abortAfter = -1;
};

Sent Whole(const QByteArray& request, const QByteArray& body)
{
    const auto parts = HeadAndBody(request, body);
    return {parts.first, parts.second};
}

// Sends the head and the first `bytes` of the body, then closes.
void SendAndAbort(quint16 port, const QByteArray& head, const QByteArray& body, qint64 bytes)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return;
    ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
    for (qint64 at = 0; at < bytes;) {
        const ssize_t n = ::send(fd, body.constData() + at, size_t(qMin<qint64>(bytes - at, 65536)), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        at += n;
    }
    ::close(fd);
}

// What the server said: empty when the request was handled, else the
// reason ("no reply" for none).
std::string Outcome(const Sent& sent, const QByteArray& reply)
{
    const QByteArray raw = Inflate(ParseReply(reply).body);
    if (sent.head.contains("PostMessageBundle")) {
        q4pb::Msg_Ack ack;
        if (raw.isEmpty() || !ack.ParseFromArray(raw.constData(), raw.size()))
            return "no reply";
        return ack.success() ? "" : ack.error_string();
    }
    q4pb::Message message;
    if (raw.isEmpty() || !message.ParseFromArray(raw.constData(), raw.size()))
        return "no reply";
    return message.status() == q4pb::Message::STATUS_ERROR ? message.error_string() : "";
}

// A synchronous request with an incompressible payload of about `bytes`
// on the wire.
QByteArray PayloadRequest(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    quint32 x = 88675123u + quint32(bytes);
    for (char& c : raw) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
    }
    q4pb::Message message = Typed(q4pb::Message::MSG_GENERIC);
    message.set_msg_generic(raw.toStdString());
    return HttpRequest("POST /MessageProcessor/Synchronous HTTP/1.1", QUuid::createUuid(), GzipOf(message));
}

q4pb::Message ParsedMessage(const QByteArray& reply)
{
    q4pb::Message message;
    const QByteArray raw = Inflate(ParseReply(reply).body);
    message.ParseFromArray(raw.constData(), raw.size());
    return message;
}

// A head announcing a 64 MiB synchronous body.
QByteArray AnnouncingHead()
{
    return "POST /MessageProcessor/Synchronous HTTP/1.1\r\nSessionId: " + EncodedId(QUuid::createUuid()) +
           "\r\nContent-Length: " + QByteArray::number(Channel::kMaxBodyBytes) + "\r\n\r\n";
}

}  // namespace

TEST(ReadBudget, AnnouncedLengthsReserveNothing)
{
    ServerChild server;
    ASSERT_GT(server.port, 0) << server.output.toStdString();
    // Twelve connections announce 64 MiB and send nothing; each one the
    // server drops at its deadline is opened again.
    std::atomic<bool> stop{false};
    std::vector<std::thread> announcers;
    for (int i = 0; i < 12; ++i)
        announcers.emplace_back([&] {
            while (!stop) {
                const int fd = ConnectLoopback(server.port);
                if (fd < 0)
                    return;
                const QByteArray head = AnnouncingHead();
                ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
                char byte;
                pollfd p{fd, POLLIN, 0};
                while (!stop && ::poll(&p, 1, 50) == 0) {
                }
                if (!stop)
                    ::recv(fd, &byte, 1, 0);
                ::close(fd);
            }
        });
    QThread::msleep(300);  // all twelve have announced
    for (int bytes : {60000, 200000, 1000000}) {
        SCOPED_TRACE(bytes);
        const QByteArray request = PayloadRequest(bytes);
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer clock;
            clock.start();
            const q4pb::Message reply = ParsedMessage(RawExchange(server.port, {request}, 0, 20000));
            const qint64 ms = clock.elapsed();
            std::printf("a request of %d bytes beside twelve 64 MiB announcements: %lld ms\n", request.size(),
                        static_cast<long long>(ms));
            EXPECT_EQ(reply.type(), q4pb::Message::MSG_HEARTBEAT) << reply.error_string();
            EXPECT_LT(ms, 3000);
        }
    }
    stop = true;
    for (std::thread& t : announcers)
        t.join();
    EXPECT_GT(server.Finish(), 0) << server.output.toStdString();
}

TEST(ReadBudget, NothingWaitsForRoomBehindAHandlerHoldingItsMessage)
{
    ServerChild server(kSlowHandlerMode);
    ASSERT_GT(server.port, 0) << server.output.toStdString();
    // A message estimated at about 150 MiB once parsed.
    size_t perThousand = 0;
    q4pb::Message probe;
    ASSERT_TRUE(Channel::ReadBody(MessageOfEmptySubMessages(1000), probe, nullptr, nullptr, &perThousand));
    const int subMessages = int((qint64(150) << 20) * 1000 / qint64(perThousand));
    const QByteArray large = MessageOfEmptySubMessages(subMessages);
    const QByteArray syncLine = "POST /MessageProcessor/Synchronous HTTP/1.1";
    std::printf("large request: %d sub-messages, %d compressed bytes\n", subMessages, large.size());

    std::future<QByteArray> held = std::async(std::launch::async, [&] {
        return RawExchange(server.port, {HttpRequest(syncLine, QUuid::createUuid(), large)}, 0, 60000);
    });
    ASSERT_TRUE(server.WaitForOutput("handler holding a large request", 30000)) << server.output.toStdString();

    // A second large body, 45 small requests and a session-id request, all
    // while the handler holds its message.
    std::future<QByteArray> second = std::async(std::launch::async, [&] {
        return RawExchange(server.port, {HttpRequest(syncLine, QUuid::createUuid(), large)}, 0, 60000);
    });
    second.wait_for(std::chrono::milliseconds(300));  // it is read (or refused) before the small ones come
    std::vector<std::future<QByteArray>> small;
    q4pb::Message kilobyte = Typed(q4pb::Message::MSG_GENERIC);
    kilobyte.set_msg_generic(std::string(1000, 'k'));
    const QUuid client = QUuid::createUuid();  // the small ones come from one client
    for (int i = 0; i < 45; ++i)
        small.push_back(std::async(std::launch::async, [&] {
            return RawExchange(server.port, {HttpRequest(syncLine, client, GzipOf(kilobyte))}, 0, 60000);
        }));
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(500);  // the small ones are in: a pool thread for each that is not answered yet
    const ParsedReply id = ParseReply(RawExchange(
        server.port, {HttpRequest("GET /MessageProcessor/SessionId HTTP/1.1", QUuid::createUuid())}, 0, 20000));
    const qint64 idMs = clock.elapsed() - 500;
    EXPECT_EQ(id.body.size(), 42);
    EXPECT_LT(idMs, 2000);
    int answered = 0;
    for (auto& f : small)
        answered += ParsedMessage(f.get()).type() == q4pb::Message::MSG_HEARTBEAT;
    const qint64 smallMs = clock.elapsed();
    const q4pb::Message secondReply = ParsedMessage(second.get());
    std::printf("beside the held message: session id %lld ms, %d of 45 small requests answered in %lld ms, the "
                "second large body: %s\n",
                static_cast<long long>(idMs), answered, static_cast<long long>(smallMs),
                secondReply.status() == q4pb::Message::STATUS_ERROR ? secondReply.error_string().c_str() : "handled");
    EXPECT_EQ(answered, 45);
    // All of it came while the handler still held the first: nothing of it
    // waited for room.
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    server.Tell("release");
    EXPECT_EQ(ParsedMessage(held.get()).type(), q4pb::Message::MSG_HEARTBEAT);
    EXPECT_GT(server.Finish(), 0) << server.output.toStdString();
}

TEST(ReadBudget, ServerStaysWithinItsBudgetWhateverArrivesAtOnce)
{
    const QByteArray syncLine = "POST /MessageProcessor/Synchronous HTTP/1.1";
    const QByteArray postLine = "POST /MessageProcessor/PostMessageBundle HTTP/1.1";
    const struct {
        const char* name;
        std::function<QList<Sent>()> requests;
        int atOnce;      // requests in flight at a time
        bool peakBound;  // the peak, not only what stays, is within the bound
    } cases[] = {
        {"8 requests of 3,300,000 empty sub-messages and 8 bundles of 300,000 messages",
         [&] {
             const QByteArray subMessages = MessageOfEmptySubMessages(3300000), bundle = BundleOfMinimalMessages(300000);
             std::printf("request body %d bytes, bundle body %d bytes\n", subMessages.size(), bundle.size());
             QList<Sent> all;
             for (int i = 0; i < 8; ++i)
                 all << Whole(HttpRequest(syncLine, QUuid::createUuid(), subMessages), subMessages)
                     << Whole(HttpRequest(postLine, QUuid::createUuid(), bundle), bundle);
             return all;
         },
         16, true},
        {"24 requests with 48 MiB bodies",
         [&] {
             const QByteArray body = RandomGzip(48 << 20);
             const QByteArray head = HttpRequest(syncLine, QUuid::createUuid(), QByteArray())
                                         .replace("Content-Length: 0", "Content-Length: " + QByteArray::number(body.size()));
             QList<Sent> all;
             for (int i = 0; i < 24; ++i)
                 all << Sent{head, body};
             return all;
         },
         24, true},
        {"1,500 refused or aborted requests",
         [&] {
             // Announced at 64 MiB and cut after 1 MiB; 4 MiB bodies that
             // do not parse (or find no room); messages of 600,000 empty
             // sub-messages.
             const QByteArray cut = RandomGzip(1 << 20), unparsable = RandomGzip(4 << 20);
             const QByteArray subMessages = MessageOfEmptySubMessages(600000);
             QList<Sent> all;
             for (int i = 0; i < 500; ++i) {
                 all << Sent{AnnouncingHead(), cut, cut.size()};
                 all << Whole(HttpRequest(syncLine, QUuid::createUuid(), unparsable), unparsable);
                 all << Whole(HttpRequest(syncLine, QUuid::createUuid(), subMessages), subMessages);
             }
             return all;
         },
         32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerChild server;
        ASSERT_GT(server.port, 0) << server.output.toStdString();
        QElapsedTimer clock;
        clock.start();
        {
            const QList<Sent> requests = c.requests();
            std::vector<std::string> outcomes(size_t(requests.size()));
            std::atomic<int> next{0};
            std::vector<std::thread> senders;
            for (int t = 0; t < c.atOnce; ++t)
                senders.emplace_back([&] {
                    for (int i = next++; i < requests.size(); i = next++) {
                        const Sent& sent = requests[i];
                        if (sent.abortAfter >= 0) {
                            SendAndAbort(server.port, sent.head, sent.body, sent.abortAfter);
                            outcomes[size_t(i)] = "aborted";
                        } else {
                            outcomes[size_t(i)] = Outcome(sent, Exchange(server.port, sent.head, sent.body, 120000));
                        }
                    }
                });
            for (std::thread& t : senders)
                t.join();
            QMap<QString, int> reasons;
            int answered = 0;
            for (const std::string& outcome : outcomes) {
                if (outcome.empty())
                    ++answered;
                else
                    ++reasons[QString::fromStdString(outcome)];
            }
            QStringList counted;
            for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
                counted << QStringLiteral("%1 x %2").arg(it.value()).arg(it.key());
            std::printf("%s: %d handled, %d refused or aborted in %lld ms (%s)\n", c.name, answered,
                        int(outcomes.size()) - answered, static_cast<long long>(clock.elapsed()),
                        qPrintable(counted.join(QStringLiteral("; "))));
        }
        // The budget falls back to empty after this request, a trim period
        // after the last one the run may have made: what is freed goes back.
        QThread::msleep(1100);
        q4pb::Message request = Typed(q4pb::Message::MSG_REVIT_PLUGIN);
        const q4pb::Message reply = ParsedMessage(
            RawExchange(server.port, {HttpRequest(syncLine, QUuid::createUuid(), GzipOf(request))}, 0, 20000));
        EXPECT_EQ(reply.type(), q4pb::Message::MSG_HEARTBEAT) << reply.error_string();
        const long peakKiB = server.Finish();
        ASSERT_GT(peakKiB, 0) << server.output.toStdString();
        const QRegularExpressionMatch after = QRegularExpression("resident afterwards: (\\d+) kB").match(server.output);
        ASSERT_TRUE(after.hasMatch()) << server.output.toStdString();
        const long afterKiB = after.captured(1).toLong();
        std::printf("%s: server idle peak %ld KiB, peak %ld KiB (growth %.0f MiB), resident afterwards %ld KiB "
                    "(growth %.0f MiB)\n",
                    c.name, server.idleKiB, peakKiB, (peakKiB - server.idleKiB) / 1024.0, afterKiB,
                    (afterKiB - server.idleKiB) / 1024.0);
#if !defined(__SANITIZE_ADDRESS__)
        if (c.peakBound) {
            EXPECT_LT(peakKiB - server.idleKiB, kServerGrowthLimitKiB);
        }
        EXPECT_LT(afterKiB - server.idleKiB, kServerGrowthLimitKiB);
#endif
    }
}
