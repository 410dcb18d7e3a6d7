// The export settings dialog on a session of a fresh cache: its form, the
// modes in and out, the export-selected flag and the visibility group, and
// the connection text with fake desktops that answer late or never.

#include "DialogTestSupport.h"
#include "ExportTestSupport.h"
#include "IdentifiersRequest.h"
#include "SettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace DialogTest;

namespace {

// A desktop that answers `online` after `delayMs`, or never when negative.
struct FakeDesktop : IdentifiersRequest {
    FakeDesktop(QUuid session, int delayMs, bool online = true) : session(session), delayMs(delayMs), online(online)
    {
    }
    // A null id stands for a desktop without a remote session: the dialog then shows "No
    // connection" and sends no request.
    QUuid RemoteSessionId() const override { return session; }
    // The timer is bound to receiver, so Qt drops the answer when that object is destroyed first.
    // The lambda copies answer but reads online through this, so the fake must outlive a pending
    // answer whose receiver still lives.
    void RequestOnline(QObject* receiver, std::function<void(bool, bool)> answer) override
    {
        // Counted before the delay is looked at, so a request that is never answered still counts.
        ++requests;
        // Even a delay of 0 goes through the event loop: the answer never arrives inside this
        // call, only once the test lets events run.
        if (delayMs >= 0)
            QTimer::singleShot(delayMs, receiver, [=] { answer(true, online); });
    }
    QUuid session;
    int delayMs;
    bool online;
    int requests = 0;
};

struct SettingsTest : ::testing::Test {
    // Puts a new fake into the session, which owns it from then on; the pointer returned is only
    // for reading the count. Call it before building the dialog, whose constructor makes the
    // request. The default id is a fresh non-null one, so the dialog counts as connected.
    FakeDesktop* useDesktop(int delayMs, bool online = true, QUuid session = QUuid::createUuid())
    {
        auto fake = std::make_unique<FakeDesktop>(session, delayMs, online);
        // Taken before the move, which leaves fake empty.
        FakeDesktop* raw = fake.get();
        cache.session->SetIdentifiersRequest(std::move(fake));
        return raw;
    }
    ExportTest::Cache cache;
};

// The button box makes its standard buttons itself, so OK is no member of the form and is looked
// up by its role.
QPushButton* Ok(SettingsDialog& dialog)
{
    return dialog.Form().buttonBox->button(QDialogButtonBox::Ok);
}

}  // namespace

TEST_F(SettingsTest, TheFormHasItsObjectsTextsSizeAndStartState)
{
    SettingsDialog dialog(cache.session.get(), 0, 0);
    // Each entry is object name, class and text, with an empty text for layouts and the button
    // box. The login and cache texts are built from the test's own cache, as they differ with its
    // user and folder.
    ExpectForm(dialog,
               {
                   {"SettingsDialog", "SettingsDialog", QStringLiteral("Export Settings")},
                   {"verticalLayout_3", "QVBoxLayout", {}},
                   {"groupBox_Location", "QGroupBox", QStringLiteral("Revit Location")},
                   {"verticalLayout", "QVBoxLayout", {}},
                   {"radioButton_AskRevit", "QRadioButton", QStringLiteral("Ask on Export")},
                   {"radioButton_UseRevit", "QRadioButton", QStringLiteral("Use Revit Project Location")},
                   {"radioButton_UseNone", "QRadioButton", QStringLiteral("Use None")},
                   {"checkBox_Selected", "QCheckBox", QStringLiteral("Export Selected")},
                   {"groupBox_Visibility", "QGroupBox", QStringLiteral("Visibility")},
                   {"verticalLayout_2", "QVBoxLayout", {}},
                   {"radioButton_Visible", "QRadioButton", QStringLiteral("Export Visible")},
                   {"radioButton_VisibleRooms", "QRadioButton", QStringLiteral("Export Visible + Room Volumes")},
                   {"radioButton_All", "QRadioButton",
                    QStringLiteral("Export All (includes hidden geometry + room volumes)")},
                   {"groupBox_Info", "QGroupBox", QStringLiteral("Info")},
                   {"gridLayout", "QGridLayout", {}},
                   {"label_1", "QLabel", QStringLiteral("Corvane Connection:")},
                   {"label_Connection", "QLabel", QStringLiteral("No connection")},
                   {"label_2", "QLabel", QStringLiteral("Logged-in as:")},
                   {"label_Login", "QLabel", cache.user.name + QStringLiteral(" - ") + cache.user.email},
                   {"label_3", "QLabel", QStringLiteral("Cache Location:")},
                   {"label_Cache", "QLabel", cache.cacheFolder},
                   {"buttonBox", "QDialogButtonBox", {}},
               });
    EXPECT_EQ(dialog.size(), QSize(549, 432));
    ExpectTitleBarOnly(dialog);
    const SettingsForm& ui = dialog.Form();
    // The list type is spelled out because the members are pointers to different widget classes,
    // from which no common element type can be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{ui.groupBox_Location, ui.checkBox_Selected,
                                                           ui.groupBox_Visibility, ui.groupBox_Info, ui.buttonBox})
        EXPECT_EQ(widget->font().pointSize(), 10) << widget->objectName().toStdString();
    // A label left at Qt's automatic format would render a name or folder that looks like markup
    // as rich text.
    for (QLabel* label : {ui.label_Connection, ui.label_Login, ui.label_Cache})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(ui.checkBox_Selected->isChecked());
    EXPECT_TRUE(ui.groupBox_Visibility->isEnabled());
    EXPECT_EQ(dialog.AnswerWait(), nullptr);  // no desktop, no request
}

TEST_F(SettingsTest, ModesGoInAndComeOutZeroIncluded)
{
    // Modes 1 to 3 each have a button, 0 means none is checked, and 4 is one past the last and
    // must come out as 0. Visibility 4 with location 2, for example, gives 0 and 2: a bad value in
    // one group leaves the other alone.
    for (int visibility = 0; visibility <= 4; ++visibility) {
        for (int location = 0; location <= 4; ++location) {
            SCOPED_TRACE(testing::Message() << "visibility " << visibility << ", location " << location);
            SettingsDialog dialog(cache.session.get(), visibility, location);
            EXPECT_EQ(dialog.visibilityMode(), visibility <= 3 ? visibility : 0);
            EXPECT_EQ(dialog.locationMode(), location <= 3 ? location : 0);
        }
    }
    // Each button gives its mode back.
    SettingsDialog dialog(cache.session.get(), 0, 0);
    const SettingsForm& ui = dialog.Form();
    // The location modes run against the order on the form: "Use None", the last button there, is
    // 1 and "Ask on Export", the first, is 3.
    const QList<std::pair<QRadioButton*, int>> locations{
        {ui.radioButton_UseNone, 1}, {ui.radioButton_UseRevit, 2}, {ui.radioButton_AskRevit, 3}};
    for (const auto& [button, mode] : locations) {
        // The buttons of a group exclude each other, so each click also has to clear the one
        // before for the mode to match.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(dialog.locationMode(), mode) << button->objectName().toStdString();
    }
    const QList<std::pair<QRadioButton*, int>> visibilities{
        {ui.radioButton_Visible, 1}, {ui.radioButton_VisibleRooms, 2}, {ui.radioButton_All, 3}};
    for (const auto& [button, mode] : visibilities) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(dialog.visibilityMode(), mode) << button->objectName().toStdString();
    }
}

TEST_F(SettingsTest, ExportSelectedDisablesTheVisibilityGroup)
{
    // Set before the dialog is built, since the checkbox takes its start state from the session.
    cache.session->SetExportSelected(true);
    SettingsDialog dialog(cache.session.get(), 2, 1);
    const SettingsForm& ui = dialog.Form();
    EXPECT_TRUE(ui.checkBox_Selected->isChecked());
    EXPECT_TRUE(dialog.exportSelected());
    EXPECT_FALSE(ui.groupBox_Visibility->isEnabled());
    // The group follows the checkbox on every toggle, not just at the start: unchecking enables
    // it, checking again disables it.
    QTest::mouseClick(ui.checkBox_Selected, Qt::LeftButton);
    EXPECT_FALSE(dialog.exportSelected());
    EXPECT_TRUE(ui.groupBox_Visibility->isEnabled());
    QTest::mouseClick(ui.checkBox_Selected, Qt::LeftButton);
    EXPECT_FALSE(ui.groupBox_Visibility->isEnabled());
    // The dialog never writes the session's flag itself.
    dialog.reject();
    EXPECT_TRUE(cache.session->IsExportSelected());
}

TEST_F(SettingsTest, ALateAnswerDoesNotHoldTheDialogUp)
{
    FakeDesktop* desktop = useDesktop(3000, true);
    QElapsedTimer clock;
    clock.start();
    auto dialog = std::make_unique<SettingsDialog>(cache.session.get(), 1, 1);
    const qint64 built = clock.elapsed();
    // Built well before the desktop answers: the request does not block.
    EXPECT_LT(built, 3000);
    std::printf("settings dialog built in %lld ms with an answer due after 3000 ms\n", (long long)built);
    // Building the dialog sends exactly one request, already counted here although its answer is
    // still due.
    EXPECT_EQ(desktop->requests, 1);
    EXPECT_EQ(dialog->Form().label_Connection->text(), QStringLiteral("Connected - checking..."));
    ASSERT_NE(dialog->AnswerWait(), nullptr);
    EXPECT_TRUE(dialog->AnswerWait()->isSingleShot());
    // The wait of 10000 ms is longer than the fake's 3000 ms, so the answer comes first and
    // decides the text.
    EXPECT_EQ(dialog->AnswerWait()->interval(), SettingsDialog::kAnswerWaitMs);
    EXPECT_EQ(SettingsDialog::kAnswerWaitMs, 10000);

    // Its buttons work while the answer is pending.
    QTest::mouseClick(dialog->Form().radioButton_All, Qt::LeftButton);
    EXPECT_EQ(dialog->visibilityMode(), 3);
    // The limit of 6000 ms leaves room after the answer at 3000 ms, yet ends before the wait of
    // 10000 ms could turn the text to OFFLINE.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->Form().label_Connection->text(), QStringLiteral("Connected - Online"), 6000);
    QTest::mouseClick(Ok(*dialog), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // An offline answer.
    useDesktop(0, false);
    SettingsDialog offline(cache.session.get(), 1, 1);
    // QTRY_COMPARE gives up after 5 seconds by default, before the dialog's wait of 10 seconds
    // ends, so OFFLINE here can only come from the answer.
    QTRY_COMPARE(offline.Form().label_Connection->text(), QStringLiteral("Connected - OFFLINE"));
}

TEST_F(SettingsTest, NoAnswerShowsOfflineAfterTheWaitAndALateOneIsDropped)
{
    useDesktop(-1);
    SettingsDialog silent(cache.session.get(), 1, 1);
    EXPECT_EQ(silent.Form().label_Connection->text(), QStringLiteral("Connected - checking..."));
    // Restarts the running timer with a new interval. At its full 10 seconds it would outlast the
    // default 5 seconds of the comparison below.
    silent.AnswerWait()->start(20);  // the wait, shortened
    QTRY_COMPARE(silent.Form().label_Connection->text(), QStringLiteral("Connected - OFFLINE"));
    QTest::mouseClick(silent.Form().buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(silent.result(), QDialog::Rejected);

    // An answer after the wait changes nothing; one after the dialog is gone
    // reaches nobody.
    useDesktop(100, true);
    SettingsDialog late(cache.session.get(), 1, 1);
    // The wait now ends on the next pass of the event loop, well ahead of the answer due at 100
    // ms.
    late.AnswerWait()->start(0);
    QTRY_COMPARE(late.Form().label_Connection->text(), QStringLiteral("Connected - OFFLINE"));
    // Runs events past the 100 ms mark, so the online answer has come due before the text is
    // compared again.
    QTest::qWait(200);
    EXPECT_EQ(late.Form().label_Connection->text(), QStringLiteral("Connected - OFFLINE"));
    {
        // Destroyed at the end of the block before any event runs, so its request is still pending
        // at that moment.
        SettingsDialog closed(cache.session.get(), 1, 1);
    }
    QTest::qWait(200);

    // Without a remote session id there is no request.
    FakeDesktop* none = useDesktop(0, true, QUuid());
    SettingsDialog unconnected(cache.session.get(), 1, 1);
    EXPECT_EQ(unconnected.Form().label_Connection->text(), QStringLiteral("No connection"));
    // Needs no waiting: a request would have been counted while the dialog was being built.
    EXPECT_EQ(none->requests, 0);
}
