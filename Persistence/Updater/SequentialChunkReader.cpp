/*
 * Cuts a device into consecutive chunk messages, one per call, and keeps the count, byte total and
 * running checksum between calls. The device is opened at the first read if it is not open yet.
 * False means either the end or a failure, which failed() tells apart.
 */
#include "SequentialChunkReader.h"

#include <QFile>

#include "FileChunk.pb.h"
#include "GuidHelper.h"

SequentialChunkReader::SequentialChunkReader(const QString& path, uint32_t chunkSize, const QUuid& transferId)
    : SequentialChunkReader(std::make_unique<QFile>(path), chunkSize, transferId)
{
}

// A chunk size of 0 selects the default size, and a null transfer id is replaced by a random one.
SequentialChunkReader::SequentialChunkReader(std::unique_ptr<QIODevice> device, uint32_t chunkSize,
                                             const QUuid& transferId)
    : file(std::move(device)), chunkSize(chunkSize ? chunkSize : kDefaultChunkSize),
      transfer(transferId.isNull() ? QUuid::createUuid() : transferId)
{
}

bool SequentialChunkReader::ReadSequentialChunk(q4pb::FileChunk& chunk)
{
    if (failed() || !file)
        return false;
    if (!file->isOpen() && !file->open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("ReadSequentialChunk() could not open the file: ") + file->errorString();
        return false;
    }
    if (buffer.size() != int(chunkSize))
        buffer.resize(int(chunkSize));
    const qint64 read = file->read(buffer.data(), chunkSize);
    if (read < 0) {
        failure = QStringLiteral("ReadSequentialChunk() could not read: ") + file->errorString();
        return false;
    }
    // Reached by an empty file, or by the call after the last chunk; no failure is set.
    if (read == 0)
        return false;

    chunk.set_chunk_bytes(buffer.constData(), size_t(read));
    chunk.set_chunk_index_remove_me(chunkCount);
    GuidHelper::ToProto(transfer, chunk.mutable_transfer_id_remove_me());
    // All chunks of one reader share this id, so the sequence number tells them apart.
    GuidHelper::ToProto(transfer, chunk.mutable_id());
    GuidHelper::ToProto(QUuid(), chunk.mutable_version());
    chunk.set_sequence_num(chunkCount);
    chunk.clear_checksum_remove_me();
    ++chunkCount;
    totalBytes += uint64_t(read);
    // Folded before the last-chunk mark and the checksum are set below, since the checksum has to
    // include this chunk too.
    runningChecksum.Fold(chunk);

    if (file->atEnd()) {
        chunk.set_is_last_remove_me(true);
        chunk.set_checksum_remove_me(runningChecksum.Value());
    } else if (read < qint64(chunkSize)) {
        // The chunks would not add up to the file: the caller stops here.
        failure = QStringLiteral("ReadSequentialChunk() read less than chunkSize bytes but eof has not been reached.");
        return false;
    }
    return true;
}
