#pragma once

// Checks shared by the schema tests of every layer.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>
#include <vector>

namespace SchemaTest {

// The file as registered in the generated pool at load, or null.
const google::protobuf::FileDescriptor* File(const std::string& name);

// The names of the file's imports, in declared order.
std::vector<std::string> Imports(const std::string& file);

// The file names of every *.proto in the schema folder (not the options file).
std::vector<std::string> SchemaFilesOnDisk();

// The message's fields in declared order, as "number:name" pairs.
std::vector<std::string> DeclaredFields(const google::protobuf::Descriptor* message);

// Serializes without the required-field check (debug builds abort otherwise).
std::string Partial(const google::protobuf::MessageLite& message);

}  // namespace SchemaTest
