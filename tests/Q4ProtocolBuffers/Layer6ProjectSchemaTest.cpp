// Layer 6 of the schema as far as projects go: logic project diffs, the
// project-diff umbrella and lists, projects, the host plug-in message,
// get-project, the project channel family and the record-query messages.

#include "ProtoParse.h"
#include "SchemaTestSupport.h"
#include "support/Hex.h"

#include "Msg_GetProject.pb.h"
#include "Msg_Project.pb.h"
#include "Msg_RecordQuery.pb.h"
#include "Msg_RevitPlugin.pb.h"
#include "Project.pb.h"
#include "ProjectDiff.pb.h"
#include "ProjectDiff_Logic.pb.h"

#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

namespace {

using google::protobuf::util::MessageDifferencer;
using SchemaTest::Id;
using SchemaTest::IdHex;
using SchemaTest::kOptions;
using TestHex::Bytes;
using TestHex::Dump;

// Pins the shape of seven schema files. Any import or top-level message that is added, dropped or
// moved in one of them has to be mirrored in this table in the same change, at the same position.
TEST(Layer6ProjectFiles, AreRegisteredWithTheirImportsAndMessagesInDeclaredOrder)
{
    // Each entry is the file name, then its imports, then its messages. The lists follow the order
    // in the schema file, so the shared kOptions import stands where the file has it: fourth in
    // the first entry and last in the other six.
    const std::vector<SchemaTest::FileLayout> layouts = {
        {"ProjectDiff_Logic.proto",
         {"ClashDetectorRule.proto", "ClashDetectorRuleSetTreeNode.proto", "ClashDetectorIssueTreeNode.proto",
          kOptions, "Guid.proto", "Vector3.proto", "CameraSettings.proto"},
         {"Measurement", "MeasureTreeNode", "MeasureTreeNode_Snapshot", "ProjectDiff_Logic", "Logic_Snapshot"}},
        {"ProjectDiff.proto",
         {"ProjectDiff_Tag.proto", "ProjectDiff_SceneGraph.proto", "ProjectDiff_Link.proto",
          "ProjectDiff_ProjectStructure.proto", "ProjectDiff_Document.proto", "ProjectDiff_Pulse.proto",
          "ProjectDiff_CameraBookmark.proto", "ProjectDiff_Look.proto", "ProjectDiff_Sequence.proto",
          "ProjectDiff_MasterPreset.proto", "ProjectDiff_Proxy.proto", "ProjectDiff_Logic.proto",
          "ProjectDiff_RecordTable.proto", "ProjectDiff_Elements.proto", "ProjectDiff_TagDataExport.proto",
          "Guid.proto", "Stream.proto", kOptions},
         {"ProjectDiff", "ProjectDiffList"}},
        {"Project.proto",
         {"Guid.proto", "DateTime.proto", "MasterPreset.proto", "CameraBookmarks.proto", "ProjectDiff.proto",
          "ProjectSGLinkSet.proto", "Stream.proto", kOptions},
         {"Project", "ProjectMetadata", "ProjectStructureNode", "ProjectCollection"}},
        {"Msg_RevitPlugin.proto", {"Guid.proto", "Project.proto", "User.proto", kOptions}, {"Msg_RevitPlugin"}},
        {"Msg_GetProject.proto", {"Guid.proto", "Project.proto", kOptions},
         {"Msg_GetProjectRequest", "Msg_GetProjectResponse"}},
        {"Msg_Project.proto", {"Guid.proto", "ProjectDiff.proto", kOptions},
         {"Msg_Project", "DiffListRequest", "DiffListResponse", "ViewCondition", "ViewDiffListRequest",
          "ViewDiffListResponse", "ListProjectTypesRequest", "ListProjectTypesResponse", "CreateProjectRequest",
          "CreateProjectResponse", "DescribeDiffSyncRequest", "DescribeDiffSyncResponse",
          "GetProjectHistoryRequest", "GetProjectHistoryResponse"}},
        {"Msg_RecordQuery.proto",
         {"Guid.proto", "DateTime.proto", "Record.proto", "ProjectDiff.proto", "ProjectDiff_RecordTable.proto",
          kOptions},
         {"Msg_RecordQueryRequest", "Msg_RecordQueryResponse", "Msg_RecordTableListRequest",
          "Msg_RecordTableListResponse", "Msg_Record", "RecordQueryRequest", "RecordQueryResponse",
          "RecordTableListRequest", "RecordTableListResponse", "RecordAuditRequest", "RecordAuditResponse",
          "DiffAuditEntry", "GetRuidRequest", "GetRuidResponse", "ListRuidsRequest", "ListRuidsResponse",
          "RuidListInfo", "RuidListEntry", "VqlRequest", "VqlResponse", "ResolveTermsRequest",
          "ResolveTermsResponse", "TermResult"}},
    };
    for (const auto& layout : layouts)
        SchemaTest::ExpectLayout(layout);
}

// ---------------------------------------------------------------------------
// Logic project diffs

// A Measurement with its five required fields, precision 0 included.
const std::string kMeasurementHead = "0a 16 " + IdHex(0x31) + " 10 01 18 01 20 01 28 00";
// The double 0.5 as it travels in a fixed 64-bit field: least significant byte first, so
// 0x3FE0000000000000 ends in "e0 3f". It has no tag of its own, which lets the same constant
// follow either the unpacked tag 61 or the packed header "62 08".
const std::string kHalf = "00 00 00 00 00 00 e0 3f";

// Works on descriptors alone, with no message bytes. Names matter as much as numbers here, because
// text and reflection users see the spelling, while the wire carries just the number.
TEST(LogicDiffs, MeasurementEnumsKeepTheirSpellingAndOrder)
{
    const auto* measurement = q4pb::Measurement::descriptor();
    std::vector<std::string> enums;
    // Walks the enums nested in Measurement by index, which is their declaration order, so
    // swapping two enum blocks fails the comparison below even though the wire format would not
    // change.
    for (int i = 0; i < measurement->enum_type_count(); ++i)
        enums.push_back(measurement->enum_type(i)->name());
    EXPECT_EQ(enums, (std::vector<std::string>{"Mode", "Format", "Units", "Snap", "Status"}));
    using Values = std::vector<std::string>;
    // Each entry is written "name=number". All five enums of Measurement start at 1, so a zero on
    // the wire is never a declared value; the "mode 0" case further down depends on that.
    EXPECT_EQ(SchemaTest::EnumValues(q4pb::Measurement_Mode_descriptor()),
              (Values{"Point_to_Point=1", "Continuous=2", "Area=3", "Angle=4", "Spot_ID=5"}));
    EXPECT_EQ(SchemaTest::EnumValues(q4pb::Measurement_Format_descriptor()),
              (Values{"Decimal=1", "Fractional=2", "Architectural=3", "Decimal_Degrees=4", "Degrees_Min_Sec=5"}));
    EXPECT_EQ(SchemaTest::EnumValues(q4pb::Measurement_Units_descriptor()),
              (Values{"Inches=1", "Feet=2", "Yards=3", "Miles=4", "Acres=5", "Millimeters=6", "Meters=7",
                      "Hectares=8", "Kilometers=9", "Degrees=10", "Feet_and_Inches=11"}));
    EXPECT_EQ(SchemaTest::EnumValues(q4pb::Measurement_Snap_descriptor()),
              (Values{"Object=1", "Face=2", "Vertex=3", "Midpoint=4", "Center=5"}));
    EXPECT_EQ(SchemaTest::EnumValues(q4pb::Measurement_Status_descriptor()),
              (Values{"VALID_OBJECTS_SAME=1", "INVALID_OBJECTS_CHANGED=2", "INVALID_OBJECTS_MISSING=3"}));
    // Sixteen values with ADD_ISSUES at 16 is the upper bound that the limit test relies on, where
    // 0x10 is accepted and 0x11 is treated as undeclared. A seventeenth diff type means changing
    // both tests.
    EXPECT_EQ(q4pb::ProjectDiff_Logic_DiffType_descriptor()->value_count(), 16);
    EXPECT_EQ(q4pb::ProjectDiff_Logic::ADD_ISSUES, 16);
    // Entries read "number:name". The gaps are part of the contract: 7 to 10, 13, 14 and 17 are
    // not declared, and the test of unused numbers sends data under 7, 13 and 17 expecting it to
    // survive as unknown fields.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::ProjectDiff_Logic::descriptor()),
              (std::vector<std::string>{"1:diff_type", "2:node_id", "3:old_status_enum", "4:new_status_enum",
                                        "5:old_spiid", "6:new_spiid", "11:rule", "12:original_rule",
                                        "15:ruleset_node", "16:original_ruleset_node", "18:add_issue",
                                        "19:issue_node", "20:original_issue_node", "21:measure_node",
                                        "22:original_measure_node", "23:add_measurements_parent_id",
                                        "24:add_measurement"}));
}

// The schema leaves its repeated numeric and enum fields unpacked, which is the proto2 default.
// Marking one of them packed would still read old data but would change the bytes written, and
// this test would catch that.
TEST(LogicDiffs, RepeatedScalarsAreWrittenOneTagPerElement)
{
    q4pb::Measurement measurement;
    *measurement.mutable_id() = Id(0x31);
    // Setters are called in a different order from the field numbers: units is field 3 and format
    // is field 4. Both hold 1 here, so the bytes match kMeasurementHead.
    measurement.set_mode(q4pb::Measurement::Point_to_Point);
    measurement.set_units(q4pb::Measurement::Inches);
    measurement.set_format(q4pb::Measurement::Decimal);
    // Zero still has to be set explicitly. Precision is required, and a required field counts as
    // present by having been set, not by its value, so it is written as "28 00".
    measurement.set_precision(0);
    measurement.add_point_snap(q4pb::Measurement::Object);
    measurement.add_point_snap(q4pb::Measurement::Vertex);
    measurement.add_point_vertex_or_face_index(7);
    measurement.add_point_barycentric_uv(0.5);
    // After the head come field 8 twice (tag 40, values 1 and 3), field 9 once (tag 48, value 7)
    // and field 12 once (tag 61, eight bytes). Tag 40 is 8 * 8 + 0 and 61 is 12 * 8 + 1, the 1
    // marking a fixed 64-bit value.
    const std::string unpacked = kMeasurementHead + " 40 01 40 03 48 07 61 " + kHalf;
    EXPECT_EQ(Dump(measurement.SerializeAsString()), Dump(Bytes(unpacked)));

    q4pb::ProjectDiff_Logic diff;
    diff.set_diff_type(q4pb::ProjectDiff_Logic::CHANGE_STATUS);
    diff.add_old_status_enum(1);
    diff.add_old_status_enum(2);
    // 08 0a is diff type 10, then tag 18 (field 3, varint) appears before each of the two old
    // statuses. A packed field would instead give 1a 02 01 02, which is the input used at the end
    // of this test.
    EXPECT_EQ(Dump(diff.SerializeAsString()), "08 0a 18 01 18 02");
    // Unlike the old status, the new status is a single value, and reading it while unset yields 0
    // without adding it to the message.
    EXPECT_EQ(diff.new_status_enum(), 0);

    // Readers accept the packed form too, and write it back unpacked.
    q4pb::Measurement parsed;
    // The same values under length-delimited tags: 42 02 holds both snaps in two bytes, 4a 01 the
    // index and 62 08 the one double. A parser must take either form regardless of how the field
    // is declared, and the re-serialized bytes show which form the schema itself writes.
    ASSERT_TRUE(ProtoParse::FromString(parsed, Bytes(kMeasurementHead + " 42 02 01 03 4a 01 07 62 08 " + kHalf)));
    EXPECT_EQ(Dump(parsed.SerializeAsString()), Dump(Bytes(unpacked)));
    q4pb::ProjectDiff_Logic parsedDiff;
    ASSERT_TRUE(ProtoParse::FromString(parsedDiff, Bytes("08 0a 1a 02 01 02")));
    EXPECT_EQ(Dump(parsedDiff.SerializeAsString()), "08 0a 18 01 18 02");
}

// Covers both ways a Measurement can be incomplete: a required field that is missing, and a
// required enum whose number is not declared. In proto2 the second turns into the first, because
// the unknown number is set aside and the field stays unset.
TEST(LogicDiffs, MeasurementRequiredFieldsAndEnumLimits)
{
    struct Case {
        const char* what;
        std::string hex;
        bool parses;
    };
    // Every row changes one thing against the head, so a failing row points at its cause. Units 0c
    // is 12, one past Feet_and_Inches at 0b, and leaves units unset. An empty point (32 00) passes
    // because nothing inside it is required, while a camera given just 08 01 fails, since a nested
    // message that is present must itself be complete. The full camera adds two doubles of 1.0: 2
    // + 9 + 9 bytes make the length 14 hex.
    const std::vector<Case> cases = {
        {"the five required fields, precision 0", kMeasurementHead, true},
        {"no precision", "0a 16 " + IdHex(0x31) + " 10 01 18 01 20 01", false},
        {"units 12", "0a 16 " + IdHex(0x31) + " 10 01 18 0c 20 01 28 00", false},
        {"units Feet_and_Inches", "0a 16 " + IdHex(0x31) + " 10 01 18 0b 20 01 28 00", true},
        {"mode 0", "0a 16 " + IdHex(0x31) + " 10 00 18 01 20 01 28 00", false},
        {"a point without coordinates", kMeasurementHead + " 32 00", true},
        {"camera without film size", kMeasurementHead + " 52 02 08 01", false},
        {"complete camera", kMeasurementHead + " 52 14 08 01 49 00 00 00 00 00 00 f0 3f 51 00 00 00 00 00 00 f0 3f",
         true},
    };
    for (const auto& c : cases) {
        // A fresh message for each row keeps fields of an earlier row from completing a later one.
        q4pb::Measurement parsed;
        EXPECT_EQ(ProtoParse::FromString(parsed, Bytes(c.hex)), c.parses) << c.what;
    }

    q4pb::Measurement measurement;
    // Field 8 is sent twice, with 6 and then 2. Snap ends at 5, so the 6 does not enter the list,
    // and the 2 becomes element 0. Code that pairs snaps with points by index has to allow for
    // this shift.
    ASSERT_TRUE(ProtoParse::FromString(measurement, Bytes(kMeasurementHead + " 40 06 40 02")));
    // No status was sent, so the getter returns the first declared value. That makes an absent
    // status look the same as a valid one unless has_status is asked.
    EXPECT_EQ(measurement.status(), q4pb::Measurement::VALID_OBJECTS_SAME);
    EXPECT_FALSE(measurement.has_camera_settings());
    // Reading through an absent sub-message returns its shared default instance. It neither
    // creates the camera nor makes the message incomplete, whereas a mutable accessor would do
    // both.
    EXPECT_EQ(measurement.camera_settings().protobufversion(), 0);
    // A fatal assertion, because the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(measurement.point_snap_size(), 1) << "an undeclared snap is not added";
    EXPECT_EQ(measurement.point_snap(0), q4pb::Measurement::Face);
}

TEST(LogicDiffs, DiffTypeLimitsAndUnusedNumbers)
{
    q4pb::ProjectDiff_Logic diff;
    // The getter answers ADD_RULE although nothing is set, yet the message is not complete. The
    // default of a required field never stands in for the field itself.
    EXPECT_EQ(diff.diff_type(), q4pb::ProjectDiff_Logic::ADD_RULE);
    EXPECT_FALSE(diff.IsInitialized());
    EXPECT_EQ(diff.issue_node().spiid(), "") << "an absent issue node reads as the default node";

    // 1 and 16 (hex 10) are the two ends of the declared range; the next two lines step just
    // outside it with 0 and 17 (hex 11).
    EXPECT_TRUE(ProtoParse::FromString(diff, Bytes("08 01")));
    EXPECT_TRUE(ProtoParse::FromString(diff, Bytes("08 10")));
    SchemaTest::ExpectUndeclaredKindKept(diff, "diff_type", "08 00");
    SchemaTest::ExpectUndeclaredKindKept(diff, "diff_type", "08 11");
    EXPECT_FALSE(ProtoParse::FromString(diff, Bytes("")));

    // Fields under the numbers the message leaves out are kept and written
    // back after the known ones.
    const std::string unused = Bytes("08 01 38 05 6a 01 78 88 01 09");
    ASSERT_TRUE(ProtoParse::FromString(diff, unused));
    EXPECT_EQ(Dump(diff.SerializeAsString()), Dump(unused));
}

// Completeness is checked through the whole tree of sub-messages: one unfinished node, however
// deep, makes the outermost message unfit to parse. Each step below breaks one level and repairs
// it before the next.
TEST(LogicDiffs, NestedNodesMustBeComplete)
{
    q4pb::MeasureTreeNode node;
    *node.mutable_id() = Id(1);
    node.set_type(q4pb::MeasureTreeNode::FOLDER);
    node.set_name("folder");
    EXPECT_FALSE(node.IsInitialized()) << "parent is required";
    *node.mutable_parent() = Id(0);
    EXPECT_TRUE(node.IsInitialized());
    // Merely touching the mutable measurement makes it present, and then its other four required
    // fields are missing as well. It is cleared again afterwards so that the node can be reused in
    // the tree.
    node.mutable_measurement()->set_precision(2);
    EXPECT_FALSE(node.IsInitialized());
    node.clear_measurement();

    q4pb::MeasureTreeNode_Snapshot tree;
    *tree.mutable_node() = node;
    *tree.add_child()->mutable_node() = node;
    // A child with no node at all, which the parse below accepts: node is optional inside the
    // snapshot, unlike the fields inside the node.
    tree.add_child();
    const std::string bytes = tree.SerializeAsString();
    const std::string nodeBytes = node.SerializeAsString();
    // Checks that the tree's own node is written ahead of its children. Casting the size to a
    // single char is a correct length prefix only below 128 bytes; a longer name in the node above
    // would need a two-byte length here.
    EXPECT_EQ(Dump(bytes.substr(0, 2)), Dump(Bytes("0a") + char(nodeBytes.size()))) << "node first";
    q4pb::MeasureTreeNode_Snapshot parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, tree));

    // Marks the depth limit from both sides: a chain of 64 children is read and one of 65 is
    // refused. That is tighter than protobuf's usual default of 100, so replacing ProtoParse with
    // the plain library parser would let the second line fail.
    EXPECT_TRUE(ProtoParse::FromString(parsed, SchemaTest::NestedChain(parsed, "child", 64)));
    EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::NestedChain(parsed, "child", 65)));

    q4pb::ProjectDiff_Logic diff;
    diff.set_diff_type(q4pb::ProjectDiff_Logic::ADD_ISSUES);
    // The list element is added without any content. An empty element in a repeated field still
    // counts and still has to have its own required fields.
    diff.add_add_issue();
    EXPECT_FALSE(diff.IsInitialized());

    q4pb::Logic_Snapshot snapshot;
    // An empty snapshot is complete, so the two failures that follow come from the parts added and
    // not from the snapshot itself.
    EXPECT_TRUE(snapshot.IsInitialized());
    snapshot.mutable_issue_snapshot()->mutable_node_deprecated()->set_name("no id");
    EXPECT_FALSE(snapshot.IsInitialized());
    // The unfinished issue part has to go before the measure part is tried; otherwise the last
    // check would hold for the wrong reason.
    snapshot.clear_issue_snapshot();
    snapshot.mutable_measure_snapshot()->add_child()->mutable_node();
    EXPECT_FALSE(snapshot.IsInitialized());
}

// ---------------------------------------------------------------------------
// Project diffs and lists

TEST(ProjectDiffs, EachCallbackNamesItsDomainField)
{
    // Listed in the enum's declaration order, since the loop compares by index as well as by
    // number. A new callback goes at the matching position together with its field.
    const std::vector<std::pair<q4pb::ProjectDiff::KivCommandCallback, std::string>> domains = {
        {q4pb::ProjectDiff::TAG_COMMAND_HELPER, "project_diff_tag"},
        {q4pb::ProjectDiff::SCENE_GRAPH_COMMAND_HELPER, "project_diff_scene_graph"},
        {q4pb::ProjectDiff::LINK_COMMAND_HELPER, "project_diff_link"},
        {q4pb::ProjectDiff::DOCUMENT_COMMAND_HELPER, "project_diff_document"},
        {q4pb::ProjectDiff::PULSE_COMMAND_HELPER, "project_diff_pulse"},
        {q4pb::ProjectDiff::CAMERA_BOOKMARK_COMMAND_HELPER, "project_diff_camera_bookmark"},
        {q4pb::ProjectDiff::LOOK_COMMAND_HELPER, "project_diff_look"},
        {q4pb::ProjectDiff::PROXY_COMMAND_HELPER, "project_diff_proxy"},
        {q4pb::ProjectDiff::MASTER_PRESET_COMMAND_HELPER, "project_diff_master_preset"},
        {q4pb::ProjectDiff::SEQUENCE_COMMAND_HELPER, "project_diff_sequence"},
        {q4pb::ProjectDiff::PROJECT_STRUCTURE_COMMAND_HELPER, "project_diff_project_structure"},
        {q4pb::ProjectDiff::LOGIC_COMMAND_HELPER, "project_diff_logic"},
        {q4pb::ProjectDiff::RECORD_TABLE_COMMAND_HELPER, "project_diff_record_table"},
        {q4pb::ProjectDiff::ELEMENTS_COMMAND_HELPER, "project_diff_elements"},
        {q4pb::ProjectDiff::TAG_DATA_EXPORT_COMMAND_HELPER, "project_diff_tag_data_export"},
        {q4pb::ProjectDiff::STREAM_COMMAND_HELPER, "stream_diff"},
    };
    // Fails when a callback is added to the schema without a row here. It also guards the loop,
    // which uses the row index to fetch enum values and must not run past their count.
    ASSERT_EQ(q4pb::ProjectDiff_KivCommandCallback_descriptor()->value_count(), int(domains.size()));
    for (size_t i = 0; i < domains.size(); ++i) {
        const auto& [callback, name] = domains[i];
        EXPECT_EQ(q4pb::ProjectDiff_KivCommandCallback_descriptor()->value(int(i))->number(), int(callback));
        // Callbacks 1 to 15 map to fields 30 to 44, so the tag callback 1 gives field 30 and the
        // logic callback 12 gives field 41. The stream callback breaks the pattern: both its value
        // and its field number are 100, where adding 29 would give 129.
        const int number = callback == q4pb::ProjectDiff::STREAM_COMMAND_HELPER ? 100 : callback + 29;
        const auto* field = q4pb::ProjectDiff::descriptor()->FindFieldByNumber(number);
        // Fatal on purpose, because the checks after it dereference the field.
        ASSERT_NE(field, nullptr) << name;
        EXPECT_EQ(field->name(), name);
        EXPECT_EQ(field->type(), google::protobuf::FieldDescriptor::TYPE_MESSAGE);
        EXPECT_TRUE(field->is_optional());
    }
}

TEST(ProjectDiffs, DefaultsAndUndeclaredCallbacks)
{
    const q4pb::ProjectDiff diff;
    // An unset callback reads as the tag domain. Code that dispatches on the getter alone would
    // therefore treat an unset callback as a tag diff.
    EXPECT_EQ(diff.kiv_command_callback(), q4pb::ProjectDiff::TAG_COMMAND_HELPER);
    EXPECT_EQ(diff.summary_text(), "");
    const auto* summary = q4pb::ProjectDiff::descriptor()->FindFieldByName("summary_text");
    EXPECT_TRUE(summary->has_default_value()) << "the empty default is declared";
    EXPECT_EQ(summary->default_value_string(), "");

    const std::string id = "0a 16 " + IdHex(1);
    q4pb::ProjectDiff parsed;
    // 0f is 15, the last of the consecutive callbacks, and 64 is 100, the stream one. The loop
    // below tries the numbers around them: 16, 0 and 99.
    EXPECT_TRUE(ProtoParse::FromString(parsed, Bytes(id + " 10 0f")));
    EXPECT_TRUE(ProtoParse::FromString(parsed, Bytes(id + " 10 64")));
    for (const char* callback : {" 10 10", " 10 00", " 10 63"})
        SchemaTest::ExpectUndeclaredKindKept(parsed, "kiv_command_callback", id + callback);
    // Tag ca 02 is 330, that is 41 * 8 + 2, so this is the logic field with length 0. The callback
    // is valid; the message fails because the empty logic diff lacks its required type.
    EXPECT_FALSE(ProtoParse::FromString(parsed, Bytes(id + " 10 0c ca 02 00"))) << "logic diff without its type";

    q4pb::ProjectDiffList list;
    // The default of -1 keeps an unset sequence number apart from 0, which the round-trip test
    // below sets as a real value.
    EXPECT_EQ(list.sequence_num(), -1);
    ASSERT_TRUE(ProtoParse::FromString(list, Bytes(id))) << "project_id is the only required field";
    EXPECT_EQ(list.sequence_num(), -1);
    EXPECT_EQ(list.diff_size(), 0);
    EXPECT_FALSE(ProtoParse::FromString(list, Bytes(id + " 2a 00"))) << "an empty diff in the list";
}

// Mixes three domains in one list to show that the entries keep their order and their own
// payloads, including one payload, the stream diff, that lies outside the regular numbering.
TEST(ProjectDiffs, ListOfSeveralDomainsRoundTrips)
{
    q4pb::ProjectDiffList list;
    *list.mutable_project_id() = Id(1);
    *list.mutable_project_version() = Id(2);
    list.set_sequence_num(0);

    q4pb::ProjectDiff* logic = list.add_diff();
    *logic->mutable_project_diff_id() = Id(0x10);
    logic->set_kiv_command_callback(q4pb::ProjectDiff::LOGIC_COMMAND_HELPER);
    logic->set_summary_text("rename issue");
    auto* update = logic->mutable_project_diff_logic();
    update->set_diff_type(q4pb::ProjectDiff_Logic::UPDATE_ISSUE_NODE);
    // Fills the new and the original node alike, with all that a node needs to be complete. The
    // one difference is the spiid set after the loop, which lets the checks at the end tell
    // whether the two nodes were mixed up.
    for (auto* node : {update->mutable_issue_node(), update->mutable_original_issue_node()}) {
        *node->mutable_id() = Id(0x20);
        node->set_type(q4pb::ClashDetectorIssueTreeNode::ISSUE);
        node->set_name("issue");
        *node->mutable_parent() = Id(0);
    }
    update->mutable_issue_node()->set_spiid("A-1");

    q4pb::ProjectDiff* look = list.add_diff();
    *look->mutable_project_diff_id() = Id(0x11);
    look->set_kiv_command_callback(q4pb::ProjectDiff::LOOK_COMMAND_HELPER);
    look->mutable_project_diff_look()->set_diff_type(q4pb::ProjectDiff_Look::ADD_STYLE_SET_GROUP);
    look->mutable_project_diff_look()->mutable_add_style_set_group()->add_group_name("Top");

    q4pb::ProjectDiff* cancel = list.add_diff();
    *cancel->mutable_project_diff_id() = Id(0x12);
    cancel->set_kiv_command_callback(q4pb::ProjectDiff::STREAM_COMMAND_HELPER);
    cancel->mutable_stream_diff()->set_stream_diff_type(q4pb::StreamDiff::CANCEL_VERSION);
    *cancel->mutable_stream_diff()->mutable_cancelled_version() = Id(0x13);
    *cancel->add_affected_scene_graph_id() = Id(0x14);

    q4pb::ProjectDiffList parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, list.SerializeAsString()));
    // This comparison also looks at presence: a field set to its default differs from one left
    // unset. It therefore proves that the explicit sequence number 0 survived as a set field.
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, list));
    EXPECT_EQ(parsed.diff(0).project_diff_logic().issue_node().spiid(), "A-1");
    EXPECT_EQ(parsed.diff(0).project_diff_logic().original_issue_node().spiid(), "");
    EXPECT_EQ(parsed.diff(2).stream_diff().stream_diff_type(), q4pb::StreamDiff::CANCEL_VERSION);
}

// ---------------------------------------------------------------------------
// Projects

TEST(Projects, DeprecatedFieldsAreDeclaredLastButWrittenByNumber)
{
    // Numbers 5, 6, 7, 10, 50 and 51 stay taken by the deprecated fields. A new field cannot reuse
    // them without misreading projects that were stored with the old meaning.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::Project::descriptor()),
              (std::vector<std::string>{
                  "1:id", "2:version", "3:name", "4:revision_name", "8:date_created", "9:project_metadata",
                  "11:master_preset", "12:look_library_id", "13:sequence_id", "14:camera_bookmarks",
                  "15:created_by", "16:proxy_set_id", "17:created_by_name_string", "18:png_thumbnail",
                  "30:project_sg_link_set", "52:previous_version", "53:publish_id", "60:num_project_diffs",
                  "91:project_structure_node", "92:project_group_id", "93:project_group_version",
                  "100:cancelled_diff_set", "5:DEPRECATED_scene_graph_id", "6:DEPRECATED_scene_graph_version",
                  "7:DEPRECATED_date_created", "10:DEPRECATED_read_only", "50:DEPRECATED_revision_history",
                  "51:DEPRECATED_publish_history"}));

    q4pb::Project project;
    *project.mutable_id() = Id(1);
    *project.mutable_version() = Id(2);
    // The fields are set out of order on purpose, 100 before 10 before 8 before 5, so that the
    // expected bytes cannot come from the order of the calls. Touching a mutable sub-message is
    // enough to have it written, with length 0.
    project.mutable_cancelled_diff_set();
    project.set_deprecated_read_only(false);
    project.mutable_date_created();
    *project.mutable_deprecated_scene_graph_id() = Id(3);
    // After id and version come field 5 (tag 2a), field 8 (42 00), field 10 (50 00) and field 100.
    // The last tag is 100 * 8 + 2 = 802, written as a2 06. The false read-only flag is written
    // because it was set.
    EXPECT_EQ(Dump(project.SerializeAsString()),
              Dump(Bytes("0a 16 " + IdHex(1) + " 12 16 " + IdHex(2) + " 2a 16 " + IdHex(3) +
                         " 42 00 50 00 a2 06 00")));
}

TEST(Projects, DefaultsAndTheStructureTree)
{
    q4pb::Project project;
    ASSERT_TRUE(ProtoParse::FromString(project, Bytes("0a 16 " + IdHex(1) + " 12 16 " + IdHex(2))));
    EXPECT_EQ(project.name(), "UnnamedProject");
    // This default is true, the opposite of what an unset boolean usually gives. A writer that
    // wants false has to set it, as the previous test does.
    EXPECT_TRUE(project.deprecated_read_only());
    EXPECT_EQ(project.num_project_diffs(), 0);
    EXPECT_FALSE(ProtoParse::FromString(project, Bytes("0a 16 " + IdHex(1)))) << "version is required";

    *project.mutable_id() = Id(1);
    *project.mutable_version() = Id(2);
    // The last input had no version, so id and version were set again first. From here on, the
    // structure tree and the presets alone decide whether the project is complete.
    auto* root = project.mutable_project_structure_node();
    *root->mutable_project_id() = Id(1);
    *root->mutable_project_version() = Id(2);
    auto* member = root->add_child();
    *member->mutable_project_id() = Id(3);
    // The member hangs one level below the root, which already has both ids, so the check has to
    // descend into the children to find the gap.
    EXPECT_FALSE(project.IsInitialized()) << "a member without its version";
    *member->mutable_project_version() = Id(4);
    // By now the member has its version, so the failure that follows can come only from the empty
    // preset.
    project.add_master_preset();
    EXPECT_FALSE(project.IsInitialized()) << "a preset without its id";
    *project.mutable_master_preset(0)->mutable_id() = Id(5);

    q4pb::ProjectCollection collection;
    *collection.add_project() = project;
    q4pb::ProjectCollection parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, collection.SerializeAsString()));
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, collection));
    // An id built from 4 carries sixteen bytes of value 4. Reading it back from the child inside
    // the collection shows that the innermost level arrived intact.
    EXPECT_EQ(parsed.project(0).project_structure_node().child(0).project_version().byte_array(),
              std::string(16, '\x04'));
}

// ---------------------------------------------------------------------------
// Host plug-in message

TEST(HostPluginMessage, TheThreeRequestsCarryOnlyTheirSubtype)
{
    struct Case {
        q4pb::Msg_RevitPlugin::Subtype subtype;
        const char* hex;
    };
    // Every element names Case explicitly because a range-for over plain braces needs one common
    // type to deduce its list from. The temporary list lives until the loop ends, so the reference
    // is valid in the body.
    for (const Case& c : {Case{q4pb::Msg_RevitPlugin::IDENTIFIERS_REQUEST, "08 01"},
                          Case{q4pb::Msg_RevitPlugin::CACHE_PATH_REQUEST, "08 06"},
                          Case{q4pb::Msg_RevitPlugin::CURRENT_PROJECT_REQUEST, "08 08"}}) {
        q4pb::Msg_RevitPlugin request;
        request.set_subtype(c.subtype);
        // Two bytes are the whole message, so a request puts no default of any other field on the
        // wire.
        EXPECT_EQ(Dump(request.SerializeAsString()), c.hex);
    }
    const q4pb::Msg_RevitPlugin fresh;
    EXPECT_EQ(fresh.subtype(), q4pb::Msg_RevitPlugin::IDENTIFIERS_REQUEST);
    // Numbers 5 to 7 are a gap in the message. Giving one of them to a new field fails here first,
    // which is the moment to check whether older data used it.
    for (int number = 5; number <= 7; ++number)
        EXPECT_EQ(q4pb::Msg_RevitPlugin::descriptor()->FindFieldByNumber(number), nullptr) << number;
}

TEST(HostPluginMessage, RepliesAndTheirDefaults)
{
    q4pb::Msg_RevitPlugin reply;
    ASSERT_TRUE(ProtoParse::FromString(reply, Bytes("08 02")));
    EXPECT_FALSE(reply.has_user());
    // Chains two getters through a user that is not there. Each returns a default instance, so the
    // read is defined, but an empty id can then mean either no user or a user without an id;
    // has_user tells them apart.
    EXPECT_FALSE(reply.user().user_id().has_storage_type());
    EXPECT_EQ(reply.user().user_id().byte_array(), "");
    EXPECT_FALSE(reply.is_user_online());
    EXPECT_EQ(reply.cache_path(), "");
    EXPECT_FALSE(reply.has_current_project());

    // The user takes 30 hex, or 48 bytes: two ids of 24 bytes each, counting tag and length. The
    // 18 01 after it is field 3 of the outer message, the online flag, and lies outside the user.
    ASSERT_TRUE(
        ProtoParse::FromString(reply, Bytes("08 02 12 30 0a 16 " + IdHex(0x41) + " 12 16 " + IdHex(0x42) + " 18 01")));
    EXPECT_EQ(reply.user().firm_id().byte_array(), std::string(16, '\x42'));
    EXPECT_TRUE(reply.is_user_online());
    // The length drops to 18 hex, 24 bytes, to hold the one remaining id. Leaving it at 30 would
    // make the input truncated, and the parse would fail for another reason than the missing firm.
    EXPECT_FALSE(ProtoParse::FromString(reply, Bytes("08 02 12 18 0a 16 " + IdHex(0x41)))) << "user without firm";

    ASSERT_TRUE(ProtoParse::FromString(reply, Bytes("08 07 22 05 2f 74 6d 70 2f")));
    EXPECT_EQ(reply.cache_path(), "/tmp/");

    // A project given as an empty text identifier.
    ASSERT_TRUE(ProtoParse::FromString(reply, Bytes("08 09 6a 04 08 00 12 00")));
    // 6a is field 13 with a length of 4. Its 08 00 sets the storage type to 0, which is STRING and
    // a declared value, unlike the subtype 0 tried next.
    EXPECT_EQ(reply.current_project().storage_type(), q4pb::Guid::STRING);
    EXPECT_EQ(reply.current_project().guid_str(), "");

    EXPECT_FALSE(ProtoParse::FromString(reply, Bytes("08 00"))) << "0 is no subtype";
    // 4a 00 is field 9, present but empty. The host project is optional, but once present it needs
    // both of its ids.
    EXPECT_FALSE(ProtoParse::FromString(reply, Bytes("08 02 4a 00"))) << "a host project needs id and version";
}

// ---------------------------------------------------------------------------
// Get-project request and response

TEST(GetProject, RequestAndResponseRequiredFields)
{
    const auto* include = q4pb::Msg_GetProjectRequest::descriptor()->FindFieldByName("include_history");
    // This asks whether the schema states a default, not what the getter returns. An undeclared
    // boolean also reads as false, so the value check alone would miss the declaration being
    // dropped.
    EXPECT_TRUE(include->has_default_value());
    EXPECT_FALSE(include->default_value_bool());

    q4pb::Msg_GetProjectRequest request;
    EXPECT_FALSE(ProtoParse::FromString(request, Bytes("12 16 " + IdHex(2)))) << "request_id is required";
    ASSERT_TRUE(ProtoParse::FromString(request, Bytes("0a 16 " + IdHex(1))));
    EXPECT_FALSE(request.include_history());

    // 5a 30 is field 11 with 48 bytes, the smallest complete project: id and version. The case
    // below shortens it to 18 hex, 24 bytes, to hold the id alone.
    const std::string project = "5a 30 0a 16 " + IdHex(3) + " 12 16 " + IdHex(4);
    q4pb::Msg_GetProjectResponse response;
    EXPECT_FALSE(ProtoParse::FromString(response, Bytes("0a 16 " + IdHex(1) + " " + project)))
        << "success is required even with a project";
    EXPECT_TRUE(ProtoParse::FromString(response, Bytes("0a 16 " + IdHex(1) + " 10 01 " + project)));
    EXPECT_TRUE(response.success());
    EXPECT_FALSE(ProtoParse::FromString(response, Bytes("0a 16 " + IdHex(1) + " 10 01 5a 18 0a 16 " + IdHex(3))))
        << "a project without its version";
    // A failed reply needs no project, but success must still be sent, as 10 00. The message text
    // sits in field 21: the tag is 21 * 8 + 2 = 170, written aa 01, followed by two letters.
    ASSERT_TRUE(ProtoParse::FromString(response, Bytes("0a 16 " + IdHex(1) + " 10 00 aa 01 02 6e 6f")));
    EXPECT_EQ(response.error_message(), "no");
}

// ---------------------------------------------------------------------------
// Project channel family

TEST(ProjectChannel, FamilyPayloadsAndType)
{
    // The mapping is the identity: in this family a payload's field number equals the value of its
    // message type. A new type therefore needs its payload under the same number.
    SchemaTest::ExpectPayloadPerKind(q4pb::Msg_Project::descriptor(), "project_message_type",
                                  [](int kind) { return kind; });
    q4pb::Msg_Project message;
    EXPECT_EQ(message.project_message_type(), q4pb::Msg_Project::DIFF_LIST_REQUEST);
    EXPECT_FALSE(message.IsInitialized());

    // Hex 69 is 105, a number the message type does not declare.
    SchemaTest::ExpectUndeclaredKindKept(message, "project_message_type", "08 69");

    for (const char* name : {"preserve_version", "force_traversal"})
        EXPECT_TRUE(q4pb::DiffListRequest::descriptor()->FindFieldByName(name)->has_default_value()) << name;
    EXPECT_TRUE(q4pb::CreateProjectRequest::descriptor()->FindFieldByName("firm_scope")->has_default_value());
}

// A repeated enum loses its undeclared entries on reading, so the size of the list can be smaller
// than the number of values sent. A filter made up of unknown domains alone would arrive empty.
TEST(ProjectChannel, DiffDomainListsKeepOnlyDeclaredCallbacks)
{
    const std::string ids = "0a 16 " + IdHex(1) + " 12 16 " + IdHex(2) + " 1a 16 " + IdHex(3);
    struct Case {
        const char* what;
        std::string list;
    };
    // Both forms send 1, 16 and 100 in field 5, first as three tags 28, then as one block 2a 03.
    // The 16 is undeclared and drops out either way, which leaves the tag and the stream callback
    // at positions 0 and 1.
    for (const Case& c : {Case{"one tag per value", " 28 01 28 10 28 64"}, Case{"packed", " 2a 03 01 10 64"}}) {
        q4pb::DiffListRequest request;
        ASSERT_TRUE(ProtoParse::FromString(request, Bytes(ids + c.list))) << c.what;
        ASSERT_EQ(request.project_diff_type_size(), 2) << c.what;
        EXPECT_EQ(request.project_diff_type(0), q4pb::ProjectDiff::TAG_COMMAND_HELPER);
        EXPECT_EQ(request.project_diff_type(1), q4pb::ProjectDiff::STREAM_COMMAND_HELPER);
    }

    q4pb::DescribeDiffSyncRequest sync;
    // The same rule for a different message, here in field 4: of 13, 0 and 12 the middle one is
    // dropped, so the logic callback moves from position 2 to 1.
    ASSERT_TRUE(
        ProtoParse::FromString(sync, Bytes("0a 16 " + IdHex(1) + " 12 16 " + IdHex(2) + " 22 03 0d 00 0c")));
    ASSERT_EQ(sync.project_diff_type_size(), 2);
    EXPECT_EQ(sync.project_diff_type(1), q4pb::ProjectDiff::LOGIC_COMMAND_HELPER);

    q4pb::DiffListRequest request;
    request.add_project_diff_type(q4pb::ProjectDiff::LOOK_COMMAND_HELPER);
    request.add_project_diff_type(q4pb::ProjectDiff::STREAM_COMMAND_HELPER);
    // The ids are left out so that the expected bytes are those of the list alone: callback 7,
    // then 100 (hex 64), each behind its own tag.
    EXPECT_EQ(Dump(SchemaTest::Partial(request)), "28 07 28 64");
}

TEST(ProjectChannel, RepliesAndViewConditions)
{
    q4pb::DiffListResponse reply;
    *reply.mutable_request_id() = Id(1);
    // Sequence number 0 is set explicitly, so the missing last-flag is what holds the reply back
    // in the next check.
    reply.set_seq_num(0);
    EXPECT_FALSE(reply.IsInitialized()) << "is_last is required";
    reply.set_is_last(true);
    EXPECT_TRUE(reply.IsInitialized()) << "no project diff needed";
    // A reply may carry no diffs, but an empty diff is not the same as none: once added, it must
    // be complete.
    reply.add_project_diff();
    EXPECT_FALSE(reply.IsInitialized());

    q4pb::ViewDiffListRequest view;
    *view.mutable_request_id() = Id(1);
    *view.mutable_project_id() = Id(2);
    // Only the noun is given, so the condition text is still missing. The later call fills in the
    // same element through index 0 and does not add a second one.
    view.add_view_condition()->set_noun_name("");
    EXPECT_FALSE(view.IsInitialized());
    view.mutable_view_condition(0)->set_condition("");
    EXPECT_TRUE(view.IsInitialized()) << "empty texts count once set";

    q4pb::Msg_Project family;
    family.set_project_message_type(q4pb::Msg_Project::VIEW_DIFF_LIST_REQUEST);
    *family.mutable_view_diff_list_request() = view;
    q4pb::Msg_Project parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, family.SerializeAsString()));
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, family));
    // Eleven characters are the first four bytes of the dump, two digits each with three spaces
    // between. Type 103 is 67 hex, and the payload tag ba 06 is 826, or 103 * 8 + 2, so type and
    // field number agree on the wire too.
    EXPECT_EQ(Dump(family.SerializeAsString()).substr(0, 11), "08 67 ba 06");
}

// ---------------------------------------------------------------------------
// Record-query messages

TEST(RecordQueries, RecordFamilyAndItsType)
{
    // Again the type value doubles as the payload's field number; the query built below spells
    // this out for type 201.
    SchemaTest::ExpectPayloadPerKind(q4pb::Msg_Record::descriptor(), "type", [](int kind) { return kind; });
    q4pb::Msg_Record record;
    EXPECT_EQ(record.type(), q4pb::Msg_Record::RECORD_QUERY_REQUEST);
    EXPECT_FALSE(record.has_type());
    SchemaTest::ExpectUndeclaredKindKept(record, "type", "08 00");
    SchemaTest::ExpectUndeclaredKindKept(record, "type", "08 6f");

    q4pb::Msg_Record query;
    query.set_type(q4pb::Msg_Record::VQL_REQUEST);
    *query.mutable_vql_request()->mutable_request_id() = Id(1);
    query.mutable_vql_request()->set_vql_query("x");
    // Type 201 needs two bytes, c9 01, and so does its payload tag: 201 * 8 + 2 = 1610, written ca
    // 0c. The length 1b is 27, made up of 24 bytes for the request id and 3 for the one-letter
    // query.
    EXPECT_EQ(Dump(query.SerializeAsString()), Dump(Bytes("08 c9 01 ca 0c 1b 0a 16 " + IdHex(1) + " 12 01 78")));
    ASSERT_TRUE(ProtoParse::FromString(record, query.SerializeAsString()));
    EXPECT_EQ(record.vql_request().vql_query(), "x");
}

TEST(RecordQueries, RequiredFieldsOfRequestsAndResponses)
{
    // The three pieces are joined to form messages with one, two or three leading ids. Most types
    // below number their ids from 1, so the same text serves them all, whatever each type calls
    // the field.
    const std::string r = "0a 16 " + IdHex(1);  // request_id, field 1
    const std::string p = " 12 16 " + IdHex(2);  // field 2
    const std::string t = " 1a 16 " + IdHex(3);  // field 3
    struct Case {
        // Points at the type's default instance, which lives for the whole program and is never
        // changed. It serves to create new messages and to name the type when a row fails.
        const google::protobuf::Message* prototype;
        std::string hex;
        bool parses;
    };
    // Rows for one type mostly come in pairs, one field short and then complete. GetRuidRequest
    // fails with three ids and passes once field 4 is there, even empty (22 00). A DiffAuditEntry
    // needs its diff too: 22 1a holds 26 bytes, an id of 24 and the callback 10 0d. TermResult
    // accepts type 6 but not 7, where the undeclared number leaves the required type unset.
    const std::vector<Case> cases = {
        {&q4pb::Msg_RecordQueryRequest::default_instance(), r, true},
        {&q4pb::Msg_RecordTableListRequest::default_instance(), r, true},
        {&q4pb::Msg_RecordQueryResponse::default_instance(), "", false},
        {&q4pb::Msg_RecordTableListResponse::default_instance(), r, true},
        {&q4pb::RecordQueryRequest::default_instance(), r, false},
        {&q4pb::RecordQueryRequest::default_instance(), r + p, true},
        {&q4pb::RecordTableListRequest::default_instance(), r, false},
        {&q4pb::ListRuidsRequest::default_instance(), r + p, true},
        {&q4pb::RecordAuditRequest::default_instance(), r + p, false},
        {&q4pb::RecordAuditRequest::default_instance(), r + p + t, true},
        {&q4pb::GetRuidRequest::default_instance(), r + p + t, false},
        {&q4pb::GetRuidRequest::default_instance(), r + p + t + " 22 00", true},
        {&q4pb::GetRuidResponse::default_instance(), r, true},
        {&q4pb::RecordAuditResponse::default_instance(), p, false},
        {&q4pb::ListRuidsResponse::default_instance(), r + " 12 00", false},
        {&q4pb::RuidListInfo::default_instance(), r, true},
        {&q4pb::RuidListInfo::default_instance(), r + " 12 02 0a 00", false},
        {&q4pb::RuidListEntry::default_instance(), "0a 00 12 00", true},
        {&q4pb::RuidListEntry::default_instance(), "0a 00", false},
        {&q4pb::DiffAuditEntry::default_instance(), r + " 10 00 18 00", false},
        {&q4pb::DiffAuditEntry::default_instance(), r + " 10 00 18 00 22 1a 0a 16 " + IdHex(4) + " 10 0d", true},
        {&q4pb::VqlResponse::default_instance(), r, true},
        {&q4pb::VqlResponse::default_instance(), r + " 22 00", false},
        {&q4pb::ResolveTermsRequest::default_instance(), r, false},
        {&q4pb::ResolveTermsRequest::default_instance(), r + " 12 18 0a 16 " + IdHex(5), true},
        {&q4pb::ResolveTermsResponse::default_instance(), "", true},
        {&q4pb::ResolveTermsResponse::default_instance(), "12 00", false},
        {&q4pb::ResolveTermsResponse::default_instance(), "0a 01 61 12 02 08 04", true},
        {&q4pb::TermResult::default_instance(), "08 06", true},
        {&q4pb::TermResult::default_instance(), "08 07", false},
        {&q4pb::TermResult::default_instance(), "08 02 aa 01 00", false},
    };
    for (const auto& c : cases) {
        // New() returns a message of the prototype's concrete type that the caller must delete,
        // hence the unique_ptr. Through the base class one loop can handle every row, and each row
        // starts from an empty message.
        std::unique_ptr<google::protobuf::Message> parsed(c.prototype->New());
        EXPECT_EQ(ProtoParse::FromString(*parsed, Bytes(c.hex)), c.parses)
            << c.prototype->GetTypeName() << " from " << c.hex;
    }
}

TEST(RecordQueries, DefaultsOfResultsAndResponses)
{
    q4pb::TermResult result;
    EXPECT_EQ(result.result_type(), q4pb::TermResult::FIELD);
    EXPECT_FALSE(result.has_result_type());
    // Setting a different value first gives Clear() something to undo; it must bring back the
    // declared default, not numeric zero.
    result.set_result_type(q4pb::TermResult::ERRORVAL);
    result.Clear();
    EXPECT_EQ(result.result_type(), q4pb::TermResult::FIELD);

    q4pb::VqlResponse response;
    ASSERT_TRUE(ProtoParse::FromString(response, Bytes("0a 16 " + IdHex(1))));
    // Success reads as false when the reply leaves it out, so a caller can't tell an explicit
    // failure from a missing flag through this getter alone.
    EXPECT_FALSE(response.success());
    EXPECT_FALSE(response.has_rmd());
    EXPECT_EQ(response.row_size(), 0);

    q4pb::RecordAuditResponse audit;
    *audit.mutable_request_id() = Id(1);
    // The pointer belongs to the audit message and is used to fill the entry in place. No second
    // entry is added while it is in use.
    q4pb::DiffAuditEntry* entry = audit.add_diff_audit_entry();
    *entry->mutable_project_version() = Id(2);
    entry->set_diff_list_sequence_num(3);
    // Index 0 is set on purpose: the entry needs the field to be present, and the comparison at
    // the end checks that it still is after the round trip.
    entry->set_diff_list_index(0);
    *entry->mutable_diff()->mutable_project_diff_id() = Id(4);
    entry->mutable_diff()->set_kiv_command_callback(q4pb::ProjectDiff::RECORD_TABLE_COMMAND_HELPER);
    // Just the year is given. A date with no other part set is accepted by the parse below, so
    // readers of this field can't count on a full date.
    entry->mutable_date_created()->set_year(2022);
    entry->set_created_by_name_string("someone");
    q4pb::RecordAuditResponse parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, audit.SerializeAsString()));
    EXPECT_TRUE(MessageDifferencer::Equals(parsed, audit));
}

}  // namespace
