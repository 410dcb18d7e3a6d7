#include "MeshFingerprint.h"

#include "MeshData.h"

#include "MeshData.pb.h"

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
