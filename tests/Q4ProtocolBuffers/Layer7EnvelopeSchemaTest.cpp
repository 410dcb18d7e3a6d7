// The message envelope and its file: registration of the whole schema, the
// kind-to-payload numbering, the byte-exact encodings of bundles, payload
// keys and acknowledgements, and the envelope's completeness rules.

#include "SchemaTestSupport.h"

#include "Message.pb.h"
#include "ProtoParse.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using TestHex::Bytes;
using TestHex::Dump;
using SchemaTest::EnumValues;
using SchemaTest::ExplicitDefaults;
using SchemaTest::FillRequired;
using SchemaTest::kOptions;
using SchemaTest::MessageNames;
using SchemaTest::Names;
using SchemaTest::UnknownCount;
using SchemaTest::UnknownFields;

// An envelope of the given kind with a complete identity and no payload.
q4pb::Message Envelope(q4pb::Message::MessageType type)
{
    // The two header fields set here are the ones a complete envelope needs, so the result parses
    // and serializes as it stands. They encode as 08, the kind, then 12 02 08 01, which is the
    // prefix of the byte strings expected further down.
    q4pb::Message envelope;
    envelope.set_type(type);
    // The identity needs its storage_type; an envelope with a bare message_id would still count as
    // incomplete. BYTE_ARRAY is written as 08 01 inside the two-byte identity.
    envelope.mutable_message_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    return envelope;
}

// A schema file that is on disk but not linked into the test binary shows up here by name. Adding
// or removing a schema file means changing the expected count as well.
TEST(SchemaRegistry, All127SchemaFilesAreInTheGeneratedPool)
{
    const auto files = SchemaTest::SchemaFilesOnDisk();
    EXPECT_EQ(files.size(), 127u);
    // The check does not stop at the first failure, so one run reports each unregistered file. The
    // name is streamed because a null pointer alone would not say which file is absent.
    for (const auto& name : files)
        EXPECT_NE(SchemaTest::File(name), nullptr) << name;
    // The options file is looked up by its own name, so its registration is tested whatever the
    // directory listing returns.
    EXPECT_NE(SchemaTest::File(kOptions), nullptr);
}

// The import list and the message list are compared element by element, so a reordering fails just
// like an addition or a removal.
TEST(EnvelopeFile, ImportsEveryPayloadFileInDeclaredOrder)
{
    EXPECT_EQ(SchemaTest::Imports("Message.proto"),
              (Names{"Guid.proto", "DateTime.proto", "Msg_Login.proto", "Msg_Logout.proto",
                     "Msg_MaterialInfo.proto", "Msg_MaterialCatalog.proto", "Msg_Info.proto",
                     "Msg_CollaborationStatus.proto", "Msg_ImageCatalog.proto", "Msg_ImageUpdated.proto",
                     "RenderStatus.proto", "Msg_TexturePreviewImage.proto", "Msg_SceneGraph.proto",
                     "Msg_SceneGraphDiffs.proto", "Msg_RevitPlugin.proto", "Msg_RenderRequest.proto",
                     "Msg_ProxyObjectCatalog.proto", "Msg_PersistenceManagerItemCatalog.proto",
                     "Msg_PersistenceManagerItemTransfer.proto", "Msg_EditUserAccount.proto",
                     "Msg_SensorData.proto", "Msg_SensorDataRequest.proto", "Msg_PollingGroup.proto",
                     "AccessScopeCommand.proto", "Msg_TrackScan.proto", "Msg_RecordQuery.proto",
                     "Msg_Publish.proto", "Msg_GetProject.proto", "Msg_Archive.proto", "Msg_GetTagInfo.proto",
                     "Msg_Transfer.proto", "Msg_Access.proto", "Msg_Label.proto", "Msg_Snitch.proto",
                     "Msg_Subscribe.proto", "Msg_Project.proto", "Msg_Geometry.proto", "Msg_Workflow.proto",
                     "PDFAnnotation.proto", "ProjectHeadCommand.proto", kOptions}));

    const auto* file = SchemaTest::File("Message.proto");
    // This has to stop the test, because the pointer is dereferenced below.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(MessageNames(file),
              (Names{"Message", "MessageBundle", "Msg_Heartbeat", "Msg_Ack", "Msg_ConnectionStatus",
                     "Msg_ChangeSubscription", "Msg_Diagnostic", "TimeRequest", "TimeResponse",
                     "ProgressiveStatusReply", "DocSyncRequest", "EntityRefreshRequest",
                     "FirmDataRefreshRequest", "ReloadBindingsRequest", "TenantRefreshRequest",
                     "GitDumpRequest", "GitDumpResponse", "GetDocumentLoginDataRequest",
                     "GetDocumentLoginDataResponse", "SetDocumentLoginDataRequest",
                     "SetDocumentLoginDataResponse", "TestDocumentLoginDataRequest",
                     "TestDocumentLoginDataResponse", "GetDocumentConfigurationTableDataRequest",
                     "GetDocumentConfigurationTableDataResponse"}));
    // The file declares no enum at its top level. MessageType and the status values are nested
    // inside Message, so they do not count here.
    EXPECT_EQ(file->enum_type_count(), 0);
    // The nested type is absent from the list of names above, so it is checked separately. The
    // generated C++ class joins the names with an underscore, while the descriptor's full name
    // uses dots.
    EXPECT_EQ(q4pb::GetDocumentConfigurationTableDataResponse_ConfigurationTableData::descriptor()->full_name(),
              "q4pb.GetDocumentConfigurationTableDataResponse.ConfigurationTableData");
}

TEST(Layer7Files, AreRegisteredWithImportsAndMessagesInDeclaredOrder)
{
    // Each row gives a file name, its imports and its messages, in that order. A schema change in
    // one of these files has to be mirrored in its row.
    const std::vector<SchemaTest::FileLayout> files = {
        {"Msg_PersistenceManagerItemTransfer.proto",
         {"Guid.proto", "User.proto", "PersistenceManagerItem.proto", "PersistenceManagerItemPayload.proto",
          kOptions},
         {"Msg_PersistenceManagerItemTransferRequest", "Msg_PersistenceManagerItemTransferReply",
          "Msg_PersistenceManagerItemTransferPriorityOrder"}},
        {"Msg_Publish.proto",
         {"Guid.proto", "PersistenceManagerItem.proto", "PersistenceManagerItemPayload.proto",
          "ProjectDiff.proto", kOptions},
         {"Msg_PublishRequest", "PublishPayload", "Msg_PublishResponse", "Msg_PublishNotify",
          "Msg_PublishProcessed", "PublishSegment", "PublishMetadata", "NewStreamNotification"}},
        {"Msg_TexturePreviewImage.proto", {"Guid.proto", "Msg_RenderRequest.proto", kOptions},
         {"Msg_TexturePreviewImage"}},
        {"Msg_ImageUpdated.proto", {"Guid.proto", "LightStudyInfo.proto", "Msg_RenderRequest.proto", kOptions},
         {"Msg_ImageUpdated"}},
        {"Msg_Access.proto", {"Guid.proto", "User.proto", "AccessScopeCommand.proto", kOptions},
         {"Msg_Access", "AccessListRequest", "AccessListResponse", "AccessGroup", "CatalogRequest"}},
        {"PersistenceManagerItemPayload.proto",
         {"PersistenceManagerItem.proto", "SceneGraph.proto", "SceneGraphDiffList.proto", "Look.proto",
          "LookLibrary.proto", "Msg_MaterialInfo.proto", "Msg_ProxyObjectCatalog.proto", "ProxyMapItem.proto",
          "Msg_RenderRequest.proto", "SchedulerTask.proto", "Msg_ImageUpdated.proto", "SessionInfo.proto",
          "VisibilityState.proto", "Project.proto", "ProjectDiff.proto", "Guid.proto", "FileInfo.proto",
          "FileChunk.proto", "DocumentLink.proto", "Stash.proto", kOptions},
         {"PersistenceManagerItemPayload"}},
    };
    for (const auto& layout : files)
        SchemaTest::ExpectLayout(layout);
}

TEST(Layer7Files, ExplicitDefaultsAreDeclaredWhereWritten)
{
    // Keys are message names without the package, and values are the fields whose default is
    // written in the schema. An empty list is an assertion too: it fails as soon as such a field
    // gains an explicit default.
    const std::map<std::string, Names> cases = {
        {"Message", {"sequence_num", "status"}},
        {"MessageBundle", {"sender_disconnecting"}},
        {"Msg_Heartbeat", {"code"}},
        {"Msg_Ack", {"reply_to_sequence_num", "success"}},
        {"Msg_ConnectionStatus", {"disconnecting"}},
        {"Msg_ChangeSubscription", {"type", "pub_sub_topic"}},
        {"Msg_Diagnostic", {"type", "message_string", "add_delay", "num_echos"}},
        {"TimeRequest", {}},
        {"TimeResponse", {}},
        {"ProgressiveStatusReply", {"reply_type", "mode"}},
        {"GetDocumentLoginDataResponse", {}},
        {"SetDocumentLoginDataResponse", {"success"}},
        {"TestDocumentLoginDataResponse", {"success"}},
        {"GetDocumentConfigurationTableDataResponse", {}},
        {"Msg_PersistenceManagerItemTransferRequest",
         {"num_items_needed", "priority", "cache_policy", "num_items_needed_for_project", "send_raw"}},
        {"Msg_PersistenceManagerItemTransferReply", {"final"}},
        {"Msg_PersistenceManagerItemTransferPriorityOrder", {}},
        {"Msg_PublishRequest", {"segment", "cancel"}},
        {"PublishPayload", {}},
        {"Msg_PublishResponse", {"segment", "send_next"}},
        {"Msg_PublishNotify", {}},
        {"Msg_PublishProcessed", {}},
        {"PublishSegment", {}},
        {"PublishMetadata", {}},
        {"NewStreamNotification", {}},
        {"Msg_TexturePreviewImage", {}},
        {"Msg_ImageUpdated", {}},
        {"Msg_Access", {"access_type"}},
        {"AccessListRequest", {"list_type"}},
        {"AccessListResponse", {}},
        {"AccessGroup", {}},
        {"CatalogRequest", {"override_scope"}},
        {"PersistenceManagerItemPayload", {}},
    };
    // Lookup goes through the pool by name, so the table can stay plain text and needs no mention
    // of the generated classes. A renamed message then fails at run time, not at compile time.
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    for (const auto& c : cases) {
        const auto* message = pool->FindMessageTypeByName("q4pb." + c.first);
        // Stops before the null descriptor would reach ExplicitDefaults.
        ASSERT_NE(message, nullptr) << c.first;
        EXPECT_EQ(ExplicitDefaults(message), c.second) << c.first;
    }
    // The empty default of pub_sub_topic is written out, not left implicit.
    EXPECT_TRUE(q4pb::Msg_ChangeSubscription::descriptor()->FindFieldByName("pub_sub_topic")->has_default_value());
}

// --- Kinds and payloads ------------------------------------------------------

std::string Upper(std::string text)
{
    // The cast to unsigned char is required because toupper has undefined behaviour for negative
    // values other than EOF, which a signed char can hold.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Pins the rule that a payload's field number equals the number of its kind and that the kind's
// name is the field's name in capitals. For example, field msg_ack has number 92, and kind 92 is
// MSG_ACK. The link is checked from field to kind and then from kind to field.
TEST(Envelope, EveryPayloadFieldHasTheKindOfItsNumberAndName)
{
    const auto* envelope = q4pb::Message::descriptor();
    const auto* kinds = q4pb::Message_MessageType_descriptor();
    // The complete enum is written out, so a new, renamed or renumbered kind fails here first. The
    // gaps matter as well: 114 and 125 are undeclared, and the parse test for undeclared kinds
    // relies on that.
    EXPECT_EQ(EnumValues(kinds),
              (Names{"UNKNOWN=0", "MSG_DIAGNOSTIC=90", "MSG_HEARTBEAT=91", "MSG_ACK=92",
                     "MSG_CONNECTION_STATUS=93", "MSG_CHANGE_SUBSCRIPTION=94", "MSG_RECONNECT=95",
                     "MSG_LOGIN=100", "MSG_LOGIN_REPLY=101", "MSG_LOGOUT=102", "MSG_MATERIAL_CATALOG=103",
                     "MSG_MATERIAL_INFO=104", "MSG_INFO=105", "MSG_COLLABORATION_STATUS=106",
                     "MSG_IMAGE_CATALOG=107", "MSG_IMAGE_UPDATED=108", "MSG_RENDER_STATUS=109",
                     "MSG_TEXTURE_PREVIEW_IMAGE=110", "MSG_SCENE_GRAPH_DIFFS=111", "MSG_REVIT_PLUGIN=112",
                     "MSG_SCENE_GRAPH=113", "MSG_RENDER_REQUEST=115", "MSG_PROXY_OBJECT_CATALOG=116",
                     "MSG_RENDER_REQUEST_REPLY=117", "MSG_SELECT_OBJECT=118", "MSG_VIEW_DEPENDENT_STROKES=119",
                     "MSG_OBJECT_CENTER_IMAGE_XY=120", "MSG_PM_ITEM_CATALOG=121",
                     "MSG_PM_ITEM_TRANSFER_REQUEST=122", "MSG_PM_ITEM_TRANSFER_REPLY=123",
                     "MSG_EDIT_USER_ACCOUNT=124", "MSG_REQUEST_TRANSFER_MANAGER_SYNC=126",
                     "MSG_SUBMIT_ACCESS_SCOPE_COMMAND=127", "MSG_ACCESS_SCOPE_COMMAND_CATALOG=128",
                     "MSG_PM_ITEM_TRANSFER_PRIORITY_ORDER=129", "MSG_TRANSFER=130", "MSG_ACCESS=131",
                     "MSG_LABEL=132", "MSG_SUBSCRIBE=133", "MSG_ARCHIVE=134", "MSG_PROJECT=135",
                     "MSG_GEOMETRY=136", "MSG_RECORD=137", "MSG_WORKFLOW=138", "MSG_PROJECT_VIEW=139",
                     "MSG_SENSOR_DATA=200", "MSG_SENSOR_DATA_REQUEST=201", "MSG_SENSOR_DESCRIPTOR=202",
                     "MSG_SENSOR_DESCRIPTOR_REQUEST=203", "MSG_POLLING_GROUP=204",
                     "MSG_POLLING_GROUP_REQUEST=205", "MSG_TRACK_SCAN=210", "MSG_RECORD_QUERY_REQUEST=300",
                     "MSG_RECORD_QUERY_RESPONSE=301", "MSG_RECORD_TABLE_LIST_REQUEST=302",
                     "MSG_RECORD_TABLE_LIST_RESPONSE=303", "MSG_PUBLISH_REQUEST=310",
                     "MSG_PUBLISH_RESPONSE=311", "MSG_PUBLISH_NOTIFY=312", "MSG_PUBLISH_PROCESSED=313",
                     "MSG_GET_PROJECT_REQUEST=320", "MSG_GET_PROJECT_RESPONSE=321", "MSG_PDF_ANNOTATION=340",
                     "MSG_GET_TAG_INFO_REQUEST=350", "MSG_GET_TAG_INFO_RESPONSE=351", "MSG_SNITCH=500",
                     "MSG_GENERIC=1000"}));

    // The header: eight fields, numbers rising in declared order.
    ASSERT_GE(envelope->field_count(), 8);
    Names header;
    // Each entry joins number and name, such as 10:status, so a renumbering and a rename are both
    // caught by one comparison.
    for (int i = 0; i < 8; ++i)
        header.push_back(std::to_string(envelope->field(i)->number()) + ":" + envelope->field(i)->name());
    EXPECT_EQ(header, (Names{"1:type", "2:message_id", "3:sequence_num", "4:reply_to_message_id",
                             "5:pub_sub_topic", "10:status", "11:error_string", "12:session_id"}));

    int payloads = 0;
    // Field numbers start at 1, so zero lets the first field pass the rising check.
    int previous = 0;
    for (int i = 0; i < envelope->field_count(); ++i) {
        const auto* field = envelope->field(i);
        // Declared order and number order must agree, because the tests treat index 8 as the start
        // of the payloads. A header field declared among the payloads would be taken for one of
        // them.
        EXPECT_GT(field->number(), previous) << "numbers rise in declared order";
        previous = field->number();
        // The first eight fields are the header compared above; they have no kind of their own.
        if (i < 8)
            continue;
        ++payloads;
        // A required payload would make each envelope of another kind incomplete.
        EXPECT_TRUE(field->is_optional()) << field->name();
        // The field number is used directly as a kind number. A payload added without its kind
        // gives null here, and the test stops before the name is read.
        const auto* kind = kinds->FindValueByNumber(field->number());
        ASSERT_NE(kind, nullptr) << field->name() << " has no kind " << field->number();
        EXPECT_EQ(kind->name(), Upper(field->name()));
    }
    // The enum has 67 values; without the two that have no payload, 65 remain. This count also
    // catches a payload field that the table of types in the next test does not list.
    EXPECT_EQ(payloads, 65);

    // Every kind but UNKNOWN and MSG_PROJECT_VIEW names a payload field.
    for (int i = 0; i < kinds->value_count(); ++i) {
        const auto* kind = kinds->value(i);
        // These two kinds are expected to find no field. For the rest a missing field is the
        // error, so the comparison below fails in both directions: a kind that lost its payload,
        // and a bare kind that gained one.
        const bool bare = kind->number() == q4pb::Message::UNKNOWN || kind->number() == q4pb::Message::MSG_PROJECT_VIEW;
        EXPECT_EQ(envelope->FindFieldByNumber(kind->number()) == nullptr, bare) << kind->name();
    }
}

// Two message payloads could swap types while their names and numbers stayed right. This table
// ties each number to the type it carries.
TEST(Envelope, PayloadFieldsHoldTheirMessageTypes)
{
    // Number 1000 is left out because its field holds raw bytes and has no message type; it is
    // checked after the loop. The loop walks this table, not the descriptor, so a new payload
    // needs a row here to be covered.
    const std::map<int, std::string> types = {
        {90, "Msg_Diagnostic"}, {91, "Msg_Heartbeat"}, {92, "Msg_Ack"}, {93, "Msg_ConnectionStatus"},
        {94, "Msg_ChangeSubscription"}, {95, "Msg_Reconnect"}, {100, "Msg_Login"}, {101, "Msg_LoginReply"},
        {102, "Msg_Logout"}, {103, "Msg_MaterialCatalog"}, {104, "Msg_MaterialInfo"}, {105, "Msg_Info"},
        {106, "Msg_CollaborationStatus"}, {107, "Msg_ImageCatalog"}, {108, "Msg_ImageUpdated"},
        {109, "RenderStatus"}, {110, "Msg_TexturePreviewImage"}, {111, "Msg_SceneGraphDiffs"},
        {112, "Msg_RevitPlugin"}, {113, "Msg_SceneGraph"}, {115, "Msg_RenderRequest"},
        {116, "Msg_ProxyObjectCatalog"}, {117, "Msg_RenderRequestReply"}, {118, "Msg_SelectObject"},
        {119, "Msg_ViewDependentStrokes"}, {120, "Msg_ObjectCenterImageXY"},
        {121, "Msg_PersistenceManagerItemCatalog"}, {122, "Msg_PersistenceManagerItemTransferRequest"},
        {123, "Msg_PersistenceManagerItemTransferReply"}, {124, "Msg_EditUserAccount"},
        {126, "Msg_RequestTransferManagerSync"}, {127, "Msg_SubmitAccessScopeCommand"},
        {128, "Msg_AccessScopeCommandCatalog"}, {129, "Msg_PersistenceManagerItemTransferPriorityOrder"},
        {130, "Msg_Transfer"}, {131, "Msg_Access"}, {132, "Msg_Label"}, {133, "Msg_Subscribe"},
        {134, "Msg_Archive"}, {135, "Msg_Project"}, {136, "Msg_Geometry"}, {137, "Msg_Record"},
        {138, "Msg_Workflow"}, {200, "Msg_SensorData"}, {201, "Msg_SensorDataRequest"},
        {202, "Msg_SensorDescriptor"}, {203, "Msg_SensorDescriptorRequest"}, {204, "Msg_PollingGroup"},
        {205, "Msg_PollingGroupRequest"}, {210, "Msg_TrackScan"}, {300, "Msg_RecordQueryRequest"},
        {301, "Msg_RecordQueryResponse"}, {302, "Msg_RecordTableListRequest"},
        {303, "Msg_RecordTableListResponse"}, {310, "Msg_PublishRequest"}, {311, "Msg_PublishResponse"},
        {312, "Msg_PublishNotify"}, {313, "Msg_PublishProcessed"}, {320, "Msg_GetProjectRequest"},
        {321, "Msg_GetProjectResponse"}, {340, "PDFAnnotation"}, {350, "Msg_GetTagInfoRequest"},
        {351, "Msg_GetTagInfoResponse"}, {500, "Msg_Snitch"},
    };
    const auto* envelope = q4pb::Message::descriptor();
    for (const auto& [number, type] : types) {
        const auto* field = envelope->FindFieldByNumber(number);
        ASSERT_NE(field, nullptr) << number;
        // message_type is null for a field that is not a message, so a payload changed to a scalar
        // stops here and is not dereferenced.
        ASSERT_NE(field->message_type(), nullptr) << field->name();
        EXPECT_EQ(field->message_type()->full_name(), "q4pb." + type) << field->name();
    }
    // The generic payload is plain bytes, so parsing the envelope does not look inside it.
    const auto* generic = envelope->FindFieldByNumber(1000);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(generic->name(), "msg_generic");
    EXPECT_EQ(generic->type(), google::protobuf::FieldDescriptor::TYPE_BYTES);
}

// Whether the message, or any message type reachable through its fields,
// declares a required field.
bool HasRequiredAtAnyDepth(const google::protobuf::Descriptor* message,
                           std::set<const google::protobuf::Descriptor*>& seen)
{
    // Message types can refer back to themselves, and this check ends such cycles. Returning false
    // for a type seen before loses nothing: had it been found to hold a required field, the walk
    // would already have returned true, and if it is still being walked, the outer call will
    // report it.
    if (!seen.insert(message).second)
        return false;
    for (int i = 0; i < message->field_count(); ++i) {
        const auto* field = message->field(i);
        if (field->is_required())
            return true;
        // Scalar fields have a null message_type and are skipped before the recursion. Optional
        // and repeated submessages are followed too, so the result covers fields that matter just
        // when such a submessage is present.
        if (field->message_type() != nullptr && HasRequiredAtAnyDepth(field->message_type(), seen))
            return true;
    }
    return false;
}

// Ties the schema's required fields to the runtime behaviour of IsInitialized, payload by payload.
TEST(Envelope, OnlySevenPayloadTypesHaveNoRequiredFieldAtAnyDepth)
{
    // A payload of one of these types can be sent empty. Adding a required field to one of them,
    // or to a type nested in it, breaks the comparison below.
    const std::set<std::string> alwaysComplete = {"Msg_Diagnostic", "Msg_Heartbeat", "Msg_Ack",
                                                  "Msg_ConnectionStatus", "Msg_ChangeSubscription",
                                                  "Msg_Reconnect", "Msg_Logout"};
    const auto* descriptor = q4pb::Message::descriptor();
    // Index 8 skips the header, as established by the numbering test.
    for (int i = 8; i < descriptor->field_count(); ++i) {
        const auto* field = descriptor->field(i);
        // The cast is valid because a payload's field number is also a declared kind.
        q4pb::Message envelope = Envelope(q4pb::Message::MessageType(field->number()));
        // msg_generic has no message type, so neither the descriptor walk nor MutableMessage
        // applies to it.
        if (field->message_type() == nullptr) {
            // These two bytes are not a valid encoded message, since the varint never ends. The
            // envelope is complete all the same, which shows that the content is not examined.
            envelope.set_msg_generic(Bytes("ff ff"));
            EXPECT_TRUE(envelope.IsInitialized()) << "msg_generic is opaque";
            continue;
        }
        // The set must start empty for each payload. If it were shared, a type such as Guid met
        // under an earlier payload would be skipped, and a later payload could wrongly appear to
        // have no required field.
        std::set<const google::protobuf::Descriptor*> seen;
        const bool complete = alwaysComplete.count(field->message_type()->name()) > 0;
        // Fails both when a listed type has a required field and when an unlisted type has none.
        EXPECT_EQ(HasRequiredAtAnyDepth(field->message_type(), seen), !complete) << field->name();

        // The envelope is complete exactly when its payload is.
        auto* payload = envelope.GetReflection()->MutableMessage(&envelope, field);
        // The two results are compared, with no fixed expectation, because an unlisted type may
        // still be complete while empty: its required field can sit in a submessage that is
        // absent.
        EXPECT_EQ(envelope.IsInitialized(), payload->IsInitialized()) << field->name();
        if (complete) {
            EXPECT_TRUE(envelope.IsInitialized()) << field->name();
        }
        // Once the required fields are filled, the header from Envelope is enough for the whole to
        // be complete.
        FillRequired(*payload);
        EXPECT_TRUE(envelope.IsInitialized()) << field->name() << ": " << envelope.InitializationErrorString();
    }
}

// --- Header ------------------------------------------------------------------

TEST(Envelope, FreshEnvelopeIsIncompleteUntilKindAndIdentityAreSet)
{
    // The getters return defaults for unset fields, so reading UNKNOWN does not mean that a kind
    // was set.
    q4pb::Message envelope;
    EXPECT_EQ(envelope.type(), q4pb::Message::UNKNOWN);
    EXPECT_EQ(envelope.sequence_num(), 0u);
    EXPECT_EQ(envelope.status(), q4pb::Message::STATUS_UNKNOWN);
    EXPECT_FALSE(envelope.IsInitialized());
    // Setting the default value still marks the field as present. What remains missing is the
    // identity.
    envelope.set_type(q4pb::Message::UNKNOWN);
    EXPECT_FALSE(envelope.IsInitialized()) << "message_id is required";
    // Calling the mutable accessor is enough to make the identity present, but an empty Guid is
    // itself incomplete.
    envelope.mutable_message_id();
    EXPECT_FALSE(envelope.IsInitialized()) << "the identity lacks storage_type";
    envelope.mutable_message_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    EXPECT_TRUE(envelope.IsInitialized());

    // The reply identity and the session are optional, yet once present they must be complete.
    // Touching either through its mutable accessor without setting storage_type therefore makes a
    // complete envelope incomplete again.
    envelope.mutable_reply_to_message_id();
    EXPECT_FALSE(envelope.IsInitialized());
    envelope.mutable_reply_to_message_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    EXPECT_TRUE(envelope.IsInitialized());
    envelope.mutable_session_id();
    EXPECT_FALSE(envelope.IsInitialized());
    envelope.mutable_session_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    EXPECT_TRUE(envelope.IsInitialized());
}

// A key is the field number times eight plus the wire type, and it fits in one byte up to number
// 15. The highest header field is session_id: 12 * 8 + 2 = 98, which is 62 in hex.
TEST(Envelope, HeaderFieldsUseOneByteKeysInNumberOrder)
{
    q4pb::Message envelope;
    // The setters run out of number order on purpose, to show that the output order comes from the
    // field numbers and not from the calls.
    envelope.set_error_string("e");
    envelope.set_status(q4pb::Message::STATUS_ERROR);
    envelope.set_pub_sub_topic("t");
    envelope.mutable_session_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    envelope.mutable_reply_to_message_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    envelope.set_sequence_num(3);
    envelope.mutable_message_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    envelope.set_type(q4pb::Message::UNKNOWN);
    // In order: type 0, the identity, sequence number 3, the reply identity, topic "t", status 3,
    // error text "e" and the session identity. Type 0 is written although it equals the default,
    // because it was set.
    EXPECT_EQ(Dump(envelope.SerializeAsString()),
              "08 00 12 02 08 01 18 03 22 02 08 01 2a 01 74 50 03 5a 01 65 62 02 08 01");
}

// Payload numbers start at 90, beyond the one-byte range. For msg_diagnostic the key is 90 * 8 + 2
// = 722; its low seven bits with the continuation bit give d2, and the rest, 722 / 128 = 5, gives
// 05.
TEST(Envelope, PayloadFieldsUseTwoByteKeys)
{
    struct Case {
        q4pb::Message::MessageType type;
        std::string bytes;
    };
    q4pb::Message diagnostic = Envelope(q4pb::Message::MSG_DIAGNOSTIC);
    // The call is made for its side effect: it marks the payload present, which adds the key and a
    // zero length to the bytes.
    diagnostic.mutable_msg_diagnostic();
    q4pb::Message ack = Envelope(q4pb::Message::MSG_ACK);
    ack.mutable_msg_ack();
    q4pb::Message generic = Envelope(q4pb::Message::MSG_GENERIC);
    generic.set_msg_generic("ab");
    EXPECT_EQ(Dump(diagnostic.SerializeAsString()), "08 5a 12 02 08 01 d2 05 00");
    EXPECT_EQ(Dump(ack.SerializeAsString()), "08 5c 12 02 08 01 e2 05 00");
    // Kind 1000 takes two bytes itself, e8 07, since 104 + 7 * 128 = 1000. The payload key is 1000
    // * 8 + 2 = 8002, or c2 3e, followed by length 2 and the raw text.
    EXPECT_EQ(Dump(generic.SerializeAsString()), "08 e8 07 12 02 08 01 c2 3e 02 61 62");
}

TEST(Envelope, UndeclaredKindsMakeAFullParseFail)
{
    // type N, then message_id {storage_type BYTE_ARRAY}.
    const auto withType = [](const std::string& typeVarint) { return Bytes("08 " + typeVarint + " 12 02 08 01"); };
    // One envelope is reused throughout; a parse replaces the earlier content, so no case depends
    // on the one before it.
    q4pb::Message envelope;
    // The first two values are gaps inside the range of kinds, and the third lies beyond the
    // highest kind. Two-byte varints hold the low part first: d0 0f is 80 + 15 * 128 = 2000.
    for (const char* undeclared : {"72" /*114*/, "7d" /*125*/, "d0 0f" /*2000*/}) {
        SCOPED_TRACE(undeclared);
        // An enum value that the schema does not declare is moved to the unknown fields, so the
        // required type stays unset and the completeness check rejects the message.
        EXPECT_FALSE(ProtoParse::FromString(envelope, withType(undeclared)));
        const std::string bytes = withType(undeclared);
        // The partial parse skips the completeness check, which makes the state behind the failure
        // visible. The bytes are kept in a named string so that pointer and size come from the
        // same live buffer.
        ASSERT_TRUE(ProtoParse::PartialFromArray(envelope, bytes.data(), bytes.size()));
        EXPECT_FALSE(envelope.has_type());
        // The getter falls back to UNKNOWN, so has_type is what separates an undeclared kind from
        // an explicit UNKNOWN.
        EXPECT_EQ(envelope.type(), q4pb::Message::UNKNOWN);
        const Names unknown = UnknownFields(envelope);
        ASSERT_EQ(unknown.size(), 1u);
        // An entry reads number:value; the part before the colon shows that the value was kept
        // under field 1, the number of type.
        EXPECT_EQ(unknown[0].substr(0, unknown[0].find(':')), "1");
    }
    // Declared kinds on both sides of each gap, and the highest one, must parse. This shows that
    // the failures above come from the kind and not from the rest of the bytes.
    for (const char* neighbour : {"71" /*113*/, "73" /*115*/, "7c" /*124*/, "7e" /*126*/, "e8 07" /*1000*/}) {
        EXPECT_TRUE(ProtoParse::FromString(envelope, withType(neighbour))) << neighbour;
        EXPECT_TRUE(envelope.has_type()) << neighbour;
    }
}

TEST(Envelope, ProjectViewIsAKindWithoutPayload)
{
    q4pb::Message envelope;
    // 8b 01 is 11 + 1 * 128 = 139. The full parse succeeds because no payload is required, even
    // for kinds that have one.
    ASSERT_TRUE(ProtoParse::FromString(envelope, Bytes("08 8b 01 12 02 08 01")));
    EXPECT_EQ(envelope.type(), q4pb::Message::MSG_PROJECT_VIEW);
    EXPECT_EQ(int(envelope.type()), 139);
    // Number 139 must stay free of a payload field; the numbering test treats this kind as one of
    // its two exceptions.
    EXPECT_EQ(q4pb::Message::descriptor()->FindFieldByNumber(139), nullptr);
    EXPECT_EQ(Dump(envelope.SerializeAsString()), "08 8b 01 12 02 08 01");
}

TEST(Envelope, UndeclaredStatusIsKeptAsAnUnknownField)
{
    q4pb::Message envelope;
    // 50 is the key of field 10, status, and 4 is not a declared value. Unlike type, status is
    // optional, so losing it does not make the parse fail.
    ASSERT_TRUE(ProtoParse::FromString(envelope, Bytes("08 00 12 02 08 01 50 04")));
    EXPECT_FALSE(envelope.has_status());
    EXPECT_EQ(envelope.status(), q4pb::Message::STATUS_UNKNOWN);
    EXPECT_EQ(UnknownFields(envelope), (Names{"10:4"}));
    // The unknown value is written back, so relaying the envelope preserves a status that this
    // schema cannot name.
    EXPECT_EQ(Dump(envelope.SerializeAsString()), "08 00 12 02 08 01 50 04");
}

TEST(Envelope, AbsentPayloadReadsAsTheDefaultInstance)
{
    const q4pb::Message envelope = Envelope(q4pb::Message::MSG_ACK);
    EXPECT_FALSE(envelope.has_msg_revit_plugin());
    // Reading an absent payload allocates nothing: the getter returns a reference to the shared
    // default instance, which is why the addresses match.
    EXPECT_EQ(&envelope.msg_revit_plugin(), &q4pb::Msg_RevitPlugin::default_instance());
    EXPECT_EQ(envelope.msg_revit_plugin().cache_path(), "");
    // An acknowledgement envelope without its payload reads success true.
    EXPECT_FALSE(envelope.has_msg_ack());
    // The value comes from the declared default of success. Code that has to tell a real
    // acknowledgement from a missing one must look at has_msg_ack first.
    EXPECT_TRUE(envelope.msg_ack().success());
}

TEST(Envelope, MergingAReplyCopiesItWhole)
{
    q4pb::Message reply = Envelope(q4pb::Message::MSG_ACK);
    reply.mutable_reply_to_message_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    // False differs from the default of true, so a lost payload would be noticed after the round
    // trip.
    reply.mutable_msg_ack()->set_success(false);
    q4pb::Message received;
    ASSERT_TRUE(ProtoParse::FromString(received, reply.SerializeAsString()));

    q4pb::Message caller = Envelope(q4pb::Message::MSG_PM_ITEM_CATALOG);
    // The old status is the trap in this test: the reply carries none, so a merge by itself would
    // leave it in place.
    caller.set_status(q4pb::Message::STATUS_PENDING_DELIVERY);
    // Merging overwrites just the fields that the source has set. Clearing first turns it into a
    // full replacement; without this line the caller would keep its pending status.
    caller.Clear();
    caller.MergeFrom(received);
    EXPECT_EQ(caller.SerializeAsString(), reply.SerializeAsString());
    EXPECT_FALSE(caller.has_status());
}

// --- Bundles -----------------------------------------------------------------

TEST(Bundle, LastAndEmptyBundles)
{
    q4pb::MessageBundle last;
    last.set_sender_disconnecting(true);
    // A lone flag needs no envelope: field 2 as a varint gives the key 10, and true gives 01.
    EXPECT_EQ(Dump(last.SerializeAsString()), "10 01");

    q4pb::MessageBundle empty;
    // A bundle without content is zero bytes long, so an empty body is a valid bundle and not a
    // parse error.
    EXPECT_EQ(empty.SerializeAsString(), "");
    q4pb::MessageBundle parsed;
    // The stale envelope shows that parsing clears the target first, even when the input is empty.
    parsed.add_message();
    ASSERT_TRUE(ProtoParse::FromString(parsed, ""));
    EXPECT_EQ(parsed.message_size(), 0);
    EXPECT_FALSE(parsed.sender_disconnecting());
}

TEST(Bundle, CarriesEnvelopesInOrderAndChecksEachOne)
{
    q4pb::MessageBundle bundle;
    q4pb::Message* first = bundle.add_message();
    *first = Envelope(q4pb::Message::MSG_ACK);
    first->set_sequence_num(7);
    first->mutable_msg_ack();
    // The outer key 0a is followed by the length 0b, which is 11: two bytes of kind, four of
    // identity, two for sequence number 7 and three for the empty acknowledgement.
    EXPECT_EQ(Dump(bundle.SerializeAsString()), "0a 0b 08 5c 12 02 08 01 18 07 e2 05 00");

    *bundle.add_message() = Envelope(q4pb::Message::MSG_HEARTBEAT);
    q4pb::MessageBundle parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, bundle.SerializeAsString()));
    ASSERT_EQ(parsed.message_size(), 2);
    EXPECT_EQ(parsed.message(0).sequence_num(), 7u);
    EXPECT_EQ(parsed.message(1).type(), q4pb::Message::MSG_HEARTBEAT);

    // This third envelope has a kind but no identity, so one bad element makes the whole bundle
    // incomplete.
    bundle.add_message()->set_type(q4pb::Message::MSG_HEARTBEAT);
    EXPECT_FALSE(bundle.IsInitialized()) << "an envelope without message_id";
    // The bundle is incomplete at this point, so its bytes come from Partial and not from
    // SerializeAsString, which expects a complete message. A receiver then rejects the entire
    // bundle, including the two good envelopes.
    EXPECT_FALSE(ProtoParse::FromString(parsed, SchemaTest::Partial(bundle)));
    bundle.mutable_message(2)->mutable_message_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    EXPECT_TRUE(bundle.IsInitialized());
    // The bundle identity may be absent, but once touched it follows the same rule as the
    // identities in the envelope header.
    bundle.mutable_bogus_bundle_id();
    EXPECT_FALSE(bundle.IsInitialized()) << "bogus_bundle_id lacks storage_type";
}

// --- Channel-control messages ------------------------------------------------

TEST(Ack, EncodingsOfTheAcknowledgements)
{
    q4pb::Msg_Ack unset;
    // An acknowledgement that was never filled in reads as success, and it encodes to nothing. An
    // empty message therefore means success to its reader.
    EXPECT_TRUE(unset.success());
    EXPECT_EQ(unset.reply_to_sequence_num(), 0u);
    EXPECT_EQ(unset.SerializeAsString(), "");
    EXPECT_TRUE(unset.IsInitialized());

    struct Case {
        uint32_t replyTo;
        bool success;
        const char* bytes;
    };
    // Both fields set explicitly: an empty bundle, a bundle ending at 7, the
    // answer to a request the server does not understand (without its text).
    const Case cases[] = {{0, true, "08 00 10 01"}, {7, true, "08 07 10 01"},
                          {4294967295u, false, "08 ff ff ff ff 0f 10 00"}};
    // Values equal to the defaults, 0 and true, are still written when set, which the first case
    // shows. The last case uses the largest 32-bit value, whose varint takes five bytes: four of
    // ff and a final 0f.
    for (const Case& c : cases) {
        q4pb::Msg_Ack ack;
        ack.set_reply_to_sequence_num(c.replyTo);
        ack.set_success(c.success);
        EXPECT_EQ(Dump(ack.SerializeAsString()), c.bytes);
        q4pb::Msg_Ack parsed;
        ASSERT_TRUE(ProtoParse::FromString(parsed, ack.SerializeAsString()));
        EXPECT_EQ(parsed.reply_to_sequence_num(), c.replyTo);
        EXPECT_EQ(parsed.success(), c.success);
    }

    q4pb::Msg_Ack refused;
    refused.set_success(false);
    // An empty text that was set is sent as key 1a with length 0. The sequence number was not set,
    // so it leaves no bytes.
    refused.set_error_string("");
    EXPECT_EQ(Dump(refused.SerializeAsString()), "10 00 1a 00");
}

TEST(ChannelControl, DiagnosticTextDefaultAndClear)
{
    q4pb::Msg_Diagnostic diagnostic;
    // The default text is visible through the getter although nothing is present, so a non-empty
    // string does not prove that the sender wrote one.
    EXPECT_EQ(diagnostic.message_string(), "empty diagnostic message");
    EXPECT_FALSE(diagnostic.has_message_string());
    diagnostic.set_message_string("x");
    // Clear brings back the declared default, not an empty string.
    diagnostic.Clear();
    EXPECT_EQ(diagnostic.message_string(), "empty diagnostic message");
    // Setting an empty string overrides the default and is sent as 12 00, so the receiver sees the
    // empty text and not the default one.
    diagnostic.set_message_string("");
    EXPECT_TRUE(diagnostic.has_message_string());
    EXPECT_EQ(diagnostic.message_string(), "");
    EXPECT_EQ(Dump(diagnostic.SerializeAsString()), "12 00");

    q4pb::Msg_Heartbeat heartbeat;
    q4pb::Msg_ConnectionStatus status;
    q4pb::Msg_ChangeSubscription change;
    // These getters read the defaults of untouched messages; none of the fields is present yet.
    EXPECT_EQ(heartbeat.code(), 0);
    EXPECT_FALSE(status.disconnecting());
    EXPECT_EQ(change.type(), q4pb::Msg_ChangeSubscription::UNSPECIFIED);
    EXPECT_EQ(change.pub_sub_topic(), "");
    status.set_disconnecting(true);
    EXPECT_EQ(Dump(status.SerializeAsString()), "08 01");
}

TEST(ChannelControl, UndeclaredEnumValuesAreKeptAsUnknownFields)
{
    q4pb::Msg_Diagnostic diagnostic;
    // Value 1 is not declared for the diagnostic type. The field is optional, so the parse
    // succeeds, the getter returns the default, and the original bytes survive serialization.
    ASSERT_TRUE(ProtoParse::FromString(diagnostic, Bytes("08 01")));
    EXPECT_FALSE(diagnostic.has_type());
    EXPECT_EQ(diagnostic.type(), q4pb::Msg_Diagnostic::DIAG_UNSPECIFIED);
    EXPECT_EQ(Dump(diagnostic.SerializeAsString()), "08 01");

    q4pb::Msg_ChangeSubscription change;
    ASSERT_TRUE(ProtoParse::FromString(change, Bytes("08 03")));
    EXPECT_FALSE(change.has_type());
    EXPECT_EQ(change.type(), q4pb::Msg_ChangeSubscription::UNSPECIFIED);
    EXPECT_EQ(UnknownFields(change), (Names{"1:3"}));
    // The declared value 2 is parsed into the same object, which shows that the field works for
    // known values.
    ASSERT_TRUE(ProtoParse::FromString(change, Bytes("08 02")));
    EXPECT_EQ(change.type(), q4pb::Msg_ChangeSubscription::UNSUBSCRIBE);
}

// The key a0 06 is 32 + 6 * 128 = 800, which is field 100 as a varint; a8 06 is 808, field 101.
TEST(ChannelControl, DiagnosticCountersTakeTwoByteKeys)
{
    q4pb::Msg_Diagnostic diagnostic;
    // Negative integers are sign-extended to 64 bits before encoding, so -1 takes ten bytes: nine
    // of ff and a final 01.
    diagnostic.set_add_delay(-1);
    EXPECT_EQ(Dump(diagnostic.SerializeAsString()), "a0 06 ff ff ff ff ff ff ff ff ff 01");
    diagnostic.Clear();
    diagnostic.set_num_echos(-2);
    EXPECT_EQ(Dump(diagnostic.SerializeAsString()), "a8 06 fe ff ff ff ff ff ff ff ff 01");
    // The delay is set last but written first, because its field number is lower. A small positive
    // value takes a single byte.
    diagnostic.set_add_delay(3);
    EXPECT_EQ(Dump(diagnostic.SerializeAsString()), "a0 06 03 a8 06 fe ff ff ff ff ff ff ff ff 01");
}

// --- Service requests --------------------------------------------------------

TEST(ServiceRequests, ProgressiveStatusReplyKinds)
{
    q4pb::ProgressiveStatusReply reply;
    // Both getters return their UNSPECIFIED defaults while the message is still incomplete, so a
    // readable value is no sign of completeness.
    EXPECT_EQ(reply.reply_type(), q4pb::ProgressiveStatusReply::UNSPECIFIED_REPLY);
    EXPECT_EQ(reply.mode(), q4pb::ProgressiveStatusReply::UNSPECIFIED_MODE);
    EXPECT_FALSE(reply.IsInitialized());

    // The length 4 is written by hand and has to match the four bytes in the string. The partial
    // parse is needed because both values are undeclared and the message stays incomplete.
    ASSERT_TRUE(ProtoParse::PartialFromArray(reply, Bytes("08 04 10 03").data(), 4));
    EXPECT_FALSE(reply.has_reply_type());
    EXPECT_FALSE(reply.has_mode());
    EXPECT_EQ(reply.mode(), q4pb::ProgressiveStatusReply::UNSPECIFIED_MODE);
    EXPECT_EQ(UnknownFields(reply), (Names{"1:4", "2:3"}));
    EXPECT_FALSE(reply.IsInitialized());
    // 3 and 2 are declared values, one below the rejected 4 and 3, so this full parse succeeds.
    EXPECT_TRUE(ProtoParse::FromString(reply, Bytes("08 03 10 02")));
    EXPECT_EQ(reply.mode(), q4pb::ProgressiveStatusReply::PROGRESS);
}

TEST(ServiceRequests, PresenceNotContentMakesThemComplete)
{
    q4pb::SetDocumentLoginDataResponse set;
    q4pb::TestDocumentLoginDataResponse test;
    // The getter already returns false, yet the message is incomplete because success is required
    // and has not been set.
    EXPECT_FALSE(set.success());
    EXPECT_FALSE(set.IsInitialized());
    EXPECT_FALSE(test.IsInitialized());
    // Assigning the value that the getter already returns changes the presence of the field, and
    // that is what completes the message.
    set.set_success(false);
    test.set_success(false);
    EXPECT_TRUE(set.IsInitialized());
    EXPECT_TRUE(test.IsInitialized());

    q4pb::TimeResponse time;
    EXPECT_FALSE(time.IsInitialized());
    // An empty DateTime is enough: it is present, and it is written as key 0a with length 0.
    time.mutable_time();
    EXPECT_TRUE(time.IsInitialized()) << "a DateTime has no required field";
    EXPECT_EQ(Dump(time.SerializeAsString()), "0a 00");

    q4pb::GitDumpResponse dump;
    EXPECT_FALSE(dump.IsInitialized());
    // An empty string satisfies the required field, so receivers cannot take completeness as proof
    // that there is data.
    dump.set_git_data("");
    EXPECT_TRUE(dump.IsInitialized());

    q4pb::SetDocumentLoginDataRequest login;
    FillRequired(login);
    EXPECT_TRUE(login.IsInitialized());
    // Completeness is checked through nested messages: removing one required field inside firm_id
    // makes the whole request incomplete.
    login.mutable_firm_id()->clear_storage_type();
    EXPECT_FALSE(login.IsInitialized()) << "firm_id lacks storage_type";
}

TEST(ServiceRequests, RequestsWithoutFieldsKeepWhatTheyReceive)
{
    // Field 1 as varint 5, then field 2 as the text "a". The requests below declare neither field.
    const std::string received = Bytes("08 05 12 01 61");
    q4pb::FirmDataRefreshRequest firm;
    q4pb::ReloadBindingsRequest bindings;
    q4pb::TenantRefreshRequest tenant;
    q4pb::GitDumpRequest git;
    // Base-class pointers let one loop cover four unrelated generated types.
    for (google::protobuf::Message* request : std::vector<google::protobuf::Message*>{&firm, &bindings, &tenant, &git}) {
        EXPECT_EQ(request->GetDescriptor()->field_count(), 0) << request->GetTypeName();
        EXPECT_EQ(request->SerializeAsString(), "");
        ASSERT_TRUE(ProtoParse::FromString(*request, received));
        EXPECT_EQ(UnknownCount(*request), 2);
        // The unknown fields are written back byte for byte, so a request that passes through this
        // schema keeps fields added by a newer sender.
        EXPECT_EQ(request->SerializeAsString(), received);
    }
}

TEST(ServiceRequests, ConfigurationTableEntriesNeedTitleAndValue)
{
    q4pb::GetDocumentConfigurationTableDataResponse response;
    // Error texts are a repeated field and do not affect completeness, so a response may carry
    // errors alone.
    response.add_error("a");
    response.add_error("b");
    EXPECT_TRUE(response.IsInitialized());
    auto* category = response.add_category_data();
    category->set_title("t");
    category->set_value("v");
    EXPECT_TRUE(response.IsInitialized());
    // Both errors come first under key 12, then the category under key 1a with length 6: title "t"
    // and value "v" at three bytes each.
    EXPECT_EQ(Dump(response.SerializeAsString()), "12 01 61 12 01 62 1a 06 0a 01 74 12 01 76");
    // An entry with a title but no value makes the entire response incomplete, although the
    // category entry is fine.
    response.add_type_data()->set_title("only");
    EXPECT_FALSE(response.IsInitialized());
    // An empty value is accepted, since the field has to be present but need not have content.
    response.mutable_type_data(0)->set_value("");
    EXPECT_TRUE(response.IsInitialized());
}

}  // namespace
