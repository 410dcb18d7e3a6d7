#include "ReadBudget.h"

#include <malloc.h>

#include <chrono>

namespace KIV_Messaging {
namespace {

// Giving back this much at once returns the freed heap to the system.
constexpr qint64 kTrimAboveBytes = qint64(1) << 20;

}  // namespace

ReadBudget& ReadBudget::Process()
{
    static auto* budget = new ReadBudget(kProcessBytes);  // lives until the process ends
    return *budget;
}

qint64 ReadBudget::Held() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return held;
}

void ReadBudget::give(qint64 bytes, bool wasArriving)
{
    if (bytes <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        held -= bytes;
        if (wasArriving)
            arriving -= bytes;
    }
    freed.notify_all();
    if (bytes >= kTrimAboveBytes)
        malloc_trim(0);
}

ReadHold::ReadHold(ReadBudget& budget, const QDeadlineTimer& deadline) : budget(budget), deadline(deadline) {}

ReadHold::~ReadHold()
{
    budget.give(body, !read);
    budget.give(rest, !read);
}

bool ReadHold::TakeForBody(qint64 bytes)
{
    std::lock_guard<std::mutex> lock(budget.mutex);
    if (budget.held + bytes > budget.capacity ||
        (bytes > ReadBudget::kSmallBodyBytes && budget.arriving + bytes > budget.capacity / 2))
        return false;
    budget.arriving += bytes;
    budget.held += bytes;
    body += bytes;
    return true;
}

bool ReadHold::Take(qint64 bytes)
{
    std::unique_lock<std::mutex> lock(budget.mutex);
    // What the bodies arriving hold (this one's share among them, until it
    // is read) stays while it waits: only read messages give room back.
    auto possible = [&] { return budget.arriving + bytes <= budget.capacity; };
    auto fits = [&] { return budget.held + bytes <= budget.capacity || !possible(); };
    const qint64 waitMs = qMax<qint64>(0, deadline.remainingTime());
    if (!budget.freed.wait_for(lock, std::chrono::milliseconds(waitMs), fits) || !possible())
        return false;
    budget.held += bytes;
    if (!read)
        budget.arriving += bytes;
    rest += bytes;
    return true;
}

void ReadHold::GiveBody()
{
    const qint64 bytes = body;
    body = 0;
    budget.give(bytes, !read);
}

void ReadHold::Give(qint64 bytes)
{
    bytes = qMin(bytes, rest);
    rest -= bytes;
    budget.give(bytes, !read);
}

void ReadHold::MarkRead()
{
    if (read)
        return;
    {
        std::lock_guard<std::mutex> lock(budget.mutex);
        budget.arriving -= body + rest;
    }
    read = true;
    budget.freed.notify_all();
}

}  // namespace KIV_Messaging
