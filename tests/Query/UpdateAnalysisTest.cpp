// The definition update rules and the value operations on definitions and
// records.

#include <cmath>

#include <QSet>

#include "QueryTestSupport.h"
#include "RecordMetadataUpdateAnalysis.h"
#include "RecordValueOperations.h"

using namespace QueryTestSupport;
using Field = q4pb::FieldMetadata;

namespace {

const QUuid kKind("{0a0a0a0a-0000-4000-8000-000000000001}");
// This has to stay an id that the narrowing rule lists: the same column under kKind is refused
// further down.
const QUuid kAttachments("{e41c5b18-a9a4-437b-b056-04a5e04af8fd}");

// The base definition most update tests start from. It is returned by value, so a test can copy it
// and change the copy while the stored side stays as it was. The numbers in the key and in the
// indexes are column positions: the key is 'id', index 'a' covers 'name' and index 'b' covers
// 'count'.
q4pb::RecordMetadata Stored()
{
    q4pb::RecordMetadata definition =
        Definition(kKind, "Kind", {{"id", Field::GUID}, {"name", Field::STRING, 64}, {"count", Field::INT}});
    definition.mutable_record_table_info()->add_primary_key(0);
    *definition.mutable_record_table_info()->add_table_index() = Index("a", {1});
    *definition.mutable_record_table_info()->add_table_index() = Index("b", {2});
    return definition;
}

// Turns the transformations into text, so one comparison checks their kind, their values and their
// order together.
QStringList Descriptions(const RecordMetadataUpdateAnalysis& analysis)
{
    QStringList texts;
    for (const auto& transformation : analysis.GetTransformations())
        texts << transformation->Describe();
    return texts;
}

TEST(MetadataUpdate, ChangesThatNeedNothing)
{
    const q4pb::RecordMetadata stored = Stored();
    q4pb::RecordMetadata updated = stored;
    updated.mutable_field_metadata(1)->set_value_display_units("m");
    updated.mutable_field_metadata(2)->set_string_column_capacity(750);  // not STRING: capacities are not compared
    // An unset capacity reads as 750, so spelling out 750 changes nothing in the table and must
    // not cause a resize.
    q4pb::RecordMetadata unsetCapacity = Definition(kKind, "Kind", {{"text", Field::STRING}});
    q4pb::RecordMetadata explicit750 = Definition(kKind, "Kind", {{"text", Field::STRING, 750}});
    // The pairs hold pointers, so no definition is copied. Just the first element spells out the
    // pair type, and the others take it from there.
    for (const auto& [from, to] : {std::pair<const q4pb::RecordMetadata*, const q4pb::RecordMetadata*>{&stored, &stored},
                                   {&stored, &updated},
                                   {&unsetCapacity, &explicit750}}) {
        RecordMetadataUpdateAnalysis analysis;
        AnalyzeRecordMetadataUpdate(*from, *to, analysis);
        EXPECT_FALSE(analysis.refused) << analysis.reason.toStdString();
        EXPECT_TRUE(analysis.transformations.isEmpty());
        EXPECT_FALSE(analysis.NeedsUpdate());
    }
}

TEST(MetadataUpdate, TransformationsInTheOrderFound)
{
    const q4pb::RecordMetadata stored = Stored();
    q4pb::RecordMetadata updated = stored;
    // Column 1 gets two changes at once. The resize is expected before the rename, and it still
    // uses the name 'name', because that is what the column is called when the resize runs.
    updated.mutable_field_metadata(1)->set_string_column_capacity(128);
    updated.mutable_field_metadata(1)->set_field_name("title");
    updated.mutable_field_metadata(2)->set_value_storage_type(Field::DOUBLE);
    for (const char* name : {"extra1", "extra2"}) {
        Field* added = updated.add_field_metadata();
        // The size already counts the new entry, so size - 1 is its own position: 3 for 'extra1'
        // and 4 for 'extra2'. An index that differs from the position would not describe an
        // appended column.
        added->set_index(updated.field_metadata_size() - 1);
        added->set_field_name(name);
        added->set_value_storage_type(Field::LONG);
    }
    RecordMetadataUpdateAnalysis analysis;
    AnalyzeRecordMetadataUpdate(stored, updated, analysis);
    EXPECT_FALSE(analysis.refused);
    EXPECT_TRUE(analysis.NeedsUpdate());
    EXPECT_EQ(Descriptions(analysis),
              (QStringList{"resize string column 'name' from '64' to '128'", "rename column 'name' to 'title'",
                           "change column 'count' type from '1' to '4'", "add column 'extra1'", "add column 'extra2'"}));
    // Changes refer to the stored column, additions to the new one.
    const auto transformations = analysis.GetTransformations();
    // Addresses are compared, not values: the analysis must point at the caller's own definitions
    // and not at copies. The resize and rename of column 1 take slots 0 and 1, so slot 2 belongs
    // to 'count' and the additions begin at slot 3.
    EXPECT_EQ(transformations[0].dynamicCast<ColumnTransformation>()->column, &stored.field_metadata(1));
    EXPECT_EQ(transformations[2].dynamicCast<ColumnTransformation>()->column, &stored.field_metadata(2));
    EXPECT_EQ(transformations[3].dynamicCast<ColumnTransformation>()->column, &updated.field_metadata(3));
    EXPECT_EQ(transformations[4].dynamicCast<ColumnTransformation>()->column, &updated.field_metadata(4));

    // A new index order only rebuilds the indexes.
    q4pb::RecordMetadata reordered = stored;
    // The list goes from a, b to b, a. The indexes themselves are the same, yet the changed order
    // alone is enough to require an update.
    reordered.mutable_record_table_info()->mutable_table_index()->SwapElements(0, 1);
    RecordMetadataUpdateAnalysis indexes;
    AnalyzeRecordMetadataUpdate(stored, reordered, indexes);
    EXPECT_FALSE(indexes.refused);
    EXPECT_TRUE(indexes.rebuildIndexes);
    EXPECT_TRUE(indexes.NeedsUpdate());
}

TEST(MetadataUpdate, TypeConversionsAndNarrowing)
{
    // Conversions are allowed in the widening direction. INT to LONG passes while LONG to INT is
    // refused, and STRING to LARGE_TEXT passes while the way back is refused.
    const struct {
        Type from;
        Type to;
        bool allowed;
    } conversions[] = {{Field::INT, Field::LONG, true},      {Field::INT, Field::DOUBLE, true},
                       {Field::FLOAT, Field::DOUBLE, true},  {Field::STRING, Field::LARGE_TEXT, true},
                       {Field::DOUBLE, Field::INT, false},   {Field::LONG, Field::INT, false},
                       {Field::STRING, Field::GUID, false},  {Field::LARGE_TEXT, Field::STRING, false}};
    for (const auto& c : conversions) {
        // The analysis points into both definitions: they outlive it.
        const q4pb::RecordMetadata stored = Definition(kKind, "K", {{"c", c.from}});
        const q4pb::RecordMetadata updated = Definition(kKind, "K", {{"c", c.to}});
        RecordMetadataUpdateAnalysis analysis;
        AnalyzeRecordMetadataUpdate(stored, updated, analysis);
        EXPECT_EQ(analysis.refused, !c.allowed) << c.from << " -> " << c.to;
        // Describe() prints the numeric values of the types, so the expected text casts them to
        // int. INT to LONG, for example, reads "from '1' to '2'".
        if (!c.allowed)
            EXPECT_EQ(analysis.reason, "Cannot convert column types lossily");
        else
            EXPECT_EQ(Descriptions(analysis), QStringList{QStringLiteral("change column 'c' type from '%1' to '%2'")
                                                              .arg(int(c.from))
                                                              .arg(int(c.to))});
    }

    // Narrowing: only listed columns of an unset capacity; the name is then
    // not looked at.
    const q4pb::RecordMetadata attachments = Definition(kAttachments, "Attachments", {{"FMD_NOUN_TYPE", Field::STRING}});
    // The new definition also renames the column, but the expected list holds the resize alone,
    // with no rename beside it. The old size is reported as 750 although none was set, since that
    // is the default.
    const q4pb::RecordMetadata narrowed =
        Definition(kAttachments, "Attachments", {{"FMD_NOUN_TYPE_RENAMED", Field::STRING, 64}});
    RecordMetadataUpdateAnalysis allowed;
    AnalyzeRecordMetadataUpdate(attachments, narrowed, allowed);
    EXPECT_FALSE(allowed.refused);
    EXPECT_EQ(Descriptions(allowed), QStringList{"resize string column 'FMD_NOUN_TYPE' from '750' to '64'"});

    // Each entry breaks one condition of the narrowing rule and keeps the others: the capacity is
    // set explicitly, the kind is not listed, or the column is not listed. The first one shows
    // that an explicit 750 differs from an unset capacity here, although the two count as equal
    // when nothing is narrowed.
    const struct {
        q4pb::RecordMetadata stored;
        const char* name;
    } refused[] = {
        {Definition(kAttachments, "Attachments", {{"FMD_NOUN_TYPE", Field::STRING, 750}}), "explicit capacity"},
        {Definition(kKind, "Other", {{"FMD_NOUN_TYPE", Field::STRING}}), "kind not listed"},
        {Definition(kAttachments, "Attachments", {{"FMD_OTHER", Field::STRING}}), "column not listed"},
    };
    for (const auto& c : refused) {
        // Copied from the stored side, so the capacity, going from 750 to 64, is the one
        // difference between the two definitions.
        q4pb::RecordMetadata smaller = c.stored;
        smaller.mutable_field_metadata(0)->set_string_column_capacity(64);
        RecordMetadataUpdateAnalysis analysis;
        AnalyzeRecordMetadataUpdate(c.stored, smaller, analysis);
        EXPECT_TRUE(analysis.refused) << c.name;
        EXPECT_EQ(analysis.reason, "Cannot convert column types lossily") << c.name;
    }
    // This column may be narrowed under kKind, the same kind that was refused for FMD_NOUN_TYPE
    // above, so its permission does not hang on the attachment kind.
    const q4pb::RecordMetadata anyKind = Definition(kKind, "K", {{"FMD_CREATING_INSTANCE_TYPE", Field::STRING}});
    EXPECT_TRUE(MayNarrowStringColumn(anyKind.field_metadata(0), anyKind));
}

TEST(MetadataUpdate, Refusals)
{
    const q4pb::RecordMetadata stored = Stored();
    using Change = std::function<void(q4pb::RecordMetadata&)>;
    // Each change is a function run on a fresh copy of the stored definition, so a case differs
    // from it in one respect and the reason can be matched exactly. Reasons are compared as whole
    // strings, so rewording one in the analysis means changing it here too.
    const struct {
        Change change;
        const char* reason;
    } cases[] = {
        {[](q4pb::RecordMetadata& d) { GuidHelper::ToProto(QUuid::createUuid(), d.mutable_id()); },
         "Cannot update mismatched ids"},
        {[](q4pb::RecordMetadata& d) { d.mutable_field_metadata()->RemoveLast(); }, "Cannot remove columns in update"},
        {[](q4pb::RecordMetadata& d) { d.mutable_field_metadata(2)->set_index(7); }, "Cannot reindex columns in update"},
        {[](q4pb::RecordMetadata& d) { d.mutable_record_table_info()->add_primary_key(1); },
         "Cannot change primary key in update"},
        {[](q4pb::RecordMetadata& d) { d.mutable_record_table_info()->add_unique_id_tag(1); },
         "Cannot change unique id tag list in update"},
        {[](q4pb::RecordMetadata& d) { d.mutable_record_table_info()->add_auto_tag_field(1); },
         "Cannot change auto tag field list in update"},
        {[](q4pb::RecordMetadata& d) { d.mutable_record_table_info()->add_spatial_field(1); },
         "Cannot change spatial field list in update"},
    };
    for (const auto& c : cases) {
        q4pb::RecordMetadata updated = stored;
        c.change(updated);
        RecordMetadataUpdateAnalysis analysis;
        AnalyzeRecordMetadataUpdate(stored, updated, analysis);
        EXPECT_TRUE(analysis.refused);
        EXPECT_EQ(analysis.reason, c.reason);
        // A refused analysis must not ask for an update, or a caller that looks at NeedsUpdate()
        // alone would start changing the table.
        EXPECT_FALSE(analysis.NeedsUpdate());
    }

    // The same identifier in another storage form is the same table.
    q4pb::RecordMetadata textId = stored;
    // The old form is cleared first, so the message holds nothing but the text form. The ids
    // therefore have to be compared as decoded GUIDs, because the two messages differ field by
    // field.
    textId.mutable_id()->Clear();
    textId.mutable_id()->set_storage_type(q4pb::Guid::STRING);
    textId.mutable_id()->set_guid_str(kKind.toString().toStdString());
    RecordMetadataUpdateAnalysis sameTable;
    AnalyzeRecordMetadataUpdate(stored, textId, sameTable);
    EXPECT_FALSE(sameTable.refused);
}

// A generic table: two built-in columns and one extension column with its
// UI entry, and a dynamic index.
q4pb::RecordMetadata Actual()
{
    // The FMD_ prefix marks a column as built in. 'pressure' lacks it and so counts as an
    // extension that the prototype knows nothing about.
    q4pb::RecordMetadata actual = Definition(QUuid("{0b0b0b0b-0000-4000-8000-000000000001}"), "Generic Pumps",
                                             {{"FMD_ID", Field::GUID}, {"FMD_NAME", Field::STRING, 64},
                                              {"pressure", Field::DOUBLE}});
    *actual.mutable_record_table_info()->add_table_index() = Index("old", {1});
    *actual.mutable_record_table_info()->add_table_index() = Index("_dyn_pressure", {2});
    // The UI entry carries its own copy of the column's metadata. An extension column without such
    // an entry makes the prototype update refuse, as the Refusals test below shows.
    q4pb::FieldUIDescriptor* descriptor = actual.mutable_default_ruid()->add_field_ui_descriptor();
    *descriptor->mutable_fmd() = actual.field_metadata(2);
    descriptor->set_field_display_name("Pressure");
    return actual;
}

q4pb::RecordMetadata Prototype()
{
    // The id and type name differ from the actual table's on purpose: neither may end up in the
    // updated definition. The capacity of 128 against 64 forces one resize, and 'byName' takes the
    // place of 'old'.
    q4pb::RecordMetadata prototype = Definition(GuidHelper::kAllOnesId, "pump",
                                                {{"FMD_ID", Field::GUID}, {"FMD_NAME", Field::STRING, 128}});
    *prototype.mutable_record_table_info()->add_table_index() = Index("byName", {1});
    return prototype;
}

TEST(PrototypeUpdate, AppliesThePrototypeAndKeepsExtensions)
{
    const q4pb::RecordMetadata actual = Actual();
    const q4pb::RecordMetadata prototype = Prototype();
    PrototypeUpdateAnalysis analysis;
    AnalyzePrototypeUpdate(actual, prototype, analysis);
    ASSERT_FALSE(analysis.refused) << analysis.reason.toStdString();
    // The index list changes from old, _dyn_pressure to byName, _dyn_pressure, which is why a
    // rebuild is needed besides the resize.
    EXPECT_TRUE(analysis.rebuildIndexes);
    EXPECT_EQ(Descriptions(analysis), QStringList{"resize string column 'FMD_NAME' from '64' to '128'"});
    ASSERT_TRUE(analysis.updatedMetadata);
    const q4pb::RecordMetadata& updated = *analysis.updatedMetadata;
    // The table keeps its own identity: the id and the type name come from the actual definition,
    // not from the prototype.
    EXPECT_EQ(GuidHelper::FromProto(updated.id()), GuidHelper::FromProto(actual.id()));
    EXPECT_EQ(updated.record_type_name(), "Generic Pumps");
    // The two built-in columns come from the prototype, and the extension follows at its old
    // position 2. Existing columns may not be reindexed, so an extension cannot move.
    ASSERT_EQ(updated.field_metadata_size(), 3);
    EXPECT_EQ(updated.field_metadata(1).string_column_capacity(), 128);
    EXPECT_EQ(updated.field_metadata(2).field_name(), "pressure");
    ASSERT_EQ(updated.default_ruid().field_ui_descriptor_size(), 1);
    EXPECT_EQ(updated.default_ruid().field_ui_descriptor(0).field_display_name(), "Pressure");
    // The prototype's indexes come first, followed by the table's dynamic ones. The '_dyn_' index
    // survives, while 'old' is dropped because the prototype does not have it.
    ASSERT_EQ(updated.record_table_info().table_index_size(), 2);
    EXPECT_EQ(updated.record_table_info().table_index(0).index_name(), "byName");
    EXPECT_EQ(updated.record_table_info().table_index(1).index_name(), "_dyn_pressure");
    EXPECT_EQ(analysis.updatedTableInfo->table_index_size(), 2);
}

TEST(PrototypeUpdate, Refusals)
{
    const q4pb::RecordMetadata prototype = Prototype();
    q4pb::RecordMetadata secondIsExtension = Actual();
    // Without the prefix, column 1 counts as an extension. That leaves one built-in column against
    // the prototype's two, so the update would have to add a column in front of existing ones.
    secondIsExtension.mutable_field_metadata(1)->set_field_name("name");
    q4pb::RecordMetadata onlyFirst = Actual();
    // Removes two columns starting at position 1, so FMD_ID alone is left. The prototype's
    // FMD_NAME would then be a new column.
    onlyFirst.mutable_field_metadata()->DeleteSubrange(1, 2);
    q4pb::RecordMetadata builtInPast = Actual();
    // A built-in column behind the prototype's two has no counterpart there, so the update would
    // have to remove it. Under the name 'pressure' the same column is kept.
    builtInPast.mutable_field_metadata(2)->set_field_name("FMD_PRESSURE");
    q4pb::RecordMetadata noDescriptor = Actual();
    noDescriptor.clear_default_ruid();
    q4pb::RecordMetadata otherKey = Actual();
    otherKey.mutable_record_table_info()->add_primary_key(0);
    q4pb::RecordMetadata lossy = Actual();
    // The update runs from the actual table to the prototype, so this asks for STRING to GUID, a
    // conversion that is refused.
    lossy.mutable_field_metadata(0)->set_value_storage_type(Field::STRING);

    const struct {
        const q4pb::RecordMetadata* actual;
        const char* reason;
    } cases[] = {
        {&secondIsExtension, "Cannot add columns in prototype update"},
        {&onlyFirst, "Cannot add columns in prototype update"},
        {&builtInPast, "Cannot remove columns in prototype update"},
        {&noDescriptor, "Cannot identify default fuid"},
        {&otherKey, "Cannot change primary key in update"},
        {&lossy, "Cannot convert column types lossily"},
    };
    for (const auto& c : cases) {
        PrototypeUpdateAnalysis analysis;
        AnalyzePrototypeUpdate(*c.actual, prototype, analysis);
        EXPECT_TRUE(analysis.refused) << c.reason;
        EXPECT_EQ(analysis.reason, c.reason);
        // A refusal leaves no updated definition behind, so a caller has to check for refusal
        // before using it.
        EXPECT_FALSE(analysis.updatedMetadata);
    }
}

TEST(DefinitionValues, ColumnAndIndexEqualityAndLookUp)
{
    Field a;
    a.set_index(1);
    a.set_field_name("x");
    a.set_value_storage_type(Field::STRING);
    Field b = a;
    b.set_value_display_units("mm");
    EXPECT_TRUE(FieldMetadataEquals(a, b));
    // The equality is stricter than the update analysis: an explicit 750 and an unset capacity
    // read the same but do not compare equal. Display units, in contrast, are ignored.
    b.set_string_column_capacity(750);
    EXPECT_FALSE(FieldMetadataEquals(a, b));
    Field c = a;
    c.set_field_name("y");
    EXPECT_FALSE(FieldMetadataEquals(a, c));

    // Two indexes are equal when the name, the column order and the third argument all match.
    // Names are case-sensitive, so 'i' and 'I' are different indexes.
    EXPECT_TRUE(TableIndexEquals(Index("i", {1, 2}), Index("i", {1, 2})));
    EXPECT_FALSE(TableIndexEquals(Index("i", {1, 2}), Index("i", {2, 1})));
    EXPECT_FALSE(TableIndexEquals(Index("i", {1}), Index("i", {1}, true)));
    EXPECT_FALSE(TableIndexEquals(Index("i", {1}), Index("I", {1})));

    const q4pb::RecordMetadata stored = Stored();
    EXPECT_EQ(GetFieldMetadataByName(stored, "count").index(), 2);
    // The lookup is case-sensitive and returns an empty field on a miss instead of failing. Its
    // getters still give plausible defaults, '?' and 750, so a caller must test the has_ methods
    // to notice the miss.
    const Field missing = GetFieldMetadataByName(stored, "Count");
    EXPECT_FALSE(missing.has_index() || missing.has_field_name() || missing.has_value_storage_type());
    EXPECT_EQ(missing.field_name(), "?");
    EXPECT_EQ(missing.string_column_capacity(), 750);
}

TEST(RecordValues, EqualityAndHash)
{
    auto record = [](const QUuid& type, std::initializer_list<int> values) {
        q4pb::Record r;
        GuidHelper::ToProto(type, r.mutable_type_id());
        for (int value : values)
            r.add_field()->set_value_int(value);
        return r;
    };
    const q4pb::Record a = record(kKind, {1, 2});
    EXPECT_TRUE(a == record(kKind, {1, 2}));
    // Equal records must hash alike, or a hash container would treat them as different entries.
    EXPECT_EQ(qHash(a), qHash(record(kKind, {1, 2})));
    EXPECT_FALSE(a == record(kKind, {2, 1}));
    EXPECT_FALSE(a == record(kKind, {1}));
    EXPECT_FALSE(a == record(kAttachments, {1, 2}));

    q4pb::Field none, otherNone;
    // A storage type without a value is still no value, so both fields count as empty and equal.
    otherNone.set_value_storage_type(Field::INT);
    EXPECT_TRUE(FieldValueEquals(none, otherNone));
    q4pb::Field number;
    // An explicit 0 is a value and must not equal an empty field. It is checked in both
    // directions, since each argument could be handled differently.
    number.set_value_int(0);
    EXPECT_FALSE(FieldValueEquals(none, number));
    EXPECT_FALSE(FieldValueEquals(number, none));
    q4pb::Field nan;
    nan.set_value_double(std::nan(""));
    // NaN keeps its usual floating-point meaning, so a field holding it does not even equal
    // itself. Its hash is fixed at 0.
    EXPECT_FALSE(FieldValueEquals(nan, nan));
    EXPECT_EQ(FieldValueHash(nan), 0u);
    q4pb::Field huge;
    // 1e300 lies far outside the range of the integer types, and converting such a double to an
    // integer is undefined behaviour in C++. The call itself is the check, so its result is not
    // used.
    huge.set_value_double(1e300);
    FieldValueHash(huge);  // defined for every double

    q4pb::Field byteForm, textForm;
    // One GUID in two storage forms. As the two compare equal, the hash has to work on the decoded
    // GUID and not on the stored bytes or text.
    GuidHelper::ToProto(kKind, byteForm.mutable_value_guid());
    textForm.mutable_value_guid()->set_storage_type(q4pb::Guid::STRING);
    textForm.mutable_value_guid()->set_guid_str(kKind.toString().toStdString());
    EXPECT_TRUE(FieldValueEquals(byteForm, textForm));
    EXPECT_EQ(FieldValueHash(byteForm), FieldValueHash(textForm));

    // Runs qHash and operator== together: the second entry equals 'a' and is merged with it, which
    // leaves {1, 2} and {3}.
    QSet<q4pb::Record> set{a, record(kKind, {1, 2}), record(kKind, {3})};
    EXPECT_EQ(set.size(), 2);
}

}  // namespace
