/*
 * Keeps the drawing settings of a look and writes them as messages. A material holds two outside
 * resources, a drawable from the factory and a counted texture reference; its copy operations
 * obtain both anew, and Release gives both up. Drawing attributes start from a copy of the default
 * material and release it when destroyed. A look writes its shared attributes once into a list and
 * lets its object and tag entries refer to them by index.
 */
#include "RealtimeLookData.h"

#include "Basis/GuidHelper.h"
#include "DrawableFactory.h"
#include "DrawingAttributes.pb.h"
#include "RealtimeLook.pb.h"
#include "SceneGraphRootNode.h"
#include "TextureManager.h"

namespace {
// 8-bit components as the fraction times 256, truncated and capped at 255:
// (0.539, 0.633, 0.723) gives (137, 162, 185), 0.85 gives 217.
uint32_t Component(qreal fraction)
{
    const int value = int(fraction * 256.0);
    // A fraction of 1.0 gives 256, one more than 8 bits hold, so the cap turns it into 255.
    return uint32_t(qBound(0, value, 255));
}
void ColorToProto(const QColor& color, q4pb::RGBA_uint8* message)
{
    message->set_r(Component(color.redF()));
    message->set_g(Component(color.greenF()));
    message->set_b(Component(color.blueF()));
    message->set_a(Component(color.alphaF()));
}
// Looks and drawing attributes send their guid as this text, while texture and object guids go out
// as Guid messages.
QString BracedLower(const QUuid& id)
{
    return id.toString(QUuid::WithBraces).toLower();
}
}  // namespace

MaterialData::MaterialData()
{
    diffuseColor.setRgbF(1.0f, 1.0f, 1.0f, 1.0f);
    lineColor.setRgbF(0.85f, 0.85f, 0.85f, 1.0f);
    sketchyLineColor.setRgbF(0.25f, 0.25f, 0.25f, 1.0f);
    // Requested last, when the colours are set, because the factory is handed this very material.
    drawable = DrawableFactory::Instance()->CreateMaterialDrawable(this);
}

// The initializer list leaves textureGuid out, so it starts null and SetTextureGuid sees a change.
// Were it copied there, the call would return early and the copy would hold no counted reference.
// The drawable isn't copied either, since both destructors would delete it.
MaterialData::MaterialData(const MaterialData& other)
    : values(other.values),
      alphaBlendingEnabled(other.alphaBlendingEnabled),
      diffuseColor(other.diffuseColor),
      lineColor(other.lineColor),
      sketchyLineColor(other.sketchyLineColor),
      textureDisplayEnabled(other.textureDisplayEnabled)
{
    // A copy refers to the texture too, so it holds its own reference.
    SetTextureGuid(other.textureGuid);
    drawable = DrawableFactory::Instance()->CreateMaterialDrawable(this);
}

// A pointer obtained earlier from GetDrawable is dangling after an assignment, because the old
// drawable is deleted and a new one made.
MaterialData& MaterialData::operator=(const MaterialData& other)
{
    if (this == &other)
        return *this;
    SetTextureGuid(other.textureGuid);
    values = other.values;
    alphaBlendingEnabled = other.alphaBlendingEnabled;
    diffuseColor = other.diffuseColor;
    lineColor = other.lineColor;
    sketchyLineColor = other.sketchyLineColor;
    textureDisplayEnabled = other.textureDisplayEnabled;
    delete drawable;
    drawable = DrawableFactory::Instance()->CreateMaterialDrawable(this);
    return *this;
}

MaterialData::~MaterialData()
{
    delete drawable;
}

void MaterialData::Release()
{
    delete drawable;
    // The destructor still runs after Release; the null pointer keeps it from deleting the
    // drawable a second time. The texture guid stays set, so Release must be called just once per
    // material.
    drawable = nullptr;
    TextureManager::Instance().ReleaseReference(textureGuid);
}

// Built on the first call and never deleted, so the reference remains valid until the process
// ends.
const MaterialData& MaterialData::Default()
{
    static MaterialData* material = new MaterialData;
    return *material;
}

void MaterialData::SetTextureGuid(const QUuid& id)
{
    // Without this check, setting the same texture again would release its reference before taking
    // it back, and the count could touch zero in between.
    if (id == textureGuid)
        return;
    TextureManager& textures = TextureManager::Instance();
    textures.ReleaseReference(textureGuid);
    textureGuid = id;
    textures.AddReference(textureGuid);
}

void MaterialData::ToProto(q4pb::RealtimeMaterial* message) const
{
    message->set_protobufversion(1);
    ColorToProto(diffuseColor, message->mutable_diffuse_color());
    ColorToProto(lineColor, message->mutable_line_color());
    ColorToProto(sketchyLineColor, message->mutable_sketchy_line_color());
    message->set_alpha_blending_enabled(alphaBlendingEnabled);
    message->set_texture_display_enabled(textureDisplayEnabled);
    GuidHelper::ToProto(textureGuid, message->mutable_texture_guid());
}

// Copying the default gives these attributes their own drawable and texture reference, so changes
// to this material don't reach the shared one.
DrawingAttributesData::DrawingAttributesData() : material(MaterialData::Default()) {}

// Runs before the material's own destructor, which then finds no drawable left to delete.
DrawingAttributesData::~DrawingAttributesData()
{
    material.Release();
}

void DrawingAttributesData::ToProto(q4pb::DrawingAttributes* message) const
{
    message->set_protobufversion(1);
    message->set_name(name.toStdString());
    message->set_category(category.toStdString());
    message->set_read_only(readOnly);
    message->set_guid(BracedLower(guid).toStdString());
    material.ToProto(message->mutable_default_material());
    q4pb::StrokeAttributes* s = message->mutable_stroke_attributes();
    s->set_protobufversion(1);
    s->set_num_strokes(strokes.numStrokes);
    s->set_line_thickness(strokes.lineThickness);
    s->set_sketchy_line_thickness(strokes.sketchyLineThickness);
    s->set_curviness(strokes.curviness);
    s->set_stroke_hard_edges(strokes.strokeHardEdges);
    s->set_stroke_sketchy_strokes(strokes.strokeSketchyStrokes);
    s->set_random_offset_vec_scalar(strokes.randomOffsetScalar);
    s->set_overshoot_endpoints(strokes.overshootEndpoints);
    s->set_overshoot_amount(strokes.overshootAmount);
    s->set_overshoot_hard_edges(strokes.overshootHardEdges);
    s->set_num_new_verts_per_unit(strokes.newVerticesPerUnit);
    s->set_remove_interior_edges(strokes.removeInteriorEdges);
    message->set_draw_polygons(drawPolygons);
}

RealtimeLookData::RealtimeLookData()
    : guid(QUuid::createUuid()), defaultDrawingAttributes(new DrawingAttributesData)
{
    clearColor.setRgbF(0.539f, 0.633f, 0.723f, 1.0f);
}

RealtimeLookData::~RealtimeLookData() = default;

// Attributes the tag already had are replaced. Without a root the tag is still mapped, but the
// object entries stay, as there is no tree to look for nodes in.
void RealtimeLookData::SetTagDrawingAttributes(const InternedTag& tag, const DrawingAttributesPtr& attributes,
                                               bool clearObjectOverrides, SceneGraphRootNode* root)
{
    tagDrawingAttributes.insert(tag, attributes);
    if (!clearObjectOverrides || !root)
        return;
    QList<QUuid> guids;
    root->FindNodesWithTag(tag, guids, true, false);
    for (const QUuid& g : guids)
        objectDrawingAttributes.remove(g);
}

// Attributes are numbered by first use, objects before tags. If two objects share X and a tag uses
// Y, the list holds X at 0 and Y at 1, and the entries say 0, 0 and 1. Sharing is judged by
// address, so equal settings in separate instances are written twice. The maps are hashes, so the
// numbering follows no fixed order.
void RealtimeLookData::ToProto(q4pb::RealtimeLook* message) const
{
    message->set_protobufversion(1);
    message->set_guid(BracedLower(guid).toStdString());
    message->set_name(name.toStdString());
    message->set_category(category.toStdString());
    message->set_read_only(readOnly);
    defaultDrawingAttributes->ToProto(message->mutable_default_drawing_attributes());
    ColorToProto(clearColor, message->mutable_clear_color());

    QHash<const DrawingAttributesData*, int> numbers;
    auto number = [&](const DrawingAttributesPtr& attributes) {
        auto it = numbers.constFind(attributes.data());
        if (it != numbers.constEnd())
            return it.value();
        // The size before the add is the index the new element gets.
        const int n = message->drawing_attributes_size();
        attributes->ToProto(message->add_drawing_attributes());
        numbers.insert(attributes.data(), n);
        return n;
    };
    for (auto it = objectDrawingAttributes.constBegin(); it != objectDrawingAttributes.constEnd(); ++it) {
        q4pb::RealtimeLook_ObjectMapItem* item = message->add_object_map_item();
        GuidHelper::ToProto(it.key(), item->mutable_object_guid());
        item->set_drawing_attributes_index(number(it.value()));
    }
    QHash<int, q4pb::RealtimeLook_CategoryTagSet*> sets;
    for (auto it = tagDrawingAttributes.constBegin(); it != tagDrawingAttributes.constEnd(); ++it) {
        // Tags of one name share a set, made at the first of them. The stored pointers stay valid
        // while the message grows, because a repeated message field doesn't move its elements.
        q4pb::RealtimeLook_CategoryTagSet*& set = sets[it.key().GetNameId()];
        if (!set) {
            set = message->add_tag_set();
            set->set_tag_name(it.key().GetName().toStdString());
        }
        q4pb::RealtimeLook_CategoryMapItem* item = set->add_map_item();
        item->set_tag_value(it.key().GetValue().toStdString());
        item->set_drawing_attributes_index(number(it.value()));
    }
    // With the default precedence in use, the stored list is not written at all. The tag built
    // here serves just to turn the name id into its text.
    if (!useDefaultTagPrecedence)
        for (int nameId : tagPrecedence)
            message->add_tag_precedence(InternedTag(nameId, 0).GetName().toStdString());
}
