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
    // none is queued. A state whose queue holds messages goes only when
    // every state unused has queued messages.
    auto evicted = sessionStates.end();
    qint64 longestIdleMs = -1;
    int evictedQueued = 0;
    for (auto it = sessionStates.begin(); it != sessionStates.end(); ++it) {
        if (it.value().use_count() != 1)
            continue;
        const qint64 idleMs = it.value()->IdleMilliseconds();
        const int queued = it.value()->QueuedCount();
        // An empty queue first; among equals, the longest idle.
        const bool better = evicted == sessionStates.end() || (queued == 0 && evictedQueued > 0) ||
                            ((queued == 0) == (evictedQueued == 0) && idleMs > longestIdleMs);
        if (better) {
            evicted = it;
            longestIdleMs = idleMs;
            evictedQueued = queued;
        }
    }
    if (evicted == sessionStates.end())
        return false;
    const QUuid id = evicted.key();
    sessionStates.erase(evicted);
    rememberDead(id);
    QString text = QStringLiteral("Messenger::GetSessionState() session table full; removed the SessionState idle "
                                  "longest (%1 ms) for sessionId:")
                       .arg(longestIdleMs) +
                   id.toString(QUuid::WithBraces);
    if (evictedQueued > 0) {
        Log::Warn(logger, text + QStringLiteral("; %1 queued messages dropped").arg(evictedQueued));
        return true;
    }
    Log::Info(logger, text);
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
    removeSessionStates({id});
}

void Messenger::removeSessionStates(const QList<QUuid>& ids)
{
    QList<std::pair<QUuid, std::shared_ptr<SessionState>>> removed;
    {
        std::lock_guard<std::mutex> lock(sessionMutex);
        for (const QUuid& id : ids)
            if (std::shared_ptr<SessionState> state = sessionStates.take(id)) {
                rememberDead(id);
                removed.append({id, std::move(state)});
            }
    }
    // Outside the lock, so that other sessions' requests do not wait. Every
    // session is marked ending and woken first; then one wait serves all of
    // them while their held polls pick the notices up.
    for (const auto& entry : qAsConst(removed))
        entry.second->BeginDisconnect();
    const QDeadlineTimer deadline(options.pickupWaitMs);
    for (const auto& entry : qAsConst(removed)) {
        entry.second->WaitUntilUnused(deadline);
        Log::Info(logger, QStringLiteral("Messenger removed SessionState for sessionId:") +
                              entry.first.toString(QUuid::WithBraces));
    }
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
    removeSessionStates(stale);
}

void Messenger::disconnectAllSessionStates()
{
    Log::Trace(logger, QStringLiteral("Messenger::disconnectAllSessionStates()"));
    QList<QUuid> all;
    {
        std::lock_guard<std::mutex> lock(sessionMutex);
        all = sessionStates.keys();
    }
    removeSessionStates(all);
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
