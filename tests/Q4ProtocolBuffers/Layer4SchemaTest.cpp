// The layer-4 schema files as registered at load: their imports in declared
// order, the order of their messages and fields, their enumerations (several
// without 0 or 1, some with gaps), their defaults, and what becomes of an
// enumeration number that the schema does not declare when it arrives on
// the wire.

#include "SchemaTestSupport.h"

#include "ProtoParse.h"
#include "support/Hex.h"

#include "Msg_Transfer.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;

using SchemaTest::kOptions;
using SchemaTest::NewMessage;

// Compares hand-written expectations with the descriptors the generated code registers, so a
// schema edit that moves, renames or renumbers something shows up as a failed row. The table
// returned here is the shared base: the layout tests go through it file by file, while the
// field-order and enumeration tests sweep the messages gathered from it, so a file without a row
// escapes those sweeps. The default and undeclared-number tests carry their own tables and build
// each message by its full name, reading it through reflection. Nothing changes the shared table
// once it is built, so the tests can run in any order or alone.
const std::vector<SchemaTest::FileLayout>& Layer4Files()
{
    // Built once, on the first call, and kept for the life of the process, which is why the
    // function can hand out a reference. Each row holds the file name, then its imports, then its
    // top-level messages. The order inside both lists matters: NodeFilter.proto has the options
    // file first where most rows have it last, and sorting a row would make it fail.
    static const std::vector<SchemaTest::FileLayout> files = {
        {"RealtimeLook.proto",
         {"DrawingAttributes.proto", "RGBA_uint8.proto", "Guid.proto", kOptions},
         {"RealtimeLook"}},
        {"SceneGraphRootData.proto",
         {"Vector3.proto", "CategoryTagSet.proto", "Guid.proto", "TaggedGuidList.proto",
          "SceneGraphExportSettings.proto", "RealtimeLook.proto", kOptions},
         {"LevelMapItem", "SceneGraphRootData"}},
        {"Look.proto",
         {"RealtimeLook.proto", "PhotorealLook.proto", "Guid.proto", kOptions},
         {"Look"}},
        {"Msg_PersistenceManagerItemCatalog.proto",
         {"User.proto", "PersistenceManagerItemCatalog.proto", "Guid.proto", kOptions},
         {"Msg_PersistenceManagerItemCatalog", "Msg_RequestTransferManagerSync"}},
        {"ProjectDiff_Tag.proto",
         {"Guid.proto", "CategoryTagSet.proto", "TaggedGuidList.proto", kOptions},
         {"ProjectDiff_Tag", "StaticTagAssignment", "TagSnapshot", "TagRename", "ValueRename",
          "LocalRootCategoryTagSets", "LocalRootStaticTags", "ProjectTags_Snapshot"}},
        {"ProjectDiff_Link.proto",
         {"Guid.proto", "Matrix.proto", "Vector3.proto", "ProjectSGLinkSet.proto", kOptions},
         {"ProjectDiff_Link", "PD_AddLink", "PD_RemoveLink", "PD_UpdateLink", "PD_MoveLink",
          "PD_RenameLinkGroup", "PD_MoveLinkGroup", "PD_RemoveLinkGroup", "PD_AddLinkGroup",
          "PD_UpdateLinkGroupInfo"}},
        {"NodeFilter.proto", {kOptions, "Guid.proto", "FilterRule.proto"}, {"NodeFilter"}},
        {"SessionInfo.proto",
         {"Guid.proto", "DateTime.proto", kOptions, "Msg_Login.proto"},
         {"SessionInfo"}},
        {"Msg_MaterialInfo.proto",
         {"Guid.proto", "RGBA_uint8.proto", "TextureInfo.proto", "DrawingAttributes.proto", kOptions},
         {"Msg_MaterialInfo"}},
        {"ClashDetectorRule.proto",
         {"Guid.proto", "NodeFilter.proto", kOptions},
         {"ClashDetectorRule", "BufferGeometryInfo", "BufferGeometryTweak", "ClashDetectorRule_Snapshot"}},
        {"ProjectDiff_Elements.proto",
         {"Guid.proto", "TaggedGuidList.proto", "ProjectDiff_Document.proto", "Record.proto", kOptions},
         {"ProjectDiff_Elements"}},
        {"ProjectDiff_CameraBookmark.proto",
         {"Guid.proto", "CameraBookmarks.proto", kOptions},
         {"ProjectDiff_CameraBookmark"}},
        {"TweakSet.proto",
         {"Guid.proto", "Matrix.proto", "DrawingAttributes.proto", kOptions},
         {"TransformTweak", "VisibilityTweak", "MaterialTweak", "TweakSet"}},
        {"Msg_Archive.proto",
         {"Guid.proto", "FileInfo.proto", "FileChunk.proto", "DocumentLink.proto", "TaggedGuidList.proto",
          "ProjectDiff_Document.proto", "Directory.proto", kOptions},
         {"Msg_Archive", "GetDocumentRequest", "GetDocumentResponse", "LibraryQueryRequest",
          "LibraryQueryResponse", "NodeQueryRequest", "NodeQueryResponse", "NodeInfo",
          "LibrarySearchRequest", "LibrarySearchResponse", "NodeSearchResult", "DocumentSearchResult",
          "PathNode", "DocumentData", "LibraryBrowseRequest", "LibraryBrowseResponse", "ListLabelsRequest",
          "ListLabelsResponse", "ResolveDocumentsRequest", "ResolveDocumentsResponse",
          "DocumentQueryRequest", "DocumentQueryResponse", "CreateManifestRequest",
          "CreateManifestResponse"}},
        {"Msg_Transfer.proto",
         {"Guid.proto", "ProjectHeadCommand.proto", "Stream.proto", "PersistenceManagerItem.proto",
          "Msg_Login.proto", "ProjectDiff_Document.proto", "FileInfo.proto", kOptions},
         {"Msg_Transfer", "FirmCatalogRequest", "FirmCatalogResponse", "FirmCatalogUpdate",
          "ProjectListItem", "ProjectListRequest", "ProjectListResponse", "ProjectListUpdate",
          "ProjectDeltaRequest", "ProjectDeltaResponse", "ProjectInfoListRequest",
          "ProjectInfoListResponse", "ProjectInfoListUpdate", "ExecutePublish", "SendFileRequest",
          "SendFileResponse"}},
        {"Msg_EditUserAccount.proto",
         {"User.proto", "UserCredentials.proto", "UserSettings.proto", kOptions},
         {"Msg_EditUserAccount"}},
        {"PDFAnnotation.proto",
         {"Guid.proto", "User.proto", "DateTime.proto", kOptions},
         {"PDFAnnotation", "PDFAnnotationCollection", "PDFAnnotationCollectionsForDocument"}},
        {"Msg_TrackScan.proto", {kOptions, "Guid.proto", "TrackScan.proto"}, {"Msg_TrackScan"}},
    };
    return files;
}

// Ties the table to two sources, the schema folder and the registered descriptors. A file can be
// present in one and absent from the other, so each is checked separately.
TEST(Layer4Files, AreOnDiskAndRegisteredWithTheirImportsInDeclaredOrder)
{
    const auto onDisk = SchemaTest::SchemaFilesOnDisk();
    // Pins the size of the table, because the loop below would pass just as well with a row
    // missing. Adding or removing a layer-4 file means changing this number along with the table.
    ASSERT_EQ(Layer4Files().size(), 18u);
    for (const auto& expected : Layer4Files()) {
        SCOPED_TRACE(expected.file);
        EXPECT_NE(std::find(onDisk.begin(), onDisk.end(), expected.file), onDisk.end())
            << "not in the schema folder, so the common checks skip it";
        // Stops the whole test at the first unregistered file, so the rows after it are not looked
        // at. The folder check above merely records its failure and goes on.
        ASSERT_NE(SchemaTest::File(expected.file), nullptr);
        EXPECT_EQ(SchemaTest::Imports(expected.file), expected.imports);
    }
}

// The message lists are compared whole, so a message that is added, dropped or moved within its
// file fails even if every name is otherwise right.
TEST(Layer4Files, DeclareTheirMessagesInOrderAndNoTopLevelEnums)
{
    for (const auto& expected : Layer4Files()) {
        SCOPED_TRACE(expected.file);
        const auto* file = SchemaTest::File(expected.file);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(SchemaTest::MessageNames(file), expected.messages);
        // The enumeration count further down relies on this. It adds up the enumerations declared
        // inside messages, so one declared at file level would not be counted there.
        EXPECT_EQ(file->enum_type_count(), 0);
    }
}

// Nested messages do not appear in the file table, which holds top-level names, so the one list
// that is easy to get wrong is checked here. The order compared is the order of declaration.
TEST(Layer4Files, RealtimeLookNestsItsEntryMessagesInOrder)
{
    const auto* look = SchemaTest::MessageType("q4pb.RealtimeLook");
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(SchemaTest::NestedMessageNames(look),
              (std::vector<std::string>{"ObjectMapItem_depreciated", "ObjectMapItem", "CategoryMapItem_depreciated",
                                        "CategoryMapItem", "CategoryTagSet"}));
    // The nested CategoryTagSet is a type of its own, not the catalogue entry of
    // "CategoryTagSet.proto".
    EXPECT_EQ(look->FindFieldByName("tag_set")->message_type()->full_name(), "q4pb.RealtimeLook.CategoryTagSet");
}

// Works in two halves: the messages known to break number order must match a full list, and the
// remaining ones must have rising numbers. A newly misordered message therefore fails until it is
// put back in order or given a row.
TEST(Layer4Files, FieldsFollowNumberOrderExceptWhereDeclaredOtherwise)
{
    // Each entry is written as number:name, in order of declaration. In RealtimeLook field 10
    // stands before field 9, and in ProjectDeltaResponse field 5 comes last, after 7. Declaration
    // order has no effect on the wire format, but it does set the index by which a descriptor
    // returns its fields.
    const std::vector<std::pair<std::string, std::vector<std::string>>> outOfOrder = {
        {"q4pb.RealtimeLook",
         {"1:protobufVersion", "2:guid", "3:name", "4:category", "5:read_only",
          "6:default_drawing_attributes", "7:clear_color", "8:object_map_item_depreciated",
          "10:object_map_item", "9:tag_set", "11:drawing_attributes", "20:tag_precedence"}},
        {"q4pb.ProjectDeltaResponse",
         {"1:request_id", "2:project_id", "3:from_version", "4:to_version", "6:stream_head_command",
          "7:final_segment", "5:project_head_command"}},
    };
    for (const auto& [name, fields] : outOfOrder) {
        const auto* message = SchemaTest::MessageType(name);
        ASSERT_NE(message, nullptr) << name;
        EXPECT_EQ(SchemaTest::DeclaredFields(message), fields) << name;
    }

    for (const auto* message : SchemaTest::AllMessages(Layer4Files())) {
        // Messages are matched by full name, so a nested message is not excused by a row for its
        // parent.
        const bool listed = std::any_of(outOfOrder.begin(), outOfOrder.end(),
                                        [&](const auto& row) { return row.first == message->full_name(); });
        if (listed)
            continue;
        // Starts at 1 because each field is compared with the one before it; a message with no
        // field or a single one passes without a comparison. The index counts declarations, not
        // field numbers, and gaps such as 11 followed by 20 are allowed.
        for (int i = 1; i < message->field_count(); ++i) {
            EXPECT_LT(message->field(i - 1)->number(), message->field(i)->number())
                << message->full_name() << " declares " << message->field(i)->name() << " out of order";
        }
    }
}

// Checks the numbers as exact sequences. The first entry carries extra weight: an enumeration
// field with no default of its own reads as the first enumerator declared, so reordering the
// values would change what an unset field returns.
TEST(Layer4Files, EnumerationsDeclareExactlyTheirNumbersInOrder)
{
    // The gaps are part of the expectation. TagDiffType, for example, goes from 3 to 5, and the
    // undeclared-number cases below send 4 for that reason. Filling a gap means updating this row
    // and removing the matching case there.
    const std::vector<std::pair<std::string, std::vector<int>>> enums = {
        {"q4pb.ProjectDiff_Tag.TagDiffType", {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"q4pb.ProjectDiff_Link.DiffType", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"q4pb.NodeFilter.FilterMode", {0, 1}},
        {"q4pb.Msg_MaterialInfo.Subtype", {0, 1}},
        {"q4pb.BufferGeometryInfo.BufferGeometryType", {1, 2, 3, 4, 5, 6}},
        {"q4pb.ProjectDiff_Elements.ElementsDiffType",
         {2, 3, 4, 5, 6, 10, 11, 12, 13, 15, 16, 17, 18, 20, 21, 22, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90}},
        {"q4pb.ProjectDiff_Elements.ElementsAddMode", {0, 1}},
        {"q4pb.ProjectDiff_CameraBookmark.CameraBookmarkDiffType", {1, 2}},
        {"q4pb.Msg_Archive.ArchiveMsgType",
         {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 201, 202, 203, 204, 205, 206, 301, 302}},
        {"q4pb.LibrarySearchRequest.MatchType", {1}},
        {"q4pb.Msg_Transfer.TransferType",
         {101, 102, 103, 201, 202, 203, 301, 302, 401, 402, 403, 501, 502, 601, 701, 702}},
        {"q4pb.ProjectListItem.Action", {1, 2, 3}},
        {"q4pb.Msg_EditUserAccount.Subtype", {0, 1}},
        {"q4pb.Msg_EditUserAccount.ActionType", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };

    // Counts what the schema really declares, so that an enumeration without a row is noticed. The
    // loop over the rows could not find one, since it looks up just the names it is given.
    size_t declared = 0;
    for (const auto* message : SchemaTest::AllMessages(Layer4Files()))
        declared += message->enum_type_count();
    EXPECT_EQ(declared, enums.size()) << "every enumeration of the layer is listed here";

    for (const auto& [name, numbers] : enums) {
        // The lookup needs the full name, including the enclosing message, as these enumerations
        // are nested. The generated pool knows the types whose generated code is linked into the
        // program.
        const auto* type = pb::DescriptorPool::generated_pool()->FindEnumTypeByName(name);
        ASSERT_NE(type, nullptr) << name;
        EXPECT_EQ(SchemaTest::EnumNumbers(type), numbers) << name;
    }

    // Enumerator spellings the generated code relies on.
    EXPECT_EQ(q4pb::Msg_Transfer::TRANSFER_PAUSE, 501);
    EXPECT_EQ(q4pb::Msg_Transfer::TRANSFER_RESUME, 502);
}

// Walks from the enumerators to the fields, then compares the totals so that a field belonging to
// no kind is caught as well.
TEST(Layer4Files, PayloadFieldsAreNumberedAfterTheKindThatNamesThem)
{
    // The payload of a kind is the field named as its enumerator in lower case,
    // numbered as the enumerator plus the offset. Pause and resume transfers
    // have no payload.
    struct Family {
        const char* message;
        const char* kind;
        // Added to the enumerator's number to give the payload's field number. With an offset of
        // 10, ADD_LINK, number 1, has its payload in field 11. Without the offset it would land on
        // field 1, which the kind itself occupies.
        int offset;
    };
    // An offset of 0 works for Msg_Archive and Msg_Transfer because their kinds start at 101, well
    // clear of field 1.
    const Family families[] = {
        {"q4pb.ProjectDiff_Link", "DiffType", 10},
        {"q4pb.Msg_Archive", "ArchiveMsgType", 0},
        {"q4pb.Msg_Transfer", "TransferType", 0},
    };
    for (const auto& family : families) {
        SCOPED_TRACE(family.message);
        const auto* message = SchemaTest::MessageType(family.message);
        ASSERT_NE(message, nullptr);
        const auto* kind = message->FindEnumTypeByName(family.kind);
        ASSERT_NE(kind, nullptr);
        int payloads = 0;
        for (int i = 0; i < kind->value_count(); ++i) {
            const auto* value = kind->value(i);
            const auto* field = message->FindFieldByNumber(value->number() + family.offset);
            // These two kinds must have no field under their numbers, 501 and 502. Skipping the
            // rest of the loop body keeps them out of the payload count.
            if (value->name() == "TRANSFER_PAUSE" || value->name() == "TRANSFER_RESUME") {
                EXPECT_EQ(field, nullptr);
                continue;
            }
            ASSERT_NE(field, nullptr) << value->name();
            EXPECT_EQ(field->name(), SchemaTest::Lower(value->name()));
            EXPECT_TRUE(field->is_optional()) << field->name();
            EXPECT_EQ(field->type(), pb::FieldDescriptor::TYPE_MESSAGE) << field->name();
            ++payloads;
        }
        // Catches a field that no enumerator names, which the loop above cannot see. Msg_Transfer
        // has 16 kinds, two of them without payload, so 14 payloads and 15 fields in all.
        EXPECT_EQ(message->field_count(), payloads + 1) << "the kind field and one field per payload";
        EXPECT_EQ(message->field(0)->number(), 1);
        // With the kind required and the payloads optional, the schema lets a message through
        // whose kind is set but whose payload is absent. Code that reads a payload has to test for
        // its presence itself.
        EXPECT_TRUE(message->field(0)->is_required());
        // Comparing pointers is enough, since a descriptor pool holds a single descriptor for each
        // type.
        EXPECT_EQ(message->field(0)->enum_type(), kind);
    }
}

// One field of a freshly created message, with the text it should read as and where that value
// comes from.
struct DefaultCase {
    const char* message;
    const char* field;
    const char* reads;  // as SchemaTest::ValueText writes it: texts quoted
    bool declared;  // stated in the schema, rather than the type's own zero or first enumerator
};

// Reads each field from a new message in which nothing has been set, so the value can come from
// nowhere but the default.
TEST(Layer4Defaults, UnsetFieldsReadTheirDefaults)
{
    // The last column separates rows that read alike. LevelMapItem.level_elevation reads 0 because
    // the schema says so, while PDFAnnotation.page reads 0 because that is the zero of its type.
    // Enumeration rows marked false, such as ADD_LINK, depend on which enumerator is declared
    // first.
    const DefaultCase cases[] = {
        {"q4pb.RealtimeLook", "guid", "\"{00000000-0000-0000-0000-000000000000}\"", true},
        {"q4pb.RealtimeLook", "name", "\"unnamed\"", true},
        {"q4pb.RealtimeLook", "category", "\"unspecified category\"", true},
        {"q4pb.RealtimeLook", "read_only", "false", true},
        {"q4pb.RealtimeLook.ObjectMapItem", "drawing_attributes_index", "0", false},
        {"q4pb.RealtimeLook.CategoryMapItem", "drawing_attributes_index", "0", false},
        {"q4pb.LevelMapItem", "level_elevation", "0", true},
        {"q4pb.SceneGraphRootData", "is_pm_root", "false", true},
        {"q4pb.SceneGraphRootData", "is_pm_proxy", "false", true},
        {"q4pb.SceneGraphRootData", "app_version", "\"\"", false},
        {"q4pb.Look", "read_only", "false", true},
        {"q4pb.Look", "transparency_layers", "1", true},
        {"q4pb.Msg_PersistenceManagerItemCatalog", "is_last", "true", true},
        {"q4pb.ProjectDiff_Tag", "tag_diff_type", "ASSIGN_STATIC_TAG", false},
        {"q4pb.ProjectDiff_Link", "diff_type", "ADD_LINK", false},
        {"q4pb.NodeFilter", "filter_mode", "Boolean_AND", true},
        {"q4pb.SessionInfo", "is_admin", "false", false},
        {"q4pb.Msg_MaterialInfo", "subtype", "REQUEST", false},
        {"q4pb.Msg_MaterialInfo", "has_color_map", "false", true},
        {"q4pb.Msg_MaterialInfo", "has_bump_map", "false", true},
        {"q4pb.Msg_MaterialInfo", "has_roughness_map", "false", true},
        {"q4pb.Msg_MaterialInfo", "has_anisotropy_map", "false", true},
        {"q4pb.Msg_MaterialInfo", "has_angle_map", "false", true},
        {"q4pb.Msg_MaterialInfo", "has_displacement_map", "false", true},
        {"q4pb.Msg_MaterialInfo", "has_weight_map", "false", true},
        {"q4pb.Msg_MaterialInfo", "has_transmittance_map", "false", true},
        {"q4pb.ClashDetectorRule", "name", "\"unnamed rule\"", true},
        {"q4pb.BufferGeometryInfo", "buffer_geometry_type", "NONE", true},
        {"q4pb.BufferGeometryInfo", "buffer_scale", "1", true},
        {"q4pb.BufferGeometryInfo", "buffer_distance", "0", true},
        {"q4pb.BufferGeometryTweak", "expand_x_pos", "0", true},
        {"q4pb.BufferGeometryTweak", "expand_x_neg", "0", true},
        {"q4pb.BufferGeometryTweak", "expand_y_pos", "0", true},
        {"q4pb.BufferGeometryTweak", "expand_y_neg", "0", true},
        {"q4pb.BufferGeometryTweak", "expand_z_pos", "0", true},
        {"q4pb.BufferGeometryTweak", "expand_z_neg", "0", true},
        {"q4pb.ProjectDiff_Elements", "elements_diff_type", "ADD_ELEMENTS", false},
        {"q4pb.ProjectDiff_Elements", "elements_add_mode", "ADD_ELEMENT_FOR_EACH_LINK", true},
        {"q4pb.ProjectDiff_CameraBookmark", "camera_bookmark_diff_type", "ADD_CAMERA_BOOKMARK", false},
        {"q4pb.TweakSet", "name", "\"unnamed\"", true},
        {"q4pb.VisibilityTweak", "visible", "false", false},
        {"q4pb.Msg_Archive", "type", "LIBRARY_QUERY_REQUEST", false},
        {"q4pb.LibraryQueryRequest", "enforce_permissions", "false", true},
        {"q4pb.LibraryQueryRequest", "allow_multipart", "false", true},
        {"q4pb.LibraryQueryRequest", "send_directory_structure", "false", false},
        {"q4pb.LibraryQueryRequest", "send_document_data", "true", true},
        {"q4pb.LibraryQueryResponse", "is_last", "true", true},
        {"q4pb.NodeQueryRequest", "enforce_permissions", "false", true},
        {"q4pb.NodeInfo", "read_only", "false", true},
        {"q4pb.LibrarySearchRequest", "match_type", "SIMPLE", true},
        {"q4pb.LibrarySearchRequest", "case_sensitive", "false", true},
        {"q4pb.LibrarySearchRequest", "enforce_permissions", "false", true},
        {"q4pb.LibrarySearchResponse", "full_result", "true", true},
        {"q4pb.NodeSearchResult", "read_only", "false", true},
        {"q4pb.DocumentSearchResult", "read_only", "false", true},
        {"q4pb.ResolveDocumentsRequest", "raw_db", "false", true},
        {"q4pb.DocumentQueryRequest", "enforce_permissions", "false", true},
        {"q4pb.Msg_Transfer", "transfer_type", "FIRM_CATALOG_REQUEST", false},
        {"q4pb.ProjectListItem", "action", "LIST", true},
        {"q4pb.ProjectListItem", "num_versions", "0", false},
        {"q4pb.ProjectListItem", "project_name", "\"\"", false},
        {"q4pb.ProjectDeltaResponse", "final_segment", "true", true},
        {"q4pb.SendFileRequest", "describe_only", "true", true},
        {"q4pb.Msg_EditUserAccount", "subtype", "REQUEST", false},
        {"q4pb.Msg_EditUserAccount", "actiontype", "CHANGE_PASSWORD", false},
        {"q4pb.Msg_EditUserAccount", "include_invisible", "false", true},
        {"q4pb.Msg_EditUserAccount", "is_sso", "false", true},
        {"q4pb.Msg_EditUserAccount", "success", "false", false},
        {"q4pb.PDFAnnotation", "type", "0", false},
        {"q4pb.PDFAnnotation", "page", "0", false},
        {"q4pb.PDFAnnotation", "rotation", "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.message) + "." + c.field);
        auto message = NewMessage(c.message);
        ASSERT_NE(message, nullptr);
        const auto* field = message->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(SchemaTest::ValueText(*message, field), c.reads);
        // True even when the stated default equals the type's own zero, as with the many fields
        // declared false, so reading the value alone would not reveal that a default had been
        // dropped from the schema.
        EXPECT_EQ(field->has_default_value(), c.declared);
        // Reading a default does not mark the field as set, so the message still serializes to
        // nothing. The partial form is needed because some of these messages have required fields,
        // which are unset here.
        EXPECT_EQ(SchemaTest::Partial(*message), "") << "a default is never written";
    }

    // The string defaults are the process-wide constants, also after Clear().
    auto look = NewMessage("q4pb.RealtimeLook");
    const auto* name = look->GetDescriptor()->FindFieldByName("name");
    // Gives the field a value of its own first; without it Clear() would have nothing to undo and
    // the check below would prove little.
    look->GetReflection()->SetString(look.get(), name, "Model A");
    // Clear() returns a string field to its declared default, not to an empty string, so code that
    // tests for emptiness to detect a cleared name would be misled.
    look->Clear();
    EXPECT_EQ(look->GetReflection()->GetString(*look, name), "unnamed");
}

// One enumeration field and a number its enumeration lacks, together with the bytes that carry it.
struct UndeclaredCase {
    const char* message;
    int field;
    // Wide enough for the whole varint, so that -1 can be written in the table as a signed number
    // and compared in the same form with the unknown field's text.
    int64_t value;
    // The first byte is the tag, the field number shifted left by three bits with wire type 0 in
    // the low bits: field 1 gives 08, field 2 gives 10 and field 4 gives 20, in hex. The value
    // follows in groups of seven bits, lowest first, so 300, which is 2 * 128 + 44, becomes ac 02.
    const char* wire;  // field `field` holding `value`, as a varint
};

// Follows each number through parsing, reading, writing and the required-field check. These
// enumerations are closed: a number they lack does not reach the field, yet it is not lost either.
TEST(Layer4UndeclaredEnumValues, AreKeptAsUnknownVarintsAndWrittenBack)
{
    // The numbers sit just outside the declared ranges and inside their gaps: for ArchiveMsgType,
    // 111 and 207 follow the end of a run, while 200 and 300 come just before the start of one.
    // The row with -1 covers sign extension, as a negative enumeration value is sent as a 64-bit
    // varint and takes ten bytes.
    const UndeclaredCase cases[] = {
        {"q4pb.ProjectDiff_Tag", 1, 1, "08 01"},
        {"q4pb.ProjectDiff_Tag", 1, 4, "08 04"},
        {"q4pb.ProjectDiff_Tag", 1, 14, "08 0e"},
        {"q4pb.ProjectDiff_Link", 1, 0, "08 00"},
        {"q4pb.ProjectDiff_Link", 1, 10, "08 0a"},
        {"q4pb.NodeFilter", 2, 2, "10 02"},
        {"q4pb.Msg_MaterialInfo", 1, 2, "08 02"},
        {"q4pb.BufferGeometryInfo", 2, 0, "10 00"},
        {"q4pb.BufferGeometryInfo", 2, 7, "10 07"},
        {"q4pb.ProjectDiff_Elements", 1, 7, "08 07"},
        {"q4pb.ProjectDiff_Elements", 1, 14, "08 0e"},
        {"q4pb.ProjectDiff_Elements", 1, 19, "08 13"},
        {"q4pb.ProjectDiff_Elements", 1, 50, "08 32"},
        {"q4pb.ProjectDiff_Elements", 1, 91, "08 5b"},
        {"q4pb.ProjectDiff_Elements", 2, 2, "10 02"},
        {"q4pb.ProjectDiff_CameraBookmark", 1, 0, "08 00"},
        {"q4pb.ProjectDiff_CameraBookmark", 1, 3, "08 03"},
        {"q4pb.Msg_Archive", 1, 111, "08 6f"},
        {"q4pb.Msg_Archive", 1, 200, "08 c8 01"},
        {"q4pb.Msg_Archive", 1, 207, "08 cf 01"},
        {"q4pb.Msg_Archive", 1, 300, "08 ac 02"},
        {"q4pb.LibrarySearchRequest", 4, 2, "20 02"},
        {"q4pb.Msg_Transfer", 1, 0, "08 00"},
        {"q4pb.Msg_Transfer", 1, 104, "08 68"},
        {"q4pb.Msg_Transfer", 1, 500, "08 f4 03"},
        {"q4pb.Msg_Transfer", 1, 503, "08 f7 03"},
        {"q4pb.ProjectListItem", 1, 0, "08 00"},
        {"q4pb.ProjectListItem", 1, 4, "08 04"},
        {"q4pb.Msg_EditUserAccount", 1, 2, "08 02"},
        {"q4pb.Msg_EditUserAccount", 2, 10, "10 0a"},
        {"q4pb.Msg_EditUserAccount", 2, -1, "10 ff ff ff ff ff ff ff ff ff 01"},
    };
    // Lasts until the end of the test, and so covers the strict parse at the bottom of the loop,
    // which is meant to fail for required fields.
    const pb::LogSilencer quiet;  // each expected parse failure logs an error
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.message) + " field " + std::to_string(c.field) + " = " +
                     std::to_string(c.value));
        auto message = NewMessage(c.message);
        ASSERT_NE(message, nullptr);
        const auto* field = message->GetDescriptor()->FindFieldByNumber(c.field);
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(field->type(), pb::FieldDescriptor::TYPE_ENUM);
        // Guards the table against the schema. Should a number be declared later, the row stops
        // here with a clear message instead of failing in the checks that follow. The cast is
        // lossless, as all the values listed fit in an int.
        ASSERT_EQ(field->enum_type()->FindValueByNumber(static_cast<int>(c.value)), nullptr)
            << "the case must name an undeclared number";

        const std::string wire = TestHex::Bytes(c.wire);
        // The partial parse is needed because the number never reaches its field. Where that field
        // is required, a strict parse would report failure before there was anything to inspect.
        ASSERT_TRUE(ProtoParse::PartialFromArray(*message, wire.data(), wire.size()));

        const auto* reflection = message->GetReflection();
        EXPECT_FALSE(reflection->HasField(*message, field));
        // The getter falls back to the default, so an undeclared number looks like a real one. A
        // Msg_Transfer that arrived with 104 reads as 101, FIRM_CATALOG_REQUEST. Code that acts on
        // the kind must therefore ask whether the field is present, not just read it.
        EXPECT_EQ(reflection->GetEnumValue(*message, field), field->default_value_enum()->number());

        // Expects exactly one entry, written as field:value, for example 1:104, which shows that
        // the number was kept under its own field and nothing else was left over.
        EXPECT_EQ(SchemaTest::UnknownFields(*message),
                  (SchemaTest::Names{std::to_string(c.field) + ":" + std::to_string(c.value)}));

        // The bytes come back unchanged, so a program that does not know a number can still pass
        // the message on. Both sides are dumped as hex to make a mismatch readable.
        EXPECT_EQ(TestHex::Dump(SchemaTest::Partial(*message)), TestHex::Dump(wire));

        // The rest applies to required fields alone; a message whose optional field received an
        // undeclared number may still be complete.
        if (field->is_required()) {
            EXPECT_FALSE(message->IsInitialized());
            std::vector<std::string> missing;
            message->FindInitializationErrors(&missing);
            // Searches the list instead of comparing it whole, because other required fields of
            // the message are missing as well in some cases or may become so.
            EXPECT_NE(std::find(missing.begin(), missing.end(), field->name()), missing.end())
                << "the required field counts as missing";
            // The same bytes that the partial parse accepted are refused by the strict one. In
            // practice a message with an unknown kind in a required field does not arrive at all
            // through this call.
            EXPECT_FALSE(ProtoParse::FromString(*message, wire));
        }
    }
}

// Sends the same field twice, first with an undeclared number and then with a declared one, to
// show that the first does not block the second.
TEST(Layer4UndeclaredEnumValues, ALaterDeclaredValueStillSetsTheField)
{
    // 104 is no transfer type; 501 is TRANSFER_PAUSE.
    const std::string wire = TestHex::Bytes("08 68 08 f5 03");
    q4pb::Msg_Transfer transfer;
    // The strict parse succeeds here, in contrast to the test above, because the second occurrence
    // fills the required field.
    ASSERT_TRUE(ProtoParse::FromString(transfer, wire));
    EXPECT_TRUE(transfer.has_transfer_type());
    EXPECT_EQ(transfer.transfer_type(), q4pb::Msg_Transfer::TRANSFER_PAUSE);
    // Must hold before the entry at index 0 is read, hence the assertion that ends the test. The
    // earlier number stays among the unknown fields even though the field has since been set.
    ASSERT_EQ(transfer.unknown_fields().field_count(), 1);
    EXPECT_EQ(transfer.unknown_fields().field(0).varint(), 104u);
    // Declared fields first, then the unknown ones.
    EXPECT_EQ(TestHex::Dump(transfer.SerializeAsString()), "08 f5 03 08 68");
}

}  // namespace
