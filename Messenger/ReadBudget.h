#pragma once

// The memory that reading message-channel bodies may hold at once, shared by
// every reader in the process that asks for it (the socket servers): a
// body's received bytes, what it decompresses to and the estimated size of
// the message parsed from it, from its first received byte until the parsed
// message is freed after its handler.
//
// A hold goes through two stages. While its body arrives it takes room only
// as long as all bodies arriving hold at most half the budget (small bodies
// aside), so that the other half is there for bodies that are in. Reading a body that is
// in (decompressing, estimating and parsing it) runs one body at a time,
// behind the budget's reading gate, and may wait for room; only messages
// past their reading give room back meanwhile, and their handlers return,
// so the wait ends by itself or at the deadline. When a hold gives back a
// large amount, the freed heap is returned to the system: glibc keeps what
// each thread's arena freed resident otherwise.

#include <QDeadlineTimer>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>

namespace KIV_Messaging {

class ReadBudget {
public:
    // The process's budget.
    static constexpr qint64 kProcessBytes = qint64(256) << 20;
    // A body this small needs only room in the whole budget, so that bodies
    // announced large (and perhaps never sent) do not keep small requests
    // out.
    static constexpr qint64 kSmallBodyBytes = 65536;
    static ReadBudget& Process();

    explicit ReadBudget(qint64 capacity) : capacity(capacity) {}
    ReadBudget(const ReadBudget&) = delete;
    ReadBudget& operator=(const ReadBudget&) = delete;

    qint64 Capacity() const { return capacity; }
    qint64 Held() const;

private:
    friend class ReadHold;
    void give(qint64 bytes, bool arriving);

    const qint64 capacity;
    mutable std::mutex mutex;        // guards held and arriving
    std::condition_variable freed;   // notified whenever room is given back
    qint64 held = 0;                 // by every hold
    qint64 arriving = 0;             // by holds whose body still arrives or waits to be read
    std::mutex gate;                 // the reading gate
};

// One body's share of a budget; everything it holds goes back when it is
// destroyed. Used by one thread at a time.
class ReadHold {
public:
    ReadHold(ReadBudget& budget, const QDeadlineTimer& deadline);
    ~ReadHold();
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

    // Arriving: `bytes` more for the body, at once; false when the budget
    // is full or, for more than kSmallBodyBytes, when the bodies arriving
    // would pass half the budget.
    bool TakeForBody(qint64 bytes);
    // Reading, behind the gate: `bytes` more, waiting for room until the
    // deadline. False when none came in time, or when none can come while
    // the bodies arriving keep what they hold.
    bool Take(qint64 bytes);
    // Gives back everything taken for the body (it has been freed).
    void GiveBody();
    // Gives back `bytes` of what Take took.
    void Give(qint64 bytes);
    // The body is read: what the hold keeps from now on belongs to the
    // parsed message, which will be freed after its handler.
    void MarkRead();

    // Only one body is read at a time: hold this while reading.
    std::unique_lock<std::mutex> EnterReading() { return std::unique_lock<std::mutex>(budget.gate); }

    qint64 Held() const { return body + rest; }
    qint64 BodyBytes() const { return body; }
    const QDeadlineTimer& Deadline() const { return deadline; }

private:
    ReadBudget& budget;
    const QDeadlineTimer deadline;
    qint64 body = 0;   // taken for the body
    qint64 rest = 0;   // taken for reading it
    bool read = false;
};

}  // namespace KIV_Messaging
