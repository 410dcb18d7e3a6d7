// The third layer of the message schema as the generated pool holds it: each
// file with its imports in declared order, its messages, their fields (number,
// name, label, type and explicit default, in declared order), nested types
// and enum values. The numbers and labels are the wire format; the declared
// orders are recorded in the descriptors other programs read.

#include "SchemaTestSupport.h"

#include <google/protobuf/descriptor.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using SchemaTest::kOptions;

// Every file of the layer. Imports no field uses are kept on purpose: they fix
// the order in which the files register.
const std::vector<SchemaTest::FileLayout> kFiles = {
    {"Stream.proto",
     {"Guid.proto", "DateTime.proto", "PersistenceManagerItem.proto", kOptions},
     {"StreamHeadCommand", "StreamInfo", "StreamDiff", "StreamDiff_CancelDiff", "DiffRef", "CancelledDiffSet"}},
    {"PersistenceManagerItemCatalog.proto",
     {"Guid.proto", "PersistenceManagerItem.proto", kOptions},
     {"PersistenceManagerItemCatalog", "ProjectItemCatalog"}},
    {"User.proto", {"Guid.proto", "ContactInfo.proto", kOptions}, {"User"}},
    {"Msg_Login.proto",
     {"UserCredentials.proto", "Guid.proto", "DateTime.proto", "UserSettings.proto", kOptions},
     {"ClientType", "ClientProperty", "Msg_Login", "Msg_LoginReply", "Msg_Reconnect", "ProjectInfo", "Version",
      "BearerToken"}},
    {"CategoryTagSet.proto", {"TaggedGuidList.proto", kOptions}, {"CategoryTagSet", "CategoryTagMap"}},
    {"DrawingAttributes.proto", {"RealtimeMaterial.proto", "StrokeAttributes.proto", kOptions}, {"DrawingAttributes"}},
    {"ProjectSGLinkSet.proto",
     {"Guid.proto", "TaggedGuidList.proto", "Matrix.proto", "FileInfo.proto", kOptions},
     {"ProjectSGLinkSet", "ProjectSGLink", "Link_Snapshot"}},
    {"ProjectHeadCommand.proto", {"Guid.proto", "PersistenceManagerItem.proto", kOptions}, {"ProjectHeadCommand"}},
    {"VisibilityState.proto", {"Guid.proto", "TaggedGuidList.proto", kOptions}, {"VisibilityState"}},
    {"FilterRule.proto", {"TaggedGuidList.proto", "Guid.proto", kOptions}, {"FilterRule"}},
    {"ProjectDiff_RecordTable.proto",
     {"Guid.proto", "Record.proto", kOptions},
     {"ProjectDiff_RecordTable", "HierarchyEntry", "GraphLink", "RecordTableSnapshot"}},
    {"KQL_temp.proto",
     {"Guid.proto", "DateTime.proto", "Record.proto", kOptions},
     {"RecordTableQuery", "RecordTableQueryResult", "SourceDefinition", "ColumnVar", "ColumnRef", "ColumnFunction",
      "Join", "QueryExpression", "BoolExpression", "EvalExpression", "OrderTerm", "LimitClause", "EvalTerm", "Value",
      "InRightExpression", "SearchQuery", "HierarchyQuery", "GuidListExpression", "StringListExpression",
      "NumericListExpression"}},
    {"ProjectDiff_Document.proto",
     {"Guid.proto", "FileInfo.proto", "DocumentLink.proto", "Directory.proto", kOptions},
     {"ProjectDiff_Document", "DocIdVersion", "ArchiveSnapshot"}},
    {"ProjectDiff_Sequence.proto",
     {"Guid.proto", "SchedulerTask.proto", kOptions},
     {"ProjectDiff_Sequence", "PD_RenameSequence", "ProjectSequence_Snapshot"}},
    {"ProjectDiff_TagDataExport.proto", {"TagDataExport.proto", kOptions}, {"ProjectDiff_TagDataExport"}},
    {"ProjectDiff_Proxy.proto", {"ProxyMapItem.proto", kOptions}, {"ProjectDiff_Proxy"}},
    {"Msg_Workflow.proto",
     {"Guid.proto", "DateTime.proto", "Record.proto", kOptions},
     {"Msg_Workflow", "FutureRequest", "FutureResponse", "FutureState", "ValidatorsRequest", "ValidatorsResponse",
      "LookupStateRequest", "WildcardMask", "LookupStateResponse"}},
    {"Msg_SensorData.proto",
     {"Guid.proto", "Record.proto", "DateTime.proto", "BACnetObjectDescriptor.proto", kOptions},
     {"Msg_SensorData", "Msg_SensorDescriptor", "Msg_SensorDescriptorRequest"}},
    {"Msg_PollingGroup.proto",
     {"Guid.proto", "PollingGroup.proto", "BACnetObjectDescriptor.proto", kOptions},
     {"Msg_PollingGroup", "Msg_PollingGroupRequest"}},
    {"Msg_ProxyObjectCatalog.proto",
     {"Guid.proto", "ProxyObjectCatalogNode.proto", kOptions},
     {"Msg_ProxyObjectCatalog"}},
    {"TrackScan.proto",
     {"Guid.proto", "DateTime.proto", "TaggedGuidList.proto", kOptions},
     {"TrackScan", "TrackWorkflowStep", "TrackWorkflow", "TrackWorkflowStepOptions_SelectStatusTag",
      "TrackWorkflowStepOptions_CollectPhotos"}},
    {"CameraBookmarks.proto", {"CameraSettings.proto", kOptions}, {"CameraBookmark", "CameraBookmarks"}},
    {"RenderStatus.proto", {"Guid.proto", "DateTime.proto", "LightStudyInfo.proto", kOptions}, {"RenderStatus"}},
};

// Each message's fields in declared order, as "number name label type", with
// " = default" where the field declares one. Types of the package are named
// without "q4pb.".
const std::map<std::string, std::vector<std::string>> kFields = {
    // Stream.proto
    {"StreamHeadCommand",
     {"1 id required Guid",
      "2 firm_id required Guid",
      "3 stream_type required StreamInfo.StreamType",
      "4 stream_id required Guid",
      "5 stream_name optional string",
      "6 from_version optional Guid",
      "7 to_version optional Guid",
      "8 publish_id optional Guid",
      "9 item repeated PersistenceManagerItem",
      "20 seq_num optional int32 = -1",
      "22 num_chunks optional int32 = -1",
      "30 session_id optional Guid",
      "31 user_id optional Guid",
      "99 dependent_publish_id repeated Guid"}},
    {"StreamInfo",
     {"1 id required Guid",
      "2 name optional string",
      "3 type required StreamInfo.StreamType",
      "10 version required Guid",
      "11 revision_name optional string",
      "12 publish_id optional Guid",
      "13 revision_history repeated Guid",
      "14 publish_history repeated Guid",
      "20 date_created optional DateTime",
      "21 created_by optional Guid",
      "22 created_by_name optional string"}},
    {"StreamDiff",
     {"1 stream_diff_type required StreamDiff.StreamDiffType",
      "2 stream_diff_id optional Guid",
      "11 stream_diff_cancel_diff optional StreamDiff_CancelDiff",
      "21 cancelled_version optional Guid"}},
    {"StreamDiff_CancelDiff", {"1 diff required DiffRef", "2 cancelled_cancel_diff optional StreamDiff_CancelDiff"}},
    {"DiffRef",
     {"1 version required Guid",
      "2 sequence_num required int32",
      "3 list_index required int32",
      "4 diff_id optional Guid"}},
    {"CancelledDiffSet", {"1 cancelled_diff repeated DiffRef", "2 cancelled_versions repeated Guid"}},
    // PersistenceManagerItemCatalog.proto
    {"PersistenceManagerItemCatalog",
     {"1 id required Guid",
      "2 item repeated PersistenceManagerItem",
      "3 project_catalog repeated ProjectItemCatalog",
      "4 is_full_catalog required bool",
      "5 requesting_reply optional bool"}},
    {"ProjectItemCatalog",
     {"1 project_id required Guid",
      "2 item repeated PersistenceManagerItem",
      "3 project_name optional string",
      "4 child_project_id repeated Guid",
      "5 project_group_id optional Guid"}},
    // User.proto
    {"User",
     {"1 user_id required Guid",
      "2 firm_id required Guid",
      "10 user_name optional string",
      "11 user_email optional string",
      "12 is_admin optional bool = false",
      "13 is_read_only optional bool = false",
      "14 is_activated optional bool = true",
      "15 is_disabled optional bool = false",
      "16 is_visible optional bool = true",
      "17 last_login optional string",
      "18 firm_name optional string",
      "19 is_sso optional bool = false",
      "20 contact_info optional ContactInfo",
      "21 prompt_for_password_reset optional bool = false"}},
    // Msg_Login.proto
    {"ClientType", {"1 client_type required ClientType.ClientTypeEnum = CLIENT_TYPE_UNKNOWN"}},
    {"ClientProperty", {"1 key required string", "2 value required string"}},
    {"Msg_Login",
     {"1 user_credentials required UserCredentials",
      "2 auth_only optional bool = false",
      "3 client_type optional ClientType",
      "4 send_project_info optional bool = true",
      "5 client_sub_type optional string",
      "6 property repeated ClientProperty"}},
    {"Msg_LoginReply",
     {"1 success required bool",
      "2 user_id required Guid",
      "3 firm_id required Guid",
      "4 user_type optional Msg_LoginReply.UserType = USER_TYPE_STANDARD",
      "5 error_message optional string",
      "6 server_contacted optional bool = false",
      "7 user_settings optional UserSettings",
      "8 redirect_url optional string",
      "9 cache_url optional string",
      "10 project_info repeated ProjectInfo",
      "11 prompt_password_reset optional bool = false",
      "13 is_activated optional bool = true",
      "14 user_email optional string",
      "20 account_info_html optional string",
      "30 revit_required_version optional Version",
      "31 autocad_required_version optional Version",
      "32 ifc_required_version optional Version"}},
    {"Msg_Reconnect", {"1 reconnect_url optional string"}},
    {"ProjectInfo",
     {"1 project_id required Guid",
      "2 project_name optional string",
      "3 latest_version optional Guid",
      "4 project_group_id optional Guid",
      "5 project_group_version optional Guid",
      "6 version_timestamp optional DateTime",
      "7 child_project_info repeated ProjectInfo"}},
    {"Version", {"1 major required int32", "2 minor required int32", "3 build required int32"}},
    {"BearerToken",
     {"1 bearer_token required string",
      "2 id_token optional string",
      "3 expires_at optional DateTime"}},
    // CategoryTagSet.proto
    {"CategoryTagSet", {"1 tag_category_name required string", "2 tagged_guid_list repeated TaggedGuidList"}},
    {"CategoryTagMap", {"1 category_tag_set repeated CategoryTagSet"}},
    // DrawingAttributes.proto
    {"DrawingAttributes",
     {"1 protobufVersion required int32",
      "2 name optional string = \"unnamed drawing attributes\"",
      "3 category optional string = \"unspecified category\"",
      "4 read_only optional bool = false",
      "5 guid optional string = \"{00000000-0000-0000-0000-000000000000}\"",
      "6 default_material optional RealtimeMaterial",
      "7 stroke_attributes optional StrokeAttributes",
      "8 draw_polygons optional bool = true"}},
    // ProjectSGLinkSet.proto
    {"ProjectSGLinkSet",
     {"1 link repeated ProjectSGLink",
      "2 group_id optional Guid",
      "3 name optional string = \"\"",
      "4 link_group repeated ProjectSGLinkSet",
      "5 tag repeated StaticTag"}},
    {"ProjectSGLink",
     {"1 scene_graph_id required Guid",
      "2 use_latest optional bool = false",
      "3 scene_graph_version optional Guid",
      "4 enabled optional bool = true",
      "5 transform_matrix optional Matrix",
      "6 name optional string = \"unnamed link\"",
      "7 source_type optional FileInfo.FileType = UNKNOWN",
      "8 tag repeated StaticTag"}},
    {"Link_Snapshot", {"1 link_set optional ProjectSGLinkSet"}},
    // ProjectHeadCommand.proto
    {"ProjectHeadCommand",
     {"1 id required Guid",
      "2 project_id required Guid",
      "3 firm_id required Guid",
      "4 from_project_version optional Guid",
      "5 to_project_version optional Guid",
      "6 project_name optional string",
      "7 item repeated PersistenceManagerItem",
      "8 publish_id optional Guid",
      "9 dependent_publish_id repeated Guid",
      "20 seq_num optional int32 = -1",
      "22 num_phc_chunks optional int32 = -1"}},
    // VisibilityState.proto
    {"VisibilityState",
     {"1 object_visibility repeated VisibilityState.GuidBoolPair",
      "2 tagSet repeated VisibilityState.TagSet",
      "3 object_hidden repeated Guid",
      "4 tag_hidden repeated StaticTag",
      "5 objects_hidden_bytes optional bytes"}},
    {"VisibilityState.GuidBoolPair", {"1 object_guid required Guid", "2 visibility required bool"}},
    {"VisibilityState.StringBoolPair", {"1 tag_value required string", "2 visibility required bool"}},
    {"VisibilityState.TagSet",
     {"1 tag_name required string",
      "2 tag_visibility repeated VisibilityState.StringBoolPair"}},
    // FilterRule.proto
    {"FilterRule",
     {"1 filter_rule_type required FilterRule.FilterRuleType",
      "2 pass_if_not_match required bool",
      "3 tag repeated StaticTag",
      "4 guid repeated Guid"}},
    // ProjectDiff_RecordTable.proto
    {"ProjectDiff_RecordTable",
     {"1 diff_type required ProjectDiff_RecordTable.RecordTableDiffType",
      "2 table_id required Guid",
      "101 table_definition optional RecordMetadata",
      "201 row repeated Record",
      "202 undo_row repeated Record",
      "301 column_update repeated ColumnUpdate",
      "401 ruid_name optional string",
      "402 ruid optional RecordUIDescriptor",
      "1001 hierarchy_name optional string",
      "1002 display_name optional string",
      "1201 hierarchy_entry repeated HierarchyEntry",
      "2001 graph_name optional string",
      "2002 graph_display_name optional string",
      "2201 graph_link repeated GraphLink"}},
    {"HierarchyEntry",
     {"1 parent_id required Guid",
      "2 entity_id required Guid",
      "3 entity_type required string",
      "4 old_parent_id optional Guid"}},
    {"GraphLink",
     {"1 left_type required string",
      "2 left_id required Guid",
      "3 right_type required string",
      "4 right_id required Guid"}},
    {"RecordTableSnapshot", {}},
    // KQL_temp.proto
    {"RecordTableQuery",
     {"1 firm_id required Guid",
      "2 project_id required Guid",
      "3 version_id required Guid",
      "10 source_definition repeated SourceDefinition",
      "11 distinct optional bool",
      "12 select_column repeated ColumnVar",
      "13 primary_table optional string",
      "14 join repeated Join",
      "15 where_expression optional QueryExpression",
      "16 order_term repeated OrderTerm",
      "17 limit_clause optional LimitClause"}},
    {"RecordTableQueryResult", {"1 rmd required RecordMetadata", "2 row repeated Record"}},
    {"SourceDefinition", {"1 name required string", "2 table_id required Guid"}},
    {"ColumnVar",
     {"1 type required ColumnVar.VarType",
      "2 column_ref optional ColumnRef",
      "3 column_function optional ColumnFunction"}},
    {"ColumnRef", {"1 column_name required string", "2 table_name optional string"}},
    {"ColumnFunction", {"1 function required string", "2 columnRef repeated ColumnRef"}},
    {"Join",
     {"1 type required Join.JoinType = INNER",
      "2 table_name required string",
      "3 query_expression optional QueryExpression"}},
    {"QueryExpression",
     {"1 type required QueryExpression.ExpressionType",
      "2 boolean_expression optional BoolExpression",
      "3 eval_expression optional EvalExpression"}},
    {"BoolExpression",
     {"10 left_expression required QueryExpression",
      "11 boolean_operation required string",
      "12 right_expression required QueryExpression"}},
    {"EvalExpression",
     {"20 left_ref required ColumnRef",
      "21 eval_expression required string",
      "22 right_term required EvalTerm"}},
    {"OrderTerm", {"1 column_ref required ColumnRef", "2 direction optional OrderTerm.Order = ASC"}},
    {"LimitClause", {"1 limit required int32", "2 offset optional int32"}},
    {"EvalTerm",
     {"1 type required EvalTerm.TermType",
      "2 column_ref optional ColumnRef",
      "3 value optional Value",
      "4 in_right_expression optional InRightExpression"}},
    {"Value",
     {"1 type required Value.ValueType",
      "11 value_int optional int32",
      "12 value_long optional int64",
      "13 value_float optional float",
      "14 value_double optional double",
      "15 value_string optional string",
      "17 value_guid optional Guid",
      "18 value_timestamp optional DateTime",
      "19 value_unsigned_int optional uint32"}},
    {"InRightExpression",
     {"1 type required InRightExpression.RightExpressionType",
      "2 guids optional GuidListExpression",
      "3 strings optional StringListExpression",
      "4 numbers optional NumericListExpression",
      "10 hierarchy_query optional HierarchyQuery",
      "20 search_query optional SearchQuery",
      "30 record_query optional RecordTableQuery"}},
    {"SearchQuery", {"1 id required Guid", "2 string required string"}},
    {"HierarchyQuery", {"1 hierarchy_id required Guid", "2 node repeated Guid"}},
    {"GuidListExpression", {"1 guid repeated Guid"}},
    {"StringListExpression", {"1 string repeated string"}},
    {"NumericListExpression", {"1 double repeated double"}},
    // ProjectDiff_Document.proto
    {"ProjectDiff_Document",
     {"1 document_diff_type required ProjectDiff_Document.DocumentDiffType",
      "10 doc_id_version repeated DocIdVersion",
      "11 replace_doc_id_version repeated DocIdVersion",
      "12 directory_import optional bool",
      "20 dir_name repeated string",
      "21 dir_path repeated string",
      "30 link_id repeated Guid",
      "31 replace_link_id repeated Guid",
      "40 from_path repeated string",
      "41 to_path repeated string",
      "50 old_name repeated string",
      "51 new_name repeated string",
      "60 label repeated string",
      "140 directory_diff repeated DirectoryDiff"}},
    {"DocIdVersion", {"1 doc_id required Guid", "2 doc_version required Guid"}},
    {"ArchiveSnapshot",
     {"1 table optional DirectoryTable",
      "2 current_doc repeated DocIdVersion",
      "3 doc repeated DocIdVersion",
      "4 link repeated Guid",
      "5 history repeated ArchiveSnapshot.HistoryEntry",
      "6 label repeated ArchiveSnapshot.LabelEntry",
      "7 rename repeated ArchiveSnapshot.RenameEntry"}},
    {"ArchiveSnapshot.HistoryEntry", {"1 doc_id required Guid", "2 version repeated Guid"}},
    {"ArchiveSnapshot.LabelEntry", {"1 doc_id required Guid", "2 label repeated string"}},
    {"ArchiveSnapshot.RenameEntry", {"1 doc_id required Guid", "2 doc_name required string"}},
    // ProjectDiff_Sequence.proto
    {"ProjectDiff_Sequence",
     {"1 sequence_diff_type required ProjectDiff_Sequence.SequenceDiffType",
      "2 sequence repeated SchedulerTask",
      "3 rename_sequence optional PD_RenameSequence"}},
    {"PD_RenameSequence", {"1 seq_id required Guid", "2 old_name required string", "3 new_name required string"}},
    {"ProjectSequence_Snapshot", {"1 sequence repeated SchedulerTask"}},
    // ProjectDiff_TagDataExport.proto
    {"ProjectDiff_TagDataExport",
     {"1 tag_data_export_diff_type required ProjectDiff_TagDataExport.TagDataExportDiffType",
      "10 tag_data_export required TagDataExport"}},
    // ProjectDiff_Proxy.proto
    {"ProjectDiff_Proxy", {"1 diff_type required ProjectDiff_Proxy.DiffType", "2 proxy_set required ProxySet"}},
    // Msg_Workflow.proto
    {"Msg_Workflow",
     {"1 type required Msg_Workflow.WorkflowMsgType",
      "101 future_request optional FutureRequest",
      "102 future_response optional FutureResponse",
      "103 validators_request optional ValidatorsRequest",
      "104 validators_response optional ValidatorsResponse",
      "105 lookup_state_request optional LookupStateRequest",
      "106 lookup_state_response optional LookupStateResponse"}},
    {"FutureRequest",
     {"1 requestId required Guid",
      "2 projectId required Guid",
      "3 state required Record",
      "4 roleId repeated Guid"}},
    {"FutureResponse", {"1 requestId required Guid", "2 future_state repeated FutureState"}},
    {"FutureState",
     {"1 state required Record",
      "2 validator repeated Record",
      "3 match_level required uint32",
      "4 step_ordinal optional uint32"}},
    {"ValidatorsRequest", {"1 requestId required Guid", "2 projectId required Guid", "3 stateId required Guid"}},
    {"ValidatorsResponse", {"1 requestId required Guid", "2 validator repeated Record"}},
    {"LookupStateRequest",
     {"1 requestId required Guid",
      "2 projectId required Guid",
      "3 category required string",
      "4 context required string",
      "5 noun required string",
      "6 criteria_a required string",
      "7 criteria_b required string",
      "8 criteria_c required string",
      "9 criteria_d required string",
      "10 wildcard_mask repeated WildcardMask"}},
    {"WildcardMask",
     {"1 noun required bool",
      "2 criteria_a required bool",
      "3 criteria_b required bool",
      "4 criteria_c required bool",
      "5 criteria_d required bool"}},
    {"LookupStateResponse", {"1 requestId required Guid", "2 state optional Record"}},
    // Msg_SensorData.proto
    {"Msg_SensorData",
     {"1 project_id required Guid",
      "2 sensor_data repeated Record",
      "3 range_start optional DateTime",
      "4 range_end optional DateTime"}},
    {"Msg_SensorDescriptor",
     {"1 project_id required Guid",
      "2 bacnet_object_descriptor repeated BACnetObjectDescriptor",
      "3 setExistsFalse optional bool"}},
    {"Msg_SensorDescriptorRequest", {"1 project_id required Guid"}},
    // Msg_PollingGroup.proto
    {"Msg_PollingGroup",
     {"1 polling_group repeated PollingGroup",
      "2 bacnet_object_descriptor repeated BACnetObjectDescriptor"}},
    {"Msg_PollingGroupRequest", {"1 project_id optional Guid"}},
    // Msg_ProxyObjectCatalog.proto
    {"Msg_ProxyObjectCatalog",
     {"1 subtype required Msg_ProxyObjectCatalog.Subtype",
      "2 query_firm_name optional string",
      "3 query_user_name optional string",
      "4 catalog_node repeated ProxyObjectCatalogNode"}},
    // TrackScan.proto
    {"TrackScan",
     {"1 scan_id optional Guid",
      "2 service_type optional string",
      "3 tid optional string",
      "4 sid optional string",
      "5 udid optional string",
      "6 userid optional string",
      "7 timestamp optional DateTime",
      "8 question_answer_pairs optional string",
      "10 scan_mode optional TrackScan.ScanMode = UNKNOWN",
      "11 user_id optional Guid",
      "20 id_tag optional StaticTag",
      "21 update_tag optional StaticTag",
      "22 object_id optional Guid",
      "23 master_preset_id optional Guid",
      "24 unknown_id optional Guid",
      "30 frame_selected optional bool = true",
      "31 deemphasize_unselected optional bool = false",
      "32 requested_style_set_id optional Guid"}},
    {"TrackWorkflowStep",
     {"1 id required Guid",
      "2 name optional string = \"unnamed\"",
      "3 step_type optional TrackWorkflowStep.StepType = UNKNOWN",
      "30 options_select_status_tag optional TrackWorkflowStepOptions_SelectStatusTag",
      "40 options_collect_photos optional TrackWorkflowStepOptions_CollectPhotos"}},
    {"TrackWorkflow",
     {"1 id required Guid",
      "2 name optional string = \"unnamed\"",
      "10 step repeated TrackWorkflowStep"}},
    {"TrackWorkflowStepOptions_SelectStatusTag",
     {"1 status_tag repeated StaticTag",
      "2 multi_scan_mode optional bool = false"}},
    {"TrackWorkflowStepOptions_CollectPhotos",
     {"1 auto_link_to_asset optional bool",
      "2 allow_multiple_photos optional bool",
      "3 allow_markup optional bool"}},
    // CameraBookmarks.proto
    {"CameraBookmark", {"1 name required string", "2 camera_settings required CameraSettings"}},
    {"CameraBookmarks", {"1 camera_bookmarks repeated CameraBookmark"}},
    // RenderStatus.proto
    {"RenderStatus",
     {"1 render_id required Guid",
      "2 name required string",
      "3 file_extension required string",
      "4 target_shading_level required int32",
      "5 current_shading_level required int32",
      "6 render_complete optional bool = false",
      "7 num_cpus required int32",
      "8 file_write_time required DateTime",
      "9 file_byte_size optional int64",
      "10 light_study_info optional LightStudyInfo",
      "11 render_failed optional bool"}},
};

// The messages and enums declared inside a message, in declared order; every
// message of the layer not listed here declares none.
struct Nested {
    // Simple names without the enclosing message, so VisibilityState lists "TagSet", while the
    // same type is keyed as "VisibilityState.TagSet" in kFields. Both members have the same type
    // and the rows fill them by position, so swapping their declarations would still compile and
    // turn every nested message into an expected enum and the other way round.
    std::vector<std::string> messages;
    // Only the enum names are held here, for example "StreamType" under StreamInfo. Their values
    // sit in kEnumValues under the qualified name "StreamInfo.StreamType", so a new enum needs a
    // row in both tables, and in kFields as well where a field uses it as its type.
    std::vector<std::string> enums;
};
// Keys are names as LocalName returns them. Each row gives the messages first and the enums
// second, so {{}, {"StreamType"}} means no nested messages and one enum. A message without a row
// is expected to declare nothing, which means a misspelled key does not go unnoticed: the real
// message then finds no row, is compared with two empty lists and fails on the types it does
// declare.
const std::map<std::string, Nested> kNested = {
    {"StreamInfo", {{}, {"StreamType"}}},
    {"StreamDiff", {{}, {"StreamDiffType"}}},
    {"ClientType", {{}, {"ClientTypeEnum"}}},
    {"Msg_LoginReply", {{}, {"UserType"}}},
    {"VisibilityState", {{"GuidBoolPair", "StringBoolPair", "TagSet"}, {}}},
    {"FilterRule", {{}, {"FilterRuleType"}}},
    {"ProjectDiff_RecordTable", {{}, {"RecordTableDiffType"}}},
    {"ColumnVar", {{}, {"VarType"}}},
    {"Join", {{}, {"JoinType"}}},
    {"QueryExpression", {{}, {"ExpressionType"}}},
    {"OrderTerm", {{}, {"Order"}}},
    {"EvalTerm", {{}, {"TermType"}}},
    {"Value", {{}, {"ValueType"}}},
    {"InRightExpression", {{}, {"RightExpressionType"}}},
    {"ProjectDiff_Document", {{}, {"DocumentDiffType"}}},
    {"ArchiveSnapshot", {{"HistoryEntry", "LabelEntry", "RenameEntry"}, {}}},
    {"ProjectDiff_Sequence", {{}, {"SequenceDiffType"}}},
    {"ProjectDiff_TagDataExport", {{}, {"TagDataExportDiffType"}}},
    {"ProjectDiff_Proxy", {{}, {"DiffType"}}},
    {"Msg_Workflow", {{}, {"WorkflowMsgType"}}},
    {"Msg_ProxyObjectCatalog", {{}, {"Subtype"}}},
    {"TrackScan", {{}, {"ScanMode"}}},
    {"TrackWorkflowStep", {{}, {"StepType"}}},
};

// Every enum of the layer with its values in declared order.
const std::map<std::string, std::vector<std::string>> kEnumValues = {
    {"FilterRule.FilterRuleType",
     {"TAG=0", "GUID_LIST=1", "NODE_NAME=2", "NODE_TYPE=3", "PHYSICAL_TYPE=4", "SELECTMODEID_LIST=5", "ALL_PASS=6",
      "NODE_STYLE=7", "NODE_VISIBLE=8"}},
    {"ColumnVar.VarType", {"COLUMN_REF=1", "COLUMN_FUNCTION=2"}},
    {"Join.JoinType", {"CROSS=1", "LEFT=2", "INNER=3"}},
    {"QueryExpression.ExpressionType", {"BOOLEAN=1", "EVAL=2"}},
    {"OrderTerm.Order", {"ASC=1", "DESC=2"}},
    {"EvalTerm.TermType", {"COLUMN_REF=1", "VALUE=2", "IN_RIGHT_EXPRESSION=3"}},
    {"Value.ValueType",
     {"INT=1", "LONG=2", "FLOAT=3", "DOUBLE=4", "STRING=5", "GUID=7", "TIMESTAMP=8", "UNSIGNED_INT=9",
      "NULL_VALUE=10"}},
    {"InRightExpression.RightExpressionType",
     {"GUID_LIST=1", "STRING_LIST=2", "NUMERIC_LIST=3", "HIERARCHY_QUERY=10", "SEARCH_QUERY=20", "RECORD_QUERY=30"}},
    {"ClientType.ClientTypeEnum",
     {"CLIENT_TYPE_UNKNOWN=0", "CLIENT_TYPE_VIEWER_WINDOWS=1", "CLIENT_TYPE_VIEWER_MAC=2", "CLIENT_TYPE_IPAD=3",
      "CLIENT_TYPE_IPHONE=4", "CLIENT_TYPE_EXCEL=5", "CLIENT_TYPE_WEB_BROWSER=6", "CLIENT_TYPE_VIEWER_UNIX=7",
      "CLIENT_TYPE_REVIT_PLUGIN=8", "CLIENT_TYPE_AUTOCAD_PLUGIN=9", "CLIENT_TYPE_COMMAND_LINE=10",
      "CLIENT_TYPE_HQ=11", "CLIENT_TYPE_PLAY_SERVER=12", "CLIENT_TYPE_BACNET=13", "CLIENT_TYPE_IFC_PLUGIN=14",
      "CLIENT_TYPE_ADMIN_TOOLS=15", "CLIENT_TYPE_BOT=100", "CLIENT_TYPE_EXPLORER=101", "CLIENT_TYPE_TEST=102"}},
    {"Msg_LoginReply.UserType", {"USER_TYPE_STANDARD=0", "USER_TYPE_FIRM_ADMIN=1", "USER_TYPE_READ_ONLY=2"}},
    {"Msg_ProxyObjectCatalog.Subtype", {"UNKNOWN=0", "REQUEST=1", "REPLY=2"}},
    {"Msg_Workflow.WorkflowMsgType",
     {"FUTURE_REQUEST=101", "FUTURE_RESPONSE=102", "VALIDATORS_REQUEST=103", "VALIDATORS_RESPONSE=104",
      "LOOKUP_STATE_REQUEST=105", "LOOKUP_STATE_RESPONSE=106"}},
    {"ProjectDiff_Document.DocumentDiffType",
     {"ADD_DOCUMENTS_TO_LIBRARY=2", "REMOVE_DOCUMENTS_FROM_LIBRARY=3", "REPLACE_DOCUMENTS_IN_LIBRARY=4",
      "ADD_DOCUMENT_LINK=5", "REMOVE_DOCUMENT_LINK=6", "REPLACE_DOCUMENT_LINK=7", "REMOVE_DIRECTORY_FROM_LIBRARY=8",
      "CREATE_DIRECTORY_IN_LIBRARY=9", "MOVE_DOCUMENTS=10", "RENAME_LIBRARY_ITEM=11", "ADD_LABEL=12",
      "REMOVE_LABEL=13", "UPDATE_DIR_NODES=14"}},
    {"ProjectDiff_Proxy.DiffType", {"ADD_PROXY_SET=1", "REMOVE_PROXY_SET=2"}},
    {"ProjectDiff_RecordTable.RecordTableDiffType",
     {"CREATE_TABLE=1", "DROP_TABLE=2", "INSERT_ROWS=3", "REPLACE_ROWS=4", "DELETE_ROWS=5", "UPDATE_COLUMNS=6",
      "SET_RUID=7", "MODIFY_TABLE=8", "CREATE_HIERARCHY=10", "DROP_HIERARCHY=11", "SET_PARENT=12", "CREATE_GRAPH=20",
      "DROP_GRAPH=21", "CREATE_LINK=22", "DELETE_LINK=33"}},
    {"ProjectDiff_Sequence.SequenceDiffType",
     {"ADD_SEQUENCE=1", "REMOVE_SEQUENCE=2", "UPDATE_SEQUENCE=3", "RENAME_SEQUENCE=4"}},
    {"ProjectDiff_TagDataExport.TagDataExportDiffType", {"ADD_TAG_DATA_EXPORT=2", "REMOVE_TAG_DATA_EXPORT=3"}},
    {"StreamInfo.StreamType", {"PROJECT=1", "MODEL=2", "DOCUMENT=3"}},
    {"StreamDiff.StreamDiffType", {"CANCEL_DIFF=1", "CANCEL_VERSION=2"}},
    {"TrackScan.ScanMode",
     {"UNKNOWN=1", "LOCATE_IN_KIV_VIEWER=2", "UPDATE_TAG_VALUE_KEYED_BY_ANOTHER_TAG=3",
      "UPDATE_TAG_VALUE_KEYED_BY_OBJECT_ID=4", "SELECT_OBJECT=5", "SELECT_TAG=6", "SELECT_MASTER_PRESET=7"}},
    {"TrackWorkflowStep.StepType",
     {"UNKNOWN=1", "SELECT_SPACE=2", "SELECT_ASSET=3", "ENTER_NEW_ASSET=4", "SELECT_STATUS_TAG=5",
      "COLLECT_PHOTOS=6"}},
};

// Turns a descriptor's full name into the spelling used by the tables. Only the package is cut off
// and the enclosing messages stay, so "q4pb.StreamInfo.StreamType" becomes
// "StreamInfo.StreamType". That keeps apart types with the same simple name in different messages,
// and it gives one key form for messages, enums and field types alike.
std::string LocalName(const std::string& fullName)
{
    // The trailing dot belongs to the prefix. Without it a package whose name merely starts with
    // the same letters would match too, and every shortened name would keep a leading dot that no
    // table key has.
    const std::string prefix = "q4pb.";
    // Comparing from position 0 is valid for a name of any length: one shorter than the prefix
    // simply compares unequal. A name outside the package comes back whole, so a field whose type
    // moved to another package shows up as a difference in Shape instead of passing under its
    // short name.
    return fullName.compare(0, prefix.size(), prefix) == 0 ? fullName.substr(prefix.size()) : fullName;
}

// The declared default, as the unset field reads it.
std::string DefaultText(const FieldDescriptor* field)
{
    // A freshly made message of the field's own type has nothing set, and protobuf answers a read
    // of an unset field with its declared default. One call thus serves numbers, booleans, strings
    // and enums without a branch for each. The defaults in kFields must be spelled the way
    // ValueText prints them: strings in quotes, enum values by name, as in "= INNER". The message
    // is a temporary, so nothing that refers into it may be kept beyond this statement.
    return SchemaTest::ValueText(*SchemaTest::NewMessage(field->containing_type()), field);
}

// Builds the one-line form in which kFields records a field. For seq_num of StreamHeadCommand the
// parts are 20, the name, labels[1] and the scalar name int32, and the explicit default adds " =
// -1", giving "20 seq_num optional int32 = -1". Spacing and order are compared literally, so
// changing the format here means rewriting every row of the table.
std::string Shape(const FieldDescriptor* field)
{
    // Indexed directly by protobuf's label value, where optional is 1, required is 2 and repeated
    // is 3. No label has the value 0, so the first entry only fills that slot. Reordering the
    // array would report wrong labels for every field.
    static const char* const labels[] = {"?", "optional", "required", "repeated"};
    std::string type;
    // The message type is null unless the field holds a message, and the enum type is null unless
    // it holds an enum, so these two tests select the case. They must come before the fallback,
    // because the scalar name of such a field is just "message" or "enum" and would hide which
    // type it refers to. A field moved from one message type to another would then pass.
    if (field->message_type())
        type = LocalName(field->message_type()->full_name());
    else if (field->enum_type())
        type = LocalName(field->enum_type()->full_name());
    else
        type = field->type_name();
    // The number comes first because it identifies the field on the wire, while the name matters
    // to the descriptors and the generated code. With both in one string, renumbering a field and
    // renaming it each change the text and fail the comparison.
    std::string shape =
        std::to_string(field->number()) + " " + field->name() + " " + labels[field->label()] + " " + type;
    // True only for a default written in the schema, not for the implicit zero value. This keeps
    // "12 is_admin optional bool = false" of User distinct from "11 distinct optional bool" of
    // RecordTableQuery, although both read false while unset. Calling DefaultText for every field
    // would erase that difference and add a default to rows that declare none.
    if (field->has_default_value())
        shape += " = " + DefaultText(field);
    return shape;
}

// Every message of the layer, nested ones included.
std::vector<const Descriptor*> LayerMessages()
{
    // Derived from kFiles, so a file added there brings its messages into the field, nesting and
    // enum tests without further code, and those tests fail until the other tables have matching
    // rows. Because nested messages are in the list themselves, the callers look only at what each
    // message declares directly and need no recursion.
    return SchemaTest::AllMessages(kFiles);
}

// Looks up each row of kFiles by file name and compares the imports as ordered lists. Two swapped
// imports fail even though the set of files is the same, and so does an import dropped because no
// field uses it.
TEST(Layer3Files, EveryFileIsRegisteredWithItsImportsInDeclaredOrder)
{
    // Guards the table itself. The loops in these tests run over kFiles, so a row deleted by
    // accident would otherwise just mean one file less to check here. Adding or removing a file of
    // the layer requires changing this number together with the table.
    EXPECT_EQ(kFiles.size(), 23u);
    for (const auto& c : kFiles) {
        // Attaches the file name to every failure reported until the end of this iteration. The
        // expectations below look alike for each row, so without it a mismatch in a list would not
        // say which file it belongs to.
        SCOPED_TRACE(c.file);
        const FileDescriptor* file = SchemaTest::File(c.file);
        // Has to be a fatal check, since the dependency loop below dereferences the pointer. It
        // leaves the whole test and not just this iteration, so after one unregistered file the
        // rows behind it are not examined until that one is corrected.
        ASSERT_NE(file, nullptr) << "not in the generated pool";
        // Equality of the two vectors covers count, names and positions at once. For Stream.proto
        // the result must be Guid.proto, DateTime.proto, PersistenceManagerItem.proto and then
        // kOptions, in exactly that order.
        EXPECT_EQ(SchemaTest::Imports(c.file), c.imports);
        // Each direct import must also be found when looked up by its own name, in the same way as
        // the files of the table. The loop takes the names from the descriptor and not from the
        // row, so it still checks the real imports when the comparison above has failed.
        for (int i = 0; i < file->dependency_count(); ++i)
            EXPECT_NE(SchemaTest::File(file->dependency(i)->name()), nullptr);
    }
}

// The rows list top-level messages only. VisibilityState.proto therefore names just
// VisibilityState, although that message declares three more inside itself; those are covered by
// kNested and the nesting test.
TEST(Layer3Files, DeclareTheirMessagesInOrderAndNoTopLevelEnum)
{
    for (const auto& c : kFiles) {
        SCOPED_TRACE(c.file);
        const FileDescriptor* file = SchemaTest::File(c.file);
        ASSERT_NE(file, nullptr);
        // An ordered comparison, because a message's position in its file is part of the
        // descriptor. Inserting a new message in the middle of a file fails here until the row
        // lists it at the same place, and moving an existing one fails even though its wire format
        // stays the same.
        EXPECT_EQ(SchemaTest::MessageNames(file), c.messages);
        // The enum test reaches enums only through the messages that hold them, so an enum at file
        // level would escape it; a count of zero here closes that gap. The nesting matters to the
        // schema too: protobuf puts enum values in the scope around the enum, so the UNKNOWN of
        // TrackScan.ScanMode and the UNKNOWN of TrackWorkflowStep.StepType would collide if both
        // enums stood at the top level of TrackScan.proto.
        EXPECT_EQ(file->enum_type_count(), 0) << "enums are declared inside their messages";
    }
}

// The pool finds files by their exact registered name, and that name is also what an importing
// file records. The test pins the spelling from both sides: the first name has to be found, the
// second has to give null.
TEST(Layer3Files, TheRecordQueryFileIsRegisteredUnderOneNameOnly)
{
    EXPECT_NE(SchemaTest::File("KQL_temp.proto"), nullptr);
    // Registering the same messages a second time under this name could not work alongside the
    // first, since a descriptor pool accepts each full type name only once. Renaming the file
    // instead would fail both expectations.
    EXPECT_EQ(SchemaTest::File("VQL_temp.proto"), nullptr);
}

// Compares the layer with kFields in both directions. The first loop takes each registered message
// and demands a matching row, the second takes each row and demands a registered message, so
// neither a new message nor a stale row can pass.
TEST(Layer3Messages, FieldsMatchInNumberNameLabelTypeDefaultAndDeclaredOrder)
{
    const auto messages = LayerMessages();
    // Not fatal, so when the counts differ the loops below still run and name the message
    // concerned. The count also notices a message that is listed twice, which the set of seen
    // names would fold into one.
    EXPECT_EQ(messages.size(), kFields.size());
    // Collects the names met in the pool for the reverse check after the loop. Each name goes in
    // before its row is looked up, so the set describes what is registered and does not depend on
    // what the table holds.
    std::set<std::string> seen;
    for (const Descriptor* message : messages) {
        const std::string name = LocalName(message->full_name());
        SCOPED_TRACE(name);
        seen.insert(name);
        const auto expected = kFields.find(name);
        // The iterator is dereferenced below, which is not allowed for the end iterator, so the
        // test has to stop here. It returns from the whole test body, and the reverse check at the
        // end is then skipped as well.
        ASSERT_NE(expected, kFields.end()) << "message missing from the table";
        // The shapes are gathered first and compared as one list, so that a failure prints the
        // complete actual and expected fields next to each other. The index counts declared
        // positions and not field numbers: in Msg_LoginReply index 11 is field 13, because number
        // 12 is not used.
        std::vector<std::string> shapes;
        for (int i = 0; i < message->field_count(); ++i)
            shapes.push_back(Shape(message->field(i)));
        // Length and order count as well as content, so an added, removed or moved field fails.
        // RecordTableSnapshot has an empty row on purpose: a message without fields yields an
        // empty list, and the row still has to exist for the lookup above.
        EXPECT_EQ(shapes, expected->second);
    }
    // Finds rows whose message was renamed or removed from the schema. The loop above cannot see
    // them, because it starts from the registered messages and never asks for such a key.
    for (const auto& entry : kFields)
        EXPECT_TRUE(seen.count(entry.first)) << entry.first << " is not registered";
}

// Runs over all messages and not just the keys of kNested, so a type newly declared inside a
// message that has no row is caught too.
TEST(Layer3Messages, NestedMessagesAndEnumsInDeclaredOrder)
{
    for (const Descriptor* message : LayerMessages()) {
        const std::string name = LocalName(message->full_name());
        SCOPED_TRACE(name);
        // The braces fill the members by position, messages first and then enums, which is the
        // same order the rows of kNested use. Both helpers are asked about this message alone;
        // anything declared deeper is checked when the nested message has its own turn in the
        // loop.
        const Nested actual{SchemaTest::NestedMessageNames(message), SchemaTest::NestedEnumNames(message)};
        const auto expected = kNested.find(name);
        // Stands in for a missing row, with both lists empty. It is a named object and not a
        // temporary, so that the reference below has something to refer to until the end of the
        // iteration.
        const Nested none;
        // Both branches are existing const objects of the same type, so the reference binds to one
        // of them without a copy. The row is touched only after the end iterator has been ruled
        // out.
        const Nested& want = expected == kNested.end() ? none : expected->second;
        // Nested defines no equality operator, so its members are compared one at a time. Both
        // checks are non-fatal, so a message that differs in its nested messages and in its enums
        // reports both in one run.
        EXPECT_EQ(actual.messages, want.messages);
        EXPECT_EQ(actual.enums, want.enums);
    }
}

// Goes through the enums by way of the messages that declare them, which reaches every enum of the
// layer as long as no file declares one at the top level; the file test above insists on that.
TEST(Layer3Enums, ValuesInDeclaredOrder)
{
    std::set<std::string> seen;
    for (const Descriptor* message : LayerMessages()) {
        // Counts only the enums declared directly in this message. Those of nested messages are
        // not missed, because LayerMessages returns the nested messages as entries of their own.
        for (int i = 0; i < message->enum_type_count(); ++i) {
            const EnumDescriptor* e = message->enum_type(i);
            // Keeps the enclosing message, as in "EvalTerm.TermType", to match the keys of
            // kEnumValues. The nesting test uses bare names instead, so the two tables cannot
            // share their keys.
            const std::string name = LocalName(e->full_name());
            SCOPED_TRACE(name);
            seen.insert(name);
            const auto expected = kEnumValues.find(name);
            // Stops the test before the missing row would be dereferenced. A new enum therefore
            // fails here first, with its qualified name in the trace, until its values are added
            // to the table.
            ASSERT_NE(expected, kEnumValues.end());
            // Each value is compared as "NAME=number", so a renamed value fails just like a
            // renumbered one. Gaps are part of the expectation: Value.ValueType goes from STRING=5
            // to GUID=7, and closing the gap would change what already encoded data means.
            EXPECT_EQ(SchemaTest::EnumValues(e), expected->second);
        }
    }
    // By now every name seen has been found in the table, so the set can only be a subset of its
    // keys. Equal sizes then mean equal sets, 21 enums on either side, and a row for an enum that
    // no longer exists makes the table larger and fails. This takes the place of a second loop
    // like the one in the field test.
    EXPECT_EQ(seen.size(), kEnumValues.size());
}

}  // namespace
