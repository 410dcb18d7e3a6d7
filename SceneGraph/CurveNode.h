#pragma once

// A node (kind 3) holding a polyline with one direction per point; its line
// mesh (two vertices per segment, each with the direction turned about Z as
// normal) is built on the first bounding-box request.

#include "AbstractSceneGraphNode.h"
#include "MeshData.h"

class CurveNode : public AbstractSceneGraphNode
{
public:
    CurveNode();
    ~CurveNode() override;

    int NodeType() const override { return CURVE_NODE; }
    Drawable* GetDrawable() const override { return drawable; }
    bool GetLocalBoundingBox(BoundingBox& out) override;
    void ToProto(q4pb::SceneGraphNode* message, bool recursive) const override;
    // A curve message with fewer directions than points is refused: an
    // error line is written and the curve is read without points.
    void FromProto(const q4pb::SceneGraphNode& message, bool recursive) override;
    bool IsEqual(const SceneGraphNode* other, QString& text) const override;

    void BuildCurveMesh();
    // Replaces the curve; directions must have one entry per point (missing
    // ones read as zero).
    void SetCurve(const QVector<MeshPoint>& points, const QVector<MeshPoint>& directions);
    const QVector<MeshPoint>& GetPoints() const { return points; }
    const QVector<MeshPoint>& GetDirections() const { return directions; }
    MeshDataPtr GetCurveMesh() const { return curveMesh; }

private:
    MeshDataPtr curveMesh;
    Drawable* drawable = nullptr;
    QVector<MeshPoint> points;
    QVector<MeshPoint> directions;
};
