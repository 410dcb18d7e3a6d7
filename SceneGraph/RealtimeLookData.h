#pragma once

// Realtime looks in memory: how the objects of a model are drawn. A look
// holds default drawing attributes, attributes per object guid and per tag,
// a clear colour and a tag precedence. Drawing attributes are shared between
// a look and its maps; each owns its material and stroke settings. A look
// leaves memory only as the RealtimeLook message.

#include "InternedTag.h"

#include <QColor>
#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QSharedData>
#include <QString>
#include <QUuid>

class Drawable;
class SceneGraphRootNode;

namespace q4pb {
class DrawingAttributes;
class RealtimeLook;
class RealtimeMaterial;
}  // namespace q4pb

class MaterialData
{
public:
    MaterialData();
    MaterialData(const MaterialData& other);
    // Moves the texture reference to the other's texture (texture manager
    // counts), copies the rest and asks the factory for a new drawable.
    MaterialData& operator=(const MaterialData& other);
    ~MaterialData();

    // The process-wide material every drawing attributes starts from.
    static const MaterialData& Default();

    void SetDiffuseColor(const QColor& color) { diffuseColor = color; }
    void SetLineColor(const QColor& color) { lineColor = color; }
    // Takes a reference on the new texture and releases the old one.
    void SetTextureGuid(const QUuid& id);
    const QUuid& GetTextureGuid() const { return textureGuid; }
    void ToProto(q4pb::RealtimeMaterial* message) const;
    Drawable* GetDrawable() const { return drawable; }
    // Deletes the drawable and releases the texture reference, as the
    // drawing attributes do when they are destroyed.
    void Release();

    // Stored and copied with the material; no message carries it.
    struct ValueBlock
    {
        int version = 3;
        double ambient[6] = {};
        double diffuse[6] = {};
        double specular[6] = {};
        double shininess = 1.0;
        double opacity = 1.0;
        bool enabled[6] = {};
        bool textured[6] = {};
    } values;
    bool alphaBlendingEnabled = true;
    QColor diffuseColor;
    QColor lineColor;
    QColor sketchyLineColor;
    bool textureDisplayEnabled = false;

private:
    Drawable* drawable = nullptr;
    QUuid textureGuid;
};

struct StrokeAttributesData
{
    bool strokeHardEdges = true;
    bool strokeSketchyStrokes = false;
    int32_t numStrokes = 1;
    float randomOffsetScalar = 0.0f;
    float curviness = 0.1f;
    bool overshootEndpoints = true;
    float overshootAmount = 0.0f;
    bool overshootHardEdges = false;
    float newVerticesPerUnit = 4.0f;
    bool removeInteriorEdges = true;
    float lineThickness = 1.0f;
    float sketchyLineThickness = 1.0f;
};

class DrawingAttributesData : public QSharedData
{
public:
    DrawingAttributesData();
    ~DrawingAttributesData();
    DrawingAttributesData(const DrawingAttributesData&) = delete;
    DrawingAttributesData& operator=(const DrawingAttributesData&) = delete;

    void SetGuid(const QUuid& id) { guid = id; }
    const QUuid& GetGuid() const { return guid; }
    MaterialData& GetMaterial() { return material; }
    const MaterialData& GetMaterial() const { return material; }
    void ToProto(q4pb::DrawingAttributes* message) const;

    bool readOnly = false;
    QString name;
    QString category;
    StrokeAttributesData strokes;
    bool drawPolygons = true;

private:
    MaterialData material;
    QUuid guid;
};

using DrawingAttributesPtr = QExplicitlySharedDataPointer<DrawingAttributesData>;

class RealtimeLookData
{
public:
    RealtimeLookData();
    ~RealtimeLookData();

    // Maps the tag to the attributes; with clearObjectOverrides and a root,
    // the object entries of the nodes carrying the tag are dropped so that
    // the tag's attributes apply to them.
    void SetTagDrawingAttributes(const InternedTag& tag, const DrawingAttributesPtr& attributes,
                                 bool clearObjectOverrides, SceneGraphRootNode* root);
    void ToProto(q4pb::RealtimeLook* message) const;

    bool readOnly = false;
    QString name;
    QString category;
    QUuid guid;
    DrawingAttributesPtr defaultDrawingAttributes;
    QColor clearColor;
    bool useDefaultTagPrecedence = true;
    QHash<QUuid, DrawingAttributesPtr> objectDrawingAttributes;
    QHash<InternedTag, DrawingAttributesPtr> tagDrawingAttributes;
    QList<int> tagPrecedence;
};
