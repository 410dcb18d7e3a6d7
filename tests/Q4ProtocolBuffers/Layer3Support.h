#pragma once

// Helpers shared by the tests of the schema's third layer: compact
// identifiers, wire dumps, the unknown fields a parse kept, and the depth of
// a tree of embedded messages.

#include "SchemaTestSupport.h"
#include "support/Hex.h"

#include "Guid.pb.h"
#include "TaggedGuidList.pb.h"
#include "ProtoParse.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Layer3 {

// A complete identifier in four bytes on the wire ("08 02 20 nn" for n < 128):
// the explicit form with only its first group set.
inline q4pb::Guid Id(uint32_t n)
{
    q4pb::Guid id;
    id.set_storage_type(q4pb::Guid::EXPLICIT);
    id.set_a(n);
    return id;
}

// Moves a generated message into an owner of the base type, for tables of
// cases that build messages of several types.
template <class M>
std::unique_ptr<google::protobuf::Message> Own(M& message)
{
    return std::unique_ptr<google::protobuf::Message>(new M(std::move(message)));
}

inline void SetTag(q4pb::StaticTag* tag, const std::string& name, const std::string& value)
{
    tag->set_tag_name(name);
    tag->set_tag_value(value);
}

// The message's bytes as a hex dump, serialized without the completeness check.
inline std::string Wire(const google::protobuf::MessageLite& message)
{
    return TestHex::Dump(SchemaTest::Partial(message));
}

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

// True when the bytes parse through the checking entry point of the helper.
template <class M>
bool ParsesComplete(const std::string& hex)
{
    M message;
    return ProtoParse::FromString(message, TestHex::Bytes(hex));
}

// The unknown fields the message holds at its top level, as "number:value"
// for varints and "number:<wire type>" otherwise.
inline std::vector<std::string> UnknownFields(const google::protobuf::Message& message)
{
    std::vector<std::string> out;
    const auto& unknown = message.GetReflection()->GetUnknownFields(message);
    for (int i = 0; i < unknown.field_count(); ++i) {
        const auto& field = unknown.field(i);
        std::string text = std::to_string(field.number()) + ":";
        if (field.type() == google::protobuf::UnknownField::TYPE_VARINT)
            text += std::to_string(static_cast<int64_t>(field.varint()));
        else
            text += "<" + std::to_string(int(field.type())) + ">";
        out.push_back(text);
    }
    return out;
}

// A new, empty message of the generated type with this full name ("q4pb.User").
inline std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& typeName)
{
    const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(typeName);
    EXPECT_NE(descriptor, nullptr) << typeName;
    if (!descriptor)
        return nullptr;
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
}

// What a singular scalar, text or enum field reads: numbers in decimal, bools
// as true/false, texts quoted, enum values by name.
inline std::string ValueText(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field)
{
    using google::protobuf::FieldDescriptor;
    const auto* r = message.GetReflection();
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return std::to_string(r->GetInt32(message, field));
    case FieldDescriptor::CPPTYPE_INT64:
        return std::to_string(r->GetInt64(message, field));
    case FieldDescriptor::CPPTYPE_UINT32:
        return std::to_string(r->GetUInt32(message, field));
    case FieldDescriptor::CPPTYPE_UINT64:
        return std::to_string(r->GetUInt64(message, field));
    case FieldDescriptor::CPPTYPE_BOOL:
        return r->GetBool(message, field) ? "true" : "false";
    case FieldDescriptor::CPPTYPE_STRING:
        return "\"" + r->GetString(message, field) + "\"";
    case FieldDescriptor::CPPTYPE_ENUM:
        return r->GetEnum(message, field)->name();
    default:
        ADD_FAILURE() << field->full_name() << " is not a scalar, text or enum field";
        return "";
    }
}

// Assigns the field the value it reads while unset.
inline void AssignDefault(google::protobuf::Message* message, const google::protobuf::FieldDescriptor* field)
{
    using google::protobuf::FieldDescriptor;
    const auto* r = message->GetReflection();
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return r->SetInt32(message, field, field->default_value_int32());
    case FieldDescriptor::CPPTYPE_INT64:
        return r->SetInt64(message, field, field->default_value_int64());
    case FieldDescriptor::CPPTYPE_UINT32:
        return r->SetUInt32(message, field, field->default_value_uint32());
    case FieldDescriptor::CPPTYPE_UINT64:
        return r->SetUInt64(message, field, field->default_value_uint64());
    case FieldDescriptor::CPPTYPE_BOOL:
        return r->SetBool(message, field, field->default_value_bool());
    case FieldDescriptor::CPPTYPE_STRING:
        return r->SetString(message, field, field->default_value_string());
    case FieldDescriptor::CPPTYPE_ENUM:
        return r->SetEnum(message, field, field->default_value_enum());
    default:
        ADD_FAILURE() << field->full_name() << " is not a scalar, text or enum field";
    }
}

// How many levels below `message` its deepest embedded message lies: a
// message with no set sub-message is 0, one whose field holds a message
// without sub-messages is 1. This is the count the parser's nesting limit
// applies to.
inline int DeepestLevel(const google::protobuf::Message& message)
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

}  // namespace Layer3
