#pragma once

// Reflection helpers for the tests of the schema's upper layers, whose
// messages hold sub-messages of every lower layer: building complete
// instances without spelling out each lower type's required fields, and
// looking at what a parse left among the unknown fields.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace UpperLayerSchema {

// Sets every unset required field, at every depth, to its default value (the
// first declared value for enums), descending into each present or required
// sub-message and every element of a repeated one. The result passes the
// initialization check unless an enum field holds an undeclared value.
inline void FillRequired(google::protobuf::Message& message)
{
    using google::protobuf::FieldDescriptor;
    const auto* descriptor = message.GetDescriptor();
    const auto* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int j = 0; j < reflection->FieldSize(message, field); ++j)
                    FillRequired(*reflection->MutableRepeatedMessage(&message, field, j));
            } else if (field->is_required() || reflection->HasField(message, field)) {
                FillRequired(*reflection->MutableMessage(&message, field));
            }
            continue;
        }
        if (!field->is_required() || reflection->HasField(message, field))
            continue;
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            reflection->SetInt32(&message, field, field->default_value_int32());
            break;
        case FieldDescriptor::CPPTYPE_INT64:
            reflection->SetInt64(&message, field, field->default_value_int64());
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            reflection->SetUInt32(&message, field, field->default_value_uint32());
            break;
        case FieldDescriptor::CPPTYPE_UINT64:
            reflection->SetUInt64(&message, field, field->default_value_uint64());
            break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            reflection->SetDouble(&message, field, field->default_value_double());
            break;
        case FieldDescriptor::CPPTYPE_FLOAT:
            reflection->SetFloat(&message, field, field->default_value_float());
            break;
        case FieldDescriptor::CPPTYPE_BOOL:
            reflection->SetBool(&message, field, field->default_value_bool());
            break;
        case FieldDescriptor::CPPTYPE_ENUM:
            reflection->SetEnum(&message, field, field->default_value_enum());
            break;
        case FieldDescriptor::CPPTYPE_STRING:
            reflection->SetString(&message, field, field->default_value_string());
            break;
        case FieldDescriptor::CPPTYPE_MESSAGE:
            break;
        }
    }
}

// A complete instance of T.
template <typename T>
T Complete()
{
    T message;
    FillRequired(message);
    return message;
}

// The varint unknown fields of the message itself, as (number, value) pairs
// in the order they were read.
inline std::vector<std::pair<int, uint64_t>> UnknownVarints(const google::protobuf::Message& message)
{
    std::vector<std::pair<int, uint64_t>> varints;
    const auto& unknown = message.GetReflection()->GetUnknownFields(message);
    for (int i = 0; i < unknown.field_count(); ++i) {
        if (unknown.field(i).type() == google::protobuf::UnknownField::TYPE_VARINT)
            varints.emplace_back(unknown.field(i).number(), unknown.field(i).varint());
    }
    return varints;
}

// The number of unknown fields of any wire type the message itself holds.
inline int UnknownCount(const google::protobuf::Message& message)
{
    return message.GetReflection()->GetUnknownFields(message).field_count();
}

// The names of the message's fields that declare an explicit default, in
// declared order.
inline std::vector<std::string> ExplicitDefaults(const google::protobuf::Descriptor* message)
{
    std::vector<std::string> names;
    for (int i = 0; i < message->field_count(); ++i) {
        if (message->field(i)->has_default_value())
            names.push_back(message->field(i)->name());
    }
    return names;
}

// The file's top-level message names, in declared order.
inline std::vector<std::string> MessageNames(const google::protobuf::FileDescriptor* file)
{
    std::vector<std::string> names;
    for (int i = 0; i < file->message_type_count(); ++i)
        names.push_back(file->message_type(i)->name());
    return names;
}

// The enum's values as "NAME=number", in declared order.
inline std::vector<std::string> EnumValues(const google::protobuf::EnumDescriptor* e)
{
    std::vector<std::string> values;
    for (int i = 0; i < e->value_count(); ++i)
        values.push_back(e->value(i)->name() + "=" + std::to_string(e->value(i)->number()));
    return values;
}

}  // namespace UpperLayerSchema
