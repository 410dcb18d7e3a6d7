#include "MeshFingerprint.h"

#include "MeshData.h"

#include "GuidHelper.h"
#include "ProtoParseInPlace.h"

#include "Guid.pb.h"
#include "MeshData.pb.h"

#include <QUuid>

#include <cstring>

using Hasher = MeshFingerprint::Lanes;

MeshFingerprint MeshFingerprint::Of(const q4pb::MeshData& stored)
{
    MeshFingerprint print;
    if (stored.vertexlist_size() != 0 || stored.uvlist_size() != 0 || stored.ints_per_triangle() != 6 ||
        stored.vertex_coord_size() % 3 != 0 || stored.normallist_size() % 3 != 0 ||
        stored.trianglelist_size() % 6 != 0)
        return print;
    Hasher hash;
    for (float coordinate : stored.vertex_coord())
        hash.Add(coordinate);
    for (int32_t index : stored.trianglelist())
        hash.Add(index);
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
    bool seen[kFields] = {};
    const bool plainLayout = ProtoParse::ForEachField(data, size_t(size < 0 ? 0 : size), [&](const WireField& f) {
        if (f.number >= kFields || wireTypes[f.number] != f.wireType || seen[f.number])
            return false;
        seen[f.number] = true;
        found[f.number] = f;
        return true;
    });
    if (size < 0 || !plainLayout || !seen[kGuid] || !seen[kName] || !seen[kReadOnly])
        return false;
    // Widths of the packed fixed-size arrays.
    const int widths[][2] = {{kVertexList, 8}, {kNormals, 4}, {kUvs, 4}, {kCoordinates, 4}};
    for (const auto& width : widths)
        if (found[width[0]].size % width[1] != 0)
            return false;
    q4pb::Guid guid;
    if (!ProtoParse::FromArray(guid, found[kGuid].bytes, size_t(found[kGuid].size)))
        return false;

    const int vertexList = found[kVertexList].size / 8;
    const int normals = found[kNormals].size / 4;
    const int uvs = found[kUvs].size / 4;
    const int coordinates = found[kCoordinates].size / 4;
    const int intsPerTriangle =
        seen[kIntsPerTriangle] ? int32_t(uint32_t(found[kIntsPerTriangle].varint)) : 9;
    // The layout Of() takes a fingerprint of, up to the triangle count,
    // which the indices' pass below tells.
    const bool plain = vertexList == 0 && uvs == 0 && intsPerTriangle == 6 && coordinates % 3 == 0 && normals % 3 == 0;
    Hasher hash;
    if (plain) {
        const uint8_t* at = found[kCoordinates].bytes;
        for (int i = 0; i < coordinates; ++i, at += 4) {
            uint32_t bits;
            std::memcpy(&bits, at, sizeof bits);
            hash.Add(bits);
        }
    }
    int indices = 0;
    if (!ProtoParse::ForEachPackedInt32(found[kTriangles].bytes, found[kTriangles].size, [&](int32_t index) {
            ++indices;
            if (plain)
                hash.Add(index);
        }))
        return false;

    meshId = GuidHelper::FromProto(guid);
    print = MeshFingerprint();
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
    Hasher hash;
    for (const MeshPoint& p : mesh.GetVertices()) {
        if (p.x != p.x || p.y != p.y || p.z != p.z)
            return print;
        hash.Add(p.x);
        hash.Add(p.y);
        hash.Add(p.z);
    }
    for (const MeshTriangle& t : mesh.GetTriangles()) {
        for (int k = 0; k < 3; ++k)
            hash.Add(int32_t(t.vertex[k]));
        for (int k = 0; k < 3; ++k)
            hash.Add(int32_t(t.normal[k]));
    }
    print.plain = true;
    print.vertices = mesh.GetVertexCount();
    print.normals = mesh.GetNormalCount();
    print.triangles = mesh.GetTriangleCount();
    print.first = hash.first;
    print.second = hash.second;
    return print;
}
