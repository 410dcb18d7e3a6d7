#pragma once

// The export session's link to the running desktop application: a
// messaging client to the desktop's endpoint on the local machine, the
// three questions the session asks it (the signed-in user, the cache folder,
// the current project) and the catalog notices that tell it about the items
// each export stored. Made once by the session; there is no reconnection.
// Every operation but the asynchronous request blocks the calling thread
// while the desktop answers (at most the messaging reply wait).
//
// An answer counts only when it came with status STATUS_COMPLETE and carries
// the field asked for, not empty: an error status, a missing field and a
// time-out are no answer, and the request then gives the neutral value.

#include "CatalogNoticeSender.h"
#include "MessageHandler.h"
#include "MessengerOptions.h"
#include "User.h"

#include <QObject>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace KIV_Messaging {
class Messenger;
}
namespace q4pb {
class Msg_RevitPlugin;
}
class QThread;

// Everything the desktop pushes is ignored.
class PluginMessageHandler : public KIV_Messaging::MessageHandler {
public:
    void HandleMessage(const q4pb::Message&) override {}
    void HandleReconnect(const QUrl&) override {}
    void HandleServerDisconnected(const QUrl&) override {}
};

class PluginMessageHandler_Server : public KIV_Messaging::MessageHandler_Server {
public:
    void HandleIncomingMessage(const q4pb::Message&, const std::shared_ptr<KIV_Messaging::SessionState>&) override {}
    void HandleSynchronousMessage(const q4pb::Message&, q4pb::Message&,
                                  const std::shared_ptr<KIV_Messaging::SessionState>&) override
    {
    }
    QByteArray HandleLinkRequest(const QByteArray&) override { return QByteArray(); }
    QByteArray HandleExternalRequest(const QByteArray&) override { return QByteArray(); }
};

// Where the desktop is and how long the messaging waits. The product uses
// the defaults; tests point it at a stand-in desktop.
struct DesktopSettings {
    QUrl address = QUrl(QStringLiteral("http://localhost:8084"));
    KIV_Messaging::MessengerOptions options;
};

class DesktopConnection : public QObject, public CatalogNoticeSender {
    Q_OBJECT

public:
    // Connects and asks for the desktop's session id (blocking).
    explicit DesktopConnection(const DesktopSettings& settings = DesktopSettings());
    // Waits for an asynchronous request still running, then shuts the
    // messaging client down.
    ~DesktopConnection() override;

    // Null when the desktop did not answer: it is not running.
    const QUuid& DesktopSessionId() const { return desktopSessionId; }

    // Fills the user (User::FromProto of the reply) and the online flag.
    // False, leaving both unchanged, when the desktop gave no user.
    bool RequestIdentifiers(User& user, bool& online);
    // The cache path as the desktop sends it; empty when it gave none.
    QString RequestCachePath();
    // The current project; null when the desktop gave none.
    QUuid RequestCurrentProject();
    // True only when the reply is an MSG_ACK whose success is true.
    bool SendCatalogNotice(const QList<PersistenceManagerItemInfo>& items, const QUuid& projectId, User user,
                           bool isLast) override;

    // Asks for the identifiers on a thread of its own and answers with
    // signal_IdentifiersAnswered, queued to this object's thread. One
    // request at a time: a call while one runs does nothing.
    void RequestIdentifiersAsync();

signals:
    // `answered` false: no user came (user and online are then defaults).
    void signal_IdentifiersAnswered(User user, bool online, bool answered);

private:
    // Sends one MSG_REVIT_PLUGIN request; true with the reply's payload when
    // the desktop answered with STATUS_COMPLETE.
    bool request(int subtype, q4pb::Msg_RevitPlugin& answer);

    PluginMessageHandler messageHandler;
    PluginMessageHandler_Server serverHandler;
    std::unique_ptr<KIV_Messaging::Messenger> messenger;
    QUrl desktopAddress;
    QUuid desktopSessionId;
    QThread* asyncRequest = nullptr;
};

Q_DECLARE_METATYPE(User)
