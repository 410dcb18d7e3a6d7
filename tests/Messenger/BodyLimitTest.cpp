// The channel's memory limits with the product's waits: hostile bodies
// read directly, posted to the server, answered to the client's long poll
// and to its synchronous request are refused, and nothing of them is
// handed out. Each path runs in a child process of its own (this program
// again, told so by the environment), so that the peak memory it reports
// is that path's alone.

#include "MessageChannel.h"
#include "Messenger.h"
#include "MessengerTestSupport.h"

#include "Message.pb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

#include <sys/resource.h>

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
