#pragma once

// The base of a connection's two threads: a QThread that runs its own event
// loop with its own HTTP client, knows the server's URLs, builds the channel
// headers, keeps POST bodies alive until their replies finish and logs
// network errors. The thread object lives in its own thread, so its events,
// slots and replies are handled there; other threads reach it only through
// posted MessengerEvents and the send thread's blocking queued signals.

#include "MessengerOptions.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <mutex>
#include <QNetworkReply>
#include <QSslError>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <log4cxx/logger.h>

#include <condition_variable>
#include <mutex>

#include <QAuthenticator>
class QNetworkAccessManager;
class QNetworkRequest;

namespace q4pb {
class Message;
}

namespace KIV_Messaging {

class MessageHandler;
class Messenger;

class RPC_Thread : public QThread {
    Q_OBJECT

public:
    RPC_Thread(Messenger* messenger, MessageHandler* handler, const QUrl& serverUrl, bool isSendThread);
    ~RPC_Thread() override;

    // Sets the server URL and the four request URLs made from it (its path
    // replaced by each channel path).
    void setServerURL(const QUrl& url);
    const QUrl& ServerUrl() const { return serverUrl; }
    const QUrl& SessionIdUrl() const { return sessionIdUrl; }
    const QUrl& NextMessageBundleUrl() const { return nextMessageBundleUrl; }
    const QUrl& PostMessageBundleUrl() const { return postMessageBundleUrl; }
    const QUrl& SynchronousUrl() const { return synchronousUrl; }

    // "User-Agent", "SessionId" (the Messenger's), "MessageId", the content
    // type and length, and "Accept-Encoding: identity": a body reaches the
    // reader as it was sent, never inflated by the HTTP layer.
    void setRequestHeaders(QNetworkRequest& request, const QUuid& messageId, const QByteArray& contentType,
                           qint64 contentLength) const;
    // Frees the kept body of a finished reply; nothing without one.
    void releasePayload(QNetworkReply* reply);
    // `where` + " Network Error: " + the code's name, at error level.
    void logNetworkError(const QString& where, int code) const;

public slots:
    virtual void replyFinished(QNetworkReply* reply) = 0;
    void authenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator);
    void sslErrorsSlot(QNetworkReply* reply, const QList<QSslError>& errors);
    void readyRead();
    void downloadProgress(qint64 received, qint64 total);
    void uploadProgress(qint64 sent, qint64 total);
    void sslErrors(const QList<QSslError>& errors);
    void error(QNetworkReply::NetworkError code);

protected:
    void run() override;
    // Run in the thread before its event loop starts and after it ended:
    // what lives in the thread is made and freed there.
    virtual void threadStarting() {}
    virtual void threadEnding() {}
    // Posts `body` (an empty one when null) and keeps it until the reply
    // finishes; takes ownership of `body`.
    QNetworkReply* sendHTTPPost(QNetworkRequest& request, QByteArray* body);
    // Sends a GET whose reply is limited as below.
    QNetworkReply* sendHTTPGet(QNetworkRequest& request);
    // A reply whose announced length or received bytes pass the channel's
    // body limit is aborted: it then finishes as a network error, having
    // held no more than the limit.
    void limitReplySize(QNetworkReply* reply);

    log4cxx::LoggerPtr logger;
    const bool isSendThread;
    const MessengerOptions options;

    QList<q4pb::Message*> outQueue;  // owned; guarded by queueMutex
    std::mutex queueMutex;
    std::condition_variable replyCondition;
    std::mutex waitMutex;

    QUrl serverUrl;
    QUrl sessionIdUrl;
    QUrl nextMessageBundleUrl;
    QUrl postMessageBundleUrl;
    QUrl synchronousUrl;

    std::mutex payloadMutex;
    QHash<QNetworkReply*, QByteArray*> pendingPayloads;  // bodies owned; guarded by payloadMutex
    QNetworkAccessManager* networkAccessManager = nullptr;  // exists only while run() runs
    MessageHandler* messageHandler;
    std::mutex handlerMutex;
    Messenger* messenger;
};

}  // namespace KIV_Messaging
