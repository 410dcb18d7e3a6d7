// The payloads of layer 7 that the envelope carries and the persisted item
// payload: kind-to-field numbering, field order on the wire, defaults and
// completeness through nested item payloads.

#include "SchemaTestSupport.h"

#include "Message.pb.h"
#include "Msg_Access.pb.h"
#include "Msg_ImageUpdated.pb.h"
#include "Msg_PersistenceManagerItemTransfer.pb.h"
#include "Msg_Publish.pb.h"
#include "Msg_TexturePreviewImage.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "ProtoParse.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using TestHex::Bytes;
using TestHex::Dump;
using SchemaTest::Complete;
using SchemaTest::EnumValues;
using SchemaTest::FillRequired;
using SchemaTest::Names;
using SchemaTest::UnknownFields;

// A payload whose only content is a complete header of the given kind.
q4pb::PersistenceManagerItemPayload HeaderOnly(q4pb::PersistenceManagerItem::ItemType type)
{
    // mutable_item() creates the header inside the payload and marks it present. An id counts as
    // complete once storage_type is set, so no id bytes are filled in. The field matching the type
    // stays unset, which lets tests add or omit it themselves.
    q4pb::PersistenceManagerItemPayload payload;
    payload.mutable_item()->set_type(type);
    payload.mutable_item()->mutable_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    return payload;
}

// --- Persisted item payload --------------------------------------------------

TEST(ItemPayload, HeaderAndAccessListsAreDeclaredFirstAndRawPayloadLast)
{
    // This checks the order of declaration in the schema, which the serializer ignores: item is
    // declared first but, as number 99, is written after project and junk.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::PersistenceManagerItemPayload::descriptor()),
              (Names{"99:item", "100:access_group_id_sync", "101:access_group_id_read",
                     "102:access_group_id_write", "1:project", "2:scene_graph_info", "3:scene_diffs",
                     "4:project_diffs", "5:stash", "10:look_library", "11:look", "12:material_info",
                     "13:proxy_object_catalog", "14:visibility_state", "15:proxy_set", "20:render_request",
                     "21:image_update", "30:construction_sequence", "40:file_info", "41:file_chunk",
                     "42:document_link", "98:junk", "200:raw_payload"}));
}

// Walks the enum through its descriptor and looks up the payload field whose number equals the
// enum value, so IMAGE-like kinds need no hand-written switch. For example, kind 21 must find
// field 21, named image_update, of message type Msg_ImageUpdated. Adding an item kind means adding
// both a payload field and a row to the table here.
TEST(ItemPayload, EveryItemKindNamesTheFieldOfItsNumber)
{
    struct Field {
        std::string name;
        std::string type;  // empty for bytes
    };
    // Keyed by the number that the item kind and the payload field share. The gaps between the
    // numbers are real: a kind declared in one of them would fail the lookup in the loop.
    const std::map<int, Field> byKind = {
        {1, {"project", "Project"}},
        {2, {"scene_graph_info", "SceneGraphInfo"}},
        {3, {"scene_diffs", "SceneGraphDiffList"}},
        {4, {"project_diffs", "ProjectDiffList"}},
        {5, {"stash", "Stash"}},
        {10, {"look_library", "LookLibrary"}},
        {11, {"look", "Look"}},
        {12, {"material_info", "Msg_MaterialInfo"}},
        {13, {"proxy_object_catalog", "Msg_ProxyObjectCatalog"}},
        {14, {"visibility_state", "VisibilityState"}},
        {15, {"proxy_set", "ProxySet"}},
        {20, {"render_request", "Msg_RenderRequest"}},
        {21, {"image_update", "Msg_ImageUpdated"}},
        {30, {"construction_sequence", "SchedulerTask"}},
        {40, {"file_info", "FileInfo"}},
        {41, {"file_chunk", "FileChunk"}},
        {42, {"document_link", "DocumentLink"}},
        {98, {"junk", ""}},
    };
    const auto* payload = q4pb::PersistenceManagerItemPayload::descriptor();
    const auto* kinds = q4pb::PersistenceManagerItem_ItemType_descriptor();
    // The table's 18 rows plus UNKNOWN. The loop visits the declared kinds and not the table, so
    // this count is what exposes a row whose kind has been removed.
    ASSERT_EQ(kinds->value_count(), 19);
    for (int i = 0; i < kinds->value_count(); ++i) {
        const int kind = kinds->value(i)->number();
        SCOPED_TRACE(kinds->value(i)->name());
        // UNKNOWN has no content to carry, so its number must not belong to a payload field. It
        // also has no row in the table, hence the early continue.
        if (kind == q4pb::PersistenceManagerItem::UNKNOWN) {
            EXPECT_EQ(payload->FindFieldByNumber(kind), nullptr);
            continue;
        }
        // Fatal on purpose: the at() calls below throw on a missing key, and a null field would be
        // dereferenced.
        ASSERT_EQ(byKind.count(kind), 1u);
        const auto* field = payload->FindFieldByNumber(kind);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->name(), byKind.at(kind).name);
        EXPECT_TRUE(field->is_optional());
        // A bytes field has no message type, so message_type() is null for it and the wire type is
        // compared instead.
        if (byKind.at(kind).type.empty()) {
            EXPECT_EQ(field->type(), google::protobuf::FieldDescriptor::TYPE_BYTES);
        } else {
            ASSERT_NE(field->message_type(), nullptr);
            EXPECT_EQ(field->message_type()->full_name(), "q4pb." + byKind.at(kind).type);
        }
    }
}

// The setters run roughly from the highest number to the lowest, so the expected bytes can't come
// from the order of the calls. Tags above field 15 take two bytes: field 98 with wire type 2 is 98
// * 8 + 2 = 786, which as a varint is 92 06.
TEST(ItemPayload, FieldsAreWrittenInNumberOrderAndReadInAnyOrder)
{
    q4pb::PersistenceManagerItemPayload payload;
    payload.set_raw_payload("r");
    payload.add_access_group_id_write()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    payload.add_access_group_id_read()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    payload.add_access_group_id_sync()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    // Marks the header present but leaves it empty, so it is written as a tag and a zero length.
    // Its type and id are missing, which is why this test writes and parses with the partial
    // variants.
    payload.mutable_item();
    payload.set_junk("j");
    payload.mutable_stash();
    const std::string numberOrder = "2a 00"          // 5 stash
                                    " 92 06 01 6a"   // 98 junk
                                    " 9a 06 00"      // 99 item
                                    " a2 06 02 08 01"  // 100 sync
                                    " aa 06 02 08 01"  // 101 read
                                    " b2 06 02 08 01"  // 102 write
                                    " c2 0c 01 72";  // 200 raw_payload
    EXPECT_EQ(Dump(SchemaTest::Partial(payload)), numberOrder);

    // The same seven records back to front. Each repeated group id field holds one element, so
    // reversing the records can't change the order inside a list.
    const std::string reversed = Bytes("c2 0c 01 72 b2 06 02 08 01 aa 06 02 08 01 a2 06 02 08 01 9a 06 00 92 06 01 6a 2a 00");
    q4pb::PersistenceManagerItemPayload parsed;
    ASSERT_TRUE(ProtoParse::PartialFromArray(parsed, reversed.data(), reversed.size()));
    EXPECT_EQ(Dump(SchemaTest::Partial(parsed)), numberOrder);
}

TEST(ItemPayload, OnlyTheHeaderIsRequired)
{
    // The header says PROJECT although no project is set, and the payload still counts as
    // complete. The schema does not tie the kind to the presence of its field, so code that reads
    // a payload has to check that itself.
    EXPECT_TRUE(HeaderOnly(q4pb::PersistenceManagerItem::PROJECT).IsInitialized());

    q4pb::PersistenceManagerItemPayload noHeader;
    FillRequired(*noHeader.mutable_project());
    // Rules out the project as the cause, so the two failures below come from the absent header.
    ASSERT_TRUE(noHeader.project().IsInitialized());
    EXPECT_FALSE(noHeader.IsInitialized());
    EXPECT_NE(noHeader.InitializationErrorString().find("item"), std::string::npos);

    auto noId = HeaderOnly(q4pb::PersistenceManagerItem::PROJECT);
    noId.mutable_item()->clear_id();
    EXPECT_FALSE(noId.IsInitialized());

    auto incompleteItem = HeaderOnly(q4pb::PersistenceManagerItem::PROJECT);
    // Calling the mutable accessor is enough to make the optional project present, and a present
    // submessage must be complete. An absent one is not checked.
    incompleteItem.mutable_project();
    EXPECT_FALSE(incompleteItem.IsInitialized()) << "the project lacks its own required fields";
    auto incompleteGroup = HeaderOnly(q4pb::PersistenceManagerItem::FILE_INFO);
    // Elements of a repeated field are checked one by one, so a single blank group id makes the
    // whole payload incomplete.
    incompleteGroup.add_access_group_id_read();
    EXPECT_FALSE(incompleteGroup.IsInitialized()) << "an access group id lacks storage_type";
}

TEST(ItemPayload, JunkTravelsAsBytesWithNoMessageField)
{
    auto junk = HeaderOnly(q4pb::PersistenceManagerItem::JUNK);
    // The zero byte and the ff, which is not valid UTF-8, show that the content is carried by
    // length and is not treated as text.
    junk.set_junk(Bytes("00 ff 01"));
    q4pb::PersistenceManagerItemPayload parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, junk.SerializeAsString()));
    EXPECT_EQ(parsed.junk(), Bytes("00 ff 01"));
    EXPECT_EQ(parsed.item().type(), q4pb::PersistenceManagerItem::JUNK);
    const auto* descriptor = parsed.GetDescriptor();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const auto* field = descriptor->field(i);
        // Reflection's HasField may be called on singular fields but not on repeated ones, so the
        // repeated check has to come before it. Number 99 is the header, which is expected to be
        // set.
        if (field->message_type() != nullptr && !field->is_repeated() && field->number() != 99) {
            EXPECT_FALSE(parsed.GetReflection()->HasField(parsed, field)) << field->name();
        }
    }
}

// --- Item transfers ----------------------------------------------------------

TEST(ItemTransfer, RequestWithOnlyAUserReadsItsDefaults)
{
    q4pb::Msg_PersistenceManagerItemTransferRequest request;
    EXPECT_FALSE(request.IsInitialized());
    FillRequired(*request.mutable_user());
    EXPECT_TRUE(request.IsInitialized());
    // An unset optional field reads as its default while its has_ accessor stays false. A reader
    // can therefore tell a request that names NORMAL from one that says nothing about priority.
    EXPECT_EQ(request.priority(), q4pb::Msg_PersistenceManagerItemTransferRequest::NORMAL);
    EXPECT_EQ(request.cache_policy(), q4pb::Msg_PersistenceManagerItemTransferRequest::PULL_THRU);
    EXPECT_FALSE(request.has_priority());
    EXPECT_FALSE(request.has_cache_policy());
    EXPECT_EQ(request.num_items_needed(), 0);
    EXPECT_EQ(request.num_items_needed_for_project(), 0);
    EXPECT_FALSE(request.send_raw());
    EXPECT_FALSE(request.has_project_id());
    EXPECT_EQ(request.item_size(), 0);

    // The value 3 is not declared between HIGH_TAIL and NORMAL_CANCEL_PREVIOUS. The next test
    // relies on that gap.
    EXPECT_EQ(EnumValues(q4pb::Msg_PersistenceManagerItemTransferRequest_TransferPriority_descriptor()),
              (Names{"NORMAL=0", "HIGH_HEAD=1", "HIGH_TAIL=2", "NORMAL_CANCEL_PREVIOUS=4"}));
    EXPECT_EQ(EnumValues(q4pb::Msg_PersistenceManagerItemTransferRequest_CachePolicy_descriptor()),
              (Names{"PULL_THRU=0", "FAIL_FAST=1"}));
}

// In proto2 an enum number that the schema does not declare is not stored in its field. It goes to
// the unknown fields, the has_ accessor stays false and the getter returns the default, so such a
// priority looks just like a missing one unless the unknown fields are inspected.
TEST(ItemTransfer, UndeclaredPriorityAndPolicyAreWrittenBackAfterKnownFields)
{
    q4pb::Msg_PersistenceManagerItemTransferRequest request;
    // Reads as field 4 = 3, field 5 = 2, an empty field 1 and field 3 = 5. The two enum values
    // come first so that their move behind the known fields shows in the output.
    const std::string bytes = Bytes("20 03 28 02 0a 00 18 05");
    ASSERT_TRUE(ProtoParse::PartialFromArray(request, bytes.data(), bytes.size()));
    EXPECT_FALSE(request.has_priority());
    EXPECT_EQ(request.priority(), q4pb::Msg_PersistenceManagerItemTransferRequest::NORMAL);
    EXPECT_FALSE(request.has_cache_policy());
    EXPECT_EQ(request.cache_policy(), q4pb::Msg_PersistenceManagerItemTransferRequest::PULL_THRU);
    EXPECT_EQ(UnknownFields(request), (Names{"4:3", "5:2"}));
    EXPECT_EQ(Dump(SchemaTest::Partial(request)), "0a 00 18 05 20 03 28 02");

    // Clear also drops the unknown fields. Without it the old 20 03 and 28 02 would be written
    // again after the new priority.
    request.Clear();
    request.set_priority(q4pb::Msg_PersistenceManagerItemTransferRequest::NORMAL_CANCEL_PREVIOUS);
    EXPECT_EQ(Dump(SchemaTest::Partial(request)), "20 04");
}

// Completeness is checked step by step from the inside out: the reply, then a payload in it, then
// a failed item. The last gap is left open on purpose for the envelope check at the end.
TEST(ItemTransfer, ReplyNeedsSuccessAndCompleteItemPayloads)
{
    q4pb::Msg_PersistenceManagerItemTransferReply reply;
    FillRequired(*reply.mutable_user());
    EXPECT_FALSE(reply.IsInitialized()) << "success is required";
    reply.set_success(true);
    EXPECT_TRUE(reply.IsInitialized());
    EXPECT_EQ(reply.error_message(), "");
    EXPECT_FALSE(reply.final());
    EXPECT_FALSE(reply.has_project_id());
    EXPECT_EQ(reply.item_payload_size(), 0);
    EXPECT_EQ(reply.failed_item_size(), 0);

    // The pointer refers to the element inside the reply, so assigning through it below completes
    // the reply itself.
    q4pb::PersistenceManagerItemPayload* payload = reply.add_item_payload();
    EXPECT_FALSE(reply.IsInitialized()) << "the payload has no header";
    *payload = HeaderOnly(q4pb::PersistenceManagerItem::STASH);
    EXPECT_TRUE(reply.IsInitialized());
    reply.add_failed_item();
    EXPECT_FALSE(reply.IsInitialized()) << "a failed item lacks type and id";

    q4pb::Message envelope;
    envelope.set_type(q4pb::Message::MSG_PM_ITEM_TRANSFER_REPLY);
    // The envelope's id is filled so that it does not add a gap of its own to the one inside the
    // reply.
    FillRequired(*envelope.mutable_message_id());
    *envelope.mutable_msg_pm_item_transfer_reply() = reply;
    q4pb::Message parsed;
    // The partial writer lets the incomplete envelope through. The full parse then refuses it,
    // because the missing fields of a failed item count against each message that encloses it.
    EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::Partial(envelope)));
}

// The position in the list carries the priority, so the repeated field must come back as a, b, a,
// neither sorted nor stripped of the second a.
TEST(ItemTransfer, PriorityOrderKeepsOrderAndRepetitions)
{
    q4pb::Msg_PersistenceManagerItemTransferPriorityOrder order;
    FillRequired(*order.mutable_user());
    EXPECT_TRUE(order.IsInitialized());
    for (const char* id : {"a", "b", "a"}) {
        auto* guid = order.add_project_order();
        guid->set_storage_type(q4pb::Guid::BYTE_ARRAY);
        guid->set_byte_array(id);
    }
    q4pb::Msg_PersistenceManagerItemTransferPriorityOrder parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, order.SerializeAsString()));
    ASSERT_EQ(parsed.project_order_size(), 3);
    EXPECT_EQ(parsed.project_order(0).byte_array(), "a");
    EXPECT_EQ(parsed.project_order(1).byte_array(), "b");
    EXPECT_EQ(parsed.project_order(2).byte_array(), "a");
}

// --- Publishing --------------------------------------------------------------

TEST(Publish, RequestNeedsItsPayloadEvenWhenEmpty)
{
    // Reads the defaults before anything is filled, then adds and removes one part at a time. Each
    // expected failure is repaired before the next gap is opened, so a false result can be traced
    // to the step just above it.
    q4pb::Msg_PublishRequest request;
    EXPECT_EQ(request.segment(), 0);
    EXPECT_FALSE(request.cancel());
    FillRequired(request);
    ASSERT_TRUE(request.IsInitialized());
    // Every Guid filled with storage_type STRING (0), is_last false, and the
    // empty payload as its tag and a zero length.
    EXPECT_EQ(Dump(request.SerializeAsString()), "0a 02 08 00 12 02 08 00 20 00 52 02 08 00 5a 00");

    request.clear_payload();
    EXPECT_FALSE(request.IsInitialized());
    // Presence is what counts: an empty payload satisfies the requirement, while a cleared one
    // does not.
    request.mutable_payload();
    request.clear_is_last();
    EXPECT_FALSE(request.IsInitialized()) << "is_last is required";
    request.set_is_last(true);

    // Goes two levels down: the list inside the publish payload holds item payloads, and each must
    // have a complete header.
    q4pb::PersistenceManagerItemPayload* pending = request.mutable_payload()->add_payload();
    pending->mutable_item();
    EXPECT_FALSE(request.IsInitialized()) << "the item payload's header lacks type and id";
    *pending = HeaderOnly(q4pb::PersistenceManagerItem::PROJECT);
    EXPECT_TRUE(request.IsInitialized());
    request.mutable_payload()->add_diff();
    EXPECT_FALSE(request.IsInitialized()) << "a project diff lacks its required fields";
}

TEST(Publish, ResponseReadsSendNextTrueButNeedsItSet)
{
    q4pb::Msg_PublishResponse response;
    // The second round shows that Clear brings back the declared default of true and not a plain
    // false, and that it makes the response incomplete again.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(response.send_next());
        EXPECT_FALSE(response.success());
        EXPECT_EQ(response.next_segment(), 0);
        EXPECT_FALSE(response.IsInitialized());
        FillRequired(response);
        EXPECT_TRUE(response.IsInitialized());
        response.Clear();
    }
    // Both identifiers and success, but no field 4.
    q4pb::Msg_PublishResponse parsed;
    EXPECT_FALSE(ProtoParse::FromString(parsed, Bytes("0a 02 08 01 12 02 08 01 30 01")));
    // The added 20 00 is field 4 with value 0. It meets the requirement and also overrides the
    // default, so send_next reads false below. A sender can't rely on the default and leave the
    // field out.
    EXPECT_TRUE(ProtoParse::FromString(parsed, Bytes("0a 02 08 01 12 02 08 01 20 00 30 01")));
    EXPECT_FALSE(parsed.send_next());
}

// The getter gives UNKNOWN both when the field is absent and when the wire carries an undeclared
// number. Since UNKNOWN is 1, a zero on the wire is one of those undeclared numbers.
TEST(Publish, NotifyKindHasNoZero)
{
    q4pb::Msg_PublishNotify notify;
    EXPECT_EQ(notify.publish_type(), q4pb::Msg_PublishNotify::UNKNOWN);
    EXPECT_EQ(int(notify.publish_type()), 1);
    EXPECT_FALSE(notify.IsInitialized());
    EXPECT_EQ(EnumValues(q4pb::Msg_PublishNotify_PublishType_descriptor()),
              (Names{"UNKNOWN=1", "PROJECT=2", "PROJECT_GROUP=3"}));

    // The temporary string lives until the end of the full expression, so its data stays valid
    // during the parse. The length is written by hand and must match the number of bytes in the
    // literal.
    ASSERT_TRUE(ProtoParse::PartialFromArray(notify, Bytes("08 00").data(), 2));
    EXPECT_FALSE(notify.has_publish_type());
    EXPECT_EQ(notify.publish_type(), q4pb::Msg_PublishNotify::UNKNOWN);
    EXPECT_EQ(UnknownFields(notify), (Names{"1:0"}));
    EXPECT_FALSE(notify.IsInitialized());

    notify.Clear();
    notify.set_publish_type(q4pb::Msg_PublishNotify::PROJECT_GROUP);
    FillRequired(*notify.mutable_project_group_id());
    FillRequired(*notify.mutable_project_group_version_id());
    FillRequired(*notify.mutable_project_group_publish_id());
    EXPECT_TRUE(notify.IsInitialized());
}

TEST(Publish, SegmentsMetadataAndStreamNotifications)
{
    q4pb::PublishSegment segment;
    // Field 1 holds 5 and is not known to this message, field 2 is a guid with storage_type 1, and
    // field 3 is the segment, set to 0. The full parse succeeds because unknown fields do not
    // affect completeness, and field 1 is written back last although it arrived first.
    ASSERT_TRUE(ProtoParse::FromString(segment, Bytes("08 05 12 02 08 01 18 00")));
    EXPECT_TRUE(segment.has_segment()) << "a segment 0 that is set counts as present";
    EXPECT_EQ(UnknownFields(segment), (Names{"1:5"}));
    EXPECT_EQ(Dump(segment.SerializeAsString()), "12 02 08 01 18 00 08 05");
    segment.add_metadata()->set_type("t");
    EXPECT_FALSE(segment.IsInitialized()) << "metadata needs its data";

    q4pb::PublishMetadata metadata;
    // Empty strings that are set count as present and are written as a tag and a zero length,
    // which is enough for required fields.
    metadata.set_type("");
    metadata.set_data("");
    EXPECT_TRUE(metadata.IsInitialized());
    EXPECT_EQ(Dump(metadata.SerializeAsString()), "0a 00 12 00");

    auto notification = Complete<q4pb::NewStreamNotification>();
    notification.set_stream_name("");
    EXPECT_TRUE(notification.IsInitialized());
    notification.clear_stream_name();
    EXPECT_FALSE(notification.IsInitialized());

    q4pb::Msg_PublishProcessed processed = Complete<q4pb::Msg_PublishProcessed>();
    EXPECT_TRUE(processed.IsInitialized());
    processed.clear_publish_id();
    EXPECT_FALSE(processed.IsInitialized());
}

// --- Texture previews and updated images -------------------------------------

TEST(TexturePreview, SubtypeHasNoZeroAndIsRequired)
{
    q4pb::Msg_TexturePreviewImage preview;
    // Supplies the texture guid and no subtype. The getter still returns REQUEST, so a reader that
    // skips has_subtype would take this incomplete message for a request.
    ASSERT_TRUE(ProtoParse::PartialFromArray(preview, Bytes("12 02 08 01").data(), 4));
    EXPECT_EQ(preview.subtype(), q4pb::Msg_TexturePreviewImage::REQUEST);
    EXPECT_EQ(int(preview.subtype()), 1);
    EXPECT_EQ(preview.image_type(), q4pb::PNG);
    EXPECT_FALSE(preview.IsInitialized());
    // Swaps the gap: the subtype is now set and the guid, still present, has lost its required
    // field.
    preview.mutable_texture_guid()->clear_storage_type();
    preview.set_subtype(q4pb::Msg_TexturePreviewImage::REPLY);
    EXPECT_FALSE(preview.IsInitialized()) << "the texture guid lacks storage_type";

    // Parsing replaces the earlier content, so the REPLY and the guid set above are gone. Subtype
    // 3 and image type 5 are not declared, so both fields read as unset while their bytes are kept
    // and written back unchanged.
    ASSERT_TRUE(ProtoParse::PartialFromArray(preview, Bytes("08 03 20 05").data(), 4));
    EXPECT_FALSE(preview.has_subtype());
    EXPECT_FALSE(preview.has_image_type());
    EXPECT_FALSE(preview.IsInitialized());
    EXPECT_EQ(Dump(SchemaTest::Partial(preview)), "08 03 20 05");
}

TEST(ImageUpdated, FiveRequiredFieldsAndAnImageTypeThatMustBeSent)
{
    auto image = Complete<q4pb::Msg_ImageUpdated>();
    ASSERT_TRUE(image.IsInitialized());
    EXPECT_TRUE(image.has_image_type()) << "PNG set explicitly counts as present";
    EXPECT_EQ(image.image_type(), q4pb::PNG);

    q4pb::Msg_ImageUpdated parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, image.SerializeAsString()));
    for (const char* name : {"render_id", "image_type", "image_name", "estimated_shading_level", "raw_data"}) {
        // A fresh copy on each pass, so exactly one required field is missing at a time. The
        // optional local fields are filled to show that they do not make up for it.
        q4pb::Msg_ImageUpdated missing = image;
        missing.set_local_path("p");
        missing.set_local_file_name("n");
        missing.set_local_file_extension("e");
        // Clearing by name lets one loop cover fields of different types. The names must match the
        // schema, since FindFieldByName returns null for a name it does not know.
        missing.GetReflection()->ClearField(&missing, missing.GetDescriptor()->FindFieldByName(name));
        EXPECT_FALSE(missing.IsInitialized()) << name;
        EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::Partial(missing))) << name;
    }
    image.mutable_light_study_info();
    // Compares the two results instead of expecting a fixed one, so the check holds whether or not
    // the light study info has required fields of its own.
    EXPECT_EQ(image.IsInitialized(), image.light_study_info().IsInitialized());
    FillRequired(*image.mutable_light_study_info());
    EXPECT_TRUE(image.IsInitialized());
}

// --- Access messages ---------------------------------------------------------

TEST(Access, KindsWithoutZero)
{
    q4pb::Msg_Access access;
    EXPECT_EQ(access.access_type(), q4pb::Msg_Access::ACCESS_LIST_REQUEST);
    EXPECT_FALSE(access.IsInitialized());
    // The numbers of the three content fields equal the values of the access types listed below:
    // 101, 102 and 110. As with item payloads, the kind names the field that goes with it.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::Msg_Access::descriptor()),
              (Names{"1:access_type", "101:access_list_request", "102:access_list_response", "110:catalog_request"}));
    EXPECT_EQ(EnumValues(q4pb::Msg_Access_AccessType_descriptor()),
              (Names{"ACCESS_LIST_REQUEST=101", "ACCESS_LIST_RESPONSE=102", "CATALOG_REQUEST=110"}));

    // Hex 67 is 103, one past ACCESS_LIST_RESPONSE and not declared. It is kept as an unknown
    // value, and the required access type still counts as missing.
    ASSERT_TRUE(ProtoParse::PartialFromArray(access, Bytes("08 67").data(), 2));
    EXPECT_FALSE(access.has_access_type());
    EXPECT_EQ(UnknownFields(access), (Names{"1:103"}));
    EXPECT_FALSE(access.IsInitialized());

    q4pb::AccessListRequest request;
    EXPECT_EQ(request.list_type(), q4pb::AccessListRequest::FIRM);
    // Field 2 arrives as 0, yet list_type is unset afterwards and its getter falls back to FIRM.
    // The request stays incomplete even though a value was sent.
    ASSERT_TRUE(ProtoParse::PartialFromArray(request, Bytes("0a 02 08 01 10 00").data(), 6));
    EXPECT_FALSE(request.has_list_type());
    EXPECT_FALSE(request.IsInitialized());
}

TEST(Access, CatalogRequestsAndGroups)
{
    q4pb::CatalogRequest catalog;
    // With no required fields, a blank request is complete and serializes to zero bytes, so an
    // empty string is a valid catalog request.
    EXPECT_TRUE(catalog.IsInitialized());
    EXPECT_EQ(catalog.SerializeAsString(), "");
    EXPECT_EQ(catalog.asc_count(), 0);
    EXPECT_FALSE(catalog.override_scope());

    q4pb::AccessGroup group;
    EXPECT_EQ(group.access_group_type(), q4pb::EditAccessGroup::USER_CREATED);
    FillRequired(*group.mutable_id());
    EXPECT_FALSE(group.IsInitialized()) << "name is required";
    group.set_name("");
    EXPECT_TRUE(group.IsInitialized());
    // Carries a complete id, an empty name and 8 in field 5. The full parse accepts the undeclared
    // group type because that field is optional. In the Msg_Access case above, the same kind of
    // value leaves a required field missing.
    ASSERT_TRUE(ProtoParse::FromString(group, Bytes("0a 02 08 01 12 00 28 08")));
    EXPECT_FALSE(group.has_access_group_type());
    EXPECT_EQ(UnknownFields(group), (Names{"5:8"}));
}

// The response and the user are pointers into the access message, so clearing one field of the
// user shows up two levels higher. The message is checked as complete just before, which leaves
// firm_id as the sole cause.
TEST(Access, AnIncompleteUserMakesTheResponseAndItsHolderIncomplete)
{
    q4pb::Msg_Access access;
    access.set_access_type(q4pb::Msg_Access::ACCESS_LIST_RESPONSE);
    auto* response = access.mutable_access_list_response();
    FillRequired(*response->mutable_request_id());
    EXPECT_TRUE(access.IsInitialized());
    auto* user = response->add_user();
    FillRequired(*user);
    EXPECT_TRUE(access.IsInitialized());
    user->clear_firm_id();
    EXPECT_FALSE(response->IsInitialized());
    EXPECT_FALSE(access.IsInitialized());
}

}  // namespace
