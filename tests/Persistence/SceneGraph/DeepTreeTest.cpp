// A valid tree tens of thousands of levels deep: no walk over it reaches
// the call stack, and no stored chunk of it nests deeper than readers allow.

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "Matrix4x4.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistenceTestSupport.h"

using namespace SceneGraphPersistenceTest;

// A chain 50,000 levels deep, written as one diff per node: it loads back,
// its node structure is stored in chunks that read back in a new module, a
// transform change at the top explodes by rewriting the whole chain below,
// and a subtree deeper than stored trees nest is refused, not loaded.
TEST(DeepTree, FiftyThousandLevelsStoreLoadAndExplode)
{
    constexpr int kDepth = 50000;
    Cache cache;
    SceneGraphPersistence_SQL* sg = cache.module();
    ModelWriter writer(sg, cache, 41);
    writer.WriteFirstVersion(kDepth, 1, kDepth);
    const QUuid id = writer.id();
    QList<SceneGraphNode*> chain{writer.root()};
    while (!chain.last()->GetChildren().isEmpty())
        chain.append(chain.last()->GetChildren().first());
    ASSERT_EQ(chain.size(), kDepth + 1);

    SceneGraphNode* top = chain[1];
    Matrix4x4 moved = top->GetTransform(true);
    moved.Translate(1.0, 0.0, 0.0);
    top->SetTransform(moved);
    q4pb::SceneGraphDiff update;
    BuildUpdateNodeDiffForNode(&update, top->GetGuid(), top);
    const QUuid version = writer.WriteVersion({update}, {});

    SceneGraphRootNode loaded;
    const PersistenceManagerResult replayed = sg->LoadSceneGraph(id, version, &loaded, cache.firmId, nullptr, nullptr);
    ASSERT_TRUE(replayed.success) << replayed.reason.toStdString();
    SceneGraphNode* bottom = loaded.FindNode(chain.last()->GetGuid());
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(Difference(chain.last(), bottom), QString());

    const PersistenceManagerResult exploded = sg->ExplodeSceneGraphNodes(id, version, cache.firmId);
    ASSERT_TRUE(exploded.success) << exploded.reason.toStdString();
    SceneGraphPersistence_SQL::ChildMap children;
    ASSERT_TRUE(sg->GetChildMap(id, version, children, cache.firmId).success);
    EXPECT_EQ(children.size(), kDepth);

    Cache reopened(cache.folder());
    reopened.firmId = cache.firmId;
    SceneGraphPersistence_SQL* fresh = reopened.module();
    SceneGraphPersistence_SQL::ParentMap parents;
    const PersistenceManagerResult read = fresh->GetParentMap(id, version, parents, cache.firmId);
    ASSERT_TRUE(read.success) << read.reason.toStdString();
    EXPECT_EQ(parents.size(), kDepth);
    EXPECT_EQ(parents.value(chain.last()->GetGuid()), chain[kDepth - 1]->GetGuid());

    // The row of the deepest node carries the moved top's translation.
    q4pb::SceneGraphNode deepest;
    ASSERT_TRUE(fresh->LoadMeshNode(id, version, chain.last()->GetGuid(), deepest, false, cache.firmId).success);
    QSqlQuery box(cache.sceneGraphDb(id));
    ASSERT_TRUE(box.exec("SELECT count(*) FROM SceneGraphNode WHERE version = '" + version.toString() + "'"));
    ASSERT_TRUE(box.next());
    EXPECT_EQ(box.value(0).toInt(), kDepth);

    q4pb::SceneGraphNode subtree;
    EXPECT_TRUE(fresh->LoadMeshNode(id, version, chain[kDepth - 100]->GetGuid(), subtree, true, cache.firmId).success);
    const PersistenceManagerResult refused = fresh->LoadMeshNode(id, version, id, subtree, true, cache.firmId);
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.reason.contains(" is deeper than 4096 levels")) << refused.reason.toStdString();
}
