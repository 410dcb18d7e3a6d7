// Group reads and group edits through the real access module on a cache in
// a temporary folder.

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "AccessGroupDescriptor.h"
#include "AccessScopeCommand.pb.h"
#include "AccessTestSupport.h"
#include "GuidHelper.h"

using namespace AccessTest;

namespace {

// Each test runs against its own cache with its own user, so row counts start from zero and no
// test sees another's groups.
struct Groups : ::testing::Test {
    // Builds an edit that carries only the group's id, name and type, with no change of members;
    // callers append those before applying it. The type is cast unchecked from a plain int. A null
    // referent leaves the field unset instead of sending a null id.
    q4pb::EditAccessGroup edit(const QUuid& group, const char* name, int type, const QUuid& referent = QUuid()) const
    {
        q4pb::EditAccessGroup message;
        GuidHelper::ToProto(group, message.mutable_access_group_id());
        message.set_name(name);
        message.set_access_group_type(static_cast<q4pb::EditAccessGroup::AccessGroupType>(type));
        if (!referent.isNull())
            GuidHelper::ToProto(referent, message.mutable_referent_id());
        return message;
    }
    void apply(const q4pb::EditAccessGroup& message) const
    {
        // The ASSERT returns from this helper only, so after a failed edit the calling test is
        // marked failed but still runs on.
        const PersistenceManagerResult result = access->UpdateAccessGroup(message, cache.firmId);
        ASSERT_TRUE(result.success) << result.reason.toStdString();
    }
    int memberships(const QUuid& group) const
    {
        // Counts user rows and subgroup rows alike, but only where the group is the holder: rows
        // that name it as somebody's subgroup are not included.
        return cache.count(QStringLiteral("SELECT count(*) FROM AccessGroups WHERE group_id = '%1'").arg(group.toString()));
    }

    // Must stay declared before access and user, whose initializers call into it; members are
    // initialized in declaration order.
    AccessCache cache;
    AccessPersistence_SQL* access = cache.access();
    User user = cache.newUser();
};

}  // namespace

TEST_F(Groups, EditsAddRemoveEmptyAndDelete)
{
    const QUuid g = QUuid::createUuid(), sub = QUuid::createUuid(), other = QUuid::createUuid();
    q4pb::EditAccessGroup add = edit(g, "Team", 0);
    GuidHelper::ToProto(user.userId, add.add_user_id());
    GuidHelper::ToProto(sub, add.add_sub_group_id());
    apply(add);
    apply(add);  // a second identical membership row
    // Each apply writes one user row and one subgroup row, and a repeat is not merged: 2 x 2 = 4.
    EXPECT_EQ(memberships(g), 4);

    AccessGroupDescriptor group;
    ASSERT_TRUE(access->GetAccessGroupMembers(cache.firmId, g, group).success);
    EXPECT_EQ(group.name, "Team");
    EXPECT_EQ(group.userIds, (QList<QUuid>{user.userId, user.userId}));
    EXPECT_EQ(group.subgroupIds, (QList<QUuid>{sub, sub}));
    // The name has no suffix and no scope lists the group, yet it still gets a kind: read.
    EXPECT_EQ(group.accessKindIndex, AccessGroupDescriptor::ReadAccess);

    // Removing the user takes both rows; emptying keeps the info row;
    // deleting takes both, but memberships naming it as a subgroup stay.
    q4pb::EditAccessGroup remove = edit(g, "Team", 0);
    GuidHelper::ToProto(user.userId, remove.add_remove_user_id());
    apply(remove);
    // Of the four rows the two user rows are gone, and the two subgroup rows stay.
    EXPECT_EQ(memberships(g), 2);
    q4pb::EditAccessGroup holder = edit(other, "Holder", 0);
    GuidHelper::ToProto(g, holder.add_sub_group_id());
    apply(holder);
    q4pb::EditAccessGroup empty = edit(other, "Holder", 0);
    // The edit is addressed to one group but empties another: the id in this list decides whose
    // members go, not access_group_id.
    GuidHelper::ToProto(g, empty.add_empty_access_group_id());
    apply(empty);
    EXPECT_EQ(memberships(g), 0);
    // One info row each for "Team" and "Holder", although "Team" has no members left.
    EXPECT_EQ(cache.count("SELECT count(*) FROM AccessGroupInfo"), 2);
    // Fills the emptied group again, so the deletion below has membership rows as well as an info
    // row to take away.
    apply(add);
    q4pb::EditAccessGroup remove2 = edit(other, "Holder", 0);
    GuidHelper::ToProto(g, remove2.add_delete_access_group_id());
    apply(remove2);
    EXPECT_EQ(memberships(g), 0);
    EXPECT_EQ(cache.count(QStringLiteral("SELECT count(*) FROM AccessGroupInfo WHERE group_id = '%1'").arg(g.toString())),
              0);
    // The surviving row is the one in which "Holder" names the deleted group as its subgroup.
    EXPECT_EQ(memberships(other), 1);

    // A failed statement in the middle leaves both tables as they were.
    QSqlQuery trigger(cache.firmDb());
    // The trigger makes an insert into AccessGroupInfo abort, so an edit that creates a new group
    // fails at that statement while its membership insert is allowed.
    ASSERT_TRUE(trigger.exec("CREATE TRIGGER refuse BEFORE INSERT ON AccessGroupInfo BEGIN SELECT RAISE(ABORT, "
                             "'refused'); END"));
    q4pb::EditAccessGroup failing = edit(QUuid::createUuid(), "Never", 0);
    GuidHelper::ToProto(user.userId, failing.add_user_id());
    EXPECT_FALSE(access->UpdateAccessGroup(failing, cache.firmId).success);
    // The one row is still Holder's. A user row left behind by the failed edit would make it 2.
    EXPECT_EQ(cache.count("SELECT count(*) FROM AccessGroups"), 1);
}

TEST_F(Groups, ReadsAndTheGroupsThatStandForSomething)
{
    const QUuid project = QUuid::createUuid();
    const QUuid syncGroup = QUuid::createUuid(), readGroup = QUuid::createUuid(), named = QUuid::createUuid();
    // The project's sync group is named "_Read": the sync test comes first.
    apply(edit(syncGroup, "P_Read", 2, project));
    apply(edit(readGroup, "plain", 2, project));
    apply(edit(named, "P_Write", 2, project));
    // The lists are the sync, read and write groups in that order. The write list is empty on
    // purpose: "P_Write" stands in no scope, and the project has no write group to report further
    // down.
    ASSERT_TRUE(access->SetAccessScope(project, QUuid(), cache.firmId, {syncGroup}, {readGroup}, {}).success);
    QList<AccessGroupDescriptor> groups;
    ASSERT_TRUE(access->GetAccessGroupsOfType(cache.firmId, 2, groups).success);
    ASSERT_EQ(groups.size(), 3);
    for (const AccessGroupDescriptor& group : groups) {
        // The scope outranks the name: "P_Read" is in the sync list and reads as sync, "plain" is
        // in the read list and reads as read. "P_Write" is in neither list, so its write kind has
        // to come from its name.
        const int expected = group.id == syncGroup   ? AccessGroupDescriptor::SyncAccess
                             : group.id == readGroup ? AccessGroupDescriptor::ReadAccess
                                                     : AccessGroupDescriptor::WriteAccess;
        EXPECT_EQ(group.accessKindIndex, expected) << group.name.toStdString();
        EXPECT_EQ(group.referentId, project);
    }

    // Two FIRM groups: the first row; two USER groups: the last.
    const QUuid firm1 = QUuid::createUuid(), firm2 = QUuid::createUuid();
    const QUuid user1 = QUuid::createUuid(), user2 = QUuid::createUuid();
    // The order of these four edits matters, since the lookups below tell the first row from the
    // last.
    apply(edit(firm1, "F1", 1, cache.firmId));
    apply(edit(firm2, "F2", 1, cache.firmId));
    apply(edit(user1, "U1", 4, user.userId));
    apply(edit(user2, "U2", 4, user.userId));
    QUuid found;
    ASSERT_TRUE(access->GetFirmAccessGroupId(cache.firmId, found).success);
    EXPECT_EQ(found, firm1);
    // The variable still holds the firm group here, so a lookup that wrote nothing would fail the
    // comparison.
    ASSERT_TRUE(access->GetUserAccessGroupId(user, found).success);
    EXPECT_EQ(found, user2);

    // The write id starts as a random value so that an output left alone can be told from one set
    // to null. It stays as it was even though "P_Write" refers to this project: only the scope's
    // lists count here.
    QUuid sync, read, write = QUuid::createUuid();
    const QUuid untouched = write;
    ASSERT_TRUE(access->GetProjectAccessGroups(cache.firmId, project, sync, read, write).success);
    EXPECT_EQ(sync, syncGroup);
    EXPECT_EQ(read, readGroup);
    EXPECT_EQ(write, untouched);
}

TEST_F(Groups, MembersOfTheNullIdAreRefused)
{
    const QUuid sub = QUuid::createUuid();
    struct Case {
        const char* what;
        bool addUser, addSubgroup;
    };
    // Users and subgroups are separate lists in the message, so each is tried alone as well as
    // together.
    const Case cases[] = {{"a user", true, false}, {"a subgroup", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        q4pb::EditAccessGroup unnamed;  // no access_group_id
        unnamed.set_name("Unnamed");
        if (c.addUser)
            GuidHelper::ToProto(user.userId, unnamed.add_user_id());
        if (c.addSubgroup)
            GuidHelper::ToProto(sub, unnamed.add_sub_group_id());
        const PersistenceManagerResult result = access->UpdateAccessGroup(unnamed, cache.firmId);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.reason, "refused: the edit adds members to the null access group");
        // Neither table may gain a row. Because count gives -1 when its query fails, 0 also shows
        // that the table exists and could be read.
        EXPECT_EQ(cache.count("SELECT count(*) FROM AccessGroups"), 0);
        EXPECT_EQ(cache.count("SELECT count(*) FROM AccessGroupInfo"), 0);
    }

    // Inside a manager transaction the refusal leaves the rest of it to
    // commit.
    q4pb::EditAccessGroup unnamed;
    GuidHelper::ToProto(user.userId, unnamed.add_user_id());
    const QUuid item = QUuid::createUuid();
    // The refused edit comes between a good write and the commit. If the refusal rolled back or
    // spoiled the outer transaction, the commit or the row count below would fail.
    cache.manager->startTransaction();
    ASSERT_TRUE(access->SetAccessScope(item, QUuid(), cache.firmId, {sub}, {sub}, {sub}).success);
    EXPECT_FALSE(access->UpdateAccessGroup(unnamed, cache.firmId).success);
    EXPECT_TRUE(cache.manager->commitTransaction());
    // The three group lists of the scope share a single row.
    EXPECT_EQ(cache.count(QStringLiteral("SELECT count(*) FROM AccessScope WHERE id = '%1'").arg(item.toString())), 1);
}

TEST_F(Groups, TheNullIdAsAMemberIsRefused)
{
    const QUuid group = QUuid::createUuid();
    struct Case {
        const char* what;
        QList<QUuid> users;
    };
    // In the second case a valid user comes before the null id. An edit that wrote members as it
    // checked them would leave that user's row behind, which the zero counts rule out.
    const Case cases[] = {{"alone", {QUuid()}}, {"after a real user", {user.userId, QUuid()}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases use the same group id, so the second also relies on the first having stored
        // nothing.
        q4pb::EditAccessGroup change = edit(group, "Team", 0);
        for (const QUuid& member : c.users)
            GuidHelper::ToProto(member, change.add_user_id());
        const PersistenceManagerResult result = access->UpdateAccessGroup(change, cache.firmId);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.reason, "refused: the edit adds the null id as a member of an access group");
        EXPECT_EQ(memberships(group), 0);
        EXPECT_EQ(cache.count("SELECT count(*) FROM AccessGroupInfo"), 0);
    }
}
