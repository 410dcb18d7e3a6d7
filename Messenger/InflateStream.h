#pragma once

// What a gzip or zlib stream (the container detected from its header)
// decompresses to, handed out block by block as a protocol-buffer input
// stream, so that a reader can look at a body's bytes without holding them
// all. The compressed pieces are read in order and must outlive the stream.
// Decompression fails, and the stream ends, on an empty, truncated or
// corrupt stream and as soon as the output would pass kMaxBodyBytes; bytes
// after the end of the compressed stream are ignored. Used by one thread at
// a time.

#include <QByteArray>
#include <QList>
#include <QString>

#include <google/protobuf/io/zero_copy_stream.h>

#include <zlib.h>

namespace KIV_Messaging::Channel {

class InflateStream : public google::protobuf::io::ZeroCopyInputStream {
public:
    explicit InflateStream(const QList<QByteArray>& pieces);
    ~InflateStream() override;
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    bool Skip(int count) override;
    int64_t ByteCount() const override { return handedOut - backedUp; }

    // The compressed stream was read to its end without fault.
    bool Ended() const { return ended && error.isEmpty(); }
    // Why decompression failed; empty while it has not.
    const QString& Error() const { return error; }
    // Reads the rest; true when the stream ended without fault. Produced()
    // then tells what the whole stream decompresses to.
    bool Drain();
    qint64 Produced() const { return produced; }

private:
    // The next block of output into `buffer`; false at the end or on a fault.
    bool inflateBlock();

    const QList<QByteArray>& pieces;
    int piece = 0;
    z_stream z{};
    bool initialized = false;
    bool ended = false;
    QString error;
    char buffer[65536];
    int bufferBytes = 0;
    qint64 produced = 0;    // output so far
    int64_t handedOut = 0;  // bytes returned by Next
    int backedUp = 0;       // of the last block, given back by BackUp
};

}  // namespace KIV_Messaging::Channel
