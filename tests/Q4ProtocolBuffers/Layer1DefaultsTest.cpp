// What unset fields of the layer-1 messages read: string defaults while
// unset, after Clear and after a parse that lacks them; numbers, flags and
// enums that read their declared default or their enum's first value.

#include "SchemaTestSupport.h"

#include "DocumentLink.pb.h"
#include "Directory.pb.h"
#include "FileInfo.pb.h"
#include "GenericMessage.pb.h"
#include "MeshData.pb.h"
#include "Msg_Label.pb.h"
#include "ProtoParse.h"
#include "ProxyMapItem.pb.h"
#include "RGBA_uint8.pb.h"
#include "Record.pb.h"
#include "SceneGraphExportSettings.pb.h"
#include "StrokeAttributes.pb.h"
#include "TaggedGuidList.pb.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Reads unset fields of generated protobuf messages and compares them with the defaults of the
// schema. String fields go through a table: each row pairs a field and its expected default with a
// closure that sets, clears and reparses a message, and a loop runs the rows. The other tests call
// the getters directly, with has_ calls where a default must be told from a set value. An unset
// field is not written, so a default changed in the schema also changes what existing data reads
// as.
struct StringDefaultCase {
    std::string field;
    std::string expected;
    std::function<void(const std::string& expected)> check;
};

// Checks one string field through its generated accessors: the default while
// unset, has_ false; a set value; the default again after Clear and after
// parsing bytes that lack the field, and no bytes written for it.
template <class M>
StringDefaultCase Case(std::string field, std::string expected, std::function<const std::string&(const M&)> get,
                       std::function<bool(const M&)> has, std::function<void(M&, const char*)> set)
{
    // The accessors are captured by copy because the closure is kept in the table and runs after
    // Case has returned. It returns nothing, as ASSERT_TRUE needs, and a failed assertion ends
    // this row while the loop goes on.
    auto check = [get, has, set](const std::string& want) {
        M message;
        EXPECT_EQ(get(message), want);
        EXPECT_FALSE(has(message));
        // The shared default instance has to read the same as a fresh message.
        EXPECT_EQ(get(M::default_instance()), want);

        set(message, "changed");
        EXPECT_TRUE(has(message));
        EXPECT_EQ(get(message), "changed");
        message.Clear();
        EXPECT_EQ(get(message), want);
        EXPECT_FALSE(has(message));
        // Partial output is used because the name of DirNode is required and unset here, which a
        // full serialisation would not accept.
        EXPECT_EQ(SchemaTest::Partial(message), "");

        set(message, "changed");
        // The message still holds a set value when the empty bytes are parsed, so the parse has to
        // replace the content and not merge into it.
        const M empty;
        const std::string bytes = SchemaTest::Partial(empty);
        ASSERT_TRUE(ProtoParse::PartialFromArray(message, bytes.data(), bytes.size()));
        EXPECT_EQ(get(message), want);
        EXPECT_FALSE(has(message));
    };
    return {std::move(field), std::move(expected), check};
}

// One row of the table below: the string field `field` of q4pb::Type.
#define STRING_CASE(Type, field, expected)                                                         \
    Case<q4pb::Type>(                                                                              \
        #Type "." #field, expected, [](const q4pb::Type& m) -> const std::string& { return m.field(); }, \
        [](const q4pb::Type& m) { return m.has_##field(); },                                       \
        [](q4pb::Type& m, const char* v) { m.set_##field(v); })

TEST(Layer1StringDefaults, ReadWhileUnsetAndAfterClear)
{
    const std::vector<StringDefaultCase> cases = {
        STRING_CASE(FieldMetadata, field_name, "?"),
        STRING_CASE(FieldUIDescriptor, field_display_name, "?"),
        STRING_CASE(FieldUIDescriptor, value_display_units, ""),
        STRING_CASE(FileInfo, name, "doc name not set"),
        STRING_CASE(FileInfo, logical_path, "/"),
        STRING_CASE(FileInfo, physical_path_in_cache, ""),  // no default
        STRING_CASE(DocumentLink, archive_entity_type, "File"),
        STRING_CASE(ProxySet, name, "unnamed proxy set"),
        STRING_CASE(DirNode, name, ""),  // required, no default
    };
    for (const auto& c : cases) {
        // Names the row in a failure, since the rows share the same assertion lines inside the
        // closure.
        SCOPED_TRACE(c.field);
        c.check(c.expected);
    }
}

TEST(Layer1StringDefaults, AStringSetToItsDefaultIsPresentAndWritten)
{
    q4pb::FieldMetadata column;
    column.set_field_name("?");
    EXPECT_TRUE(column.has_field_name());
    // Presence decides what is written, not the value: 1a is field 3 with wire type 2 (3 * 8 + 2 =
    // 26), 01 the length and 3f the question mark.
    EXPECT_EQ(TestHex::Dump(SchemaTest::Partial(column)), "1a 01 3f");
}

TEST(Layer1Defaults, ValuesAndColoursReadTheirDefaults)
{
    const q4pb::RGBA_uint8 colour;
    EXPECT_EQ(colour.r(), 255u);
    EXPECT_EQ(colour.g(), 255u);
    EXPECT_EQ(colour.b(), 255u);
    EXPECT_EQ(colour.a(), 255u);
    // An unset colour reads as opaque white, so has_a() is the way to tell it from one set to 255.
    EXPECT_FALSE(colour.has_a());

    const q4pb::Guid guid;
    EXPECT_EQ(guid.storage_type(), q4pb::Guid::STRING);
    EXPECT_EQ(guid.byte_order(), q4pb::Guid::Windows);
    EXPECT_FALSE(guid.has_byte_order());
}

TEST(Layer1Defaults, MeshesAndStrokesReadTheirDefaults)
{
    const q4pb::MeshData mesh;
    EXPECT_EQ(mesh.ints_per_triangle(), 9);
    EXPECT_FALSE(mesh.is_point_cloud());

    const q4pb::StrokeAttributes strokes;
    EXPECT_EQ(strokes.num_strokes(), 1);
    EXPECT_EQ(strokes.line_thickness(), 1.0);
    EXPECT_EQ(strokes.sketchy_line_thickness(), 1.0);
    // Compared exactly: the field is a double, so its default and this literal round to the same
    // value. A float field would fail here.
    EXPECT_EQ(strokes.curviness(), 0.1);
    EXPECT_TRUE(strokes.stroke_hard_edges());
    EXPECT_FALSE(strokes.stroke_sketchy_strokes());
    EXPECT_EQ(strokes.random_offset_vec_scalar(), 0.0);
    EXPECT_TRUE(strokes.overshoot_endpoints());
    EXPECT_EQ(strokes.overshoot_amount(), 0.0);
    EXPECT_FALSE(strokes.overshoot_hard_edges());
    EXPECT_EQ(strokes.num_new_verts_per_unit(), 4.0);
    EXPECT_TRUE(strokes.remove_interior_edges());
}

TEST(Layer1Defaults, ExportSettingsReadFirstEnumValuesAndUnitScale)
{
    const q4pb::SceneGraphExportSettings settings;
    // An enum field without a declared default reads the first value listed in its enum, so
    // reordering the values in the schema would change what an unset field means.
    EXPECT_EQ(settings.export_parameters(), q4pb::SceneGraphExportSettings::NONE);
    EXPECT_EQ(settings.export_location(), q4pb::SceneGraphExportSettings::USE_KIV);
    EXPECT_EQ(settings.export_visibility(), q4pb::SceneGraphExportSettings::REVIT_VISIBLE);
    EXPECT_EQ(settings.export_to(), q4pb::SceneGraphExportSettings::NEW);
    EXPECT_EQ(settings.export_lod(), q4pb::SceneGraphExportSettings::HIGH);
    EXPECT_EQ(settings.set_model_name_by(), q4pb::SceneGraphExportSettings::FILENAME);
    EXPECT_EQ(settings.model_scale(), 1.0);
    EXPECT_FALSE(settings.export_acad_lines());
    // Reading an unset submessage gives its default instance and does not create it, so
    // has_model_offset() stays false below.
    EXPECT_EQ(settings.model_offset().x(), 0.0);
    EXPECT_FALSE(settings.has_model_offset());
}

TEST(Layer1Defaults, RecordDescriptorsReadTheirDefaults)
{
    q4pb::FieldUIDescriptor entry;
    // mutable_fmd() creates the submessage and so marks it present; the fields set here are not
    // among those checked below.
    entry.mutable_fmd()->set_index(0);
    entry.mutable_fmd()->set_value_storage_type(q4pb::FieldMetadata::INT);
    entry.set_column_index(0);
    EXPECT_EQ(entry.field_display_name(), "?");
    EXPECT_EQ(entry.value_display_units(), "");
    EXPECT_TRUE(entry.read_only());
    EXPECT_EQ(entry.pick_list_type(), q4pb::FieldUIDescriptor::NONE);
    EXPECT_EQ(entry.guid_subtype(), q4pb::FieldUIDescriptor::GUID_SUBTYPE_UNSPECIFIED);
    // visibility() defaults to HIDE while the hide() flag reads false, so the two fields do not
    // mirror each other.
    EXPECT_EQ(entry.visibility(), q4pb::FieldUIDescriptor::HIDE);
    EXPECT_EQ(entry.writable(), q4pb::FieldUIDescriptor::READONLY);
    EXPECT_FALSE(entry.required());
    EXPECT_FALSE(entry.hide());
    EXPECT_FALSE(entry.scannable());
    EXPECT_EQ(entry.date_time_display_format().format_string_type(), q4pb::DateTimeDisplayFormat::DEFAULT_DATE_TIME);

    const q4pb::FieldMetadata column;
    EXPECT_EQ(column.string_column_capacity(), 750);
    EXPECT_EQ(q4pb::Field().value_storage_type(), q4pb::FieldMetadata::INT);
    EXPECT_EQ(q4pb::RecordTableInfo().record_table_type_hint(), q4pb::RecordTableInfo::UNSPECIFIED);
    EXPECT_EQ(q4pb::ResultOrder().order(), q4pb::ResultOrder::ASC);
    EXPECT_FALSE(q4pb::TableIndex().is_unique());
}

TEST(Layer1Defaults, ProxyItemsReadTrueFlagsAndClearRestoresThem)
{
    q4pb::ProxyMapItem item;
    EXPECT_TRUE(item.show_in_preview());
    EXPECT_TRUE(item.show_in_offline_render());
    EXPECT_TRUE(item.replace_source());
    EXPECT_EQ(item.lod_preview(), 0.0);
    EXPECT_EQ(item.lod_offline_render(), 1.0);

    item.set_show_in_preview(false);
    item.set_lod_offline_render(0.25);
    // Both fields were moved off their defaults first, so this shows that Clear restores true and
    // 1.0 instead of zeroing them.
    item.Clear();
    EXPECT_TRUE(item.show_in_preview());
    EXPECT_FALSE(item.has_show_in_preview());
    EXPECT_EQ(item.lod_offline_render(), 1.0);
    EXPECT_FALSE(item.has_lod_offline_render());
}

TEST(Layer1Defaults, MessagesOfFilesLinksTagsAndLabelsReadTheirDefaults)
{
    const q4pb::GenericMessage generic;
    // This flag defaults to true, unlike the three below, so a false has to be written out for a
    // reader to see it.
    EXPECT_TRUE(generic.is_last_response());
    EXPECT_FALSE(generic.is_error());
    EXPECT_FALSE(generic.request());
    EXPECT_FALSE(generic.response());

    const q4pb::DocumentLink link;
    EXPECT_EQ(link.link_type(), q4pb::DocumentLink::OBJECT);
    EXPECT_FALSE(link.has_link_type());
    EXPECT_EQ(link.page_num(), 1);

    EXPECT_EQ(q4pb::FileInfo().file_type(), q4pb::FileInfo::UNKNOWN);
    EXPECT_EQ(q4pb::DynamicTag().boolean_mode(), q4pb::DynamicTag::BOOLEAN_AND);
    EXPECT_EQ(q4pb::DirectoryDiff().type(), q4pb::DirectoryDiff::ADD_NODE);
    EXPECT_EQ(q4pb::Msg_Label().label_msg_type(), q4pb::Msg_Label::CREATE_LABELS_REQUEST);
    EXPECT_FALSE(q4pb::DirectoryTableEntry().read_only());
}

}  // namespace
