#pragma once

// Receives the signals of a Messenger's connections and socket server,
// queued, on the thread that constructed the Messenger, and calls the
// Messenger's reactions.

#include <QObject>
#include <QString>
#include <QUrl>

namespace KIV_Messaging {

class Messenger;

class MessengerSlotHelper : public QObject {
    Q_OBJECT

public:
    explicit MessengerSlotHelper(Messenger* messenger) : messenger(messenger) {}
    ~MessengerSlotHelper() override;

public slots:
    void slot_ServerHasDisconnected(QUrl url);
    void slot_ServerConnectionError(QUrl url);
    void slot_ClientHasDisconnected(QString sessionId);

private:
    Messenger* messenger;
};

}  // namespace KIV_Messaging
