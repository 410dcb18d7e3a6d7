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
    // All three wishes are granted so that the load also reads the mesh and object-property lists.
    // The same load with a null filter is expected to succeed on a damaged mesh list, and this one
    // to fail.
    bool WantsMeshDataDiffs() override { return true; }
    bool WantsObjectPropertyDiffs() override { return true; }
    bool FiltersEachDiff() override { return true; }
    // Refuses the two kinds of diff that add mesh data or properties and lets every other type
    // through. Refusal does not hide damage: the cases below still expect a broken mesh or
    // property list to fail the load.
    bool AcceptDiff(const QUuid&, const q4pb::SceneGraphDiff& diff) override
    {
        return diff.diff_type() != q4pb::SceneGraphDiff::ADD_MESH_DATA
            && diff.diff_type() != q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY;
    }
};

// A stream of three versions: a tree with meshes, a property, changes; the
// last version exploded, with its node structure and mesh extents stored.
struct StoredStream {
    // Calls that must succeed are checked with EXPECT, because the ASSERT macros return from the
    // function and cannot be used in a constructor. A failed setup step is therefore reported
    // while construction carries on.
    explicit StoredStream(Cache& cache) : writer(cache.module(), cache, 31)
    {
        SceneGraphPersistence_SQL* sg = cache.module();
        first = writer.WriteFirstVersion(40, 4, 5);
        // Taken before the later versions are written, so the property added next belongs to a
        // node the first version already has.
        object = writer.nodes().last()->GetGuid();
        // This version carries nothing but one property diff. The property cases damage its list
        // with sequence_num 0, so that row has to exist.
        withProperty = writer.WriteVersion(
            {}, {}, {PropertyDiff(object, QUuid::createUuid(), "3 m", q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY)});
        // The operations all ask for this version. Damage placed in `first` or `withProperty` is
        // therefore met only by those that go back through the earlier lists.
        last = writer.WriteChangedVersion(0.2);
        const QUuid firm = cache.firmId;
        EXPECT_TRUE(sg->ExplodeSceneGraphNodes(writer.id(), last, firm).success);
        EXPECT_TRUE(sg->ExplodeMeshData(writer.id(), last, firm).success);
        SceneGraphPersistence_SQL::ChildMap children;
        // The map itself is dropped. The call is made so that the node structure of the last
        // version is stored, which the structure cases then replace or cut short.
        EXPECT_TRUE(sg->GetChildMap(writer.id(), last, children, firm).success);
        QHash<QUuid, BoundingBox> extents;
        // Called for its stored result too: the extents cases need exactly one MeshDataExtents row
        // for the last version.
        EXPECT_TRUE(sg->LoadMeshDataExtents(writer.root(), extents, firm).success);
        // The node type is tested before the static_cast, which checks nothing itself. The set
        // keeps one entry for a mesh that several nodes share.
        for (SceneGraphNode* node : writer.nodes())
            if (node->NodeType() == SceneGraphNode::MESH_NODE)
                meshes.insert(static_cast<MeshNode*>(node)->GetMeshDataGuid());
        // A mesh node without mesh data contributes the null guid. Left in, it would be requested
        // as a mesh and could be the one picked for damage.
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
    // Built once, on first use. The lambdas capture nothing and receive module, cache and stream
    // per call, so one table serves every case. The names are keys: the lists of expected failures
    // must spell them exactly, or a failure counts as unexpected.
    static const QList<QPair<QString, Operation>> operations = {
        {"LoadSceneGraph",
         [](SceneGraphPersistence_SQL* sg, const Cache& c, StoredStream& s) {
             // The loaded tree is local and discarded, as are the output containers of the other
             // operations; only the returned result matters to the test.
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
             // The stream's id is passed a second time as the node to load, because the root node
             // bears that id. That brings the root's own rows into play as well as the structure
             // below it.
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
    // All chunks of the version go first. A leftover chunk with another seq_num would otherwise be
    // read along with the new one. A failing ASSERT here leaves only this helper, and the calling
    // lambda goes on.
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("DELETE FROM SceneGraphNodeStructure WHERE version = '" + version.toString() + "'"));
    query.prepare("INSERT INTO SceneGraphNodeStructure (version, seq_num, node_structure) VALUES (:v, 0, :bytes)");
    query.bindValue(":v", version.toString());
    // The bytes are a well-formed message, so parsing succeeds and only the shape of the tree can
    // be objected to.
    query.bindValue(":bytes", QByteArray::fromStdString(structure.SerializeAsString()));
    ASSERT_TRUE(query.exec());
}

// The one value of `column` in the row of `table` that matches `where`,
// read as an M, edited and written back (missing required fields allowed).
template <class M>
void Rewrite(const QSqlDatabase& db, const QString& table, const QString& column, const QString& where,
             const std::function<void(M&)>& edit)
{
    QSqlQuery query(db);
    // The rowid is fetched with the value so that the update hits exactly the row that was read,
    // even if `where` matches more. No match at all is a fatal failure of the helper.
    ASSERT_TRUE(query.exec("SELECT rowid, " + column + " FROM " + table + " WHERE " + where) && query.next());
    const qint64 rowid = query.value(0).toLongLong();
    M message;
    // Parsing is strict here, so the row must still be intact when the edit starts.
    ASSERT_TRUE(message.ParseFromString(query.value(1).toByteArray().toStdString()));
    edit(message);
    // Preparing reuses the query and ends the SELECT, so the rowid and the bytes have to be read
    // out before this point.
    query.prepare("UPDATE " + table + " SET " + column + " = :bytes WHERE rowid = :rowid");
    query.bindValue(":bytes", QByteArray::fromStdString(message.SerializePartialAsString()));
    query.bindValue(":rowid", rowid);
    ASSERT_TRUE(query.exec());
}

// Children are copied in, so the message is always a finite tree. A loop or a shared node is
// expressed by repeating a guid: Entry(r, {Entry(a), Entry(b, {Entry(a)})}) holds two separate
// entries that both carry a.
q4pb::NodeStructure Entry(const QUuid& id, const QList<q4pb::NodeStructure>& children = {})
{
    q4pb::NodeStructure entry;
    GuidHelper::ToProto(id, entry.mutable_id());
    for (const q4pb::NodeStructure& child : children)
        *entry.add_child() = child;
    return entry;
}

}  // namespace

// Each case is tested in both directions: the listed operations must fail with the expected text,
// and the rest of the twelve must succeed. An operation that begins or stops reading a table
// therefore needs its lists below changed.
TEST(DamagedCache, EveryOperationThatReadsTheDamageFailsNamingIt)
{
    struct Case {
        const char* what;
        // Damages the stored stream; returns the text every failure holds.
        std::function<QString(const QSqlDatabase&, StoredStream&)> damage;
        // Names from Operations(). An empty list means the damage must go unnoticed by all of
        // them.
        QStringList failing;
    };
    // These work from the stored structure of the last version. LoadSceneGraph is absent because
    // it is expected to build its tree from the diff lists and not to notice a broken structure.
    const QStringList structureReaders = {"GetChildMap",   "GetParentMap",           "LoadMeshNode with subtree",
                                          "LoadMeshNodes", "GetAllObjectProperties", "GetObjectPropertyNames"};
    // LoadSceneGraphTags is also among the readers of the root's rows, so damage in either place
    // must stop it.
    const QStringList nodeListReaders = {"LoadSceneGraph", "LoadSceneGraph of all streams", "LoadSceneGraphTags"};
    // The first diff list of `table` in one version of the stream.
    auto diffList = [](const char* table, QUuid StoredStream::*version, Damage damage) {
        // The version arrives as a pointer to member because no stream exists while the case table
        // is built; `s.*version` picks the guid once the damage is applied. Capturing by value
        // keeps the arguments alive after diffList has returned.
        return [=](const QSqlDatabase& db, StoredStream& s) {
            const QUuid v = s.*version;
            // Exactly one row must be hit. Zero would mean the case damaged nothing and its
            // expectations were meaningless.
            EXPECT_EQ(DamageRows(db, table, "protobuf_bytes", "version = '" + v.toString() + "' AND sequence_num = 0",
                                 damage, q4pb::SceneGraphDiffList()),
                      1);
            // The parenthesis stays open on purpose: the text is searched for inside the reason,
            // which may go on with further key columns.
            return QStringLiteral("the stored bytes of ") + table + " row (id " + s.writer.id().toString()
                + ", version " + v.toString();
        };
    };
    const QStringList meshListReaders = {"LoadSceneGraph of all streams"};
    // GetAllObjectProperties and GetObjectPropertyNames appear here and among the structure
    // readers, since they need both sources.
    const QStringList propertyListReaders = {"LoadSceneGraph of all streams", "GetAllObjectProperties",
                                             "GetObjectPropertyNames"};
    const QStringList meshReaders = {"LoadMeshDataByIds", "LoadMeshData"};
    const QStringList rootRowReaders = {"LoadMeshNode with subtree", "LoadMeshNodes", "LoadSceneGraphTags"};
    // The rows of one mesh, the root's node rows, the last version's extents.
    auto meshRows = [](Damage damage) {
        return [damage](const QSqlDatabase& db, StoredStream& s) {
            // Which mesh comes first in a QSet is arbitrary, but one is enough: both mesh
            // operations request the whole set. The set must not be empty.
            const QUuid mesh = *s.meshes.begin();
            // The condition names the id alone, so every stored row of this mesh is damaged,
            // however many there are; at least one is required.
            EXPECT_GE(DamageRows(db, "MeshData", "protobuf_bytes", "id = '" + mesh.toString() + "'", damage,
                                 q4pb::MeshData()),
                      1);
            return "damaged data: the stored bytes of MeshData row (id " + mesh.toString();
        };
    };
    auto rootRows = [](Damage damage) {
        return [damage](const QSqlDatabase& db, StoredStream& s) {
            EXPECT_GE(DamageRows(db, "SceneGraphNode", "protobuf_bytes", "id = '" + s.writer.id().toString() + "'",
                                 damage, q4pb::SceneGraphNode()),
                      1);
            return "damaged data: the stored bytes of SceneGraphNode row (id " + s.writer.id().toString();
        };
    };
    auto extentsRow = [](Damage damage) {
        return [damage](const QSqlDatabase& db, StoredStream& s) {
            // Unlike the mesh and root rows, the extents are selected by version, and a single row
            // is expected.
            EXPECT_EQ(DamageRows(db, "MeshDataExtents", "mesh_extents_proto", "version = '" + s.last.toString() + "'",
                                 damage, q4pb::MeshExtents()),
                      1);
            return "damaged data: the stored bytes of MeshDataExtents row (version " + s.last.toString()
                + ") do not parse";
        };
    };
    const Case cases[] = {
        {"a node listing the root as its child",
         [](const QSqlDatabase& db, StoredStream& s) {
             // Gives the loop root, top, root: the root lists its first real child, and that child
             // lists the root again. The reason must name top, the node holding the bad link, and
             // not the root.
             const QUuid top = s.writer.root()->GetChildren().first()->GetGuid();
             StoreStructure(db, s.last, Entry(s.writer.id(), {Entry(top, {Entry(s.writer.id())})}));
             return " is not a tree: node " + top.toString() + " lists the root as its child";
         },
         structureReaders},
        {"a node reached twice",
         [](const QSqlDatabase& db, StoredStream& s) {
             // Here nothing loops: a hangs directly under the root and once more under b. A check
             // that looks only for cycles would miss it. Both guids are new, so the stream has no
             // such nodes and the shape alone is at fault.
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
         diffList("SceneGraphNodeDiffStream", &StoredStream::last, Damage::CutShort), nodeListReaders},
        {"a node list of random bytes",
         diffList("SceneGraphNodeDiffStream", &StoredStream::last, Damage::Garbage), nodeListReaders},
        {"a mesh list",
         diffList("MeshDataDiffStream", &StoredStream::first, Damage::CutShort), meshListReaders},
        {"an object-property list",
         diffList("ObjectPropertyDiffStream", &StoredStream::withProperty, Damage::Garbage), propertyListReaders},
        {"a mesh row", meshRows(Damage::CutShort), meshReaders},
        {"the root's node rows", rootRows(Damage::Garbage), rootRowReaders},
        {"the mesh extents", extentsRow(Damage::CutShort), {"LoadMeshDataExtents"}},
        // Values that parse only when missing required fields are allowed,
        // or that are empty where their message has required fields.
        {"an emptied node list",
         diffList("SceneGraphNodeDiffStream", &StoredStream::last, Damage::Emptied), nodeListReaders},
        {"an emptied node list of the first version",
         diffList("SceneGraphNodeDiffStream", &StoredStream::first, Damage::Emptied), nodeListReaders},
        {"a node list without its scene id",
         diffList("SceneGraphNodeDiffStream", &StoredStream::last, Damage::RequiredFieldDropped), nodeListReaders},
        {"a node list whose first diff has no type",
         [](const QSqlDatabase& db, StoredStream& s) {
             // The list keeps its own scene id and only a nested diff is incomplete, so a check of
             // the outer message's fields alone would not notice.
             Rewrite<q4pb::SceneGraphDiffList>(db, "SceneGraphNodeDiffStream", "protobuf_bytes",
                                               "version = '" + s.last.toString() + "' AND sequence_num = 0",
                                               [](q4pb::SceneGraphDiffList& list) {
                                                   // The ASSERT returns from this lambda only; Rewrite
                                                   // would then write the list back unchanged.
                                                   ASSERT_GT(list.diff_list_size(), 0);
                                                   list.mutable_diff_list(0)->clear_diff_type();
                                               });
             return QStringLiteral("the stored bytes of SceneGraphNodeDiffStream row (id ") + s.writer.id().toString()
                 + ", version " + s.last.toString();
         },
         nodeListReaders},
        {"an emptied mesh list",
         diffList("MeshDataDiffStream", &StoredStream::first, Damage::Emptied), meshListReaders},
        {"an object-property list without its scene id",
         diffList("ObjectPropertyDiffStream", &StoredStream::withProperty, Damage::RequiredFieldDropped),
         propertyListReaders},
        {"emptied mesh rows", meshRows(Damage::Emptied), meshReaders},
        {"mesh rows without their guid", meshRows(Damage::RequiredFieldDropped), meshReaders},
        {"the root's node rows emptied", rootRows(Damage::Emptied), rootRowReaders},
        {"the root's node rows without their version", rootRows(Damage::RequiredFieldDropped), rootRowReaders},
        {"mesh extents with an id lacking its storage type", extentsRow(Damage::RequiredFieldDropped),
         {"LoadMeshDataExtents"}},
        {"mesh extents with one maximum fewer than ids",
         [](const QSqlDatabase& db, StoredStream& s) {
             // The edited message is still valid protobuf; only its parallel lists disagree, for
             // example three ids with two maxima. The expected reason is nevertheless the one used
             // for bytes that do not parse.
             Rewrite<q4pb::MeshExtents>(db, "MeshDataExtents", "mesh_extents_proto",
                                        "version = '" + s.last.toString() + "'", [](q4pb::MeshExtents& extents) {
                                            // RemoveLast needs at least one element, so a stream
                                            // without extents has to stop here.
                                            ASSERT_GT(extents.extent_max_size(), 0);
                                            extents.mutable_extent_max()->RemoveLast();
                                        });
             return "damaged data: the stored bytes of MeshDataExtents row (version " + s.last.toString()
                 + ") do not parse";
         },
         {"LoadMeshDataExtents"}},
        // An empty extents row is a version without meshes: nothing fails.
        {"emptied mesh extents",
         [&](const QSqlDatabase& db, StoredStream& s) {
             // Called just to empty the row. The text it returns is dropped because no operation
             // is expected to fail, so the loop never compares one.
             extentsRow(Damage::Emptied)(db, s);
             return QString();
         },
         {}},
    };
    // Every case gets its own cache and stream, so damage never adds up from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cache cache;
        StoredStream stream(cache);
        // The damage is applied after the stream is completely written, and the text is kept
        // because it contains guids created for this run.
        const QString text = c.damage(cache.sceneGraphDb(stream.writer.id()), stream);
        // A new module, as a new process would open the damaged cache.
        Cache reopened(cache.folder());
        // The operations take the firm from the cache they are handed, so it must be the one the
        // stream was written under.
        reopened.firmId = cache.firmId;
        for (const auto& operation : Operations()) {
            SCOPED_TRACE(operation.first.toStdString());
            // All operations of a case run in table order on the same module, so one that fails
            // must not disturb those after it. The stream supplies just ids and its root; the
            // reading goes through the reopened cache.
            const PersistenceManagerResult result = operation.second(reopened.module(), reopened, stream);
            if (c.failing.contains(operation.first)) {
                // EXPECT lets the remaining operations and cases run after a mismatch, and the two
                // traces tell which pair it was.
                EXPECT_FALSE(result.success);
                EXPECT_TRUE(result.reason.contains(text)) << result.reason.toStdString();
            } else {
                EXPECT_TRUE(result.success) << result.reason.toStdString();
            }
        }
    }
}
