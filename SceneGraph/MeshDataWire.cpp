/*
 * Serializes a mesh in two passes that must agree byte for byte. The constructor adds up the
 * length of each field, and Write then emits the same fields in the same order into the caller's
 * buffer. Both passes take the triangle indices from ForEachIndex and the payload lengths from the
 * members set at construction, so a field added to one has to be added to the other. The object
 * keeps a reference to the mesh, which must outlive it.
 */
#include "MeshDataWire.h"

#include "Basis/GuidHelper.h"
#include "MeshData.h"

#include <QtGlobal>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace {

using google::protobuf::io::CodedOutputStream;
using google::protobuf::internal::WireFormatLite;

// The packed float arrays are the points' memory as it lies: three floats
// per point, little-endian as the wire has them.
static_assert(sizeof(MeshPoint) == 3 * sizeof(float) && std::is_standard_layout<MeshPoint>::value,
              "MeshPoint is three packed floats");
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the wire's fixed-width values are little-endian");

// Field numbers of q4pb::MeshData, in the order its serialization writes them.
enum : uint32_t {
    kGuid = 1,
    kName = 3,
    kReadOnly = 4,
    kNormals = 6,
    kTriangles = 7,
    kPointCloud = 8,
    kIndicesPerTriangle = 9,
    kUvs = 10,
    kVertexCoords = 11,
};

// A tag fits one byte only for field numbers up to 15; the highest here gives 11 << 3 | 2 = 90.
// Number 16 would give 128, which sets the varint continuation bit, and the sizes below count one
// byte per tag.
constexpr uint8_t Tag(uint32_t field, WireFormatLite::WireType type)
{
    return uint8_t(field << 3 | uint32_t(type));
}

// The value is cut to 32 bits, so a payload must stay below 4 GiB. A length of 127 takes one byte,
// 128 takes two.
size_t VarintSize(size_t value)
{
    return CodedOutputStream::VarintSize32(uint32_t(value));
}

// A length-delimited field's tag and length, and its payload's size.
size_t DelimitedSize(size_t payload)
{
    return 1 + VarintSize(payload) + payload;
}

uint8_t* WriteDelimitedHead(uint32_t field, size_t payload, uint8_t* out)
{
    *out++ = Tag(field, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
    return CodedOutputStream::WriteVarint32ToArray(uint32_t(payload), out);
}

// The indices ToProto lists per triangle: vertices, normals, then texture
// coordinates when the mesh has any.
template <typename Each>
void ForEachIndex(const QVector<MeshTriangle>& triangles, bool hasUv, Each each)
{
    // Makes six calls per triangle, or nine with texture coordinates, matching the
    // indices-per-triangle field that a reader needs to split the flat list.
    for (const MeshTriangle& t : triangles) {
        for (int k = 0; k < 3; ++k)
            each(t.vertex[k]);
        for (int k = 0; k < 3; ++k)
            each(t.normal[k]);
        if (hasUv)
            for (int k = 0; k < 3; ++k)
                each(t.uv[k]);
    }
}

}  // namespace

// The name is converted to UTF-8 once and kept, so the length counted here and the bytes copied in
// Write come from the same array.
MeshDataWire::MeshDataWire(const MeshData& m) : mesh(m), name(m.GetName().toUtf8())
{
    hasUv = !mesh.GetTexCoords().isEmpty();
    indicesPerTriangle = hasUv ? 9 : 6;
    normalBytes = size_t(mesh.GetNormals().size()) * sizeof(MeshPoint);
    uvBytes = hasUv ? size_t(mesh.GetTexCoords().size()) * 2 * sizeof(float) : 0;
    vertexBytes = size_t(mesh.GetVertices().size()) * sizeof(MeshPoint);
    size_t indexBytes = 0;
    // Varint lengths depend on the values, so each index has to be visited: 100 takes one byte,
    // 200 takes two, and a negative index takes ten.
    ForEachIndex(mesh.GetTriangles(), hasUv,
                 [&indexBytes](int index) { indexBytes += WireFormatLite::Int32Size(index); });
    triangleBytes = indexBytes;

    // The final 2 is the read-only flag's tag and value. Guid and name are counted even when the
    // name is empty, as Write emits them unconditionally.
    size = DelimitedSize(GuidHelper::kWireSize) + DelimitedSize(size_t(name.size())) + 2;
    // A packed field is written only when it holds an element.
    for (const size_t bytes : {normalBytes, triangleBytes, uvBytes, vertexBytes})
        if (bytes > 0)
            size += DelimitedSize(bytes);
    // The point-cloud flag takes 2 bytes, then come one tag byte and the varint of 6 or 9, which
    // is one byte: 4 in all.
    size += 2 + 1 + VarintSize(size_t(indicesPerTriangle));
}

// Nothing checks bounds here: the buffer must have room for Size() bytes, and each step leaves out
// at the start of the next field.
void MeshDataWire::Write(uint8_t* out) const
{
    out = WriteDelimitedHead(kGuid, GuidHelper::kWireSize, out);
    GuidHelper::ToWire(mesh.GetGuid(), out);
    out += GuidHelper::kWireSize;
    out = WriteDelimitedHead(kName, size_t(name.size()), out);
    std::memcpy(out, name.constData(), size_t(name.size()));
    out += name.size();
    *out++ = Tag(kReadOnly, WireFormatLite::WIRETYPE_VARINT);
    *out++ = mesh.IsReadOnly() ? 1 : 0;
    // An empty array leaves out its tag and length as well, just as the constructor leaves them
    // out of the size.
    if (normalBytes > 0) {
        out = WriteDelimitedHead(kNormals, normalBytes, out);
        std::memcpy(out, mesh.GetNormals().constData(), normalBytes);
        out += normalBytes;
    }
    if (triangleBytes > 0) {
        out = WriteDelimitedHead(kTriangles, triangleBytes, out);
        ForEachIndex(mesh.GetTriangles(), hasUv,
                     [&out](int index) { out = WireFormatLite::WriteInt32NoTagToArray(index, out); });
    }
    *out++ = Tag(kPointCloud, WireFormatLite::WIRETYPE_VARINT);
    *out++ = mesh.IsPointCloud() ? 1 : 0;
    *out++ = Tag(kIndicesPerTriangle, WireFormatLite::WIRETYPE_VARINT);
    out = CodedOutputStream::WriteVarint32ToArray(uint32_t(indicesPerTriangle), out);
    if (uvBytes > 0) {
        out = WriteDelimitedHead(kUvs, uvBytes, out);
        for (const MeshTexCoord& t : mesh.GetTexCoords()) {
            // The two floats are copied one by one, which assumes nothing about the layout of
            // MeshTexCoord or the alignment of out.
            std::memcpy(out, &t.u, sizeof(float));
            std::memcpy(out + sizeof(float), &t.v, sizeof(float));
            out += 2 * sizeof(float);
        }
    }
    if (vertexBytes > 0) {
        out = WriteDelimitedHead(kVertexCoords, vertexBytes, out);
        // This is the last field, so out is not advanced any further.
        std::memcpy(out, mesh.GetVertices().constData(), vertexBytes);
    }
}
