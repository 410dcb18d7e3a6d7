// Stashes on real SQLite files, their access filtering answered by a test
// access module that grants by a table (installed in the module registry:
// this process of its own). The real access store is met in
// ItemRoutingTest.

#include <QDir>

#include <gtest/gtest.h>

#include "AccessPersistence.h"
#include "DamagedRows.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "Stash.pb.h"
#include "StashPersistence.h"
#include "StoresTestSupport.h"

using namespace StoresTest;
using Items = QList<PersistenceManagerItemInfo>;

namespace {

// (kind, stash id) pairs the test module grants, and how often it was asked.
struct Grants {
    // The kinds are 0 for sync, 1 for read and 2 for write, as the HasAccess overrides below pass
    // them.
    QSet<QPair<int, QUuid>> granted;
    // The project named in each question, kept so that a test can check what the store filled in.
    QList<QUuid> askedProjects;
    int questions = 0;
    // Counts a question whether or not it is granted. An item that carries a version is refused
    // even if its id is in the table, so a stash item has to be asked about with a null version.
    bool ask(int kind, const PersistenceManagerItemInfo& item)
    {
        ++questions;
        askedProjects << item.project_id;
        return item.version.isNull() && granted.contains({kind, item.id});
    }
};
// Global because the factory is a plain function that receives nothing but the manager, which
// leaves a test no other way to reach the module's table.
Grants grants;

// Answers access questions from the table in grants and from nothing else; the user is ignored.
// The first base is the interface it is registered under, the second ties it to the manager that
// creates it.
class GrantTableAccess : public AccessPersistence, public PersistenceManagerModule_SQL {
public:
    explicit GrantTableAccess(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager)
    {
        return MakePersistenceModule<AccessPersistence>(new GrantTableAccess(manager));
    }
    bool HasAccess_Sync(const User&, const PersistenceManagerItemInfo& item) override { return grants.ask(0, item); }
    bool HasAccess_Read(const User&, const PersistenceManagerItemInfo& item) override { return grants.ask(1, item); }
    bool HasAccess_Write(const User&, const PersistenceManagerItemInfo& item) override { return grants.ask(2, item); }
    // The overloads that take bare ids refuse everything, so a stash list that went through them
    // would come back empty and fail its test.
    bool HasAccess_Read(const User&, const QUuid&, const QUuid&, const QUuid&) override { return false; }
    bool HasAccess_Write(const QUuid&, const QUuid&, const QUuid&) override { return false; }
    // Sends a numeric kind to the same three overrides, so a question is counted once whichever
    // way it arrives. The access set is ignored here, which means that skipping pairs already
    // cleared has to happen in the caller.
    bool IsItemAccessible(const AccessItemScopeMap* exceptions, const AccessSet*,
                          const PersistenceManagerItemInfo& item, const User& user, int kind) override
    {
        // Refused without being counted, so a stash list that passed exceptions would come back
        // empty.
        if (exceptions)
            return false;
        switch (kind) {
            case 0: return HasAccess_Sync(user, item);
            case 1: return HasAccess_Read(user, item);
            case 2: return HasAccess_Write(user, item);
            // Other kinds grant nothing and do not reach the counter; the project list test uses
            // kind 3 for this.
            default: return false;
        }
    }
};

// A different d gives a different creation time, which tests use to tell stashes apart. It has to
// be a day of February 2026, 1 to 28.
QDateTime day(int d)
{
    return QDateTime(QDate(2026, 2, d), QTime(10, 0), Qt::UTC);
}

struct Stashes : ::testing::Test {
    void SetUp() override
    {
        // The fixture's members are built before SetUp runs, so the manager already exists here;
        // the factory has to be in place before that manager makes its access module.
        PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, &GrantTableAccess::Create);
        // The table outlives the fixture, so grants and counts of the previous test have to be
        // cleared.
        grants = Grants();
    }
    // The registry serves the whole process, so the test factory is taken out again after each
    // test.
    void TearDown() override { PersistenceModuleRegistry::SetModuleFactory(PersistenceModuleKind::Access, nullptr); }

    StashPersistence* store() const { return cache->manager->GetStashPersistence(); }
    // Builds only the message. Its id and project are independent of the id later given to
    // StoreStash, so a test can store a row whose key and content disagree.
    q4pb::Stash stash(const QUuid& id, const QUuid& project, int d, const QUuid& author) const
    {
        q4pb::Stash s;
        GuidHelper::ToProto(id, s.mutable_id());
        // A null project leaves the field unset instead of writing a null id, which is how a stash
        // without a project is made.
        if (!project.isNull())
            GuidHelper::ToProto(project, s.mutable_project_id());
        s.set_name("stash");
        DateTimeHelper::Convert(day(d), s.mutable_date_created());
        GuidHelper::ToProto(author, s.mutable_created_by());
        return s;
    }
    // Uses EXPECT because ASSERT cannot return from a function with a result; if the store fails,
    // the test is marked failed and still gets the id.
    QUuid add(const QUuid& project, int d)
    {
        const QUuid id = QUuid::createUuid();
        EXPECT_TRUE(store()->StoreStash(id, stash(id, project, d, author), cache->user, false).success);
        return id;
    }

    std::unique_ptr<Cache> cache = std::make_unique<Cache>();
    // A different id from cache->user, so a test can tell who made the stash from who stored it.
    QUuid author = QUuid::createUuid();
};

// The announcement names the storing user and the time of storing, while the item info read back
// names the stash's author and creation day.
TEST_F(Stashes, StoreAnnouncesTheStoringUserAndItemsReadBackTheStashsOwn)
{
    Announcements heard(cache->manager.get());
    const QUuid id = QUuid::createUuid();
    // A second of slack, in case the announced time is cut to whole seconds: 10:00:00.7 would
    // become 10:00:00, which is before the moment taken here but not before 09:59:59.7.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ASSERT_TRUE(store()->StoreStash(id, stash(id, cache->projectId, 3, author), cache->user, true).success);
    ASSERT_EQ(heard.added.size(), 1);
    EXPECT_EQ(heard.added[0].type, q4pb::PersistenceManagerItem::STASH);
    EXPECT_EQ(heard.added[0].created_by, cache->user.userId);
    EXPECT_EQ(heard.added[0].project_id, cache->projectId);
    EXPECT_GE(heard.added[0].timestamp, before);
    EXPECT_EQ(heard.added[0].timestamp.timeSpec(), Qt::UTC);

    PersistenceManagerItemInfo item;
    ASSERT_TRUE(store()->LoadStashItemInfo(id, item, cache->user).success);
    EXPECT_EQ(item.created_by, author);
    EXPECT_EQ(item.timestamp, day(3));
    EXPECT_EQ(item.project_id, cache->projectId);
    // The size is the serialized length of the message; building the stash again from the same
    // arguments gives the same length.
    EXPECT_EQ(item.byte_size, int(stash(id, cache->projectId, 3, author).ByteSizeLong()));

    q4pb::Stash loaded;
    ASSERT_TRUE(store()->LoadStash(id, loaded, cache->user).success);
    EXPECT_EQ(loaded.name(), "stash");
    EXPECT_TRUE(store()->ContainsStash(id, cache->user));

    const QUuid absent = QUuid::createUuid();
    EXPECT_EQ(store()->LoadStash(absent, loaded, cache->user).reason, "Query returned unexpected number of rows: 0");
    EXPECT_TRUE(
        store()->LoadStashItemInfo(absent, item, cache->user).reason.endsWith("  stashId: " + absent.toString()));
    EXPECT_FALSE(store()->ContainsStash(absent, cache->user));
}

TEST_F(Stashes, ProjectListsAskTheAccessModulePerStash)
{
    const QUuid a = add(cache->projectId, 1), b = add(cache->projectId, 2), c = add(cache->projectId, 3);
    const QUuid loose = add(QUuid(), 4);
    // Each kind is given a different set, so a mix-up of two kinds changes the result. The loose
    // stash has no grant yet.
    grants.granted = {{1, a}, {1, c}, {2, b}, {0, a}};

    struct Case {
        int kind;
        QSet<QUuid> expected;
    } cases[] = {{0, {a}}, {1, {a, c}}, {2, {b}}, {3, {}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        QList<q4pb::Stash> stashes;
        // Having access to nothing is still a success: kind 3 gives an empty list and no failure.
        ASSERT_TRUE(store()->LoadStashesForProject(cache->projectId, stashes, k.kind, cache->user).success);
        QSet<QUuid> got;
        for (const q4pb::Stash& s : stashes)
            got.insert(GuidHelper::FromProto(s.id()));
        EXPECT_EQ(got, k.expected);

        Items items;
        // The item list has to pick the same stashes as the full load for every kind.
        ASSERT_TRUE(store()->GetStashListForProject(cache->projectId, items, k.kind, cache->user).success);
        QSet<QUuid> listed;
        for (const PersistenceManagerItemInfo& item : items) {
            listed.insert(item.id);
            EXPECT_EQ(item.project_id, cache->projectId);
        }
        EXPECT_EQ(listed, k.expected);
    }
    for (const QUuid& project : grants.askedProjects)
        EXPECT_EQ(project, cache->projectId);

    // Pairs already cleared skip the check.
    grants.questions = 0;
    const AccessSet cleared{{a, QUuid()}, {b, QUuid()}, {c, QUuid()}};
    Items items;
    // The module refuses kind 3 for every item, so the three stashes can only have come through
    // the cleared set.
    ASSERT_TRUE(store()->GetStashListForProject(cache->projectId, items, 3, cache->user, &cleared).success);
    EXPECT_EQ(items.size(), 3);
    EXPECT_EQ(grants.questions, 0);

    // A stash without a project belongs to the null project.
    grants.granted.insert({1, loose});
    QList<q4pb::Stash> stashes;
    ASSERT_TRUE(store()->LoadStashesForProject(QUuid(), stashes, 1, cache->user).success);
    // Stashes a and c are readable too but belong to a project; a null project selects those
    // without one and does not mean all projects.
    ASSERT_EQ(stashes.size(), 1);
    EXPECT_EQ(GuidHelper::FromProto(stashes[0].id()), loose);

    Items all;
    ASSERT_TRUE(store()->LoadAllStashes(all, cache->user).success);
    // This call takes no kind: the three stashes of the project and the loose one all come back, b
    // included, which has no read grant.
    EXPECT_EQ(all.size(), 4);
}

TEST_F(Stashes, ProjectLoadsAskByTheRowsIdAsTheListDoes)
{
    // The second row's blob names the first row's stash.
    const QUuid first = add(cache->projectId, 1);
    const QUuid second = QUuid::createUuid();
    // The row is keyed by second while its message carries first. From here on, asking by the
    // message's id would grant or refuse both rows together, and the first two cases below would
    // fail.
    ASSERT_TRUE(store()->StoreStash(second, stash(first, cache->projectId, 2, author), cache->user, false).success);

    struct Case {
        const char* what;
        QSet<QPair<int, QUuid>> granted;
        QSet<QUuid> rows;  // listed and loaded
    };
    const Case cases[] = {
        {"only the first row readable", {{1, first}}, {first}},
        {"only the second row readable", {{1, second}}, {second}},
        {"both", {{1, first}, {1, second}}, {first, second}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        grants.granted = c.granted;
        Items items;
        ASSERT_TRUE(store()->GetStashListForProject(cache->projectId, items, 1, cache->user).success);
        QSet<QUuid> listed;
        for (const PersistenceManagerItemInfo& item : items)
            listed.insert(item.id);
        EXPECT_EQ(listed, c.rows);
        // The rows tell apart by their creation day.
        QList<q4pb::Stash> stashes;
        ASSERT_TRUE(store()->LoadStashesForProject(cache->projectId, stashes, 1, cache->user).success);
        QSet<QUuid> loaded;
        for (const q4pb::Stash& s : stashes)
            loaded.insert(DateTimeHelper::Convert(s.date_created()) == day(1) ? first : second);
        EXPECT_EQ(loaded, c.rows);
    }
}

TEST_F(Stashes, DamagedStashesAreLeftOutAndFailTheListAfterTheRest)
{
    const QUuid good = add(cache->projectId, 1), bad = add(cache->projectId, 2);
    grants.granted = {{1, good}, {1, bad}};
    // The count of one makes sure that the damage reached a row; without it the checks below could
    // run on intact data.
    ASSERT_EQ(TestDamage::DamageRows(cache->firmDb(), "Stash", "protobuf_bytes", "id = '" + bad.toString() + "'",
                                     TestDamage::Damage::CutShort, q4pb::Stash()),
              1);
    QList<q4pb::Stash> stashes;
    // The call reports damaged data and still fills the list with the good stash, so a caller that
    // drops the list on failure loses readable stashes.
    const PersistenceManagerResult loaded = store()->LoadStashesForProject(cache->projectId, stashes, 1, cache->user);
    EXPECT_TRUE(IsDamagedData(loaded)) << Why(loaded);
    ASSERT_EQ(stashes.size(), 1);
    Items items;
    EXPECT_TRUE(IsDamagedData(store()->GetStashListForProject(cache->projectId, items, 1, cache->user)));
    EXPECT_EQ(items.size(), 1);
    Items all;
    EXPECT_TRUE(IsDamagedData(store()->LoadAllStashes(all, cache->user)));
    EXPECT_EQ(all.size(), 1);
    q4pb::Stash one;
    // Loading the damaged stash by itself gives the same kind of failure, not the one for a stash
    // that is absent.
    EXPECT_TRUE(IsDamagedData(store()->LoadStash(bad, one, cache->user)));
}

TEST_F(Stashes, AFirmDirectoryThatCannotBeOpenedFailsEveryOperation)
{
    const QUuid firm = QUuid::createUuid();
    // A directory is created at the very path where this firm's database file belongs, so SQLite
    // cannot open it as a file.
    ASSERT_TRUE(
        QDir().mkpath(cache->manager->GetDatabasePath(PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firm))));
    // The user's firm decides which database is opened. This user belongs to the blocked firm,
    // while cache->user would reach a working one.
    const User user(firm, QUuid::createUuid(), "Ann", "", false);
    const QUuid id = QUuid::createUuid();
    q4pb::Stash s = stash(id, cache->projectId, 1, author);
    EXPECT_FALSE(store()->StoreStash(id, s, user, false).success);
    EXPECT_FALSE(store()->LoadStash(id, s, user).success);
    // With only a bool to return, a database that cannot be opened looks the same as a stash that
    // is not there.
    EXPECT_FALSE(store()->ContainsStash(id, user));
    Items items;
    EXPECT_FALSE(store()->LoadAllStashes(items, user).success);
    EXPECT_FALSE(store()->GetStashListForProject(cache->projectId, items, 1, user).success);
}

}  // namespace
