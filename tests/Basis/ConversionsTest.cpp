// Identifier, time and vector conversions, and the 64-bit fingerprint the
// derived identifiers are made from.

#include "ComputeFingerprint64.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "Vector3Helper.h"
#include "WindowsGuid.h"

#include "DateTime.pb.h"
#include "Guid.pb.h"
#include "ProtoParse.h"
#include "Vector3.pb.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

namespace {

// Text that does not parse yields the null identifier, so a mistyped expectation would compare as
// null.
QUuid id(const char* text)
{
    return QUuid(QString::fromLatin1(text));
}

QString text(const QUuid& uuid)
{
    return uuid.toString();
}

// --- Fingerprint -----------------------------------------------------------

TEST(ComputeFingerprint64, CheckValues)
{
    // Fixed results pin the algorithm itself; the chaining test below would also pass for a
    // different one.
    EXPECT_EQ(ComputeFingerprint64(QByteArray("abc"), 0), 0x7D50u);
    EXPECT_EQ(ComputeFingerprint64(QByteArray("123456789"), 0), 0x337CDA76C1u);
}

TEST(ComputeFingerprint64, EmptyInputReturnsSeedAndOneByteItself)
{
    // An empty chunk leaves the state alone, which the first split of the chaining test relies on.
    EXPECT_EQ(ComputeFingerprint64(QByteArray(), 0), 0u);
    EXPECT_EQ(ComputeFingerprint64(QByteArray(), 0xDEADBEEFCAFEF00Dull), 0xDEADBEEFCAFEF00Dull);
    // The values 0x80 and 0xff would come back with their upper bits set if the byte were read as
    // a signed char.
    for (int b : {0x00, 0x01, 0x7f, 0x80, 0xff})
        EXPECT_EQ(ComputeFingerprint64(QByteArray(1, char(b)), 0), uint64_t(b)) << b;
}

TEST(ComputeFingerprint64, ChainedChunksEqualTheWhole)
{
    EXPECT_EQ(ComputeFingerprint64(QByteArray("bc"), ComputeFingerprint64(QByteArray("a"), 0)),
              ComputeFingerprint64(QByteArray("abc"), 0));

    // High bytes and every split point of a buffer longer than eight bytes,
    // so the state has wrapped through all eight tables.
    QByteArray whole;
    // 37 is odd, so the first 256 steps produce every byte value once: 11, 48, 85 and so on.
    for (int i = 0; i < 300; ++i)
        whole.append(char((i * 37 + 11) & 0xff));
    const uint64_t expected = ComputeFingerprint64(whole, 0x1234);
    // The cuts are 0, 13, 26 up to 299: the first has an empty head, the last leaves a tail of one
    // byte.
    for (int cut = 0; cut <= whole.size(); cut += 13) {
        const uint64_t head = ComputeFingerprint64(whole.left(cut), 0x1234);
        EXPECT_EQ(ComputeFingerprint64(whole.mid(cut), head), expected) << cut;
    }
}

// --- GuidHelper ------------------------------------------------------------

TEST(GuidHelper, WritesTheByteArrayFormInQtOrder)
{
    q4pb::Guid message;
    GuidHelper::ToProto(GuidHelper::kNullId, &message);
    EXPECT_EQ(message.storage_type(), q4pb::Guid_StorageType_BYTE_ARRAY);
    // The order is written out because a message without it is read in Windows order, which would
    // reverse the bytes within the first three fields.
    EXPECT_TRUE(message.has_byte_order());
    EXPECT_EQ(message.byte_order(), q4pb::Guid_ByteOrder_Qt);
    EXPECT_EQ(message.byte_array(), std::string(16, '\0'));
    EXPECT_FALSE(message.has_guid_str());
    EXPECT_EQ(GuidHelper::FromProto(message), GuidHelper::kNullId);

    q4pb::Guid written;
    GuidHelper::ToProto(id("{01020304-0506-0708-090a-0b0c0d0e0f10}"), written);
    EXPECT_EQ(TestHex::Dump(written.byte_array()),
              "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10");
}

TEST(GuidHelper, RoundTripsThroughMessageAndText)
{
    // The samples include all zeros, all ones and fields with their top bit set. This route must
    // keep such fields as they are, unlike FromByteArray, which extends the sign.
    for (const char* t : {"{00000000-0000-0000-0000-000000000000}",
                          "{ffffffff-ffff-ffff-ffff-ffffffffffff}",
                          "{314624da-37ef-4af0-bcf6-3914438ec75c}",
                          "{80000001-8001-7fff-00ff-ff0000ff00ff}"}) {
        const QUuid x = id(t);
        q4pb::Guid message;
        GuidHelper::ToProto(x, &message);
        EXPECT_EQ(GuidHelper::FromProto(message), x) << t;
        EXPECT_EQ(GuidHelper::ToString(message), QString::fromLatin1(t)) << t;
    }
}

TEST(GuidHelper, ReadsEveryStorageFormAndByteOrder)
{
    const std::string bytes = TestHex::Bytes("01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10");
    // Both readers, ToString and FromProto, are held to the same expected text; the name appears
    // in the failure message.
    struct Case {
        const char* name;
        q4pb::Guid message;
        const char* expected;
    };
    std::vector<Case> cases;

    // In this order the bytes 01 02 03 04 are the little-endian form of 04030201, 05 06 of 0605
    // and 07 08 of 0807; the last eight are taken one by one.
    q4pb::Guid windows;  // byte_order absent: the schema default, little-endian
    windows.set_storage_type(q4pb::Guid_StorageType_BYTE_ARRAY);
    windows.set_byte_array(bytes);
    cases.push_back({"byte array, order absent", windows, "{04030201-0605-0807-090a-0b0c0d0e0f10}"});

    q4pb::Guid windowsExplicit = windows;
    windowsExplicit.set_byte_order(q4pb::Guid_ByteOrder_Windows);
    cases.push_back({"byte array, Windows", windowsExplicit, "{04030201-0605-0807-090a-0b0c0d0e0f10}"});

    q4pb::Guid qt = windows;
    qt.set_byte_order(q4pb::Guid_ByteOrder_Qt);
    cases.push_back({"byte array, Qt", qt, "{01020304-0506-0708-090a-0b0c0d0e0f10}"});

    q4pb::Guid shortArray;  // missing bytes read as zero
    shortArray.set_storage_type(q4pb::Guid_StorageType_BYTE_ARRAY);
    shortArray.set_byte_order(q4pb::Guid_ByteOrder_Qt);
    shortArray.set_byte_array(TestHex::Bytes("aa bb cc dd ee"));
    cases.push_back({"short byte array", shortArray, "{aabbccdd-ee00-0000-0000-000000000000}"});

    // Braces and lower case are optional on input, yet the output has both.
    q4pb::Guid upperNoBraces;
    upperNoBraces.set_storage_type(q4pb::Guid_StorageType_STRING);
    upperNoBraces.set_guid_str("0A0B0C0D-0000-0000-0000-000000000001");
    cases.push_back({"string, upper case", upperNoBraces, "{0a0b0c0d-0000-0000-0000-000000000001}"});

    q4pb::Guid garbage;
    garbage.set_storage_type(q4pb::Guid_StorageType_STRING);
    garbage.set_guid_str("not an identifier");
    cases.push_back({"string, unparsable", garbage, "{00000000-0000-0000-0000-000000000000}"});

    q4pb::Guid explicitForm;  // each of d..k contributes its low byte only
    explicitForm.set_storage_type(q4pb::Guid_StorageType_EXPLICIT);
    explicitForm.set_a(0x01020304);
    // b and c keep their low sixteen bits: 0xffff0506 gives 0506 and 0x10708 gives 0708.
    explicitForm.set_b(0xffff0506);
    explicitForm.set_c(0x10708);
    const uint32_t tail[] = {0x109, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0xf10};
    explicitForm.set_d(tail[0]);
    explicitForm.set_e(tail[1]);
    explicitForm.set_f(tail[2]);
    explicitForm.set_g(tail[3]);
    explicitForm.set_h(tail[4]);
    explicitForm.set_i(tail[5]);
    explicitForm.set_j(tail[6]);
    explicitForm.set_k(tail[7]);
    cases.push_back({"explicit", explicitForm, "{01020304-0506-0708-090a-0b0c0d0e0f10}"});

    for (const Case& c : cases) {
        EXPECT_EQ(GuidHelper::ToString(c.message), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(GuidHelper::FromProto(c.message), id(c.expected)) << c.name;
    }
}

TEST(GuidHelper, UndeclaredStorageTypeReadsAsNull)
{
    // storage_type 7 with a byte array beside it: protobuf keeps the
    // undeclared value out of the field, so nothing identifies the bytes.
    q4pb::Guid message;
    // The message is parsed from bytes because 7 is no enumerator the setter could be given.
    // ASSERT ends the test here on failure, since the checks below need a parsed message.
    ASSERT_TRUE(ProtoParse::PartialFromArray(
        message, TestHex::Bytes("08 07 1a 02 01 02").data(), 6));
    EXPECT_EQ(GuidHelper::ToString(message), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_TRUE(GuidHelper::FromProto(message).isNull());
}

// At most sixteen bytes are used, and missing ones count as zero. The sign rule stays inside a
// field: 9a as the low byte of the second field gives ff9a and leaves its neighbours at zero, and
// the last eight bytes are plain, so a final ff stays ff.
TEST(GuidHelper, FromByteArrayPadsCutsAndSignExtends)
{
    struct Case {
        const char* bytes;
        const char* expected;
    } cases[] = {
        {"", "{00000000-0000-0000-0000-000000000000}"},
        {"01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14",
         "{01020304-0506-0708-090a-0b0c0d0e0f10}"},
        {"01 02 03", "{01020300-0000-0000-0000-000000000000}"},
        // Bytes 0x80 and above set every bit above their own position.
        {"00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00", "{ffffff80-0000-0000-0000-000000000000}"},
        {"00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "{ff800000-0000-0000-0000-000000000000}"},
        {"00 00 00 00 00 9a 00 00 00 00 00 00 00 00 00 00", "{00000000-ff9a-0000-0000-000000000000}"},
        {"00 00 00 00 00 00 00 ff 80 00 00 00 00 00 00 ff", "{00000000-0000-ffff-8000-0000000000ff}"},
    };
    for (const Case& c : cases) {
        const std::string raw = TestHex::Bytes(c.bytes);
        // The length is passed because the data holds zero bytes, at which a NUL-terminated text
        // would end.
        EXPECT_EQ(text(GuidHelper::FromByteArray(QByteArray(raw.data(), int(raw.size())))),
                  QString::fromLatin1(c.expected))
            << c.bytes;
    }
}

TEST(GuidHelper, FromTextDerivesStableIdentifiers)
{
    // Expected values computed independently from the fingerprint
    // definition; "Wall-123" shows the sign rule in data1.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "{00000000-0000-0000-0000-000000000000}"},
        {"a", "{00000000-0000-0061-0000-000000000061}"},
        {"ab", "{00000000-0000-7d52-0000-0000000005d9}"},
        {"Wall-123", "{fffffff0-510e-a263-0000-0006f2b2a2bb}"},
        {"Wall-124", "{fffffff0-5109-d214-0000-0006f2b2a2bc}"},
        {"Wall-132", "{fffffff0-5115-ffd9-0000-0006f2b2a2a1}"},
        {"Door 7 (Level 2)", "{ffc51e35-f674-ff87-1a9f-958aef202177}"},
        // Cuts count bytes with lengths in UTF-16 units.
        {"Mur-\xc3\xa9", "{00000611-ff95-ae4b-0000-00005e4882a4}"},
        {"\xe6\x97\xa5\xe6\x9c\xac", "{ffffffee-fffd-7372-0000-08dd8a3e88ef}"},
    };
    for (const Case& c : cases) {
        // The escapes are UTF-8 and matter for the cuts: the text of the "Mur-" case has six bytes
        // but five UTF-16 units, the last case six bytes but two units.
        const QString input = QString::fromUtf8(c.text);
        EXPECT_EQ(text(GuidHelper::FromText(input)), QString::fromLatin1(c.expected)) << c.text;
        EXPECT_EQ(GuidHelper::FromText(input), GuidHelper::FromText(input)) << c.text;
    }
    // A null QString counts as the empty text.
    EXPECT_TRUE(GuidHelper::FromText(QString()).isNull());
    EXPECT_NE(GuidHelper::FromText("Wall-123"), GuidHelper::FromText("Wall-124"));
}

TEST(GuidHelper, RawHostBytesMatchThePlatformGuid)
{
    GUID host{0x8899aabb, 0xccdd, 0xeeff, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
    uint8_t bytes[16];
    WindowsGuid::ToHostBytes(host, bytes);
    // The fields have to survive by value: Data1 0x8899aabb prints as 8899aabb whatever order its
    // bytes had in memory.
    EXPECT_EQ(text(GuidHelper::FromRawBytes(bytes)), "{8899aabb-ccdd-eeff-0011-223344556677}");
    EXPECT_EQ(GuidHelper::FromRawBytes(bytes), WindowsGuid::ToQUuid(host));
}

TEST(GuidHelper, XorCombinesBytewise)
{
    const QUuid a = id("{31c44ca8-f5b4-499d-ab40-64dae733b283}");
    const QUuid b = id("{0f0f0f0f-00ff-ff00-0102-030405060708}");
    // Combining twice with the same value restores the first one, and the null identifier changes
    // nothing.
    EXPECT_TRUE(GuidHelper::Xor(a, a).isNull());
    EXPECT_EQ(GuidHelper::Xor(a, GuidHelper::kNullId), a);
    // In the first field 31 ^ 0f = 3e and c4 ^ 0f = cb; in the third 499d ^ ff00 = b69d.
    EXPECT_EQ(text(GuidHelper::Xor(a, b)), "{3ecb43a7-f54b-b69d-aa42-67dee235b58b}");
    EXPECT_EQ(GuidHelper::Xor(GuidHelper::Xor(a, b), b), a);
}

// --- DateTimeHelper --------------------------------------------------------

q4pb::DateTime message(int y, int mo, int d, int h, int mi, int s, int ms)
{
    // Sets each field even when it is zero, since the tests compare serialised bytes, where a
    // present zero differs from an absent field. Values are not checked, so hour 24 or 30 February
    // can be built.
    q4pb::DateTime m;
    m.set_year(y);
    m.set_month(mo);
    m.set_day(d);
    m.set_hour(h);
    m.set_minute(mi);
    m.set_second(s);
    m.set_millisecond(ms);
    return m;
}

TEST(DateTimeHelper, MessageIsUtcWallClockBothWays)
{
    const QDateTime converted = DateTimeHelper::Convert(message(2021, 3, 4, 5, 6, 7, 89));
    // QDateTime compares instants, so the time zone needs a check of its own.
    EXPECT_EQ(converted.timeSpec(), Qt::UTC);
    EXPECT_EQ(converted, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC));

    q4pb::DateTime back;
    DateTimeHelper::Convert(converted, back);
    EXPECT_EQ(back.SerializeAsString(), message(2021, 3, 4, 5, 6, 7, 89).SerializeAsString());

    // A time two hours east of UTC is shifted; every field is marked present.
    q4pb::DateTime shifted;
    DateTimeHelper::Convert(
        QDateTime(QDate(2021, 1, 1), QTime(12, 0), Qt::OffsetFromUTC, 2 * 3600), &shifted);
    EXPECT_EQ(shifted.hour(), 10);
    EXPECT_TRUE(shifted.has_minute() && shifted.has_second() && shifted.has_millisecond());
}

TEST(DateTimeHelper, InvalidMessagesPrintTheirErrorLines)
{
    // An empty message has day 0, an invalid date, while its absent time fields still make a valid
    // time, so only the date line is printed. With both parts wrong there are two lines, the date
    // first.
    struct Case {
        const char* name;
        q4pb::DateTime input;
        std::string expectedOutput;
    } cases[] = {
        {"all absent (day 0)", q4pb::DateTime(),
         "Error: Invalid date in DateTimeHelper::Convert(q4pb::DateTime dateTime_pb)  \n"},
        {"hour 24", message(2021, 3, 4, 24, 0, 0, 0),
         "Error: Invalid time in DateTimeHelper::Convert(q4pb::DateTime dateTime_pb)  "
         "year: 2021\nmonth: 3\nday: 4\nhour: 24\nminute: 0\nsecond: 0\nmillisecond: 0\n\n"},
        {"both", message(2021, 2, 30, 0, 61, 0, 0),
         "Error: Invalid date in DateTimeHelper::Convert(q4pb::DateTime dateTime_pb)  "
         "year: 2021\nmonth: 2\nday: 30\nhour: 0\nminute: 61\nsecond: 0\nmillisecond: 0\n\n"
         "Error: Invalid time in DateTimeHelper::Convert(q4pb::DateTime dateTime_pb)  "
         "year: 2021\nmonth: 2\nday: 30\nhour: 0\nminute: 61\nsecond: 0\nmillisecond: 0\n\n"},
    };
    for (const Case& c : cases) {
        // Each case captures its own output, so a line left over from one cannot satisfy another.
        testing::internal::CaptureStdout();
        const QDateTime result = DateTimeHelper::Convert(c.input);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expectedOutput) << c.name;
        EXPECT_FALSE(result.isValid()) << c.name;
    }
}

TEST(DateTimeHelper, InvalidTimesBecome1800WithTheExactErrorLine)
{
    testing::internal::CaptureStdout();
    q4pb::DateTime written;
    DateTimeHelper::Convert(QDateTime(), written);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Invalid QDateTime in DateTimeHelper::Convert(const QDateTime& dateTime, "
              "q4pb::DateTime& dateTime_pb)  \n");
    // 1 January 1800 is an ordinary date with every field present, so it can be recognised only by
    // its value, the one InvalidTime() returns.
    EXPECT_EQ(written.SerializeAsString(), message(1800, 1, 1, 0, 0, 0, 0).SerializeAsString());

    // Only one stdout capture may be active at a time; GetCapturedStdout ended the earlier one.
    testing::internal::CaptureStdout();
    EXPECT_EQ(DateTimeHelper::ToISO8601String(QDateTime()), "1800-01-01T00:00:00");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Invalid QDateTime in DateTimeHelper::ToISO8601String()  \n");

    EXPECT_EQ(DateTimeHelper::InvalidTime(),
              QDateTime(QDate(1800, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(DateTimeHelper, TextForm)
{
    // Milliseconds are cut off, not rounded: 7.999 seconds print as 07.
    EXPECT_EQ(DateTimeHelper::ToISO8601String(
                  QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 999), Qt::UTC)),
              "2021-03-04T05:06:07");
    // The text is in UTC without a suffix, so 01:00 at three hours east falls on the day before,
    // at 22:00.
    EXPECT_EQ(DateTimeHelper::ToISO8601String(
                  QDateTime(QDate(2021, 3, 4), QTime(1, 0), Qt::OffsetFromUTC, 3 * 3600)),
              "2021-03-03T22:00:00");

    const QDateTime parsed = DateTimeHelper::FromISO8601String("2021-03-04T05:06:07");
    EXPECT_EQ(parsed, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(parsed.timeSpec(), Qt::UTC);

    // Rejection is silent, unlike the error lines above: one capture spans the whole loop and must
    // stay empty. Even forms that ISO 8601 allows, such as a trailing Z or a fraction, are
    // refused.
    testing::internal::CaptureStdout();
    for (const char* bad : {"2021-03-04T05:06:07Z", "2021-03-04T05:06:07.123", "2021-03-04 05:06:07",
                            "2021-13-04T05:06:07", "", "garbage"})
        EXPECT_FALSE(DateTimeHelper::FromISO8601String(bad).isValid()) << bad;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// --- Vector3Helper ---------------------------------------------------------

TEST(Vector3Helper, AbsentFieldsReadAsZero)
{
    q4pb::Vector3 onlyY;
    onlyY.set_y(2.5);
    // Starting from 9 shows that the reader writes the zeros itself.
    double x = 9, y = 9, z = 9;
    Vector3Helper::FromProto(onlyY, x, y, z);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 2.5);
    EXPECT_EQ(z, 0.0);

    q4pb::Vector3 written;
    // The 0.0 has to be stored as a present field, not left out for being zero.
    const double xyz[3] = {0.0, -1.0, 3.25};
    Vector3Helper::ToProto(xyz, &written);
    EXPECT_TRUE(written.has_x() && written.has_y() && written.has_z());
    double back[3];
    Vector3Helper::FromProto(written, back);
    EXPECT_EQ(back[0], 0.0);
    EXPECT_EQ(back[1], -1.0);
    EXPECT_EQ(back[2], 3.25);
}

}  // namespace
