// Stream heads and stream head commands through the real stream module on a
// cache in a temporary folder.

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "AccessTestSupport.h"
#include "GuidHelper.h"
#include "Stream.pb.h"
#include "StreamPersistence_SQL.h"

using namespace AccessTest;

namespace {

using Command = q4pb::StreamHeadCommand;

// Runs stream head commands against the real SQL module and reads the outcome back through its
// calls and straight from the StreamHeadCommand table. A command leads a stream from one version
// to another and is stored as provisional, confirmed or executed; execution moves the stream's
// head. make() builds a command, store() writes it, and rows() and head() show what is left. The
// tests cover publishing, stores that write all or nothing, version chains and the limit on
// following commands.
struct Streams : ::testing::Test {
    // Default arguments are evaluated at each call, so a command gets a new id unless one is
    // passed. Passing one id with seq 0 and 1 builds two chunks of the same command.
    Command make(const QUuid& stream, const QUuid& from, const QUuid& to, const QUuid& publish = QUuid(),
                 int seq = 0, const QUuid& id = QUuid::createUuid()) const
    {
        Command command;
        GuidHelper::ToProto(id, command.mutable_id());
        GuidHelper::ToProto(cache.firmId, command.mutable_firm_id());
        command.set_stream_type(q4pb::StreamInfo::PROJECT);
        GuidHelper::ToProto(stream, command.mutable_stream_id());
        GuidHelper::ToProto(from, command.mutable_from_version());
        GuidHelper::ToProto(to, command.mutable_to_version());
        if (!publish.isNull())
            GuidHelper::ToProto(publish, command.mutable_publish_id());
        command.set_seq_num(seq);
        return command;
    }
    // On a failure ASSERT leaves only this helper, and the calling test runs on. Stores that are
    // meant to fail call the module directly instead.
    void store(const Command& command, bool executed, bool provisional) const
    {
        const PersistenceManagerResult result =
            streams->StoreStreamHeadCommand(command, cache.firmId, executed, provisional);
        ASSERT_TRUE(result.success) << result.reason.toStdString();
    }
    int rows(const QString& where = QStringLiteral("1")) const
    {
        return cache.count(QStringLiteral("SELECT count(*) FROM StreamHeadCommand WHERE ") + where);
    }
    QUuid head(const QUuid& stream) const
    {
        // Starts from a random id, so a null result proves that GetStreamHead cleared it and did
        // not just leave the variable alone.
        QUuid version = QUuid::createUuid();
        EXPECT_TRUE(streams->GetStreamHead(stream, cache.firmId, version).success);
        return version;
    }

    // The order matters: streams and user are initialised from cache, and members are built in the
    // order of their declaration.
    AccessCache cache;
    StreamPersistence* streams = cache.manager->GetStreamPersistence();
    User user = cache.newUser();
    QUuid s = QUuid::createUuid(), a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
};

}  // namespace

TEST_F(Streams, PublishesAndProvisionalCommands)
{
    ASSERT_NE(dynamic_cast<StreamPersistence_SQL*>(streams), nullptr);
    // Without a publish id the to_version serves.
    store(make(s, QUuid(), a), false, false);
    EXPECT_EQ(rows(QStringLiteral("publish_id = '%1'").arg(a.toString())), 1);

    // A new command of publish X removes X's other provisional rows in every
    // stream; X's confirmed rows and its own rows stay.
    const QUuid x = QUuid::createUuid(), other = QUuid::createUuid();
    // Four commands share publish X. first and elsewhere are provisional and get removed, though
    // elsewhere is in another stream; confirmed stays because it is not provisional, and last
    // because it is the newest. That leaves two rows.
    const Command first = make(s, a, b, x), elsewhere = make(other, QUuid(), c, x), confirmed = make(s, b, c, x);
    store(first, false, true);
    store(elsewhere, false, true);
    store(confirmed, false, false);
    const Command last = make(s, c, QUuid::createUuid(), x);
    store(last, false, true);
    EXPECT_EQ(rows(QStringLiteral("publish_id = '%1'").arg(x.toString())), 2);
    EXPECT_TRUE(streams->IsStreamHeadCommandProvisional(GuidHelper::FromProto(last.id()), cache.firmId));
    EXPECT_FALSE(streams->IsStreamHeadCommandProvisional(GuidHelper::FromProto(confirmed.id()), cache.firmId));
    PersistenceManagerResult result = PersistenceManagerSuccess;
    StreamPersistence::Commands provisional;
    ASSERT_TRUE(streams->LoadProvisionalStreamHeadCommands(result, cache.firmId, provisional, QUuid()).success);
    ASSERT_EQ(provisional.size(), 1);
    EXPECT_EQ(provisional[0].SerializeAsString(), last.SerializeAsString());

    // A provisional store marks the project version publish-pending; the
    // execution clears it.
    const QUuid project = QUuid::createUuid(), version = QUuid::createUuid();
    ASSERT_TRUE(cache.manager->registerProjectDatabaseWithFirmDirectory(
        project, version, QStringLiteral("P"), cache.firmId, QStringLiteral("Project_x"), QDateTime::currentDateTimeUtc(),
        user.userId, QUuid()));
    const Command publishing = make(project, QUuid(), version);
    store(publishing, false, true);
    EXPECT_TRUE(streams->GetProjectPublishPending(project, version, cache.firmId));
    StreamPersistence::Commands following;
    // This overload finds the command by its id. The one call must clear the pending mark, set the
    // head and mark the command executed.
    ASSERT_TRUE(streams->ExecuteStreamHeadCommand(cache.firmId, GuidHelper::FromProto(publishing.id()), project, version,
                                                  following)
                    .success);
    EXPECT_FALSE(streams->GetProjectPublishPending(project, version, cache.firmId));
    EXPECT_TRUE(streams->IsStreamHeadCommandExecuted(publishing, user));
    EXPECT_EQ(head(project), version);
    EXPECT_TRUE(streams->StreamHasExecutedStreamHeadCommand(user, project, version));
    QUuid to;
    // The command was made without a publish id, so its to_version was stored as one and here
    // leads back to itself.
    ASSERT_TRUE(streams->GetToVersionForPublishId(project, version, to, cache.firmId).success);
    EXPECT_EQ(to, version);
}

TEST_F(Streams, AnExecutedStoreWritesRowAndHeadTogether)
{
    store(make(s, QUuid(), a), true, false);
    EXPECT_EQ(head(s), a);
    // A head that cannot be written takes the row with it.
    QSqlQuery trigger(cache.firmDb());
    // The trigger refuses the insert into StreamHead, so the store fails at the head. If the
    // command row were kept without it, rows() would give 2 and not 1.
    ASSERT_TRUE(trigger.exec("CREATE TRIGGER refuse BEFORE INSERT ON StreamHead BEGIN SELECT RAISE(ABORT, "
                             "'refused'); END"));
    EXPECT_FALSE(streams->StoreStreamHeadCommand(make(s, a, b), cache.firmId, true, false).success);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(head(s), a);
    // A list stops at the first failure and keeps none of it.
    EXPECT_FALSE(streams->StoreStreamHeadCommand({make(s, a, b), make(s, b, c)}, cache.firmId, true, false).success);
    EXPECT_EQ(rows(), 1);
    ASSERT_TRUE(trigger.exec("DROP TRIGGER refuse"));

    // Executable: the unexecuted first commands of streams without a head,
    // and every command starting at its stream's head.
    const QUuid fresh = QUuid::createUuid();
    // The head of s is at a, so next can run from there; fresh has no head, so start can run from
    // null. The command that brought s to a is already executed and must not be listed.
    const Command start = make(fresh, QUuid(), a), next = make(s, a, b);
    store(start, false, false);
    store(next, false, false);
    QList<QUuid> ids;
    ASSERT_TRUE(streams->GetExecutableStreamHeadCommandIds(cache.firmId, ids).success);
    std::sort(ids.begin(), ids.end());
    QList<QUuid> expected{GuidHelper::FromProto(start.id()), GuidHelper::FromProto(next.id())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    EXPECT_TRUE(head(fresh).isNull());
}

TEST_F(Streams, VersionChains)
{
    const QUuid d = QUuid::createUuid();
    // Executed a -> b and b -> c, each in two chunks.
    for (const auto& step : {std::make_pair(a, b), std::make_pair(b, c)}) {
        // Both rows of a step share id and versions and differ only in seq. Four rows must still
        // give the three versions a, b and c.
        const QUuid id = QUuid::createUuid();
        store(make(s, step.first, step.second, QUuid(), 0, id), true, false);
        store(make(s, step.first, step.second, QUuid(), 1, id), true, false);
    }
    // Prefilled with d to show that the call replaces the contents and does not append to them.
    QList<QUuid> chain{d};
    ASSERT_TRUE(streams->GetExecutedVersionChain(s, user, chain).success);
    EXPECT_EQ(chain, (QList<QUuid>{a, b, c}));
    QUuid confirmed;
    ASSERT_TRUE(streams->GetLastConfirmedVersion(cache.firmId, s, confirmed).success);
    // From the null id nothing is confirmed in this stream.
    EXPECT_TRUE(confirmed.isNull());

    struct Case {
        const char* what;
        QList<std::pair<QUuid, QUuid>> steps;
        const char* reason;
    };
    // In the second case no step leads to a or to c, so there is no single start. In the third a
    // is the only start, but b is reached from both a and c, so the steps form no straight chain.
    const QList<Case> cases = {
        {"no executed command", {}, "unable to find first version"},
        {"two separate chains", {{a, b}, {c, d}}, "unable to find first version"},
        {"a chain running back into itself", {{a, b}, {b, c}, {c, b}}, "version chain does not match version deltas"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const QUuid stream = QUuid::createUuid();
        for (const auto& step : test.steps)
            store(make(stream, step.first, step.second), true, false);
        QList<QUuid> versions;
        EXPECT_EQ(streams->GetExecutedVersionChain(stream, user, versions).reason, test.reason);
    }

    // The confirmed tip from the null id; a cycle fails and names the version.
    const QUuid t = QUuid::createUuid();
    store(make(t, QUuid(), a), false, false);
    store(make(t, a, b), false, false);
    // This row is provisional and does not count: the walk goes from null to a to b and stops
    // there.
    store(make(t, b, c), false, true);
    ASSERT_TRUE(streams->GetLastConfirmedVersion(cache.firmId, t, confirmed).success);
    EXPECT_EQ(confirmed, b);
    // This confirmed step closes the ring a, b, a, which has no last version, so the call must
    // fail and not walk on forever.
    store(make(t, b, a), false, false);
    const PersistenceManagerResult cycle = streams->GetLastConfirmedVersion(cache.firmId, t, confirmed);
    EXPECT_FALSE(cycle.success);
    EXPECT_TRUE(cycle.reason.contains(a.toString()) || cycle.reason.contains(b.toString()));
}

TEST_F(Streams, FollowingCommandsStopAtTheLimit)
{
    // a -> b -> a: the collection runs round the loop until the list holds
    // 5,000 commands, counting what it held before.
    store(make(s, a, b), false, false);
    store(make(s, b, a), false, false);
    StreamPersistence::Commands following;
    // Sets the head to a, then appends the same two stored commands in turn, a to b and b to a,
    // until the limit ends it.
    ASSERT_TRUE(streams->ExecuteStreamHeadCommand(cache.firmId, s, a, following, {}, {}).success);
    EXPECT_EQ(following.size(), StreamPersistence_SQL::kFollowingCountLimit);
    EXPECT_EQ(head(s), a);
    StreamPersistence::Commands prefilled;
    // 4,998 empty entries leave room for two. Execution at b appends b to a and then a to b, so
    // index 4998 holds the first new command.
    for (int i = 0; i < 4998; ++i)
        prefilled.append(Command());
    ASSERT_TRUE(streams->ExecuteStreamHeadCommand(cache.firmId, s, b, prefilled, {}, {}).success);
    EXPECT_EQ(prefilled.size(), 5000);
    EXPECT_EQ(GuidHelper::FromProto(prefilled[4998].from_version()), b);

    // A blob that does not parse fails the execution, which changes nothing.
    QSqlQuery corrupt(cache.firmDb());
    // Without a WHERE clause both rows lose their readable blob, so parsing either one fails.
    ASSERT_TRUE(corrupt.exec("UPDATE StreamHeadCommand SET protobuf_bytes = x'0a05ffff'"));
    StreamPersistence::Commands none;
    EXPECT_FALSE(streams->ExecuteStreamHeadCommand(cache.firmId, s, a, none, {}, {}).success);
    EXPECT_TRUE(none.isEmpty());
    // The execution asked for a, but the head must still be b: a failure to read the following
    // commands may not leave a moved head behind.
    EXPECT_EQ(head(s), b);
    EXPECT_FALSE(streams->LoadStreamHeadCommandsForStream(cache.firmId, s, none).success);

    // Heads and counts.
    int count = 0;
    // This succeeds while the blobs cannot be parsed, so the count does not depend on their
    // contents.
    ASSERT_TRUE(streams->GetStreamHeadCommandCount(cache.firmId, s, count).success);
    EXPECT_EQ(count, 2);
    QList<QPair<QUuid, QUuid>> heads;
    ASSERT_TRUE(streams->GetStreamHeadList(cache.firmId, heads).success);
    EXPECT_EQ(heads, (QList<QPair<QUuid, QUuid>>{{s, b}}));
    ASSERT_TRUE(streams->DeleteStreamHead(cache.firmId, s).success);
    EXPECT_TRUE(head(s).isNull());
    ASSERT_TRUE(streams->DeleteStreamHeadCommandsForStream(cache.firmId, s).success);
    EXPECT_EQ(rows(), 0);
    Command loaded;
    // The table is empty by now. A command that is not found is reported as an error with the row
    // count, not as a success with an empty command.
    EXPECT_EQ(streams->LoadStreamHeadCommand(a, 0, cache.firmId, loaded).reason,
              "Query returned unexpected number of rows: 0");
}
