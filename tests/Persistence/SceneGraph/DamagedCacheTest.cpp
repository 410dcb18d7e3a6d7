// Damaged cache values: a stored model stream whose node structure loops or
// whose blobs no longer parse. Every operation that reads the damage fails
// with a reason that names it, the others answer as before, and nothing
// crashes.

#include <functional>

#include <QSqlQuery>

#include <gtest/gtest.h>

#include "BoundingBox.h"
#include "GuidHelper.h"
#include "MeshData.pb.h"
#include "ObjectProperty.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistenceTestSupport.h"

using namespace SceneGraphPersistenceTest;
using TestDamage::Damage;
using TestDamage::DamageRows;

namespace {

// Sees every stream; node diffs go on to the tree.
struct AllStreams : SceneGraphDiffLoadFilter {
    bool WantsMeshDataDiffs() override { return true; }
    bool WantsObjectPropertyDiffs() override { return true; }
    bool FiltersEachDiff() override { return true; }
    bool AcceptDiff(const QUuid&, const q4pb::SceneGraphDiff& diff) override
    {
        return diff.diff_type() != q4pb::SceneGraphDiff::ADD_MESH_DATA
            && diff.diff_type() != q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY;
    }
};

// A stream of three versions: a tree with meshes, a property, changes; the
// last version exploded, with its node structure and mesh extents stored.
struct StoredStream {
    explicit StoredStream(Cache& cache) : writer(cache.module(), cache, 31)
    {
        SceneGraphPersistence_SQL* sg = cache.module();
        first = writer.WriteFirstVersion(40, 4, 5);
        object = writer.nodes().last()->GetGuid();
        withProperty = writer.WriteVersion(
            {}, {}, {PropertyDiff(object, QUuid::createUuid(), "3 m", q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY)});
        last = writer.WriteChangedVersion(0.2);
        const QUuid firm = cache.firmId;
        EXPECT_TRUE(sg->ExplodeSceneGraphNodes(writer.id(), last, firm).success);
        EXPECT_TRUE(sg->ExplodeMeshData(writer.id(), last, firm).success);
        SceneGraphPersistence_SQL::ChildMap children;
        EXPECT_TRUE(sg->GetChildMap(writer.id(), last, children, firm).success);
        QHash<QUuid, BoundingBox> extents;
        EXPECT_TRUE(sg->LoadMeshDataExtents(writer.root(), extents, firm).success);
        for (SceneGraphNode* node : writer.nodes())
            if (node->NodeType() == SceneGraphNode::MESH_NODE)
                meshes.insert(static_cast<MeshNode*>(node)->GetMeshDataGuid());
        meshes.remove(QUuid());
    }
    ModelWriter writer;
    QUuid first, withProperty, last, object;
    QSet<QUuid> meshes;
};

using Operation = std::function<PersistenceManagerResult(SceneGraphPersistence_SQL*, const Cache&, StoredStream&)>;

// The operations that read a stored version, by name.
const QList<QPair<QString, Operation>>& Operations()
{
    static const QList<QPair<QString, Operation>> operations = {
        {"LoadSceneGraph",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             SceneGraphRootNode root;
             return sg->LoadSceneGraph(s.writer.id(), s.last, &root, c.firmId, nullptr, nullptr);
         }},
        {"LoadSceneGraph of all streams",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             SceneGraphRootNode root;
             AllStreams filter;
             return sg->LoadSceneGraph(s.writer.id(), s.last, &root, c.firmId, &filter, nullptr);
         }},
        {"GetChildMap",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             SceneGraphPersistence_SQL::ChildMap map;
             return sg->GetChildMap(s.writer.id(), s.last, map, c.firmId);
         }},
        {"GetParentMap",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             SceneGraphPersistence_SQL::ParentMap map;
             return sg->GetParentMap(s.writer.id(), s.last, map, c.firmId);
         }},
        {"LoadMeshNode with subtree",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             q4pb::SceneGraphNode node;
             return sg->LoadMeshNode(s.writer.id(), s.last, s.writer.id(), node, true, c.firmId);
         }},
        {"LoadMeshNodes",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             QHash<QUuid, q4pb::SceneGraphNode> nodes;
             return sg->LoadMeshNodes(s.writer.id(), s.last, nullptr, nodes, c.firmId);
         }},
        {"LoadSceneGraphTags",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             SceneGraphRootNode root;
             return sg->LoadSceneGraphTags(s.writer.id(), s.last, &root, c.firmId);
         }},
        {"LoadMeshDataByIds",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             QHash<QUuid, q4pb::MeshData> meshes;
             return sg->LoadMeshDataByIds(s.writer.id(), s.last, s.meshes, meshes, c.firmId);
         }},
        {"LoadMeshData",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             return sg->LoadMeshData(s.writer.id(), s.last, s.meshes.values(), c.firmId);
         }},
        {"LoadMeshDataExtents",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             QHash<QUuid, BoundingBox> extents;
             return sg->LoadMeshDataExtents(s.writer.root(), extents, c.firmId);
         }},
        {"GetAllObjectProperties",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             SceneGraphPersistence_SQL::OPmap map;
             return sg->GetAllObjectProperties(s.writer.id(), s.last, map, c.firmId);
         }},
        {"GetObjectPropertyNames",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             QSet<QString> names;
             return sg->GetObjectPropertyNames(s.writer.id(), s.last, names, c.firmId);
         }},
    };
    return operations;
}

// Node structure rows of `version` replaced by one chunk of `structure`.
void StoreStructure(const QSqlDatabase& db, const QUuid& version, const q4pb::NodeStructure& structure)
{
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("DELETE FROM SceneGraphNodeStructure WHERE version = '" + version.toString() + "'"));
    query.prepare("INSERT INTO SceneGraphNodeStructure (version, seq_num, node_structure) VALUES (:v, 0, :bytes)");
    query.bindValue(":v", version.toString());
    query.bindValue(":bytes", QByteArray::fromStdString(structure.SerializeAsString()));
    ASSERT_TRUE(query.exec());
}

q4pb::NodeStructure Entry(const QUuid& id, const QList<q4pb::NodeStructure>& children = {})
{
    q4pb::NodeStructure entry;
    GuidHelper::ToProto(id, entry.mutable_id());
    for (const q4pb::NodeStructure& child : children)
        *entry.add_child() = child;
    return entry;
}

}  // namespace

TEST(DamagedCache, EveryOperationThatReadsTheDamageFailsNamingIt)
{
    struct Case {
        const char* what;
        // Damages the stored stream; returns the text every failure holds.
        std::function<QString(const QSqlDatabase&, StoredStream&)> damage;
        QStringList failing;
    };
    const QStringList structureReaders = {"GetChildMap",   "GetParentMap",           "LoadMeshNode with subtree",
                                          "LoadMeshNodes", "GetAllObjectProperties", "GetObjectPropertyNames"};
    const QStringList nodeListReaders = {"LoadSceneGraph", "LoadSceneGraph of all streams", "LoadSceneGraphTags"};
    auto diffRows = [](const char* table, const QUuid& id, const QUuid& version, Damage damage,
                       const QSqlDatabase& db) {
        EXPECT_EQ(DamageRows(db, table, "protobuf_bytes",
                             "version = '" + version.toString() + "' AND sequence_num = 0", damage,
                             q4pb::SceneGraphDiffList()),
                  1);
        return QStringLiteral("the stored bytes of ") + table + " row (id " + id.toString() + ", version "
            + version.toString();
    };
    const Case cases[] = {
        {"a node listing the root as its child",
         [](const QSqlDatabase& db, StoredStream& s) {
             const QUuid top = s.writer.root()->GetChildren().first()->GetGuid();
             StoreStructure(db, s.last, Entry(s.writer.id(), {Entry(top, {Entry(s.writer.id())})}));
             return " is not a tree: node " + top.toString() + " lists the root as its child";
         },
         structureReaders},
        {"a node reached twice",
         [](const QSqlDatabase& db, StoredStream& s) {
             const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
             StoreStructure(db, s.last, Entry(s.writer.id(), {Entry(a), Entry(b, {Entry(a)})}));
             return " is not a tree: node " + a.toString() + " is reached twice";
         },
         structureReaders},
        {"a node structure that does not parse",
         [](const QSqlDatabase& db, StoredStream& s) {
             EXPECT_EQ(DamageRows(db, "SceneGraphNodeStructure", "node_structure",
                                  "version = '" + s.last.toString() + "'", Damage::CutShort, q4pb::NodeStructure()),
                       1);
             return "damaged data: the stored bytes of SceneGraphNodeStructure row (version " + s.last.toString();
         },
         structureReaders},
        {"a node list cut short",
         [&](const QSqlDatabase& db, StoredStream& s) {
             return diffRows("SceneGraphNodeDiffStream", s.writer.id(), s.last, Damage::CutShort, db);
         },
         nodeListReaders},
        {"a node list of random bytes",
         [&](const QSqlDatabase& db, StoredStream& s) {
             return diffRows("SceneGraphNodeDiffStream", s.writer.id(), s.last, Damage::Garbage, db);
         },
         nodeListReaders},
        {"a mesh list",
         [&](const QSqlDatabase& db, StoredStream& s) {
             return diffRows("MeshDataDiffStream", s.writer.id(), s.first, Damage::CutShort, db);
         },
         {"LoadSceneGraph of all streams"}},
        {"an object-property list",
         [&](const QSqlDatabase& db, StoredStream& s) {
             return diffRows("ObjectPropertyDiffStream", s.writer.id(), s.withProperty, Damage::Garbage, db);
         },
         {"LoadSceneGraph of all streams", "GetAllObjectProperties", "GetObjectPropertyNames"}},
        {"a mesh row",
         [](const QSqlDatabase& db, StoredStream& s) {
             const QUuid mesh = *s.meshes.begin();
             EXPECT_GE(DamageRows(db, "MeshData", "protobuf_bytes", "id = '" + mesh.toString() + "'",
                                  Damage::CutShort, q4pb::MeshData()),
                       1);
             return "damaged data: the stored bytes of MeshData row (id " + mesh.toString();
         },
         {"LoadMeshDataByIds", "LoadMeshData"}},
        {"the root's node rows",
         [](const QSqlDatabase& db, StoredStream& s) {
             EXPECT_GE(DamageRows(db, "SceneGraphNode", "protobuf_bytes", "id = '" + s.writer.id().toString() + "'",
                                  Damage::Garbage, q4pb::SceneGraphNode()),
                       1);
             return "damaged data: the stored bytes of SceneGraphNode row (id " + s.writer.id().toString();
         },
         {"LoadMeshNode with subtree", "LoadMeshNodes", "LoadSceneGraphTags"}},
        {"the mesh extents",
         [](const QSqlDatabase& db, StoredStream& s) {
             EXPECT_EQ(DamageRows(db, "MeshDataExtents", "mesh_extents_proto", "version = '" + s.last.toString() + "'",
                                  Damage::CutShort, q4pb::MeshExtents()),
                       1);
             return "damaged data: the stored bytes of MeshDataExtents row (version " + s.last.toString()
                 + ") do not parse";
         },
         {"LoadMeshDataExtents"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        StoredStream stream(cache);
        const QString text = c.damage(cache.sceneGraphDb(stream.writer.id()), stream);
        // A new module, as a new process would open the damaged cache.
        Cache reopened(cache.folder());
        reopened.firmId = cache.firmId;
        for (const auto& operation : Operations()) {
            SCOPED_TRACE(operation.first.toStdString());
            const PersistenceManagerResult result = operation.second(reopened.module(), reopened, stream);
            if (c.failing.contains(operation.first)) {
                EXPECT_FALSE(result.success);
                EXPECT_TRUE(result.reason.contains(text)) << result.reason.toStdString();
            } else {
                EXPECT_TRUE(result.success) << result.reason.toStdString();
            }
        }
    }
}
