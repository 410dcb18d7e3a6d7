#pragma once

#include "MeshData.h"

// A closed cylinder about the y axis, from -length/2 to +length/2, with
// `segments` rim segments: 2n + 2 vertices, 4n triangles, 8n normals.
class Cylinder : public MeshData
{
public:
    Cylinder(float length, float radius, int segments);
    ~Cylinder() override;
    bool GenerateMesh() override;

    bool Generated() const { return generated; }

private:
    float length;
    float radius;
    int segments;
    bool generated = false;
};
