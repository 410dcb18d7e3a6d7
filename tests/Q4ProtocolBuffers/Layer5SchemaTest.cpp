// Layer 5 of the schema: scene-graph nodes, scene graphs and their diffs,
// geometry and scene-graph channel messages, look, master-preset and
// scene-graph project diffs, look libraries, clash configuration, issue
// trees and collaboration status.

#include "ProtoParse.h"
#include "SchemaTestSupport.h"
#include "support/Hex.h"

#include "ClashDetectorConfig.pb.h"
#include "ClashDetectorIssueTreeNode.pb.h"
#include "ClashTest.pb.h"
#include "LookLibrary.pb.h"
#include "MasterPreset.pb.h"
#include "Msg_CollaborationStatus.pb.h"
#include "Msg_Geometry.pb.h"
#include "Msg_MaterialCatalog.pb.h"
#include "Msg_SceneGraph.pb.h"
#include "ProjectDiff_Look.pb.h"
#include "ProjectDiff_MasterPreset.pb.h"
#include "ProjectDiff_SceneGraph.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"

#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using google::protobuf::util::MessageDifferencer;
using SchemaTest::Id;
using SchemaTest::IdHex;
using SchemaTest::kOptions;
using TestHex::Bytes;
using TestHex::Dump;

// ---------------------------------------------------------------------------
// Files, imports and message order

TEST(Layer5Files, AreRegisteredWithTheirImportsAndMessagesInDeclaredOrder)
{
    // A row gives a file name, its imports and its top-level messages, the lists in declared order
    // rather than sorted. kOptions therefore stands wherever the file declares it: fifth of seven
    // imports in SceneGraph.proto, first in ClashDetectorConfig.proto. A new import or message has
    // to be entered at its declared position.
    const std::vector<SchemaTest::FileLayout> layouts = {
        {"SceneGraphNode.proto",
         {"Matrix.proto", "MeshData.proto", "SceneGraphRootData.proto", "Guid.proto", "Vector3.proto", kOptions},
         {"SceneGraphNode", "PhysicalTypeInfo", "WallInfo", "StairsInfo", "CurveData", "LinkInfo",
          "SceneInstanceData"}},
        {"SceneGraph.proto",
         {"Guid.proto", "MeshData.proto", "SceneGraphNode.proto", "DateTime.proto", kOptions,
          "CategoryTagSet.proto", "Record.proto"},
         {"SceneGraph", "SceneGraphInfo", "SceneGraphLink", "NodeStructure", "SceneGraphNodes_Snapshot",
          "ObjectProperty", "ObjectProperties", "ObjectProperties_Snapshot"}},
        {"SceneGraphDiff.proto",
         {"Guid.proto", "MeshData.proto", "SceneGraphNode.proto", "SceneGraph.proto", "CategoryTagSet.proto",
          "TaggedGuidList.proto", "Record.proto", "Stream.proto", kOptions},
         {"SceneGraphDiff"}},
        {"SceneGraphDiffList.proto", {"SceneGraphDiff.proto", "Guid.proto", kOptions}, {"SceneGraphDiffList"}},
        {"Msg_Geometry.proto",
         {"Guid.proto", "SceneGraphNode.proto", "SceneGraphDiff.proto", "MeshData.proto", "Vector3.proto",
          "TaggedGuidList.proto", kOptions},
         {"Msg_Geometry", "GetSceneGraphRequest", "GetSceneGraphResponse", "GetMeshDataRequest",
          "GetMeshDataResponse", "StreamSceneGraphRequest", "StreamSceneGraphResponse", "StreamPayloadRequest",
          "StreamPayloadResponse", "CancelStream", "SceneGraphNodeFilter", "Extent"}},
        {"Msg_SceneGraph.proto",
         {"Guid.proto", "SceneGraph.proto", "ProjectSGLinkSet.proto", "ProxyMapItem.proto", kOptions},
         {"Msg_SceneGraph"}},
        {"ProjectDiff_Look.proto",
         {"Guid.proto", "TaggedGuidList.proto", "DrawingAttributes.proto", "Look.proto", kOptions},
         {"ProjectDiff_Look", "PD_AddStyleSet", "PD_RemoveStyleSet", "PD_SetDefaultStyle", "PD_RenameStyleSet",
          "PD_AssignObjectsStyle", "PD_AssignTagStyle", "PD_RemoveObjectsStyle", "PD_RemoveTagStyle",
          "PD_AddStyle", "PD_UpdateStyle", "PD_RemoveStyle", "PD_SetTransparencyLayersForStyleSet",
          "PD_SetTagPrecedenceForStyleSet", "UndoLookInfo", "LookSnapshot", "StyleSetGroup",
          "PD_AddStyleSetGroup", "PD_RemoveStyleSetGroup", "PD_MoveStyleSet", "PD_MoveStyleSetGroup"}},
        {"MasterPreset.proto",
         {"Guid.proto", "CameraSettings.proto", "ProjectSGLinkOverrideSet.proto", "Workspace.proto", kOptions,
          "ClashDetectorConfig.proto", "TaggedGuidList.proto", "Sections.proto", "ArchiveConfig.proto"},
         {"PresetSettings", "MeasureConfig", "MasterPreset"}},
        {"ProjectDiff_MasterPreset.proto", {"MasterPreset.proto", "Guid.proto", kOptions},
         {"ProjectDiff_MasterPreset", "MasterPresetSnapshot", "MasterPresetGroup"}},
        {"ProjectDiff_SceneGraph.proto",
         {"Guid.proto", "Matrix.proto", "Vector3.proto", "ProjectSGLinkSet.proto", "SceneGraphNode.proto",
          kOptions},
         {"ProjectDiff_SceneGraph", "PD_SetObjectTransform", "PD_DeleteObjects", "PD_CreateNormals",
          "SceneGraph_Snapshot"}},
        {"LookLibrary.proto",
         {"Guid.proto", "RealtimeLook.proto", "DrawingAttributes.proto", "PhotorealLook.proto",
          "MaterialCatalogNode.proto", "AccessScope.proto", "Look.proto", kOptions},
         {"LookLibrary"}},
        {"Msg_MaterialCatalog.proto", {"LookLibrary.proto", kOptions}, {"Msg_MaterialCatalog"}},
        {"ClashTest.proto", {"Guid.proto", kOptions, "Vector3.proto", "ClashDetectorRule.proto"}, {"ClashTest"}},
        {"ClashDetectorConfig.proto",
         {kOptions, "ClashTest.proto", "ClashDetectorRule.proto", "NodeFilter.proto"},
         {"ClashDetectorConfig"}},
        {"ClashDetectorIssueTreeNode.proto",
         {kOptions, "Guid.proto", "Clash.proto", "CameraSettings.proto", "MasterPreset.proto",
          "ClashDetectorRuleSetTreeNode.proto", "ClashDetectorRule.proto"},
         {"ClashDetectorIssueTreeNode", "IssueTreeNode", "IssueTreeNode_Snapshot"}},
        {"Msg_CollaborationStatus.proto",
         {"Guid.proto", "Clash.proto", "ClashDetectorRule.proto", "Look.proto", "VisibilityState.proto",
          kOptions},
         {"Msg_CollaborationStatus"}},
    };
    for (const auto& layout : layouts)
        SchemaTest::ExpectLayout(layout);
}

// The layout table covers top-level messages, so types declared inside a message are pinned here
// by name and order.
TEST(Layer5Files, NestedTypesStandInDeclaredOrder)
{
    using SchemaTest::Names;
    using SchemaTest::NestedEnumNames;
    using SchemaTest::NestedMessageNames;
    EXPECT_EQ(NestedEnumNames(q4pb::SceneGraphNode::descriptor()), (Names{"NodeType", "PhysicalType"}));
    EXPECT_EQ(NestedEnumNames(q4pb::SceneGraphNodeFilter::descriptor()), (Names{"ExtentPolicy", "TagPolicy"}));
    EXPECT_EQ(NestedEnumNames(q4pb::ClashDetectorIssueTreeNode::descriptor()), (Names{"IssueTreeNodeType", "Status"}));
    EXPECT_EQ(NestedMessageNames(q4pb::PD_SetObjectTransform::descriptor()), (Names{"ObjectTransform", "Undo"}));
    EXPECT_EQ(NestedMessageNames(q4pb::PD_DeleteObjects::descriptor()), (Names{"Undo"}));
    EXPECT_EQ(NestedMessageNames(q4pb::PD_CreateNormals::descriptor()), (Names{"NormalSet", "NormalList"}));
    // The C++ class joins the outer and inner names with an underscore, while the descriptor's
    // full name uses dots. The check ties the two spellings to the same nested message.
    EXPECT_EQ(q4pb::PD_CreateNormals_NormalSet::descriptor()->full_name(), "q4pb.PD_CreateNormals.NormalSet");
    // Only the look envelope nests anything in its file.
    for (int i = 1; i < q4pb::ProjectDiff_Look::descriptor()->file()->message_type_count(); ++i) {
        // Index 0 is skipped because it is ProjectDiff_Look itself, the first message of its file,
        // which holds the diff-type enum. The loop covers the messages after it.
        const auto* message = q4pb::ProjectDiff_Look::descriptor()->file()->message_type(i);
        // Counts cannot be negative, so a sum of 0 proves that there are neither nested messages
        // nor nested enums.
        EXPECT_EQ(message->nested_type_count() + message->enum_type_count(), 0) << message->name();
    }
}

// Declaration order and wire order are separate matters: descriptors list fields as declared,
// while the serializer writes them by number. These lists pin the declared side; the byte
// comparisons in later tests pin the wire side.
TEST(Layer5Files, FieldsOutOfNumberOrderKeepTheirDeclaredPlace)
{
    using Fields = std::vector<std::string>;
    // physical_type_info has number 100 but is declared between 7 and 8. On the wire it comes
    // after link_info, which is field 13.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::SceneGraphNode::descriptor()),
              (Fields{"1:version", "2:node_type", "3:guid", "4:name", "5:element_id", "6:revit_unique_id",
                      "7:physical_type", "100:physical_type_info", "8:transform", "9:children",
                      "10:scene_graph_root_data", "11:mesh_data_guid", "12:curve_data", "13:link_info"}));
    // Fields 5 and 9 are declared after 11, yet they are written in number order, as the
    // issue-tree byte test shows for issue_state and status.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::ClashDetectorIssueTreeNode::descriptor()),
              (Fields{"1:id", "2:type", "3:name", "4:parent", "6:clash", "7:camera_settings", "8:spiid",
                      "10:view", "11:status", "5:issue_state", "9:markup_attachment_record_id"}));
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::SceneGraphDiff::descriptor()),
              (Fields{"1:diff_type", "2:affected_guid", "3:guid", "4:node", "5:mesh_data", "6:scene",
                      "7:selection", "8:record", "9:cat_tag_set", "100:stream_diff"}));
    // The gaps in the numbering are part of what is pinned: 19 and 21 to 24 are not declared, and
    // the numbers then jump to 100 and 200.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::MasterPreset::descriptor()),
              (Fields{"1:id", "2:name", "3:material_set_id", "4:proxy_set_id", "5:visibility_set_id",
                      "6:render_tab_id", "7:selected_tab_index", "8:sequence_id", "9:sequence_progress",
                      "10:active_proxy_set_id", "11:camera_settings", "12:workspace", "13:selected_object_id",
                      "14:capture_selection", "15:clash_detector_config", "16:section_box", "17:archive_config",
                      "18:measure_config", "20:project_sg_link_override_set", "25:tag_selection",
                      "100:category", "101:description", "102:settings", "200:integration_type",
                      "201:integration_callback"}));
    // After the kind in field 1 the numbers start at 10, and 15 and 22 to 30 are not declared.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::ProjectDiff_MasterPreset::descriptor()),
              (Fields{"1:master_preset_diff_type", "10:master_presets", "11:master_presets_to_remove",
                      "12:group_item_name", "13:new_group_item_name", "14:target_group_item_name",
                      "16:from_group_item_name", "17:to_group_item_name", "18:render_id", "19:new_render_name",
                      "20:target_render_name", "21:remove_group_snapshot", "31:project_id"}));
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::IssueTreeNode_Snapshot::descriptor()),
              (Fields{"1:node_DEPRECATED", "2:child_DEPRECATED", "3:parent_id", "4:node"}));
}

// ---------------------------------------------------------------------------
// Scene-graph nodes

// A node with the six required fields, and their encoding.
q4pb::SceneGraphNode Node(q4pb::SceneGraphNode::NodeType type, unsigned char seed, const std::string& name)
{
    // The values are chosen so that presence matters more than content: proto2 counts a required
    // field as set once its setter has run, even with -1 or an empty string. Callers that want
    // real values overwrite them afterwards, as the wall node of the diff-list test does.
    q4pb::SceneGraphNode node;
    node.set_version(1);
    node.set_node_type(type);
    *node.mutable_guid() = Id(seed);
    node.set_name(name);
    // -1 is the costly case on the wire: it takes the ten bytes of kMinusOne instead of one.
    node.set_element_id(-1);
    // Setting the empty string still writes the field, as 32 00. Without this call the field would
    // be absent and the node would not parse.
    node.set_revit_unique_id("");
    return node;
}

// A negative integer is sign-extended to 64 bits before varint encoding. At seven bits a byte that
// gives nine bytes of ff and a last byte 01 for the remaining bit.
const std::string kMinusOne = "ff ff ff ff ff ff ff ff ff 01";

// Compares the full encoding byte by byte, so a changed number, type or order of the fields used
// here shows up even where a round trip would still succeed.
TEST(SceneGraphNodeSchema, PhysicalTypeInfoIsWrittenAfterLinkInfoWithATwoByteKey)
{
    q4pb::SceneGraphNode node = Node(q4pb::SceneGraphNode::LINK_NODE, 0x11, "n");
    node.mutable_physical_type_info()->set_sub_type(q4pb::PhysicalTypeInfo::STAIRS_INFO);
    *node.mutable_link_info()->mutable_scene_id() = Id(0x22);
    *node.mutable_link_info()->mutable_version_id() = Id(0x33);

    // Link info is 6a 30: field 13 with 48 bytes, two identifiers of 22 bytes, each behind a
    // two-byte header. Field 100 has the key 100 * 8 + 2 = 802, which as a varint is a2 06. Its
    // two bytes of content, 08 02, are sub_type STAIRS_INFO.
    const std::string expected = "08 01 10 04 1a 16 " + IdHex(0x11) + " 22 01 6e 28 " + kMinusOne +
                                 " 32 00 6a 30 0a 16 " + IdHex(0x22) + " 12 16 " + IdHex(0x33) +
                                 " a2 06 02 08 02";
    const std::string bytes = node.SerializeAsString();
    EXPECT_EQ(Dump(bytes), Dump(Bytes(expected)));

    q4pb::SceneGraphNode parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    // Equal bytes do not show that the reader puts the values back in the right fields, so the
    // parsed message is compared with the source as well.
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, node));
    EXPECT_EQ(parsed.physical_type_info().sub_type(), q4pb::PhysicalTypeInfo::STAIRS_INFO);
    EXPECT_EQ(parsed.element_id(), -1);
}

// An unset proto2 enum reads its declared default or, if there is none, the first value listed.
// has_default_value tells the two apart, which the value read cannot do.
TEST(SceneGraphNodeSchema, OptionalEnumsReadTheirDeclaredDefaults)
{
    const q4pb::SceneGraphNode node;
    EXPECT_FALSE(node.has_physical_type());
    EXPECT_EQ(node.physical_type(), q4pb::SceneGraphNode::UNKNOWN);
    // 999 is far from the first value, NotApplicable=1, so the number itself shows that a default
    // is declared in the schema.
    EXPECT_EQ(static_cast<int>(node.physical_type()), 999);
    EXPECT_TRUE(q4pb::SceneGraphNode::descriptor()->FindFieldByName("physical_type")->has_default_value());

    const q4pb::PhysicalTypeInfo info;
    // WALL_INFO is the first value of SubType, so it is also what an unset field reads when no
    // default is declared. A caller has to test has_sub_type() to tell a wall from a missing
    // value.
    EXPECT_EQ(info.sub_type(), q4pb::PhysicalTypeInfo::WALL_INFO);

    const q4pb::WallInfo wall;
    // 9999 is the last StructuralUsage value, not the first, so it can come only from a declared
    // default.
    EXPECT_EQ(static_cast<int>(wall.structural_usage()), 9999);
    EXPECT_FALSE(wall.is_curtain_wall());
    EXPECT_TRUE(q4pb::WallInfo::descriptor()->FindFieldByName("is_curtain_wall")->has_default_value());
}

// Names and numbers are compared together. Renumbering a value would change the meaning of stored
// data, and dropping one would turn stored numbers into unknown fields.
TEST(SceneGraphNodeSchema, PhysicalTypesAreSparseAndInDeclaredOrder)
{
    EXPECT_EQ(SchemaTest::EnumValues(q4pb::SceneGraphNode_PhysicalType_descriptor()),
              (std::vector<std::string>{
                  "NotApplicable=1", "Foundation=2", "StructuralFraming=3", "Column_Structural=4",
                  "Column_NonStructural=5", "Wall=6", "Floor_Structural=7", "Floor_Finish=8", "Ceiling=9",
                  "Window=10", "Door=11", "Furniture=12", "LightingFixture=13", "Mechanical=14",
                  "Electrical=15", "PlumbingFixture=16", "Roof=17", "Rebar=18", "Stairs=100", "Railings=101",
                  "CurtainWall_Panel=200", "CurtainWall_Mullion=201", "Ducting=300", "Piping=400",
                  "Sprinkler=401", "Planting=800", "Mass=998", "UNKNOWN=999", "Group_Level=1000",
                  "Group_Room=1001", "Topography=1002", "Specialty_Equipment=1003", "ClashVisualization=2000",
                  "Locator=2001", "RoomVolume=3000", "ZoneVolume=3001", "GridLine=3002"}));
    EXPECT_EQ(SchemaTest::EnumValues(q4pb::WallInfo_StructuralUsage_descriptor()),
              (std::vector<std::string>{"NON_BEARING=1", "BEARING=2", "SHEAR=3", "COMBINED=4", "UNKNOWN=9999"}));
    // The name UNKNOWN carries different numbers in different enums: 9999 here and in
    // StructuralUsage, but 999 in PhysicalType. The numbers cannot be exchanged between them.
    EXPECT_EQ(SchemaTest::EnumValues(q4pb::PhysicalTypeInfo_SubType_descriptor()),
              (std::vector<std::string>{"WALL_INFO=1", "STAIRS_INFO=2", "UNKNOWN=9999"}));
}

TEST(SceneGraphNodeSchema, RequiredFieldsAndUndeclaredEnumNumbers)
{
    // A complete node except for revit_unique_id, field 6. Cases that are to get past that check
    // append 32 00, so what remains to fail them is the defect they name.
    const std::string base = "08 01 10 02 1a 16 " + IdHex(0x11) + " 22 01 6e 28 " + kMinusOne;
    struct Case {
        const char* what;
        std::string hex;
        bool parses;
    };
    // Completeness is checked through all submessages. An empty but present guid (1a 00) or
    // physical type info (a2 06 00) fails the whole node, while an empty curve (62 00) passes
    // because it requires nothing. Node type 9 is set aside as an unknown field, which leaves the
    // required node_type unset. Link info of 0x18 = 24 bytes holds one identifier where two are
    // required.
    const std::vector<Case> cases = {
        {"element id -1 and empty unique id", base + " 32 00", true},
        {"no revit_unique_id", base, false},
        {"no element_id", "08 01 10 02 1a 16 " + IdHex(0x11) + " 22 01 6e 32 00", false},
        {"node_type 9 is no node type", "08 01 10 09 1a 16 " + IdHex(0x11) + " 22 01 6e 28 " + kMinusOne + " 32 00",
         false},
        {"guid without storage type", "08 01 10 02 1a 00 22 01 6e 28 " + kMinusOne + " 32 00", false},
        {"link info without version_id", base + " 32 00 6a 18 0a 16 " + IdHex(0x22), false},
        {"physical type info without sub_type", base + " 32 00 a2 06 00", false},
        {"curve data without points", base + " 32 00 62 00", true},
    };
    for (const auto& c : cases) {
        // A new message for each case keeps the fields of one case from completing the next.
        q4pb::SceneGraphNode parsed;
        EXPECT_EQ(ProtoParse::FromString(parsed, Bytes(c.hex)), c.parses) << c.what;
    }

    // An undeclared physical type stays among the unknown fields; the field
    // reads its default and the number is written back.
    q4pb::SceneGraphNode parsed;
    // 38 is the key of field 7 as a varint, and 88 27 decodes to 8 + 39 * 128 = 5000, beyond the
    // last physical type, 3002. The field stands at the end on purpose: unknown fields are written
    // after the known ones, so the comparison of whole byte strings can hold.
    const std::string withUnknown = Bytes(base + " 32 00 38 88 27");
    ASSERT_TRUE(ProtoParse::FromString(parsed, withUnknown));
    EXPECT_FALSE(parsed.has_physical_type());
    EXPECT_EQ(parsed.physical_type(), q4pb::SceneGraphNode::UNKNOWN);
    EXPECT_EQ(Dump(parsed.SerializeAsString()), Dump(withUnknown));
}

TEST(SceneGraphNodeSchema, CurveNodeWithoutPointsWritesAnEmptyCurve)
{
    q4pb::SceneGraphNode node = Node(q4pb::SceneGraphNode::CURVE_NODE, 0x11, "c");
    // Calling the mutable accessor is enough to make the submessage present. Nothing needs to be
    // stored in it.
    node.mutable_curve_data();
    const std::string bytes = node.SerializeAsString();
    // Key 62 is field 12 with a length, and 00 is that length. The curve ends the message because
    // no field with a higher number is set on this node.
    EXPECT_EQ(Dump(bytes.substr(bytes.size() - 2)), "62 00");
}

// ---------------------------------------------------------------------------
// Scene graphs, information records and snapshots

TEST(SceneGraphSchema, InformationRecordOfAnExportKeepsItsZerosOnTheWire)
{
    // All the counters are set explicitly, zeros included. In proto2 a field that was set is
    // written even when its value equals the default, so a record that sets a zero differs in
    // bytes from one that leaves the field out.
    q4pb::SceneGraphInfo info;
    *info.mutable_id() = Id(0x01);
    *info.mutable_version() = Id(0x02);
    *info.mutable_previous_version() = Id(0x00);
    info.set_fingerprint(0);
    info.set_num_node_diff_lists(1);
    info.set_num_mesh_data_diff_lists(1);
    info.set_num_object_property_diff_lists(0);
    info.set_num_baked_node_diff_lists(0);
    info.set_num_baked_mesh_data_diff_lists(0);
    info.set_num_baked_object_property_diff_lists(0);
    info.set_is_proxy(false);
    info.set_guid_generation_mode(0);
    // The tail follows the field numbers: 20 00 is the fingerprint, 28 01 and 30 01 are the two
    // counters set to 1, 38 to 50 are the four zero counters, and 60 00 is is_proxy. Field 19 has
    // the key 19 * 8 = 152, which needs two bytes, 98 01, before its 00.
    const std::string expected = "0a 16 " + IdHex(0x01) + " 12 16 " + IdHex(0x02) + " 1a 16 " + IdHex(0x00) +
                                 " 20 00 28 01 30 01 38 00 40 00 48 00 50 00 60 00 98 01 00";
    EXPECT_EQ(Dump(info.SerializeAsString()), Dump(Bytes(expected)));

    q4pb::SceneGraphInfo parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, info.SerializeAsString()));
    // The identifier filled with zero bytes is a present value, not a missing one. The reader can
    // still tell it from an absent field through has_previous_version().
    EXPECT_TRUE(parsed.has_previous_version());
    EXPECT_TRUE(parsed.has_is_proxy());

    // previous_version is required even for a first version.
    q4pb::SceneGraphInfo noPrevious = info;
    noPrevious.clear_previous_version();
    // The partial encoding is used because ordinary serialization expects a complete message, and
    // here the required field has been removed deliberately.
    EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::Partial(noPrevious)));
}

// The counterpart of the record above: the bytes hold the three required identifiers and nothing
// else, and the getters still read zero and false. Code that needs to know whether a counter was
// written has to ask for presence, not for the value.
TEST(SceneGraphSchema, InformationRecordWithoutCountersReadsZero)
{
    q4pb::SceneGraphInfo info;
    ASSERT_TRUE(ProtoParse::FromString(
        info, Bytes("0a 16 " + IdHex(1) + " 12 16 " + IdHex(2) + " 1a 16 " + IdHex(0))));
    EXPECT_EQ(info.num_node_diff_lists() + info.num_mesh_data_diff_lists() + info.num_object_property_diff_lists() +
                  info.num_baked_node_diff_lists() + info.num_baked_mesh_data_diff_lists() +
                  info.num_baked_object_property_diff_lists(),
              0);
    EXPECT_FALSE(info.is_proxy());
    EXPECT_EQ(info.guid_generation_mode(), 0);
    EXPECT_EQ(info.scene_graph_link_size(), 0);
    for (const char* name : {"num_node_diff_lists", "num_baked_object_property_diff_lists", "is_proxy",
                             "guid_generation_mode"}) {
        EXPECT_TRUE(q4pb::SceneGraphInfo::descriptor()->FindFieldByName(name)->has_default_value()) << name;
    }
    // fingerprint also reads zero when absent, but from the type's implicit default and not from a
    // declared one. The distinction is part of the schema and is pinned here.
    EXPECT_FALSE(q4pb::SceneGraphInfo::descriptor()->FindFieldByName("fingerprint")->has_default_value());
}

TEST(SceneGraphSchema, RequiredFieldsOfGraphsLinksAndStructures)
{
    q4pb::SceneGraph graph;
    // An empty string is a well-formed message with no fields set, so it fails on the missing
    // required field and not on its syntax.
    EXPECT_FALSE(ProtoParse::FromString(graph, std::string())) << "root_node is required";
    *graph.mutable_root_node() = Node(q4pb::SceneGraphNode::ROOT_NODE, 0x0a, "root");
    // The argument is serialized into a temporary string before the call starts, so parsing back
    // into the same object does not disturb its own input.
    EXPECT_TRUE(ProtoParse::FromString(graph, graph.SerializeAsString()));
    EXPECT_EQ(graph.mesh_repository_size(), 0);
    // A child is a full SceneGraphNode with the same six required fields. With just a name it
    // makes the root incomplete, and through the root the graph.
    graph.mutable_root_node()->add_children()->set_name("child without the rest");
    EXPECT_FALSE(ProtoParse::FromString(graph, SchemaTest::Partial(graph)));

    q4pb::SceneGraphLink link;
    *link.mutable_id() = Id(1);
    *link.mutable_version() = Id(2);
    *link.mutable_linked_scene_graph_id() = Id(3);
    *link.mutable_linked_scene_graph_version() = Id(4);
    EXPECT_FALSE(link.IsInitialized()) << "link_order is required";
    // Order 0 is a real value: the setter marks the field present, and that is what completes the
    // link.
    link.set_link_order(0);
    EXPECT_TRUE(link.IsInitialized());

    q4pb::NodeStructure structure;
    *structure.mutable_id() = Id(1);
    // An added element exists at once, even though it is empty, so the structure stays incomplete
    // until the child has its id.
    structure.add_child();
    EXPECT_FALSE(structure.IsInitialized()) << "a child needs its id";
    *structure.mutable_child(0)->mutable_id() = Id(2);
    EXPECT_TRUE(structure.IsInitialized());
}

TEST(SceneGraphSchema, ObjectPropertySnapshotsRoundTrip)
{
    q4pb::ObjectProperties_Snapshot empty;
    // Nothing in this message is required, so its encoding may be zero bytes long. A reader has to
    // accept empty data as a valid snapshot.
    EXPECT_EQ(empty.SerializeAsString(), std::string()) << "a version without properties";

    // The two forms of content are put in separate messages, the shared lists in one and the
    // per-object entries in the other. Both have to be complete without the other part.
    q4pb::ObjectProperties_Snapshot lists;
    lists.add_group("Dimensions");
    lists.add_name("Height");
    lists.add_value()->set_value_int(3);
    q4pb::ObjectProperties_Snapshot objects;
    auto* object = objects.add_object_properties();
    *object->mutable_object_id() = Id(7);
    auto* property = object->add_object_property();
    *property->mutable_property_id() = Id(8);
    // The three indices are fields 2, 3 and 4, so zeros give 10 00 18 00 20 00. That sequence is
    // searched for at the end of the test.
    property->set_group_index(0);
    property->set_name_index(0);
    property->set_value_index(0);

    for (const auto* message : {&lists, &objects}) {
        q4pb::ObjectProperties_Snapshot parsed;
        ASSERT_TRUE(ProtoParse::FromString(parsed, message->SerializeAsString()));
        EXPECT_TRUE(MessageDifferencer::Equals(parsed, *message));
    }
    // Index 0 is written, not left out.
    EXPECT_NE(Dump(objects.SerializeAsString()).find("10 00 18 00 20 00"), std::string::npos);
}

// Children are nested messages, so the depth of the tree is the parser's depth. A reader of such
// data has to pass a limit that covers the deepest tree the writer can produce.
TEST(SceneGraphSchema, NodeSnapshotDeeperThanTheDefaultLimitNeedsTheWritersDepth)
{
    q4pb::SceneGraphNodes_Snapshot snapshot;
    q4pb::SceneGraphNode* node = snapshot.add_node();
    *node = Node(q4pb::SceneGraphNode::ROOT_NODE, 1, "root");
    // The loop adds 79 nodes below the root, 80 nested nodes in all. The identifier inside the
    // lowest one makes it 81 levels, above the 64 that the recursion test at the end finds
    // accepted by default and below the 128 passed here.
    for (int level = 1; level < 80; ++level) {
        // The new node is filled before the next pass gives it a child. Assigning a message
        // replaces its whole content, so filling it later would remove the children already added.
        node = node->add_children();
        *node = Node(q4pb::SceneGraphNode::MESH_NODE, 2, "level");
    }
    const std::string bytes = snapshot.SerializeAsString();
    q4pb::SceneGraphNodes_Snapshot parsed;
    // The same bytes are refused here and accepted on the next line, so the failure comes from the
    // depth and not from the content.
    EXPECT_FALSE(ProtoParse::FromString(parsed, bytes));
    EXPECT_TRUE(ProtoParse::FromString(parsed, bytes, 128));
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, snapshot));
    EXPECT_FALSE(parsed.has_parent_id()) << "the message that holds the root has no parent";
}

// ---------------------------------------------------------------------------
// Scene-graph diffs and diff lists

TEST(SceneGraphDiffSchema, NewMessagesReadTheirDefaultsButAreIncomplete)
{
    q4pb::SceneGraphDiffList list;
    EXPECT_EQ(list.sequence_num(), -1);
    EXPECT_EQ(list.diff_list_size(), 0);
    list.set_sequence_num(4);
    list.add_diff_list();
    list.Clear();
    // Clear() brings back the declared default, -1, and not zero. The getter alone cannot tell a
    // cleared list from one whose number was set to -1, hence the check of has_sequence_num().
    EXPECT_EQ(list.sequence_num(), -1);
    EXPECT_FALSE(list.has_sequence_num());

    q4pb::SceneGraphDiff diff;
    // The getter already returns NEW_SCENE although nothing was set. Setting the very same value
    // below changes no reading but makes the field present, which completes the message and puts
    // 08 01 on the wire.
    EXPECT_EQ(diff.diff_type(), q4pb::SceneGraphDiff::NEW_SCENE);
    EXPECT_FALSE(diff.IsInitialized());
    diff.set_diff_type(q4pb::SceneGraphDiff::NEW_SCENE);
    EXPECT_TRUE(diff.IsInitialized());
    EXPECT_EQ(Dump(diff.SerializeAsString()), "08 01");
}

TEST(SceneGraphDiffSchema, FirstVersionNodeDiffListRoundTrips)
{
    q4pb::SceneGraphDiffList list;
    *list.mutable_scene_id() = Id(0xa1);
    *list.mutable_apply_to_version() = Id(0x00);
    *list.mutable_resulting_version() = Id(0xb1);
    // 0 has to be set explicitly: a list without the field would read -1.
    list.set_sequence_num(0);

    q4pb::SceneGraphDiff* newScene = list.add_diff_list();
    newScene->set_diff_type(q4pb::SceneGraphDiff::NEW_SCENE);
    *newScene->mutable_affected_guid() = Id(0xa1);
    // The chain of mutable accessors creates the scene and its root in one step. The root is then
    // filled as a whole before its root data is added, because the assignment would discard
    // anything set earlier.
    q4pb::SceneGraphNode* root = newScene->mutable_scene()->mutable_root_node();
    *root = Node(q4pb::SceneGraphNode::ROOT_NODE, 0xa1, "model");
    root->mutable_scene_graph_root_data()->set_app_name("TESTER");

    // This pointer is used again after another diff has been appended. That works because a
    // repeated message field keeps its elements as separate objects, which do not move when the
    // list grows.
    q4pb::SceneGraphDiff* addTags = list.add_diff_list();
    addTags->set_diff_type(q4pb::SceneGraphDiff::ADD_TAGS);
    addTags->mutable_cat_tag_set()->set_tag_category_name("Category");
    q4pb::TaggedGuidList* tag = addTags->mutable_cat_tag_set()->add_tagged_guid_list();
    tag->set_tag("Walls");
    *tag->add_guid_list() = Id(0xc1);

    q4pb::SceneGraphDiff* addNode = list.add_diff_list();
    addNode->set_diff_type(q4pb::SceneGraphDiff::ADD_NODE);
    *addNode->mutable_affected_guid() = Id(0xa1);
    q4pb::SceneGraphNode* wall = addNode->mutable_node();
    *wall = Node(q4pb::SceneGraphNode::MESH_NODE, 0xc1, "wall");
    // Replaces the placeholders -1 and empty string that Node() has set. These calls have to come
    // after the assignment of the whole node.
    wall->set_element_id(42);
    wall->set_revit_unique_id("u-42");
    wall->set_physical_type(q4pb::SceneGraphNode::Wall);
    *wall->mutable_mesh_data_guid() = Id(0xd1);

    const std::string bytes = list.SerializeAsString();
    // The null apply_to_version of a first version is present, then
    // sequence number 0.
    const std::string head = "0a 16 " + IdHex(0xa1) + " 12 16 " + IdHex(0x00) + " 1a 16 " + IdHex(0xb1) + " 20 00";
    // The head is decoded before it is measured, since the cut has to be in bytes and not in hex
    // characters: three identifiers of 24 bytes with their headers, plus 2 for the sequence
    // number, make 74.
    EXPECT_EQ(Dump(bytes.substr(0, Bytes(head).size())), Dump(Bytes(head)));
    // The lengths nest from the inside out. The tag entry is 7 bytes for Walls plus 24 for the
    // identifier, 31 or 1f. With its two-byte header and 10 bytes for Category the set comes to
    // 43, or 2b. Adding a character to either name changes the lengths around it.
    EXPECT_EQ(Dump(addTags->SerializeAsString()),
              Dump(Bytes("08 0f 4a 2b 0a 08 43 61 74 65 67 6f 72 79 12 1f 0a 05 57 61 6c 6c 73 12 16 " +
                         IdHex(0xc1))));

    q4pb::SceneGraphDiffList parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, list));
    ASSERT_EQ(parsed.diff_list_size(), 3);
    EXPECT_EQ(parsed.diff_list(0).diff_type(), q4pb::SceneGraphDiff::NEW_SCENE);
    // The scene diff carries a root without children; the wall comes separately in the third diff.
    // The order of the list therefore matters to a reader that applies it.
    EXPECT_EQ(parsed.diff_list(0).scene().root_node().children_size(), 0);
    EXPECT_EQ(parsed.diff_list(1).diff_type(), q4pb::SceneGraphDiff::ADD_TAGS);
    EXPECT_EQ(parsed.diff_list(2).diff_type(), q4pb::SceneGraphDiff::ADD_NODE);
    EXPECT_EQ(parsed.diff_list(2).node().physical_type(), q4pb::SceneGraphNode::Wall);
    EXPECT_EQ(parsed.sequence_num(), 0);
}

// Builds a mesh that passes the required-field check. The caller then takes the name away to show
// that one missing field inside a mesh is enough to refuse the whole list.
q4pb::MeshData Triangle(unsigned char seed)
{
    q4pb::MeshData mesh;
    *mesh.mutable_guid() = Id(seed);
    mesh.set_name("triangle");
    mesh.set_isreadonly(false);
    mesh.set_ints_per_triangle(6);
    // Nine floats are three vertices of three coordinates. The same count is expected after
    // parsing.
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        mesh.add_vertex_coord(v);
    for (float n : {0.f, 0.f, 1.f})
        mesh.add_normallist(n);
    // The six integers match ints_per_triangle, so the list describes exactly one triangle. The
    // two have to change together.
    for (int i : {0, 1, 2, 0, 0, 0})
        mesh.add_trianglelist(i);
    return mesh;
}

TEST(SceneGraphDiffSchema, MeshDiffListRoundTripsAndRefusesAnIncompleteMesh)
{
    q4pb::SceneGraphDiffList list;
    *list.mutable_scene_id() = Id(0xa1);
    *list.mutable_apply_to_version() = Id(0xb1);
    *list.mutable_resulting_version() = Id(0xb2);
    list.set_sequence_num(1);
    // Two meshes with different seeds let the check on the second entry notice swapped or merged
    // elements, which identical meshes would hide.
    for (unsigned char seed : {0xd1, 0xd2}) {
        q4pb::SceneGraphDiff* diff = list.add_diff_list();
        diff->set_diff_type(q4pb::SceneGraphDiff::ADD_MESH_DATA);
        *diff->mutable_mesh_data() = Triangle(seed);
    }

    q4pb::SceneGraphDiffList parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, list.SerializeAsString()));
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, list));
    EXPECT_EQ(parsed.diff_list(1).mesh_data().vertex_coord_size(), 9);
    EXPECT_EQ(parsed.diff_list(1).mesh_data().guid().byte_array(), std::string(16, '\xd2'));

    // The name is missing two levels below the list, in the mesh of its second diff. The first
    // diff is still complete, yet the list is refused as a whole: an incomplete entry is not
    // skipped.
    list.mutable_diff_list(1)->mutable_mesh_data()->clear_name();
    EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::Partial(list)));
}

TEST(SceneGraphDiffSchema, UndeclaredDiffTypeOrMissingIdentifiersFailTheList)
{
    // diff_type 17 is no kind: it is kept as an unknown varint of field 1.
    q4pb::SceneGraphDiff diff;
    SchemaTest::ExpectUndeclaredKindKept(diff, "diff_type", "08 11");

    // Fields 1 and 3, without apply_to_version in field 2. The list accepted next thus shows that
    // apply_to_version is optional, unlike the other two identifiers.
    const std::string ids = "0a 16 " + IdHex(1) + " 1a 16 " + IdHex(2);
    q4pb::SceneGraphDiffList list;
    EXPECT_TRUE(ProtoParse::FromString(list, Bytes(ids + " 2a 02 08 64"))) << "STREAM_DIFF is a kind";
    // The undeclared kind 17 leaves the diff without its required type, and that makes the list
    // around it incomplete. An unknown kind of diff cannot be passed over by parsing the rest of
    // the list.
    EXPECT_FALSE(ProtoParse::FromString(list, Bytes(ids + " 2a 02 08 11")));
    EXPECT_FALSE(ProtoParse::FromString(list, Bytes("0a 16 " + IdHex(1)))) << "resulting_version is required";
    EXPECT_FALSE(ProtoParse::FromString(list, Bytes("1a 16 " + IdHex(2)))) << "scene_id is required";
}

// ---------------------------------------------------------------------------
// Channel families: payload numbers follow the kind

TEST(ChannelFamilies, PayloadFieldsAreNumberedLikeTheirKinds)
{
    // The function given to the check turns a kind number into the number of its payload field.
    // For this family they are the same, which works because the type field takes number 1.
    SchemaTest::ExpectPayloadPerKind(q4pb::Msg_Geometry::descriptor(), "type", [](int kind) { return kind; });
    // The look envelope runs kind + 10, but for two swapped kinds.
    SchemaTest::ExpectPayloadPerKind(q4pb::ProjectDiff_Look::descriptor(), "diff_type", [](int kind) {
        // Kind 3 maps to field 14 and kind 4 to field 13. Any other kind is shifted by ten, so 1
        // gives 11 and 17 gives 27. Code that derives the field from the kind has to keep this
        // exception.
        return kind == 3 ? 14 : kind == 4 ? 13 : kind + 10;
    });
    // The swap is spelled out by name and number as well, so that it stays visible without working
    // through the mapping above.
    EXPECT_EQ(q4pb::ProjectDiff_Look::descriptor()->FindFieldByNumber(13)->name(), "set_default_style");
    EXPECT_EQ(q4pb::ProjectDiff_Look::SET_DEFAULT_STYLE, 4);
    EXPECT_EQ(q4pb::ProjectDiff_Look::descriptor()->FindFieldByNumber(14)->name(), "rename_style_set");
    EXPECT_EQ(q4pb::ProjectDiff_Look::RENAME_STYLE_SET, 3);
    SchemaTest::ExpectPayloadPerKind(q4pb::ProjectDiff_SceneGraph::descriptor(), "diff_type",
                                  [](int kind) { return kind + 10; });
}

TEST(GeometryMessages, RequiredFieldsFiltersAndPayloads)
{
    // Sets the four identifiers and leaves the filter out. The same object serves as the source of
    // the stream request and as a payload further down.
    q4pb::GetSceneGraphRequest get;
    *get.mutable_request_id() = Id(1);
    *get.mutable_project_id() = Id(2);
    *get.mutable_scene_graph_id() = Id(3);
    *get.mutable_scene_graph_version() = Id(4);
    q4pb::GetSceneGraphRequest parsedGet;
    EXPECT_TRUE(ProtoParse::FromString(parsedGet, get.SerializeAsString())) << "its filter is optional";

    // The stream request shares the numbers of the plain one.
    const std::string getBytes = get.SerializeAsString();
    // Encoded data carries field numbers but no message name, so the bytes of one request can be
    // read as the other. The partial parse is needed because the stream request lacks its filter
    // at this point.
    q4pb::StreamSceneGraphRequest stream;
    ASSERT_TRUE(ProtoParse::PartialFromArray(stream, getBytes.data(), getBytes.size()));
    q4pb::StreamSceneGraphRequest parsedStream;
    EXPECT_FALSE(ProtoParse::FromString(parsedStream, SchemaTest::Partial(stream))) << "its filter is required";
    // An empty filter satisfies the requirement: the field has to be present, and the filter
    // itself requires nothing.
    stream.mutable_node_filter();
    EXPECT_TRUE(ProtoParse::FromString(parsedStream, stream.SerializeAsString()));

    // A payload that does not match the type is not refused; an incomplete
    // one is.
    q4pb::Msg_Geometry family;
    // The type and the payload are not tied together by the schema. Whoever handles the message
    // has to check that the payload belonging to the type is there.
    family.set_type(q4pb::Msg_Geometry::CANCEL_STREAM);
    *family.mutable_get_scene_graph_request() = get;
    EXPECT_TRUE(family.IsInitialized());
    // This payload gets just its request id. Its missing fields make the family incomplete
    // although the type does not refer to it.
    family.mutable_get_mesh_data_request()->mutable_request_id()->CopyFrom(Id(5));
    EXPECT_FALSE(family.IsInitialized());

    q4pb::Msg_Geometry fresh;
    EXPECT_EQ(fresh.type(), q4pb::Msg_Geometry::GET_SCENE_GRAPH_REQUEST);
    EXPECT_FALSE(fresh.IsInitialized());
}

TEST(GeometryMessages, NodeFilterDefaultsAndUndeclaredPolicies)
{
    const q4pb::SceneGraphNodeFilter fresh;
    EXPECT_EQ(fresh.extent_policy(), q4pb::SceneGraphNodeFilter::INTERSECTS);
    EXPECT_EQ(fresh.tag_policy(), q4pb::SceneGraphNodeFilter::AND);
    EXPECT_FALSE(fresh.has_extent());
    EXPECT_EQ(fresh.tag_size(), 0);

    q4pb::SceneGraphNodeFilter parsed;
    // 58 is field 11, the extent policy, and a8 01 is field 21, the tag policy. Both hold 3, which
    // neither enum declares. As the fields are optional the parse succeeds, and the two numbers
    // survive as unknown fields.
    const std::string undeclared = Bytes("58 03 a8 01 03");
    ASSERT_TRUE(ProtoParse::FromString(parsed, undeclared));
    EXPECT_FALSE(parsed.has_extent_policy());
    EXPECT_EQ(parsed.extent_policy(), q4pb::SceneGraphNodeFilter::INTERSECTS);
    EXPECT_EQ(parsed.tag_policy(), q4pb::SceneGraphNodeFilter::AND);
    EXPECT_EQ(Dump(parsed.SerializeAsString()), Dump(undeclared));

    // 52 04 is an extent of four bytes holding two empty corners, 0a 00 and 12 00. Present corners
    // are enough; their coordinates may be missing and read 0. The two policies that follow both
    // hold the declared value 2.
    ASSERT_TRUE(ProtoParse::FromString(parsed, Bytes("52 04 0a 00 12 00 58 02 a8 01 02")));
    EXPECT_EQ(parsed.extent().min_vec().x(), 0.0) << "a corner's unset coordinate";
    EXPECT_EQ(parsed.extent_policy(), q4pb::SceneGraphNodeFilter::CONTAINS);
    EXPECT_EQ(parsed.tag_policy(), q4pb::SceneGraphNodeFilter::OR);
    // Two bytes hold the first corner alone. An extent may be absent, but once present it has to
    // be complete.
    EXPECT_FALSE(ProtoParse::FromString(parsed, Bytes("52 02 0a 00"))) << "an extent needs both corners";
    EXPECT_FALSE(ProtoParse::FromString(parsed, Bytes("a2 01 03 0a 01 61"))) << "a tag needs its value";
}

TEST(SceneGraphChannelMessage, SubtypeMustBeSetExplicitly)
{
    q4pb::Msg_SceneGraph message;
    EXPECT_EQ(message.subtype(), q4pb::Msg_SceneGraph::UNKNOWN);
    // The four flags are joined with or, so the check fails as soon as one of them reads true by
    // default.
    EXPECT_FALSE(message.scene_uploaded() || message.proxy_set_uploaded() || message.project_uploaded() ||
                 message.project_private());
    EXPECT_FALSE(message.IsInitialized());
    // Writes the value the getter already returned. A sender has to do this even for UNKNOWN, or
    // the message stays incomplete.
    message.set_subtype(q4pb::Msg_SceneGraph::UNKNOWN);
    EXPECT_EQ(Dump(message.SerializeAsString()), "08 00");

    q4pb::Msg_SceneGraph parsed;
    // 0e is subtype 14, the last number before the undeclared 0f checked below, and 60 01 sets
    // field 12, project_private.
    EXPECT_TRUE(ProtoParse::FromString(parsed, Bytes("08 0e 60 01")));
    EXPECT_TRUE(parsed.project_private());
    SchemaTest::ExpectUndeclaredKindKept(parsed, "subtype", "08 0f");
    EXPECT_FALSE(ProtoParse::FromString(parsed, Bytes("08 01 22 00"))) << "scene graph without root node";
}

// ---------------------------------------------------------------------------
// Look project diffs

q4pb::Look LookWithId(unsigned char seed)
{
    // The id is all that a look needs to be complete, so the look cases below can use this as
    // their smallest valid payload.
    q4pb::Look look;
    *look.mutable_id() = Id(seed);
    return look;
}

TEST(LookDiffs, EnvelopeIsCompleteOnlyWithCompletePayloads)
{
    using Envelope = q4pb::ProjectDiff_Look;
    struct Case {
        const char* what;
        std::function<void(Envelope&)> fill;
        bool complete;
    };
    // A case fills one or more payloads and states whether the envelope is then complete. Most
    // pairs differ by a single field, so the expected result points at the field that is required.
    const std::vector<Case> cases = {
        {"added style set without id", [](Envelope& e) { e.mutable_add_style_set()->mutable_look(); }, false},
        {"added style set", [](Envelope& e) { *e.mutable_add_style_set()->mutable_look() = LookWithId(1); }, true},
        {"removed style set", [](Envelope& e) { *e.mutable_remove_style_set()->mutable_look() = LookWithId(1); },
         true},
        {"rename without undo name",
         [](Envelope& e) {
             *e.mutable_rename_style_set()->mutable_look_id() = Id(1);
             // The new name and the look id are set but not the name to return to on undo, so the
             // diff is incomplete.
             e.mutable_rename_style_set()->set_name("new");
         },
         false},
        {"transparency layers, all three",
         [](Envelope& e) {
             auto* p = e.mutable_set_transparency_layers_for_style_set();
             *p->mutable_look_id() = Id(1);
             p->set_transparency_layers(2);
             p->set_undo_transparency_layers(1);
         },
         true},
        {"update with one record",
         [](Envelope& e) { e.mutable_update_style()->mutable_drawing_attributes()->set_protobufversion(1); }, false},
        {"style record without version",
         [](Envelope& e) { e.mutable_add_style()->mutable_drawing_attributes()->set_name("s"); }, false},
        {"tag style with half a tag",
         [](Envelope& e) {
             *e.mutable_assign_tag_style()->mutable_look_id() = Id(1);
             // A tag is a pair of name and value, and either half alone is incomplete. The removal
             // case further down leaves out the name instead.
             e.mutable_assign_tag_style()->mutable_tag()->set_tag_name("Category");
         },
         false},
        {"tag style",
         [](Envelope& e) {
             *e.mutable_assign_tag_style()->mutable_look_id() = Id(1);
             *e.mutable_assign_tag_style()->mutable_tag() = SchemaTest::Tag("Category", "Walls");
         },
         true},
        {"empty object-style removal", [](Envelope& e) { e.mutable_remove_objects_style(); }, true},
        {"object-style removal with an incomplete id",
         [](Envelope& e) { e.mutable_remove_objects_style()->add_object(); }, false},
        {"empty tag-style removal", [](Envelope& e) { e.mutable_remove_tag_style(); }, true},
        {"tag-style removal with half a tag",
         [](Envelope& e) { e.mutable_remove_tag_style()->mutable_tag()->set_tag_value("Walls"); }, false},
        {"empty group paths",
         [](Envelope& e) {
             // Two payloads in one envelope, both empty. An empty path, naming no group at all,
             // passes the schema, so code that uses the path has to deal with it.
             e.mutable_add_style_set_group();
             e.mutable_move_style_set_group();
         },
         true},
        {"move style set without look", [](Envelope& e) { e.mutable_move_style_set()->add_to_group_name("g"); },
         false},
        {"group removal without snapshot",
         [](Envelope& e) { e.mutable_remove_style_set_group()->add_group_name("g"); }, true},
        {"group removal with a look without id",
         [](Envelope& e) { e.mutable_remove_style_set_group()->mutable_snapshot()->add_styleset(); }, false},
        {"group removal with a complete snapshot",
         [](Envelope& e) {
             auto* snapshot = e.mutable_remove_style_set_group()->mutable_snapshot();
             *snapshot->add_styleset() = LookWithId(1);
             // A style record is complete with its version alone; the case with a name but no
             // version shows the reverse.
             snapshot->add_style()->set_protobufversion(1);
             *snapshot->add_group()->add_subgroup()->add_look_id() = Id(1);
         },
         true},
        {"style removal with an undo record lacking is_photoreal",
         [](Envelope& e) {
             auto* p = e.mutable_remove_style();
             p->mutable_drawing_attributes()->set_protobufversion(1);
             *p->add_undo_look_info()->mutable_look_id() = Id(1);
         },
         false},
        {"style removal with is_photoreal false",
         [](Envelope& e) {
             auto* p = e.mutable_remove_style();
             p->mutable_drawing_attributes()->set_protobufversion(1);
             auto* undo = p->add_undo_look_info();
             *undo->mutable_look_id() = Id(1);
             // false has to be set explicitly. The previous case leaves the field out and is
             // incomplete, although the getter would read false there too.
             undo->set_is_photoreal(false);
             *undo->add_tag_list() = SchemaTest::Tag("Category", "Walls");
         },
         true},
    };
    for (const auto& c : cases) {
        Envelope envelope;
        // The same kind is used for all cases, whatever payload they fill. The outcome thus
        // depends on the payloads and not on a match between kind and payload.
        envelope.set_diff_type(Envelope::ADD_STYLE_SET);
        c.fill(envelope);
        EXPECT_EQ(envelope.IsInitialized(), c.complete) << c.what;
        Envelope parsed;
        // The parser has to agree with IsInitialized(). The partial encoding lets incomplete
        // envelopes reach the parser at all.
        EXPECT_EQ(ProtoParse::FromString(parsed, SchemaTest::Partial(envelope)), c.complete) << c.what;
        if (c.complete) {
            EXPECT_TRUE(MessageDifferencer::Equals(parsed, envelope)) << c.what;
        }
    }
}

TEST(LookDiffs, UndeclaredDiffTypeIsKeptAndWrittenBack)
{
    q4pb::ProjectDiff_Look fresh;
    EXPECT_EQ(fresh.diff_type(), q4pb::ProjectDiff_Look::ADD_STYLE_SET);
    EXPECT_FALSE(fresh.IsInitialized());

    q4pb::ProjectDiff_Look parsed;
    // 12 is 18 in decimal, one past the last declared kind, so adding a kind to the enum means
    // moving this number.
    SchemaTest::ExpectUndeclaredKindKept(parsed, "diff_type", "08 12");
    EXPECT_TRUE(ProtoParse::FromString(parsed, Bytes("08 11"))) << "MOVE_STYLE_SET_GROUP (17) is the last kind";
}

// ---------------------------------------------------------------------------
// Master presets and their diffs

TEST(MasterPresets, DefaultsComeBackAfterClear)
{
    q4pb::MasterPreset preset;
    ASSERT_TRUE(ProtoParse::FromString(preset, Bytes("0a 16 " + IdHex(1))));
    EXPECT_EQ(preset.name(), "Unnamed Master Preset");
    EXPECT_FALSE(preset.has_name());
    EXPECT_EQ(preset.selected_tab_index(), 0);
    // settings was not in the data. Reading an absent submessage yields its default instance, so
    // the flags can be tested without checking for presence first.
    EXPECT_FALSE(preset.settings().camera() || preset.settings().grid_visibility());

    preset.set_name("Level 1");
    preset.set_selected_tab_index(3);
    preset.mutable_settings()->set_camera(true);
    // The three fields are changed first so that Clear() has something to undo. Both the declared
    // text default and the empty settings have to return.
    preset.Clear();
    EXPECT_EQ(preset.name(), "Unnamed Master Preset");
    EXPECT_EQ(preset.selected_tab_index(), 0);
    EXPECT_FALSE(preset.settings().camera());
    EXPECT_TRUE(q4pb::MasterPreset::descriptor()->FindFieldByName("selected_tab_index")->has_default_value());
}

TEST(MasterPresets, HighFieldNumbersUseTwoByteKeys)
{
    q4pb::MasterPreset preset;
    *preset.mutable_id() = Id(1);
    // The calls are out of number order on purpose: the fields numbered 100, 201, 16 and 102 are
    // set in that order and come out sorted.
    preset.add_category("c");
    preset.set_integration_callback("cb");
    preset.mutable_section_box();
    preset.mutable_settings();
    // A key byte has room for field numbers up to 15, so section_box, number 16, is the first to
    // need two: 16 * 8 + 2 = 130 gives 82 01. For integration_callback, 201 * 8 + 2 = 1610 gives
    // ca 0c.
    EXPECT_EQ(Dump(preset.SerializeAsString()),
              Dump(Bytes("0a 16 " + IdHex(1) + " 82 01 00 a2 06 01 63 b2 06 00 ca 0c 02 63 62")));
    EXPECT_TRUE(preset.IsInitialized()) << "section box and settings have no required fields";
}

// Walks through the places that can hold a preset. At each one an empty preset breaks completeness
// and an id restores it, so the next failure can be traced to the step just made.
TEST(MasterPresets, APresetWithoutIdLeavesEveryHolderIncomplete)
{
    q4pb::ProjectDiff_MasterPreset diff;
    diff.set_master_preset_diff_type(q4pb::ProjectDiff_MasterPreset::UPDATE_MASTER_PRESET);
    // The kind alone completes the diff: an update naming no presets is valid to the schema.
    EXPECT_TRUE(diff.IsInitialized());
    diff.add_master_presets();
    EXPECT_FALSE(diff.IsInitialized());
    *diff.mutable_master_presets(0)->mutable_id() = Id(1);
    diff.add_master_presets_to_remove();
    EXPECT_FALSE(diff.IsInitialized());
    *diff.mutable_master_presets_to_remove(0)->mutable_id() = Id(2);
    diff.mutable_remove_group_snapshot()->add_master_preset();
    EXPECT_FALSE(diff.IsInitialized());
    *diff.mutable_remove_group_snapshot()->mutable_master_preset(0)->mutable_id() = Id(3);
    // The group holds a name and no presets. It does not spoil completeness, so groups may be
    // empty.
    diff.mutable_remove_group_snapshot()->add_master_preset_group()->add_group_item_name("g");
    EXPECT_TRUE(diff.IsInitialized());
    // render_id is optional, but the mutable accessor makes it present and empty. Asking for it
    // without filling it is enough to make a complete diff incomplete.
    diff.mutable_render_id();
    EXPECT_FALSE(diff.IsInitialized()) << "a present render_id needs its storage type";

    q4pb::ClashDetectorIssueTreeNode node;
    *node.mutable_id() = Id(1);
    node.set_type(q4pb::ClashDetectorIssueTreeNode::VIEW);
    node.set_name("view");
    *node.mutable_parent() = Id(0);
    EXPECT_TRUE(node.IsInitialized());
    // A node of type VIEW is complete without its view, as the check before shows. Once the view
    // is present, it brings its own requirements with it.
    node.mutable_view();
    EXPECT_FALSE(node.IsInitialized());
}

TEST(MasterPresets, DiffTypeStartsAtTwo)
{
    q4pb::ProjectDiff_MasterPreset diff;
    EXPECT_EQ(diff.master_preset_diff_type(), q4pb::ProjectDiff_MasterPreset::ADD_MASTER_PRESET);
    EXPECT_EQ(static_cast<int>(diff.master_preset_diff_type()), 2);
    EXPECT_FALSE(diff.IsInitialized());

    // 1 lies just below the first kind, 0b is 11, just above the last, and 0 is what a zeroed
    // number would give. The last kind, 0a or 10, is accepted afterwards.
    for (const char* hex : {"08 01", "08 0b", "08 00"})
        SchemaTest::ExpectUndeclaredKindKept(diff, "master_preset_diff_type", hex);
    EXPECT_TRUE(ProtoParse::FromString(diff, Bytes("08 0a")));
}

// ---------------------------------------------------------------------------
// Scene-graph project diffs

TEST(SceneGraphProjectDiffs, SnapshotAlwaysWritesBothFields)
{
    q4pb::SceneGraph_Snapshot snapshot;
    snapshot.mutable_set_object_transform()->set_is_relative_transform(false);
    snapshot.mutable_delete_objects();
    // 0a 02 is the transform with two bytes of content, 10 00, its explicit false. 12 00 is the
    // empty deletion. Leaving out set_is_relative_transform would shorten the first field to 0a
    // 00.
    EXPECT_EQ(Dump(snapshot.SerializeAsString()), "0a 02 10 00 12 00");

    q4pb::SceneGraph_Snapshot parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, snapshot.SerializeAsString()));
    // Both payloads count as present though neither carries an object. Presence therefore cannot
    // be used to tell whether there is anything to apply.
    EXPECT_TRUE(parsed.has_set_object_transform() && parsed.has_delete_objects());
    EXPECT_TRUE(parsed.set_object_transform().has_is_relative_transform());

    const q4pb::PD_SetObjectTransform absolute;
    EXPECT_FALSE(absolute.is_relative_transform());
    EXPECT_TRUE(
        q4pb::PD_SetObjectTransform::descriptor()->FindFieldByName("is_relative_transform")->has_default_value());
}

TEST(SceneGraphProjectDiffs, RequiredFieldsOfTransformsNormalsAndDeletions)
{
    q4pb::PD_SetObjectTransform_ObjectTransform transform;
    *transform.mutable_node_id() = Id(1);
    *transform.mutable_matrix() = SchemaTest::IdentityMatrix();
    EXPECT_TRUE(transform.IsInitialized());
    // Removing a single element is enough. A writer has to set the whole matrix, even the elements
    // that equal those of the identity.
    transform.mutable_matrix()->clear_m43();
    EXPECT_FALSE(transform.IsInitialized()) << "all sixteen elements are required";

    q4pb::PD_CreateNormals_NormalSet normals;
    *normals.mutable_mesh_data_id() = Id(1);
    *normals.mutable_mesh_data_version() = Id(2);
    EXPECT_FALSE(normals.IsInitialized()) << "undo_normal_list is required";
    // Adding an element also creates the undo list, and that presence satisfies the requirement.
    normals.mutable_undo_normal_list()->add_face_index(0);
    EXPECT_TRUE(normals.IsInitialized()) << "normal_list may be absent";

    q4pb::PD_DeleteObjects_Undo undo;
    // A deleted node is stored as a full node, not as a reference, so one with a name alone leaves
    // the undo record incomplete.
    undo.add_deleted_node()->set_name("no guid");
    *undo.add_deleted_node_parent_id() = Id(1);
    EXPECT_FALSE(undo.IsInitialized());
    *undo.mutable_deleted_node(0) = Node(q4pb::SceneGraphNode::MESH_NODE, 2, "deleted");
    // The child is added after the node has been replaced as a whole, since the assignment would
    // have dropped it. It shows that an undo record can carry a subtree.
    undo.mutable_deleted_node(0)->add_children()->CopyFrom(Node(q4pb::SceneGraphNode::MESH_NODE, 3, "below"));
    q4pb::PD_DeleteObjects_Undo parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, undo.SerializeAsString()));
    EXPECT_EQ(parsed.deleted_node(0).children_size(), 1);
}

TEST(SceneGraphProjectDiffs, DiffTypeAndPayloadsTheTypeDoesNotName)
{
    q4pb::ProjectDiff_SceneGraph diff;
    EXPECT_EQ(diff.diff_type(), q4pb::ProjectDiff_SceneGraph::SET_OBJECT_TRANSFORM);
    EXPECT_FALSE(diff.IsInitialized());

    // The type says deletion, yet a transform is filled in as well. Both have to survive the round
    // trip, so parsing drops no payload for not matching the type.
    diff.set_diff_type(q4pb::ProjectDiff_SceneGraph::DELETE_OBJECTS);
    *diff.mutable_delete_objects()->add_delete_node_id() = Id(1);
    auto* transform = diff.mutable_set_object_transform()->add_object_transform();
    *transform->mutable_node_id() = Id(2);
    *transform->mutable_matrix() = SchemaTest::IdentityMatrix();
    q4pb::ProjectDiff_SceneGraph parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, diff.SerializeAsString()));
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, diff));
    // Comparing the bytes as well shows that writing the parsed message again gives the same
    // encoding, not just equal values.
    EXPECT_EQ(parsed.SerializeAsString(), diff.SerializeAsString());

    SchemaTest::ExpectUndeclaredKindKept(parsed, "diff_type", "08 04");
}

// ---------------------------------------------------------------------------
// Look libraries, clash configuration, issue trees, collaboration status

TEST(LookLibraries, LibraryWithIdAloneAndTheCatalogMessage)
{
    q4pb::LookLibrary library;
    *library.mutable_id() = Id(9);
    EXPECT_EQ(Dump(library.SerializeAsString()), Dump(Bytes("0a 16 " + IdHex(9))));
    // An empty look makes the library incomplete although the list of looks itself may be empty.
    library.add_scene_specific_look();
    EXPECT_FALSE(library.IsInitialized()) << "a look needs its id";

    q4pb::Msg_MaterialCatalog catalog;
    EXPECT_EQ(catalog.subtype(), q4pb::Msg_MaterialCatalog::REQUEST);
    EXPECT_FALSE(catalog.IsInitialized());
    catalog.set_subtype(q4pb::Msg_MaterialCatalog::REQUEST);
    EXPECT_EQ(Dump(catalog.SerializeAsString()), "08 00");

    q4pb::Msg_MaterialCatalog parsed;
    EXPECT_TRUE(ProtoParse::FromString(parsed, Bytes("08 01"))) << "a reply without a library";
    SchemaTest::ExpectUndeclaredKindKept(parsed, "subtype", "08 02");
    EXPECT_FALSE(ProtoParse::FromString(parsed, Bytes("08 01 12 00"))) << "a library needs its id";
    // 12 18 is a library of 24 bytes: a two-byte header and the 22 bytes of its id. It is the
    // accepted counterpart of the empty library in the line before.
    EXPECT_TRUE(ProtoParse::FromString(parsed, Bytes("08 01 12 18 0a 16 " + IdHex(9))));
    EXPECT_EQ(parsed.look_library().id().byte_array(), std::string(16, '\x09'));
}

TEST(ClashConfiguration, TestsNeedGuidAndNameAndKeepTheirRuleOrder)
{
    const q4pb::ClashDetectorConfig empty;
    EXPECT_TRUE(empty.IsInitialized());
    EXPECT_EQ(empty.SerializeAsString(), std::string());

    q4pb::ClashDetectorConfig config;
    q4pb::ClashTest* test = config.add_clash_test();
    *test->mutable_guid() = Id(1);
    EXPECT_FALSE(config.IsInitialized()) << "name is required";
    // An empty name is enough, because the requirement is that the field is present and not that
    // it has text.
    test->set_name("");
    // The seeds are neither rising nor falling, so a list that was sorted or reversed on the way
    // would fail the checks of the first and last rule.
    for (unsigned char seed : {5, 3, 4})
        *test->add_rule() = Id(seed);
    q4pb::ClashDetectorConfig parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, config.SerializeAsString()));
    ASSERT_EQ(parsed.clash_test(0).rule_size(), 3);
    EXPECT_EQ(parsed.clash_test(0).rule(0).byte_array(), std::string(16, '\x05'));
    EXPECT_EQ(parsed.clash_test(0).rule(2).byte_array(), std::string(16, '\x04'));

    test->add_rule();
    EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::Partial(config))) << "a rule id needs its storage type";
}

TEST(IssueTrees, NodeIsWrittenInNumberOrderWhateverItsDeclaration)
{
    q4pb::ClashDetectorIssueTreeNode node;
    *node.mutable_id() = Id(1);
    node.set_type(q4pb::ClashDetectorIssueTreeNode::ISSUE);
    node.set_name("i");
    *node.mutable_parent() = Id(0);
    node.set_status(q4pb::ClashDetectorIssueTreeNode::OPEN);
    node.set_issue_state("s");
    // issue_state is field 5 and status field 11, so 2a 01 73 comes before 58 01, the reverse of
    // both the calls above and the declaration.
    EXPECT_EQ(Dump(node.SerializeAsString()),
              Dump(Bytes("0a 16 " + IdHex(1) + " 10 01 1a 01 69 22 16 " + IdHex(0) + " 2a 01 73 58 01")));

    const q4pb::ClashDetectorIssueTreeNode fresh;
    EXPECT_EQ(fresh.type(), q4pb::ClashDetectorIssueTreeNode::CLASH);
    EXPECT_EQ(fresh.status(), q4pb::ClashDetectorIssueTreeNode::NONE);
    EXPECT_TRUE(q4pb::ClashDetectorIssueTreeNode::descriptor()->FindFieldByName("status")->has_default_value());
}

TEST(IssueTrees, UndeclaredTypeFailsAndUndeclaredStatusIsKept)
{
    // Head and tail leave a gap for the type, field 2, so the cases can vary it while the bytes
    // stay in number order.
    const std::string head = "0a 16 " + IdHex(1);
    const std::string tail = " 1a 01 69 22 16 " + IdHex(0);
    q4pb::ClashDetectorIssueTreeNode node;
    // 5 is the last declared type and 6 the first undeclared one. The type is required, so the
    // unknown number fails the node.
    EXPECT_TRUE(ProtoParse::FromString(node, Bytes(head + " 10 05" + tail)));
    EXPECT_FALSE(ProtoParse::FromString(node, Bytes(head + " 10 06" + tail)));
    EXPECT_FALSE(ProtoParse::FromString(node, Bytes(head + " 10 01 1a 01 69"))) << "a top node needs a parent too";

    // Status is optional, so the undeclared 7 does not fail the node as an undeclared type does.
    // It stands last so that writing it back as an unknown field gives the same bytes.
    const std::string withStatus = Bytes(head + " 10 01" + tail + " 58 07");
    ASSERT_TRUE(ProtoParse::FromString(node, withStatus));
    EXPECT_FALSE(node.has_status());
    EXPECT_EQ(node.status(), q4pb::ClashDetectorIssueTreeNode::NONE);
    EXPECT_EQ(Dump(node.SerializeAsString()), Dump(withStatus));

    q4pb::IssueTreeNode tree;
    tree.add_child()->add_child();
    EXPECT_TRUE(tree.IsInitialized()) << "subtrees without nodes";
    // The node of a tree entry is optional, but one that is present has to be complete. A name
    // alone deep in the tree therefore fails the root and also the snapshot that receives a copy.
    tree.mutable_child(0)->mutable_node()->set_name("incomplete");
    EXPECT_FALSE(tree.IsInitialized());
    q4pb::IssueTreeNode_Snapshot snapshot;
    snapshot.add_node()->CopyFrom(tree);
    EXPECT_FALSE(snapshot.IsInitialized());
}

// Fixes the exact boundary of the default nesting limit. Readers of these trees need a larger
// limit as soon as the data can go deeper.
TEST(RecursiveMessages, EachLevelIsOneMoreLevelOfNesting)
{
    struct Case {
        const google::protobuf::Message* prototype;
        const char* field;
    };
    // The default instances live as long as the program, so keeping plain pointers to them in the
    // table is sound.
    const std::vector<Case> cases = {
        {&q4pb::StyleSetGroup::default_instance(), "subgroup"},
        {&q4pb::IssueTreeNode::default_instance(), "child"},
        {&q4pb::IssueTreeNode_Snapshot::default_instance(), "child_DEPRECATED"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<google::protobuf::Message> parsed(c.prototype->New());
        // The top message does not count: 64 levels below it are accepted and 65 are refused. The
        // chains hold nothing but nesting, so depth is the sole difference between the two.
        EXPECT_TRUE(ProtoParse::FromString(*parsed, SchemaTest::NestedChain(*c.prototype, c.field, 64))) << c.field;
        EXPECT_FALSE(ProtoParse::FromString(*parsed, SchemaTest::NestedChain(*c.prototype, c.field, 65))) << c.field;
    }
    q4pb::StyleSetGroup group;
    EXPECT_EQ(group.name(), "");
}

TEST(CollaborationStatus, UnknownIsAValueAndNestedMessagesMustBeComplete)
{
    q4pb::Msg_CollaborationStatus status;
    EXPECT_EQ(status.subtype(), q4pb::Msg_CollaborationStatus::UNKNOWN);
    EXPECT_FALSE(status.IsInitialized());

    q4pb::Msg_CollaborationStatus parsed;
    // 0 is the declared value UNKNOWN and 0c, or 12, is the last subtype. 0d, checked next, is the
    // first number treated as unknown.
    EXPECT_TRUE(ProtoParse::FromString(parsed, Bytes("08 00")));
    EXPECT_TRUE(ProtoParse::FromString(parsed, Bytes("08 0c")));
    SchemaTest::ExpectUndeclaredKindKept(parsed, "subtype", "08 0d");
    // 12 00 is an empty identifier in field 2. The subtype is valid, so the refusal comes from the
    // nested message.
    EXPECT_FALSE(ProtoParse::FromString(parsed, Bytes("08 07 12 00"))) << "presenter session id without storage type";
    EXPECT_FALSE(ProtoParse::FromString(parsed, Bytes("08 09 3a 00"))) << "a look needs its id";
    // 3a 18 is field 7 with 24 bytes, a look holding its id and nothing more. That is the smallest
    // look the message accepts.
    EXPECT_TRUE(ProtoParse::FromString(parsed, Bytes("08 09 3a 18 0a 16 " + IdHex(4))));
    EXPECT_EQ(parsed.subtype(), q4pb::Msg_CollaborationStatus::LOOK);
}

}  // namespace
