#pragma once

// Checks shared by the schema tests of layers 5 and 6: test identifiers,
// file layouts, payload-number families, enum listings and nesting chains.

#include "ProtoParse.h"
#include "SchemaTestSupport.h"
#include "support/Hex.h"

#include "Guid.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/unknown_field_set.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Layer56 {

// The options file every schema file imports.
inline const std::string kOptions = "google/protobuf/csharp_options.proto";

// A BYTE_ARRAY identifier in Qt order whose 16 bytes are all `seed`, as the
// system writes identifiers.
inline q4pb::Guid Id(unsigned char seed)
{
    q4pb::Guid id;
    id.set_storage_type(q4pb::Guid::BYTE_ARRAY);
    id.set_byte_array(std::string(16, static_cast<char>(seed)));
    id.set_byte_order(q4pb::Guid::Qt);
    return id;
}

// The 22 encoded bytes of Id(seed), as hex for TestHex::Bytes.
inline std::string IdHex(unsigned char seed)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex = "08 01 1a 10";
    for (int i = 0; i < 16; ++i) {
        hex += ' ';
        hex += digits[seed >> 4];
        hex += digits[seed & 15];
    }
    return hex + " 78 01";
}

// A schema file as registered: its imports and top-level messages in
// declared order.
struct FileLayout {
    std::string name;
    std::vector<std::string> imports;
    std::vector<std::string> messages;
};

inline void ExpectLayout(const FileLayout& layout)
{
    SCOPED_TRACE(layout.name);
    const auto* file = SchemaTest::File(layout.name);
    ASSERT_NE(file, nullptr) << "not in the generated pool";
    EXPECT_EQ(SchemaTest::Imports(layout.name), layout.imports);
    std::vector<std::string> messages;
    for (int i = 0; i < file->message_type_count(); ++i)
        messages.push_back(file->message_type(i)->name());
    EXPECT_EQ(messages, layout.messages);
    EXPECT_EQ(file->enum_type_count(), 0) << "every enum is nested";
}

// The enum's values in declared order, as "NAME=number".
inline std::vector<std::string> EnumValues(const google::protobuf::EnumDescriptor* type)
{
    std::vector<std::string> values;
    for (int i = 0; i < type->value_count(); ++i)
        values.push_back(type->value(i)->name() + "=" + std::to_string(type->value(i)->number()));
    return values;
}

inline std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// In a family message, each value of the kind enum names one optional
// message field: the one numbered numberOf(value), named like the value in
// lower case. Every other field of the message is the kind field itself.
inline void ExpectPayloadPerKind(const google::protobuf::Descriptor* family, const std::string& kindField,
                                 const std::function<int(int)>& numberOf)
{
    SCOPED_TRACE(family->full_name());
    const auto* kind = family->FindFieldByName(kindField);
    ASSERT_NE(kind, nullptr);
    ASSERT_EQ(kind->number(), 1);
    ASSERT_TRUE(kind->is_required());
    ASSERT_NE(kind->enum_type(), nullptr);
    const auto* values = kind->enum_type();
    for (int i = 0; i < values->value_count(); ++i) {
        const auto* value = values->value(i);
        const auto* payload = family->FindFieldByNumber(numberOf(value->number()));
        ASSERT_NE(payload, nullptr) << value->name();
        EXPECT_EQ(payload->name(), Lower(value->name()));
        EXPECT_TRUE(payload->is_optional()) << payload->name();
        EXPECT_EQ(payload->type(), google::protobuf::FieldDescriptor::TYPE_MESSAGE) << payload->name();
    }
    EXPECT_EQ(family->field_count(), values->value_count() + 1);
}

// Encodes `depth` levels of `field` nested below a default `prototype`,
// the chain the parser's nesting limit is measured against.
inline std::string NestedChain(const google::protobuf::Message& prototype, const std::string& field,
                               int depth)
{
    std::unique_ptr<google::protobuf::Message> top(prototype.New());
    const auto* descriptor = top->GetDescriptor()->FindFieldByName(field);
    google::protobuf::Message* current = top.get();
    for (int i = 0; i < depth; ++i) {
        const auto* reflection = current->GetReflection();
        current = descriptor->is_repeated() ? reflection->AddMessage(current, descriptor)
                                            : reflection->MutableMessage(current, descriptor);
    }
    return SchemaTest::Partial(*top);
}

// Bytes whose required kind holds a number its enum does not declare: a
// complete parse fails; a partial one leaves the field unset, keeps the
// number among the unknown fields and writes the bytes back unchanged.
inline void ExpectUndeclaredKindKept(google::protobuf::Message& message, const std::string& field,
                                     const std::string& hex)
{
    SCOPED_TRACE(message.GetTypeName() + " from " + hex);
    const std::string bytes = TestHex::Bytes(hex);
    EXPECT_FALSE(ProtoParse::FromString(message, bytes));
    ASSERT_TRUE(ProtoParse::PartialFromArray(message, bytes.data(), bytes.size()));
    const auto* descriptor = message.GetDescriptor()->FindFieldByName(field);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_FALSE(message.GetReflection()->HasField(message, descriptor));
    EXPECT_EQ(message.GetReflection()->GetUnknownFields(message).field_count(), 1);
    EXPECT_EQ(TestHex::Dump(SchemaTest::Partial(message)), TestHex::Dump(bytes));
}

}  // namespace Layer56
