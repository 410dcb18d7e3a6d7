#pragma once

// A generated building as a host would describe it (levels with grid
// lines, walls, slabs, columns and doors with names, tags, colours and
// properties), its export through the export transaction, a realistic
// change set, and the check of a stored version against the model sent.
// Optional features give it what real models have: walls with geometry that
// hold openings of their own, tags set on a child before its parent, host
// units other than metres, meshes shared by many objects, and copies of the
// whole building. Shared by the main job and the export benchmark.

#include "CatalogNoticeSender.h"
#include "ModelExporterUI.h"
#include "User.h"
#include "Vector3d.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

#include <memory>

namespace BuildingDemo {

enum Kind { Wall = 0, Slab = 1, Column = 2, Door = 3, Opening = 4 };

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
    QString units = QStringLiteral("meters");  // the host's length unit; "millimeters" scales everything sent
    int copies = 1;              // copies of the building, each under an object of its own, sharing every mesh
};

struct Building {
    Features features;
    QList<Level> levels;
    QList<Object> objects;
    int subdivisions = 1;  // quads per box face edge
    int segments = 24;     // cylinder segments
    int ObjectCount() const { return objects.size() * features.copies; }
    int TriangleCount() const;
    int TrianglesOf(const Object& object) const;
};

// The items each export stored, as the desktop application would receive
// them.
struct NoticeRecorder : CatalogNoticeSender {
    bool SendCatalogNotice(const QList<PersistenceManagerItemInfo>& items, const QUuid&, User, bool isLast) override
    {
        if (!isLast)
            last = items;
        return true;
    }
    QList<PersistenceManagerItemInfo> last;
};

// Progress of the exports: counted, never stopped.
struct Progress : ExportProgressReporter {
    void updateProgressLabel(const QString&, const QString&) override {}
    void updateProgress(const QString&, int, int) override {}
    void advance(const QString&) override { ++steps; }
    bool isStopped() override { return false; }
    long long steps = 0;
};

// A fresh cache in `folder` with a user of a firm and a project, and the
// export session on it.
struct Cache {
    explicit Cache(const QString& folder);
    // The export session on the cache an earlier Cache made in `folder`,
    // for the user, project and model stream it was made with.
    Cache(const QString& folder, const User& user, const QUuid& projectId, const QUuid& modelStreamId);
    ~Cache();
    QString cacheFolder;
    User user;
    QUuid projectId;
    QUuid modelStreamId;
    NoticeRecorder* notices = nullptr;
    Progress progress;
    std::unique_ptr<ModelExporterUI> session;

private:
    void openSession();
};

// The mesh a box-shaped object (anything but a column) is bound to.
QUuid BoxMesh(const Building& building, const Object& object);

// The corners of a box object's triangles, three per triangle, in the
// object's own coordinates (n x n quads per face).
QVector<Vector3d> BoxTriangles(const Object& object, int n);

// `objects` walls, slabs, columns and doors (openings come on top of them).
Building Generate(int objects, int triangles, unsigned seed, const Features& features = Features());
// Moves, recolours, re-tags, deletes, adds and edits the properties of about
// `fraction` of the objects each; returns what it did.
QString Change(Building& building, unsigned seed, double fraction);

struct ExportResult {
    QUuid version;
    QString summary;
    QString error;
    qint64 bytesWritten = 0;
    double seconds = 0.0;
    double cpuSeconds = 0.0;  // of the calling thread; steadier than wall time on a busy machine
};
ExportResult Export(Cache& cache, const Building& building, const QUuid& previous);
// CPU time of the calling thread so far.
double ThreadCpuSeconds();

// Every difference between the stored version and the building.
QStringList Verify(Cache& cache, const Building& building, const QUuid& version);

}  // namespace BuildingDemo
