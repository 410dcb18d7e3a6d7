/*
 * Maintains an open-addressing hash table with linear probing, whose slots refer to points in the
 * caller's array. Insertions grow the table before probing, and whatever empties it also resets
 * the remembered recent key, which would otherwise answer for a position no longer stored.
 */
#include "MeshPointIndex.h"

#include <algorithm>

void MeshPointIndex::Clear()
{
    // Swapping with an empty vector gives the memory back, unlike Forget.
    std::vector<Slot>().swap(table);
    used = 0;
    recentPosition = -1;
}

void MeshPointIndex::Forget()
{
    std::fill(table.begin(), table.end(), Slot{0, -1});
    used = 0;
    recentPosition = -1;
}

size_t MeshPointIndex::CapacityFor(size_t count)
{
    size_t capacity = 64;
    // Keeps the table at most half full: 32 keys fit 64 slots, 33 need 128.
    while (capacity < count * 2)
        capacity *= 2;
    return capacity;
}

void MeshPointIndex::InsertNumber(const Key& key, int position, const MeshPoint* points, int count)
{
    const size_t needed = CapacityFor(size_t(used) + 1);
    if (table.size() < needed)
        Rehash(needed);
    // Probed only after any rehash, which moves the slots.
    Slot& slot = table[SlotOf(key, points, count)];
    if (slot.position < 0)
        ++used;
    slot = Slot{key.hash, position};
    recent = key;
    recentPosition = position;
}

void MeshPointIndex::Reserve(int count)
{
    const size_t capacity = CapacityFor(size_t(count > 0 ? count : 0));
    if (capacity > table.size())
        Rehash(capacity);
}

void MeshPointIndex::Rekey(const MeshPoint* points, int count)
{
    std::vector<int> positions;
    positions.reserve(size_t(used));
    for (const Slot& slot : table)
        if (slot.position >= 0 && slot.position < count)
            positions.push_back(slot.position);
    std::sort(positions.begin(), positions.end());
    // The old hashes no longer fit the moved points, so the table is emptied before reinsertion.
    Forget();
    for (const int position : positions) {
        const Key key = KeyOf(points[position]);
        if (Find(key, points, count) < 0)
            Insert(key, position, points, count);
    }
}

void MeshPointIndex::Rehash(size_t capacity)
{
    std::vector<Slot> old;
    old.swap(table);
    table.assign(capacity, Slot{0, -1});
    const size_t mask = capacity - 1;
    // The keys are all different, so each goes to the first free slot of its
    // probe sequence.
    for (const Slot& slot : old)
        if (slot.position >= 0) {
            // The stored hash suffices, so no points are needed here.
            size_t at = slot.hash & mask;
            while (table[at].position >= 0)
                at = (at + 1) & mask;
            table[at] = slot;
        }
}
