#include "MeshPointIndex.h"

#include <cstring>

namespace {

uint32_t Bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Mixes all bits of the three coordinates, so that points that differ in
// one coordinate or only by swapped coordinates land apart.
uint32_t Mix(uint32_t x, uint32_t y, uint32_t z)
{
    uint64_t h = (uint64_t(x) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(y) * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(z) * 0x165667B19E3779F9ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return uint32_t(h);
}

bool SameKey(float ax, float ay, float az, float bx, float by, float bz)
{
    return ax == bx && ay == by && az == bz;
}

}  // namespace

MeshPointIndex::Key MeshPointIndex::KeyOf(const MeshPoint& point)
{
    Key key;
    key.x = MeshPoint::Snap(point.x);
    key.y = MeshPoint::Snap(point.y);
    key.z = MeshPoint::Snap(point.z);
    key.hash = Mix(Bits(key.x), Bits(key.y), Bits(key.z));
    return key;
}

void MeshPointIndex::Clear()
{
    std::vector<Slot>().swap(table);
    used = 0;
}

size_t MeshPointIndex::SlotOf(const Key& key) const
{
    // Capacity is a power of two and at least twice the number of keys, so
    // the probe always ends at the key or at a free slot.
    const size_t mask = table.size() - 1;
    size_t at = key.hash & mask;
    for (;;) {
        const Slot& slot = table[at];
        if (slot.position < 0)
            return at;
        if (slot.hash == key.hash && SameKey(slot.x, slot.y, slot.z, key.x, key.y, key.z))
            return at;
        at = (at + 1) & mask;
    }
}

int MeshPointIndex::Find(const Key& key) const
{
    if (used == 0)
        return -1;
    return table[SlotOf(key)].position;
}

void MeshPointIndex::Insert(const Key& key, int position)
{
    if (size_t(used + 1) * 2 > table.size())
        Grow();
    Slot& slot = table[SlotOf(key)];
    if (slot.position < 0)
        ++used;
    slot = Slot{key.x, key.y, key.z, position, key.hash};
}

void MeshPointIndex::Grow()
{
    std::vector<Slot> old;
    old.swap(table);
    table.assign(old.empty() ? 64 : old.size() * 2, Slot{0.0f, 0.0f, 0.0f, -1, 0});
    for (const Slot& slot : old)
        if (slot.position >= 0)
            table[SlotOf(Key{slot.x, slot.y, slot.z, slot.hash})] = slot;
}
