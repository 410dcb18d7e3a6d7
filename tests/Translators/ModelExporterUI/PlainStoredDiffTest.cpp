// What the in-place readers of stored diffs take from bytes in the
// exporter's layout is what the parse of the same bytes holds, read the way
// the previous version reads the parsed message; any other layout is left
// to the parse, and whatever they do take from changed bytes parses and
// holds the same.

#include "ExportTestSupport.h"
#include "GuidHelper.h"
#include "MeshNode.h"
#include "ObjectProperty.h"
#include "PlainStoredDiff.h"
#include "ProtoParse.h"
#include "SceneGraphDiffHelper.h"

#include "CategoryTagSet.pb.h"
#include "Guid.pb.h"
#include "Record.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphRootData.pb.h"

#include <QByteArray>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds diffs as protobuf messages, turns them into bytes and gives those to the in-place readers
// and to the full parse. ExpectReadAsParsed is the hub: it tries the four readers, compares what
// the one that took the bytes holds with the parsed message, and answers whether one took them.
// The tests decide which answer is right for a layout, since a reader may refuse bytes but must
// not take them and read them differently. PropertyDiff, TagDiff, NewSceneDiff and NodeDiff supply
// the samples, with ids made from small numbers so that equal numbers mean equal ids.
QUuid Id(int n)
{
    return QUuid(uint(n), 0x3131, 0x4242, 1, 2, 3, 4, 5, 6, 7, 8);
}

// An absent text becomes a null string, which ExpectSameText tells apart from a text that is
// present but empty.
QString StringOf(const PlainStoredDiff::Text& text)
{
    return text.present ? QString::fromUtf8(text.data, text.size) : QString();
}

const q4pb::Field& FieldAt(const q4pb::Record& record, const q4pb::FieldMetadata& column)
{
    // Static, because the function returns a reference that has to outlive the call. It stands for
    // each column past the record's end, so a record with fewer fields reads as if those fields
    // were unset.
    static const q4pb::Field empty;
    const int index = column.index();
    return index >= 0 && index < record.field_size() ? record.field(index) : empty;
}

// A text as read and as the record gives it: the same characters, and the
// same null-ness (interned texts keep the first one met).
void ExpectSameText(const PlainStoredDiff::Text& read, const q4pb::Record& record, const q4pb::FieldMetadata& column,
                    const std::string& where)
{
    const QVariant parsed = Record::GetFieldValue(FieldAt(record, column), column);
    const QString text = StringOf(read);
    // The type is checked apart from the text because a number in a QVariant would turn into a
    // string as well and could pass the next comparison.
    EXPECT_EQ(parsed.type(), QVariant::String) << where;
    EXPECT_EQ(text, parsed.toString()) << where;
    // Qt's string comparison treats a null and an empty string as equal, so the null-ness needs a
    // check of its own.
    EXPECT_EQ(text.isNull(), parsed.toString().isNull()) << where;
}

std::string Hex(const std::string& bytes)
{
    return QByteArray(bytes.data(), int(bytes.size())).toHex().toStdString();
}

// Bytes one of the readers takes must parse and hold what it read.
// Answers whether a reader took them.
bool ExpectReadAsParsed(const std::string& bytes, const std::string& where)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int size = int(bytes.size());
    PlainStoredDiff::Property property;
    PlainStoredDiff::TagSet tags;
    PlainStoredDiff::NewScene scene;
    PlainStoredDiff::Node node;
    // All four readers see the same bytes, and each fills a result of its own, so one that gives
    // up halfway cannot disturb what another has read.
    const bool isProperty = PlainStoredDiff::ReadProperty(data, size, property);
    const bool isTagSet = PlainStoredDiff::ReadTagSet(data, size, tags);
    const bool isNewScene = PlainStoredDiff::ReadNewScene(data, size, scene);
    const bool isNode = PlainStoredDiff::ReadAddNode(data, size, node);
    // Refused bytes are not compared at all. Whether the refusal is right is for the caller to
    // judge from the answer.
    if (!isProperty && !isTagSet && !isNewScene && !isNode)
        return false;
    // The whole input goes into the message in hex, so a failing random round can be rebuilt from
    // the output alone.
    const std::string trace = where + ": " + Hex(bytes);
    // The layouts exclude each other: bytes taken by two readers would leave it open which kind of
    // diff they are.
    EXPECT_EQ(int(isProperty) + int(isTagSet) + int(isNewScene) + int(isNode), 1) << trace;
    q4pb::SceneGraphDiff parsed;
    const bool parses = ProtoParse::FromArray(parsed, bytes.data(), bytes.size());
    if (isNode) {
        // The node made from what was read is the one the parsed diff's
        // node makes, field for field (the transform bit for bit), below
        // the same parent.
        EXPECT_TRUE(parses) << trace;
        // The answer is true even here, because it tells only that a reader took the bytes; the
        // failure itself is already recorded. Going on would compare with a message that was not
        // fully parsed.
        if (!parses)
            return true;
        EXPECT_EQ(parsed.diff_type(), q4pb::SceneGraphDiff::ADD_NODE) << trace;
        EXPECT_EQ(node.parent, GuidHelper::FromProto(parsed.affected_guid())) << trace;
        const std::unique_ptr<SceneGraphNode> made = PlainStoredDiff::NodeOf(node);
        const std::unique_ptr<SceneGraphNode> expected(SceneGraphNode::CreateFromProto(parsed.node(), true));
        EXPECT_EQ(made->NodeType(), expected->NodeType()) << trace;
        EXPECT_EQ(made->GetGuid(), expected->GetGuid()) << trace;
        EXPECT_EQ(made->GetName(), expected->GetName()) << trace;
        EXPECT_EQ(made->GetName().isNull(), expected->GetName().isNull()) << trace;
        EXPECT_EQ(made->GetRevitUniqueId(), expected->GetRevitUniqueId()) << trace;
        EXPECT_EQ(made->GetElementId(), expected->GetElementId()) << trace;
        EXPECT_TRUE(expected->GetChildren().isEmpty()) << trace;
        // The casts rest on the node reader taking mesh nodes only; the refused list below holds a
        // curve node for this.
        const auto* madeMesh = static_cast<const MeshNode*>(made.get());
        const auto* expectedMesh = static_cast<const MeshNode*>(expected.get());
        EXPECT_EQ(madeMesh->GetPhysicalType(), expectedMesh->GetPhysicalType()) << trace;
        EXPECT_EQ(madeMesh->GetMeshDataGuid(), expectedMesh->GetMeshDataGuid()) << trace;
        const Matrix4x4* madeTransform = madeMesh->GetStoredTransform();
        const Matrix4x4* expectedTransform = expectedMesh->GetStoredTransform();
        // A node without a transform has a null pointer here, and both nodes must agree on that
        // before the entries can be compared.
        EXPECT_EQ(madeTransform == nullptr, expectedTransform == nullptr) << trace;
        if (madeTransform && expectedTransform) {
            // Compared as bytes, since == would take -0.0 for 0.0 and would find a NaN unequal to
            // itself.
            EXPECT_EQ(std::memcmp(madeTransform->Data(), expectedTransform->Data(), 16 * sizeof(double)), 0) << trace;
        }
        return true;
    }
    if (isNewScene) {
        // The row parses exactly when the diff does, and holds the root's
        // message without children and tag sets.
        q4pb::SceneGraphNode row;
        // For a new scene, unlike the other kinds, bytes may be taken although the diff does not
        // parse. The row is handed on as bytes, so the damage has to show when the row is parsed.
        EXPECT_EQ(ProtoParse::FromArray(row, scene.row.data(), scene.row.size()), parses) << trace;
        if (!parses)
            return true;
        q4pb::SceneGraphNode expected = parsed.scene().root_node();
        expected.clear_children();
        // Asking first matters: mutable_scene_graph_root_data would create an empty root data in a
        // root that has none, and the two serialized forms would then differ.
        if (expected.has_scene_graph_root_data())
            expected.mutable_scene_graph_root_data()->clear_category_tag_sets();
        // Comparing the serialized forms also covers fields the schema does not name, such as
        // number 99 in NewSceneDiff, which a comparison field by field would miss.
        EXPECT_EQ(Hex(row.SerializePartialAsString()), Hex(expected.SerializePartialAsString())) << trace;
        const auto& sets = parsed.scene().root_node().scene_graph_root_data().category_tag_sets();
        EXPECT_EQ(int(scene.tagSets.size()), sets.size()) << trace;
        // Bounded by both counts, because the failed expectation above does not stop the function.
        for (int k = 0; k < sets.size() && k < int(scene.tagSets.size()); ++k) {
            const PlainStoredDiff::TagSet& read = scene.tagSets[size_t(k)];
            EXPECT_EQ(StringOf(read.category), QString::fromStdString(sets[k].tag_category_name())) << trace;
            EXPECT_EQ(int(read.tags.size()), sets[k].tagged_guid_list_size()) << trace;
            // Going on with unequal counts would index past the end of tags and ends.
            if (int(read.tags.size()) != sets[k].tagged_guid_list_size())
                return true;
            // The ids of all lists of a set stand one after another in guids, and ends holds the
            // index just past each list. Two lists of two ids give the ends 2 and 4, so the second
            // list has 4 - 2 = 2 ids. This index runs on across the lists and is not reset.
            size_t at = 0;
            for (int i = 0; i < sets[k].tagged_guid_list_size(); ++i) {
                const q4pb::TaggedGuidList& list = sets[k].tagged_guid_list(i);
                EXPECT_EQ(StringOf(read.tags[size_t(i)]), QString::fromStdString(list.tag())) << trace;
                EXPECT_EQ(read.ends[size_t(i)] - at, size_t(list.guid_list_size())) << trace;
                // From here on the running index would no longer match the list being compared,
                // and could leave guids.
                if (read.ends[size_t(i)] - at != size_t(list.guid_list_size()))
                    return true;
                for (const q4pb::Guid& guid : list.guid_list())
                    EXPECT_EQ(read.guids[at++], GuidHelper::FromProto(guid)) << trace;
            }
        }
        return true;
    }
    EXPECT_TRUE(parses) << trace;
    if (isProperty) {
        EXPECT_EQ(property.type, int(parsed.diff_type())) << trace;
        EXPECT_EQ(property.affected, GuidHelper::FromProto(parsed.affected_guid())) << trace;
        // A removal names the property by its id alone and has no record, so the columns below do
        // not apply to it.
        if (property.type == q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY) {
            EXPECT_EQ(property.removed, GuidHelper::FromProto(parsed.guid())) << trace;
            return true;
        }
        const q4pb::Record& record = parsed.record();
        using Columns = BasicObjectProperty;
        // The record's own object id is kept apart from the affected id above; the two may differ,
        // as in the case of a record of another object.
        EXPECT_EQ(property.recordObject,
                  Record::GetFieldUuid(FieldAt(record, Columns::FMD_KIV_OBJECT_ID), Columns::FMD_KIV_OBJECT_ID))
            << trace;
        EXPECT_EQ(property.recordProperty,
                  Record::GetFieldUuid(FieldAt(record, Columns::FMD_PROPERTY_ID), Columns::FMD_PROPERTY_ID))
            << trace;
        ExpectSameText(property.group, record, Columns::FMD_PROPERTY_GROUP_NAME, trace);
        ExpectSameText(property.name, record, Columns::FMD_PROPERTY_NAME, trace);
        ExpectSameText(property.value, record, Columns::FMD_PROPERTY_VALUE, trace);
        return true;
    }
    EXPECT_EQ(tags.type, int(parsed.diff_type())) << trace;
    const q4pb::CategoryTagSet& set = parsed.cat_tag_set();
    EXPECT_EQ(StringOf(tags.category), QString::fromStdString(set.tag_category_name())) << trace;
    EXPECT_EQ(int(tags.tags.size()), set.tagged_guid_list_size()) << trace;
    for (int i = 0; i < set.tagged_guid_list_size() && i < int(tags.tags.size()); ++i)
        EXPECT_EQ(StringOf(tags.tags[size_t(i)]), QString::fromStdString(set.tagged_guid_list(i).tag())) << trace;
    return true;
}

// The diff concerns property Id(2) of object Id(1). A removal carries just these two ids, so value
// and units are ignored for it; every other type gets a full record.
q4pb::SceneGraphDiff PropertyDiff(int type, const QString& value, const QString& units = QString())
{
    q4pb::SceneGraphDiff diff;
    diff.set_diff_type(q4pb::SceneGraphDiff_DiffType(type));
    GuidHelper::ToProto(Id(1), diff.mutable_affected_guid());
    if (type == q4pb::SceneGraphDiff::REMOVE_OBJECT_PROPERTY) {
        GuidHelper::ToProto(Id(2), diff.mutable_guid());
        return diff;
    }
    BasicObjectProperty record(Id(1), Id(2), QStringLiteral("Identity"), QStringLiteral("Mark"));
    record.SetPropertyValue(value, units);
    record.ToProto(diff.mutable_record());
    return diff;
}

// The lists are tagged "Existing" and "New" in turn, and list i holds the ids from 10 * i on. With
// no ids only the tag values remain, and with no lists only the category name: three lists of no
// ids give "Existing", "New", "Existing". From eleven ids on, neighbouring lists share some of
// them.
q4pb::SceneGraphDiff TagDiff(int type, int lists, int guids)
{
    q4pb::SceneGraphDiff diff;
    diff.set_diff_type(q4pb::SceneGraphDiff_DiffType(type));
    q4pb::CategoryTagSet* set = diff.mutable_cat_tag_set();
    set->set_tag_category_name("Status");
    for (int i = 0; i < lists; ++i) {
        q4pb::TaggedGuidList* list = set->add_tagged_guid_list();
        list->set_tag(i % 2 ? "New" : "Existing");
        for (int k = 0; k < guids; ++k)
            GuidHelper::ToProto(Id(10 * i + k), list->add_guid_list());
    }
    return diff;
}

// The NEW_SCENE diff of a root with tag sets, the root data's other
// fields and a field of the root the schema does not name.
q4pb::SceneGraphDiff NewSceneDiff(int sets)
{
    q4pb::SceneGraphNode root;
    root.set_version(1);
    root.set_node_type(q4pb::SceneGraphNode::ROOT_NODE);
    GuidHelper::ToProto(Id(100), root.mutable_guid());
    root.set_name("Tower");
    root.set_element_id(-1);
    root.set_revit_unique_id("");
    q4pb::SceneGraphRootData* data = root.mutable_scene_graph_root_data();
    data->set_app_name("Host");
    // Each set has one list more than the one before: two sets give sets of two and three lists,
    // so the ends of one set cannot pass for those of the other.
    for (int k = 0; k < sets; ++k)
        *data->add_category_tag_sets() = TagDiff(q4pb::SceneGraphDiff::ADD_TAGS, 2 + k, 2).cat_tag_set();
    data->set_is_pm_root(true);
    data->set_plugin_version("3.10.7");
    // The row has to keep this field as the parse does, which the comparison of serialized forms
    // in ExpectReadAsParsed checks.
    root.GetReflection()->MutableUnknownFields(&root)->AddVarint(99, 7);
    q4pb::SceneGraphDiff diff;
    BuildNewSceneDiff(&diff, Id(100), root);
    return diff;
}

// The ADD_NODE diff the exporter writes for a mesh node below Id(1).
q4pb::SceneGraphDiff NodeDiff(bool transformed, int physicalType = 6)
{
    // BuildAddNodeDiff is given only the node, so the parent's id reaches the diff through the
    // link AddChild makes; the node must be added before the diff is built.
    MeshNode parent(Id(1));
    auto* node = new MeshNode(QUuid());
    node->FromFields(Id(2), QStringLiteral("Basic Wall"), QStringLiteral("e3e052f9-0156-11d5-9301-0000863f27ad"),
                     -123456, Matrix4x4(), physicalType, Id(3));
    if (transformed) {
        // Entries that a careless copy would lose: 1e300 does not fit a float, and -0.0 differs
        // from 0.0 in its sign bit only, which the byte comparison sees.
        Matrix4x4 m;
        m.Translate(1.5, -2.25, 1e300);
        m.SetRotationZ(0.3);
        m(4, 3) = -0.0;
        node->SetTransform(m);
    }
    parent.AddChild(node);
    q4pb::SceneGraphDiff diff;
    BuildAddNodeDiff(&diff, node);
    return diff;
}

}  // namespace

// Goes from the certain to the random: layouts that must be taken, layouts that must be refused,
// bytes edited by hand, and last the taken samples with random changes, where either answer is
// fine as long as a taken diff matches its parse.
TEST(PlainStoredDiff, ReadsTheExportersLayoutAsTheParseDoes)
{
    using Diff = q4pb::SceneGraphDiff;
    struct Case {
        const char* what;
        std::function<Diff()> make;
    };
    const Case taken[] = {
        {"an added property", [] { return PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("60 min")); }},
        {"an updated property", [] { return PropertyDiff(Diff::UPDATE_OBJECT_PROPERTY, QStringLiteral("90 min")); }},
        {"an empty value", [] { return PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QString()); }},
        {"a value with units", [] {
             return PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("2.5"), QStringLiteral("m"));
         }},
        {"a removed property", [] { return PropertyDiff(Diff::REMOVE_OBJECT_PROPERTY, QString()); }},
        {"a record of another object", [] {
             // The record still names Id(1) while the diff now concerns Id(3), so a reader that
             // gave one id for both would be found out.
             Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
             GuidHelper::ToProto(Id(3), d.mutable_affected_guid());
             return d;
         }},
        {"a record without its value field", [] {
             Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
             // The record ends one field early, so the column that stood there lies past its end
             // and FieldAt answers with the empty field.
             d.mutable_record()->mutable_field()->RemoveLast();
             return d;
         }},
        {"added tags", [] { return TagDiff(Diff::ADD_TAGS, 2, 3); }},
        {"removed tags", [] { return TagDiff(Diff::REMOVE_TAGS, 2, 1); }},
        {"removed tag values", [] { return TagDiff(Diff::REMOVE_TAGS, 3, 0); }},
        {"a removed tag name", [] { return TagDiff(Diff::REMOVE_TAGS, 0, 0); }},
        {"a new scene", [] { return NewSceneDiff(2); }},
        {"a new scene without tag sets", [] { return NewSceneDiff(0); }},
        {"an added node", [] { return NodeDiff(false); }},
        {"an added node with a transform", [] { return NodeDiff(true); }},
        {"an added node of the highest physical type", [] { return NodeDiff(true, 3002); }},
        {"an added node without a physical type or mesh", [] {
             // These two fields may be absent. The name, the element id, the guid and the parent
             // may not, as the refused cases below show.
             Diff d = NodeDiff(true);
             d.mutable_node()->clear_physical_type();
             d.mutable_node()->clear_mesh_data_guid();
             return d;
         }},
        {"an added node of empty texts", [] {
             // Present but empty, which is read in place; a cleared name is refused further down.
             Diff d = NodeDiff(false);
             d.mutable_node()->set_name("");
             d.mutable_node()->set_revit_unique_id("");
             return d;
         }},
        {"a new scene without root data", [] {
             // The case for which ExpectReadAsParsed asks has_scene_graph_root_data before it
             // clears the tag sets.
             Diff d = NewSceneDiff(1);
             d.mutable_scene()->mutable_root_node()->clear_scene_graph_root_data();
             return d;
         }},
    };
    // Kept for the random rounds below, and the first one also as the base of the edited bytes.
    std::vector<std::string> samples;
    for (const Case& c : taken) {
        const std::string bytes = c.make().SerializeAsString();
        samples.push_back(bytes);
        EXPECT_TRUE(ExpectReadAsParsed(bytes, c.what)) << c.what;
    }

    // Layouts the exporter does not write: the parse reads them.
    const Case refused[] = {
        {"a guid as text", [] {
             Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
             d.mutable_affected_guid()->Clear();
             d.mutable_affected_guid()->set_storage_type(q4pb::Guid::STRING);
             d.mutable_affected_guid()->set_guid_str(Id(1).toString().toStdString());
             return d;
         }},
        {"a value of its own storage type", [] {
             Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
             d.mutable_record()->mutable_field(BasicObjectProperty::FMD_PROPERTY_VALUE.index())
                 ->set_value_storage_type(q4pb::FieldMetadata::STRING);
             return d;
         }},
        {"a number value", [] {
             Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
             d.mutable_record()->mutable_field(BasicObjectProperty::FMD_PROPERTY_VALUE.index())->set_value_int(4);
             return d;
         }},
        {"a property diff with a tag set", [] {
             Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
             d.mutable_cat_tag_set()->set_tag_category_name("Status");
             return d;
         }},
        {"a removal with a record", [] {
             // Only the type is changed, so the diff has a record and lacks the property's guid.
             // The addition without a record below is the opposite mismatch.
             Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
             d.set_diff_type(Diff::REMOVE_OBJECT_PROPERTY);
             return d;
         }},
        {"an addition without a record", [] {
             Diff d = PropertyDiff(Diff::REMOVE_OBJECT_PROPERTY, QString());
             d.set_diff_type(Diff::ADD_OBJECT_PROPERTY);
             return d;
         }},
        {"a record without a type", [] {
             Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
             d.mutable_record()->clear_type_id();
             return d;
         }},
        {"a property diff of no object", [] {
             Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
             d.clear_affected_guid();
             return d;
         }},
        {"a tag diff of a node", [] {
             // Tag diffs concern nodes through their guid lists; an affected guid beside them is
             // not part of the layout.
             Diff d = TagDiff(Diff::ADD_TAGS, 1, 1);
             GuidHelper::ToProto(Id(5), d.mutable_affected_guid());
             return d;
         }},
        {"a tag set without a category", [] {
             Diff d = TagDiff(Diff::ADD_TAGS, 1, 1);
             d.mutable_cat_tag_set()->clear_tag_category_name();
             return d;
         }},
        {"a guid list without a tag", [] {
             Diff d = TagDiff(Diff::ADD_TAGS, 1, 1);
             d.mutable_cat_tag_set()->mutable_tagged_guid_list(0)->clear_tag();
             return d;
         }},
        {"a node id in the other byte order", [] {
             Diff d = TagDiff(Diff::ADD_TAGS, 1, 1);
             d.mutable_cat_tag_set()->mutable_tagged_guid_list(0)->mutable_guid_list(0)->set_byte_order(
                 q4pb::Guid::Windows);
             return d;
         }},
        {"a new scene with a child", [] {
             Diff d = NewSceneDiff(1);
             q4pb::SceneGraphNode* root = d.mutable_scene()->mutable_root_node();
             *root->add_children() = *root;
             return d;
         }},
        {"a new scene with meshes", [] {
             Diff d = NewSceneDiff(1);
             GuidHelper::ToProto(Id(7), d.mutable_scene()->add_mesh_repository()->mutable_guid());
             return d;
         }},
        {"a new scene with a tag set of a guid as text", [] {
             // The guid lies four messages deep, so the new scene reader has to look into each tag
             // set before it takes the diff and cannot find out later.
             Diff d = NewSceneDiff(1);
             q4pb::Guid* guid = d.mutable_scene()->mutable_root_node()->mutable_scene_graph_root_data()
                                    ->mutable_category_tag_sets(0)->mutable_tagged_guid_list(0)->mutable_guid_list(0);
             guid->Clear();
             guid->set_storage_type(q4pb::Guid::STRING);
             guid->set_guid_str(Id(1).toString().toStdString());
             return d;
         }},
        {"an added node of another kind", [] {
             Diff d = NodeDiff(false);
             d.mutable_node()->set_node_type(q4pb::SceneGraphNode::CURVE_NODE);
             return d;
         }},
        {"an added node with a child", [] {
             Diff d = NodeDiff(false);
             *d.mutable_node()->add_children() = d.node();
             return d;
         }},
        {"an added node without a name", [] {
             Diff d = NodeDiff(false);
             d.mutable_node()->clear_name();
             return d;
         }},
        {"an added node without an element id", [] {
             Diff d = NodeDiff(false);
             d.mutable_node()->clear_element_id();
             return d;
         }},
        {"an added node without its guid", [] {
             Diff d = NodeDiff(false);
             d.mutable_node()->clear_guid();
             return d;
         }},
        {"an added node of no parent", [] {
             Diff d = NodeDiff(false);
             d.clear_affected_guid();
             return d;
         }},
        {"an added node with a matrix entry missing", [] {
             // A transform is taken with all its entries or not at all.
             Diff d = NodeDiff(true);
             d.mutable_node()->mutable_transform()->clear_m44();
             return d;
         }},
        {"an added node with wall information", [] {
             Diff d = NodeDiff(false);
             d.mutable_node()->mutable_physical_type_info()->set_sub_type(q4pb::PhysicalTypeInfo::WALL_INFO);
             return d;
         }},
        {"an added node with a guid", [] {
             Diff d = NodeDiff(false);
             GuidHelper::ToProto(Id(4), d.mutable_guid());
             return d;
         }},
        {"a tag diff of another type", [] {
             // The content is that of a tag diff, so the type alone has to make the reader refuse.
             Diff d = TagDiff(Diff::ADD_TAGS, 1, 1);
             d.set_diff_type(Diff::UPDATE_NODE);
             return d;
         }},
    };
    for (const Case& c : refused) {
        // The partial form writes the message without asking for required fields, as several cases
        // clear fields on purpose.
        const std::string bytes = c.make().SerializePartialAsString();
        EXPECT_FALSE(ExpectReadAsParsed(bytes, c.what)) << c.what << ": " << Hex(bytes);
    }
    // The added property with the value "60 min". Its first two bytes are the diff type, and the
    // 24 after them the affected guid's field, which one case below repeats.
    const std::string plain = samples.front();
    // A node's physical type the schema does not declare, and its transform
    // with entries out of field order: the parse reads them otherwise.
    std::string undeclared = NodeDiff(false, 7).SerializeAsString();
    // 0x38 is the tag of field 7 as a varint (7 * 8 + 0), followed by the value 7 that NodeDiff
    // was given.
    const size_t type = undeclared.find(std::string("\x38\x07", 2));
    std::string swapped = NodeDiff(true).SerializeAsString();
    // 0x09 is the tag of field 1 with eight fixed bytes (1 * 8 + 1), the matrix's first entry. The
    // search takes the first such byte, so nothing written before the transform may contain it.
    const size_t matrix = swapped.find('\x09');
    ASSERT_NE(type, std::string::npos);
    ASSERT_NE(matrix, std::string::npos);
    // Turns the physical type 7 into 19 without changing any length, so the enclosing messages
    // stay well formed.
    undeclared[type + 1] = '\x13';
    // An entry is nine bytes long, one for the tag and eight for the double. Swapping the first
    // two puts field 2 before field 1.
    std::swap_ranges(swapped.begin() + long(matrix), swapped.begin() + long(matrix) + 9,
                     swapped.begin() + long(matrix) + 9);
    // The three bytes added in the first case are a varint field of number 20: 0xa0 0x01 is the
    // tag 160 = 20 * 8 + 0, and 0x05 its value. The empty input is refused too, although an empty
    // message is valid protobuf.
    const std::pair<const char*, std::string> refusedBytes[] = {
        {"a field the schema does not name", plain + std::string("\xa0\x01\x05", 3)},
        {"the affected guid twice", plain + plain.substr(2, 24)},
        {"cut short", plain.substr(0, plain.size() - 3)},
        {"empty", std::string()},
        {"an undeclared physical type", undeclared},
        {"matrix entries out of order", swapped},
    };
    for (const auto& c : refusedBytes)
        EXPECT_FALSE(ExpectReadAsParsed(c.second, c.first)) << c.first << ": " << Hex(c.second);

    // Changed bytes: whatever is read in place parses, and holds what was
    // read.
    std::mt19937 random(20261217);
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        // The generator's seed is fixed, so a failing round comes back with the same changes in
        // the next run.
        const std::string bytes = ExportTest::Mutated(samples[random() % samples.size()], random);
        if (ExpectReadAsParsed(bytes, "round " + std::to_string(round)))
            ++read;
    }
    // Without this lower bound the rounds would also pass if the readers refused all changed bytes
    // and nothing were compared.
    EXPECT_GT(read, 100);

    // Node diffs with one byte changed, many of them still in the layout
    // read in place (a changed id, text or transform entry).
    const std::string nodes[] = {NodeDiff(true).SerializeAsString(), NodeDiff(false, 3002).SerializeAsString()};
    int nodesRead = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = nodes[random() % 2];
        // One byte is replaced and none is added or removed, so lengths stay right unless the byte
        // hit is itself a length or a tag.
        bytes[random() % bytes.size()] = char(random());
        if (ExpectReadAsParsed(bytes, "node round " + std::to_string(round)))
            ++nodesRead;
    }
    // More than one round in ten has to be read in place.
    EXPECT_GT(nodesRead, 200);
}

namespace {

// The wire form of a length-delimited field, its length written with
// `extra` more bytes than it needs.
std::string LengthField(int number, const std::string& bytes, int extra = 0)
{
    // The tag is written as a single byte, which holds for field numbers up to 15.
    std::string out(1, char(number << 3 | 2));
    uint64_t length = bytes.size();
    // Seven bits go out at a time, lowest first, with the top bit saying that more follow. A
    // length of 130 gives 82 01; with one extra byte it gives 82 81 00, the same number written
    // longer.
    for (; length >= 0x80 || extra > 0; length >>= 7) {
        out.push_back(char(length & 0x7F | 0x80));
        // The extra bytes are counted only once the rest of the length fits in one byte; before
        // that the continuation bytes are needed anyway.
        if (length < 0x80)
            --extra;
    }
    out.push_back(char(length));
    return out + bytes;
}

}  // namespace

// Keeps the content simple and varies how numbers and lengths are written. Forms the exporter can
// write must be taken; padded lengths and wrong tags must be refused, or at least read as the
// parse reads them.
TEST(PlainStoredDiff, ReadsEveryLengthAndVarintFormAsTheParseDoes)
{
    using Diff = q4pb::SceneGraphDiff;
    // Texts whose lengths cross the varint steps of every enclosing
    // length, with ASCII and longer characters; timestamps whose parts take
    // one to ten bytes.
    std::vector<std::string> taken;
    // The values around 127 matter more than once: a text of 125 bytes with its tag and length
    // makes a field message of 127 bytes, one of 126 makes 128, whose length needs a second byte.
    // From 16384 on a length takes three.
    for (int length : {0, 1, 2, 100, 101, 125, 126, 127, 128, 129, 255, 256, 16250, 16383, 16384, 20000}) {
        const QString ascii(length, QLatin1Char('a' + length % 26));
        // In UTF-8 the first character takes two bytes and the second three, so an odd length adds
        // one longer character: 101 gives 50 * 2 + 3 = 103 bytes.
        const QString wide = QString(length / 2, QChar(0x00e9)) + QString(length % 2, QChar(0x20ac));
        for (const QString& value : {ascii, wide}) {
            Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, value);
            taken.push_back(d.SerializeAsString());
            // The long text now goes to the record's constructor and not to its value, so another
            // text of the record crosses the same steps.
            BasicObjectProperty record(Id(1), Id(2), value, value.left(3));
            record.ToProto(d.mutable_record());
            taken.push_back(d.SerializeAsString());
        }
    }
    // Seven bits to a byte: 127 takes one byte, 128 two, 16384 three and 2097152 four. Negative
    // numbers are extended to 64 bits and take ten.
    const int32_t parts[] = {0, 1, 127, 128, 2026, 16383, 16384, 2097152, -1, INT32_MAX, INT32_MIN};
    for (int32_t part : parts) {
        Diff d = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
        q4pb::Field* created = d.mutable_record()->mutable_field(BasicObjectProperty::FMD_CREATED_ON.index());
        created->mutable_value_timestamp()->set_year(part);
        created->mutable_value_timestamp()->set_millisecond(part);
        taken.push_back(d.SerializeAsString());
    }
    // One id takes 24 bytes in a list. With five, the list tagged "New" has 5 + 120 = 125 bytes
    // and the one tagged "Existing" 10 + 120 = 130, so their lengths fall on both sides of 128;
    // 700 ids need a length of three bytes.
    for (int guids : {0, 1, 5, 6, 700})
        taken.push_back(TagDiff(Diff::ADD_TAGS, 2, guids).SerializeAsString());
    for (size_t k = 0; k < taken.size(); ++k)
        EXPECT_TRUE(ExpectReadAsParsed(taken[k], "sample " + std::to_string(k))) << "sample " << k;

    // A length written longer than it needs is not the exporter's form:
    // the parse reads it, whichever field it is.
    std::string guid(GuidHelper::kWireSize, '\0');
    // ToWire writes into the string's own buffer, which is why the string was made with the full
    // wire size first.
    GuidHelper::ToWire(Id(4), reinterpret_cast<unsigned char*>(&guid[0]));
    // Longer than 127, so that one of the four lengths already needs two bytes before any is
    // added.
    const std::string tag(130, 't');
    for (int at = 0; at < 4; ++at) {
        for (int extra : {0, 1, 2}) {
            // Pads just one of the four lengths in a run: 0 is the tag's, 1 the guid's, 2 the
            // list's and 3 the set's. The others stay minimal, so a refusal can be laid to that
            // one.
            auto length = [&](int k) { return k == at ? extra : 0; };
            const std::string list = LengthField(1, tag, length(0)) + LengthField(2, guid, length(1));
            const std::string set = LengthField(1, "Status") + LengthField(2, list, length(2));
            // Put together by hand, since the protobuf library writes lengths in their shortest
            // form only: the diff type in field 1, then the tag set in field 9.
            const std::string bytes = std::string("\x08", 1) + char(Diff::ADD_TAGS) + LengthField(9, set, length(3));
            const std::string where = "length " + std::to_string(at) + " with " + std::to_string(extra) + " more bytes";
            EXPECT_EQ(ExpectReadAsParsed(bytes, where), extra == 0) << where << ": " << Hex(bytes);
            q4pb::SceneGraphDiff parsed;
            // The padded bytes are still valid protobuf, so leaving them to the parse loses
            // nothing.
            EXPECT_TRUE(ProtoParse::FromArray(parsed, bytes.data(), bytes.size())) << where;
        }
    }

    // A timestamp's part under a tag of another field number or wire type
    // (number 0 does not parse).
    Diff stamped = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QStringLiteral("x"));
    q4pb::DateTime* when = stamped.mutable_record()
                               ->mutable_field(BasicObjectProperty::FMD_CREATED_ON.index())
                               ->mutable_value_timestamp();
    // Drops the parts the record came with, so that the timestamp consists of the three set below
    // and the byte pattern searched for is fixed.
    when->Clear();
    when->set_year(2026);
    when->set_month(5);
    when->set_day(7);
    const std::string plainStamp = stamped.SerializeAsString();
    // The year is 08 ea 0f, as 2026 = 15 * 128 + 106, and the month 10 05. The month's tag is
    // therefore the fourth byte of the match, at month + 3.
    const size_t month = plainStamp.find(std::string("\x08\xea\x0f\x10\x05", 5));
    ASSERT_NE(month, std::string::npos);
    // A tag is the field number times eight plus the wire type: 0x00 and 0x05 have number 0, 0x11
    // and 0x12 keep number 2 with another wire type, 0x40 is number 8, and 0x38 and 0x3a are
    // number 7 as a varint and as a length-delimited field.
    for (char changed : {'\x00', '\x05', '\x11', '\x12', '\x40', '\x38', '\x3a'}) {
        std::string bytes = plainStamp;
        bytes[month + 3] = changed;
        const std::string where = "a timestamp part tagged " + Hex(std::string(1, changed));
        const bool read = ExpectReadAsParsed(bytes, where);
        // Only number 7 as a varint is taken. It now stands before the day's field 3, so the parts
        // of a timestamp need not come in field order.
        EXPECT_EQ(read, changed == '\x38') << where;
    }

    // A record field of one part whose tag is the text's number with another
    // wire type: its first two bytes look like a tag and length, but the
    // parse reads varints and no text.
    const std::string value("(\x01(\x01", 4);
    // The text's four characters are the bytes 28 01 28 01, which read as two varint fields of
    // number 5 once the text's own tag no longer covers them.
    const std::string texted = PropertyDiff(Diff::ADD_OBJECT_PROPERTY, QString::fromLatin1(value.data(), 4))
                                   .SerializeAsString();
    const size_t valueAt = texted.find("\x2a\x04" + value);
    ASSERT_NE(valueAt, std::string::npos);
    for (char wireType : {'\x00', '\x02'}) {
        std::string bytes = texted;
        // Wire type 0 makes the bytes 28 04 28 01 28 01, three varints and no text. Wire type 2
        // puts back 0x2a, the byte that was there, and serves as the check that the unchanged
        // bytes are taken.
        bytes[valueAt] = char(5 << 3 | wireType);
        const std::string where = "a one-part field tagged " + Hex(std::string(1, bytes[valueAt]));
        EXPECT_EQ(ExpectReadAsParsed(bytes, where), wireType == '\x02') << where;
    }

    // Changed bytes of all of them.
    std::mt19937 random(20261218);
    int read = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string& sample = taken[random() % taken.size()];
        // The round is used up without a test, so fewer than 4000 samples are really changed and
        // read.
        if (sample.size() > 4096)
            continue;
        if (ExpectReadAsParsed(ExportTest::Mutated(sample, random), "round " + std::to_string(round)))
            ++read;
    }
    // Counts only the rounds that were not skipped, and shows that enough changed samples were
    // still taken and compared.
    EXPECT_GT(read, 100);
}
