/*
 * Times two plain ways of writing a building to SQLite, as lower bounds to hold against a real
 * export. Measure owns the clock, the database file and the single transaction, and hands a
 * prepared insert to a callback that serializes messages and reports their bytes. The mesh floor
 * loops over the building's objects itself and fills one MeshMessage for each distinct mesh. The
 * content floor lets BuildingDemo::Send drive a ContentFloor, which buffers nodes, tags and
 * properties while meshes go into diff lists as they are exported. Commit must follow once all
 * calls are in, because it writes the root, nodes, properties and version row from that buffered
 * state and flushes the lists.
 */
#include "ExportFloors.h"

#include "Cylinder.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "MeshData.h"
#include "MeshPoint.h"
#include "ObjectProperty.h"
#include "RealtimeLookData.h"

#include "MeshData.pb.h"
#include "Look.pb.h"
#include "Record.pb.h"
#include "SceneGraph.pb.h"
#include "SceneGraphDiffList.pb.h"
#include "SceneGraphNode.pb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace ExportFloors {

namespace {

// QSet's insert does not report whether the value was new, so the size before and after tells it:
// true for a first sighting, false for a duplicate.
bool Insert(QSet<QUuid>& set, const QUuid& id)
{
    const int before = set.size();
    set.insert(id);
    return set.size() > before;
}

// A mesh message filled point by point: each vertex and each normal once.
class MeshMessage {
public:
    // Returns the index of a point, not of a float: point i takes the floats 3i to 3i + 2 of the
    // coordinate list. Points that compare equal get the same index.
    int Vertex(const MeshPoint& p) { return Index(vertices, message.mutable_vertex_coord(), p); }
    int Normal(const MeshPoint& n) { return Index(normals, message.mutable_normallist(), n); }
    // One triangle of the stored vertices a, b, c with its face normal, made
    // as the export makes it: from the stored (float) points in float, kept
    // even when the triangle is dropped for two equal corners.
    void Triangle(int a, int b, int c)
    {
        // The pointer goes into the message's own storage, so no vertex may be added while it is
        // in use. Normal below appends to the other list and leaves it valid.
        const float* v = message.vertex_coord().data();
        const float *p0 = v + 3 * a, *p1 = v + 3 * b, *p2 = v + 3 * c;
        const float ux = p1[0] - p0[0], uy = p1[1] - p0[1], uz = p1[2] - p0[2];
        const float vx = p2[0] - p0[0], vy = p2[1] - p0[1], vz = p2[2] - p0[2];
        // Cross product of the two edges from a, so the corner order decides which way the normal
        // points: (0,0,0), (1,0,0), (0,1,0) gives u = (1,0,0), v = (0,1,0) and n = (0,0,1).
        MeshPoint n(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
        n.Normalize();
        const int ni = Normal(n);
        // Comparing indices is enough, since Vertex gives equal points one index. Corners that
        // differ in double but coincide in float are therefore caught here too.
        if (a == b || b == c || a == c)
            return;
        for (int k : {a, b, c})
            message.add_trianglelist(k);
        // The face normal is repeated for each corner, which fills the triangle's six integers:
        // three vertex indices, then three normal indices.
        for (int k = 0; k < 3; ++k)
            message.add_trianglelist(ni);
    }
    void AddCylinder(Cylinder& c)
    {
        // The cylinder's own indices are looked up as points and replaced by indices into the
        // merged lists, so points the cylinder holds twice are stored once.
        for (const MeshTriangle& t : c.GetTriangles()) {
            for (int k = 0; k < 3; ++k)
                message.add_trianglelist(Vertex(c.GetVertices()[t.vertex[k]]));
            for (int k = 0; k < 3; ++k)
                message.add_trianglelist(Normal(c.GetNormals()[t.normal[k]]));
        }
    }
    // The cylinder's points and triangles as it made them, none merged (as
    // the export stores a cylinder).
    void CopyCylinder(Cylinder& c)
    {
        // The points bypass the hash maps, and the triangles below keep the cylinder's own
        // indices. Both hold only in an empty message: earlier points would shift the indices, and
        // a later Vertex or Normal call would count from the map's size instead of the list's.
        for (const MeshPoint& p : c.GetVertices())
            AddPoint(message.mutable_vertex_coord(), p);
        for (const MeshPoint& n : c.GetNormals())
            AddPoint(message.mutable_normallist(), n);
        for (const MeshTriangle& t : c.GetTriangles()) {
            message.mutable_trianglelist()->Add(t.vertex, t.vertex + 3);
            message.mutable_trianglelist()->Add(t.normal, t.normal + 3);
        }
    }
    // Open to the callers, which set the remaining fields and then serialize it or swap it into a
    // diff.
    q4pb::MeshData message;

private:
    // The index of the point in `list`, appended when new.
    static int Index(QHash<MeshPoint, int>& known, google::protobuf::RepeatedField<float>* list, const MeshPoint& p)
    {
        auto it = known.constFind(p);
        if (it != known.constEnd())
            return it.value();
        AddPoint(list, p);
        // The size is taken before the insertion, so it is the index of the point just appended:
        // with four points known, the fifth gets 4. Map and list have to grow together for this to
        // hold.
        return *known.insert(p, known.size());
    }
    static void AddPoint(google::protobuf::RepeatedField<float>* list, const MeshPoint& p)
    {
        list->Add(p.x);
        list->Add(p.y);
        list->Add(p.z);
    }
    // One entry for each point in the matching message list, mapping it to its index there.
    QHash<MeshPoint, int> vertices, normals;
};

// One floor's run: a fresh SQLite file with one table, filled by `store`
// through the prepared `insert` in one transaction. The times cover the
// whole run, the database's opening and closing included; `store` answers
// the serialized bytes it stored.
Floor Measure(const QString& path, const char* createTable, const char* insert,
              const std::function<qint64(QSqlQuery&)>& store)
{
    QElapsedTimer timer;
    timer.start();
    // Counts this thread's processor time only, so work that a callback moved to another thread
    // would show in the wall time but not here.
    const double cpuStart = BuildingDemo::ThreadCpuSeconds();
    Floor floor;
    // The connection name is fixed, so one run has to finish before the next begins.
    const QString connection = QStringLiteral("export-floor");
    {
        // The inner scope destroys the query and the database handle before removeDatabase, which
        // Qt requires: removing a connection that is still referenced warns and leaves those
        // handles unusable.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        query.exec(createTable);
        db.transaction();
        query.prepare(insert);
        floor.bytes = store(query);
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    floor.seconds = timer.nsecsElapsed() / 1e9;
    floor.cpuSeconds = BuildingDemo::ThreadCpuSeconds() - cpuStart;
    return floor;
}

}  // namespace

// Walks the objects in order and stores a row for the first object that uses each mesh, under that
// object's id. Repeats are skipped before any geometry is made, so sharing saves the building, the
// hashing and the storing alike.
Floor MeasureMeshFloor(const BuildingDemo::Building& building, const QString& folder)
{
    return Measure(folder + "/floor.sqlite", "CREATE TABLE Meshes (id CHAR(38) PRIMARY KEY, protobuf_bytes BLOB)",
                   "INSERT INTO Meshes (id, protobuf_bytes) VALUES (:id, :bytes)", [&](QSqlQuery& query) {
        qint64 bytes = 0;
        // Columns carry no mesh id here; their two sizes, narrowed to float as the Cylinder
        // receives them, identify the mesh. Columns whose sizes differ only beyond float precision
        // thus share one.
        QSet<QPair<float, float>> cylinders;
        QSet<QUuid> boxes;
        // The test relies on short-circuiting: a box is entered in the set only if it is no column
        // and has a mesh id. A box with a null id counts as unshared and is always made.
        for (const BuildingDemo::Object& o : building.objects) {
            // A mesh several objects share is made once.
            if (o.kind != BuildingDemo::Column && !BuildingDemo::BoxMesh(building, o).isNull() &&
                !Insert(boxes, BuildingDemo::BoxMesh(building, o)))
                continue;
            MeshMessage mesh;
            if (o.kind == BuildingDemo::Column) {
                if (cylinders.contains({float(o.size[1]), float(o.size[0])}))
                    continue;
                cylinders.insert({float(o.size[1]), float(o.size[0])});
                Cylinder c(float(o.size[1]), float(o.size[0]), building.segments);
                mesh.AddCylinder(c);
            } else {
                // The corners come as a flat list, three to a triangle. `at` collects their
                // indices and is complete at every third corner: corners 3, 4 and 5 fill at[0] to
                // at[2], and i = 5 emits the second triangle.
                const QVector<Vector3d> corners = BuildingDemo::BoxTriangles(o, building.subdivisions);
                int at[3];
                for (int i = 0; i < corners.size(); ++i) {
                    at[i % 3] = mesh.Vertex(MeshPoint(float(corners[i].x), float(corners[i].y), float(corners[i].z)));
                    if (i % 3 == 2)
                        mesh.Triangle(at[0], at[1], at[2]);
                }
            }
            mesh.message.set_ints_per_triangle(6);
            const std::string serialized = mesh.message.SerializePartialAsString();
            bytes += qint64(serialized.size());
            // QUuid's text form with braces is 38 characters long, which is the width of the id
            // column.
            query.bindValue(":id", o.id.toString());
            query.bindValue(":bytes", QByteArray::fromStdString(serialized));
            query.exec();
        }
        return bytes;
    });
}

namespace {

// The diff lists of one subtype, each stored as a row once it holds as many
// diffs or bytes as the export puts into one.
class DiffLists {
public:
    // Keeps a reference to the query, which must outlive this object and be prepared with the
    // placeholders :subtype, :sequence and :bytes. Several lists may share one query, as each row
    // binds all three anew.
    DiffLists(QSqlQuery& insert, int subType, int maxDiffs, const QUuid& stream, const QUuid& version)
        : insert(insert), subType(subType), maxDiffs(maxDiffs), stream(stream), version(version)
    {
    }
    void Add(q4pb::SceneGraphDiff& diff)
    {
        // The size has to be taken before the swap below empties the diff.
        const int size = int(diff.ByteSizeLong());
        // A full list is stored before the new diff goes in, so the last, partly filled one waits
        // for a closing Store. With a limit of 100, 250 small diffs give rows of 100, 100 and 50.
        // A single diff above the byte limit still goes through, alone in its row, because Store
        // does nothing on an empty list.
        if (list.diff_list_size() >= maxDiffs || diffBytes + size > kByteLimit)
            Store();
        // Swapping avoids a deep copy and leaves the caller's diff empty, ready to be filled
        // again.
        list.add_diff_list()->Swap(&diff);
        diffBytes += size;
    }
    void Store()
    {
        if (list.diff_list_size() == 0)
            return;
        GuidHelper::ToProto(stream, list.mutable_scene_id());
        GuidHelper::ToProto(QUuid(), list.mutable_apply_to_version());
        GuidHelper::ToProto(version, list.mutable_resulting_version());
        list.set_sequence_num(sequence);
        const std::string row = list.SerializePartialAsString();
        bytes += qint64(row.size());
        insert.bindValue(":subtype", subType);
        insert.bindValue(":sequence", sequence);
        insert.bindValue(":bytes", QByteArray::fromStdString(row));
        insert.exec();
        // Raised after the row is written, so numbering starts at 0 and the value afterwards
        // equals the number of rows stored, which Commit records in the version row.
        ++sequence;
        list.Clear();
        diffBytes = 0;
    }
    int sequence = 0;
    qint64 bytes = 0;

private:
    static constexpr int kByteLimit = 15500000;
    QSqlQuery& insert;
    int subType;
    int maxDiffs;
    QUuid stream;
    QUuid version;
    q4pb::SceneGraphDiffList list;
    int diffBytes = 0;
};

// Receives the host's calls and writes the version they describe.
class ContentFloor : public BuildingDemo::HostCalls {
public:
    // The three lists differ in subtype and in diffs per row: nodes are 0 with 500, meshes 1 with
    // 100, properties 2 with 1000. Lengths from the host are multiplied by metresPerUnit on
    // arrival, so everything buffered is in metres already.
    ContentFloor(QSqlQuery& insert, const QUuid& stream, const QUuid& version, double metresPerUnit)
        : stream(stream), version(version), unit(metresPerUnit), meshes(insert, 1, 100, stream, version),
          nodeLists(insert, 0, 500, stream, version), propertyLists(insert, 2, 1000, stream, version)
    {
        // The root is an ordinary entry under the stream's id, so top-level objects attach to it
        // through AddObjectToParent like any other child.
        nodes[stream].name = QStringLiteral("Demo Tower");
        tags[QStringLiteral("Model")][QStringLiteral("Demo Tower")].append(stream);
    }

    void CreateObject(const QUuid& id, const QString& name) override
    {
        Node& node = nodes[id];
        node.name = name;
    }
    // Looking up an unknown parent creates its entry, so a child may be attached before
    // CreateObject names the parent.
    void AddObjectToParent(const QUuid& id, const QUuid& parent) override { nodes[parent].children.append(id); }
    void SetObjectTransform(const QUuid& id, const double matrix[16]) override
    {
        // Elements 12 to 14, the last row of the row-major matrix, hold the translation and are
        // lengths, so they alone are scaled. Rotation and scale factors have no unit.
        Node& node = nodes[id];
        node.placed = true;
        for (int i = 0; i < 16; ++i)
            node.transform[i] = i >= 12 && i < 15 ? matrix[i] * unit : matrix[i];
    }
    int AddVertex(const QUuid& mesh, double x, double y, double z) override
    {
        // The index returned counts the points as sent, before any merging. AddTriangle takes
        // these indices, and ExportMesh translates them to stored ones.
        Pending& p = pending[mesh];
        p.points.append(Vector3d(x * unit, y * unit, z * unit));
        return p.points.size() - 1;
    }
    void AddTriangle(const QUuid& mesh, int a, int b, int c) override
    {
        Pending& p = pending[mesh];
        p.triangles.append({a, b, c});
    }
    void AddLine(const QUuid& mesh, const Vector3d& start, const Vector3d& end) override
    {
        Pending& p = pending[mesh];
        p.points.append(Vector3d(start.x * unit, start.y * unit, start.z * unit));
        p.points.append(Vector3d(end.x * unit, end.y * unit, end.z * unit));
    }
    void CreateCylinder(const QUuid& mesh, float length, float radius, int segments) override
    {
        // A segment count above 0 is what marks the pending mesh as a cylinder; ExportMesh then
        // ignores any points or triangles gathered under the same id.
        Pending& p = pending[mesh];
        p.cylinder = {float(length * unit), float(radius * unit)};
        p.segments = segments;
    }
    void ExportMesh(const QUuid& id) override
    {
        // Taking the entry out frees its points once the mesh is written. It also means a mesh can
        // be exported once: a second call with the same id would find nothing and store a mesh
        // without points.
        const Pending p = pending.take(id);
        MeshMessage mesh;
        if (p.segments > 0) {
            Cylinder c(p.cylinder.first, p.cylinder.second, p.segments);
            mesh.CopyCylinder(c);
        } else {
            // Every point is stored as it comes, relative to the first one
            // when that lies far from the origin.
            Vector3d origin;
            if (!p.points.isEmpty() && (std::fabs(p.points[0].x) > MeshData::kOriginThreshold ||
                                        std::fabs(p.points[0].y) > MeshData::kOriginThreshold ||
                                        std::fabs(p.points[0].z) > MeshData::kOriginThreshold))
                origin = p.points[0];
            // index[i] is the stored place of the i-th point sent. The two differ once Vertex has
            // merged equal points: if points 0 and 3 coincide, index[3] is 0.
            std::vector<int> index;
            index.reserve(size_t(p.points.size()));
            // The origin is subtracted in double, before narrowing. Near 1,000,000 neighbouring
            // floats lie 0.0625 apart, so narrowing first would already have lost the detail.
            for (const Vector3d& point : p.points)
                index.push_back(mesh.Vertex(MeshPoint(float(point.x - origin.x), float(point.y - origin.y),
                                                      float(point.z - origin.z))));
            for (const std::array<int, 3>& t : p.triangles)
                mesh.Triangle(index[size_t(t[0])], index[size_t(t[1])], index[size_t(t[2])]);
        }
        GuidHelper::ToProto(id, mesh.message.mutable_guid());
        mesh.message.set_name(p.segments > 0 ? "Cylinder" : std::string());
        mesh.message.set_isreadonly(false);
        mesh.message.set_ints_per_triangle(6);
        mesh.message.set_is_point_cloud(false);
        q4pb::SceneGraphDiff diff;
        diff.set_diff_type(q4pb::SceneGraphDiff::ADD_MESH_DATA);
        diff.mutable_mesh_data()->Swap(&mesh.message);
        meshes.Add(diff);
    }
    void SetObjectWithMesh(const QUuid& id, const QUuid& mesh) override { nodes[id].mesh = mesh; }
    void SetObjectColor(const QUuid& id, const QColor& colour) override { nodes[id].colour = colour; }
    void SetColorName(const QColor& colour, const QString& name) override
    {
        // The key is the #aarrggbb text, so colours that differ only in alpha can have different
        // names. Commit looks names up in the same format.
        colourNames.insert(colour.name(QColor::HexArgb), name);
    }
    void AddTagToObject(const QString& name, const QString& value, const QUuid& id) override
    {
        tags[name][value].append(id);
    }
    void AddObjectProperty(const QUuid& id, const QString& category, const QString& name,
                           const QString& value) override
    {
        // A property is kept twice: as a record of its object, and as a tag that lists the object
        // under the property's name and value. The tag leaves out the category, so equal names
        // from different categories share one tag set.
        properties[id].append({category, name, value});
        tags[name][value].append(id);
    }
    void AddGridLevel(const QString& name, double elevation) override
    {
        gridLevels.append({name, elevation * unit});
    }
    void AddGridLine(const QString& name, const Vector3d& start, const Vector3d& end) override
    {
        // The first line of a name creates its mesh and appends to gridLines and gridMeshes
        // together, which keeps the two parallel for Commit. Further lines of that name only add
        // points to the same mesh.
        QUuid& mesh = gridLineMeshes[name];
        if (mesh.isNull()) {
            mesh = QUuid::createUuid();
            gridLines.append(name);
            gridMeshes.append(mesh);
        }
        AddLine(mesh, start, end);
    }

    // The rest of the version: grid objects, the root with its tag sets,
    // every node, every property, the version row.
    qint64 Commit(QSqlQuery& insert);

private:
    struct Node {
        QString name;
        bool placed = false;
        double transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major
        QUuid mesh;
        QColor colour;
        int physicalType = q4pb::SceneGraphNode::UNKNOWN;
        QVector<QUuid> children;
    };
    // Geometry received for a mesh that is not yet exported: either points with triangles, or a
    // cylinder as length and radius.
    struct Pending {
        QVector<Vector3d> points;
        QVector<std::array<int, 3>> triangles;
        QPair<float, float> cylinder;
        int segments = 0;
    };
    struct Property {
        QString group, name, value;
    };
    void NodeMessage(const QUuid& id, const Node& node, q4pb::SceneGraphNode* out) const;
    void PropertyRecord(const QUuid& object, const Property& property, q4pb::Record* out);

    QUuid stream, version;
    double unit;
    DiffLists meshes, nodeLists, propertyLists;
    QHash<QUuid, Node> nodes;
    QHash<QUuid, Pending> pending;
    // Tag name, then value, then the objects carrying it. QMap keeps names and values sorted, so
    // the tag sets are written in a fixed order.
    QMap<QString, QMap<QString, QVector<QUuid>>> tags;
    QHash<QUuid, QVector<Property>> properties;
    QHash<QString, QString> colourNames;
    QVector<QPair<QString, double>> gridLevels;
    QStringList gridLines;
    QVector<QUuid> gridMeshes;
    QHash<QString, QUuid> gridLineMeshes;
    // One random id for each pair of category and property name, made on first use and shared by
    // all objects.
    QHash<QPair<QString, QString>, QUuid> propertyIds;
    q4pb::DateTime now;
};

void ContentFloor::NodeMessage(const QUuid& id, const Node& node, q4pb::SceneGraphNode* out) const
{
    out->set_version(1);
    out->set_node_type(id == stream ? q4pb::SceneGraphNode::ROOT_NODE : q4pb::SceneGraphNode::MESH_NODE);
    GuidHelper::ToProto(id, out->mutable_guid());
    out->set_name(node.name.toStdString());
    out->set_element_id(-1);
    out->set_revit_unique_id(std::string());
    if (id != stream)
        out->set_physical_type(static_cast<q4pb::SceneGraphNode::PhysicalType>(node.physicalType));
    // As for the export, a node placed by the identity has no transform.
    static const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The comparison is exact, so a matrix that is off by a rounding error still gets its
    // transform written.
    if (node.placed && !std::equal(node.transform, node.transform + 16, identity)) {
        q4pb::Matrix* m = out->mutable_transform();
        const double* t = node.transform;
        m->set_m11(t[0]), m->set_m12(t[1]), m->set_m13(t[2]), m->set_m14(t[3]);
        m->set_m21(t[4]), m->set_m22(t[5]), m->set_m23(t[6]), m->set_m24(t[7]);
        m->set_m31(t[8]), m->set_m32(t[9]), m->set_m33(t[10]), m->set_m34(t[11]);
        // The fourth row takes t[12] to t[15], so the translation ends up in m41, m42 and m43.
        m->set_m41(t[12]), m->set_m42(t[13]), m->set_m43(t[14]), m->set_m44(t[15]);
    }
    if (id != stream)
        GuidHelper::ToProto(node.mesh, out->mutable_mesh_data_guid());
}

void ContentFloor::PropertyRecord(const QUuid& object, const Property& property, q4pb::Record* out)
{
    // Combining the pair's id with the object's gives a record id that needs no table of its own,
    // while the same property on two objects still gets two ids.
    QUuid& base = propertyIds[qMakePair(property.group, property.name)];
    if (base.isNull())
        base = QUuid::createUuid();
    // Readers find a record's fields by position, so the order of the add_field calls matters, and
    // the two left empty below keep the later ones in place.
    GuidHelper::ToProto(BasicObjectProperty::kTableId, out->mutable_type_id());
    GuidHelper::ToProto(GuidHelper::Xor(base, object), out->add_field()->mutable_value_guid());
    GuidHelper::ToProto(object, out->add_field()->mutable_value_guid());
    out->add_field()->set_value_string(property.group.toStdString());
    out->add_field()->set_value_string(property.name.toStdString());
    out->add_field();  // created by
    out->add_field();  // created by id
    *out->add_field()->mutable_value_timestamp() = now;
    out->add_field()->set_value_string(property.value.toStdString());
}

qint64 ContentFloor::Commit(QSqlQuery& insert)
{
    // Has to come first: the property records and the version row below all copy this one
    // timestamp.
    DateTimeHelper::Convert(QDateTime::currentDateTimeUtc(), now);
    // Grids: one object per level, each holding one object per grid line.
    if (!gridLines.isEmpty() && !gridLevels.isEmpty()) {
        // Lines are repeated on each level but share their meshes: 3 levels and 8 lines make 1 + 3
        // + 24 = 28 nodes and 8 meshes. Without any level or any line nothing is made, and the
        // line meshes stay unexported.
        const QUuid grids = QUuid::createUuid();
        nodes[grids].name = QStringLiteral("Grids");
        nodes[stream].children.append(grids);
        for (const QPair<QString, double>& level : gridLevels) {
            const QUuid levelId = QUuid::createUuid();
            Node& levelNode = nodes[levelId];
            levelNode.name = level.first;
            levelNode.placed = true;
            // The elevation, already in metres, is the z translation. The lines below the level
            // keep no transform of their own. At elevation 0 the matrix is the identity, so
            // NodeMessage leaves it out.
            levelNode.transform[14] = level.second;
            nodes[grids].children.append(levelId);
            for (int i = 0; i < gridLines.size(); ++i) {
                const QUuid lineId = QUuid::createUuid();
                nodes[lineId].name = gridLines[i];
                nodes[lineId].mesh = gridMeshes[i];
                nodes[lineId].physicalType = q4pb::SceneGraphNode::GridLine;
                // The level is looked up again instead of through levelNode, since inserting the
                // line nodes into the hash may invalidate references into it.
                nodes[levelId].children.append(lineId);
            }
        }
        for (const QUuid& mesh : gridMeshes)
            ExportMesh(mesh);
    }
    // Colours as tags of the default style, each value with its drawing
    // attributes in the root's default look.
    const QString styleTag = QStringLiteral("Default Style ") + stream.toString();
    // Groups the nodes by colour text, alpha included. Nodes without a valid colour get no style
    // tag.
    QMap<QString, QVector<QUuid>> byColour;
    for (auto it = nodes.constBegin(); it != nodes.constEnd(); ++it)
        if (it->colour.isValid())
            byColour[it->colour.name(QColor::HexArgb)].append(it.key());
    RealtimeLookData look;
    look.category = QStringLiteral("Default Model");
    look.name = nodes[stream].name;
    look.readOnly = true;
    look.guid = QUuid::createUuid();
    QSet<QString> usedNames;
    for (auto it = byColour.constBegin(); it != byColour.constEnd(); ++it) {
        // Every colour needs a tag name of its own, or two would share drawing attributes. If
        // #ff800000 and #ffff0000 are both named Paint, the first in map order keeps Paint and the
        // second becomes "Paint - #ffff0000". A colour without a name uses its hex text.
        QString name = colourNames.value(it.key());
        if (name.isEmpty())
            name = it.key();
        else if (usedNames.contains(name))
            name += QStringLiteral(" - ") + it.key();
        else
            usedNames.insert(name);
        // The style tags join the host's tags, so this loop must run before the tag sets are
        // written into the root.
        tags[styleTag][name] += it.value();
        DrawingAttributesPtr attributes(new DrawingAttributesData());
        attributes->SetGuid(QUuid::createUuid());
        attributes->category = styleTag;
        attributes->name = name;
        attributes->readOnly = true;
        attributes->drawPolygons = true;
        // The key parses back to the same colour with its alpha, so blending is switched on for
        // #80ff0000 but not for #ffff0000.
        const QColor colour(it.key());
        attributes->GetMaterial().SetDiffuseColor(colour);
        attributes->GetMaterial().SetLineColor(colour);
        attributes->GetMaterial().alphaBlendingEnabled = colour.alpha() < 255;
        look.SetTagDrawingAttributes(InternedTag(styleTag, name), attributes, false, nullptr);
    }

    q4pb::SceneGraphDiff diff;
    diff.set_diff_type(q4pb::SceneGraphDiff::NEW_SCENE);
    GuidHelper::ToProto(stream, diff.mutable_affected_guid());
    q4pb::SceneGraphNode* root = diff.mutable_scene()->mutable_root_node();
    NodeMessage(stream, nodes[stream], root);
    q4pb::SceneGraphRootData* data = root->mutable_scene_graph_root_data();
    for (auto name = tags.constBegin(); name != tags.constEnd(); ++name) {
        q4pb::CategoryTagSet* set = data->add_category_tag_sets();
        set->set_tag_category_name(name.key().toStdString());
        for (auto value = name->constBegin(); value != name->constEnd(); ++value) {
            q4pb::TaggedGuidList* list = set->add_tagged_guid_list();
            list->set_tag(value.key().toStdString());
            for (const QUuid& id : value.value())
                GuidHelper::ToProto(id, list->add_guid_list());
        }
    }
    GuidHelper::ToProto(version, data->mutable_version());
    data->mutable_up_axis()->set_x(0.0);
    data->mutable_up_axis()->set_y(0.0);
    data->mutable_up_axis()->set_z(1.0);
    data->set_app_name("TESTER");
    data->set_app_version(std::string());
    data->set_app_file_path(std::string());
    data->set_plugin_version("1.0.0");
    data->set_is_pm_root(true);
    data->set_is_pm_proxy(false);
    GuidHelper::ToProto(stream, data->mutable_pm_root_id());
    GuidHelper::ToProto(version, data->mutable_pm_version_id());
    data->mutable_export_settings()->set_model_stream_name(nodes[stream].name.toStdString());
    data->mutable_export_settings()->set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
    if (!byColour.isEmpty())
        look.ToProto(data->mutable_default_look());
    // The tag sets are stored again after the root, one diff for each name.
    std::vector<q4pb::SceneGraphDiff> tagDiffs(size_t(data->category_tag_sets_size()));
    // The sets are copied while the root still holds them: adding the root's diff to the list
    // swaps its content away.
    for (size_t i = 0; i < tagDiffs.size(); ++i) {
        tagDiffs[i].set_diff_type(q4pb::SceneGraphDiff::ADD_TAGS);
        *tagDiffs[i].mutable_cat_tag_set() = data->category_tag_sets(int(i));
    }
    nodeLists.Add(diff);
    for (q4pb::SceneGraphDiff& tagDiff : tagDiffs)
        nodeLists.Add(tagDiff);

    // Every node below the root in pre-order, then its properties.
    std::vector<QPair<QUuid, QUuid>> stack;  // (node, parent)
    const QVector<QUuid>& top = nodes[stream].children;
    // Pushed in reverse so that the first child is popped first. With children A and B, and A1
    // below A, the nodes come out as A, A1, B, so a parent's diff always precedes those of its
    // children. The children must form a tree, as visited nodes are not remembered.
    for (int i = top.size() - 1; i >= 0; --i)
        stack.push_back({top[i], stream});
    while (!stack.empty()) {
        const QPair<QUuid, QUuid> at = stack.back();
        stack.pop_back();
        const Node& node = nodes[at.first];
        diff.Clear();
        diff.set_diff_type(q4pb::SceneGraphDiff::ADD_NODE);
        GuidHelper::ToProto(at.second, diff.mutable_affected_guid());
        NodeMessage(at.first, node, diff.mutable_node());
        nodeLists.Add(diff);
        // An object without properties yields an empty list here, and value, unlike operator[],
        // adds no entry for it.
        for (const Property& property : properties.value(at.first)) {
            diff.Clear();
            diff.set_diff_type(q4pb::SceneGraphDiff::ADD_OBJECT_PROPERTY);
            GuidHelper::ToProto(at.first, diff.mutable_affected_guid());
            PropertyRecord(at.first, property, diff.mutable_record());
            propertyLists.Add(diff);
        }
        for (int i = node.children.size() - 1; i >= 0; --i)
            stack.push_back({node.children[i], at.first});
    }
    // Writes out the partly filled lists. This has to precede the version row, whose list counts
    // and the byte total are read from the lists afterwards.
    meshes.Store();
    nodeLists.Store();
    propertyLists.Store();

    q4pb::SceneGraphInfo info;
    GuidHelper::ToProto(stream, info.mutable_id());
    GuidHelper::ToProto(version, info.mutable_version());
    GuidHelper::ToProto(QUuid(), info.mutable_previous_version());
    info.set_fingerprint(0);
    info.set_name("Demo Tower");
    *info.mutable_timestamp() = now;
    info.set_revision_note("Demo export");
    // Ids of the same size as the user's and the source's.
    GuidHelper::ToProto(QUuid::createUuid(), info.mutable_created_by());
    GuidHelper::ToProto(QUuid::createUuid(), info.mutable_source_fingerprint_id());
    info.set_guid_generation_mode(2);
    info.set_is_proxy(false);
    info.set_num_node_diff_lists(nodeLists.sequence);
    info.set_num_mesh_data_diff_lists(meshes.sequence);
    info.set_num_object_property_diff_lists(propertyLists.sequence);
    info.set_num_baked_node_diff_lists(0);
    info.set_num_baked_mesh_data_diff_lists(0);
    info.set_num_baked_object_property_diff_lists(0);
    const std::string row = info.SerializePartialAsString();
    // Subtype -1 keeps the version row clear of the lists' subtypes 0 to 2 in the table's primary
    // key.
    insert.bindValue(":subtype", -1);
    insert.bindValue(":sequence", 0);
    insert.bindValue(":bytes", QByteArray::fromStdString(row));
    insert.exec();
    return meshes.bytes + nodeLists.bytes + propertyLists.bytes + qint64(row.size());
}

}  // namespace

// Runs the host's calls and the final Commit inside the measured transaction, under a new version
// id. Mesh rows may already be inserted while Send is running, as lists fill up; node and property
// rows follow in Commit.
Floor MeasureContentFloor(const BuildingDemo::Building& building, const QString& folder, const QUuid& streamId)
{
    return Measure(folder + "/content-floor.sqlite",
                   "CREATE TABLE Lists (subtype INTEGER, sequence INTEGER, protobuf_bytes BLOB, "
                   "PRIMARY KEY (subtype, sequence))",
                   "INSERT INTO Lists (subtype, sequence, protobuf_bytes) VALUES (:subtype, :sequence, :bytes)",
                   [&](QSqlQuery& query) {
                       ContentFloor content(query, streamId, QUuid::createUuid(),
                                            BuildingDemo::MetresPerUnit(building.features.units));
                       BuildingDemo::Send(building, content, streamId);
                       return content.Commit(query);
                   });
}

}  // namespace ExportFloors
