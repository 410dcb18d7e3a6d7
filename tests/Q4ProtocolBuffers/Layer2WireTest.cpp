// The layer-2 messages on the wire: exact encodings, undeclared enum values
// and unknown fields kept and written back, completeness of nested messages,
// and the nesting limit on the recursive ones.

#include "AccessScope.pb.h"
#include "BACnetObjectDescriptor.pb.h"
#include "CameraSettings.pb.h"
#include "Clash.pb.h"
#include "ClashDetectorRuleSetTreeNode.pb.h"
#include "ContactInfo.pb.h"
#include "EnvironmentMapInfo.pb.h"
#include "MaterialCatalogNode.pb.h"
#include "Msg_ImageCatalog.pb.h"
#include "Msg_Info.pb.h"
#include "Msg_Logout.pb.h"
#include "Msg_SensorDataRequest.pb.h"
#include "Msg_Snitch.pb.h"
#include "PhotorealLook.pb.h"
#include "PollingGroup.pb.h"
#include "ProjectDiff_ProjectStructure.pb.h"
#include "ProjectDiff_Pulse.pb.h"
#include "ProjectSGLinkOverrideSet.pb.h"
#include "ProxyObjectCatalogNode.pb.h"
#include "RenderEnvironmentSettings.pb.h"
#include "SchedulerTask.pb.h"
#include "Sections.pb.h"
#include "SkySettings.pb.h"
#include "TagDataExport.pb.h"
#include "TextureInfo.pb.h"
#include "UserCredentials.pb.h"
#include "UserSettings.pb.h"
#include "Workspace.pb.h"

#include "ProtoParse.h"
#include "SchemaTestSupport.h"
#include "support/Hex.h"

#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using google::protobuf::Message;
using SchemaTest::BareId;
using SchemaTest::Make;

// ---- Exact encodings ----

struct EncodingCase {
    // Shown through SCOPED_TRACE, so a failure inside the shared loop says which row of the table
    // it came from.
    const char* what;
    // Deferred construction: the message is created when the loop reaches the row, and the caller
    // owns it. Returning the base type lets one table hold many message classes.
    std::function<std::unique_ptr<Message>()> build;
    // Expected bytes as hex pairs. The text goes through TestHex::Bytes and Dump before it is
    // compared, so both sides have the same layout. An empty text means the message serializes to
    // zero bytes.
    const char* hex;
};

// Builds each message, compares its serialized bytes with the literal hex, then parses those bytes
// into a new message of the same type and checks that nothing changed. The literals pin field
// numbers, wire types and field order, so renumbering a field or changing its type in the schema
// fails here even where a plain round trip would still pass.
TEST(Layer2Wire, ExactEncodings)
{
    // To read the literals: a tag is (field number << 3) | wire type, written as a varint. Wire
    // type 0 is a varint, 1 is eight fixed bytes, 2 is length-prefixed and 5 is four fixed bytes.
    // Thus 0a is field 1 length-prefixed and 08 is field 1 varint. The empty rows prove that
    // defaults are not written, while the PRIVATE row proves that an assigned zero is.
    const std::vector<EncodingCase> cases = {
        {"empty UserSettings", [] { return Make<q4pb::UserSettings>([](auto&) {}); }, ""},
        {"empty Msg_Logout", [] { return Make<q4pb::Msg_Logout>([](auto&) {}); }, ""},
        {"empty AccessScope", [] { return Make<q4pb::AccessScope>([](auto&) {}); }, ""},
        {"empty EnvironmentMapInfo", [] { return Make<q4pb::EnvironmentMapInfo>([](auto&) {}); }, ""},
        {"empty ContactInfo", [] { return Make<q4pb::ContactInfo>([](auto&) {}); }, ""},
        {"AccessScope set to PRIVATE",
         [] { return Make<q4pb::AccessScope>([](auto& m) { m.set_scope(q4pb::AccessScope::PRIVATE); }); },
         "08 00"},
        {"UserCredentials without account_name writes no field 2",
         [] {
             // The tags run 0a, 1a, 20, 28, 30, which are fields 1, 3, 4, 5 and 6. A written field
             // 2 would show up as tag 12 between the two texts.
             return Make<q4pb::UserCredentials>([](auto& m) {
                 m.set_user_name("u");
                 m.set_password("p");
                 m.set_client_version_major(1);
                 m.set_client_version_minor(2);
                 m.set_client_version_build(3);
             });
         },
         "0a 01 75 1a 01 70 20 01 28 02 30 03"},
        {"Msg_Info with only message_str", [] { return Make<q4pb::Msg_Info>([](auto& m) { m.set_message_str("m"); }); },
         "0a 01 6d"},
        {"CameraSettings with only fields 1, 9 and 10",
         [] {
             // Tags 49 and 51 are fields 9 and 10 with wire type 1, because 9 * 8 + 1 = 73 = 0x49.
             // Doubles are little-endian, so 1.0 ends in f0 3f and 2.0 ends in 00 40.
             return Make<q4pb::CameraSettings>([](auto& m) {
                 m.set_protobufversion(1);
                 m.set_film_width(1.0);
                 m.set_film_height(2.0);
             });
         },
         "08 01 49 00 00 00 00 00 00 f0 3f 51 00 00 00 00 00 00 00 40"},
        {"CameraSettings ortho_top and transition_time take two-byte tags",
         [] {
             // A tag needs a second byte from field number 16 on, since 16 << 3 = 128 no longer
             // fits in seven bits. Here 81 01 decodes to 1 + 128 = 129, field 16 with wire type 1,
             // and 90 03 decodes to 16 + 3 * 128 = 400, field 50 as a varint.
             return Make<q4pb::CameraSettings>([](auto& m) {
                 m.set_protobufversion(1);
                 m.set_film_width(1.0);
                 m.set_film_height(2.0);
                 m.set_ortho_top(1.0);
                 m.set_transition_time(5);
             });
         },
         "08 01 49 00 00 00 00 00 00 f0 3f 51 00 00 00 00 00 00 00 40 81 01 00 00 00 00 00 00 f0 3f 90 03 05"},
        {"ToolWindowState display_index -1 written explicitly",
         [] { return Make<q4pb::ToolWindowState>([](auto& m) { m.set_display_index(-1); }); },
         "50 ff ff ff ff ff ff ff ff ff 01"},
        {"SectionBox offsets, one tagged float each",
         [] {
             // Tag 25 is field 4 with wire type 5, and it comes back before every element because
             // the list is written unpacked. Element order is kept, and -0.5f ends in bf because
             // the sign bit is in the last little-endian byte.
             return Make<q4pb::SectionBox>([](auto& m) {
                 m.add_offset_meters(1.0f);
                 m.add_offset_meters(2.0f);
                 m.add_offset_meters(-0.5f);
             });
         },
         "25 00 00 80 3f 25 00 00 00 40 25 00 00 00 bf"},
        {"SectionBox plane flags, one tagged varint each",
         [] {
             // Tag 28 is field 5 as a varint. The false element still takes its two bytes, 28 00:
             // elements of a repeated field are written whatever their value, otherwise the
             // positions would shift.
             return Make<q4pb::SectionBox>([](auto& m) {
                 m.add_enabled_plane(false);
                 m.add_enabled_plane(true);
             });
         },
         "28 00 28 01"},
        {"RenderEnvironmentSettings with timeZone -8 written explicitly",
         [] {
             // A negative int32 is sign-extended to 64 bits before varint encoding, so -8 takes
             // ten bytes: f8, eight times ff, then 01. The sky settings are assigned before the
             // time zone but follow it on the wire, because field 9 (tag 4a) comes after field 7
             // (tag 38).
             return Make<q4pb::RenderEnvironmentSettings>([](auto& m) {
                 m.set_protobufversion(1);
                 m.mutable_skysettings()->set_protobufversion(1);
                 m.set_timezone(-8);
             });
         },
         "08 01 38 f8 ff ff ff ff ff ff ff ff 01 4a 02 08 01"},
        {"RenderEnvironmentSettings fields 16 and 17 take two-byte tags",
         [] {
             // 80 01 is 128, field 16 as a varint, and 8a 01 is 138, field 17 length-prefixed.
             return Make<q4pb::RenderEnvironmentSettings>([](auto& m) {
                 m.set_protobufversion(1);
                 m.mutable_skysettings()->set_protobufversion(1);
                 m.set_useenvironmentmap_illumination(true);
                 // Calling the mutable accessor is enough to make the sub-message present. With no
                 // fields set it is written as its tag and a zero length, 8a 01 00.
                 m.mutable_environmentmapinfo_illumination();
             });
         },
         "08 01 4a 02 08 01 80 01 01 8a 01 00"},
        {"EnvironmentMapInfo protobufVersion 1 written explicitly",
         [] { return Make<q4pb::EnvironmentMapInfo>([](auto& m) { m.set_protobufversion(1); }); }, "08 01"},
        {"PhotorealLook with its version only writes neither name nor category",
         [] { return Make<q4pb::PhotorealLook>([](auto& m) { m.set_protobufversion(1); }); }, "08 01"},
        {"BACnetObjectDescriptor fields 20, 21 and 101 to 103",
         [] {
             // The assignments do not show the numbers, the tags do: a0 01 = 160 is field 20, aa
             // 01 = 170 is field 21, and aa 06, b0 06, b8 06 = 810, 816, 824 are fields 101, 102
             // and 103.
             return Make<q4pb::BACnetObjectDescriptor>([](auto& m) {
                 m.set_out_of_service(true);
                 m.set_description("d");
                 m.set_name("n");
                 m.set_sensor_type(2);
                 m.set_exists(true);
             });
         },
         "a0 01 01 aa 01 01 64 aa 06 01 6e b0 06 02 b8 06 01"},
        {"BACnetObjectDescriptor numbers outside the BACnet lists",
         [] {
             // These fields are plain integers on the wire, so large values must survive
             // unchanged. The lengths follow from seven payload bits per byte: 1023 has ten bits
             // and takes two bytes, 4194303 has 22 bits and takes four, and 0xFFFFFFFF takes five.
             return Make<q4pb::BACnetObjectDescriptor>([](auto& m) {
                 m.set_device_instance(0xFFFFFFFFu);
                 m.set_bacnet_object_type(1023);
                 m.set_object_instance(4194303u);
                 m.set_property_id(0x7FFFFFFF);
                 // A signed -1 becomes ten bytes, nine times ff and then 01. The unsigned
                 // 0xFFFFFFFF above stops after five, so the two stay distinguishable on the wire.
                 m.set_object_index(-1);
             });
         },
         "10 ff ff ff ff 0f 18 ff 07 20 ff ff ff 01 28 ff ff ff ff 07 30 ff ff ff ff ff ff ff ff ff 01"},
        {"Msg_SensorDataRequest with two range starts and no ends",
         [] {
             // BareId contributes the two bytes 08 01, here behind tag 0a and length 2. Each empty
             // range start is still written as 52 00, field 10 with zero length, so the number of
             // list elements survives.
             return Make<q4pb::Msg_SensorDataRequest>([](auto& m) {
                 *m.mutable_project_id() = BareId();
                 m.add_range_start();
                 m.add_range_start();
             });
         },
         "0a 02 08 01 52 00 52 00"},
        {"ProjectSGLinkOverrideSet with one override",
         [] {
             // Lengths nest: the inner identifier is 08 01, its field adds 0a 02 in front, and the
             // override around it therefore has length 4.
             return Make<q4pb::ProjectSGLinkOverrideSet>(
                 [](auto& m) { *m.add_override()->mutable_scene_graph_id() = BareId(); });
         },
         "0a 04 0a 02 08 01"},
        {"ProjectDiff_ProjectStructure adding under a two-entry path",
         [] {
             // Repeating tag 22 (field 4) is how the two path entries are told apart. The
             // identifiers are all equal, so the case checks the count and position of the entries
             // rather than their content.
             return Make<q4pb::ProjectDiff_ProjectStructure>([](auto& m) {
                 m.set_diff_type(q4pb::ProjectDiff_ProjectStructure::ADD_PROJECT);
                 *m.mutable_id() = BareId();
                 *m.mutable_version() = BareId();
                 *m.add_path() = BareId();
                 *m.add_path() = BareId();
             });
         },
         "08 01 12 02 08 01 1a 02 08 01 22 02 08 01 22 02 08 01"},
        {"ProjectDiff_Pulse with a nested undo",
         [] {
             // The undo is a complete message of the same type in field 100, tag a2 06 (34 + 6 *
             // 128 = 802). Its length byte 05 covers 08 04 62 01 62, the inner kind and the inner
             // chart name "b".
             return Make<q4pb::ProjectDiff_Pulse>([](auto& m) {
                 m.set_diff_type(q4pb::ProjectDiff_Pulse::RENAME_CHART);
                 m.set_chart_name("c");
                 m.mutable_undo()->set_diff_type(q4pb::ProjectDiff_Pulse::RENAME_CHART);
                 m.mutable_undo()->set_chart_name("b");
             });
         },
         "08 04 62 01 63 a2 06 05 08 04 62 01 62"},
        {"TagDataExport with its lists",
         [] {
             // Fields 1, 3, 4 and 5 are written; field 2 is not set and leaves no trace. The two
             // tags appear as two separate entries under tag 22, in the order in which they were
             // added.
             return Make<q4pb::TagDataExport>([](auto& m) {
                 *m.mutable_id() = BareId();
                 m.set_pivottag("p");
                 m.add_tags("a");
                 m.add_tags("b");
                 m.add_pivotvalues("c");
             });
         },
         "0a 02 08 01 1a 01 70 22 01 61 22 01 62 2a 01 63"},
        {"SchedulerTask writes its fields in number order, not declared order",
         [] {
             // Setters run in declared order, but the output is sorted by field number: the name
             // in field 1 comes first, while the task id in field 30 (f2 01) follows field 9. The
             // child task in field 100 holds just its id, hence a2 06 04 12 02 08 01, and the two
             // offsets share field 102 (b0 06) at the end.
             return Make<q4pb::SchedulerTask>([](auto& m) {
                 m.set_name("n");
                 *m.mutable_id() = BareId();
                 *m.mutable_scene_graph_node_guid() = BareId();
                 *m.add_aggregated_node() = BareId();
                 *m.mutable_scheduler_task_guid() = BareId();
                 m.set_duration_secs(7);
                 m.mutable_master_start_date();
                 m.set_is_reference(true);
                 m.set_scheduler_task_id("t");
                 m.set_animation_style(q4pb::SchedulerTask::AnimStyle_SceneCenterToNodeCenter);
                 m.set_ui_position_y(3);
                 *m.add_child_task()->mutable_id() = BareId();
                 m.add_child_task_offset_secs(5);
                 m.add_child_task_offset_secs(6);
                 m.mutable_start_date_deprecated();
                 m.mutable_finish_date_deprecated();
             });
         },
         "0a 01 6e 12 02 08 01 1a 02 08 01 22 02 08 01 2a 00 32 00 38 07 42 00 48 01 f2 01 01 74 90 03 02 "
         "e0 03 03 a2 06 04 12 02 08 01 aa 06 02 08 01 b0 06 05 b0 06 06"},
    };
    // A failed ASSERT in the body leaves the whole test, so later rows are not run; the EXPECT
    // lines let the loop go on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto message = c.build();
        // Partial serialization is needed because several rows leave required fields unset, for
        // instance ToolWindowState with just its display index or the BACnet descriptor without
        // identifiers.
        const std::string bytes = SchemaTest::Partial(*message);
        EXPECT_EQ(TestHex::Dump(bytes), TestHex::Dump(TestHex::Bytes(c.hex)));

        // New() gives an empty message of the same concrete class, so the loop needs no type
        // switch.
        std::unique_ptr<Message> back(message->New());
        ASSERT_TRUE(ProtoParse::PartialFromArray(*back, bytes.data(), bytes.size()));
        EXPECT_EQ(back->SerializePartialAsString(), bytes);
        // Equal bytes alone would also hold if a field had landed among the unknown ones. The
        // debug text names known fields and prints unknown ones by number, so it tells the two
        // apart.
        EXPECT_EQ(back->DebugString(), message->DebugString());
    }
}

// A parser for protocol buffers must accept both forms of a repeated number whatever the schema
// declares. This test feeds the packed form and checks that the elements arrive in order and that
// writing returns to the declared, unpacked form.
TEST(Layer2Wire, UnpackedRepeatedNumbersAlsoReadPacked)
{
    q4pb::SectionBox box;
    // Tag 22 is field 4 length-prefixed: eight bytes holding the floats 1.0 and 2.0. Tag 2a is
    // field 5 the same way, two bytes holding false and true.
    ASSERT_TRUE(ProtoParse::FromString(box, TestHex::Bytes("22 08 00 00 80 3f 00 00 00 40 2a 02 00 01")));
    ASSERT_EQ(box.offset_meters_size(), 2);
    EXPECT_EQ(box.offset_meters(0), 1.0f);
    EXPECT_EQ(box.offset_meters(1), 2.0f);
    ASSERT_EQ(box.enabled_plane_size(), 2);
    EXPECT_FALSE(box.enabled_plane(0));
    EXPECT_TRUE(box.enabled_plane(1));
    // The message does not remember that its input was packed: tags 25 and 28 now stand before
    // each element, as in the SectionBox rows of the encoding table.
    EXPECT_EQ(TestHex::Dump(box.SerializeAsString()), "25 00 00 80 3f 25 00 00 00 40 28 00 28 01");

    q4pb::SchedulerTask task;
    // b2 06 is 818, field 102 length-prefixed, with the two varints 05 and 06 behind it. The
    // leading 12 02 08 01 supplies the task id, without which this checking parse would refuse the
    // message.
    ASSERT_TRUE(ProtoParse::FromString(task, TestHex::Bytes("12 02 08 01 b2 06 02 05 06")));
    ASSERT_EQ(task.child_task_offset_secs_size(), 2);
    EXPECT_EQ(task.child_task_offset_secs(1), 6);
    EXPECT_EQ(TestHex::Dump(task.SerializeAsString()), "12 02 08 01 b0 06 05 b0 06 06");
}

// ---- Undeclared enum values and unknown fields ----

struct UnknownEnumCase {
    // Points at a generated default instance, which lives as long as the program, so the table
    // owns nothing. It serves as a source of the descriptor and as a factory for fresh messages.
    const Message* prototype;
    // The name as spelled in the schema; the test resolves it through the descriptor.
    const char* field;
    // Hex text that contains the enum field with an undeclared number, together with the other
    // required fields of the message.
    std::string input;
    int64_t value;        // the undeclared number read
    std::string written;  // re-serialized: declared fields first, then the unknown one
};

// With proto2 enums an undeclared number does not fail the parse. The field stays unset, the
// number goes to the unknown fields, and writing puts it back after the known ones. Every row
// checks these effects through reflection, then checks what the move means for completeness.
TEST(Layer2Wire, UndeclaredEnumValuesAreKeptAsUnknownFields)
{
    const google::protobuf::LogSilencer quiet;  // each expected parse failure logs an error
    // Fields 1, 9 and 10 of the camera, shared by input and expected output. The trailing space
    // lets the next hex pair be appended directly.
    const std::string camera = "08 01 49 00 00 00 00 00 00 f0 3f 51 00 00 00 00 00 00 00 40 ";
    // Field 2, the node type, carries 3 and stands between fields 1 and 3, so the row shows it
    // moving to the end when the message is written back.
    const std::string ruleNode = "0a 02 08 01 10 03 1a 01 6e 22 02 08 01";
    // Worked row: 28 07 12 01 73 holds display_units = 7 and a text in field 2. Seven is
    // undeclared, so the known text is written first and the result is 12 01 73 28 07. The -1 row
    // shows that all ten bytes of a negative number are kept too.
    const std::vector<UnknownEnumCase> cases = {
        {&q4pb::UserSettings::default_instance(), "display_units", "28 07 12 01 73", 7, "12 01 73 28 07"},
        {&q4pb::UserSettings::default_instance(), "zoom", "50 02", 2, "50 02"},
        {&q4pb::Msg_Info::default_instance(), "destination", "18 04 0a 01 6d", 4, "0a 01 6d 18 04"},
        {&q4pb::Msg_Info::default_instance(), "message_box_type", "0a 01 6d 20 04", 4, "0a 01 6d 20 04"},
        {&q4pb::Msg_Info::default_instance(), "progress_update_type", "0a 01 6d 30 01", 1, "0a 01 6d 30 01"},
        {&q4pb::AccessScope::default_instance(), "scope", "08 05", 5, "08 05"},
        {&q4pb::AccessScope::default_instance(), "scope", "08 ff ff ff ff ff ff ff ff ff 01", -1,
         "08 ff ff ff ff ff ff ff ff ff 01"},
        {&q4pb::CameraSettings::default_instance(), "projection_type", camera + "78 08", 8, camera + "78 08"},
        {&q4pb::Msg_ImageCatalog::default_instance(), "subtype", "08 03", 3, "08 03"},
        {&q4pb::ClashDetectorRuleSetTreeNode::default_instance(), "type", ruleNode, 3,
         "0a 02 08 01 1a 01 6e 22 02 08 01 10 03"},
        {&q4pb::SchedulerTask::default_instance(), "animation_style", "90 03 0c 12 02 08 01", 12,
         "12 02 08 01 90 03 0c"},
        {&q4pb::SchedulerTask::default_instance(), "animation_style", "12 02 08 01 90 03 62", 98,
         "12 02 08 01 90 03 62"},
        {&q4pb::ProjectDiff_ProjectStructure::default_instance(), "diff_type", "08 00 12 02 08 01 1a 02 08 01", 0,
         "12 02 08 01 1a 02 08 01 08 00"},
        {&q4pb::ProjectDiff_ProjectStructure::default_instance(), "diff_type", "08 04 12 02 08 01 1a 02 08 01", 4,
         "12 02 08 01 1a 02 08 01 08 04"},
        {&q4pb::ProjectDiff_Pulse::default_instance(), "diff_type", "08 06", 6, "08 06"},
    };
    for (const auto& c : cases) {
        const auto* f = c.prototype->GetDescriptor()->FindFieldByName(c.field);
        // Stops on a misspelled field name before the null descriptor would be dereferenced on the
        // next line.
        ASSERT_NE(f, nullptr) << c.field;
        SCOPED_TRACE(f->full_name() + " = " + std::to_string(c.value));
        std::unique_ptr<Message> m(c.prototype->New());
        const std::string input = TestHex::Bytes(c.input);
        // The partial entry point is needed because a required enum counts as missing once its
        // number has been set aside.
        ASSERT_TRUE(ProtoParse::PartialFromArray(*m, input.data(), input.size()));

        const auto* r = m->GetReflection();
        EXPECT_FALSE(r->HasField(*m, f));
        // Reading the unset field yields the schema default, so calling code sees a declared value
        // and never the undeclared number. Code that must tell the difference has to look at
        // presence.
        EXPECT_EQ(r->GetEnumValue(*m, f), f->default_value_enum()->number());
        // Unknown fields are listed as "number:value". For display_units = 7 the expected text is
        // "5:7", as tag 28 is field 5. Comparing the whole list also proves that nothing else
        // ended up unknown.
        EXPECT_EQ(SchemaTest::UnknownFields(*m),
                  (SchemaTest::Names{std::to_string(f->number()) + ":" + std::to_string(c.value)}));
        EXPECT_EQ(TestHex::Dump(SchemaTest::Partial(*m)), TestHex::Dump(TestHex::Bytes(c.written)));

        // A required enum left absent makes the message incomplete.
        std::unique_ptr<Message> checked(c.prototype->New());
        // The equality holds only while each input carries all other required fields; a new row
        // that omits one would fail here for the wrong reason. An undeclared diff_type in a pulse
        // diff, for example, is refused by the checking parse.
        EXPECT_EQ(ProtoParse::FromString(*checked, input), !f->is_required());
    }
}

// Counterpart to the table above: 63 is 99 and is a declared animation style, so it is read as a
// set field. Its neighbour 98 (hex 62) is undeclared and is kept as unknown there.
TEST(Layer2Wire, AnimStyleVariousIsDeclared)
{
    q4pb::SchedulerTask task;
    ASSERT_TRUE(ProtoParse::FromString(task, TestHex::Bytes("12 02 08 01 90 03 63")));
    EXPECT_TRUE(task.has_animation_style());
    EXPECT_EQ(task.animation_style(), q4pb::SchedulerTask::AnimStyle_Various);
    EXPECT_EQ(SchemaTest::UnknownCount(task), 0);
}

// Field 2 is not known to this message. It comes first in the input and has a lower number than
// fields 4 and 10, yet it is written last: the known fields are sorted among themselves and the
// unknown ones are appended.
TEST(Layer2Wire, UnknownFieldNumberIsWrittenBackAfterTheKnownFields)
{
    q4pb::Msg_Snitch snitch;
    // The input order is 2, 10, 4, 1, which a parser must accept. The checking parse succeeds, so
    // an unknown field does not make a message incomplete.
    ASSERT_TRUE(ProtoParse::FromString(snitch, TestHex::Bytes("12 01 78 50 01 22 02 08 01 0a 01 6d")));
    EXPECT_EQ(snitch.message(), "m");
    EXPECT_TRUE(snitch.has_project_id());
    EXPECT_TRUE(snitch.trigger_email());
    EXPECT_EQ(TestHex::Dump(snitch.SerializeAsString()), "0a 01 6d 22 02 08 01 50 01 12 01 78");
}

// ---- Completeness of nested messages ----

struct CompletenessCase {
    // Names the row in the failure trace.
    const char* what;
    // Builds the message without checking it; the rows that expect false return one with a
    // required field missing on purpose.
    std::function<std::unique_ptr<Message>()> build;
    // The verdict expected both from IsInitialized on the built message and from the checking
    // parse of its bytes.
    bool complete;
};

// A message is complete when its own required fields are set and every sub-message present inside
// it is complete as well. The rows place the gap at different depths, and next to them stand rows
// where something merely looks missing but is optional.
TEST(Layer2Wire, NestedCompleteness)
{
    const google::protobuf::LogSilencer quiet;  // each expected parse failure logs an error
    const std::vector<CompletenessCase> cases = {
        {"setting with key and value",
         [] {
             return Make<q4pb::UserSettings>([](auto& m) {
                 auto* g = m.add_general_settings();
                 g->set_category("c");
                 // add_setting creates the entry and sets its key, then mutable_setting(0) returns
                 // the same entry for the value. Calling add_setting twice would give two entries
                 // with half a pair each.
                 g->add_setting()->set_key("k");
                 g->mutable_setting(0)->set_value("v");
             });
         },
         true},
        {"setting without value",
         [] {
             return Make<q4pb::UserSettings>([](auto& m) {
                 auto* g = m.add_general_settings();
                 g->set_category("c");
                 g->add_setting()->set_key("k");
             });
         },
         false},
        {"catalog node with an empty path component",
         [] {
             return Make<q4pb::ProxyObjectCatalogNode>([](auto& m) {
                 *m.mutable_id() = BareId();
                 // Presence counts, not content: an assigned empty text satisfies a required
                 // field.
                 m.set_path_component("");
                 m.set_is_leaf_node(true);
             });
         },
         true},
        {"catalog child without path component",
         [] {
             return Make<q4pb::ProxyObjectCatalogNode>([](auto& m) {
                 *m.mutable_id() = BareId();
                 m.set_path_component("root");
                 m.set_is_leaf_node(false);
                 // The root is complete in itself. Its child has an id and a leaf flag but no path
                 // component, and that one gap makes the root incomplete.
                 auto* child = m.add_child_node();
                 *child->mutable_id() = BareId();
                 child->set_is_leaf_node(true);
             });
         },
         false},
        {"environment without sky",
         [] { return Make<q4pb::RenderEnvironmentSettings>([](auto& m) { m.set_protobufversion(1); }); }, false},
        {"environment whose sky lacks its version",
         [] {
             return Make<q4pb::RenderEnvironmentSettings>([](auto& m) {
                 m.set_protobufversion(1);
                 // This creates an empty sky message. The sky field is thereby present, so the
                 // failure now comes from the version missing inside it, unlike the row above
                 // where the sky itself is missing.
                 m.mutable_skysettings();
             });
         },
         false},
        {"environment with empty maps in all four slots",
         [] {
             return Make<q4pb::RenderEnvironmentSettings>([](auto& m) {
                 m.set_protobufversion(1);
                 m.mutable_skysettings()->set_protobufversion(1);
                 // Four empty sub-messages are present and do no harm, because an environment map
                 // without any field is complete.
                 m.mutable_environmentmapinfo_background();
                 m.mutable_environmentmapinfo_reflection();
                 m.mutable_environmentmapinfo_refraction();
                 m.mutable_environmentmapinfo_illumination();
             });
         },
         true},
        {"sensor data request with unequal range lists",
         [] {
             return Make<q4pb::Msg_SensorDataRequest>([](auto& m) {
                 *m.mutable_project_id() = BareId();
                 // Three starts against one end. The schema has no rule that ties the lengths of
                 // two repeated fields together, so code that pairs them by index must compare the
                 // sizes itself.
                 m.add_range_start();
                 m.add_range_start();
                 m.add_range_start();
                 m.add_range_end();
             });
         },
         true},
        {"BACnet descriptor without sensor id", [] { return Make<q4pb::BACnetObjectDescriptor>([](auto&) {}); }, true},
        {"BACnet descriptor whose sensor id lacks its storage type",
         [] { return Make<q4pb::BACnetObjectDescriptor>([](auto& m) { m.mutable_kiv_sensor_id(); }); }, false},
        {"rule-set snapshot without node but with children",
         [] {
             return Make<q4pb::RuleSetTreeNode_Snapshot>([](auto& m) {
                 // Neither the two children nor the grandchild has a node. The node is optional at
                 // every level, so the tree passes.
                 m.add_child();
                 m.add_child()->add_child();
             });
         },
         true},
        {"rule-set snapshot whose grandchild node is incomplete",
         [] {
             return Make<q4pb::RuleSetTreeNode_Snapshot>(
                 [](auto& m) { m.add_child()->add_child()->mutable_node()->set_name("n"); });
         },
         false},
        {"rule-set node without rule",
         [] {
             // The four fields set here are enough for a folder; the rule is optional.
             return Make<q4pb::ClashDetectorRuleSetTreeNode>([](auto& m) {
                 *m.mutable_id() = BareId();
                 m.set_type(q4pb::ClashDetectorRuleSetTreeNode::FOLDER);
                 m.set_name("n");
                 *m.mutable_parent() = BareId();
             });
         },
         true},
        {"clash with its identifiers and no names",
         [] {
             return Make<q4pb::Clash>([](auto& m) {
                 *m.mutable_guid() = BareId();
                 *m.mutable_source_node_guid() = BareId();
                 *m.mutable_clash_node_guid() = BareId();
                 *m.mutable_clash_detector_rule_guid() = BareId();
             });
         },
         true},
        {"task whose grandchild lacks its id",
         [] {
             return Make<q4pb::SchedulerTask>([](auto& m) {
                 *m.mutable_id() = BareId();
                 auto* child = m.add_child_task();
                 *child->mutable_id() = BareId();
                 // The grandchild gets a name but no id. The check descends through child_task as
                 // far as the tree goes.
                 child->add_child_task()->set_name("g");
             });
         },
         false},
        {"texture with -1 pixel sizes set explicitly",
         [] {
             return Make<q4pb::TextureInfo>([](auto& m) {
                 *m.mutable_texture_id() = BareId();
                 m.set_path("t.png");
                 // Negative sizes pass: completeness looks at whether a field is set, not at
                 // whether its value makes sense.
                 m.set_width_pixels(-1);
                 m.set_height_pixels(-1);
             });
         },
         true},
        {"pulse diff whose nested undo lacks its diff type",
         [] {
             return Make<q4pb::ProjectDiff_Pulse>([](auto& m) {
                 m.set_diff_type(q4pb::ProjectDiff_Pulse::ADD_CHART);
                 m.mutable_undo()->set_diff_type(q4pb::ProjectDiff_Pulse::REMOVE_CHART);
                 // Adds a second undo level with nothing in it. The outer diff and the first undo
                 // both have a kind, so the innermost message is the sole cause of the refusal.
                 m.mutable_undo()->mutable_undo();
             });
         },
         false},
        {"tag-data-export snapshot holding a configuration without id",
         [] { return Make<q4pb::TagDataExport_Snapshot>([](auto& m) { m.add_tde()->set_name("n"); }); }, false},
        {"photoreal look whose object item lacks its material",
         [] {
             return Make<q4pb::PhotorealLook>([](auto& m) {
                 m.set_protobufversion(1);
                 *m.add_object_guid_item()->mutable_object_id() = BareId();
             });
         },
         false},
        {"image catalog with times but no subtype",
         [] {
             return Make<q4pb::Msg_ImageCatalog>([](auto& m) {
                 // Both times are present and empty, which is allowed. The row fails because of
                 // the subtype, which has not been assigned.
                 m.mutable_query_time_range_earliest();
                 m.mutable_query_time_range_latest();
             });
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto message = c.build();
        // The error text is printed only when the expectation fails and lists the missing fields,
        // which helps when a row expected to be complete is not.
        EXPECT_EQ(message->IsInitialized(), c.complete) << message->InitializationErrorString();
        std::unique_ptr<Message> parsed(message->New());
        // Partial serialization is required to get bytes from an incomplete message at all. The
        // parse must reach the same verdict from the bytes as IsInitialized did from the object.
        EXPECT_EQ(ProtoParse::FromString(*parsed, SchemaTest::Partial(*message)), c.complete);
    }
}

// Code that reports a refused message depends on these paths. The test builds a tree with gaps at
// two depths and checks that all of them are listed, with the index of each repeated element.
TEST(Layer2Wire, InitializationErrorNamesTheMissingFieldByPath)
{
    q4pb::ProxyObjectCatalogNode root;
    *root.mutable_id() = BareId();
    root.set_path_component("root");
    root.set_is_leaf_node(false);
    // This child gets no id at all, so the error names child_node[0].id itself.
    auto* child = root.add_child_node();
    child->set_path_component("c");
    child->set_is_leaf_node(true);
    // The grandchild gets an id that is present but empty. The path therefore goes one step
    // further, to id.storage_type, while its path component and leaf flag are reported as missing
    // directly.
    child->add_child_node()->mutable_id();
    // The error lists each missing field by its path within the message.
    std::set<std::string> missing;
    // The text is split at commas and the blanks in front of each path are dropped. Collecting the
    // paths in a set makes the comparison independent of the order in which they are reported.
    std::stringstream error(root.InitializationErrorString());
    for (std::string path; std::getline(error, path, ',');)
        missing.insert(path.substr(path.find_first_not_of(' ')));
    EXPECT_EQ(missing, (std::set<std::string>{"child_node[0].id", "child_node[0].child_node[0].id.storage_type",
                                              "child_node[0].child_node[0].path_component",
                                              "child_node[0].child_node[0].is_leaf_node"}));
}

// Child tasks and their offsets are separate lists matched by position, so order matters at every
// level. The test gives each element its own name or number and checks a few of them after the
// round trip.
TEST(Layer2Wire, NestedTasksRoundTripInOrder)
{
    q4pb::SchedulerTask root;
    *root.mutable_id() = BareId();
    root.set_name("sequence");
    for (int i = 0; i < 2; ++i) {
        auto* child = root.add_child_task();
        *child->mutable_id() = BareId();
        child->set_name("child " + std::to_string(i));
        // The loop gives the root the offsets 10 and 20.
        root.add_child_task_offset_secs(10 * (i + 1));
        auto* grandchild = child->add_child_task();
        *grandchild->mutable_id() = BareId();
        grandchild->set_name("grandchild " + std::to_string(i));
        grandchild->set_duration_secs(60 + i);
        // Gives 0 for the first child and -1 for the second, so a negative offset is covered too.
        child->add_child_task_offset_secs(-i);
    }
    q4pb::SchedulerTask back;
    ASSERT_TRUE(ProtoParse::FromString(back, root.SerializeAsString()));
    // Comparing the bytes covers the whole tree; the named checks below make a failure easier to
    // understand.
    EXPECT_EQ(back.SerializeAsString(), root.SerializeAsString());
    ASSERT_EQ(back.child_task_size(), 2);
    EXPECT_EQ(back.child_task(1).name(), "child 1");
    EXPECT_EQ(back.child_task(1).child_task(0).name(), "grandchild 1");
    EXPECT_EQ(back.child_task(1).child_task(0).duration_secs(), 61);
    EXPECT_EQ(back.child_task_offset_secs(0), 10);
    EXPECT_EQ(back.child_task_offset_secs(1), 20);
    EXPECT_EQ(back.child_task(1).child_task_offset_secs(0), -1);
}

// ---- Nesting limit ----

// A chain of self-nesting messages whose deepest embedded message lies
// `levels` below the outermost one.
struct ChainCase {
    const char* what;
    // Supplies fresh messages of the type that the chain is made of.
    const Message* prototype;
    // Takes the depth of the deepest embedded message, not the number of chain nodes. A chain
    // whose last node holds an id has to use one node less to reach the same depth.
    std::function<std::string(int levels)> build;
    bool complete;  // whether the chain has every required field
};

// Builds the chain iteratively. `next` adds one message inside the given node and returns a
// pointer to it, which the root's tree owns; `fill` sets the fields of every node including the
// root. M is named explicitly by the callers because it cannot be deduced from a lambda passed as
// std::function.
template <typename M>
std::string Chain(int nodes, const std::function<M*(M&)>& next, const std::function<void(M&)>& fill)
{
    M root;
    M* node = &root;
    fill(*node);
    // Starts at 1 because the root is already the first node, so `nodes` counts the whole chain.
    // Values below 1 still yield the root.
    for (int i = 1; i < nodes; ++i) {
        node = next(*node);
        fill(*node);
    }
    // Partial, because some chains leave out required fields on purpose.
    return SchemaTest::Partial(root);
}

// Every recursive type gets a chain exactly at the helper's depth limit and one a level deeper.
// The first must parse and the second must not, which protects the stack against input that nests
// without end while keeping legal depth usable.
TEST(Layer2Wire, RecursiveMessagesParseAt64LevelsAndFailAt65)
{
    const google::protobuf::LogSilencer quiet;  // each expected parse failure logs an error
    const std::vector<ChainCase> cases = {
        {"material catalog nodes", &q4pb::MaterialCatalogNode::default_instance(),
         [](int levels) {
             // The outermost node is not counted as a level, so `levels` nested messages need
             // levels + 1 nodes.
             return Chain<q4pb::MaterialCatalogNode>(
                 levels + 1, [](auto& n) { return n.add_children(); },
                 [](auto& n) {
                     n.set_name("n");
                     n.set_path_component("p");
                 });
         },
         true},
        {"proxy-object catalog nodes, the deepest id one level below its node",
         &q4pb::ProxyObjectCatalogNode::default_instance(),
         [](int levels) {
             // Only `levels` nodes here: the last one lies levels - 1 below the root, and the id
             // inside it adds the final level. With one more node the chain meant to sit at the
             // limit would already exceed it.
             return Chain<q4pb::ProxyObjectCatalogNode>(
                 levels, [](auto& n) { return n.add_child_node(); },
                 [](auto& n) {
                     *n.mutable_id() = BareId();
                     n.set_path_component("p");
                     n.set_is_leaf_node(false);
                 });
         },
         true},
        {"proxy-object catalog nodes without ids", &q4pb::ProxyObjectCatalogNode::default_instance(),
         [](int levels) {
             // Without ids nothing lies below the last node, so the full levels + 1 nodes are
             // needed again. The missing ids and leaf flags make the chain incomplete but do not
             // affect its depth.
             return Chain<q4pb::ProxyObjectCatalogNode>(
                 levels + 1, [](auto& n) { return n.add_child_node(); }, [](auto& n) { n.set_path_component("p"); });
         },
         false},
        {"rule-set snapshots", &q4pb::RuleSetTreeNode_Snapshot::default_instance(),
         [](int levels) {
             // The fill does nothing: empty snapshots are complete, so nesting is the one property
             // under test.
             return Chain<q4pb::RuleSetTreeNode_Snapshot>(
                 levels + 1, [](auto& n) { return n.add_child(); }, [](auto&) {});
         },
         true},
        {"scheduler tasks, the deepest id one level below its task", &q4pb::SchedulerTask::default_instance(),
         [](int levels) {
             // The same count as for catalog nodes with ids: the task id is a message and takes
             // the last level.
             return Chain<q4pb::SchedulerTask>(
                 levels, [](auto& n) { return n.add_child_task(); }, [](auto& n) { *n.mutable_id() = BareId(); });
         },
         true},
        {"scheduler tasks without ids", &q4pb::SchedulerTask::default_instance(),
         [](int levels) {
             return Chain<q4pb::SchedulerTask>(
                 levels + 1, [](auto& n) { return n.add_child_task(); }, [](auto& n) { n.set_duration_secs(1); });
         },
         false},
        {"pulse diffs nested through undo", &q4pb::ProjectDiff_Pulse::default_instance(),
         [](int levels) {
             // Undo is a single field, so each step creates the one nested diff instead of
             // appending to a list.
             return Chain<q4pb::ProjectDiff_Pulse>(
                 levels + 1, [](auto& n) { return n.mutable_undo(); },
                 [](auto& n) { n.set_diff_type(q4pb::ProjectDiff_Pulse::ADD_CHART); });
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string atLimit = c.build(ProtoParse::kMaxNestingDepth);
        const std::string beyond = c.build(ProtoParse::kMaxNestingDepth + 1);
        std::unique_ptr<Message> m(c.prototype->New());
        EXPECT_TRUE(ProtoParse::PartialFromArray(*m, atLimit.data(), atLimit.size()));
        EXPECT_EQ(m->SerializePartialAsString(), atLimit);
        // At the limit, depth is no obstacle, so the checking parse is decided by the required
        // fields alone.
        EXPECT_EQ(ProtoParse::FromString(*m, atLimit), c.complete);
        // The partial parse ignores missing fields, so its failure can only come from the depth.
        // That keeps this check meaningful for the incomplete chains too.
        EXPECT_FALSE(ProtoParse::PartialFromArray(*m, beyond.data(), beyond.size()));
        EXPECT_FALSE(ProtoParse::FromString(*m, beyond));
        // The deeper chain is well formed: a reader allowing one more level takes it.
        EXPECT_TRUE(
            ProtoParse::PartialFromArray(*m, beyond.data(), beyond.size(), ProtoParse::kMaxNestingDepth + 1));
    }
}

}  // namespace
