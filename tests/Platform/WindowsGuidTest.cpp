// The host GUID structure converts group by group, independent of layout.

#include "WindowsGuid.h"

#include <gtest/gtest.h>

namespace {

// Converts a GUID whose bytes all differ to a QUuid and to 16 raw bytes, and back again, so that a
// swapped or shifted group shows in the comparison.
TEST(WindowsGuid, ConvertsGroupByGroup)
{
    const GUID host{0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10}};
    const QUuid uuid = WindowsGuid::ToQUuid(host);
    EXPECT_EQ(uuid.toString(), "{01020304-0506-0708-090a-0b0c0d0e0f10}");

    const GUID back = WindowsGuid::FromQUuid(uuid);
    EXPECT_EQ(back.Data1, host.Data1);
    EXPECT_EQ(back.Data2, host.Data2);
    EXPECT_EQ(back.Data3, host.Data3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back.Data4[i], host.Data4[i]) << i;
}

TEST(WindowsGuid, HostBytesAreLittleEndianGroupsThenData4)
{
    const GUID host{0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10}};
    uint8_t bytes[16];
    WindowsGuid::ToHostBytes(host, bytes);
    // Data1 to Data3 are each reversed within their own group, so 0x01020304 becomes 04 03 02 01
    // and 0x0506 becomes 06 05, while the eight bytes of Data4 keep their order.
    const uint8_t expected[16] = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07,
                                  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;

    const GUID parsed = WindowsGuid::FromHostBytes(bytes);
    EXPECT_EQ(WindowsGuid::ToQUuid(parsed), WindowsGuid::ToQUuid(host));
}

}  // namespace
