// The model-stream queries of the scene-graph module answer by the stored
// scopes and groups once the real access module is there: what the user may
// reach is listed, and a revoked scope or a removed member counts at the
// next call.

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "AccessScopeCommand.pb.h"
#include "AccessTestSupport.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "ProjectSGLinkSet.pb.h"
#include "SceneGraphDiffList.pb.h"

using namespace AccessTest;
using namespace SceneGraphPersistenceTest;

namespace {

enum Level { Sync = 0, Read = 1 };

QDateTime day(int d) { return QDateTime(QDate(2026, 1, d), QTime(8, 0), Qt::UTC); }

// s1: version a (day 1, readable through the item-wide scope of group A,
// which holds the user) and b (day 2, a version scope of someone else's
// group); s2: version c (day 3, no scope of its own: the project's scope,
// naming the user, decides).
struct Queries : ::testing::Test {
    void SetUp() override
    {
        store(s1, a, QUuid(), day(1));
        store(s1, b, a, day(2));
        store(s2, c, QUuid(), day(3));
        cache.addMember(A, user.userId);
        cache.setScope(s1, QUuid(), {A});
        cache.setScope(s1, b, {E});
        cache.setScope(cache.projectId, QUuid(), {user.userId});
    }
    void store(const QUuid& id, const QUuid& version, const QUuid& previous, const QDateTime& time)
    {
        q4pb::SceneGraphInfo info = MakeInfo(id, version, previous, 0);
        DateTimeHelper::Convert(time, info.mutable_timestamp());
        ASSERT_TRUE(sg->StoreSceneGraphInfo(cache.projectId, info, cache.firmId, false).success);
    }
    QList<QUuid> listed(int level = Read)
    {
        QList<PersistenceManagerItemInfo> out;
        EXPECT_TRUE(sg->GetSceneGraphList(out, user, level, nullptr, nullptr, false, false, cache.projectId).success);
        QList<QUuid> versions;
        for (const PersistenceManagerItemInfo& item : out)
            versions << item.version;
        std::sort(versions.begin(), versions.end());
        return versions;
    }
    static QList<QUuid> sorted(QList<QUuid> list)
    {
        std::sort(list.begin(), list.end());
        return list;
    }

    AccessCache cache;
    SceneGraphPersistence_SQL* sg = cache.module();
    AccessPersistence_SQL* access = cache.access();
    User user = cache.newUser();
    QUuid A = QUuid::createUuid(), E = QUuid::createUuid();
    QUuid s1 = QUuid::createUuid(), s2 = QUuid::createUuid();
    QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
};

}  // namespace

TEST_F(Queries, ListingsAnswerByTheStoredScopes)
{
    EXPECT_EQ(listed(), sorted({a, c}));

    QList<PersistenceManagerItemInfo> latest;
    ASSERT_TRUE(sg->GetSceneGraphItemsForProject(cache.projectId, latest, user, Read, true).success);
    ASSERT_EQ(latest.size(), 2);
    for (const PersistenceManagerItemInfo& item : latest)
        EXPECT_EQ(item.version, item.id == s1 ? a : c);

    QHash<QUuid, QUuid> versions{{s1, QUuid()}, {s2, QUuid()}};
    ASSERT_TRUE(sg->GetLatestVersionsOfSceneGraphs(versions, user).success);
    EXPECT_EQ(versions.value(s1), a);  // b is later, but not readable
    EXPECT_EQ(versions.value(s2), c);
    QUuid version;
    ASSERT_TRUE(sg->GetSceneGraphVersionTimestamps(version, s1, cache.projectId, user).success);
    EXPECT_EQ(version, a);

    // A link to the latest version of s1 is ready with a.
    q4pb::ProjectSGLinkSet set;
    q4pb::ProjectSGLink* link = set.add_link();
    GuidHelper::ToProto(s1, link->mutable_scene_graph_id());
    link->set_use_latest(true);
    link->set_enabled(true);
    QList<ModelStreamVersion> verified;
    QHash<QUuid, QUuid> found;
    ASSERT_TRUE(sg->SGLinkSetIsReadyToLoad(set, cache.projectId, user, verified, found, 0, 0));
    EXPECT_EQ(found.value(s1), a);

    // The diff lists of the streams the user may sync.
    q4pb::SceneGraphDiffList list;
    GuidHelper::ToProto(s1, list.mutable_scene_id());
    GuidHelper::ToProto(a, list.mutable_resulting_version());
    ASSERT_TRUE(sg->StoreSceneGraphDiffList(s1, a, QUuid(), cache.projectId, list, NODE, 0, cache.firmId, false).success);
    QList<PersistenceManagerItemInfo> lists;
    ASSERT_TRUE(sg->GetAllSceneGraphDiffListItemsFromProject(lists, cache.projectId, user, nullptr).success);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].id, s1);

    // Another user of the firm reaches only what the firm or project grant.
    const User other = cache.newUser();
    QList<PersistenceManagerItemInfo> out;
    ASSERT_TRUE(sg->GetSceneGraphList(out, other, Read, nullptr, nullptr, false, false, cache.projectId).success);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(Queries, ARevokedScopeOrARemovedMemberCountsAtTheNextCall)
{
    ASSERT_EQ(listed(), sorted({a, c}));
    // The user leaves A: s1 is out.
    q4pb::EditAccessGroup edit;
    GuidHelper::ToProto(A, edit.mutable_access_group_id());
    GuidHelper::ToProto(user.userId, edit.add_remove_user_id());
    ASSERT_TRUE(access->UpdateAccessGroup(edit, cache.firmId).success);
    EXPECT_EQ(listed(), QList<QUuid>{c});
    QUuid version;
    ASSERT_TRUE(sg->GetSceneGraphVersionTimestamps(version, s1, cache.projectId, user).success);
    EXPECT_TRUE(version.isNull());

    // The project's scope is revoked: nothing is left.
    cache.setScope(cache.projectId, QUuid(), {});
    EXPECT_TRUE(listed().isEmpty());
    q4pb::ProjectSGLinkSet set;
    q4pb::ProjectSGLink* link = set.add_link();
    GuidHelper::ToProto(s2, link->mutable_scene_graph_id());
    link->set_use_latest(true);
    link->set_enabled(true);
    QList<ModelStreamVersion> verified;
    QHash<QUuid, QUuid> found;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sg->SGLinkSetIsReadyToLoad(set, cache.projectId, user, verified, found, 0, 0));
    testing::internal::GetCapturedStdout();

    // Granted again through the firm: back at the next call.
    cache.setScope(s2, c, {cache.firmId});
    EXPECT_EQ(listed(), QList<QUuid>{c});
}
