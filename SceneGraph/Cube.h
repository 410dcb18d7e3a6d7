#pragma once

#include "MeshData.h"

// An axis-aligned box centred on the origin, spanning -size/2 to +size/2 on
// each axis; 8 vertices, 6 face normals, 12 outward-wound triangles.
class Cube : public MeshData
{
public:
    Cube(float sizeX, float sizeY, float sizeZ);
    ~Cube() override;
    bool GenerateMesh() override;

private:
    float sizeX;
    float sizeY;
    float sizeZ;
};
