// The plug-in session's offline start-up with the sign-in and project-choice
// dialogs: a cache found in the documents folder of a home of the test's
// own, a user whose session the desktop stored there, and a driver that
// answers each dialog as a user would.

#include "AcceptButtonPressedDialog.h"
#include "DateTimeHelper.h"
#include "DesktopConnection.h"
#include "GuidHelper.h"
#include "HQOfflinePersistence_SQL.h"
#include "LoginDialog.h"
#include "ModelExporterUI.h"
#include "PersistenceManager_SQL.h"
#include "SelectProjectDialog.h"
#include "SessionCacheFolder.h"
#include "SessionInfo.pb.h"
#include "SessionInfoPersistence.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Starts the plug-in session while no desktop answers, and checks which dialogs come up and which
// user and project the session ends with. The fixture points HOME at a temporary folder with a
// cache in it and the desktop's address at a closed port; storeAnn fills that cache. The session's
// constructor runs the modal dialogs itself, so a Driver has to be alive before it: its timer
// ticks inside the dialogs' event loops and answers them. The titles it gathers on the way are
// then compared with the expected order.
const QString kPassword = QStringLiteral("pw 1");

// Answers the start-up's dialogs: "Yes" to the found cache, the typed
// password in the sign-in, OK in the project choice.
struct Driver {
    explicit Driver(QString password) : password(std::move(password))
    {
        timer.setInterval(10);
        // The lambda keeps this, so a Driver must stay where it was built; the connection ends
        // with the timer, which is a member.
        QObject::connect(&timer, &QTimer::timeout, [this] { answer(); });
        timer.start();
    }
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("answered").toBool())
            return;
        // A dialog marked below adds its title once. One that only gets Escape is not marked, so
        // if it stays open its title is added again at the next tick.
        titles << modal->windowTitle();
        if (auto* question = qobject_cast<AcceptButtonPressedDialog*>(modal)) {
            // Marked before the click, so that a tick finding the same dialog still open does not
            // answer it twice.
            modal->setProperty("answered", true);
            QTest::mouseClick(question->Buttons()[0], Qt::LeftButton);
        } else if (auto* login = qobject_cast<LoginDialog*>(modal)) {
            modal->setProperty("answered", true);
            // storeAnn hashes the name as "ann", so the sign-in succeeds only if the leading blank
            // and the capitals are evened out on the way to the hash.
            QTest::keyClicks(login->Form().lineEdit_UserName, QStringLiteral(" ANN"));
            QTest::keyClicks(login->Form().lineEdit_Account, QStringLiteral("acme"));
            QTest::keyClicks(login->Form().lineEdit_Password, password);
            QTest::mouseClick(login->Form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            // A dialog left open here would keep the session's constructor from returning, as the
            // mark stops any later answer.
            if (login->isVisible())  // refused: give up
                login->reject();
        } else if (auto* choice = qobject_cast<SelectProjectDialog*>(modal)) {
            modal->setProperty("answered", true);
            QTest::mouseClick(choice->Form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        } else {
            QTest::keyClick(modal, Qt::Key_Escape);
        }
    }
    QString password;
    QTimer timer;
    QStringList titles;
};

struct OfflineSignIn : ::testing::Test {
    void SetUp() override
    {
        home = qgetenv("HOME");
        qputenv("HOME", homeFolder.path().toUtf8());
        cache = homeFolder.path() + QStringLiteral("/Documents/KIV_Cache/");
        QDir().mkpath(cache + QStringLiteral("PersistenceManagerSQL"));
        QTcpServer nobody;  // a port nobody listens on: the desktop is not running
        // With no port given the system picks a free one; once it is closed below, connecting to
        // it fails.
        ASSERT_TRUE(nobody.listen(QHostAddress::LocalHost));
        desktop.address = QUrl(QStringLiteral("http://localhost:%1").arg(nobody.serverPort()));
        nobody.close();
        desktop.options.replyWaitMs = 500;
        desktop.options.requestDeadlineMs = 500;
        desktop.options.longPollHoldMs = 200;
    }
    void TearDown() override { qputenv("HOME", home); }

    // Ann's Users row, a session under her credentials and the desktop's
    // answer about her, as the desktop leaves them in the cache.
    User storeAnn(bool readOnly)
    {
        auto manager = SessionCacheFolder::Open(cache);
        EXPECT_NE(manager, nullptr);
        User ann(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Ann"), QStringLiteral("ann@example.com"),
                 false);
        ann.isReadOnly = readOnly;
        EXPECT_TRUE(manager->StoreUser(ann).success);
        q4pb::SessionInfo info;
        GuidHelper::ToProto(QUuid::createUuid(), info.mutable_session_id());
        DateTimeHelper::Convert(QDateTime::currentDateTimeUtc(), info.mutable_start_time());
        EXPECT_TRUE(manager->GetSessionInfoPersistence()
                        ->StoreSessionInfo(QUuid::createUuid(),
                                           ComputeCredentialHash(QStringLiteral("ann"), QStringLiteral("acme"), kPassword),
                                           info, ann)
                        .success);
        EXPECT_TRUE(HQOfflinePersistence_SQL::StoreSessionUser(*manager, ann).success);
        return ann;
    }

    QTemporaryDir homeFolder;
    QByteArray home;
    QString cache;
    DesktopSettings desktop;
};

}  // namespace

TEST_F(OfflineSignIn, TheSignedInUserBecomesTheSessionsUserAndChoosesAProject)
{
    const User ann = storeAnn(false);
    Driver driver(kPassword);
    ModelExporterUI session(QStringLiteral("REVIT"), QStringLiteral("1.0.0"), desktop);
    EXPECT_EQ(driver.titles, (QStringList{QStringLiteral("Corvane is not running"), QStringLiteral("Corvane Login"),
                                          QStringLiteral("Corvane Model")}));
    EXPECT_EQ(session.GetCacheFolder(), cache);
    EXPECT_EQ(session.GetUser().userId, ann.userId);
    EXPECT_EQ(session.GetUser().firmId, ann.firmId);
    EXPECT_TRUE(session.GetProject().isNull());  // nothing to choose, OK: no project
}

TEST_F(OfflineSignIn, AReadOnlyUserChoosesNoProjectAndARefusedSignInLeavesNoUser)
{
    storeAnn(true);
    {
        // The inner block ends this driver and session before the next ones start; otherwise two
        // timers would answer the same dialogs.
        Driver driver(kPassword);
        ModelExporterUI session(QStringLiteral("REVIT"), QStringLiteral("1.0.0"), desktop);
        EXPECT_EQ(driver.titles,
                  (QStringList{QStringLiteral("Corvane is not running"), QStringLiteral("Corvane Login")}));
        EXPECT_TRUE(session.GetUser().isReadOnly);
    }
    // One trailing blank makes another password, "pw 1 ", which matches no stored session: unlike
    // the user name, the password counts to its last character.
    Driver driver(kPassword + QLatin1Char(' '));
    ModelExporterUI session(QStringLiteral("REVIT"), QStringLiteral("1.0.0"), desktop);
    EXPECT_EQ(driver.titles, (QStringList{QStringLiteral("Corvane is not running"), QStringLiteral("Corvane Login")}));
    EXPECT_TRUE(session.GetUser().userId.isNull());
    // The cache stays open although nobody is signed in.
    EXPECT_NE(session.GetPersistenceManager(), nullptr);
}
