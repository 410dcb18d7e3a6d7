#pragma once

// A generated building as a host would describe it (levels with grid
// lines, walls, slabs, columns and doors with names, tags, colours and
// properties, optionally level outlines drawn as lines), a realistic change
// set, and the calls a host makes to describe it. Optional features give it
// what real models have: walls with geometry that hold openings of their
// own, tags set on a child before its parent, host units other than metres,
// meshes shared by many objects, and copies of the whole building.
//
// No schema code: the building and its calls are plain Qt values, so a host
// that loads the plug-in library (which carries the schema) can send it as
// well as the tools that drive the export transaction directly. The same
// seed gives the same building, identifiers included, in every process.

#include "Vector3d.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVector>

#include <functional>

namespace BuildingDemo {

enum Kind { Wall = 0, Slab = 1, Column = 2, Door = 3, Opening = 4, Outline = 5 };

struct Object {
    QUuid id;
    QUuid level;
    QUuid parent;  // an opening's wall; null for objects placed on their level
    QString name;
    Kind kind = Wall;
    double position[3] = {0, 0, 0};  // metres, relative to the parent (level or wall)
    double size[3] = {1, 1, 1};
    QColor colour;
    QString status;
    QMap<QString, QString> properties;  // "category/name" -> value
    int subdivisions = 0;  // quads per box face edge of its own mesh; 0: the building's
    bool nanPoint = false;  // the first corner of its box's first triangle is not a number
};

struct Level {
    QUuid id;
    QString name;
    double elevation = 0.0;
};

struct Features {
    bool openings = false;       // every second wall holds an opening with geometry of its own
    bool mixedTagOrder = false;  // half of those openings are tagged before their wall
    bool sharedDoorMeshes = false;  // all doors share one mesh
    bool outlines = false;       // each level has an outline object drawn with four lines
    QString units = QStringLiteral("meters");  // the host's length unit; "millimeters" scales everything sent
    int copies = 1;              // copies of the building, each under an object of its own, sharing every mesh
    // What broken or unusual host data gives:
    bool nanPoints = false;      // every 50th object, a wall, has a box with a corner that is not a number
    bool splitMeshes = false;    // every 500th object, a slab, has a box of over 100,000 points, stored in parts
    bool unboundMeshes = false;  // each level has a mesh exported that no object is bound to
};

// The shared-mesh model of the export benchmark: `copies` copies of a
// building of kSharedModelObjects objects (kSharedModelTriangles triangles)
// with openings, some tagged before their wall, in millimetres, all doors
// sharing one mesh.
constexpr int kSharedModelObjects = 350;
constexpr int kSharedModelTriangles = 36000;
Features SharedMeshFeatures(int copies);

// The most segments a generated column has: the exporter refuses larger
// cylinders (the export demo checks that the two agree).
constexpr int kMaxColumnSegments = 49998;

struct Building {
    Features features;
    QList<Level> levels;
    QList<Object> objects;
    int subdivisions = 1;  // quads per box face edge
    int segments = 24;     // cylinder segments
    int ObjectCount() const { return objects.size() * features.copies; }
    int TriangleCount() const;
    int TrianglesOf(const Object& object) const;
    int SubdivisionsOf(const Object& object) const { return object.subdivisions > 0 ? object.subdivisions : subdivisions; }
};

// The mesh an object is bound to: its own box (doors may share one), one
// cylinder per column size, its own lines for an outline.
QUuid MeshOf(const Building& building, const Object& object);
// The mesh a box-shaped object (anything but a column) is bound to.
QUuid BoxMesh(const Building& building, const Object& object);

// The mesh of a level that no object is bound to (Features::unboundMeshes).
QUuid UnboundMesh(const Level& level);

// The corners of a box object's triangles, three per triangle, in the
// object's own coordinates (n x n quads per face); with the object's
// nanPoint, the first corner's x is not a number.
QVector<Vector3d> BoxTriangles(const Object& object, int n);
// The same triangles in the same order, one call of `triangle(a, b, c)`
// each, without holding them all (a host streams a large box this way).
void ForEachBoxTriangle(const Object& object, int n,
                        const std::function<void(const Vector3d&, const Vector3d&, const Vector3d&)>& triangle);
// The name of a colour of the palette (its #AARRGGBB text otherwise).
QString ColourName(const QColor& colour);
// The objects holding copy `copy` of the building (only when there are
// several), and an id of copy 0 in copy `copy`.
QUuid CopyHolder(int copy);
QUuid InCopy(const QUuid& id, int copy);
// Metres between the copies.
constexpr double kCopySpacing = 100.0;
// Metres per host unit of the building's units.
double MetresPerUnit(const QString& units);

// `objects` walls, slabs, columns and doors (openings and outlines come on
// top of them).
Building Generate(int objects, int triangles, unsigned seed, const Features& features = Features());
// Moves, recolours, re-tags, deletes, adds and edits the properties of about
// `fraction` of the objects each; returns what it did.
QString Change(Building& building, unsigned seed, double fraction);

// The calls a host makes to describe a model, in host units.
class HostCalls {
public:
    virtual ~HostCalls() = default;
    virtual void CreateObject(const QUuid& id, const QString& name) = 0;
    virtual void AddObjectToParent(const QUuid& id, const QUuid& parent) = 0;
    // Sixteen values, row by row, translation in elements 12 to 14.
    virtual void SetObjectTransform(const QUuid& id, const double matrix[16]) = 0;
    virtual int AddVertex(const QUuid& mesh, double x, double y, double z) = 0;
    virtual void AddTriangle(const QUuid& mesh, int a, int b, int c) = 0;
    virtual void AddLine(const QUuid& mesh, const Vector3d& start, const Vector3d& end) = 0;
    virtual void CreateCylinder(const QUuid& mesh, float length, float radius, int segments) = 0;
    virtual void ExportMesh(const QUuid& mesh) = 0;
    virtual void SetObjectWithMesh(const QUuid& id, const QUuid& mesh) = 0;
    virtual void SetObjectColor(const QUuid& id, const QColor& colour) = 0;
    virtual void SetColorName(const QColor& colour, const QString& name) = 0;
    virtual void AddTagToObject(const QString& name, const QString& value, const QUuid& id) = 0;
    virtual void AddObjectProperty(const QUuid& id, const QString& category, const QString& name,
                                   const QString& value) = 0;
    virtual void AddGridLevel(const QString& name, double elevation) = 0;
    virtual void AddGridLine(const QString& name, const Vector3d& start, const Vector3d& end) = 0;
};

// Describes the building below the model's root object `root` (the model
// stream id), in the building's units: every mesh is sent once, the
// objects after the first that use it are only bound to it.
void Send(const Building& building, HostCalls& host, const QUuid& root);

struct ExportResult {
    QUuid version;
    QString summary;
    QString error;
    qint64 bytesWritten = 0;
    double seconds = 0.0;
    double cpuSeconds = 0.0;  // of the calling thread; steadier than wall time on a busy machine
};
// CPU time of the calling thread so far.
double ThreadCpuSeconds();

}  // namespace BuildingDemo
