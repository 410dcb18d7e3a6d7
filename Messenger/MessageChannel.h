#pragma once

// What travels on the message channel between a client connection and a
// socket server: the paths, the header names and values, the encoding of
// session and message ids in headers, the gzip bodies and the framing of
// server replies. Both halves use these helpers, so the two agree byte for
// byte. Everything here is stateless and callable from any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

namespace google::protobuf {
class Message;
class MessageLite;
}  // namespace google::protobuf

namespace KIV_Messaging {
class ReadHold;
}

namespace KIV_Messaging::Channel {

// Request paths; a client takes scheme, host and port from the server URL.
inline constexpr char kSessionIdPath[] = "/MessageProcessor/SessionId";
inline constexpr char kNextMessageBundlePath[] = "/MessageProcessor/NextMessageBundle";
inline constexpr char kPostMessageBundlePath[] = "/MessageProcessor/PostMessageBundle";
inline constexpr char kSynchronousPath[] = "/MessageProcessor/Synchronous";

inline constexpr char kUserAgent[] = "KIV 1.0";
inline constexpr char kOctetStream[] = "application/octet-stream";
inline constexpr char kTextPlain[] = "text/plain";

// "SessionId" value meaning "the sender has no session".
inline constexpr QUuid kNoSessionId{0xffffffffu, 0xffff, 0xffff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Neither a compressed body nor what it decompresses to may exceed this.
constexpr qint64 kMaxBodyBytes = qint64(64) << 20;
// Reading one body holds at most this much memory: its decompressed bytes
// plus the estimated size of the message parsed from them. A body of many
// tiny embedded messages, small on the wire but large in memory, is refused
// like one past kMaxBodyBytes.
constexpr qint64 kMaxReadBytes = qint64(256) << 20;
// How the error text of a body refused only because the read budget had no
// room for it begins. Such a refusal is the only temporary one: the same
// body posted again may be read once the others have gone.
inline constexpr char kNoRoomRefusal[] = "no room in the read budget";

// The braced lower-case text of the id, percent-encoded (RFC 3986
// unreserved characters kept): always 42 bytes.
QByteArray EncodeId(const QUuid& id);
// Percent-decodes `value` (surrounding white space and line ends ignored)
// and parses the braced text; anything else is the null id.
QUuid DecodeId(const QByteArray& value);

// Serializes `message` and compresses it as a gzip stream (default level
// and strategy, 64 KiB working buffer). False only when zlib fails.
bool WriteBody(const google::protobuf::MessageLite& message, QByteArray& body);
// Decompresses a gzip or zlib stream (the header is detected) and parses it
// through ProtoParse into `message`. False, with the reason in `error`, for
// an empty, truncated or corrupt stream, one larger than kMaxBodyBytes
// either way, one whose reading would pass kMaxReadBytes, or bytes that do
// not parse; the message is then not to be used.
//
// With a hold, what the body decompresses to and the parse estimate are
// found first, streaming through the body without holding either, and then
// taken from its budget in one take; no room is a failure too. The body
// itself is freed, and given back to the hold, once decompressed or
// refused; the estimate stays held for the parsed message.
// `parsedBytes`, when given, receives the estimate of what the parsed
// message holds.
bool ReadBody(QByteArray body, google::protobuf::Message& message, QString* error = nullptr, ReadHold* hold = nullptr,
              size_t* parsedBytes = nullptr);
// The same for a body received in pieces (the stream is their bytes in
// order).
bool ReadBody(QList<QByteArray> pieces, google::protobuf::Message& message, QString* error = nullptr,
              ReadHold* hold = nullptr, size_t* parsedBytes = nullptr);

bool Compress(const QByteArray& raw, QByteArray& compressed);
// Fails, leaving `raw` empty, as soon as the output would pass
// kMaxBodyBytes. `expectedBytes`, when known, is reserved at the start.
bool Decompress(const QByteArray& compressed, QByteArray& raw, QString* error = nullptr);
bool Decompress(const QList<QByteArray>& pieces, QByteArray& raw, QString* error = nullptr, qint64 expectedBytes = 0);

// A complete server reply: "HTTP/1.1 200 OK", "Content-Type", "Content-Length",
// "Connection: close", the empty line and the body.
QByteArray FrameReply(const char* contentType, const QByteArray& body);

}  // namespace KIV_Messaging::Channel
