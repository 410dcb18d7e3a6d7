#pragma once

// Values shared by the layer-1 schema tests.

#include "Guid.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <string>

namespace Layer1 {

// {12345678-9ABC-DEF0-0123-456789ABCDEF} in the one form the system writes:
// 16 bytes in RFC 4122 order, storage type BYTE_ARRAY, byte order Qt.
inline const std::string kHostGuidBytes = "12 34 56 78 9a bc de f0 01 23 45 67 89 ab cd ef";
inline const std::string kHostGuidWire = "08 01 1a 10 " + kHostGuidBytes + " 78 01";

inline q4pb::Guid HostGuid()
{
    static const unsigned char bytes[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0,
                                            0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    q4pb::Guid guid;
    guid.set_storage_type(q4pb::Guid::BYTE_ARRAY);
    guid.set_byte_order(q4pb::Guid::Qt);
    guid.set_byte_array(bytes, sizeof bytes);
    return guid;
}

// A Guid that names no storage form, so it is not initialized.
inline q4pb::Guid UnsetGuid()
{
    q4pb::Guid guid;
    guid.set_guid_str("{12345678-9abc-def0-0123-456789abcdef}");
    return guid;
}

// A fresh message of a registered type, by its full name ("q4pb.Guid").
inline std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& fullName)
{
    const auto* type = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
    if (!type)
        return nullptr;
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

}  // namespace Layer1
