/*
 * Decides whether two look messages describe the same look. LooksEqual checks the ids and hands
 * each half, realtime and photoreal, to its own comparison, which runs only when both sides have
 * that half. The realtime half matches entries by key and follows each drawing-attributes index
 * into the look it came from, so the same content stored in another order still compares equal.
 * The photoreal half compares serialized bytes, in order. Nothing here changes its arguments or
 * keeps state between calls.
 */
#include "LookComparison.h"

#include "Basis/GuidHelper.h"
#include "DrawingAttributes.pb.h"
#include "Look.pb.h"
#include "PhotorealLook.pb.h"
#include "RealtimeLook.pb.h"

#include <QHash>
#include <QUuid>

#include <string>

namespace {

bool SameColor(const q4pb::RGBA_uint8& a, const q4pb::RGBA_uint8& b)
{
    return a.r() == b.r() && a.g() == b.g() && a.b() == b.b() && a.a() == b.a();
}

// Both absent, or both present and equal.
template <typename T, typename Eq>
bool SamePresence(bool hasA, bool hasB, const T& a, const T& b, Eq equal)
{
    if (hasA != hasB)
        return false;
    // With both sides absent, equal is not called at all; with both present, its answer is the
    // result.
    return !hasA || equal(a, b);
}

const q4pb::DrawingAttributes* AttributesAt(const q4pb::RealtimeLook& look, int index)
{
    // The index was read from a message and may point outside the list; null tells the caller so.
    if (index < 0 || index >= look.drawing_attributes_size())
        return nullptr;
    return &look.drawing_attributes(index);
}

// An index is only a position in its own look, so the entries behind the two are compared: index 0
// in one look equals index 2 in the other if the attributes there are equal. An index outside its
// list makes the pair unequal, even when both sides hold the same number.
bool AttributesAtEqual(const q4pb::RealtimeLook& lookA, int indexA, const q4pb::RealtimeLook& lookB, int indexB)
{
    const q4pb::DrawingAttributes* a = AttributesAt(lookA, indexA);
    const q4pb::DrawingAttributes* b = AttributesAt(lookB, indexB);
    return a && b && DrawingAttributesEqual(*a, *b);
}

}  // namespace

// A guid message that lacks a required field is read as the null guid, so two incomplete ones are
// equal to each other.
bool GuidMessagesEqual(const q4pb::Guid& a, const q4pb::Guid& b)
{
    const QUuid ia = a.IsInitialized() ? GuidHelper::FromProto(a) : QUuid();
    const QUuid ib = b.IsInitialized() ? GuidHelper::FromProto(b) : QUuid();
    return ia == ib;
}

// Reads the fields through their accessors without asking whether they are set, so an unset field
// equals one set explicitly to its default. RealtimeLooksEqual is stricter for a look's own
// optional fields, where presence must match too.
bool DrawingAttributesEqual(const q4pb::DrawingAttributes& a, const q4pb::DrawingAttributes& b)
{
    if (a.name() != b.name() || a.category() != b.category() || a.read_only() != b.read_only() ||
        a.guid() != b.guid())
        return false;
    const q4pb::RealtimeMaterial& ma = a.default_material();
    const q4pb::RealtimeMaterial& mb = b.default_material();
    if (!SameColor(ma.diffuse_color(), mb.diffuse_color()) || !SameColor(ma.line_color(), mb.line_color()) ||
        !SameColor(ma.sketchy_line_color(), mb.sketchy_line_color()) ||
        ma.alpha_blending_enabled() != mb.alpha_blending_enabled() ||
        ma.texture_display_enabled() != mb.texture_display_enabled() ||
        !GuidMessagesEqual(ma.texture_guid(), mb.texture_guid()))
        return false;
    const q4pb::StrokeAttributes& sa = a.stroke_attributes();
    const q4pb::StrokeAttributes& sb = b.stroke_attributes();
    if (sa.num_strokes() != sb.num_strokes() || !(sa.line_thickness() == sb.line_thickness()) ||
        !(sa.sketchy_line_thickness() == sb.sketchy_line_thickness()) || !(sa.curviness() == sb.curviness()) ||
        sa.stroke_hard_edges() != sb.stroke_hard_edges() ||
        sa.stroke_sketchy_strokes() != sb.stroke_sketchy_strokes() ||
        !(sa.random_offset_vec_scalar() == sb.random_offset_vec_scalar()) ||
        sa.overshoot_endpoints() != sb.overshoot_endpoints() ||
        !(sa.overshoot_amount() == sb.overshoot_amount()) ||
        sa.overshoot_hard_edges() != sb.overshoot_hard_edges() ||
        !(sa.num_new_verts_per_unit() == sb.num_new_verts_per_unit()) ||
        sa.remove_interior_edges() != sb.remove_interior_edges())
        return false;
    return a.draw_polygons() == b.draw_polygons();
}

bool LookHasDrawingAttributes(const q4pb::DrawingAttributes& attributes, const q4pb::RealtimeLook& look)
{
    for (const q4pb::DrawingAttributes& entry : look.drawing_attributes())
        if (DrawingAttributesEqual(attributes, entry))
            return true;
    return false;
}

bool RealtimeCategoryTagSetsEqual(const q4pb::RealtimeLook_CategoryTagSet& x,
                                  const q4pb::RealtimeLook_CategoryTagSet& y, const q4pb::RealtimeLook& lookX,
                                  const q4pb::RealtimeLook& lookY)
{
    if (x.tag_name() != y.tag_name() || x.map_item_size() != y.map_item_size())
        return false;
    // Keyed by tag value so that order does not matter. A later item with the same value replaces
    // the earlier one, and the counts compared above are those of the messages, not of these
    // tables.
    QHash<QByteArray, int> itemsX, itemsY;
    for (const auto& item : x.map_item())
        itemsX.insert(QByteArray::fromStdString(item.tag_value()), item.drawing_attributes_index());
    for (const auto& item : y.map_item())
        itemsY.insert(QByteArray::fromStdString(item.tag_value()), item.drawing_attributes_index());
    for (auto it = itemsX.constBegin(); it != itemsX.constEnd(); ++it) {
        auto other = itemsY.constFind(it.key());
        // Each index is resolved in the look its set came from; swapping lookX and lookY here
        // would compare unrelated attributes.
        if (other == itemsY.constEnd() || !AttributesAtEqual(lookX, it.value(), lookY, other.value()))
            return false;
    }
    return true;
}

// Goes from cheap to costly: optional single fields first, then the lists, each of which has its
// size compared before its entries are matched.
bool RealtimeLooksEqual(const q4pb::RealtimeLook& a, const q4pb::RealtimeLook& b)
{
    auto sameText = [](const std::string& x, const std::string& y) { return x == y; };
    if (!SamePresence(a.has_guid(), b.has_guid(), a.guid(), b.guid(), sameText) ||
        !SamePresence(a.has_name(), b.has_name(), a.name(), b.name(), sameText) ||
        !SamePresence(a.has_category(), b.has_category(), a.category(), b.category(), sameText))
        return false;
    if (!SamePresence(a.has_read_only(), b.has_read_only(), a.read_only(), b.read_only(),
                      [](bool x, bool y) { return x == y; }))
        return false;
    if (!SamePresence(a.has_default_drawing_attributes(), b.has_default_drawing_attributes(),
                      a.default_drawing_attributes(), b.default_drawing_attributes(), DrawingAttributesEqual))
        return false;
    if (!SamePresence(a.has_clear_color(), b.has_clear_color(), a.clear_color(), b.clear_color(),
                      [](const q4pb::RGBA_uint8& x, const q4pb::RGBA_uint8& y) {
                          // Comparing bytes makes the presence of each channel count, unlike
                          // SameColor: a channel left unset differs from one set to its default.
                          return x.SerializePartialAsString() == y.SerializePartialAsString();
                      }))
        return false;

    if (a.drawing_attributes_size() != b.drawing_attributes_size())
        return false;
    // Looks for each entry of a anywhere in b, which costs the product of the two sizes but needs
    // no key and ignores order.
    for (const q4pb::DrawingAttributes& entry : a.drawing_attributes())
        if (!LookHasDrawingAttributes(entry, b))
            return false;

    if (a.object_map_item_size() != b.object_map_item_size())
        return false;
    // Only b needs a table: the items of a are walked and looked up by object guid. For a guid
    // listed twice in b the last item counts.
    QHash<QUuid, int> objectsB;
    for (const auto& item : b.object_map_item())
        objectsB.insert(GuidHelper::FromProto(item.object_guid()), item.drawing_attributes_index());
    for (const auto& item : a.object_map_item()) {
        auto it = objectsB.constFind(GuidHelper::FromProto(item.object_guid()));
        if (it == objectsB.constEnd() || !AttributesAtEqual(a, item.drawing_attributes_index(), b, it.value()))
            return false;
    }

    if (a.tag_set_size() != b.tag_set_size())
        return false;
    // The tables hold pointers into the two messages, valid because both are const here and
    // outlive the tables.
    QHash<QByteArray, const q4pb::RealtimeLook_CategoryTagSet*> setsA, setsB;
    for (const auto& set : a.tag_set())
        setsA.insert(QByteArray::fromStdString(set.tag_name()), &set);
    for (const auto& set : b.tag_set())
        setsB.insert(QByteArray::fromStdString(set.tag_name()), &set);
    for (auto it = setsA.constBegin(); it != setsA.constEnd(); ++it) {
        auto other = setsB.constFind(it.key());
        if (other == setsB.constEnd() || !RealtimeCategoryTagSetsEqual(*it.value(), *other.value(), a, b))
            return false;
    }
    return true;
}

// Order counts here: the items at the same position must have the same bytes, so two looks with
// the same items in another order are different.
bool PhotorealLooksEqual(const q4pb::PhotorealLook& a, const q4pb::PhotorealLook& b)
{
    if (a.tag_item_size() != b.tag_item_size() || a.object_guid_item_size() != b.object_guid_item_size())
        return false;
    for (int i = 0; i < a.tag_item_size(); ++i)
        if (a.tag_item(i).SerializePartialAsString() != b.tag_item(i).SerializePartialAsString())
            return false;
    for (int i = 0; i < a.object_guid_item_size(); ++i)
        if (a.object_guid_item(i).SerializePartialAsString() != b.object_guid_item(i).SerializePartialAsString())
            return false;
    // The lists have been compared, so they are removed from copies and one serialization covers
    // the remaining fields. A field added to the message later takes part without a change here.
    // The partial form is used because it does not insist on required fields.
    q4pb::PhotorealLook copyA = a, copyB = b;
    copyA.clear_tag_item();
    copyA.clear_object_guid_item();
    copyB.clear_tag_item();
    copyB.clear_object_guid_item();
    return copyA.SerializePartialAsString() == copyB.SerializePartialAsString();
}

bool LooksEqual(const q4pb::Look& a, const q4pb::Look& b)
{
    // A look that lacks a required field equals nothing, not even itself.
    if (!a.IsInitialized() || !b.IsInitialized())
        return false;
    if (GuidHelper::FromProto(a.id()) != GuidHelper::FromProto(b.id()))
        return false;
    // A look with only a realtime half differs from one that has both halves, whatever their
    // content.
    if (!SamePresence(a.has_realtime_look(), b.has_realtime_look(), a.realtime_look(), b.realtime_look(),
                      RealtimeLooksEqual))
        return false;
    return SamePresence(a.has_photoreal_look(), b.has_photoreal_look(), a.photoreal_look(), b.photoreal_look(),
                        PhotorealLooksEqual);
}
