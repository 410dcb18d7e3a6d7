/*
 * Computes one and the same fingerprint from three sources: a parsed stored message, that
 * message's raw bytes, and a mesh in memory. Each takes the coordinates' bits and then the
 * triangle indices, two values to a step, and fills in the print only when the layout is plain.
 * All three must group the values identically, because moving one value into another pair changes
 * the lanes and equal meshes would stop matching. Normals contribute only their count.
 */
#include "MeshFingerprint.h"

#include "MeshData.h"

#include "GuidHelper.h"
#include "ProtoParseInPlace.h"

#include "Guid.pb.h"
#include "MeshData.pb.h"

#include <QUuid>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

using Hasher = MeshFingerprint::Lanes;

namespace {

// The sequence of `count` 32-bit values, value(i) the i-th, into the lanes.
template <typename Value>
void AddSequence(Hasher& hash, int count, Value value)
{
    // Five values make the steps (0,1), (2,3) and 4 alone; the lone one steps like a pair whose
    // high half is zero.
    int i = 0;
    for (; i + 1 < count; i += 2)
        hash.AddPair(value(i), value(i + 1));
    if (i < count)
        hash.Add(value(i));
}

// A little-endian 32-bit value, as packed fixed-width fields hold them.
uint32_t LittleEndian32(const uint8_t* at)
{
    // Built by shifts, so neither the host's byte order nor alignment matters: bytes 00 00 80 3F
    // give 0x3F800000, the bits of 1.0f.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

MeshFingerprint MeshFingerprint::Of(const q4pb::MeshData& stored)
{
    MeshFingerprint print;
    if (stored.vertexlist_size() != 0 || stored.uvlist_size() != 0 || stored.ints_per_triangle() != 6 ||
        stored.vertex_coord_size() % 3 != 0 || stored.normallist_size() % 3 != 0 ||
        stored.trianglelist_size() % 6 != 0)
        return print;
    Hasher hash;
    // Two separate calls: with 9 coordinates the ninth is stepped alone, and the indices start on
    // a fresh pair.
    AddSequence(hash, stored.vertex_coord_size(), [&stored](int i) { return Hasher::Bits(stored.vertex_coord(i)); });
    AddSequence(hash, stored.trianglelist_size(), [&stored](int i) { return uint32_t(stored.trianglelist(i)); });
    print.plain = true;
    print.vertices = stored.vertex_coord_size() / 3;
    print.normals = stored.normallist_size() / 3;
    print.triangles = stored.trianglelist_size() / 6;
    print.first = hash.first;
    print.second = hash.second;
    return print;
}

bool MeshFingerprint::OfStoredBytes(const uint8_t* data, int size, QUuid& meshId, MeshFingerprint& print)
{
    using ProtoParse::WireField;
    // The fields of q4pb::MeshData by number: how each is stored in the
    // plain layout, and where it was found.
    enum { kGuid = 1, kName = 3, kReadOnly = 4, kVertexList = 5, kNormals = 6, kTriangles = 7, kPointCloud = 8,
           kIntsPerTriangle = 9, kUvs = 10, kCoordinates = 11, kFields = 12 };
    // Indexed by field number. The -1 at 0 and 2 equals no wire type, so take refuses those
    // numbers.
    static const int wireTypes[kFields] = {-1,
                                           ProtoParse::kWireLengthDelimited,
                                           -1,
                                           ProtoParse::kWireLengthDelimited,
                                           ProtoParse::kWireVarint,
                                           ProtoParse::kWireLengthDelimited,
                                           ProtoParse::kWireLengthDelimited,
                                           ProtoParse::kWireLengthDelimited,
                                           ProtoParse::kWireVarint,
                                           ProtoParse::kWireVarint,
                                           ProtoParse::kWireLengthDelimited,
                                           ProtoParse::kWireLengthDelimited};
    WireField found[kFields];
    bool seen[kFields];
    const auto begin = [&] { std::fill(std::begin(seen), std::end(seen), false); };
    const auto take = [&](const WireField& f) {
        // The range test comes first, as the number indexes the tables. A repeated field is
        // refused because a protobuf parse would merge it with the earlier one, while found has a
        // single slot for each number.
        if (f.number >= kFields || wireTypes[f.number] != f.wireType || seen[f.number])
            return false;
        seen[f.number] = true;
        found[f.number] = f;
        return true;
    };
    const bool plainLayout = ProtoParse::ForEachFieldNarrowFirst(data, size_t(size < 0 ? 0 : size), begin, take);
    if (size < 0 || !plainLayout || !seen[kGuid] || !seen[kName] || !seen[kReadOnly])
        return false;
    // Widths of the packed fixed-size arrays.
    const int widths[][2] = {{kVertexList, 8}, {kNormals, 4}, {kUvs, 4}, {kCoordinates, 4}};
    for (const auto& width : widths)
        if (found[width[0]].size % width[1] != 0)
            return false;
    // The guid as the exporter writes it, or else as its parse reads it.
    QUuid id;
    if (found[kGuid].size != GuidHelper::kWireSize || !GuidHelper::FromWire(found[kGuid].bytes, id)) {
        q4pb::Guid guid;
        if (!ProtoParse::FromArray(guid, found[kGuid].bytes, size_t(found[kGuid].size)))
            return false;
        id = GuidHelper::FromProto(guid);
    }

    const int vertexList = found[kVertexList].size / 8;
    const int normals = found[kNormals].size / 4;
    const int uvs = found[kUvs].size / 4;
    const int coordinates = found[kCoordinates].size / 4;
    // Without the field the value is 9, so such a message is not plain. The cast keeps the low 32
    // bits, as protobuf does for an int32 varint.
    const int intsPerTriangle =
        seen[kIntsPerTriangle] ? int32_t(uint32_t(found[kIntsPerTriangle].varint)) : 9;
    // The layout Of() takes a fingerprint of, up to the triangle count,
    // which the indices' pass below tells.
    const bool plain = vertexList == 0 && uvs == 0 && intsPerTriangle == 6 && coordinates % 3 == 0 && normals % 3 == 0;
    Hasher hash;
    int indices = 0;
    const WireField& triangles = found[kTriangles];
    if (plain) {
        const uint8_t* packed = found[kCoordinates].bytes;
        AddSequence(hash, coordinates, [packed](int i) { return LittleEndian32(packed + 4 * i); });
        if (!ProtoParse::ForEachPackedInt32Pair(
                triangles.bytes, triangles.size,
                [&](uint64_t pair) {
                    // Counted during the pass because varints differ in length, so the byte size
                    // does not tell how many indices there are.
                    indices += 2;
                    hash.AddPairWord(pair);
                },
                [&](uint32_t last) {
                    ++indices;
                    hash.Add(last);
                }))
            return false;
    } else if (!ProtoParse::ForEachPackedInt32(triangles.bytes, triangles.size, [&](int32_t) { ++indices; })) {
        // Indices that do not decode fail the call even when no fingerprint would be taken.
        return false;
    }

    // The outputs are written only from here on, past the last failing return.
    meshId = id;
    print = MeshFingerprint();
    // Still true, as the id is valid, but the print stays not plain: 8 indices, for example, leave
    // a remainder of 2.
    if (!plain || indices % 6 != 0)
        return true;
    print.plain = true;
    print.vertices = coordinates / 3;
    print.normals = normals / 3;
    print.triangles = indices / 6;
    print.first = hash.first;
    print.second = hash.second;
    return true;
}

MeshFingerprint MeshFingerprint::Of(const MeshData& mesh)
{
    MeshFingerprint print;
    if (mesh.GetTexCoordCount() != 0)
        return print;
    const QVector<MeshPoint>& vertices = mesh.GetVertices();
    for (const MeshPoint& p : vertices)
        if (p.x != p.x || p.y != p.y || p.z != p.z)
            return print;
    // The coordinates lie in the points as the stored array holds them.
    static_assert(sizeof(MeshPoint) == 3 * sizeof(float) && std::is_standard_layout<MeshPoint>::value,
                  "a point is its three coordinates");
    // Read as bytes and copied with memcpy, since reading the floats through a uint32_t pointer
    // would break the aliasing rules. The bits are taken as they are, so 0.0 and -0.0 hash
    // differently.
    const unsigned char* coordinates = reinterpret_cast<const unsigned char*>(vertices.constData());
    Hasher hash;
    AddSequence(hash, 3 * vertices.size(), [coordinates](int i) {
        uint32_t bits;
        std::memcpy(&bits, coordinates + 4 * i, sizeof bits);
        return bits;
    });
    // The indices' sequence: six, so three whole pairs, per triangle.
    for (const MeshTriangle& t : mesh.GetTriangles()) {
        // Vertices 0, 1, 2 with normals 3, 4, 5 give the pairs (0,1), (2,3), (4,5), the same ones
        // a stored index array in that order yields.
        hash.AddPair(uint32_t(t.vertex[0]), uint32_t(t.vertex[1]));
        hash.AddPair(uint32_t(t.vertex[2]), uint32_t(t.normal[0]));
        hash.AddPair(uint32_t(t.normal[1]), uint32_t(t.normal[2]));
    }
    print.plain = true;
    print.vertices = mesh.GetVertexCount();
    print.normals = mesh.GetNormalCount();
    print.triangles = mesh.GetTriangleCount();
    print.first = hash.first;
    print.second = hash.second;
    return print;
}
