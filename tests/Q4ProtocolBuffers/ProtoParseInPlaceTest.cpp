// The in-place readers of packed int32 arrays against the runtime's parse
// of the same bytes as a packed field: the same values in the same order,
// and a refusal exactly where the parse fails.

#include "ProtoParse.h"
#include "ProtoParseInPlace.h"

#include "MeshData.pb.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

void AppendVarint(std::string& out, uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(char(uint8_t(value) | 0x80));
        value >>= 7;
    }
    out.push_back(char(value));
}

// What each reader gives of `packed`: whether it took the bytes, the
// values in order, and for the pair reader whether the last value came
// alone.
struct Read {
    bool ok = false;
    std::vector<int32_t> values;
    bool lastAlone = false;
};

Read ByParse(const std::string& packed)
{
    // The bytes as field 7 (packed int32) of a mesh message, without its
    // required fields.
    std::string message;
    message.push_back(char(7 << 3 | ProtoParse::kWireLengthDelimited));
    AppendVarint(message, packed.size());
    message += packed;
    q4pb::MeshData parsed;
    Read read;
    read.ok = ProtoParse::PartialFromArray(parsed, message.data(), message.size());
    if (read.ok)
        read.values.assign(parsed.trianglelist().begin(), parsed.trianglelist().end());
    read.lastAlone = read.values.size() % 2 == 1;
    return read;
}

Read ByPairs(const std::string& packed)
{
    Read read;
    bool afterLast = false;
    read.ok = ProtoParse::ForEachPackedInt32Pair(
        reinterpret_cast<const uint8_t*>(packed.data()), int(packed.size()),
        [&](uint64_t pair) {
            // Nothing follows the last value.
            EXPECT_FALSE(afterLast);
            read.values.push_back(int32_t(uint32_t(pair)));
            read.values.push_back(int32_t(uint32_t(pair >> 32)));
        },
        [&](uint32_t last) {
            EXPECT_FALSE(afterLast);
            afterLast = true;
            read.lastAlone = true;
            read.values.push_back(int32_t(last));
        });
    return read;
}

Read ByValues(const std::string& packed)
{
    Read read;
    read.ok = ProtoParse::ForEachPackedInt32(reinterpret_cast<const uint8_t*>(packed.data()), int(packed.size()),
                                             [&](int32_t value) { read.values.push_back(value); });
    read.lastAlone = read.values.size() % 2 == 1;
    return read;
}

// Both readers read `packed` as the parse does (values are compared only
// where the parse takes the bytes: a refused array's values are partial).
void ExpectAsParsed(const std::string& packed, const std::string& what)
{
    const Read parsed = ByParse(packed);
    for (const Read& read : {ByPairs(packed), ByValues(packed)}) {
        const std::string hex = [&] {
            static const char digits[] = "0123456789abcdef";
            std::string h;
            for (unsigned char c : packed) {
                h.push_back(digits[c >> 4]);
                h.push_back(digits[c & 15]);
            }
            return h;
        }();
        ASSERT_EQ(read.ok, parsed.ok) << what << ": " << hex;
        if (!parsed.ok)
            continue;
        ASSERT_EQ(read.values, parsed.values) << what << ": " << hex;
        ASSERT_EQ(read.lastAlone, parsed.lastAlone) << what << ": " << hex;
    }
}

// A value of `bytes` bytes in its shortest form, mostly small as the
// exporter's indices are.
uint64_t ValueOfLength(int bytes, std::mt19937& random)
{
    if (bytes == 1)
        return random() % 128;
    if (bytes >= 10)
        return uint64_t(-int64_t(random() % 1000 + 1));  // negative int32s take ten bytes
    const uint64_t low = uint64_t(1) << (7 * (bytes - 1));
    return low + (uint64_t(random()) << 32 | random()) % (low * 127);
}

// Every count of one-byte values up to 40, and each with a longer value,
// an overlong one or a broken one at each position: the readers' fast
// paths and the boundaries between them at every odd and even end.
TEST(ProtoParseInPlace, PackedInt32AtEveryLengthAndPosition)
{
    std::mt19937 random(20261217);
    const std::vector<std::string> odd = {
        std::string("\x80\x01", 2),                              // 128
        std::string("\xac\x02", 2),                              // 300
        std::string("\x80\x00", 2),                              // 0, overlong
        std::string("\xff\xff\xff\xff\x0f", 5),                  // -1 as a uint32
        std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10),  // -1
        std::string("\x81\x80\x80\x80\x80\x80\x80\x80\x80\x00", 10),  // 1 in ten bytes
        std::string("\x81\x80\x80\x80\x80\x80\x80\x80\x80\x7f", 10),  // a tenth byte beyond 64 bits
        std::string("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x00", 11),  // eleven bytes
        std::string("\x80", 1),                                  // cut short
        std::string("\xff\xff", 2),                              // cut short
    };
    for (int count = 0; count <= 40; ++count) {
        std::string plain;
        for (int i = 0; i < count; ++i)
            plain.push_back(char(random() % 128));
        ExpectAsParsed(plain, "one-byte values, " + std::to_string(count));
        for (int at = 0; at <= count; ++at)
            for (size_t k = 0; k < odd.size(); ++k) {
                std::string changed = plain;
                changed.insert(size_t(at), odd[k]);
                ExpectAsParsed(changed, std::to_string(count) + " values, odd form " + std::to_string(k) + " at " +
                                            std::to_string(at));
                // In place of the value there, and at the very end.
                if (at < count) {
                    std::string replaced = plain;
                    replaced.replace(size_t(at), 1, odd[k]);
                    ExpectAsParsed(replaced, "replaced at " + std::to_string(at));
                }
            }
        // A high bit set on one byte: a value that runs into the next, or
        // past the end.
        for (int at = 0; at < count; ++at) {
            std::string changed = plain;
            changed[size_t(at)] = char(uint8_t(changed[size_t(at)]) | 0x80);
            ExpectAsParsed(changed, "high bit at " + std::to_string(at) + " of " + std::to_string(count));
        }
    }
}

// Generated arrays of mixed lengths, mostly one byte per value, and the
// same bytes damaged: every reading agrees with the parse.
TEST(ProtoParseInPlace, PackedInt32GeneratedAndDamaged)
{
    std::mt19937 random(68);
    for (int round = 0; round < 4000; ++round) {
        std::string packed;
        const int count = int(random() % 200);
        const int longer = int(random() % 4);  // how often a value is longer: never to often
        for (int i = 0; i < count; ++i) {
            int bytes = 1;
            if (longer > 0 && random() % (16 >> longer) == 0)
                bytes = int(random() % 10) + 1;
            AppendVarint(packed, ValueOfLength(bytes, random));
        }
        ExpectAsParsed(packed, "generated, round " + std::to_string(round));
        if (packed.empty())
            continue;
        std::string damaged = packed;
        switch (random() % 4) {
        case 0:  // a bit changed
            damaged[random() % damaged.size()] ^= char(1 << (random() % 8));
            break;
        case 1:  // cut short
            damaged.resize(random() % damaged.size());
            break;
        case 2:  // a run of continuation bytes
            damaged.insert(random() % damaged.size(), std::string(random() % 12 + 1, '\x80'));
            break;
        default:  // a byte put in
            damaged.insert(damaged.begin() + long(random() % damaged.size()), char(random()));
            break;
        }
        ExpectAsParsed(damaged, "damaged, round " + std::to_string(round));
    }
}

// Sizes the readers never take, and no bytes at all.
TEST(ProtoParseInPlace, PackedInt32RefusesSpansOutsideTheLimit)
{
    const uint8_t one = 1;
    auto pairs = [](const uint8_t* data, int size) {
        return ProtoParse::ForEachPackedInt32Pair(data, size, [](uint64_t) {}, [](uint32_t) {});
    };
    EXPECT_FALSE(pairs(&one, -1));
    EXPECT_FALSE(pairs(nullptr, 1));
    EXPECT_TRUE(pairs(nullptr, 0));
    EXPECT_FALSE(ProtoParse::ForEachPackedInt32(&one, -1, [](int32_t) {}));
    EXPECT_TRUE(ProtoParse::ForEachPackedInt32(nullptr, 0, [](int32_t) {}));
}

}  // namespace

namespace {

// The fields a reader hands over, as text, and whether it took the bytes.
struct Fields {
    bool ok = false;
    std::vector<std::string> fields;
};

// A field as text: its number, wire type, value or bytes, and where its
// bytes start in `data`.
std::string FieldText(const ProtoParse::WireField& f, const char* data)
{
    std::string text = std::to_string(f.number) + "/" + std::to_string(f.wireType) + ":" + std::to_string(f.varint) +
                       ":" + std::to_string(f.size) + ":";
    if (f.size > 0)
        text.append(reinterpret_cast<const char*>(f.bytes), size_t(f.size));
    text += f.bytes ? "@" + std::to_string(reinterpret_cast<const char*>(f.bytes) - data) : "-";
    return text;
}

template <typename Each>
Fields FieldsBy(const std::string& bytes, Each each)
{
    Fields read;
    read.ok = each(bytes.data(), bytes.size(), [&](const ProtoParse::WireField& f) {
        read.fields.push_back(FieldText(f, bytes.data()));
        return true;
    });
    return read;
}

// A field of the narrow form, or now and then one outside it.
void AppendField(std::string& out, std::mt19937& random)
{
    const int number = 1 + int(random() % 15);
    switch (random() % 9) {
    case 0:
        out.push_back(char(number << 3 | ProtoParse::kWireFixed64));
        out.append(8, char(random()));
        return;
    case 1:
        AppendVarint(out, uint64_t(16 + random() % 2000) << 3);  // a tag of two bytes
        AppendVarint(out, random());
        return;
    case 2:
    case 3:
    case 4: {
        out.push_back(char(number << 3 | ProtoParse::kWireVarint));
        AppendVarint(out, ValueOfLength(1 + int(random() % 10), random));
        return;
    }
    default: {
        const size_t length = random() % 4 == 0 ? 100 + random() % 20000 : random() % 40;
        out.push_back(char(number << 3 | ProtoParse::kWireLengthDelimited));
        AppendVarint(out, length);
        out.append(length, char('a' + random() % 26));
        return;
    }
    }
}

}  // namespace

// Whatever the narrow reader takes, ForEachField takes too, handing over
// the same fields at the same places; ForEachFieldNarrowFirst answers as
// ForEachField does, with its fields, for any bytes.
TEST(ProtoParseInPlace, NarrowFieldsAreTheFieldsForEachFieldReads)
{
    const auto generic = [](const void* data, size_t size, auto take) {
        return ProtoParse::ForEachField(data, size, take);
    };
    const auto narrow = [](const void* data, size_t size, auto take) {
        return ProtoParse::ForEachNarrowField(data, size, take);
    };
    std::mt19937 random(76);
    int narrowRead = 0;
    int outside = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string bytes;
        for (int n = int(random() % 6); n > 0; --n)
            AppendField(bytes, random);
        // Damage: a byte changed, dropped or put in.
        if (round % 2 && !bytes.empty()) {
            const size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0: bytes[at] = char(random()); break;
            case 1: bytes.erase(at, 1); break;
            default: bytes.insert(at, 1, char(random())); break;
            }
        }
        const Fields byGeneric = FieldsBy(bytes, generic);
        const Fields byNarrow = FieldsBy(bytes, narrow);
        if (byNarrow.ok) {
            ++narrowRead;
            ASSERT_TRUE(byGeneric.ok) << round;
            ASSERT_EQ(byNarrow.fields, byGeneric.fields) << round;
        } else if (byGeneric.ok) {
            ++outside;
        }
        // The fields of the last pass: a narrow pass that stopped is
        // forgotten.
        Fields first;
        first.ok = ProtoParse::ForEachFieldNarrowFirst(
            bytes.data(), bytes.size(), [&] { first.fields.clear(); },
            [&](const ProtoParse::WireField& f) {
                first.fields.push_back(FieldText(f, bytes.data()));
                return true;
            });
        ASSERT_EQ(first.ok, byGeneric.ok) << round;
        if (first.ok)
            ASSERT_EQ(first.fields, byGeneric.fields) << round;
    }
    EXPECT_GT(narrowRead, 1000);
    EXPECT_GT(outside, 500);

    // Varints written longer than they need, and at the end of the bytes,
    // are left to ForEachField.
    for (const std::string& bytes : {std::string("\x08\x80\x00", 3), std::string("\x08\x81\x80\x00", 4),
                                     std::string("\x12\x80\x00", 3), std::string("\x12\x82\x00\x61\x62", 5),
                                     std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11),
                                     std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02", 11),
                                     std::string("\x08\x80", 2), std::string("\x12\x05\x61", 3)}) {
        const Fields byNarrow = FieldsBy(bytes, narrow);
        const Fields byGeneric = FieldsBy(bytes, generic);
        if (byNarrow.ok)
            EXPECT_EQ(byNarrow.fields, byGeneric.fields);
        EXPECT_EQ(byNarrow.ok, bytes.size() == 11 && bytes[10] == '\x01') << bytes.size();
    }
}
