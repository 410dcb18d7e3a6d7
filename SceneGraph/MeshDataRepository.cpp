/*
 * Keeps meshes in a list ordered by last use and a hash from guid to list node, so finding,
 * touching and evicting an entry need no scan. One mutex guards the list, the hash and the cost
 * counters, while the generation can also be read without it. Insert, Remove and Clear take
 * entries out through Unlink, which keeps list, hash and total in step. They collect the departing
 * references so that a mesh whose last reference goes is destroyed outside the lock.
 */
#include "MeshDataRepository.h"

#include "ISceneGraphManager.h"
#include "MeshData.pb.h"


#include "Basis/ConsoleOutput.h"

#include <string>
#include <vector>

// The object is never deleted, so destructors of other statics can still use it at exit.
MeshDataRepository& MeshDataRepository::Instance()
{
    // Function-local static: its construction is serialised and happens once.
    static MeshDataRepository* repository = new MeshDataRepository;
    return *repository;
}

int64_t MeshDataRepository::Cost(const MeshData& mesh)
{
    const int64_t elements = int64_t(mesh.GetVertexCount()) + mesh.GetNormalCount() +
                             mesh.GetTexCoordCount() + 3 * int64_t(mesh.GetTriangleCount());
    const int64_t bytes = 12 * elements;
    // Bit 9 is the half kilobyte: 128 elements are 1536 bytes, giving 1 + 1 = 2, while 127 are
    // 1524 bytes and give 1 + 0 = 1.
    const int64_t cost = (bytes >> 10) + ((bytes >> 9) & 1);
    return cost < 1 ? 1 : cost;
}

void MeshDataRepository::Unlink(EntryList::iterator it, QList<MeshDataPtr>* dropped)
{
    totalCost -= it->cost;
    // The reference has to be copied before the erase below, which destroys the entry and could
    // otherwise destroy the mesh under the lock.
    if (dropped)
        dropped->append(it->mesh);
    index.remove(it->guid);
    lru.erase(it);
}

bool MeshDataRepository::CacheInsert(const QUuid& guid, const MeshDataPtr& mesh, int64_t cost,
                                     QList<MeshDataPtr>* dropped)
{
    auto existing = index.find(guid);
    // An entry of the same guid goes first, even when the new mesh then turns out too costly, so a
    // refused insert still leaves the guid without a mesh.
    if (existing != index.end())
        Unlink(existing.value(), dropped);
    if (cost > maxCost)
        return false;
    // Evicts from the least recently used end. With a maximum of 1000, a total of 900 and a cost
    // of 200, it stops once the total is 800 or less.
    while (!lru.empty() && totalCost > maxCost - cost)
        Unlink(std::prev(lru.end()), dropped);
    lru.push_front(Entry{guid, mesh, cost});
    index.insert(guid, lru.begin());
    totalCost += cost;
    return true;
}

QUuid MeshDataRepository::Insert(const MeshDataPtr& mesh, bool* stored)
{
    if (stored)
        *stored = false;
    if (!mesh)
        return QUuid();

    while (!mutex.try_lock()) {
    }
    const QUuid guid = mesh->GetGuid();
    const int64_t before = totalCost;
    const int64_t cost = Cost(*mesh);
    const int64_t limit = maxCost;
    const bool fits = before + cost <= limit;
    ISceneGraphManager* manager = ISceneGraphManager::Instance();
    // The manager is called with the mutex held, so its callbacks must not enter a locking method
    // of this class: std::mutex is not recursive.
    if (!fits && manager)
        manager->BeginMemoryRelease();

    // References leaving the cache are dropped after the mutex is released.
    QList<MeshDataPtr> dropped;
    std::vector<std::string> lines;
    const bool kept = CacheInsert(guid, mesh, cost, &dropped);
    // Derived from the totals: with 900 before, a cost of 200 and 950 after, entries worth 150
    // have left.
    const int64_t removed = cost + before - totalCost;
    if (removed < 0)
        lines.push_back("MDR costRemoved < 0");
    if (!fits) {
        if (manager)
            manager->EndMemoryRelease();
        if (removed == 0)
            lines.push_back("MDR not fits and costRemoved == 0");
    }
    evictedCost += removed;
    if (evictedCost >= kReleaseReportCost) {
        if (manager)
            manager->MemoryReleased();
        // Starts again from zero, so any excess over the threshold is not carried into the next
        // report.
        evictedCost = 0;
        lines.push_back("---- MDR removed 100 MB");
    }
    // Advanced before the unlock, so a Lookup that gets the mutex next stamps its mesh with a
    // generation that covers this change.
    generation.fetch_add(1, std::memory_order_acq_rel);
    mutex.unlock();

    for (const std::string& line : lines)
        ConsoleOutput::PrintLine(line);
    if (!kept)
        ConsoleOutput::PrintLine("ERROR: MDR cannot keep mesh " + guid.toString().toStdString() +
                                 ": its cost " + std::to_string(cost) + " exceeds the maximum cost " +
                                 std::to_string(limit));
    if (stored)
        *stored = kept;
    return guid;
}

QUuid MeshDataRepository::InsertFromProto(const q4pb::MeshData& message, bool* stored)
{
    if (stored)
        *stored = false;
    MeshDataPtr mesh(new MeshData(QString()));
    if (!mesh->FromProto(message))
        return QUuid();
    return Insert(mesh, stored);
}

bool MeshDataRepository::Lookup(const QUuid& guid, MeshDataPtr& holder)
{
    // The stamp sits in the mesh, so one locked Lookup renews it for all holders sharing that
    // mesh. This shortcut does not move the entry to the front of the list.
    if (holder && holder->GetGuid() == guid &&
        holder->repositoryStamp.load(std::memory_order_relaxed) ==
            generation.load(std::memory_order_acquire))
        return true;
    if (!mutex.try_lock())
        return false;
    MeshDataPtr previous = holder;  // released after the unlock
    auto it = index.find(guid);
    if (it == index.end()) {
        holder.reset();
    } else {
        EntryList::iterator entry = it.value();
        if (entry != lru.begin())
            lru.splice(lru.begin(), lru, entry);
        holder = entry->mesh;
        // A relaxed load is enough, because the generation changes only under the mutex held here.
        holder->repositoryStamp.store(generation.load(std::memory_order_relaxed),
                                      std::memory_order_relaxed);
    }
    mutex.unlock();
    return true;
}

void MeshDataRepository::Remove(const QSet<QUuid>& guids)
{
    ISceneGraphManager* manager = ISceneGraphManager::Instance();
    if (manager)
        manager->BeginMemoryRelease();
    QList<MeshDataPtr> kept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const QUuid& guid : guids) {
            auto it = index.find(guid);
            if (it != index.end())
                Unlink(it.value(), &kept);
        }
        generation.fetch_add(1, std::memory_order_acq_rel);
    }
    if (manager)
        manager->EndMemoryRelease();
    // Meshes that nobody else holds are destroyed here, after the lock and the manager's release
    // bracket have ended.
    kept.clear();
}

bool MeshDataRepository::Contains(const QUuid& guid)
{
    std::lock_guard<std::mutex> lock(mutex);
    return index.contains(guid);
}

int64_t MeshDataRepository::TotalCost()
{
    std::lock_guard<std::mutex> lock(mutex);
    return totalCost;
}

int MeshDataRepository::Count()
{
    std::lock_guard<std::mutex> lock(mutex);
    return index.size();
}

void MeshDataRepository::Clear()
{
    // Declared outside the locked block, so the references are released only after the mutex.
    QList<MeshDataPtr> kept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        while (!lru.empty())
            Unlink(lru.begin(), &kept);
        evictedCost = 0;
        generation.fetch_add(1, std::memory_order_acq_rel);
    }
}

int64_t MeshDataRepository::MaxCost()
{
    std::lock_guard<std::mutex> lock(mutex);
    return maxCost;
}

void MeshDataRepository::SetMaxCost(int64_t cost)
{
    std::lock_guard<std::mutex> lock(mutex);
    maxCost = cost;
}
