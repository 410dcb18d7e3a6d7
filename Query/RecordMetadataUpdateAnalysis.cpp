/*
 * Decides whether a stored record definition may change into a new one, and records the outcome in
 * an analysis object: a refusal with its reason, a list of column transformations, and whether
 * indexes must be rebuilt. Columns are paired by position, and checking ends at the first refusal.
 * One entry point compares two full definitions with the same id. The other compares a table's
 * actual definition with a prototype that covers only the leading built-in columns, and then
 * merges the two. Both share the column rules and the key list checks.
 */
#include "RecordMetadataUpdateAnalysis.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

#include "GuidHelper.h"
#include "KIVlog.h"
#include "RecordValueOperations.h"
#include "Utf8Text.h"

namespace {

using Field = q4pb::FieldMetadata;

// Stored storage type -> the types it may become without loss.
const QHash<int, QList<int>>& losslessConversions()
{
    // The conversions go one way only. A 32-bit INT fits exactly in a DOUBLE's 53-bit significand;
    // a LONG does not (2^53 + 1 would be rounded), so LONG has no row. A FLOAT would not hold each
    // INT either, and is left out of that row.
    static const QHash<int, QList<int>> table = {
        {Field::INT, {Field::LONG, Field::DOUBLE}},
        {Field::FLOAT, {Field::DOUBLE}},
        {Field::STRING, {Field::LARGE_TEXT}},
    };
    return table;
}

// Record kind -> the string columns of that kind that may be narrowed.
const QHash<QUuid, QStringList>& narrowableStringColumns()
{
    // The keys are parsed into QUuid values, so the case of the hex digits does not matter. The
    // column names are matched exactly.
    static const QHash<QUuid, QStringList> table = {
        {QUuid("{e41c5b18-a9a4-437b-b056-04a5e04af8fd}"), {"FMD_NOUN_TYPE"}},
        {QUuid("{c14fd2eb-0793-4473-ae31-4e2c977ef117}"), {"FMD_CONNECTION_NAME"}},
        {QUuid("{7B810646-D421-4002-8E2F-693B8AEEC951}"), {"FMD_NOUN_TYPE"}},
        {QUuid("{3c11c9fa-8953-475f-b9c0-d8edacab6a24}"), {"FMD_TARGET_TYPE"}},
        {QUuid("{6403ce3d-01f5-490c-b7bb-bf0a9e8807ca}"), {"FMD_NOUN_NAME"}},
        {QUuid("{7ecef7f7-0290-4577-8cc8-bbdc2929a9e8}"), {"FMD_TOKEN_NAME", "FMD_SOURCE_TYPE", "FMD_TABLE_NAME"}},
        {QUuid("{31a3300e-9124-4dc1-9eb9-dec9874caf67}"), {"FMD_ITEM_TYPE_A", "FMD_ITEM_TYPE_B"}},
        {QUuid("{bc7fb5f6-9343-4cd3-a8eb-6d48a4e2bdd3}"), {"FMD_TOKEN_NAME", "FMD_SOURCE_TYPE", "FMD_TABLE_NAME"}},
        {QUuid("{afd33534-632f-4ad8-935a-6d3a05d38425}"),
         {"FMD_CANONICAL_TYPE", "FMD_CANONICAL_NAME", "FMD_PARENT_NAME", "FMD_TEMPLATE_NAME"}},
    };
    return table;
}

bool sameList(const google::protobuf::RepeatedField<google::protobuf::int32>& a,
              const google::protobuf::RepeatedField<google::protobuf::int32>& b)
{
    // Order counts: 1, 2 differs from 2, 1. The sizes must be compared first, because this form of
    // std::equal reads as many elements from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool sameIndexes(const google::protobuf::RepeatedPtrField<q4pb::TableIndex>& a,
                 const google::protobuf::RepeatedPtrField<q4pb::TableIndex>& b)
{
    if (a.size() != b.size())
        return false;
    // Indexes are paired by position, so the same indexes in another order count as a change.
    for (int i = 0; i < a.size(); ++i) {
        if (!TableIndexEquals(a[i], b[i]))
            return false;
    }
    return true;
}

// rfind with start position 0 can match only at the beginning, which makes this a prefix test.
bool isBuiltIn(const Field& column) { return column.field_name().rfind("FMD_", 0) == 0; }

// The four key lists must not change; false once refused.
bool compareKeyLists(const q4pb::RecordTableInfo& stored, const q4pb::RecordTableInfo& updated,
                     RecordMetadataUpdateAnalysis& analysis)
{
    // The chain reports only the first list that differs.
    if (!sameList(stored.primary_key(), updated.primary_key()))
        analysis.Refuse(QStringLiteral("Cannot change primary key in update"));
    else if (!sameList(stored.unique_id_tag(), updated.unique_id_tag()))
        analysis.Refuse(QStringLiteral("Cannot change unique id tag list in update"));
    else if (!sameList(stored.auto_tag_field(), updated.auto_tag_field()))
        analysis.Refuse(QStringLiteral("Cannot change auto tag field list in update"));
    else if (!sameList(stored.spatial_field(), updated.spatial_field()))
        analysis.Refuse(QStringLiteral("Cannot change spatial field list in update"));
    return !analysis.refused;
}

// The rules for one column; false once refused.
bool CompareColumnForUpdate(const q4pb::RecordMetadata& storedDefinition, const Field& stored, const Field& updated,
                            RecordMetadataUpdateAnalysis& analysis)
{
    // Equal definitions need no transformation, which is the usual way through for an unchanged
    // column.
    if (FieldMetadataEquals(stored, updated))
        return true;
    // The index stored in the definition must stay too, in addition to the column's position in
    // the list.
    if (stored.index() != updated.index()) {
        analysis.Refuse(QStringLiteral("Cannot reindex columns in update"));
        return false;
    }
    if (stored.value_storage_type() == updated.value_storage_type()) {
        if (stored.value_storage_type() == Field::STRING) {
            const int oldCapacity = stored.string_column_capacity();
            const int newCapacity = updated.string_column_capacity();
            // Growing from 64 to 128 is accepted for a STRING column; shrinking needs
            // MayNarrowStringColumn to agree. An unset capacity reads as the protobuf default.
            if (newCapacity > oldCapacity) {
                analysis.AddTransformation(
                    QSharedPointer<ColumnStringSizeTransformation>::create(stored, oldCapacity, newCapacity));
            } else if (newCapacity < oldCapacity) {
                if (!MayNarrowStringColumn(stored, storedDefinition)) {
                    analysis.Refuse(QStringLiteral("Cannot convert column types lossily"));
                    return false;
                }
                analysis.AddTransformation(
                    QSharedPointer<ColumnStringSizeTransformation>::create(stored, oldCapacity, newCapacity));
                return true;
            }
        }
    } else if (losslessConversions().value(stored.value_storage_type()).contains(updated.value_storage_type())) {
        // Reached only when the table lists the new type for the stored one. A stored type without
        // a row gives an empty list there, so any change of it is refused below.
        analysis.AddTransformation(QSharedPointer<ColumnTypeTransformation>::create(
            stored, int(stored.value_storage_type()), int(updated.value_storage_type())));
    } else {
        analysis.Refuse(QStringLiteral("Cannot convert column types lossily"));
        return false;
    }
    // A rename is checked after the type, so one column can yield two transformations: INT "a"
    // becoming LONG "b" adds the type change first, then the name change. Both carry the stored
    // definition.
    if (stored.field_name() != updated.field_name()) {
        analysis.AddTransformation(QSharedPointer<ColumnNameTransformation>::create(stored, Utf8Text(stored.field_name()),
                                                                                   Utf8Text(updated.field_name())));
    }
    return true;
}

void CompareTableInfoForUpdate(const q4pb::RecordTableInfo& stored, const q4pb::RecordTableInfo& updated,
                               RecordMetadataUpdateAnalysis& analysis)
{
    if (!compareKeyLists(stored, updated, analysis))
        return;
    // A difference in indexes does not refuse the update; it only asks for a rebuild.
    if (!sameIndexes(stored.table_index(), updated.table_index()))
        analysis.rebuildIndexes = true;
}

// Applies the key list rules, then builds the table info the table will have after the update. On
// refusal updatedTableInfo is not assigned, so the caller must look at refused before using it.
void CompareTableInfoForPrototypeUpdate(const q4pb::RecordTableInfo& actual, const q4pb::RecordTableInfo& prototype,
                                        PrototypeUpdateAnalysis& analysis)
{
    if (!compareKeyLists(actual, prototype, analysis))
        return;
    auto merged = std::make_unique<q4pb::RecordTableInfo>(actual);
    // Clears only the copy; `actual` is still read in full below. The prototype's indexes come
    // first, followed by the table's own "_dyn_" ones, and other indexes found only in the table
    // are dropped.
    merged->clear_table_index();
    for (const q4pb::TableIndex& index : prototype.table_index())
        *merged->add_table_index() = index;
    for (const q4pb::TableIndex& index : actual.table_index()) {
        if (index.index_name().rfind("_dyn_", 0) == 0)
            *merged->add_table_index() = index;
    }
    // With actual indexes a, _dyn_x and a prototype holding just the same a, the merge equals the
    // actual list and no rebuild is needed. A prototype with a and b gives a, b, _dyn_x and sets
    // the flag.
    if (!sameIndexes(merged->table_index(), actual.table_index()))
        analysis.rebuildIndexes = true;
    analysis.updatedTableInfo = std::move(merged);
}

void logColumns(const char* title, const q4pb::RecordMetadata& definition)
{
    KIVlog::log(KIVlog::General, KIVlog::Debug, QLatin1String(title));
    for (int i = 0; i < definition.field_metadata_size(); ++i) {
        KIVlog::log(KIVlog::General, KIVlog::Debug,
                    QStringLiteral("[%1] ").arg(i) + Utf8Text(definition.field_metadata(i).field_name()));
    }
}

}  // namespace

// Decides whether a STRING column may lose capacity. A capacity explicitly set above zero rules it
// out. Otherwise two column names qualify in each record kind, and further names only in the kinds
// listed in the table, looked up by the stored definition's id.
bool MayNarrowStringColumn(const Field& column, const q4pb::RecordMetadata& storedDefinition)
{
    if (column.value_storage_type() != Field::STRING
        || (column.has_string_column_capacity() && column.string_column_capacity() > 0))
        return false;
    const QString name = Utf8Text(column.field_name());
    if (name == QLatin1String("FMD_CORE_INSTANCE_TYPE") || name == QLatin1String("FMD_CREATING_INSTANCE_TYPE"))
        return true;
    const auto found = narrowableStringColumns().constFind(GuidHelper::FromProto(storedDefinition.id()));
    // The end test must come first, since a record kind without a row leaves nothing to
    // dereference.
    return found != narrowableStringColumns().constEnd() && found->contains(name);
}

void AnalyzeRecordMetadataUpdate(const q4pb::RecordMetadata& stored, const q4pb::RecordMetadata& updated,
                                 RecordMetadataUpdateAnalysis& analysis)
{
    if (GuidHelper::FromProto(stored.id()) != GuidHelper::FromProto(updated.id())) {
        analysis.Refuse(QStringLiteral("Cannot update mismatched ids"));
        return;
    }
    // This check also keeps the loop below within range, as it reads updated columns at each
    // stored position.
    if (updated.field_metadata_size() < stored.field_metadata_size()) {
        analysis.Refuse(QStringLiteral("Cannot remove columns in update"));
        return;
    }
    // Because pairing is by position, new columns belong at the end. One inserted in the middle
    // would be compared with the stored column at that place.
    for (int i = 0; i < stored.field_metadata_size(); ++i) {
        if (!CompareColumnForUpdate(stored, stored.field_metadata(i), updated.field_metadata(i), analysis))
            return;
    }
    // With 5 stored and 7 updated columns, those at positions 5 and 6 are additions.
    for (int i = stored.field_metadata_size(); i < updated.field_metadata_size(); ++i)
        analysis.AddTransformation(QSharedPointer<ColumnAdditionTransformation>::create(updated.field_metadata(i)));
    CompareTableInfoForUpdate(stored.record_table_info(), updated.record_table_info(), analysis);
}

// Expects the table's built-in columns, named "FMD_...", to come first and to match the
// prototype's in number, with the table's own columns after them. If all checks pass,
// updatedMetadata receives the complete merged definition. The ids are not compared; the merged
// definition keeps the table's.
void AnalyzePrototypeUpdate(const q4pb::RecordMetadata& actual, const q4pb::RecordMetadata& prototype,
                            PrototypeUpdateAnalysis& analysis)
{
    logColumns("prototype fields:", prototype);
    logColumns("actual table fields:", actual);

    const int prototypeCount = prototype.field_metadata_size();
    for (int i = 0; i < prototypeCount; ++i) {
        // The size test must stay first, so that field_metadata(i) is not read past the end when
        // the table has fewer columns than the prototype.
        if (i >= actual.field_metadata_size() || !isBuiltIn(actual.field_metadata(i))) {
            analysis.Refuse(QStringLiteral("Cannot add columns in prototype update"));
            return;
        }
    }
    // With 10 prototype columns, a built-in column at position 10 of the table means the prototype
    // has dropped one.
    if (actual.field_metadata_size() > prototypeCount && isBuiltIn(actual.field_metadata(prototypeCount))) {
        analysis.Refuse(QStringLiteral("Cannot remove columns in prototype update"));
        return;
    }
    for (int i = 0; i < prototypeCount; ++i) {
        // The actual definition is passed as the stored one, so the narrowing rules follow the
        // table's own id.
        if (!CompareColumnForUpdate(actual, actual.field_metadata(i), prototype.field_metadata(i), analysis))
            return;
    }
    CompareTableInfoForPrototypeUpdate(actual.record_table_info(), prototype.record_table_info(), analysis);
    // The comparison above returns nothing, so a refusal shows only here. Going on would
    // dereference an updatedTableInfo that was not assigned.
    if (analysis.refused)
        return;

    // Starts from the prototype, so the built-in columns take their new form, then restores what
    // belongs to the table: its id, its type name and its additional columns.
    auto updated = std::make_unique<q4pb::RecordMetadata>(prototype);
    *updated->mutable_id() = actual.id();
    updated->set_record_type_name(actual.record_type_name());
    // The table's own columns are appended in their old order. As the built-in count is unchanged,
    // each keeps its position.
    for (int i = prototypeCount; i < actual.field_metadata_size(); ++i) {
        const Field& column = actual.field_metadata(i);
        const q4pb::FieldUIDescriptor* descriptor = nullptr;
        // The display descriptor is found by field name, and the first match wins. The pointer
        // refers into `actual`, which is not modified here.
        for (const q4pb::FieldUIDescriptor& candidate : actual.default_ruid().field_ui_descriptor()) {
            if (candidate.fmd().field_name() == column.field_name()) {
                descriptor = &candidate;
                break;
            }
        }
        if (!descriptor) {
            // Each additional column needs its descriptor. Returning here discards the half-built
            // definition and leaves updatedMetadata unassigned.
            analysis.Refuse(QStringLiteral("Cannot identify default fuid"));
            return;
        }
        *updated->add_field_metadata() = column;
        *updated->mutable_default_ruid()->add_field_ui_descriptor() = *descriptor;
    }
    *updated->mutable_record_table_info() = *analysis.updatedTableInfo;
    // Assigned only as the last step, so a refused analysis does not receive a partly merged
    // definition.
    analysis.updatedMetadata = std::move(updated);
}
