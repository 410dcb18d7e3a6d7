#include "NewSceneDiffWire.h"

#include "Basis/GuidHelper.h"
#include "SceneGraphDiff.pb.h"
#include "SceneGraphDiffHelper.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphRootNode.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::internal::WireFormatLite;

// Where a length-delimited field lies in a serialized message: its tag, its
// length and its payload (offsets into the message), the payload's length.
struct Field
{
    size_t tagAt = 0;
    size_t lengthAt = 0;
    size_t payloadAt = 0;
    size_t length = 0;
};

// The first field `number` among the fields of the message whose bytes are
// data[begin, end); false when there is none or the bytes are malformed.
bool FindField(const std::string& data, size_t begin, size_t end, int number, Field& out)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    CodedInputStream in(bytes + begin, int(end - begin));
    for (;;) {
        const size_t tagAt = begin + size_t(in.CurrentPosition());
        const uint32_t tag = in.ReadTag();
        if (tag == 0)
            return false;
        if (WireFormatLite::GetTagFieldNumber(tag) == number &&
            WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            out.tagAt = tagAt;
            out.lengthAt = begin + size_t(in.CurrentPosition());
            uint32_t length = 0;
            if (!in.ReadVarint32(&length))
                return false;
            out.payloadAt = begin + size_t(in.CurrentPosition());
            out.length = length;
            return out.payloadAt + out.length <= end;
        }
        if (!WireFormatLite::SkipField(&in, tag))
            return false;
    }
}

size_t VarintSize(size_t value)
{
    return CodedOutputStream::VarintSize32(uint32_t(value));
}

uint8_t* WriteVarint(size_t value, uint8_t* out)
{
    return CodedOutputStream::WriteVarint32ToArray(uint32_t(value), out);
}

uint8_t* WriteText(uint8_t tag, const std::string& text, uint8_t* out)
{
    *out++ = tag;
    out = WriteVarint(text.size(), out);
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

constexpr uint8_t kTextTag = (1 << 3) | 2;   // field 1, length-delimited
constexpr uint8_t kListTag = (2 << 3) | 2;   // field 2, length-delimited
// One guid_list element: its tag, its length and the Guid's bytes.
constexpr size_t kGuidElementSize = 2 + size_t(GuidHelper::kWireSize);

}  // namespace

struct NewSceneDiffWire::Layout
{
    // One tagged_guid_list element: the value, its guids, its size.
    struct Value
    {
        std::string text;
        SceneGraphRootNode::TagIndexEntry entry;
        size_t size = 0;
    };
    // One category_tag_sets element.
    struct Category
    {
        std::string name;
        std::vector<Value> values;
        size_t size = 0;
    };

    // The diff with a root message that carries no tag sets, serialized.
    std::string outer;
    bool initialized = false;
    // Its scene (6), that scene's root node (2), that node's root data (10),
    // outermost first; the tag sets go first in the root data (field 1).
    Field path[3];
    bool spliced = false;
    std::vector<Category> categories;
    size_t tagSetsSize = 0;
    // The new length of each field of path.
    size_t newLength[3] = {0, 0, 0};
    size_t size = 0;
    // When the diff could not be taken apart: the whole message serialized.
    std::string whole;
};

NewSceneDiffWire::NewSceneDiffWire(const SceneGraphRootNode& root, const QUuid& sceneId) : layout(new Layout)
{
    Layout& l = *layout;
    {
        q4pb::SceneGraphDiff diff;
        q4pb::SceneGraphNode message;
        root.ToProtoWithoutTagSets(&message);
        BuildNewSceneDiff(&diff, sceneId, std::move(message));
        l.initialized = diff.IsInitialized();
        l.outer = diff.SerializePartialAsString();
    }
    const int numbers[3] = {6, 2, 10};
    size_t begin = 0, end = l.outer.size();
    l.spliced = true;
    for (int k = 0; k < 3 && l.spliced; ++k) {
        l.spliced = FindField(l.outer, begin, end, numbers[k], l.path[k]);
        begin = l.path[k].payloadAt;
        end = begin + l.path[k].length;
    }
    if (!l.spliced) {
        q4pb::SceneGraphDiff diff;
        q4pb::SceneGraphNode message;
        root.ToProto(&message, false);
        BuildNewSceneDiff(&diff, sceneId, std::move(message));
        l.whole = diff.SerializePartialAsString();
        l.size = l.whole.size();
        return;
    }

    // The categories in the order WriteRootData writes them.
    QSet<QString> names;
    SceneGraphRootNode::CollectTagNamesInSubtree(const_cast<SceneGraphRootNode*>(&root), names, true, true);
    const SceneGraphRootNode::TagIndexByName groups = root.GroupTagIndexByName();
    l.categories.reserve(size_t(names.size()));
    for (const QString& name : names) {
        Layout::Category category;
        category.name = name.toStdString();
        category.size = 1 + VarintSize(category.name.size()) + category.name.size();
        for (const SceneGraphRootNode::TagIndexEntry& entry : root.TagIndexEntriesOfName(name, &groups)) {
            Layout::Value value;
            value.text = entry.key().GetValue().toStdString();
            value.entry = entry;
            value.size = 1 + VarintSize(value.text.size()) + value.text.size() +
                         size_t(entry.value().size()) * kGuidElementSize;
            category.size += 1 + VarintSize(value.size) + value.size;
            category.values.push_back(std::move(value));
        }
        l.tagSetsSize += 1 + VarintSize(category.size) + category.size;
        l.categories.push_back(std::move(category));
    }
    // Each enclosing field grows by what it holds more, its length's varint
    // included.
    size_t growth = l.tagSetsSize;
    for (int k = 2; k >= 0; --k) {
        l.newLength[k] = l.path[k].length + growth;
        growth += VarintSize(l.newLength[k]) - VarintSize(l.path[k].length);
    }
    l.size = l.outer.size() + growth;
}

NewSceneDiffWire::~NewSceneDiffWire() = default;

size_t NewSceneDiffWire::Size() const
{
    return layout->size;
}

bool NewSceneDiffWire::IsInitialized() const
{
    return layout->initialized;
}

void NewSceneDiffWire::Write(unsigned char* out) const
{
    const Layout& l = *layout;
    if (!l.spliced) {
        std::memcpy(out, l.whole.data(), l.whole.size());
        return;
    }
    const auto* outer = reinterpret_cast<const uint8_t*>(l.outer.data());
    size_t from = 0;
    for (int k = 0; k < 3; ++k) {
        // What precedes the field, its tag, its new length.
        std::memcpy(out, outer + from, l.path[k].lengthAt - from);
        out += l.path[k].lengthAt - from;
        out = WriteVarint(l.newLength[k], out);
        from = l.path[k].payloadAt;
    }
    for (const Layout::Category& category : l.categories) {
        *out++ = kTextTag;
        out = WriteVarint(category.size, out);
        out = WriteText(kTextTag, category.name, out);
        for (const Layout::Value& value : category.values) {
            *out++ = kListTag;
            out = WriteVarint(value.size, out);
            out = WriteText(kTextTag, value.text, out);
            for (const QUuid& guid : value.entry.value()) {
                *out++ = kListTag;
                *out++ = uint8_t(GuidHelper::kWireSize);
                GuidHelper::ToWire(guid, out);
                out += GuidHelper::kWireSize;
            }
        }
    }
    std::memcpy(out, outer + from, l.outer.size() - from);
}
