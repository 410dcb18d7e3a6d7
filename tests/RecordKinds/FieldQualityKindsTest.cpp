// The kinds of the checklist, certificate, preservation, inspection, issue,
// commissioning and asset themes on a fresh cache: the mixins their records
// carry (on records shorter than the mixin's columns too), the noun
// relations they enter, the asset table's place, identity and picture
// fields, and the captions left under the all-ones identifier.

#include "AllRecordKinds.h"
#include "GuidHelper.h"
#include "RecordFactory.h"
#include "RecordKindsFixture.h"
#include "RegisterAllRecordKinds.h"

#include <gtest/gtest.h>

#include <QHash>

#include <memory>

namespace {

// Both numbers are exact, so adding or dropping a registration step fails here until the expected
// count is changed with it.
TEST_F(RecordKindsTest, TheRegistrationRunsItsStepsInOneList)
{
    EXPECT_EQ(RecordKindStepCount(), 177);
    EXPECT_EQ(MarkedBaseRecordKindCount(), 13);
}

// Walks over every registration and splits on the class name: the asset entry must hold exactly
// the three settings below, and each other entry must hold none. The auto-tag and dependent-field
// lists are checked only for the other entries, because the asset branch ends in continue.
TEST_F(RecordKindsTest, OnlyTheAssetTableNamesItsPlaceIdentityAndPicture)
{
    int checked = 0;
    for (const RecordKindRegistration& kind : RecordFactory::Registrations()) {
        SCOPED_TRACE(kind.className.toStdString());
        const q4pb::RecordTableInfo& info = kind.metadata.record_table_info();
        // Counted before the branch, so the total of 167 at the end includes the asset entry.
        // Without that total, an empty registration list would pass.
        ++checked;
        if (kind.className == QLatin1String("BrenorAssetRecord")) {
            // The size is asserted before the element is read, since reading element 0 of an empty
            // repeated field is not allowed. The numbers are column positions counted from 0: in
            // the assets column list of RecordKindTablesTest.cpp, 15 is FMD_SPATIAL_NODE_LOCATION,
            // 1 is FMD_UNIQUE_ID and 11 is FMD_THUMBNAIL_ID.
            ASSERT_EQ(info.spatial_field_size(), 1);
            EXPECT_EQ(info.spatial_field(0), 15);
            ASSERT_EQ(info.unique_id_tag_size(), 1);
            EXPECT_EQ(info.unique_id_tag(0), 1);
            ASSERT_TRUE(info.has_thumbnail_id_field());
            EXPECT_EQ(info.thumbnail_id_field(), 11);
            continue;
        }
        EXPECT_EQ(info.spatial_field_size(), 0);
        EXPECT_EQ(info.unique_id_tag_size(), 0);
        EXPECT_FALSE(info.has_thumbnail_id_field());
        EXPECT_EQ(info.auto_tag_field_size(), 0);
        EXPECT_EQ(info.dependent_field_info_size(), 0);
    }
    EXPECT_EQ(checked, 167);
}

// The mixins a record of each kind carries and the nouns they hold: through
// the base kinds, or declared by the kind itself over its own columns.
struct MixinCase {
    // Must equal the class name of a registration, because the test looks the kind up by it and
    // stops when nothing is found.
    const char* className;
    // True demands that a cast to CreatedRecord succeeds, false demands that it fails, so both a
    // lost mixin and an unexpected one are caught.
    bool created;
    const char* templateNoun;  // null: no TemplatedRecord
    const char* parentNoun;    // null: no DependentRecord
};

// The three mixins are independent of each other: ChecklistQuestionResponseRecord has a template
// and a parent but no creator, while OLD_ChecklistRecord and BrenorAssetRecord have none of the
// three. Twelve rows name a parent and eight name a template.
const MixinCase kMixinCases[] = {
    {"ChecklistRecord", true, "checklisttemplate", nullptr},
    {"N2_ChecklistRecord", true, "checklisttemplate", nullptr},
    {"ChecklistQuestionResponseRecord", false, "checklistquestiontemplate", "checklist"},
    {"ChecklistQuestionTemplateRecord", false, nullptr, "checklisttemplate"},
    {"C7ChecklistQuestionTemplateRecord", false, nullptr, "checklisttemplate"},
    {"ChecklistTemplateClassHistoryRecord", false, nullptr, "checklist_template_class"},
    {"CertificateRecord", true, "certificatetemplate", nullptr},
    {"CertificatePhaseRecord", false, "certificatephasetemplate", "certificate"},
    {"CertificatePhaseTemplateRecord", false, nullptr, "certificatetemplate"},
    {"CxItemRecord", true, "cxitemtemplate", nullptr},
    {"CxItemPhaseRecord", false, "cxitemphasetemplate", "cxitem"},
    {"CxItemPhaseTemplateRecord", false, nullptr, "cxitemtemplate"},
    {"PreservationPlanRecord", true, "preservation_plan_template", nullptr},
    {"InspectionRecord", true, nullptr, nullptr},
    {"ElementRecord", true, nullptr, nullptr},
    {"TrackedIssueRecord", true, nullptr, nullptr},
    {"InspectionDetailRecord", false, nullptr, "inspection"},
    {"TrackedIssueHistoryRecord", false, nullptr, "issue"},
    {"N0_InspectionRecord", true, nullptr, nullptr},
    {"N0_InspectionDetailRecord", false, nullptr, "inspection"},
    {"N0_TrackedIssueRecord", true, nullptr, nullptr},
    {"N0_TrackedIssueHistoryRecord", false, nullptr, "issue"},
    {"DailyReportRecord", true, nullptr, nullptr},
    {"OLD_ChecklistRecord", false, nullptr, nullptr},
    {"BrenorAssetRecord", false, nullptr, nullptr},
};

TEST_F(RecordKindsTest, RecordsOfEachKindCarryTheirMixinsAndNouns)
{
    // Held in a variable for the whole loop, so that a pointer found by searching the list stays
    // valid while the case is checked.
    const QList<RecordKindRegistration> registered = RecordFactory::Registrations();
    for (const MixinCase& c : kMixinCases) {
        SCOPED_TRACE(c.className);
        const RecordKindRegistration* kind = findByClass(registered, c.className);
        ASSERT_NE(kind, nullptr);
        // Each case runs twice, on the registered prototype and on a record made from it. If
        // NewRecordWithMetadata returned an object of a class without the mixin, the casts below
        // would yield null for the second record only.
        for (const RecordPtr& record :
             {kind->prototype, kind->prototype->NewRecordWithMetadata(kind->metadata)}) {
            EXPECT_EQ(dynamic_cast<const CreatedRecord*>(record.data()) != nullptr, c.created);
            const auto* templated = dynamic_cast<const TemplatedRecord*>(record.data());
            // The presence of the mixin must agree with the table in both directions. Asserting it
            // first also means that the noun pointer is not null when it is turned into a string
            // below.
            ASSERT_EQ(templated != nullptr, c.templateNoun != nullptr);
            if (templated) {
                EXPECT_EQ(templated->GetTemplateNounName(), QLatin1String(c.templateNoun));
            }
            const auto* dependent = dynamic_cast<const DependentRecord*>(record.data());
            ASSERT_EQ(dependent != nullptr, c.parentNoun != nullptr);
            if (dependent) {
                EXPECT_EQ(dependent->GetParentNounName(), QLatin1String(c.parentNoun));
            }
        }
    }
}

// Compares the factory's two relation maps as wholes, so a missing pair and a surplus pair both
// fail. The keys are the kinds' own nouns, the values the nouns they refer to.
TEST_F(RecordKindsTest, TheFactoryRelatesNounsOnlyOfKindsThatHaveANoun)
{
    // Ten pairs for the twelve rows of kMixinCases that name a parent: the two N0_ kinds checked
    // at the end of this test are left out. A kind can stand in both maps, as checklistquestion
    // does with the parent checklist and the template checklistquestiontemplate.
    const QHash<QString, QString> parents = {
        {"checklistquestion", "checklist"},
        {"checklist_template_class_history", "checklist_template_class"},
        {"checklistquestiontemplate", "checklisttemplate"},
        {"c7_checklistquestiontemplate", "checklisttemplate"},
        {"certificatephase", "certificate"},
        {"certificatephasetemplate", "certificatetemplate"},
        {"cxitemphase", "cxitem"},
        {"cxitemphasetemplate", "cxitemtemplate"},
        {"inspectionhistoryevent", "inspection"},
        {"issuehistoryevent", "issue"},
    };
    const QHash<QString, QString> templates = {
        {"checklist", "checklisttemplate"},
        {"n2_checklist", "checklisttemplate"},
        {"checklistquestion", "checklistquestiontemplate"},
        {"certificate", "certificatetemplate"},
        {"certificatephase", "certificatephasetemplate"},
        {"cxitem", "cxitemtemplate"},
        {"cxitemphase", "cxitemphasetemplate"},
        {"preservation_plan", "preservation_plan_template"},
    };
    // Exact equality needs a factory that holds nothing but the regular registrations. The extra
    // nouns that RecordKindDefaultsTest.cpp registers, such as child_kind, would break it in a
    // shared process.
    EXPECT_EQ(RecordFactory::ParentNounRelations(), parents);
    EXPECT_EQ(RecordFactory::TemplateNounRelations(), templates);

    // The earlier generations name a parent without a noun of their own:
    // their entries keep it, no relation holds it.
    const QList<RecordKindRegistration> registered = RecordFactory::Registrations();
    for (const char* className : {"N0_InspectionDetailRecord", "N0_TrackedIssueHistoryRecord"}) {
        SCOPED_TRACE(className);
        const RecordKindRegistration* kind = findByClass(registered, className);
        ASSERT_NE(kind, nullptr);
        // These kinds are registered by identifier, so an empty noun does not keep them out of the
        // registration list. Only the relation map, which is keyed by noun, has no place for them.
        EXPECT_FALSE(kind->registeredByNoun);
        EXPECT_TRUE(kind->noun.isEmpty());
        EXPECT_FALSE(kind->parentNoun.isEmpty());
    }
}

// A kind that declares a mixin itself works on its own columns, from a
// record with no fields at all.
struct OwnColumnsCase {
    // Serves only to label a failure; the record itself comes from the function below.
    const char* kind;
    RecordPtr (*make)();  // a record of the kind with empty metadata
    // For the created mixin the type stands in this column and the creating identifier in the next
    // one, so 37 means columns 37 and 38. For the parent mixin this is the only column used.
    int firstColumn;      // the creating instance type, or the parent id
};

// Each instantiation has the same signature whatever K is, which lets its address be stored in
// OwnColumnsCase::make. The empty metadata yields a record with a field count of 0, the shortest
// one a setter can meet.
template <class K>
RecordPtr emptyRecordOf()
{
    return RecordPtr(new K(q4pb::RecordMetadata()));
}

TEST_F(RecordKindsTest, CreatedColumnsOfTheKindsOwnAreReadAndWrittenOnShortRecords)
{
    const OwnColumnsCase cases[] = {
        {"N0_TrackedIssueRecord", &emptyRecordOf<N0_TrackedIssueRecord>, 37},
        {"DailyReportRecord", &emptyRecordOf<DailyReportRecord>, 13},
        {"N0_InspectionRecord", &emptyRecordOf<N0_InspectionRecord>, 23},
    };
    const QUuid id = QUuid::fromString(QLatin1String("{6b1d0c63-52a4-4c7e-9d1b-36cf0a0c5e11}"));
    for (const OwnColumnsCase& c : cases) {
        SCOPED_TRACE(c.kind);
        RecordPtr record = c.make();
        auto* created = dynamic_cast<CreatedRecord*>(record.data());
        ASSERT_NE(created, nullptr);
        ASSERT_EQ(record->FieldCount(), 0);

        // Both variables start with recognisable values, because a getter that returns false must
        // also leave its output as it was.
        QString type = QStringLiteral("untouched");
        QUuid creator = id;
        EXPECT_FALSE(created->GetCreatingInstanceType(type));
        EXPECT_FALSE(created->GetCreatingInstanceId(creator));
        EXPECT_EQ(type, QStringLiteral("untouched"));
        EXPECT_EQ(creator, id);

        created->SetCreatingInstanceType(QStringLiteral("Wall \u00e9"));
        // The setter has to lengthen the record just far enough to reach its column. With first
        // column 37 the count goes from 0 to 38, positions 0 to 37, and the identifier column does
        // not exist yet.
        EXPECT_EQ(record->FieldCount(), c.firstColumn + 1);
        EXPECT_TRUE(created->GetCreatingInstanceType(type));
        EXPECT_EQ(type, QStringLiteral("Wall \u00e9"));
        // The identifier column still holds nothing, and a text is not an identifier.
        EXPECT_FALSE(created->GetCreatingInstanceId(creator));
        q4pb::Field text;
        text.set_value_string("not an id");
        // Puts a text where the identifier belongs. The getter has to look at the kind of value
        // stored, not merely at whether the column is there.
        record->SetField(c.firstColumn + 1, text);
        EXPECT_FALSE(created->GetCreatingInstanceId(creator));

        created->SetCreatingInstanceId(id);
        // Writing the identifier ends the record one column further on: for first column 13 the
        // type is in 13, the identifier in 14, and the count is 15.
        EXPECT_EQ(record->FieldCount(), c.firstColumn + 2);
        QUuid read;
        EXPECT_TRUE(created->GetCreatingInstanceId(read));
        EXPECT_EQ(read, id);
        // The identifier replaces the text written earlier; a leftover string would leave the
        // column with the wrong kind of value.
        EXPECT_FALSE(record->GetField(c.firstColumn + 1).has_value_string());
    }
}

// The same approach for the parent mixin, which has a single column. The short records show that
// the setter extends them, and the full record at the end shows that it does not extend them
// needlessly.
TEST_F(RecordKindsTest, ParentColumnsOfTheKindsOwnAreReadAndWrittenOnShortRecords)
{
    const OwnColumnsCase cases[] = {
        {"ChecklistTemplateClassHistoryRecord", &emptyRecordOf<ChecklistTemplateClassHistoryRecord>, 3},
        {"N0_TrackedIssueHistoryRecord", &emptyRecordOf<N0_TrackedIssueHistoryRecord>, 1},
        {"N0_InspectionDetailRecord", &emptyRecordOf<N0_InspectionDetailRecord>, 1},
    };
    const QUuid parent = QUuid::fromString(QLatin1String("{0f3a9e2b-7c41-4d58-b6e0-1a2b3c4d5e6f}"));
    for (const OwnColumnsCase& c : cases) {
        SCOPED_TRACE(c.kind);
        RecordPtr record = c.make();
        auto* dependent = dynamic_cast<DependentRecord*>(record.data());
        ASSERT_NE(dependent, nullptr);

        QUuid read = parent;
        EXPECT_FALSE(dependent->GetParentInstanceId(read));
        EXPECT_EQ(read, parent);
        dependent->SetParentInstanceId(parent);
        // One past the written column: first column 3 gives four fields, first column 1 gives two.
        EXPECT_EQ(record->FieldCount(), c.firstColumn + 1);
        // Cleared because it still holds the expected value from the failed read above. Without
        // this step a getter that returned true but wrote nothing would pass.
        read = QUuid();
        EXPECT_TRUE(dependent->GetParentInstanceId(read));
        EXPECT_EQ(read, parent);
        // Reads the raw field as well, since a getter and a setter that shared the same wrong
        // column would still agree with each other.
        EXPECT_EQ(GuidHelper::FromProto(record->GetField(c.firstColumn).value_guid()), parent);
    }
    // A full record of the history kind keeps the value where its definition
    // puts the parent column.
    RecordPtr full(new ChecklistTemplateClassHistoryRecord(
        ChecklistTemplateClassHistoryRecord::BuildMetadata()));
    ASSERT_EQ(full->FieldCount(), 6);
    // The cast to a reference throws std::bad_cast if the kind has lost the mixin, so no null
    // check is needed. All six columns exist already, and the count must stay at 6.
    dynamic_cast<DependentRecord&>(*full).SetParentInstanceId(parent);
    EXPECT_EQ(full->FieldCount(), 6);
    EXPECT_EQ(GuidHelper::FromProto(full->GetField(3).value_guid()), parent);
}

// Captions are kept in two places that behave differently. Under the all-ones identifier there is
// one caption per column index, shared by the kinds that write it, so the last builder wins and
// the order of the registration steps matters. Each kind's own UI entries are not affected by
// later builders.
TEST_F(RecordKindsTest, AllOnesCaptionsAreThoseOfTheLastBuilderWhileUiEntriesKeepTheirOwn)
{
    // Index 11: the tracked issue (step 163) over the inspection's
    // "Inspection Type"; index 24: the work-plan columns, last built at step
    // 131.
    q4pb::FieldMetadata column;
    column.set_index(11);
    EXPECT_EQ(GetFieldDisplayName(GuidHelper::kAllOnesId, column), QStringLiteral("Priority"));
    column.set_index(24);
    EXPECT_EQ(GetFieldDisplayName(GuidHelper::kAllOnesId, column), QStringLiteral("RiskId"));

    struct Entry {
        const q4pb::RecordMetadata& (*build)();
        int position;
        const char* caption;
    };
    // Positions shared on purpose by kinds with different captions. Position 11 is Inspection
    // Type, Priority or WorkPlanNumber depending on the kind, although the shared lookup above can
    // give only Priority.
    const Entry entries[] = {
        {&InspectionRecord::BuildMetadata, 11, "Inspection Type"},
        {&TrackedIssueRecord::BuildMetadata, 11, "Priority"},
        {&HaldorIWPRecord::BuildMetadata, 11, "WorkPlanNumber"},
        {&ChecklistRecord::BuildMetadata, 18, "Resolution Date"},
        {&N2_ChecklistRecord::BuildMetadata, 18, "Read Access Group"},
        {&CertificateRecord::BuildMetadata, 12, "Responsible Person"},
        {&CertificatePhaseRecord::BuildMetadata, 12, "Ordinal"},
        {&CxItemRecord::BuildMetadata, 10, "Template Id"},
        {&ElementRecord::BuildMetadata, 10, "Element Id"},
    };
    for (const Entry& e : entries) {
        const q4pb::RecordMetadata& metadata = e.build();
        SCOPED_TRACE(metadata.record_type_name());
        // Guards the element access below. The column index is then compared with the position,
        // because a caption is of use only if its entry describes that same column.
        ASSERT_GT(metadata.default_ruid().field_ui_descriptor_size(), e.position);
        const q4pb::FieldUIDescriptor& entry = metadata.default_ruid().field_ui_descriptor(e.position);
        EXPECT_EQ(entry.column_index(), e.position);
        EXPECT_EQ(entry.field_display_name(), e.caption);
    }
}

}  // namespace
