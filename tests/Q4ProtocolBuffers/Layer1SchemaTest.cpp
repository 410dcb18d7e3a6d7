// The layer-1 schema files as registered in the generated pool: imports and
// declarations in their declared order, the enum values whose order or
// numbers are easy to get wrong, and every declared default.

#include "SchemaTestSupport.h"

#include "Directory.pb.h"
#include "FileInfo.pb.h"
#include "Matrix.pb.h"
#include "MeshData.pb.h"
#include "Msg_Label.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "Record.pb.h"

#include <google/protobuf/descriptor.pb.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using SchemaTest::kOptions;
using SchemaTest::Names;

// A layer-1 file as registered. Layer-1 files nest no messages, so their
// enums are listed here too.
struct Layer1Layout {
    // Name under which the file is looked up in the pool. Its stem also becomes the suffix of the
    // test name, so it must end in .proto and be unique in the list.
    std::string file;
    // Compared in order, including where the options import stands: SceneGraphExportSettings.proto
    // has it second of four, most others last.
    Names imports;
    Names messages;  // top-level messages in declared order
    Names enums;     // nested enums, "Message.Enum", in declared order
};

// The single list behind the parameterized tests and the defaults test. A file added here is
// covered by both, and any default it declares must then also go into the expected set of
// EveryDeclaredDefault.
const std::vector<Layer1Layout>& Layer1Files()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for each caller.
    static const std::vector<Layer1Layout> files = {
        {"Guid.proto", {kOptions}, {"Guid", "GuidCollection"}, {"Guid.StorageType", "Guid.ByteOrder"}},
        {"DateTime.proto", {kOptions}, {"DateTime"}, {}},
        {"Vector3.proto", {kOptions}, {"Vector3"}, {}},
        {"Matrix.proto", {kOptions}, {"Matrix"}, {}},
        {"RGBA_uint8.proto", {kOptions}, {"RGBA_uint8"}, {}},
        {"MeshData.proto",
         {"Guid.proto", "StrokeAttributes.proto", "Vector3.proto", kOptions},
         {"MeshData", "Edge", "Strokes", "MeshExtents"},
         {}},
        {"StrokeAttributes.proto", {kOptions}, {"StrokeAttributes"}, {}},
        {"RealtimeMaterial.proto", {"RGBA_uint8.proto", "Guid.proto", kOptions}, {"RealtimeMaterial"}, {}},
        {"SceneGraphExportSettings.proto",
         {"Guid.proto", kOptions, "Vector3.proto", "DateTime.proto"},
         {"ParameterMap", "ParameterSet", "SceneGraphExportSettings", "ExportFile", "ExportFiles",
          "SourceFileSelection"},
         {"SceneGraphExportSettings.ExportTo", "SceneGraphExportSettings.ExportLOD",
          "SceneGraphExportSettings.SetModelNameBy", "SceneGraphExportSettings.ExportParameters",
          "SceneGraphExportSettings.ExportVisibility", "SceneGraphExportSettings.ExportLocation"}},
        {"PersistenceManagerItem.proto",
         {"Guid.proto", "DateTime.proto", kOptions},
         {"PersistenceManagerItem"},
         {"PersistenceManagerItem.ItemType"}},
        {"Stash.proto", {"Guid.proto", "DateTime.proto", kOptions}, {"Stash"}, {}},
        {"ViewDependentStrokes.proto",
         {"Guid.proto", kOptions},
         {"ViewDependentStrokes", "ViewDependentStrokesCollection", "LineSegment", "WindowXY"},
         {}},
        {"GenericMessage.proto", {"Guid.proto", kOptions}, {"GenericMessage"}, {}},
        {"Record.proto",
         {"Guid.proto", "DateTime.proto", "RGBA_uint8.proto", kOptions},
         {"Record", "RecordSet", "Field", "RecordMetadata", "FieldMetadata", "TableIndex", "RecordTableInfo",
          "FieldRelationshipInfo", "RecordUIDescriptor", "FieldUIDescriptor", "ForeignRecordUIDescriptor",
          "ColumnSource", "WidgetDescriptor", "DateTimeDisplayFormat", "ResultOrder", "ColumnUpdate", "Column"},
         {"FieldMetadata.FieldValueStorageType", "RecordTableInfo.RecordTableTypeHint",
          "FieldUIDescriptor.DataEntryPickListType", "FieldUIDescriptor.GuidSubtype", "FieldUIDescriptor.Visibility",
          "FieldUIDescriptor.Writable", "DateTimeDisplayFormat.FormatStringType", "ResultOrder.Order"}},
        {"TaggedGuidList.proto",
         {"Guid.proto", kOptions},
         {"TaggedGuidList", "StaticTag", "DynamicTag", "DynamicTagSet", "StaticTagCollection", "AddAssetTag"},
         {"DynamicTag.DynamicTagType", "DynamicTag.BooleanMode", "AddAssetTag.AssetTagType"}},
        {"Msg_GetTagInfo.proto",
         {"Guid.proto", kOptions},
         {"TagInfo", "Msg_GetTagInfoRequest", "Msg_GetTagInfoResponse"},
         {}},
        {"ProxyMapItem.proto",
         {"Guid.proto", "Vector3.proto", kOptions},
         {"GuidTreeNode", "ProxyGuidTree", "ProxyMapItem", "ProxySet", "Proxy_Snapshot"},
         {}},
        {"ArchiveConfig.proto", {kOptions, "Guid.proto"}, {"ArchiveConfig", "AFSConfig"}, {}},
        {"FileInfo.proto", {"Guid.proto", "DateTime.proto", kOptions}, {"FileInfo", "FileInfoCollection"},
         {"FileInfo.FileType"}},
        {"FileChunk.proto", {"Guid.proto", kOptions}, {"FileChunk", "FileChunkList"}, {}},
        {"DocumentLink.proto", {"Guid.proto", kOptions}, {"DocumentLink", "DocumentLinkCollection"},
         {"DocumentLink.LinkType"}},
        {"Directory.proto",
         {"Guid.proto", kOptions},
         {"DirNode", "DirectoryTable", "LabelTableEntry", "DirectoryTableEntry", "DirectoryDiff"},
         {"DirectoryDiff.DirectoryDiffType"}},
        {"Msg_Label.proto",
         {"Guid.proto", kOptions},
         {"Msg_Label", "CreateLabelsRequest", "CreateLabelsResponse", "QueryLabelsRequest", "QueryLabelsResponse",
          "Label"},
         {"Msg_Label.LabelMsgType"}},
    };
    return files;
}

// Takes one layout as its parameter, so each TEST_P below runs once per file and a failure names
// the file it belongs to.
class Layer1File : public ::testing::TestWithParam<Layer1Layout> {};

TEST_P(Layer1File, ImportsInDeclaredOrder)
{
    const Layer1Layout& expected = GetParam();
    // Stops this test with the file name if the pool does not know the file, before its imports
    // are compared.
    ASSERT_NE(SchemaTest::File(expected.file), nullptr) << expected.file;
    EXPECT_EQ(SchemaTest::Imports(expected.file), expected.imports);
}

// Walks the messages of one file in declared order and collects their enums on the way. The
// expected enum list is therefore grouped by message first, then ordered as declared within each
// message.
TEST_P(Layer1File, DeclaresItsMessagesAndEnumsInOrder)
{
    const Layer1Layout& expected = GetParam();
    const auto* file = SchemaTest::File(expected.file);
    // Must stay an ASSERT: the descriptor is dereferenced from the next statement on.
    ASSERT_NE(file, nullptr) << expected.file;

    EXPECT_EQ(file->enum_type_count(), 0) << "no file-level enums";
    EXPECT_EQ(SchemaTest::MessageNames(file), expected.messages);
    Names enums;
    for (int i = 0; i < file->message_type_count(); ++i) {
        const auto* message = file->message_type(i);
        // Checks the package as well as the name, since a top-level message's full name is the
        // package, a dot and the short name.
        EXPECT_EQ(message->full_name(), "q4pb." + message->name());
        // Nested messages would escape both this test and the defaults test, which look only at
        // top-level ones. This expectation keeps that shortcut valid. A map field would trip it
        // too, because it generates a nested entry type.
        EXPECT_EQ(message->nested_type_count(), 0) << message->full_name();
        for (const auto& name : SchemaTest::NestedEnumNames(message))
            enums.push_back(message->name() + "." + name);
    }
    EXPECT_EQ(enums, expected.enums);
}

// Runs the two tests above for each layout in the list.
INSTANTIATE_TEST_SUITE_P(Layer1, Layer1File, ::testing::ValuesIn(Layer1Files()),
                         [](const ::testing::TestParamInfo<Layer1Layout>& info) {
                             // Cuts the six characters of ".proto", so Guid.proto gives the suffix
                             // Guid. The dot has to go because GoogleTest accepts only letters,
                             // digits and underscores in parameter names.
                             return info.param.file.substr(0, info.param.file.size() - 6);
                         });

TEST(Layer1Declarations, FileInfoDeclaresFileSizeLastButNumbersItEleven)
{
    // The entries have the form number:name and follow the declaration, not the numbers. The tail
    // runs 12, 20, 11, so sorting the list would hide exactly what is being tested.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::FileInfo::descriptor()),
              (Names{"1:id", "2:version", "3:name", "4:file_type", "5:logical_path", "6:physical_path_in_cache",
                     "7:num_file_chunks", "8:fingerprint", "9:user_id", "10:added_on", "12:file_size_lxiv",
                     "20:origin_project_id", "11:file_size"}));
}

// Builds the expected list by formula and compares both numbers and names. This is also what fixes
// the count at sixteen fields.
TEST(Layer1Declarations, MatrixFieldsAreRowMajor)
{
    Names expected;
    // Row 2, column 3 gives (2 - 1) * 4 + 3 = 7, hence the entry 7:M23. The column runs fastest,
    // which makes the order row by row.
    for (int row = 1; row <= 4; ++row)
        for (int column = 1; column <= 4; ++column)
            expected.push_back(std::to_string((row - 1) * 4 + column) + ":M" + std::to_string(row) +
                               std::to_string(column));
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::Matrix::descriptor()), expected);
    for (int i = 0; i < q4pb::Matrix::descriptor()->field_count(); ++i)
        EXPECT_TRUE(q4pb::Matrix::descriptor()->field(i)->is_required());
}

TEST(Layer1Declarations, MeshDataPacksExactlyItsFiveNumberListsAndSkipsNumberTwo)
{
    const auto* mesh = q4pb::MeshData::descriptor();
    // Number 2 is unused in MeshData. Giving it to a new field would make this fail.
    EXPECT_EQ(mesh->FindFieldByNumber(2), nullptr);
    std::set<std::string> packed;
    for (int i = 0; i < mesh->field_count(); ++i) {
        // Packing changes how a repeated number field is written: one length-delimited block
        // instead of one tagged value per element.
        if (mesh->field(i)->is_packed())
            packed.insert(mesh->field(i)->name());
    }
    // Comparing whole sets catches a change in either direction, a list that lost its packing as
    // well as a further field that gained it.
    EXPECT_EQ(packed, (std::set<std::string>{"vertexList", "normalList", "triangleList", "uvList", "vertex_coord"}));
}

TEST(Layer1Enums, RecordTableTypeHintKeepsItsDeclaredOrderAndFiveDigitValues)
{
    const auto* hint = q4pb::RecordTableInfo_RecordTableTypeHint_descriptor();
    // The numbers stand in declared order, which is not ascending: 300 follows 401, and 10012 and
    // 10013 stand between 1011 and 2000.
    EXPECT_EQ(SchemaTest::EnumNumbers(hint),
              (std::vector<int>{1,    2,    3,    4,    10,   11,   12,   13,    15,    30,   31,   32,   33,   34,
                                35,   40,   41,   42,   50,   60,   70,   71,    72,    80,   90,   91,   100,  101,
                                200,  201,  202,  203,  204,  400,  401,  300,   500,   1000, 1001, 1002, 1003, 1004,
                                1005, 1006, 1007, 1008, 1009, 1010, 1011, 10012, 10013, 2000, 2001, 2002}));
    // The run from 1000 ends at 1011. The two values declared after it have five digits, so 1012
    // and 1013 must remain without a name.
    EXPECT_EQ(hint->FindValueByNumber(1012), nullptr);
    EXPECT_EQ(hint->FindValueByNumber(1013), nullptr);
    // Ties the five-digit numbers to names, which the list of numbers above cannot do.
    EXPECT_EQ(hint->FindValueByName("CONNECTION_SET_DEFINITION_ASSIGNMENT_LIST")->number(), 10012);
    EXPECT_EQ(hint->FindValueByName("RUID_LIST")->number(), 10013);
    // The index is the zero-based position in the declaration, not the number. Position 35 in the
    // list above holds 300, so this pins the name that belongs to the out-of-order value.
    EXPECT_EQ(hint->FindValueByName("TASK_DEPENDENCY_LIST")->index(), 35);
}

TEST(Layer1Enums, NumbersOfTheOtherEnums)
{
    // Pairs an enum descriptor with its numbers in declared order, so that enums without special
    // cases need one line each.
    struct Case {
        const google::protobuf::EnumDescriptor* type;
        std::vector<int> numbers;
    };
    const std::vector<Case> cases = {
        {q4pb::Guid_StorageType_descriptor(), {0, 1, 2}},
        {q4pb::Guid_ByteOrder_descriptor(), {0, 1}},
        {q4pb::PersistenceManagerItem_ItemType_descriptor(),
         {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 20, 21, 30, 40, 41, 42, 98}},
        {q4pb::FieldMetadata_FieldValueStorageType_descriptor(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {q4pb::FieldUIDescriptor_Visibility_descriptor(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {q4pb::FieldUIDescriptor_Writable_descriptor(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {q4pb::FileInfo_FileType_descriptor(), {0, 1, 2, 3, 4, 5, 30, 31, 50, 51, 52, 53, 54, 70}},
        {q4pb::DirectoryDiff_DirectoryDiffType_descriptor(), {1, 2, 3, 4, 5, 6, 7, 100}},
        {q4pb::Msg_Label_LabelMsgType_descriptor(), {101, 102, 201, 202}},
    };
    // The enum's full name is added to the message because the rows share one source line.
    for (const Case& c : cases)
        EXPECT_EQ(SchemaTest::EnumNumbers(c.type), c.numbers) << c.type->full_name();
}

// The number of a kind is also the number of the Msg_Label field that holds its payload, and the
// field's name is the kind's name in lower case: QUERY_LABELS_REQUEST belongs to
// query_labels_request. A new kind needs a field that keeps both rules.
TEST(Layer1Enums, EachLabelMessageKindNumbersItsPayloadField)
{
    const auto* kinds = q4pb::Msg_Label_LabelMsgType_descriptor();
    for (int i = 0; i < kinds->value_count(); ++i) {
        const auto* payload = q4pb::Msg_Label::descriptor()->FindFieldByNumber(kinds->value(i)->number());
        // Ends the test for a kind without a matching field, since the next line reads the field's
        // name.
        ASSERT_NE(payload, nullptr) << kinds->value(i)->name();
        EXPECT_EQ(payload->name(), SchemaTest::Lower(kinds->value(i)->name()));
    }
}

// Every field of the layer-1 files that declares a default, with the
// default's text; no other field declares one.
TEST(Layer1Defaults, EveryDeclaredDefault)
{
    // Each entry is the field's full name, an equals sign and the default as text: enums by value
    // name, numbers in short form such as 1 or 0.1. An entry with nothing after the sign, as for
    // value_display_units, is a declared empty string and not a missing default.
    const std::set<std::string> expected = {
        "q4pb.Guid.byte_order=Windows",
        "q4pb.DateTime.year=0", "q4pb.DateTime.month=0", "q4pb.DateTime.day=0", "q4pb.DateTime.hour=0",
        "q4pb.DateTime.minute=0", "q4pb.DateTime.second=0", "q4pb.DateTime.millisecond=0",
        "q4pb.Vector3.x=0", "q4pb.Vector3.y=0", "q4pb.Vector3.z=0",
        "q4pb.RGBA_uint8.r=255", "q4pb.RGBA_uint8.g=255", "q4pb.RGBA_uint8.b=255", "q4pb.RGBA_uint8.a=255",
        "q4pb.MeshData.is_point_cloud=false", "q4pb.MeshData.ints_per_triangle=9",
        "q4pb.StrokeAttributes.num_strokes=1", "q4pb.StrokeAttributes.line_thickness=1",
        "q4pb.StrokeAttributes.sketchy_line_thickness=1", "q4pb.StrokeAttributes.curviness=0.1",
        "q4pb.StrokeAttributes.stroke_hard_edges=true", "q4pb.StrokeAttributes.stroke_sketchy_strokes=false",
        "q4pb.StrokeAttributes.random_offset_vec_scalar=0", "q4pb.StrokeAttributes.overshoot_endpoints=true",
        "q4pb.StrokeAttributes.overshoot_amount=0", "q4pb.StrokeAttributes.overshoot_hard_edges=false",
        "q4pb.StrokeAttributes.num_new_verts_per_unit=4", "q4pb.StrokeAttributes.remove_interior_edges=true",
        "q4pb.RealtimeMaterial.alpha_blending_enabled=false", "q4pb.RealtimeMaterial.texture_display_enabled=false",
        "q4pb.SceneGraphExportSettings.export_acad_lines=false", "q4pb.SceneGraphExportSettings.model_scale=1",
        "q4pb.LineSegment.is_closed=false",
        "q4pb.GenericMessage.is_error=false", "q4pb.GenericMessage.request=false",
        "q4pb.GenericMessage.response=false", "q4pb.GenericMessage.is_last_response=true",
        "q4pb.FieldMetadata.field_name=?", "q4pb.FieldMetadata.string_column_capacity=750",
        "q4pb.TableIndex.is_unique=false",
        "q4pb.RecordTableInfo.record_table_type_hint=UNSPECIFIED",
        "q4pb.FieldUIDescriptor.field_display_name=?", "q4pb.FieldUIDescriptor.value_display_units=",
        "q4pb.FieldUIDescriptor.read_only=true", "q4pb.FieldUIDescriptor.pick_list_type=NONE",
        "q4pb.FieldUIDescriptor.required=false", "q4pb.FieldUIDescriptor.hide=false",
        "q4pb.FieldUIDescriptor.scannable=false",
        "q4pb.DateTimeDisplayFormat.format_string_type=DEFAULT_DATE_TIME",
        "q4pb.ResultOrder.order=ASC",
        "q4pb.ProxyMapItem.show_in_preview=true", "q4pb.ProxyMapItem.lod_preview=0",
        "q4pb.ProxyMapItem.show_in_offline_render=true", "q4pb.ProxyMapItem.lod_offline_render=1",
        "q4pb.ProxyMapItem.replace_source=true", "q4pb.ProxySet.name=unnamed proxy set",
        "q4pb.FileInfo.name=doc name not set", "q4pb.FileInfo.file_type=UNKNOWN", "q4pb.FileInfo.logical_path=/",
        "q4pb.DocumentLink.link_type=OBJECT", "q4pb.DocumentLink.page_num=1",
        "q4pb.DocumentLink.archive_entity_type=File",
    };

    // Collected from the descriptors in whatever order the files are walked. Both sides are sets,
    // so the order of the entries above is free.
    std::set<std::string> declared;
    for (const Layer1Layout& layout : Layer1Files()) {
        const auto* file = SchemaTest::File(layout.file);
        ASSERT_NE(file, nullptr) << layout.file;
        for (int m = 0; m < file->message_type_count(); ++m) {
            const auto* message = file->message_type(m);
            for (int f = 0; f < message->field_count(); ++f) {
                const auto* field = message->field(f);
                // True only for a default written in the schema. The implicit zero or empty value
                // that other fields return when unset does not count.
                if (!field->has_default_value())
                    continue;
                google::protobuf::FieldDescriptorProto fieldProto;
                // Copying the field into its proto form yields the default as a string for each
                // type alike, which avoids a separate accessor per value type.
                field->CopyTo(&fieldProto);
                declared.insert(field->full_name() + "=" + fieldProto.default_value());
            }
        }
    }
    // Fails for a default that was added, dropped or changed, because a changed text gives a
    // different entry.
    EXPECT_EQ(declared, expected);
}

}  // namespace
