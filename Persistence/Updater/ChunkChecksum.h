#pragma once

// The running checksum of a file cut into chunks: eight accumulator bytes,
// byte k the exclusive or of every file byte whose offset is k modulo 8.
// Read as a little-endian 64-bit number it is the exclusive or of the
// file's 8-byte little-endian words, the last one padded with zero bytes;
// "abc" gives 0x636261. Chunks are folded in file order.

#include <cstdint>

#include <QByteArray>

namespace q4pb {
class FileChunk;
}

class ChunkChecksum {
public:
    // Folds the chunk's chunk_bytes.
    void Fold(const q4pb::FileChunk& chunk);
    void Fold(const char* data, int64_t size);
    uint64_t Value() const;

private:
    uint8_t accumulator[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int position = 0;  // 0 to 7
};
