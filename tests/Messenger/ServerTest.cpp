// The server half (socket server, request handlers, session states)
// against raw sockets writing hand-made HTTP.

#include "GuidHelper.h"
#include "MessageChannel.h"
#include "Messenger.h"
#include "MessengerTestSupport.h"
#include "ReadBudget.h"
#include "SessionState.h"

#include "Message.pb.h"
#include "ProtoParseSize.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <future>

#include <sys/socket.h>
#include <unistd.h>

using namespace KIV_Messaging;
using namespace MessengerTest;

namespace {

// Test double for the server's callbacks. It records what each request delivered and answers with
// recognisable text or a completed reply, so a test can check both ends of an exchange. The mutex
// is needed because the test thread reads the counts while calls come in on other threads.
class ServerHandler : public MessageHandler_Server {
public:
    void HandleIncomingMessage(const q4pb::Message& message, const std::shared_ptr<SessionState>&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        incoming.append(message);
    }
    void HandleSynchronousMessage(const q4pb::Message& request, q4pb::Message& reply,
                                  const std::shared_ptr<SessionState>& session) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.append(request);
        // Only whether a session came with the request is kept, not the pointer. A stored
        // shared_ptr would keep the state in use and so change which states the session table may
        // evict.
        withSession.append(session != nullptr);
        // The handler sets just type and status. SynchronousRequestsAcrossSegmentsAndContainers
        // expects a fresh message id and the request's id in the reply, so those are filled in
        // outside the handler.
        reply.set_type(q4pb::Message::MSG_REVIT_PLUGIN);
        reply.set_status(q4pb::Message::STATUS_COMPLETE);
    }
    // Echoing the argument behind a prefix lets a test see exactly which bytes the server cut out
    // of the request and passed on.
    QByteArray HandleLinkRequest(const QByteArray& text) override { return "link:" + text; }
    QByteArray HandleExternalRequest(const QByteArray& body) override { return "ext:" + body; }

    int RequestCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    }
    int IncomingCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return incoming.size();
    }
    // Needs at least one synchronous request before it, as last() on an empty list is not allowed.
    // Callers assert RequestCount() first.
    bool LastWithSession()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return withSession.last();
    }

    // Guards the three lists below; the accessors above copy a value out while holding it.
    std::mutex mutex;
    QList<q4pb::Message> incoming;
    QList<q4pb::Message> requests;
    // Runs parallel to requests: entry i tells whether request i came with a session.
    QList<bool> withSession;
};

// Inflates a reply body and parses it as T. EXPECT is used because ASSERT cannot return from a
// function with a result; after a failed parse the caller still gets a message, and its own checks
// then run on whatever fields were set.
template <class T>
T ParseGzip(const QByteArray& body)
{
    T message;
    const QByteArray raw = Inflate(body);
    EXPECT_TRUE(message.ParseFromArray(raw.constData(), raw.size()));
    return message;
}

// The path is pasted into the request line as it is, so it must already be in the form the server
// is to see.
QByteArray PostRequest(const char* path, const QUuid& session, const QByteArray& body)
{
    return HttpRequest(QByteArray("POST ") + path + " HTTP/1.1", session, body);
}

QByteArray PollRequest(const QUuid& session)
{
    return HttpRequest("GET /MessageProcessor/NextMessageBundle HTTP/1.1", session);
}

// A connection to 127.0.0.1:port that has sent `request` and is kept open,
// or -1.
int SendAndKeepOpen(quint16 port, const QByteArray& request)
{
    // The caller owns the returned descriptor and has to close it. If connecting fails, the send
    // is skipped and the negative value is returned unchanged.
    const int fd = ConnectLoopback(port);
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the whole test process. A partial send counts as failure, since the server would then
    // wait for the rest.
    if (fd >= 0 && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != ssize_t(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A message whose payload is `bytes` incompressible bytes, gzipped.
QByteArray IncompressibleRequest(int bytes, quint32 seed)
{
    // The size is fixed before the loop fills it, so the payload is exactly `bytes` long and may
    // contain zero bytes.
    std::string payload(size_t(bytes), '\0');
    for (char& c : payload) {
        // A 32-bit xorshift step, so one seed gives the same payload on each run. Seed 1 becomes
        // 8193, stays 8193 after the right shift, then becomes 270369, whose low byte is 33. The
        // seed must not be zero: zero maps to itself and the payload would be all zeros, which
        // compresses to almost nothing.
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        c = char(seed);
    }
    q4pb::Message message = Typed(q4pb::Message::MSG_GENERIC);
    message.set_msg_generic(payload);
    return GzipOf(message);
}

// Fixture with one running server per test. The handler is declared before the messenger that
// points to it, so destruction in reverse order ends the server first and no callback can reach a
// dead handler.
class ServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        options = FastOptions();
        Start();
    }
    // Builds the server from the current options. A test that changes options first calls
    // messenger.reset(): assigning over a live Messenger would construct the new one while the old
    // one still runs.
    void Start()
    {
        messenger = std::make_unique<Messenger>(nullptr, &handler, options);
        // Port 0 lets the system pick a free port, so test runs side by side do not collide; the
        // return value is the port really in use.
        port = messenger->StartServer(0);
        // In SetUp a failure here keeps the test body from running. When a test calls Start()
        // itself, the failure is recorded but leaves only Start().
        ASSERT_GT(port, 0);
    }
    ParsedReply Exchange(const QList<QByteArray>& chunks, int pauseMs = 0)
    {
        return ParseReply(RawExchange(quint16(port), chunks, pauseMs));
    }

    // Tests also read their time limits from here, so it has to match what the running messenger
    // was built with. A change takes effect only through a new Start().
    MessengerOptions options;
    ServerHandler handler;
    std::unique_ptr<Messenger> messenger;
    int port = 0;
};

}  // namespace

TEST_F(ServerTest, SessionIdIsA42ByteTextReply)
{
    // The second path merely begins with the first, and gets the same answer: the request is
    // recognised by its prefix.
    for (const char* line : {"GET /MessageProcessor/SessionId HTTP/1.1", "GET /MessageProcessor/SessionIdAndMore HTTP/1.1"}) {
        const ParsedReply reply = Exchange({HttpRequest(line, QUuid::createUuid())});
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
        // The whole list is compared, so an additional header or a different order fails too, not
        // just a wrong value.
        EXPECT_EQ(reply.headerLines, (QList<QByteArray>{"Content-Type: text/plain", "Content-Length: 42",
                                                        "Connection: close"}));
        EXPECT_EQ(reply.body, EncodedId(messenger->GetSessionId()));
    }
    EXPECT_EQ(messenger->SessionStateCount(), 0);  // the session-id request creates no state
}

TEST_F(ServerTest, UnknownRequestLineGetsTheAllOnesAck)
{
    const ParsedReply reply = Exchange({"DELETE /thing HTTP/1.1\r\nHost: x\r\n\r\n"});
    EXPECT_EQ(reply.Header("Content-Type"), "application/octet-stream");
    // Content-Length counts the bytes on the wire, so it is compared with the body before
    // inflating.
    EXPECT_EQ(reply.Header("Content-Length").toInt(), reply.body.size());
    const auto ack = ParseGzip<q4pb::Msg_Ack>(reply.body);
    // 4294967295 is 2^32 - 1, all bits set in the unsigned field. The request had no sequence
    // number to acknowledge.
    EXPECT_EQ(ack.reply_to_sequence_num(), 4294967295u);
    EXPECT_FALSE(ack.success());
    // The error repeats the request line with its line ending, so the expected text ends in CR LF.
    EXPECT_EQ(ack.error_string(), "not implemented yet:DELETE /thing HTTP/1.1\r\n");
}

// One serialized request is sent four ways, differing in segmentation, compression container and
// session header. The handler must see one request each time, whatever way it travelled.
TEST_F(ServerTest, SynchronousRequestsAcrossSegmentsAndContainers)
{
    const QUuid session = QUuid::createUuid();
    q4pb::Message request = Typed(q4pb::Message::MSG_REVIT_PLUGIN);
    const QByteArray raw = QByteArray::fromStdString(request.SerializeAsString());
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        QUuid session;
        bool withSession;
    };
    const QByteArray gzipRequest = PostRequest("/MessageProcessor/Synchronous", session, Deflate(raw));
    // The cut falls five bytes into "SessionId: ", so the first chunk ends in "Sessi". The next 30
    // bytes hold "onId: " and 24 of the id's 42 characters, which splits both the name and the
    // value of the header.
    const int cut = gzipRequest.indexOf("SessionId: ") + 5;
    const Case cases[] = {
        {"one segment, gzip", {gzipRequest}, session, true},
        {"header line split across segments", {gzipRequest.left(cut), gzipRequest.mid(cut, 30), gzipRequest.mid(cut + 30)},
         session, true},
        {"zlib container", {PostRequest("/MessageProcessor/Synchronous", session, Deflate(raw, false))}, session, true},
        {"no session", {PostRequest("/MessageProcessor/Synchronous", Channel::kNoSessionId, Deflate(raw))},
         Channel::kNoSessionId, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler lives through the four cases, so each case is checked by the increase and
        // not by a total.
        const int before = handler.RequestCount();
        // The 150 ms pause keeps the chunks from being joined on the way; without it the split
        // case could arrive as one segment.
        const ParsedReply reply = Exchange(c.chunks, 150);
        const auto message = ParseGzip<q4pb::Message>(reply.body);
        EXPECT_EQ(message.status(), q4pb::Message::STATUS_COMPLETE);
        EXPECT_EQ(GuidHelper::FromProto(message.reply_to_message_id()), GuidHelper::FromProto(request.message_id()));
        // The reply is a message in its own right: it carries a new id and refers to the request
        // only through reply_to_message_id.
        EXPECT_NE(GuidHelper::FromProto(message.message_id()), GuidHelper::FromProto(request.message_id()));
        // Fatal on purpose: LastWithSession() below needs a recorded request.
        ASSERT_EQ(handler.RequestCount(), before + 1);
        EXPECT_EQ(handler.LastWithSession(), c.withSession);
    }
    // Three cases share one session id and the fourth sends none, so four requests leave a single
    // state.
    EXPECT_EQ(messenger->SessionStateCount(), 1);
}

// A body that cannot be used still gets a well-formed gzip reply with STATUS_ERROR, so a client
// can match the failure to its request. The reason is in error_string, and the handler is never
// called.
TEST_F(ServerTest, BadBodiesAreRefusedInsideTheProtocol)
{
    const QUuid session = QUuid::createUuid(), requestId = QUuid::createUuid();
    // The body is never read: the reply names the request by its header.
    const QByteArray head = "POST /MessageProcessor/Synchronous HTTP/1.1\r\nSessionId: " + EncodedId(session) +
                            "\r\nMessageId: " + EncodedId(requestId) + "\r\n";
    struct Case {
        const char* name;
        QByteArray request;
        const char* error;
        // Only the short body has a lower bound. It sends 6 of the 10 bytes announced, and the
        // server cannot know that no more will come until the deadline passes. The other three can
        // be refused with what has already arrived.
        int minMs;  // the reply waits for the request deadline
    } cases[] = {
        {"short body", head + "Content-Length: 10\r\n\r\nabcdef",
         "Payload size mismatch.  Content-Length: 10  size received: 6", 1000},
        {"over the limit", head + "Content-Length: 100000000\r\n\r\n",
         "Content-Length: 100000000 exceeds the limit of 67108864 bytes", 0},
        {"not a number", head + "Content-Length: ten\r\n\r\n", "cannot parse Content-Length: ", 0},
        {"not gzip", head + "Content-Length: 4\r\n\r\nabcd", "corrupt compressed body (zlib -3)", 0},
    };
    // The limit of 67108864 is 64 * 1024 * 1024, so 100000000 is refused on the header alone, with
    // no body sent. "abcd" matches its Content-Length of 4 and so gets past the size check; it
    // fails in decompression, where -3 is zlib's Z_DATA_ERROR.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer clock;
        clock.start();
        const ParsedReply reply = Exchange({c.request});
        EXPECT_GE(clock.elapsed(), c.minMs);
        const auto message = ParseGzip<q4pb::Message>(reply.body);
        EXPECT_EQ(message.type(), q4pb::Message::UNKNOWN);
        EXPECT_EQ(message.status(), q4pb::Message::STATUS_ERROR);
        EXPECT_EQ(message.error_string(), c.error);
        // No body was parsed, so the id can only have come from the MessageId header.
        EXPECT_EQ(GuidHelper::FromProto(message.reply_to_message_id()), requestId);
    }
    EXPECT_EQ(handler.RequestCount(), 0);

    // The same refusal on the bundle path comes as a Msg_Ack and not as a Message, because each
    // path keeps its own reply type even for errors.
    const ParsedReply bundleReply = Exchange(
        {"POST /MessageProcessor/PostMessageBundle HTTP/1.1\r\nSessionId: " + EncodedId(session) +
         "\r\nContent-Length: 100000000\r\n\r\n"});
    const auto ack = ParseGzip<q4pb::Msg_Ack>(bundleReply.body);
    EXPECT_FALSE(ack.success());
    EXPECT_EQ(ack.error_string(), "Content-Length: 100000000 exceeds the limit of 67108864 bytes");
}

// One session posts three bundles and then a farewell. The acknowledgement names the last sequence
// number of the bundle, and the farewell removes the session's state.
TEST_F(ServerTest, PostedBundlesAreAcknowledgedAndTheFarewellEndsTheSession)
{
    const QUuid session = QUuid::createUuid();
    struct Case {
        std::vector<std::pair<q4pb::Message::MessageType, quint32>> messages;
        // The number covers messages the handler never sees: in the second case 8 reaches the
        // handler, 9 is a connection status that does not, and the acknowledgement is still 9. An
        // empty bundle succeeds with 0.
        quint32 acknowledged;
        int handled;
    } cases[] = {
        {{{q4pb::Message::MSG_ACK, 5}, {q4pb::Message::MSG_ACK, 6}, {q4pb::Message::MSG_ACK, 7}}, 7, 3},
        {{{q4pb::Message::MSG_ACK, 8}, {q4pb::Message::MSG_CONNECTION_STATUS, 9}}, 9, 1},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        q4pb::MessageBundle bundle;
        for (const auto& m : c.messages)
            *bundle.add_message() = Typed(m.first, m.second);
        const int before = handler.IncomingCount();
        const ParsedReply reply = Exchange({PostRequest("/MessageProcessor/PostMessageBundle", session, GzipOf(bundle))});
        const auto ack = ParseGzip<q4pb::Msg_Ack>(reply.body);
        EXPECT_TRUE(ack.success());
        EXPECT_EQ(ack.reply_to_sequence_num(), c.acknowledged);
        EXPECT_EQ(handler.IncomingCount() - before, c.handled);
    }
    // Still one state after three posts; the farewell below therefore has exactly this one to
    // remove.
    ASSERT_EQ(messenger->SessionStateCount(), 1);

    q4pb::MessageBundle farewell;
    farewell.set_sender_disconnecting(true);
    Exchange({PostRequest("/MessageProcessor/PostMessageBundle", session, GzipOf(farewell))});
    // The test waits for the removal instead of checking at once, since the reply may reach the
    // client before the state is gone.
    ASSERT_TRUE(WaitUntil([&] { return messenger->SessionStateCount() == 0; }, 3000));
    EXPECT_EQ(messenger->DeadSessionIds(), QList<QUuid>{session});
}

// A poll with nothing queued is held and then answered empty; with messages queued it takes one
// and leaves the rest for later polls.
TEST_F(ServerTest, LongPollsTakeOneMessageOrWaitTheHold)
{
    const QUuid session = QUuid::createUuid();
    const QByteArray poll = HttpRequest("GET /MessageProcessor/NextMessageBundle HTTP/1.1", session);

    QElapsedTimer clock;
    clock.start();
    auto empty = ParseGzip<q4pb::MessageBundle>(Exchange({poll}).body);
    // The 50 ms allow for timer granularity. No upper limit is checked here.
    EXPECT_GE(clock.elapsed(), options.longPollHoldMs - 50);
    EXPECT_EQ(empty.message_size(), 0);
    // An empty answer after the hold must differ from a farewell: the flag would tell the client
    // that the session is over.
    EXPECT_FALSE(empty.sender_disconnecting());

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(messenger->QueueMessageForSession(session, Typed(q4pb::Message::MSG_HEARTBEAT)));
    const auto one = ParseGzip<q4pb::MessageBundle>(Exchange({poll}).body);
    ASSERT_EQ(one.message_size(), 1);
    EXPECT_EQ(one.message(0).sequence_num(), SessionState::kFirstSequenceNum);
    // Three were queued and one was taken, so two remain.
    EXPECT_EQ(messenger->GetSessionState(session)->QueuedCount(), 2);
}

TEST_F(ServerTest, ASessionHoldsOnePollAndItsRemovalAnswersItWithTheNotice)
{
    // The hold is raised to 10 s so that an answer within the limits below cannot be mistaken for
    // one whose hold ran out.
    messenger.reset();
    options.longPollHoldMs = 10000;
    Start();
    const QUuid session = QUuid::createUuid();
    // Two polls of one session (a client that connected twice): the one
    // held before answers, empty, after the superseded-poll hold.
    std::future<QByteArray> polls[2];
    // The tasks capture port and session by reference. That holds because a future from std::async
    // waits for its task when destroyed, and these futures are destroyed before session is.
    for (auto& f : polls)
        f = std::async(std::launch::async, [&] { return RawExchange(quint16(port), {PollRequest(session)}); });
    std::future<QByteArray>* answered = &polls[0];
    std::future<QByteArray>* held = &polls[1];
    // Either poll may reach the server first, so the loop looks at both in turn, 5 ms each. When
    // the one called held finishes, the pointers are swapped; after the loop `answered` is the
    // finished one and `held` the other.
    while (answered->wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        if (held->wait_for(std::chrono::milliseconds(5)) == std::future_status::ready)
            std::swap(answered, held);
    const auto empty = ParseGzip<q4pb::MessageBundle>(ParseReply(answered->get()).body);
    EXPECT_EQ(empty.message_size(), 0);
    EXPECT_FALSE(empty.sender_disconnecting());
    ASSERT_EQ(held->wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);  // inside its hold

    QElapsedTimer clock;
    clock.start();
    // Removing the state must wake the poll waiting on it; otherwise the client would learn of it
    // only when the 10 s hold ends.
    messenger->RemoveSessionState(session);
    const auto bundle = ParseGzip<q4pb::MessageBundle>(ParseReply(held->get()).body);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(bundle.sender_disconnecting());
    ASSERT_EQ(bundle.message_size(), 1);
    const q4pb::Message& notice = bundle.message(0);
    EXPECT_EQ(notice.type(), q4pb::Message::MSG_CONNECTION_STATUS);
    // Nothing was queued before, so the notice takes the session's first number, 1001. It is
    // numbered like any other message.
    EXPECT_EQ(notice.sequence_num(), 1001u);
    EXPECT_EQ(GuidHelper::FromProto(notice.session_id()), session);
    EXPECT_TRUE(notice.msg_connection_status().disconnecting());
}

// A client may end its sending side and go on reading. The server must not take that end of input
// for a client that left, or the held poll would lose its message.
TEST_F(ServerTest, HalfClosedPollsGetTheirMessages)
{
    messenger.reset();
    options.longPollHoldMs = 10000;
    Start();
    const QUuid session = QUuid::createUuid();
    for (quint32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::future<QByteArray> poll = std::async(
            std::launch::async, [&] { return HalfClosedExchange(quint16(port), PollRequest(session)); });
        // This waits for the first round's poll to create the state. In later rounds the state
        // already exists and the condition is true at once, so the pause below gives the poll its
        // time to arrive.
        ASSERT_TRUE(WaitUntil([&] { return messenger->SessionStateCount() == 1; }, 5000));
        poll.wait_for(std::chrono::milliseconds(200));  // the poll is held
        ASSERT_TRUE(messenger->QueueMessageForSession(session, Typed(q4pb::Message::MSG_HEARTBEAT)));
        const auto bundle = ParseGzip<q4pb::MessageBundle>(ParseReply(poll.get()).body);
        ASSERT_EQ(bundle.message_size(), 1);
        // One message per round gives kFirstSequenceNum, then + 1, then + 2: none skipped and none
        // sent twice.
        EXPECT_EQ(bundle.message(0).sequence_num(), SessionState::kFirstSequenceNum + i);
        // Delivery to a half-closed client counts as delivery, so the message does not go back
        // into the queue.
        EXPECT_EQ(messenger->GetSessionState(session)->QueuedCount(), 0);
    }
}

// When the client is completely gone, the message its poll took cannot be delivered. It must
// return to the front of the queue, so that the next poll gets it before anything queued later.
TEST_F(ServerTest, APollWhoseClientClosedFullyGivesItsMessageBack)
{
    // Attached before the server handles any poll, because the test later waits for one of its log
    // lines.
    const auto log = LogCapture::Attach({"KIV_Messaging.SocketServer"});
    messenger.reset();
    options.longPollHoldMs = 10000;
    Start();
    const QUuid session = QUuid::createUuid();
    const int fd = SendAndKeepOpen(quint16(port), PollRequest(session));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitUntil([&] { return messenger->SessionStateCount() == 1; }, 5000));
    ::close(fd);
    // Two messages are queued so that order can be checked: the first is there for the abandoned
    // poll to take, the second must still come after it once the first is back.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(messenger->QueueMessageForSession(session, Typed(q4pb::Message::MSG_HEARTBEAT)));
    // The log line is the signal that the message is back. Polling earlier could overtake its
    // return. The test depends on this wording, so a change to the log text has to be made here as
    // well.
    ASSERT_TRUE(log->WaitFor("given back to sessionId: " + session.toString(QUuid::WithBraces), 5000));
    for (quint32 i = 0; i < 2; ++i) {
        const auto bundle = ParseGzip<q4pb::MessageBundle>(Exchange({PollRequest(session)}).body);
        ASSERT_EQ(bundle.message_size(), 1);
        EXPECT_EQ(bundle.message(0).sequence_num(), SessionState::kFirstSequenceNum + i);
    }
}

// Combines the two cases above: a second poll supersedes the first while the first one's client
// closes and messages arrive. Whichever poll takes a message, the client must receive all eight
// once each and in order.
TEST_F(ServerTest, TwoPollsTheFirstOnesClientClosedDeliverInOrder)
{
    messenger.reset();
    options.longPollHoldMs = 5000;
    Start();
    // The outcome depends on timing between threads, so the sequence is repeated with a new
    // session each round to meet different interleavings.
    constexpr int kRounds = 100, kMessages = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const QUuid session = QUuid::createUuid();
        const int first = SendAndKeepOpen(quint16(port), PollRequest(session));
        ASSERT_GE(first, 0);
        // Waiting for exactly one state works only because each round removes its own at the end;
        // a leftover state would make the count two.
        ASSERT_TRUE(WaitUntil([&] { return messenger->SessionStateCount() == 1; }, 5000));  // the first is in
        const int second = SendAndKeepOpen(quint16(port), PollRequest(session));
        ASSERT_GE(second, 0);
        ::close(first);
        for (int i = 0; i < kMessages; ++i)
            ASSERT_TRUE(messenger->QueueMessageForSession(session, Typed(q4pb::Message::MSG_HEARTBEAT)));
        QList<quint32> received;
        QByteArray reply = ReadUntilClosed(second);
        // The first reply comes from the second connection, later ones from new polls. A poll may
        // return empty, so up to 24 are allowed for 8 messages; the limit keeps a lost message
        // from looping forever.
        for (int polls = 0; polls < 3 * kMessages && received.size() < kMessages; ++polls) {
            const auto bundle = ParseGzip<q4pb::MessageBundle>(ParseReply(reply).body);
            for (const q4pb::Message& m : bundle.message())
                received << m.sequence_num();
            if (received.size() < kMessages)
                reply = RawExchange(quint16(port), {PollRequest(session)});
        }
        QList<quint32> expected;
        for (int i = 0; i < kMessages; ++i)
            expected << SessionState::kFirstSequenceNum + quint32(i);
        // Comparing the lists as a whole catches loss, duplicates and wrong order together.
        ASSERT_EQ(received, expected);
        messenger->RemoveSessionState(session);
    }
}

// Goes through both session tables in order: full with states in use, full with free states, then
// the list of removed ids at its cap. Each stage builds on what the one before left behind.
TEST_F(ServerTest, SessionTablesAreBounded)
{
    const auto log = LogCapture::Attach({"KIV_Messaging.Messenger"});
    QList<QUuid> ids;
    std::vector<std::shared_ptr<SessionState>> held;  // states in use by a request
    for (int i = 0; i < Messenger::kMaxSessionStates; ++i) {
        ids << QUuid::createUuid();
        // Keeping the pointer marks the state as in use, and a state in use is not evicted. With
        // all of them held, a further session finds no place.
        held.push_back(messenger->GetSessionState(ids.last()));
        ASSERT_NE(held.back(), nullptr);
        // The pause after the second state sets the first two clearly apart from the rest in idle
        // time, so the eviction below does not depend on clock resolution.
        if (i == 1)
            QThread::msleep(20);  // the first two are idle longest
    }
    const QUuid extra = QUuid::createUuid();
    // A full table with nothing to evict gives a null state; the two exchanges below show what a
    // client sees in that case.
    EXPECT_EQ(messenger->GetSessionState(extra), nullptr);
    q4pb::Message request = Typed(q4pb::Message::MSG_REVIT_PLUGIN);
    const auto refused = ParseGzip<q4pb::Message>(
        Exchange({PostRequest("/MessageProcessor/Synchronous", extra, GzipOf(request))}).body);
    EXPECT_EQ(refused.error_string(), "Cannot find SessionState");
    EXPECT_EQ(GuidHelper::FromProto(refused.reply_to_message_id()), QUuid());  // the request's header had none
    const auto noState = ParseGzip<q4pb::MessageBundle>(
        Exchange({HttpRequest("GET /MessageProcessor/NextMessageBundle HTTP/1.1", extra)}).body);
    // A poll that gets no state is told that the session is over, so it is not held for a session
    // that does not exist.
    EXPECT_TRUE(noState.sender_disconnecting());

    // Once states are free, a new session takes the place of the one idle
    // longest; a poll makes a state active again.
    held.clear();
    // Queueing, filling a bundle and calling Delivered() do what a poll does. This renews ids[0],
    // the oldest until now, and leaves ids[1] as the one idle longest.
    ASSERT_TRUE(messenger->QueueMessageForSession(ids[0], Typed(q4pb::Message::MSG_HEARTBEAT)));
    q4pb::MessageBundle bundle;
    ASSERT_TRUE(messenger->GetSessionState(ids[0])->FillMessageBundle(bundle));
    messenger->GetSessionState(ids[0])->Delivered();
    ASSERT_NE(messenger->GetSessionState(extra), nullptr);
    // One out and one in: the table stays exactly full.
    EXPECT_EQ(messenger->SessionStateCount(), Messenger::kMaxSessionStates);
    EXPECT_EQ(messenger->DeadSessionIds(), QList<QUuid>{ids[1]});
    EXPECT_EQ(log->Count("session table full; removed the SessionState idle longest"), 1);

    // Removed ids are remembered up to the cap, oldest forgotten first.
    for (int i = 0; i < Messenger::kMaxDeadSessionIds + 10; ++i) {
        // The ids already in the table are removed first, then new ones. Each is looked up
        // beforehand so that a state exists to be removed.
        const QUuid id = i < ids.size() ? ids[i] : QUuid::createUuid();
        messenger->GetSessionState(id);
        messenger->RemoveSessionState(id);
    }
    const QList<QUuid> dead = messenger->DeadSessionIds();
    EXPECT_EQ(dead.size(), Messenger::kMaxDeadSessionIds);
    // ids[0] is the first removed in this loop, and more removals follow than the cap holds, so it
    // is among those forgotten.
    EXPECT_FALSE(dead.contains(ids.first()));

    // A dead id comes back as a fresh state numbering from 1001.
    const QUuid again = dead.last();
    const std::shared_ptr<SessionState> fresh = messenger->GetSessionState(again);
    // Looking up a dead id is logged but not refused: the caller gets a usable state.
    EXPECT_EQ(log->Count("Messenger::GetSessionState() called for dead sessionId:" + again.toString(QUuid::WithBraces)), 1);
    ASSERT_TRUE(fresh->QueueMessage(Typed(q4pb::Message::MSG_HEARTBEAT)));
    bundle.Clear();
    ASSERT_TRUE(fresh->FillMessageBundle(bundle));
    fresh->Delivered();
    EXPECT_EQ(bundle.message(0).sequence_num(), 1001u);
}

// With a limit of 1 s, the idle session is about 1200 ms old at the check, 700 + 500, and goes.
// The active one was polled after 700 ms, so it has been idle for about 500 ms and stays.
TEST_F(ServerTest, IdleSessionsAreReaped)
{
    messenger.reset();
    options.idleLimitSeconds = 1;
    Start();
    const QUuid idle = QUuid::createUuid(), active = QUuid::createUuid();
    messenger->GetSessionState(idle);
    const std::shared_ptr<SessionState> activeState = messenger->GetSessionState(active);
    QThread::msleep(700);
    q4pb::MessageBundle bundle;
    messenger->QueueMessageForSession(active, Typed(q4pb::Message::MSG_HEARTBEAT));
    activeState->FillMessageBundle(bundle);  // a poll: the session is active again
    activeState->Delivered();
    QThread::msleep(500);
    // Called directly, so the test decides the moment of the check.
    messenger->RemoveStaleSessionStates();
    EXPECT_EQ(messenger->SessionStateCount(), 1);
    EXPECT_EQ(messenger->DeadSessionIds(), QList<QUuid>{idle});
}

TEST_F(ServerTest, LinkAndExternalRequestsGetTextReplies)
{
    const ParsedReply link = Exchange({"GET /MODEL_LINK?id=7 HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(link.Header("Content-Type"), "text/plain");
    // The handler gets what follows "/MODEL_LINK" up to and including the line ending, so the
    // protocol version is part of the text.
    EXPECT_EQ(link.body, "link:?id=7 HTTP/1.1\r\n");
    const ParsedReply external = Exchange({"POST /ExternalRequest HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"});
    EXPECT_EQ(external.body, "ext:hello");
    // On this path an unreadable Content-Length closes the connection without a reply, unlike the
    // protocol paths, which answer with an error message.
    EXPECT_TRUE(Exchange({"POST /ExternalRequest HTTP/1.1\r\nContent-Length: x\r\n\r\n"}).statusLine.isEmpty());
}

// Until a header block is complete and within bounds there is no request to answer, so the
// connection is closed in silence.
TEST_F(ServerTest, IncompleteHeadersAreClosedWithoutReply)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(RawExchange(quint16(port), {"POST /MessageProcessor/Synchronous HTTP/1.1\r\nSessionId: "}).isEmpty());
    // The header never ends, so the request deadline closes it. The 1500 ms are slack for a busy
    // machine.
    EXPECT_LT(clock.elapsed(), options.requestDeadlineMs + 1500);
    // The lines total about 1.4 KB, far less than the 20000 bytes tried below, so this case is
    // about the number of header lines and not their size. The request is complete apart from
    // that.
    QByteArray many = "GET /MessageProcessor/SessionId HTTP/1.1\r\n";
    for (int i = 0; i < 100; ++i)
        many += "X-Filler: " + QByteArray::number(i) + "\r\n";
    EXPECT_TRUE(RawExchange(quint16(port), {many + "\r\n"}).isEmpty());
    // The opposite case: a single line that is far too long.
    EXPECT_TRUE(RawExchange(quint16(port), {"GET /" + QByteArray(20000, 'a') + "\r\n\r\n"}).isEmpty());
}

// Sends three kinds of request with the sending side ended right after them. Each must be answered
// in full, five times over because the end of input can arrive at different moments of the
// handling.
TEST_F(ServerTest, HalfClosedRequestsAreAnswered)
{
    const QUuid session = QUuid::createUuid();
    q4pb::Message request = Typed(q4pb::Message::MSG_REVIT_PLUGIN);
    const QByteArray requests[] = {
        HttpRequest("GET /MessageProcessor/SessionId HTTP/1.1", session),
        PostRequest("/MessageProcessor/Synchronous", session, GzipOf(request)),
        PostRequest("/MessageProcessor/PostMessageBundle", session, GzipOf(q4pb::MessageBundle())),
    };
    for (const QByteArray& sent : requests) {
        SCOPED_TRACE(sent.left(sent.indexOf('\r')).constData());
        for (int round = 0; round < 5; ++round) {
            const ParsedReply reply = ParseReply(HalfClosedExchange(quint16(port), sent));
            EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
            // A body cut short by closing too early would differ from its announced length.
            EXPECT_EQ(reply.Header("Content-Length").toInt(), reply.body.size());
            EXPECT_GT(reply.body.size(), 0);
        }
    }
    // Of the three requests only the synchronous one reaches this counter, once in each of five
    // rounds.
    EXPECT_EQ(handler.RequestCount(), 5);
}

// The server with the product's waits (15 s request deadline, 30 s hold).
class ServerWithProductWaits : public ServerTest {
protected:
    // Replaces the base SetUp without calling it, so FastOptions is not applied and only one
    // server is started.
    void SetUp() override
    {
        options = MessengerOptions();
        Start();
    }

    // `count` polls of `session`, each on its own connection, all at once.
    std::vector<std::future<QByteArray>> Polls(const QUuid& session, int count, int timeoutMs)
    {
        std::vector<std::future<QByteArray>> polls;
        for (int i = 0; i < count; ++i)
            polls.push_back(std::async(std::launch::async, [this, session, timeoutMs] {
                return RawExchange(quint16(port), {PollRequest(session)}, 0, timeoutMs);
            }));
        return polls;
    }

    // How many of `polls` have their answer.
    static int Answered(std::vector<std::future<QByteArray>>& polls)
    {
        // A zero wait just asks for the state. The futures must not have been read yet, because
        // get() leaves a future invalid; tests therefore stop counting once they collect the
        // answers.
        int n = 0;
        for (auto& f : polls)
            n += f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        return n;
    }
};

// Stops the server with a request at each stage: header incomplete, body incomplete, poll held.
// Left alone they would last up to the 15 s deadline or the 30 s hold, so a quick stop shows they
// are ended actively.
TEST_F(ServerWithProductWaits, StopServerEndsRequestsInFlight)
{
    const QUuid pollSession = QUuid::createUuid(), bodySession = QUuid::createUuid();
    const QByteArray partial = "POST /MessageProcessor/Synchronous HTTP/1.1\r\nSessionId: " + EncodedId(bodySession) +
                               "\r\nContent-Length: 10\r\n\r\nabcdef";
    // The bytes are copied into the task because it outlives the call that passed them.
    auto send = [this](const QByteArray& bytes) {
        return std::async(std::launch::async, [this, bytes] { return RawExchange(quint16(port), {bytes}, 0, 20000); });
    };
    std::future<QByteArray> bare = send("POST /MessageProcessor/Synchronous HTTP/1.1\r\n");
    std::future<QByteArray> body = send(partial);
    std::future<QByteArray> poll = send(HttpRequest("GET /MessageProcessor/NextMessageBundle HTTP/1.1", pollSession));
    // The poll's session only: a request whose body is missing waits on
    // the server's thread and looks no session up yet.
    ASSERT_TRUE(WaitUntil([&] { return messenger->SessionStateCount() == 1; }, 5000));
    QThread::msleep(300);  // the body and the poll wait

    QElapsedTimer clock;
    clock.start();
    messenger->StopServer();
    const qint64 stopMs = clock.elapsed();
    std::printf("StopServer with three requests in flight: %lld ms\n", static_cast<long long>(stopMs));
    // Well below both product waits, so the stop cannot have waited for either to run out.
    EXPECT_LT(stopMs, 5000);

    EXPECT_TRUE(bare.get().isEmpty());  // no request yet: closed without a reply
    // The stop ends the wait for the body just as the deadline would, and the client gets the same
    // error: 6 of 10 bytes received.
    const auto mismatch = ParseGzip<q4pb::Message>(ParseReply(body.get()).body);
    EXPECT_EQ(mismatch.status(), q4pb::Message::STATUS_ERROR);
    EXPECT_EQ(mismatch.error_string(), "Payload size mismatch.  Content-Length: 10  size received: 6");
    const auto ended = ParseGzip<q4pb::MessageBundle>(ParseReply(poll.get()).body);
    EXPECT_TRUE(ended.sender_disconnecting());
    EXPECT_EQ(handler.RequestCount(), 0);
}

TEST_F(ServerWithProductWaits, IdleConnectionsTakeNoRequestsTurn)
{
    // Holding the sockets in the vector keeps their connections open until the test ends.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 120; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
        ASSERT_TRUE(idle.back()->waitForConnected(5000));
    }
    QThread::msleep(300);  // all accepted
    QElapsedTimer clock;
    clock.start();
    const ParsedReply reply = Exchange({HttpRequest("GET /MessageProcessor/SessionId HTTP/1.1", QUuid::createUuid())});
    const qint64 answerMs = clock.elapsed();
    std::printf("session id behind 120 idle connections: %lld ms\n", static_cast<long long>(answerMs));
    EXPECT_EQ(reply.body, EncodedId(messenger->GetSessionId()));
    EXPECT_LT(answerMs, 5000);  // not behind the idle connections' 15 s deadlines
}

// Clients that send one request and never return leave their states behind. These must give way to
// newcomers, or the table would stay full and a new client could not get a session.
TEST_F(ServerWithProductWaits, OneShotSessionsDoNotLockOutANewClient)
{
    q4pb::Message request = Typed(q4pb::Message::MSG_REVIT_PLUGIN);
    for (int i = 0; i < 40; ++i) {
        const auto reply = ParseGzip<q4pb::Message>(
            Exchange({PostRequest("/MessageProcessor/Synchronous", QUuid::createUuid(), GzipOf(request))}).body);
        ASSERT_EQ(reply.status(), q4pb::Message::STATUS_COMPLETE) << i;
    }
    // Forty different sessions were used, yet the table ends exactly at its limit, so older ones
    // were evicted along the way.
    EXPECT_EQ(messenger->SessionStateCount(), Messenger::kMaxSessionStates);

    // Declared before the client that points to it, so it is destroyed after it.
    RecordingHandler clientHandler;
    MessengerOptions clientOptions = FastOptions();
    clientOptions.replyWaitMs = 20000;
    Messenger client(&clientHandler, nullptr, clientOptions);
    const QUuid serverId = client.Connect(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    ASSERT_EQ(serverId, messenger->GetSessionId());
    q4pb::Message clientRequest = Typed(q4pb::Message::MSG_REVIT_PLUGIN), reply;
    client.SendSynchronousMessage(serverId, clientRequest, reply);
    EXPECT_EQ(reply.status(), q4pb::Message::STATUS_COMPLETE) << reply.error_string();
    // The expected result is the timeout: a poll refused for lack of a state would have been
    // answered with the disconnect flag within that second.
    EXPECT_FALSE(WaitUntil([&] { return !clientHandler.Disconnects().isEmpty(); }, 1000));  // its poll is held
}

// Both connects use the client's one session, so the polls of the second supersede those of the
// first. The client must not take a superseded poll's empty answer for the end of the session.
TEST_F(ServerWithProductWaits, ConnectingTwiceKeepsTheSession)
{
    RecordingHandler clientHandler;
    Messenger client(&clientHandler, nullptr);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const QUuid first = client.Connect(url);
    ASSERT_EQ(first, messenger->GetSessionId());
    ASSERT_EQ(client.Connect(url), first);

    // Five seconds in which nothing may happen; WaitUntil returning false is the success.
    EXPECT_FALSE(WaitUntil([&] { return !clientHandler.Disconnects().isEmpty(); }, 5000));
    q4pb::Message request = Typed(q4pb::Message::MSG_REVIT_PLUGIN), reply;
    client.SendSynchronousMessage(first, request, reply);
    EXPECT_EQ(reply.status(), q4pb::Message::STATUS_COMPLETE);
    EXPECT_EQ(messenger->SessionStateCount(), 1);
    EXPECT_TRUE(messenger->DeadSessionIds().isEmpty());
}

TEST_F(ServerWithProductWaits, StopServerAnswersEveryHeldPollAtOnceWhateverTheQueuesHold)
{
    const QUuid full = QUuid::createUuid();
    ASSERT_NE(messenger->GetSessionState(full), nullptr);
    // This session has no poll to drain it, so its queue is still full when the server stops. The
    // stop must not wait for room in it.
    for (int i = 0; i < SessionState::kCapacity; ++i)
        ASSERT_TRUE(messenger->QueueMessageForSession(full, Typed(q4pb::Message::MSG_HEARTBEAT)));
    std::vector<std::future<QByteArray>> polls;
    // One place is taken by the full session, so these polls fill the table exactly without
    // evicting anything.
    for (int i = 0; i < Messenger::kMaxSessionStates - 1; ++i) {
        const QByteArray poll = HttpRequest("GET /MessageProcessor/NextMessageBundle HTTP/1.1", QUuid::createUuid());
        polls.push_back(std::async(std::launch::async, [this, poll] { return RawExchange(quint16(port), {poll}, 0, 20000); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return messenger->SessionStateCount() == Messenger::kMaxSessionStates; }, 5000));
    QThread::msleep(300);  // every poll is inside its hold

    QElapsedTimer clock;
    clock.start();
    messenger->StopServer();
    const qint64 stopMs = clock.elapsed();
    std::printf("StopServer with a full queue and %zu held polls: %lld ms\n", polls.size(),
                static_cast<long long>(stopMs));
    EXPECT_LT(stopMs, 3000);
    for (auto& poll : polls) {
        const auto bundle = ParseGzip<q4pb::MessageBundle>(ParseReply(poll.get()).body);
        // Each held poll must be told that the session is over, not merely cut off.
        EXPECT_TRUE(bundle.sender_disconnecting());
    }
}

// Connecting twice leaves polls from both connects at the server. A message taken by the wrong one
// could be lost or delivered twice, so the client's list is compared number by number.
TEST_F(ServerWithProductWaits, ConnectingTwiceLosesNoQueuedMessage)
{
    RecordingHandler clientHandler;
    Messenger client(&clientHandler, nullptr);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port));
    ASSERT_EQ(client.Connect(url), messenger->GetSessionId());
    ASSERT_EQ(client.Connect(url), messenger->GetSessionId());
    ASSERT_TRUE(WaitUntil([&] { return messenger->SessionStateCount() == 1; }, 5000));
    constexpr int kMessages = 8;
    for (int i = 0; i < kMessages; ++i) {
        // A condition that is never true makes this a plain delay of one second, which spreads the
        // messages so that the client can poll again between them.
        WaitUntil([] { return false; }, 1000);
        // The server keys its state by the client's session id, so that id names the queue here.
        ASSERT_TRUE(messenger->QueueMessageForSession(client.GetSessionId(), Typed(q4pb::Message::MSG_HEARTBEAT)));
    }
    // The result is not used: if messages are missing, the comparison of the lists shows which
    // ones.
    WaitUntil([&] { return clientHandler.Messages().size() >= kMessages; }, 5000);
    WaitUntil([] { return false; }, 500);  // nothing more arrives
    QList<quint32> received;  // once each, in order
    for (const q4pb::Message& m : clientHandler.Messages())
        received << m.sequence_num();
    QList<quint32> expected;
    for (int i = 0; i < kMessages; ++i)
        expected << SessionState::kFirstSequenceNum + quint32(i);
    EXPECT_EQ(received, expected);
}

TEST_F(ServerWithProductWaits, StalledConnectionsTakeNoRequestsTurn)
{
    const QUuid session = QUuid::createUuid();
    const QByteArray bodiless = "POST /MessageProcessor/Synchronous HTTP/1.1\r\nSessionId: " + EncodedId(session) +
                                "\r\nContent-Length: 100\r\n\r\n";
    const QByteArray sessionIdRequest = HttpRequest("GET /MessageProcessor/SessionId HTTP/1.1", session);
    // Both counts exceed the server's forty threads, so one thread tied up per stalled connection
    // would leave none for the request measured below.
    const struct {
        const char* name;
        int count;
        QByteArray sent;  // then the connection stays open, unread
    } cases[] = {
        {"requests without their bodies", 100, bodiless},
        {"answered clients that never close", 80, sessionIdRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<QTcpSocket>> stalled;
        for (int i = 0; i < c.count; ++i) {
            stalled.push_back(std::make_unique<QTcpSocket>());
            stalled.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
            ASSERT_TRUE(stalled.back()->waitForConnected(5000));
            stalled.back()->write(c.sent);
            ASSERT_TRUE(stalled.back()->waitForBytesWritten(5000));
        }
        QThread::msleep(300);  // all accepted and read
        QElapsedTimer clock;
        clock.start();
        // A 30 s read limit lets a slow answer arrive and be measured, where a shorter one would
        // end as an empty reply.
        const ParsedReply reply = ParseReply(RawExchange(quint16(port), {sessionIdRequest}, 0, 30000));
        const qint64 answerMs = clock.elapsed();
        std::printf("session id behind %d %s: %lld ms\n", c.count, c.name, static_cast<long long>(answerMs));
        EXPECT_EQ(reply.body, EncodedId(messenger->GetSessionId()));
        EXPECT_LT(answerMs, 2000);
        // The stalled ones go before the next case: a body missing at the
        // deadline gets today's error reply.
        stalled.clear();
    }
}

// Requests whose bodies never arrive must create no state, neither while waiting nor when the stop
// refuses them. The same Messenger must then be able to serve again.
TEST_F(ServerWithProductWaits, StopServerLeavesNoSessionStateBehind)
{
    auto partial = [](const QUuid& session) {
        return "POST /MessageProcessor/Synchronous HTTP/1.1\r\nSessionId: " + EncodedId(session) +
               "\r\nContent-Length: 10\r\n\r\nabcdef";
    };
    std::vector<std::future<QByteArray>> arriving;
    for (int i = 0; i < 5; ++i) {
        const QByteArray request = partial(QUuid::createUuid());
        arriving.push_back(std::async(std::launch::async,
                                      [this, request] { return RawExchange(quint16(port), {request}, 0, 20000); }));
    }
    QThread::msleep(300);  // their header blocks are in
    EXPECT_EQ(messenger->SessionStateCount(), 0);
    messenger->StopServer();
    for (auto& f : arriving) {
        const auto reply = ParseGzip<q4pb::Message>(ParseReply(f.get()).body);
        EXPECT_EQ(reply.error_string(), "Payload size mismatch.  Content-Length: 10  size received: 6");
    }
    EXPECT_EQ(messenger->SessionStateCount(), 0);

    // Starting again picks a new port, and Exchange reads the member, so it is updated. The
    // earlier tasks read it too; they have all been collected by now.
    port = messenger->StartServer(0);
    ASSERT_GT(port, 0);
    q4pb::Message request = Typed(q4pb::Message::MSG_REVIT_PLUGIN);
    const auto reply = ParseGzip<q4pb::Message>(
        Exchange({PostRequest("/MessageProcessor/Synchronous", QUuid::createUuid(), GzipOf(request))}).body);
    EXPECT_EQ(reply.status(), q4pb::Message::STATUS_COMPLETE);
    EXPECT_EQ(messenger->SessionStateCount(), 1);
}

// Forty polls would take up the server's forty threads if each were held. As each newer poll
// releases the one before it, 39 are answered and another session still gets through.
TEST_F(ServerWithProductWaits, FortyPollsOnOneSessionHoldOneThread)
{
    const QUuid session = QUuid::createUuid();
    constexpr int kPolls = 40;
    std::vector<std::future<QByteArray>> polls = Polls(session, kPolls, 40000);
    auto answered = [&] { return Answered(polls); };
    // Each poll superseded the one held before, which answered after the
    // superseded-poll hold: one is left.
    ASSERT_TRUE(WaitUntil([&] { return answered() == kPolls - 1; }, 10000));
    QElapsedTimer clock;
    clock.start();
    const ParsedReply id = Exchange({HttpRequest("GET /MessageProcessor/SessionId HTTP/1.1", QUuid::createUuid())});
    const qint64 answerMs = clock.elapsed();
    std::printf("session id beside %d polls on one session: %lld ms\n", kPolls, static_cast<long long>(answerMs));
    EXPECT_EQ(id.body, EncodedId(messenger->GetSessionId()));
    EXPECT_LT(answerMs, 2000);
    EXPECT_EQ(answered(), kPolls - 1);  // the newest is still held

    // A single message is queued and the bundles of the forty polls are searched together: it must
    // turn up once, not also in a superseded poll.
    ASSERT_TRUE(messenger->QueueMessageForSession(session, Typed(q4pb::Message::MSG_HEARTBEAT)));
    QList<quint32> carried;
    for (auto& f : polls) {
        const auto bundle = ParseGzip<q4pb::MessageBundle>(ParseReply(f.get()).body);
        EXPECT_FALSE(bundle.sender_disconnecting());
        for (const q4pb::Message& m : bundle.message())
            carried << m.sequence_num();
    }
    EXPECT_EQ(carried, QList<quint32>{SessionState::kFirstSequenceNum});
}

// With a superseded-poll hold of ten minutes, only the next supersession can release a waiting
// poll. Of 120 polls, 118 are answered; the newest and the one just before it remain.
TEST_F(ServerWithProductWaits, ManyPollsOnOneSessionLeaveOneSupersededPollWaiting)
{
    messenger.reset();
    options.supersededPollHoldMs = 600000;  // past the test: only a newer supersession answers it
    Start();
    const QUuid session = QUuid::createUuid();
    constexpr int kPolls = 120;  // three times the server's threads
    std::vector<std::future<QByteArray>> polls = Polls(session, kPolls, 60000);
    auto answered = [&] { return Answered(polls); };
    // The newest is held and the one it superseded waits; every poll
    // superseded before answered when the next supersession came.
    ASSERT_TRUE(WaitUntil([&] { return answered() == kPolls - 2; }, 30000));
    // Another session's request finds a server thread while the two wait.
    const ParsedReply id = Exchange({HttpRequest("GET /MessageProcessor/SessionId HTTP/1.1", QUuid::createUuid())});
    EXPECT_EQ(id.body, EncodedId(messenger->GetSessionId()));
    EXPECT_EQ(answered(), kPolls - 2);

    messenger->RemoveSessionState(session);
    int ended = 0, carried = 0;
    for (auto& f : polls) {
        const auto bundle = ParseGzip<q4pb::MessageBundle>(ParseReply(f.get()).body);
        // The flag adds one per bundle that ends the session. Both waiting polls get it, but the
        // notice is a message and can be handed out just once.
        ended += bundle.sender_disconnecting();
        carried += bundle.message_size();
    }
    EXPECT_EQ(ended, 2);    // the two that waited, woken by the removal
    EXPECT_EQ(carried, 1);  // the notice, to the newest
}

// Sixteen large bodies are kept in arrival at the same time, so the server has to make progress on
// all of them and not finish one before taking up the next.
TEST_F(ServerWithProductWaits, SixteenBodiesArrivingInterleavedAreAllHandled)
{
    constexpr int kBodies = 16, kChunk = 65536;
    QList<QByteArray> requests;
    for (int i = 0; i < kBodies; ++i)
        requests << PostRequest("/MessageProcessor/Synchronous", QUuid::createUuid(),
                                IncompressibleRequest(4 << 20, quint32(2463534242u + i)));
    // Connected once all are made: the request deadline counts from the
    // accept.
    std::vector<int> fds;
    for (int i = 0; i < kBodies; ++i) {
        fds.push_back(ConnectLoopback(quint16(port)));
        ASSERT_GE(fds.back(), 0);
    }
    // A chunk to each in turn: every body is still arriving until the last
    // round.
    for (int at = 0; at < requests[0].size() + kChunk; at += kChunk)
        for (int i = 0; i < kBodies; ++i) {
            // The outer loop runs one chunk past the length of the first request, because
            // compressed sizes can differ slightly. mid() beyond the end gives an empty array,
            // which the check below skips.
            const QByteArray chunk = requests[i].mid(at, kChunk);
            if (!chunk.isEmpty()) {
                // The descriptor must take the chunk whole; a shorter send would leave a gap in
                // the body, as the next round goes on a full chunk later.
                ASSERT_EQ(::send(fds[size_t(i)], chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL), chunk.size());
            }
        }
    for (int fd : fds) {
        const auto reply = ParseGzip<q4pb::Message>(ParseReply(ReadUntilClosed(fd, 30000)).body);
        EXPECT_EQ(reply.status(), q4pb::Message::STATUS_COMPLETE) << reply.error_string();
    }
    EXPECT_EQ(handler.RequestCount(), kBodies);
}

// The waiting session is the oldest, so by idle time alone it would be evicted first. Its queued
// messages protect it as long as states without any can go instead.
TEST_F(ServerWithProductWaits, OneShotSessionsDoNotEvictQueuedMessages)
{
    const QUuid waiting = QUuid::createUuid();
    ASSERT_NE(messenger->GetSessionState(waiting), nullptr);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(messenger->QueueMessageForSession(waiting, Typed(q4pb::Message::MSG_HEARTBEAT)));
    q4pb::Message request = Typed(q4pb::Message::MSG_REVIT_PLUGIN);
    // Together with the waiting session this is one more than the table holds, so at least one
    // state has to be evicted.
    for (int i = 0; i < Messenger::kMaxSessionStates; ++i) {
        const auto reply = ParseGzip<q4pb::Message>(
            Exchange({PostRequest("/MessageProcessor/Synchronous", QUuid::createUuid(), GzipOf(request))}).body);
        ASSERT_EQ(reply.status(), q4pb::Message::STATUS_COMPLETE) << i;
    }
    const auto bundle = ParseGzip<q4pb::MessageBundle>(
        Exchange({HttpRequest("GET /MessageProcessor/NextMessageBundle HTTP/1.1", waiting)}).body);
    ASSERT_EQ(bundle.message_size(), 1);
    EXPECT_EQ(bundle.message(0).sequence_num(), SessionState::kFirstSequenceNum);
}

// Here each state has something queued, so the preference cannot help and the one idle longest
// goes. It was given two messages, which makes its log line recognisable.
TEST_F(ServerTest, AStateWithQueuedMessagesIsEvictedOnlyWhenNoOtherCanBe)
{
    const auto log = LogCapture::Attach({"KIV_Messaging.Messenger"});
    QList<QUuid> ids;
    for (int i = 0; i < Messenger::kMaxSessionStates; ++i) {
        ids << QUuid::createUuid();
        ASSERT_NE(messenger->GetSessionState(ids.last()), nullptr);
        ASSERT_TRUE(messenger->QueueMessageForSession(ids.last(), Typed(q4pb::Message::MSG_HEARTBEAT)));
        if (i == 0) {
            ASSERT_TRUE(messenger->QueueMessageForSession(ids.last(), Typed(q4pb::Message::MSG_HEARTBEAT)));
            QThread::msleep(20);  // idle longest
        }
    }
    // The states were looked up without keeping the pointers, so none is in use and one can be
    // evicted. With all held, the result would be null, as in SessionTablesAreBounded.
    ASSERT_NE(messenger->GetSessionState(QUuid::createUuid()), nullptr);
    EXPECT_EQ(messenger->DeadSessionIds(), QList<QUuid>{ids[0]});
    EXPECT_EQ(log->Count("2 queued messages dropped"), 1);
}

namespace {

// Counts the messages of posted bundles; keeps none of them.
class CountingHandler : public MessageHandler_Server {
public:
    void HandleIncomingMessage(const q4pb::Message&, const std::shared_ptr<SessionState>&) override { ++incoming; }
    void HandleSynchronousMessage(const q4pb::Message&, q4pb::Message& reply,
                                  const std::shared_ptr<SessionState>&) override
    {
        reply.set_type(q4pb::Message::MSG_REVIT_PLUGIN);
    }
    QByteArray HandleLinkRequest(const QByteArray&) override { return QByteArray(); }
    QByteArray HandleExternalRequest(const QByteArray&) override { return QByteArray(); }
    // Atomic because bundles are handled on several threads while the test reads the count from
    // its own.
    std::atomic<int> incoming{0};
};

// A bundle's body and what reading it takes.
struct BodyFigures {
    // The three figures are the parts a read is charged for: compressed body, decompressed bytes
    // and parsed message. The tests below add them up to size a budget exactly.
    explicit BodyFigures(const q4pb::MessageBundle& bundle)
        : body(GzipOf(bundle)), raw(qint64(bundle.ByteSizeLong()))
    {
        const std::string bytes = bundle.SerializeAsString();
        cost = qint64(*ProtoParse::EstimateParsedBytes(bundle, bytes.data(), bytes.size(), size_t(1) << 40));
    }
    QByteArray body;
    qint64 raw = 0;   // decompressed
    qint64 cost = 0;  // the parse estimate
};

// The server half reading bodies within `budget`.
struct BudgetServer {
    // Initialisation follows the order of declaration: the handler first, as messenger takes its
    // address, and the port last, as it comes from starting messenger. The budget is held by
    // pointer and has to outlive this object.
    explicit BudgetServer(ReadBudget& budget) : messenger(nullptr, &handler, Options(budget)), port(messenger.StartServer(0)) {}
    static MessengerOptions Options(ReadBudget& budget)
    {
        MessengerOptions options = FastOptions();
        // A long deadline keeps slow arrival from becoming a second reason for refusal; the tests
        // expect refusals for lack of room only.
        options.requestDeadlineMs = 30000;
        options.readBudget = &budget;
        return options;
    }
    // Posts `body` on a fresh connection of a new session: its
    // acknowledgement.
    q4pb::Msg_Ack Post(const QByteArray& body) const
    {
        // A new session for each post keeps the posts independent of one another's state.
        return ParseGzip<q4pb::Msg_Ack>(ParseReply(RawExchange(
            quint16(port), {PostRequest("/MessageProcessor/PostMessageBundle", QUuid::createUuid(), body)}, 0, 60000)).body);
    }
    CountingHandler handler;
    Messenger messenger;
    int port;
};

}  // namespace

// Eight bodies that each fit alone compete for room at the same time. If each reader took a part
// and waited for the rest, none could finish; at least one must succeed in every round.
TEST(ServerReadBudget, EveryBurstOfBodiesThatEachFitAloneHasOneRead)
{
    constexpr int kBodies = 8, kRounds = 10;
    const q4pb::MessageBundle bundle = PaddedBundle(60000, 60);
    const BodyFigures figures(bundle);
    // Room for one body whole, with the decompression buffer rounded up to
    // a power of two as it grows, but not for one more decompression
    // buffer beside it: readers that take room part of the way keep each
    // other out.
    qint64 rawRoom = 65536;
    // Doubles until the decompressed size fits: 200000 bytes, for example, would give 262144. This
    // covers a buffer that grows by doubling and ends larger than its content.
    while (rawRoom < figures.raw)
        rawRoom *= 2;
    ReadBudget budget(figures.body.size() + rawRoom + figures.cost + 65536);
    std::printf("bodies of %d bytes, %lld decompressed, %lld parsed; budget %lld\n", figures.body.size(),
                static_cast<long long>(figures.raw), static_cast<long long>(figures.cost),
                static_cast<long long>(budget.Capacity()));
    BudgetServer server(budget);
    ASSERT_GT(server.port, 0);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::future<q4pb::Msg_Ack>> posts;
        for (int i = 0; i < kBodies; ++i)
            posts.push_back(std::async(std::launch::async, [&] { return server.Post(figures.body); }));
        int acknowledged = 0;
        QStringList refusals;
        for (auto& post : posts) {
            const q4pb::Msg_Ack ack = post.get();
            if (ack.success())
                ++acknowledged;
            else
                refusals << QString::fromStdString(ack.error_string());
        }
        std::printf("round %d: %d of %d acknowledged\n", round, acknowledged, kBodies);
        EXPECT_GE(acknowledged, 1) << "round " << round << ": " << refusals.join(QStringLiteral("\n")).toStdString();
        // Refused only for room.
        for (const QString& refusal : refusals)
            EXPECT_TRUE(refusal.startsWith(QStringLiteral("no room in the read budget"))) << refusal.toStdString();
        // The next round may start only when all room has been given back; otherwise it would
        // begin with less than one body needs. It also shows that refused bodies return what they
        // had taken.
        ASSERT_TRUE(WaitUntil([&] { return budget.Held() == 0; }, 10000));
    }
    // A bundle is handled completely or not at all, so the total is a multiple of its message
    // count. A remainder would mean that part of a refused bundle reached the handler.
    EXPECT_EQ(server.handler.incoming.load() % bundle.message_size(), 0);
}

TEST(ServerReadBudget, ABodyIsReadInExactlyTheRoomItTakes)
{
    // The near case, one body at a time: exactly enough room for the body,
    // what it decompresses to and its message reads it, each time; one
    // byte less refuses it, each time.
    const q4pb::MessageBundle bundle = PaddedBundle(20000, 60);
    const BodyFigures figures(bundle);
    for (const qint64 spare : {qint64(0), qint64(-1)}) {
        SCOPED_TRACE(spare);
        // No allowance for a growing buffer here, unlike the burst test: the sum is exact, and a
        // single byte decides between reading and refusing.
        ReadBudget budget(figures.body.size() + figures.raw + figures.cost + spare);
        // A new server for each budget, so its message count starts at zero.
        BudgetServer server(budget);
        ASSERT_GT(server.port, 0);
        for (int i = 0; i < 3; ++i) {
            const q4pb::Msg_Ack ack = server.Post(figures.body);
            EXPECT_EQ(ack.success(), spare == 0) << ack.error_string();
            // The following post needs the whole budget again, so the room must be back first.
            // Repeating the post three times shows that nothing stays behind after a success or a
            // refusal.
            ASSERT_TRUE(WaitUntil([&] { return budget.Held() == 0; }, 10000));
        }
        EXPECT_EQ(server.handler.incoming.load(), spare == 0 ? 3 * bundle.message_size() : 0);
    }
}

TEST(ServerPolls, TwoPollersOfOneSessionMakeABoundedNumberOfAnswers)
{
    // Two clients of one session, each polling again at once after every
    // answer, on a new connection each time. A superseded poll answers
    // only after the superseded-poll hold, so between them they make at
    // most about one answer per hold, however fast the machine: the bound
    // below is twice that, and a loop makes hundreds.
    ServerHandler handler;
    MessengerOptions options = FastOptions();
    // The poll hold is longer than the window, so an empty answer inside the window comes from a
    // supersession and not from a hold that ran out.
    options.longPollHoldMs = 20000;
    options.supersededPollHoldMs = 250;
    Messenger messenger(nullptr, &handler, options);
    const int port = messenger.StartServer(0);
    ASSERT_GT(port, 0);
    const QUuid session = QUuid::createUuid();
    constexpr int kWindowMs = 3000;
    // 3000 / 250 gives 12 holds in the window; twice that plus 4 makes a bound of 28.
    const int bound = 2 * (kWindowMs / options.supersededPollHoldMs) + 4;
    std::atomic<bool> open{true};
    std::atomic<int> answers{0}, polls{0};
    auto poller = [&] {
        while (open.load()) {
            ++polls;
            const auto bundle = ParseGzip<q4pb::MessageBundle>(
                ParseReply(RawExchange(quint16(port), {PollRequest(session)}, 0, 30000)).body);
            // Only empty answers inside the window count. Those forced by the removal at the end,
            // or arriving after the window closed, say nothing about looping.
            if (!bundle.sender_disconnecting() && open.load()) {
                EXPECT_EQ(bundle.message_size(), 0);
                ++answers;
            }
            // Stops a poller once the bound is passed, so that a failing run does not go on
            // opening connections until the window ends.
            if (answers.load() > bound)
                break;  // looping: enough seen
        }
    };
    QElapsedTimer clock;
    clock.start();
    std::future<void> first = std::async(std::launch::async, poller);
    std::future<void> second = std::async(std::launch::async, poller);
    // Normally runs for the full window; it returns early only when the bound has already been
    // broken.
    WaitUntil([&] { return answers.load() > bound; }, kWindowMs);
    // Cleared before the removals, so an answered poller leaves its loop and does not poll again.
    // The removal is repeated because a poll arriving just after one gets a fresh state and would
    // be held there for up to 20 s.
    open = false;
    // The held polls answer now, and so does a poll sent as the window
    // closed.
    while (first.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready ||
           second.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        messenger.RemoveSessionState(session);
    std::printf("two pollers of one session: %d answers to %d polls in %lld ms\n", answers.load(), polls.load(),
                static_cast<long long>(clock.elapsed()));
    EXPECT_LE(answers.load(), bound);
}
