/*
 * Builds the box mesh at construction from corner and normal arrays that a fixed index table joins
 * into triangles.
 */
#include "Cube.h"

Cube::Cube(float x, float y, float z) : MeshData(QStringLiteral("cube")), sizeX(x), sizeY(y), sizeZ(z)
{
    // Needs the three sizes, which the initialiser list has already set.
    Cube::GenerateMesh();
}

Cube::~Cube() = default;

bool Cube::GenerateMesh()
{
    const float a = sizeX * 0.5f, b = sizeY * 0.5f, c = sizeZ * 0.5f;
    // The table's fourth column indexes this order, so reorder both together.
    const MeshPoint faceNormals[6] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    SetNormals(faceNormals, 6);
    texCoords.clear();
    const MeshPoint corners[8] = {{-a, -b, -c}, {a, -b, -c}, {a, b, -c}, {-a, b, -c},
                                  {-a, -b, c},  {a, -b, c},  {a, b, c},  {-a, b, c}};
    SetVertices(corners, 8);
    // vertices, face normal, texture-coordinate indices
    static const int table[12][7] = {
        {0, 3, 2, 4, 1, 2, 3},  {0, 2, 1, 4, 1, 3, 0},  {4, 5, 6, 5, 0, 1, 2},
        {4, 6, 7, 5, 0, 2, 3},  {0, 4, 7, 2, 4, 5, 6},  {0, 7, 3, 2, 4, 6, 7},
        {5, 1, 2, 3, 4, 5, 6},  {5, 2, 6, 3, 4, 6, 7},  {7, 6, 2, 0, 8, 9, 10},
        {7, 2, 3, 0, 8, 10, 11}, {0, 1, 5, 1, 8, 9, 10}, {0, 5, 4, 1, 8, 10, 11}};
    // One normal serves all three corners, keeping faces flat: the first row joins corners 0, 3, 2
    // at -c with normal 4, (0, 0, -1).
    for (const auto& row : table)
        AddTriangle(MeshTriangle(row[0], row[1], row[2], row[3], row[3], row[3], row[4], row[5], row[6]));
    return true;
}
