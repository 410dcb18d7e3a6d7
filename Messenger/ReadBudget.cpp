/*
 * Keeps two byte counts against a fixed capacity: everything held, and the part held by bodies
 * still arriving. ReadBudget only tests and moves the counts under its mutex. A ReadHold remembers
 * what one body took and returns it on destruction, passing on whether the body had arrived, so
 * that both counts fall by what they rose.
 */
#include "ReadBudget.h"

#include <malloc.h>

namespace KIV_Messaging {

ReadBudget& ReadBudget::Process()
{
    static auto* budget = new ReadBudget(kProcessBytes);  // lives until the process ends
    return *budget;
}

ReadBudget::ReadBudget(qint64 capacity) : capacity(capacity)
{
    clock.start();
}

qint64 ReadBudget::Held() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return held;
}

qint64 ReadBudget::Arriving() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return arriving;
}

bool ReadBudget::take(qint64 bytes, bool forArrivingBody, bool smallBody)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (held + bytes > capacity)
        return false;
    // With the process capacity of 256 MiB, arriving bodies stop at 128 MiB. A body announced at
    // 65536 bytes or less skips this test but still adds to `arriving`.
    if (forArrivingBody && !smallBody && arriving + bytes > capacity / 2)
        return false;
    held += bytes;
    if (forArrivingBody)
        arriving += bytes;
    return true;
}

void ReadBudget::give(qint64 bytes, bool wasArriving)
{
    if (bytes <= 0)
        return;
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        held -= bytes;
        if (wasArriving)
            arriving -= bytes;
        empty = held == 0;
    }
    if (!empty)
        return;
    // One trim for this fall to empty, unless one ran within the period.
    const qint64 now = clock.elapsed();
    // Starting at -1000, this lets even a fall to empty at time 0 trim. When two threads read the
    // same value, the exchange lets one of them through.
    qint64 last = lastTrimMs.load();
    if (now - last >= kTrimPeriodMs && lastTrimMs.compare_exchange_strong(last, now))
        malloc_trim(0);
}

ReadHold::ReadHold(ReadBudget& budget, qint64 announcedLength)
    : budget(budget), small(announcedLength <= ReadBudget::kSmallBodyBytes)
{
}

ReadHold::~ReadHold()
{
    budget.give(body, !arrived);
    budget.give(rest, false);
}

bool ReadHold::TakeForBody(qint64 bytes)
{
    if (!budget.take(bytes, !arrived, small))
        return false;
    body += bytes;
    return true;
}

void ReadHold::MarkArrived()
{
    if (arrived)
        return;
    arrived = true;
    std::lock_guard<std::mutex> lock(budget.mutex);
    budget.arriving -= body;
}

bool ReadHold::Take(qint64 bytes)
{
    if (!budget.take(bytes, false, small))
        return false;
    rest += bytes;
    return true;
}

void ReadHold::GiveBody()
{
    const qint64 bytes = body;
    body = 0;
    budget.give(bytes, !arrived);
}

void ReadHold::Give(qint64 bytes)
{
    bytes = qMin(bytes, rest);
    rest -= bytes;
    budget.give(bytes, false);
}

}  // namespace KIV_Messaging
