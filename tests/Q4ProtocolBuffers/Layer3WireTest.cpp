// The bytes of the schema's third layer: exact encodings (keys, field-number
// order, explicit defaults), what an unset field reads and when it is
// written, and how enum numbers and field numbers the schema does not declare
// are kept and written back.

#include "ProtoParse.h"
#include "SchemaTestSupport.h"
#include "support/Hex.h"

#include "CameraBookmarks.pb.h"
#include "CategoryTagSet.pb.h"
#include "DrawingAttributes.pb.h"
#include "FilterRule.pb.h"
#include "KQL_temp.pb.h"
#include "Msg_Login.pb.h"
#include "Msg_PollingGroup.pb.h"
#include "Msg_ProxyObjectCatalog.pb.h"
#include "Msg_SensorData.pb.h"
#include "Msg_Workflow.pb.h"
#include "PersistenceManagerItemCatalog.pb.h"
#include "ProjectDiff_Document.pb.h"
#include "ProjectDiff_Proxy.pb.h"
#include "ProjectDiff_RecordTable.pb.h"
#include "ProjectDiff_Sequence.pb.h"
#include "ProjectDiff_TagDataExport.pb.h"
#include "ProjectHeadCommand.pb.h"
#include "ProjectSGLinkSet.pb.h"
#include "RenderStatus.pb.h"
#include "Stream.pb.h"
#include "TrackScan.pb.h"
#include "User.pb.h"
#include "VisibilityState.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using google::protobuf::Message;
using SchemaTest::Own;
using SchemaTest::ShortId;
using SchemaTest::Wire;

// Parses the hex bytes through the partial entry point of the parse helper;
// a parse failure fails the calling test.
template <class M>
M PartialFromHex(const std::string& hex)
{
    const std::string bytes = TestHex::Bytes(hex);
    M message;
    EXPECT_TRUE(ProtoParse::PartialFromArray(message, bytes.data(), bytes.size())) << hex;
    return message;
}

void SetItem(q4pb::PersistenceManagerItem* item, q4pb::PersistenceManagerItem::ItemType type, uint32_t id)
{
    item->set_type(type);
    *item->mutable_id() = ShortId(id);
}

void SetDiffRef(q4pb::DiffRef* ref, uint32_t version, int sequence, int index)
{
    *ref->mutable_version() = ShortId(version);
    ref->set_sequence_num(sequence);
    ref->set_list_index(index);
}

struct Encoding {
    std::string what;
    std::function<std::unique_ptr<Message>()> build;
    std::string hex;
};

void PrintTo(const Encoding& encoding, std::ostream* os)
{
    *os << encoding.what;
}

const std::string kNullGuidText = "{00000000-0000-0000-0000-000000000000}";

const std::vector<Encoding> kEncodings = {
    {"StreamHeadCommand: every field, in field-number order whatever the order of assignment",
     [] {
         q4pb::StreamHeadCommand m;
         *m.add_dependent_publish_id() = ShortId(99);
         *m.mutable_user_id() = ShortId(31);
         *m.mutable_session_id() = ShortId(30);
         m.set_num_chunks(5);
         m.set_seq_num(3);
         SetItem(m.add_item(), q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO, 9);
         *m.mutable_publish_id() = ShortId(8);
         *m.mutable_to_version() = ShortId(7);
         *m.mutable_from_version() = ShortId(6);
         m.set_stream_name("p");
         *m.mutable_stream_id() = ShortId(4);
         m.set_stream_type(q4pb::StreamInfo::PROJECT);
         *m.mutable_firm_id() = ShortId(2);
         *m.mutable_id() = ShortId(1);
         return Own(m);
     },
     "0a 04 08 02 20 01  12 04 08 02 20 02  18 01  22 04 08 02 20 04  2a 01 70  32 04 08 02 20 06"
     "3a 04 08 02 20 07  42 04 08 02 20 08  4a 08 08 02 12 04 08 02 20 09  a0 01 03  b0 01 05"
     "f2 01 04 08 02 20 1e  fa 01 04 08 02 20 1f  9a 06 04 08 02 20 63"},
    {"StreamInfo: fields 1 to 3, 10 to 14 and 20 to 22",
     [] {
         q4pb::StreamInfo m;
         *m.mutable_id() = ShortId(1);
         m.set_name("s");
         m.set_type(q4pb::StreamInfo::MODEL);
         *m.mutable_version() = ShortId(10);
         m.set_revision_name("r");
         *m.mutable_publish_id() = ShortId(12);
         *m.add_revision_history() = ShortId(13);
         *m.add_publish_history() = ShortId(14);
         m.mutable_date_created()->set_year(2022);
         *m.mutable_created_by() = ShortId(21);
         m.set_created_by_name("c");
         return Own(m);
     },
     "0a 04 08 02 20 01  12 01 73  18 02  52 04 08 02 20 0a  5a 01 72  62 04 08 02 20 0c"
     "6a 04 08 02 20 0d  72 04 08 02 20 0e  a2 01 03 08 e6 0f  aa 01 04 08 02 20 15  b2 01 01 63"},
    {"StreamDiff: a chain of two cancellations nests one inside the other",
     [] {
         q4pb::StreamDiff m;
         m.set_stream_diff_type(q4pb::StreamDiff::CANCEL_DIFF);
         auto* outer = m.mutable_stream_diff_cancel_diff();
         SetDiffRef(outer->mutable_diff(), 1, 0, 2);
         SetDiffRef(outer->mutable_cancelled_cancel_diff()->mutable_diff(), 1, 0, 5);
         return Own(m);
     },
     "08 01  5a 1a  0a 0a 0a 04 08 02 20 01 10 00 18 02  12 0c  0a 0a 0a 04 08 02 20 01 10 00 18 05"},
    {"ProjectHeadCommand: every field in field-number order",
     [] {
         q4pb::ProjectHeadCommand m;
         m.set_num_phc_chunks(2);
         m.set_seq_num(-1);
         *m.add_dependent_publish_id() = ShortId(9);
         *m.mutable_publish_id() = ShortId(8);
         SetItem(m.add_item(), q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO, 7);
         m.set_project_name("p");
         *m.mutable_to_project_version() = ShortId(5);
         *m.mutable_from_project_version() = ShortId(4);
         *m.mutable_firm_id() = ShortId(3);
         *m.mutable_project_id() = ShortId(2);
         *m.mutable_id() = ShortId(1);
         return Own(m);
     },
     "0a 04 08 02 20 01  12 04 08 02 20 02  1a 04 08 02 20 03  22 04 08 02 20 04  2a 04 08 02 20 05"
     "32 01 70  3a 08 08 02 12 04 08 02 20 07  42 04 08 02 20 08  4a 04 08 02 20 09"
     "a0 01 ff ff ff ff ff ff ff ff ff 01  b0 01 02"},
    {"PersistenceManagerItemCatalog: the last notice of a session",
     [] {
         q4pb::PersistenceManagerItemCatalog m;
         *m.mutable_id() = ShortId(1);
         m.set_is_full_catalog(false);
         *m.add_project_catalog()->mutable_project_id() = ShortId(5);
         return Own(m);
     },
     "0a 04 08 02 20 01  1a 06 0a 04 08 02 20 05  20 00"},
    {"PersistenceManagerItemCatalog: firm-wide items and a project's items in their own lists",
     [] {
         q4pb::PersistenceManagerItemCatalog m;
         m.set_requesting_reply(false);
         m.set_is_full_catalog(true);
         auto* project = m.add_project_catalog();
         *project->mutable_project_group_id() = ShortId(4);
         *project->add_child_project_id() = ShortId(6);
         project->set_project_name("P");
         SetItem(project->add_item(), q4pb::PersistenceManagerItem::SCENE_GRAPH_DIFF_LIST, 8);
         SetItem(project->add_item(), q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO, 9);
         *project->mutable_project_id() = ShortId(5);
         SetItem(m.add_item(), q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO, 7);
         *m.mutable_id() = ShortId(1);
         return Own(m);
     },
     "0a 04 08 02 20 01  12 08 08 02 12 04 08 02 20 07"
     "1a 29  0a 04 08 02 20 05  12 08 08 03 12 04 08 02 20 08  12 08 08 02 12 04 08 02 20 09"
     "       1a 01 50  22 04 08 02 20 06  2a 04 08 02 20 04"
     "20 01  28 00"},
    {"User: as a catalog notice names the signed-in user",
     [] {
         q4pb::User m;
         *m.mutable_user_id() = ShortId(1);
         *m.mutable_firm_id() = ShortId(2);
         m.set_user_name("u");
         m.set_is_activated(true);
         m.set_is_disabled(false);
         m.set_is_visible(true);
         m.mutable_contact_info();
         return Own(m);
     },
     "0a 04 08 02 20 01  12 04 08 02 20 02  52 01 75  70 01  78 00  80 01 01  a2 01 00"},
    {"User: every field; 16 to 21 take two-byte keys",
     [] {
         q4pb::User m;
         m.set_prompt_for_password_reset(true);
         m.mutable_contact_info();
         m.set_is_sso(true);
         m.set_firm_name("f");
         m.set_last_login("l");
         m.set_is_visible(false);
         m.set_is_disabled(true);
         m.set_is_activated(false);
         m.set_is_read_only(true);
         m.set_is_admin(true);
         m.set_user_email("e");
         m.set_user_name("u");
         *m.mutable_firm_id() = ShortId(2);
         *m.mutable_user_id() = ShortId(1);
         return Own(m);
     },
     "0a 04 08 02 20 01  12 04 08 02 20 02  52 01 75  5a 01 65  60 01  68 01  70 00  78 01"
     "80 01 00  8a 01 01 6c  92 01 01 66  98 01 01  a2 01 00  a8 01 01"},
    {"Msg_Login: credentials, client type and a property",
     [] {
         q4pb::Msg_Login m;
         auto* credentials = m.mutable_user_credentials();
         credentials->set_user_name("n");
         credentials->set_password("p");
         credentials->set_client_version_major(1);
         credentials->set_client_version_minor(2);
         credentials->set_client_version_build(3);
         m.mutable_client_type()->set_client_type(q4pb::ClientType::CLIENT_TYPE_REVIT_PLUGIN);
         auto* property = m.add_property();
         property->set_key("k");
         property->set_value("v");
         return Own(m);
     },
     "0a 0c 0a 01 6e 1a 01 70 20 01 28 02 30 03  1a 02 08 08  32 06 0a 01 6b 12 01 76"},
    {"Msg_LoginReply: fields 20, 30, 31 and 32 take two-byte keys",
     [] {
         q4pb::Msg_LoginReply m;
         m.set_success(false);
         *m.mutable_user_id() = ShortId(2);
         *m.mutable_firm_id() = ShortId(3);
         m.set_account_info_html("h");
         auto setVersion = [](q4pb::Version* v, int major, int minor, int build) {
             v->set_major(major);
             v->set_minor(minor);
             v->set_build(build);
         };
         setVersion(m.mutable_revit_required_version(), 1, 2, 3);
         setVersion(m.mutable_autocad_required_version(), 4, 5, 6);
         setVersion(m.mutable_ifc_required_version(), 0, 0, 0);
         return Own(m);
     },
     "08 00  12 04 08 02 20 02  1a 04 08 02 20 03  a2 01 01 68  f2 01 06 08 01 10 02 18 03"
     "fa 01 06 08 04 10 05 18 06  82 02 06 08 00 10 00 18 00"},
    {"Version: negative parts take ten-byte varints",
     [] {
         q4pb::Version m;
         m.set_major(-1);
         m.set_minor(-2);
         m.set_build(-3);
         return Own(m);
     },
     "08 ff ff ff ff ff ff ff ff ff 01  10 fe ff ff ff ff ff ff ff ff 01  18 fd ff ff ff ff ff ff ff ff 01"},
    {"CategoryTagSet: one category, a value with its nodes and a value without",
     [] {
         q4pb::CategoryTagSet m;
         m.set_tag_category_name("Level");
         auto* first = m.add_tagged_guid_list();
         first->set_tag("1");
         *first->add_guid_list() = ShortId(1);
         m.add_tagged_guid_list()->set_tag("2");
         return Own(m);
     },
     "0a 05 4c 65 76 65 6c  12 09 0a 01 31 12 04 08 02 20 01  12 03 0a 01 32"},
    {"DrawingAttributes: all eight fields, empty texts included",
     [] {
         q4pb::DrawingAttributes m;
         m.set_protobufversion(1);
         m.set_name("");
         m.set_category("");
         m.set_read_only(false);
         m.set_guid(kNullGuidText);
         m.mutable_default_material()->set_protobufversion(1);
         m.mutable_stroke_attributes()->set_protobufversion(1);
         m.set_draw_polygons(true);
         return Own(m);
     },
     "08 01  12 00  1a 00  20 00  2a 26 " + TestHex::Dump(kNullGuidText) + "  32 02 08 01  3a 02 08 01  40 01"},
    {"ProjectSGLinkSet: a group with a link, a subgroup and a tag",
     [] {
         q4pb::ProjectSGLinkSet m;
         auto* link = m.add_link();
         *link->mutable_scene_graph_id() = ShortId(1);
         link->set_enabled(false);
         link->set_name("L");
         link->set_source_type(q4pb::FileInfo::REVIT);
         *link->add_tag() = SchemaTest::Tag("a", "b");
         *m.mutable_group_id() = ShortId(2);
         m.set_name("G");
         m.add_link_group()->set_name("S");
         *m.add_tag() = SchemaTest::Tag("c", "d");
         return Own(m);
     },
     "0a 15 0a 04 08 02 20 01 20 00 32 01 4c 38 32 42 06 0a 01 61 12 01 62"
     "12 04 08 02 20 02  1a 01 47  22 03 1a 01 53  2a 06 0a 01 63 12 01 64"},
    {"VisibilityState: every list and the hidden-objects bytes",
     [] {
         q4pb::VisibilityState m;
         auto* object = m.add_object_visibility();
         *object->mutable_object_guid() = ShortId(1);
         object->set_visibility(false);
         auto* tagSet = m.add_tagset();
         tagSet->set_tag_name("t");
         auto* pair = tagSet->add_tag_visibility();
         pair->set_tag_value("v");
         pair->set_visibility(true);
         *m.add_object_hidden() = ShortId(3);
         *m.add_tag_hidden() = SchemaTest::Tag("a", "b");
         m.set_objects_hidden_bytes(std::string("\0\xff", 2));
         return Own(m);
     },
     "0a 08 0a 04 08 02 20 01 10 00  12 0a 0a 01 74 12 05 0a 01 76 10 01  1a 04 08 02 20 03"
     "22 06 0a 01 61 12 01 62  2a 02 00 ff"},
    {"VisibilityState: hidden-objects bytes set to nothing are written with length zero",
     [] {
         q4pb::VisibilityState m;
         m.set_objects_hidden_bytes("");
         return Own(m);
     },
     "2a 00"},
    {"FilterRule: a TAG rule",
     [] {
         q4pb::FilterRule m;
         m.set_filter_rule_type(q4pb::FilterRule::TAG);
         m.set_pass_if_not_match(true);
         *m.add_tag() = SchemaTest::Tag("Level", "1");
         return Own(m);
     },
     "08 00  10 01  1a 0a 0a 05 4c 65 76 65 6c 12 01 31"},
    {"FilterRule: a GUID_LIST rule",
     [] {
         q4pb::FilterRule m;
         m.set_filter_rule_type(q4pb::FilterRule::GUID_LIST);
         m.set_pass_if_not_match(false);
         *m.add_guid() = ShortId(3);
         return Own(m);
     },
     "08 01  10 00  22 04 08 02 20 03"},
    {"ProjectDiff_RecordTable: only the kind and the table, with one-byte keys",
     [] {
         q4pb::ProjectDiff_RecordTable m;
         m.set_diff_type(q4pb::ProjectDiff_RecordTable::DROP_TABLE);
         *m.mutable_table_id() = ShortId(1);
         return Own(m);
     },
     "08 02  12 04 08 02 20 01"},
    {"ProjectDiff_RecordTable: a graph link takes a three-byte key",
     [] {
         q4pb::ProjectDiff_RecordTable m;
         m.set_diff_type(q4pb::ProjectDiff_RecordTable::CREATE_LINK);
         *m.mutable_table_id() = ShortId(1);
         auto* link = m.add_graph_link();
         link->set_left_type("a");
         *link->mutable_left_id() = ShortId(2);
         link->set_right_type("b");
         *link->mutable_right_id() = ShortId(3);
         return Own(m);
     },
     "08 16  12 04 08 02 20 01  ca 89 01 12 0a 01 61 12 04 08 02 20 02 1a 01 62 22 04 08 02 20 03"},
    {"ProjectDiff_Document: every field in field-number order",
     [] {
         q4pb::ProjectDiff_Document m;
         m.add_directory_diff()->set_type(q4pb::DirectoryDiff::ADD_NODE);
         m.add_label("g");
         m.add_new_name("f");
         m.add_old_name("e");
         m.add_to_path("d");
         m.add_from_path("c");
         *m.add_replace_link_id() = ShortId(6);
         *m.add_link_id() = ShortId(5);
         m.add_dir_path("b");
         m.add_dir_name("a");
         m.set_directory_import(true);
         auto* replaced = m.add_replace_doc_id_version();
         *replaced->mutable_doc_id() = ShortId(3);
         *replaced->mutable_doc_version() = ShortId(4);
         auto* doc = m.add_doc_id_version();
         *doc->mutable_doc_id() = ShortId(1);
         *doc->mutable_doc_version() = ShortId(2);
         m.set_document_diff_type(q4pb::ProjectDiff_Document::ADD_LABEL);
         return Own(m);
     },
     "08 0c  52 0c 0a 04 08 02 20 01 12 04 08 02 20 02  5a 0c 0a 04 08 02 20 03 12 04 08 02 20 04  60 01"
     "a2 01 01 61  aa 01 01 62  f2 01 04 08 02 20 05  fa 01 04 08 02 20 06  c2 02 01 63  ca 02 01 64"
     "92 03 01 65  9a 03 01 66  e2 03 01 67  e2 08 02 08 01"},
    {"ProjectDiff_Sequence: a rename",
     [] {
         q4pb::ProjectDiff_Sequence m;
         m.set_sequence_diff_type(q4pb::ProjectDiff_Sequence::RENAME_SEQUENCE);
         auto* rename = m.mutable_rename_sequence();
         *rename->mutable_seq_id() = ShortId(1);
         rename->set_old_name("a");
         rename->set_new_name("b");
         return Own(m);
     },
     "08 04  1a 0c 0a 04 08 02 20 01 12 01 61 1a 01 62"},
    {"ProjectDiff_TagDataExport: the configuration takes the one-byte key 52",
     [] {
         q4pb::ProjectDiff_TagDataExport m;
         *m.mutable_tag_data_export()->mutable_id() = ShortId(1);
         m.set_tag_data_export_diff_type(q4pb::ProjectDiff_TagDataExport::ADD_TAG_DATA_EXPORT);
         return Own(m);
     },
     "08 02  52 06 0a 04 08 02 20 01"},
    {"ProjectDiff_Proxy: a proxy set",
     [] {
         q4pb::ProjectDiff_Proxy m;
         m.set_diff_type(q4pb::ProjectDiff_Proxy::REMOVE_PROXY_SET);
         *m.mutable_proxy_set()->mutable_id() = ShortId(1);
         return Own(m);
     },
     "08 02  12 06 0a 04 08 02 20 01"},
    {"RecordTableQuery: identifiers, distinct flag, primary table and limit",
     [] {
         q4pb::RecordTableQuery m;
         *m.mutable_firm_id() = ShortId(1);
         *m.mutable_project_id() = ShortId(2);
         *m.mutable_version_id() = ShortId(3);
         m.set_distinct(true);
         m.set_primary_table("t");
         m.mutable_limit_clause()->set_limit(10);
         return Own(m);
     },
     "0a 04 08 02 20 01  12 04 08 02 20 02  1a 04 08 02 20 03  58 01  6a 01 74  8a 01 02 08 0a"},
    {"QueryExpression: a boolean node's operands are fields 10 to 12",
     [] {
         q4pb::QueryExpression m;
         m.set_type(q4pb::QueryExpression::BOOLEAN);
         auto* node = m.mutable_boolean_expression();
         node->mutable_left_expression()->set_type(q4pb::QueryExpression::EVAL);
         node->set_boolean_operation("AND");
         node->mutable_right_expression()->set_type(q4pb::QueryExpression::EVAL);
         return Own(m);
     },
     "08 01  12 0d 52 02 08 02 5a 03 41 4e 44 62 02 08 02"},
    {"EvalExpression: fields 20 to 22; a null value is a kind without a field",
     [] {
         q4pb::EvalExpression m;
         m.mutable_left_ref()->set_column_name("c");
         m.set_eval_expression("=");
         auto* term = m.mutable_right_term();
         term->set_type(q4pb::EvalTerm::VALUE);
         term->mutable_value()->set_type(q4pb::Value::NULL_VALUE);
         return Own(m);
     },
     "a2 01 03 0a 01 63  aa 01 01 3d  b2 01 06 08 02 1a 02 08 0a"},
    {"NumericListExpression: one field-1 entry of nine bytes per number",
     [] {
         q4pb::NumericListExpression m;
         m.add_double_(1.0);
         m.add_double_(2.0);
         return Own(m);
     },
     "09 00 00 00 00 00 00 f0 3f  09 00 00 00 00 00 00 00 40"},
    {"Msg_Workflow: a future request under the key aa 06",
     [] {
         q4pb::Msg_Workflow m;
         m.set_type(q4pb::Msg_Workflow::FUTURE_REQUEST);
         auto* request = m.mutable_future_request();
         *request->mutable_requestid() = ShortId(1);
         *request->mutable_projectid() = ShortId(2);
         *request->mutable_state()->mutable_type_id() = ShortId(3);
         return Own(m);
     },
     "08 65  aa 06 14 0a 04 08 02 20 01 12 04 08 02 20 02 1a 06 0a 04 08 02 20 03"},
    {"Msg_Workflow: a state lookup response under the key d2 06",
     [] {
         q4pb::Msg_Workflow m;
         m.set_type(q4pb::Msg_Workflow::LOOKUP_STATE_RESPONSE);
         *m.mutable_lookup_state_response()->mutable_requestid() = ShortId(1);
         return Own(m);
     },
     "08 6a  d2 06 06 0a 04 08 02 20 01"},
    {"Msg_ProxyObjectCatalog: a reply with a node and its child",
     [] {
         q4pb::Msg_ProxyObjectCatalog m;
         m.set_subtype(q4pb::Msg_ProxyObjectCatalog::REPLY);
         m.set_query_firm_name("f");
         m.set_query_user_name("u");
         auto* node = m.add_catalog_node();
         *node->mutable_id() = ShortId(1);
         node->set_path_component("a");
         node->set_is_leaf_node(false);
         auto* child = node->add_child_node();
         *child->mutable_id() = ShortId(2);
         child->set_path_component("b");
         child->set_is_leaf_node(true);
         return Own(m);
     },
     "08 02  12 01 66  1a 01 75  22 18 0a 04 08 02 20 01 12 01 61 28 00 32 0b 0a 04 08 02 20 02 12 01 62 28 01"},
    {"TrackScan: one-byte keys up to field 11, two-byte keys from field 20",
     [] {
         q4pb::TrackScan m;
         m.set_scan_mode(q4pb::TrackScan::SELECT_TAG);
         *m.mutable_user_id() = ShortId(1);
         *m.mutable_id_tag() = SchemaTest::Tag("a", "b");
         m.set_frame_selected(false);
         *m.mutable_requested_style_set_id() = ShortId(2);
         return Own(m);
     },
     "50 06  5a 04 08 02 20 01  a2 01 06 0a 01 61 12 01 62  f0 01 00  82 02 04 08 02 20 02"},
    {"TrackWorkflow: a step with the options of both step kinds",
     [] {
         q4pb::TrackWorkflow m;
         *m.mutable_id() = ShortId(1);
         auto* step = m.add_step();
         *step->mutable_id() = ShortId(2);
         step->mutable_options_select_status_tag()->set_multi_scan_mode(true);
         step->mutable_options_collect_photos()->set_allow_markup(true);
         return Own(m);
     },
     "0a 04 08 02 20 01  52 10 0a 04 08 02 20 02 f2 01 02 10 01 c2 02 02 18 01"},
    {"CameraBookmarks: a bookmark with an empty name and a complete camera",
     [] {
         q4pb::CameraBookmarks m;
         auto* bookmark = m.add_camera_bookmarks();
         bookmark->set_name("");
         auto* camera = bookmark->mutable_camera_settings();
         camera->set_protobufversion(1);
         camera->set_film_width(1.0);
         camera->set_film_height(2.0);
         return Own(m);
     },
     "0a 18 0a 00 12 14 08 01 49 00 00 00 00 00 00 f0 3f 51 00 00 00 00 00 00 00 40"},
    {"RenderStatus: the seven required fields; a set empty time is written",
     [] {
         q4pb::RenderStatus m;
         m.mutable_file_write_time();
         m.set_num_cpus(8);
         m.set_current_shading_level(2);
         m.set_target_shading_level(3);
         m.set_file_extension("e");
         m.set_name("n");
         *m.mutable_render_id() = ShortId(1);
         return Own(m);
     },
     "0a 04 08 02 20 01  12 01 6e  1a 01 65  20 03  28 02  38 08  42 00"},
    {"Msg_PollingGroup: empty", [] {
         q4pb::Msg_PollingGroup m;
         return Own(m);
     },
     ""},
};

class Layer3Encoding : public ::testing::TestWithParam<Encoding> {};

TEST_P(Layer3Encoding, WritesTheseBytesAndReadsThemBack)
{
    const auto message = GetParam().build();
    EXPECT_EQ(Wire(*message), TestHex::Dump(TestHex::Bytes(GetParam().hex)));

    const std::string bytes = SchemaTest::Partial(*message);
    std::unique_ptr<Message> parsed(message->New());
    ASSERT_TRUE(ProtoParse::PartialFromArray(*parsed, bytes.data(), bytes.size()));
    EXPECT_TRUE(SchemaTest::UnknownFields(*parsed).empty());
    EXPECT_EQ(SchemaTest::Partial(*parsed), bytes);
}

INSTANTIATE_TEST_SUITE_P(Layer3, Layer3Encoding, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& info) { return "case" + std::to_string(info.index); });

// What a field reads while unset, and the bytes it is written as once it is
// assigned that same value: assigning a default counts as setting the field.
struct Default {
    std::string message;
    std::string field;
    std::string reads;
    std::string written;
};

const std::vector<Default> kDefaults = {
    {"q4pb.StreamHeadCommand", "stream_type", "PROJECT", "18 01"},
    {"q4pb.StreamHeadCommand", "seq_num", "-1", "a0 01 ff ff ff ff ff ff ff ff ff 01"},
    {"q4pb.StreamHeadCommand", "num_chunks", "-1", "b0 01 ff ff ff ff ff ff ff ff ff 01"},
    {"q4pb.StreamInfo", "type", "PROJECT", "18 01"},
    {"q4pb.StreamDiff", "stream_diff_type", "CANCEL_DIFF", "08 01"},
    {"q4pb.DiffRef", "sequence_num", "0", "10 00"},
    {"q4pb.DiffRef", "list_index", "0", "18 00"},
    {"q4pb.ProjectHeadCommand", "seq_num", "-1", "a0 01 ff ff ff ff ff ff ff ff ff 01"},
    {"q4pb.ProjectHeadCommand", "num_phc_chunks", "-1", "b0 01 ff ff ff ff ff ff ff ff ff 01"},
    {"q4pb.PersistenceManagerItemCatalog", "is_full_catalog", "false", "20 00"},
    {"q4pb.PersistenceManagerItemCatalog", "requesting_reply", "false", "28 00"},
    {"q4pb.ProjectItemCatalog", "project_name", "\"\"", "1a 00"},
    {"q4pb.User", "user_name", "\"\"", "52 00"},
    {"q4pb.User", "is_admin", "false", "60 00"},
    {"q4pb.User", "is_read_only", "false", "68 00"},
    {"q4pb.User", "is_activated", "true", "70 01"},
    {"q4pb.User", "is_disabled", "false", "78 00"},
    {"q4pb.User", "is_visible", "true", "80 01 01"},
    {"q4pb.User", "is_sso", "false", "98 01 00"},
    {"q4pb.User", "prompt_for_password_reset", "false", "a8 01 00"},
    {"q4pb.ClientType", "client_type", "CLIENT_TYPE_UNKNOWN", "08 00"},
    {"q4pb.Msg_Login", "auth_only", "false", "10 00"},
    {"q4pb.Msg_Login", "send_project_info", "true", "20 01"},
    {"q4pb.Msg_LoginReply", "user_type", "USER_TYPE_STANDARD", "20 00"},
    {"q4pb.Msg_LoginReply", "server_contacted", "false", "30 00"},
    {"q4pb.Msg_LoginReply", "prompt_password_reset", "false", "58 00"},
    {"q4pb.Msg_LoginReply", "is_activated", "true", "68 01"},
    {"q4pb.Version", "major", "0", "08 00"},
    {"q4pb.DrawingAttributes", "protobufVersion", "0", "08 00"},
    {"q4pb.DrawingAttributes", "name", "\"unnamed drawing attributes\"",
     "12 1a " + TestHex::Dump("unnamed drawing attributes")},
    {"q4pb.DrawingAttributes", "category", "\"unspecified category\"", "1a 14 " + TestHex::Dump("unspecified category")},
    {"q4pb.DrawingAttributes", "read_only", "false", "20 00"},
    {"q4pb.DrawingAttributes", "guid", "\"" + kNullGuidText + "\"", "2a 26 " + TestHex::Dump(kNullGuidText)},
    {"q4pb.DrawingAttributes", "draw_polygons", "true", "40 01"},
    {"q4pb.ProjectSGLinkSet", "name", "\"\"", "1a 00"},
    {"q4pb.ProjectSGLink", "use_latest", "false", "10 00"},
    {"q4pb.ProjectSGLink", "enabled", "true", "20 01"},
    {"q4pb.ProjectSGLink", "name", "\"unnamed link\"", "32 0c " + TestHex::Dump("unnamed link")},
    {"q4pb.ProjectSGLink", "source_type", "UNKNOWN", "38 00"},
    {"q4pb.FilterRule", "filter_rule_type", "TAG", "08 00"},
    {"q4pb.FilterRule", "pass_if_not_match", "false", "10 00"},
    {"q4pb.ProjectDiff_RecordTable", "diff_type", "CREATE_TABLE", "08 01"},
    {"q4pb.RecordTableQuery", "distinct", "false", "58 00"},
    {"q4pb.RecordTableQuery", "primary_table", "\"\"", "6a 00"},
    {"q4pb.ColumnVar", "type", "COLUMN_REF", "08 01"},
    {"q4pb.Join", "type", "INNER", "08 03"},
    {"q4pb.QueryExpression", "type", "BOOLEAN", "08 01"},
    {"q4pb.OrderTerm", "direction", "ASC", "10 01"},
    {"q4pb.LimitClause", "offset", "0", "10 00"},
    {"q4pb.EvalTerm", "type", "COLUMN_REF", "08 01"},
    {"q4pb.Value", "type", "INT", "08 01"},
    {"q4pb.InRightExpression", "type", "GUID_LIST", "08 01"},
    {"q4pb.ProjectDiff_Document", "document_diff_type", "ADD_DOCUMENTS_TO_LIBRARY", "08 02"},
    {"q4pb.ProjectDiff_Document", "directory_import", "false", "60 00"},
    {"q4pb.ProjectDiff_Sequence", "sequence_diff_type", "ADD_SEQUENCE", "08 01"},
    {"q4pb.ProjectDiff_TagDataExport", "tag_data_export_diff_type", "ADD_TAG_DATA_EXPORT", "08 02"},
    {"q4pb.ProjectDiff_Proxy", "diff_type", "ADD_PROXY_SET", "08 01"},
    {"q4pb.Msg_Workflow", "type", "FUTURE_REQUEST", "08 65"},
    {"q4pb.FutureState", "step_ordinal", "0", "20 00"},
    {"q4pb.Msg_SensorDescriptor", "setExistsFalse", "false", "18 00"},
    {"q4pb.Msg_ProxyObjectCatalog", "subtype", "UNKNOWN", "08 00"},
    {"q4pb.Msg_ProxyObjectCatalog", "query_firm_name", "\"\"", "12 00"},
    {"q4pb.TrackScan", "scan_mode", "UNKNOWN", "50 01"},
    {"q4pb.TrackScan", "frame_selected", "true", "f0 01 01"},
    {"q4pb.TrackScan", "deemphasize_unselected", "false", "f8 01 00"},
    {"q4pb.TrackWorkflowStep", "name", "\"unnamed\"", "12 07 " + TestHex::Dump("unnamed")},
    {"q4pb.TrackWorkflowStep", "step_type", "UNKNOWN", "18 01"},
    {"q4pb.TrackWorkflow", "name", "\"unnamed\"", "12 07 " + TestHex::Dump("unnamed")},
    {"q4pb.TrackWorkflowStepOptions_SelectStatusTag", "multi_scan_mode", "false", "10 00"},
    {"q4pb.TrackWorkflowStepOptions_CollectPhotos", "auto_link_to_asset", "false", "08 00"},
    {"q4pb.RenderStatus", "render_complete", "false", "30 00"},
    {"q4pb.RenderStatus", "file_byte_size", "0", "48 00"},
    {"q4pb.RenderStatus", "render_failed", "false", "58 00"},
};

TEST(Layer3Defaults, UnsetReadsTheDefaultAndAssigningItWritesTheField)
{
    for (const auto& c : kDefaults) {
        SCOPED_TRACE(c.message + "." + c.field);
        auto message = SchemaTest::NewMessage(c.message);
        ASSERT_NE(message, nullptr);
        const auto* field = message->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        const auto* reflection = message->GetReflection();

        EXPECT_FALSE(reflection->HasField(*message, field));
        EXPECT_EQ(SchemaTest::ValueText(*message, field), c.reads);
        EXPECT_EQ(Wire(*message), "") << "an unset field is not written";

        SchemaTest::AssignDefault(message.get(), field);
        EXPECT_TRUE(reflection->HasField(*message, field));
        EXPECT_EQ(Wire(*message), TestHex::Dump(TestHex::Bytes(c.written)));

        const auto parsed = SchemaTest::NewMessage(c.message);
        ASSERT_NE(parsed, nullptr);
        const std::string bytes = TestHex::Bytes(c.written);
        ASSERT_TRUE(ProtoParse::PartialFromArray(*parsed, bytes.data(), bytes.size()));
        EXPECT_TRUE(parsed->GetReflection()->HasField(*parsed, field)) << "read back as set";

        message->Clear();
        EXPECT_FALSE(reflection->HasField(*message, field));
        EXPECT_EQ(SchemaTest::ValueText(*message, field), c.reads) << "clearing restores the default";
    }
}

TEST(Layer3Defaults, ClearingAfterOtherValuesRestoresTheDefaults)
{
    q4pb::DrawingAttributes style;
    style.set_name("");
    style.set_category("c");
    style.set_guid("{12345678-0000-0000-0000-000000000000}");
    style.set_draw_polygons(false);
    style.Clear();
    EXPECT_EQ(style.name(), "unnamed drawing attributes");
    EXPECT_EQ(style.category(), "unspecified category");
    EXPECT_EQ(style.guid(), kNullGuidText);
    EXPECT_TRUE(style.draw_polygons());

    q4pb::ProjectSGLink link;
    link.set_enabled(false);
    link.set_name("");
    link.Clear();
    EXPECT_TRUE(link.enabled());
    EXPECT_EQ(link.name(), "unnamed link");

    q4pb::User user;
    user.set_is_activated(false);
    user.set_is_visible(false);
    user.Clear();
    EXPECT_TRUE(user.is_activated());
    EXPECT_TRUE(user.is_visible());

    q4pb::Join join;
    join.set_type(q4pb::Join::CROSS);
    join.Clear();
    EXPECT_EQ(join.type(), q4pb::Join::INNER);

    q4pb::TrackScan scan;
    scan.set_frame_selected(false);
    scan.set_scan_mode(q4pb::TrackScan::SELECT_OBJECT);
    scan.Clear();
    EXPECT_TRUE(scan.frame_selected());
    EXPECT_EQ(scan.scan_mode(), q4pb::TrackScan::UNKNOWN);
}

TEST(Layer3Defaults, UnsetSubMessagesReadEmpty)
{
    // An unset identifier reads the default Guid (text form, no text), which
    // converts to the null identifier.
    const q4pb::StreamHeadCommand command;
    EXPECT_FALSE(command.has_from_version());
    EXPECT_EQ(command.from_version().storage_type(), q4pb::Guid::STRING);
    EXPECT_EQ(command.publish_id().guid_str(), "");

    const q4pb::ProjectDiff_Sequence sequence;
    EXPECT_EQ(sequence.rename_sequence().old_name(), "");
    EXPECT_EQ(sequence.rename_sequence().new_name(), "");

    const q4pb::RenderStatus status;
    EXPECT_EQ(status.file_write_time().year(), 0);
    EXPECT_EQ(status.file_write_time().millisecond(), 0);

    const q4pb::VisibilityState state;
    EXPECT_EQ(state.objects_hidden_bytes(), "");
}

// Enum numbers on the wire: a declared one is taken into the field; any other
// is kept as an unknown varint under the field's number (the field stays
// unset and reads its default) and is written back after the known fields.
struct WireEnum {
    std::string message;
    std::string field;
    std::string input;
    std::string reads;
    bool taken;
    std::string rewritten;
    bool complete;
};

const std::string kId1 = "0a 04 08 02 20 01";
const std::string kCommandIds = "0a 04 08 02 20 01 12 04 08 02 20 02";
const std::string kStreamId = "22 04 08 02 20 04";

const std::vector<WireEnum> kWireEnums = {
    {"q4pb.StreamHeadCommand", "stream_type", kCommandIds + " 18 04 " + kStreamId, "PROJECT", false,
     kCommandIds + " " + kStreamId + " 18 04", false},
    {"q4pb.StreamHeadCommand", "stream_type", kCommandIds + " 18 00 " + kStreamId, "PROJECT", false,
     kCommandIds + " " + kStreamId + " 18 00", false},
    {"q4pb.StreamHeadCommand", "stream_type", kCommandIds + " 18 03 " + kStreamId, "DOCUMENT", true,
     kCommandIds + " 18 03 " + kStreamId, true},
    {"q4pb.StreamDiff", "stream_diff_type", "08 03", "CANCEL_DIFF", false, "08 03", false},
    {"q4pb.ClientType", "client_type", "08 10", "CLIENT_TYPE_UNKNOWN", false, "08 10", false},
    {"q4pb.ClientType", "client_type", "08 63", "CLIENT_TYPE_UNKNOWN", false, "08 63", false},
    {"q4pb.ClientType", "client_type", "08 67", "CLIENT_TYPE_UNKNOWN", false, "08 67", false},
    {"q4pb.ClientType", "client_type", "08 64", "CLIENT_TYPE_BOT", true, "08 64", true},
    {"q4pb.ClientType", "client_type", "08 0f", "CLIENT_TYPE_ADMIN_TOOLS", true, "08 0f", true},
    {"q4pb.Msg_LoginReply", "user_type", "20 03 08 01 12 04 08 02 20 02 1a 04 08 02 20 03", "USER_TYPE_STANDARD",
     false, "08 01 12 04 08 02 20 02 1a 04 08 02 20 03 20 03", true},
    {"q4pb.ProjectSGLink", "source_type", "38 06 " + kId1, "UNKNOWN", false, kId1 + " 38 06", true},
    {"q4pb.ProjectSGLink", "source_type", "38 46 " + kId1, "LAS", true, kId1 + " 38 46", true},
    {"q4pb.FilterRule", "filter_rule_type", "08 09 10 00", "TAG", false, "10 00 08 09", false},
    {"q4pb.FilterRule", "filter_rule_type", "08 08 10 00", "NODE_VISIBLE", true, "08 08 10 00", true},
    {"q4pb.ProjectDiff_Document", "document_diff_type", "08 01", "ADD_DOCUMENTS_TO_LIBRARY", false, "08 01", false},
    {"q4pb.ProjectDiff_Document", "document_diff_type", "08 0f", "ADD_DOCUMENTS_TO_LIBRARY", false, "08 0f", false},
    {"q4pb.ProjectDiff_Document", "document_diff_type", "08 0e", "UPDATE_DIR_NODES", true, "08 0e", true},
    {"q4pb.ProjectDiff_Sequence", "sequence_diff_type", "08 05", "ADD_SEQUENCE", false, "08 05", false},
    {"q4pb.ProjectDiff_TagDataExport", "tag_data_export_diff_type", "08 01 52 06 " + kId1, "ADD_TAG_DATA_EXPORT",
     false, "52 06 " + kId1 + " 08 01", false},
    {"q4pb.ProjectDiff_Proxy", "diff_type", "08 03 12 06 " + kId1, "ADD_PROXY_SET", false, "12 06 " + kId1 + " 08 03",
     false},
    {"q4pb.ColumnVar", "type", "08 03", "COLUMN_REF", false, "08 03", false},
    {"q4pb.Join", "type", "08 04 12 01 74", "INNER", false, "12 01 74 08 04", false},
    {"q4pb.QueryExpression", "type", "08 03", "BOOLEAN", false, "08 03", false},
    {"q4pb.EvalTerm", "type", "08 04", "COLUMN_REF", false, "08 04", false},
    {"q4pb.Value", "type", "08 06", "INT", false, "08 06", false},
    {"q4pb.Value", "type", "08 0a", "NULL_VALUE", true, "08 0a", true},
    {"q4pb.InRightExpression", "type", "08 04", "GUID_LIST", false, "08 04", false},
    {"q4pb.InRightExpression", "type", "08 1e", "RECORD_QUERY", true, "08 1e", true},
    {"q4pb.OrderTerm", "direction", "0a 03 0a 01 63 10 03", "ASC", false, "0a 03 0a 01 63 10 03", true},
    {"q4pb.Msg_Workflow", "type", "08 64", "FUTURE_REQUEST", false, "08 64", false},
    {"q4pb.Msg_Workflow", "type", "08 6b", "FUTURE_REQUEST", false, "08 6b", false},
    {"q4pb.Msg_ProxyObjectCatalog", "subtype", "08 03", "UNKNOWN", false, "08 03", false},
    {"q4pb.TrackScan", "scan_mode", "50 00", "UNKNOWN", false, "50 00", true},
    {"q4pb.TrackScan", "scan_mode", "50 08", "UNKNOWN", false, "50 08", true},
    {"q4pb.TrackWorkflowStep", "step_type", "18 00 " + kId1, "UNKNOWN", false, kId1 + " 18 00", true},
    {"q4pb.TrackWorkflowStep", "step_type", "18 07 " + kId1, "UNKNOWN", false, kId1 + " 18 07", true},
};

TEST(Layer3WireEnums, UndeclaredNumbersAreKeptAsUnknownFieldsAndWrittenBack)
{
    for (const auto& c : kWireEnums) {
        SCOPED_TRACE(c.message + "." + c.field + " from " + c.input);
        auto message = SchemaTest::NewMessage(c.message);
        ASSERT_NE(message, nullptr);
        const auto* field = message->GetDescriptor()->FindFieldByName(c.field);
        ASSERT_NE(field, nullptr);
        const std::string bytes = TestHex::Bytes(c.input);
        ASSERT_TRUE(ProtoParse::PartialFromArray(*message, bytes.data(), bytes.size()));

        EXPECT_EQ(message->GetReflection()->HasField(*message, field), c.taken);
        EXPECT_EQ(SchemaTest::ValueText(*message, field), c.reads);
        const auto unknown = SchemaTest::UnknownFields(*message);
        if (c.taken) {
            EXPECT_TRUE(unknown.empty());
        } else {
            ASSERT_EQ(unknown.size(), 1u);
            EXPECT_EQ(unknown[0].substr(0, unknown[0].find(':')), std::to_string(field->number()));
        }
        EXPECT_EQ(message->IsInitialized(), c.complete);
        EXPECT_EQ(ProtoParse::FromString(*SchemaTest::NewMessage(c.message), bytes), c.complete);
        EXPECT_EQ(Wire(*message), TestHex::Dump(TestHex::Bytes(c.rewritten)));
    }
}

TEST(Layer3WireEnums, RecordTableDiffKindsAreExactlyTheFifteenDeclaredNumbers)
{
    const std::set<int> declared = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 20, 21, 22, 33};
    for (int number = -3; number <= 40; ++number) {
        SCOPED_TRACE(number);
        q4pb::ProjectDiff_RecordTable source;
        *source.mutable_table_id() = ShortId(1);
        // The kind goes in as a raw varint, as another program may write it.
        google::protobuf::UnknownFieldSet raw;
        raw.AddVarint(1, static_cast<uint64_t>(static_cast<int64_t>(number)));
        std::string bytes;
        raw.SerializeToString(&bytes);
        bytes += SchemaTest::Partial(source);

        q4pb::ProjectDiff_RecordTable parsed;
        ASSERT_TRUE(ProtoParse::PartialFromArray(parsed, bytes.data(), bytes.size()));
        EXPECT_EQ(parsed.has_diff_type(), declared.count(number) == 1);
        EXPECT_EQ(ProtoParse::FromString(parsed, bytes), declared.count(number) == 1);
        if (declared.count(number)) {
            EXPECT_EQ(static_cast<int>(parsed.diff_type()), number);
        }
    }
    EXPECT_EQ(q4pb::ProjectDiff_RecordTable::DELETE_LINK, 33);
}

TEST(Layer3WireKeys, RecordTableDiffFieldsTakeKeysOfOneToThreeBytes)
{
    struct Key {
        const char* field;
        const char* key;
    };
    const Key keys[] = {
        {"diff_type", "08"},         {"table_id", "12"},        {"table_definition", "aa 06"},
        {"row", "ca 0c"},            {"undo_row", "d2 0c"},     {"column_update", "ea 12"},
        {"ruid_name", "8a 19"},      {"ruid", "92 19"},         {"hierarchy_name", "ca 3e"},
        {"display_name", "d2 3e"},   {"hierarchy_entry", "8a 4b"}, {"graph_name", "8a 7d"},
        {"graph_display_name", "92 7d"}, {"graph_link", "ca 89 01"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.field);
        q4pb::ProjectDiff_RecordTable diff;
        const auto* field = diff.GetDescriptor()->FindFieldByName(k.field);
        ASSERT_NE(field, nullptr);
        const auto* reflection = diff.GetReflection();
        if (field->is_repeated())
            reflection->AddMessage(&diff, field);
        else if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE)
            reflection->MutableMessage(&diff, field);
        else
            SchemaTest::AssignDefault(&diff, field);
        const std::string wire = Wire(diff);
        EXPECT_EQ(wire.substr(0, std::string(k.key).size()), k.key) << wire;
    }
}

TEST(Layer3WireUnknown, UndefinedFieldNumbersAreKeptAndWrittenAfterTheKnownFields)
{
    struct Case {
        const char* message;
        std::string input;
        std::vector<std::string> unknown;
        std::string rewritten;
    };
    const Case cases[] = {
        // User leaves 3 to 9 undefined.
        {"q4pb.User", "0a 04 08 02 20 01 28 07 12 04 08 02 20 02", {"5:7"},
         "0a 04 08 02 20 01 12 04 08 02 20 02 28 07"},
        {"q4pb.RecordTableSnapshot", "08 01 12 00", {"1:1", "2:<3>"}, "08 01 12 00"},
        // TrackScan leaves 9 unassigned.
        {"q4pb.TrackScan", "48 05 50 02", {"9:5"}, "50 02 48 05"},
        {"q4pb.CategoryTagMap", "10 01", {"2:1"}, "10 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto message = SchemaTest::NewMessage(c.message);
        ASSERT_NE(message, nullptr);
        const std::string bytes = TestHex::Bytes(c.input);
        ASSERT_TRUE(ProtoParse::PartialFromArray(*message, bytes.data(), bytes.size()));
        EXPECT_EQ(SchemaTest::UnknownFields(*message), c.unknown);
        EXPECT_EQ(Wire(*message), TestHex::Dump(TestHex::Bytes(c.rewritten)));
    }
}

TEST(Layer3WireNumbers, NumericListsAreReadPackedUnpackedAndMixed)
{
    const std::string one = "00 00 00 00 00 00 f0 3f";
    const std::string two = "00 00 00 00 00 00 00 40";
    const std::string three = "00 00 00 00 00 00 08 40";
    const std::string forms[] = {
        "09 " + one + " 09 " + two + " 09 " + three,
        "0a 18 " + one + " " + two + " " + three,
        "09 " + one + " 0a 10 " + two + " " + three,
    };
    for (const auto& hex : forms) {
        SCOPED_TRACE(hex);
        const auto list = PartialFromHex<q4pb::NumericListExpression>(hex);
        ASSERT_EQ(list.double__size(), 3);
        EXPECT_EQ(list.double_(0), 1.0);
        EXPECT_EQ(list.double_(1), 2.0);
        EXPECT_EQ(list.double_(2), 3.0);
        EXPECT_EQ(Wire(list), TestHex::Dump(TestHex::Bytes(forms[0]))) << "always written unpacked";
    }
}

TEST(Layer3WireBytes, HiddenObjectBytesPassUnchanged)
{
    std::string blob;
    for (int i = 0; i < 256; ++i)
        blob.push_back(static_cast<char>(i));
    q4pb::VisibilityState state;
    state.set_objects_hidden_bytes(blob);
    q4pb::VisibilityState parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, SchemaTest::Partial(state)));
    EXPECT_EQ(parsed.objects_hidden_bytes(), blob);
    q4pb::VisibilityState copy(parsed);
    EXPECT_EQ(copy.objects_hidden_bytes(), blob);
}

}  // namespace
