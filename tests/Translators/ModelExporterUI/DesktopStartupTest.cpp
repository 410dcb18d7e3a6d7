// The session's start-up against the stand-in desktop, and the desktop
// connection's requests and notices, with faulty desktops.

#include "DesktopConnection.h"
#include "HostWindow.h"
#include "DialogAnswerer.h"
#include "ModelExporterUI.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManager_SQL.h"
#include "SelectProjectDialog.h"
#include "SessionCacheFolder.h"
#include "StandInDesktop.h"

#include "Msg_Login.pb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

KIV_Messaging::MessengerOptions Fast()
{
    KIV_Messaging::MessengerOptions o;
    o.replyWaitMs = 1500;
    o.longPollHoldMs = 500;
    o.requestDeadlineMs = 1500;
    return o;
}

DesktopSettings At(int port)
{
    DesktopSettings settings;
    settings.address = QUrl(QStringLiteral("http://localhost:%1").arg(port));
    settings.options = Fast();
    return settings;
}

// A port nobody listens on.
int FreePort()
{
    QTemporaryDir dir;
    StandInDesktop desktop(dir.path(), Fast());
    return desktop.Listen(0);
}

// Makes an item with a fresh id on each call, so two items in one notice differ even in their ids.
// The tests tell them apart by name.
PersistenceManagerItemInfo Item(const QString& name)
{
    PersistenceManagerItemInfo item;
    item.type = 3;
    item.id = QUuid::createUuid();
    item.name = name;
    return item;
}

// Every test runs in a working folder of its own, so that a cache opened
// relative to it would show.
class DesktopStartup : public testing::Test {
protected:
    // The old folder is noted before the switch, because TearDown needs it to go back. The ASSERT
    // ends the set-up if the switch fails, since the check in TearDown would then look at a folder
    // the test did not run in.
    void SetUp() override
    {
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(workingFolder.path()));
    }
    void TearDown() override
    {
        // A manager opened with an empty or relative cache folder would leave its folder here. The
        // check comes before the return to the previous folder, and that return comes before the
        // temporary folder is removed with the fixture's members.
        EXPECT_FALSE(QFileInfo::exists(workingFolder.path() + "/PersistenceManagerSQL"));
        QDir::setCurrent(previous);
    }
    QTemporaryDir workingFolder;
    QString previous;
};

}  // namespace

TEST_F(DesktopStartup, LearnsUserCacheAndProjectAndSendsNotices)
{
    QTemporaryDir cache;
    StandInDesktop desktop(cache.path(), Fast());
    const int port = desktop.Listen(0);
    ASSERT_GT(port, 0);
    {
        // The session has a block of its own because its destructor sends the closing notice. The
        // notices are read only after the block, when that one has arrived too.
        ModelExporterUI session("tester", "1.0.0", At(port));
        // The kind was passed in lower case and comes back in capitals, so the session normalises
        // it before use.
        EXPECT_EQ(session.GetHostKind(), "TESTER");
        EXPECT_EQ(session.GetUser().userId, desktop.GetUser().userId);
        EXPECT_EQ(session.GetUser().firmId, desktop.GetUser().firmId);
        // The session's cache folder ends in a slash, which the temporary folder's own path lacks.
        EXPECT_EQ(session.GetCacheFolder(), QDir(cache.path()).absolutePath() + "/");
        EXPECT_EQ(session.GetProject(), desktop.GetProjectId());
        ASSERT_NE(session.GetPersistenceManager(), nullptr);
        EXPECT_EQ(session.GetPersistenceManager()->GetRequiredRevitVersion().major(), 1);

        EXPECT_TRUE(session.SendCatalogNotice({Item("diff list"), Item("version")}, false));
        StandInDesktop::Answer failing;
        failing.errorStatus = true;
        desktop.SetAnswer(StandInDesktop::CatalogNotice, failing);
        EXPECT_FALSE(session.SendCatalogNotice({Item("refused")}, false));
        // The normal answer is put back before the session ends. Otherwise the closing notice
        // would be refused as well and the list below would be one short.
        desktop.SetAnswer(StandInDesktop::CatalogNotice, StandInDesktop::Answer());
    }
    const QList<StandInDesktop::Notice> notices = desktop.Notices();
    // Three notices went out and two are kept: the refused one is not recorded. The ASSERT also
    // guards the indexing that follows.
    ASSERT_EQ(notices.size(), 2);
    ASSERT_EQ(notices[0].items.size(), 2);
    EXPECT_EQ(notices[0].items[0].name(), "diff list");
    EXPECT_EQ(notices[0].projectId, desktop.GetProjectId());
    EXPECT_FALSE(notices[0].isLast);
    // The session's last notice: the project, no items, the last one.
    EXPECT_TRUE(notices[1].items.isEmpty());
    EXPECT_EQ(notices[1].projectId, desktop.GetProjectId());
    EXPECT_TRUE(notices[1].isLast);
}

// Each row breaks one answer of the desktop, starts a session against it and states what survives:
// the user, the cache folder, or neither. Rows without a cache folder go on to ValidateSession,
// whose message has to name the reason.
TEST_F(DesktopStartup, FaultyDesktopsAreRefusedOrStopTheStartUp)
{
    QTemporaryDir cache, elsewhere;
    StandInDesktop desktop(cache.path(), Fast());
    const int port = desktop.Listen(0);
    ASSERT_GT(port, 0);
    const QString absolute = QDir(cache.path()).absolutePath();

    const QString folderOf = "The desktop application's cache folder ";
    struct Case {
        const char* name;
        std::function<void()> fault;
        bool user;
        QString cacheFolder;  // empty: refused
        QString reason;       // told by validateSession after "No Corvane Cache selected"
    };
    // The uncleaned path shows the normalising: absolute + "/./x/../" drops the dot and the x with
    // its parent step and comes out as absolute + "/". The folder named by the row without
    // KIV_Master exists but is empty, so it is refused for its content and not for its form.
    const Case cases[] = {
        {"no user", [&] { desktop.SetNoUser(true); }, false, QString(), QString()},
        {"no trailing separator", [&] { desktop.SetCachePathAnswer(absolute); }, true, absolute + "/", QString()},
        {"uncleaned path", [&] { desktop.SetCachePathAnswer(absolute + "/./x/../"); }, true, absolute + "/", QString()},
        {"relative path", [&] { desktop.SetCachePathAnswer("cache/"); }, true, QString(),
         folderOf + "is not absolute: cache/"},
        {"no KIV_Master", [&] { desktop.SetCachePathAnswer(elsewhere.path() + "/"); }, true, QString(),
         folderOf + "holds no cache: " + elsewhere.path() + "/"},
        {"line break", [&] { desktop.SetCachePathAnswer(absolute + "/\n"); }, true, QString(),
         folderOf + "holds a line break: " + absolute + "/\n"},
        {"error status",
         [&] {
             StandInDesktop::Answer failing;
             failing.errorStatus = true;
             desktop.SetAnswer(StandInDesktop::CachePath, failing);
         },
         true, QString(), "The desktop application sent no cache folder."},
        {"silence",
         [&] {
             // The identifiers request gets no reply at all and runs into the deadline of 1500.
             // Without identifiers there is neither a user nor a cache folder, and the message
             // carries no reason.
             StandInDesktop::Answer silent;
             silent.silent = true;
             desktop.SetAnswer(StandInDesktop::Identifiers, silent);
         },
         false, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.SetNoUser(false);
        desktop.SetCachePathAnswer(QString());
        desktop.SetAnswer(StandInDesktop::CachePath, StandInDesktop::Answer());
        desktop.SetAnswer(StandInDesktop::Identifiers, StandInDesktop::Answer());
        c.fault();
        ModelExporterUI session("REVIT", "1.0.0", At(port));
        EXPECT_EQ(!session.GetUser().userId.isNull(), c.user);
        EXPECT_EQ(session.GetCacheFolder(), c.cacheFolder);
        // Folder, manager and project stand or fall together: a refused folder leaves the manager
        // null, and the project null even though the desktop could name one.
        EXPECT_EQ(session.GetPersistenceManager() != nullptr, !c.cacheFolder.isEmpty());
        EXPECT_EQ(session.GetProject().isNull(), c.cacheFolder.isEmpty());
        if (!c.cacheFolder.isEmpty())
            continue;
        // Made before ValidateSession, which blocks in its message box. The answerer's timer fires
        // inside that box's event loop and closes it.
        DialogAnswerer answerer;
        EXPECT_FALSE(session.ValidateSession());
        // For the relative path the whole text is "No Corvane Cache selected", a blank line, then
        // "The desktop application's cache folder is not absolute: cache/". Rows with an empty
        // reason expect the first sentence alone.
        EXPECT_EQ(answerer.text.toStdString(),
                  ("No Corvane Cache selected" + (c.reason.isEmpty() ? QString() : "\n\n" + c.reason)).toStdString());
    }
}

namespace {

// Answers the project choice with a click on the first listed project and
// OK, after noting the names it lists; any other dialog is dismissed.
struct ProjectPicker {
    void answer(QWidget* modal)
    {
        // The title is noted before the kind of dialog is checked, so an unexpected dialog shows
        // up in the titles the test compares as well as being dismissed.
        titles << modal->windowTitle();
        auto* choice = qobject_cast<SelectProjectDialog*>(modal);
        if (!choice) {
            QTest::keyClick(modal, Qt::Key_Escape);
            return;
        }
        QListWidget* list = choice->Form().listWidget;
        for (int row = 0; row < list->count(); ++row)
            listed << list->item(row)->text();
        // The click goes to the viewport, as that is the widget that receives an item view's mouse
        // events and whose coordinates visualItemRect uses. An empty list skips the selection but
        // OK is still pressed.
        if (list->count() > 0)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QTest::mouseClick(choice->Form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    QStringList titles;
    QStringList listed;
    // Declared last so that it is built after the lists its callback fills and destroyed before
    // them.
    ModalDialogPoller poller{[this](QWidget* modal) { answer(modal); }};
};

}  // namespace

// The choice is offered only to a user who may write while the desktop has no current project. A
// named project is taken without asking, and a read-only user is left without one.
TEST_F(DesktopStartup, WithoutACurrentProjectTheUserChoosesOne)
{
    QTemporaryDir cache;
    StandInDesktop desktop(cache.path(), Fast());
    const int port = desktop.Listen(0);
    ASSERT_GT(port, 0);
    struct Case {
        const char* name;
        QUuid named;  // the desktop's current project
        bool readOnly;
        bool chooses;
    };
    const Case cases[] = {
        {"no current project", QUuid(), false, true},
        {"a named project", desktop.GetProjectId(), false, false},
        {"a read-only user", QUuid(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.SetProjectAnswer(c.named);
        desktop.SetUserReadOnly(c.readOnly);
        // The picker has to be running before the session is built, because the project dialog
        // opens inside the constructor and blocks it.
        ProjectPicker picker;
        ModelExporterUI session("TESTER", "1.0.0", At(port));
        // Stopped before the answerer below starts. Both pollers mark a dialog as answered, so
        // whichever saw the validation message first would keep it from the other and the count of
        // dialogs would be wrong.
        picker.poller.timer.stop();
        EXPECT_EQ(picker.titles, c.chooses ? QStringList{"Corvane Model"} : QStringList());
        EXPECT_EQ(picker.listed, c.chooses ? QStringList{"Stand-in Project"} : QStringList());
        EXPECT_EQ(session.GetUser().isReadOnly, c.readOnly);
        EXPECT_EQ(session.GetProject(), c.readOnly ? QUuid() : desktop.GetProjectId());
        DialogAnswerer answerer;
        EXPECT_EQ(session.ValidateSession(), !c.readOnly) << answerer.text.toStdString();
        EXPECT_EQ(answerer.dialogs, c.readOnly ? 1 : 0);
    }
}

// With nothing listening, the connection has no session id and each of its requests fails with an
// empty result. A session started on the same port turns to the offline question, and dismissing
// that leaves it without user, folder and manager.
TEST_F(DesktopStartup, NoDesktopMeansNoSessionIdAndNoRequest)
{
    const int port = FreePort();
    DesktopConnection connection(At(port));
    EXPECT_TRUE(connection.DesktopSessionId().isNull());
    User user;
    bool online = true;
    EXPECT_FALSE(connection.RequestIdentifiers(user, online));
    EXPECT_TRUE(connection.RequestCachePath().isEmpty());
    EXPECT_TRUE(connection.RequestCurrentProject().isNull());
    EXPECT_FALSE(connection.SendCatalogNotice({}, QUuid::createUuid(), user, true));

    DialogAnswerer answerer(-1);  // the offline path's question, dismissed
    ModelExporterUI session("NAVIS", "1.0.0", At(port));
    EXPECT_EQ(answerer.title(), "Corvane is not running");
    EXPECT_TRUE(session.GetUser().userId.isNull());
    EXPECT_TRUE(session.GetCacheFolder().isEmpty());
    EXPECT_EQ(session.GetPersistenceManager(), nullptr);
}

TEST_F(DesktopStartup, AsynchronousIdentifiersArriveByQueuedSignal)
{
    QTemporaryDir cache;
    StandInDesktop desktop(cache.path(), Fast());
    const int port = desktop.Listen(0);
    DesktopConnection connection(At(port));
    ASSERT_FALSE(connection.DesktopSessionId().isNull());
    QList<QPair<User, bool>> answers;
    // A lambda connected without a receiver runs in the thread that emits the signal. The thread
    // check therefore shows that the connection emits in the application's thread, wherever the
    // reply was awaited.
    QObject::connect(&connection, &DesktopConnection::signal_IdentifiersAnswered,
                     [&](User user, bool online, bool answered) {
                         EXPECT_EQ(QThread::currentThread(), qApp->thread());
                         answers.append({user, online && answered});
                     });
    connection.RequestIdentifiersAsync();
    QElapsedTimer clock;
    clock.start();
    // No event loop runs in a test, so the queued answer is delivered only by pumping events here.
    // The limit of 5000 lies well above the request deadline of 1500 and keeps a lost answer from
    // hanging the test.
    while (answers.isEmpty() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].first.userId, desktop.GetUser().userId);
    EXPECT_TRUE(answers[0].second);
}

// Checks that need no desktop: which host kinds are accepted, the session's palette, and the path
// of the manager's folder.
TEST(SessionStartUp, HostKindsPaletteAndCacheFolders)
{
    // The accepted kinds are made of capitals, digits, underscore, dot and hyphen. "X" with a line
    // break is listed because a pattern ending in a dollar sign would let the trailing break
    // through.
    struct Kind {
        const char* kind;
        bool valid;
    } kinds[] = {{"REVIT", true}, {"IFC2X3", true}, {"TESTER_1.0-B", true}, {"", false},
                 {"BAD/KIND", false}, {"lower", false}, {"A B", false}, {"X\n", false}};
    for (const Kind& k : kinds)
        EXPECT_EQ(ModelExporterUI::IsValidHostKind(k.kind), k.valid) << k.kind;
    // The length limit from both sides: 64 characters pass, 65 do not.
    EXPECT_TRUE(ModelExporterUI::IsValidHostKind(QString(64, 'A')));
    EXPECT_FALSE(ModelExporterUI::IsValidHostKind(QString(65, 'A')));

    // An invalid host kind never reaches a file name.
    QTemporaryDir cache;
    // The folder exists beforehand, so finding it empty afterwards means that no log was written.
    // A name built as logs/ plus "../EVIL" would land one level up, which is why the cache folder
    // itself is looked at too.
    QDir().mkpath(cache.path() + "/logs");
    {
        ModelExporterUI session("../EVIL", "1.0.0", cache.path() + "/", User(), QUuid());
        EXPECT_FALSE(session.SetUpLogging());
    }
    EXPECT_TRUE(QDir(cache.path() + "/logs").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cache.path() + "/EVIL_logconfig"));

    const QPalette palette = ModelExporterUI::Palette();
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Button), QColor(72, 72, 72));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::WindowText), QColor(249, 250, 218));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::WindowText), QColor(100, 100, 96));
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::ButtonText), QColor(249, 250, 218));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::ButtonText), QColor(100, 100, 96));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Text), QColor(0, 0, 0));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Base), QColor(214, 214, 214));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::AlternateBase), QColor(189, 189, 189));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), QColor(56, 56, 56));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::HighlightedText), QColor(255, 180, 81));

    // The separator is added only where it is missing, so both spellings give the same path.
    // Opening a null folder gives a null manager.
    EXPECT_EQ(SessionCacheFolder::ManagerFolder("/c/"), "/c/PersistenceManagerSQL");
    EXPECT_EQ(SessionCacheFolder::ManagerFolder("/c"), "/c/PersistenceManagerSQL");
    EXPECT_EQ(SessionCacheFolder::Open(QString()), nullptr);
}

// The offline path with the documents folder in a home of the test's own.
class OfflineStartup : public DesktopStartup {
protected:
    void SetUp() override
    {
        DesktopStartup::SetUp();
        home = qgetenv("HOME");
        qputenv("HOME", homeFolder.path().toUtf8());
        QDir().mkpath(documents());
        port = FreePort();
    }
    void TearDown() override
    {
        // HOME is put back while the temporary home still exists; that folder goes only with the
        // fixture's members.
        qputenv("HOME", home);
        DesktopStartup::TearDown();
    }
    QString documents() const { return homeFolder.path() + "/Documents"; }

    QTemporaryDir homeFolder;
    QByteArray home;
    int port = 0;
};

TEST_F(OfflineStartup, FoundCacheIsTakenOrAnotherChosen)
{
    const QString found = documents() + "/KIV_Cache";
    StandInDesktop makesTheCache(found);  // a real cache, not listening
    QTemporaryDir other;
    StandInDesktop otherCache(other.path());
    QDir().mkpath(other.path() + "/logs/deeper");

    struct Case {
        const char* name;
        std::deque<DialogAnswerer::Step> steps;
        QString cacheFolder;  // empty: none
    };
    // The steps follow the order of the dialogs: the question first (0 is Yes, 1 is No, -1 is
    // Escape), then the folder. A chosen folder is searched upwards: logs/deeper leads two levels
    // up to the other cache. The home folder lies above the found cache, not inside one, so it
    // yields none.
    const Case cases[] = {
        {"yes", {{0, {}}}, found + "/"},
        {"no, then a folder below another cache", {{1, {}}, {0, other.path() + "/logs/deeper"}}, QDir(other.path()).absolutePath() + "/"},
        {"no, then the manager folder itself", {{1, {}}, {0, other.path() + "/PersistenceManagerSQL"}},
         QDir(other.path()).absolutePath() + "/"},
        {"no, then a folder outside any cache", {{1, {}}, {0, homeFolder.path()}}, QString()},
        {"no, then cancelled", {{1, {}}, {0, {}}}, QString()},
        {"dismissed", {{-1, {}}}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogAnswerer answerer(c.steps);
        ModelExporterUI session("REVIT", "1.0.0", At(port));
        ASSERT_FALSE(answerer.texts.isEmpty());
        EXPECT_EQ(answerer.texts[0], "Do you want to use your Corvane Cache in:\n\n" + found +
                                         "\n\n(Press \"No\" to select another Corvane Cache folder.)\n");
        EXPECT_EQ(session.GetCacheFolder(), c.cacheFolder);
        EXPECT_EQ(session.GetPersistenceManager() != nullptr, !c.cacheFolder.isEmpty());
        // The listed steps are used up by now, and the answerer sends Escape to a dialog that is
        // not a button dialog.
        EXPECT_TRUE(session.GetUser().userId.isNull());  // the sign-in dismissed: nobody signed in
    }
}

TEST_F(OfflineStartup, NoCacheFound)
{
    QTemporaryDir other;
    StandInDesktop otherCache(other.path());
    // The first step accepts the notice that no cache was found; the second either cancels the
    // folder dialog or picks the other cache.
    for (const bool choose : {false, true}) {
        DialogAnswerer answerer(std::deque<DialogAnswerer::Step>{{0, {}}, {0, choose ? other.path() : QString()}});
        ModelExporterUI session("REVIT", "1.0.0", At(port));
        ASSERT_FALSE(answerer.texts.isEmpty());
        EXPECT_EQ(answerer.texts[0],
                  "No installed Corvane Cache was found.\n\nIf you continue you will need to select\na Corvane Cache folder.");
        EXPECT_EQ(session.GetCacheFolder(), choose ? QDir(other.path()).absolutePath() + "/" : QString());
    }
}

namespace {
// The finder is handed over as a plain function pointer, which cannot capture, so the widget
// reaches it through this global.
QWidget* g_hostWidget = nullptr;
HWND FindTestWindow()
{
    return g_hostWidget;
}
}  // namespace

TEST_F(DesktopStartup, HostWindowParentsTheDialogsAndIfcHostsWithoutOneChooseFiles)
{
    QTemporaryDir cache;
    StandInDesktop desktop(cache.path(), Fast());
    const int port = desktop.Listen(0);
    {
        // The host widget is declared outside the session's block and so outlives the session's
        // window, which is its child.
        QWidget host;
        g_hostWidget = &host;
        // Set before the session is built, since the session has its host window as soon as the
        // constructor returns.
        HostWindow::SetFinder(&FindTestWindow);
        {
            ModelExporterUI session("REVIT", "1.0.0", At(port));
            ASSERT_NE(session.GetHostWindow(), nullptr);
            EXPECT_EQ(session.GetHostWindow()->parentWidget(), &host);
            DialogAnswerer answerer(1);
            EXPECT_EQ(session.ShowButtonDialog("t", "x", {"A", "B"}), 1);
            EXPECT_EQ(answerer.parents, QList<QWidget*>{session.GetHostWindow()});
        }
        // Taken back before the host widget dies, as the global would then point to a destroyed
        // widget. The sessions below also rely on having no host window.
        HostWindow::SetFinder(nullptr);
    }
    for (const char* kind : {"REVIT", "IFC2X3"}) {
        SCOPED_TRACE(kind);
        DialogAnswerer answerer(std::deque<DialogAnswerer::Step>{{0, {}}});  // the file dialog, cancelled
        ModelExporterUI session(kind, "1.0.0", At(port));
        EXPECT_EQ(session.GetHostWindow(), nullptr);
        EXPECT_TRUE(session.GetIfcFiles().isEmpty());
        // Without a host window an IFC kind asks for files at start-up, and its dialog's
        // cancelling button reads "Exit". The REVIT session with the same answerer opens no dialog
        // at all.
        if (QByteArray(kind).startsWith("IFC")) {
            EXPECT_EQ(answerer.titles, QStringList{"Import IFC to Corvane"});
            EXPECT_TRUE(answerer.buttonTexts.contains("Exit"));
            EXPECT_FALSE(answerer.buttonTexts.contains("Cancel"));
        } else {
            EXPECT_EQ(answerer.dialogs, 0);
        }
    }
}
