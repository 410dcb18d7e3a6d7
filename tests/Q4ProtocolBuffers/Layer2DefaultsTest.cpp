// What the layer-2 messages read while a field is absent, and after Clear.

#include "CameraSettings.pb.h"
#include "Clash.pb.h"
#include "EnvironmentMapInfo.pb.h"
#include "Msg_Info.pb.h"
#include "Msg_Logout.pb.h"
#include "PhotorealLook.pb.h"
#include "RenderEnvironmentSettings.pb.h"
#include "SchedulerTask.pb.h"
#include "SkySettings.pb.h"
#include "TagDataExport.pb.h"
#include "TextureInfo.pb.h"
#include "UserCredentials.pb.h"
#include "UserSettings.pb.h"
#include "Workspace.pb.h"

#include "AccessScope.pb.h"
#include "BACnetObjectDescriptor.pb.h"
#include "ClashDetectorRuleSetTreeNode.pb.h"
#include "Msg_ImageCatalog.pb.h"
#include "ProjectDiff_ProjectStructure.pb.h"
#include "ProjectDiff_Pulse.pb.h"

#include "ProtoParse.h"
#include "SchemaTestSupport.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Sets or adds `value`, as the field is singular or repeated.
template <typename T>
void Put(Message& message, const FieldDescriptor* f, T value,
         void (google::protobuf::Reflection::*set)(Message*, const FieldDescriptor*, T) const,
         void (google::protobuf::Reflection::*add)(Message*, const FieldDescriptor*, T) const)
{
    (message.GetReflection()->*(f->is_repeated() ? add : set))(&message, f, value);
}

// Sets every field of `message` to a value other than its default: one
// element in each repeated field, a present (empty) sub-message in each
// message field.
void FillEveryField(Message& message)
{
    using R = google::protobuf::Reflection;
    const auto* type = message.GetDescriptor();
    // Walks the declared fields by index, so a field added to a schema is filled without a change
    // here, provided its type has a case below.
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor* f = type->field(i);
        switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            // An offset from the default, not a fixed number, keeps the value different whatever
            // the default is: 0 becomes 7, -1 becomes 6 and 100 becomes 107. Put chooses between
            // the setter and the adder.
            Put<int32_t>(message, f, f->default_value_int32() + 7, &R::SetInt32, &R::AddInt32);
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            Put<uint32_t>(message, f, f->default_value_uint32() + 7, &R::SetUInt32, &R::AddUInt32);
            break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            Put<double>(message, f, f->default_value_double() + 7.25, &R::SetDouble, &R::AddDouble);
            break;
        case FieldDescriptor::CPPTYPE_FLOAT:
            Put<float>(message, f, f->default_value_float() + 7.25f, &R::SetFloat, &R::AddFloat);
            break;
        case FieldDescriptor::CPPTYPE_BOOL:
            // A flag that defaults to true is set to false, which still counts as present.
            Put<bool>(message, f, !f->default_value_bool(), &R::SetBool, &R::AddBool);
            break;
        case FieldDescriptor::CPPTYPE_STRING:
            // This case serves bytes fields as well, since they share the C++ type string. An
            // empty default becomes "-set" and "none" becomes "none-set".
            Put<std::string>(message, f, f->default_value_string() + "-set", &R::SetString, &R::AddString);
            break;
        case FieldDescriptor::CPPTYPE_ENUM: {
            const auto* e = f->enum_type();
            // Takes the first declared value, or the last one if the first is the default. Value
            // descriptors are unique objects, so comparing pointers is enough. An enum with a
            // single value would get its default here, though the field would still be present.
            const auto* other = e->value(0) == f->default_value_enum() ? e->value(e->value_count() - 1) : e->value(0);
            Put<const google::protobuf::EnumValueDescriptor*>(message, f, other, &R::SetEnum, &R::AddEnum);
            break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
            // Adding or asking for the mutable sub-message is what makes it present; its own
            // fields stay unset. The filled message may therefore lack required fields further
            // down, which doesn't matter as it is never serialized.
            if (f->is_repeated())
                message.GetReflection()->AddMessage(&message, f);
            else
                message.GetReflection()->MutableMessage(&message, f);
            break;
        // Types without a case, such as the 64-bit integers, end up here. The field stays unset,
        // so the count in FilledThenCleared fails as well.
        default: ADD_FAILURE() << "no value for " << f->full_name(); break;
        }
    }
}

// Fills every field, checks the filled message differs from the default,
// clears it and hands it back.
template <typename M>
M FilledThenCleared()
{
    // The point of filling first is that the getters checked later read what Clear left behind. On
    // a message that was never touched they would just show the work of the constructor.
    M message;
    FillEveryField(message);
    std::vector<const FieldDescriptor*> set;
    message.GetReflection()->ListFields(message, &set);
    // ListFields reports singular fields that are present and repeated fields with at least one
    // element, so equal counts mean that no field was missed. Members of a oneof would break this,
    // because setting one of them unsets the others.
    EXPECT_EQ(set.size(), size_t(M::descriptor()->field_count())) << M::descriptor()->full_name();
    message.Clear();
    // A size of zero shows that no field is left present, whatever its type.
    EXPECT_EQ(message.ByteSizeLong(), 0u);
    return message;
}

// Checks presence apart from values: a field set to its own default reads the same as an absent
// one, and the getters alone could not tell them apart. The type name goes into the failure text
// because many tests share this helper.
void ExpectNoFieldPresent(const Message& message)
{
    std::vector<const FieldDescriptor*> set;
    message.GetReflection()->ListFields(message, &set);
    EXPECT_TRUE(set.empty()) << message.GetDescriptor()->full_name();
}

// ---- Section boxes, workspaces and camera settings ----

void ExpectCameraDefaults(const q4pb::CameraSettings& c)
{
    // Used for a fresh message, a cleared one and one whose fields were cleared singly. Each must
    // have nothing present, so callers have to remove what they set before the call.
    ExpectNoFieldPresent(c);
    EXPECT_EQ(c.protobufversion(), 0);
    // An absent sub-message can still be read. The getter hands out an empty default message,
    // which takes no bytes.
    EXPECT_EQ(c.position().ByteSizeLong(), 0u);
    EXPECT_EQ(c.look_at().ByteSizeLong(), 0u);
    EXPECT_EQ(c.up_axis().ByteSizeLong(), 0u);
    // Exact comparison of doubles is fine here, because nothing is computed: the schema's default
    // and this literal are the same decimal text turned into the same double.
    EXPECT_EQ(c.focal_length(), 0.012);
    EXPECT_EQ(c.focal_distance(), -1.0);
    EXPECT_EQ(c.f_stop(), 5.6);
    EXPECT_EQ(c.shutter_speed(), 500.0);
    EXPECT_EQ(c.film_width(), 0.0);
    EXPECT_EQ(c.film_height(), 0.0);
    EXPECT_EQ(c.lens_glare(), 100);
    EXPECT_EQ(c.vignetting(), 500);
    EXPECT_EQ(c.width_pixels(), 0);
    EXPECT_EQ(c.height_pixels(), 0);
    EXPECT_EQ(c.projection_type(), q4pb::CameraSettings::PERSPECTIVE);
    EXPECT_EQ(c.ortho_top(), 0.0);
    // Defaults of -1, here and for the focal distance, are values that a reader gets without any
    // field having been sent, so code that needs to know must ask for presence.
    EXPECT_EQ(c.transition_time(), -1);
}

// Takes the three window messages together, so that one call covers the fresh set and another the
// cleared set.
void ExpectWindowDefaults(const q4pb::MainWindowState& m, const q4pb::ToolWindowState& t,
                          const q4pb::DisplayInfo& d)
{
    ExpectNoFieldPresent(m);
    EXPECT_EQ(m.geometry_bytes(), "");
    EXPECT_EQ(m.dock_widget_bytes(), "");
    EXPECT_EQ(m.display_index(), 0);

    ExpectNoFieldPresent(t);
    EXPECT_EQ(t.key(), "");
    EXPECT_FALSE(t.is_visible());
    EXPECT_FALSE(t.is_floating());
    EXPECT_EQ(t.dock_area(), 0);
    EXPECT_EQ(t.geometry_bytes(), "");
    // The tool window's index defaults to -1, unlike the index of the main window and of the
    // display, which both default to 0.
    EXPECT_EQ(t.display_index(), -1);

    ExpectNoFieldPresent(d);
    EXPECT_EQ(d.display_index(), 0);
    EXPECT_FALSE(d.is_primary());
    EXPECT_EQ(d.width(), 0);
    EXPECT_EQ(d.height(), 0);
    EXPECT_EQ(d.available_width(), 0);
    EXPECT_EQ(d.available_height(), 0);
    EXPECT_EQ(d.global_x(), 0);
    EXPECT_EQ(d.global_y(), 0);
}

TEST(Layer2Defaults, CameraSettingsWhileUnsetAndAfterClear)
{
    ExpectCameraDefaults(q4pb::CameraSettings());
    ExpectCameraDefaults(FilledThenCleared<q4pb::CameraSettings>());
}

TEST(Layer2Defaults, WindowStatesWhileUnsetAndAfterClear)
{
    ExpectWindowDefaults(q4pb::MainWindowState(), q4pb::ToolWindowState(), q4pb::DisplayInfo());
    ExpectWindowDefaults(FilledThenCleared<q4pb::MainWindowState>(), FilledThenCleared<q4pb::ToolWindowState>(),
                         FilledThenCleared<q4pb::DisplayInfo>());

    // A workspace is checked after Clear alone. Its id and lists held content before that, so an
    // absent id and sizes of 0 show that they were emptied.
    const auto w = FilledThenCleared<q4pb::Workspace>();
    EXPECT_FALSE(w.has_id());
    EXPECT_EQ(w.name(), "");
    EXPECT_EQ(w.tool_window_state_size(), 0);
    EXPECT_EQ(w.display_info_size(), 0);
    EXPECT_FALSE(w.is_virtual_desktop());
}

TEST(Layer2Defaults, CameraSettingsWithOnlyItsRequiredFieldsReadsTheDefaults)
{
    q4pb::CameraSettings c;
    // The input holds field 1 as the varint 1 (08 01) and fields 9 and 10 as the doubles 1.0 and
    // 2.0 (tags 49 and 51). The strict parse succeeds, so these three are enough for a complete
    // message.
    ASSERT_TRUE(ProtoParse::FromString(
        c, TestHex::Bytes("08 01 49 00 00 00 00 00 00 f0 3f 51 00 00 00 00 00 00 00 40")));
    EXPECT_EQ(c.protobufversion(), 1);
    EXPECT_EQ(c.film_width(), 1.0);
    EXPECT_EQ(c.film_height(), 2.0);
    // The shared check expects no present field, so the three that were sent are cleared one by
    // one first. This also shows that clearing single fields brings back their defaults.
    c.clear_protobufversion();
    c.clear_film_width();
    c.clear_film_height();
    ExpectCameraDefaults(c);
}

// ---- Light studies, sky and environment settings ----

void ExpectSkyDefaults(const q4pb::SkySettings& s)
{
    // There is no presence check here, because the sky is also checked as part of a parsed
    // environment, where its version has been set.
    EXPECT_TRUE(s.usephysicalsky());
    EXPECT_TRUE(s.sunactive());
    EXPECT_EQ(s.planetreflectance(), 0.05);
    EXPECT_EQ(s.atmosphereozone(), 0.5);
    EXPECT_EQ(s.atmospherewater(), 2.0);
    EXPECT_EQ(s.atmosphereangstromturbidity(), 0.03);
    EXPECT_EQ(s.atmospherewavelengthturbidity(), 5.0);
    EXPECT_EQ(s.atmosphereaerosolalbedo(), 0.5);
    EXPECT_EQ(s.atmosphereasymmetryfactor(), 0.4);
}

void ExpectMapDefaults(const q4pb::EnvironmentMapInfo& m)
{
    ExpectNoFieldPresent(m);
    // The version defaults to 1 in the map, whereas the sky and the environment read 0 until one
    // is sent.
    EXPECT_EQ(m.protobufversion(), 1);
    EXPECT_FALSE(m.useactivesky());
    EXPECT_EQ(m.file_guid(), "");
    EXPECT_EQ(m.file_path(), "none");
    EXPECT_EQ(m.intensity(), 1.0);
    EXPECT_EQ(m.utile(), 1.0);
    EXPECT_EQ(m.vtile(), 1.0);
    EXPECT_EQ(m.uoffset(), 0.0);
    EXPECT_EQ(m.voffset(), 0.0);
    EXPECT_TRUE(m.sphericalmapping());
}

// Everything but protobufVersion and skySettings.
void ExpectEnvironmentDefaults(const q4pb::RenderEnvironmentSettings& e)
{
    // The versions are left to the callers, as they differ: 1 in the parsed message and 0 in a
    // fresh one.
    EXPECT_EQ(e.latitude(), 45.525066);
    EXPECT_EQ(e.longitude(), -122.694518);
    EXPECT_EQ(e.day_of_year(), 214);
    EXPECT_EQ(e.timeofday_hours(), 16);
    EXPECT_EQ(e.timeofday_minutes(), 30);
    EXPECT_EQ(e.timezone(), -8);
    EXPECT_EQ(e.basisrotation(), 0.0);
    EXPECT_FALSE(e.useenvironmentmap_background());
    EXPECT_FALSE(e.useenvironmentmap_reflection());
    EXPECT_FALSE(e.useenvironmentmap_refraction());
    EXPECT_FALSE(e.useenvironmentmap_illumination());
    // The four maps are absent, so each getter returns default content. The loop goes over
    // pointers because a braced list can't hold references, and a list of values would copy the
    // messages.
    for (const auto* map : {&e.environmentmapinfo_background(), &e.environmentmapinfo_reflection(),
                            &e.environmentmapinfo_refraction(), &e.environmentmapinfo_illumination()})
        ExpectMapDefaults(*map);
    // Checked after the reads on purpose: reading through a const getter must not create the
    // sub-message.
    EXPECT_FALSE(e.has_environmentmapinfo_background());
    EXPECT_FALSE(e.has_environmentmapinfo_reflection());
    EXPECT_FALSE(e.has_environmentmapinfo_refraction());
    EXPECT_FALSE(e.has_environmentmapinfo_illumination());
}

TEST(Layer2Defaults, EnvironmentWithOnlyVersionsIsCompleteAndReadsTheDefaults)
{
    q4pb::RenderEnvironmentSettings e;
    // 08 01 is the environment's version. 4a 02 08 01 is field 9, a sky of two bytes that holds
    // just its own version. The strict parse accepts this, so nothing else is required.
    ASSERT_TRUE(ProtoParse::FromString(e, TestHex::Bytes("08 01 4a 02 08 01")));
    EXPECT_TRUE(e.IsInitialized());
    EXPECT_EQ(e.protobufversion(), 1);
    EXPECT_EQ(e.skysettings().protobufversion(), 1);
    ExpectEnvironmentDefaults(e);
    ExpectSkyDefaults(e.skysettings());
}

TEST(Layer2Defaults, EnvironmentSkyAndMapWhileUnsetAndAfterClear)
{
    // Declared const, so that the getters can't make a field present between the checks.
    const q4pb::RenderEnvironmentSettings fresh;
    ExpectNoFieldPresent(fresh);
    EXPECT_EQ(fresh.protobufversion(), 0);
    ExpectEnvironmentDefaults(fresh);
    ExpectEnvironmentDefaults(FilledThenCleared<q4pb::RenderEnvironmentSettings>());

    const q4pb::SkySettings sky;
    ExpectNoFieldPresent(sky);
    EXPECT_EQ(sky.protobufversion(), 0);
    ExpectSkyDefaults(sky);
    ExpectSkyDefaults(FilledThenCleared<q4pb::SkySettings>());

    ExpectMapDefaults(q4pb::EnvironmentMapInfo());
    ExpectMapDefaults(FilledThenCleared<q4pb::EnvironmentMapInfo>());
    // A map is complete with nothing set, and it writes nothing, so its version 1 is a default and
    // not something that has to be sent.
    EXPECT_TRUE(q4pb::EnvironmentMapInfo().IsInitialized());
    EXPECT_EQ(q4pb::EnvironmentMapInfo().SerializeAsString(), "");
}

// ---- String defaults ----

struct StringDefaultCase {
    // Package, message and field, as in "q4pb.Msg_Info.title_str"; the test cuts the field name
    // out of it.
    const char* field;  // full name
    const char* text;
    // Gives the default instance, from which the test makes new messages of the right type.
    std::function<const Message&()> prototype;
    // Casts to the concrete type without a check, so it may be given only messages made from the
    // prototype of the same case.
    std::function<std::string(const Message&)> read;  // the generated getter
};

// One use of Type and member fills the name, the prototype and the getter, so they can't drift
// apart. The member serves both as field name and as getter, which works for names declared in
// lower case. The first lambda spells out its reference return type, because a deduced one would
// return a copy and leave the caller with a dangling reference.
#define STRING_DEFAULT(Type, member, text)                                                     \
    StringDefaultCase{"q4pb." #Type "." #member, text, [] () -> const Message& {               \
                          return q4pb::Type::default_instance(); },                            \
                      [](const Message& m) { return static_cast<const q4pb::Type&>(m).member(); }}

TEST(Layer2Defaults, StringDefaultsReadWhileAbsentAndAfterClear)
{
    const std::vector<StringDefaultCase> cases = {
        STRING_DEFAULT(UserCredentials, account_name, "n/a"),
        STRING_DEFAULT(Msg_Info, title_str, "Message from Server"),
        STRING_DEFAULT(EnvironmentMapInfo, file_path, "none"),
        STRING_DEFAULT(PhotorealLook, name, "?"),
        STRING_DEFAULT(PhotorealLook, category, "?"),
        STRING_DEFAULT(Clash, source_node_name, "unnamed source"),
        STRING_DEFAULT(Clash, clash_node_name, "unnamed clash"),
        STRING_DEFAULT(Clash, clash_detector_rule_name, "unnamed rule"),
        STRING_DEFAULT(SchedulerTask, name, "unnamed sequence"),
        STRING_DEFAULT(TagDataExport, name, "Unnamed Configuration"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        std::unique_ptr<Message> m(c.prototype().New());
        // Drops the message name and the dot after it: "q4pb.Msg_Info" has 13 characters, so the
        // field name of "q4pb.Msg_Info.title_str" starts at 14.
        const FieldDescriptor* f = m->GetDescriptor()->FindFieldByName(
            std::string(c.field).substr(m->GetDescriptor()->full_name().size() + 1));
        ASSERT_NE(f, nullptr);
        const auto* r = m->GetReflection();

        // While the field is absent the getter gives the default text, yet the message writes
        // nothing: the text comes from the reader's schema and not from the wire.
        EXPECT_EQ(c.read(*m), c.text);
        EXPECT_FALSE(r->HasField(*m, f));
        EXPECT_EQ(SchemaTest::Partial(*m), "");

        // A different text must be in place before Clear, or the return to the default would prove
        // nothing.
        r->SetString(m.get(), f, "other");
        EXPECT_EQ(c.read(*m), "other");
        m->Clear();
        EXPECT_EQ(c.read(*m), c.text);
        EXPECT_FALSE(r->HasField(*m, f));

        // The same again for clearing the single field, which is a separate path from clearing the
        // whole message.
        r->SetString(m.get(), f, "other");
        r->ClearField(m.get(), f);
        EXPECT_EQ(c.read(*m), c.text);

        // The default text written explicitly is present and goes on the wire.
        r->SetString(m.get(), f, c.text);
        EXPECT_TRUE(r->HasField(*m, f));
        const std::string bytes = SchemaTest::Partial(*m);
        // The text follows its tag and length bytes unchanged, so a search for it in the output is
        // enough.
        EXPECT_NE(bytes.find(c.text), std::string::npos);
        std::unique_ptr<Message> back(m->New());
        ASSERT_TRUE(ProtoParse::PartialFromArray(*back, bytes.data(), bytes.size()));
        // Presence survives the round trip even though the value equals the default. The field
        // descriptor belongs to the type, so it works for the second message too.
        EXPECT_TRUE(back->GetReflection()->HasField(*back, f));
        EXPECT_EQ(c.read(*back), c.text);
    }
}

TEST(Layer2Defaults, StringFieldsWithoutDefaultReadEmpty)
{
    const q4pb::UserCredentials credentials;
    EXPECT_EQ(credentials.user_name(), "");
    EXPECT_EQ(credentials.password(), "");
    EXPECT_EQ(credentials.bearer_token(), "");
    // The temporary message lives until the end of the statement, long enough for the string
    // reference that its getter returns.
    EXPECT_EQ(q4pb::Msg_Info().message_str(), "");
    EXPECT_EQ(q4pb::TagDataExport().pivottag(), "");
    EXPECT_EQ(q4pb::SchedulerTask().scheduler_task_id(), "");
}

// ---- Other defaults ----

TEST(Layer2Defaults, ScalarAndEnumDefaultsOfTheOtherFiles)
{
    // Runs the same checks on a fresh message and on one that was filled and then cleared. The
    // following loops do likewise.
    for (const q4pb::UserSettings& s : {q4pb::UserSettings(), FilledThenCleared<q4pb::UserSettings>()}) {
        EXPECT_TRUE(s.show_fading_notifications());
        EXPECT_FALSE(s.invert_scroll_wheel_1st_person());
        EXPECT_EQ(s.display_units(), q4pb::UserSettings::Meters);
        EXPECT_EQ(s.zoom(), q4pb::UserSettings::Center);
        EXPECT_EQ(s.num_decimal_places(), 0);
        EXPECT_FALSE(s.display_fractional_inches());
    }
    for (const q4pb::Msg_Logout& l : {q4pb::Msg_Logout(), FilledThenCleared<q4pb::Msg_Logout>()}) {
        EXPECT_FALSE(l.success());
        EXPECT_FALSE(l.logout_forced_by_server());
    }
    for (const q4pb::Msg_Info& i : {q4pb::Msg_Info(), FilledThenCleared<q4pb::Msg_Info>()}) {
        EXPECT_EQ(i.destination(), q4pb::Msg_Info::CONSOLE);
        EXPECT_EQ(i.message_box_type(), q4pb::Msg_Info::MESSAGE_BOX_NONE);
        // The absent type still reads as a real enum value, so a reader that skips the presence
        // check would take a plain message for the end of an upload.
        EXPECT_FALSE(i.has_progress_update_type());
        EXPECT_EQ(i.progress_update_type(), q4pb::Msg_Info::SESSION_FULLY_UPLOADED);
    }
    // From here on just the cleared messages are checked. The fill picks a value other than the
    // default where the enum has one, so reading the default again shows that Clear reset it.
    EXPECT_EQ(FilledThenCleared<q4pb::AccessScope>().scope(), q4pb::AccessScope::PRIVATE);
    EXPECT_EQ(FilledThenCleared<q4pb::Msg_ImageCatalog>().subtype(), q4pb::Msg_ImageCatalog::UNKNOWN);
    EXPECT_EQ(FilledThenCleared<q4pb::ClashDetectorRuleSetTreeNode>().type(),
              q4pb::ClashDetectorRuleSetTreeNode::RULE);
    EXPECT_EQ(FilledThenCleared<q4pb::ProjectDiff_ProjectStructure>().diff_type(),
              q4pb::ProjectDiff_ProjectStructure::ADD_PROJECT);
    EXPECT_EQ(FilledThenCleared<q4pb::ProjectDiff_Pulse>().diff_type(), q4pb::ProjectDiff_Pulse::ADD_CHART);

    const auto bacnet = FilledThenCleared<q4pb::BACnetObjectDescriptor>();
    EXPECT_FALSE(bacnet.out_of_service());
    EXPECT_FALSE(bacnet.exists());
    EXPECT_EQ(bacnet.bacnet_object_type(), 0);
    EXPECT_EQ(bacnet.property_id(), 0);
    EXPECT_EQ(bacnet.sensor_type(), 0);
    EXPECT_EQ(bacnet.device_instance(), 0u);
}

TEST(Layer2Defaults, TextureDefaultsDoNotCountAsPresent)
{
    // The sizes read -1 while absent, and the message stays incomplete both when fresh and after
    // Clear, as defaults never fill a required field.
    for (const q4pb::TextureInfo& t : {q4pb::TextureInfo(), FilledThenCleared<q4pb::TextureInfo>()}) {
        EXPECT_EQ(t.width_pixels(), -1);
        EXPECT_EQ(t.height_pixels(), -1);
        EXPECT_FALSE(t.has_width_pixels());
        EXPECT_FALSE(t.IsInitialized());
    }
    const auto request = FilledThenCleared<q4pb::TexturePreviewImageRequest>();
    EXPECT_EQ(request.square_size(), 512);
    EXPECT_FALSE(request.offline_mode());
    EXPECT_FALSE(request.IsInitialized());
}

TEST(Layer2Defaults, SchedulerTaskDefaultsAndClear)
{
    q4pb::SchedulerTask task;
    // Setting the storage type creates the id and completes it, since a Guid without one is not
    // initialized. The task needs nothing more to be complete.
    task.mutable_id()->set_storage_type(q4pb::Guid::BYTE_ARRAY);
    EXPECT_TRUE(task.IsInitialized());
    EXPECT_EQ(task.name(), "unnamed sequence");
    EXPECT_EQ(task.animation_style(), q4pb::SchedulerTask::AnimStyle_NONE);
    EXPECT_FALSE(task.has_animation_style());
    EXPECT_FALSE(task.is_reference());
    EXPECT_EQ(task.duration_secs(), 0);
    EXPECT_EQ(task.ui_position_y(), 0);

    // Both fields get values other than their defaults, so the checks after Clear can fail.
    task.set_animation_style(q4pb::SchedulerTask::AnimStyle_INHERIT_FROM_PARENT);
    task.set_name("Level 2");
    task.Clear();
    EXPECT_EQ(task.animation_style(), q4pb::SchedulerTask::AnimStyle_NONE);
    EXPECT_EQ(task.name(), "unnamed sequence");
}

TEST(Layer2Defaults, AbsentSubMessagesReadTheirDefaultInstance)
{
    const q4pb::CameraSettings camera;
    // Addresses are compared, not contents: an absent sub-message reads as the one shared default
    // instance of its type, and no object is created for it. Such a reference says nothing about
    // presence, as the last check in this test shows.
    EXPECT_EQ(&camera.position(), &q4pb::Vector3::default_instance());
    const q4pb::RenderEnvironmentSettings environment;
    EXPECT_EQ(&environment.skysettings(), &q4pb::SkySettings::default_instance());
    EXPECT_EQ(&environment.environmentmapinfo_illumination(), &q4pb::EnvironmentMapInfo::default_instance());
    const q4pb::PhotorealLook look;
    EXPECT_EQ(&look.guid(), &q4pb::Guid::default_instance());
    EXPECT_EQ(&look.defaultmaterialid(), &q4pb::Guid::default_instance());
    const q4pb::UserCredentials credentials;
    EXPECT_EQ(&credentials.project_id(), &q4pb::Guid::default_instance());
    EXPECT_FALSE(credentials.has_project_id());
}

}  // namespace
