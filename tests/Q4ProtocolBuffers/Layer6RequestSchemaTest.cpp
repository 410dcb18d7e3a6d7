// Render requests, subscriptions, access-scope commands and the scene-graph
// diffs message: file layout, declaration orders, defaults, completeness
// and the wire behaviour of undeclared enum values.

#include "SchemaTestSupport.h"

#include "AccessScopeCommand.pb.h"
#include "Message.pb.h"
#include "Msg_RenderRequest.pb.h"
#include "Msg_SceneGraphDiffs.pb.h"
#include "Msg_Subscribe.pb.h"
#include "ProjectDiff.pb.h"
#include "ProtoParse.h"
#include "SceneGraphDiffList.pb.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using TestHex::Bytes;
using TestHex::Dump;
using SchemaTest::Complete;
using SchemaTest::EnumValues;
using SchemaTest::ExplicitDefaults;
using SchemaTest::FillRequired;
using SchemaTest::kOptions;
using SchemaTest::Names;
using SchemaTest::UnknownCount;
using SchemaTest::UnknownFields;

// Each entry gives a proto file, then its imports, then its message names, with both lists in
// declaration order. The lists are written out by hand rather than read from a descriptor, so
// adding, moving or renaming an import or message in one of these schemas has to be matched here.
const std::vector<SchemaTest::FileLayout> kFiles = {
    {"Msg_RenderRequest.proto",
     {"Guid.proto", "RenderEnvironmentSettings.proto", "CameraSettings.proto", "Look.proto",
      "VisibilityState.proto", "LightStudyInfo.proto", "ProxyMapItem.proto", "TweakSet.proto",
      "ViewDependentStrokes.proto", "User.proto", "ProjectDiff.proto", "ProjectSGLinkSet.proto",
      "Project.proto", kOptions},
     {"Msg_RenderRequest", "PixelPickSelect", "SelectIdObjectGuidPair", "Msg_RenderRequestReply",
      "Msg_SelectObject", "Msg_ViewDependentStrokes", "Msg_ObjectCenterImageXY"}},
    {"Msg_Subscribe.proto",
     {"Guid.proto", "ProjectDiff.proto", "ProjectDiff_Tag.proto", "ProjectDiff_Document.proto",
      "ProjectDiff_RecordTable.proto", kOptions},
     {"Msg_Subscribe", "Subscription", "Delivery", "ProjectDiffSubscription", "ProjectDiffFilter",
      "TagFilter", "DocumentFilter", "RecordTableFilter", "ProjectDiffDelivery"}},
    {"AccessScopeCommand.proto",
     {"Guid.proto", "DateTime.proto", "Project.proto", "PersistenceManagerItem.proto", kOptions},
     {"ItemScope", "AccessScopeCommand", "Msg_SubmitAccessScopeCommand",
      "Msg_AccessScopeCommandCatalog", "EditAccessGroup", "SetAccess"}},
    {"Msg_SceneGraphDiffs.proto", {"SceneGraphDiffList.proto", kOptions}, {"Msg_SceneGraphDiffs"}},
};

// EnumValues yields one NAME=number string per value in declaration order. One comparison
// therefore catches a renamed value, a changed number and a moved line alike.
TEST(Layer6RequestFiles, AreRegisteredWithImportsAndMessagesInDeclaredOrder)
{
    for (const auto& layout : kFiles)
        SchemaTest::ExpectImportsAndMessages(layout);
    // Only the render-request file has top-level enums; every other enum is
    // nested in the message that uses it.
    const auto* render = SchemaTest::File("Msg_RenderRequest.proto");
    // An ASSERT rather than an EXPECT, because the lines below index enum_type(0) and enum_type(1)
    // and must not run if either is absent.
    ASSERT_EQ(render->enum_type_count(), 2);
    EXPECT_EQ(EnumValues(render->enum_type(0)), (Names{"PNG=0", "JPG=1", "TGA=2", "TIF=3", "BMP=4"}));
    EXPECT_EQ(render->enum_type(0)->full_name(), "q4pb.ImageType");
    EXPECT_EQ(EnumValues(render->enum_type(1)),
              (Names{"STILL=0", "LIGHT_STUDY_MULTIPLE_IMAGES=1", "LIGHT_STUDY_ANIMATION=2"}));
    EXPECT_EQ(render->enum_type(1)->full_name(), "q4pb.RenderType");
    for (const char* name : {"Msg_Subscribe.proto", "AccessScopeCommand.proto", "Msg_SceneGraphDiffs.proto"})
        EXPECT_EQ(SchemaTest::File(name)->enum_type_count(), 0) << name;
}

// DeclaredFields yields number:name strings in the order the schema lists them. A descriptor index
// such as field(i) follows this order, while serialized bytes follow the field numbers, so moving
// a field in a schema breaks this test without changing the wire format.
TEST(Layer6RequestFiles, DeclarationOrdersThatDifferFromNumberOrder)
{
    // The user field, number 99, sits ahead of 50 to 56, and the server fields 24 to 28 close the
    // message after 56. Sorting this list by number would make the comparison fail.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::Msg_RenderRequest::descriptor()),
              (Names{"1:protobufVersion", "2:render_id", "3:scene_graph_id", "4:scene_graph_version",
                     "5:scene_name", "6:image_name", "7:max_shading_level", "8:max_render_time",
                     "9:num_CPUs", "10:image_type", "11:image_width", "12:image_height",
                     "13:camera_settings", "14:environment", "15:look", "16:visibility_state",
                     "17:render_type", "18:light_study_info", "19:proxy_map_item", "20:session_id",
                     "21:schedule_progress", "22:schedule_id", "23:tweak_set", "30:proxy_set_id",
                     "99:user", "50:project_id", "51:project_version", "52:unsaved_project_diffs",
                     "53:unsaved_project_sg_link_set", "54:pixelpick_select", "55:project_structure",
                     "56:file_info_id", "24:server_mxs_dir", "25:server_image_output_dir",
                     "26:server_save_mxi", "27:server_mxi_output_dir", "28:tag_name_precedence"}));
    // The item_scope field has the low number 2 but is declared after set_access, number 200, with
    // 10 and 11 behind it.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::AccessScopeCommand::descriptor()),
              (Names{"1:asc_id", "3:target_db_type", "4:target_db_id", "5:timestamp",
                     "6:access_group_id_sync", "8:asc_type", "9:firm_id", "20:seq_num",
                     "22:num_asc_chunks", "30:session_id", "31:user_id", "100:edit_access_group",
                     "200:set_access", "2:item_scope", "10:project", "11:primary_item_scope"}));
    // Here 13 follows 9 directly, and 5, 6 and 10 come at the end after 12.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::EditAccessGroup::descriptor()),
              (Names{"1:access_group_id", "2:name", "3:sub_group_id", "4:user_id",
                     "7:remove_sub_group_id", "8:remove_user_id", "9:delete_access_group_id",
                     "13:empty_access_group_id", "11:access_group_type", "12:referent_id",
                     "5:default_project_group", "6:project_id", "10:default_firm_group"}));
    // ASC_Type declares 2 first, so an unset field reads EDIT_ACCESS_GROUP.
    EXPECT_EQ(EnumValues(q4pb::AccessScopeCommand_ASC_Type_descriptor()),
              (Names{"EDIT_ACCESS_GROUP=2", "SET_ACCESS=3", "CLEAR_ACCESS=4", "PUBLISH=0", "HIDE=1"}));
}

// Checks the numbering conventions that tie an enum value to the field carrying its payload. A new
// kind added with an unrelated field number would break the pattern these expectations record.
TEST(Layer6RequestFiles, FieldNumbersFollowTheKindsTheyCarry)
{
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::Msg_Subscribe::descriptor()),
              (Names{"1:subscription_action", "2:subscription_id", "101:subscription", "301:delivery"}));
    // The field number 101 equals the enum value SUBSCRIBE_PROJECT_DIFF=101 checked further down.
    // Delivery pairs its own 101 value and field in the same way.
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::Subscription::descriptor()),
              (Names{"1:subscription_type", "101:project_diff_subscription"}));
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::Delivery::descriptor()),
              (Names{"1:delivery_type", "101:project_diff_delivery"}));
    EXPECT_EQ(SchemaTest::DeclaredFields(q4pb::ProjectDiffFilter::descriptor()),
              (Names{"2:project_diff_type", "10:tag_filter", "40:document_filter", "130:record_table_filter"}));
    // Each filter field is numbered ten times the ProjectDiff type it filters. With fields 10, 40
    // and 130, the tag, document and record-table helpers must be 1, 4 and 13. Renumbering either
    // side alone breaks the equality.
    EXPECT_EQ(q4pb::ProjectDiffFilter::kTagFilterFieldNumber, 10 * q4pb::ProjectDiff::TAG_COMMAND_HELPER);
    EXPECT_EQ(q4pb::ProjectDiffFilter::kDocumentFilterFieldNumber, 10 * q4pb::ProjectDiff::DOCUMENT_COMMAND_HELPER);
    EXPECT_EQ(q4pb::ProjectDiffFilter::kRecordTableFilterFieldNumber,
              10 * q4pb::ProjectDiff::RECORD_TABLE_COMMAND_HELPER);
    // The actions start at 1, so there is no declared zero value. An unset action reads SUBSCRIBE,
    // the first value listed, and not a zero.
    EXPECT_EQ(EnumValues(q4pb::Msg_Subscribe_SubscriptionAction_descriptor()),
              (Names{"SUBSCRIBE=1", "UNSUBSCRIBE=2", "DELIVERY=3"}));
    EXPECT_EQ(EnumValues(q4pb::Subscription_SubscriptionType_descriptor()), (Names{"SUBSCRIBE_PROJECT_DIFF=101"}));
    EXPECT_EQ(EnumValues(q4pb::Delivery_DeliveryType_descriptor()), (Names{"DELIVERY_PROJECT_DIFF=101"}));
    EXPECT_EQ(EnumValues(q4pb::Msg_SceneGraphDiffs_Subtype_descriptor()), (Names{"REQUEST=0", "REPLY=1"}));
}

// Looks at whether a default is written in the schema, not at what the getter returns. The two can
// differ: image_type defaults to PNG, which an unset field would also read without a written
// default, because PNG is declared first. A getter test can't notice such a default being dropped,
// but this one can.
TEST(Layer6RequestFiles, ExplicitDefaultsAreDeclaredWhereWritten)
{
    // The fields are listed in declaration order, and an empty list states that the message must
    // have no written default at all.
    struct Case {
        const google::protobuf::Descriptor* message;
        Names fields;
    };
    // EditAccessGroup lists default_project_group although its default is false, the value a bool
    // reads anyway. Messages with empty lists are kept so that a default added to them later is
    // noticed.
    const std::vector<Case> cases = {
        {q4pb::Msg_RenderRequest::descriptor(),
         {"scene_name", "max_shading_level", "max_render_time", "num_CPUs", "image_type", "render_type"}},
        {q4pb::PixelPickSelect::descriptor(), {}},
        {q4pb::Msg_RenderRequestReply::descriptor(), {}},
        {q4pb::Msg_SelectObject::descriptor(), {}},
        {q4pb::Msg_Subscribe::descriptor(), {}},
        {q4pb::Subscription::descriptor(), {}},
        {q4pb::Delivery::descriptor(), {}},
        {q4pb::ProjectDiffFilter::descriptor(), {}},
        {q4pb::AccessScopeCommand::descriptor(), {"target_db_type", "asc_type", "seq_num", "num_asc_chunks"}},
        {q4pb::EditAccessGroup::descriptor(), {"access_group_type", "default_project_group"}},
        {q4pb::SetAccess::descriptor(), {}},
        {q4pb::Msg_AccessScopeCommandCatalog::descriptor(), {}},
        {q4pb::Msg_SceneGraphDiffs::descriptor(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExplicitDefaults(c.message), c.fields) << c.message->full_name();
}

// --- Render requests ---------------------------------------------------------

void ExpectRenderRequestDefaults(const q4pb::Msg_RenderRequest& request)
{
    // Run on a new message and again after Clear, so both states are held to the same values. The
    // schedule_progress and server_save_mxi fields have no written default and read the type's
    // zero value. The has_ checks at the end show that reading a default does not make a field
    // present.
    EXPECT_EQ(request.scene_name(), "unknown scene");
    EXPECT_EQ(request.max_shading_level(), 6);
    EXPECT_EQ(request.max_render_time(), 20);
    // The schema spells this field num_CPUs; the generated C++ accessor is all lower case, as is
    // set_protobufversion for protobufVersion.
    EXPECT_EQ(request.num_cpus(), 8);
    EXPECT_EQ(request.image_type(), q4pb::PNG);
    EXPECT_EQ(request.render_type(), q4pb::STILL);
    EXPECT_EQ(request.schedule_progress(), 0.0f);
    EXPECT_FALSE(request.server_save_mxi());
    EXPECT_FALSE(request.has_scene_name());
    EXPECT_FALSE(request.has_image_type());
}

TEST(RenderRequest, UnsetFieldsReadTheirDefaultsAndClearingRestoresThem)
{
    q4pb::Msg_RenderRequest request;
    ExpectRenderRequestDefaults(request);

    // Every value set here differs from the field's default, so a field that Clear failed to reset
    // would be caught by the second check.
    request.set_scene_name("lobby");
    request.set_max_shading_level(1);
    request.set_max_render_time(2);
    request.set_num_cpus(3);
    request.set_image_type(q4pb::BMP);
    request.set_render_type(q4pb::LIGHT_STUDY_ANIMATION);
    request.set_schedule_progress(0.5f);
    request.set_server_save_mxi(true);
    request.Clear();
    ExpectRenderRequestDefaults(request);
}

// Collects the required names from the descriptor and compares them as a set, which ignores
// declaration order. The same set then drives the removal loop, so the loop tests precisely the
// fields the schema marks required.
TEST(RenderRequest, IsCompleteWithItsTwelveRequiredFieldsAndTheirOwn)
{
    const auto* descriptor = q4pb::Msg_RenderRequest::descriptor();
    std::set<std::string> required;
    for (int i = 0; i < descriptor->field_count(); ++i) {
        if (descriptor->field(i)->is_required())
            required.insert(descriptor->field(i)->name());
    }
    EXPECT_EQ(required, (std::set<std::string>{"protobufVersion", "render_id", "scene_graph_id",
                                               "scene_graph_version", "image_name", "image_width",
                                               "image_height", "camera_settings", "environment", "look",
                                               "visibility_state", "user"}));

    // The complete message must first pass a round trip. Without that, the failures expected in
    // the loop could come from something other than the removed field.
    auto request = Complete<q4pb::Msg_RenderRequest>();
    ASSERT_TRUE(request.IsInitialized()) << request.InitializationErrorString();
    q4pb::Msg_RenderRequest parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, request.SerializeAsString()));

    // Each required field, removed alone, makes a stored blob unreadable.
    for (const auto& name : required) {
        // A new copy for each name, so that one field is missing at a time and removals don't add
        // up.
        q4pb::Msg_RenderRequest missing = request;
        // Reflection lets one loop clear scalars, strings and submessages by name, where the
        // generated clear_ methods would need a call per field.
        missing.GetReflection()->ClearField(&missing, descriptor->FindFieldByName(name));
        EXPECT_FALSE(missing.IsInitialized()) << name;
        EXPECT_NE(missing.InitializationErrorString().find(name), std::string::npos) << name;
        // The bytes come from Partial because SerializeAsString expects a complete message.
        // FromString then has to refuse them, which shows that the required-field check also
        // applies on reading.
        EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::Partial(missing))) << name;
    }
}

// The pixelpick_select field is not required, so a request without it is complete. Once it is
// present, its own required fields count, and so do those of its pairs and of each pair's Guid.
TEST(RenderRequest, PixelPickDataCountsTowardCompleteness)
{
    auto request = Complete<q4pb::Msg_RenderRequest>();

    // Calling the mutable accessor is enough to make the submessage present, even though its
    // result is not used.
    request.mutable_pixelpick_select();
    EXPECT_FALSE(request.IsInitialized()) << "png_image_select_ids is required";
    // An empty string still counts as set: completeness asks for presence, not for content.
    request.mutable_pixelpick_select()->set_png_image_select_ids("");
    EXPECT_TRUE(request.IsInitialized());

    auto* pair = request.mutable_pixelpick_select()->add_select_id_object_guid_pair();
    pair->set_select_id(4);
    EXPECT_FALSE(request.IsInitialized()) << "object_guid is required";
    FillRequired(*pair->mutable_object_guid());
    EXPECT_TRUE(request.IsInitialized());
    // Clears a field three levels below the request. The top-level IsInitialized has to descend
    // through the pick data and the pair to notice it.
    pair->mutable_object_guid()->clear_storage_type();
    EXPECT_FALSE(request.IsInitialized()) << "the pair's Guid lacks storage_type";
}

TEST(RenderRequest, UndeclaredImageAndRenderTypesStayAsUnknownFields)
{
    // image_type 7 and render_type 3, read before protobufVersion 1.
    q4pb::Msg_RenderRequest request;
    // The key is the field number shifted left by three plus the wire type: 10 * 8 = 80 is 50 hex,
    // and 17 * 8 = 136 is the two-byte varint 88 01. The length 7 is the number of bytes in the
    // hex string and must change with it. A partial parse is needed because most required fields
    // are absent.
    ASSERT_TRUE(ProtoParse::PartialFromArray(request, Bytes("50 07 88 01 03 08 01").data(), 7));
    EXPECT_FALSE(request.has_image_type());
    EXPECT_EQ(request.image_type(), q4pb::PNG);
    EXPECT_FALSE(request.has_render_type());
    EXPECT_EQ(request.render_type(), q4pb::STILL);
    EXPECT_EQ(UnknownFields(request), (Names{"10:7", "17:3"}));
    // Known fields first, then the unknown ones in the order they were read.
    EXPECT_EQ(Dump(SchemaTest::Partial(request)), "08 01 50 07 88 01 03");

    // Joining the digit to "50 0" gives a valid hex byte only for single-digit values, which
    // covers the five declared types, 0 to 4.
    for (int declared = 0; declared <= 4; ++declared) {
        const std::string bytes = Bytes("50 0" + std::to_string(declared));
        ASSERT_TRUE(ProtoParse::PartialFromArray(request, bytes.data(), bytes.size()));
        // For declared 0 the getter alone would prove nothing, since PNG is also the default. The
        // presence flag shows that the value was really read.
        EXPECT_TRUE(request.has_image_type()) << declared;
        EXPECT_EQ(request.image_type(), declared);
    }
}

// The setters run in the order 1, 28, 30, 50, 99, 27, which is neither number order nor
// declaration order. The expected bytes therefore can't come from the order of the calls.
TEST(RenderRequest, FieldsAreWrittenInNumberOrderNotDeclaredOrder)
{
    q4pb::Msg_RenderRequest request;
    request.set_protobufversion(1);
    request.add_tag_name_precedence("a");
    request.add_proxy_set_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    request.mutable_project_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    // Creates an empty user, which is still written as a key and a zero length, 9a 06 00. The key
    // is 99 * 8 + 2 = 794, or the varint bytes 9a 06.
    request.mutable_user();
    request.set_server_mxi_output_dir("x");
    EXPECT_EQ(Dump(SchemaTest::Partial(request)),
              "08 01"              // 1 protobufVersion
              " da 01 01 78"       // 27 server_mxi_output_dir
              " e2 01 01 61"       // 28 tag_name_precedence
              " f2 01 02 08 01"    // 30 proxy_set_id
              " 92 03 02 08 01"    // 50 project_id
              " 9a 06 00");        // 99 user
}

// For the reply, false is enough to satisfy a required bool, because presence is what counts. The
// two reference messages are then checked by one loop.
TEST(RenderRequest, RepliesAndReferencesNeedTheirOwnRequiredFields)
{
    q4pb::Msg_RenderRequestReply reply;
    FillRequired(*reply.mutable_render_id());
    reply.set_success(false);
    EXPECT_FALSE(reply.IsInitialized()) << "image_cacheable is required";
    reply.set_image_cacheable(false);
    EXPECT_TRUE(reply.IsInitialized());

    q4pb::Msg_SelectObject select;
    select.set_x(10);
    select.set_y(20);
    EXPECT_FALSE(select.IsInitialized()) << "render_id is required";
    FillRequired(*select.mutable_render_id());
    EXPECT_TRUE(select.IsInitialized());

    // Held through the Message base class because the two types share no generated interface.
    // Their fields are reached by name through descriptors and reflection.
    std::vector<std::unique_ptr<google::protobuf::Message>> references;
    references.emplace_back(new q4pb::Msg_ViewDependentStrokes);
    references.emplace_back(new q4pb::Msg_ObjectCenterImageXY);
    for (auto& reference : references) {
        const auto* descriptor = reference->GetDescriptor();
        EXPECT_TRUE(descriptor->FindFieldByName("render_id")->is_required()) << descriptor->name();
        EXPECT_TRUE(descriptor->FindFieldByName("object_id")->is_required()) << descriptor->name();
        FillRequired(*reference);
        EXPECT_TRUE(reference->IsInitialized()) << descriptor->name();
        // Removing object_id from a filled message shows that it matters by itself, with render_id
        // still in place.
        reference->GetReflection()->ClearField(reference.get(), descriptor->FindFieldByName("object_id"));
        EXPECT_FALSE(reference->IsInitialized()) << descriptor->name();
    }
}

// --- Subscriptions -----------------------------------------------------------

TEST(Subscribe, KindsReadTheirFirstDeclaredValueWhenUnset)
{
    // The first round checks new messages, then sets and clears them; the second round repeats the
    // same expectations on the cleared ones. Reading 101 for an unset kind means the getter can't
    // tell a missing kind from a real one, so code that cares has to ask the has_ method.
    q4pb::Msg_Subscribe subscribe;
    q4pb::Subscription subscription;
    q4pb::Delivery delivery;
    q4pb::ProjectDiffFilter filter;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "new" : "cleared");
        EXPECT_EQ(subscribe.subscription_action(), q4pb::Msg_Subscribe::SUBSCRIBE);
        EXPECT_EQ(subscription.subscription_type(), 101);
        EXPECT_EQ(delivery.delivery_type(), 101);
        EXPECT_EQ(filter.project_diff_type(), q4pb::ProjectDiff::TAG_COMMAND_HELPER);
        EXPECT_FALSE(subscribe.has_subscription_action());
        EXPECT_FALSE(filter.has_project_diff_type());

        subscribe.set_subscription_action(q4pb::Msg_Subscribe::DELIVERY);
        subscription.set_subscription_type(q4pb::Subscription::SUBSCRIBE_PROJECT_DIFF);
        delivery.set_delivery_type(q4pb::Delivery::DELIVERY_PROJECT_DIFF);
        filter.set_project_diff_type(q4pb::ProjectDiff::RECORD_TABLE_COMMAND_HELPER);
        subscribe.Clear();
        subscription.Clear();
        delivery.Clear();
        filter.Clear();
    }
}

// An undeclared value goes to the unknown fields and leaves the enum field unset. As the kind is
// required, a reader that does not know a new kind refuses the whole message instead of treating
// it as the default 101.
TEST(Subscribe, AnUndeclaredKindLeavesTheRequiredFieldUnset)
{
    q4pb::Subscription subscription;
    ASSERT_TRUE(ProtoParse::PartialFromArray(subscription, Bytes("08 05").data(), 2));
    EXPECT_FALSE(subscription.has_subscription_type());
    EXPECT_EQ(subscription.subscription_type(), 101);
    EXPECT_EQ(UnknownFields(subscription), (Names{"1:5"}));
    EXPECT_FALSE(subscription.IsInitialized());
    // The same two bytes that pass a partial parse fail here, where required fields are enforced.
    // In the accepted case below, 65 hex is 101, the one declared kind.
    EXPECT_FALSE(ProtoParse::FromString(subscription, Bytes("08 05")));
    EXPECT_TRUE(ProtoParse::FromString(subscription, Bytes("08 65")));

    q4pb::Delivery delivery;
    // Zero gets no special treatment: it is not a declared delivery type, so it ends up among the
    // unknown fields like any other undeclared number.
    ASSERT_TRUE(ProtoParse::PartialFromArray(delivery, Bytes("08 00").data(), 2));
    EXPECT_FALSE(delivery.has_delivery_type());
    EXPECT_EQ(UnknownFields(delivery), (Names{"1:0"}));
    EXPECT_FALSE(delivery.IsInitialized());
}

// Tries every value that fits in one varint byte. From 128 on a second byte would be needed, and
// the two-byte input built here would no longer be valid.
TEST(Subscribe, FilterKindAcceptsExactlyTheDeclaredCommandHelpers)
{
    std::set<int> accepted;
    for (int v = 1; v <= 15; ++v)
        accepted.insert(v);
    accepted.insert(100);
    for (int value = 0; value <= 127; ++value) {
        // The byte 10 hex is the key of field 2 as a varint, 2 * 8 + 0 = 16.
        const std::string bytes{'\x10', static_cast<char>(value)};
        q4pb::ProjectDiffFilter filter;
        ASSERT_TRUE(ProtoParse::PartialFromArray(filter, bytes.data(), bytes.size()));
        const bool declared = accepted.count(value) > 0;
        EXPECT_EQ(filter.has_project_diff_type(), declared) << value;
        // Completeness follows presence because project_diff_type is the only field this filter
        // needs. Value 16, for example, leaves it unset and the filter incomplete, while 15 and
        // 100 complete it.
        EXPECT_EQ(filter.IsInitialized(), declared) << value;
        const Names unknown = declared ? Names{} : Names{"2:" + std::to_string(value)};
        EXPECT_EQ(UnknownFields(filter), unknown) << value;
    }
}

// Values 0 to 40 read as one unpacked element of each filter's type list.
struct TypeListCase {
    // The name is used only in failure traces. The parse function hides the filter's type, so
    // filters with unrelated enum types can share one table and one loop.
    const char* name;
    std::set<int> declared;
    std::function<int(const std::string&, int*)> parse;  // returns list size; sets unknown count
};

// Binds the filter type into a plain function. Each call parses into a new Filter, so no list
// element or unknown field carries over from the value before. The full FromString works here
// because an empty filter already has everything it needs.
template <typename Filter>
std::function<int(const std::string&, int*)> ParseInto()
{
    return [](const std::string& bytes, int* unknown) {
        Filter filter;
        EXPECT_TRUE(ProtoParse::FromString(filter, bytes));
        *unknown = UnknownCount(filter);
        return filter.type_size();
    };
}

// Both ends of a span are included, so {2, 3} gives 2 and 3, and a single value is written as {33,
// 33}. A span whose first number is larger adds nothing, and overlapping spans merge in the set.
std::set<int> Range(std::initializer_list<std::pair<int, int>> spans)
{
    std::set<int> values;
    for (const auto& span : spans) {
        for (int v = span.first; v <= span.second; ++v)
            values.insert(v);
    }
    return values;
}

// Feeds each value once as an unpacked and once as a packed element. Going up to 40 covers the
// gaps between spans and the numbers past the last one: for TagFilter, 4 lies in a gap and 14 is
// beyond the end.
TEST(Subscribe, TypeListsTakeOnlyTheDeclaredDiffTypes)
{
    const std::vector<TypeListCase> cases = {
        {"TagFilter", Range({{2, 3}, {5, 13}}), ParseInto<q4pb::TagFilter>()},
        {"DocumentFilter", Range({{2, 14}}), ParseInto<q4pb::DocumentFilter>()},
        {"RecordTableFilter", Range({{1, 8}, {10, 12}, {20, 22}, {33, 33}}), ParseInto<q4pb::RecordTableFilter>()},
    };
    for (const auto& c : cases) {
        for (int value = 0; value <= 40; ++value) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(value));
            const bool declared = c.declared.count(value) > 0;
            // Starts at -1, a count no parse can report, so the check fails if the function did
            // not store its result.
            int unknown = -1;
            EXPECT_EQ(c.parse(std::string{'\x08', static_cast<char>(value)}, &unknown), declared ? 1 : 0);
            EXPECT_EQ(unknown, declared ? 0 : 1) << "an unpacked undeclared element is kept as unknown";
            // The packed form: one length-delimited field 1 of one element.
            // This runtime keeps an undeclared element among the unknown
            // fields in this form too; it never enters the list.
            EXPECT_EQ(c.parse(std::string{'\x0a', '\x01', static_cast<char>(value)}, &unknown), declared ? 1 : 0);
            EXPECT_EQ(unknown, declared ? 0 : 1);
        }
    }
}

// The list is not declared packed, so every element is written with its own key byte 08. Readers
// accept both forms, which means packed input changes shape when it is written again.
TEST(Subscribe, TypeListsAreWrittenOneKeyPerElement)
{
    q4pb::TagFilter tags;
    tags.add_type(q4pb::ProjectDiff_Tag_TagDiffType(2));
    tags.add_type(q4pb::ProjectDiff_Tag_TagDiffType(3));
    EXPECT_EQ(Dump(tags.SerializeAsString()), "08 02 08 03");

    // A packed list of 2, 4, 13 reads back as the declared 2 and 13 and is
    // written unpacked; the undeclared 4 follows as an unknown field.
    ASSERT_TRUE(ProtoParse::FromString(tags, Bytes("0a 03 02 04 0d")));
    // The count is 2 and not 4, which also shows that FromString replaces the elements 2 and 3
    // added above instead of appending to them. The size is asserted because the next lines index
    // the list.
    ASSERT_EQ(tags.type_size(), 2);
    EXPECT_EQ(tags.type(0), 2);
    EXPECT_EQ(tags.type(1), 13);
    EXPECT_EQ(Dump(tags.SerializeAsString()), "08 02 08 0d 08 04");
}

// Builds one message from the top down. At each level an optional part is first added empty, which
// makes the whole incomplete, and then filled. Pointers into subscribe are kept so that deeper
// parts can be changed while the outer message is checked.
TEST(Subscribe, CompletenessDescendsThroughEveryLevel)
{
    q4pb::Msg_Subscribe subscribe;
    EXPECT_FALSE(subscribe.IsInitialized());
    subscribe.set_subscription_action(q4pb::Msg_Subscribe::UNSUBSCRIBE);
    FillRequired(*subscribe.mutable_subscription_id());
    // The action sets no condition on the rest: each of the three is complete with just an id,
    // even SUBSCRIBE without a subscription and DELIVERY without a delivery. Code that needs the
    // payload has to check for it.
    for (auto action : {q4pb::Msg_Subscribe::SUBSCRIBE, q4pb::Msg_Subscribe::UNSUBSCRIBE,
                        q4pb::Msg_Subscribe::DELIVERY}) {
        subscribe.set_subscription_action(action);
        EXPECT_TRUE(subscribe.IsInitialized()) << action;
    }

    auto* subscription = subscribe.add_subscription();
    EXPECT_FALSE(subscribe.IsInitialized()) << "subscription_type is required";
    subscription->set_subscription_type(q4pb::Subscription::SUBSCRIBE_PROJECT_DIFF);
    EXPECT_TRUE(subscribe.IsInitialized()) << "project_diff_subscription is optional";
    auto* diffSubscription = subscription->mutable_project_diff_subscription();
    EXPECT_FALSE(subscribe.IsInitialized());
    FillRequired(*diffSubscription);
    EXPECT_TRUE(subscribe.IsInitialized());

    auto* filter = diffSubscription->mutable_project_diff_filter();
    filter->mutable_tag_filter()->add_type(q4pb::ProjectDiff_Tag_TagDiffType(5));
    filter->mutable_document_filter();
    EXPECT_TRUE(subscribe.IsInitialized()) << "tag and document filters never make it incomplete";

    // Adds a Guid with no storage_type at the deepest level. The checks below walk outwards from
    // the filter to the envelope, and each holder must report the same gap.
    auto* tableId = filter->mutable_record_table_filter()->add_table_id();
    q4pb::Message envelope;
    envelope.set_type(q4pb::Message::MSG_SUBSCRIBE);
    FillRequired(*envelope.mutable_message_id());
    *envelope.mutable_msg_subscribe() = subscribe;
    EXPECT_FALSE(filter->IsInitialized()) << "the table_id lacks storage_type";
    EXPECT_FALSE(diffSubscription->IsInitialized());
    EXPECT_FALSE(subscription->IsInitialized());
    EXPECT_FALSE(subscribe.IsInitialized());
    EXPECT_FALSE(envelope.IsInitialized());
    // The envelope holds its own copy of subscribe, so setting the field through tableId does not
    // reach it. The assignment below has to be repeated before the envelope is checked again.
    tableId->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    *envelope.mutable_msg_subscribe() = subscribe;
    EXPECT_TRUE(envelope.IsInitialized()) << envelope.InitializationErrorString();

    auto* delivery = subscribe.add_delivery();
    delivery->set_delivery_type(q4pb::Delivery::DELIVERY_PROJECT_DIFF);
    delivery->mutable_project_diff_delivery();
    EXPECT_FALSE(subscribe.IsInitialized()) << "a delivery needs its project and diff";
    // Fills the delivery together with the project_diff_delivery already present inside it, so
    // that the nested project and diff no longer hold the message back.
    FillRequired(*delivery);
    EXPECT_TRUE(subscribe.IsInitialized()) << subscribe.InitializationErrorString();
}

// --- Access-scope commands ---------------------------------------------------

void ExpectCommandDefaults(const q4pb::AccessScopeCommand& command)
{
    // The values -1 for seq_num and num_asc_chunks are written defaults, so an unset number can be
    // told from chunk 0 by value as well as by has_seq_num.
    EXPECT_EQ(command.asc_type(), q4pb::AccessScopeCommand::EDIT_ACCESS_GROUP);
    EXPECT_EQ(command.target_db_type(), q4pb::AccessScopeCommand::PROJECT);
    EXPECT_EQ(command.seq_num(), -1);
    EXPECT_EQ(command.num_asc_chunks(), -1);
    EXPECT_FALSE(command.has_asc_type());
    EXPECT_FALSE(command.has_seq_num());
}

TEST(AccessScopeCommand, UnsetKindReadsEditAccessGroupNotPublish)
{
    q4pb::AccessScopeCommand command;
    ExpectCommandDefaults(command);
    EXPECT_TRUE(command.IsInitialized());
    // Nothing is written for unset fields, defaults included. A reader gets an empty command and
    // sees EDIT_ACCESS_GROUP only through its own schema.
    EXPECT_EQ(command.SerializeAsString(), "");

    command.set_asc_type(q4pb::AccessScopeCommand::PUBLISH);
    command.set_target_db_type(q4pb::AccessScopeCommand::FIRM);
    command.set_seq_num(3);
    command.set_num_asc_chunks(4);
    command.Clear();
    ExpectCommandDefaults(command);

    // Set explicitly, the defaults are written: PUBLISH as 0, -1 as ten bytes.
    command.set_asc_type(q4pb::AccessScopeCommand::PUBLISH);
    command.set_seq_num(-1);
    // The 40 is the key of field 8, and a0 01 is the key of field 20, 20 * 8 = 160. A negative
    // int32 is sign-extended to 64 bits before encoding, which takes ten varint bytes.
    EXPECT_EQ(Dump(command.SerializeAsString()), "40 00 a0 01 ff ff ff ff ff ff ff ff ff 01");
}

// The command has no required field of its own, so unlike a subscription with an unknown kind it
// parses in full. The unset kind then reads EDIT_ACCESS_GROUP, and only has_asc_type and the
// unknown fields reveal that another kind, 5, was sent.
TEST(AccessScopeCommand, UndeclaredKindIsKeptAndWrittenBack)
{
    q4pb::AccessScopeCommand command;
    ASSERT_TRUE(ProtoParse::FromString(command, Bytes("40 05 18 02")));
    EXPECT_FALSE(command.has_asc_type());
    EXPECT_EQ(command.asc_type(), q4pb::AccessScopeCommand::EDIT_ACCESS_GROUP);
    EXPECT_FALSE(command.has_target_db_type());
    EXPECT_EQ(command.target_db_type(), q4pb::AccessScopeCommand::PROJECT);
    EXPECT_EQ(UnknownFields(command), (Names{"8:5", "3:2"}));
    // With no known field set, the output is just the unknown fields in the order they were read,
    // 8 before 3, so the bytes match the input.
    EXPECT_EQ(Dump(command.SerializeAsString()), "40 05 18 02");

    ASSERT_TRUE(ProtoParse::FromString(command, Bytes("40 00")));
    EXPECT_TRUE(command.has_asc_type());
    EXPECT_EQ(command.asc_type(), q4pb::AccessScopeCommand::PUBLISH);
}

// Follows one missing version through set_access, the command and the submit message. Each
// assignment copies, so the three hold separate data.
TEST(AccessScopeCommand, AnIncompleteSetAccessMakesEveryHolderIncomplete)
{
    q4pb::SetAccess access;
    FillRequired(*access.mutable_id());
    EXPECT_FALSE(access.IsInitialized()) << "version is required";

    q4pb::AccessScopeCommand command;
    command.set_asc_type(q4pb::AccessScopeCommand::SET_ACCESS);
    *command.add_set_access() = access;
    EXPECT_FALSE(command.IsInitialized());

    q4pb::Msg_SubmitAccessScopeCommand submit;
    EXPECT_TRUE(submit.IsInitialized());
    EXPECT_EQ(submit.SerializeAsString(), "");
    *submit.add_access_scope_command() = command;
    EXPECT_FALSE(submit.IsInitialized());
    q4pb::Msg_SubmitAccessScopeCommand parsed;
    EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::Partial(submit)));

    // The gap is filled in the copy inside submit. Filling the local access or command instead
    // would leave submit incomplete.
    FillRequired(*submit.mutable_access_scope_command(0)->mutable_set_access(0));
    EXPECT_TRUE(submit.IsInitialized());
    EXPECT_TRUE(ProtoParse::FromString(parsed, submit.SerializeAsString()));
}

TEST(AccessScopeCommand, ItemScopesAndProjectCountTowardCompleteness)
{
    q4pb::AccessScopeCommand command;
    command.add_item_scope()->add_item();
    EXPECT_FALSE(command.IsInitialized()) << "the item header lacks type and id";
    // Filling the command also completes the item already inside the optional item_scope, not just
    // fields at the top level.
    FillRequired(command);
    EXPECT_TRUE(command.IsInitialized());

    command.mutable_primary_item_scope()->add_access_group_id_write();
    EXPECT_FALSE(command.IsInitialized());
    command.mutable_primary_item_scope()->mutable_access_group_id_write(0)->set_storage_type(
        q4pb::Guid::BYTE_ARRAY);
    EXPECT_TRUE(command.IsInitialized());

    // An empty project is enough to make the command incomplete, and clearing it is enough to undo
    // that. The accessor must not be used merely to look at the project.
    command.mutable_project();
    EXPECT_FALSE(command.IsInitialized()) << "the project lacks id and version";
    command.clear_project();
    command.mutable_timestamp();
    EXPECT_TRUE(command.IsInitialized()) << "a DateTime has no required field";
}

// An unset flag and a false one are different here: only the second completes the catalog, and it
// is written out as field 2 with value 0.
TEST(AccessScopeCommand, CatalogNeedsItsFlagEvenWhenEmpty)
{
    q4pb::Msg_AccessScopeCommandCatalog catalog;
    EXPECT_FALSE(catalog.IsInitialized());
    catalog.set_is_full_catalog(false);
    EXPECT_TRUE(catalog.IsInitialized());
    EXPECT_EQ(Dump(catalog.SerializeAsString()), "10 00");
}

TEST(AccessScopeCommand, EditAccessGroupDefaults)
{
    q4pb::EditAccessGroup edit;
    EXPECT_EQ(edit.access_group_type(), q4pb::EditAccessGroup::USER_CREATED);
    EXPECT_EQ(edit.name(), "");
    EXPECT_FALSE(edit.default_project_group());
    EXPECT_TRUE(edit.IsInitialized());
    EXPECT_EQ(EnumValues(q4pb::EditAccessGroup_AccessGroupType_descriptor()),
              (Names{"USER_CREATED=0", "FIRM=1", "PROJECT=2", "SCENE_GRAPH=3", "USER=4", "PROJECT_ITEM=5",
                     "TEAM_SET=6", "TEAM=7"}));

    // The key 58 hex is field 11, 11 * 8 = 88, and the value 8 is one past TEAM=7, the last
    // declared type.
    ASSERT_TRUE(ProtoParse::FromString(edit, Bytes("58 08")));
    EXPECT_FALSE(edit.has_access_group_type());
    EXPECT_EQ(UnknownFields(edit), (Names{"11:8"}));
}

// --- Scene-graph diffs message -----------------------------------------------

TEST(SceneGraphDiffs, SubtypeIsRequiredAndReadsRequestWhenUnset)
{
    q4pb::Msg_SceneGraphDiffs diffs;
    EXPECT_EQ(diffs.subtype(), q4pb::Msg_SceneGraphDiffs::REQUEST);
    EXPECT_FALSE(diffs.IsInitialized());
    for (auto subtype : {q4pb::Msg_SceneGraphDiffs::REQUEST, q4pb::Msg_SceneGraphDiffs::REPLY}) {
        diffs.set_subtype(subtype);
        EXPECT_TRUE(diffs.IsInitialized()) << subtype;
    }
    // The loop ends on REPLY, so the value written is 1.
    EXPECT_EQ(Dump(diffs.SerializeAsString()), "08 01");

    // The message still holds REPLY when this parse starts. That has_subtype is false afterwards
    // shows that the parse clears the target first, so an undeclared value does not leave the
    // previous subtype standing.
    ASSERT_TRUE(ProtoParse::PartialFromArray(diffs, Bytes("08 02").data(), 2));
    EXPECT_FALSE(diffs.has_subtype());
    EXPECT_EQ(UnknownFields(diffs), (Names{"1:2"}));
    EXPECT_FALSE(diffs.IsInitialized());
}

// The list is optional, but once present its required fields count for the message and for the
// envelope around it. The envelope is then filled and sent through a round trip.
TEST(SceneGraphDiffs, AnIncompleteListMakesTheMessageAndEnvelopeIncomplete)
{
    q4pb::Msg_SceneGraphDiffs diffs;
    diffs.set_subtype(q4pb::Msg_SceneGraphDiffs::REPLY);
    diffs.mutable_scene_graph_diffs();
    EXPECT_FALSE(diffs.IsInitialized()) << "an empty list lacks its own required fields";

    q4pb::Message envelope;
    envelope.set_type(q4pb::Message::MSG_SCENE_GRAPH_DIFFS);
    FillRequired(*envelope.mutable_message_id());
    *envelope.mutable_msg_scene_graph_diffs() = diffs;
    EXPECT_FALSE(envelope.IsInitialized());
    q4pb::Message parsed;
    EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::Partial(envelope)));

    // Fills the copy held by the envelope, including the list already present in it. The local
    // diffs stays incomplete until it is overwritten from parsed below.
    FillRequired(*envelope.mutable_msg_scene_graph_diffs());
    EXPECT_TRUE(envelope.IsInitialized()) << envelope.InitializationErrorString();
    ASSERT_TRUE(ProtoParse::FromString(parsed, envelope.SerializeAsString()));
    EXPECT_TRUE(parsed.msg_scene_graph_diffs().has_scene_graph_diffs());

    diffs = parsed.msg_scene_graph_diffs();
    // Clear has to drop the nested list as well as the subtype. The copy came from a filled
    // message, so both were present beforehand.
    diffs.Clear();
    EXPECT_EQ(diffs.subtype(), q4pb::Msg_SceneGraphDiffs::REQUEST);
    EXPECT_FALSE(diffs.has_scene_graph_diffs());
}

}  // namespace
