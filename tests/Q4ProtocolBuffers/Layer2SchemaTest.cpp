// The layer-2 schema files as registered at load: imports in declared order,
// the messages and enums each file declares, labels and explicit defaults,
// and what makes each message incomplete.

#include "ProtoParse.h"
#include "SchemaTestSupport.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <google/protobuf/stubs/logging.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using SchemaTest::Complete;
using SchemaTest::kOptions;
using SchemaTest::NewMessage;

// Each row gives a file name, its imports and its top-level messages, the last two in declared
// order. Import order differs between rows: UserCredentials.proto, for example, lists kOptions
// before Guid.proto, while UserSettings.proto has them the other way round, so sorting a row would
// change what it expects. Nested messages such as MapItem_Tag are left out here and appear in the
// tables of the tests below. The 40 names listed here plus the two nested in PhotorealLook make up
// the 42 rows of kLabels.
const std::vector<SchemaTest::FileLayout> kFiles = {
    {"ContactInfo.proto", {"Guid.proto", kOptions}, {"ContactInfo"}},
    {"UserSettings.proto", {"Guid.proto", kOptions},
     {"ActionMap", "GenericSetting", "SettingsGroup", "UserSettings"}},
    {"UserCredentials.proto", {kOptions, "Guid.proto"}, {"UserCredentials"}},
    {"Msg_Logout.proto", {kOptions}, {"Msg_Logout"}},
    {"Msg_Info.proto", {"Guid.proto", kOptions}, {"Msg_Info"}},
    {"Msg_Snitch.proto", {"Guid.proto", kOptions}, {"Msg_Snitch"}},
    {"AccessScope.proto", {"Guid.proto", kOptions}, {"AccessScope"}},
    {"Sections.proto", {kOptions, "Vector3.proto"}, {"SectionBox"}},
    {"Workspace.proto", {"Guid.proto", kOptions},
     {"Workspace", "MainWindowState", "ToolWindowState", "DisplayInfo"}},
    {"CameraSettings.proto", {"Vector3.proto", kOptions}, {"CameraSettings"}},
    {"ProjectSGLinkOverrideSet.proto", {"Guid.proto", kOptions},
     {"ProjectSGLinkOverrideSet", "ProjectSGLinkOverride"}},
    {"ProxyObjectCatalogNode.proto", {"Guid.proto", kOptions}, {"ProxyObjectCatalogNode"}},
    {"LightStudyInfo.proto", {"Guid.proto", kOptions}, {"LightStudyInfo"}},
    {"RenderEnvironmentSettings.proto", {"SkySettings.proto", "EnvironmentMapInfo.proto", kOptions},
     {"RenderEnvironmentSettings"}},
    {"EnvironmentMapInfo.proto", {kOptions}, {"EnvironmentMapInfo"}},
    {"SkySettings.proto", {kOptions}, {"SkySettings"}},
    {"PhotorealLook.proto", {"Guid.proto", kOptions}, {"PhotorealLook"}},
    {"TextureInfo.proto", {"Guid.proto", kOptions}, {"TextureInfo", "TexturePreviewImageRequest"}},
    {"MaterialCatalogNode.proto", {"Guid.proto", kOptions}, {"MaterialCatalogNode"}},
    {"Msg_ImageCatalog.proto", {"Guid.proto", "DateTime.proto", kOptions}, {"Msg_ImageCatalog"}},
    {"BACnetObjectDescriptor.proto", {"Guid.proto", kOptions}, {"BACnetObjectDescriptor"}},
    {"PollingGroup.proto", {"Guid.proto", kOptions}, {"PollingGroup"}},
    {"Msg_SensorDataRequest.proto", {"Guid.proto", "DateTime.proto", kOptions},
     {"Msg_SensorDataRequest"}},
    {"Clash.proto", {"Guid.proto", kOptions, "Vector3.proto"}, {"Clash"}},
    {"ClashDetectorRuleSetTreeNode.proto", {kOptions, "Guid.proto"},
     {"ClashDetectorRuleSetTreeNode", "RuleSetTreeNode_Snapshot"}},
    {"SchedulerTask.proto", {"DateTime.proto", "Guid.proto", kOptions}, {"SchedulerTask"}},
    {"ProjectDiff_ProjectStructure.proto", {"Guid.proto", kOptions}, {"ProjectDiff_ProjectStructure"}},
    {"ProjectDiff_Pulse.proto", {"Guid.proto", kOptions}, {"ProjectDiff_Pulse", "PulseSnapshot"}},
    {"TagDataExport.proto", {"Guid.proto", kOptions}, {"TagDataExport", "TagDataExport_Snapshot"}},
};

// Every message of the layer-2 files, nested ones included.
std::vector<const Descriptor*> AllMessages()
{
    // Binds the shared helper to kFiles, so a message reaches the tests that loop over
    // AllMessages() only through its file's row in that table.
    return SchemaTest::AllMessages(kFiles);
}

TEST(Layer2Files, ImportsAndMessagesInDeclaredOrder)
{
    for (const auto& layout : kFiles)
        SchemaTest::ExpectLayout(layout);
}

TEST(Layer2Files, NestedTypesInDeclaredOrder)
{
    struct Nested {
        std::vector<std::string> messages;
        std::vector<std::string> enums;
    };
    // Keyed by full name and limited to messages that declare something nested. A message without
    // an entry is expected to have neither nested messages nor nested enums, so adding either to
    // it fails the test until an entry is added.
    const std::map<std::string, Nested> expected = {
        {"q4pb.UserSettings", {{}, {"DisplayUnits", "Zoom"}}},
        {"q4pb.Msg_Info", {{}, {"Destination", "MessageBoxType", "ProgressUpdateType"}}},
        {"q4pb.AccessScope", {{}, {"Scope"}}},
        {"q4pb.CameraSettings", {{}, {"ProjectionType"}}},
        {"q4pb.PhotorealLook", {{"MapItem_Tag", "MapItem_Object"}, {}}},
        {"q4pb.Msg_ImageCatalog", {{}, {"Subtype"}}},
        {"q4pb.ClashDetectorRuleSetTreeNode", {{}, {"RuleSetTreeNodeType"}}},
        {"q4pb.SchedulerTask", {{}, {"AnimationStyle"}}},
        {"q4pb.ProjectDiff_ProjectStructure", {{}, {"DiffType"}}},
        {"q4pb.ProjectDiff_Pulse", {{}, {"DiffType"}}},
    };
    // Nested messages are visited as well, so q4pb.PhotorealLook.MapItem_Tag is itself checked for
    // having nothing nested inside it.
    for (const Descriptor* message : AllMessages()) {
        SCOPED_TRACE(message->full_name());
        const Nested actual{SchemaTest::NestedMessageNames(message), SchemaTest::NestedEnumNames(message)};
        const auto it = expected.find(message->full_name());
        // A named empty value gives both branches of the conditional below an lvalue, so want
        // refers to an existing object without a copy. It has to stay in scope as long as want is
        // used.
        const Nested none;
        const Nested& want = it == expected.end() ? none : it->second;
        EXPECT_EQ(actual.messages, want.messages);
        EXPECT_EQ(actual.enums, want.enums);
    }
}

TEST(Layer2Files, EnumValuesInDeclaredOrder)
{
    // Each value is written as NAME=number, so one string comparison covers its name, number and
    // position. Position matters because the first value is what an enum field without an explicit
    // default reads: for both DiffType enums that is the value numbered 1, not 0. Numbers may have
    // gaps, as in AnimationStyle, which goes from 11 to 99.
    const std::vector<std::pair<std::string, std::vector<std::string>>> enums = {
        {"q4pb.UserSettings.DisplayUnits", {"Meters=0", "Inches=1", "Millimeters=2", "Feet=3"}},
        {"q4pb.UserSettings.Zoom", {"Center=0", "Cursor=1"}},
        {"q4pb.Msg_Info.Destination",
         {"CONSOLE=0", "LOG_WINDOW=1", "DIALOG=2", "PROGRESS_UPDATE=3"}},
        {"q4pb.Msg_Info.MessageBoxType",
         {"MESSAGE_BOX_NONE=0", "MESSAGE_BOX_INFORMATION=1", "MESSAGE_BOX_WARNING=2",
          "MESSAGE_BOX_CRITICAL=3"}},
        {"q4pb.Msg_Info.ProgressUpdateType", {"SESSION_FULLY_UPLOADED=0"}},
        {"q4pb.AccessScope.Scope",
         {"PRIVATE=0", "TEAM=1", "PROJECT=2", "FIRM=3", "PUBLIC=4"}},
        {"q4pb.CameraSettings.ProjectionType",
         {"PERSPECTIVE=0", "ORTHO=1", "ORTHO_LEFT=2", "ORTHO_RIGHT=3", "ORTHO_BOTTOM=4",
          "ORTHO_TOP=5", "ORTHO_BACK=6", "ORTHO_FRONT=7"}},
        {"q4pb.Msg_ImageCatalog.Subtype", {"UNKNOWN=0", "REQUEST=1", "REPLY=2"}},
        {"q4pb.ClashDetectorRuleSetTreeNode.RuleSetTreeNodeType", {"RULE=0", "RULESET=1", "FOLDER=2"}},
        {"q4pb.SchedulerTask.AnimationStyle",
         {"AnimStyle_INHERIT_FROM_PARENT=0", "AnimStyle_NONE=1",
          "AnimStyle_SceneCenterToNodeCenter=2", "AnimStyle_LevelCenterToNodeCenter=3",
          "AnimStyle_LevelCenterToNodeCenter_YUP=4", "AnimStyle_Random=5", "AnimStyle_Down=6",
          "AnimStyle_Up=7", "AnimStyle_Left=8", "AnimStyle_Right=9", "AnimStyle_Forward=10",
          "AnimStyle_Backward=11", "AnimStyle_Various=99"}},
        {"q4pb.ProjectDiff_ProjectStructure.DiffType",
         {"ADD_PROJECT=1", "REMOVE_PROJECT=2", "UPDATE_VERSION=3"}},
        {"q4pb.ProjectDiff_Pulse.DiffType",
         {"ADD_CHART=1", "ADD_SENSOR_TO_CHART=2", "REMOVE_SENSOR_FROM_CHART=3", "RENAME_CHART=4",
          "REMOVE_CHART=5", "LINK_SENSOR_TO_OBJECT=20", "UNLINK_SENSOR_FROM_OBJECT=21",
          "OVERRIDE_SENSOR_NAME=22", "SET_SENSOR_LOCATION=23"}},
    };
    for (const auto& [name, values] : enums) {
        SCOPED_TRACE(name);
        // The lookup needs the full dotted name, including the enclosing message for a nested
        // enum. The generated pool holds the types compiled into the program and returns null for
        // a name it does not know.
        const EnumDescriptor* e = google::protobuf::DescriptorPool::generated_pool()->FindEnumTypeByName(name);
        // The assertion ends the whole test on an unknown name, because EnumValues needs a real
        // descriptor; enums later in the table are then not checked.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(SchemaTest::EnumValues(e), values);
    }
}

TEST(Layer2Files, SchedulerTaskDeclaresFieldsOutOfNumberOrder)
{
    const Descriptor* task = SchemaTest::MessageType("q4pb.SchedulerTask");
    ASSERT_NE(task, nullptr);
    // Written as number:name in the order of the schema text. The sequence steps back twice: from
    // 101 to 4, and from 102 to 5 for the two deprecated dates.
    const std::vector<std::string> declared = {
        "1:name", "2:id", "3:scene_graph_node_guid", "101:aggregated_node", "4:scheduler_task_guid",
        "7:duration_secs", "8:master_start_date", "9:is_reference", "30:scheduler_task_id",
        "50:animation_style", "60:ui_position_y", "100:child_task", "102:child_task_offset_secs",
        "5:start_date_DEPRECATED", "6:finish_date_DEPRECATED"};
    EXPECT_EQ(SchemaTest::DeclaredFields(task), declared);

    // Every other layer-2 message declares its fields in number order.
    for (const Descriptor* message : AllMessages()) {
        // Without this skip the loop would fail on SchedulerTask, where field 101 comes directly
        // before field 4.
        if (message == task)
            continue;
        // field(i) indexes by declaration position, not by number, so comparing neighbours tests
        // the declared order. Starting at 1 gives each field a predecessor, and a message with
        // fewer than two fields passes without a comparison.
        for (int i = 1; i < message->field_count(); ++i)
            EXPECT_LT(message->field(i - 1)->number(), message->field(i)->number()) << message->full_name();
    }
}

// Field numbers by label, and the fields that declare a default explicitly
// (`[default = 0]` counts; a field without one reads zero, empty or the
// enum's first value).
struct LabelCase {
    // Sets hold the field numbers, so declaration order plays no part in this comparison. A field
    // found in none of the three sets is optional and has no explicit default.
    std::set<int> required;
    std::set<int> repeated;
    // This can overlap with required: in TextureInfo, fields 3 and 4 are in both sets. Such a
    // field must still be set for the message to be complete, even though reading it unset yields
    // its default.
    std::set<int> explicitDefault;
};

// Keyed by full name, with values in the order required, repeated, explicitDefault. Three empty
// sets, as for PulseSnapshot, do not mean that the message has no fields, only that none of them
// is required, repeated or given a default. Changing a label or adding a default in a schema needs
// the same change here.
const std::map<std::string, LabelCase> kLabels = {
    {"q4pb.ContactInfo", {{}, {10, 11, 20}, {}}},
    {"q4pb.ActionMap", {{1, 2}, {}, {}}},
    {"q4pb.GenericSetting", {{1, 2}, {}, {}}},
    {"q4pb.SettingsGroup", {{1}, {2}, {}}},
    {"q4pb.UserSettings", {{}, {1, 3, 4, 9}, {8, 11}}},
    {"q4pb.UserCredentials", {{1, 3, 4, 5, 6}, {}, {2}}},
    {"q4pb.Msg_Logout", {{}, {}, {1, 2}}},
    {"q4pb.Msg_Info", {{1}, {}, {2, 3, 4}}},
    {"q4pb.Msg_Snitch", {{}, {}, {10}}},
    {"q4pb.AccessScope", {{}, {}, {1}}},
    {"q4pb.SectionBox", {{}, {4, 5}, {}}},
    {"q4pb.Workspace", {{1}, {4, 10}, {}}},
    {"q4pb.MainWindowState", {{}, {}, {10}}},
    {"q4pb.ToolWindowState", {{}, {}, {10}}},
    {"q4pb.DisplayInfo", {{}, {}, {1}}},
    {"q4pb.CameraSettings", {{1, 9, 10}, {}, {5, 6, 7, 8, 11, 12, 15, 50}}},
    {"q4pb.ProjectSGLinkOverrideSet", {{}, {1}, {}}},
    {"q4pb.ProjectSGLinkOverride", {{1}, {}, {2, 4}}},
    {"q4pb.ProxyObjectCatalogNode", {{1, 2, 5}, {6}, {}}},
    {"q4pb.LightStudyInfo", {{1, 2, 3, 4}, {}, {}}},
    {"q4pb.RenderEnvironmentSettings", {{1, 9}, {}, {2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16}}},
    {"q4pb.SkySettings", {{1}, {}, {2, 3, 4, 5, 6, 7, 8, 9, 10}}},
    {"q4pb.EnvironmentMapInfo", {{}, {}, {1, 2, 4, 5, 6, 7, 8, 9, 10}}},
    {"q4pb.PhotorealLook", {{1}, {6, 7}, {3, 4}}},
    {"q4pb.PhotorealLook.MapItem_Tag", {{1, 2, 3}, {}, {}}},
    {"q4pb.PhotorealLook.MapItem_Object", {{1, 2}, {}, {}}},
    {"q4pb.TextureInfo", {{1, 2, 3, 4}, {}, {3, 4}}},
    {"q4pb.TexturePreviewImageRequest", {{1, 2, 3}, {}, {2, 3}}},
    {"q4pb.MaterialCatalogNode", {{1, 2}, {4}, {}}},
    {"q4pb.Msg_ImageCatalog", {{1}, {7}, {}}},
    {"q4pb.BACnetObjectDescriptor", {{}, {}, {20}}},
    {"q4pb.PollingGroup", {{}, {2}, {}}},
    {"q4pb.Msg_SensorDataRequest", {{1}, {4, 10, 11}, {}}},
    {"q4pb.Clash", {{1, 2, 3, 4}, {}, {5, 6, 7}}},
    {"q4pb.ClashDetectorRuleSetTreeNode", {{1, 2, 3, 4}, {}, {}}},
    {"q4pb.RuleSetTreeNode_Snapshot", {{}, {2}, {}}},
    {"q4pb.SchedulerTask", {{2}, {100, 101, 102}, {1, 9, 50}}},
    {"q4pb.ProjectDiff_ProjectStructure", {{1, 2, 3}, {4}, {}}},
    {"q4pb.ProjectDiff_Pulse", {{1}, {13, 23}, {}}},
    {"q4pb.PulseSnapshot", {{}, {}, {}}},
    {"q4pb.TagDataExport", {{1}, {4, 5}, {2}}},
    {"q4pb.TagDataExport_Snapshot", {{}, {1}, {}}},
};

TEST(Layer2Files, LabelsAndExplicitDefaults)
{
    const auto messages = AllMessages();
    // Together with the lookup below this makes the match one to one: the lookup finds a message
    // without a row, and the equal counts rule out a row without a message.
    EXPECT_EQ(messages.size(), kLabels.size());
    for (const Descriptor* message : messages) {
        SCOPED_TRACE(message->full_name());
        const auto it = kLabels.find(message->full_name());
        // Must stop here on a miss, since the iterator is dereferenced in the comparisons below.
        ASSERT_NE(it, kLabels.end()) << "message not in the table";
        LabelCase actual;
        for (int i = 0; i < message->field_count(); ++i) {
            const FieldDescriptor* f = message->field(i);
            // Three separate tests rather than an else chain, because a required field can also
            // carry a default and then belongs in two sets.
            if (f->is_required())
                actual.required.insert(f->number());
            if (f->is_repeated())
                actual.repeated.insert(f->number());
            if (f->has_default_value())
                actual.explicitDefault.insert(f->number());
        }
        EXPECT_EQ(actual.required, it->second.required);
        EXPECT_EQ(actual.repeated, it->second.repeated);
        EXPECT_EQ(actual.explicitDefault, it->second.explicitDefault);
    }
}

TEST(Layer2Files, ProtobufVersionIsRequiredExceptInEnvironmentMapInfo)
{
    const std::vector<std::string> withVersion = {"q4pb.CameraSettings", "q4pb.RenderEnvironmentSettings",
                                                  "q4pb.SkySettings", "q4pb.PhotorealLook",
                                                  "q4pb.EnvironmentMapInfo"};
    for (const auto& name : withVersion) {
        SCOPED_TRACE(name);
        const Descriptor* message = SchemaTest::MessageType(name);
        ASSERT_NE(message, nullptr);
        // Index 0 is the first declared field; its number is checked separately below.
        const FieldDescriptor* version = message->field(0);
        EXPECT_EQ(version->name(), "protobufVersion");
        EXPECT_EQ(version->number(), 1);
        EXPECT_EQ(version->type(), FieldDescriptor::TYPE_INT32);
        // Nothing is set on this instance, so the reads below show what an absent field returns.
        const auto empty = NewMessage(message);
        if (name == "q4pb.EnvironmentMapInfo") {
            EXPECT_TRUE(version->is_optional());
            EXPECT_EQ(version->default_value_int32(), 1);
            // The field is unset, yet reads 1 from its default, so the value alone does not tell
            // an absent version from an explicit 1.
            EXPECT_EQ(empty->GetReflection()->GetInt32(*empty, version), 1);
            EXPECT_TRUE(empty->IsInitialized());
        } else {
            EXPECT_TRUE(version->is_required());
            EXPECT_FALSE(version->has_default_value());
            // Reading an absent required field is not an error: it yields 0 here, and only the
            // initialization check reports that it is missing.
            EXPECT_EQ(empty->GetReflection()->GetInt32(*empty, version), 0);
            EXPECT_FALSE(empty->IsInitialized());
        }
    }
}

TEST(Layer2Initialization, MessageWithItsRequiredFieldsParses)
{
    for (const Descriptor* type : AllMessages()) {
        SCOPED_TRACE(type->full_name());
        const auto complete = Complete(type);
        // On failure the message lists the paths of the required fields that are still missing.
        EXPECT_TRUE(complete->IsInitialized()) << complete->InitializationErrorString();
        auto parsed = NewMessage(type);
        // SerializeAsString expects a complete message, which the check above establishes; the
        // incomplete messages in the later tests go through SchemaTest::Partial instead.
        EXPECT_TRUE(ProtoParse::FromString(*parsed, complete->SerializeAsString()));
    }
}

TEST(Layer2Initialization, EachMissingRequiredFieldMakesTheMessageIncomplete)
{
    const google::protobuf::LogSilencer quiet;  // each expected parse failure logs an error
    for (const Descriptor* type : AllMessages()) {
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor* f = type->field(i);
            if (!f->is_required())
                continue;
            SCOPED_TRACE(f->full_name());
            // Built afresh for each field, so exactly one required field is missing at a time.
            auto message = Complete(type);
            message->GetReflection()->ClearField(message.get(), f);
            EXPECT_FALSE(message->IsInitialized());
            // The error string joins all missing paths with commas, so equality with a single name
            // shows that nothing else is missing. Clearing a required sub-message removes it
            // whole, and its own required fields are therefore not reported.
            EXPECT_EQ(message->InitializationErrorString(), f->name());

            // Kept in a named string because the pointer and size passed to PartialFromArray refer
            // to its buffer.
            const std::string bytes = SchemaTest::Partial(*message);
            auto parsed = NewMessage(type);
            EXPECT_FALSE(ProtoParse::FromString(*parsed, bytes));
            // The same bytes that FromString rejected are accepted here, which pins that rejection
            // on the missing field and not on malformed data.
            EXPECT_TRUE(ProtoParse::PartialFromArray(*parsed, bytes.data(), bytes.size()));
            // Serializing the result again must give the same bytes, so the partial parse kept
            // everything that was present.
            EXPECT_EQ(SchemaTest::Partial(*parsed), bytes);
        }
    }
}

TEST(Layer2Initialization, PresentIncompleteSubMessageMakesTheMessageIncomplete)
{
    const google::protobuf::LogSilencer quiet;  // each expected parse failure logs an error
    // Optional and repeated sub-messages never need to be present, but one
    // that is present must be complete itself, to any depth.
    int checked = 0;
    for (const Descriptor* type : AllMessages()) {
        for (int i = 0; i < type->field_count(); ++i) {
            const FieldDescriptor* f = type->field(i);
            // Required sub-messages are left to the previous test, which clears them; this one is
            // about fields that may be absent.
            if (f->is_required() || f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
                continue;
            // An empty sub-message that is already complete could not make its parent incomplete,
            // so the expectations below would not hold for it.
            if (NewMessage(f->message_type())->IsInitialized())
                continue;  // an empty one is complete (Vector3, DateTime, ...)
            SCOPED_TRACE(f->full_name());
            ++checked;
            auto message = Complete(type);
            const auto* reflection = message->GetReflection();
            // Reflection has separate calls for repeated and singular fields, and using the wrong
            // one is a usage error. Both leave an empty sub-message that counts as present:
            // AddMessage appends an element, and MutableMessage creates the field.
            if (f->is_repeated())
                reflection->AddMessage(message.get(), f);
            else
                reflection->MutableMessage(message.get(), f);
            EXPECT_FALSE(message->IsInitialized());
            auto parsed = NewMessage(type);
            // An empty sub-message is still written, as a tag with length zero, so the parser sees
            // it as present and finds its required fields missing.
            EXPECT_FALSE(ProtoParse::FromString(*parsed, SchemaTest::Partial(*message)));
        }
    }
    // Keeps the test from passing because the filters above skipped nearly everything: at least 31
    // fields must have reached the checks.
    EXPECT_GT(checked, 30);
}

}  // namespace
