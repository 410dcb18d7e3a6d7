// Nodes: guids, children and their index, searches, transforms, visibility,
// bounding boxes, visiting, comparison, copies and the node messages.

#include "Basis/GuidHelper.h"
#include "CurveNode.h"
#include "LinkNode.h"
#include "MeshDataRepository.h"
#include "MeshNode.h"
#include "NodeVisitor.h"
#include "SceneGraph.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphRootNode.h"
#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

namespace {

// Records each node it is shown, and its return value steers Accept: 0 walks on, 1 leaves out the
// node's children, 2 ends the walk. The node is appended before either pointer is compared, so a
// skipped or stopping node still appears in seen. With both pointers null it returns 0 for any
// node and collects the whole tree.
struct Collect : NodeVisitor
{
    QList<SceneGraphNode*> seen;
    SceneGraphNode* skip = nullptr;
    SceneGraphNode* stopAt = nullptr;
    int Visit(SceneGraphNode* node) override
    {
        seen.append(node);
        // Stopping is tested before skipping, so a node named by both pointers ends the walk.
        if (node == stopAt)
            return 2;
        return node == skip ? 1 : 0;
    }
};

TEST(SceneGraphNodeTest, GuidChangeNeedsPermissionAfterTheFirst)
{
    MeshNode node;
    // The first SetGuid on a fresh node needs no permission. This value is the one that the
    // refused second call must leave in place.
    node.SetGuid(QUuid::createUuid());
    const QUuid kept = node.GetGuid();
    try {
        node.SetGuid(QUuid::createUuid());
        // FAIL() also returns from the test, so a missing exception is not followed by checks that
        // assume the refusal happened.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Must explicitly allow Guid change.");
    }
    EXPECT_EQ(node.GetGuid(), kept);
    node.SetAllowGuidChange(true);
    // Once changes are allowed even a null guid is accepted; permission is the one condition
    // tested here, not the value.
    node.SetGuid(QUuid());
    EXPECT_TRUE(node.GetGuid().isNull());
}

TEST(SceneGraphNodeTest, ChildrenIndexAndConstantTimeRemoval)
{
    SceneGraphRootNode root;
    auto* a = AddNode<MeshNode>(&root, "a");
    auto* b = AddNode<MeshNode>(&root, "b");
    auto* c = AddNode<MeshNode>(&root, "c");
    // The twin lives on the stack and must stay out of the tree. Its null parent below shows that
    // a refused AddChild leaves the refused node untouched, not just the list of children.
    MeshNode twin;
    twin.SetGuid(a->GetGuid());
    root.AddChild(&twin);  // same guid as a: ignored
    EXPECT_EQ(root.GetChildren().size(), 3);
    EXPECT_EQ(twin.GetParent(), nullptr);
    root.RemoveChild(&twin);  // not a child: nothing changes
    EXPECT_EQ(root.IndexOfChild(a->GetGuid()), 0);

    // Removal moves the last child into the gap instead of shifting the rest: {a, b, c} without
    // index 0 becomes {c, b}. That keeps the cost constant but gives up sibling order, and the
    // index entry of c has to change from 2 to 0.
    root.RemoveChild(a);
    EXPECT_EQ(root.GetChildren(), (QVector<SceneGraphNode*>{c, b}));
    EXPECT_EQ(root.IndexOfChild(c->GetGuid()), 0);
    EXPECT_EQ(root.IndexOfChild(a->GetGuid()), -1);
    EXPECT_EQ(a->GetParent(), nullptr);
    // RemoveChild merely detaches, so the caller now owns the node and frees it. DeleteChild below
    // does both, and c must not be used after it.
    delete a;
    root.DeleteChild(c);
    EXPECT_EQ(root.GetChildren(), (QVector<SceneGraphNode*>{b}));
}

// A child renamed to the guid of a sibling keeps its old key in the parent's
// index; removing it, or a sibling while it is the last child, still takes
// out exactly the one node and keeps every key on its child.
TEST(SceneGraphNodeTest, RemovalAfterARenameToASiblingsGuid)
{
    // With children a, b, c at 0, 1, 2, the cases are: the renamed node goes from the middle;
    // child 0 goes and the renamed last node fills its gap; the renamed node goes while it is
    // last; child 0 goes while its guid is shared with the middle node and c fills the gap.
    const struct {
        int renamed;  // takes the guid of child 0
        int removed;
    } cases[] = {{1, 1}, {2, 0}, {2, 2}, {1, 0}};
    for (const auto& c : cases) {
        SceneGraphRootNode root;
        QVector<SceneGraphNode*> children{AddNode<MeshNode>(&root, "a"), AddNode<MeshNode>(&root, "b"),
                                          AddNode<MeshNode>(&root, "c")};
        // Keys are taken before the rename, because the parent's index goes on using the guids the
        // children were added with.
        QVector<QUuid> keys{children[0]->GetGuid(), children[1]->GetGuid(), children[2]->GetGuid()};
        q4pb::SceneGraphNode message;
        // The rename goes through a message: the node is written out, the guid in the message is
        // replaced by that of child 0, and the node reads it back. From here two siblings report
        // the same guid, so a removal that trusts GetGuid() alone could hit the wrong one.
        children[c.renamed]->ToProto(&message, false);
        GuidHelper::ToProto(keys[0], message.mutable_guid());
        children[c.renamed]->FromProto(message, false);
        root.DeleteChild(children[c.removed]);
        // Both lists drop the same position, so children and keys stay parallel and describe what
        // should be left.
        children.remove(c.removed);
        keys.remove(c.removed);
        QVector<SceneGraphNode*> left = children;
        // Removal reorders the children, so both lists are sorted by pointer and compared as sets.
        std::sort(left.begin(), left.end());
        QVector<SceneGraphNode*> held = root.GetChildren();
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, left) << "renamed " << c.renamed << ", removed " << c.removed;
        for (int k = 0; k < keys.size(); ++k) {
            const int at = root.IndexOfChild(keys[k]);
            // The range is asserted first because the next line uses the value as a subscript. A
            // key that was lost gives -1 and ends the test here.
            ASSERT_TRUE(at >= 0 && at < root.GetChildren().size()) << "key " << k;
            EXPECT_TRUE(children.contains(root.GetChildren()[at])) << "key " << k;
        }
    }
}

// The tree has two branches, root > a > a1 > a11 and root > b > b1. The order of the searches
// matters: each one starts from the hit left by an earlier one, so moving a line changes what is
// exercised.
TEST(SceneGraphNodeTest, FindNodeCoversExactlyTheSubtreeAndSurvivesDeletion)
{
    SceneGraphRootNode root;
    auto* a = AddNode<MeshNode>(&root, "a");
    auto* a1 = AddNode<MeshNode>(a, "a1");
    auto* a11 = AddNode<MeshNode>(a1, "a11");
    auto* b = AddNode<MeshNode>(&root, "b");
    auto* b1 = AddNode<MeshNode>(b, "b1");

    EXPECT_EQ(root.FindNode(root.GetGuid()), &root);
    EXPECT_EQ(root.FindNode(a11->GetGuid()), a11);
    // From the last hit the search climbs and finds another branch.
    EXPECT_EQ(root.FindNode(b1->GetGuid()), b1);
    // The last hit is b1 at this point. A search started at a must not return it, even though the
    // remembered position is right on the wanted node.
    EXPECT_EQ(a->FindNode(b1->GetGuid()), nullptr);  // outside a's subtree
    EXPECT_EQ(a1->FindNode(a11->GetGuid()), a11);
    EXPECT_EQ(root.FindNode(QUuid::createUuid()), nullptr);
    // Makes a11 the last hit again just before it is deleted. The two searches after the deletion
    // would touch a freed node if the remembered hit were not dropped.
    EXPECT_EQ(root.FindNode(a11->GetGuid()), a11);
    a1->DeleteChild(a11);
    EXPECT_EQ(root.FindNode(b1->GetGuid()), b1);
    EXPECT_EQ(root.FindNode(a1->GetGuid()), a1);

    // The last hit is per thread: another thread's search is unaffected.
    SceneGraphNode* other = nullptr;
    // join() finishes the search before other is read, so no further synchronisation is needed.
    // The new thread starts with no hit of its own.
    std::thread([&] { other = root.FindNode(b->GetGuid()); }).join();
    EXPECT_EQ(other, b);
}

TEST(SceneGraphNodeTest, SerialNumbersAndSearchBySerial)
{
    SceneGraphRootNode root;
    auto* a = AddNode<MeshNode>(&root, "a");
    auto* b = AddNode<MeshNode>(a, "b");
    // Numbers are handed out in order of creation, so this holds only while nothing else that
    // takes a number is created between a and b.
    EXPECT_EQ(b->GetSerialNumber(), a->GetSerialNumber() + 1);
    EXPECT_GE(a->GetSerialNumber(), 100u);
    EXPECT_EQ(root.FindNodeBySerialNumber(b->GetSerialNumber()), b);
    EXPECT_EQ(root.FindNodeBySerialNumber(0), nullptr);
    // A LinkNode reports 0, the value the search above finds nothing for, so 0 cannot serve to
    // look up a node.
    EXPECT_EQ(AddNode<LinkNode>(&root, "l")->GetSerialNumber(), 0u);
}

TEST(SceneGraphNodeTest, TransformsAndWorldTransform)
{
    SceneGraphRootNode root;
    auto* a = AddNode<MeshNode>(&root, "a");
    // A default matrix is the identity. Setting it stores nothing, so the getter returns null and
    // the message carries no transform field.
    a->SetTransform(Matrix4x4());
    EXPECT_EQ(a->GetStoredTransform(), nullptr);
    q4pb::SceneGraphNode message;
    a->ToProto(&message, false);
    EXPECT_FALSE(message.has_transform());

    Matrix4x4 t;
    t.Translate(10, 0, 0);
    root.SetTransform(t);
    Matrix4x4 r;
    r.SetRotationZ(M_PI / 2);
    a->SetTransform(r);
    double p[3];
    // The point (1, 0, 0) turns a quarter about z into (0, 1, 0), and the root's shift then gives
    // (10, 1, 0). In the opposite order it would be (11, 0, 0) turned into (0, 11, 0), so the two
    // expectations fix the order in which parent and child matrices are combined.
    a->GetWorldTransform(true).TransformPoint(1, 0, 0, p);  // rotate, then translate
    EXPECT_NEAR(p[0], 10, 1e-12);
    EXPECT_NEAR(p[1], 1, 1e-12);
}

TEST(SceneGraphNodeTest, VisibilityAndBoundingBoxes)
{
    MeshDataPtr mesh(new MeshData);
    mesh->AddVertex(0, 0, 0);
    mesh->AddVertex(1, 2, 3);
    // The node holds just the guid of its mesh and the geometry is found through the repository,
    // so the mesh has to be inserted before a box is asked for.
    MeshDataRepository::Instance().Insert(mesh);

    SceneGraphRootNode root;
    auto* group = AddNode<LinkNode>(&root, "group");
    auto* m = AddNode<MeshNode>(group, "m");
    m->SetMeshDataGuid(mesh->GetGuid());
    Matrix4x4 t;
    t.Translate(0, 0, 10);
    group->SetTransform(t);

    BoundingBox box;
    // The mesh spans z from 0 to 3 and the group shifts it by 10, hence 10 to 13. The second
    // argument takes in the subtree: true lets the root report the mesh far below it, while false
    // leaves the group with nothing to report.
    ASSERT_TRUE(root.GetWorldBoundingBox(box, true, true, false));
    EXPECT_EQ(box.min.z, 10);
    EXPECT_EQ(box.max.z, 13);
    BoundingBox own;
    EXPECT_FALSE(group->GetWorldBoundingBox(own, false, true, false));  // no geometry of its own
    ASSERT_TRUE(m->GetWorldBoundingBox(own, false, true, false));
    EXPECT_EQ(own.max.y, 2);

    // Hiding the group hides m as well, although the flag of m itself is not touched. The last
    // argument of GetWorldBoundingBox decides whether such hidden nodes still yield a box.
    group->SetVisible(false);
    EXPECT_FALSE(m->IsVisible());
    BoundingBox hidden;
    EXPECT_FALSE(m->GetWorldBoundingBox(hidden, false, true, false));
    EXPECT_TRUE(m->GetWorldBoundingBox(hidden, false, true, true));
    // The repository is shared by the whole process, so the mesh is taken out again to keep it
    // from other tests.
    MeshDataRepository::Instance().Remove({mesh->GetGuid()});
}

TEST(SceneGraphNodeTest, AcceptStopsAndSkips)
{
    SceneGraphRootNode root;
    auto* a = AddNode<MeshNode>(&root, "a");
    AddNode<MeshNode>(a, "a1");
    auto* b = AddNode<MeshNode>(&root, "b");
    auto* b1 = AddNode<MeshNode>(b, "b1");

    Collect all;
    EXPECT_EQ(root.Accept(all), 0);
    // The five are root, a, a1, b and b1.
    EXPECT_EQ(all.seen.size(), 5);
    EXPECT_EQ(all.seen[1], a);  // pre-order, children in order

    Collect skipping;
    skipping.skip = a;
    // Skipping a leaves out a1 but not a itself, and the walk goes on with its sibling b.
    root.Accept(skipping);
    EXPECT_EQ(skipping.seen, (QList<SceneGraphNode*>{&root, a, b, b1}));

    Collect stopping;
    stopping.stopAt = &root;
    // Accept passes the stopping value 2 back to its caller, which is how a caller can tell a
    // stopped walk from a finished one.
    EXPECT_EQ(root.Accept(stopping), 2);
    EXPECT_EQ(stopping.seen.size(), 1);
}

TEST(SceneGraphNodeTest, IsEqualReportsTheFirstDifference)
{
    struct Case
    {
        const char* expected;
        std::function<void(MeshNode&)> change;
    };
    // The first case changes both name and guid and expects the name to be reported, which fixes
    // the order of those two checks. The others make one change each, so the text names exactly
    // that change. Adding a check to IsEqual before these can alter which text comes out.
    const Case cases[] = {
        {"name mismatch", [](MeshNode& n) { n.SetName("other"); n.SetAllowGuidChange(true); n.SetGuid(QUuid::createUuid()); }},
        {"guid mismatch", [](MeshNode& n) { n.SetAllowGuidChange(true); n.SetGuid(QUuid::createUuid()); }},
        {"revitUniqueId mismatch", [](MeshNode& n) { n.SetRevitUniqueId("x"); }},
        {"transform mismatch", [](MeshNode& n) { Matrix4x4 m; m.Translate(1, 0, 0); n.SetTransform(m); }},
        {"children.count mismatch", [](MeshNode& n) { n.AddChild(new MeshNode); }},
        {"meshGuid mismatch", [](MeshNode& n) { n.SetMeshDataGuid(QUuid::createUuid()); }},
    };
    for (const Case& c : cases) {
        MeshNode a;
        a.SetName("n");
        // The second argument false keeps the guids, so the copy starts out equal to a and the
        // change made below is the sole difference.
        std::unique_ptr<SceneGraphNode> b(a.Clone(true, false));
        // The text starts with a marker because IsEqual writes to it on a difference alone; equal
        // nodes leave the caller's string as it was.
        QString text = "kept";
        EXPECT_TRUE(a.IsEqual(b.get(), text));
        EXPECT_EQ(text, "kept");
        c.change(static_cast<MeshNode&>(*b));
        EXPECT_FALSE(a.IsEqual(b.get(), text));
        EXPECT_EQ(text, c.expected);
    }
    MeshNode mesh;
    CurveNode curve;
    QString text;
    EXPECT_FALSE(mesh.IsEqual(&curve, text));
    EXPECT_EQ(text, "NodeType() mismatch");
}

TEST(SceneGraphNodeTest, CloneAndRegenerateGuidsKeepTheChildIndex)
{
    SceneGraphRootNode root;
    auto* a = AddNode<MeshNode>(&root, "a");
    AddNode<MeshNode>(a, "a1");
    // The first argument of Clone decides whether children are copied, the second whether guids
    // are made anew. With both false the copy shares the guid of a and has no children.
    std::unique_ptr<SceneGraphNode> flat(a->Clone(false, false));
    EXPECT_EQ(flat->GetGuid(), a->GetGuid());
    EXPECT_TRUE(flat->GetChildren().isEmpty());
    // New guids are made at each level, here checked for the root, a and a1. The parents look
    // children up by guid, so their indexes have to be rebuilt along with them.
    std::unique_ptr<SceneGraphNode> fresh(root.Clone(true, true));
    EXPECT_NE(fresh->GetGuid(), root.GetGuid());
    SceneGraphNode* copyOfA = fresh->GetChildren()[0];
    EXPECT_NE(copyOfA->GetGuid(), a->GetGuid());
    EXPECT_NE(copyOfA->GetChildren()[0]->GetGuid(), a->GetChildren()[0]->GetGuid());
    // The parents' indexes follow the new guids.
    EXPECT_EQ(fresh->IndexOfChild(copyOfA->GetGuid()), 0);
    EXPECT_EQ(fresh->FindNode(copyOfA->GetChildren()[0]->GetGuid()), copyOfA->GetChildren()[0]);
}

TEST(SceneGraphNodeTest, UndeclaredNodeTypeOnTheWireKeepsTheDeclaredKind)
{
    // The schema's enum is closed: an undeclared node_type (5) read from the
    // wire is kept as an unknown field, so the factory never sees it and
    // "Unknown Node Type" cannot come from parsed bytes.
    q4pb::SceneGraphNode message;
    MeshNode().ToProto(&message, false);
    // Two bytes are appended to a valid message: 0x10 is field 2 as a varint (2 << 3 | 0), and 5
    // is its value. A later value of a singular field normally replaces the earlier one, so a
    // declared value here would change the kind.
    const std::string bytes = message.SerializeAsString() + std::string("\x10\x05", 2);
    q4pb::SceneGraphNode parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_EQ(parsed.node_type(), q4pb::SceneGraphNode::MESH_NODE);
    std::unique_ptr<SceneGraphNode> node(SceneGraphNode::CreateFromProto(parsed, true));
    EXPECT_EQ(node->NodeType(), SceneGraphNode::MESH_NODE);
}

TEST(SceneGraphNodeTest, KindMessagesRoundTrip)
{
    MeshNode mesh;
    mesh.SetName("wall");
    mesh.SetElementId(42);
    mesh.SetRevitUniqueId("u-1");
    mesh.SetPhysicalType(1);
    mesh.SetMeshDataGuid(QUuid::createUuid());
    q4pb::SceneGraphNode message;
    mesh.ToProto(&message, true);
    // IsInitialized() is true only if all required fields are set, so this catches a ToProto that
    // forgets one.
    EXPECT_TRUE(message.IsInitialized());
    EXPECT_EQ(message.version(), 1);
    std::unique_ptr<SceneGraphNode> back(SceneGraphNode::CreateFromProto(message, true));
    QString text;
    EXPECT_TRUE(mesh.IsEqual(back.get(), text)) << text.toStdString();
    EXPECT_EQ(back->GetElementId(), 42);

    // A message with nothing but the kind shows what absent fields turn into: physical type 999
    // and a null mesh guid, and with no mesh there is no box either.
    q4pb::SceneGraphNode bare;
    bare.set_node_type(q4pb::SceneGraphNode::MESH_NODE);
    MeshNode fromBare;
    fromBare.FromProto(bare, false);
    EXPECT_EQ(fromBare.GetPhysicalType(), 999);
    EXPECT_TRUE(fromBare.GetMeshDataGuid().isNull());
    BoundingBox box;
    EXPECT_FALSE(fromBare.GetLocalBoundingBox(box));

    LinkNode a, b;
    a.modelStreamId = b.modelStreamId = QUuid::createUuid();
    a.modelVersionId = QUuid::createUuid();
    // The second link takes over the first one's guid so that the comparison gets past the guid
    // check and reaches the ids that belong to links. The stream ids agree, which leaves the
    // version id as the difference.
    b.SetAllowGuidChange(true);
    b.SetGuid(a.GetGuid());
    EXPECT_FALSE(a.IsEqual(&b, text));
    EXPECT_EQ(text, "modelVersionId not equal");
}

TEST(SceneGraphNodeTest, ReadingAMessageReplacesTheChildren)
{
    // A node with two children, one of them with a child of its own.
    MeshNode source;
    auto* first = new MeshNode;
    first->AddChild(new MeshNode);
    source.AddChild(first);
    source.AddChild(new MeshNode);
    q4pb::SceneGraphNode withChildren;
    source.ToProto(&withChildren, true);
    q4pb::SceneGraphNode leaf;
    MeshNode().ToProto(&leaf, true);

    MeshNode read;
    // The reader starts with a child of its own, so the count of 2 further down shows that reading
    // replaces children instead of adding to them.
    read.AddChild(new MeshNode);
    read.FromProto(withChildren, true);
    QString text;
    EXPECT_TRUE(source.IsEqual(&read, text)) << text.toStdString();
    ASSERT_EQ(read.GetChildren().size(), 2);
    // The grandchild is looked up by the guid it had in the source, so the nested nodes must have
    // kept their guids and be reachable by search, not just be present in the list.
    EXPECT_EQ(read.FindNode(first->GetChildren()[0]->GetGuid()), read.GetChildren()[0]->GetChildren()[0]);
    // A message without children leaves none, however many there were.
    read.FromProto(leaf, true);
    EXPECT_TRUE(read.GetChildren().isEmpty());
    // The search before this one hit the grandchild, which the second read has since removed. This
    // search must come back empty without touching it.
    EXPECT_EQ(read.FindNode(first->GetGuid()), nullptr);
}

TEST(SceneGraphNodeTest, CurveMeshAndRefusedCurves)
{
    CurveNode curve;
    curve.SetCurve({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    BoundingBox box;
    ASSERT_TRUE(curve.GetLocalBoundingBox(box));
    MeshDataPtr mesh = curve.GetCurveMesh();
    // The count of 4 fits two segments with two ends each: the middle of the three points is used
    // twice.
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_EQ(mesh->GetNormalCount(), 4);
    // The expected normal is the direction (1, 0, 0) turned by 1.570795, a little short of a
    // quarter turn, so x is about 1.33e-6 and not 0. The tolerance of 1e-9 is tight enough to fail
    // if the angle is replaced by an exact pi / 2.
    EXPECT_NEAR(mesh->GetNormals()[0].x, std::cos(1.570795), 1e-9);
    EXPECT_GT(mesh->GetNormals()[0].x, 1e-6f);
    EXPECT_NEAR(mesh->GetNormals()[0].y, 1.0f, 1e-6);

    CurveNode single;
    // One point makes no segment, and the curve then has no bounding box.
    single.SetCurve({{1, 1, 1}}, {{1, 0, 0}});
    EXPECT_FALSE(single.GetLocalBoundingBox(box));

    q4pb::SceneGraphNode message;
    curve.ToProto(&message, false);
    // Dropping one direction entry leaves the directions out of step with the points. The reader
    // refuses such a curve by printing an error and staying empty; it does not throw, so callers
    // have to look at the points to notice.
    message.mutable_curve_data()->mutable_direction()->RemoveLast();
    CurveNode read;
    testing::internal::CaptureStdout();
    read.FromProto(message, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: CurveNode::FromProto() refused the curve"), std::string::npos);
    EXPECT_TRUE(read.GetPoints().isEmpty());
}

TEST(SceneGraphNodeTest, LinkToAProxyWritesNoChildren)
{
    SceneGraphRootNode top;
    auto* link = AddNode<LinkNode>(&top, "link");
    // The nested root hangs below the link, not directly below top, yet ChildRoots() of top lists
    // it.
    auto* linked = new SceneGraphRootNode;
    linked->isPMRoot = true;
    linked->isPMProxy = true;
    AddNode<MeshNode>(linked, "inside");
    link->AddChild(linked);
    EXPECT_TRUE(top.ChildRoots().contains(linked));
    q4pb::SceneGraphNode message;
    top.ToProto(&message, true);
    // The one child is the link. It is written without its own children while the root below it is
    // marked as a proxy, so the node named inside does not reach the message.
    ASSERT_EQ(message.children_size(), 1);
    EXPECT_EQ(message.children(0).children_size(), 0);
    // The same tree is written again with just this flag changed, so the flag alone accounts for
    // the extra child. The message is cleared first so that the count reflects the second write.
    linked->isPMProxy = false;
    message.Clear();
    top.ToProto(&message, true);
    EXPECT_EQ(message.children(0).children_size(), 1);
}

TEST(SceneGraphNodeTest, MakeDerivedGuidIsStable)
{
    MeshNode node;
    // The derived guid depends on the node's guid and this constant alone, with no random part.
    // Changing the constant would change the derived guid of any existing node.
    EXPECT_EQ(node.MakeDerivedGuid(),
              GuidHelper::Xor(node.GetGuid(), QUuid("{31C44CA8-F5B4-499D-AB40-64DAE733B283}")));
    EXPECT_EQ(node.MakeDerivedGuid(), node.MakeDerivedGuid());
}

}  // namespace
