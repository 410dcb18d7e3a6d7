/*
 * Turns protocol-buffer messages into gzip bodies and back, and frames ids and replies for the
 * channel. Writing is one pass: serialize, then compress. Reading goes over the compressed bytes
 * twice, first to measure, then, once the room has been taken from the hold, to decompress and
 * parse. A failure at a later step gives back what the earlier ones took.
 */
#include "MessageChannel.h"

#include "InflateStream.h"
#include "ReadBudget.h"

#include "ProtoParse.h"
#include "ProtoParseSize.h"

#include <google/protobuf/message.h>

#include <zlib.h>

#include <string>

namespace KIV_Messaging::Channel {
namespace {

constexpr int kBufferBytes = 65536;
// zlib window bits: 15, plus 16 for a gzip container.
constexpr int kWriteGzip = 15 + 16;

}  // namespace

// The braced text has 38 characters; each brace becomes three bytes (%7B, %7D) and the rest stays,
// so 36 + 6 = 42.
QByteArray EncodeId(const QUuid& id)
{
    return id.toString(QUuid::WithBraces).toLatin1().toPercentEncoding();
}

QUuid DecodeId(const QByteArray& value)
{
    // The inner trim drops raw line ends, the outer one white space that arrived percent-encoded,
    // such as %0D%0A.
    const QByteArray text = QByteArray::fromPercentEncoding(value.trimmed()).trimmed();
    // QUuid also parses text without braces, so the form is checked first: 32 hex digits, 4
    // hyphens and 2 braces make 38.
    if (text.size() != 38 || !text.startsWith('{') || !text.endsWith('}'))
        return QUuid();
    return QUuid(text);
}

bool Compress(const QByteArray& raw, QByteArray& compressed)
{
    compressed.clear();
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWriteGzip, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // zlib declares its input pointer non-const but deflate only reads through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = uInt(raw.size());
    char buffer[kBufferBytes];
    int rc = Z_OK;
    // All input is there from the start, so Z_FINISH is passed each time. A full buffer gives Z_OK
    // or Z_BUF_ERROR and the loop goes on with an empty one: 150000 compressed bytes leave as
    // 65536, 65536 and 18928. Empty input still yields a complete gzip stream.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = deflate(&z, Z_FINISH);
        compressed.append(buffer, int(sizeof buffer - z.avail_out));
    } while (rc == Z_OK || rc == Z_BUF_ERROR);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool Decompress(const QByteArray& compressed, QByteArray& raw, QString* error)
{
    return Decompress(QList<QByteArray>{compressed}, raw, error);
}

bool Decompress(const QList<QByteArray>& pieces, QByteArray& raw, QString* error, qint64 expectedBytes)
{
    raw.clear();
    if (expectedBytes > 0)
        raw.reserve(int(qMin(expectedBytes, kMaxBodyBytes)));
    InflateStream stream(pieces);
    const void* data = nullptr;
    int size = 0;
    while (stream.Next(&data, &size)) {
        // A full capacity of 40 MiB grows to 64 MiB, not 80. The cap relies on the stream ending
        // before its output passes kMaxBodyBytes.
        const qint64 needed = raw.size() + qint64(size);
        // Grown by doubling up to the limit, never past it.
        if (needed > raw.capacity())
            raw.reserve(int(qMin(qMax(needed, 2 * qint64(raw.capacity())), kMaxBodyBytes)));
        raw.append(static_cast<const char*>(data), size);
    }
    // Next returns false at the end and on a fault alike; Ended tells a whole body from a partial
    // one.
    if (!stream.Ended()) {
        raw.clear();
        raw.squeeze();
        if (error)
            *error = stream.Error().isEmpty() ? QStringLiteral("corrupt compressed body") : stream.Error();
        return false;
    }
    return true;
}

bool WriteBody(const google::protobuf::MessageLite& message, QByteArray& body)
{
    std::string bytes;
    // The partial form skips the check for required fields, so a message lacking some is still
    // written.
    message.SerializePartialToString(&bytes);
    return Compress(QByteArray::fromRawData(bytes.data(), int(bytes.size())), body);
}

bool ReadBody(QByteArray body, google::protobuf::Message& message, QString* error, ReadHold* hold,
              size_t* parsedBytes)
{
    QList<QByteArray> pieces{std::move(body)};
    return ReadBody(std::move(pieces), message, error, hold, parsedBytes);
}

// With a hold, a 1 MiB body that decompresses to 10 MiB and is estimated at 30 MiB takes 40 at
// once, gives back 1 after decompression and 10 after the parse, and leaves 30 held for the
// message.
bool ReadBody(QList<QByteArray> pieces, google::protobuf::Message& message, QString* error, ReadHold* hold,
              size_t* parsedBytes)
{
    message.Clear();
    // A body refused goes at once, with its room: the reader refused last
    // in a burst then finds none held by the others refused before it.
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        message.Clear();
        pieces = QList<QByteArray>();
        if (hold)
            hold->GiveBody();
        return false;
    };
    const QString typeName = QString::fromStdString(message.GetTypeName());
    // First what the body decompresses to and what its message would take,
    // streamed through with nothing held for either: a reader then takes
    // all of its room at once or none of it, so readers never keep each
    // other out with room taken part of the way.
    std::optional<size_t> cost;
    qint64 rawBytes = 0;
    {
        InflateStream probe(pieces);
        cost = ProtoParse::EstimateParsedBytes(message, &probe, size_t(kMaxReadBytes));
        // The estimate may stop before the end of the stream. Draining it makes Produced cover the
        // whole body and lets a corrupt stream be reported as such, ahead of a parse failure.
        if (!probe.Drain())
            return fail(probe.Error().isEmpty() ? QStringLiteral("corrupt compressed body") : probe.Error());
        rawBytes = probe.Produced();
    }
    if (!cost)
        return fail(QStringLiteral("body does not parse as ") + typeName);
    // Subtracting avoids an overflowing sum: rawBytes is at most 64 MiB, so at least 192 MiB
    // remain for the message.
    if (*cost > size_t(kMaxReadBytes - rawBytes))
        return fail(QStringLiteral("body would take more than %1 bytes to read as ").arg(kMaxReadBytes) + typeName);
    if (hold && !hold->Take(rawBytes + qint64(*cost)))
        return fail((QLatin1String(kNoRoomRefusal) + QStringLiteral(" of %1 bytes to read as ")).arg(hold->Capacity()) +
                    typeName);
    QByteArray raw;
    QString reason;
    if (!Decompress(pieces, raw, &reason, rawBytes)) {
        if (hold)
            hold->Give(rawBytes + qint64(*cost));
        return fail(reason);
    }
    pieces = QList<QByteArray>();
    if (hold)
        hold->GiveBody();
    if (!ProtoParse::FromArray(message, raw.constData(), size_t(raw.size()))) {
        if (hold)
            hold->Give(rawBytes + qint64(*cost));
        return fail(QStringLiteral("body does not parse as ") + typeName);
    }
    // Freed before its room is given back, so the hold never counts less than is in memory.
    raw = QByteArray();
    if (hold)
        hold->Give(rawBytes);
    if (parsedBytes)
        *parsedBytes = *cost;
    return true;
}

QByteArray FrameReply(const char* contentType, const QByteArray& body)
{
    QByteArray reply = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: ");
    reply += contentType;
    reply += "\r\nContent-Length: " + QByteArray::number(body.size());
    reply += "\r\nConnection: close\r\n\r\n";
    reply += body;
    return reply;
}

}  // namespace KIV_Messaging::Channel
