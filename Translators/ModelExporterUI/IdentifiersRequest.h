#pragma once

// The question the export settings dialog asks the desktop application:
// whether the signed-in user is online. Asked without blocking; the answer
// comes later on the receiver's thread, and never after the receiver is
// gone. The session's form talks to its DesktopConnection; tests fake it.

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>

class DesktopConnection;

class IdentifiersRequest {
public:
    virtual ~IdentifiersRequest() = default;

    // The desktop's session id; null when there is no desktop session (no
    // request is made then).
    virtual QUuid RemoteSessionId() const = 0;
    // Starts the request. `answer(answered, online)` runs once, queued to
    // `receiver`'s thread, unless `receiver` was destroyed first; no user in
    // the reply is `answered` false.
    virtual void RequestOnline(QObject* receiver, std::function<void(bool answered, bool online)> answer) = 0;
};

// The request on the desktop connection (its asynchronous identifiers
// request); the user it carries is discarded. Holds the connection weakly.
class DesktopIdentifiersRequest : public IdentifiersRequest {
public:
    explicit DesktopIdentifiersRequest(DesktopConnection* desktop);
    QUuid RemoteSessionId() const override;
    void RequestOnline(QObject* receiver, std::function<void(bool answered, bool online)> answer) override;

private:
    QPointer<DesktopConnection> desktop;
};
