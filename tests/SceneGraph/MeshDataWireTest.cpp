// A mesh's message written in wire form is byte for byte the serialization
// of the message MeshData::ToProto fills, over generated meshes: empty and
// large arrays, with and without normals and texture coordinates, indices
// of every varint length and negative ones, coordinates that are not
// numbers (quiet and signalling), infinite, negative zero and subnormal,
// names outside ASCII, with zeros, lone surrogates, empty and long, and
// every combination of the read-only and point-cloud flags.

#include "MeshData.h"
#include "MeshDataWire.h"

#include "MeshData.pb.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

float GeneratedCoordinate(std::mt19937& random)
{
    switch (random() % 10) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1: {
        // A signalling not-a-number with a payload.
        const uint32_t bits = 0x7f800001u | (random() & 0x003ffffeu);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case 2:
        return random() % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    case 3:
        return -0.0f;
    case 4:
        return std::numeric_limits<float>::denorm_min();
    default:
        return std::uniform_real_distribution<float>(-1e6f, 1e6f)(random);
    }
}

int GeneratedIndex(std::mt19937& random)
{
    // One to five varint bytes, and the ten of negative values.
    static const int edges[] = {0, 1, 127, 128, 16383, 16384, 2097151, 2097152, 268435455, 268435456, INT_MAX,
                                -1, -2, INT_MIN};
    if (random() % 3 == 0)
        return edges[random() % std::size(edges)];
    return int(random() % 5000);
}

QString GeneratedName(std::mt19937& random)
{
    static const QString pieces[] = {
        QStringLiteral("Wall"), QString::fromUtf8("\xc3\xa4"), QString::fromUtf8("\xe2\x82\xac"),
        QString::fromUtf8("\xf0\x9f\x98\x80"), QString(QChar(0xD800)), QString(QChar(0xDC00)), QString(QChar(0)),
    };
    static const int lengths[] = {0, 1, 7, 127, 128, 300, 20000};
    const int length = lengths[random() % std::size(lengths)];
    QString name;
    while (name.size() < length)
        name += pieces[random() % std::size(pieces)];
    return name.left(length);
}

std::vector<MeshPoint> GeneratedPoints(std::mt19937& random, int count)
{
    std::vector<MeshPoint> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(GeneratedCoordinate(random), GeneratedCoordinate(random), GeneratedCoordinate(random));
    return points;
}

std::string Written(const MeshData& mesh)
{
    const MeshDataWire wire(mesh);
    // Guard bytes after the end: Write writes exactly Size() bytes.
    std::string bytes(wire.Size() + 8, '\x5c');
    wire.Write(reinterpret_cast<uint8_t*>(&bytes[0]));
    EXPECT_EQ(bytes.substr(wire.Size()), std::string(8, '\x5c'));
    bytes.resize(wire.Size());
    return bytes;
}

}  // namespace

TEST(MeshDataWire, TheBytesOfTheMessageToProtoFills)
{
    std::mt19937 random(4711);
    const int counts[] = {0, 1, 2, 3, 50, 3000};
    for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE(n);
        MeshData mesh(GeneratedName(random));
        mesh.SetGuid(QUuid(uint(n + 1), ushort(random()), ushort(random()), uint8_t(random()), uint8_t(random()),
                           uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random()),
                           uint8_t(random()), uint8_t(random())));
        const std::vector<MeshPoint> vertices = GeneratedPoints(random, counts[random() % std::size(counts)]);
        mesh.SetVertices(vertices.data(), int(vertices.size()));
        const std::vector<MeshPoint> normals = GeneratedPoints(random, counts[random() % 5]);
        mesh.SetNormals(normals.data(), int(normals.size()));
        if (random() % 3 == 0)
            for (int i = 0, uvs = counts[random() % 5]; i < uvs; ++i)
                mesh.AddTexCoord(GeneratedCoordinate(random), GeneratedCoordinate(random));
        for (int i = 0, triangles = counts[random() % std::size(counts)]; i < triangles; ++i) {
            int index[9];
            for (int& k : index)
                k = GeneratedIndex(random);
            mesh.AddTriangle(MeshTriangle(index[0], index[1], index[2], index[3], index[4], index[5], index[6],
                                          index[7], index[8]));
        }
        mesh.SetReadOnly(random() % 2);
        mesh.SetPointCloud(random() % 2);

        q4pb::MeshData message;
        mesh.ToProto(&message);
        ASSERT_EQ(Written(mesh), message.SerializePartialAsString());
    }
}
