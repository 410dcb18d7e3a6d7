// The access checks, the access and exception sets and the set filter,
// through the real access module on a cache in a temporary folder.

#include <functional>
#include <memory>

#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include "AccessScopeCommand.pb.h"
#include "AccessTestSupport.h"
#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerItemPayload.pb.h"

using namespace AccessTest;

namespace {

// Checks that the different ways to ask for access agree: the single-item checks, the set of pairs
// a user may reach, the exception set and the filter that combines both sets. Each test writes
// groups and scopes into a cache of its own and then asks, often before and after a change. The
// access object answers from caches of its own, so a test writes through it when the caches must
// follow, and uses plain SQL when they must not notice or when a read or write has to fail. Levels
// are passed as plain numbers, so numbers outside the three can be tried too.
enum Level { Sync = 0, Read = 1, Write = 2 };

// Groups: A holds subgroup B, B holds the user; C and D hold each other (a
// cycle without the user); E holds another user; F holds C and B, so the
// user is reached past the cycle.
struct Checks : ::testing::Test {
    // The first argument of addSubgroup is the holder, the second the held group. The user is a
    // direct member of B only and so reaches A and F through B; nothing leads from the user to C,
    // D or E.
    void SetUp() override
    {
        cache.addSubgroup(A, B);
        cache.addMember(B, user.userId);
        cache.addSubgroup(C, D);
        cache.addSubgroup(D, C);
        cache.addMember(E, other.userId);
        cache.addSubgroup(F, C);
        cache.addSubgroup(F, B);
    }

    // Must stay the first member: access, user and other are initialised from it, and members are
    // built in the order of their declaration and destroyed in reverse.
    AccessCache cache;
    AccessPersistence_SQL* access = cache.access();
    User user = cache.newUser();
    User other = cache.newUser();
    // Fresh ids for each test, since the fixture is built anew every time. SetUp leaves G without
    // rows, so a test can give it a part of its own.
    QUuid A = QUuid::createUuid(), B = QUuid::createUuid(), C = QUuid::createUuid(), D = QUuid::createUuid(),
          E = QUuid::createUuid(), F = QUuid::createUuid(), G = QUuid::createUuid();
    QUuid project = QUuid::createUuid(), item = QUuid::createUuid(), version = QUuid::createUuid();
};

}  // namespace

TEST_F(Checks, ResolutionByScopesAndGroups)
{
    ASSERT_NE(access, nullptr);
    // G is a group with its own cycle (G in G) and no member.
    cache.addSubgroup(G, G);
    // One scope to write: a null version makes it item-wide, and the project's scope is the same
    // thing under the project's id.
    struct Scope {
        QUuid id, version;
        QList<QUuid> groups;
    };
    struct Case {
        const char* what;
        QList<Scope> scopes;
        bool expected;
    };
    const QUuid none;
    // The expected rule: the scope of the exact version decides if there is one, else the
    // item-wide scope, else the project's. A scope that leaves the user out ends the search: with
    // {E} on the version and the user's own id on both item and project, the answer is no, because
    // the two wider scopes no longer count.
    const QList<Case> cases = {
        {"the user's own id as group", {{item, version, {user.userId}}}, true},
        {"the firm id as group", {{item, version, {cache.firmId}}}, true},
        {"another user's id", {{item, version, {other.userId}}}, false},
        {"a version scope leaving the user out beats item-wide and project",
         {{item, version, {E}}, {item, none, {user.userId}}, {project, none, {user.userId}}},
         false},
        {"item-wide scope through a subgroup", {{item, none, {A}}, {project, none, {E}}}, true},
        {"item-wide scope leaving the user out beats the project", {{item, none, {E}}, {project, none, {A}}}, false},
        {"the project's scope when the item has none", {{project, none, {B}}}, true},
        {"no scope at all", {}, false},
        {"a cycle without the user ends and denies", {{item, version, {C}}}, false},
        {"a self-containing group denies", {{item, version, {G}}}, false},
        {"the user past a cycle", {{item, version, {F}}}, true},
        {"a scope of another version does not count", {{item, QUuid::createUuid(), {user.userId}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clear every scope of the previous case through the writer, so the
        // caches follow.
        for (const QUuid& id : {item, project})
            for (const QUuid& v : {version, none})
                cache.setScope(id, v, {});
        // setScope is given one list, yet the checks below cover three levels, so it has to fill
        // sync, read and write alike.
        for (const Scope& scope : c.scopes)
            cache.setScope(scope.id, scope.version, scope.groups);
        // The read check takes the ids singly, the others take them from info; all must come to
        // the same answer.
        EXPECT_EQ(access->HasAccess_Read(user, item, version, project), c.expected);
        PersistenceManagerItemInfo info;
        info.id = item;
        info.version = version;
        info.project_id = project;
        EXPECT_EQ(access->HasAccess_Sync(user, info), c.expected);
        EXPECT_EQ(access->HasAccess_Write(user, info), c.expected);
        // With no sets handed in, IsItemAccessible has to decide as the direct checks do.
        EXPECT_EQ(access->IsItemAccessible(nullptr, nullptr, info, user, Read), c.expected);
    }
}

TEST_F(Checks, LevelsAreSeparateAndAnUnknownLevelDenies)
{
    // The three lists are sync, read and write in that order: E for sync, the user for read,
    // nothing for write. Only read may therefore be granted.
    ASSERT_TRUE(access->SetAccessScope(item, version, cache.firmId, {E}, {user.userId}, {}).success);
    PersistenceManagerItemInfo info;
    info.id = item;
    info.version = version;
    EXPECT_FALSE(access->HasAccess_Sync(user, info));
    EXPECT_TRUE(access->HasAccess_Read(user, info));
    EXPECT_FALSE(access->HasAccess_Write(user, info));
    // 3 is one past Write. It must deny even though the user holds read access here.
    EXPECT_FALSE(access->IsItemAccessible(nullptr, nullptr, info, user, 3));
    // Asks whether a scope exists, not whether the user is in it: sync is held by E alone and was
    // refused above, yet the answer is yes. Write has an empty list and so no scope.
    EXPECT_TRUE(access->HasSyncAccessScope(user, item, version));
    EXPECT_FALSE(access->HasWriteAccessScope(user, item, version));
}

TEST_F(Checks, WriteByUserIdTakesTheFirmFromTheMaster)
{
    // The project's id is used as the item here. B holds the user directly and does not hold the
    // other user.
    cache.setScope(project, QUuid(), {B});
    // No Users row yet: no firm, no access.
    EXPECT_FALSE(access->HasAccess_Write(user.userId, project, QUuid()));
    // The scope and the groups stay as they were, so the stored row alone turns the answer.
    ASSERT_TRUE(cache.manager->StoreUser(user).success);
    EXPECT_TRUE(access->HasAccess_Write(user.userId, project, QUuid()));
    ASSERT_TRUE(cache.manager->StoreUser(other).success);
    // A Users row is needed but not enough: the other user now has one and still is in no group of
    // the scope.
    EXPECT_FALSE(access->HasAccess_Write(other.userId, project, QUuid()));
}

TEST_F(Checks, ARevokedScopeOrARemovedMemberCountsAtTheNextCall)
{
    cache.setScope(item, QUuid(), {A});
    PersistenceManagerItemInfo info;
    info.id = item;
    // The check and the set are both asked first, so that their answers can be cached. Without
    // this the later denials would not show that a change reaches the caches.
    ASSERT_TRUE(access->HasAccess_Read(user, info));
    AccessSet set;
    ASSERT_TRUE(access->GetAccessSetForUser(set, user, Read).success);
    ASSERT_TRUE(set.contains({item, QUuid()}));

    // B leaves A.
    q4pb::EditAccessGroup edit;
    GuidHelper::ToProto(A, edit.mutable_access_group_id());
    // add_ appends to the repeated field remove_sub_group_id, so this line takes B out of A.
    GuidHelper::ToProto(B, edit.add_remove_sub_group_id());
    ASSERT_TRUE(access->UpdateAccessGroup(edit, cache.firmId).success);
    // The way from the user to A led over B only, so the item is out of reach, although the user
    // is still in B and the scope was not touched.
    EXPECT_FALSE(access->HasAccess_Read(user, info));
    // Needed because the look-up adds to the set it is given: the pair from the earlier call would
    // otherwise still be found.
    set.clear();
    ASSERT_TRUE(access->GetAccessSetForUser(set, user, Read).success);
    EXPECT_FALSE(set.contains({item, QUuid()}));

    // The user's own id is granted, then revoked.
    cache.setScope(item, QUuid(), {user.userId});
    EXPECT_TRUE(access->HasAccess_Read(user, info));
    set.clear();
    ASSERT_TRUE(access->GetAccessSetForUser(set, user, Read).success);
    EXPECT_TRUE(set.contains({item, QUuid()}));
    // An empty list removes the scope. As info is given no project, nothing wider is left that
    // could grant.
    cache.setScope(item, QUuid(), {});
    EXPECT_FALSE(access->HasAccess_Read(user, info));
    set.clear();
    ASSERT_TRUE(access->GetAccessSetForUser(set, user, Read).success);
    EXPECT_FALSE(set.contains({item, QUuid()}));
}

TEST_F(Checks, AccessAndExceptionSets)
{
    const QUuid x = QUuid::createUuid(), y = QUuid::createUuid(), z = QUuid::createUuid(), w = QUuid::createUuid();
    cache.setScope(x, version, {A});             // through B in A
    cache.setScope(y, QUuid(), {user.userId});    // the user's own id
    cache.setScope(z, version, {cache.firmId});   // the firm
    cache.setScope(w, version, {E});              // someone else's group
    // Only the read list is filled, and only with the null id. The pair must show up neither in
    // the user's set nor in the exception set.
    ASSERT_TRUE(access->SetAccessScope(project, QUuid(), cache.firmId, {}, {QUuid()}, {}).success);

    // An unrelated pair is put in beforehand. With x, y and z the size must be 4; a set that was
    // cleared first would have 3.
    AccessSet set{{QUuid::createUuid(), QUuid()}};
    ASSERT_TRUE(access->GetAccessSetForUser(set, user, Read).success);
    EXPECT_EQ(set.size(), 4);  // added to, not cleared
    EXPECT_TRUE(set.contains({x, version}));
    EXPECT_TRUE(set.contains({y, QUuid()}));
    EXPECT_TRUE(set.contains({z, version}));
    EXPECT_FALSE(set.contains({w, version}));
    // Warm: the same answer from the caches.
    AccessSet again;
    ASSERT_TRUE(access->GetAccessSetForUser(again, user, Read).success);
    EXPECT_EQ(again.size(), 3);
    QList<QUuid> groups;
    ASSERT_TRUE(access->GetAccessSetForUser(user, groups).success);
    // No order is expected of the groups, so both lists are sorted before they are compared.
    std::sort(groups.begin(), groups.end());
    // B itself, A and F by way of B, and the user's own id and the firm id, which count as groups
    // too. F also holds C, but that does not put the user into C.
    QList<QUuid> expected{A, B, F, user.userId, cache.firmId};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(groups, expected);

    // The exception set belongs to the firm, not to a user: it holds the pairs that have a scope
    // at that level, so w is in it although this user cannot reach it.
    AccessSet exceptions;
    ASSERT_TRUE(access->GetExceptionSet(exceptions, cache.firmId, Read).success);
    // A null group is no scope.
    EXPECT_EQ(exceptions, (AccessSet{{x, version}, {y, QUuid()}, {z, version}, {w, version}}));
    // 7 and -1 lie outside the levels on either side; both calls must fail and not fall back to
    // some level.
    EXPECT_FALSE(access->GetAccessSetForUser(set, user, 7).success);
    EXPECT_FALSE(access->GetExceptionSet(exceptions, cache.firmId, -1).success);
}

TEST_F(Checks, TheSetFilter)
{
    const QUuid i = QUuid::createUuid(), v1 = QUuid::createUuid(), v2 = QUuid::createUuid();
    const AccessSet empty;
    const AccessSet exceptions{{i, v1}};
    struct Case {
        const char* what;
        const AccessSet* exceptions;
        AccessSet accessSet;
        QUuid version;
        bool expected;
    };
    // The filter's rule: if (id, version) is in the exception set, the access set must hold that
    // very pair, else it must hold (id, null). With only {i, null} in the access set, v1 is denied
    // because it is excepted, and v2 is allowed because it is not.
    const QList<Case> cases = {
        {"an empty access set denies everything", &exceptions, {}, v2, false},
        {"an excepted version needs its own pair", &exceptions, {{i, QUuid()}}, v1, false},
        {"an excepted version with its pair", &exceptions, {{i, v1}}, v1, true},
        {"another version needs the item-wide pair", &exceptions, {{i, v1}}, v2, false},
        {"another version with the item-wide pair", &exceptions, {{i, QUuid()}}, v2, true},
        {"an empty exception set still filters by the item-wide pair", &empty, {{i, QUuid()}}, v1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersistenceManagerItemInfo info;
        info.id = i;
        info.version = c.version;
        int level = Read;
        // No scope is written for i, so a yes can only come from the two sets.
        EXPECT_EQ(access->HasAccess(c.exceptions, &c.accessSet, info, user, level), c.expected);
    }
    PersistenceManagerItemInfo info;
    info.id = i;
    // An exception set without an access set says nothing about what the user may reach, so the
    // item is denied.
    EXPECT_FALSE(access->IsItemAccessible(&exceptions, nullptr, info, user, Read));
}

TEST_F(Checks, ScopeRowsCachesAndPayloads)
{
    // Lengths 2, 2, 2: two zipped rows; 2, 1, 0: one row per group.
    ASSERT_TRUE(access->SetAccessScope(item, version, cache.firmId, {A, B}, {C, D}, {E, F}).success);
    // The lists are zipped by position into (A, C, E) and (B, D, F), so no column is null in
    // either row.
    EXPECT_EQ(cache.count("SELECT count(*) FROM AccessScope WHERE access_group_id_sync IS NOT NULL AND "
                          "access_group_id_read IS NOT NULL AND access_group_id_write IS NOT NULL"),
              2);
    // The rewrite replaces the two rows: 2 + 1 + 0 groups give three rows, each with one column
    // filled. Two of them hold a sync group only.
    ASSERT_TRUE(access->SetAccessScope(item, version, cache.firmId, {A, B}, {C}, {}).success);
    EXPECT_EQ(cache.count("SELECT count(*) FROM AccessScope"), 3);
    EXPECT_EQ(cache.count("SELECT count(*) FROM AccessScope WHERE access_group_id_read IS NULL AND "
                          "access_group_id_write IS NULL"),
              2);

    // A look-up caches; a write by other means is not seen until the pair is
    // rewritten through the writer.
    QList<QUuid> groups{G};
    // G is in the list beforehand and stays in front, because the look-up appends to what it is
    // given.
    ASSERT_TRUE(access->GetSyncAccessGroupId(item, version, cache.firmId, groups).success);
    EXPECT_EQ(groups, (QList<QUuid>{G, A, B}));
    // This query deletes the rows without the access object taking part, so its caches keep A and
    // B.
    QSqlQuery behind(cache.firmDb());
    ASSERT_TRUE(behind.exec("DELETE FROM AccessScope"));
    groups.clear();
    ASSERT_TRUE(access->GetSyncAccessGroupId(item, version, cache.firmId, groups).success);
    EXPECT_EQ(groups, (QList<QUuid>{A, B}));

    // Private and firm scopes; the private one ignores the version given.
    ASSERT_TRUE(access->SetPrivateAccessScope(item, version, user).success);
    groups.clear();
    // Asks with a null version, although the scope was set with one: a private scope is stored
    // item-wide.
    ASSERT_TRUE(access->GetWriteAccessGroupId(item, QUuid(), cache.firmId, groups).success);
    EXPECT_EQ(groups, QList<QUuid>{user.userId});
    ASSERT_TRUE(access->SetFirmAccessScope(item, version, user).success);

    // The loader fills the caches from the table without duplicates.
    ASSERT_TRUE(access->LoadAccessScopeCaches(cache.firmId).success);
    ASSERT_TRUE(access->LoadAccessScopeCaches(cache.firmId).success);
    // The table is emptied so that the answer must come from the caches. If the loader appended,
    // the two loads would give the firm id twice.
    ASSERT_TRUE(behind.exec("DELETE FROM AccessScope"));
    groups.clear();
    ASSERT_TRUE(access->GetReadAccessGroupId(item, version, cache.firmId, groups).success);
    EXPECT_EQ(groups, QList<QUuid>{cache.firmId});

    // The payload gets the exact scope of the item's (id, version).
    access->SetAccessScope(item, version, cache.firmId, {A}, {B}, {C});
    q4pb::PersistenceManagerItem message;
    message.set_type(q4pb::PersistenceManagerItem::PROJECT);
    GuidHelper::ToProto(item, message.mutable_id());
    GuidHelper::ToProto(version, message.mutable_version());
    q4pb::PersistenceManagerItemPayload payload;
    ASSERT_TRUE(access->AddAccessGroupsToPayload(message, payload, user).success);
    // Asserted, because the next lines read element 0. Each level was given a different group, so
    // swapped lists would show.
    ASSERT_EQ(payload.access_group_id_sync_size(), 1);
    EXPECT_EQ(GuidHelper::FromProto(payload.access_group_id_sync(0)), A);
    EXPECT_EQ(GuidHelper::FromProto(payload.access_group_id_read(0)), B);
    EXPECT_EQ(GuidHelper::FromProto(payload.access_group_id_write(0)), C);
}

TEST_F(Checks, AFailedScopeWriteLeavesTheOldRows)
{
    cache.setScope(item, version, {A});
    // A trigger that refuses one group makes the rewrite fail half way.
    QSqlQuery trigger(cache.firmDb());
    // The refused group sits in the second position: the rows to write are (B, D, F) and (C, E,
    // G), so the first goes in and the second aborts. Without a rollback B's row could stay
    // behind.
    ASSERT_TRUE(trigger.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON AccessScope WHEN "
                                            "NEW.access_group_id_read = '%1' BEGIN SELECT RAISE(ABORT, 'refused'); "
                                            "END")
                                 .arg(E.toString())));
    EXPECT_FALSE(access->SetAccessScope(item, version, cache.firmId, {B, C}, {D, E}, {F, G}).success);
    QList<QUuid> groups;
    ASSERT_TRUE(access->GetSyncAccessGroupId(item, version, cache.firmId, groups).success);
    EXPECT_EQ(groups, QList<QUuid>{A});

    // SetAccess from a message takes its id, version and three lists.
    q4pb::SetAccess entry;
    GuidHelper::ToProto(item, entry.mutable_id());
    GuidHelper::ToProto(version, entry.mutable_version());
    // Only the sync list is filled. The trigger is still there but compares the read group, so
    // this row passes.
    GuidHelper::ToProto(B, entry.add_access_group_id_sync());
    ASSERT_TRUE(access->SetAccess(entry, cache.firmId).success);
    groups.clear();
    ASSERT_TRUE(access->GetSyncAccessGroupId(item, version, cache.firmId, groups).success);
    EXPECT_EQ(groups, QList<QUuid>{B});
    // One row: the entry replaced A's scope and was not added to it.
    EXPECT_EQ(cache.count("SELECT count(*) FROM AccessScope"), 1);
}

TEST_F(Checks, FailedLoadsCacheNothing)
{
    const QUuid x = QUuid::createUuid();
    cache.setScope(x, QUuid(), {A});
    PersistenceManagerItemInfo info;
    info.id = x;
    QSqlQuery table(cache.firmDb());
    // Renaming the table makes queries on it fail while its rows are kept for later.
    ASSERT_TRUE(table.exec("ALTER TABLE AccessGroups RENAME TO AccessGroupsAway"));
    testing::internal::CaptureStdout();
    // When the memberships cannot be read, the check denies, while the set look-up reports the
    // failure in its result.
    EXPECT_FALSE(access->HasAccess_Read(user, info));
    AccessSet set;
    EXPECT_FALSE(access->GetAccessSetForUser(set, user, Read).success);
    testing::internal::GetCapturedStdout();
    // Had the failed load been cached as an empty membership, the checks below would go on
    // denying.
    ASSERT_TRUE(table.exec("ALTER TABLE AccessGroupsAway RENAME TO AccessGroups"));
    // The memberships and the user's groups are read again.
    EXPECT_TRUE(access->HasAccess_Read(user, info));
    ASSERT_TRUE(access->GetAccessSetForUser(set, user, Read).success);
    EXPECT_TRUE(set.contains({x, QUuid()}));

    // A scope table that cannot be read is reported by the loader.
    ASSERT_TRUE(table.exec("DROP TABLE AccessScope"));
    EXPECT_FALSE(access->LoadAccessScopeCaches(cache.firmId).success);
}

TEST_F(Checks, ConcurrentChecksAndWrites)
{
    const QUuid x = QUuid::createUuid();
    cache.setScope(x, QUuid(), {A});
    // The threads count their mismatches here, and the test's own thread judges the sum once at
    // the end.
    std::atomic<int> wrong{0};
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads run. The rest is
        // captured by reference and outlives the threads, which are waited for below.
        threads << QThread::create([&, t] {
            for (int i = 0; i < 40; ++i) {
                PersistenceManagerItemInfo info;
                info.id = x;
                if (!access->HasAccess_Read(user, info))
                    ++wrong;
                AccessSet set;
                if (!access->GetAccessSetForUser(set, user, Read).success || !set.contains({x, QUuid()}))
                    ++wrong;
                // Each round writes a scope under a new id, so no thread changes what holds for x:
                // each check of x must say yes, whatever the others are writing.
                const QUuid own = QUuid::createUuid();
                access->SetAccessScope(own, QUuid(), cache.firmId, {user.userId}, {user.userId}, {});
                // Threads 0 and 2 also reload the caches, so checks can run while these are being
                // refilled.
                if (t % 2 == 0)
                    access->LoadAccessScopeCaches(cache.firmId);
            }
        });
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        // A QThread must have finished before it is deleted.
        thread->wait();
        delete thread;
    }
    EXPECT_EQ(wrong, 0);
}

namespace {

// Runs `work` on a thread of its own: its own connections, outside any
// manager transaction of the calling thread.
void onAnotherThread(const std::function<void()>& work)
{
    // Waiting makes the call synchronous, so work may write to the caller's locals by reference,
    // and these can be read as soon as the call returns.
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    thread->wait();
}

}  // namespace

TEST_F(Checks, AManagerTransactionsGrantsCountFromItsCommitOn)
{
    struct Case {
        const char* what;
        bool memberAdded;  // else the scope is rewritten
        bool commit;
    };
    const Case cases[] = {
        {"a scope written, then rolled back", false, false},
        {"a scope written, then committed", false, true},
        {"a member added, then rolled back", true, false},
        {"a member added, then committed", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New ids for each case, so that what an earlier case committed cannot decide a later one.
        const QUuid x = QUuid::createUuid(), group = QUuid::createUuid();
        const User ann = cache.newUser();
        PersistenceManagerItemInfo info;
        info.id = x;
        auto granted = [&] { return access->HasAccess_Read(ann, info); };
        auto inSet = [&] {
            AccessSet set;
            return access->GetAccessSetForUser(set, ann, Read).success && set.contains({x, QUuid()});
        };
        // The committed state, cached first: a group without Ann.
        cache.setScope(x, QUuid(), {group});
        // Both look-ups say no before the transaction; this is the answer that must go stale on a
        // commit and hold again after a rollback.
        ASSERT_FALSE(granted());
        ASSERT_FALSE(inSet());

        cache.manager->startTransaction();
        // One branch changes who is in the group and leaves the scope alone, the other replaces
        // the group in the scope by Ann's own id.
        if (c.memberAdded) {
            q4pb::EditAccessGroup edit;
            GuidHelper::ToProto(group, edit.mutable_access_group_id());
            GuidHelper::ToProto(ann.userId, edit.add_user_id());
            ASSERT_TRUE(access->UpdateAccessGroup(edit, cache.firmId).success);
        } else {
            const QList<QUuid> only{ann.userId};
            ASSERT_TRUE(access->SetAccessScope(x, QUuid(), cache.firmId, only, only, only).success);
        }
        EXPECT_TRUE(granted()) << "the transaction sees its own write";
        // They start as true, so the expectations below fail if the work on the other thread did
        // not run.
        bool elsewhere = true, elsewhereInSet = true;
        onAnotherThread([&] {
            elsewhere = granted();
            elsewhereInSet = inSet();
        });
        EXPECT_FALSE(elsewhere) << "no other thread sees it before the commit";
        EXPECT_FALSE(elsewhereInSet);
        EXPECT_TRUE(c.commit ? cache.manager->commitTransaction() : cache.manager->rollbackTransaction());

        // After a rollback the yes this thread just saw must be gone again; after a commit it must
        // stay.
        EXPECT_EQ(granted(), c.commit);
        EXPECT_EQ(inSet(), c.commit);
        // Asked again elsewhere: a no cached by another thread during the transaction must not
        // outlive the commit.
        onAnotherThread([&] {
            elsewhere = granted();
            elsewhereInSet = inSet();
        });
        EXPECT_EQ(elsewhere, c.commit);
        EXPECT_EQ(elsewhereInSet, c.commit);
    }
}

TEST_F(Checks, TheNullIdIsNoGroup)
{
    // Rows an edit without access_group_id once wrote: the user, and B
    // (which holds the user), as members of the null id; and a scope whose
    // groups are the null id.
    cache.addMember(QUuid(), user.userId);
    cache.addSubgroup(QUuid(), B);
    const QUuid x = QUuid::createUuid();
    ASSERT_TRUE(access->SetAccessScope(x, QUuid(), cache.firmId, {QUuid()}, {QUuid()}, {QUuid()}).success);
    // The project leaves the user out, so the item stays denied even when x counts as having no
    // scope and the search goes on to the project.
    cache.setScope(project, QUuid(), {E});
    AccessSet exceptions;
    ASSERT_TRUE(access->GetExceptionSet(exceptions, cache.firmId, Read).success);

    // Has the firm's id but a null user id, so it would match the null group by its own id if that
    // counted.
    const User nobody(cache.firmId, QUuid(), QStringLiteral("Nobody"), QString(), false);
    struct Case {
        const char* what;
        User who;
    };
    const Case cases[] = {{"a member of the null id", user}, {"a user with the null id", nobody}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersistenceManagerItemInfo info;
        info.id = x;
        info.project_id = project;
        EXPECT_FALSE(access->HasAccess_Read(c.who, info));
        QList<QUuid> groups;
        ASSERT_TRUE(access->GetAccessSetForUser(c.who, groups).success);
        EXPECT_FALSE(groups.contains(QUuid()));
        AccessSet set;
        ASSERT_TRUE(access->GetAccessSetForUser(set, c.who, Read).success);
        EXPECT_FALSE(set.contains({x, QUuid()}));
        int level = Read;
        // The item is asked for without a version, so the pair needed is {x, null} whether or not
        // it is excepted, and the set lacks it.
        EXPECT_FALSE(access->HasAccess(&exceptions, &set, info, c.who, level));
    }
    // The user's real groups still count.
    QList<QUuid> groups;
    // A is reached through B, which the null id holds too; leaving out the null id must not lose
    // the way through B.
    ASSERT_TRUE(access->GetAccessSetForUser(user, groups).success);
    EXPECT_TRUE(groups.contains(A));
}

// A membership row naming the null id, as an older build could store it,
// makes nobody a member: a user without an id is not granted through it, in
// the checks and the sets alike, while a real member of the group is.
TEST_F(Checks, AStoredNullIdMemberGrantsNothing)
{
    const QUuid x = QUuid::createUuid();
    cache.addMember(G, QUuid());
    // A real member beside the null one shows that only the null member is ignored, not the whole
    // group.
    cache.addMember(G, other.userId);
    cache.setScope(x, QUuid(), {G});
    const User nobody(cache.firmId, QUuid(), QStringLiteral("Nobody"), QString(), false);
    struct Case {
        const char* what;
        User who;
        bool granted;
    };
    const Case cases[] = {{"a user with the null id", nobody, false}, {"a real member", other, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PersistenceManagerItemInfo info;
        info.id = x;
        // The project has no scope in this test, so a yes can only come from G.
        info.project_id = project;
        for (const int level : {Sync, Read, Write}) {
            SCOPED_TRACE(level);
            EXPECT_EQ(access->IsItemAccessible(nullptr, nullptr, info, c.who, level), c.granted);
            AccessSet set;
            ASSERT_TRUE(access->GetAccessSetForUser(set, c.who, level).success);
            EXPECT_EQ(set.contains({x, QUuid()}), c.granted);
        }
        QList<QUuid> groups;
        ASSERT_TRUE(access->GetAccessSetForUser(c.who, groups).success);
        EXPECT_EQ(groups.contains(G), c.granted);
    }
}

TEST_F(Checks, AScopeThatCannotBeReadDenies)
{
    // The item: item-wide the user, its version someone else's group; the
    // project: the user.
    cache.setScope(item, QUuid(), {user.userId});
    // The scopes disagree: the version's {E} denies, the two wider ones grant. A version scope
    // that was taken for absent would therefore let the user in.
    cache.setScope(item, version, {E});
    cache.setScope(project, QUuid(), {user.userId});
    // The item-wide and the project scope cached, through another version
    // and through an item without scopes.
    ASSERT_TRUE(access->HasAccess_Read(user, item, QUuid::createUuid(), project));
    ASSERT_TRUE(access->HasAccess_Read(user, QUuid::createUuid(), QUuid(), project));

    QSqlQuery table(cache.firmDb());
    ASSERT_TRUE(table.exec("ALTER TABLE AccessScope RENAME TO AccessScopeAway"));
    // An id not asked for so far, so nothing about it is cached. The cached project scope would
    // grant it, but as long as its own scopes cannot be read, the answer must be no.
    const QUuid loose = QUuid::createUuid();
    struct Case {
        const char* what;
        QUuid id, version;
    };
    const Case cases[] = {
        {"the version's own scope", item, version},
        {"an item's item-wide scope", loose, QUuid()},
        {"the version scope and the item-wide scope of an item", loose, version},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(access->HasAccess_Read(user, c.id, c.version, project));
        EXPECT_FALSE(access->HasAccess_Sync(user, c.id, c.version, project));
        EXPECT_FALSE(access->HasAccess_Write(user, c.id, c.version, project));
    }
    const std::string lines = testing::internal::GetCapturedStdout();
    // The denial is not silent: the printed lines name the check that failed.
    EXPECT_NE(lines.find("AccessPersistence_SQL::HasAccess_Read() failed: "), std::string::npos);
    EXPECT_NE(lines.find("AccessPersistence_SQL::HasAccess_Write() failed: "), std::string::npos);

    // Readable again: the version scope leaves the user out, the loose item
    // falls to the project.
    ASSERT_TRUE(table.exec("ALTER TABLE AccessScopeAway RENAME TO AccessScope"));
    EXPECT_FALSE(access->HasAccess_Read(user, item, version, project));
    // Was denied while the table was away; a yes now shows that the denial was not kept.
    EXPECT_TRUE(access->HasAccess_Read(user, loose, version, project));
}
