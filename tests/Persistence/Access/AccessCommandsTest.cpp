// The access-scope command store and the execution of commands, through the
// real access module on a cache in a temporary folder.

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "AccessScopeCommand.pb.h"
#include "AccessTestSupport.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemInfo.h"
#include "ProjectPersistence.h"

using namespace AccessTest;

namespace {

using Command = q4pb::AccessScopeCommand;

// Follows access commands from the store to their effect. A command is built in memory, stored in
// the firm's database and then executed, which writes groups and scopes and marks the command as
// executed; the tests read back the mark, the rows and the answers of the access checks. Commands
// are stored before a list is executed, so that the mark can be asked for afterwards. Many
// failures are brought about by SQL triggers that refuse one row or delete, which shows how far a
// rollback reaches.
struct Commands : ::testing::Test {
    // Each command is aimed at the firm's database and carries the same fixed timestamp, so time
    // does not order them. Passing an id makes a second command with the same identity.
    Command make(int type, const QUuid& id = QUuid::createUuid()) const
    {
        Command command;
        GuidHelper::ToProto(id, command.mutable_asc_id());
        command.set_asc_type(static_cast<Command::ASC_Type>(type));
        command.set_target_db_type(Command::FIRM);
        GuidHelper::ToProto(cache.firmId, command.mutable_target_db_id());
        GuidHelper::ToProto(cache.firmId, command.mutable_firm_id());
        DateTimeHelper::Convert(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC), command.mutable_timestamp());
        return command;
    }
    static QUuid idOf(const Command& command) { return GuidHelper::FromProto(command.asc_id()); }
    bool executed(const Command& command) const { return access->IsAccessScopeCommandExecuted(command, user); }
    // Lets an insert fail on demand: a row whose sync group is the given one is aborted, others
    // pass. The trigger's name is fixed, so a test can call this once. It returns void because
    // ASSERT_TRUE can only be used in such functions.
    void refuseGroup(const QUuid& group) const
    {
        QSqlQuery trigger(cache.firmDb());
        ASSERT_TRUE(trigger.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON AccessScope WHEN "
                                                "NEW.access_group_id_sync = '%1' BEGIN SELECT RAISE(ABORT, "
                                                "'refused'); END")
                                     .arg(group.toString())));
    }
    // Starts from an empty list, because the look-up appends. It uses EXPECT_TRUE, since a
    // function that returns a value cannot use ASSERT_TRUE. The default null version asks for the
    // item-wide scope.
    QList<QUuid> syncGroups(const QUuid& id, const QUuid& version = QUuid()) const
    {
        QList<QUuid> groups;
        EXPECT_TRUE(access->GetSyncAccessGroupId(id, version, cache.firmId, groups).success);
        return groups;
    }

    // Has to be declared before access and user, which are initialised from it.
    AccessCache cache;
    AccessPersistence_SQL* access = cache.access();
    User user = cache.newUser();
};

// Builds an item-wide entry with one sync group and empty read and write lists.
q4pb::SetAccess entry(const QUuid& id, const QUuid& group)
{
    q4pb::SetAccess set;
    GuidHelper::ToProto(id, set.mutable_id());
    GuidHelper::ToProto(QUuid(), set.mutable_version());
    GuidHelper::ToProto(group, set.add_access_group_id_sync());
    return set;
}

}  // namespace

TEST_F(Commands, UnexecutedCommandsKeepTheIncomingOrder)
{
    const Command a = make(Command::EDIT_ACCESS_GROUP), b = make(Command::SET_ACCESS),
                  c = make(Command::PUBLISH);
    // Carries a's id but another type: the id, not the content, decides whether a command is
    // already known.
    Command aAgain = make(Command::HIDE, idOf(a));
    ASSERT_TRUE(access->StoreAccessScopeCommand({a, b}, cache.firmId).success);
    ASSERT_TRUE(access->MarkAccessScopeCommandExecuted(idOf(a), QUuid(), Command::FIRM, user).success);
    QSqlQuery unreceive(cache.firmDb());
    // Clears the received flag of both rows, so the next call has something to set again for a.
    ASSERT_TRUE(unreceive.exec("UPDATE AccessScopeCommand SET is_received = 0"));

    QList<Command> out;
    // Of the four, a and aAgain are dropped because their id is marked executed; b stays because
    // it is stored but unexecuted, and c because it is not in the store. The result keeps the
    // order b, c.
    ASSERT_TRUE(access->GetUnexecutedAccessScopeCommandList({a, b, c, aAgain}, out, cache.firmId).success);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(idOf(out[0]), idOf(b));
    EXPECT_EQ(idOf(out[1]), idOf(c));
    // Although a is left out of the result, the call records that it was received.
    EXPECT_EQ(cache.count(QStringLiteral("SELECT is_received FROM AccessScopeCommand WHERE id = '%1'")
                              .arg(idOf(a).toString())),
              1);
    // Executed and received: nothing; the newest such command is a.
    out.clear();
    ASSERT_TRUE(access->GetUnexecutedAccessScopeCommandList({a}, out, cache.firmId).success);
    EXPECT_TRUE(out.isEmpty());
    QUuid last;
    ASSERT_TRUE(access->GetLastReceivedAccessScopeCommandId(last, cache.firmId).success);
    EXPECT_EQ(last, idOf(a));
    // A row in an older time format forces a resync.
    ASSERT_TRUE(unreceive.exec("UPDATE AccessScopeCommand SET timestamp = '2026-03-01T09:00:00'"));
    ASSERT_TRUE(access->GetLastReceivedAccessScopeCommandId(last, cache.firmId).success);
    // The call succeeds and gives a null id, which has to replace the id that last still held from
    // the call before.
    EXPECT_TRUE(last.isNull());
}

TEST_F(Commands, StoringLoadingAndMarking)
{
    const Command a = make(Command::SET_ACCESS), b = make(Command::SET_ACCESS);
    // A list whose second row cannot be written leaves neither row.
    QSqlQuery trigger(cache.firmDb());
    // The trigger refuses b, the second of the list, so a's row has to be taken back when the
    // failure comes.
    ASSERT_TRUE(trigger.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON AccessScopeCommand WHEN NEW.id = "
                                            "'%1' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                 .arg(idOf(b).toString())));
    EXPECT_FALSE(access->StoreAccessScopeCommand({a, b}, cache.firmId).success);
    EXPECT_EQ(cache.count("SELECT count(*) FROM AccessScopeCommand"), 0);
    ASSERT_TRUE(trigger.exec("DROP TRIGGER refuse"));

    ASSERT_TRUE(access->StoreAccessScopeCommand(a, user).success);
    Command loaded;
    ASSERT_TRUE(access->LoadAccessScopeCommand(idOf(a), QUuid(), Command::FIRM, cache.firmId, loaded).success);
    // Compared as bytes, so the whole message has to come back as it was stored.
    EXPECT_EQ(loaded.SerializeAsString(), a.SerializeAsString());
    // b is not in the store, since its list was rolled back, and the reason therefore reports 0
    // rows.
    const PersistenceManagerResult missing =
        access->LoadAccessScopeCommand(idOf(b), QUuid(), Command::FIRM, cache.firmId, loaded);
    EXPECT_EQ(missing.reason, "Query returned unexpected number of rows: 0");
    // Storing an executed command again makes it unexecuted.
    ASSERT_TRUE(access->MarkAccessScopeCommandExecuted(idOf(a), QUuid(), Command::FIRM, user).success);
    EXPECT_TRUE(executed(a));
    ASSERT_TRUE(access->StoreAccessScopeCommand(a, user).success);
    EXPECT_FALSE(executed(a));
    QList<Command> pending;
    ASSERT_TRUE(access->GetPendingAccessScopeCommandList(user, pending).success);
    // One, not two: storing a again replaced its row.
    EXPECT_EQ(pending.size(), 1);

    // A blob that does not parse fails its load.
    QSqlQuery corrupt(cache.firmDb());
    ASSERT_TRUE(corrupt.exec("UPDATE AccessScopeCommand SET protobuf_bytes = x'0a05ffff'"));
    EXPECT_FALSE(access->LoadAccessScopeCommand(idOf(a), QUuid(), Command::FIRM, cache.firmId, loaded).success);
    QList<Command> chunks;
    EXPECT_FALSE(access->LoadAccessScopeCommandChunks(idOf(a), QUuid(), Command::FIRM, user, chunks).success);
    QList<Command> all;
    // Unlike the two loads before, this one succeeds with the same blob in the table and still
    // gives one entry that carries a's id.
    ASSERT_TRUE(access->LoadAllAccessScopeCommands(QUuid(), Command::FIRM, user, all).success);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(idOf(all[0]), idOf(a));
    // An unknown target type gives no connection.
    EXPECT_FALSE(access->LoadAllAccessScopeCommands(QUuid(), 7, user, all).success);
}

TEST_F(Commands, MissingItemsOfACommandAreRecordedOnAFreshMaster)
{
    Command command = make(Command::PUBLISH);
    const QUuid missingProject = QUuid::createUuid();
    // Two item scopes name the same project under two versions, so there are two items to record
    // for one command.
    for (const QUuid& version : {QUuid::createUuid(), QUuid::createUuid()}) {
        q4pb::PersistenceManagerItem* item = command.add_item_scope()->add_item();
        item->set_type(q4pb::PersistenceManagerItem::PROJECT);
        GuidHelper::ToProto(missingProject, item->mutable_id());
        GuidHelper::ToProto(version, item->mutable_version());
    }
    ASSERT_TRUE(access->AddMissingASCItemsToPM(command, user).success);
    QList<QUuid> ids;
    ASSERT_TRUE(access->GetPendingAccessScopeCommandIds(user, ids).success);
    // One id, although two items wait for it: the ids are given without repeats.
    EXPECT_EQ(ids, QList<QUuid>{idOf(command)});

    PersistenceManagerItemInfo item;
    // Names the project with the first of the two versions, so the removal may take only that row:
    // of 2 rows 1 is left.
    item.FromProto(command.item_scope(0).item(0));
    ASSERT_TRUE(access->RemovePendingAccessScopeCommandItem(item).success);
    QSqlQuery rows(cache.manager->GetMasterDatabase().database);
    // next() must step to the first row before value() can be read, so it is part of the asserted
    // condition.
    ASSERT_TRUE(rows.exec("SELECT count(*) FROM PendingAccessScopeCommandItem") && rows.next());
    EXPECT_EQ(rows.value(0).toInt(), 1);
    // No scopes at all: nothing added, success.
    EXPECT_TRUE(access->AddMissingASCItemsToPM(make(Command::HIDE), user).success);
}

TEST_F(Commands, AResetThatFailsAtAccessGroupsLeavesEverything)
{
    const QUuid group = QUuid::createUuid();
    // The setup puts exactly one row into each of the four tables, so below a count of 1 means
    // kept and 0 means cleared.
    cache.addMember(group, user.userId);
    cache.setScope(QUuid::createUuid(), QUuid(), {group});
    ASSERT_TRUE(access->StoreAccessScopeCommand(make(Command::HIDE), user).success);
    QSqlQuery setup(cache.firmDb());
    ASSERT_TRUE(setup.exec("INSERT INTO AccessGroupInfo (group_id, name) VALUES ('{x}', 'g')"));
    // Refuses deletes on AccessGroups only. The other three tables could be emptied, so their rows
    // survive only if the reset works as a whole.
    ASSERT_TRUE(setup.exec("CREATE TRIGGER keep BEFORE DELETE ON AccessGroups BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    const PersistenceManagerResult reset = access->ResetAccess(cache.firmId);
    EXPECT_FALSE(reset.success);
    // The reason names the table at which the reset stopped.
    EXPECT_TRUE(reset.reason.startsWith("ResetAccess failed to AccessGroups ")) << reset.reason.toStdString();
    for (const char* table : {"AccessScopeCommand", "AccessGroupInfo", "AccessGroups", "AccessScope"})
        EXPECT_EQ(cache.count(QStringLiteral("SELECT count(*) FROM ") + table), 1) << table;

    ASSERT_TRUE(setup.exec("DROP TRIGGER keep"));
    // The same rows and the same call, now without the trigger: all four tables are emptied.
    ASSERT_TRUE(access->ResetAccess(cache.firmId).success);
    for (const char* table : {"AccessScopeCommand", "AccessGroupInfo", "AccessGroups", "AccessScope"})
        EXPECT_EQ(cache.count(QStringLiteral("SELECT count(*) FROM ") + table), 0) << table;
}

TEST_F(Commands, EachCommandOfAListIsAllOrNothing)
{
    const QUuid group = QUuid::createUuid(), ownGroup = QUuid::createUuid(), refused = QUuid::createUuid();
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    // Does two things: it adds the user to group, and it carries a sync group for the command's
    // own id.
    Command edit = make(Command::EDIT_ACCESS_GROUP);
    q4pb::EditAccessGroup* change = edit.add_edit_access_group();
    GuidHelper::ToProto(group, change->mutable_access_group_id());
    GuidHelper::ToProto(user.userId, change->add_user_id());
    GuidHelper::ToProto(ownGroup, edit.add_access_group_id_sync());
    // The first entry can be written and the second is refused, so the command fails when part of
    // its work is already done.
    Command set = make(Command::SET_ACCESS);
    *set.add_set_access() = entry(first, group);
    *set.add_set_access() = entry(second, refused);
    // Has no item scopes, so there is nothing to write; it still has to count as executed.
    const Command publish = make(Command::PUBLISH);
    // With the type cleared the command must fail and not be run as some default type.
    Command untyped = make(Command::SET_ACCESS);
    untyped.clear_asc_type();
    // Names another firm than the one the list is executed for, so it must not clear anything.
    Command foreignClear = make(Command::CLEAR_ACCESS);
    GuidHelper::ToProto(QUuid::createUuid(), foreignClear.mutable_firm_id());
    const QList<Command> list{edit, set, publish, untyped, foreignClear};
    ASSERT_TRUE(access->StoreAccessScopeCommand(list, cache.firmId).success);
    refuseGroup(refused);

    testing::internal::CaptureStdout();
    const PersistenceManagerResult result = access->ExecuteAccessScopeCommands(list, cache.firmId);
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result.success);
    // The reason names the three failed commands and not the edit. The publish command comes after
    // the first failure and is executed all the same, so a failure does not end the list.
    EXPECT_TRUE(result.reason.contains(idOf(set).toString())) << result.reason.toStdString();
    EXPECT_TRUE(result.reason.contains(idOf(untyped).toString()));
    EXPECT_TRUE(result.reason.contains(idOf(foreignClear).toString()));
    EXPECT_FALSE(result.reason.contains(idOf(edit).toString()));
    EXPECT_NE(lines.find("ERROR: PersistenceManager::executeAccessScopeCommand_SetAccess() - : setAccess "),
              std::string::npos);
    EXPECT_NE(lines.find("ERROR: executeAccessScopeCommand() - "), std::string::npos);

    EXPECT_TRUE(executed(edit));
    EXPECT_FALSE(executed(set));
    EXPECT_TRUE(executed(publish));
    EXPECT_FALSE(executed(untyped));
    EXPECT_FALSE(executed(foreignClear));
    // The failed command's first entry went with it; the edit stays, with
    // the command's own scope at all levels.
    EXPECT_TRUE(syncGroups(first).isEmpty());
    PersistenceManagerItemInfo item;
    // A command's own scope is stored under the command's id. ownGroup has no members, so the user
    // is denied there.
    item.id = idOf(edit);
    EXPECT_FALSE(access->HasAccess_Read(user, item));
    // Grants the item to group directly: a yes now shows that the user's place in group, added by
    // the edit, was kept.
    cache.setScope(first, QUuid(), {group});
    item.id = first;
    EXPECT_TRUE(access->HasAccess_Read(user, item));
    // Only the sync list was filled in the command, yet its one row has ownGroup in all three
    // columns.
    EXPECT_EQ(cache.count(QStringLiteral("SELECT count(*) FROM AccessScope WHERE id = '%1' AND "
                                         "access_group_id_sync = '%2' AND access_group_id_read = '%2' AND "
                                         "access_group_id_write = '%2'")
                              .arg(idOf(edit).toString(), ownGroup.toString())),
              1);
}

TEST_F(Commands, AListInsideAManagerTransaction)
{
    const QUuid group = QUuid::createUuid(), refused = QUuid::createUuid(), item = QUuid::createUuid();
    Command good = make(Command::SET_ACCESS);
    *good.add_set_access() = entry(item, group);
    Command bad = make(Command::SET_ACCESS);
    *bad.add_set_access() = entry(QUuid::createUuid(), refused);
    ASSERT_TRUE(access->StoreAccessScopeCommand({good, bad}, cache.firmId).success);
    refuseGroup(refused);

    // The list now runs inside a transaction that is already open, so a failing command needs a
    // rollback of its own that leaves the outer one alive.
    cache.manager->startTransaction();
    EXPECT_FALSE(access->ExecuteAccessScopeCommands({good, bad}, cache.firmId).success);
    // The failed command rolled back alone; the manager transaction commits
    // the rest.
    ASSERT_TRUE(cache.manager->commitTransaction());
    // The marks follow the same split as the rows: the good command's mark is committed, the bad
    // one's is not set.
    EXPECT_TRUE(executed(good));
    EXPECT_FALSE(executed(bad));
    EXPECT_EQ(syncGroups(item), QList<QUuid>{group});

    // Clearing through a command empties the firm's tables and the caches.
    Command clear = make(Command::CLEAR_ACCESS);
    ASSERT_TRUE(access->StoreAccessScopeCommand({clear}, cache.firmId).success);
    ASSERT_TRUE(access->ExecuteAccessScopeCommands({clear}, cache.firmId).success);
    // The scope was looked up just before, so an emptied table alone would not be enough: a cached
    // entry has to go too.
    EXPECT_TRUE(syncGroups(item).isEmpty());
    // The clear command must still be known as executed after it has emptied the firm's tables.
    EXPECT_TRUE(executed(clear));
}

TEST_F(Commands, ItemScopesInBatches)
{
    Command command = make(Command::PUBLISH);
    const QUuid syncGroup = QUuid::createUuid(), other = QUuid::createUuid(), refused = QUuid::createUuid();
    QList<QUuid> ids;
    q4pb::ItemScope* scope = command.add_item_scope();
    GuidHelper::ToProto(syncGroup, scope->add_access_group_id_sync());
    // 1001 items are one more than two batches of 500, so the last item falls into a batch that is
    // not full.
    for (int i = 0; i < 1001; ++i) {
        ids << QUuid::createUuid();
        q4pb::PersistenceManagerItem* item = scope->add_item();
        item->set_type(q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO);
        GuidHelper::ToProto(ids.last(), item->mutable_id());
    }
    // A second scope naming the first item again does not change it.
    q4pb::ItemScope* again = command.add_item_scope();
    GuidHelper::ToProto(other, again->add_access_group_id_sync());
    *again->add_item() = scope->item(0);
    // A refused row is reported; the others are written.
    q4pb::ItemScope* failing = command.add_item_scope();
    GuidHelper::ToProto(refused, failing->add_access_group_id_sync());
    // The only item under the refused group, so its id is the one the reason has to name.
    const QUuid lost = QUuid::createUuid();
    GuidHelper::ToProto(lost, failing->add_item()->mutable_id());
    failing->mutable_item(0)->set_type(q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO);
    // The primary scope takes one item that the first scope also has, ids[1], and two new ones.
    q4pb::ItemScope* primary = command.mutable_primary_item_scope();
    GuidHelper::ToProto(other, primary->add_access_group_id_sync());
    for (int i = 0; i < 3; ++i) {
        q4pb::PersistenceManagerItem* item = primary->add_item();
        item->set_type(q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO);
        GuidHelper::ToProto(i == 0 ? ids[1] : QUuid::createUuid(), item->mutable_id());
    }
    refuseGroup(refused);

    testing::internal::CaptureStdout();
    const PersistenceManagerResult result = access->executeAccessScopeCommand_ItemScope(command, cache.firmId);
    const QString lines = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.contains(lost.toString())) << result.reason.toStdString();
    // The progress line comes once for each full batch of 500, so 1001 items give two of them.
    EXPECT_EQ(lines.count("Committed 500 accessScopes.."), 2);
    EXPECT_TRUE(lines.contains("Executed AccessScopeCommand affecting 5 items")) << lines.toStdString();
    // ids[0] keeps the group of the first scope that named it, while ids[1] gets the group of the
    // primary scope: among the item scopes the earlier one wins, and the primary scope wins over
    // them.
    EXPECT_EQ(syncGroups(ids[0]), QList<QUuid>{syncGroup});
    EXPECT_EQ(syncGroups(ids[1]), QList<QUuid>{other});
    EXPECT_EQ(syncGroups(ids[1000]), QList<QUuid>{syncGroup});
    // 1001 rows from the first scope plus the primary scope's two new items. The repeated item and
    // ids[1] add no row, and the refused one has none.
    EXPECT_EQ(cache.count("SELECT count(*) FROM AccessScope"), 1001 + 2);
}

TEST_F(Commands, AProjectVersionSyncedToTheFirmIsNoLongerPublishPending)
{
    const QUuid project = QUuid::createUuid(), shared = QUuid::createUuid(), readOnly = QUuid::createUuid();
    // Both versions start out as publish pending, so only the scopes of the command can make them
    // differ.
    for (const QUuid& version : {shared, readOnly}) {
        ASSERT_TRUE(cache.manager->registerProjectDatabaseWithFirmDirectory(
            project, version, QStringLiteral("P"), cache.firmId, QStringLiteral("Project_x"),
            QDateTime::currentDateTimeUtc(), user.userId, QUuid()));
        ASSERT_TRUE(cache.manager->GetProjectPersistence()->SetPublishPending(project, version, cache.firmId, true).success);
    }
    Command command = make(Command::PUBLISH);
    // Adds a scope for one version. The firm gets read either way, but sync only if firmSyncs is
    // set; otherwise a random id fills the sync list, so that it is not empty.
    auto scope = [&](const QUuid& version, bool firmSyncs) {
        q4pb::ItemScope* entry = command.add_item_scope();
        GuidHelper::ToProto(firmSyncs ? cache.firmId : QUuid::createUuid(), entry->add_access_group_id_sync());
        GuidHelper::ToProto(cache.firmId, entry->add_access_group_id_read());
        q4pb::PersistenceManagerItem* item = entry->add_item();
        item->set_type(q4pb::PersistenceManagerItem::PROJECT);
        GuidHelper::ToProto(project, item->mutable_id());
        GuidHelper::ToProto(version, item->mutable_version());
    };
    scope(shared, true);
    scope(readOnly, false);
    ASSERT_TRUE(access->executeAccessScopeCommand_ItemScope(command, cache.firmId).success);
    // Sync for the firm's id clears the pending mark; read alone does not.
    EXPECT_FALSE(cache.manager->GetProjectPersistence()->GetPublishPending(project, shared, cache.firmId));
    EXPECT_TRUE(cache.manager->GetProjectPersistence()->GetPublishPending(project, readOnly, cache.firmId));
}

TEST_F(Commands, AGroupEditAddingTheNullIdAsAMemberFailsItsCommand)
{
    const QUuid group = QUuid::createUuid();
    Command withNobody = make(Command::EDIT_ACCESS_GROUP);
    q4pb::EditAccessGroup* change = withNobody.add_edit_access_group();
    GuidHelper::ToProto(group, change->mutable_access_group_id());
    // The valid member comes first, so its row could be written before the null id is met. The
    // count of 0 at the end shows that nothing of the edit stays behind.
    GuidHelper::ToProto(user.userId, change->add_user_id());
    GuidHelper::ToProto(QUuid(), change->add_user_id());
    ASSERT_TRUE(access->StoreAccessScopeCommand({withNobody}, cache.firmId).success);

    testing::internal::CaptureStdout();
    const PersistenceManagerResult result = access->ExecuteAccessScopeCommands({withNobody}, cache.firmId);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.contains(idOf(withNobody).toString())) << result.reason.toStdString();
    // The reason has to give the cause as well as the command's id, so a failure from elsewhere
    // would not pass here.
    EXPECT_TRUE(result.reason.contains("the null id as a member")) << result.reason.toStdString();
    EXPECT_FALSE(executed(withNobody));
    EXPECT_EQ(cache.count(QStringLiteral("SELECT count(*) FROM AccessGroups WHERE group_id = '%1'")
                              .arg(group.toString())),
              0);
}

TEST_F(Commands, AGroupEditAddingMembersToTheNullIdFailsItsCommand)
{
    const QUuid group = QUuid::createUuid();
    Command unnamed = make(Command::EDIT_ACCESS_GROUP);
    q4pb::EditAccessGroup* change = unnamed.add_edit_access_group();  // no access_group_id
    GuidHelper::ToProto(user.userId, change->add_user_id());
    Command named = make(Command::EDIT_ACCESS_GROUP);
    // From here on change points into the second command; the first one is complete.
    change = named.add_edit_access_group();
    GuidHelper::ToProto(group, change->mutable_access_group_id());
    GuidHelper::ToProto(user.userId, change->add_user_id());
    ASSERT_TRUE(access->StoreAccessScopeCommand({unnamed, named}, cache.firmId).success);

    testing::internal::CaptureStdout();
    const PersistenceManagerResult result = access->ExecuteAccessScopeCommands({unnamed, named}, cache.firmId);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.reason.contains(idOf(unnamed).toString())) << result.reason.toStdString();
    EXPECT_TRUE(result.reason.contains("null access group")) << result.reason.toStdString();
    // The named command adds the same user and differs in having a group id, so the failure must
    // come from the null group.
    EXPECT_FALSE(result.reason.contains(idOf(named).toString()));
    EXPECT_FALSE(executed(unnamed));
    EXPECT_TRUE(executed(named));
    // The failed edit may leave no row under the null id, which is compared here in the text form
    // that toString() gives.
    EXPECT_EQ(cache.count(QStringLiteral("SELECT count(*) FROM AccessGroups WHERE group_id = '%1'")
                              .arg(QUuid().toString())),
              0);
    // The command after the failed one still wrote its one member.
    EXPECT_EQ(cache.count(QStringLiteral("SELECT count(*) FROM AccessGroups WHERE group_id = '%1'")
                              .arg(group.toString())),
              1);
}
