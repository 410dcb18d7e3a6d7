#pragma once

// Helpers shared by the schema tests of every layer: what the generated pool
// holds for a file or message, building messages by name or to completeness,
// the identifiers and small parts the tests put in them, and what a parse
// kept on the wire.

#include "CameraSettings.pb.h"
#include "Guid.pb.h"
#include "Matrix.pb.h"
#include "TaggedGuidList.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace SchemaTest {

using Names = std::vector<std::string>;

// ---- Files and declarations ------------------------------------------------

// The options file every schema file imports.
inline constexpr char kOptions[] = "google/protobuf/csharp_options.proto";

// The file as registered in the generated pool at load, or null.
const google::protobuf::FileDescriptor* File(const std::string& name);

// The names of the file's imports, in declared order.
Names Imports(const std::string& file);

// The file names of every *.proto in the schema folder (not the options file).
Names SchemaFilesOnDisk();

// The file's top-level message names, in declared order.
Names MessageNames(const google::protobuf::FileDescriptor* file);

// A schema file as registered: its imports and top-level messages, each in
// declared order.
struct FileLayout {
    std::string file;
    Names imports;
    Names messages;
};

// The file is registered with exactly these imports and top-level messages.
void ExpectImportsAndMessages(const FileLayout& layout);

// As ExpectImportsAndMessages, and the file declares no enum outside its
// messages.
void ExpectLayout(const FileLayout& layout);

// Every message of the file, nested ones included, each before the messages
// nested in it and otherwise in declared order. Empty for a null file.
std::vector<const google::protobuf::Descriptor*> AllMessages(const google::protobuf::FileDescriptor* file);

// The same over several files, file by file; files not registered add none.
std::vector<const google::protobuf::Descriptor*> AllMessages(const std::vector<FileLayout>& files);

// The names of the messages and of the enums nested directly in `message`,
// in declared order.
Names NestedMessageNames(const google::protobuf::Descriptor* message);
Names NestedEnumNames(const google::protobuf::Descriptor* message);

// The message's fields in declared order, as "number:name" pairs.
Names DeclaredFields(const google::protobuf::Descriptor* message);

// The names of the message's fields that declare an explicit default, in
// declared order.
Names ExplicitDefaults(const google::protobuf::Descriptor* message);

// The enum's values in declared order, as "NAME=number", or their numbers only.
Names EnumValues(const google::protobuf::EnumDescriptor* type);
std::vector<int> EnumNumbers(const google::protobuf::EnumDescriptor* type);

// The text in lower case (ASCII), as payload fields spell their kind.
std::string Lower(std::string text);

// In a family message, each value of the kind enum names one optional
// message field: the one numbered numberOf(value), named like the value in
// lower case. Every other field of the message is the kind field itself,
// required and numbered 1.
void ExpectPayloadPerKind(const google::protobuf::Descriptor* family, const std::string& kindField,
                          const std::function<int(int)>& numberOf);

// ---- Messages ---------------------------------------------------------------

// The generated type with this full name ("q4pb.User"), or null.
const google::protobuf::Descriptor* MessageType(const std::string& fullName);

// A new, empty message of the generated type; null for an unknown name.
std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& fullName);
std::unique_ptr<google::protobuf::Message> NewMessage(const google::protobuf::Descriptor* type);

// A new M filled by `fill`, owned through the base type, for tables of cases
// that build messages of several types.
template <class M>
std::unique_ptr<google::protobuf::Message> Make(const std::function<void(M&)>& fill)
{
    auto message = std::make_unique<M>();
    fill(*message);
    return message;
}

// Moves a built message into an owner of the base type, for the same tables.
template <class M>
std::unique_ptr<google::protobuf::Message> Own(M& message)
{
    return std::make_unique<M>(std::move(message));
}

// Assigns a singular scalar, text or enum field the value it reads while
// unset (the first declared value for enums without a default). Assigning
// it counts as setting the field.
void AssignDefault(google::protobuf::Message* message, const google::protobuf::FieldDescriptor* field);

// Sets every unset required field, at every depth, to its default value,
// descending into each present or required sub-message and every element of
// a repeated one. The result passes the initialization check unless an enum
// field holds an undeclared value.
void FillRequired(google::protobuf::Message& message);

// A complete instance with nothing set beyond what completeness needs.
std::unique_ptr<google::protobuf::Message> Complete(const google::protobuf::Descriptor* type);

template <typename T>
T Complete()
{
    T message;
    FillRequired(message);
    return message;
}

// What a singular scalar, text or enum field reads: integers in decimal,
// floating-point numbers as printf's %g, bools as true/false, texts quoted,
// enum values by name.
std::string ValueText(const google::protobuf::Message& message, const google::protobuf::FieldDescriptor* field);

// ---- Identifiers and small parts ---------------------------------------------

// A BYTE_ARRAY identifier in Qt order whose 16 bytes are all `seed`, as the
// system writes identifiers, and its 22 encoded bytes as hex.
q4pb::Guid Id(unsigned char seed);
std::string IdHex(unsigned char seed);

// A complete identifier in four bytes on the wire ("08 02 20 nn" for
// n < 128): the explicit form with only its first group set.
q4pb::Guid ShortId(uint32_t n);

// The smallest complete identifier: storage type BYTE_ARRAY and nothing else
// ("08 01" on the wire).
q4pb::Guid BareId();

// {12345678-9ABC-DEF0-0123-456789ABCDEF} in the one form the system writes:
// 16 bytes in RFC 4122 order, storage type BYTE_ARRAY, byte order Qt.
inline const std::string kHostGuidBytes = "12 34 56 78 9a bc de f0 01 23 45 67 89 ab cd ef";
inline const std::string kHostGuidWire = "08 01 1a 10 " + kHostGuidBytes + " 78 01";
q4pb::Guid HostGuid();

// A Guid that names no storage form, so it is not initialized.
q4pb::Guid UnsetGuid();

q4pb::StaticTag Tag(const std::string& name, const std::string& value);

// The identity transform, every element set.
q4pb::Matrix IdentityMatrix();

// Camera settings with their required version and film size.
q4pb::CameraSettings CompleteCamera();

// ---- The wire ---------------------------------------------------------------

// Serializes without the required-field check (debug builds abort otherwise).
std::string Partial(const google::protobuf::MessageLite& message);

// The message's bytes as a hex dump, serialized without the completeness check.
std::string Wire(const google::protobuf::MessageLite& message);

// The unknown fields the message holds at its top level, in the order read:
// "number:value" for varints (the value as a signed 64-bit number) and
// "number:<wire type>" otherwise.
Names UnknownFields(const google::protobuf::Message& message);

// The number of unknown fields of any wire type the message itself holds.
int UnknownCount(const google::protobuf::Message& message);

// Encodes `depth` levels of `field` nested below a default `prototype`,
// the chain the parser's nesting limit is measured against.
std::string NestedChain(const google::protobuf::Message& prototype, const std::string& field, int depth);

// Bytes whose required kind holds a number its enum does not declare: a
// complete parse fails; a partial one leaves the field unset, keeps the
// number among the unknown fields and writes the bytes back unchanged.
void ExpectUndeclaredKindKept(google::protobuf::Message& message, const std::string& field, const std::string& hex);

}  // namespace SchemaTest
