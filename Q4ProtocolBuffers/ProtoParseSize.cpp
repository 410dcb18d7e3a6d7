#include "ProtoParseSize.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_map>
#include <vector>

namespace ProtoParse {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::io::CodedInputStream;

enum WireType { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

// The allocator's bookkeeping of one heap block.
constexpr size_t kBlockOverhead = 16;
// Repeated fields grow by doubling: up to twice the slots they hold.
constexpr size_t kGrowth = 2;
// The block a repeated field allocates first (header and a few slots).
constexpr size_t kRepeatedFieldFirstBlock = 8 + 4 * sizeof(void*) + kBlockOverhead;
// One element slot of a repeated message or string field.
constexpr size_t kPointerSlot = sizeof(void*) * kGrowth;
// One entry of a message's unknown-field set, and the set itself.
constexpr size_t kUnknownField = sizeof(google::protobuf::UnknownField) * kGrowth;
constexpr size_t kUnknownFieldSet = sizeof(google::protobuf::UnknownFieldSet) + kBlockOverhead;
// A map entry's node in its hash table, beside the entry's own object.
constexpr size_t kMapNode = 4 * sizeof(void*) + kBlockOverhead;

// A string object and its heap buffer.
size_t stringCost(size_t length)
{
    return sizeof(std::string) + kBlockOverhead + length + 1 + kBlockOverhead;
}

struct TypeTraits {
    int wireType;
    size_t elementBytes;  // in a repeated field of this type
};

TypeTraits traitsOf(FieldDescriptor::Type type)
{
    switch (type) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
        return {kFixed64, 8};
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
        return {kFixed32, 4};
    case FieldDescriptor::TYPE_INT64:
    case FieldDescriptor::TYPE_UINT64:
    case FieldDescriptor::TYPE_SINT64:
        return {kVarint, 8};
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_UINT32:
    case FieldDescriptor::TYPE_SINT32:
    case FieldDescriptor::TYPE_ENUM:
        return {kVarint, 4};
    case FieldDescriptor::TYPE_BOOL:
        return {kVarint, 1};
    case FieldDescriptor::TYPE_GROUP:
        return {kStartGroup, 0};
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
        return {kLengthDelimited, 0};
    }
    return {-1, 0};
}

// Walks the wire format the way the parser reads it and adds up what each
// field would allocate. A field whose wire type does not fit its
// declaration, and a number the type does not declare, become unknown
// fields, as they do in the parser.
class Walker {
public:
    Walker(google::protobuf::MessageFactory* factory, size_t stopAbove, int maxDepth)
        : factory(factory), stopAbove(stopAbove), maxDepth(maxDepth)
    {
    }

    // Reads the fields of one message of `type` (null: a group of unknown
    // fields) up to the limit or, for a group, its end tag. False when the
    // bytes are malformed or the count passed stopAbove.
    bool walk(const Descriptor* type, CodedInputStream& in, int depth, int endGroup)
    {
        bool sawUnknown = false;
        std::vector<int> repeatedSeen;
        for (;;) {
            const uint32_t tag = in.ReadTag();
            if (tag == 0)
                return endGroup == 0 && in.ConsumedEntireMessage();
            const int number = int(tag >> 3);
            const int wire = int(tag & 7);
            if (number == 0)
                return false;
            if (wire == kEndGroup)
                return endGroup == number;
            const FieldDescriptor* field = type ? type->FindFieldByNumber(number) : nullptr;
            if (field && fits(field, wire)) {
                if (field->is_repeated() && !contains(repeatedSeen, number)) {
                    repeatedSeen.push_back(number);
                    if (!add(kRepeatedFieldFirstBlock))
                        return false;
                }
                if (!known(field, wire, in, depth))
                    return false;
            } else {
                if (!sawUnknown && !add(kUnknownFieldSet))
                    return false;
                sawUnknown = true;
                if (!unknown(number, wire, in, depth))
                    return false;
            }
        }
    }

    bool add(size_t bytes)
    {
        total += bytes;
        over = total > stopAbove;
        return !over;
    }

    size_t total = 0;
    bool over = false;

private:
    static bool contains(const std::vector<int>& numbers, int number)
    {
        for (int n : numbers)
            if (n == number)
                return true;
        return false;
    }

    static bool fits(const FieldDescriptor* field, int wire)
    {
        return wire == traitsOf(field->type()).wireType || (field->is_packable() && wire == kLengthDelimited);
    }

    static bool readLength(CodedInputStream& in, int& length)
    {
        uint32_t value = 0;
        if (!in.ReadVarint32(&value) || value > uint32_t(INT_MAX))
            return false;
        length = int(value);
        return true;
    }

    size_t objectCost(const Descriptor* type)
    {
        auto found = objectSizes.find(type);
        if (found != objectSizes.end())
            return found->second;
        const google::protobuf::Message* prototype = factory ? factory->GetPrototype(type) : nullptr;
        const size_t size = (prototype ? prototype->SpaceUsedLong() : 1024) + kBlockOverhead;
        objectSizes.emplace(type, size);
        return size;
    }

    // An unknown enum value is kept as an unknown field: count the dearer.
    static size_t scalarCost(const FieldDescriptor* field)
    {
        const size_t unknownCost = field->type() == FieldDescriptor::TYPE_ENUM ? kUnknownField : 0;
        if (!field->is_repeated())
            return unknownCost;
        return std::max(traitsOf(field->type()).elementBytes * kGrowth, unknownCost);
    }

    bool nested(const Descriptor* type, CodedInputStream& in, int depth, int endGroup, int length)
    {
        if (depth + 1 > maxDepth)
            return false;
        if (endGroup != 0)
            return walk(type, in, depth + 1, endGroup);
        const CodedInputStream::Limit limit = in.PushLimit(length);
        const bool ok = walk(type, in, depth + 1, 0);
        in.PopLimit(limit);
        return ok;
    }

    bool known(const FieldDescriptor* field, int wire, CodedInputStream& in, int depth)
    {
        const bool repeated = field->is_repeated();
        switch (field->type()) {
        case FieldDescriptor::TYPE_MESSAGE:
        case FieldDescriptor::TYPE_GROUP: {
            int length = 0;
            if (wire == kLengthDelimited && !readLength(in, length))
                return false;
            const size_t cost = objectCost(field->message_type()) + (repeated ? kPointerSlot : 0) +
                                (field->is_map() ? kMapNode : 0);
            return add(cost) &&
                   nested(field->message_type(), in, depth, wire == kStartGroup ? field->number() : 0, length);
        }
        case FieldDescriptor::TYPE_STRING:
        case FieldDescriptor::TYPE_BYTES: {
            int length = 0;
            return readLength(in, length) && in.Skip(length) &&
                   add(stringCost(size_t(length)) + (repeated ? kPointerSlot : 0));
        }
        default:
            break;
        }
        if (wire != kLengthDelimited)
            return skipScalar(wire, in) && add(scalarCost(field));
        // Packed elements.
        int length = 0;
        if (!readLength(in, length))
            return false;
        const TypeTraits traits = traitsOf(field->type());
        if (traits.wireType != kVarint) {
            const size_t width = traits.wireType == kFixed64 ? 8 : 4;
            return size_t(length) % width == 0 && in.Skip(length) && add(size_t(length) / width * scalarCost(field));
        }
        const CodedInputStream::Limit limit = in.PushLimit(length);
        bool ok = true;
        while (ok && in.BytesUntilLimit() > 0) {
            uint64_t value = 0;
            ok = in.ReadVarint64(&value) && add(scalarCost(field));
        }
        in.PopLimit(limit);
        return ok;
    }

    static bool skipScalar(int wire, CodedInputStream& in)
    {
        uint64_t value64 = 0;
        uint32_t value32 = 0;
        switch (wire) {
        case kVarint:
            return in.ReadVarint64(&value64);
        case kFixed64:
            return in.ReadLittleEndian64(&value64);
        case kFixed32:
            return in.ReadLittleEndian32(&value32);
        default:
            return false;
        }
    }

    bool unknown(int number, int wire, CodedInputStream& in, int depth)
    {
        if (!add(kUnknownField))
            return false;
        switch (wire) {
        case kLengthDelimited: {
            int length = 0;
            return readLength(in, length) && in.Skip(length) && add(stringCost(size_t(length)));
        }
        case kStartGroup:
            return add(kUnknownFieldSet) && nested(nullptr, in, depth, number, 0);
        default:
            return skipScalar(wire, in);
        }
    }

    google::protobuf::MessageFactory* factory;
    const size_t stopAbove;
    const int maxDepth;
    std::unordered_map<const Descriptor*, size_t> objectSizes;
};

std::optional<size_t> estimate(const google::protobuf::Message& prototype, CodedInputStream& in, size_t stopAbove,
                               int maxNestingDepth)
{
    if (maxNestingDepth < 0)
        return std::nullopt;
    google::protobuf::MessageFactory* factory = prototype.GetReflection()->GetMessageFactory();
    Walker walker(factory ? factory : google::protobuf::MessageFactory::generated_factory(), stopAbove,
                  maxNestingDepth);
    const bool ok = walker.walk(prototype.GetDescriptor(), in, 0, 0);
    if (walker.over)
        return walker.total;
    if (!ok)
        return std::nullopt;
    return walker.total;
}

}  // namespace

std::optional<size_t> EstimateParsedBytes(const google::protobuf::Message& prototype, const void* data, size_t size,
                                          size_t stopAbove, int maxNestingDepth)
{
    if (size > kMaxMessageBytes || size > size_t(INT_MAX) || (size > 0 && data == nullptr))
        return std::nullopt;
    CodedInputStream in(static_cast<const uint8_t*>(data), int(size));
    return estimate(prototype, in, stopAbove, maxNestingDepth);
}

std::optional<size_t> EstimateParsedBytes(const google::protobuf::Message& prototype,
                                          google::protobuf::io::ZeroCopyInputStream* input, size_t stopAbove,
                                          int maxNestingDepth)
{
    if (!input)
        return std::nullopt;
    // No total limit here: reaching one counts as malformed even where the
    // bytes end exactly at it. The stream bounds what it yields.
    CodedInputStream in(input);
    return estimate(prototype, in, stopAbove, maxNestingDepth);
}

}  // namespace ProtoParse
