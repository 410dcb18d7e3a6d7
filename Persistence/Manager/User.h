#pragma once

// The signed-in user: a plain value copied wherever the acting user is
// needed (the session, the model exporter, persistence calls, catalog
// notices). A null user id means nobody is signed in.

#include "ContactInfo.pb.h"
#include "UserSettings.pb.h"

#include <QString>
#include <QUuid>

#include <cstdint>

namespace q4pb {
class User;
}

class User {
public:
    User() = default;
    // Read-only and disabled false, visible and activated true, default
    // settings and contact.
    User(const QUuid& firmId, const QUuid& userId, const QString& name, const QString& email, bool isAdmin);

    // Ids always; name and e-mail only when not empty; is_admin and
    // is_read_only only when set; the other three flags and the contact
    // always. last_login, firm_name, is_sso and prompt_for_password_reset
    // are never written.
    void ToProto(q4pb::User& message) const;
    // Ids always (absent reads as null); name, e-mail, administrator and
    // read-only only when present; activated, disabled and visible always
    // (so absent ones give the schema defaults); the contact only when
    // present.
    void FromProto(const q4pb::User& message);

    QUuid userId;
    QUuid firmId;
    QString name;
    QString email;
    bool isAdmin = false;
    bool isReadOnly = false;
    bool isDisabled = false;
    bool isVisible = true;
    bool isActivated = true;
    q4pb::UserSettings settings;
    q4pb::ContactInfo contact;
};

// The 32-bit hash under which a stored session is found by the offline
// sign-in: user name, account and password, each in the local 8-bit
// encoding, folded byte by byte: h = 23, then h = h * 37 + b for every byte
// b taken as signed, wrapping at 32 bits. Storing and looking up use this
// one function, so seed and multiplier agree.
int32_t ComputeCredentialHash(const QString& userName, const QString& account, const QString& password);
