#include "MeshPointIndex.h"

void MeshPointIndex::Clear()
{
    std::vector<Slot>().swap(table);
    used = 0;
    recentPosition = -1;
}

void MeshPointIndex::Insert(const Key& key, int position)
{
    if (size_t(used + 1) * 2 > table.size())
        Grow();
    Slot& slot = table[SlotOf(key)];
    if (slot.position < 0)
        ++used;
    slot = Slot{key.x, key.y, key.z, position, key.hash};
    recent = key;
    recentPosition = position;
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
