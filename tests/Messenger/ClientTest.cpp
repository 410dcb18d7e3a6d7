// The client half (Messenger, Connection, send and receive threads)
// against a peer written here: raw TCP, hand-written HTTP, zlib directly.

#include "GuidHelper.h"
#include "MessageChannel.h"
#include "Messenger.h"
#include "MessengerTestSupport.h"
#include "ReadBudget.h"
#include "ReceiveThread.h"
#include "SessionState.h"

#include "GenericMessage.pb.h"
#include "Message.pb.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

using namespace KIV_Messaging;
using namespace MessengerTest;

namespace {

// The loggers the client lines checked below are captured from. Lines about unhandled or
// unexpected generic messages go to "KIV_Viewer" instead, so the tests that count those attach a
// second capture.
const QStringList kLoggers{"KIV_Messaging.Messenger", "KIV_Messaging.RPC_Thread/Send", "KIV_Messaging.RPC_Thread/Recv"};

// Undoes the gzip layer, then parses. The partial parse lets a message through that lacks required
// fields, so a test can still look at the fields that did arrive. ParseBundle works the same way.
q4pb::Message ParseMessage(const QByteArray& gzipBody)
{
    q4pb::Message m;
    const QByteArray raw = Inflate(gzipBody);
    m.ParsePartialFromArray(raw.constData(), raw.size());
    return m;
}

q4pb::MessageBundle ParseBundle(const QByteArray& gzipBody)
{
    q4pb::MessageBundle b;
    const QByteArray raw = Inflate(gzipBody);
    b.ParsePartialFromArray(raw.constData(), raw.size());
    return b;
}

// A desktop-like peer. Synchronous requests are answered with a reply to
// their id (after `syncDelayMs(sequence)`); the first poll gets `firstPoll`,
// later polls are held and answered empty; posts are acknowledged.
struct PeerScript {
    // Random for each script, so a test that compares StartClient's result with it knows the id
    // came from this peer's answer.
    QUuid serverId = QUuid::createUuid();
    q4pb::MessageBundle firstPoll;
    bool firstPollGarbage = false;
    // Gets the request's own sequence number, so a test can slow down one request and not the
    // next.
    std::function<int(quint32)> syncDelayMs = [](quint32) { return 0; };
    // The returned bytes become the HTTP body as they are. A function that wants a readable reply
    // has to gzip it itself, which also lets a test send an empty or broken body.
    std::function<QByteArray(const q4pb::Message&)> syncBody;  // overrides the reply body
    // Without this hold the client would get its empty answers at once and poll in a tight loop
    // for as long as a test runs.
    int pollHoldMs = 400;
    int refusedPosts = 0;  // the first posts are refused, for this reason:
    std::string refusal = "no room in the read budget of 8388608 bytes for a body of 9000000 bytes";
};

// Builds the function that RawPeer calls for a request. It shares ownership of the script with the
// test, so the script lives as long as either needs it.
RawPeer::Responder Script(std::shared_ptr<PeerScript> s)
{
    // The counters sit behind shared pointers, so copies of the lambda go on counting together,
    // and they are atomic because requests may be answered on different threads.
    auto polls = std::make_shared<std::atomic<int>>(0);
    auto posts = std::make_shared<std::atomic<int>>(0);
    return [s, polls, posts](const RawRequest& r, RawPeer& peer) -> QByteArray {
        const QByteArray path = r.Path();
        if (path == Channel::kSessionIdPath)
            return HttpReply(EncodedId(s->serverId), "text/plain");
        if (path == Channel::kSynchronousPath) {
            // The request has to be parsed before the hold, because the length of the hold depends
            // on its sequence number.
            const q4pb::Message request = ParseMessage(r.body);
            peer.Hold(s->syncDelayMs(request.sequence_num()));
            if (s->syncBody)
                return HttpReply(s->syncBody(request));
            // The client matches a reply to its waiting caller by reply_to_message_id, so the id
            // is copied from the request. The type and status are what the tests look for in a
            // good answer.
            q4pb::Message reply = Typed(q4pb::Message::MSG_REVIT_PLUGIN);
            *reply.mutable_reply_to_message_id() = request.message_id();
            reply.set_status(q4pb::Message::STATUS_COMPLETE);
            return HttpReply(GzipOf(reply));
        }
        if (path == Channel::kNextMessageBundlePath) {
            // The counter is read before it is raised: the first poll sees 0 and gets the prepared
            // bundle or the garbage, and later ones see 1 or more and fall through to the hold.
            if ((*polls)++ == 0)
                return HttpReply(s->firstPollGarbage ? QByteArray("not a gzip stream") : GzipOf(s->firstPoll));
            peer.Hold(s->pollHoldMs);
            return HttpReply(GzipOf(q4pb::MessageBundle()));
        }
        if (path == Channel::kPostMessageBundlePath) {
            q4pb::Msg_Ack ack;
            const q4pb::MessageBundle b = ParseBundle(r.body);
            // An acknowledgement names the last message of the bundle: numbers 5, 6, 7 give 7. A
            // bundle without messages, such as the farewell, gives 0.
            ack.set_reply_to_sequence_num(b.message_size() ? b.message(b.message_size() - 1).sequence_num() : 0);
            // Counts the farewell too. With refusedPosts at 1 the first post sees 0 < 1 and is
            // refused, and the second sees 1 < 1 and is taken. A taken post leaves success at the
            // field's default.
            if ((*posts)++ < s->refusedPosts) {
                ack.set_success(false);
                ack.set_error_string(s->refusal);
            }
            return HttpReply(GzipOf(ack));
        }
        return QByteArray();
    };
}

// Leaves out the message id, session id and sequence number. SendSynchronousMessage fills them
// into the caller's object, which is why tests can read them from the request after the call.
q4pb::Message Request()
{
    q4pb::Message m;
    m.set_type(q4pb::Message::MSG_REVIT_PLUGIN);
    m.mutable_msg_revit_plugin()->set_subtype(q4pb::Msg_RevitPlugin::IDENTIFIERS_REQUEST);
    return m;
}

}  // namespace

// Takes one client through its whole life (start, two synchronous requests, three posts, teardown)
// and then checks what the peer recorded. The checks on headers and bodies run after the teardown,
// so they cover the farewell as well.
TEST(ClientChannel, HeadersSequenceNumbersBodiesAndTeardown)
{
    auto script = std::make_shared<PeerScript>();
    RawPeer peer(Script(script));
    RecordingHandler handler;
    // Held by pointer so that the test can destroy it at a chosen moment and time the destructor.
    auto messenger = std::make_unique<Messenger>(&handler, nullptr, FastOptions());
    // Taken now because the messenger no longer exists when the headers are compared.
    const QByteArray ownId = EncodedId(messenger->GetSessionId());

    ASSERT_EQ(messenger->StartClient(peer.Url()), script->serverId);
    q4pb::Message requests[2] = {Request(), Request()};
    for (q4pb::Message& request : requests) {
        q4pb::Message reply;
        messenger->SendSynchronousMessage(script->serverId, request, reply);
        EXPECT_EQ(reply.status(), q4pb::Message::STATUS_COMPLETE);
        EXPECT_EQ(GuidHelper::FromProto(reply.reply_to_message_id()), GuidHelper::FromProto(request.message_id()));
    }
    // Synchronous requests are numbered from 1, and so are the posted messages further down: the
    // two channels count separately.
    EXPECT_EQ(requests[0].sequence_num(), 1u);
    EXPECT_EQ(requests[1].sequence_num(), 2u);
    // Three queued messages go out as three bundles of one, one post at a time.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(messenger->PostMessage(script->serverId, Typed(q4pb::Message::MSG_HEARTBEAT)));
    // The three posts must have arrived before the teardown starts; otherwise the destructor could
    // meet messages still in the queue and the count of four posts below would not be certain.
    ASSERT_TRUE(peer.WaitForRequests(Channel::kPostMessageBundlePath, 3, 3000));
    // Two polls are needed because the checks below index polls[0] and polls[1].
    ASSERT_TRUE(peer.WaitForRequests(Channel::kNextMessageBundlePath, 2, 3000));

    QElapsedTimer teardown;
    teardown.start();
    messenger.reset();
    const qint64 teardownMs = teardown.elapsed();
    std::printf("connection teardown: %lld ms\n", static_cast<long long>(teardownMs));
    EXPECT_LT(teardownMs, 2500);  // the farewell is answered at once: no fixed 3 s wait

    for (const RawRequest& r : peer.Requests()) {
        SCOPED_TRACE(r.requestLine.constData());
        EXPECT_EQ(r.Header("User-Agent"), "KIV 1.0");
        EXPECT_EQ(r.Header("SessionId"), ownId);
        // The id is a UUID in braces, percent-encoded: 36 characters for the digits and hyphens,
        // plus three each for %7B and %7D, makes 42.
        EXPECT_EQ(r.Header("SessionId").size(), 42);
        EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(r.Header("Content-Length").toInt(), r.body.size());
        if (r.requestLine.startsWith("GET")) {
            // A GET has no message to name, so it carries the null UUID and an explicit length of
            // 0 rather than leaving the headers out.
            EXPECT_EQ(r.Header("Content-Length"), "0");
            EXPECT_EQ(r.Header("MessageId"), EncodedId(QUuid()));
        } else {
            // Stops here on a shorter body, since the next two lines index its first two bytes.
            // Those bytes, 1f 8b, open a gzip stream.
            ASSERT_GE(r.body.size(), 2);
            EXPECT_EQ(quint8(r.body[0]), 0x1f);
            EXPECT_EQ(quint8(r.body[1]), 0x8b);
        }
        // ClientActivity belongs to polls alone; on other paths the header must be absent or
        // empty.
        if (r.Path() != Channel::kNextMessageBundlePath) {
            EXPECT_TRUE(r.Header("ClientActivity").isEmpty());
        }
    }
    const QList<RawRequest> polls = peer.RequestsTo(Channel::kNextMessageBundlePath);
    EXPECT_EQ(polls[0].Header("ClientActivity"), "true");
    EXPECT_EQ(polls[1].Header("ClientActivity"), "false");
    EXPECT_EQ(polls[0].requestLine, "GET /MessageProcessor/NextMessageBundle HTTP/1.1");

    const QList<RawRequest> syncs = peer.RequestsTo(Channel::kSynchronousPath);
    ASSERT_EQ(syncs.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const q4pb::Message sent = ParseMessage(syncs[i].body);
        EXPECT_EQ(syncs[i].Header("MessageId"), EncodedId(GuidHelper::FromProto(sent.message_id())));
        // The header carries the percent-encoded form and the message the binary one, so the
        // header is decoded before the two are compared.
        EXPECT_EQ(GuidHelper::FromProto(sent.session_id()), QUuid(QByteArray::fromPercentEncoding(ownId)));
        EXPECT_EQ(sent.sequence_num(), quint32(i + 1));
    }
    const QList<RawRequest> posts = peer.RequestsTo(Channel::kPostMessageBundlePath);
    ASSERT_EQ(posts.size(), 4);  // the queued messages, then the farewell
    for (int i = 0; i < 3; ++i) {
        const q4pb::MessageBundle bundle = ParseBundle(posts[i].body);
        ASSERT_EQ(bundle.message_size(), 1);
        EXPECT_EQ(bundle.message(0).sequence_num(), quint32(i + 1));
        EXPECT_EQ(bundle.message(0).type(), q4pb::Message::MSG_HEARTBEAT);
    }
    // The farewell is an ordinary post whose bundle has the disconnecting flag and no messages, so
    // it uses up no sequence number.
    const q4pb::MessageBundle farewell = ParseBundle(posts[3].body);
    EXPECT_TRUE(farewell.sender_disconnecting());
    EXPECT_EQ(farewell.message_size(), 0);
}

// One poll answer carries three types with three destinations: the connection status is logged and
// swallowed, the reconnect goes to the reconnect callback with its URL, and the plugin message
// alone reaches the message handler.
TEST(ClientChannel, PollAnswerIsDispatchedByType)
{
    auto script = std::make_shared<PeerScript>();
    *script->firstPoll.add_message() = Typed(q4pb::Message::MSG_CONNECTION_STATUS, 11);
    q4pb::Message reconnect = Typed(q4pb::Message::MSG_RECONNECT, 12);
    reconnect.mutable_msg_reconnect()->set_reconnect_url("http://127.0.0.1:9999/next");
    *script->firstPoll.add_message() = reconnect;
    *script->firstPoll.add_message() = Typed(q4pb::Message::MSG_REVIT_PLUGIN, 13);

    // Attached before the client exists, so no early line is missed.
    const auto log = LogCapture::Attach(kLoggers);
    RawPeer peer(Script(script));
    RecordingHandler handler;
    {
        Messenger messenger(&handler, nullptr, FastOptions());
        ASSERT_FALSE(messenger.StartClient(peer.Url()).isNull());
        // The plugin message is the last in the bundle, so once it has been handed out the two
        // before it have been dealt with too. The block then ends the messenger before the results
        // are read.
        ASSERT_TRUE(WaitUntil([&] { return !handler.Messages().isEmpty(); }, 3000));
        ASSERT_TRUE(peer.WaitForRequests(Channel::kNextMessageBundlePath, 2, 3000));
    }
    EXPECT_EQ(log->Count("Swallowing a Msg_ConnectionStatus from http://127.0.0.1:"), 1);
    EXPECT_EQ(handler.Reconnects(), QList<QUrl>{QUrl("http://127.0.0.1:9999/next")});
    ASSERT_EQ(handler.Messages().size(), 1);
    EXPECT_EQ(handler.Messages()[0].type(), q4pb::Message::MSG_REVIT_PLUGIN);
}

// Calls the bundle processing directly on the test's own thread, with no peer involved. The
// acknowledgement takes the number of the last message whatever its type, even when the bundle
// holds nothing but acknowledgements, and 0 for an empty bundle.
TEST(ClientChannel, BundleAcknowledgementNamesTheLastSequenceNumber)
{
    RecordingHandler handler;
    Messenger messenger(&handler, nullptr, FastOptions());
    // The thread object is not started here, so nothing is requested from this URL.
    ReceiveThread thread(&messenger, &handler, QUrl("http://127.0.0.1:1"), nullptr);
    struct Case {
        std::vector<std::pair<q4pb::Message::MessageType, quint32>> messages;
        quint32 acknowledged;
    } cases[] = {
        {{{q4pb::Message::MSG_CONNECTION_STATUS, 1}, {q4pb::Message::MSG_RECONNECT, 2}, {q4pb::Message::MSG_REVIT_PLUGIN, 3}}, 3},
        {{{q4pb::Message::MSG_ACK, 5}, {q4pb::Message::MSG_ACK, 6}, {q4pb::Message::MSG_ACK, 7}}, 7},
        {{}, 0},
    };
    for (const Case& c : cases) {
        q4pb::MessageBundle bundle;
        for (const auto& m : c.messages)
            *bundle.add_message() = Typed(m.first, m.second);
        const q4pb::Msg_Ack ack = thread.processIncomingMessageBundle(bundle);
        EXPECT_TRUE(ack.success());
        EXPECT_EQ(ack.reply_to_sequence_num(), c.acknowledged);
    }
}

// A bundle can carry messages and the sender's farewell together. The messages must be handed out
// before the disconnect is reported, and the client must then stop polling.
TEST(ClientChannel, DisconnectingBundleHandsOutItsMessagesFirst)
{
    auto script = std::make_shared<PeerScript>();
    script->firstPoll.set_sender_disconnecting(true);
    *script->firstPoll.add_message() = Typed(q4pb::Message::MSG_REVIT_PLUGIN, 1);
    RawPeer peer(Script(script));
    RecordingHandler handler;
    Messenger messenger(&handler, nullptr, FastOptions());
    ASSERT_FALSE(messenger.StartClient(peer.Url()).isNull());
    // The disconnect is reported while this thread handles events, so the test has to wait in a
    // way that keeps them running.
    ASSERT_TRUE(WaitUntil([&] { return !handler.Disconnects().isEmpty(); }, 5000));
    // One disconnect, and one message had already been delivered when it came. A 0 here would mean
    // that the farewell overtook the message.
    EXPECT_EQ(handler.MessagesAtDisconnect(), QList<int>{1});
    EXPECT_EQ(peer.RequestsTo(Channel::kNextMessageBundlePath).size(), 1);  // no poll after the farewell
    // Without a connection the call returns and leaves the reply untouched. That differs from a
    // failed request, which fills in STATUS_ERROR.
    q4pb::Message request = Request(), reply;
    messenger.SendSynchronousMessage(script->serverId, request, reply);  // the connection is gone
    EXPECT_FALSE(reply.has_status());
}

// The first request times out at 2000 ms while the peer holds its answer until 3000 ms. The second
// starts at about 2000 ms and is answered 1600 ms later, so the late reply arrives about 1000 ms
// into the second wait. It must be dropped by its id, not given to the second caller.
TEST(ClientChannel, LateReplyIsDroppedAndTheNextRequestGetsItsOwn)
{
    MessengerOptions options = FastOptions();
    options.replyWaitMs = 2000;
    auto script = std::make_shared<PeerScript>();
    // The second delay has to stay below the 2000 ms reply wait, and long enough that the late
    // reply lands while the second caller is still waiting.
    script->syncDelayMs = [](quint32 sequence) { return sequence == 1 ? 3000 : 1600; };
    const auto log = LogCapture::Attach(kLoggers);
    RawPeer peer(Script(script));
    RecordingHandler handler;
    Messenger messenger(&handler, nullptr, options);
    ASSERT_EQ(messenger.StartClient(peer.Url()), script->serverId);

    q4pb::Message first = Request(), firstReply;
    messenger.SendSynchronousMessage(script->serverId, first, firstReply);
    EXPECT_EQ(firstReply.status(), q4pb::Message::STATUS_ERROR);
    EXPECT_EQ(firstReply.error_string(), "Timeout after 2000 ms.  Unknown problem with synchronous reply.");

    q4pb::Message second = Request(), secondReply;
    messenger.SendSynchronousMessage(script->serverId, second, secondReply);
    EXPECT_EQ(secondReply.status(), q4pb::Message::STATUS_COMPLETE);
    EXPECT_EQ(GuidHelper::FromProto(secondReply.reply_to_message_id()), GuidHelper::FromProto(second.message_id()));
    EXPECT_EQ(log->Count("pendingSynchronousReplyMap does not contain reply_to_message_id.  (sender timeout?)"), 1);
}

// A reply that names no request, because it is empty or cannot be read, must still end the wait of
// the caller that sent the request, with an error that says what was wrong.
TEST(ClientChannel, EmptyOrUnreadableReplyFailsAtOnce)
{
    struct Case {
        const char* name;
        QByteArray body;
        // Compared as a prefix, since the reported text may go on with details. In the last case
        // the body inflates correctly, but the message inside breaks off, so the error comes from
        // the parser and not from the gzip layer.
        const char* error;
    } cases[] = {
        {"empty", QByteArray(), "Empty reply from server."},
        {"not gzip", QByteArray("plain text"), "Unreadable reply from server: corrupt"},
        {"half a message", Deflate("\x08\x70\x12"), "Unreadable reply from server: body does not parse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<PeerScript>();
        const QByteArray body = c.body;
        script->syncBody = [body](const q4pb::Message&) { return body; };
        RawPeer peer(Script(script));
        RecordingHandler handler;
        MessengerOptions options = FastOptions();
        // Far above the 5000 ms allowed below, so a pass shows that the reply itself ended the
        // wait and not the timeout.
        options.replyWaitMs = 20000;
        Messenger messenger(&handler, nullptr, options);
        ASSERT_EQ(messenger.StartClient(peer.Url()), script->serverId);
        q4pb::Message request = Request(), reply;
        QElapsedTimer clock;
        clock.start();
        messenger.SendSynchronousMessage(script->serverId, request, reply);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(reply.status(), q4pb::Message::STATUS_ERROR);
        EXPECT_TRUE(QString::fromStdString(reply.error_string()).startsWith(QLatin1String(c.error)))
            << reply.error_string();
    }
}

// After an answer it cannot read, the client pauses before the next poll. Without the pause, a
// peer that keeps sending garbage would be polled without a break.
TEST(ClientChannel, UnreadablePollDispatchesNothingAndPollsAgainAfterASecond)
{
    auto script = std::make_shared<PeerScript>();
    script->firstPollGarbage = true;
    RawPeer peer(Script(script));
    RecordingHandler handler;
    {
        Messenger messenger(&handler, nullptr, FastOptions());
        ASSERT_FALSE(messenger.StartClient(peer.Url()).isNull());
        ASSERT_TRUE(peer.WaitForRequests(Channel::kNextMessageBundlePath, 2, 5000));
    }
    const QList<RawRequest> polls = peer.RequestsTo(Channel::kNextMessageBundlePath);
    // The garbage answer is not held by the peer, so the gap between the polls comes from the
    // client. The limit is 900 ms instead of 1000 to leave room for timing differences.
    EXPECT_GE(polls[1].atMs - polls[0].atMs, 900);
    EXPECT_TRUE(handler.Messages().isEmpty());
    EXPECT_TRUE(handler.Disconnects().isEmpty());
}

// The peer answers StartClient and then goes away, so the later request, the poll and a second
// StartClient all meet a closed port. Each reports it in its own way: an error reply, a disconnect
// and a null id.
TEST(ClientChannel, RefusedConnection)
{
    const auto log = LogCapture::Attach(kLoggers);
    RecordingHandler handler;
    Messenger messenger(&handler, nullptr, FastOptions());
    auto script = std::make_shared<PeerScript>();
    auto peer = std::make_unique<RawPeer>(Script(script));
    // Copied while the peer exists, because the URL is used again after it is destroyed.
    const QUrl url = peer->Url();
    ASSERT_EQ(messenger.StartClient(url), script->serverId);
    peer.reset();  // nobody listens on the port any more

    q4pb::Message request = Request(), reply;
    messenger.SendSynchronousMessage(script->serverId, request, reply);
    EXPECT_EQ(reply.status(), q4pb::Message::STATUS_ERROR);
    // 1 is the value of QNetworkReply::ConnectionRefusedError. The client passes on Qt's number,
    // not its text.
    EXPECT_EQ(reply.error_string(), "QNetworkReply error #1");

    // The refused poll stops the client once this thread handles events.
    ASSERT_TRUE(WaitUntil([&] { return !handler.Disconnects().isEmpty(); }, 5000));
    EXPECT_TRUE(messenger.StartClient(url).isNull());
    // Of the two calls to StartClient the first succeeded, so a single line is expected, from the
    // second.
    EXPECT_EQ(log->Count("Connection to server at " + url.toString() + " failed."), 1);
}

namespace {

// Notes the type name as sent and the type of the decoded payload, or "none" if the handler gets a
// null payload. The list belongs to the test and must be alive whenever the handler is called.
struct SeenGeneric : GenericMessageHandler {
    void Handle(const q4pb::Message&, const q4pb::GenericMessage& generic, const google::protobuf::Message* payload) override
    {
        seen->append(QString::fromStdString(generic.type()) + " " +
                     (payload ? QString::fromStdString(payload->GetTypeName()) : QStringLiteral("none")));
    }
    QStringList* seen;
};

// Writes payloads, the last-response mark and errors into one list, so a test can check what
// arrived and in which order with a single comparison.
struct SeenResponse : ResponseHandler {
    void HandleResponse(const google::protobuf::Message* payload, bool last) override
    {
        seen->append(QStringLiteral("response ") + (payload ? QString::fromStdString(payload->GetTypeName()) : "none") +
                     (last ? " last" : ""));
    }
    void HandleError(const QString& text) override { seen->append("error " + text); }
    QStringList* seen;
};

// The GenericMessage travels as serialized bytes inside the outer message. The payload is a
// serialized Msg_Heartbeat whatever `type` says. For a response, is_last_response stays unset,
// which the client takes to mean the last one.
q4pb::Message Generic(const char* type, bool response = false, const QUuid& requestId = QUuid())
{
    q4pb::Message m = Typed(q4pb::Message::MSG_GENERIC);
    q4pb::GenericMessage generic;
    generic.set_type(type);
    generic.set_payload(q4pb::Msg_Heartbeat().SerializeAsString());
    if (response) {
        generic.set_response(true);
        GuidHelper::ToProto(requestId, generic.mutable_request_id());
    }
    m.set_msg_generic(generic.SerializeAsString());
    return m;
}

// Heartbeat generic messages and the responses to `requestId` are noted
// in `seen`.
void ExpectHeartbeatsAndResponses(Messenger& messenger, const QUuid& requestId, QStringList* seen)
{
    auto generic = std::make_unique<SeenGeneric>();
    generic->seen = seen;
    // The messenger takes ownership of both handlers, so their `seen` pointers are set before they
    // are moved.
    messenger.RegisterGenericHandler("com.corvane.kiv.system.Heartbeat", std::move(generic));
    auto response = std::make_unique<SeenResponse>();
    response->seen = seen;
    messenger.ExpectResponses(requestId, std::move(response));
}

}  // namespace

// Four messages in one poll answer: one with a handler, one without, and two responses to the same
// request. The first response counts as the last and ends the request, so the second is logged as
// unexpected.
TEST(ClientChannel, GenericMessagesAreRoutedByTypeAndRequest)
{
    const QUuid requestId = QUuid::createUuid();
    auto script = std::make_shared<PeerScript>();
    for (const q4pb::Message& m :
         {Generic("com.corvane.kiv.system.Heartbeat"), Generic("com.corvane.kiv.auth.AuthLoginRequest"),
          Generic("com.q-vex.kiv.system.Heartbeat", true, requestId),
          Generic("com.q-vex.kiv.system.Heartbeat", true, requestId)})
        *script->firstPoll.add_message() = m;
    const auto viewer = LogCapture::Attach({"KIV_Viewer"});
    RawPeer peer(Script(script));
    RecordingHandler handler;
    QStringList seen;
    testing::internal::CaptureStdout();
    {
        Messenger messenger(&handler, nullptr, FastOptions());
        // Must come before StartClient: the first poll already brings the messages, and without
        // the registrations they would be logged as unhandled or unexpected.
        ExpectHeartbeatsAndResponses(messenger, requestId, &seen);
        ASSERT_FALSE(messenger.StartClient(peer.Url()).isNull());
        // The second poll goes out after the first answer has been processed, so the output and
        // the log are complete when they are read.
        ASSERT_TRUE(peer.WaitForRequests(Channel::kNextMessageBundlePath, 2, 3000));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(seen, (QStringList{"com.corvane.kiv.system.Heartbeat q4pb.Msg_Heartbeat", "response q4pb.Msg_Heartbeat last"}));
    EXPECT_NE(out.find("Received generic: com.corvane.kiv.system.Heartbeat\n"), std::string::npos);
    EXPECT_NE(out.find("Received generic: com.corvane.kiv.auth.AuthLoginRequest\n"), std::string::npos);
    EXPECT_EQ(viewer->Count("Received unhandled message of type com.corvane.kiv.auth.AuthLoginRequest"), 1);
    EXPECT_EQ(viewer->Count("Received unexpected response of type com.q-vex.kiv.system.Heartbeat"), 1);
    // Generic messages, even those without a handler, do not fall through to the ordinary message
    // handler.
    EXPECT_TRUE(handler.Messages().isEmpty());
}

// Calls handleGenericMessage directly with a chosen limit on the memory for decoding. The
// unhandled case has the same small room of 1000 bytes as the dropped ones but expects no drop
// line, which shows that the payload is not decoded when nobody wants it.
TEST(ClientChannel, GenericPayloadsAreDecodedOnlyForAHandlerAndWithinTheirRoom)
{
    // A payload of 2,000 empty groups: 4,000 bytes on the wire, far more
    // in memory once decoded.
    q4pb::GenericMessage bulky;
    bulky.set_payload(QByteArray("\x2b\x2c", 2).repeated(2000).toStdString());
    const QUuid requestId = QUuid::createUuid();
    struct Case {
        const char* name;
        const char* type;
        bool response;
        // The limit in bytes for the decoded payload. 1 << 20 is 1,048,576, ample for this one;
        // 1000 is less than even the 4,000 bytes on the wire.
        size_t room;
        QStringList seen;
        int dropLines;
    } cases[] = {
        {"handled, within its room", "com.corvane.kiv.system.Heartbeat", false, size_t(1) << 20,
         {"com.corvane.kiv.system.Heartbeat q4pb.Msg_Heartbeat"}, 0},
        {"handled, past its room", "com.corvane.kiv.system.Heartbeat", false, 1000, {}, 1},
        {"no handler: never decoded", "com.corvane.kiv.system.Diagnostic", false, 1000, {}, 0},
        {"a response past its room ends the request", "com.corvane.kiv.system.Heartbeat", true, 1000,
         {"error handleGenericMessage() dropped a generic message of type com.corvane.kiv.system.Heartbeat: its "
          "payload would take more than 1000 bytes to decode"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = LogCapture::Attach(kLoggers);
        // Neither a client nor a server handler is needed, because routing goes through the
        // registered handlers alone.
        Messenger messenger(nullptr, nullptr, FastOptions());
        QStringList seen;
        ExpectHeartbeatsAndResponses(messenger, requestId, &seen);
        q4pb::GenericMessage sent = bulky;
        sent.set_type(c.type);
        if (c.response) {
            sent.set_response(true);
            // Says outright that more responses follow. An unset flag would end the request by
            // itself, and the check after the drop could not show that the error ended it.
            sent.set_is_last_response(false);
            GuidHelper::ToProto(requestId, sent.mutable_request_id());
        }
        messenger.handleGenericMessage(Typed(q4pb::Message::MSG_GENERIC), sent, c.room);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(log->Count("dropped a generic message of type " + QLatin1String(c.type)), c.dropLines);
        if (c.response) {
            // The request is over: a later response is unexpected.
            const auto viewer = LogCapture::Attach({"KIV_Viewer"});
            // Given ample room this time, so the size limit cannot be the reason the response is
            // turned away.
            messenger.handleGenericMessage(Typed(q4pb::Message::MSG_GENERIC), sent, size_t(1) << 20);
            EXPECT_EQ(viewer->Count("Received unexpected response of type"), 1);
        }
    }
}

// Stopping with a different port must leave the connection working; stopping with the same host
// and port must end it, even though scheme and path differ. A synchronous request after each call
// shows which of the two happened.
TEST(ClientChannel, StopClientMatchesHostAndPortOnly)
{
    auto script = std::make_shared<PeerScript>();
    RawPeer peer(Script(script));
    RecordingHandler handler;
    Messenger messenger(&handler, nullptr, FastOptions());
    ASSERT_EQ(messenger.StartClient(peer.Url()), script->serverId);

    QUrl otherPort = peer.Url();
    // Picks a port that is certain to differ from the peer's: 1, or 2 if the peer has 1.
    otherPort.setPort(peer.Port() == 1 ? 2 : 1);
    messenger.StopClient(otherPort);
    q4pb::Message request = Request(), reply;
    messenger.SendSynchronousMessage(script->serverId, request, reply);
    EXPECT_EQ(reply.status(), q4pb::Message::STATUS_COMPLETE);

    QUrl otherPathAndScheme = peer.Url();
    otherPathAndScheme.setScheme("https");
    otherPathAndScheme.setPath("/elsewhere");
    messenger.StopClient(otherPathAndScheme);
    // The previous answer left a status in the reply. A send without a connection does not touch
    // the reply, so the old status would otherwise still be there for the check below.
    reply.Clear();
    messenger.SendSynchronousMessage(script->serverId, request, reply);
    EXPECT_FALSE(reply.has_status());  // no connection any more
}

namespace {

// A server half that answers nothing itself: the tests below fill its
// session table so that its requests fail.
class SilentServerHandler : public MessageHandler_Server {
public:
    void HandleIncomingMessage(const q4pb::Message&, const std::shared_ptr<SessionState>&) override {}
    // Would answer STATUS_COMPLETE, so a request that got past the full session table would show
    // up as a wrong status in the test.
    void HandleSynchronousMessage(const q4pb::Message&, q4pb::Message& reply, const std::shared_ptr<SessionState>&) override
    {
        reply.set_type(q4pb::Message::MSG_REVIT_PLUGIN);
        reply.set_status(q4pb::Message::STATUS_COMPLETE);
    }
    QByteArray HandleLinkRequest(const QByteArray&) override { return QByteArray(); }
    QByteArray HandleExternalRequest(const QByteArray&) override { return QByteArray(); }
};

}  // namespace

TEST(ClientChannel, ErrorRepliesReachTheWaitingCaller)
{
    // The library's own server with its session table full of states in use,
    // and a peer that answers with an error of its own; neither names the
    // request in reply_to_message_id.
    SilentServerHandler serverHandler;
    Messenger server(nullptr, &serverHandler, FastOptions());
    // Port 0 lets the system choose a free one; the return value is the port actually in use.
    const int port = server.StartServer(0);
    ASSERT_GT(port, 0);
    // Holding the pointers keeps the states in use. With kMaxSessionStates of them taken, the
    // client's own session finds no place and its request is refused.
    std::vector<std::shared_ptr<SessionState>> held;
    for (int i = 0; i < Messenger::kMaxSessionStates; ++i)
        held.push_back(server.GetSessionState(QUuid::createUuid()));

    auto script = std::make_shared<PeerScript>();
    script->syncBody = [](const q4pb::Message&) {
        q4pb::Message refusal = Typed(q4pb::Message::MSG_REVIT_PLUGIN);
        refusal.set_status(q4pb::Message::STATUS_ERROR);
        // reply_to_message_id is left unset on purpose: the client has to find the waiting caller
        // through the request that this answer belongs to.
        refusal.set_error_string("The desktop refuses.");
        return GzipOf(refusal);
    };
    RawPeer peer(Script(script));

    const struct Case {
        const char* name;
        QUrl url;
        const char* error;
    } cases[] = {
        {"own server", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), "Cannot find SessionState"},
        {"peer", peer.Url(), "The desktop refuses."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler handler;
        Messenger messenger(&handler, nullptr);  // the product's 180 s reply wait
        // Succeeds even against the full server, since asking for the session id needs no session
        // state. The failure comes with the request that follows.
        const QUuid serverId = messenger.StartClient(c.url);
        ASSERT_FALSE(serverId.isNull());
        q4pb::Message request = Request(), reply;
        QElapsedTimer clock;
        clock.start();
        messenger.SendSynchronousMessage(serverId, request, reply);
        const qint64 answerMs = clock.elapsed();
        std::printf("%s: error reply after %lld ms\n", c.name, static_cast<long long>(answerMs));
        EXPECT_LT(answerMs, 10000);  // the reply itself, not the reply wait
        EXPECT_EQ(reply.status(), q4pb::Message::STATUS_ERROR);
        EXPECT_EQ(reply.error_string(), c.error);
    }
}

namespace {

// A generic message of the heartbeat type with `payload` bytes.
q4pb::Message GenericHeartbeat(const std::string& payload = std::string())
{
    q4pb::GenericMessage generic;
    generic.set_type("com.corvane.kiv.system.Heartbeat");
    generic.set_payload(payload);
    q4pb::Message message = Typed(q4pb::Message::MSG_GENERIC);
    message.set_msg_generic(generic.SerializeAsString());
    return message;
}

// The way the client's log names a generic message: the outer type, then the inner type in
// brackets. When the inner type cannot be read, the outer name stands alone.
const QString kGenericHeartbeat = QStringLiteral("MSG_GENERIC (com.corvane.kiv.system.Heartbeat)");

// The lines of `level` that contain `text`.
int LinesOf(const LogCapture& log, const char* level, const QString& text)
{
    // Compares the level as well as the text, because the line for a retry (WARN) and the line for
    // a drop (ERROR) begin with the same words.
    int n = 0;
    for (const LogCapture::Line& line : log.Lines())
        n += line.level == level && line.message.contains(text);
    return n;
}

}  // namespace

// The reason in the acknowledgement decides what follows. A lack of room may pass, so the bundle
// is posted a second time; other refusals drop it at once. With one refusal for room there are two
// posts, one WARN and no ERROR; with two there are two posts, one WARN and one ERROR.
TEST(ClientChannel, APostRefusedForRoomIsPostedOnceMoreAndNoRefusalIsSilent)
{
    const std::string room = "no room in the read budget of 8388608 bytes for a body of 9000000 bytes";
    const std::string tooLarge = "Content-Length: 70000000 exceeds the limit of 67108864 bytes";
    const std::string unparsed = "body does not parse as q4pb.MessageBundle";
    q4pb::Message untyped = Typed(q4pb::Message::MSG_GENERIC);  // a generic payload whose type cannot be read
    untyped.set_msg_generic(std::string("\xff\xff", 2));
    const struct Case {
        const char* name;
        int refused;
        std::string refusal;
        q4pb::Message message;
        QString types;  // as the log lines name them
        int posts;
        int errors;  // lines that report the bundle dropped
    } cases[] = {
        {"for room, taken the second time", 1, room, GenericHeartbeat(), kGenericHeartbeat, 2, 0},
        {"for room twice", 2, room, GenericHeartbeat(), kGenericHeartbeat, 2, 1},
        // Refusals that cannot change: dropped after the first post.
        {"over the size limit", 1, tooLarge, GenericHeartbeat(), kGenericHeartbeat, 1, 1},
        {"not parsed", 1, unparsed, untyped, QStringLiteral("MSG_GENERIC"), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<PeerScript>();
        script->refusedPosts = c.refused;
        script->refusal = c.refusal;
        RawPeer peer(Script(script));
        const auto log = LogCapture::Attach(kLoggers);
        RecordingHandler handler;
        Messenger messenger(&handler, nullptr, FastOptions());
        ASSERT_FALSE(messenger.StartClient(peer.Url()).isNull());
        ASSERT_TRUE(messenger.PostMessage(script->serverId, c.message));
        ASSERT_TRUE(peer.WaitForRequests(Channel::kPostMessageBundlePath, c.posts, 5000));
        // Waits for the line that ends the case: the drop if one is expected, otherwise the
        // announcement of the second post.
        ASSERT_TRUE(log->WaitFor(c.errors ? QStringLiteral("its messages are dropped")
                                          : QStringLiteral("it is posted once more"),
                                 5000));
        // The condition is never true, so this waits out the full 600 ms. A surplus post would
        // arrive in that time and break the count below.
        WaitUntil([] { return false; }, 600);  // no further post follows
        const QList<RawRequest> posts = peer.RequestsTo(Channel::kPostMessageBundlePath);
        ASSERT_EQ(posts.size(), c.posts);
        // The same bundle again: the same message, id and sequence number.
        const q4pb::MessageBundle first = ParseBundle(posts[0].body), last = ParseBundle(posts.back().body);
        ASSERT_EQ(first.message_size(), 1);
        // Comparing the serialized bytes covers the message id and sequence number, so a retry
        // that numbered the message anew would fail here.
        EXPECT_EQ(first.SerializeAsString(), last.SerializeAsString());
        EXPECT_EQ(first.message(0).type(), q4pb::Message::MSG_GENERIC);
        const QString refused = QStringLiteral("refused a posted bundle of ") + c.types + QStringLiteral(" (") +
                                QString::fromStdString(c.refusal) + QStringLiteral(")");
        // Every post after the first was announced by one WARN line, hence posts - 1: one line for
        // two posts, none for a single post.
        EXPECT_EQ(LinesOf(*log, "WARN", refused + QStringLiteral("; it is posted once more")), c.posts - 1);
        EXPECT_EQ(LinesOf(*log, "ERROR",
                          refused + (c.posts > 1 ? QStringLiteral(" again") : QString()) +
                              QStringLiteral(": its messages are dropped")),
                  c.errors);
    }
}

TEST(ClientChannel, APostToAServerWhoseBudgetIsFullIsReported)
{
    // The library's own server, its read budget taken whole: a 2 MB
    // message posted to it is refused for room twice, and each refusal is
    // logged with the message's type.
    ReadBudget budget(qint64(8) << 20);
    ReadHold full(budget, budget.Capacity());
    // Takes the whole capacity and keeps it for the rest of the test, so the second post finds no
    // more room than the first. The budget and the hold are declared before the server and
    // therefore outlive it.
    ASSERT_TRUE(full.Take(budget.Capacity()));
    SilentServerHandler serverHandler;
    MessengerOptions serverOptions = FastOptions();
    serverOptions.readBudget = &budget;
    Messenger server(nullptr, &serverHandler, serverOptions);
    const int port = server.StartServer(0);
    ASSERT_GT(port, 0);

    const auto log = LogCapture::Attach(kLoggers);
    RecordingHandler handler;
    Messenger messenger(&handler, nullptr, FastOptions());
    const QUuid serverId = messenger.StartClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    ASSERT_EQ(serverId, server.GetSessionId());
    // Filled with pseudo-random bytes because the client gzips what it posts: 2,097,152 zeros
    // would shrink to a few kilobytes, while these stay close to 2 MB. The fixed start value gives
    // the same payload in every run; it must not be 0, since the shifts and XORs would then
    // produce nothing but zeros.
    std::string payload(size_t(2) << 20, '\0');
    quint32 x = 2463534242u;
    for (char& ch : payload) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        ch = char(x);
    }
    ASSERT_TRUE(messenger.PostMessage(serverId, GenericHeartbeat(payload)));
    // The drop is logged after the second refusal, so by then the WARN line for the first is there
    // as well.
    ASSERT_TRUE(log->WaitFor(QStringLiteral("its messages are dropped"), 10000));
    EXPECT_EQ(LinesOf(*log, "WARN", QStringLiteral("refused a posted bundle of ") + kGenericHeartbeat +
                                        QStringLiteral(" (no room in the read budget of 8388608 bytes")),
              1);
    EXPECT_EQ(LinesOf(*log, "ERROR", kGenericHeartbeat), 1);
}
