#include "SessionState.h"

#include "GuidHelper.h"
#include "Message.pb.h"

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
    messagesAvailable.release();
    return true;
}

bool SessionState::QueueMessage(const q4pb::Message& message)
{
    if (disconnecting.load())
        return false;
    return enqueue(std::make_unique<q4pb::Message>(message), options.queueSlotWaitMs);
}

void SessionState::GiveBack(std::unique_ptr<q4pb::Message> message)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!freeSlots.tryAcquire(1))
            ++slotDebt;  // its slot was taken meanwhile
        messageQueue.push_front(std::move(message));
    }
    messagesAvailable.release();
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
    messagesAvailable.wake();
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

void SessionState::takeFirst(q4pb::MessageBundle& bundle)
{
    std::unique_ptr<q4pb::Message> first;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (messageQueue.empty())
            return;
        first = std::move(messageQueue.front());
        messageQueue.pop_front();
        if (slotDebt > 0)
            --slotDebt;  // the slot pays the debt
        else
            freeSlots.release();
    }
    bundle.add_message()->Swap(first.get());
}

bool SessionState::FillMessageBundle(q4pb::MessageBundle& bundle)
{
    InUse counted(*this);
    {
        std::lock_guard<std::mutex> lock(mutex);
        lastActivity.restart();
    }
    bool taken = messagesAvailable.tryAcquire(1);
    if (!taken && disconnecting.load()) {
        bundle.set_sender_disconnecting(true);
        return false;
    }
    if (!taken)
        taken = messagesAvailable.tryAcquire(1, options.longPollHoldMs, [this] { return disconnecting.load(); });
    if (taken)
        takeFirst(bundle);
    bundle.set_sender_disconnecting(disconnecting.load());
    return taken;
}

}  // namespace KIV_Messaging
