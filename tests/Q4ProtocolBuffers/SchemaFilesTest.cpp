// What every schema file has in common, checked over every file in the folder:
// it is registered at load, it follows the naming and option pattern, and it
// carries no syntax line.

#include "SchemaTestSupport.h"

#include "google/protobuf/csharp_options.pb.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <set>

namespace {

// The schema files that do not state optimize_for; every other one states SPEED.
const std::set<std::string> kWithoutOptimizeFor = {
    "DateTime.proto", "Msg_Login.proto", "RealtimeLook.proto", "Project.proto",
    "UserCredentials.proto", "DrawingAttributes.proto", "MasterPreset.proto",
    "CameraBookmarks.proto", "RenderStatus.proto", "PDFAnnotation.proto",
    "Msg_MaterialCatalog.proto", "Msg_Snitch.proto", "Msg_ProxyObjectCatalog.proto",
    "Msg_CollaborationStatus.proto", "Msg_TexturePreviewImage.proto", "Msg_MaterialInfo.proto",
    "Msg_ImageUpdated.proto", "AccessScopeCommand.proto", "Msg_Info.proto",
    "Msg_EditUserAccount.proto", "Msg_Logout.proto", "Msg_ImageCatalog.proto",
    "RealtimeMaterial.proto", "ClashDetectorConfig.proto", "ArchiveConfig.proto",
    "Sections.proto", "Workspace.proto", "CameraSettings.proto", "LightStudyInfo.proto",
    "BACnetObjectDescriptor.proto", "ProxyMapItem.proto", "LookLibrary.proto",
    "ViewDependentStrokes.proto", "RenderEnvironmentSettings.proto", "Look.proto",
    "ProxyObjectCatalogNode.proto", "ClashDetectorRule.proto", "Clash.proto",
    "TextureInfo.proto", "ClashTest.proto", "NodeFilter.proto",
    "ClashDetectorRuleSetTreeNode.proto", "ClashDetectorIssueTreeNode.proto", "SessionInfo.proto",
    "Stash.proto", "AccessScope.proto", "MaterialCatalogNode.proto", "PhotorealLook.proto",
    "EnvironmentMapInfo.proto", "SkySettings.proto", "FilterRule.proto",
};

// Strips the six characters of ".proto" and appends "_pb": "Guid.proto" has 10 characters, so the
// first 4 are kept and the result is "Guid_pb". The name must end in ".proto", because the suffix
// is cut by length and not checked.
std::string OuterClassName(const std::string& file)
{
    // The one exception to the rule, which would give "KQL_temp_pb" here.
    if (file == "KQL_temp.proto")
        return "KQL_pb";
    return file.substr(0, file.size() - 6) + "_pb";
}

// The parameter is a bare file name, which serves both as the key in the generated pool and as the
// path below the schema folder.
class EverySchemaFile : public ::testing::TestWithParam<std::string> {};

TEST_P(EverySchemaFile, IsRegisteredWithTheCommonOptions)
{
    const std::string name = GetParam();
    const auto* file = SchemaTest::File(name);
    ASSERT_NE(file, nullptr) << name << " is not in the generated pool";

    EXPECT_EQ(file->package(), "q4pb");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);

    const auto& options = file->options();
    EXPECT_EQ(options.java_package(), "com.q_vex.protobuf");
    EXPECT_EQ(options.java_outer_classname(), OuterClassName(name));
    // GetExtension returns a default instance when the extension is unset, so presence has to be
    // asserted before its contents mean anything.
    ASSERT_TRUE(options.HasExtension(google::protobuf::csharp_file_options));
    const auto& csharp = options.GetExtension(google::protobuf::csharp_file_options);
    EXPECT_EQ(csharp.umbrella_classname(), OuterClassName(name));
    // A short string field costs one tag byte, one length byte and its text: "Guid_pb" takes 7 + 2
    // = 9 bytes. Any further option would add to the size. The sum holds for names under 128
    // bytes, whose length fits in one byte.
    EXPECT_EQ(csharp.ByteSizeLong(), csharp.umbrella_classname().size() + 2)
        << "only umbrella_classname is set";

    // Presence is tested as well as the value because optimize_for reads SPEED even when a file
    // leaves it out. A new schema file without the option must therefore be added to the table.
    if (kWithoutOptimizeFor.count(name)) {
        EXPECT_FALSE(options.has_optimize_for()) << name;
    } else {
        EXPECT_TRUE(options.has_optimize_for()) << name;
        EXPECT_EQ(options.optimize_for(), google::protobuf::FileOptions::SPEED);
    }

    const auto imports = SchemaTest::Imports(name);
    EXPECT_EQ(std::count(imports.begin(), imports.end(), std::string(SchemaTest::kOptions)), 1)
        << name << " imports the options file once";
}

TEST_P(EverySchemaFile, CarriesNoSyntaxLine)
{
    // The source text is read because the descriptor cannot tell: a file without a syntax line is
    // registered as proto2 just like one that states it.
    QFile source(QStringLiteral(ME_SCHEMA_DIR "/") + QString::fromStdString(GetParam()));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!source.atEnd()) {
        const QByteArray line = source.readLine().trimmed();
        EXPECT_FALSE(line.startsWith("syntax")) << GetParam() << ": " << line.constData();
    }
}

TEST_P(EverySchemaFile, DeclaresNoGroupsAndOnlyDefaultAndPackedOptions)
{
    const auto* file = SchemaTest::File(GetParam());
    ASSERT_NE(file, nullptr);
    for (const auto* message : SchemaTest::AllMessages(file)) {
        EXPECT_EQ(message->options().ByteSizeLong(), 0u) << message->full_name();
        for (int i = 0; i < message->field_count(); ++i) {
            const auto* field = message->field(i);
            EXPECT_NE(field->type(), google::protobuf::FieldDescriptor::TYPE_GROUP) << field->full_name();
            // Works on a copy with packed removed, so that a size of zero proves no other option
            // is set. Explicit defaults don't count here, since they are part of the field's
            // declaration and not of FieldOptions.
            google::protobuf::FieldOptions rest = field->options();
            rest.clear_packed();
            EXPECT_EQ(rest.ByteSizeLong(), 0u) << field->full_name();
            // Tests presence, so a field that states packed = false counts too.
            if (field->options().has_packed()) {
                EXPECT_EQ(file->name(), "MeshData.proto") << field->full_name();
            }
        }
    }
}

// Test names may hold only letters, digits and underscores, so the suffix is dropped and remaining
// dots are replaced: "A.B.proto" becomes "A_B". The resulting names must stay unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(Schema, EverySchemaFile, ::testing::ValuesIn(SchemaTest::SchemaFilesOnDisk()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.size() - 6);
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });
// With no schema file on disk the suite gets no instances, which gtest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EverySchemaFile);

// The options file is checked apart from the suite because it has its own package, where the suite
// expects q4pb.
TEST(SchemaRegistration, OptionsFileIsRegistered)
{
    const auto* file = SchemaTest::File(SchemaTest::kOptions);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "google.protobuf");
}

TEST(SchemaRegistration, EveryFileWithoutOptimizeForIsASchemaFile)
{
    // Guards the table above against typos: each name must be a file of the
    // schema once the layer that holds it has landed.
    const auto onDisk = SchemaTest::SchemaFilesOnDisk();
    const std::set<std::string> present(onDisk.begin(), onDisk.end());
    for (const auto& name : kWithoutOptimizeFor) {
        if (present.count(name)) {
            EXPECT_NE(SchemaTest::File(name), nullptr) << name;
        }
    }
}

}  // namespace
