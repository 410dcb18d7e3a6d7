/*
 * Converts the signed-in user to and from its protobuf message and computes the credential hash.
 * Both conversions merge into their target instead of resetting it: a field skipped by its
 * condition keeps its earlier value. The settings member takes part in neither direction.
 */
#include "User.h"

#include "GuidHelper.h"

#include "User.pb.h"

#include <QByteArray>

// Firm comes before user; both are QUuid, so swapped arguments would still compile.
User::User(const QUuid& firm, const QUuid& user, const QString& userName, const QString& userEmail, bool admin)
    : userId(user), firmId(firm), name(userName), email(userEmail), isAdmin(admin)
{
}

void User::ToProto(q4pb::User& message) const
{
    GuidHelper::ToProto(userId, message.mutable_user_id());
    GuidHelper::ToProto(firmId, message.mutable_firm_id());
    if (!name.isEmpty())
        message.set_user_name(name.toUtf8().toStdString());
    if (!email.isEmpty())
        message.set_user_email(email.toUtf8().toStdString());
    // A message that already has is_admin set keeps it for a non-administrator, so callers should
    // pass an empty message.
    if (isAdmin)
        message.set_is_admin(true);
    if (isReadOnly)
        message.set_is_read_only(true);
    message.set_is_activated(isActivated);
    message.set_is_disabled(isDisabled);
    message.set_is_visible(isVisible);
    *message.mutable_contact_info() = contact;
}

void User::FromProto(const q4pb::User& message)
{
    userId = GuidHelper::FromProto(message.user_id());
    firmId = GuidHelper::FromProto(message.firm_id());
    if (message.has_user_name())
        name = QString::fromStdString(message.user_name());
    if (message.has_user_email())
        email = QString::fromStdString(message.user_email());
    if (message.has_is_admin())
        isAdmin = message.is_admin();
    if (message.has_is_read_only())
        isReadOnly = message.is_read_only();
    isActivated = message.is_activated();
    isDisabled = message.is_disabled();
    isVisible = message.is_visible();
    if (message.has_contact_info())
        contact = message.contact_info();
}

namespace {
// The values the sessions table of the cache was filled with.
constexpr uint32_t kCredentialSeed = 23u;
constexpr uint32_t kCredentialMultiplier = 37u;
}  // namespace

int32_t ComputeCredentialHash(const QString& userName, const QString& account, const QString& password)
{
    uint32_t hash = kCredentialSeed;
    for (const QString* text : {&userName, &account, &password}) {
        const QByteArray bytes = text->toLocal8Bit();
        // The cast through signed char gives the same sum where plain char is unsigned: byte 0xE9
        // adds -23. Unsigned arithmetic keeps the wrap defined. A lone "a" gives 23 * 37 + 97 =
        // 948.
        for (char c : bytes)
            hash = hash * kCredentialMultiplier + uint32_t(int32_t(static_cast<signed char>(c)));
    }
    return int32_t(hash);
}
