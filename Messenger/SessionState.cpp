#include "SessionState.h"

#include "GuidHelper.h"
#include "Message.pb.h"

#include <QThread>

namespace KIV_Messaging {
namespace {

// Counts one operation working on a state for as long as it lives.
class InUse {
public:
    explicit InUse(std::atomic<int>& counter) : counter(counter) { ++counter; }
    ~InUse() { --counter; }

private:
    std::atomic<int>& counter;
};

}  // namespace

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

bool SessionState::enqueue(std::unique_ptr<q4pb::Message> message)
{
    InUse counted(inUse);
    if (!freeSlots.tryAcquire(1, options.queueSlotWaitMs))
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
    return enqueue(std::make_unique<q4pb::Message>(message));
}

void SessionState::QueueDisconnectNotice()
{
    disconnecting = true;
    auto notice = std::make_unique<q4pb::Message>();
    GuidHelper::ToProto(sessionId, notice->mutable_session_id());
    notice->set_type(q4pb::Message::MSG_CONNECTION_STATUS);
    notice->mutable_msg_connection_status()->set_disconnecting(true);
    enqueue(std::move(notice));  // a queue full for the whole wait drops the notice
    // Every poll held on the session answers now; the notice went to one.
    messagesAvailable.wake();
    for (int round = 0; round < options.pickupRounds && inUse.load() > 0; ++round)
        QThread::msleep(ulong(options.pickupPauseMs));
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
    }
    bundle.add_message()->Swap(first.get());
    freeSlots.release();
}

bool SessionState::FillMessageBundle(q4pb::MessageBundle& bundle)
{
    InUse counted(inUse);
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
