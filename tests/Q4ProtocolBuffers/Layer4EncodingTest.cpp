// Layer-4 messages on the wire: the byte-exact encodings that the schema
// fixes (key sizes, number order against declaration order, explicit
// defaults), nesting limits, and which messages count as initialized.

#include "SchemaTestSupport.h"

#include "ProtoParse.h"
#include "support/Hex.h"

#include "ClashDetectorRule.pb.h"
#include "Look.pb.h"
#include "Msg_Archive.pb.h"
#include "Msg_EditUserAccount.pb.h"
#include "Msg_MaterialInfo.pb.h"
#include "Msg_PersistenceManagerItemCatalog.pb.h"
#include "Msg_TrackScan.pb.h"
#include "Msg_Transfer.pb.h"
#include "NodeFilter.pb.h"
#include "PDFAnnotation.pb.h"
#include "ProjectDiff_CameraBookmark.pb.h"
#include "ProjectDiff_Elements.pb.h"
#include "ProjectDiff_Link.pb.h"
#include "ProjectDiff_Tag.pb.h"
#include "RealtimeLook.pb.h"
#include "SceneGraphRootData.pb.h"
#include "SessionInfo.pb.h"
#include "TweakSet.pb.h"

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace pb = google::protobuf;
using SchemaTest::Id;
using SchemaTest::IdHex;
using SchemaTest::Make;
using TestHex::Bytes;
using TestHex::Dump;

// The numbers of the top-level fields of an encoding, in the order written.
std::vector<int> WireFieldNumbers(const std::string& bytes)
{
    // An UnknownFieldSet needs no schema: it keeps one entry per occurrence in wire order, so a
    // repeated field with two elements shows its number twice, and nested messages stay opaque
    // bytes. The parse check is non-fatal, so on malformed input the caller still gets whatever
    // numbers were collected.
    pb::UnknownFieldSet fields;
    EXPECT_TRUE(fields.ParseFromString(bytes));
    std::vector<int> numbers;
    for (int i = 0; i < fields.field_count(); ++i)
        numbers.push_back(fields.field(i).number());
    return numbers;
}

// Gives a user both ids that the initialization check asks for. Cases that need an incomplete user
// set user_id directly instead of calling this.
void SetUser(q4pb::User* user)
{
    *user->mutable_user_id() = Id(0x01);
    *user->mutable_firm_id() = Id(0x02);
}

// --- Realtime look -------------------------------------------------------

TEST(RealtimeLookEncoding, ALookWithOnlyItsVersionIsTwoBytes)
{
    // The version is a required field, so the empty look is not initialized until it is set. Its
    // key is 08, which is field 1 shifted left by three with wire type 0, and the value takes the
    // second byte.
    q4pb::RealtimeLook look;
    EXPECT_FALSE(look.IsInitialized());
    look.set_protobufversion(1);
    ASSERT_TRUE(look.IsInitialized());
    const std::string bytes = look.SerializeAsString();
    EXPECT_EQ(Dump(bytes), "08 01");

    q4pb::RealtimeLook parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    EXPECT_EQ(parsed.protobufversion(), 1);
    // An absent field still reads as its schema default. The guid getter returns text here
    // although nothing was on the wire, so callers must ask has_guid to learn whether a guid was
    // sent.
    EXPECT_FALSE(parsed.has_guid());
    EXPECT_EQ(parsed.guid(), "{00000000-0000-0000-0000-000000000000}");
}

// The keys carry the order: 4a is field 9 (tag set), 52 is field 10 (object entry), 5a is field 11
// (style), each with wire type 2. Precedence is field 20, and 20 * 8 + 2 = 162 no longer fits in
// seven bits, so its key becomes a2 01. Numbers from 16 upward cost two key bytes.
TEST(RealtimeLookEncoding, TagSetsAreWrittenBeforeObjectEntriesAndPrecedenceTakesATwoByteKey)
{
    q4pb::RealtimeLook look;
    look.set_protobufversion(1);
    auto* object = look.add_object_map_item();
    *object->mutable_object_guid() = Id(0x11);
    // Zero is set explicitly. Presence decides what is written, not the value, so the entry ends
    // in 10 00.
    object->set_drawing_attributes_index(0);
    auto* set = look.add_tag_set();
    set->set_tag_name("T");
    auto* value = set->add_map_item();
    value->set_tag_value("V");
    value->set_drawing_attributes_index(1);
    // Two styles are added, so the indices 0 and 1 used above both have an entry to match. The
    // encoding itself does not tie an index to the number of styles.
    look.add_drawing_attributes()->set_protobufversion(1);
    look.add_drawing_attributes()->set_protobufversion(1);
    look.add_tag_precedence("T");
    ASSERT_TRUE(look.IsInitialized());

    // The lengths nest. The map item is 0a 01 56 10 01, five bytes, and its key and length add
    // two. With the three bytes of the name 54 that makes ten, the 0a after the first key.
    const std::string tagSet = "4a 0a 0a 01 54 1a 05 0a 01 56 10 01";
    // The entry is 26 bytes (1a): two for the key and length of the identifier, 22 (16) for the
    // identifier itself, and two for the index.
    const std::string objectEntry = "52 1a 0a 16 " + IdHex(0x11) + " 10 00";
    const std::string styles = "5a 02 08 01 5a 02 08 01";
    const std::string precedence = "a2 01 01 54";
    const std::string bytes = look.SerializeAsString();
    EXPECT_EQ(Dump(bytes), Dump(Bytes("08 01 " + tagSet + " " + objectEntry + " " + styles + " " + precedence)));

    // Entries in declaration order on the wire read back the same.
    q4pb::RealtimeLook parsed;
    // A parser must accept fields in any order, while the writer sorts by number. The object entry
    // is therefore put first on input, and comparing the reserialized bytes with the first
    // encoding shows that nothing depended on the input order.
    ASSERT_TRUE(ProtoParse::FromString(
        parsed, Bytes("08 01 " + objectEntry + " " + tagSet + " " + styles + " " + precedence)));
    EXPECT_EQ(Dump(parsed.SerializeAsString()), Dump(bytes));
    ASSERT_EQ(parsed.tag_set_size(), 1);
    EXPECT_EQ(parsed.tag_set(0).map_item(0).drawing_attributes_index(), 1);
}

// --- Look ----------------------------------------------------------------

TEST(LookEncoding, TransparencyLayersIsWrittenOnlyWhenSet)
{
    // The id is the required part of a look. It is field 1 (0a) and its content is 22 bytes (16),
    // a prefix that recurs in most of the expected encodings below.
    q4pb::Look look;
    EXPECT_FALSE(look.IsInitialized());
    *look.mutable_id() = Id(0x21);
    EXPECT_EQ(Dump(look.SerializeAsString()), Dump(Bytes("0a 16 " + IdHex(0x21))));

    q4pb::Look parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, look.SerializeAsString()));
    EXPECT_FALSE(parsed.has_transparency_layers());
    // The default is 1, not 0, so a reader that never received the field still sees one layer.
    // Changing the default in the schema would change the meaning of bytes that are already
    // stored.
    EXPECT_EQ(parsed.transparency_layers(), 1u);
    EXPECT_FALSE(parsed.read_only());

    // Setting the value that equals the default still marks the field as present, so 28 01 (field
    // 5, value 1) now appears. A writer that skipped default values would break this expectation.
    look.set_transparency_layers(1);
    EXPECT_EQ(Dump(look.SerializeAsString()), Dump(Bytes("0a 16 " + IdHex(0x21) + " 28 01")));
}

// --- Catalog notification ------------------------------------------------

TEST(CatalogNotificationEncoding, IsLastIsWrittenWhicheverValueItHas)
{
    q4pb::Msg_PersistenceManagerItemCatalog notification;
    // Nothing has been set yet, so this reads the schema default. A sender with more notifications
    // to come has to write false explicitly.
    EXPECT_TRUE(notification.is_last()) << "a notification that never sets it counts as the last";

    SetUser(notification.mutable_user());
    auto* catalog = notification.mutable_catalog();
    *catalog->mutable_id() = Id(0x31);
    catalog->set_is_full_catalog(false);
    *catalog->add_project_catalog()->mutable_project_id() = Id(0x32);
    ASSERT_TRUE(notification.IsInitialized());

    // is_last is field 3, the highest number set here, so its key and value are the final two
    // bytes: 18 is 3 * 8 + 0, followed by 00. The substr calls below rely on that position.
    notification.set_is_last(false);
    std::string bytes = notification.SerializeAsString();
    EXPECT_EQ(WireFieldNumbers(bytes), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Dump(bytes.substr(bytes.size() - 2)), "18 00");

    q4pb::Msg_PersistenceManagerItemCatalog parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    // Presence and value are checked separately. Had the false been dropped on the wire, is_last
    // would read as true again and the meaning would flip.
    EXPECT_TRUE(parsed.has_is_last());
    EXPECT_FALSE(parsed.is_last());

    // True equals the default, yet it is written as 18 01 because the setter marks presence.
    notification.set_is_last(true);
    bytes = notification.SerializeAsString();
    EXPECT_EQ(Dump(bytes.substr(bytes.size() - 2)), "18 01");
}

// --- Tag project diff ----------------------------------------------------

TEST(TagSnapshotEncoding, KeepsFieldNumbersOneToFourAndSevenToNine)
{
    // Every field is filled once, so the encoding lists each number in use. An added or mutable
    // submessage that stays empty still takes two bytes, its key and a zero length, which is why
    // 0a 00, 12 00, 1a 00 and 22 00 appear.
    q4pb::ProjectTags_Snapshot snapshot;
    snapshot.add_added_to_root();
    snapshot.add_removed_from_root();
    snapshot.mutable_dynamic_tag_set();
    snapshot.mutable_renamed_tags();
    auto* known = snapshot.add_add_tag_value();
    known->set_tag_name("c");
    known->set_tag_value("v");
    *snapshot.add_remove_tag_value_deprecated() = *known;
    // This entry stays empty and the snapshot remains initialized, so its type has no required
    // field. The tag c/v is different: it needs both its name and its value.
    snapshot.add_remove_tag_value();
    ASSERT_TRUE(snapshot.IsInitialized());

    const std::string bytes = snapshot.SerializeAsString();
    // Keys 3a and 42 are fields 7 and 8, each holding the six-byte tag c/v, and 4a 00 is field 9
    // with the empty entry. The jump from 22 (field 4) to 3a is the gap at 5 and 6.
    EXPECT_EQ(Dump(bytes), "0a 00 12 00 1a 00 22 00 3a 06 0a 01 63 12 01 76 42 06 0a 01 63 12 01 76 4a 00");

    q4pb::ProjectTags_Snapshot parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    EXPECT_EQ(Dump(parsed.SerializeAsString()), Dump(bytes));

    // Numbers 5 and 6 belong to no field.
    ASSERT_TRUE(ProtoParse::FromString(parsed, Bytes("2a 00 30 01")));
    // 2a is number 5 with wire type 2 and zero length, 30 is number 6 with wire type 0 and value
    // 1. Both are kept as unknown fields rather than rejected. If either number were reused for a
    // real field, this count would drop.
    EXPECT_EQ(parsed.unknown_fields().field_count(), 2);
}

// The tag has a name but no value, so the bytes are well formed while the message is incomplete.
// The two parse functions differ in exactly that point.
TEST(TagSnapshotEncoding, ASnapshotWithAnIncompleteTagFailsTheCheckingParse)
{
    q4pb::ProjectTags_Snapshot snapshot;
    snapshot.add_add_tag_value()->set_tag_name("only a category");
    // Partial writes the message without demanding its required fields. The ordinary serializing
    // calls expect an initialized message and assert on it in debug builds.
    const std::string bytes = SchemaTest::Partial(snapshot);
    q4pb::ProjectTags_Snapshot parsed;
    const pb::LogSilencer quiet;  // each expected parse failure logs an error
    EXPECT_FALSE(ProtoParse::FromString(parsed, bytes));
    // The same bytes go through the partial parse, which shows that the refusal above came from
    // the missing value and not from damaged wire data. What was present stays readable.
    EXPECT_TRUE(ProtoParse::PartialFromArray(parsed, bytes.data(), bytes.size()));
    EXPECT_EQ(parsed.add_tag_value(0).tag_name(), "only a category");
}

// --- Node filter and clash rules -----------------------------------------

TEST(NodeFilterEncoding, AndModeIsWrittenExplicitly)
{
    // A required enum still reads as its default while it is absent, so the getter alone cannot
    // show that the mode is missing. IsInitialized is what tells the two states apart.
    q4pb::NodeFilter filter;
    *filter.mutable_id() = Id(0x41);
    filter.set_name("n");
    EXPECT_FALSE(filter.IsInitialized()) << "filter_mode reads Boolean_AND but is absent";
    EXPECT_EQ(filter.filter_mode(), q4pb::NodeFilter::Boolean_AND);

    // Setting the mode to the value it already reads as changes the outcome: the message becomes
    // initialized and 10 00 is written. The rule list is repeated, and repeated fields may be
    // empty.
    filter.set_filter_mode(q4pb::NodeFilter::Boolean_AND);
    ASSERT_TRUE(filter.IsInitialized()) << "an empty rule list is valid";
    EXPECT_EQ(Dump(filter.SerializeAsString()), Dump(Bytes("0a 16 " + IdHex(0x41) + " 10 00 1a 01 6e")));
}

TEST(BufferGeometryEncoding, NoneIsWrittenExplicitly)
{
    // NONE has the number 1 here, not 0, so the explicit value is encoded as 10 01. As with the
    // filter mode, the getter returns NONE before the field has been set.
    q4pb::BufferGeometryInfo info;
    *info.mutable_id() = Id(0x42);
    EXPECT_FALSE(info.IsInitialized());
    EXPECT_EQ(info.buffer_geometry_type(), q4pb::BufferGeometryInfo::NONE);
    info.set_buffer_geometry_type(q4pb::BufferGeometryInfo::NONE);
    ASSERT_TRUE(info.IsInitialized());
    EXPECT_EQ(Dump(info.SerializeAsString()), Dump(Bytes("0a 16 " + IdHex(0x42) + " 10 01")));
    // The tweak was never created. Its getter returns the shared default instance, so reading
    // through it is allowed and leaves the field absent.
    EXPECT_EQ(info.buffer_geometry_tweak().expand_z_neg(), 0.0);
}

// --- Session and material information ------------------------------------

TEST(SessionInfoEncoding, AbsentAndFalseAdministratorFlagsDiffer)
{
    q4pb::SessionInfo session;
    *session.mutable_session_id() = Id(0x51);
    // Calling the mutable accessor is enough to mark the start time as present. It encodes as 12
    // 00, an empty submessage, and satisfies the required field because nothing inside it is
    // required.
    session.mutable_start_time();
    ASSERT_TRUE(session.IsInitialized()) << "a start time with none of its fields is enough";
    EXPECT_EQ(Dump(session.SerializeAsString()), Dump(Bytes("0a 16 " + IdHex(0x51) + " 12 00")));

    // The flag has three states for a reader: absent, false and true. Absent wrote nothing above,
    // while an explicit false adds 20 00, which is field 4 with value 0.
    session.set_is_admin(false);
    const std::string bytes = session.SerializeAsString();
    EXPECT_EQ(Dump(bytes), Dump(Bytes("0a 16 " + IdHex(0x51) + " 12 00 20 00")));
    q4pb::SessionInfo parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    EXPECT_TRUE(parsed.has_is_admin());
    EXPECT_FALSE(parsed.is_admin());
}

TEST(MaterialInfoEncoding, ARequestNeedsOnlyItsSubtypeAndMaterial)
{
    q4pb::Msg_MaterialInfo info;
    // REQUEST has the value 0 and is still written, as 08 00, because the setter marks it present.
    info.set_subtype(q4pb::Msg_MaterialInfo::REQUEST);
    *info.mutable_material_guid() = Id(0x52);
    const std::string bytes = info.SerializeAsString();
    EXPECT_EQ(Dump(bytes), Dump(Bytes("08 00 12 16 " + IdHex(0x52))));

    q4pb::Msg_MaterialInfo parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    // Eight optional maps are folded into one check, so a failure says that some map was present
    // but not which one.
    EXPECT_FALSE(parsed.has_color_map() || parsed.has_bump_map() || parsed.has_roughness_map() ||
                 parsed.has_anisotropy_map() || parsed.has_angle_map() || parsed.has_displacement_map() ||
                 parsed.has_weight_map() || parsed.has_transmittance_map());
}

// --- Element, camera-bookmark and tweak messages -------------------------

TEST(ElementsDiffEncoding, WritesFieldsInNumberOrderAndNoAddModeUnlessSet)
{
    q4pb::ProjectDiff_Elements diff;
    // ADD_IWP has the number 86, which fits in one varint byte (56). The add mode has not been set
    // yet, so the type stands alone on the wire.
    diff.set_elements_diff_type(q4pb::ProjectDiff_Elements::ADD_IWP);
    EXPECT_EQ(Dump(diff.SerializeAsString()), "08 56");

    // Filled against declaration order, to show that the writer sorts.
    diff.add_iwp_record();
    diff.add_cwp_record();
    diff.add_cwa_record();
    diff.mutable_awp_parent_item_id();
    diff.add_component_id();
    diff.mutable_prev_awp_item_id();
    diff.mutable_awp_item_id();
    diff.add_doc_id_version();
    diff.add_tag();
    diff.add_node_id();
    diff.mutable_element_id();
    diff.set_group_name("g");
    diff.mutable_group_id();
    diff.add_extension_record();
    diff.add_element_record();
    // The add mode completes the set: the type and sixteen further fields, each filled once, give
    // the seventeen numbers expected below. A repeated field filled twice would show its number
    // twice.
    diff.set_elements_add_mode(q4pb::ProjectDiff_Elements::ADD_SINGLE_ELEMENT_WITH_MULTI_LINKS);
    // The records were added empty and lack required fields such as type_id, so the bytes have to
    // come from Partial. The list checks numbers and their order, not contents.
    EXPECT_EQ(WireFieldNumbers(SchemaTest::Partial(diff)),
              (std::vector<int>{1, 2, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33, 80, 83, 86}));
}

TEST(CameraBookmarkDiffEncoding, ADiffWithoutBookmarksIsItsTypeAlone)
{
    q4pb::ProjectDiff_CameraBookmark diff;
    // REMOVE_CAMERA_BOOKMARK is 2, hence 08 02. Bookmarks are a repeated field, so their absence
    // leaves the diff initialized whatever the type says.
    diff.set_camera_bookmark_diff_type(q4pb::ProjectDiff_CameraBookmark::REMOVE_CAMERA_BOOKMARK);
    ASSERT_TRUE(diff.IsInitialized());
    EXPECT_EQ(Dump(diff.SerializeAsString()), "08 02");
}

// Visible is required, so hiding a node has to be stated. With the guid alone the tweak is
// incomplete, and false is then written as 10 00.
TEST(TweakEncoding, HidingANodeWritesVisibleFalse)
{
    q4pb::VisibilityTweak tweak;
    *tweak.mutable_node_guid() = Id(0x61);
    EXPECT_FALSE(tweak.IsInitialized());
    tweak.set_visible(false);
    ASSERT_TRUE(tweak.IsInitialized());
    EXPECT_EQ(Dump(tweak.SerializeAsString()), Dump(Bytes("0a 16 " + IdHex(0x61) + " 10 00")));
}

TEST(EmptyMessages, EncodeToNoBytesAndParseBackInitialized)
{
    // The list is built in a lambda because a braced initializer list copies its elements and
    // unique_ptr cannot be copied. Pushing them one by one keeps the resulting vector const.
    const std::vector<std::unique_ptr<pb::Message>> messages = [] {
        std::vector<std::unique_ptr<pb::Message>> all;
        all.push_back(std::make_unique<q4pb::TweakSet>());
        all.push_back(std::make_unique<q4pb::ClashDetectorRule_Snapshot>());
        all.push_back(std::make_unique<q4pb::BufferGeometryTweak>());
        all.push_back(std::make_unique<q4pb::Msg_TrackScan>());
        all.push_back(std::make_unique<q4pb::FirmCatalogUpdate>());
        all.push_back(std::make_unique<q4pb::ProjectListUpdate>());
        all.push_back(std::make_unique<q4pb::ProjectInfoListUpdate>());
        all.push_back(std::make_unique<q4pb::ExecutePublish>());
        all.push_back(std::make_unique<q4pb::PDFAnnotationCollectionsForDocument>());
        all.push_back(std::make_unique<q4pb::ProjectTags_Snapshot>());
        all.push_back(std::make_unique<q4pb::TagSnapshot>());
        return all;
    }();
    for (const auto& message : messages) {
        // The loop sees these messages through the base class, so the trace puts the concrete type
        // name into a failure report.
        SCOPED_TRACE(message->GetTypeName());
        EXPECT_TRUE(message->IsInitialized());
        EXPECT_EQ(message->SerializeAsString(), "");
        // New returns an empty message of the same concrete type and hands over ownership, hence
        // the unique_ptr. The checking parse of zero bytes succeeds only as long as the type has
        // no required field, so making a field of these types required fails here.
        std::unique_ptr<pb::Message> parsed(message->New());
        EXPECT_TRUE(ProtoParse::FromString(*parsed, ""));
    }
}

// --- Archive -------------------------------------------------------------

TEST(ArchiveEncoding, PayloadsFollowTheTypeInNumberOrderWhateverTheTypeSays)
{
    // LIBRARY_SEARCH_RESPONSE is 108 (6c), and the message is complete with its type alone. The
    // payloads are optional submessages.
    q4pb::Msg_Archive archive;
    archive.set_type(q4pb::Msg_Archive::LIBRARY_SEARCH_RESPONSE);
    ASSERT_TRUE(archive.IsInitialized());
    EXPECT_EQ(Dump(archive.SerializeAsString()), "08 6c");

    auto* manifest = archive.mutable_create_manifest_request();
    *manifest->mutable_request_id() = Id(0x71);
    *manifest->mutable_project_id() = Id(0x72);
    // Empty text is set on purpose: the field is required, and an empty string counts as present.
    // The has_manifest_json check after the parse shows that the empty text survives the trip.
    manifest->set_manifest_json("");
    auto* labels = archive.mutable_list_labels_request();
    *labels->mutable_request_id() = Id(0x73);
    *labels->mutable_project_id() = Id(0x72);
    ASSERT_TRUE(archive.IsInitialized()) << "the type ties no payload";

    // Two payloads that the type does not name are written in number order after field 1. A
    // receiver therefore cannot infer from the type which payloads are there and has to ask each
    // has_ accessor.
    const std::string bytes = archive.SerializeAsString();
    EXPECT_EQ(WireFieldNumbers(bytes), (std::vector<int>{1, 109, 301}));
    q4pb::Msg_Archive parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    EXPECT_TRUE(parsed.create_manifest_request().has_manifest_json());
    EXPECT_EQ(Dump(parsed.SerializeAsString()), Dump(bytes));
}

TEST(ArchiveEncoding, APathIsOneNestedMessagePerLevelWithTheRootInnermost)
{
    // The message starts at the leaf c and reaches the root a through parent links. A reader meets
    // the deepest name first and has to reverse the chain to print the path from the root.
    q4pb::PathNode node;
    node.set_name("c");
    *node.mutable_id() = Id(3);
    auto* parent = node.mutable_parent();
    parent->set_name("b");
    *parent->mutable_id() = Id(2);
    auto* root = parent->mutable_parent();
    root->set_name("a");
    *root->mutable_id() = Id(1);

    // The root takes 3 bytes for its name and 24 for its id, 27 in all (1b). The node b takes its
    // own 27, two bytes for the key and length of its parent, and the root's 27, which makes 56
    // (38). Each further level adds to every length above it.
    EXPECT_EQ(Dump(node.SerializeAsString()),
              Dump(Bytes("0a 01 63 12 16 " + IdHex(3) + " 1a 38 0a 01 62 12 16 " + IdHex(2) +
                         " 1a 1b 0a 01 61 12 16 " + IdHex(1))));

    // The required check descends into submessages, so one missing id two levels down makes the
    // outer node incomplete, and with it the response that carries a copy of the path.
    root->clear_id();
    EXPECT_FALSE(node.IsInitialized()) << "every level needs its id";
    q4pb::DocumentQueryResponse response;
    *response.mutable_request_id() = Id(4);
    response.set_success(true);
    *response.mutable_path() = node;
    EXPECT_FALSE(response.IsInitialized());
}

// A path whose node has `parents` ancestors, every level with its id.
void FillPath(q4pb::PathNode* node, int parents)
{
    // The loop has no end condition of its own. It leaves after filling the node at index
    // `parents`, so parents + 1 nodes are written and the last one gets no parent. With 0 just the
    // given node is filled. A negative count would never match.
    for (int level = 0;; ++level) {
        node->set_name("n" + std::to_string(level));
        *node->mutable_id() = Id(static_cast<unsigned char>(level));
        if (level == parents)
            return;
        // mutable_parent returns an existing parent before it creates one. A second call with a
        // larger count therefore extends the chain in place, while a smaller count would leave the
        // deeper ancestors attached.
        node = node->mutable_parent();
    }
}

// The limit belongs to ProtoParse and is tighter than protobuf's default of 100. A plain
// ParseFromString would accept the paths that are refused here. Writing is not limited, so a
// sender can produce a path that its receiver rejects.
TEST(ArchiveEncoding, PathsNestNoDeeperThanTheParseLimitCountingEveryLevelAbove)
{
    // Below the outermost message at most 64 levels may nest; the id of the
    // innermost node is one level below that node.
    q4pb::PathNode path;
    // The outermost node is at depth 0, so 63 parents put the innermost one at depth 63 and its id
    // at depth 64, exactly the limit.
    FillPath(&path, 63);
    q4pb::PathNode parsed;
    EXPECT_TRUE(ProtoParse::FromString(parsed, path.SerializeAsString()));
    // One more parent moves the innermost id to depth 65. The bytes are otherwise complete and
    // well formed, so the nesting alone causes the refusal.
    FillPath(&path, 64);
    EXPECT_FALSE(ProtoParse::FromString(parsed, path.SerializeAsString()));

    // Inside a response the path starts one level down.
    q4pb::DocumentQueryResponse response;
    *response.mutable_request_id() = Id(9);
    response.set_success(true);
    // The response takes depth 0 and the path starts at depth 1. With 62 parents the innermost
    // node is at depth 63 and its id at 64. With 63 parents the id lands at 65, so wrapping a path
    // costs it one ancestor.
    FillPath(response.mutable_path(), 62);
    q4pb::DocumentQueryResponse parsedResponse;
    EXPECT_TRUE(ProtoParse::FromString(parsedResponse, response.SerializeAsString()));
    FillPath(response.mutable_path(), 63);
    EXPECT_FALSE(ProtoParse::FromString(parsedResponse, response.SerializeAsString()));
}

TEST(ArchiveEncoding, RequestDefaultsAreNotWritten)
{
    q4pb::LibraryQueryRequest request;
    *request.mutable_request_id() = Id(0x74);
    // The default is true: a request that says nothing about document data asks for it. Only the
    // request id is on the wire at this point.
    EXPECT_TRUE(request.send_document_data());
    EXPECT_EQ(Dump(request.SerializeAsString()), Dump(Bytes("0a 16 " + IdHex(0x74))));
    // The two flags are set against their number order. On the wire a8 01 is 168, field 21,
    // carrying 01 for the directory structure, and b0 01 is 176, field 22, carrying 00 for the
    // document data.
    request.set_send_document_data(false);
    request.set_send_directory_structure(true);
    EXPECT_EQ(Dump(request.SerializeAsString()), Dump(Bytes("0a 16 " + IdHex(0x74) + " a8 01 01 b0 01 00")));
}

// --- Transfer ------------------------------------------------------------

TEST(TransferEncoding, PauseAndResumeAreTheirTypeAlone)
{
    q4pb::Msg_Transfer transfer;
    EXPECT_FALSE(transfer.IsInitialized());
    // An unset type reads as FIRM_CATALOG_REQUEST, so the getter cannot show that the type is
    // missing. The initialization check above does.
    EXPECT_EQ(transfer.transfer_type(), q4pb::Msg_Transfer::FIRM_CATALOG_REQUEST);
    transfer.set_transfer_type(q4pb::Msg_Transfer::TRANSFER_PAUSE);
    ASSERT_TRUE(transfer.IsInitialized());
    // Enum values above 127 take more than one varint byte. f5 03 is 117 + 3 * 128 = 501 for the
    // pause, and f6 03 is 502 for the resume.
    EXPECT_EQ(Dump(transfer.SerializeAsString()), "08 f5 03");
    // The type is a singular field, so the second setter replaces the first value and the encoding
    // stays at three bytes.
    transfer.set_transfer_type(q4pb::Msg_Transfer::TRANSFER_RESUME);
    EXPECT_EQ(Dump(transfer.SerializeAsString()), "08 f6 03");
}

// The type is EXECUTE_PUBLISH, but the payloads filled in are a file request and a project list
// request. Parsing keeps both and does not create the publish payload that the type names.
TEST(TransferEncoding, PayloadsThatTheTypeDoesNotNameSurviveARoundTrip)
{
    q4pb::Msg_Transfer transfer;
    transfer.set_transfer_type(q4pb::Msg_Transfer::EXECUTE_PUBLISH);
    *transfer.mutable_send_file_request()->mutable_request_id() = Id(0x81);
    *transfer.mutable_send_file_request()->mutable_project_id() = Id(0x82);
    *transfer.mutable_project_list_request()->mutable_request_id() = Id(0x83);
    ASSERT_TRUE(transfer.IsInitialized());

    const std::string bytes = transfer.SerializeAsString();
    EXPECT_EQ(WireFieldNumbers(bytes), (std::vector<int>{1, 201, 701}));
    q4pb::Msg_Transfer parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    EXPECT_TRUE(parsed.has_project_list_request());
    EXPECT_TRUE(parsed.has_send_file_request());
    // describe_only was never set, so true is its schema default. A sender that wants more than a
    // description has to write false.
    EXPECT_TRUE(parsed.send_file_request().describe_only());
    EXPECT_FALSE(parsed.has_execute_publish());
    EXPECT_EQ(Dump(parsed.SerializeAsString()), Dump(bytes));
}

TEST(TransferEncoding, DeltaResponseWritesHeadCommandsBeforeStreamCommandsAndFinalSegmentLast)
{
    q4pb::ProjectDeltaResponse response;
    *response.mutable_request_id() = Id(0x84);
    *response.mutable_project_id() = Id(0x85);
    *response.mutable_from_version() = Id(0x86);
    *response.mutable_to_version() = Id(0x87);
    // A response that leaves the field out reads as the final segment. An unfinished sequence
    // depends on the explicit false set next, which must reach the wire as 38 00.
    EXPECT_TRUE(response.final_segment());
    response.set_final_segment(false);
    // The commands are added against the order they are written in, two of each kind. The writer
    // groups the elements of a repeated field under its number, giving 5 5 6 6 however the calls
    // were interleaved.
    response.add_stream_head_command();
    response.add_stream_head_command();
    response.add_project_head_command();
    response.add_project_head_command();

    // The commands are left empty, so both directions use the partial functions, which do not
    // insist on required fields. final_segment is field 7 and comes last, so its two bytes end the
    // encoding.
    const std::string bytes = SchemaTest::Partial(response);
    EXPECT_EQ(WireFieldNumbers(bytes), (std::vector<int>{1, 2, 3, 4, 5, 5, 6, 6, 7}));
    EXPECT_EQ(Dump(bytes.substr(bytes.size() - 2)), "38 00");

    q4pb::ProjectDeltaResponse parsed;
    ASSERT_TRUE(ProtoParse::PartialFromArray(parsed, bytes.data(), bytes.size()));
    EXPECT_TRUE(parsed.has_final_segment());
    EXPECT_FALSE(parsed.final_segment());
    EXPECT_EQ(parsed.project_head_command_size(), 2);
}

TEST(TransferEncoding, UnassignedListItemNumbersStayAsUnknownFields)
{
    // After the action and the project id come five fields the schema does not assign: 40 05 is
    // number 8, 4a 00 is 9, 50 01 is 10, 5a 00 is 11 and 60 07 is 12. They mix varints and empty
    // length-delimited values, so both wire types are covered.
    const std::string bytes = Bytes("08 02 12 16 " + IdHex(0x88) + " 40 05 4a 00 50 01 5a 00 60 07");
    q4pb::ProjectListItem item;
    ASSERT_TRUE(ProtoParse::FromString(item, bytes));
    EXPECT_EQ(item.action(), q4pb::ProjectListItem::REVISION);
    EXPECT_EQ(item.unknown_fields().field_count(), 5);
    // Unknown fields are written after the known ones. The input already has that order, with the
    // unassigned numbers at the end, so the bytes match exactly and a relay running this schema
    // passes newer fields on.
    EXPECT_EQ(Dump(item.SerializeAsString()), Dump(bytes));
}

// --- User accounts, PDF annotations, track scans --------------------------

TEST(EditUserAccountEncoding, AReplyWithoutResultFieldsReadsUnsuccessful)
{
    // Neither the result flag nor the error text is set, yet the reply is complete. The getters
    // then give false and an empty string, so a reply that omits its result is read as a failure
    // without an explanation.
    q4pb::Msg_EditUserAccount reply;
    reply.set_subtype(q4pb::Msg_EditUserAccount::REPLY);
    reply.set_actiontype(q4pb::Msg_EditUserAccount::LIST_FIRM_ACCOUNTS);
    SetUser(reply.mutable_requesting_user());
    ASSERT_TRUE(reply.IsInitialized());

    q4pb::Msg_EditUserAccount parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, reply.SerializeAsString()));
    EXPECT_EQ(parsed.subtype(), q4pb::Msg_EditUserAccount::REPLY);
    EXPECT_FALSE(parsed.success());
    EXPECT_EQ(parsed.error_message(), "");
}

TEST(PdfAnnotationEncoding, RotationIsAPlainVarintAndPageIsUnsigned)
{
    q4pb::PDFAnnotation annotation;
    *annotation.mutable_id() = Id(0x91);
    ASSERT_TRUE(annotation.IsInitialized());
    // A plain varint sign-extends a negative number to 64 bits, so -1 takes ten bytes: nine ff and
    // a final 01. A zigzag type would write a single 01, and switching to one would misread stored
    // annotations.
    annotation.set_rotation(-1);
    EXPECT_EQ(Dump(annotation.SerializeAsString()),
              Dump(Bytes("0a 16 " + IdHex(0x91) + " 38 ff ff ff ff ff ff ff ff ff 01")));
    // The rotation is cleared so that the page stands alone after the id. The largest unsigned
    // 32-bit value needs five bytes: four of ff carry 28 bits and 0f carries the remaining four.
    annotation.clear_rotation();
    annotation.set_page(4294967295u);
    EXPECT_EQ(Dump(annotation.SerializeAsString()), Dump(Bytes("0a 16 " + IdHex(0x91) + " 30 ff ff ff ff 0f")));
}

TEST(PdfAnnotationEncoding, ByteFieldsAreCarriedUnchangedAndEmptyDiffersFromAbsent)
{
    q4pb::PDFAnnotation annotation;
    *annotation.mutable_id() = Id(0x92);
    // The length is given explicitly because the constructor that takes just a pointer stops at
    // the first zero byte and would produce an empty string. The 42 03 on the wire shows that all
    // three bytes were kept.
    annotation.set_ios_archiver_data(std::string("\0\x01\0", 3));
    annotation.set_pdf_data_representation("");
    const std::string bytes = annotation.SerializeAsString();
    EXPECT_EQ(Dump(bytes), Dump(Bytes("0a 16 " + IdHex(0x92) + " 42 03 00 01 00 4a 00")));

    q4pb::PDFAnnotation parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bytes));
    EXPECT_EQ(parsed.ios_archiver_data(), std::string("\0\x01\0", 3));
    // An empty byte field is written as 4a 00 and stays distinct from a missing one. The value
    // reads as an empty string in both cases, so only the has_ accessor separates them.
    EXPECT_TRUE(parsed.has_pdf_data_representation());
    EXPECT_EQ(parsed.pdf_data_representation(), "");

    annotation.clear_pdf_data_representation();
    // The same parsed object is used again. Its earlier representation field must be gone, so this
    // also relies on FromString replacing the old contents instead of merging into them.
    ASSERT_TRUE(ProtoParse::FromString(parsed, annotation.SerializeAsString()));
    EXPECT_FALSE(parsed.has_pdf_data_representation());
}

TEST(TrackScanEncoding, ScansComeFirstAndARepeatedProjectMergesIntoTheFirst)
{
    q4pb::Msg_TrackScan batch;
    // The project arrives in two pieces, the storage type first and the bytes later, with a scan
    // between them. When a singular submessage repeats, its occurrences are merged, so neither
    // piece is lost. The required check runs on the merged result, which is why a second piece
    // without storage_type is accepted.
    ASSERT_TRUE(ProtoParse::FromString(batch, Bytes("0a 00 12 02 08 01 0a 00 12 04 1a 02 ab cd")));
    EXPECT_EQ(batch.track_scan_size(), 2);
    EXPECT_EQ(batch.project_id().storage_type(), q4pb::Guid::BYTE_ARRAY);
    EXPECT_EQ(batch.project_id().byte_array(), "\xab\xcd");
    // On output the two empty scans are grouped first, and the project is written once with 2 + 4
    // = 6 bytes of content.
    EXPECT_EQ(Dump(batch.SerializeAsString()), "0a 00 0a 00 12 06 08 01 1a 02 ab cd");
}

// --- Initialization ------------------------------------------------------

struct InitCase {
    // The label goes into the failure trace, so it should name the piece that is missing or the
    // reason the message is complete.
    const char* what;
    // A builder is stored instead of a message: std::function can be copied, which the braced list
    // needs, while a unique_ptr could not. The message is created when the test runs the case.
    std::function<std::unique_ptr<pb::Message>()> build;
    // This is the expected result both for IsInitialized and for the checking parse of the same
    // message's bytes.
    bool initialized;
};

// A case that expects false should fill in the rest of the message, so that the piece named by its
// label is the cause. When a required field is added to the schema, the cases that expect true are
// the ones that notice it.
std::vector<InitCase> InitCases()
{
    return {
        // Realtime look, root data, look
        {"realtime look with complete entries",
         [] { return Make<q4pb::RealtimeLook>([](auto& m) {
             m.set_protobufversion(1);
             *m.add_object_map_item()->mutable_object_guid() = Id(1);
             auto* set = m.add_tag_set();
             set->set_tag_name("t");
             // Neither the object entry nor the map item is given a drawing attributes index, and
             // the look still counts as complete, so that index is optional in both.
             set->add_map_item()->set_tag_value("v");
             m.add_drawing_attributes()->set_protobufversion(1);
         }); }, true},
        {"realtime look whose object entry has no identifier",
         [] { return Make<q4pb::RealtimeLook>([](auto& m) {
             m.set_protobufversion(1);
             m.add_object_map_item()->set_drawing_attributes_index(0);
         }); }, false},
        {"realtime look whose object identifier lacks storage_type",
         [] { return Make<q4pb::RealtimeLook>([](auto& m) {
             m.set_protobufversion(1);
             // The identifier has its sixteen bytes but not the storage type that says how to read
             // them. The bytes do not make up for the required field.
             m.add_object_map_item()->mutable_object_guid()->set_byte_array(std::string(16, '\0'));
         }); }, false},
        {"realtime look whose tag set has no tag_name",
         [] { return Make<q4pb::RealtimeLook>([](auto& m) {
             m.set_protobufversion(1);
             m.add_tag_set();
         }); }, false},
        {"realtime look whose map item has no tag_value",
         [] { return Make<q4pb::RealtimeLook>([](auto& m) {
             m.set_protobufversion(1);
             m.add_tag_set()->set_tag_name("t");
             // The second line reaches the set that was just added through index 0 and gives it an
             // empty map item. The set is named, so the fault lies in the item.
             m.mutable_tag_set(0)->add_map_item();
         }); }, false},
        {"realtime look with a style lacking protobufVersion",
         [] { return Make<q4pb::RealtimeLook>([](auto& m) {
             m.set_protobufversion(1);
             // The default style is optional, but merely touching it through the mutable accessor
             // makes it present, and then its own required version counts.
             m.mutable_default_drawing_attributes();
         }); }, false},
        {"root data with up axis and a named level",
         [] { return Make<q4pb::SceneGraphRootData>([](auto& m) {
             // The axis stays empty and is accepted. The level, by contrast, needs its name, as
             // the next case shows.
             m.mutable_up_axis();
             m.add_level_map()->set_level_name("L1");
             *m.mutable_version() = Id(2);
         }); }, true},
        {"root data with an unnamed level",
         [] { return Make<q4pb::SceneGraphRootData>([](auto& m) { m.add_level_map(); }); }, false},
        {"root data whose tag catalogue entry has no category",
         [] { return Make<q4pb::SceneGraphRootData>([](auto& m) { m.add_category_tag_sets(); }); }, false},
        {"root data whose default look lacks protobufVersion",
         [] { return Make<q4pb::SceneGraphRootData>([](auto& m) { m.mutable_default_look(); }); }, false},
        {"look with only its id", [] { return Make<q4pb::Look>([](auto& m) { *m.mutable_id() = Id(3); }); }, true},
        {"look without id",
         [] { return Make<q4pb::Look>([](auto& m) { m.mutable_realtime_look()->set_protobufversion(1); }); },
         false},
        {"look with an incomplete realtime half",
         [] { return Make<q4pb::Look>([](auto& m) {
             *m.mutable_id() = Id(3);
             // The look has its id, and the empty realtime half is enough to make it incomplete. A
             // caller that touches this accessor must fill the half or clear it again.
             m.mutable_realtime_look();
         }); }, false},
        {"look with an incomplete photoreal half",
         [] { return Make<q4pb::Look>([](auto& m) {
             *m.mutable_id() = Id(3);
             m.mutable_photoreal_look();
         }); }, false},

        // Catalog notification
        {"catalog notification without catalog",
         [] { return Make<q4pb::Msg_PersistenceManagerItemCatalog>([](auto& m) { SetUser(m.mutable_user()); }); },
         false},
        {"catalog notification whose catalog lacks is_full_catalog",
         [] { return Make<q4pb::Msg_PersistenceManagerItemCatalog>([](auto& m) {
             SetUser(m.mutable_user());
             *m.mutable_catalog()->mutable_id() = Id(4);
         }); }, false},
        {"catalog notification whose user lacks firm_id",
         [] { return Make<q4pb::Msg_PersistenceManagerItemCatalog>([](auto& m) {
             *m.mutable_user()->mutable_user_id() = Id(5);
             *m.mutable_catalog()->mutable_id() = Id(4);
             // The user is the faulty part. The catalog is complete, and its flag is set to false
             // because leaving it out would be a second fault.
             m.mutable_catalog()->set_is_full_catalog(false);
         }); }, false},
        {"transfer-manager sync without a complete session id",
         [] { return Make<q4pb::Msg_RequestTransferManagerSync>([](auto& m) { m.mutable_session_id(); }); },
         false},

        // Tag and link diffs
        {"tag diff with a complete assignment",
         [] { return Make<q4pb::ProjectDiff_Tag>([](auto& m) {
             m.set_tag_diff_type(q4pb::ProjectDiff_Tag::ASSIGN_STATIC_TAG);
             // An assignment needs both parts of its tag and the root node id. The id built from 0
             // is as complete as any other, since completeness depends on presence and not on the
             // bytes.
             auto* a = m.add_static_tag_assignment();
             a->mutable_static_tag()->set_tag_name("c");
             a->mutable_static_tag()->set_tag_value("v");
             *a->mutable_root_node_id() = Id(0);
         }); }, true},
        {"tag assignment without root_node_id",
         [] { return Make<q4pb::ProjectDiff_Tag>([](auto& m) {
             m.set_tag_diff_type(q4pb::ProjectDiff_Tag::ASSIGN_STATIC_TAG);
             auto* a = m.add_static_tag_assignment();
             a->mutable_static_tag()->set_tag_name("c");
             a->mutable_static_tag()->set_tag_value("v");
         }); }, false},
        {"tag rename entry without display_name",
         [] { return Make<q4pb::ProjectTags_Snapshot>([](auto& m) {
             // The incomplete entry sits two levels down, inside an otherwise optional message,
             // and still decides the result for the snapshot.
             m.mutable_renamed_tags()->add_category_rename_entry()->set_canonical_name("c");
         }); }, false},
        {"empty link diff", [] { return Make<q4pb::ProjectDiff_Link>([](auto&) {}); }, false},
        {"link-group add with its set and no path",
         [] { return Make<q4pb::ProjectDiff_Link>([](auto& m) {
             m.set_diff_type(q4pb::ProjectDiff_Link::ADD_LINK_GROUP);
             // The link set is created empty and that suffices: it has to be present, but nothing
             // in it is required. The path is repeated and may be missing, whereas the following
             // case shows that a path does not replace the set.
             m.mutable_add_link_group()->mutable_link_set();
         }); }, true},
        {"link-group add with a path and no set",
         [] { return Make<q4pb::PD_AddLinkGroup>([](auto& m) { *m.add_path() = Id(6); }); }, false},
        {"link add whose link has no scene_graph_id",
         [] { return Make<q4pb::PD_AddLink>([](auto& m) { m.mutable_link()->set_name("l"); }); }, false},
        {"link add with a path entry lacking storage_type",
         [] { return Make<q4pb::PD_AddLink>([](auto& m) {
             *m.mutable_link()->mutable_scene_graph_id() = Id(7);
             // An added path element is an empty identifier without a storage type. Having no path
             // at all would be valid, but having an incomplete one is not.
             m.add_path();
         }); }, false},

        // Node filters and clash rules
        {"node filter with a rule lacking pass_if_not_match",
         [] { return Make<q4pb::NodeFilter>([](auto& m) {
             *m.mutable_id() = Id(8);
             m.set_filter_mode(q4pb::NodeFilter::Boolean_OR);
             m.set_name("f");
             // The rule has its type and lacks the flag. The filter around it is complete, and an
             // empty rule list would have passed.
             m.add_filter_rule()->set_filter_rule_type(q4pb::FilterRule::TAG);
         }); }, false},
        {"clash rule with only its id",
         [] { return Make<q4pb::ClashDetectorRule>([](auto& m) { *m.mutable_id() = Id(9); }); }, true},
        {"clash rule whose input filter has no name",
         [] { return Make<q4pb::ClashDetectorRule>([](auto& m) {
             *m.mutable_id() = Id(9);
             auto* f = m.mutable_input_node_filter();
             *f->mutable_id() = Id(10);
             // The filter is optional for a clash rule, as the case with just an id shows. Once it
             // is there it has to be complete, and here the name is missing.
             f->set_filter_mode(q4pb::NodeFilter::Boolean_AND);
         }); }, false},
        {"clash snapshot holding a rule without id",
         [] { return Make<q4pb::ClashDetectorRule_Snapshot>([](auto& m) { m.add_rule()->set_name("r"); }); },
         false},
        {"clash rule whose buffer geometry has no type",
         [] { return Make<q4pb::ClashDetectorRule>([](auto& m) {
             *m.mutable_id() = Id(9);
             *m.mutable_buffer_geometry_info()->mutable_id() = Id(11);
             // The tweak may be empty, so the missing piece is the geometry type. That type reads
             // as NONE when absent, but the default does not satisfy the requirement.
             m.mutable_buffer_geometry_info()->mutable_buffer_geometry_tweak();
         }); }, false},

        // Session and material information
        {"session without start_time",
         [] { return Make<q4pb::SessionInfo>([](auto& m) {
             *m.mutable_session_id() = Id(12);
             m.set_is_admin(true);
         }); }, false},
        {"session whose id lacks storage_type",
         [] { return Make<q4pb::SessionInfo>([](auto& m) {
             m.mutable_session_id()->set_byte_array(std::string(16, '\x0c'));
             // The start time is filled so that the session id, with its bytes but no storage
             // type, is the one fault.
             m.mutable_start_time()->set_year(2024);
         }); }, false},
        {"session with a property lacking its value",
         [] { return Make<q4pb::SessionInfo>([](auto& m) {
             *m.mutable_session_id() = Id(12);
             // An empty start time is valid, which leaves the property without a value as the
             // cause.
             m.mutable_start_time();
             m.add_property()->set_key("k");
         }); }, false},
        {"session with a client type lacking its value",
         [] { return Make<q4pb::SessionInfo>([](auto& m) {
             *m.mutable_session_id() = Id(12);
             m.mutable_start_time();
             m.mutable_client_type();
         }); }, false},
        {"material reply whose texture has no path",
         [] { return Make<q4pb::Msg_MaterialInfo>([](auto& m) {
             m.set_subtype(q4pb::Msg_MaterialInfo::REPLY);
             *m.mutable_material_guid() = Id(13);
             // The id and both dimensions of the texture are set, so the missing path decides the
             // result.
             auto* t = m.mutable_texture_info();
             *t->mutable_texture_id() = Id(14);
             t->set_width_pixels(8);
             t->set_height_pixels(8);
         }); }, false},
        {"material with an empty preview style",
         [] { return Make<q4pb::Msg_MaterialInfo>([](auto& m) {
             m.set_subtype(q4pb::Msg_MaterialInfo::REPLY);
             *m.mutable_material_guid() = Id(13);
             m.set_name("steel");
             m.mutable_rgb();
             m.mutable_preview_style();
         }); }, false},

        // Element and camera-bookmark diffs, tweaks
        {"element diff with a record lacking type_id",
         [] { return Make<q4pb::ProjectDiff_Elements>([](auto& m) {
             m.set_elements_diff_type(q4pb::ProjectDiff_Elements::ADD_ELEMENTS);
             // An empty record is enough to fail the diff. The diff type is present and does not
             // change which record fields are required.
             m.add_element_record();
         }); }, false},
        {"camera-bookmark diff with a complete bookmark",
         [] { return Make<q4pb::ProjectDiff_CameraBookmark>([](auto& m) {
             m.set_camera_bookmark_diff_type(q4pb::ProjectDiff_CameraBookmark::ADD_CAMERA_BOOKMARK);
             auto* b = m.add_camera_bookmark();
             b->set_name("b");
             *b->mutable_camera_settings() = SchemaTest::CompleteCamera();
         }); }, true},
        {"camera bookmark without camera settings",
         [] { return Make<q4pb::ProjectDiff_CameraBookmark>([](auto& m) {
             m.set_camera_bookmark_diff_type(q4pb::ProjectDiff_CameraBookmark::ADD_CAMERA_BOOKMARK);
             m.add_camera_bookmark()->set_name("b");
         }); }, false},
        {"camera bookmark whose settings lack film_height",
         [] { return Make<q4pb::ProjectDiff_CameraBookmark>([](auto& m) {
             // The type here is REMOVE, yet the bookmark is checked as strictly as when one is
             // added. Required fields do not depend on the type of diff.
             m.set_camera_bookmark_diff_type(q4pb::ProjectDiff_CameraBookmark::REMOVE_CAMERA_BOOKMARK);
             auto* b = m.add_camera_bookmark();
             b->set_name("b");
             *b->mutable_camera_settings() = SchemaTest::CompleteCamera();
             // Clearing one field of a complete camera isolates the fault. Building an incomplete
             // camera by hand could hide a second missing field.
             b->mutable_camera_settings()->clear_film_height();
         }); }, false},
        {"tweak set with complete tweaks",
         [] { return Make<q4pb::TweakSet>([](auto& m) {
             auto* t = m.add_transform_list();
             *t->mutable_node_guid() = Id(15);
             *t->mutable_matrix() = SchemaTest::IdentityMatrix();
             auto* mt = m.add_material_list();
             *mt->mutable_node_guid() = Id(15);
             mt->mutable_material()->set_protobufversion(1);
         }); }, true},
        {"transform tweak whose matrix lacks M44",
         [] { return Make<q4pb::TweakSet>([](auto& m) {
             auto* t = m.add_transform_list();
             *t->mutable_node_guid() = Id(15);
             *t->mutable_matrix() = SchemaTest::IdentityMatrix();
             // The identity matrix is complete, so removing this element is the single fault. An
             // absent matrix element is an error, not an implied zero or one.
             t->mutable_matrix()->clear_m44();
         }); }, false},
        {"tweak set whose guid lacks storage_type",
         [] { return Make<q4pb::TweakSet>([](auto& m) { m.mutable_guid(); }); }, false},

        // Archive
        {"manifest request with empty JSON text",
         [] { return Make<q4pb::CreateManifestRequest>([](auto& m) {
             *m.mutable_request_id() = Id(16);
             *m.mutable_project_id() = Id(17);
             m.set_manifest_json("");
         }); }, true},
        {"manifest request without JSON text",
         [] { return Make<q4pb::CreateManifestRequest>([](auto& m) {
             *m.mutable_request_id() = Id(16);
             *m.mutable_project_id() = Id(17);
         }); }, false},
        {"browse request without project",
         [] { return Make<q4pb::LibraryBrowseRequest>([](auto& m) { *m.mutable_request_id() = Id(16); }); }, true},
        {"document query without project",
         [] { return Make<q4pb::DocumentQueryRequest>([](auto& m) { *m.mutable_request_id() = Id(16); }); }, true},
        {"label listing without project",
         [] { return Make<q4pb::ListLabelsRequest>([](auto& m) { *m.mutable_request_id() = Id(16); }); }, false},
        {"document resolution without project",
         [] { return Make<q4pb::ResolveDocumentsRequest>([](auto& m) { *m.mutable_request_id() = Id(16); }); },
         false},
        {"response without success",
         [] { return Make<q4pb::ListLabelsResponse>([](auto& m) {
             *m.mutable_request_id() = Id(16);
             m.add_label("l");
         }); }, false},
        {"failed document response without error text",
         [] { return Make<q4pb::GetDocumentResponse>([](auto& m) {
             *m.mutable_request_id() = Id(16);
             // The flag has to be present, not true. The error text is optional, so a receiver
             // must be ready for a failure that comes without one.
             m.set_success(false);
         }); }, true},
        {"document response with a chunk lacking chunk_bytes",
         [] { return Make<q4pb::GetDocumentResponse>([](auto& m) {
             *m.mutable_request_id() = Id(16);
             m.set_success(true);
             auto* c = m.add_file_chunk();
             *c->mutable_id() = Id(18);
             *c->mutable_version() = Id(19);
             // The sequence number 0 is set explicitly, as it would otherwise be missing too. The
             // absent chunk bytes are then the reason for the result.
             c->set_sequence_num(0);
         }); }, false},
        {"document data whose link never set link_type",
         [] { return Make<q4pb::DocumentData>([](auto& m) {
             *m.mutable_file_info()->mutable_id() = Id(18);
             *m.mutable_file_info()->mutable_version() = Id(19);
             // The file information and both ids of the link are given, which leaves the link
             // type. An unset enum reads as a default but does not count as present.
             auto* l = m.add_document_link();
             *l->mutable_link_id() = Id(20);
             *l->mutable_archive_entity_id() = Id(18);
         }); }, false},
        {"archive message whose node response holds a node without parent",
         [] { return Make<q4pb::Msg_Archive>([](auto& m) {
             m.set_type(q4pb::Msg_Archive::NODE_QUERY_RESPONSE);
             auto* r = m.mutable_node_query_response();
             *r->mutable_request_id() = Id(16);
             r->set_success(true);
             // There are two levels called node: the response's field holds a message that has a
             // node of its own. Just the inner one gets an id and a name, and the gap reaches up
             // through the response to the archive message.
             auto* node = r->mutable_node()->mutable_node();
             *node->mutable_id() = Id(21);
             node->set_name("folder");
         }); }, false},

        // Transfer
        {"transfer whose delta request lacks to_version",
         [] { return Make<q4pb::Msg_Transfer>([](auto& m) {
             m.set_transfer_type(q4pb::Msg_Transfer::PROJECT_DELTA_REQUEST);
             // The delta request names its starting version but not its target, so the whole
             // transfer is incomplete. Unlike an absent payload, a present one is checked in full.
             auto* r = m.mutable_project_delta_request();
             *r->mutable_request_id() = Id(22);
             *r->mutable_project_id() = Id(23);
             *r->mutable_from_version() = Id(24);
         }); }, false},
        {"project list item without action",
         [] { return Make<q4pb::ProjectListItem>([](auto& m) { *m.mutable_project_id() = Id(23); }); }, false},

        // User accounts, PDF annotations, track scans
        {"account reply listing an account without firm_id",
         [] { return Make<q4pb::Msg_EditUserAccount>([](auto& m) {
             m.set_subtype(q4pb::Msg_EditUserAccount::REPLY);
             m.set_actiontype(q4pb::Msg_EditUserAccount::LIST_FIRM_ACCOUNTS);
             // The requesting user is complete here, so the listed account, which has a user id
             // and no firm id, is the one at fault.
             SetUser(m.mutable_requesting_user());
             *m.add_firm_accounts()->mutable_user_id() = Id(25);
         }); }, false},
        {"account request without requesting user",
         [] { return Make<q4pb::Msg_EditUserAccount>([](auto& m) {
             m.set_subtype(q4pb::Msg_EditUserAccount::REQUEST);
             m.set_actiontype(q4pb::Msg_EditUserAccount::CHANGE_PASSWORD);
         }); }, false},
        {"annotation collection with an incomplete replacement id",
         [] { return Make<q4pb::PDFAnnotationCollectionsForDocument>([](auto& m) {
             auto* c = m.add_collection();
             *c->mutable_id() = Id(26);
             *c->mutable_doc_id() = Id(27);
             auto* a = c->add_pdf_annotation();
             *a->mutable_id() = Id(28);
             // The replacement id is optional, but touching it leaves an empty identifier without
             // a storage type. The fault then climbs through the annotation and its collection to
             // the outermost message.
             a->mutable_replacement_for_id();
         }); }, false},
        {"annotation collection without doc_id",
         [] { return Make<q4pb::PDFAnnotationCollection>([](auto& m) {
             *m.mutable_id() = Id(26);
             // The timestamp is present and empty. It does not stand in for the required document
             // id.
             m.mutable_timestamp();
         }); }, false},
        {"annotation collection whose user lacks firm_id",
         [] { return Make<q4pb::PDFAnnotationCollection>([](auto& m) {
             *m.mutable_id() = Id(26);
             *m.mutable_doc_id() = Id(27);
             *m.mutable_user()->mutable_user_id() = Id(29);
         }); }, false},
        {"track-scan batch whose project lacks storage_type",
         [] { return Make<q4pb::Msg_TrackScan>([](auto& m) {
             // An empty scan is valid, so the project identifier without a storage type is what
             // fails the batch.
             m.add_track_scan();
             m.mutable_project_id();
         }); }, false},
    };
}

TEST(Layer4Initialization, FollowsTheRequiredFieldsOfEveryLevel)
{
    const pb::LogSilencer quiet;  // each expected parse failure logs an error
    // The vector returned by InitCases lives until the loop ends, so the references to its cases
    // stay valid. All expectations in the body are non-fatal, so one wrong case does not hide the
    // rest.
    for (const auto& c : InitCases()) {
        SCOPED_TRACE(c.what);
        const auto message = c.build();
        EXPECT_EQ(message->IsInitialized(), c.initialized);

        // The checking parse agrees; the partial parse always reads it back.
        const std::string bytes = SchemaTest::Partial(*message);
        // The bytes are well formed for every case, so the checking parse can fail only through a
        // missing required field. Its result must therefore equal what IsInitialized said about
        // the message that produced them.
        std::unique_ptr<pb::Message> parsed(message->New());
        EXPECT_EQ(ProtoParse::FromString(*parsed, bytes), c.initialized);
        // The partial parse goes into the object that the checking parse has already filled. The
        // byte comparison after it would show doubled repeated fields if the old contents were
        // kept.
        EXPECT_TRUE(ProtoParse::PartialFromArray(*parsed, bytes.data(), bytes.size()));
        EXPECT_EQ(SchemaTest::Partial(*parsed), bytes);
    }
}

}  // namespace
