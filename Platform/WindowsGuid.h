#pragma once

// The host's 16-byte GUID structure as the exported C interface receives it.
// Conversions go group by group, so they do not depend on how the compiler
// lays the structure out or on the machine's byte order.

#include <QUuid>

#include <cstdint>

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes, as the host passes it");

namespace WindowsGuid {

QUuid ToQUuid(const GUID& guid);
GUID FromQUuid(const QUuid& uuid);

// The 16 bytes of the structure as it lies in memory on the host: the first
// three groups little-endian, then the eight bytes of Data4.
void ToHostBytes(const GUID& guid, uint8_t bytes[16]);
GUID FromHostBytes(const uint8_t bytes[16]);

}  // namespace WindowsGuid
