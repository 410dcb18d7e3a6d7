// The record-kind framework: the columns, captions, UI entries, roles and
// table information that the base kinds put in front of every kind built on
// them, the mixin accessors, and the once-per-process registration.

#include "BaseRecordKinds.h"
#include "GuidHelper.h"
#include "RecordFactory.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <typeinfo>

namespace {

using namespace RecordKindTable;

// One small concrete kind on each base, written the way every kind is.
#define TEST_KIND(Name, BaseKind, Id)                                                     \
    class Name : public RecordKind<Name, BaseKind> {                                      \
    public:                                                                               \
        using RecordKind::RecordKind;                                                     \
        static const Kind& Table();                                                       \
        static inline q4pb::FieldMetadata FMD_OWN;                                        \
        static constexpr QUuid kTableId{Id, 0x1000, 0x2000, 0, 0, 0, 0, 0, 0, 0, 1};      \
    };

// The identifiers differ in their first group, so each kind keeps its own captions. Each class
// also has its own FMD_OWN, whose index depends on how many columns its base puts in front.
TEST_KIND(OnEntity, EntityRecord, 0xe0000001)
TEST_KIND(OnPrimaryNoun, PrimaryNounRecord, 0xe0000002)
TEST_KIND(OnTemplatedPrimaryNoun, TemplatedPrimaryNounRecord, 0xe0000003)
TEST_KIND(OnDependentNoun, DependentNounRecord, 0xe0000004)
TEST_KIND(OnTemplatedDependentNoun, TemplatedDependentNounRecord, 0xe0000005)
TEST_KIND(OnPrimaryTemplate, PrimaryTemplateRecord, 0xe0000006)
TEST_KIND(OnDependentTemplate, DependentTemplateRecord, 0xe0000007)
TEST_KIND(OnInstanceExtension, AbstractInstanceExtensionRecord, 0xe0000008)
TEST_KIND(OnArchiveMetadata, AbstractArchiveMetadataRecord, 0xe0000009)
TEST_KIND(OnHaldorEntity, HaldorEntityRecord, 0xe000000a)
TEST_KIND(OnHaldorWorkPlan, HaldorWorkPlanRecord, 0xe000000b)

// The own column comes after the base's columns; the UI entries follow the
// base's, table information where the base has it.
#define OWN_COLUMN {&FMD_OWN, "FMD_OWN", "Own", STRING}

const Kind& OnEntity::Table()
{
    // The function-local static is built on the first call and shared from then on. ColumnsOf
    // comes before Columns because positions follow the order of the calls: five base columns,
    // then the own one at 5.
    static const Kind kind = Kind("On Entity", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({OWN_COLUMN})
        .Captions({{&EntityRecord::FMD_CREATED_BY, "Author"}})
        .UiEntriesOf(EntityRecord::Table());
    return kind;
}
const Kind& OnPrimaryNoun::Table()
{
    // The base brings ten columns, so the own column lands at 10.
    static const Kind kind = Kind("On Primary Noun", kTableId)
        .ColumnsOf(PrimaryNounRecord::Table()).Columns({OWN_COLUMN})
        .UiEntriesOf(PrimaryNounRecord::Table());
    return kind;
}
const Kind& OnTemplatedPrimaryNoun::Table()
{
    // The entries are taken from PrimaryNounRecord, which knows nothing of the template column, so
    // that one is added by hand as read-only. The result is entries 0 to 9, the template at 10 and
    // the own column at 11, although Columns is called before the entries are set up.
    static const Kind kind = Kind("On Templated Primary Noun", kTableId)
        .Noun("thing").TemplateNoun("thingtemplate")
        .ColumnsOf(TemplatedPrimaryNounRecord::Table()).Columns({OWN_COLUMN})
        .UiEntriesOf(PrimaryNounRecord::Table())
        .InheritedEntries({{&TemplatedPrimaryNounRecord::FMD_TEMPLATE_ID, ReadOnly}});
    return kind;
}
const Kind& OnDependentNoun::Table()
{
    // The parent column is missing from the entity's entries and is added here, read-only. The two
    // nouns go with the kind; the mixin accessor later returns the parent noun.
    static const Kind kind = Kind("On Dependent Noun", kTableId)
        .Noun("part").ParentNoun("thing")
        .ColumnsOf(DependentNounRecord::Table()).Columns({OWN_COLUMN})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&DependentNounRecord::FMD_PARENT_INSTANCE_ID, ReadOnly}});
    return kind;
}
const Kind& OnTemplatedDependentNoun::Table()
{
    // This base has entries for its parent and template columns already, so none have to be added
    // by hand.
    static const Kind kind = Kind("On Templated Dependent Noun", kTableId)
        .ColumnsOf(TemplatedDependentNounRecord::Table()).Columns({OWN_COLUMN})
        .UiEntriesOf(TemplatedDependentNounRecord::Table());
    return kind;
}
const Kind& OnPrimaryTemplate::Table()
{
    static const Kind kind = Kind("On Primary Template", kTableId)
        .ColumnsOf(PrimaryTemplateRecord::Table()).Columns({OWN_COLUMN})
        .UiEntriesOf(PrimaryTemplateRecord::Table());
    return kind;
}
const Kind& OnDependentTemplate::Table()
{
    static const Kind kind = Kind("On Dependent Template", kTableId)
        .ColumnsOf(DependentTemplateRecord::Table()).Columns({OWN_COLUMN})
        .UiEntriesOf(DependentTemplateRecord::Table());
    return kind;
}
const Kind& OnInstanceExtension::Table()
{
    // Three sources are combined: columns from the extension base, entries from the entity plus
    // one editable addition, and table information from the extension base again. Table
    // information has to be asked for; it does not come along with the columns.
    static const Kind kind = Kind("On Instance Extension", kTableId)
        .ColumnsOf(AbstractInstanceExtensionRecord::Table()).Columns({OWN_COLUMN})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&AbstractInstanceExtensionRecord::FMD_CORE_INSTANCE_TYPE, Editable}})
        .TableInfoOf(AbstractInstanceExtensionRecord::Table());
    return kind;
}
const Kind& OnArchiveMetadata::Table()
{
    // The three indexes arrive through TableInfoOf and refer to columns by position, so the base's
    // columns must stay in front.
    static const Kind kind = Kind("On Archive Metadata", kTableId)
        .ColumnsOf(AbstractArchiveMetadataRecord::Table()).Columns({OWN_COLUMN})
        .UiEntriesOf(AbstractArchiveMetadataRecord::Table())
        .TableInfoOf(AbstractArchiveMetadataRecord::Table());
    return kind;
}
const Kind& OnHaldorEntity::Table()
{
    // The table information brings the unique index on column 5, the first column after the
    // entity's five.
    static const Kind kind = Kind("On Haldor Entity", kTableId)
        .ColumnsOf(HaldorEntityRecord::Table()).Columns({OWN_COLUMN})
        .UiEntriesOf(HaldorEntityRecord::Table())
        .TableInfoOf(HaldorEntityRecord::Table());
    return kind;
}
const Kind& OnHaldorWorkPlan::Table()
{
    // Columns and entries come from the work plan base, but the table information from
    // HaldorEntityRecord. Its index on column 5 still fits, because the work plan's columns begin
    // with those of that base.
    static const Kind kind = Kind("On Haldor Work Plan", kTableId)
        .ColumnsOf(HaldorWorkPlanRecord::Table()).Columns({OWN_COLUMN})
        .UiEntriesOf(HaldorWorkPlanRecord::Table())
        .TableInfoOf(HaldorEntityRecord::Table());
    return kind;
}

// The position is both where the column is looked up and the index it must report, so a table of
// rows may leave out columns.
struct ColumnRow {
    int position;
    const char* fieldName;
    const char* caption;
    Storage storage;
};

// Checks the listed columns and passes over the others. The function returns void because a failed
// ASSERT leaves it by a plain return; the caller then goes on with its next case.
void expectColumns(const q4pb::RecordMetadata& metadata, const std::vector<ColumnRow>& rows,
                   const char* kind)
{
    for (const ColumnRow& row : rows) {
        // Stops before a position past the end is used to index the column list.
        ASSERT_LT(row.position, metadata.field_metadata_size()) << kind;
        const q4pb::FieldMetadata& column = metadata.field_metadata(row.position);
        EXPECT_EQ(column.index(), row.position) << kind;
        EXPECT_EQ(column.field_name(), row.fieldName) << kind << " " << row.position;
        EXPECT_EQ(column.value_storage_type(), row.storage) << kind << " " << row.position;
        EXPECT_FALSE(column.has_string_column_capacity()) << kind << " " << row.position;
        // Captions under the all-ones identifier are shared by every base and
        // overwritten by the last build; the UI entries keep the caption
        // found when the kind was built.
        for (const q4pb::FieldUIDescriptor& entry : metadata.default_ruid().field_ui_descriptor()) {
            // A column without a UI entry finds no match here, so its caption goes unchecked. The
            // check relies on column_index being the storage position, which expectEntries
            // confirms for these kinds.
            if (entry.column_index() == row.position) {
                EXPECT_EQ(entry.field_display_name(), row.caption) << kind << " " << row.position;
            }
        }
    }
}

// The five columns that come first in each kind tested here, so the rows of a base begin at
// position 5.
const std::vector<ColumnRow> kEntityColumns = {
    {0, "FMD_INSTANCE_ID", "Instance Id", GUID},
    {1, "FMD_CREATED_DATE", "Created Date", TIMESTAMP},
    {2, "FMD_CREATED_BY", "Created By", GUID},
    {3, "FMD_LAST_MODIFIED_DATE", "Last Modified Date", TIMESTAMP},
    {4, "FMD_LAST_MODIFIED_BY", "Last Modified By", GUID},
};

// Puts the entity's rows in front. Positions are not shifted, so the caller numbers its own rows
// from 5.
std::vector<ColumnRow> entityAnd(std::vector<ColumnRow> more)
{
    std::vector<ColumnRow> rows = kEntityColumns;
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

TEST(BaseKinds, ColumnPositionsAndCaptions)
{
    const std::vector<ColumnRow> primaryNoun = entityAnd({
        {5, "FMD_CREATING_INSTANCE_TYPE", "Creating Instance Type", STRING},
        {6, "FMD_CREATING_INSTANCE_ID", "Creating Instance Id", GUID},
        {7, "FMD_SPATIAL_HIERARCHY_ID", "Spatial Hierarchy Id", GUID},
        {8, "FMD_SPATIAL_NODE_ID", "Spatial Node Id", GUID},
        {9, "FMD_INACTIVE", "Inactive", INT},
    });
    // Copied and then extended, because the template column directly follows the ten of the
    // primary noun.
    std::vector<ColumnRow> templatedPrimary = primaryNoun;
    templatedPrimary.push_back({10, "FMD_TEMPLATE_ID", "Template Id", GUID});
    const std::vector<ColumnRow> haldor = entityAnd({
        {5, "FMD_ID", "Id", INT},
        {6, "FMD_PLATFORM_NAME", "Platform Name", STRING},
        {7, "FMD_INACTIVE", "Inactive", INT},
        {8, "FMD_CREATED_HD_USER_ID", "Created Haldor User Id", INT},
        {9, "FMD_MODIFIED_HD_USER_ID", "Modified Haldor User Id", INT},
        {10, "FMD_PROJECT_ID", "Project Id", INT},
    });
    std::vector<ColumnRow> workPlan = haldor;
    // A selection of the columns from 11 to 48. The ones left out are covered by the total alone:
    // the own column must come at 49.
    workPlan.insert(workPlan.end(), {
        {11, "FMD_WORK_PLAN_NUMBER", "WorkPlanNumber", INT},
        {14, "FMD_PARENT_WORK_PLAN_PLATFORM_ID", "ParentWorkPlanPlatformId", GUID},
        {16, "FMD_WORK_PLAN_DESC", "WorkPlanDesc", LARGE_TEXT},
        {19, "FMD_SUPERINTENDANT_ID", "SuperintendentId", INT},
        {22, "FMD_TOTAL_MAN_HOURS", "TotalManHours", DOUBLE},
        {23, "FMD_EARNED_MAN_HOURS", "EarnedManHours", INT},
        {35, "FMD_CONSTRUCTION_AREA_PLATFORM_ID", "ConstructionAreaPlatformId", GUID},
        {46, "FMD_PLANNING_START_DATE", "PlanningStartDate", TIMESTAMP},
        {48, "FMD_PLANNING_PERCENTAGE_COMPLETE", "PlanningPercentageComplete", DOUBLE},
    });

    // The metadata is held by reference, which works because BuildMetadata returns one lasting
    // object per kind. The braces evaluate the builds from top to bottom, so on a first build the
    // work plan comes last, and the shared captions are left as it wrote them.
    struct Case {
        const char* kind;
        const q4pb::RecordMetadata& metadata;
        std::vector<ColumnRow> rows;
        // Equal to the number of columns that the base contributes.
        int ownPosition;
    } cases[] = {
        {"entity", OnEntity::BuildMetadata(), kEntityColumns, 5},
        {"primary noun", OnPrimaryNoun::BuildMetadata(), primaryNoun, 10},
        {"templated primary noun", OnTemplatedPrimaryNoun::BuildMetadata(), templatedPrimary, 11},
        {"dependent noun", OnDependentNoun::BuildMetadata(),
         entityAnd({{5, "FMD_PARENT_INSTANCE_ID", "Parent Instance Id", GUID}}), 6},
        {"templated dependent noun", OnTemplatedDependentNoun::BuildMetadata(),
         entityAnd({{5, "FMD_PARENT_INSTANCE_ID", "Parent Instance Id", GUID},
                    {6, "FMD_TEMPLATE_ID", "Template Id", GUID}}),
         7},
        {"primary template", OnPrimaryTemplate::BuildMetadata(),
         entityAnd({{5, "FMD_TEMPLATE_NAME", "Template Name", STRING},
                    {6, "FMD_INACTIVE", "Inactive", INT}}),
         7},
        {"dependent template", OnDependentTemplate::BuildMetadata(),
         entityAnd({{5, "FMD_TEMPLATE_NAME", "Template Name", STRING},
                    {6, "FMD_PARENT_INSTANCE_ID", "Parent Instance Id", GUID}}),
         7},
        {"instance extension", OnInstanceExtension::BuildMetadata(),
         entityAnd({{5, "FMD_CORE_INSTANCE_TYPE", "Core Instance Type", STRING}}), 6},
        {"archive metadata", OnArchiveMetadata::BuildMetadata(),
         entityAnd({{5, "FMD_ARCHIVE_ENTITY_TYPE", "Archive Entity Type", STRING},
                    {6, "FMD_ARCHIVE_ENTITY_ID", "Archive Entity Id", GUID},
                    {7, "FMD_ARCHIVE_ENTITY_VERSION", "Archive Entity Version", GUID}}),
         8},
        {"haldor entity", OnHaldorEntity::BuildMetadata(), haldor, 11},
        {"haldor work plan", OnHaldorWorkPlan::BuildMetadata(), workPlan, 49},
    };
    for (const Case& c : cases) {
        expectColumns(c.metadata, c.rows, c.kind);
        // The own column is the last one, so the total is its position plus one: 50 for the work
        // plan. The ASSERT also guards the access that follows.
        ASSERT_EQ(c.metadata.field_metadata_size(), c.ownPosition + 1) << c.kind;
        const q4pb::FieldMetadata& own = c.metadata.field_metadata(c.ownPosition);
        EXPECT_EQ(own.field_name(), "FMD_OWN") << c.kind;
        // A kind's own captions go under its own identifier.
        EXPECT_EQ(GetFieldDisplayName(GuidHelper::FromProto(c.metadata.id()), own), "Own") << c.kind;
        // The type name is the text given to Kind, with its spaces, and not the class name.
        EXPECT_EQ(c.metadata.record_type_name().substr(0, 3), "On ") << c.kind;
    }
    // The named definitions hold the positions of the last build.
    EXPECT_EQ(TemplatedPrimaryNounRecord::FMD_TEMPLATE_ID.index(), 10);
    // This is a different object from the FMD_TEMPLATE_ID checked above. Each base has its own,
    // which is why 10 and 6 can hold at the same time.
    EXPECT_EQ(TemplatedDependentNounRecord::FMD_TEMPLATE_ID.index(), 6);
    EXPECT_EQ(HaldorWorkPlanRecord::FMD_PLANNING_PERCENTAGE_COMPLETE.index(), 48);
    EXPECT_EQ(OnHaldorWorkPlan::FMD_OWN.index(), 49);
}

TEST(BaseKinds, EntityRolesPointAtTheCreatedByColumn)
{
    // The roles are set by the entity base and must reach kinds at any depth, so one direct kind
    // and two deeper ones are checked.
    for (const q4pb::RecordMetadata* metadata :
         {&OnEntity::BuildMetadata(), &OnPrimaryNoun::BuildMetadata(),
          &OnHaldorWorkPlan::BuildMetadata()}) {
        EXPECT_EQ(metadata->field_index_instance_id(), 0);
        // Column 2 is FMD_CREATED_BY; the last-modified-by column is 4. The timestamp role does
        // point at the last-modified column, 3. Code that goes by role therefore gets the creator
        // as the modifying user.
        EXPECT_EQ(metadata->field_index_modified_by_user_id(), 2);
        EXPECT_EQ(metadata->field_index_modified_timestamp(), 3);
        // The columns hold a user's identifier but no name, so this role stays unset.
        EXPECT_FALSE(metadata->has_field_index_modified_by_user_name());
    }
}

// One expected UI entry. Its place in the list is the display order.
struct EntryRow {
    int column;
    bool readOnly;
    // True for a column that holds a user's identifier, which is to be shown as a name through the
    // name service.
    bool userId;
};

// Compares the complete list of entries, so unlike expectColumns it also notices an entry too
// many.
void expectEntries(const q4pb::RecordMetadata& metadata, const std::vector<EntryRow>& rows,
                   const char* kind)
{
    const q4pb::RecordUIDescriptor& ui = metadata.default_ruid();
    ASSERT_EQ(ui.field_ui_descriptor_size(), int(rows.size())) << kind;
    for (size_t i = 0; i < rows.size(); ++i) {
        const q4pb::FieldUIDescriptor& entry = ui.field_ui_descriptor(int(i));
        EXPECT_EQ(entry.column_index(), rows[i].column) << kind << " " << i;
        // Display position and storage column agree for these kinds, so both numbers are held
        // against the same expectation.
        EXPECT_EQ(entry.fmd().index(), rows[i].column) << kind << " " << i;
        // These kinds state the member even where it is false. An unset read_only would read as
        // true and turn an editable column into a locked one.
        EXPECT_TRUE(entry.has_read_only()) << kind << " " << i;
        EXPECT_EQ(entry.read_only(), rows[i].readOnly) << kind << " " << i;
        EXPECT_EQ(entry.use_guid_to_name_service(), rows[i].userId) << kind << " " << i;
        // The subtype is present exactly where the name service is used. Its value is checked for
        // those entries alone, as for the others it would be a mere default.
        EXPECT_EQ(entry.has_guid_subtype(), rows[i].userId) << kind << " " << i;
        if (rows[i].userId) {
            EXPECT_EQ(entry.guid_subtype(), q4pb::FieldUIDescriptor_GuidSubtype_GUID_SUBTYPE_USER_ID);
        }
    }
}

// Puts the entity's five entries in front: the instance id is read-only, and columns 2 and 4 hold
// user identifiers.
std::vector<EntryRow> entityEntriesAnd(std::vector<EntryRow> more)
{
    std::vector<EntryRow> rows = {
        {0, true, false}, {1, false, false}, {2, false, true}, {3, false, false}, {4, false, true}};
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

TEST(BaseKinds, UIEntriesOfTheBases)
{
    // The base's columns 5 to 48 and the own column 49 are all editable, which gives 50 entries
    // together with the entity's five.
    std::vector<EntryRow> workPlan = entityEntriesAnd({});
    for (int column = 5; column <= 49; ++column)
        workPlan.push_back({column, false, false});

    struct Case {
        const char* kind;
        const q4pb::RecordMetadata& metadata;
        std::vector<EntryRow> rows;
    } cases[] = {
        {"entity", OnEntity::BuildMetadata(), entityEntriesAnd({{5, false, false}})},
        {"primary noun", OnPrimaryNoun::BuildMetadata(),
         entityEntriesAnd({{5, true, false}, {6, true, false}, {7, false, false},
                           {8, false, false}, {9, false, false}, {10, false, false}})},
        {"templated primary noun", OnTemplatedPrimaryNoun::BuildMetadata(),
         entityEntriesAnd({{5, true, false}, {6, true, false}, {7, false, false},
                           {8, false, false}, {9, false, false}, {10, true, false},
                           {11, false, false}})},
        {"templated dependent noun", OnTemplatedDependentNoun::BuildMetadata(),
         entityEntriesAnd({{5, true, false}, {6, true, false}, {7, false, false}})},
        {"primary template", OnPrimaryTemplate::BuildMetadata(),
         entityEntriesAnd({{5, false, false}, {6, false, false}, {7, false, false}})},
        {"dependent template", OnDependentTemplate::BuildMetadata(),
         entityEntriesAnd({{5, false, false}, {6, true, false}, {7, false, false}})},
        {"archive metadata", OnArchiveMetadata::BuildMetadata(),
         entityEntriesAnd({{5, false, false}, {6, false, false}, {7, false, false},
                           {8, false, false}})},
        {"haldor work plan", OnHaldorWorkPlan::BuildMetadata(), workPlan},
    };
    for (const Case& c : cases)
        expectEntries(c.metadata, c.rows, c.kind);
}

TEST(BaseKinds, InheritedColumnsShowTheBaseCaptions)
{
    // The kind registered "Author" for position 2 under its own identifier;
    // the inherited entry still shows the base's caption.
    const q4pb::RecordMetadata& metadata = OnEntity::BuildMetadata();
    // A lookup by the kind's own identifier finds its override. The entries two lines below were
    // taken from the base and do not follow it, so an override changes lookups without changing
    // the inherited display.
    EXPECT_EQ(GetFieldDisplayName(OnEntity::kTableId, metadata.field_metadata(2)), "Author");
    EXPECT_EQ(metadata.default_ruid().field_ui_descriptor(2).field_display_name(), "Created By");
    EXPECT_EQ(metadata.default_ruid().field_ui_descriptor(5).field_display_name(), "Own");
}

TEST(BaseKinds, TableInformationOfTheBases)
{
    // The primary key is a list of column positions; 0 is the instance id.
    const q4pb::RecordTableInfo& extension = OnInstanceExtension::BuildMetadata().record_table_info();
    EXPECT_EQ(std::vector<int>(extension.primary_key().begin(), extension.primary_key().end()),
              std::vector<int>({0}));
    ASSERT_EQ(extension.group_name_size(), 2);
    EXPECT_EQ(extension.group_name(0), "admin");
    EXPECT_EQ(extension.group_name(1), "other");
    EXPECT_EQ(extension.table_index_size(), 0);

    const q4pb::RecordTableInfo& archive = OnArchiveMetadata::BuildMetadata().record_table_info();
    ASSERT_EQ(archive.table_index_size(), 3);
    // The order matters twice, among the indexes and among the columns of one index: AMR_IDV
    // covers the entity id, 6, and then its version, 7.
    struct IndexRow {
        const char* name;
        std::vector<int> columns;
    } indexes[] = {{"AMR_ID", {6}}, {"AMR_IDV", {6, 7}}, {"AMR_TYPE_ID", {5, 6}}};
    for (int i = 0; i < 3; ++i) {
        const q4pb::TableIndex& index = archive.table_index(i);
        EXPECT_EQ(index.index_name(), indexes[i].name);
        EXPECT_EQ(std::vector<int>(index.column_id().begin(), index.column_id().end()),
                  indexes[i].columns);
        // Uniqueness is left unset here, which reads as not unique.
        EXPECT_TRUE(index.has_is_unique() == false && !index.is_unique());
    }

    // The work plan kind takes its table information from the same base as the entity kind, so one
    // set of expectations holds for both.
    for (const q4pb::RecordMetadata* metadata :
         {&OnHaldorEntity::BuildMetadata(), &OnHaldorWorkPlan::BuildMetadata()}) {
        const q4pb::RecordTableInfo& haldor = metadata->record_table_info();
        EXPECT_EQ(haldor.primary_key_size(), 1);
        EXPECT_EQ(haldor.group_name_size(), 0);
        ASSERT_EQ(haldor.table_index_size(), 1);
        EXPECT_EQ(haldor.table_index(0).index_name(), "HD_ID");
        // Column 5 is FMD_ID, the number that follows the entity's own columns.
        EXPECT_EQ(haldor.table_index(0).column_id(0), 5);
        EXPECT_TRUE(haldor.table_index(0).is_unique());
    }

    // A base without table information contributes none.
    const q4pb::RecordTableInfo& entity = OnEntity::BuildMetadata().record_table_info();
    EXPECT_EQ(entity.ByteSizeLong(), 0u);
    // The message is present but empty. Code that asks only whether table information exists gets
    // a yes even for a kind that defines no key or index.
    EXPECT_TRUE(OnEntity::BuildMetadata().has_record_table_info());
}

TEST(Mixins, AccessorsOnShortAndFreshRecords)
{
    // The accessors find their column through the named definitions, which report index 0 until a
    // kind is built. Without these two calls they would work on the wrong column.
    OnTemplatedPrimaryNoun::BuildMetadata();
    OnDependentNoun::BuildMetadata();

    // A record shorter than the columns: getters find nothing, setters grow it.
    OnTemplatedPrimaryNoun shortRecord{q4pb::RecordMetadata()};
    EXPECT_EQ(shortRecord.FieldCount(), 0);
    // A marker value: a getter that fails must leave its output as it was, which lets callers set
    // a default beforehand.
    const QUuid untouched = QUuid::createUuid();
    QUuid out = untouched;
    EXPECT_FALSE(shortRecord.GetTemplateId(out));
    EXPECT_EQ(out, untouched);
    QString type = "unchanged";
    EXPECT_FALSE(shortRecord.GetCreatingInstanceType(type));
    EXPECT_EQ(type, "unchanged");

    const QUuid templateId = QUuid::createUuid();
    shortRecord.SetTemplateId(templateId);
    // Writing to position 10 makes the record eleven fields long. The fields in between exist but
    // hold nothing.
    EXPECT_EQ(shortRecord.FieldCount(), 11);
    EXPECT_TRUE(shortRecord.GetTemplateId(out));
    EXPECT_EQ(out, templateId);

    // The literal is split after \xbc because a hexadecimal escape runs on through any hex digits,
    // and the f of the next part is one. The text checks that characters beyond ASCII survive the
    // round trip.
    shortRecord.SetCreatingInstanceType(QString::fromUtf8("Pr\xc3\xbc" "fung \xe6\x97\xa5"));
    EXPECT_TRUE(shortRecord.GetCreatingInstanceType(type));
    EXPECT_EQ(type, QString::fromUtf8("Pr\xc3\xbc" "fung \xe6\x97\xa5"));
    const QUuid creator = QUuid::createUuid();
    shortRecord.SetCreatingInstanceId(creator);
    EXPECT_TRUE(shortRecord.GetCreatingInstanceId(out));
    EXPECT_EQ(out, creator);

    OnDependentNoun part{q4pb::RecordMetadata()};
    const QUuid parent = QUuid::createUuid();
    part.SetParentInstanceId(parent);
    // The parent column is at position 5, so the record grows to six fields.
    EXPECT_EQ(part.FieldCount(), 6);
    EXPECT_TRUE(part.GetParentInstanceId(out));
    EXPECT_EQ(out, parent);

    // A value of another form in the column does not count.
    q4pb::Field text;
    // The column now exists and is filled, but with text. The getter looks for an identifier and
    // must report failure, not an identifier made from that text.
    text.set_value_string("not an identifier");
    part.SetField(DependentNounRecord::FMD_PARENT_INSTANCE_ID.index(), text);
    EXPECT_FALSE(part.GetParentInstanceId(out));
}

TEST(Mixins, FoundByRunTimeClassWithTheKindsNouns)
{
    // Both kinds must be registered, or the factory would not know their table identifiers and
    // would create records of a general class without the mixins.
    OnTemplatedPrimaryNoun::RegisterKind();
    OnDependentNoun::RegisterKind();
    RecordFactory* factory = RecordFactory::GetRecordFactory(QUuid(), QUuid());

    for (const QUuid& table : {OnTemplatedPrimaryNoun::kTableId, OnDependentNoun::kTableId}) {
        // A type id without any fields is enough for the factory to choose the class.
        q4pb::Record message;
        GuidHelper::ToProto(table, message.mutable_type_id());
        const RecordPtr record = factory->CreateRecord(message);
        // A borrowed pointer, valid as long as the smart pointer above holds the record.
        Record* raw = record.data();
        if (table == OnTemplatedPrimaryNoun::kTableId) {
            // Code that has just a Record finds its abilities this way; a null result means that
            // the kind lacks the mixin.
            auto* templated = dynamic_cast<TemplatedRecord*>(raw);
            ASSERT_NE(templated, nullptr);
            EXPECT_EQ(templated->GetTemplateNounName(), "thingtemplate");
            // Both accessors give the same noun, the one set in the kind's table.
            EXPECT_EQ(templated->GetTemplateNoun(), "thingtemplate");
            EXPECT_NE(dynamic_cast<CreatedRecord*>(raw), nullptr);
            EXPECT_EQ(dynamic_cast<DependentRecord*>(raw), nullptr);
        } else {
            auto* dependent = dynamic_cast<DependentRecord*>(raw);
            ASSERT_NE(dependent, nullptr);
            EXPECT_EQ(dependent->GetParentNounName(), "thing");
            // The mixins are independent of each other: a dependent kind does not count as
            // templated unless its base says so.
            EXPECT_EQ(dynamic_cast<TemplatedRecord*>(raw), nullptr);
        }
    }

    // The bases' own new records carry no nouns.
    const RecordPtr plainBase =
        TemplatedPrimaryNounRecord(q4pb::RecordMetadata()).NewRecordWithMetadata(
            OnTemplatedPrimaryNoun::BuildMetadata());
    // The class follows the object the call is made on, not the metadata passed in. The metadata
    // of a kind with nouns does not bring those nouns along.
    EXPECT_EQ(typeid(*plainBase), typeid(TemplatedPrimaryNounRecord));
    // A cast to a reference throws when the mixin is missing, so this line also checks that the
    // base has it.
    EXPECT_TRUE(dynamic_cast<TemplatedRecord&>(*plainBase).GetTemplateNounName().isEmpty());
}

// A kind registered by noun, with a BYTES column between two text columns.
class NounKind : public RecordKind<NounKind> {
public:
    using RecordKind::RecordKind;
    // No table identifier is given, so the kind gets the placeholder and can serve several tables
    // through its noun.
    static const Kind& Table()
    {
        static const Kind kind = Kind("Noun Kind")
            .Noun("nounkind")
            .Columns({
                {&FMD_FIRST, "FMD_FIRST", "First", STRING},
                {&FMD_PAYLOAD, "FMD_PAYLOAD", "Payload", BYTES},
                {&FMD_LAST, "FMD_LAST", "Last", STRING, ReadOnly},
            })
            .InstanceId(FMD_FIRST);
        return kind;
    }
    static inline q4pb::FieldMetadata FMD_FIRST;
    static inline q4pb::FieldMetadata FMD_PAYLOAD;
    static inline q4pb::FieldMetadata FMD_LAST;
};

TEST(KindTable, NounKindsUseThePlaceholderAndBytesLeaveAGap)
{
    const q4pb::RecordMetadata& metadata = NounKind::BuildMetadata();
    EXPECT_EQ(GuidHelper::FromProto(metadata.id()), GuidHelper::kAllOnesId);
    // The payload column gets no UI entry, yet its caption is registered and can be looked up.
    EXPECT_EQ(GetFieldDisplayName(GuidHelper::kAllOnesId, metadata.field_metadata(1)), "Payload");
    EXPECT_EQ(metadata.field_index_instance_id(), 0);

    const q4pb::RecordUIDescriptor& ui = metadata.default_ruid();
    ASSERT_EQ(ui.field_ui_descriptor_size(), 2);
    EXPECT_EQ(ui.field_ui_descriptor(0).column_index(), 0);
    // The entry after the gap keeps its storage position, 2, and is not renumbered to 1. Code must
    // not take an entry's place in the list for its column.
    EXPECT_EQ(ui.field_ui_descriptor(1).column_index(), 2);
    EXPECT_TRUE(ui.field_ui_descriptor(1).read_only());

    NounKind record(metadata);
    EXPECT_EQ(record.TableId(), GuidHelper::kAllOnesId);
    const RecordPtr newRecord = record.NewRecord();
    // A noun kind does not know which table a new record is for, so NewRecord gives a plain, empty
    // Record. Passing the metadata, as below, yields the kind's own class with its three columns.
    EXPECT_EQ(typeid(*newRecord), typeid(Record));
    EXPECT_EQ(newRecord->FieldCount(), 0);
    const RecordPtr withMetadata = record.NewRecordWithMetadata(metadata);
    EXPECT_EQ(typeid(*withMetadata), typeid(NounKind));
    EXPECT_EQ(withMetadata->FieldCount(), 3);
}

// Counts the prototypes a registration makes.
std::atomic<int> g_countedConstructions{0};

// Registration has to build a prototype from metadata, which runs the constructor below. The
// counter thus shows how many registrations took effect.
class CountedKind : public RecordKind<CountedKind> {
public:
    // Written out in place of the inherited constructor, because it has to count.
    explicit CountedKind(const q4pb::RecordMetadata& metadata) : RecordKind(metadata)
    {
        ++g_countedConstructions;
    }
    static const Kind& Table()
    {
        static const Kind kind = Kind("Counted", kTableId)
            .Columns({{&FMD_X, "FMD_X", "X", INT}});
        return kind;
    }
    static constexpr QUuid kTableId{0xc0c0c0c0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    static inline q4pb::FieldMetadata FMD_X;
};

TEST(KindTable, RegisteringTwiceOrRecursivelyRegistersOnce)
{
    // Holds as long as nothing else in the process has registered this kind. The flag is
    // process-wide and stays set once the test has run.
    EXPECT_FALSE(CountedKind::IsRegistered());
    {
        // Taking the lock here imitates a registration started from within another. The block ends
        // before the thread starts; holding the lock any longer could leave that thread waiting
        // for it while this one waits for the thread.
        std::lock_guard<std::recursive_mutex> outer(RecordKindDefinitionLock());
        CountedKind::RegisterKind();  // the lock is recursive: no deadlock
        CountedKind::RegisterKind();
    }
    // QThread::create returns a thread that has not started and belongs to the caller, hence the
    // start, wait and delete. The wait also ensures that the counter is final when it is read.
    QThread* other = QThread::create([] { CountedKind::RegisterKind(); });
    other->start();
    other->wait();
    delete other;
    EXPECT_TRUE(CountedKind::IsRegistered());
    // Three calls, two nested under the lock and one from another thread, made one prototype.
    EXPECT_EQ(g_countedConstructions.load(), 1);

    q4pb::RecordMetadata registered;
    ASSERT_TRUE(RecordFactory::GetRecordFactory(QUuid(), QUuid())
                    ->GetRecordMetadataForTableId(CountedKind::kTableId, registered));
    EXPECT_EQ(registered.record_type_name(), "Counted");
    // Repeated calls return the same object, so references to the metadata can be kept.
    EXPECT_EQ(&CountedKind::BuildMetadata(), &CountedKind::BuildMetadata());
}

TEST(KindTable, AbstractBasesOnlySetTheirFlag)
{
    // Building a kind on a base is not the same as registering that base. Tests above build
    // OnHaldorWorkPlan, and the flag is still clear here.
    EXPECT_FALSE(HaldorWorkPlanRecord::IsRegistered());
    HaldorWorkPlanRecord::RegisterKind();
    EXPECT_TRUE(HaldorWorkPlanRecord::IsRegistered());
    // Registration does not climb to the base underneath, even though the work plan's columns
    // start with those of HaldorEntityRecord.
    EXPECT_FALSE(HaldorEntityRecord::IsRegistered());
    q4pb::RecordMetadata nothing;
    // The flag is all that was set: the factory has no entry under the placeholder identifier for
    // an abstract base.
    EXPECT_FALSE(RecordFactory::GetRecordFactory(QUuid(), QUuid())
                     ->GetRecordMetadataForTableId(GuidHelper::kAllOnesId, nothing));
}

// A kind nobody builds until the test below does.
class LateKind : public RecordKind<LateKind, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const Kind& Table()
    {
        // The last value in the column row is the text capacity, 32, which replaces the default
        // once the kind is built.
        static const Kind kind = Kind("Late", kTableId)
            .ColumnsOf(EntityRecord::Table())
            .Columns({{&FMD_LATE, "FMD_LATE", "Late", STRING, Editable, NoNameService, 32}});
        return kind;
    }
    static constexpr QUuid kTableId{0x1a7e1a7e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    static inline q4pb::FieldMetadata FMD_LATE;
};

TEST(KindTable, NamedDefinitionsKeepTheirDefaultsUntilBuilt)
{
    // This holds only while no other code in the process has built the kind, which is why the
    // class is used nowhere else.
    EXPECT_FALSE(LateKind::FMD_LATE.has_index());
    // An unset index reads as 0, which is also a valid position. Using a definition before its
    // kind is built would quietly address the first column; has_index tells the two apart.
    EXPECT_EQ(LateKind::FMD_LATE.index(), 0);
    EXPECT_EQ(LateKind::FMD_LATE.value_storage_type(), INT);
    EXPECT_EQ(LateKind::FMD_LATE.field_name(), "?");
    EXPECT_EQ(LateKind::FMD_LATE.string_column_capacity(), 750);

    // Building fills in the static definition itself, so code that refers to it by name sees the
    // real values from here on.
    LateKind::BuildMetadata();
    // The entity's five columns occupy 0 to 4, so the first own column is 5.
    EXPECT_EQ(LateKind::FMD_LATE.index(), 5);
    EXPECT_EQ(LateKind::FMD_LATE.value_storage_type(), STRING);
    EXPECT_EQ(LateKind::FMD_LATE.field_name(), "FMD_LATE");
    EXPECT_EQ(LateKind::FMD_LATE.string_column_capacity(), 32);
}

}  // namespace
