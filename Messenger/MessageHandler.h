#pragma once

// The interfaces through which the messaging library hands work to its
// user: MessageHandler for what a client connection receives,
// MessageHandler_Server for what the socket server receives, and the
// handlers of generic requests and responses.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>

namespace google::protobuf {
class Message;
}
namespace q4pb {
class GenericMessage;
class Message;
}  // namespace q4pb

namespace KIV_Messaging {

class SessionState;

// Headers of one server request: the recognised prefix ("SessionId: ",
// blank included) to the rest of its line; the request line under "Command".
using RequestHeaders = QHash<QByteArray, QByteArray>;

// Called on a connection's receive thread, one bundle at a time.
class MessageHandler {
public:
    // A received message that is neither a connection notice, a reconnect
    // nor a generic message; valid only during the call.
    virtual void HandleMessage(const q4pb::Message& message) = 0;
    // Kept in the interface for its implementers; the library never calls it.
    virtual void Reserved() {}
    // The server named a URL to reconnect to (empty when it named none).
    virtual void HandleReconnect(const QUrl& url) = 0;
    // The connection to the server at `url` ended or failed and was stopped.
    virtual void HandleServerDisconnected(const QUrl& url) = 0;
    virtual ~MessageHandler() = default;
};

// Called on the socket server's worker threads, possibly several at once.
class MessageHandler_Server {
public:
    // One message of a posted bundle.
    virtual void HandleIncomingMessage(const q4pb::Message& message, const std::shared_ptr<SessionState>& session) = 0;
    // Fills `reply` for `request`; `reply` already carries a fresh message
    // id and the request's id as reply_to_message_id. `session` is null for
    // a sender without a session.
    virtual void HandleSynchronousMessage(const q4pb::Message& request, q4pb::Message& reply,
                                          const std::shared_ptr<SessionState>& session) = 0;
    // The text of the request line after "GET /KIV_LINK" or "GET /MODEL_LINK".
    virtual QByteArray HandleLinkRequest(const QByteArray& linkText) = 0;
    virtual QByteArray HandleExternalRequest(const QByteArray& body) = 0;
    virtual ~MessageHandler_Server() = default;
};

// Answers a generic request made over plain HTTP.
class ServerGenericRequestHandler {
public:
    virtual ~ServerGenericRequestHandler() = default;
    virtual QByteArray HandleRequest(const RequestHeaders& headers) = 0;
    virtual QByteArray HandleRequest(const RequestHeaders& headers, const QByteArray& body) = 0;
};

// The endpoint's own answer to such requests.
class RootServerRequestHandler : public ServerGenericRequestHandler {
public:
    QByteArray HandleRequest(const RequestHeaders& headers) override;
    QByteArray HandleRequest(const RequestHeaders& headers, const QByteArray& body) override;
};

// Receives the responses to one generic request.
class ResponseHandler {
public:
    virtual ~ResponseHandler() = default;
    // `payload` may be null (no decodable payload); `last` ends the request.
    virtual void HandleResponse(const google::protobuf::Message* payload, bool last) = 0;
    virtual void HandleError(const QString& text) = 0;
};

// Receives generic messages of one type name.
class GenericMessageHandler {
public:
    virtual ~GenericMessageHandler() = default;
    virtual void Handle(const q4pb::Message& message, const q4pb::GenericMessage& generic,
                        const google::protobuf::Message* payload) = 0;
};

}  // namespace KIV_Messaging
