/*
 * Gives the schema tests their view of the generated protobuf types. Descriptor lookups start from
 * the library's generated pool and are flattened into plain lists of names or numbers, which tests
 * can compare with a literal in one step. Messages are built through the generated factory and
 * completed by reflection, so required fields need not be spelled out per type. The fixed
 * identifiers and small parts feed those messages, and the wire helpers turn them into bytes
 * without the required-field check. The helpers keep no state of their own between calls.
 */
#include "SchemaTestSupport.h"

#include "ProtoParse.h"
#include "support/Hex.h"

#include <google/protobuf/unknown_field_set.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>

#include <cctype>
#include <cstdio>

namespace SchemaTest {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;

// ---- Files and declarations ------------------------------------------------

const FileDescriptor* File(const std::string& name)
{
    // The key is the path the file was registered under, so the options file is found only with
    // its "google/protobuf/" prefix.
    return google::protobuf::DescriptorPool::generated_pool()->FindFileByName(name);
}

Names Imports(const std::string& file)
{
    Names names;
    // An unregistered file gives the same empty list as one without imports. Where the difference
    // matters, check File first, as ExpectImportsAndMessages does.
    if (const auto* fd = File(file)) {
        for (int i = 0; i < fd->dependency_count(); ++i)
            names.push_back(fd->dependency(i)->name());
    }
    return names;
}

Names SchemaFilesOnDisk()
{
    Names names;
    // Lists bare names sorted by name, without descending into subfolders. A missing folder gives
    // an empty list, not an error.
    const QStringList files =
        QDir(QStringLiteral(ME_SCHEMA_DIR)).entryList({QStringLiteral("*.proto")}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        names.push_back(f.toStdString());
    return names;
}

Names MessageNames(const FileDescriptor* file)
{
    Names names;
    for (int i = 0; i < file->message_type_count(); ++i)
        names.push_back(file->message_type(i)->name());
    return names;
}

void ExpectImportsAndMessages(const FileLayout& layout)
{
    SCOPED_TRACE(layout.file);
    const auto* file = File(layout.file);
    // A failed ASSERT leaves only this function, not its caller. That is why ExpectLayout looks
    // the file up again before it reads the enum count.
    ASSERT_NE(file, nullptr) << "not in the generated pool";
    EXPECT_EQ(Imports(layout.file), layout.imports);
    EXPECT_EQ(MessageNames(file), layout.messages);
}

void ExpectLayout(const FileLayout& layout)
{
    ExpectImportsAndMessages(layout);
    if (const auto* file = File(layout.file)) {
        EXPECT_EQ(file->enum_type_count(), 0) << layout.file << ": every enum is nested in a message";
    }
}

namespace {

// Appends a message before recursing into its children: A holding B and D, with C inside B, comes
// out as A, B, C, D.
void AddWithNested(const Descriptor* message, std::vector<const Descriptor*>& out)
{
    out.push_back(message);
    for (int i = 0; i < message->nested_type_count(); ++i)
        AddWithNested(message->nested_type(i), out);
}

}  // namespace

std::vector<const Descriptor*> AllMessages(const FileDescriptor* file)
{
    std::vector<const Descriptor*> all;
    if (file) {
        for (int i = 0; i < file->message_type_count(); ++i)
            AddWithNested(file->message_type(i), all);
    }
    return all;
}

std::vector<const Descriptor*> AllMessages(const std::vector<FileLayout>& files)
{
    std::vector<const Descriptor*> all;
    for (const auto& layout : files) {
        // A file that is not registered passes null to the other overload, which answers with an
        // empty list.
        const auto messages = AllMessages(File(layout.file));
        all.insert(all.end(), messages.begin(), messages.end());
    }
    return all;
}

Names NestedMessageNames(const Descriptor* message)
{
    Names names;
    for (int i = 0; i < message->nested_type_count(); ++i)
        names.push_back(message->nested_type(i)->name());
    return names;
}

Names NestedEnumNames(const Descriptor* message)
{
    Names names;
    for (int i = 0; i < message->enum_type_count(); ++i)
        names.push_back(message->enum_type(i)->name());
    return names;
}

Names DeclaredFields(const Descriptor* message)
{
    Names fields;
    for (int i = 0; i < message->field_count(); ++i)
        fields.push_back(std::to_string(message->field(i)->number()) + ":" + message->field(i)->name());
    return fields;
}

Names ExplicitDefaults(const Descriptor* message)
{
    Names names;
    for (int i = 0; i < message->field_count(); ++i) {
        // True only for a default written in the schema, even one equal to the type's zero value.
        if (message->field(i)->has_default_value())
            names.push_back(message->field(i)->name());
    }
    return names;
}

Names EnumValues(const EnumDescriptor* type)
{
    Names values;
    for (int i = 0; i < type->value_count(); ++i)
        values.push_back(type->value(i)->name() + "=" + std::to_string(type->value(i)->number()));
    return values;
}

std::vector<int> EnumNumbers(const EnumDescriptor* type)
{
    std::vector<int> numbers;
    for (int i = 0; i < type->value_count(); ++i)
        numbers.push_back(type->value(i)->number());
    return numbers;
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a signed char can hold.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Walks the kind enum and looks up the payload for each value by number, then compares its name.
// With numberOf adding 1, a value FOO = 3 needs an optional message field 4 named "foo".
void ExpectPayloadPerKind(const Descriptor* family, const std::string& kindField, const std::function<int(int)>& numberOf)
{
    SCOPED_TRACE(family->full_name());
    const auto* kind = family->FindFieldByName(kindField);
    ASSERT_NE(kind, nullptr);
    ASSERT_EQ(kind->number(), 1);
    ASSERT_TRUE(kind->is_required());
    // enum_type() is null for a field that is not an enum, so this also checks the kind field's
    // type.
    ASSERT_NE(kind->enum_type(), nullptr);
    const auto* values = kind->enum_type();
    for (int i = 0; i < values->value_count(); ++i) {
        const auto* value = values->value(i);
        const auto* payload = family->FindFieldByNumber(numberOf(value->number()));
        ASSERT_NE(payload, nullptr) << value->name();
        EXPECT_EQ(payload->name(), Lower(value->name()));
        EXPECT_TRUE(payload->is_optional()) << payload->name();
        EXPECT_EQ(payload->type(), FieldDescriptor::TYPE_MESSAGE) << payload->name();
    }
    // The loop has matched every value to a payload, so the count rules out extra fields: five
    // kinds must give exactly six fields, the kind field included.
    EXPECT_EQ(family->field_count(), values->value_count() + 1);
}

// ---- Messages ---------------------------------------------------------------

const Descriptor* MessageType(const std::string& fullName)
{
    return google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
}

std::unique_ptr<Message> NewMessage(const std::string& fullName)
{
    const auto* type = MessageType(fullName);
    return type ? NewMessage(type) : nullptr;
}

std::unique_ptr<Message> NewMessage(const Descriptor* type)
{
    // The prototype belongs to the factory, and New() makes a separate instance that the caller
    // owns. The type must be non-null and come from the generated pool, as the generated factory
    // has no prototype for others.
    return std::unique_ptr<Message>(google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

void AssignDefault(Message* message, const FieldDescriptor* field)
{
    // Each C++ type needs its own reflection setter, and a mismatch is a fatal error in the
    // library. The field must be singular, since these setters reject repeated fields.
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
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return r->SetDouble(message, field, field->default_value_double());
    case FieldDescriptor::CPPTYPE_FLOAT:
        return r->SetFloat(message, field, field->default_value_float());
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

// Recurses through sub-messages and leaves values that are already set alone, so tests can set
// what they care about first and complete the rest afterwards. A type that required itself,
// directly or through others, would never finish.
void FillRequired(Message& message)
{
    const auto* descriptor = message.GetDescriptor();
    const auto* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const FieldDescriptor* field = descriptor->field(i);
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            // Existing elements are completed but none are added, so an empty repeated field stays
            // empty.
            if (field->is_repeated()) {
                for (int j = 0; j < reflection->FieldSize(message, field); ++j)
                    FillRequired(*reflection->MutableRepeatedMessage(&message, field, j));
            } else if (field->is_required() || reflection->HasField(message, field)) {
                // MutableMessage creates a missing sub-message and marks it present, which a
                // required one needs even when it has no required fields itself.
                FillRequired(*reflection->MutableMessage(&message, field));
            }
        } else if (field->is_required() && !reflection->HasField(message, field)) {
            AssignDefault(&message, field);
        }
    }
}

std::unique_ptr<Message> Complete(const Descriptor* type)
{
    auto message = NewMessage(type);
    FillRequired(*message);
    return message;
}

// An unset field reads as its default, so the text alone does not show whether the field was set.
// Floating-point numbers keep six significant digits: 1.0 gives "1" and 0.12345678 gives
// "0.123457".
std::string ValueText(const Message& message, const FieldDescriptor* field)
{
    const auto* r = message.GetReflection();
    char buffer[64];
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return std::to_string(r->GetInt32(message, field));
    case FieldDescriptor::CPPTYPE_INT64:
        return std::to_string(r->GetInt64(message, field));
    case FieldDescriptor::CPPTYPE_UINT32:
        return std::to_string(r->GetUInt32(message, field));
    case FieldDescriptor::CPPTYPE_UINT64:
        return std::to_string(r->GetUInt64(message, field));
    case FieldDescriptor::CPPTYPE_DOUBLE:
        std::snprintf(buffer, sizeof buffer, "%g", r->GetDouble(message, field));
        return buffer;
    case FieldDescriptor::CPPTYPE_FLOAT:
        std::snprintf(buffer, sizeof buffer, "%g", double(r->GetFloat(message, field)));
        return buffer;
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

// ---- Identifiers and small parts ---------------------------------------------

q4pb::Guid Id(unsigned char seed)
{
    q4pb::Guid id;
    id.set_storage_type(q4pb::Guid::BYTE_ARRAY);
    id.set_byte_array(std::string(16, static_cast<char>(seed)));
    id.set_byte_order(q4pb::Guid::Qt);
    return id;
}

std::string IdHex(unsigned char seed)
{
    // Spelled out rather than serialized, so it can serve as an independent check on Id. 08 01 is
    // field 1 with value 1, 1a 10 opens field 3 with 16 bytes, and 78 01 is field 15 with value 1:
    // 2 + 2 + 16 + 2 = 22 bytes.
    std::string hex = "08 01 1a 10";
    for (int i = 0; i < 16; ++i)
        hex += " " + TestHex::Dump(std::string(1, static_cast<char>(seed)));
    return hex + " 78 01";
}

// From 128 on, the number takes more varint bytes: 300 is written as ac 02, which makes the
// identifier five bytes long.
q4pb::Guid ShortId(uint32_t n)
{
    q4pb::Guid id;
    id.set_storage_type(q4pb::Guid::EXPLICIT);
    id.set_a(n);
    return id;
}

q4pb::Guid BareId()
{
    q4pb::Guid id;
    id.set_storage_type(q4pb::Guid::BYTE_ARRAY);
    return id;
}

q4pb::Guid HostGuid()
{
    q4pb::Guid guid;
    guid.set_storage_type(q4pb::Guid::BYTE_ARRAY);
    // The order of the setters does not matter for the bytes: fields are serialized by number, so
    // the byte order still comes last, as in kHostGuidWire.
    guid.set_byte_order(q4pb::Guid::Qt);
    guid.set_byte_array(TestHex::Bytes(kHostGuidBytes));
    return guid;
}

q4pb::Guid UnsetGuid()
{
    q4pb::Guid guid;
    // The required storage type stays unset, so use Partial or Wire to serialize this value.
    guid.set_guid_str("{12345678-9abc-def0-0123-456789abcdef}");
    return guid;
}

q4pb::StaticTag Tag(const std::string& name, const std::string& value)
{
    q4pb::StaticTag tag;
    tag.set_tag_name(name);
    tag.set_tag_value(value);
    return tag;
}

q4pb::Matrix IdentityMatrix()
{
    q4pb::Matrix m;
    // Elements are addressed by position, so indexes 0, 5, 10 and 15 get 1.0. The zeros are
    // assigned as well, because an assigned field counts as present and is written to the wire.
    const auto* d = m.GetDescriptor();
    // The fields are M11 to M44, row by row: every fifth one is on the diagonal.
    for (int i = 0; i < d->field_count(); ++i)
        m.GetReflection()->SetDouble(&m, d->field(i), i % 5 == 0 ? 1.0 : 0.0);
    return m;
}

q4pb::CameraSettings CompleteCamera()
{
    // A required field added to this message must be set here too, or the result is no longer
    // complete.
    q4pb::CameraSettings camera;
    camera.set_protobufversion(1);
    camera.set_film_width(0.036);
    camera.set_film_height(0.024);
    return camera;
}

// ---- The wire ---------------------------------------------------------------

std::string Partial(const google::protobuf::MessageLite& message)
{
    std::string bytes;
    message.SerializePartialToString(&bytes);
    return bytes;
}

std::string Wire(const google::protobuf::MessageLite& message)
{
    return TestHex::Dump(Partial(message));
}

Names UnknownFields(const Message& message)
{
    Names out;
    // Covers this message only; each sub-message keeps an unknown field set of its own.
    const auto& unknown = message.GetReflection()->GetUnknownFields(message);
    for (int i = 0; i < unknown.field_count(); ++i) {
        const auto& field = unknown.field(i);
        // The signed cast makes a negative number readable: a varint with all 64 bits set prints
        // as -1. The number in angle brackets is the library's UnknownField type, so a
        // length-delimited field shows as "<3>" although its wire type is 2.
        std::string text = std::to_string(field.number()) + ":";
        if (field.type() == google::protobuf::UnknownField::TYPE_VARINT)
            text += std::to_string(static_cast<int64_t>(field.varint()));
        else
            text += "<" + std::to_string(int(field.type())) + ">";
        out.push_back(text);
    }
    return out;
}

int UnknownCount(const Message& message)
{
    return message.GetReflection()->GetUnknownFields(message).field_count();
}

// The field is looked up once and reused at every level, so it must exist and have the prototype's
// own message type. Depth 0 gives no bytes. With a one-byte tag T, depth 3 gives T 04 T 02 T 00,
// each length covering the levels below it.
std::string NestedChain(const Message& prototype, const std::string& field, int depth)
{
    std::unique_ptr<Message> top(prototype.New());
    const auto* descriptor = top->GetDescriptor()->FindFieldByName(field);
    Message* current = top.get();
    for (int i = 0; i < depth; ++i) {
        const auto* reflection = current->GetReflection();
        current = descriptor->is_repeated() ? reflection->AddMessage(current, descriptor)
                                            : reflection->MutableMessage(current, descriptor);
    }
    return Partial(*top);
}

void ExpectUndeclaredKindKept(Message& message, const std::string& field, const std::string& hex)
{
    SCOPED_TRACE(message.GetTypeName() + " from " + hex);
    const std::string bytes = TestHex::Bytes(hex);
    // The undeclared number does not count as a value for the required field, so the complete
    // parse finds it missing.
    EXPECT_FALSE(ProtoParse::FromString(message, bytes));
    ASSERT_TRUE(ProtoParse::PartialFromArray(message, bytes.data(), bytes.size()));
    const auto* descriptor = message.GetDescriptor()->FindFieldByName(field);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_FALSE(message.GetReflection()->HasField(message, descriptor));
    EXPECT_EQ(UnknownCount(message), 1);
    // Unknown fields are written after the known ones, so the bytes match only if the undeclared
    // kind is the last or only field. For a kind numbered 1, "08 63" comes back unchanged, with 99
    // kept as unknown, whereas known fields placed after it would move to the front.
    EXPECT_EQ(Wire(message), TestHex::Dump(bytes));
}

}  // namespace SchemaTest
