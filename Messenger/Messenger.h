#pragma once

// One messaging endpoint: its session id, the client connections it has
// opened (one per server, under the server's session id), synchronous
// requests and bundle posts through them, the session states of the
// clients its own server half serves, the routing of generic messages, and
// the shutdown of all of it.
//
// The constructor, StartClient/Connect, StopClient, the sends, StartServer,
// StopServer and the destructor run on the user's thread; the connections'
// signals reach the Messenger queued on the thread that constructed it.

#include "MessageChannel.h"
#include "MessageHandler.h"
#include "MessengerOptions.h"
#include "MessengerSlotHelper.h"

#include <QHash>
#include <QList>
#include <mutex>
#include <QUrl>
#include <QUuid>

#include <log4cxx/logger.h>

#include <memory>

namespace q4pb {
class GenericMessage;
class Message;
}  // namespace q4pb

namespace KIV_Messaging {

class Connection;
class ReceiveThread;
class SessionState;

class Messenger {
public:
    // The most session states a server half keeps. A further session takes
    // the place of the state idle longest that no request is using; when
    // every state is in use, its request is treated as one without a state.
    static constexpr int kMaxSessionStates = 32;
    // How many removed session ids are remembered.
    static constexpr int kMaxDeadSessionIds = 1024;

    // The handlers are not owned.
    Messenger(MessageHandler* handler, MessageHandler_Server* serverHandler, const MessengerOptions& options = {});
    ~Messenger();

    Messenger(const Messenger&) = delete;
    Messenger& operator=(const Messenger&) = delete;

    const QUuid& GetSessionId() const { return sessionId; }
    const MessengerOptions& Options() const { return options; }
    MessengerSlotHelper* SlotHelper() const { return slotHelper.get(); }

    // Opens a connection to `serverUrl` and returns the server's session id
    // (null when it did not answer, and nothing is kept).
    QUuid StartClient(const QUrl& serverUrl);
    QUuid Connect(const QUrl& serverUrl) { return StartClient(serverUrl); }
    // Closes the connection to the server with this host and port, if any.
    void StopClient(const QUrl& serverUrl);

    // Sends `request` to the server with session id `sessionId` and fills
    // `reply`; an unknown session id is logged and leaves `reply` as it is.
    void SendSynchronousMessage(const QUuid& sessionId, q4pb::Message& request, q4pb::Message& reply);
    // Queues a copy of `message` for posting in a bundle to that server.
    // False for an unknown session id.
    bool PostMessage(const QUuid& sessionId, const q4pb::Message& message);

    // Hosts the server half in a thread of its own, listening on the
    // loopback address at `port` (0: a free one). Returns the port it
    // listens on, or -1 when it could not listen or one already runs.
    int StartServer(int port);
    void StopServer();

    // Server half: the state of a client session, found or created; null
    // when the table is full of states in use. A full table first gives up
    // the longest-idle unused state with an empty queue; one with queued
    // messages goes only when no other can (a warning counts them).
    std::shared_ptr<SessionState> GetSessionState(const QUuid& sessionId);
    void RemoveSessionState(const QUuid& sessionId);
    void RemoveStaleSessionStates();
    void disconnectAllSessionStates();
    // Queues a copy of `message` for the session's next long poll; false
    // for a session without a state or a queue that stayed full.
    bool QueueMessageForSession(const QUuid& sessionId, const q4pb::Message& message);
    int SessionStateCount() const;
    QList<QUuid> DeadSessionIds() const;

    void ServerHasDisconnected(const QUrl& url);
    void ServerConnectionError(const QUrl& url);
    void ClientHasDisconnected(const QUuid& sessionId);

    // Receive thread: routes one message of type MSG_GENERIC. Its payload is
    // decoded only for a handler that takes it, and only when that takes at
    // most `payloadRoom` bytes of memory; a larger one is dropped with a log
    // line naming its type (a response handler is told by its error).
    void handleGenericMessage(const q4pb::Message& message, const q4pb::GenericMessage& generic,
                              size_t payloadRoom = size_t(Channel::kMaxReadBytes));
    // Generic messages of `typeName` go to `handler`; responses to
    // `requestId` go to `handler` until the last one or an error.
    void RegisterGenericHandler(const QString& typeName, std::unique_ptr<GenericMessageHandler> handler);
    void ExpectResponses(const QUuid& requestId, std::unique_ptr<ResponseHandler> handler);

    // The process-wide message-type registry.
    static void RegisterMessageType(const QString& typeName, google::protobuf::Message* prototype);
    static std::unique_ptr<google::protobuf::Message> DecodeGenericPayload(const q4pb::GenericMessage& generic);

private:
    QUuid sessionIdOf(const QUrl& url);
    // Under sessionMutex: drops the longest-idle state no request holds;
    // false when every state is held.
    bool evictLongestIdle();
    // Takes the states out of the table, marks them all ending (their held
    // polls answer at once), then waits once for the polls to pick the
    // notices up.
    void removeSessionStates(const QList<QUuid>& ids);
    // Under sessionMutex: appends to deadSessionIds, forgetting the oldest.
    void rememberDead(const QUuid& id);

    MessageHandler* messageHandler;
    MessageHandler_Server* messageHandler_Server;
    ReceiveThread* socketServerThread = nullptr;
    const MessengerOptions options;
    log4cxx::LoggerPtr logger;
    const QUuid sessionId;

    QHash<QUuid, std::shared_ptr<SessionState>> sessionStates;  // guarded by sessionMutex
    QList<QUuid> deadSessionIds;                                // guarded by sessionMutex
    mutable std::mutex sessionMutex;

    QHash<QUuid, Connection*> connections;  // owned; guarded by connectionMutex
    std::mutex connectionMutex;

    std::unique_ptr<MessengerSlotHelper> slotHelper;

    std::mutex handlerTableMutex;  // guards the two tables below
    QHash<QString, std::shared_ptr<GenericMessageHandler>> genericHandlers;
    QHash<QUuid, std::shared_ptr<ResponseHandler>> responseHandlers;
    std::unique_ptr<RootServerRequestHandler> rootRequestHandler;
};

}  // namespace KIV_Messaging
