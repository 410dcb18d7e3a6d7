/*
 * Decompresses a body held as a list of pieces and hands it out in blocks. Next, Skip and Drain
 * all pull data through inflateBlock, which refills one shared buffer, so a returned pointer holds
 * only until the next refill. An error or the end of the stream is final.
 */
#include "InflateStream.h"

#include "MessageChannel.h"

#include <cstring>

namespace KIV_Messaging::Channel {
namespace {

// zlib window bits: 15, plus 32 to detect a gzip or zlib container.
constexpr int kReadAuto = 15 + 32;

}  // namespace

InflateStream::InflateStream(const QList<QByteArray>& pieces) : pieces(pieces)
{
    qint64 compressedBytes = 0;
    for (const QByteArray& p : pieces)
        compressedBytes += p.size();
    // A list of only empty pieces also counts as empty. A body of exactly the limit passes.
    if (compressedBytes == 0)
        error = QStringLiteral("empty body");
    else if (compressedBytes > kMaxBodyBytes)
        error = QStringLiteral("compressed body larger than %1 bytes").arg(kMaxBodyBytes);
    else if (inflateInit2(&z, kReadAuto) != Z_OK)
        error = QStringLiteral("inflateInit2 failed");
    else
        initialized = true;
}

InflateStream::~InflateStream()
{
    // inflateEnd may only follow a successful inflateInit2.
    if (initialized)
        inflateEnd(&z);
}

bool InflateStream::inflateBlock()
{
    bufferBytes = 0;
    if (ended || !error.isEmpty())
        return false;
    // One inflate call can consume input without producing output, so this repeats until there are
    // bytes, the end or an error.
    while (bufferBytes == 0) {
        while (z.avail_in == 0 && piece < pieces.size()) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pieces[piece].constData()));
            z.avail_in = uInt(pieces[piece].size());
            ++piece;
        }
        // True once the last piece is loaded, not consumed; truncation therefore also requires
        // avail_in to be 0.
        const bool lastInput = piece == pieces.size();
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const int made = int(sizeof buffer - z.avail_out);
        if (produced + made > kMaxBodyBytes) {
            // Also when this call ended the stream: a cut body is no body.
            error = QStringLiteral("decompressed body larger than %1 bytes").arg(kMaxBodyBytes);
            return false;
        }
        produced += made;
        bufferBytes = made;
        if (rc == Z_STREAM_END) {
            ended = true;
        } else if (rc == Z_BUF_ERROR && z.avail_in == 0 && lastInput) {
            error = QStringLiteral("truncated compressed body");
            return false;
        } else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0)) {
            error = QStringLiteral("corrupt compressed body (zlib %1)").arg(rc);
            return false;
        }
        if (ended)
            break;
    }
    return bufferBytes > 0;
}

bool InflateStream::Next(const void** data, int* size)
{
    // With a 100-byte block and 30 bytes backed up, this returns buffer + 70 and size 30.
    // handedOut already includes those bytes.
    if (backedUp > 0) {
        *data = buffer + bufferBytes - backedUp;
        *size = backedUp;
        backedUp = 0;
        return true;
    }
    if (!inflateBlock())
        return false;
    *data = buffer;
    *size = bufferBytes;
    handedOut += bufferBytes;
    return true;
}

void InflateStream::BackUp(int count)
{
    // The count is not checked; it must not exceed the size last returned by Next.
    backedUp = count;
}

bool InflateStream::Skip(int count)
{
    const void* data = nullptr;
    int size = 0;
    while (count > 0 && Next(&data, &size)) {
        // Skipping 10 over two 8-byte blocks leaves 2 after the first, then backs up 6 of the
        // second.
        if (size > count) {
            BackUp(size - count);
            return true;
        }
        count -= size;
    }
    return count == 0;
}

bool InflateStream::Drain()
{
    while (inflateBlock()) {
    }
    // The loop may have overwritten the buffer, so a backed-up tail is dropped.
    backedUp = 0;
    return Ended();
}

}  // namespace KIV_Messaging::Channel
