/*
 * Keeps a polyline and its directions in two vectors of equal length and derives a line mesh from
 * them. The mesh is made lazily: GetLocalBoundingBox builds it when there is none, and from then
 * on SetCurve and FromProto rebuild it so that it keeps up with the points. Writing and comparing
 * use the vectors, not the mesh.
 */
#include "CurveNode.h"

#include "Basis/ConsoleOutput.h"
#include "DrawableFactory.h"
#include "SceneGraphNode.pb.h"

#include <cmath>

CurveNode::CurveNode()
{
    // The factory must be installed before a node is made, since Instance() stops the process
    // otherwise. It is handed a node whose curve is still empty.
    drawable = DrawableFactory::Instance()->CreateCurveNodeDrawable(this);
}

CurveNode::~CurveNode()
{
    delete drawable;
}

void CurveNode::SetCurve(const QVector<MeshPoint>& newPoints, const QVector<MeshPoint>& newDirections)
{
    points = newPoints;
    directions = newDirections;
    // Surplus directions are cut and missing ones filled in, because ToProto indexes both vectors
    // with the same i.
    directions.resize(points.size());
    if (curveMesh)
        BuildCurveMesh();
}

void CurveNode::BuildCurveMesh()
{
    MeshDataPtr mesh(new MeshData(QString()));
    const double c = std::cos(1.570795), s = std::sin(1.570795);
    // The angle is close to a quarter turn, so (1, 0, 0) becomes about (0, 1, 0); z is kept.
    auto turned = [&](const MeshPoint& d) {
        return MeshPoint(float(d.x * c - d.y * s), float(d.x * s + d.y * c), d.z);
    };
    QList<Vector3d> ends;
    QVector<MeshPoint> normals;
    // Each segment gets its own two vertices and two normals, in step, so inner points appear
    // twice: 4 points give 3 segments, 6 vertices and 6 normals. Fewer than two points give none.
    for (int i = 1; i < points.size(); ++i) {
        const MeshPoint& a = points[i - 1];
        const MeshPoint& b = points[i];
        ends.append(Vector3d(a.x, a.y, a.z));
        ends.append(Vector3d(b.x, b.y, b.z));
        normals.append(turned(directions.value(i - 1)));
        normals.append(turned(directions.value(i)));
    }
    mesh->SetNormals(normals.constData(), normals.size());
    mesh->AppendVertices(ends, 1.0);
    curveMesh = mesh;
}

bool CurveNode::GetLocalBoundingBox(BoundingBox& out)
{
    if (!curveMesh)
        BuildCurveMesh();
    const BoundingBox& box = curveMesh->GetBoundingBox();
    // A false return leaves out as the caller passed it.
    if (box.IsEmpty())
        return false;
    out = box;
    return true;
}

void CurveNode::ToProto(q4pb::SceneGraphNode* message, bool recursive) const
{
    CommonToProto(message);
    message->set_node_type(q4pb::SceneGraphNode::CURVE_NODE);
    q4pb::CurveData* curve = message->mutable_curve_data();
    for (int i = 0; i < points.size(); ++i) {
        q4pb::Vector3* p = curve->add_point();
        p->set_x(points[i].x);
        p->set_y(points[i].y);
        p->set_z(points[i].z);
        q4pb::Vector3* d = curve->add_direction();
        d->set_x(directions[i].x);
        d->set_y(directions[i].y);
        d->set_z(directions[i].z);
    }
    if (recursive)
        WriteChildren(message);
}

void CurveNode::FromProto(const q4pb::SceneGraphNode& message, bool recursive)
{
    CommonFromProto(message);
    const q4pb::CurveData& curve = message.curve_data();
    points.clear();
    directions.clear();
    const int n = curve.point_size();
    // Both vectors are already empty here, so refusing also empties a mesh built earlier, while
    // the children are still read. Surplus directions are ignored, as n counts the points.
    if (curve.direction_size() < n) {
        ConsoleOutput::PrintLine("ERROR: CurveNode::FromProto() refused the curve of " +
                                 GetGuid().toString().toStdString() + ": " + std::to_string(n) +
                                 " points but " + std::to_string(curve.direction_size()) + " directions");
    } else {
        points.resize(n);
        directions.resize(n);
        for (int j = 0; j < n; ++j) {
            const q4pb::Vector3& p = curve.point(j);
            const q4pb::Vector3& d = curve.direction(j);
            points[j] = MeshPoint(float(p.x()), float(p.y()), float(p.z()));
            directions[j] = MeshPoint(float(d.x()), float(d.y()), float(d.z()));
        }
    }
    if (curveMesh)
        BuildCurveMesh();
    if (recursive)
        ReadChildren(message);
}

bool CurveNode::IsEqual(const SceneGraphNode* other, QString& text) const
{
    if (!AbstractSceneGraphNode::IsEqual(other, text))
        return false;
    // The cast is unchecked: other must be a CurveNode by this point.
    const CurveNode* o = static_cast<const CurveNode*>(other);
    if (points != o->points) {
        text = QStringLiteral("points not equal");
        return false;
    }
    if (directions != o->directions) {
        text = QStringLiteral("directions not equal");
        return false;
    }
    return true;
}
