#include "MessageChannel.h"

#include "ReadBudget.h"

#include "ProtoParse.h"
#include "ProtoParseSize.h"

#include <google/protobuf/message.h>

#include <zlib.h>

#include <string>

namespace KIV_Messaging::Channel {
namespace {

constexpr int kBufferBytes = 65536;
// zlib window bits: 15, plus 16 for a gzip container, plus 32 to detect
// gzip or zlib when reading.
constexpr int kWriteGzip = 15 + 16;
constexpr int kReadAuto = 15 + 32;

}  // namespace

QByteArray EncodeId(const QUuid& id)
{
    return id.toString(QUuid::WithBraces).toLatin1().toPercentEncoding();
}

QUuid DecodeId(const QByteArray& value)
{
    const QByteArray text = QByteArray::fromPercentEncoding(value.trimmed()).trimmed();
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
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = uInt(raw.size());
    char buffer[kBufferBytes];
    int rc = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = deflate(&z, Z_FINISH);
        compressed.append(buffer, int(sizeof buffer - z.avail_out));
    } while (rc == Z_OK || rc == Z_BUF_ERROR);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool Decompress(const QByteArray& compressed, QByteArray& raw, QString* error, ReadHold* hold)
{
    return Decompress(QList<QByteArray>{compressed}, raw, error, hold);
}

bool Decompress(const QList<QByteArray>& pieces, QByteArray& raw, QString* error, ReadHold* hold)
{
    raw.clear();
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    qint64 compressedBytes = 0;
    for (const QByteArray& piece : pieces)
        compressedBytes += piece.size();
    if (compressedBytes == 0)
        return fail(QStringLiteral("empty body"));
    if (compressedBytes > kMaxBodyBytes)
        return fail(QStringLiteral("compressed body larger than %1 bytes").arg(kMaxBodyBytes));
    z_stream z{};
    if (inflateInit2(&z, kReadAuto) != Z_OK)
        return fail(QStringLiteral("inflateInit2 failed"));
    int piece = 0;
    char buffer[kBufferBytes];
    int rc = Z_OK;
    QString reason;
    while (rc == Z_OK) {
        while (z.avail_in == 0 && piece < pieces.size()) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pieces[piece].constData()));
            z.avail_in = uInt(pieces[piece].size());
            ++piece;
        }
        const bool lastInput = piece == pieces.size();
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        const int produced = int(sizeof buffer - z.avail_out);
        const qint64 needed = raw.size() + qint64(produced);
        if (needed > kMaxBodyBytes) {
            // Also when this call ended the stream: a cut body is no body.
            reason = QStringLiteral("decompressed body larger than %1 bytes").arg(kMaxBodyBytes);
            break;
        }
        // Grown by doubling up to the limit, never past it.
        if (needed > raw.capacity()) {
            const qint64 grown = qMin(qMax(needed, 2 * qint64(raw.capacity())), kMaxBodyBytes);
            if (hold && !hold->Take(grown - raw.capacity())) {
                reason = QStringLiteral("no room in the read budget of %1 bytes for the decompressed body")
                             .arg(ReadBudget::kProcessBytes);
                break;
            }
            raw.reserve(int(grown));
        }
        raw.append(buffer, produced);
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && lastInput)
            reason = QStringLiteral("truncated compressed body");
        else if (rc == Z_BUF_ERROR && z.avail_in == 0)
            rc = Z_OK;  // the next piece goes on
        else if (rc != Z_OK && rc != Z_STREAM_END)
            reason = QStringLiteral("corrupt compressed body (zlib %1)").arg(rc);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END || !reason.isEmpty()) {
        raw.clear();
        raw.squeeze();
        return fail(reason.isEmpty() ? QStringLiteral("corrupt compressed body") : reason);
    }
    return true;
}

bool WriteBody(const google::protobuf::MessageLite& message, QByteArray& body)
{
    std::string bytes;
    message.SerializePartialToString(&bytes);
    return Compress(QByteArray::fromRawData(bytes.data(), int(bytes.size())), body);
}

bool ReadBody(QByteArray body, google::protobuf::Message& message, QString* error, ReadHold* hold,
              size_t* parsedBytes)
{
    QList<QByteArray> pieces{std::move(body)};
    return ReadBody(std::move(pieces), message, error, hold, parsedBytes);
}

bool ReadBody(QList<QByteArray> pieces, google::protobuf::Message& message, QString* error, ReadHold* hold,
              size_t* parsedBytes)
{
    message.Clear();
    const qint64 heldBefore = hold ? hold->Held() - hold->BodyBytes() : 0;
    QByteArray raw;
    if (!Decompress(pieces, raw, error, hold))
        return false;
    pieces = QList<QByteArray>();
    const qint64 heldForRaw = hold ? hold->Held() - hold->BodyBytes() - heldBefore : 0;
    if (hold)
        hold->GiveBody();
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        message.Clear();
        return false;
    };
    const QString typeName = QString::fromStdString(message.GetTypeName());
    const size_t room = size_t(kMaxReadBytes - raw.size());
    const std::optional<size_t> cost = ProtoParse::EstimateParsedBytes(message, raw.constData(), size_t(raw.size()), room);
    if (!cost)
        return fail(QStringLiteral("body does not parse as ") + typeName);
    if (*cost > room)
        return fail(QStringLiteral("body would take more than %1 bytes to read as ").arg(kMaxReadBytes) + typeName);
    if (hold && !hold->Take(qint64(*cost)))
        return fail(QStringLiteral("no room in the read budget of %1 bytes to read as ").arg(ReadBudget::kProcessBytes) +
                    typeName);
    if (!ProtoParse::FromArray(message, raw.constData(), size_t(raw.size())))
        return fail(QStringLiteral("body does not parse as ") + typeName);
    raw = QByteArray();
    if (hold)
        hold->Give(heldForRaw);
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
