// The session states of the clients a Messenger's server half serves.

#include "Messenger.h"

#include "MessengerLog.h"
#include "SessionState.h"

namespace KIV_Messaging {

std::shared_ptr<SessionState> Messenger::GetSessionState(const QUuid& id)
{
    if (id.isNull())
        Log::Error(logger, QStringLiteral("Messenger::GetSessionState() called with empty sessionId"));
    std::lock_guard<std::mutex> lock(sessionMutex);
    if (std::shared_ptr<SessionState> found = sessionStates.value(id))
        return found;
    if (sessionStates.size() >= kMaxSessionStates && !evictLongestIdle()) {
        Log::Error(logger, QStringLiteral("Messenger::GetSessionState() session table full (%1); no state for "
                                          "sessionId:")
                                   .arg(kMaxSessionStates) +
                               id.toString(QUuid::WithBraces));
        return nullptr;
    }
    if (deadSessionIds.contains(id))
        Log::Warn(logger, QStringLiteral("Messenger::GetSessionState() called for dead sessionId:") +
                              id.toString(QUuid::WithBraces));
    auto created = std::make_shared<SessionState>(id, options);
    sessionStates.insert(id, created);
    return created;
}

bool Messenger::evictLongestIdle()
{
    // A state only the table holds is used by no request: every holder
    // obtains it from the table under sessionMutex, so none can appear
    // meanwhile. Nobody can pick up a disconnect notice for it either, so
    // none is queued.
    auto evicted = sessionStates.end();
    qint64 longestIdleMs = -1;
    for (auto it = sessionStates.begin(); it != sessionStates.end(); ++it) {
        const qint64 idleMs = it.value()->IdleMilliseconds();
        if (it.value().use_count() == 1 && idleMs > longestIdleMs) {
            evicted = it;
            longestIdleMs = idleMs;
        }
    }
    if (evicted == sessionStates.end())
        return false;
    const QUuid id = evicted.key();
    sessionStates.erase(evicted);
    rememberDead(id);
    Log::Info(logger, QStringLiteral("Messenger::GetSessionState() session table full; removed the SessionState idle "
                                     "longest (%1 ms) for sessionId:")
                              .arg(longestIdleMs) +
                          id.toString(QUuid::WithBraces));
    return true;
}

void Messenger::rememberDead(const QUuid& id)
{
    deadSessionIds.append(id);
    while (deadSessionIds.size() > kMaxDeadSessionIds)
        deadSessionIds.removeFirst();
}

void Messenger::RemoveSessionState(const QUuid& id)
{
    if (id.isNull())
        Log::Error(logger, QStringLiteral("Messenger::RemoveSessionState() called with empty sessionId"));
    std::shared_ptr<SessionState> removed;
    {
        std::lock_guard<std::mutex> lock(sessionMutex);
        removed = sessionStates.take(id);
        if (!removed)
            return;
        rememberDead(id);
    }
    // Outside the lock: the notice may wait for room and for a poll to pick
    // it up, and other sessions' requests must not wait meanwhile.
    removed->QueueDisconnectNotice();
    Log::Info(logger, QStringLiteral("Messenger removed SessionState for sessionId:") + id.toString(QUuid::WithBraces));
}

void Messenger::RemoveStaleSessionStates()
{
    Log::Trace(logger, QStringLiteral("Messenger::RemoveStaleSessionStates()"));
    const qint64 limitMs = qint64(options.idleLimitSeconds) * 1000;
    QList<QUuid> stale;
    {
        std::lock_guard<std::mutex> lock(sessionMutex);
        for (auto it = sessionStates.cbegin(); it != sessionStates.cend(); ++it)
            if (it.value()->IdleMilliseconds() > limitMs)
                stale.append(it.key());
    }
    for (const QUuid& id : qAsConst(stale))
        RemoveSessionState(id);
}

void Messenger::disconnectAllSessionStates()
{
    Log::Trace(logger, QStringLiteral("Messenger::disconnectAllSessionStates()"));
    QList<QUuid> all;
    {
        std::lock_guard<std::mutex> lock(sessionMutex);
        all = sessionStates.keys();
    }
    for (const QUuid& id : qAsConst(all))
        RemoveSessionState(id);
}

bool Messenger::QueueMessageForSession(const QUuid& id, const q4pb::Message& message)
{
    std::shared_ptr<SessionState> state;
    {
        std::lock_guard<std::mutex> lock(sessionMutex);
        state = sessionStates.value(id);
    }
    return state && state->QueueMessage(message);
}

int Messenger::SessionStateCount() const
{
    std::lock_guard<std::mutex> lock(sessionMutex);
    return sessionStates.size();
}

QList<QUuid> Messenger::DeadSessionIds() const
{
    std::lock_guard<std::mutex> lock(sessionMutex);
    return deadSessionIds;
}

void Messenger::ClientHasDisconnected(const QUuid& id)
{
    Log::Warn(logger, QStringLiteral("Client has disconnected:") + id.toString(QUuid::WithBraces));
    RemoveSessionState(id);
}

}  // namespace KIV_Messaging
