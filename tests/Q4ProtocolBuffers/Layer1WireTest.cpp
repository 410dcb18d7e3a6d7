// The wire form of the layer-1 messages: byte-exact encodings, repeated
// numbers read packed and unpacked, and unknown fields and undeclared enum
// values carried through a parse and written back after the known fields.

#include "SchemaTestSupport.h"

#include "ArchiveConfig.pb.h"
#include "Directory.pb.h"
#include "DocumentLink.pb.h"
#include "FileInfo.pb.h"
#include "Matrix.pb.h"
#include "MeshData.pb.h"
#include "ProtoParse.h"
#include "ProxyMapItem.pb.h"
#include "RGBA_uint8.pb.h"
#include "Record.pb.h"
#include "ViewDependentStrokes.pb.h"
#include "support/Hex.h"

#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using SchemaTest::HostGuid;
using SchemaTest::kHostGuidWire;
using TestHex::Bytes;
using TestHex::Dump;

// The canonical spelling of a hex vector, so expectations compare as dumps.
std::string Hex(const std::string& spaced)
{
    // Parsing to bytes and dumping again evens out the spacing, so the trailing blanks that joined
    // pieces leave, as in the matrix rows below, don't make equal bytes compare as different text.
    return Dump(Bytes(spaced));
}

// A tag is the field number times 8 plus the wire type: 08 is field 1 as a varint, 1a is field 3
// with a length, 78 is field 15 as a varint. The sum is 2 bytes for the storage type, 2 + 16 for
// the byte array and 2 for the byte order, which gives 22.
TEST(Layer1Encoding, GuidIsTwentyTwoBytes)
{
    const q4pb::Guid guid = HostGuid();
    const std::string bytes = guid.SerializeAsString();
    EXPECT_EQ(bytes.size(), 22u);
    EXPECT_EQ(Dump(bytes), Hex(kHostGuidWire));
    // The vector is spelled out once more in full, so changing HostGuid and the shared constant
    // together still fails here.
    EXPECT_EQ(Dump(bytes), Hex("08 01 1a 10 12 34 56 78 9a bc de f0 01 23 45 67 89 ab cd ef 78 01"));

    q4pb::Guid parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    EXPECT_EQ(parsed.storage_type(), q4pb::Guid::BYTE_ARRAY);
    EXPECT_EQ(parsed.byte_order(), q4pb::Guid::Qt);
    EXPECT_EQ(Dump(parsed.byte_array()), Hex(SchemaTest::kHostGuidBytes));
    // A parse marks as present just the fields found in the input, so the other storage forms must
    // stay absent after reading a BYTE_ARRAY Guid.
    EXPECT_FALSE(parsed.has_guid_str());
    EXPECT_FALSE(parsed.has_a());
    EXPECT_FALSE(parsed.has_k());
}

TEST(Layer1Encoding, NullGuidIsTwentyTwoBytesWithSixteenZeros)
{
    // A null Guid is a present array of sixteen zero bytes, not an absent field. Presence decides
    // what is written, so the zeros go out in full behind the length byte 10 (16).
    q4pb::Guid null;
    null.set_storage_type(q4pb::Guid::BYTE_ARRAY);
    null.set_byte_order(q4pb::Guid::Qt);
    null.set_byte_array(std::string(16, '\0'));
    EXPECT_EQ(Dump(null.SerializeAsString()),
              Hex("08 01 1a 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 78 01"));
}

TEST(Layer1Encoding, MatrixIsOneHundredFortyFiveBytes)
{
    // The translation by (1, 2, 3): the identity with M41, M42, M43 set.
    const double values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    // The fields are set by their index in the descriptor, which follows the declaration. The
    // three getter checks below tie that order to the row-by-row layout of the array: indexes 12,
    // 13 and 14 must land in m41, m42 and m43.
    q4pb::Matrix matrix;
    const auto* reflection = matrix.GetReflection();
    for (int i = 0; i < 16; ++i)
        reflection->SetDouble(&matrix, matrix.GetDescriptor()->field(i), values[i]);
    ASSERT_TRUE(matrix.IsInitialized());
    EXPECT_EQ(matrix.m41(), 1.0);
    EXPECT_EQ(matrix.m42(), 2.0);
    EXPECT_EQ(matrix.m43(), 3.0);

    // Doubles are written as eight little-endian bytes, so 1.0, which is 3ff0000000000000 as a
    // number, ends in f0 3f.
    const std::string zero = "00 00 00 00 00 00 00 00 ";
    const std::string one = "00 00 00 00 00 00 f0 3f ";
    const std::string two = "00 00 00 00 00 00 00 40 ";
    const std::string three = "00 00 00 00 00 00 08 40 ";
    const std::string expected = "09 " + one + "11 " + zero + "19 " + zero + "21 " + zero +   // row 1
                                 "29 " + zero + "31 " + one + "39 " + zero + "41 " + zero +   // row 2
                                 "49 " + zero + "51 " + zero + "59 " + one + "61 " + zero +   // row 3
                                 "69 " + one + "71 " + two + "79 " + three + "81 01 " + one;  // row 4
    // Sixteen doubles take 128 bytes. Fields 1 to 15 have one-byte tags, while field 16 needs two,
    // because 16 * 8 + 1 = 129 no longer fits in seven bits and becomes 81 01. That makes 128 + 15
    // + 2 = 145. The zeros count too, since they were set.
    const std::string bytes = matrix.SerializeAsString();
    EXPECT_EQ(bytes.size(), 145u);
    EXPECT_EQ(Dump(bytes), Hex(expected));

    q4pb::Matrix parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    EXPECT_EQ(parsed.SerializeAsString(), bytes);
}

TEST(Layer1Encoding, MeshDataWritesItsNumberListsPacked)
{
    // A packed list is one tag, one length in bytes and then the bare values. The vertex
    // coordinates are added before the other lists but come out last, because their tag 5a is
    // field 11 and the writer goes by field number.
    q4pb::MeshData mesh;
    *mesh.mutable_guid() = HostGuid();
    mesh.set_name("m");
    mesh.set_isreadonly(true);
    for (float v : {1.0f, 0.0f, -1.0f})
        mesh.add_vertex_coord(v);
    for (float v : {0.0f, 0.0f, 1.0f})
        mesh.add_normallist(v);
    for (float v : {0.5f, 1.0f})
        mesh.add_uvlist(v);
    // Each zero is a one-byte varint, so nine entries give the length 09. The float lists count
    // four bytes an entry: three normals give 0c.
    for (int i = 0; i < 9; ++i)
        mesh.add_trianglelist(0);
    mesh.set_is_point_cloud(false);
    mesh.set_ints_per_triangle(9);

    EXPECT_EQ(Dump(mesh.SerializeAsString()),
              Hex("0a 16 " + kHostGuidWire +
                  " 1a 01 6d"                                   // name
                  " 20 01"                                      // isReadOnly
                  " 32 0c 00 00 00 00 00 00 00 00 00 00 80 3f"  // normalList
                  " 3a 09 00 00 00 00 00 00 00 00 00"           // triangleList
                  " 40 00"                                      // is_point_cloud
                  " 48 09"                                      // ints_per_triangle
                  " 52 08 00 00 00 3f 00 00 80 3f"              // uvList
                  " 5a 0c 00 00 80 3f 00 00 00 00 00 00 80 bf"  // vertex_coord
                  ));

    // The vertex list has doubles where vertex_coord has floats, so two entries make the length 10
    // (16). It is written through the partial helper because nothing else in the message is set.
    q4pb::MeshData doubles;
    doubles.add_vertexlist(1.0);
    doubles.add_vertexlist(2.0);
    EXPECT_EQ(Dump(SchemaTest::Partial(doubles)),
              Hex("2a 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 40"));

    q4pb::MeshData empty;
    EXPECT_EQ(SchemaTest::Partial(empty), "") << "an empty packed list writes nothing";
}

TEST(Layer1Encoding, WindowPointsAreEmbeddedMessagesNotPacked)
{
    // With nothing set the segment writes no bytes at all, while is_closed alone gives tag 10,
    // field 2.
    q4pb::LineSegment segment;
    EXPECT_EQ(segment.SerializeAsString(), "");
    segment.set_is_closed(true);
    EXPECT_EQ(Dump(segment.SerializeAsString()), "10 01");

    // Without this Clear the closed flag would still be present and add 10 01 after the points.
    segment.Clear();
    // Packing exists just for numbers, so each point repeats the tag 0a and has its own length,
    // also 0a: two floats of one tag byte and four value bytes. The origin is as long as the other
    // point because its zeros are set explicitly.
    auto* origin = segment.add_window_xy();
    origin->set_x(0.0f);
    origin->set_y(0.0f);
    auto* point = segment.add_window_xy();
    point->set_x(1.0f);
    point->set_y(0.5f);
    EXPECT_EQ(Dump(segment.SerializeAsString()),
              Hex("0a 0a 0d 00 00 00 00 15 00 00 00 00"
                  " 0a 0a 0d 00 00 80 3f 15 00 00 00 3f"));
}

TEST(Layer1Encoding, OpenDocumentPagesAreSeparateVarintsAndNegativesTakeTenBytes)
{
    // Tag 70 is field 14 as a varint and comes before each page, as the list is not packed. A
    // negative int32 is sign-extended to 64 bits before it is split into groups of seven, so -1
    // takes nine ff bytes and a final 01, where 3 takes a single byte.
    q4pb::ArchiveConfig config;
    config.add_open_document_page(3);
    config.add_open_document_page(-1);
    EXPECT_EQ(Dump(config.SerializeAsString()), Hex("70 03 70 ff ff ff ff ff ff ff ff ff 01"));
}

TEST(Layer1Encoding, UnsetFieldsAreNotWrittenEvenWithDefaults)
{
    // Values from 128 up need two varint bytes: 220 is 92 + 1 * 128, written as dc 01, and 200 is
    // 72 + 1 * 128, written as c8 01.
    q4pb::RGBA_uint8 colour;
    colour.set_r(220);
    colour.set_g(220);
    colour.set_b(200);
    EXPECT_EQ(Dump(colour.SerializeAsString()), Hex("08 dc 01 10 dc 01 18 c8 01"));
    q4pb::RGBA_uint8 parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, colour.SerializeAsString()));
    // The alpha value reads 255 after the parse although it was never sent. A reader with another
    // default would see another colour, so absence and the value 255 are not the same on the wire.
    EXPECT_FALSE(parsed.has_a());
    EXPECT_EQ(parsed.a(), 255u);

    // The two ids are fields 1 and 5, and whatever is declared between them leaves no trace while
    // unset. The length 16 in hex is the 22 bytes of a Guid.
    q4pb::ProxyMapItem item;
    *item.mutable_id() = HostGuid();
    *item.mutable_destination_node_id() = HostGuid();
    EXPECT_EQ(Dump(item.SerializeAsString()), Hex("0a 16 " + kHostGuidWire + " 2a 16 " + kHostGuidWire));

    // The node's length 32 is 50 in decimal: 24 bytes for the id, 2 for the name and 24 for the
    // parent. The name is empty but set, so it still costs a tag and a zero length (12 00).
    q4pb::DirectoryTableEntry entry;
    *entry.mutable_key() = HostGuid();
    *entry.mutable_node()->mutable_id() = HostGuid();
    entry.mutable_node()->set_name("");
    *entry.mutable_node()->mutable_parent() = HostGuid();
    EXPECT_EQ(Dump(entry.SerializeAsString()),
              Hex("0a 16 " + kHostGuidWire + " 12 32 0a 16 " + kHostGuidWire + " 12 00 1a 16 " + kHostGuidWire));
}

TEST(Layer1Encoding, ARequiredEnumSetToItsDefaultIsWritten)
{
    // The link type would read OBJECT even while unset, but a required field is satisfied by
    // presence and not by its default. Hence the message is incomplete until the setter runs, and
    // the value 0 is then written as 20 00.
    q4pb::DocumentLink link;
    *link.mutable_link_id() = HostGuid();
    *link.mutable_archive_entity_id() = HostGuid();
    EXPECT_FALSE(link.IsInitialized());
    link.set_link_type(q4pb::DocumentLink::OBJECT);
    EXPECT_TRUE(link.IsInitialized());
    EXPECT_EQ(Dump(link.SerializeAsString()), Hex("0a 16 " + kHostGuidWire + " 12 16 " + kHostGuidWire + " 20 00"));
}

TEST(Layer1Encoding, FileInfoWritesFieldsInNumberOrderNotDeclaredOrder)
{
    // The setters run in a different order from the expected bytes: origin_project_id is set first
    // and written last. Its number 20 gives the tag 20 * 8 + 2 = 162, which takes two bytes, a2
    // 01.
    q4pb::FileInfo info;
    *info.mutable_origin_project_id() = HostGuid();
    info.set_file_size(5);
    info.set_file_size_lxiv(5);
    *info.mutable_version() = HostGuid();
    *info.mutable_id() = HostGuid();
    EXPECT_EQ(Dump(info.SerializeAsString()),
              Hex("0a 16 " + kHostGuidWire + " 12 16 " + kHostGuidWire +
                  " 58 05"  // file_size, 11
                  " 60 05"  // file_size_lxiv, 12
                  " a2 01 16 " + kHostGuidWire));  // origin_project_id, 20
}

// ---- repeated numbers: packed and unpacked input ----

struct RepeatedNumberCase {
    // Full name with the package, as the registry lookup needs it.
    std::string type;
    // The name as declared, with its capitals: vertexList here, although the generated adder is
    // add_vertexlist.
    std::string field;
    // One tag for each value.
    std::string unpacked;
    // One tag and a byte length, then the values without tags.
    std::string packed;
    // A double holds any int32 or float exactly, so one element type serves all the cases and they
    // can be compared with plain equality.
    std::vector<double> values;
};

// Reads a repeated int32, float or double field through reflection and widens the elements. The
// name must be that of a repeated field of the message, since the descriptor found is used
// unchecked.
std::vector<double> RepeatedValues(const google::protobuf::Message& message, const std::string& name)
{
    const auto* field = message.GetDescriptor()->FindFieldByName(name);
    const auto* reflection = message.GetReflection();
    std::vector<double> values;
    for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
        switch (field->cpp_type()) {
        case google::protobuf::FieldDescriptor::CPPTYPE_INT32:
            values.push_back(reflection->GetRepeatedInt32(message, field, i));
            break;
        case google::protobuf::FieldDescriptor::CPPTYPE_FLOAT:
            values.push_back(reflection->GetRepeatedFloat(message, field, i));
            break;
        case google::protobuf::FieldDescriptor::CPPTYPE_DOUBLE:
            values.push_back(reflection->GetRepeatedDouble(message, field, i));
            break;
        default:
            // An element of another type fails the test and is left out of the result, so the list
            // comes back shorter than the field.
            ADD_FAILURE() << "unexpected type of " << field->full_name();
        }
    }
    return values;
}

TEST(Layer1RepeatedNumbers, AcceptPackedAndUnpackedInputAndWriteTheirDeclaredForm)
{
    // The ten-byte varint of -1, as used for the document pages. In the packed form it shares the
    // length 0b (11) with the one byte of page 3.
    const std::string ten = "ff ff ff ff ff ff ff ff ff 01";
    // Both spellings of a field share its number and differ in the wire type, the low three bits
    // of the tag. Packed is always type 2, so a varint list changes from 08 to 0a, a float list
    // from 35 to 32 and a double list from 29 to 2a.
    const std::vector<RepeatedNumberCase> cases = {
        {"q4pb.RecordTableInfo", "primary_key", "08 00 08 02", "0a 02 00 02", {0, 2}},
        {"q4pb.RecordTableInfo", "unique_id_tag", "10 01 10 03", "12 02 01 03", {1, 3}},
        {"q4pb.RecordTableInfo", "auto_tag_field", "18 04", "1a 01 04", {4}},
        {"q4pb.RecordTableInfo", "spatial_field", "20 05", "22 01 05", {5}},
        {"q4pb.TableIndex", "column_id", "10 04 10 05", "12 02 04 05", {4, 5}},
        {"q4pb.RecordMetadata", "DEPRECATED_primary_key", "20 00", "22 01 00", {0}},
        {"q4pb.RecordMetadata", "DEPRECATED_spatial_field", "28 01", "2a 01 01", {1}},
        {"q4pb.RecordMetadata", "DEPRECATED_auto_tag_field", "40 02", "42 01 02", {2}},
        {"q4pb.FieldRelationshipInfo", "field_index", "18 07 18 08", "1a 02 07 08", {7, 8}},
        {"q4pb.ArchiveConfig", "open_document_page", "70 03 70 " + ten, "72 0b 03 " + ten, {3, -1}},
        {"q4pb.Strokes", "normal_vector_component", "1d 00 00 80 3f 1d 00 00 80 bf",
         "1a 08 00 00 80 3f 00 00 80 bf", {1, -1}},
        {"q4pb.MeshData", "vertexList", "29 00 00 00 00 00 00 f0 3f 29 00 00 00 00 00 00 00 40",
         "2a 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 40", {1, 2}},
        {"q4pb.MeshData", "normalList", "35 00 00 80 3f 35 00 00 00 3f", "32 08 00 00 80 3f 00 00 00 3f", {1, 0.5}},
        {"q4pb.MeshData", "triangleList", "38 00 38 01 38 02", "3a 03 00 01 02", {0, 1, 2}},
        {"q4pb.MeshData", "uvList", "55 00 00 00 3f", "52 04 00 00 00 3f", {0.5}},
        {"q4pb.MeshData", "vertex_coord", "5d 00 00 80 3f 5d 00 00 80 bf", "5a 08 00 00 80 3f 00 00 80 bf", {1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + "." + c.field);
        auto message = SchemaTest::NewMessage(c.type);
        ASSERT_NE(message, nullptr);
        // The declaration decides which form is written. Among these cases MeshData alone is
        // declared packed, and the next check pins that down, since a changed option would alter
        // the bytes written for stored data.
        const bool packed = message->GetDescriptor()->FindFieldByName(c.field)->is_packed();
        EXPECT_EQ(packed, c.type == "q4pb.MeshData");

        // The same message object takes both forms in turn. Expecting the plain values after the
        // second pass means that a parse replaces the old content and does not append to it.
        for (const std::string& form : {c.unpacked, c.packed}) {
            const std::string bytes = Bytes(form);
            ASSERT_TRUE(ProtoParse::PartialFromArray(*message, bytes.data(), bytes.size())) << form;
            EXPECT_EQ(RepeatedValues(*message, c.field), c.values) << form;
            // The form of the input is not remembered: primary_key read from 0a 02 00 02 is
            // written as 08 00 08 02, and a mesh list read unpacked is written packed.
            EXPECT_EQ(Dump(SchemaTest::Partial(*message)), Hex(packed ? c.packed : c.unpacked)) << form;
        }

        // Both forms in one input append to one list.
        const std::string both = Bytes(c.unpacked + " " + c.packed);
        // Within a single input the occurrences add up, so {0, 2} in both forms must read as {0,
        // 2, 0, 2}.
        ASSERT_TRUE(ProtoParse::PartialFromArray(*message, both.data(), both.size()));
        std::vector<double> twice = c.values;
        twice.insert(twice.end(), c.values.begin(), c.values.end());
        EXPECT_EQ(RepeatedValues(*message, c.field), twice);
    }
}

// ---- unknown fields and undeclared enum values ----

struct UnknownCase {
    std::string label;
    std::string type;
    // Where there are known fields, the unknown one stands before them, or between them in the
    // mesh case, so that the move to the end shows in the output.
    std::string input;
    std::string output;    // what serializing the parsed message writes
    std::string enumField;  // the enum field whose undeclared value is in the input, if any
    int readsAs = 0;        // what that field reads while absent
    // Whether the required fields are present after the parse. An undeclared value does not count
    // as setting its field, so a required enum that holds one leaves the message incomplete.
    bool initialized = true;
};

// An enum number that the schema doesn't declare is treated like an unknown field: the enum stays
// absent and the raw varint is kept aside. For 78 07 08 01 1a 00 the byte order 7 is set aside,
// fields 1 and 3 are read, and writing gives 08 01 1a 00 78 07.
TEST(Layer1UnknownFields, AreKeptAndWrittenBackAfterTheKnownFields)
{
    const std::string g = kHostGuidWire;
    const std::string column = "0a 04 08 00 10 01";  // FieldMetadata: index 0, INT
    const std::string keyTag = "0a 06 0a 01 41 12 01 42";  // StaticTag "A" = "B"
    // The cases at the end have no enum field. The one with all wire types sends fields 50 to 53
    // as a varint, a string, a fixed32 and a fixed64. In the nested one, field 103 is unknown to
    // the inner message and must stay inside its three bytes, not move to the outer end.
    const std::vector<UnknownCase> cases = {
        {"byte order 7", "q4pb.Guid", "78 07 08 01 1a 00", "08 01 1a 00 78 07", "byte_order", 0, true},
        {"storage type 5", "q4pb.Guid", "08 05", "08 05", "storage_type", 0, false},
        {"directory diff type 8", "q4pb.DirectoryDiff", "08 08 12 01 61", "12 01 61 08 08", "type", 1, false},
        {"table type hint 1012", "q4pb.RecordTableInfo", "d0 05 f4 07 08 00", "08 00 d0 05 f4 07",
         "record_table_type_hint", 1, true},
        {"visibility 11", "q4pb.FieldUIDescriptor", "f0 03 0b " + column + " 10 00", column + " 10 00 f0 03 0b",
         "visibility", 1, true},
        {"export parameters 7", "q4pb.SceneGraphExportSettings", "58 07 08 01", "08 01 58 07", "export_parameters",
         1, true},
        {"dynamic tag type 2", "q4pb.DynamicTag", "10 02 " + keyTag, keyTag + " 10 02", "dynamic_tag_type", 0,
         false},
        {"item type 99", "q4pb.PersistenceManagerItem", "08 63 12 16 " + g, "12 16 " + g + " 08 63", "type", 0,
         false},
        {"file type 99", "q4pb.FileInfo", "20 63 0a 16 " + g + " 12 16 " + g, "0a 16 " + g + " 12 16 " + g + " 20 63",
         "file_type", 0, true},
        {"link type 5", "q4pb.DocumentLink", "20 05 0a 16 " + g + " 12 16 " + g,
         "0a 16 " + g + " 12 16 " + g + " 20 05", "link_type", 0, false},
        {"label message type 103", "q4pb.Msg_Label", "08 67", "08 67", "label_msg_type", 101, false},
        {"field storage type 11", "q4pb.Field", "68 0b 2a 01 78", "2a 01 78 68 0b", "value_storage_type", 1, true},
        {"result order 3", "q4pb.ResultOrder", "10 03 " + column, column + " 10 03", "order", 1, true},
        {"boolean mode 2", "q4pb.DynamicTag", "18 02 10 00 " + keyTag, keyTag + " 10 00 18 02", "boolean_mode", 0,
         true},
        {"asset tag type 2", "q4pb.AddAssetTag", "18 02", "18 02", "asset_tag_type", 0, false},
        {"pick list type 9", "q4pb.FieldUIDescriptor", "a0 01 09 " + column + " 10 00", column + " 10 00 a0 01 09",
         "pick_list_type", 1, true},
        {"format string type 4", "q4pb.DateTimeDisplayFormat", "08 04", "08 04", "format_string_type", 1, true},
        {"unused mesh field 2", "q4pb.MeshData", "12 01 78 0a 16 " + g + " 1a 01 6d 20 00",
         "0a 16 " + g + " 1a 01 6d 20 00 12 01 78", "", 0, true},
        {"all wire types", "q4pb.Stash",
         "90 03 2a 9a 03 02 68 69 a5 03 01 02 03 04 a9 03 01 02 03 04 05 06 07 08 0a 16 " + g,
         "0a 16 " + g + " 90 03 2a 9a 03 02 68 69 a5 03 01 02 03 04 a9 03 01 02 03 04 05 06 07 08", "", 0, true},
        {"inside a nested message", "q4pb.Record", "12 03 b8 06 01 0a 16 " + g, "0a 16 " + g + " 12 03 b8 06 01", "",
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto message = SchemaTest::NewMessage(c.type);
        ASSERT_NE(message, nullptr) << c.type;
        const std::string input = Bytes(c.input);

        // The partial parse accepts messages that lack required fields; the strict one would
        // reject the incomplete cases before their unknown fields could be looked at.
        ASSERT_TRUE(ProtoParse::PartialFromArray(*message, input.data(), input.size()));
        EXPECT_EQ(message->IsInitialized(), c.initialized);
        // The strict parse must succeed exactly when the message is complete. It reads into a
        // fresh message, which lives until the end of this statement, so the one under test keeps
        // its state.
        EXPECT_EQ(ProtoParse::FromArray(*SchemaTest::NewMessage(c.type), input.data(), input.size()), c.initialized);

        // Cases without an enum field skip this block, because their unknown fields may number
        // more than one or sit in a nested message, where the outer set doesn't show them.
        if (!c.enumField.empty()) {
            const auto* field = message->GetDescriptor()->FindFieldByName(c.enumField);
            ASSERT_NE(field, nullptr);
            const auto* reflection = message->GetReflection();
            EXPECT_FALSE(reflection->HasField(*message, field));
            EXPECT_EQ(reflection->GetEnum(*message, field)->number(), c.readsAs);
            const auto& unknown = reflection->GetUnknownFields(*message);
            // This has to stop the test on a mismatch, as the next lines read entry 0.
            ASSERT_EQ(unknown.field_count(), 1);
            EXPECT_EQ(unknown.field(0).number(), field->number());
            EXPECT_EQ(unknown.field(0).type(), google::protobuf::UnknownField::TYPE_VARINT);
        }

        // Incomplete cases are written too, hence the partial helper.
        const std::string written = SchemaTest::Partial(*message);
        EXPECT_EQ(Dump(written), Hex(c.output));

        // A second round trip changes nothing.
        auto again = SchemaTest::NewMessage(c.type);
        // The output already has its known fields first, so reading and writing it again must give
        // the same bytes.
        ASSERT_TRUE(ProtoParse::PartialFromArray(*again, written.data(), written.size()));
        EXPECT_EQ(Dump(SchemaTest::Partial(*again)), Hex(c.output));
    }
}

TEST(Layer1UnknownFields, ADeclaredFiveDigitHintIsKnown)
{
    q4pb::RecordTableInfo info;
    // The varint 9c 4e is 28 + 78 * 128 = 10012. It uses the same field as the 1012 case above,
    // but this number is declared, so it reads as a present enum and leaves nothing in the unknown
    // set.
    const std::string bytes = Bytes("d0 05 9c 4e");  // field 90 = 10012
    ASSERT_TRUE(ProtoParse::FromString(info, bytes));
    EXPECT_TRUE(info.has_record_table_type_hint());
    EXPECT_EQ(info.record_table_type_hint(), q4pb::RecordTableInfo::CONNECTION_SET_DEFINITION_ASSIGNMENT_LIST);
    EXPECT_EQ(SchemaTest::UnknownCount(info), 0);
}

TEST(Layer1UnknownFields, CopyAndMergeCarryThemAlong)
{
    q4pb::FileInfo parsed;
    // Two leftovers of different kinds follow the ids: an undeclared file type 99 (20 63) and a
    // varint for field 127 (f8 07 01).
    const std::string input = Bytes("0a 16 " + kHostGuidWire + " 12 16 " + kHostGuidWire + " 20 63 f8 07 01");
    ASSERT_TRUE(ProtoParse::FromString(parsed, input));

    q4pb::FileInfoCollection collection;
    // The copy goes into an element of a collection and the merge then carries that element to a
    // second one, so the unknown fields must survive both operations and one level of nesting.
    collection.add_file_info()->CopyFrom(parsed);
    q4pb::FileInfoCollection merged;
    merged.MergeFrom(collection);
    // Plain comparison with the input works because its known fields already come first, in number
    // order, with the unknown ones behind them.
    EXPECT_EQ(Dump(merged.file_info(0).SerializeAsString()), Dump(input));
}

}  // namespace
