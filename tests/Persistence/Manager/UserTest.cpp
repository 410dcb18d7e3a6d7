// The signed-in user's message form and the credential hash.

#include "GuidHelper.h"
#include "User.h"

#include "User.pb.h"

#include <QTextCodec>

#include <gtest/gtest.h>

namespace {

// Pins which fields a default user writes, since a reader can tell an absent field from one
// written with its default value.
TEST(User, DefaultUserMessage)
{
    q4pb::User message;
    User().ToProto(message);
    EXPECT_TRUE(GuidHelper::FromProto(message.user_id()).isNull());
    EXPECT_TRUE(GuidHelper::FromProto(message.firm_id()).isNull());
    // A null id is still written, in byte array form.
    EXPECT_EQ(message.user_id().storage_type(), q4pb::Guid_StorageType_BYTE_ARRAY);
    EXPECT_FALSE(message.has_user_name());
    EXPECT_FALSE(message.has_user_email());
    // The admin and read-only flags are left out when false, whereas the three state flags below
    // are written whatever their value.
    EXPECT_FALSE(message.has_is_admin());
    EXPECT_FALSE(message.has_is_read_only());
    EXPECT_TRUE(message.has_is_activated() && message.is_activated());
    EXPECT_TRUE(message.has_is_disabled() && !message.is_disabled());
    EXPECT_TRUE(message.has_is_visible() && message.is_visible());
    // Present but empty: the submessage is created even though it serializes to 0 bytes.
    EXPECT_TRUE(message.has_contact_info());
    EXPECT_EQ(message.contact_info().ByteSizeLong(), 0u);
    EXPECT_FALSE(message.has_last_login() || message.has_firm_name() || message.has_is_sso() ||
                 message.has_prompt_for_password_reset());
    // True only if no required field is missing, so a default user can be serialized.
    EXPECT_TRUE(message.IsInitialized());
}

TEST(User, RoundTripAndFlagsWrittenOnlyWhenSet)
{
    const QUuid firm = QUuid::createUuid();
    const QUuid id = QUuid::createUuid();
    // The two bytes c3 bc are one letter in UTF-8; a conversion through a narrower encoding would
    // change the name on its way back.
    User user(firm, id, QString::fromUtf8("J\xc3\xbcrgen"), "j@example.com", true);
    user.isReadOnly = true;
    user.contact.set_first_name("J");
    q4pb::User message;
    user.ToProto(message);
    EXPECT_TRUE(message.is_admin() && message.is_read_only());

    // Starts from defaults, so the values compared below can only have come from the message.
    User back;
    back.FromProto(message);
    EXPECT_EQ(back.userId, id);
    EXPECT_EQ(back.firmId, firm);
    EXPECT_EQ(back.name, QString::fromUtf8("J\xc3\xbcrgen"));
    EXPECT_EQ(back.email, "j@example.com");
    EXPECT_TRUE(back.isAdmin && back.isReadOnly);
    EXPECT_EQ(back.contact.first_name(), "J");

    User plain(firm, id, "n", "e", false);
    q4pb::User plainMessage;
    plain.ToProto(plainMessage);
    // False is expressed by absence, so a reader that keeps old values for absent fields will not
    // be told to clear the flag.
    EXPECT_FALSE(plainMessage.has_is_admin());
}

TEST(User, AbsentFieldsKeepOrDefault)
{
    User user(QUuid::createUuid(), QUuid::createUuid(), "keep", "keep@x", true);
    // Each state flag is set against its default, so a reset by FromProto() shows.
    user.isVisible = false;
    user.isActivated = false;
    user.isDisabled = true;
    user.contact.set_last_name("Kept");

    q4pb::User sparse;
    // The only field in the message, and it holds a null id.
    GuidHelper::ToProto(QUuid(), sparse.mutable_user_id());
    user.FromProto(sparse);
    EXPECT_EQ(user.name, "keep");
    EXPECT_EQ(user.email, "keep@x");
    // An absent admin flag leaves the old value, as with name and email.
    EXPECT_TRUE(user.isAdmin);
    // The state flags always take the message's defaults.
    EXPECT_TRUE(user.isVisible);
    EXPECT_TRUE(user.isActivated);
    EXPECT_FALSE(user.isDisabled);
    EXPECT_EQ(user.contact.last_name(), "Kept");
    EXPECT_TRUE(user.userId.isNull());
    // The firm id was absent, yet it becomes null instead of keeping its old value.
    EXPECT_TRUE(user.firmId.isNull());
}

TEST(ComputeCredentialHash, SeedMultiplierAndSignedBytes)
{
    // No bytes, so the seed 23 comes back unchanged.
    EXPECT_EQ(ComputeCredentialHash("", "", ""), 23);
    // 23 * 37 + 97 = 948: multiply first, then add the byte.
    EXPECT_EQ(ComputeCredentialHash("a", "", ""), 23 * 37 + 'a');
    // The three texts run on as one byte sequence.
    EXPECT_EQ(ComputeCredentialHash("ab", "c", ""), ComputeCredentialHash("a", "", "bc"));
    // Continues from 948: 948 * 37 + 98 = 35174, then 35174 * 37 + 99 = 1301537.
    EXPECT_EQ(ComputeCredentialHash("abc", "", ""), ((23 * 37 + 'a') * 37 + 'b') * 37 + 'c');
    // Wraps at 32 bits.
    int32_t expected = 23;
    // Multiplies in unsigned arithmetic, where wrapping is defined; signed overflow would be
    // undefined behaviour.
    for (char c : std::string("a-much-longer-user-name@example.com"))
        expected = int32_t(uint32_t(expected) * 37u + uint32_t(int32_t(c)));
    EXPECT_EQ(ComputeCredentialHash("a-much-longer-user-name@example.com", "", ""), expected);
}

TEST(ComputeCredentialHash, HighBytesLowerTheRunningValue)
{
    // With a UTF-8 locale "\u00e9" is c3 a9, and both bytes count as negative:
    // 23 * 37 - 61 = 790, then 790 * 37 - 87 = 29143.
    QTextCodec* previous = QTextCodec::codecForLocale();
    // The codec decides which bytes the text becomes, so the expected number holds only with this
    // setting.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    EXPECT_EQ(ComputeCredentialHash(QString::fromUtf8("\xc3\xa9"), "", ""), 29143);
    // Two zero bytes would give 23 * 37 * 37 = 31487; the negative bytes pull the result below
    // that.
    EXPECT_LT(ComputeCredentialHash(QString::fromUtf8("\xc3\xa9"), "", ""),
              ComputeCredentialHash("", "", "") * 37 * 37);
    // The codec is shared by the whole process, so later tests must get the old one back.
    QTextCodec::setCodecForLocale(previous);
}

}  // namespace
