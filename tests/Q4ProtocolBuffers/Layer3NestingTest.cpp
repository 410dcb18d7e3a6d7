// The self-nesting messages of the schema's third layer against the parse
// helper's nesting limit: a tree whose deepest embedded message lies 64
// levels below the parsed message reads back whole, one level more fails the
// whole parse. Building and serializing have no such limit.

#include "ProtoParse.h"
#include "SchemaTestSupport.h"

#include "KQL_temp.pb.h"
#include "Msg_Login.pb.h"
#include "ProjectSGLinkSet.pb.h"
#include "Stream.pb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using SchemaTest::ShortId;

// How many levels below `message` its deepest embedded message lies: a
// message with no set sub-message is 0, one whose field holds a message
// without sub-messages is 1. This is the count the parser's nesting limit
// applies to.
int DeepestLevel(const google::protobuf::Message& message)
{
    const auto* reflection = message.GetReflection();
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    int deepest = 0;
    for (const auto* field : fields) {
        if (field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE)
            continue;
        if (field->is_repeated()) {
            for (int i = 0; i < reflection->FieldSize(message, field); ++i)
                deepest = std::max(deepest, 1 + DeepestLevel(reflection->GetRepeatedMessage(message, field, i)));
        } else {
            deepest = std::max(deepest, 1 + DeepestLevel(reflection->GetMessage(message, field)));
        }
    }
    return deepest;
}

// Parses `bytes` through both entry points of the helper at its default limit.
template <class M>
void ExpectParses(const std::string& bytes, bool parses)
{
    M checked;
    EXPECT_EQ(ProtoParse::FromString(checked, bytes), parses);
    M partial;
    EXPECT_EQ(ProtoParse::PartialFromArray(partial, bytes.data(), bytes.size()), parses);
}

// A cancel stream diff whose chain holds `cancellations` cancellations, each
// naming a complete diff; the innermost names list entry `cancellations`.
q4pb::StreamDiff CancelChain(int cancellations)
{
    q4pb::StreamDiff diff;
    diff.set_stream_diff_type(q4pb::StreamDiff::CANCEL_DIFF);
    q4pb::StreamDiff_CancelDiff* cancel = diff.mutable_stream_diff_cancel_diff();
    for (int i = 1; i <= cancellations; ++i) {
        if (i > 1)
            cancel = cancel->mutable_cancelled_cancel_diff();
        auto* ref = cancel->mutable_diff();
        *ref->mutable_version() = ShortId(1);
        ref->set_sequence_num(0);
        ref->set_list_index(i);
    }
    return diff;
}

int ChainLength(const q4pb::StreamDiff& diff, int* innermostIndex)
{
    int length = 0;
    const q4pb::StreamDiff_CancelDiff* cancel = &diff.stream_diff_cancel_diff();
    while (true) {
        ++length;
        *innermostIndex = cancel->diff().list_index();
        if (!cancel->has_cancelled_cancel_diff())
            return length;
        cancel = &cancel->cancelled_cancel_diff();
    }
}

TEST(Layer3Nesting, CancelChainsReadBackUpToSixtyFourLevels)
{
    // Each cancellation is one level; the innermost one's diff and that
    // diff's version identifier add two more.
    const q4pb::StreamDiff fits = CancelChain(62);
    ASSERT_EQ(DeepestLevel(fits), 64);
    q4pb::StreamDiff parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, fits.SerializeAsString()));
    int innermost = 0;
    EXPECT_EQ(ChainLength(parsed, &innermost), 62);
    EXPECT_EQ(innermost, 62);

    const q4pb::StreamDiff tooDeep = CancelChain(63);
    ASSERT_EQ(DeepestLevel(tooDeep), 65);
    const std::string bytes = tooDeep.SerializeAsString();
    EXPECT_FALSE(bytes.empty()) << "serializing has no depth limit";
    ExpectParses<q4pb::StreamDiff>(bytes, false);
}

TEST(Layer3Nesting, ABareCancellationChainCountsItsOwnLevels)
{
    // Parsed by itself, without the stream diff around it, the chain may be
    // one cancellation longer.
    const q4pb::StreamDiff fits = CancelChain(63);
    ASSERT_EQ(DeepestLevel(fits.stream_diff_cancel_diff()), 64);
    ExpectParses<q4pb::StreamDiff_CancelDiff>(fits.stream_diff_cancel_diff().SerializeAsString(), true);

    const q4pb::StreamDiff tooDeep = CancelChain(64);
    ASSERT_EQ(DeepestLevel(tooDeep.stream_diff_cancel_diff()), 65);
    ExpectParses<q4pb::StreamDiff_CancelDiff>(tooDeep.stream_diff_cancel_diff().SerializeAsString(), false);
}

enum class Leaf {
    ColumnTerm,  // the innermost evaluation compares with a column: 3 levels below its node
    GuidValue,   // ... with an identifier value: 4 levels below its node
};

void SetLeaf(q4pb::QueryExpression* node, Leaf leaf)
{
    node->set_type(q4pb::QueryExpression::EVAL);
    auto* eval = node->mutable_eval_expression();
    eval->mutable_left_ref()->set_column_name("c");
    eval->set_eval_expression("=");
    auto* term = eval->mutable_right_term();
    if (leaf == Leaf::ColumnTerm) {
        term->set_type(q4pb::EvalTerm::COLUMN_REF);
        term->mutable_column_ref()->set_column_name("d");
    } else {
        term->set_type(q4pb::EvalTerm::VALUE);
        term->mutable_value()->set_type(q4pb::Value::GUID);
        *term->mutable_value()->mutable_value_guid() = ShortId(1);
    }
}

// A filter of `booleans` nested boolean nodes, each adding two levels.
q4pb::QueryExpression BooleanChain(int booleans, Leaf leaf)
{
    q4pb::QueryExpression top;
    q4pb::QueryExpression* node = &top;
    for (int i = 0; i < booleans; ++i) {
        node->set_type(q4pb::QueryExpression::BOOLEAN);
        auto* combination = node->mutable_boolean_expression();
        combination->set_boolean_operation("AND");
        SetLeaf(combination->mutable_left_expression(), Leaf::ColumnTerm);
        node = combination->mutable_right_expression();
    }
    SetLeaf(node, leaf);
    return top;
}

TEST(Layer3Nesting, BooleanFiltersReadBackUpToSixtyFourLevels)
{
    const auto fits = BooleanChain(30, Leaf::GuidValue);
    ASSERT_EQ(DeepestLevel(fits), 64);
    q4pb::QueryExpression parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, fits.SerializeAsString()));
    EXPECT_EQ(parsed.SerializeAsString(), fits.SerializeAsString());

    const auto tooDeep = BooleanChain(31, Leaf::ColumnTerm);
    ASSERT_EQ(DeepestLevel(tooDeep), 65);
    ExpectParses<q4pb::QueryExpression>(tooDeep.SerializeAsString(), false);
}

// A query whose filter tests a column IN a nested query, `nested` times; each
// nested query lies five levels below the one that holds it. The innermost
// query filters with `leaf`.
q4pb::RecordTableQuery NestedQueries(int nested, Leaf leaf)
{
    q4pb::RecordTableQuery top;
    q4pb::RecordTableQuery* query = &top;
    for (int i = 0; i <= nested; ++i) {
        *query->mutable_firm_id() = ShortId(1);
        *query->mutable_project_id() = ShortId(2);
        *query->mutable_version_id() = ShortId(3);
        auto* where = query->mutable_where_expression();
        if (i == nested) {
            SetLeaf(where, leaf);
            break;
        }
        where->set_type(q4pb::QueryExpression::EVAL);
        auto* eval = where->mutable_eval_expression();
        eval->mutable_left_ref()->set_column_name("id");
        eval->set_eval_expression("IN");
        auto* term = eval->mutable_right_term();
        term->set_type(q4pb::EvalTerm::IN_RIGHT_EXPRESSION);
        auto* in = term->mutable_in_right_expression();
        in->set_type(q4pb::InRightExpression::RECORD_QUERY);
        query = in->mutable_record_query();
    }
    return top;
}

TEST(Layer3Nesting, NestedRecordQueriesReadBackUpToSixtyFourLevels)
{
    // Twelve nested queries put the innermost at level 60; its filter adds
    // four levels with a column term and five with an identifier value.
    const auto fits = NestedQueries(12, Leaf::ColumnTerm);
    ASSERT_EQ(DeepestLevel(fits), 64);
    q4pb::RecordTableQuery parsed;
    ASSERT_TRUE(ProtoParse::FromString(parsed, fits.SerializeAsString()));
    EXPECT_EQ(parsed.SerializeAsString(), fits.SerializeAsString());

    const auto tooDeep = NestedQueries(12, Leaf::GuidValue);
    ASSERT_EQ(DeepestLevel(tooDeep), 65);
    ExpectParses<q4pb::RecordTableQuery>(tooDeep.SerializeAsString(), false);
}

TEST(Layer3Nesting, LinkGroupsAndChildProjectsReadBackUpToSixtyFourLevels)
{
    auto groups = [](int depth) {
        q4pb::ProjectSGLinkSet top;
        q4pb::ProjectSGLinkSet* group = &top;
        for (int i = 0; i < depth; ++i) {
            group = group->add_link_group();
            group->set_name("g" + std::to_string(i));
        }
        return top;
    };
    ASSERT_EQ(DeepestLevel(groups(64)), 64);
    ExpectParses<q4pb::ProjectSGLinkSet>(groups(64).SerializeAsString(), true);
    ExpectParses<q4pb::ProjectSGLinkSet>(groups(65).SerializeAsString(), false);

    // Every project carries its identifier, one level below the project.
    auto projects = [](int children) {
        q4pb::ProjectInfo top;
        *top.mutable_project_id() = ShortId(0);
        q4pb::ProjectInfo* project = &top;
        for (int i = 1; i <= children; ++i) {
            project = project->add_child_project_info();
            *project->mutable_project_id() = ShortId(i);
        }
        return top;
    };
    ASSERT_EQ(DeepestLevel(projects(63)), 64);
    ExpectParses<q4pb::ProjectInfo>(projects(63).SerializeAsString(), true);
    ExpectParses<q4pb::ProjectInfo>(projects(64).SerializeAsString(), false);
}

}  // namespace
