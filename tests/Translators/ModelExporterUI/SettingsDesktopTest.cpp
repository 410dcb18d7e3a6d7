// The settings dialog of the plug-in's session against the stand-in
// desktop: the identifiers request runs on its own thread while the dialog
// is up, its answer sets the connection text, and an answer after the
// dialog is gone reaches nobody.

#include "DesktopConnection.h"
#include "ModelExporterUI.h"
#include "SettingsDialog.h"
#include "StandInDesktop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct SettingsDesktop : ::testing::Test {
    void SetUp() override
    {
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(workingFolder.path()));
        options.replyWaitMs = 3000;
        options.longPollHoldMs = 500;
        options.requestDeadlineMs = 3000;
    }
    void TearDown() override { QDir::setCurrent(previous); }
    DesktopSettings at(int port) const
    {
        DesktopSettings settings;
        settings.address = QUrl(QStringLiteral("http://localhost:%1").arg(port));
        settings.options = options;
        return settings;
    }

    QTemporaryDir workingFolder;
    QTemporaryDir cache;
    QString previous;
    KIV_Messaging::MessengerOptions options;
};

}  // namespace

TEST_F(SettingsDesktop, TheDesktopsLateAnswerSetsTheTextWithoutHoldingTheDialogUp)
{
    StandInDesktop desktop(cache.path(), options);
    const int port = desktop.Listen(0);
    ASSERT_GT(port, 0);
    ModelExporterUI session(QStringLiteral("TESTER"), QStringLiteral("1.0.0"), at(port));
    ASSERT_FALSE(session.GetUser().userId.isNull());
    ASSERT_NE(session.GetIdentifiersRequest(), nullptr);
    const int before = desktop.RequestCount(StandInDesktop::Identifiers);

    StandInDesktop::Answer late;
    late.delayMs = 1500;
    desktop.SetAnswer(StandInDesktop::Identifiers, late);
    QElapsedTimer clock;
    clock.start();
    auto dialog = std::make_unique<SettingsDialog>(&session, 1, 1);
    const qint64 built = clock.elapsed();
    EXPECT_LT(built, late.delayMs);
    std::printf("settings dialog built in %lld ms with the desktop answering after %d ms\n", (long long)built,
                late.delayMs);
    EXPECT_EQ(dialog->Form().label_Connection->text(), QStringLiteral("Connected - checking..."));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->Form().label_Connection->text(), QStringLiteral("Connected - Online"), 5000);
    EXPECT_EQ(desktop.RequestCount(StandInDesktop::Identifiers), before + 1);

    // Closed before the answer: the answer is dropped.
    auto closed = std::make_unique<SettingsDialog>(&session, 1, 1);
    closed.reset();
    QTRY_COMPARE_WITH_TIMEOUT(desktop.RequestCount(StandInDesktop::Identifiers), before + 2, 5000);
    QTest::qWait(late.delayMs + 500);  // the answer arrives and reaches nobody
}
