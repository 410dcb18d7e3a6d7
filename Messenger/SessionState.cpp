#include "SessionState.h"

#include "GuidHelper.h"
#include "Message.pb.h"

#include <algorithm>
#include <chrono>

namespace KIV_Messaging {

// Counts one operation working on a state for as long as it lives.
class InUse {
public:
    explicit InUse(SessionState& state) : state(state)
    {
        std::lock_guard<std::mutex> lock(state.useMutex);
        ++state.inUse;
    }
    ~InUse()
    {
        std::lock_guard<std::mutex> lock(state.useMutex);
        if (--state.inUse == 0)
            state.unused.notify_all();
    }

private:
    SessionState& state;
};

SessionState::SessionState(const QUuid& id, const MessengerOptions& options) : sessionId(id), options(options)
{
    lastActivity.start();
}

SessionState::~SessionState() = default;

qint64 SessionState::IdleMilliseconds() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return lastActivity.elapsed();
}

int SessionState::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(messageQueue.size());
}

void SessionState::notifyChanged()
{
    { std::lock_guard<std::mutex> lock(mutex); }
    changed.notify_all();
}

bool SessionState::enqueue(std::unique_ptr<q4pb::Message> message, int waitMs)
{
    InUse counted(*this);
    if (!freeSlots.tryAcquire(1, waitMs, [this] { return disconnecting.load(); }))
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        GuidHelper::ToProto(QUuid::createUuid(), message->mutable_message_id());
        message->set_sequence_num(nextSequenceNum++);
        messageQueue.push_back(std::move(message));
    }
    changed.notify_all();
    return true;
}

bool SessionState::QueueMessage(const q4pb::Message& message)
{
    if (disconnecting.load())
        return false;
    return enqueue(std::make_unique<q4pb::Message>(message), options.queueSlotWaitMs);
}

void SessionState::BeginDisconnect()
{
    disconnecting = true;
    auto notice = std::make_unique<q4pb::Message>();
    GuidHelper::ToProto(sessionId, notice->mutable_session_id());
    notice->set_type(q4pb::Message::MSG_CONNECTION_STATUS);
    notice->mutable_msg_connection_status()->set_disconnecting(true);
    enqueue(std::move(notice), 0);  // a full queue drops the notice
    // Every poll held on the session answers now (the notice goes to one),
    // and every message waiting for room gives up.
    notifyChanged();
    freeSlots.wake();
}

bool SessionState::WaitUntilUnused(const QDeadlineTimer& deadline)
{
    std::unique_lock<std::mutex> lock(useMutex);
    return unused.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())),
                           [this] { return inUse == 0; });
}

void SessionState::QueueDisconnectNotice()
{
    BeginDisconnect();
    WaitUntilUnused(QDeadlineTimer(options.pickupWaitMs));
}

bool SessionState::FillMessageBundle(q4pb::MessageBundle& bundle)
{
    InUse counted(*this);
    std::unique_lock<std::mutex> lock(mutex);
    lastActivity.restart();
    const auto holdEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.longPollHoldMs);
    const quint64 poll = ++newestPoll;
    // The poll held before is superseded now and is the one that may wait
    // to answer; a superseded poll still waiting answers at once.
    waitingSuperseded = poll - 1;
    changed.notify_all();
    const auto superseded = [&] { return newestPoll != poll; };
    // While the session ends, a poll takes what it finds and waits for
    // nothing.
    if (!disconnecting.load())
        changed.wait_until(lock, holdEnd, [&] { return superseded() || disconnecting.load() || canTake(); });
    // Superseded: answered only after a while, so that its client's next
    // poll does not at once supersede the poll that superseded this one. At
    // most one superseded poll of a session waits so, holding a server
    // thread: the next supersession answers it.
    if (superseded() && !disconnecting.load())
        changed.wait_until(lock,
                           std::min(holdEnd, std::chrono::steady_clock::now() +
                                                 std::chrono::milliseconds(options.supersededPollHoldMs)),
                           [&] { return disconnecting.load() || waitingSuperseded != poll; });
    const bool taken = !superseded() && canTake();
    if (taken) {
        std::unique_ptr<q4pb::Message> first = std::move(messageQueue.front());
        messageQueue.pop_front();
        messageOut = true;
        bundle.add_message()->Swap(first.get());
    }
    bundle.set_sender_disconnecting(disconnecting.load());
    return taken;
}

void SessionState::Delivered()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!messageOut)
            return;
        messageOut = false;
    }
    freeSlots.release();
    changed.notify_all();
}

void SessionState::GiveBack(q4pb::MessageBundle& bundle)
{
    if (bundle.message_size() == 0)
        return Delivered();  // nothing to give back: the slot is free
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!messageOut)
            return;
        messageOut = false;
        auto message = std::make_unique<q4pb::Message>();
        message->Swap(bundle.mutable_message(0));
        messageQueue.push_front(std::move(message));  // its slot is still held
    }
    changed.notify_all();
}

}  // namespace KIV_Messaging
