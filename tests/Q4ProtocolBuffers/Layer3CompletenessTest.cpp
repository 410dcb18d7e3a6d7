// Completeness of the schema's third layer: which fields each message needs,
// that a field assigned false, zero or the empty text counts as present, and
// that an incomplete message anywhere inside makes its container incomplete.
// Every case goes through the parse helper, whose checking entry point
// refuses an incomplete message while the partial one keeps what it read.

#include "ProtoParse.h"
#include "SchemaTestSupport.h"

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

namespace {

using google::protobuf::Message;
using SchemaTest::Own;
using SchemaTest::ShortId;
using SchemaTest::UnsetGuid;

// A StreamHeadCommand with exactly its four required fields. Cases take a copy and then remove or
// damage one part, so a gap left in here would make every case expecting "incomplete" pass for the
// wrong reason.
q4pb::StreamHeadCommand Command()
{
    q4pb::StreamHeadCommand m;
    *m.mutable_id() = ShortId(1);
    *m.mutable_firm_id() = ShortId(2);
    m.set_stream_type(q4pb::StreamInfo::PROJECT);
    *m.mutable_stream_id() = ShortId(4);
    return m;
}

// A complete reference to a diff, used alone and inside cancellations. Its diff_id is left out
// because it is optional.
q4pb::DiffRef Ref()
{
    q4pb::DiffRef m;
    *m.mutable_version() = ShortId(1);
    // Zero must be assigned explicitly. Reading an unset number also gives 0, but only the
    // assignment marks the field as present.
    m.set_sequence_num(0);
    m.set_list_index(0);
    return m;
}

// The smallest complete catalog, without any project entries. Cases add entries to it, so a
// failing verdict can be traced to the entry.
q4pb::PersistenceManagerItemCatalog Catalog()
{
    q4pb::PersistenceManagerItemCatalog m;
    *m.mutable_id() = ShortId(1);
    m.set_is_full_catalog(false);
    return m;
}

// Complete sign-in data. The account name is not set, since credentials are complete without it,
// and the two zeros show that a version part may be 0.
q4pb::UserCredentials Credentials()
{
    q4pb::UserCredentials m;
    m.set_user_name("n");
    m.set_password("p");
    m.set_client_version_major(1);
    m.set_client_version_minor(0);
    m.set_client_version_build(0);
    return m;
}

// A complete reply that reports failure: false is a valid value for the required success flag, and
// both identifiers are needed even then.
q4pb::Msg_LoginReply Reply()
{
    q4pb::Msg_LoginReply m;
    m.set_success(false);
    *m.mutable_user_id() = ShortId(1);
    *m.mutable_firm_id() = ShortId(2);
    return m;
}

// A query with just the three identifiers it needs. It also serves as the inner query of a nested
// IN test.
q4pb::RecordTableQuery Query()
{
    q4pb::RecordTableQuery m;
    *m.mutable_firm_id() = ShortId(1);
    *m.mutable_project_id() = ShortId(2);
    *m.mutable_version_id() = ShortId(3);
    return m;
}

// Fills an evaluation in place instead of returning one, so it works on a local message as well as
// on one that already sits inside a larger query. It sets the left column, the operator text and
// the right term.
void SetEval(q4pb::EvalExpression* eval)
{
    eval->mutable_left_ref()->set_column_name("c");
    eval->set_eval_expression("=");
    // The term says it is a column reference but names no column. The schema requires only the
    // kind, so the evaluation is still complete.
    eval->mutable_right_term()->set_type(q4pb::EvalTerm::COLUMN_REF);
}

// All seven texts are assigned the empty text. That is enough for presence, so clearing any one of
// them later changes the verdict although the value read stays the same.
q4pb::LookupStateRequest Lookup()
{
    q4pb::LookupStateRequest m;
    *m.mutable_requestid() = ShortId(1);
    *m.mutable_projectid() = ShortId(2);
    m.set_category("");
    m.set_context("");
    m.set_noun("");
    m.set_criteria_a("");
    m.set_criteria_b("");
    m.set_criteria_c("");
    m.set_criteria_d("");
    return m;
}

// Five flags, all assigned false. A mask with one of them unset reads exactly the same but is
// incomplete, which a case below uses.
q4pb::WildcardMask Mask()
{
    q4pb::WildcardMask m;
    m.set_noun(false);
    m.set_criteria_a(false);
    m.set_criteria_b(false);
    m.set_criteria_c(false);
    m.set_criteria_d(false);
    return m;
}

// Required fields filled with empty texts and zeros, to show that the values do not matter.
q4pb::RenderStatus Render()
{
    q4pb::RenderStatus m;
    *m.mutable_render_id() = ShortId(1);
    m.set_name("");
    m.set_file_extension("");
    m.set_target_shading_level(0);
    m.set_current_shading_level(0);
    m.set_num_cpus(0);
    // The file time is a message of its own. Touching it through the mutable accessor makes it
    // present, and an empty time is complete.
    m.mutable_file_write_time();
    return m;
}

// A complete catalog node without children. The id parameter lets a case give each node of a tree
// its own identifier.
q4pb::ProxyObjectCatalogNode Node(uint32_t id)
{
    q4pb::ProxyObjectCatalogNode m;
    *m.mutable_id() = ShortId(id);
    m.set_path_component("p");
    m.set_is_leaf_node(false);
    return m;
}

// The fields that a complete message cannot lose without becoming incomplete.
struct Needs {
    // Description printed when the test fails; it takes no part in the check.
    std::string what;
    // Must return a complete message. Fields set beyond the required ones are useful: they prove
    // that losing them does no harm.
    std::function<std::unique_ptr<Message>()> complete;
    // The expected required fields, spelled as in the schema and in its declaration order, because
    // the test collects them in that order and compares the two lists as a whole. The schema has
    // requestId where the generated accessor is requestid.
    std::vector<std::string> needed;
};

// One row per message type. Row positions become the test names case0, case1 and so on, so
// inserting a row in the middle renames all the tests after it.
const std::vector<Needs> kNeeds = {
    {"StreamHeadCommand", [] { auto m = Command(); return Own(m); }, {"id", "firm_id", "stream_type", "stream_id"}},
    {"StreamInfo",
     [] {
         // The name is set and yet missing from the needed list, so this row also proves that name
         // is optional.
         q4pb::StreamInfo m;
         *m.mutable_id() = ShortId(1);
         m.set_type(q4pb::StreamInfo::MODEL);
         *m.mutable_version() = ShortId(2);
         m.set_name("s");
         return Own(m);
     },
     {"id", "type", "version"}},
    {"StreamDiff",
     [] {
         // The kind alone is required. The cancelled version that goes with CANCEL_VERSION is not
         // enforced by the schema, so a reader has to check for it.
         q4pb::StreamDiff m;
         m.set_stream_diff_type(q4pb::StreamDiff::CANCEL_VERSION);
         *m.mutable_cancelled_version() = ShortId(1);
         return Own(m);
     },
     {"stream_diff_type"}},
    {"StreamDiff_CancelDiff",
     [] {
         q4pb::StreamDiff_CancelDiff m;
         *m.mutable_diff() = Ref();
         return Own(m);
     },
     {"diff"}},
    {"DiffRef",
     [] {
         // Adds diff_id to the shared helper's reference to show that it can be removed without
         // harm.
         auto m = Ref();
         *m.mutable_diff_id() = ShortId(9);
         return Own(m);
     },
     {"version", "sequence_num", "list_index"}},
    {"PersistenceManagerItemCatalog", [] { auto m = Catalog(); return Own(m); }, {"id", "is_full_catalog"}},
    {"User",
     [] {
         q4pb::User m;
         *m.mutable_user_id() = ShortId(1);
         *m.mutable_firm_id() = ShortId(2);
         // Contact data is optional, and setting just a first name in it leaves it complete.
         m.mutable_contact_info()->set_first_name("f");
         return Own(m);
     },
     {"user_id", "firm_id"}},
    {"Msg_LoginReply", [] { auto m = Reply(); return Own(m); }, {"success", "user_id", "firm_id"}},
    {"Version",
     [] {
         // Three zeros that all count as present; version 0.0.0 is a complete version.
         q4pb::Version m;
         m.set_major(0);
         m.set_minor(0);
         m.set_build(0);
         return Own(m);
     },
     {"major", "minor", "build"}},
    {"ProjectHeadCommand",
     [] {
         q4pb::ProjectHeadCommand m;
         *m.mutable_id() = ShortId(1);
         *m.mutable_project_id() = ShortId(2);
         *m.mutable_firm_id() = ShortId(3);
         return Own(m);
     },
     {"id", "project_id", "firm_id"}},
    {"FilterRule",
     [] {
         // The rule announces a list of identifiers but carries none. Which payload belongs to
         // which kind is not part of completeness.
         q4pb::FilterRule m;
         m.set_filter_rule_type(q4pb::FilterRule::GUID_LIST);
         m.set_pass_if_not_match(false);
         return Own(m);
     },
     {"filter_rule_type", "pass_if_not_match"}},
    {"HierarchyEntry",
     [] {
         q4pb::HierarchyEntry m;
         *m.mutable_parent_id() = ShortId(1);
         *m.mutable_entity_id() = ShortId(2);
         // The entity type is empty but assigned. The old parent set below is optional and is
         // therefore not listed as needed.
         m.set_entity_type("");
         *m.mutable_old_parent_id() = ShortId(3);
         return Own(m);
     },
     {"parent_id", "entity_id", "entity_type"}},
    {"GraphLink",
     [] {
         q4pb::GraphLink m;
         m.set_left_type("a");
         *m.mutable_left_id() = ShortId(1);
         m.set_right_type("b");
         *m.mutable_right_id() = ShortId(2);
         return Own(m);
     },
     {"left_type", "left_id", "right_type", "right_id"}},
    {"RecordTableQuery", [] { auto m = Query(); return Own(m); }, {"firm_id", "project_id", "version_id"}},
    {"Join",
     [] {
         // A join without a condition is complete, whatever its kind.
         q4pb::Join m;
         m.set_type(q4pb::Join::INNER);
         m.set_table_name("t");
         return Own(m);
     },
     {"type", "table_name"}},
    {"BoolExpression",
     [] {
         // Both operands hold just their kind. That makes each of them complete in itself, so
         // clearing one tests the boolean expression's own requirement.
         q4pb::BoolExpression m;
         m.mutable_left_expression()->set_type(q4pb::QueryExpression::EVAL);
         m.set_boolean_operation("OR");
         m.mutable_right_expression()->set_type(q4pb::QueryExpression::EVAL);
         return Own(m);
     },
     {"left_expression", "boolean_operation", "right_expression"}},
    {"EvalExpression",
     [] {
         q4pb::EvalExpression m;
         SetEval(&m);
         return Own(m);
     },
     {"left_ref", "eval_expression", "right_term"}},
    {"ProjectDiff_TagDataExport",
     [] {
         // The nested configuration needs its id here, otherwise the starting message would be
         // incomplete and the test would stop at its first assertion.
         q4pb::ProjectDiff_TagDataExport m;
         m.set_tag_data_export_diff_type(q4pb::ProjectDiff_TagDataExport::REMOVE_TAG_DATA_EXPORT);
         *m.mutable_tag_data_export()->mutable_id() = ShortId(1);
         return Own(m);
     },
     {"tag_data_export_diff_type", "tag_data_export"}},
    {"ProjectDiff_Proxy",
     [] {
         q4pb::ProjectDiff_Proxy m;
         m.set_diff_type(q4pb::ProjectDiff_Proxy::ADD_PROXY_SET);
         *m.mutable_proxy_set()->mutable_id() = ShortId(1);
         return Own(m);
     },
     {"diff_type", "proxy_set"}},
    {"FutureState",
     [] {
         // The state is a record that is complete with its type id alone. A match level of 0 is
         // assigned, not left to the default.
         q4pb::FutureState m;
         *m.mutable_state()->mutable_type_id() = ShortId(1);
         m.set_match_level(0);
         return Own(m);
     },
     {"state", "match_level"}},
    {"LookupStateRequest (empty texts that are set count as present)", [] { auto m = Lookup(); return Own(m); },
     {"requestId", "projectId", "category", "context", "noun", "criteria_a", "criteria_b", "criteria_c",
      "criteria_d"}},
    {"WildcardMask (false flags that are set count as present)", [] { auto m = Mask(); return Own(m); },
     {"noun", "criteria_a", "criteria_b", "criteria_c", "criteria_d"}},
    {"Msg_SensorDescriptorRequest",
     [] {
         q4pb::Msg_SensorDescriptorRequest m;
         *m.mutable_project_id() = ShortId(1);
         return Own(m);
     },
     {"project_id"}},
    {"Msg_PollingGroupRequest",
     [] {
         // The empty needed list is a statement of its own: the project is optional here, whereas
         // the descriptor request above requires it.
         q4pb::Msg_PollingGroupRequest m;
         *m.mutable_project_id() = ShortId(1);
         return Own(m);
     },
     {}},
    {"CameraBookmark",
     [] {
         q4pb::CameraBookmark m;
         m.set_name("");
         *m.mutable_camera_settings() = SchemaTest::CompleteCamera();
         return Own(m);
     },
     {"name", "camera_settings"}},
    {"RenderStatus", [] { auto m = Render(); return Own(m); },
     {"render_id", "name", "file_extension", "target_shading_level", "current_shading_level", "num_cpus",
      "file_write_time"}},
    {"TrackScan (no required field)",
     [] {
         // All fields set here are optional, so the loop removes them one after the other and must
         // find nothing needed.
         q4pb::TrackScan m;
         *m.mutable_scan_id() = ShortId(1);
         m.set_userid("u");
         m.mutable_timestamp();
         *m.mutable_id_tag() = SchemaTest::Tag("a", "b");
         return Own(m);
     },
     {}},
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const Needs& c, std::ostream* os)
{
    *os << c.what;
}

class Layer3Needs : public ::testing::TestWithParam<Needs> {};

// Finds the required fields by experiment: it copies the complete message, clears one field at a
// time and lets the checking parse decide. The collected names must equal the expected list, so
// the test catches a field that became optional as well as one that became required.
TEST_P(Layer3Needs, LosingANeededFieldAndOnlyThatMakesTheMessageIncomplete)
{
    const auto complete = GetParam().complete();
    // Without a complete starting point every removal would look like a needed field, so the test
    // stops here if the builder left a gap.
    ASSERT_TRUE(complete->IsInitialized()) << complete->InitializationErrorString();
    // The temporary message lives until the end of the full expression, long enough for the parse
    // to use it.
    ASSERT_TRUE(ProtoParse::FromString(*std::unique_ptr<Message>(complete->New()), SchemaTest::Partial(*complete)));

    std::vector<std::string> needed;
    const auto* descriptor = complete->GetDescriptor();
    // The descriptor lists fields in declaration order, which fixes the order of the collected
    // names.
    for (int i = 0; i < descriptor->field_count(); ++i) {
        std::unique_ptr<Message> without(complete->New());
        without->CopyFrom(*complete);
        // Clearing a field that the builder never set changes nothing. The parse then succeeds and
        // the field is not collected, which is right because the starting message was complete
        // without it.
        without->GetReflection()->ClearField(without.get(), descriptor->field(i));
        // Partial, since the shortened message may lack a required field and must still yield
        // bytes.
        const std::string bytes = SchemaTest::Partial(*without);
        std::unique_ptr<Message> parsed(complete->New());
        if (!ProtoParse::FromString(*parsed, bytes)) {
            needed.push_back(descriptor->field(i)->name());
            EXPECT_FALSE(without->IsInitialized());
            // The error must mention the removed field by name; otherwise the refusal might have
            // had another cause.
            EXPECT_NE(without->InitializationErrorString().find(descriptor->field(i)->name()), std::string::npos);
            // The same bytes that the checking parse refused are accepted by the partial one, and
            // writing the message again gives them back unchanged.
            ASSERT_TRUE(ProtoParse::PartialFromArray(*parsed, bytes.data(), bytes.size()));
            EXPECT_EQ(SchemaTest::Partial(*parsed), bytes) << "the partial parse keeps what it read";
        }
    }
    EXPECT_EQ(needed, GetParam().needed);
}

// Tests are named by index because GoogleTest allows only letters, digits and underscores in these
// names, and the descriptions contain spaces and brackets.
INSTANTIATE_TEST_SUITE_P(Layer3, Layer3Needs, ::testing::ValuesIn(kNeeds),
                         [](const ::testing::TestParamInfo<Needs>& info) { return "case" + std::to_string(info.index); });

// Messages whose completeness depends on what they contain.
struct Case {
    // Description of the case, printed by the PrintTo overload below.
    std::string what;
    // Builds the message, complete or not. Some builders also contain an EXPECT on a default
    // value; it runs when the test calls the builder.
    std::function<std::unique_ptr<Message>()> build;
    // The verdict expected from the object, from the checking parse and from the message read back
    // by the partial parse.
    bool complete;
};

// Most rows start from a complete message and introduce one gap, so the verdict can have a single
// cause. As with the first table, row positions determine the test names.
const std::vector<Case> kCases = {
    // Streams.
    {"StreamHeadCommand whose id lacks its storage type",
     [] {
         auto m = Command();
         *m.mutable_id() = UnsetGuid();
         return Own(m);
     },
     false},
    {"StreamHeadCommand with an item that lacks its id",
     [] {
         auto m = Command();
         m.add_item()->set_type(q4pb::PersistenceManagerItem::SCENE_GRAPH_INFO);
         return Own(m);
     },
     false},
    {"StreamDiff whose cancellation names a diff without sequence_num",
     [] {
         q4pb::StreamDiff m;
         m.set_stream_diff_type(q4pb::StreamDiff::CANCEL_DIFF);
         // Keeps a pointer to the nested reference, fills it with a complete value and then
         // removes the sequence number. The gap lies two messages below the diff.
         auto* ref = m.mutable_stream_diff_cancel_diff()->mutable_diff();
         *ref = Ref();
         ref->clear_sequence_num();
         return Own(m);
     },
     false},
    {"StreamDiff_CancelDiff whose inner cancellation lacks its diff",
     [] {
         q4pb::StreamDiff_CancelDiff m;
         *m.mutable_diff() = Ref();
         // A cancellation can itself be cancelled by a nested message of the same type. Creating
         // that inner message empty is enough to make the outer one incomplete.
         m.mutable_cancelled_cancel_diff();
         return Own(m);
     },
     false},
    {"CancelledDiffSet without entries", [] { q4pb::CancelledDiffSet m; return Own(m); }, true},
    {"CancelledDiffSet with an entry lacking list_index",
     [] {
         q4pb::CancelledDiffSet m;
         *m.add_cancelled_diff() = Ref();
         m.mutable_cancelled_diff(0)->clear_list_index();
         *m.add_cancelled_versions() = ShortId(3);
         return Own(m);
     },
     false},
    // Item catalogs.
    {"catalog with is_full_catalog assigned false and nothing else", [] { auto m = Catalog(); return Own(m); }, true},
    {"catalog that never assigns is_full_catalog, although it reads false",
     [] {
         auto m = Catalog();
         // Clearing removes the presence mark while the value read stays false. The row before it
         // differs from this one only in presence, and that alone reverses the verdict.
         m.clear_is_full_catalog();
         EXPECT_FALSE(m.is_full_catalog());
         return Own(m);
     },
     false},
    {"last notice: one project entry with its id and no items",
     [] {
         auto m = Catalog();
         *m.add_project_catalog()->mutable_project_id() = ShortId(5);
         return Own(m);
     },
     true},
    {"catalog with a project entry lacking project_id",
     [] {
         auto m = Catalog();
         // The name does not stand in for the required project id.
         m.add_project_catalog()->set_project_name("P");
         return Own(m);
     },
     false},
    {"catalog with a project item lacking its type",
     [] {
         auto m = Catalog();
         auto* project = m.add_project_catalog();
         *project->mutable_project_id() = ShortId(5);
         *project->add_item()->mutable_id() = ShortId(6);
         return Own(m);
     },
     false},
    {"catalog with a child project identifier lacking its storage type",
     [] {
         auto m = Catalog();
         auto* project = m.add_project_catalog();
         *project->mutable_project_id() = ShortId(5);
         *project->add_child_project_id() = UnsetGuid();
         return Own(m);
     },
     false},
    // Users and sign-in.
    {"User whose firm_id lacks its storage type",
     [] {
         q4pb::User m;
         *m.mutable_user_id() = ShortId(1);
         *m.mutable_firm_id() = UnsetGuid();
         return Own(m);
     },
     false},
    {"ClientType without client_type, although it reads CLIENT_TYPE_UNKNOWN",
     [] {
         q4pb::ClientType m;
         // Shows that the unset field already reads as the unknown client type. The next case
         // assigns that very value and becomes complete.
         EXPECT_EQ(m.client_type(), q4pb::ClientType::CLIENT_TYPE_UNKNOWN);
         return Own(m);
     },
     false},
    {"ClientType assigned CLIENT_TYPE_UNKNOWN",
     [] {
         q4pb::ClientType m;
         m.set_client_type(q4pb::ClientType::CLIENT_TYPE_UNKNOWN);
         return Own(m);
     },
     true},
    {"Msg_Login with complete credentials only",
     [] {
         q4pb::Msg_Login m;
         *m.mutable_user_credentials() = Credentials();
         return Own(m);
     },
     true},
    {"Msg_Login without credentials", [] { q4pb::Msg_Login m; return Own(m); }, false},
    {"Msg_Login whose credentials lack the password",
     [] {
         q4pb::Msg_Login m;
         *m.mutable_user_credentials() = Credentials();
         // The password is cleared after the assignment, because assigning the credentials
         // replaces the whole nested message.
         m.mutable_user_credentials()->clear_password();
         return Own(m);
     },
     false},
    {"Msg_Login with a client type that holds no value",
     [] {
         q4pb::Msg_Login m;
         *m.mutable_user_credentials() = Credentials();
         // The client type is optional in the login, but creating it without a value brings in a
         // required field that is not set.
         m.mutable_client_type();
         return Own(m);
     },
     false},
    {"Msg_Login with a property lacking its value",
     [] {
         q4pb::Msg_Login m;
         *m.mutable_user_credentials() = Credentials();
         // A property is a pair in which both halves are required; having the key alone is not
         // enough.
         m.add_property()->set_key("k");
         return Own(m);
     },
     false},
    {"Msg_LoginReply with empty settings and a complete project list",
     [] {
         auto m = Reply();
         // The settings are present and empty, which is complete because no field of them is
         // required at the top level.
         m.mutable_user_settings();
         *m.add_project_info()->mutable_project_id() = ShortId(3);
         return Own(m);
     },
     true},
    {"Msg_LoginReply whose minimum version lacks its build part",
     [] {
         auto m = Reply();
         // Two of the three version parts are set. The missing build part is not taken as 0.
         m.mutable_ifc_required_version()->set_major(1);
         m.mutable_ifc_required_version()->set_minor(2);
         return Own(m);
     },
     false},
    {"ProjectInfo whose grandchild lacks project_id",
     [] {
         q4pb::ProjectInfo m;
         *m.mutable_project_id() = ShortId(1);
         auto* child = m.add_child_project_info();
         *child->mutable_project_id() = ShortId(2);
         // The middle project has its id, so the check has to reach the grandchild to find the
         // gap.
         child->add_child_project_info()->set_project_name("g");
         return Own(m);
     },
     false},
    {"ProjectInfo with a version time stamp", [] {
         q4pb::ProjectInfo m;
         *m.mutable_project_id() = ShortId(1);
         // An empty time stamp counts as complete, just as for the file time of a render status.
         m.mutable_version_timestamp();
         return Own(m);
     },
     true},
    {"Version with no part set, although each reads 0",
     [] {
         q4pb::Version m;
         EXPECT_EQ(m.major(), 0);
         return Own(m);
     },
     false},
    {"BearerToken without its token",
     [] {
         q4pb::BearerToken m;
         // The id token is set, but the required token is a different field.
         m.set_id_token("i");
         return Own(m);
     },
     false},
    {"Msg_Reconnect without fields", [] { q4pb::Msg_Reconnect m; return Own(m); }, true},
    // Category tag sets and drawing attributes.
    {"CategoryTagSet with an empty category name and no entries",
     [] {
         q4pb::CategoryTagSet m;
         // An empty category name is accepted because it was assigned. The next row leaves it
         // unset and is refused.
         m.set_tag_category_name("");
         return Own(m);
     },
     true},
    {"CategoryTagSet without its category name", [] { q4pb::CategoryTagSet m; return Own(m); }, false},
    {"CategoryTagSet with a value whose node list is empty",
     [] {
         q4pb::CategoryTagSet m;
         m.set_tag_category_name("c");
         // An entry needs its value but may list no nodes at all.
         m.add_tagged_guid_list()->set_tag("v");
         return Own(m);
     },
     true},
    {"CategoryTagSet with an entry lacking its value",
     [] {
         q4pb::CategoryTagSet m;
         m.set_tag_category_name("c");
         *m.add_tagged_guid_list()->add_guid_list() = ShortId(1);
         return Own(m);
     },
     false},
    {"CategoryTagSet with a node identifier lacking its storage type",
     [] {
         q4pb::CategoryTagSet m;
         m.set_tag_category_name("c");
         auto* entry = m.add_tagged_guid_list();
         entry->set_tag("v");
         *entry->add_guid_list() = UnsetGuid();
         return Own(m);
     },
     false},
    {"CategoryTagMap without sets", [] { q4pb::CategoryTagMap m; return Own(m); }, true},
    {"CategoryTagMap with a set lacking its name",
     [] {
         q4pb::CategoryTagMap m;
         m.add_category_tag_set()->set_tag_category_name("a");
         // The first set is complete and the second is empty. One bad element is enough to make
         // the whole map incomplete.
         m.add_category_tag_set();
         return Own(m);
     },
     false},
    {"DrawingAttributes with only protobufVersion",
     [] {
         q4pb::DrawingAttributes m;
         // The version is the one field needed; the row after this sets a name instead and fails.
         m.set_protobufversion(1);
         return Own(m);
     },
     true},
    {"DrawingAttributes without protobufVersion",
     [] {
         q4pb::DrawingAttributes m;
         m.set_name("n");
         return Own(m);
     },
     false},
    {"DrawingAttributes whose material lacks protobufVersion",
     [] {
         q4pb::DrawingAttributes m;
         m.set_protobufversion(1);
         // Creates the default material empty. It has its own required version, separate from that
         // of the attributes around it.
         m.mutable_default_material();
         return Own(m);
     },
     false},
    {"DrawingAttributes whose stroke settings lack protobufVersion",
     [] {
         q4pb::DrawingAttributes m;
         m.set_protobufversion(1);
         // A stroke count does not replace the version that the stroke settings need themselves.
         m.mutable_stroke_attributes()->set_num_strokes(2);
         return Own(m);
     },
     false},
    // Link sets.
    {"empty ProjectSGLinkSet", [] { q4pb::ProjectSGLinkSet m; return Own(m); }, true},
    {"Link_Snapshot without a link set", [] { q4pb::Link_Snapshot m; return Own(m); }, true},
    {"link set with a complete link and transform in a subgroup",
     [] {
         q4pb::Link_Snapshot m;
         // Creates the link inside a subgroup of a link set inside a snapshot, so the verdict
         // covers the whole descent. The next row has the same shape and clears one matrix
         // element.
         auto* link = m.mutable_link_set()->add_link_group()->add_link();
         *link->mutable_scene_graph_id() = ShortId(1);
         *link->mutable_transform_matrix() = SchemaTest::IdentityMatrix();
         return Own(m);
     },
     true},
    {"link set whose subgroup's link transform lacks M44",
     [] {
         q4pb::Link_Snapshot m;
         auto* link = m.mutable_link_set()->add_link_group()->add_link();
         *link->mutable_scene_graph_id() = ShortId(1);
         *link->mutable_transform_matrix() = SchemaTest::IdentityMatrix();
         // One of the sixteen elements is removed after the identity matrix has been copied in. A
         // reader never gets a matrix with a silent zero in place of the missing element.
         link->mutable_transform_matrix()->clear_m44();
         return Own(m);
     },
     false},
    {"link set with a link lacking scene_graph_id",
     [] {
         q4pb::ProjectSGLinkSet m;
         m.add_link()->set_name("l");
         return Own(m);
     },
     false},
    {"link set with a link version lacking its storage type",
     [] {
         q4pb::ProjectSGLinkSet m;
         auto* link = m.add_link();
         *link->mutable_scene_graph_id() = ShortId(1);
         *link->mutable_scene_graph_version() = UnsetGuid();
         return Own(m);
     },
     false},
    {"link set whose group tag lacks its value",
     [] {
         q4pb::ProjectSGLinkSet m;
         // The tag belongs to the group itself, not to a link. It has a name and no value.
         m.add_tag()->set_tag_name("n");
         return Own(m);
     },
     false},
    {"link set whose group_id lacks its storage type",
     [] {
         q4pb::ProjectSGLinkSet m;
         *m.mutable_group_id() = UnsetGuid();
         return Own(m);
     },
     false},
    // Visibility states and filter rules.
    {"empty VisibilityState", [] { q4pb::VisibilityState m; return Own(m); }, true},
    {"VisibilityState with an object pair lacking visibility",
     [] {
         q4pb::VisibilityState m;
         *m.add_object_visibility()->mutable_object_guid() = ShortId(1);
         return Own(m);
     },
     false},
    {"VisibilityState with an object pair whose visibility is false",
     [] {
         q4pb::VisibilityState m;
         auto* pair = m.add_object_visibility();
         *pair->mutable_object_guid() = ShortId(1);
         pair->set_visibility(false);
         return Own(m);
     },
     true},
    {"VisibilityState with a tag set that has a name and no pairs",
     [] {
         q4pb::VisibilityState m;
         // A tag set needs its name; the list of pairs may be empty.
         m.add_tagset()->set_tag_name("t");
         return Own(m);
     },
     true},
    {"VisibilityState with a tag pair lacking its value",
     [] {
         q4pb::VisibilityState m;
         auto* set = m.add_tagset();
         set->set_tag_name("t");
         // The visibility is given but the tag value it applies to is not.
         set->add_tag_visibility()->set_visibility(true);
         return Own(m);
     },
     false},
    {"VisibilityState with a hidden tag lacking its value",
     [] {
         q4pb::VisibilityState m;
         // Hidden tags are name and value pairs, so a name alone is refused.
         m.add_tag_hidden()->set_tag_name("t");
         return Own(m);
     },
     false},
    {"VisibilityState with a hidden object lacking its storage type",
     [] {
         q4pb::VisibilityState m;
         *m.add_object_hidden() = UnsetGuid();
         return Own(m);
     },
     false},
    {"FilterRule with a tag lacking its name",
     [] {
         q4pb::FilterRule m;
         m.set_filter_rule_type(q4pb::FilterRule::TAG);
         m.set_pass_if_not_match(true);
         // The rule's own two required fields are set above; the tag carries a value but no name.
         m.add_tag()->set_tag_value("v");
         return Own(m);
     },
     false},
    // Record-table diffs.
    {"record-table diff with only its kind and a complete table",
     [] {
         q4pb::ProjectDiff_RecordTable m;
         // The kind and the table id suffice even for kinds that work on rows, links or
         // definitions. Those payloads are checked when present but are not demanded.
         m.set_diff_type(q4pb::ProjectDiff_RecordTable::DROP_GRAPH);
         *m.mutable_table_id() = ShortId(1);
         return Own(m);
     },
     true},
    {"record-table diff with a row lacking its type",
     [] {
         q4pb::ProjectDiff_RecordTable m;
         m.set_diff_type(q4pb::ProjectDiff_RecordTable::INSERT_ROWS);
         *m.mutable_table_id() = ShortId(1);
         // Adds a row without any field. Its record type is required, so the kind INSERT_ROWS
         // plays no part in the refusal.
         m.add_row();
         return Own(m);
     },
     false},
    {"record-table diff whose definition lacks record_type_name",
     [] {
         q4pb::ProjectDiff_RecordTable m;
         m.set_diff_type(q4pb::ProjectDiff_RecordTable::CREATE_TABLE);
         *m.mutable_table_id() = ShortId(1);
         *m.mutable_table_definition()->mutable_id() = ShortId(1);
         return Own(m);
     },
     false},
    {"record-table diff with a graph link lacking right_type",
     [] {
         q4pb::ProjectDiff_RecordTable m;
         m.set_diff_type(q4pb::ProjectDiff_RecordTable::DELETE_LINK);
         *m.mutable_table_id() = ShortId(1);
         // Both identifiers and the left type are set, leaving right_type as the single gap.
         auto* link = m.add_graph_link();
         link->set_left_type("a");
         *link->mutable_left_id() = ShortId(2);
         *link->mutable_right_id() = ShortId(3);
         return Own(m);
     },
     false},
    {"record-table diff with a hierarchy entry lacking entity_type",
     [] {
         q4pb::ProjectDiff_RecordTable m;
         m.set_diff_type(q4pb::ProjectDiff_RecordTable::SET_PARENT);
         *m.mutable_table_id() = ShortId(1);
         // The entry names parent and entity but not the entity's type. An empty text would have
         // been enough, as the first table shows.
         auto* entry = m.add_hierarchy_entry();
         *entry->mutable_parent_id() = ShortId(2);
         *entry->mutable_entity_id() = ShortId(3);
         return Own(m);
     },
     false},
    {"RecordTableSnapshot", [] { q4pb::RecordTableSnapshot m; return Own(m); }, true},
    // Record queries.
    {"Join without a condition",
     [] {
         q4pb::Join m;
         m.set_type(q4pb::Join::LEFT);
         m.set_table_name("t");
         return Own(m);
     },
     true},
    {"Join without its kind, although it reads INNER",
     [] {
         q4pb::Join m;
         m.set_table_name("t");
         // An unset kind reads as INNER, so code that skips the completeness check would run a
         // join that nobody asked for.
         EXPECT_EQ(m.type(), q4pb::Join::INNER);
         return Own(m);
     },
     false},
    {"BOOLEAN node without a boolean expression",
     [] {
         q4pb::QueryExpression m;
         // The schema does not tie the kind to its payload, so a reader must test for the boolean
         // expression before using it.
         m.set_type(q4pb::QueryExpression::BOOLEAN);
         return Own(m);
     },
     true},
    {"BOOLEAN node carrying an evaluation instead",
     [] {
         q4pb::QueryExpression m;
         m.set_type(q4pb::QueryExpression::BOOLEAN);
         // The payload does not match the kind, and the message is still complete. The mismatch is
         // for the code that interprets the query to detect.
         SetEval(m.mutable_eval_expression());
         return Own(m);
     },
     true},
    {"query whose filter holds a boolean node lacking its right operand",
     [] {
         auto m = Query();
         auto* where = m.mutable_where_expression();
         where->set_type(q4pb::QueryExpression::BOOLEAN);
         // The node has its operator and left operand. Without the right one the gap travels up
         // through the filter to the query.
         auto* node = where->mutable_boolean_expression();
         node->set_boolean_operation("AND");
         node->mutable_left_expression()->set_type(q4pb::QueryExpression::EVAL);
         return Own(m);
     },
     false},
    {"query whose join condition holds an evaluation lacking its operator",
     [] {
         auto m = Query();
         auto* join = m.add_join();
         join->set_type(q4pb::Join::CROSS);
         join->set_table_name("t");
         auto* condition = join->mutable_query_expression();
         condition->set_type(q4pb::QueryExpression::EVAL);
         // Fills a complete evaluation inside the join condition, from which the next line removes
         // the operator text.
         SetEval(condition->mutable_eval_expression());
         condition->mutable_eval_expression()->clear_eval_expression();
         return Own(m);
     },
     false},
    {"query whose nested IN query lacks its firm",
     [] {
         auto m = Query();
         auto* where = m.mutable_where_expression();
         where->set_type(q4pb::QueryExpression::EVAL);
         auto* eval = where->mutable_eval_expression();
         // The helper sets the right term's kind to a column reference; the lines below overwrite
         // it, so the call has to come first.
         SetEval(eval);
         auto* in = eval->mutable_right_term();
         in->set_type(q4pb::EvalTerm::IN_RIGHT_EXPRESSION);
         auto* right = in->mutable_in_right_expression();
         right->set_type(q4pb::InRightExpression::RECORD_QUERY);
         *right->mutable_record_query() = Query();
         right->mutable_record_query()->clear_firm_id();
         return Own(m);
     },
     false},
    {"query with sources, columns, ordering and limit",
     [] {
         auto m = Query();
         // Each optional part that is added also brings required fields of its own. This row fills
         // all of them, so it is the accepted counterpart to the incomplete rows around it.
         auto* source = m.add_source_definition();
         source->set_name("s");
         *source->mutable_table_id() = ShortId(4);
         auto* column = m.add_select_column();
         column->set_type(q4pb::ColumnVar::COLUMN_FUNCTION);
         auto* function = column->mutable_column_function();
         function->set_function("COUNT");
         function->add_columnref()->set_column_name("c");
         auto* order = m.add_order_term();
         order->mutable_column_ref()->set_column_name("c");
         order->set_direction(q4pb::OrderTerm::DESC);
         m.mutable_limit_clause()->set_limit(5);
         return Own(m);
     },
     true},
    {"query whose column function lists a column without its name",
     [] {
         auto m = Query();
         auto* column = m.add_select_column();
         column->set_type(q4pb::ColumnVar::COLUMN_FUNCTION);
         column->mutable_column_function()->set_function("MAX");
         // The function is named, but the column it applies to has a table name and no column
         // name.
         column->mutable_column_function()->add_columnref()->set_table_name("t");
         return Own(m);
     },
     false},
    {"LimitClause without its limit",
     [] {
         q4pb::LimitClause m;
         // An offset alone is not a limit clause; the limit is the required part.
         m.set_offset(3);
         return Own(m);
     },
     false},
    {"Value of kind NULL_VALUE and nothing else",
     [] {
         q4pb::Value m;
         // A null needs no value field, and the schema demands none for the other kinds either.
         m.set_type(q4pb::Value::NULL_VALUE);
         return Own(m);
     },
     true},
    {"Value with an identifier lacking its storage type",
     [] {
         q4pb::Value m;
         m.set_type(q4pb::Value::GUID);
         *m.mutable_value_guid() = UnsetGuid();
         return Own(m);
     },
     false},
    {"IN test with empty identifier, text and number lists",
     [] {
         q4pb::InRightExpression m;
         m.set_type(q4pb::InRightExpression::STRING_LIST);
         // Three lists are created empty next to a kind that names just one of them. Empty lists
         // are complete, and surplus ones are not refused.
         m.mutable_guids();
         m.mutable_strings();
         m.mutable_numbers();
         return Own(m);
     },
     true},
    {"IN test whose identifier list holds an incomplete identifier",
     [] {
         q4pb::InRightExpression m;
         m.set_type(q4pb::InRightExpression::GUID_LIST);
         *m.mutable_guids()->add_guid() = UnsetGuid();
         return Own(m);
     },
     false},
    {"IN test with a search lacking its text",
     [] {
         q4pb::InRightExpression m;
         m.set_type(q4pb::InRightExpression::SEARCH_QUERY);
         *m.mutable_search_query()->mutable_id() = ShortId(1);
         return Own(m);
     },
     false},
    {"IN test with a hierarchy query and its nodes",
     [] {
         q4pb::InRightExpression m;
         m.set_type(q4pb::InRightExpression::HIERARCHY_QUERY);
         *m.mutable_hierarchy_query()->mutable_hierarchy_id() = ShortId(1);
         *m.mutable_hierarchy_query()->add_node() = ShortId(2);
         return Own(m);
     },
     true},
    {"query result with rows and no metadata",
     [] {
         q4pb::RecordTableQueryResult m;
         *m.add_row()->mutable_type_id() = ShortId(1);
         return Own(m);
     },
     false},
    {"query result with complete metadata and no rows",
     [] {
         q4pb::RecordTableQueryResult m;
         *m.mutable_rmd()->mutable_id() = ShortId(1);
         m.mutable_rmd()->set_record_type_name("Synthetic");
         return Own(m);
     },
     true},
    // Document, sequence, tag-data-export and proxy diffs.
    {"document diff with only its kind",
     [] {
         q4pb::ProjectDiff_Document m;
         // Kind alone, with no list of documents; an empty change is allowed.
         m.set_document_diff_type(q4pb::ProjectDiff_Document::REPLACE_DOCUMENTS_IN_LIBRARY);
         return Own(m);
     },
     true},
    {"document diff without its kind, although it reads ADD_DOCUMENTS_TO_LIBRARY",
     [] {
         q4pb::ProjectDiff_Document m;
         *m.add_link_id() = ShortId(1);
         EXPECT_EQ(m.document_diff_type(), q4pb::ProjectDiff_Document::ADD_DOCUMENTS_TO_LIBRARY);
         return Own(m);
     },
     false},
    {"document diff with a document version lacking doc_version",
     [] {
         q4pb::ProjectDiff_Document m;
         m.set_document_diff_type(q4pb::ProjectDiff_Document::ADD_DOCUMENTS_TO_LIBRARY);
         *m.add_doc_id_version()->mutable_doc_id() = ShortId(1);
         return Own(m);
     },
     false},
    {"document diff with a replaced link lacking its storage type",
     [] {
         q4pb::ProjectDiff_Document m;
         m.set_document_diff_type(q4pb::ProjectDiff_Document::REPLACE_DOCUMENT_LINK);
         *m.add_link_id() = ShortId(1);
         *m.add_replace_link_id() = UnsetGuid();
         return Own(m);
     },
     false},
    {"document diff with a directory change lacking its type",
     [] {
         q4pb::ProjectDiff_Document m;
         m.set_document_diff_type(q4pb::ProjectDiff_Document::UPDATE_DIR_NODES);
         // The directory change has a summary but not the type it needs.
         m.add_directory_diff()->set_summary_text("s");
         return Own(m);
     },
     false},
    {"empty ArchiveSnapshot", [] { q4pb::ArchiveSnapshot m; return Own(m); }, true},
    {"ArchiveSnapshot with history and label entries holding only doc_id, and an empty name",
     [] {
         q4pb::ArchiveSnapshot m;
         *m.add_history()->mutable_doc_id() = ShortId(1);
         *m.add_label()->mutable_doc_id() = ShortId(2);
         auto* rename = m.add_rename();
         *rename->mutable_doc_id() = ShortId(3);
         rename->set_doc_name("");
         return Own(m);
     },
     true},
    {"ArchiveSnapshot with a rename lacking its name",
     [] {
         q4pb::ArchiveSnapshot m;
         *m.add_rename()->mutable_doc_id() = ShortId(3);
         return Own(m);
     },
     false},
    {"ArchiveSnapshot whose directory table holds an incomplete entry",
     [] {
         q4pb::ArchiveSnapshot m;
         // Creates the directory table and one blank entry in it. The table may be absent, but an
         // entry has to be filled.
         m.mutable_table()->add_entry();
         return Own(m);
     },
     false},
    {"sequence diff with only its kind",
     [] {
         q4pb::ProjectDiff_Sequence m;
         m.set_sequence_diff_type(q4pb::ProjectDiff_Sequence::UPDATE_SEQUENCE);
         return Own(m);
     },
     true},
    {"sequence rename with empty names",
     [] {
         q4pb::ProjectDiff_Sequence m;
         m.set_sequence_diff_type(q4pb::ProjectDiff_Sequence::RENAME_SEQUENCE);
         auto* rename = m.mutable_rename_sequence();
         *rename->mutable_seq_id() = ShortId(1);
         // Both names are assigned empty and count as present. The next row leaves the new name
         // out and is refused.
         rename->set_old_name("");
         rename->set_new_name("");
         return Own(m);
     },
     true},
    {"sequence rename lacking the new name",
     [] {
         q4pb::ProjectDiff_Sequence m;
         m.set_sequence_diff_type(q4pb::ProjectDiff_Sequence::RENAME_SEQUENCE);
         auto* rename = m.mutable_rename_sequence();
         *rename->mutable_seq_id() = ShortId(1);
         rename->set_old_name("a");
         return Own(m);
     },
     false},
    {"sequence rename whose identifier lacks its storage type",
     [] {
         q4pb::ProjectDiff_Sequence m;
         m.set_sequence_diff_type(q4pb::ProjectDiff_Sequence::RENAME_SEQUENCE);
         auto* rename = m.mutable_rename_sequence();
         *rename->mutable_seq_id() = UnsetGuid();
         rename->set_old_name("a");
         rename->set_new_name("b");
         return Own(m);
     },
     false},
    {"sequence diff with a sequence lacking its id",
     [] {
         q4pb::ProjectDiff_Sequence m;
         m.set_sequence_diff_type(q4pb::ProjectDiff_Sequence::ADD_SEQUENCE);
         // A sequence is a scheduler task, or at least needs an id in the same way: a name does
         // not replace it.
         m.add_sequence()->set_name("s");
         return Own(m);
     },
     false},
    {"empty ProjectSequence_Snapshot", [] { q4pb::ProjectSequence_Snapshot m; return Own(m); }, true},
    {"tag-data-export diff whose configuration lacks its id",
     [] {
         q4pb::ProjectDiff_TagDataExport m;
         m.set_tag_data_export_diff_type(q4pb::ProjectDiff_TagDataExport::ADD_TAG_DATA_EXPORT);
         // The configuration has a name and no id, the reverse of the complete row in the first
         // table.
         m.mutable_tag_data_export()->set_name("n");
         return Own(m);
     },
     false},
    {"proxy diff whose set holds an item lacking its destination",
     [] {
         q4pb::ProjectDiff_Proxy m;
         m.set_diff_type(q4pb::ProjectDiff_Proxy::ADD_PROXY_SET);
         *m.mutable_proxy_set()->mutable_id() = ShortId(1);
         *m.mutable_proxy_set()->add_proxy_map_item()->mutable_id() = ShortId(2);
         return Own(m);
     },
     false},
    // Workflow requests.
    {"Msg_Workflow with its kind and no payload",
     [] {
         q4pb::Msg_Workflow m;
         // The kind promises a response that is not there. Receivers have to test for the payload,
         // since the parse will not do it for them.
         m.set_type(q4pb::Msg_Workflow::VALIDATORS_RESPONSE);
         return Own(m);
     },
     true},
    {"Msg_Workflow without its kind, although it reads FUTURE_REQUEST",
     [] {
         q4pb::Msg_Workflow m;
         // An unset kind reads as a future request, so presence has to be checked before the kind
         // is used to dispatch.
         EXPECT_EQ(m.type(), q4pb::Msg_Workflow::FUTURE_REQUEST);
         return Own(m);
     },
     false},
    {"Msg_Workflow with several complete payloads beside an unrelated kind",
     [] {
         q4pb::Msg_Workflow m;
         m.set_type(q4pb::Msg_Workflow::FUTURE_REQUEST);
         *m.mutable_validators_response()->mutable_requestid() = ShortId(1);
         *m.mutable_lookup_state_response()->mutable_requestid() = ShortId(2);
         *m.mutable_future_response()->mutable_requestid() = ShortId(3);
         return Own(m);
     },
     true},
    {"Msg_Workflow whose validators request lacks stateId",
     [] {
         q4pb::Msg_Workflow m;
         m.set_type(q4pb::Msg_Workflow::VALIDATORS_REQUEST);
         // The request carries two of its identifiers; the state id is the one left out.
         auto* request = m.mutable_validators_request();
         *request->mutable_requestid() = ShortId(1);
         *request->mutable_projectid() = ShortId(2);
         return Own(m);
     },
     false},
    {"future request with a role identifier lacking its storage type",
     [] {
         q4pb::FutureRequest m;
         *m.mutable_requestid() = ShortId(1);
         *m.mutable_projectid() = ShortId(2);
         *m.mutable_state()->mutable_type_id() = ShortId(3);
         *m.add_roleid() = UnsetGuid();
         return Own(m);
     },
     false},
    {"future response with a state lacking match_level",
     [] {
         q4pb::FutureResponse m;
         *m.mutable_requestid() = ShortId(1);
         auto* state = m.add_future_state();
         *state->mutable_state()->mutable_type_id() = ShortId(2);
         return Own(m);
     },
     false},
    {"validators response with a validator record lacking its type",
     [] {
         q4pb::ValidatorsResponse m;
         *m.mutable_requestid() = ShortId(1);
         // A validator is a record and needs its type id, so a blank one is refused.
         m.add_validator();
         return Own(m);
     },
     false},
    {"state lookup with a mask lacking one flag",
     [] {
         auto m = Lookup();
         *m.add_wildcard_mask() = Mask();
         m.mutable_wildcard_mask(0)->clear_criteria_c();
         return Own(m);
     },
     false},
    {"state lookup response without a state",
     [] {
         q4pb::LookupStateResponse m;
         *m.mutable_requestid() = ShortId(1);
         return Own(m);
     },
     true},
    // Sensors and polling groups.
    {"empty Msg_PollingGroup", [] { q4pb::Msg_PollingGroup m; return Own(m); }, true},
    {"Msg_PollingGroupRequest without a project", [] { q4pb::Msg_PollingGroupRequest m; return Own(m); }, true},
    {"Msg_PollingGroupRequest whose project lacks its storage type",
     [] {
         q4pb::Msg_PollingGroupRequest m;
         *m.mutable_project_id() = UnsetGuid();
         return Own(m);
     },
     false},
    {"Msg_PollingGroup with a group whose sensor lacks its storage type",
     [] {
         q4pb::Msg_PollingGroup m;
         *m.add_polling_group()->add_kiv_sensor_id() = UnsetGuid();
         return Own(m);
     },
     false},
    {"Msg_SensorData with its project and an empty range",
     [] {
         q4pb::Msg_SensorData m;
         *m.mutable_project_id() = ShortId(1);
         // Both ends of the range are present but empty. Empty times are complete, so the project
         // is the one thing the message needs.
         m.mutable_range_start();
         m.mutable_range_end();
         return Own(m);
     },
     true},
    {"Msg_SensorData without its project", [] { q4pb::Msg_SensorData m; return Own(m); }, false},
    {"Msg_SensorData with a reading lacking its record type",
     [] {
         q4pb::Msg_SensorData m;
         *m.mutable_project_id() = ShortId(1);
         // The reading is blank and lacks its record type, although the project around it is fine.
         m.add_sensor_data();
         return Own(m);
     },
     false},
    {"Msg_SensorDescriptor whose descriptor names a sensor lacking its storage type",
     [] {
         q4pb::Msg_SensorDescriptor m;
         *m.mutable_project_id() = ShortId(1);
         *m.add_bacnet_object_descriptor()->mutable_kiv_sensor_id() = UnsetGuid();
         return Own(m);
     },
     false},
    // Proxy-object catalogs.
    {"proxy catalog with only its subtype",
     [] {
         q4pb::Msg_ProxyObjectCatalog m;
         // A request needs no nodes, so the subtype is enough.
         m.set_subtype(q4pb::Msg_ProxyObjectCatalog::REQUEST);
         return Own(m);
     },
     true},
    {"proxy catalog with subtype assigned UNKNOWN",
     [] {
         q4pb::Msg_ProxyObjectCatalog m;
         // UNKNOWN is a declared value and may be assigned. The next row leaves the subtype unset
         // and is refused.
         m.set_subtype(q4pb::Msg_ProxyObjectCatalog::UNKNOWN);
         return Own(m);
     },
     true},
    {"proxy catalog without its subtype", [] { q4pb::Msg_ProxyObjectCatalog m; return Own(m); }, false},
    {"proxy catalog with a node three levels down lacking its path component",
     [] {
         q4pb::Msg_ProxyObjectCatalog m;
         m.set_subtype(q4pb::Msg_ProxyObjectCatalog::REPLY);
         auto* top = m.add_catalog_node();
         *top = Node(1);
         // The child is added after its parent has been assigned. Assigning a node replaces
         // everything in it, children included, so the opposite order would lose the lower levels
         // and the case would pass the check.
         auto* middle = top->add_child_node();
         *middle = Node(2);
         auto* bottom = middle->add_child_node();
         *bottom = Node(3);
         bottom->clear_path_component();
         return Own(m);
     },
     false},
    // Track scans and workflows.
    {"empty TrackScan", [] { q4pb::TrackScan m; return Own(m); }, true},
    {"TrackScan whose update tag lacks its name",
     [] {
         q4pb::TrackScan m;
         // An optional tag with a value but no name.
         m.mutable_update_tag()->set_tag_value("v");
         return Own(m);
     },
     false},
    {"TrackScan whose object identifier lacks its storage type",
     [] {
         q4pb::TrackScan m;
         *m.mutable_object_id() = UnsetGuid();
         return Own(m);
     },
     false},
    {"TrackWorkflow without steps",
     [] {
         q4pb::TrackWorkflow m;
         *m.mutable_id() = ShortId(1);
         return Own(m);
     },
     true},
    {"TrackWorkflow without its id", [] { q4pb::TrackWorkflow m; return Own(m); }, false},
    {"TrackWorkflow with a step lacking its id",
     [] {
         q4pb::TrackWorkflow m;
         *m.mutable_id() = ShortId(1);
         // The step has a name, but the id is what it needs.
         m.add_step()->set_name("s");
         return Own(m);
     },
     false},
    {"TrackWorkflowStep whose status-tag options hold an incomplete tag",
     [] {
         q4pb::TrackWorkflowStep m;
         *m.mutable_id() = ShortId(1);
         // Creates the options, adds one tag and gives it a name without a value. The gap sits two
         // levels below the step.
         m.mutable_options_select_status_tag()->add_status_tag()->set_tag_name("s");
         return Own(m);
     },
     false},
    {"TrackWorkflowStep with photo options",
     [] {
         q4pb::TrackWorkflowStep m;
         *m.mutable_id() = ShortId(1);
         // The photo options are created empty and are complete that way.
         m.mutable_options_collect_photos();
         return Own(m);
     },
     true},
    // Camera bookmarks and render status.
    {"CameraBookmark whose camera lacks film_height",
     [] {
         q4pb::CameraBookmark m;
         m.set_name("b");
         *m.mutable_camera_settings() = SchemaTest::CompleteCamera();
         // The camera helper supplies every required field; film_height is then taken away to
         // leave one gap.
         m.mutable_camera_settings()->clear_film_height();
         return Own(m);
     },
     false},
    {"CameraBookmarks without bookmarks", [] { q4pb::CameraBookmarks m; return Own(m); }, true},
    {"CameraBookmarks with one bookmark lacking its camera",
     [] {
         q4pb::CameraBookmarks m;
         auto* good = m.add_camera_bookmarks();
         good->set_name("a");
         *good->mutable_camera_settings() = SchemaTest::CompleteCamera();
         // The second bookmark has a name but no camera. The complete first one does not make up
         // for it.
         m.add_camera_bookmarks()->set_name("b");
         return Own(m);
     },
     false},
    {"RenderStatus with complete light-study data",
     [] {
         auto m = Render();
         // The light-study data is optional in the status and has required fields of its own. An
         // empty name and image number 0 count as present.
         auto* study = m.mutable_light_study_info();
         *study->mutable_light_study_id() = ShortId(2);
         study->set_name("");
         study->set_num_images(1);
         study->set_image_num(0);
         return Own(m);
     },
     true},
    {"RenderStatus whose light-study data lacks image_num",
     [] {
         auto m = Render();
         auto* study = m.mutable_light_study_info();
         *study->mutable_light_study_id() = ShortId(2);
         // The same data as in the row above except for image_num, which is not assigned and so is
         // not read as image 0.
         study->set_name("");
         study->set_num_images(1);
         return Own(m);
     },
     false},
    {"RenderStatus whose render identifier lacks its storage type",
     [] {
         auto m = Render();
         *m.mutable_render_id() = UnsetGuid();
         return Own(m);
     },
     false},
};

// The same role as the overload for Needs, chosen by the parameter type.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.what;
}

class Layer3Completeness : public ::testing::TestWithParam<Case> {};

// Checks one verdict in three places: on the built object, in the checking parse of its bytes and
// on the message that the partial parse returns. The partial parse must succeed for every row,
// complete or not, and lose nothing.
TEST_P(Layer3Completeness, CheckingParseAgreesAndPartialParseKeepsTheFields)
{
    const auto message = GetParam().build();
    EXPECT_EQ(message->IsInitialized(), GetParam().complete) << message->InitializationErrorString();

    // Uses the partial form because most rows are incomplete by design.
    const std::string bytes = SchemaTest::Partial(*message);
    std::unique_ptr<Message> checked(message->New());
    EXPECT_EQ(ProtoParse::FromString(*checked, bytes), GetParam().complete);

    // A separate message, so that nothing left behind by the checking parse can influence the
    // result.
    std::unique_ptr<Message> partial(message->New());
    ASSERT_TRUE(ProtoParse::PartialFromArray(*partial, bytes.data(), bytes.size()));
    EXPECT_EQ(SchemaTest::Partial(*partial), bytes);
    // Reading incomplete bytes must not fill the gap: the message has to be as incomplete after
    // the round trip as before, so that a later check still finds it.
    EXPECT_EQ(partial->IsInitialized(), GetParam().complete);
}

// Uses the same instantiation name as the first suite; the fixture name keeps the two sets of
// generated tests apart.
INSTANTIATE_TEST_SUITE_P(Layer3, Layer3Completeness, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace
