// The wire format both halves share: ids in headers, gzip bodies, reply
// framing, the message-type names and the network error texts.

#include "Connection.h"
#include "GuidHelper.h"
#include "MessageChannel.h"
#include "MessageTypes.h"
#include "Messenger.h"
#include "MessengerTestSupport.h"
#include "NetworkErrors.h"
#include "ReadBudget.h"
#include "RPC_Thread.h"
#include "SendThread.h"

#include "GenericMessage.pb.h"
#include "Message.pb.h"

#include <gtest/gtest.h>

#include <QNetworkReply>
#include <QThread>

#include <thread>

using namespace KIV_Messaging;
using namespace MessengerTest;

TEST(ChannelIds, TravelAs42PercentEncodedCharacters)
{
    // A braced UUID string has 38 characters: 32 hex digits, 4 hyphens and 2 braces.
    // Percent-encoding turns each brace into three characters, so the header value is 36 + 6 = 42
    // long.
    const QUuid id = QUuid::createUuid();
    const QByteArray encoded = Channel::EncodeId(id);
    EXPECT_EQ(encoded.size(), 42);
    EXPECT_EQ(encoded, EncodedId(id));
    EXPECT_EQ(Channel::EncodeId(QUuid()), "%7B00000000-0000-0000-0000-000000000000%7D");
    EXPECT_EQ(Channel::DecodeId(encoded), id);
    // Decoding accepts a trailing line break and plain, unencoded braces.
    EXPECT_EQ(Channel::DecodeId(encoded + "\r\n"), id);
    EXPECT_EQ(Channel::DecodeId(id.toString(QUuid::WithBraces).toLatin1()), id);
    // The braces are required even though the digits alone would identify the id. Input that does
    // not decode gives a null id, so callers test isNull() to detect failure.
    for (const QByteArray& bad : {QByteArray(), QByteArray("garbage"), id.toString(QUuid::WithoutBraces).toLatin1(),
                                  QByteArray("%7Bzz%7D")})
        EXPECT_TRUE(Channel::DecodeId(bad).isNull()) << bad.constData();
    // The id for "no session" is all f, not null, so it stays distinct from the null id that a
    // failed decode returns.
    EXPECT_EQ(Channel::EncodeId(Channel::kNoSessionId), "%7Bffffffff-ffff-ffff-ffff-ffffffffffff%7D");
}

TEST(ChannelBodies, RoundTripThroughIndependentZlib)
{
    q4pb::Message message;
    message.set_type(q4pb::Message::MSG_REVIT_PLUGIN);
    GuidHelper::ToProto(QUuid::createUuid(), message.mutable_message_id());
    message.set_sequence_num(7);
    message.mutable_msg_revit_plugin()->set_subtype(q4pb::Msg_RevitPlugin::CACHE_PATH_REQUEST);

    QByteArray body;
    ASSERT_TRUE(Channel::WriteBody(message, body));
    ASSERT_GE(body.size(), 2);
    EXPECT_EQ(quint8(body[0]), 0x1f);  // gzip container
    EXPECT_EQ(quint8(body[1]), 0x8b);
    // Inflating with the test's own helper instead of ReadBody keeps an error shared by WriteBody
    // and ReadBody from cancelling itself out.
    EXPECT_EQ(Inflate(body).toStdString(), message.SerializeAsString());

    // Both container kinds are read: gzip and zlib.
    for (bool gzip : {true, false}) {
        q4pb::Message read;
        ASSERT_TRUE(Channel::ReadBody(Deflate(QByteArray::fromStdString(message.SerializeAsString()), gzip), read));
        EXPECT_EQ(read.SerializeAsString(), message.SerializeAsString());
    }
}

// A bundle without messages serializes to zero bytes, yet ReadBody refuses a zero-length body. The
// compressed container around nothing is what lets a reader tell "no messages" from "no body".
TEST(ChannelBodies, EmptyBundleHasANonEmptyContainer)
{
    q4pb::MessageBundle empty;
    QByteArray body;
    ASSERT_TRUE(Channel::WriteBody(empty, body));
    EXPECT_GT(body.size(), 0);
    EXPECT_EQ(Inflate(body), QByteArray());
    q4pb::MessageBundle read;
    EXPECT_TRUE(Channel::ReadBody(body, read));
}

TEST(ChannelBodies, BadBodiesFailCleanly)
{
    q4pb::Message message;
    message.set_type(q4pb::Message::MSG_ACK);
    GuidHelper::ToProto(QUuid::createUuid(), message.mutable_message_id());
    QByteArray good;
    Channel::WriteBody(message, good);

    // 80 MiB of zeros compress to about 80 KiB: a bomb past the limit.
    const QByteArray bomb = Deflate(QByteArray(80 << 20, '\0'));
    // The compressed size stays under 1 MiB, so the refusal below can only come from counting
    // bytes as they are inflated, not from the size of what was received.
    ASSERT_LT(bomb.size(), 1 << 20);

    q4pb::Message incomplete;  // no message_id: a required field missing
    incomplete.set_type(q4pb::Message::MSG_ACK);

    // Each row fails at a different stage. Cutting 6 bytes leaves 2 of the 8-byte gzip trailer, so
    // all the data is there but its checksum and length are not. The incomplete message inflates
    // and is well-formed, but protobuf refuses to parse a message without a required field. Four
    // 0xff bytes are a varint whose continuation bit is still set when the input ends.
    struct Case {
        const char* name;
        QByteArray body;
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(), "empty body"},
        {"not compressed", QByteArray::fromStdString(message.SerializeAsString()), "corrupt"},
        {"truncated", good.left(good.size() - 6), "truncated"},
        {"bomb", bomb, "decompressed body larger than"},
        {"incomplete message", GzipOf(incomplete), "does not parse"},
        {"garbage inside", Deflate("\xff\xff\xff\xff"), "does not parse"},
    };
    for (const Case& c : cases) {
        q4pb::Message read;
        QString error;
        EXPECT_FALSE(Channel::ReadBody(c.body, read, &error)) << c.name;
        // The reason is matched as a substring, so the texts may carry further detail, such as the
        // limit, without breaking this check.
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.name << ": " << error.toStdString();
    }
}

TEST(ChannelBodies, BundlesAreReadWholeWithinTheMemoryBudget)
{
    q4pb::MessageBundle many;
    for (int i = 0; i < 1000; ++i)
        *many.add_message() = Typed(q4pb::Message::MSG_HEARTBEAT, quint32(i + 1));
    // Two limits apply one after the other: 67108864 bytes (64 MiB) for the inflated body and
    // 268435456 bytes (256 MiB) for the parsed objects. Two million minimal messages pass the
    // first but not the second, which leaves only about 134 bytes of memory for each message.
    struct Case {
        const char* name;
        QByteArray body;
        int messages;       // read; -1: refused
        const char* reason;
    } cases[] = {
        {"a thousand messages", GzipOf(many), 1000, ""},
        {"one message filling the limit", BundleFillingTheLimit(false), 1, ""},
        {"a second message past the limit", BundleFillingTheLimit(true), -1, "decompressed body larger than 67108864"},
        {"2,000,000 minimal messages", BundleOfMinimalMessages(2000000), -1,
         "body would take more than 268435456 bytes to read as q4pb.MessageBundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        q4pb::MessageBundle read;
        QString error;
        EXPECT_EQ(Channel::ReadBody(c.body, read, &error), c.messages >= 0) << error.toStdString();
        // A refused bundle must come back with no messages at all, so -1 becomes an expected size
        // of 0; a partly read bundle would fail here.
        EXPECT_EQ(read.message_size(), qMax(c.messages, 0));
        // Rows that succeed have an empty reason, which every string contains, so this line checks
        // the text of refusals only.
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        if (c.messages > 0) {
            EXPECT_EQ(read.message(0).sequence_num(), 1u);
        }
    }
}

TEST(ChannelReplies, AreFramedWithLengthAndClose)
{
    // Content-Length counts the body alone, 3 for "abc", and starts after the blank line that ends
    // the headers.
    EXPECT_EQ(Channel::FrameReply(Channel::kTextPlain, "abc"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
}

TEST(MessageTypeNames, ThirtyNamesOfWhichTwentyTwoDecode)
{
    const QStringList names = MessageTypes::AllNames();
    ASSERT_EQ(names.size(), 30);
    EXPECT_EQ(names.first(), "com.corvane.kiv.auth.LoginRequest");
    EXPECT_EQ(names.last(), "com.q-vex.kiv.unknown.Unknown");

    // Constructing a Messenger registers the payload types, so it has to happen before the
    // registry is read.
    Messenger first(nullptr, nullptr);
    QStringList registered = MessageTypeRegistry::RegisteredNames();
    registered.sort();
    QStringList expected;
    // The 8 names containing ".auth.Auth" are listed by AllNames but have no registered class,
    // which leaves 30 - 8 = 22.
    for (const QString& n : names)
        if (!n.contains(QLatin1String(".auth.Auth")))
            expected << n;
    expected.sort();
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(registered.size(), 22);

    // The class comes from the registry entry and cannot be worked out from the type name: the
    // Unknown type decodes as Msg_EditUserAccount. A name that is listed but not registered gives
    // null, just like a name that is not listed.
    struct Case {
        const char* type;
        const char* decodedClass;  // null: no payload
    } cases[] = {
        {"com.corvane.kiv.system.Heartbeat", "q4pb.Msg_Heartbeat"},
        {"com.q-vex.kiv.unknown.Unknown", "q4pb.Msg_EditUserAccount"},
        {"com.q-vex.kiv.auth.Reconnect", "q4pb.Msg_Reconnect"},
        {"com.corvane.kiv.system.Status", "q4pb.Msg_ConnectionStatus"},
        {"com.corvane.kiv.auth.AuthLoginRequest", nullptr},
        {"com.corvane.kiv.auth.AuthRequest", nullptr},
        {"org.example.Other", nullptr},
    };
    q4pb::Msg_Reconnect reconnect;
    reconnect.set_reconnect_url("http://127.0.0.1:9/");
    for (const Case& c : cases) {
        q4pb::GenericMessage generic;
        generic.set_type(c.type);
        // Every row carries the same reconnect bytes, because only the class chosen by the type
        // name is checked, not the field values.
        generic.set_payload(reconnect.SerializeAsString());
        const std::unique_ptr<google::protobuf::Message> decoded = Messenger::DecodeGenericPayload(generic);
        if (!c.decodedClass) {
            EXPECT_EQ(decoded, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(decoded, nullptr) << c.type;
        EXPECT_EQ(decoded->GetTypeName(), c.decodedClass);
    }

    // A second endpoint registers the same names again; the newest
    // prototype serves and the names stay 22.
    auto* replacement = new q4pb::Msg_Heartbeat;
    Messenger::RegisterMessageType("com.corvane.kiv.system.Heartbeat", replacement);
    Messenger second(nullptr, nullptr);
    EXPECT_EQ(MessageTypeRegistry::RegisteredNames().size(), 22);
    EXPECT_EQ(MessageTypeRegistry::ClassOf("com.corvane.kiv.system.Heartbeat"), "q4pb.Msg_Heartbeat");
}

TEST(NetworkErrorTexts, BothTables)
{
    // The two tables cover different codes. NetworkErrorName gives an empty string for a code it
    // lacks, such as 7 or 403, which NetworkErrorText still knows. For a code unknown to both,
    // such as 12, the text falls back to the number itself.
    struct Case {
        int code;
        const char* name;
        const char* text;
    } cases[] = {
        {0, "No Error", "QNetworkReply::NoError"},
        {1, "ConnectionRefusedError", "QNetworkReply::ConnectionRefusedError"},
        {4, "TimeoutError", "QNetworkReply::TimeoutError"},
        {7, "", "QNetworkReply::TemporaryNetworkFailureError"},
        {12, "", "QNetworkReply::Unknown NetworkError: 12"},
        {99, "UnknownNetworkError", "QNetworkReply::UnknownNetworkError"},
        {105, "ProxyAuthenticationRequiredError", "QNetworkReply::ProxyAuthenticationRequiredError"},
        {201, "ContentAccessDenied", "QNetworkReply::ContentAccessDenied"},
        {206, "", "QNetworkReply::ContentConflictError"},
        {399, "ProtocolFailure", "QNetworkReply::ProtocolFailure"},
        {403, "", "QNetworkReply::ServiceUnavailableError"},
        {499, "", "QNetworkReply::UnknownServerError"},
        {500, "", "QNetworkReply::Unknown NetworkError: 500"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetworkErrorName(c.code), c.name) << c.code;
        EXPECT_EQ(NetworkErrorText(c.code), c.text) << c.code;
    }
    EXPECT_EQ(NetworkErrorText(static_cast<const QNetworkReply*>(nullptr)), "QNetworkReply == nullptr");
}

TEST(ConnectionNames, LoggerCarriesHostAndPort)
{
    EXPECT_EQ(Connection::LoggerName(QUrl("http://127.0.0.1:8084")), "KIV_Messaging.Connection[127.0.0.1:8084]");
    // QUrl::port() returns -1 when the URL names no port; the default port of http is not filled
    // in. The path is left out of the name.
    EXPECT_EQ(Connection::LoggerName(QUrl("http://localhost/x")), "KIV_Messaging.Connection[localhost:-1]");
}

TEST(ConnectionUrls, ServerPathIsReplacedByEachChannelPath)
{
    Messenger messenger(nullptr, nullptr);
    // The whole path /desktop/api is dropped, not extended, while host, port and query carry over
    // to each of the four URLs.
    SendThread thread(&messenger, nullptr, QUrl("http://127.0.0.1:8084/desktop/api?x=1"));
    EXPECT_EQ(thread.SessionIdUrl(), QUrl("http://127.0.0.1:8084/MessageProcessor/SessionId?x=1"));
    EXPECT_EQ(thread.NextMessageBundleUrl(), QUrl("http://127.0.0.1:8084/MessageProcessor/NextMessageBundle?x=1"));
    EXPECT_EQ(thread.PostMessageBundleUrl(), QUrl("http://127.0.0.1:8084/MessageProcessor/PostMessageBundle?x=1"));
    EXPECT_EQ(thread.SynchronousUrl(), QUrl("http://127.0.0.1:8084/MessageProcessor/Synchronous?x=1"));
}

TEST(ReadBudget, BodiesArrivingKeepHalfTheRoomForBodiesThatAreIn)
{
    // The unit must exceed kSmallBodyBytes, since small bodies are exempt from the half-budget
    // rule tested here.
    constexpr qint64 M = qint64(1) << 20;  // above a small body
    static_assert(M > ReadBudget::kSmallBodyBytes);
    ReadBudget budget(1000 * M);
    // Held by pointer so that the test can destroy this hold midway and see its room come back.
    auto first = std::make_unique<ReadHold>(budget, 300 * M);
    ReadHold second(budget, 400 * M);
    EXPECT_TRUE(first->TakeForBody(300 * M));
    // Half of the budget is 500M. 300M + 201M would be 501M and is refused, leaving nothing taken;
    // 300M + 200M reaches the half exactly and is allowed.
    EXPECT_FALSE(second.TakeForBody(201 * M));  // arriving bodies would pass half
    EXPECT_TRUE(second.TakeForBody(200 * M));
    EXPECT_EQ(budget.Held(), 500 * M);
    EXPECT_EQ(budget.Arriving(), 500 * M);
    {
        ReadHold small(budget, ReadBudget::kSmallBodyBytes);  // needs room in the whole budget only
        EXPECT_TRUE(small.TakeForBody(ReadBudget::kSmallBodyBytes));
    }
    EXPECT_EQ(budget.Held(), 500 * M);

    // The first is in: reading it may use what arriving bodies leave.
    first->MarkArrived();
    // Arrival moves the 300M out of the arriving count but keeps it held, so Held() is still 500M
    // and the next Take brings it to 900M.
    EXPECT_EQ(budget.Arriving(), 200 * M);
    EXPECT_TRUE(first->Take(400 * M));
    // Giving back the 300M body leaves the 400M taken for the message: 900M - 300M = 600M.
    first->GiveBody();
    EXPECT_EQ(budget.Held(), 600 * M);
    ReadHold third(budget, 300 * M);
    EXPECT_TRUE(third.TakeForBody(300 * M));
    // The total still has 100M free, but arriving bodies stand at 200M + 300M = 500M, so the
    // half-budget rule alone refuses this.
    EXPECT_FALSE(third.TakeForBody(M));  // half reached

    // Reading takes its room at once or fails at once: while the first's
    // message lives, 101 more do not fit; once it is freed, 400 do.
    second.MarkArrived();
    // 900M are held, so 101M would make 1001M and fail, while 100M fills the budget exactly.
    EXPECT_FALSE(second.Take(101 * M));
    EXPECT_TRUE(second.Take(100 * M));
    // Destroying the hold returns its remaining 400M, just enough for the next Take.
    first.reset();
    EXPECT_TRUE(second.Take(400 * M));
    EXPECT_EQ(budget.Held(), (200 + 100 + 400 + 300) * M);
    EXPECT_EQ(budget.Arriving(), 300 * M);
}

TEST(ChannelBodies, ABodyInPiecesReadsAsTheWholeBody)
{
    q4pb::MessageBundle bundle;
    for (int i = 0; i < 200; ++i) {
        q4pb::Message message = Typed(q4pb::Message::MSG_GENERIC, quint32(i + 1));
        message.set_msg_generic(std::string(size_t(100 + i * 37), char('a' + i % 26)));
        *bundle.add_message() = message;
    }
    const QByteArray whole = GzipOf(bundle);
    // One-byte pieces split the container header and every field; a size one short of the whole
    // leaves a last piece of a single byte.
    for (int pieceBytes : {1, 7, 4096, 16384, whole.size() - 1, whole.size()}) {
        SCOPED_TRACE(pieceBytes);
        QList<QByteArray> pieces;
        for (int at = 0; at < whole.size(); at += pieceBytes)
            pieces << whole.mid(at, pieceBytes);
        pieces.prepend(QByteArray());  // an empty piece changes nothing
        q4pb::MessageBundle read;
        QString error;
        ASSERT_TRUE(Channel::ReadBody(pieces, read, &error)) << error.toStdString();
        EXPECT_EQ(read.SerializeAsString(), bundle.SerializeAsString());
        pieces.removeLast();
        EXPECT_FALSE(Channel::ReadBody(pieces, read, &error));
        // With the piece as large as the body, removing it leaves only the empty piece, which
        // counts as an empty body. In the other cases some data remains, and even one missing byte
        // makes it truncated.
        EXPECT_EQ(error, pieces.size() > 1 ? QStringLiteral("truncated compressed body") : QStringLiteral("empty body"));
    }
}
