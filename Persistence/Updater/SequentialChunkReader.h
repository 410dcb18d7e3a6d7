#pragma once

// Cuts one local file into numbered chunks of at most the chunk size, read
// in order through one buffer, with the running checksum on the last chunk.
// A file of n bytes gives ceil(n / chunk size) chunks; an empty file none.
// Every chunk carries the reader's transfer id as its id. Belongs to one
// caller.

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QUuid>

#include "ChunkChecksum.h"

namespace q4pb {
class FileChunk;
}

class SequentialChunkReader {
public:
    static constexpr uint32_t kDefaultChunkSize = 1048576;

    // The file is opened read-only on the first read. A null transfer id
    // gives a random one.
    SequentialChunkReader(const QString& path, uint32_t chunkSize = kDefaultChunkSize,
                          const QUuid& transferId = QUuid());
    // Reads from a device of the caller's (opened on the first read when it
    // is not open yet).
    SequentialChunkReader(std::unique_ptr<QIODevice> device, uint32_t chunkSize, const QUuid& transferId = QUuid());

    // Fills the next chunk and answers true; false at the end of the file,
    // and when the file cannot be opened or read or a read before the end
    // of the file came back short (failed() then tells so, with error()). The chunk
    // is untouched when nothing was read.
    bool ReadSequentialChunk(q4pb::FileChunk& chunk);

    bool failed() const { return !failure.isEmpty(); }
    const QString& error() const { return failure; }
    uint32_t chunksRead() const { return chunkCount; }
    uint64_t bytesRead() const { return totalBytes; }
    const QUuid& transferId() const { return transfer; }
    uint64_t checksum() const { return runningChecksum.Value(); }

private:
    std::unique_ptr<QIODevice> file;
    uint32_t chunkSize;
    QByteArray buffer;
    ChunkChecksum runningChecksum;
    uint32_t chunkCount = 0;
    QUuid transfer;
    uint64_t totalBytes = 0;
    QString failure;
};
