// The client half against the stand-in desktop, in process and as its own
// program.

#include "GuidHelper.h"
#include "Messenger.h"
#include "MessengerTestSupport.h"
#include "PersistenceManager_SQL.h"
#include "StandInDesktop.h"

#include "Message.pb.h"
#include "Msg_Login.pb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace KIV_Messaging;
using namespace MessengerTest;

namespace {

// Sets just the type and subtype, which is enough for the plugin requests in these tests. No
// message id is set here, unlike in Notice.
q4pb::Message PluginRequest(q4pb::Msg_RevitPlugin::Subtype subtype)
{
    q4pb::Message m;
    m.set_type(q4pb::Message::MSG_REVIT_PLUGIN);
    m.mutable_msg_revit_plugin()->set_subtype(subtype);
    return m;
}

// Builds a catalog notice with a single project entry holding the given number of items. With zero
// items the project entry is still present, just empty, which is the form used below for a closing
// notice. The user, message, catalog and item ids are fresh on every call, so project is the one
// id a test can compare afterwards.
q4pb::Message Notice(const QUuid& project, bool isLast, int items)
{
    q4pb::Message m;
    m.set_type(q4pb::Message::MSG_PM_ITEM_CATALOG);
    GuidHelper::ToProto(QUuid::createUuid(), m.mutable_message_id());
    q4pb::Msg_PersistenceManagerItemCatalog* notice = m.mutable_msg_pm_item_catalog();
    // The temporary User writes itself straight into the notice's own user field, so nothing has
    // to be copied back.
    User(QUuid::createUuid(), QUuid::createUuid(), "Someone", "someone@example.com", false)
        .ToProto(*notice->mutable_user());
    notice->set_is_last(isLast);
    q4pb::PersistenceManagerItemCatalog* catalog = notice->mutable_catalog();
    GuidHelper::ToProto(QUuid::createUuid(), catalog->mutable_id());
    catalog->set_is_full_catalog(false);
    q4pb::ProjectItemCatalog* entry = catalog->add_project_catalog();
    GuidHelper::ToProto(project, entry->mutable_project_id());
    for (int i = 0; i < items; ++i) {
        q4pb::PersistenceManagerItem* item = entry->add_item();
        item->set_type(q4pb::PersistenceManagerItem::SCENE_GRAPH_DIFF_LIST);
        GuidHelper::ToProto(QUuid::createUuid(), item->mutable_id());
        // Numbering starts at zero, so a notice with 3 items ends with "item 2".
        item->set_name("item " + std::to_string(i));
    }
    return m;
}

QUrl Local(int port)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

}  // namespace

TEST(StandInDesktop, AnswersTheThreeRequestsAndAcknowledgesNotices)
{
    QTemporaryDir dir;
    StandInDesktop desktop(dir.path(), FastOptions());
    ASSERT_TRUE(desktop.Error().isEmpty()) << desktop.Error().toStdString();
    // Port 0 lets the system pick a free port, so parallel runs don't collide; the client must use
    // the returned number.
    const int port = desktop.Listen(0);
    ASSERT_GT(port, 0);
    EXPECT_TRUE(QFileInfo(dir.path() + "/logs").isDir());
    {
        // Opens the store inside the desktop's cache folder directly, to check the version written
        // there. The enclosing scope destroys this manager before the client connects.
        PersistenceManager_SQL manager(dir.path() + "/PersistenceManagerSQL", false, QString(), false, nullptr);
        const q4pb::Version required = manager.GetRequiredRevitVersion();
        EXPECT_EQ(required.major(), 1);
        EXPECT_EQ(required.minor(), 0);
        EXPECT_EQ(required.build(), 0);
    }

    RecordingHandler handler;
    // Held by pointer so that its destruction can be triggered and timed further down, while the
    // handler and the desktop still exist.
    auto client = std::make_unique<Messenger>(&handler, nullptr, FastOptions());
    const QUuid desktopId = client->Connect(Local(port));
    // Connect yields the session id of the other end. Every later send is addressed to it, so a
    // mismatch ends the test here.
    ASSERT_EQ(desktopId, desktop.GetSessionId());

    q4pb::Message request = PluginRequest(q4pb::Msg_RevitPlugin::IDENTIFIERS_REQUEST), reply;
    client->SendSynchronousMessage(desktopId, request, reply);
    EXPECT_EQ(reply.status(), q4pb::Message::STATUS_COMPLETE);
    EXPECT_EQ(reply.msg_revit_plugin().subtype(), q4pb::Msg_RevitPlugin::IDENTIFIERS_REPLY);
    EXPECT_TRUE(reply.msg_revit_plugin().is_user_online());
    User user;
    user.FromProto(reply.msg_revit_plugin().user());
    EXPECT_EQ(user.userId, desktop.GetUser().userId);
    EXPECT_EQ(user.firmId, desktop.GetUser().firmId);

    request = PluginRequest(q4pb::Msg_RevitPlugin::CACHE_PATH_REQUEST);
    // The reply object is reused; clearing it keeps a field left from the previous answer from
    // satisfying the next check.
    reply.Clear();
    client->SendSynchronousMessage(desktopId, request, reply);
    EXPECT_EQ(reply.msg_revit_plugin().subtype(), q4pb::Msg_RevitPlugin::CACHE_PATH_REPLY);
    // absolutePath gives the temporary folder without a trailing separator, so the expected answer
    // has one added: /tmp/x becomes /tmp/x/.
    EXPECT_EQ(QString::fromStdString(reply.msg_revit_plugin().cache_path()), QDir(dir.path()).absolutePath() + "/");

    request = PluginRequest(q4pb::Msg_RevitPlugin::CURRENT_PROJECT_REQUEST);
    reply.Clear();
    client->SendSynchronousMessage(desktopId, request, reply);
    EXPECT_EQ(reply.msg_revit_plugin().subtype(), q4pb::Msg_RevitPlugin::CURRENT_PROJECT_REPLY);
    EXPECT_EQ(GuidHelper::FromProto(reply.msg_revit_plugin().current_project()), desktop.GetProjectId());

    for (bool isLast : {false, true}) {
        // The first pass sends three items with isLast false, the second an empty notice with
        // isLast true.
        request = Notice(desktop.GetProjectId(), isLast, isLast ? 0 : 3);
        reply.Clear();
        client->SendSynchronousMessage(desktopId, request, reply);
        EXPECT_EQ(reply.type(), q4pb::Message::MSG_ACK);
        EXPECT_TRUE(reply.msg_ack().success());
    }
    const QList<StandInDesktop::Notice> notices = desktop.Notices();
    // The checks below index into the list, so a wrong size has to stop the test.
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[0].items.size(), 3);
    EXPECT_EQ(notices[0].items[2].name(), "item 2");
    EXPECT_EQ(notices[0].projectId, desktop.GetProjectId());
    EXPECT_FALSE(notices[0].isLast);
    EXPECT_TRUE(notices[1].items.isEmpty());
    EXPECT_TRUE(notices[1].isLast);

    q4pb::Message other;
    // A heartbeat is neither one of the plugin requests nor a notice; sent as a synchronous
    // request it gets an error status as its answer.
    other.set_type(q4pb::Message::MSG_HEARTBEAT);
    reply.Clear();
    client->SendSynchronousMessage(desktopId, other, reply);
    EXPECT_EQ(reply.status(), q4pb::Message::STATUS_ERROR);

    QElapsedTimer teardown;
    teardown.start();
    // Destroying the client closes the connection, and this call is what the timer measures.
    client.reset();
    std::printf("connection teardown against the stand-in: %lld ms\n", static_cast<long long>(teardown.elapsed()));
    EXPECT_LT(teardown.elapsed(), 2500);
    // The farewell ends the client's session at the desktop.
    EXPECT_TRUE(WaitUntil([&] { return desktop.Notices().size() == 2; }, 100));

    // A second stand-in on the same folder finds the same cache.
    StandInDesktop again(dir.path(), FastOptions());
    // The first desktop is still alive while the second opens the folder. The second never
    // listens; equal user and project ids show that they come from the folder and are not created
    // anew for each instance.
    EXPECT_TRUE(again.Error().isEmpty());
    EXPECT_EQ(again.GetUser().userId, desktop.GetUser().userId);
    EXPECT_EQ(again.GetProjectId(), desktop.GetProjectId());
}

TEST(StandInDesktop, PlaysAFaultyDesktop)
{
    QTemporaryDir dir;
    MessengerOptions clientOptions = FastOptions();
    // Must stay above the 500 ms delay used below, or the slow answer would time out, and it also
    // appears in the expected timeout text. Changing it means changing both.
    clientOptions.replyWaitMs = 1500;
    StandInDesktop desktop(dir.path(), FastOptions());
    const int port = desktop.Listen(0);
    ASSERT_GT(port, 0);
    RecordingHandler handler;
    Messenger client(&handler, nullptr, clientOptions);
    const QUuid desktopId = client.Connect(Local(port));
    ASSERT_FALSE(desktopId.isNull());

    // Having no user is a normal, complete answer that lacks the user field, not an error.
    desktop.SetNoUser(true);
    q4pb::Message request = PluginRequest(q4pb::Msg_RevitPlugin::IDENTIFIERS_REQUEST), reply;
    client.SendSynchronousMessage(desktopId, request, reply);
    EXPECT_EQ(reply.status(), q4pb::Message::STATUS_COMPLETE);
    EXPECT_FALSE(reply.msg_revit_plugin().has_user());

    // The given path is returned exactly as set, with no separator appended, unlike the default
    // answer.
    desktop.SetCachePathAnswer("/elsewhere/without-separator");
    request = PluginRequest(q4pb::Msg_RevitPlugin::CACHE_PATH_REQUEST);
    reply.Clear();
    client.SendSynchronousMessage(desktopId, request, reply);
    EXPECT_EQ(reply.msg_revit_plugin().cache_path(), "/elsewhere/without-separator");

    StandInDesktop::Answer failing;
    failing.errorStatus = true;
    // Answers are set per request kind, so the other kinds keep behaving as before.
    desktop.SetAnswer(StandInDesktop::CurrentProject, failing);
    request = PluginRequest(q4pb::Msg_RevitPlugin::CURRENT_PROJECT_REQUEST);
    reply.Clear();
    client.SendSynchronousMessage(desktopId, request, reply);
    EXPECT_EQ(reply.status(), q4pb::Message::STATUS_ERROR);
    EXPECT_FALSE(reply.msg_revit_plugin().has_current_project());

    StandInDesktop::Answer slow;
    slow.delayMs = 500;
    desktop.SetAnswer(StandInDesktop::CatalogNotice, slow);
    request = Notice(desktop.GetProjectId(), false, 1);
    reply.Clear();
    QElapsedTimer clock;
    clock.start();
    client.SendSynchronousMessage(desktopId, request, reply);
    // The delay is 500 ms; the bound of 450 leaves room for coarse timers.
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_TRUE(reply.msg_ack().success());

    StandInDesktop::Answer silent;
    silent.silent = true;
    desktop.SetAnswer(StandInDesktop::Identifiers, silent);
    request = PluginRequest(q4pb::Msg_RevitPlugin::IDENTIFIERS_REQUEST);
    reply.Clear();
    client.SendSynchronousMessage(desktopId, request, reply);
    EXPECT_EQ(reply.status(), q4pb::Message::STATUS_ERROR);
    // The desktop sends nothing, so this error comes from the client itself once its 1500 ms wait
    // has run out.
    EXPECT_EQ(reply.error_string(), "Timeout after 1500 ms.  Unknown problem with synchronous reply.");
    // One request from the no-user case plus the silent one: unanswered requests are counted too,
    // and the timeout caused no resend.
    EXPECT_EQ(desktop.RequestCount(StandInDesktop::Identifiers), 2);
}

TEST(StandInDesktop, ProgramPrintsItsPortAndServes)
{
    QTemporaryDir dir;
    QProcess program;
    program.start(QStringLiteral(STANDIN_PROGRAM), {"--cache", dir.path(), "--port", "0"});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The marker begins with a newline, so this leading one lets it match even on the program's
    // first line of output.
    QByteArray out = "\n";
    QElapsedTimer clock;
    clock.start();
    const QByteArray marker = "\nlistening on port ";
    // Output may arrive in pieces, so reading goes on until the marker's line is also ended by a
    // newline; otherwise "54" could be taken for port 5432. The + 1 skips the newline that opens
    // the marker. The loop also ends when waiting for output fails, for instance because the
    // program has exited.
    while (!(out.contains(marker) && out.indexOf('\n', out.indexOf(marker) + 1) > 0) && clock.elapsed() < 20000 &&
           program.waitForReadyRead(20000))
        out += program.readAllStandardOutput();
    const int at = out.indexOf(marker);
    ASSERT_GE(at, 0) << out.constData();
    // For "\nlistening on port 5432\n", at is 0, the marker is 19 long and the closing newline is
    // at 23, so 4 characters are cut out. Text that isn't a number converts to 0 and fails the
    // next check.
    const int port = out.mid(at + marker.size(), out.indexOf('\n', at + 1) - at - marker.size()).toInt();
    ASSERT_GT(port, 0);

    RecordingHandler handler;
    {
        // The inner scope destroys the client before the program is told to stop, so the
        // connection is closed while the other side still runs.
        Messenger client(&handler, nullptr, FastOptions());
        const QUuid desktopId = client.Connect(Local(port));
        ASSERT_FALSE(desktopId.isNull());
        q4pb::Message request = PluginRequest(q4pb::Msg_RevitPlugin::CACHE_PATH_REQUEST), reply;
        client.SendSynchronousMessage(desktopId, request, reply);
        EXPECT_EQ(QString::fromStdString(reply.msg_revit_plugin().cache_path()), QDir(dir.path()).absolutePath() + "/");
    }
    // terminate just asks the program to quit; the wait checks that it really does so within ten
    // seconds.
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}
