// The server half of the message channel on 127.0.0.1 with the product's
// waits: 1.5 MB bundles posted by 8 clients at once (bundles a second), the
// session-id round trip on an idle server and beside those posts, one
// body's reading within the read budget on one thread (the 1.5 MB bundle,
// and 60,000 small messages), and the process's peak resident memory at the
// end.

#include "GuidHelper.h"
#include "MessageChannel.h"
#include "MessageHandler.h"
#include "Messenger.h"
#include "ReadBudget.h"

#include "Message.pb.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QUuid>

#include <google/protobuf/io/gzip_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Does next to nothing with what arrives, so the benchmarks time the channel and not the handling
// of messages. A synchronous message still gets a typed reply.
class QuietHandler : public KIV_Messaging::MessageHandler_Server {
public:
    void HandleIncomingMessage(const q4pb::Message&, const std::shared_ptr<KIV_Messaging::SessionState>&) override {}
    void HandleSynchronousMessage(const q4pb::Message&, q4pb::Message& reply,
                                  const std::shared_ptr<KIV_Messaging::SessionState>&) override
    {
        reply.set_type(q4pb::Message::MSG_HEARTBEAT);
    }
    QByteArray HandleLinkRequest(const QByteArray&) override { return QByteArray(); }
    QByteArray HandleExternalRequest(const QByteArray&) override { return QByteArray(); }
};

// Written once in main before the benchmarks start and only read afterwards, so the client threads
// need no lock for it.
quint16 g_port = 0;

std::string Gzip(const google::protobuf::MessageLite& message)
{
    std::string out;
    {
        // The inner scope matters: the gzip stream writes its last block and trailer when it is
        // destroyed, so it must be gone before the string is returned. It is declared after the
        // raw stream and so is destroyed first.
        google::protobuf::io::StringOutputStream raw(&out);
        google::protobuf::io::GzipOutputStream gzip(&raw);
        message.SerializeToZeroCopyStream(&gzip);
    }
    return out;
}

std::string EncodedId(const QUuid& id)
{
    // The braces are not allowed to stand as they are in percent-encoded text, so "{...}" becomes
    // "%7B...%7D"; the hyphens stay.
    return id.toString(QUuid::WithBraces).toLatin1().toPercentEncoding().toStdString();
}

std::string Request(const std::string& line, const std::string& body)
{
    // Content-Length counts the body as sent, after compression, and is 0 for a GET. The session
    // id is drawn when the text is built, so a request that is kept and sent again repeats the
    // same id.
    return line + "\r\nUser-Agent: KIV 1.0\r\nSessionId: " + EncodedId(QUuid::createUuid()) +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

// A bundle of 15 messages of 100,000 incompressible bytes: 1.5 MB on the
// wire.
std::string BundlePost()
{
    q4pb::MessageBundle bundle;
    // A fixed, nonzero start value gives the same payload on each run. Zero would not work, as the
    // shifts and exclusive-ors below would then yield zero for ever.
    quint32 x = 2463534242u;
    for (int i = 0; i < 15; ++i) {
        std::string payload(100000, '\0');
        for (char& c : payload) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = char(x);
        }
        q4pb::Message* message = bundle.add_message();
        message->set_type(q4pb::Message::MSG_GENERIC);
        GuidHelper::ToProto(QUuid::createUuid(), message->mutable_message_id());
        // Numbers the messages from 1 to 15 in the order in which they stand in the bundle.
        message->set_sequence_num(quint32(i) + 1);
        message->set_msg_generic(payload);
    }
    return Request("POST /MessageProcessor/PostMessageBundle HTTP/1.1", Gzip(bundle));
}

// One exchange on a fresh connection: the whole request, then everything
// until the server closes. The reply's size, or 0.
size_t Exchange(const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(g_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The descriptor is tested first, so connect is not called on a socket that failed to open,
    // and only an open one is closed.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    for (size_t at = 0; at < request.size();) {
        // One send may take only part of a large request, so the loop goes on from the byte
        // reached. MSG_NOSIGNAL turns a connection closed by the server into an error return;
        // otherwise SIGPIPE could end the process.
        const ssize_t n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        at += size_t(n);
    }
    size_t received = 0;
    char buffer[16384];
    // Stops when the server closes the connection or on an error. The size covers status line,
    // headers and body together.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        received += size_t(n);
    ::close(fd);
    return received;
}

// Built on the first call. Initialization of a local static is thread-safe, so when eight clients
// ask at once, one builds the post and the others wait for it.
const std::string& Bundle()
{
    static const std::string post = BundlePost();
    return post;
}

const std::string& SessionIdRequest()
{
    static const std::string request = Request("GET /MessageProcessor/SessionId HTTP/1.1", std::string());
    return request;
}

void BM_BundlePosts8Clients(benchmark::State& state)
{
    // Fetched before the loop so that building and compressing the bundle stays out of the timing.
    const std::string& post = Bundle();
    for (auto _ : state)
        if (Exchange(post) == 0)
            state.SkipWithError("no reply");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(post.size()));
}
// The clients spend much of their time blocked on sockets, so the rate is taken from wall time
// rather than CPU time. The items of the eight threads are added up.
BENCHMARK(BM_BundlePosts8Clients)->Threads(8)->UseRealTime()->MinTime(5.0);

void BM_SessionIdIdle(benchmark::State& state)
{
    for (auto _ : state)
        if (Exchange(SessionIdRequest()) == 0)
            state.SkipWithError("no reply");
}
BENCHMARK(BM_SessionIdIdle)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SessionIdBesideBundlePosts(benchmark::State& state)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    // These posters are plain threads outside the benchmark library, so only the session-id
    // exchanges below are measured.
    for (int i = 0; i < 8; ++i)
        posters.emplace_back([&] {
            while (!stop)
                Exchange(Bundle());
        });
    for (auto _ : state)
        if (Exchange(SessionIdRequest()) == 0)
            state.SkipWithError("no reply");
    // Each poster finishes the exchange it is in and then sees the flag. They must be joined
    // before this function returns, because they hold a reference to its local flag.
    stop = true;
    for (std::thread& t : posters)
        t.join();
}
BENCHMARK(BM_SessionIdBesideBundlePosts)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(5.0);

// The body of a bundle of 60,000 heartbeats with 60 zero bytes each.
std::string SmallMessagesBody()
{
    q4pb::MessageBundle bundle;
    for (int i = 0; i < 60000; ++i) {
        q4pb::Message* message = bundle.add_message();
        message->set_type(q4pb::Message::MSG_HEARTBEAT);
        GuidHelper::ToProto(QUuid::createUuid(), message->mutable_message_id());
        message->set_sequence_num(quint32(i) + 1);
        // Zero bytes compress very well, so this body is far smaller on the wire than once
        // decompressed: the payloads alone come to 3.6 MB.
        message->set_msg_generic(std::string(60, '\0'));
    }
    return Gzip(bundle);
}

// Reads one body as the server does: its blocks of 16 KiB held in a read
// budget, then decompressed and parsed within it. Argument 0: the 1.5 MB
// bundle's body; 1: the small messages'.
void BM_ReadBody(benchmark::State& state)
{
    // Cuts the bundle's body out after the first blank line, which ends the headers. The same four
    // bytes occurring later in the compressed data do no harm, as the search stops at the first
    // match.
    static const std::string bodies[] = {Bundle().substr(Bundle().find("\r\n\r\n") + 4), SmallMessagesBody()};
    const std::string& body = bodies[state.range(0)];
    KIV_Messaging::ReadBudget budget(KIV_Messaging::ReadBudget::kProcessBytes);
    for (auto _ : state) {
        KIV_Messaging::ReadHold hold(budget, qint64(body.size()));
        QList<QByteArray> blocks;
        // The last block holds the remainder: 40,000 bytes would give blocks of 16,384, 16,384 and
        // 7,232. ReadBody takes the list by move, so it is built again in each iteration and the
        // copying counts in the time.
        for (size_t at = 0; at < body.size(); at += 16384)
            blocks << QByteArray(body.data() + at, int(std::min<size_t>(16384, body.size() - at)));
        hold.TakeForBody(qint64(body.size()));
        hold.MarkArrived();
        q4pb::MessageBundle bundle;
        if (!KIV_Messaging::Channel::ReadBody(std::move(blocks), bundle, nullptr, &hold))
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(bundle.message_size());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(body.size()));
}
BENCHMARK(BM_ReadBody)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QuietHandler handler;
    KIV_Messaging::Messenger messenger(nullptr, &handler);
    // Port 0 lets the system choose a free port, so the benchmark does not collide with a running
    // server. The port returned is the one the clients use.
    const int port = messenger.StartServer(0);
    if (port <= 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    g_port = quint16(port);
    benchmark::RunSpecifiedBenchmarks();
    messenger.StopServer();
    rusage usage{};
    // The peak is that of the whole process, so it includes the clients and their request bodies
    // besides the server. Linux gives this field in KiB.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
    return 0;
}
