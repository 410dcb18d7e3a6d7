// The sign-in dialog on a real master database with sessions, users and the
// desktop's cached user rows written by the stores: its form, typed names
// in other forms, a changed password, default settings, shared hashes,
// disabled and read-only users.

#include "DateTimeHelper.h"
#include "DialogTestSupport.h"
#include "GuidHelper.h"
#include "HQOfflinePersistence_SQL.h"
#include "LoginDialog.h"
#include "PersistenceManager_SQL.h"
#include "SessionInfo.pb.h"
#include "SessionInfoPersistence.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace DialogTest;

namespace {

// Signs users in through LoginDialog with key and mouse events, against rows written beforehand
// into a cache. LoginTest::addUser stores a user, a session under a credential hash and the cached
// user row; signIn then fills a dialog and reports whether it accepted. The tests read the outcome
// from three places: the dialog's result, the failure label and SessionUser, whose id stays null
// while nobody is signed in. Users must be added before signIn runs, and all of them share the
// password below, so their hashes differ only by name.
const QString kPassword = QStringLiteral("Correct Horse 7");

struct LoginTest : ::testing::Test {
    PersistenceManager_SQL* manager() const { return cache.session->GetPersistenceManager(); }

    // A user of the cache's firm with a session under the hash of
    // (lower-cased name, "acme", password), the Users row and the desktop's
    // cached user row.
    User addUser(const QString& name, const QString& hashedName, bool readOnly = false, bool disabled = false)
    {
        User user(cache.user.firmId, QUuid::createUuid(), name, name.toLower() + QStringLiteral("@example.com"),
                  false);
        user.isReadOnly = readOnly;
        user.isDisabled = disabled;
        // EXPECT is used here because gtest's ASSERT macros need a function returning void. A
        // failed store is therefore recorded and the user still returned, so sign-in failures
        // later in the test may only follow from it.
        EXPECT_TRUE(manager()->StoreUser(user).success);
        q4pb::SessionInfo info;
        GuidHelper::ToProto(QUuid::createUuid(), info.mutable_session_id());
        DateTimeHelper::Convert(QDateTime::currentDateTimeUtc(), info.mutable_start_time());
        // The hash is built from hashedName and not from the user's own name. Equal names in two
        // calls give two sessions one hash, and a differing pair such as Mallory and Eve gives a
        // session that does not match its user.
        const int32_t hash = ComputeCredentialHash(hashedName.toLower(), QStringLiteral("acme"), kPassword);
        EXPECT_TRUE(
            manager()->GetSessionInfoPersistence()->StoreSessionInfo(QUuid::createUuid(), hash, info, user).success);
        EXPECT_TRUE(HQOfflinePersistence_SQL::StoreSessionUser(*manager(), user).success);
        return user;
    }
    // Types the three fields and presses OK; whether the dialog accepted.
    bool signIn(LoginDialog& dialog, const QString& name, const QString& account, const QString& password)
    {
        const LoginForm& ui = dialog.Form();
        for (auto [edit, text] : {std::pair{ui.lineEdit_UserName, name}, std::pair{ui.lineEdit_Account, account},
                                  std::pair{ui.lineEdit_Password, password}}) {
            // A dialog may be used for several attempts, and keyClicks adds to what a field
            // already holds. Without the clear, a second attempt would append its password to the
            // first one. An empty text leaves the field empty.
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        QTest::mouseClick(ui.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        // Rejected is also the value a dialog has before it finishes, so false covers both a
        // closed dialog and one still open after a failed check.
        return dialog.result() == QDialog::Accepted;
    }

    // Supplies the firm that the added users join and the session that manager() takes its pointer
    // from. gtest builds a new fixture object for each test, so each has its own Cache.
    ExportTest::Cache cache;
};

}  // namespace

TEST_F(LoginTest, TheFormHasItsObjectsTextsSizeAndStartState)
{
    // The path contains tags that a label detecting its own format could render as bold. The text
    // and PlainText checks below expect it to be shown literally.
    const QString path = cache.cacheFolder + QStringLiteral("<b>cache</b>");
    LoginDialog dialog(path, manager());
    ExpectForm(dialog, {
                           {"LoginDialog", "LoginDialog", QStringLiteral("Corvane Login")},
                           {"gridLayout", "QGridLayout", {}},
                           {"label", "QLabel", QStringLiteral("Logging-in using Corvane cache location:")},
                           {"label_CachePath", "QLabel", path},
                           {"frame", "QFrame", {}},
                           {"formLayout", "QFormLayout", {}},
                           {"label_UserName", "QLabel", QStringLiteral("User name")},
                           {"lineEdit_UserName", "QLineEdit", {}},
                           {"label_Account", "QLabel", QStringLiteral("Account")},
                           {"lineEdit_Account", "QLineEdit", {}},
                           {"label_Password", "QLabel", QStringLiteral("Password")},
                           {"lineEdit_Password", "QLineEdit", {}},
                           {"label_LoginFailed", "QLabel", QStringLiteral("No user found with these credentials")},
                           {"buttonBox", "QDialogButtonBox", {}},
                       });
    EXPECT_EQ(dialog.size(), QSize(567, 246));
    ExpectTitleBarOnly(dialog);
    const LoginForm& ui = dialog.Form();
    EXPECT_TRUE(ui.label->font().bold());
    EXPECT_EQ(ui.label_CachePath->textFormat(), Qt::PlainText);
    EXPECT_EQ(ui.lineEdit_Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ui.label_LoginFailed->styleSheet(), QStringLiteral("QLabel { color : red; }"));
    EXPECT_TRUE(ui.label_LoginFailed->isHidden());
    for (QLineEdit* edit : {ui.lineEdit_UserName, ui.lineEdit_Account, ui.lineEdit_Password})
        EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(dialog.SessionUser().userId.isNull());

    // Cancel rejects without a check.
    QTest::mouseClick(ui.buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(ui.label_LoginFailed->isHidden());
}

TEST_F(LoginTest, TypedFormsOfTheNameSignInTheSameUserAndAChangedPasswordFails)
{
    // Left at its defaults, this is what Bob must come back with, as he has no stored settings.
    q4pb::UserSettings settings;
    const User ann = addUser(QStringLiteral("Ann"), QStringLiteral("Ann"));
    q4pb::UserSettings stored;
    stored.set_num_decimal_places(3);
    stored.set_style("dark");
    ASSERT_TRUE(manager()->StoreUserSettings(ann.userId, stored).success);
    const User bob = addUser(QStringLiteral("Bob"), QStringLiteral("Bob"));  // no settings row

    struct Case {
        QString name, account, password;
        // Null when the sign-in must be refused, otherwise the address of ann or bob above, which
        // outlive the table.
        const User* signedIn;
    } cases[] = {
        {QStringLiteral("ann"), QStringLiteral("acme"), kPassword, &ann},
        {QStringLiteral("  ANN "), QStringLiteral(" AcMe  "), kPassword, &ann},
        {QStringLiteral("\tAnn"), QStringLiteral("ACME"), kPassword, &ann},
        {QStringLiteral("Bob"), QStringLiteral("acme"), kPassword, &bob},
        {QStringLiteral("ann"), QStringLiteral("acme"), kPassword + QLatin1Char(' '), nullptr},
        {QStringLiteral("ann"), QStringLiteral("acme"), kPassword.toLower(), nullptr},
        {QStringLiteral("ann"), QStringLiteral("other"), kPassword, nullptr},
        {QString(), QString(), QString(), nullptr},
    };
    // Case and surrounding spaces do not matter in the name and account, so "  ANN " with " AcMe
    // " is still Ann. The password counts exactly: one added space or lower-cased letters must be
    // refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(("'" + c.name + "' / '" + c.account + "' / '" + c.password + "'").toStdString());
        LoginDialog dialog(cache.cacheFolder, manager());
        const bool accepted = signIn(dialog, c.name, c.account, c.password);
        EXPECT_EQ(accepted, c.signedIn != nullptr);
        // isHidden reads the label's own state. isVisible would be false for any child of a window
        // that is not shown, whatever the check had decided.
        EXPECT_EQ(dialog.Form().label_LoginFailed->isHidden(), c.signedIn != nullptr);
        if (!c.signedIn) {
            EXPECT_TRUE(dialog.SessionUser().userId.isNull());
            continue;
        }
        EXPECT_EQ(dialog.SessionUser().userId, c.signedIn->userId);
        EXPECT_EQ(dialog.SessionUser().firmId, cache.user.firmId);
        EXPECT_FALSE(dialog.SessionUser().isReadOnly);
        // Generated protobuf messages have no equality operator, so the serialized bytes are
        // compared: three decimal places and the dark style for Ann, the defaults for Bob.
        EXPECT_EQ(dialog.SessionUser().settings.SerializeAsString(),
                  (c.signedIn == &ann ? stored : settings).SerializeAsString());
    }
}

TEST_F(LoginTest, AFailedAttemptKeepsTheLabelAndTheDialogOpenUntilTheRightPassword)
{
    const User ann = addUser(QStringLiteral("Ann"), QStringLiteral("Ann"));
    LoginDialog dialog(cache.cacheFolder, manager());
    // The dialog has to be on screen for the isVisible check after the wrong password to tell an
    // open dialog from one that was closed.
    ShowWindow(&dialog);
    EXPECT_FALSE(signIn(dialog, QStringLiteral("Ann"), QStringLiteral("acme"), kPassword + QLatin1Char(' ')));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Form().label_LoginFailed->isHidden());
    EXPECT_TRUE(signIn(dialog, QStringLiteral("Ann"), QStringLiteral("acme"), kPassword));
    EXPECT_FALSE(dialog.Form().label_LoginFailed->isHidden());  // it stays from then on
    EXPECT_EQ(dialog.SessionUser().userId, ann.userId);
}

TEST_F(LoginTest, SharedHashesAndDisabledUsersSignNobodyInAndReadOnlyComesBack)
{
    // Two users whose sessions share one hash.
    addUser(QStringLiteral("Ann"), QStringLiteral("Ann"));
    addUser(QStringLiteral("Ann"), QStringLiteral("Ann"));
    addUser(QStringLiteral("Dora"), QStringLiteral("Dora"), false, true);
    const User rita = addUser(QStringLiteral("Rita"), QStringLiteral("Rita"), true);
    // A session whose hash was made with another name than its user's.
    addUser(QStringLiteral("Mallory"), QStringLiteral("Eve"));

    // Each name is refused for a different reason though the password is right: Ann's hash leads
    // to two users, Dora is disabled, and Eve's hash belongs to a session whose user is called
    // Mallory.
    for (const QString& name : {QStringLiteral("Ann"), QStringLiteral("Dora"), QStringLiteral("Eve")}) {
        SCOPED_TRACE(name.toStdString());
        LoginDialog dialog(cache.cacheFolder, manager());
        EXPECT_FALSE(signIn(dialog, name, QStringLiteral("acme"), kPassword));
        EXPECT_FALSE(dialog.Form().label_LoginFailed->isHidden());
        EXPECT_TRUE(dialog.SessionUser().userId.isNull());
    }
    LoginDialog dialog(cache.cacheFolder, manager());
    ASSERT_TRUE(signIn(dialog, QStringLiteral("rita"), QStringLiteral("Acme"), kPassword));
    EXPECT_EQ(dialog.SessionUser().userId, rita.userId);
    EXPECT_TRUE(dialog.SessionUser().isReadOnly);

    // Without a persistence manager nobody signs in.
    LoginDialog none(cache.cacheFolder, nullptr);
    // Rita has just signed in with these credentials, so the null manager is what makes this
    // attempt fail.
    EXPECT_FALSE(signIn(none, QStringLiteral("rita"), QStringLiteral("acme"), kPassword));
    EXPECT_FALSE(none.Form().label_LoginFailed->isHidden());
}
