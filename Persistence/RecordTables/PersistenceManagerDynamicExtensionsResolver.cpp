/*
 * Answers which extension rows belong to a record, a canonical name or a type by reading
 * definition rows from the record-table store and following the table names they hold. Definitions
 * are selected by their source type, the factory resolves the named table, and a second query
 * fetches the matching rows. The methods that return stored messages do this work; the record
 * forms convert their results, and the type forms repeat a name form for each canonical name of
 * the type. A definition that cannot be resolved is logged and skipped, so the others still give
 * their results.
 */
#include "PersistenceManagerDynamicExtensionsResolver.h"

#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManager.h"
#include "RecordFactory.h"
#include "RecordTablePersistence_SQL.h"
#include "RecordTableQuery.h"
#include "RecordValueOperations.h"
#include "Utf8Text.h"

namespace {

void logError(const QString& text) { KIVlog::log(KIVlog::General, KIVlog::Error, text); }

QString textOf(const q4pb::RecordMetadata& definition) { return QString::fromStdString(definition.DebugString()); }

// The text of a definition row's column; a row too short for the column, or
// a field without a text, reads as empty.
QString columnText(const q4pb::Record& row, const q4pb::FieldMetadata& column)
{
    const int at = column.index();
    if (at < 0 || at >= row.field_size() || !row.field(at).has_value_string())
        return QString();
    return Utf8Text(row.field(at).value_string());
}

// The text the record holds in the column of that name (the default column,
// position 0, when the kind has none of that name).
QString recordText(const Record& record, const QString& columnName)
{
    const q4pb::FieldMetadata& column = FindFieldMetadataOrDefault(record.Metadata(), columnName);
    const q4pb::Field& field = record.GetField(column.index());
    return field.has_value_string() ? Utf8Text(field.value_string()) : QString();
}

// Wraps a text as a query value. The field counts as set even when the text is empty, so the
// comparison is made with an empty text and not with an unset field.
q4pb::Field textField(const QString& text)
{
    q4pb::Field field;
    field.set_value_string(text.toStdString());
    return field;
}

// The definition's instance-id column; null when it has none or its
// position lies outside the definition.
const q4pb::FieldMetadata* instanceIdColumn(const q4pb::RecordMetadata& definition)
{
    if (!definition.has_field_index_instance_id())
        return nullptr;
    const int at = definition.field_index_instance_id();
    if (at < 0 || at >= definition.field_metadata_size())
        return nullptr;
    // The pointer leads into the definition passed in, so it may be used only while that
    // definition lives and is not changed.
    return &definition.field_metadata(at);
}

// Null both without a manager and when the manager's store is of another class; callers treat the
// two cases alike.
RecordTablePersistence_SQL* storeOf(PersistenceManager* manager)
{
    return manager ? dynamic_cast<RecordTablePersistence_SQL*>(manager->GetRecordTablePersistence()) : nullptr;
}

// The factory is looked up again for each call, because the firm and the project are arguments of
// every query and may differ from one call to the next.
RecordFactory& factoryOf(const QUuid& firmId, const QUuid& projectId)
{
    return *RecordFactory::GetRecordFactory(firmId, projectId);
}

// The name is found through the table id in the record's metadata, not through its record type
// name. False means that the factory has no name for that id.
bool canonicalNameOf(RecordFactory& factory, const Record& record, QString& name)
{
    return factory.GetNameForTableId(GuidHelper::FromProto(record.Metadata().id()), name);
}

// The definition row as a record of the wanted kind, or null with an error
// line naming the kind it is.
template <class Kind>
QExplicitlySharedDataPointer<Kind> definitionRecord(RecordFactory& factory, const q4pb::Record& row,
                                                    const char* wanted)
{
    const RecordPtr record = factory.CreateRecord(row);
    // The reference count lives in the record object, so a second shared pointer made from the raw
    // one adds an owner to the same count. The object therefore outlives the local pointer.
    if (auto* typed = dynamic_cast<Kind*>(record.data()))
        return QExplicitlySharedDataPointer<Kind>(typed);
    // The factory may have given no record at all; the kind is then logged as an empty text
    // instead of being read through a null pointer.
    logError(QStringLiteral("unexpected record type - wanted %1 record, got %2")
                 .arg(QLatin1String(wanted), record ? Utf8Text(record->Metadata().record_type_name()) : QString()));
    return {};
}

// Keeps the order of the rows and gives one entry for each, whatever the factory returns for it.
// Unlike definitionRecord it checks no kind, since rows of look-up and attributes tables can be of
// any kind.
QList<RecordPtr> recordsOf(RecordFactory& factory, const QList<q4pb::Record>& rows)
{
    QList<RecordPtr> records;
    for (const q4pb::Record& row : rows)
        records << factory.CreateRecord(row);
    return records;
}

// The look-up table a static extension definition names, with its index
// column; false, with an error line, when the factory knows no such table
// or the table has no such column.
struct LookUpTable {
    QString source;  // the extended kind's key column
    QUuid id;
    q4pb::RecordMetadata definition;
    // A copy of the entry in definition, so it does not depend on where that message is stored.
    q4pb::FieldMetadata indexColumn;
};

bool lookUpTableOf(RecordFactory& factory, const q4pb::Record& row, LookUpTable& lookUp)
{
    const QString table = columnText(row, StaticExtensionRecord::FMD_TABLE_NAME);
    const QString indexColumn = columnText(row, StaticExtensionRecord::FMD_INDEX_COLUMN_NAME);
    // Set before the first check because the error lines below name the source column. After a
    // false return the other members may be only partly filled, so callers must not use them.
    lookUp.source = columnText(row, StaticExtensionRecord::FMD_SOURCE_COLUMN_NAME);
    const QString processing = QStringLiteral("getStaticExtensions() error processing") + lookUp.source;
    if (!factory.GetTableIdForName(table, lookUp.id)) {
        logError(processing + QStringLiteral(" - couldn't find table id for canonical name ") + table);
        return false;
    }
    if (!factory.GetRecordMetadataByName(table, lookUp.definition)) {
        logError(processing + QStringLiteral(" - couldn't find rmd for canonical name ") + table);
        return false;
    }
    // A missing index column is an error here, whereas recordText falls back to the default
    // column. Falling back would compare the key with an unrelated column of the look-up table.
    const q4pb::FieldMetadata* column = FindFieldMetadataByName(lookUp.definition, indexColumn);
    if (!column) {
        logError(processing + QStringLiteral(" - look-up table ") + table + QStringLiteral(" has no index column ")
                 + indexColumn);
        return false;
    }
    lookUp.indexColumn = *column;
    return true;
}

}  // namespace

PersistenceManagerDynamicExtensionsResolver::PersistenceManagerDynamicExtensionsResolver(
    PersistenceManager* persistenceManager)
    : persistenceManager(persistenceManager)
{
}

PersistenceManagerDynamicExtensionsResolver::~PersistenceManagerDynamicExtensionsResolver() = default;

void PersistenceManagerDynamicExtensionsResolver::setRefreshHandler(RefreshHandler* handler) { refreshHandler.set(handler); }

void PersistenceManagerDynamicExtensionsResolver::refresh(const QUuid& projectId) { refreshHandler.refresh(projectId); }

QList<q4pb::Record> PersistenceManagerDynamicExtensionsResolver::queryRecordsByFieldValues(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QUuid& tableId,
    const q4pb::FieldMetadata& field, const QList<q4pb::Field>& values)
{
    // No values means no rows. An OR over nothing has no condition to offer, and a query without
    // one would not be limited to matching rows.
    if (values.isEmpty())
        return {};
    RecordTablePersistence_SQL* store = storeOf(persistenceManager);
    if (!store) {
        logError(QStringLiteral("queryRecordsByFieldValues() - no record-table store"));
        return {};
    }
    RecordTableQuery query;
    query.firmId = firmId;
    query.projectId = projectId;
    query.versionId = versionId;
    // The alias must be the same in the source, in primaryAlias and in each comparison below,
    // since it is what ties the compared column to this table.
    query.sources.insert(QStringLiteral("recordtable"), tableId);
    query.primaryAlias = QStringLiteral("recordtable");
    std::vector<std::unique_ptr<QueryExpression>> operands;
    operands.reserve(size_t(values.size()));
    for (const q4pb::Field& value : values) {
        // A value for which no comparison can be made is dropped, and the remaining values still
        // count.
        if (auto comparison = CreateEvalExpressionForField(QStringLiteral("recordtable"), field, QStringLiteral("="),
                                                           value))
            operands.push_back(std::move(comparison));
    }
    // Checked again after the loop, because values may have been given and all of them dropped.
    if (operands.empty())
        return {};
    // One query covers all values: for A and B the condition is that the column equals A or equals
    // B. A row is therefore returned once even if several values are passed, and rows are not
    // grouped by value.
    query.where = std::make_unique<BooleanExpression>(std::move(operands), QStringLiteral("OR"));
    QString sql;
    RecordTableQueryResult result;
    const PersistenceManagerResult ran = store->Query(query, &sql, result);
    // The caller gets the same empty list as for a query that matches nothing; only the log, which
    // carries the statement and the reason, tells the two apart.
    if (!ran.success) {
        logError(QStringLiteral("queryRecordsByFieldValues() - the query %1 failed: %2").arg(sql, ran.reason));
        return {};
    }
    return result.rows;
}

// The version is passed on, so that a store with versioned table names reads
// the version's own table.
QList<q4pb::Field> PersistenceManagerDynamicExtensionsResolver::queryDistinctFieldValues(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QUuid& tableId,
    const q4pb::FieldMetadata& field)
{
    RecordTablePersistence_SQL* store = storeOf(persistenceManager);
    if (!store)
        return {};
    RecordTableQuery query;
    query.firmId = firmId;
    query.projectId = projectId;
    query.versionId = versionId;
    query.sources.insert(QStringLiteral("recordtable"), tableId);
    query.primaryAlias = QStringLiteral("recordtable");
    // Repeated keys are removed by the store, which keeps the OR condition built from them short:
    // records holding EUR, EUR and USD give two values, not three.
    query.distinct = true;
    // This is the only column asked for, which is why the value is read from position 0 below and
    // not from the column's position in the table.
    query.columns.push_back(std::make_unique<ColumnRef>(QStringLiteral("recordtable"), Utf8Text(field.field_name())));
    RecordTableQueryResult result;
    store->Query(query, result);
    QList<q4pb::Field> values;
    for (const q4pb::Record& row : qAsConst(result.rows)) {
        if (row.field_size() > 0)
            values << row.field(0);
    }
    return values;
}

// All definitions live in one table, whatever kind they extend; the source type column holds the
// canonical name of the extended kind and selects those of this one.
QList<q4pb::Record> PersistenceManagerDynamicExtensionsResolver::getStaticExtensionDefinitions(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& canonicalName)
{
    return queryRecordsByFieldValues(firmId, projectId, versionId, StaticExtensionRecord::kTableId,
                                     StaticExtensionRecord::FMD_SOURCE_TYPE, {textField(canonicalName)});
}

// Works for one record: its canonical name selects the definitions, and each definition says which
// of the record's columns holds the key. With source column Currency, table Currencies and index
// column Code, a record holding EUR in Currency gets the Currencies rows whose Code is EUR. This
// costs one query for the definitions and one more for each definition whose table resolves.
QList<ExtensionMatchProto> PersistenceManagerDynamicExtensionsResolver::getStaticExtensionsForRecord(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const Record& record)
{
    RecordFactory& factory = factoryOf(firmId, projectId);
    QString canonical;
    if (!canonicalNameOf(factory, record, canonical)) {
        logError(QStringLiteral("getStaticExtensions() could not identify canonical for rmd %1")
                     .arg(textOf(record.Metadata())));
        return {};
    }
    QList<ExtensionMatchProto> matches;
    for (const q4pb::Record& definition : getStaticExtensionDefinitions(firmId, projectId, versionId, canonical)) {
        LookUpTable lookUp;
        // The reason is already logged by lookUpTableOf, so the loop just moves on to the next
        // definition.
        if (!lookUpTableOf(factory, definition, lookUp))
            continue;
        // The key is read as text, so a source field without a text value is looked up as an empty
        // text.
        const QList<q4pb::Record> rows = queryRecordsByFieldValues(
            firmId, projectId, versionId, lookUp.id, lookUp.indexColumn, {textField(recordText(record, lookUp.source))});
        // A definition that brings no rows is left out, so a caller cannot conclude from a short
        // result that no further definitions exist.
        if (!rows.isEmpty())
            matches << ExtensionMatchProto{definition, rows};
    }
    return matches;
}

// Works for a whole kind: instead of one record's key it uses the distinct keys found in the
// kind's own table. The rows of a match are thus the union for all its records, and a caller who
// needs the rows of one record must compare the index column or use getStaticExtensionsForRecord.
QList<ExtensionMatchProto> PersistenceManagerDynamicExtensionsResolver::getStaticExtensions(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& canonicalName)
{
    RecordFactory& factory = factoryOf(firmId, projectId);
    q4pb::RecordMetadata sourceDefinition;
    if (!factory.GetRecordMetadataByName(canonicalName, sourceDefinition)) {
        logError(QStringLiteral("getStaticExtensions() could not identify rmd for canonical name %1").arg(canonicalName));
        return {};
    }
    QUuid sourceId;
    // Both the definition and the table id are needed: the definition gives the source column, the
    // id names the table its keys are read from.
    if (!factory.GetTableIdForName(canonicalName, sourceId)) {
        logError(QStringLiteral("getStaticExtensions() could not identify table id for canonical name %1")
                     .arg(canonicalName));
        return {};
    }
    QList<ExtensionMatchProto> matches;
    for (const q4pb::Record& definition : getStaticExtensionDefinitions(firmId, projectId, versionId, canonicalName)) {
        LookUpTable lookUp;
        if (!lookUpTableOf(factory, definition, lookUp))
            continue;
        // The keys are passed on as the stored fields, without the conversion to text that the
        // form for one record makes.
        const QList<q4pb::Field> keys = queryDistinctFieldValues(
            firmId, projectId, versionId, sourceId, GetFieldMetadataByName(sourceDefinition, lookUp.source));
        // When the source table gave no keys, this returns no rows at once and the definition is
        // left out below.
        const QList<q4pb::Record> rows =
            queryRecordsByFieldValues(firmId, projectId, versionId, lookUp.id, lookUp.indexColumn, keys);
        if (!rows.isEmpty())
            matches << ExtensionMatchProto{definition, rows};
    }
    return matches;
}

// Finds the definitions for the record's kind, keeps those whose source column value the record
// holds, and fetches the attribute rows that carry the record's instance id. For a definition with
// column Material and value Steel, only a record holding Steel in Material gets rows from that
// attributes table.
QList<ExtensionMatchProto> PersistenceManagerDynamicExtensionsResolver::getInstanceExtensions(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const Record& record)
{
    const q4pb::RecordMetadata& metadata = record.Metadata();
    if (!metadata.has_field_index_instance_id()) {
        logError(QStringLiteral("getInstanceExtensions() could not identify instance id field in rmd %1")
                     .arg(textOf(metadata)));
        return {};
    }
    // A position outside the definition reads as an unset instance id.
    const q4pb::FieldMetadata* instanceColumn = instanceIdColumn(metadata);
    const q4pb::Field instanceField = instanceColumn ? record.GetField(instanceColumn->index()) : q4pb::Field();
    // Anything but a guid in the field reads as the null id, and the method goes on with that id.
    const QUuid instanceId =
        instanceField.has_value_guid() ? GuidHelper::FromProto(instanceField.value_guid()) : QUuid();
    RecordFactory& factory = factoryOf(firmId, projectId);
    QString canonical;
    if (!canonicalNameOf(factory, record, canonical)) {
        logError(QStringLiteral("getInstanceExtensions() could not identify canonical for rmd %1").arg(textOf(metadata)));
        return {};
    }
    // The query selects by kind only. The source column differs from one definition to the next,
    // so its value is compared in the loop.
    const QList<q4pb::Record> definitions =
        queryRecordsByFieldValues(firmId, projectId, versionId, InstanceExtensionRecord::kTableId,
                                  InstanceExtensionRecord::FMD_SOURCE_TYPE, {textField(canonical)});
    QList<ExtensionMatchProto> matches;
    for (const q4pb::Record& definition : definitions) {
        const QString source = columnText(definition, InstanceExtensionRecord::FMD_SOURCE_COLUMN_NAME);
        const QString value = columnText(definition, InstanceExtensionRecord::FMD_SOURCE_COLUMN_VALUE);
        const QString table = columnText(definition, InstanceExtensionRecord::FMD_TABLE_NAME);
        // The whole text must be equal, including case. Missing text reads as empty on both sides,
        // so a definition without a value matches a record whose column is empty. An ordinary
        // mismatch is no error and is not logged.
        if (recordText(record, source) != value)
            continue;
        const QString processing =
            QStringLiteral("getInstanceExtensions() error processing") + source + QStringLiteral(" / ") + value;
        QUuid attributesId;
        if (!factory.GetTableIdForName(table, attributesId)) {
            logError(processing + QStringLiteral(" - couldn't find table id for canonical name ") + table);
            continue;
        }
        q4pb::RecordMetadata attributes;
        if (!factory.GetRecordMetadataForTableId(attributesId, attributes)) {
            logError(processing + QStringLiteral(" - couldn't find rmd for table id ") + attributesId.toString());
            continue;
        }
        // Needed twice below: as the column to search, and as the position at which a blank row
        // receives the id. Without it the attribute rows could not be tied to the record.
        const q4pb::FieldMetadata* attributesInstance = instanceIdColumn(attributes);
        if (!attributesInstance) {
            logError(processing + QStringLiteral(" - attribute table for canonical name ") + table
                     + QStringLiteral(" has no instance id field ") + QStringLiteral("index specifier on its rmd"));
            continue;
        }
        q4pb::Field key;
        // The key is built from the id read above and not copied from the record's field, so it is
        // a guid even when that field holds none.
        GuidHelper::ToProto(instanceId, key.mutable_value_guid());
        QList<q4pb::Record> rows =
            queryRecordsByFieldValues(firmId, projectId, versionId, attributesId, *attributesInstance, {key});
        // A matching definition whose tables resolve therefore always brings at least one row,
        // unlike a static extension. A failed query also gives an empty list and so leads to a
        // blank row as well.
        if (rows.isEmpty()) {
            // One blank row that carries the record's instance id.
            Record blank(attributes);
            // Takes the record's own field, so an unset instance id stays unset in the blank row.
            // The row exists only in the result; nothing here stores it.
            blank.SetField(attributesInstance->index(), instanceField);
            q4pb::Record row;
            blank.ToProto(row);
            rows << row;
        }
        matches << ExtensionMatchProto{definition, rows};
    }
    return matches;
}

// Lists the attributes tables that records of the kind could have, without looking at any record,
// so the source column value plays no part. Two definitions for the values Steel and Wood both
// appear, and a table named by both appears twice, once with each definition.
QList<AttributesTableProto> PersistenceManagerDynamicExtensionsResolver::getInstanceExtensionMap(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& canonicalName)
{
    RecordFactory& factory = factoryOf(firmId, projectId);
    const QList<q4pb::Record> definitions =
        queryRecordsByFieldValues(firmId, projectId, versionId, InstanceExtensionRecord::kTableId,
                                  InstanceExtensionRecord::FMD_SOURCE_TYPE, {textField(canonicalName)});
    QList<AttributesTableProto> tables;
    for (const q4pb::Record& definition : definitions) {
        const QString table = columnText(definition, InstanceExtensionRecord::FMD_TABLE_NAME);
        q4pb::RecordMetadata attributes;
        // The table's definition is fetched by name in one step; its id is not needed because no
        // attribute rows are read here.
        if (!factory.GetRecordMetadataByName(table, attributes)) {
            logError(QStringLiteral("error building instance extension map for %1 - couldn't identify attributes table "
                                    "with canonical name %2")
                         .arg(canonicalName, table));
            continue;
        }
        tables << AttributesTableProto{definition, attributes};
    }
    return tables;
}

// ---- record forms

QList<StaticExtensionMatch> PersistenceManagerDynamicExtensionsResolver::toStaticExtensionMatches(
    const QUuid& firmId, const QUuid& projectId, const QUuid&, const QList<ExtensionMatchProto>& matches)
{
    RecordFactory& factory = factoryOf(firmId, projectId);
    QList<StaticExtensionMatch> records;
    for (const ExtensionMatchProto& match : matches) {
        // A definition row that does not become a static extension record drops its whole match,
        // rows included, because the rows mean nothing without the definition that brought them.
        if (StaticExtensionRecordPtr definition =
                definitionRecord<StaticExtensionRecord>(factory, match.definition, "static extension"))
            records << StaticExtensionMatch{definition, recordsOf(factory, match.rows)};
    }
    return records;
}

// Only converts: the search is done by getStaticExtensionsForRecord, so both forms skip and log
// the same definitions.
QList<StaticExtensionMatch> PersistenceManagerDynamicExtensionsResolver::getStaticExtensionRecordsForRecord(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const Record& record)
{
    return toStaticExtensionMatches(firmId, projectId, versionId,
                                    getStaticExtensionsForRecord(firmId, projectId, versionId, record));
}

// Converts each definition row by itself and does not resolve the look-up table. A definition can
// thus be listed here although getStaticExtensionRecords leaves it out for an unknown table or for
// want of rows.
QList<StaticExtensionRecordPtr> PersistenceManagerDynamicExtensionsResolver::getStaticExtensionDefinitionRecords(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& canonicalName)
{
    RecordFactory& factory = factoryOf(firmId, projectId);
    QList<StaticExtensionRecordPtr> records;
    for (const q4pb::Record& row : getStaticExtensionDefinitions(firmId, projectId, versionId, canonicalName)) {
        if (StaticExtensionRecordPtr definition = definitionRecord<StaticExtensionRecord>(factory, row, "static extension"))
            records << definition;
    }
    return records;
}

// Goes through the same conversion as the form for one record; the rows are again the union over
// the keys of the whole kind.
QList<StaticExtensionMatch> PersistenceManagerDynamicExtensionsResolver::getStaticExtensionRecords(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& canonicalName)
{
    return toStaticExtensionMatches(firmId, projectId, versionId,
                                    getStaticExtensions(firmId, projectId, versionId, canonicalName));
}

// A blank row made by getInstanceExtensions is converted like a stored one, so the caller cannot
// tell from the record object alone that nothing is stored for it yet.
QList<InstanceExtensionMatch> PersistenceManagerDynamicExtensionsResolver::getInstanceExtensionRecords(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const Record& record)
{
    RecordFactory& factory = factoryOf(firmId, projectId);
    QList<InstanceExtensionMatch> records;
    for (const ExtensionMatchProto& match : getInstanceExtensions(firmId, projectId, versionId, record)) {
        if (InstanceExtensionRecordPtr definition =
                definitionRecord<InstanceExtensionRecord>(factory, match.definition, "instance extension"))
            records << InstanceExtensionMatch{definition, recordsOf(factory, match.rows)};
    }
    return records;
}

// Only the definition row becomes a record object; the description of the attributes table is
// passed on as it is, since it is no record.
QList<InstanceAttributesTable> PersistenceManagerDynamicExtensionsResolver::getInstanceExtensionMapRecords(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& canonicalName)
{
    RecordFactory& factory = factoryOf(firmId, projectId);
    QList<InstanceAttributesTable> records;
    for (const AttributesTableProto& table : getInstanceExtensionMap(firmId, projectId, versionId, canonicalName)) {
        if (InstanceExtensionRecordPtr definition =
                definitionRecord<InstanceExtensionRecord>(factory, table.definition, "instance extension"))
            records << InstanceAttributesTable{definition, table.table};
    }
    return records;
}

// ---- type forms: the name form for every canonical name of the type

namespace {

// Result appears only in the return type and cannot be deduced, so callers must name it. The
// callable runs before this returns, which lets the callers' lambdas capture their arguments by
// reference.
template <class Result, class NameForm>
QList<Result> forEachName(const QUuid& firmId, const QUuid& projectId, const QString& type, NameForm nameForm)
{
    QList<Result> all;
    for (const QString& name : factoryOf(firmId, projectId).GetGenericRecordDefinitions(type))
        all << nameForm(name);
    return all;
}

}  // namespace

// The result is flat: which canonical name a definition belongs to can be told only from the
// source type in its record.
QList<StaticExtensionRecordPtr> PersistenceManagerDynamicExtensionsResolver::getStaticExtensionDefinitionRecordsForType(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& type)
{
    return forEachName<StaticExtensionRecordPtr>(firmId, projectId, type, [&](const QString& name) {
        return getStaticExtensionDefinitionRecords(firmId, projectId, versionId, name);
    });
}

// Runs one definition query for each name, not one query for the whole type.
QList<q4pb::Record> PersistenceManagerDynamicExtensionsResolver::getStaticExtensionDefinitionsForType(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& type)
{
    return forEachName<q4pb::Record>(firmId, projectId, type, [&](const QString& name) {
        return getStaticExtensionDefinitions(firmId, projectId, versionId, name);
    });
}

// Each name reads the keys of its own table, so kinds of the same type do not share rows. The same
// look-up row can appear under several matches when two kinds hold the same key.
QList<StaticExtensionMatch> PersistenceManagerDynamicExtensionsResolver::getStaticExtensionRecordsForType(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& type)
{
    return forEachName<StaticExtensionMatch>(firmId, projectId, type, [&](const QString& name) {
        return getStaticExtensionRecords(firmId, projectId, versionId, name);
    });
}

// The number of queries grows with the names and with their definitions: each name needs one for
// its definitions, and each resolved definition needs one for the keys and, if there are any, one
// for the rows.
QList<ExtensionMatchProto> PersistenceManagerDynamicExtensionsResolver::getStaticExtensionsForType(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& type)
{
    return forEachName<ExtensionMatchProto>(firmId, projectId, type, [&](const QString& name) {
        return getStaticExtensions(firmId, projectId, versionId, name);
    });
}

// Conversion happens inside the name form, so an unsuitable definition is missing from its own
// name's part only.
QList<InstanceAttributesTable> PersistenceManagerDynamicExtensionsResolver::getInstanceExtensionMapRecordsForType(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& type)
{
    return forEachName<InstanceAttributesTable>(firmId, projectId, type, [&](const QString& name) {
        return getInstanceExtensionMapRecords(firmId, projectId, versionId, name);
    });
}

// A table that serves several kinds of the type is listed again for each of their definitions;
// nothing merges them.
QList<AttributesTableProto> PersistenceManagerDynamicExtensionsResolver::getInstanceExtensionMapForType(
    const QUuid& firmId, const QUuid& projectId, const QUuid& versionId, const QString& type)
{
    return forEachName<AttributesTableProto>(firmId, projectId, type, [&](const QString& name) {
        return getInstanceExtensionMap(firmId, projectId, versionId, name);
    });
}
