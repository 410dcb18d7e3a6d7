/*
 * Spreads file bytes over eight exclusive-or lanes, carrying the lane offset from call to call.
 */
#include "ChunkChecksum.h"

#include "FileChunk.pb.h"

void ChunkChecksum::Fold(const q4pb::FileChunk& chunk)
{
    Fold(chunk.chunk_bytes().data(), int64_t(chunk.chunk_bytes().size()));
}

void ChunkChecksum::Fold(const char* data, int64_t size)
{
    for (int64_t i = 0; i < size; ++i)
        accumulator[(position + i) % 8] ^= uint8_t(data[i]);
    // Folding 3 bytes and then 7 moves position to 3, then to 2.
    position = int((position + size) % 8);
}

uint64_t ChunkChecksum::Value() const
{
    uint64_t value = 0;
    for (int k = 7; k >= 0; --k)
        value = (value << 8) | accumulator[k];
    return value;
}
