// Looks in memory and the comparison of look messages.

#include "Basis/GuidHelper.h"
#include "DrawingAttributes.pb.h"
#include "Look.pb.h"
#include "LookComparison.h"
#include "MeshNode.h"
#include "RealtimeLook.pb.h"
#include "RealtimeLookData.h"
#include "SceneGraphRootNode.h"
#include "SceneGraphTestSupport.h"
#include "TextureManager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Pins down what a RealtimeLookData writes into its message, how tag and object overrides share
// attributes, and how materials hold texture references, then checks the functions that compare
// look messages. The comparison tests build their input with Attributes and TwoAttributeLook,
// which produce the same look in two different layouts. Each test then changes one aspect of such
// a message and states whether the two sides still count as equal.
TEST(LookTest, NewLookMessage)
{
    RealtimeLookData look;
    q4pb::RealtimeLook m;
    look.ToProto(&m);
    EXPECT_EQ(m.name(), "");
    EXPECT_FALSE(m.read_only());
    EXPECT_EQ(m.clear_color().r(), 137);
    EXPECT_EQ(m.clear_color().g(), 162);
    EXPECT_EQ(m.clear_color().b(), 185);
    EXPECT_EQ(m.drawing_attributes_size(), 0);
    EXPECT_EQ(m.tag_precedence_size(), 0);
    // Protobuf getters on an unset submessage return its defaults, so these checks fix the values
    // a reader sees, not whether the fields were written.
    const q4pb::StrokeAttributes& s = m.default_drawing_attributes().stroke_attributes();
    EXPECT_EQ(s.num_strokes(), 1);
    EXPECT_FLOAT_EQ(s.curviness(), 0.1f);
    EXPECT_TRUE(s.stroke_hard_edges());
    EXPECT_EQ(s.num_new_verts_per_unit(), 4.0);
    EXPECT_TRUE(m.default_drawing_attributes().draw_polygons());
    const q4pb::RealtimeMaterial& material = m.default_drawing_attributes().default_material();
    EXPECT_EQ(material.line_color().r(), 217);
    EXPECT_EQ(material.sketchy_line_color().r(), 64);
    EXPECT_EQ(m.guid(), look.guid.toString().toLower().toStdString());
}

TEST(LookTest, SharedAttributesAreNumberedOnce)
{
    RealtimeLookData look;
    DrawingAttributesPtr red(new DrawingAttributesData);
    look.SetTagDrawingAttributes(InternedTag("Colour", "Red"), red, false, nullptr);
    // Both tags hold the same pointer, so the message carries one attributes entry and both map
    // items point to index 0. They also share the name Colour, which gives one tag set with two
    // items.
    look.SetTagDrawingAttributes(InternedTag("Colour", "Crimson"), red, false, nullptr);
    look.useDefaultTagPrecedence = false;
    // The second id belongs to no tag name interned here. It keeps its place in the written list
    // and comes out as "ERROR".
    look.tagPrecedence = {InternedTag("Colour", "").GetNameId(), 1 << 29};
    q4pb::RealtimeLook m;
    look.ToProto(&m);
    EXPECT_EQ(m.drawing_attributes_size(), 1);
    ASSERT_EQ(m.tag_set_size(), 1);
    EXPECT_EQ(m.tag_set(0).map_item_size(), 2);
    EXPECT_EQ(m.tag_set(0).map_item(1).drawing_attributes_index(), 0);
    EXPECT_EQ(m.tag_precedence(1), "ERROR");
}

TEST(LookTest, ClearingObjectOverridesOfTaggedNodes)
{
    SceneGraphRootNode root;
    auto* a = AddNode<MeshNode>(&root, "a");
    auto* b = AddNode<MeshNode>(&root, "b");
    const InternedTag red("Colour", "Red");
    root.AddTagToNode(red, a->GetGuid());
    RealtimeLookData look;
    DrawingAttributesPtr attributes(new DrawingAttributesData);
    look.objectDrawingAttributes.insert(a->GetGuid(), attributes);
    look.objectDrawingAttributes.insert(b->GetGuid(), attributes);
    // With true and a root given, setting the tag's attributes also drops the object overrides of
    // nodes carrying that tag. Node a carries Red and loses its entry; b is untagged and keeps its
    // own.
    look.SetTagDrawingAttributes(red, attributes, true, &root);
    EXPECT_EQ(look.objectDrawingAttributes.keys(), QList<QUuid>{b->GetGuid()});
}

TEST(LookTest, MaterialTextureReferences)
{
    TextureManager& textures = TextureManager::Instance();
    const QUuid t = QUuid::createUuid(), u = QUuid::createUuid();
    {
        // Both holders live only in this block, so their references are gone by the check after
        // it.
        DrawingAttributesPtr first(new DrawingAttributesData), second(new DrawingAttributesData);
        first->GetMaterial().SetTextureGuid(t);
        second->GetMaterial().SetTextureGuid(u);
        EXPECT_EQ(textures.ReferenceCount(t), 1);
        // Assignment takes a reference on the new texture and gives up the old one: t goes from 1
        // to 2, u from 1 to 0.
        second->GetMaterial() = first->GetMaterial();
        EXPECT_EQ(textures.ReferenceCount(t), 2);
        EXPECT_EQ(textures.ReferenceCount(u), -1);  // released at zero
        // Repeating the assignment must leave t at 2; taking a reference without giving one up
        // would make it 3.
        second->GetMaterial() = first->GetMaterial();
        EXPECT_EQ(textures.ReferenceCount(t), 2);
    }
    EXPECT_EQ(textures.ReferenceCount(t), -1);
}

q4pb::DrawingAttributes Attributes(const char* name)
{
    q4pb::DrawingAttributes a;
    a.set_protobufversion(1);
    a.set_name(name);
    return a;
}

// Both variants mean the same: the object uses "a" and Red uses "b". Unreversed, the list is a, b
// with indices 0 and 1; reversed, it is b, a with indices 1 and 0. The version and the tag
// precedence differ as well, and the comparison has to overlook both.
q4pb::RealtimeLook TwoAttributeLook(bool reversed)
{
    q4pb::RealtimeLook look;
    look.set_protobufversion(reversed ? 2 : 1);
    *look.add_drawing_attributes() = Attributes(reversed ? "b" : "a");
    *look.add_drawing_attributes() = Attributes(reversed ? "a" : "b");
    auto* item = look.add_object_map_item();
    // The guid is fixed because separate calls must name the same object for their looks to be
    // equal.
    GuidHelper::ToProto(QUuid("{11111111-2222-3333-4444-555555555555}"), item->mutable_object_guid());
    item->set_drawing_attributes_index(reversed ? 1 : 0);
    auto* set = look.add_tag_set();
    set->set_tag_name("Colour");
    auto* map = set->add_map_item();
    map->set_tag_value("Red");
    map->set_drawing_attributes_index(reversed ? 0 : 1);
    if (reversed)
        look.add_tag_precedence("Colour");
    return look;
}

TEST(LookComparisonTest, ContentNotBytes)
{
    EXPECT_TRUE(RealtimeLooksEqual(TwoAttributeLook(false), TwoAttributeLook(true)));
    q4pb::RealtimeLook changed = TwoAttributeLook(true);
    // In the reversed list index 1 is "a", so Red now resolves to other attributes than in the
    // first look.
    changed.mutable_tag_set(0)->mutable_map_item(0)->set_drawing_attributes_index(1);
    EXPECT_FALSE(RealtimeLooksEqual(TwoAttributeLook(false), changed));
    // The list has two entries, so index 7 resolves to nothing, and such a look is unequal even to
    // itself.
    changed.mutable_tag_set(0)->mutable_map_item(0)->set_drawing_attributes_index(7);  // out of range
    EXPECT_FALSE(RealtimeLooksEqual(changed, changed));

    q4pb::RealtimeLook named = TwoAttributeLook(false);
    // For a look's name, presence counts: unset and explicitly empty differ. For the name in
    // drawing attributes, checked below, they are equal.
    named.set_name(named.name());  // present with the default value
    EXPECT_FALSE(RealtimeLooksEqual(TwoAttributeLook(false), named));
    q4pb::DrawingAttributes withDefault = Attributes("x");
    withDefault.clear_name();
    q4pb::DrawingAttributes explicitDefault = withDefault;
    explicitDefault.set_name(withDefault.name());
    EXPECT_TRUE(DrawingAttributesEqual(withDefault, explicitDefault));
    q4pb::DrawingAttributes nan = Attributes("n");
    nan.mutable_stroke_attributes()->set_protobufversion(1);
    // NaN is unequal to itself, and the comparison keeps that rule, so this message does not equal
    // itself.
    nan.mutable_stroke_attributes()->set_curviness(std::nan(""));
    EXPECT_FALSE(DrawingAttributesEqual(nan, nan));
}

TEST(LookComparisonTest, LooksAndGuids)
{
    q4pb::Look a, b;
    const QUuid id = QUuid::createUuid();
    GuidHelper::ToProto(id, a.mutable_id());
    GuidHelper::ToProto(id, b.mutable_id());
    // Read-only state and transparency layers differ from here on, yet the looks stay equal.
    b.set_read_only(true);
    b.set_transparency_layers(4);
    EXPECT_TRUE(LooksEqual(a, b));
    // The ids still match, but one look now has a realtime part and the other a photoreal one,
    // which makes them unequal.
    a.mutable_realtime_look()->set_protobufversion(1);
    b.mutable_photoreal_look()->set_protobufversion(1);
    EXPECT_FALSE(LooksEqual(a, b));
    q4pb::Look incomplete;
    EXPECT_FALSE(LooksEqual(incomplete, incomplete));

    q4pb::Guid text, bytes;
    // The same guid is stored once as text and once in the form ToProto writes; equality goes by
    // the value, not the storage.
    text.set_storage_type(q4pb::Guid::STRING);
    text.set_guid_str(id.toString().toStdString());
    GuidHelper::ToProto(id, &bytes);
    EXPECT_TRUE(GuidMessagesEqual(text, bytes));
    // Two empty guid messages are equal, unlike the empty look above, which does not even equal
    // itself.
    EXPECT_TRUE(GuidMessagesEqual(q4pb::Guid(), q4pb::Guid()));
}

}  // namespace
