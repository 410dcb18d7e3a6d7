/*
 * Converts between the GUID structure, QUuid and 16 raw bytes by copying values group by group, so
 * each From function undoes its To counterpart.
 */
#include "WindowsGuid.h"

namespace WindowsGuid {

QUuid ToQUuid(const GUID& guid)
{
    const uint8_t* d = guid.Data4;
    return QUuid(guid.Data1, guid.Data2, guid.Data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

GUID FromQUuid(const QUuid& uuid)
{
    GUID guid;
    guid.Data1 = uuid.data1;
    guid.Data2 = uuid.data2;
    guid.Data3 = uuid.data3;
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = uuid.data4[i];
    return guid;
}

void ToHostBytes(const GUID& guid, uint8_t bytes[16])
{
    // Shifting the value, lowest byte first, fixes the order on any machine: Data1 0x11223344
    // becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(guid.Data1 >> (8 * i));
    bytes[4] = uint8_t(guid.Data2);
    bytes[5] = uint8_t(guid.Data2 >> 8);
    bytes[6] = uint8_t(guid.Data3);
    bytes[7] = uint8_t(guid.Data3 >> 8);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = guid.Data4[i];
}

GUID FromHostBytes(const uint8_t bytes[16])
{
    GUID guid;
    // Widened before shifting: as a plain int, a top byte of 0x80 or more would reach the sign
    // bit.
    guid.Data1 = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                 uint32_t(bytes[3]) << 24;
    guid.Data2 = uint16_t(bytes[4] | bytes[5] << 8);
    guid.Data3 = uint16_t(bytes[6] | bytes[7] << 8);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return guid;
}

}  // namespace WindowsGuid
