#pragma once

// A mesh's message in wire form: exactly the bytes the message
// MeshData::ToProto fills serializes to, written from the mesh's arrays
// without copying them into a message. The size (the packed triangle
// indices' varints included) is computed once, at construction; the mesh
// must not change between construction and Write.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

class MeshData;

class MeshDataWire
{
public:
    explicit MeshDataWire(const MeshData& mesh);

    size_t Size() const { return size; }
    // Writes Size() bytes at out.
    void Write(uint8_t* out) const;

private:
    const MeshData& mesh;
    QByteArray name;  // the name's UTF-8, as ToProto writes it
    bool hasUv = false;
    int indicesPerTriangle = 6;
    // Payload lengths of the packed fields.
    size_t normalBytes = 0, triangleBytes = 0, uvBytes = 0, vertexBytes = 0;
    size_t size = 0;
};
