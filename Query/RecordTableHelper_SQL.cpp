/*
 * Turns record definitions, held as protobuf messages, into table, index and column names and into
 * the SQL text that creates, alters, fills and reads those tables. Nothing is executed here: a
 * statement method hands back an SqlStatement, which may be a refusal instead of text, and values
 * appear in the text only as ? placeholders. Statement methods pass names through a
 * RecordTableStatementWriter, note problems with refuse(), go on building, and let finish() give
 * the result. The names are computed afresh on each call, so a table or index is found again only
 * when its name is built from the same parts as when it was made.
 */
#include "RecordTableHelper_SQL.h"

#include <algorithm>

#include <QStringList>

#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "RecordTableStatementWriter.h"
#include "RecordTableStorageTypes.h"
#include "Utf8Text.h"

namespace {

// One row per storage type: the enum value, the SQL type, the word used in generated column names,
// and the QVariant type. Several storage types share an SQL type or a QVariant type (INT and
// UNSIGNED_INT are both INTEGER), so a row can be looked up by storage type but not backwards. The
// words are part of column names in existing tables; changing one makes unnamed columns of that
// type unreachable. Only the STRING row has a %1 marker, which ColumnSqlType fills with the
// capacity.
const RecordTableStorageType kStorageTypes[] = {
    {q4pb::FieldMetadata::INT, "INTEGER", "int", QVariant::Int},
    {q4pb::FieldMetadata::LONG, "BIGINT", "long", QVariant::LongLong},
    {q4pb::FieldMetadata::FLOAT, "REAL", "float", QVariant::Double},
    {q4pb::FieldMetadata::DOUBLE, "DOUBLE", "double", QVariant::Double},
    {q4pb::FieldMetadata::STRING, "VARCHAR(%1)", "string", QVariant::String},
    {q4pb::FieldMetadata::BYTES, "MEDIUMBLOB", "bytes", QVariant::ByteArray},
    {q4pb::FieldMetadata::GUID, "CHAR(38)", "guid", QVariant::String},
    {q4pb::FieldMetadata::TIMESTAMP, "VARCHAR(32)", "timestamp", QVariant::String},
    {q4pb::FieldMetadata::UNSIGNED_INT, "INTEGER", "unsigned", QVariant::UInt},
    {q4pb::FieldMetadata::LARGE_TEXT, "TEXT", "text", QVariant::String},
};

// The verb goes into the statement as plain text, neither quoted nor bound, so InsertStatement
// accepts nothing outside this list.
const QStringList kInsertVerbs = {QStringLiteral("INSERT"), QStringLiteral("REPLACE"),
                                  QStringLiteral("INSERT OR REPLACE"), QStringLiteral("INSERT OR IGNORE")};

// A definition without an id yields the null QUuid, and names are still built from it. Two such
// definitions with the same name part therefore get the same unversioned table name.
QUuid tableIdOf(const q4pb::RecordMetadata& definition)
{
    return definition.has_id() ? GuidHelper::FromProto(definition.id()) : QUuid();
}

// "CREATE INDEX IF NOT EXISTS <prefix><id>_<version> ON <table> (<column>)"
SqlStatement versionIndexStatement(const char* operation, const char* prefix, const char* column,
                                   const QString& tableName, const QUuid& id, const QUuid& versionId)
{
    RecordTableStatementWriter writer(operation);
    const QString indexName = QLatin1String(prefix) + RecordTableHelper_SQL::IdText(id) + QLatin1Char('_')
                              + RecordTableHelper_SQL::IdText(versionId);
    // The column is appended unquoted, which suits the fixed literals passed in this file:
    // parent_id, left_id and right_id. They must stay equal to the column names spelled out in the
    // CREATE TABLE texts of the hierarchy and graph tables.
    const QString text = QStringLiteral("CREATE INDEX IF NOT EXISTS ") + writer.name(indexName, "index")
                         + QStringLiteral(" ON ") + writer.name(tableName, "table") + QStringLiteral(" (")
                         + QLatin1String(column) + QLatin1Char(')');
    return writer.finish(text);
}

// A table of fixed columns under the given name.
SqlStatement fixedTableStatement(const char* operation, const char* pattern, const QString& tableName)
{
    RecordTableStatementWriter writer(operation);
    // The pattern must hold exactly one kind of marker, %1, since a single argument is filled in.
    return writer.finish(QString::fromLatin1(pattern).arg(writer.name(tableName, "table")));
}

// The id is what keeps two names apart once NamePart has cut them to the same 16 characters. With
// versioned names the version id follows, so the versions of one hierarchy or graph live in
// separate tables. Without them the version id is ignored and the versions share one table.
QString prefixedTableName(const char* prefix, const QUuid& id, const QString& name, const QUuid& versionId,
                          bool versionedNames)
{
    QString text = QLatin1String(prefix) + RecordTableHelper_SQL::NamePart(name) + QLatin1Char('_')
                   + RecordTableHelper_SQL::IdText(id);
    if (versionedNames)
        text += QLatin1Char('_') + RecordTableHelper_SQL::IdText(versionId);
    return text;
}

// "<column> = ?" for each key position, joined by " AND ".
QString keyConditions(RecordTableStatementWriter& writer, const q4pb::RecordMetadata& definition,
                      const QList<int>& key)
{
    // Each condition starts with its own space because the caller's text ends in a bare WHERE. A
    // key over columns a and c gives " a = ? AND c = ?" (identifier quotes left out). Values must
    // be bound in the order of the key list, which need not be the column order.
    QString text;
    for (int i = 0; i < key.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(" AND");
        text += QLatin1Char(' ') + writer.columnAt(definition, key[i], "primary-key") + QStringLiteral(" = ?");
    }
    return text;
}

}  // namespace

// Returns a pointer into the static table above, so the caller must not free it and it stays valid
// for the whole run. An unknown type gives null, which callers have to check: RawColumnName then
// uses an empty word and ColumnSqlType returns a null string.
const RecordTableStorageType* FindRecordTableStorageType(int storageType)
{
    for (const RecordTableStorageType& entry : kStorageTypes) {
        if (entry.storageType == storageType)
            return &entry;
    }
    return nullptr;
}

// ---- names

QString RecordTableHelper_SQL::IdText(const QUuid& id) { return PersistenceManager_SQL::IdText(id); }

// Makes the readable part of a table name: spaces become underscores, then the text is cut to 16
// UTF-16 units. "Daily Sales Report" becomes "Daily_Sales_Repo". Other characters pass through
// unchanged, so the result still needs quoting in SQL. An empty name stays empty. The rule is
// fixed by the tables already stored: another length or replacement would give them names that no
// longer match.
QString RecordTableHelper_SQL::NamePart(const QString& name)
{
    QString part = name;
    part.replace(QLatin1Char(' '), QLatin1Char('_'));
    // The cut never parts a surrogate pair: a character beyond the Basic
    // Multilingual Plane that would straddle it is left out whole.
    int length = std::min(16, int(part.size()));
    // The size test comes first and guards both lookups: when it holds, length is 16, so positions
    // 15 and 16 exist. If those two form a pair, the cut moves back to 15 units.
    if (length < part.size() && part.at(length - 1).isHighSurrogate() && part.at(length).isLowSurrogate())
        --length;
    return part.left(length);
}

// The two forms differ in more than the version: only the versioned one starts with "GRT_",
// whereas hierarchy and graph tables have their prefix in both. Callers must therefore pass the
// same versionedNames setting that the table was created with.
QString RecordTableHelper_SQL::RecordTableName(const q4pb::RecordMetadata& definition, const QUuid& versionId,
                                               bool versionedNames)
{
    const QString part = NamePart(Utf8Text(definition.record_type_name()));
    const QString id = IdText(tableIdOf(definition));
    // The parts are filled in by one arg() call with several arguments. Chained calls would search
    // the text already inserted, and a record type name containing something like "%2" would be
    // taken for a marker.
    if (versionedNames)
        return QStringLiteral("GRT_%1_%2_%3").arg(part, id, IdText(versionId));
    return QStringLiteral("%1_%2").arg(part, id);
}

QString RecordTableHelper_SQL::HierarchyTableName(const QUuid& hierarchyId, const QString& hierarchyName,
                                                  const QUuid& versionId, bool versionedNames)
{
    return prefixedTableName("GRH_", hierarchyId, hierarchyName, versionId, versionedNames);
}

QString RecordTableHelper_SQL::GraphTableName(const QUuid& graphId, const QString& graphName, const QUuid& versionId,
                                              bool versionedNames)
{
    return prefixedTableName("GRG_", graphId, graphName, versionId, versionedNames);
}

// Carries only the first 8 characters of the id text, where LongIndexName carries all of it. Both
// depend on the table's id and not on its name, so they stay the same when the table is renamed.
QString RecordTableHelper_SQL::IndexName(const QUuid& tableId, const QString& indexName)
{
    return QStringLiteral("IDX_") + IdText(tableId).left(8) + QLatin1Char('_') + indexName;
}

QString RecordTableHelper_SQL::LongIndexName(const QUuid& tableId, const QString& indexName)
{
    return QStringLiteral("IDX_") + IdText(tableId) + QLatin1Char('_') + indexName;
}

// Built from the table's name, so after a rename it no longer gives the names of indexes made
// before. This is the form CreateIndexStatement uses.
QString RecordTableHelper_SQL::TableIndexName(const QString& tableName, const QString& indexName)
{
    return QStringLiteral("IDX_") + tableName + QLatin1Char('_') + indexName;
}

// Lets a caller address an index by the naming form it was made with. Of the arguments, PerTable
// uses only the table name, Short and Long only the id.
QString RecordTableHelper_SQL::IndexNameIn(IndexNameForm form, const QString& tableName, const QUuid& tableId,
                                           const QString& indexName)
{
    switch (form) {
    case IndexNameForm::PerTable:
        return TableIndexName(tableName, indexName);
    case IndexNameForm::Short:
        return IndexName(tableId, indexName);
    // Long leaves the switch for the final return, which also gives a value outside the
    // enumeration a defined result.
    case IndexNameForm::Long:
        break;
    }
    return LongIndexName(tableId, indexName);
}

// ---- columns

QString RecordTableHelper_SQL::RawColumnName(const q4pb::FieldMetadata& field)
{
    // A field that is unnamed, or named "?", gets a name made from its type word and index: a LONG
    // field with index 3 is "long_3". Such a name changes with the type or the index, so the same
    // field turned into a STRING would be "string_3". A field of unknown type gets just "_3".
    if (field.has_field_name() && field.field_name() != "?")
        return Utf8Text(field.field_name());
    const RecordTableStorageType* type = FindRecordTableStorageType(field.value_storage_type());
    return QLatin1String(type ? type->word : "") + QLatin1Char('_') + QString::number(field.index());
}

std::optional<QString> RecordTableHelper_SQL::ColumnName(const q4pb::FieldMetadata& field, SqlIdentifierQuotes quotes)
{
    return QuoteSqlIdentifier(RawColumnName(field), quotes, SqlIdentifierQuoting::Always);
}

// Gives the length actually used in VARCHAR: 0 or less becomes 750, 1 to 1024 stay as they are,
// and 5000 becomes 1024. Different capacities can thus mean the same column type, as 2000 and 3000
// do, or 0 and 750.
int RecordTableHelper_SQL::StringCapacity(int capacity)
{
    if (capacity <= 0)
        return 750;
    return capacity > 1024 ? 1024 : capacity;
}

// The capacity matters for STRING alone and is ignored for other types, including those stored as
// VARCHAR(32) or CHAR(38). An unknown storage type gives a null string, not a default type.
QString RecordTableHelper_SQL::ColumnSqlType(int storageType, int capacity)
{
    const RecordTableStorageType* type = FindRecordTableStorageType(storageType);
    if (!type)
        return QString();
    // Only the STRING text has a marker; calling arg() on the others would make Qt warn about a
    // missing one.
    if (storageType == q4pb::FieldMetadata::STRING)
        return QString::fromLatin1(type->sqlType).arg(StringCapacity(capacity));
    return QString::fromLatin1(type->sqlType);
}

// Prefers the key in the table info and falls back to the deprecated list when the info is absent
// or its key is empty. If both are empty the result is empty, and CreateTableStatement then writes
// no key constraint. The order of the list is kept, since it sets the column order of the key and
// the order in which DeleteStatement expects its values.
QList<int> RecordTableHelper_SQL::PrimaryKey(const q4pb::RecordMetadata& definition)
{
    const auto& key = definition.has_record_table_info() && definition.record_table_info().primary_key_size() > 0
                          ? definition.record_table_info().primary_key()
                          : definition.deprecated_primary_key();
    return QList<int>(key.begin(), key.end());
}

// ---- statements

SqlStatement RecordTableHelper_SQL::CreateTableStatement(const QString& tableName,
                                                         const q4pb::RecordMetadata& definition)
{
    RecordTableStatementWriter writer("CreateTableStatement");
    if (definition.field_metadata_size() == 0)
        writer.refuse(QStringLiteral("the definition has no fields"));
    // For a GUID field id that is the key and an INT field qty, the text comes out as "CREATE
    // TABLE IF NOT EXISTS t (id CHAR(38) NOT NULL,qty INTEGER, CONSTRAINT pk_gen PRIMARY
    // KEY(id))", identifier quotes left out.
    const QList<int> key = PrimaryKey(definition);
    QString text = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (").arg(writer.name(tableName, "table"));
    for (const q4pb::FieldMetadata& field : definition.field_metadata()) {
        text += writer.column(field) + QLatin1Char(' ') + ColumnSqlType(field.value_storage_type(),
                                                                        field.string_column_capacity());
        if (key.contains(field.index()))
            text += QStringLiteral(" NOT NULL");
        text += QLatin1Char(',');
    }
    // The column loop leaves a trailing comma. With a key, that comma separates the last column
    // from the constraint and must stay, and the one chopped belongs to the key list. Without a
    // key, the column list's own comma is removed.
    if (!key.isEmpty()) {
        text += QStringLiteral(" CONSTRAINT pk_gen PRIMARY KEY(");
        for (int position : key)
            text += writer.columnAt(definition, position, "primary-key") + QLatin1Char(',');
        text.chop(1);
        text += QStringLiteral("))");
    } else {
        text.chop(1);
        text += QLatin1Char(')');
    }
    return writer.finish(text);
}

// The index name is always in the per-table form, so an index made here has to be dropped with
// IndexNameForm::PerTable. IF NOT EXISTS goes by name alone: an index of that name over other
// columns is left as it is, so a changed index must be dropped before this statement can take
// effect.
SqlStatement RecordTableHelper_SQL::CreateIndexStatement(const QString& tableName,
                                                         const q4pb::RecordMetadata& definition,
                                                         const q4pb::TableIndex& index)
{
    RecordTableStatementWriter writer("CreateIndexStatement");
    if (index.column_id_size() == 0)
        writer.refuse(QStringLiteral("the index %1 has no columns")
                          .arg(RecordTableStatementWriter::Shown(Utf8Text(index.index_name()))));
    QString text = QStringLiteral("CREATE ");
    if (index.is_unique())
        text += QStringLiteral("UNIQUE ");
    text += QStringLiteral("INDEX IF NOT EXISTS ")
            + writer.name(TableIndexName(tableName, Utf8Text(index.index_name())), "index") + QStringLiteral(" ON ")
            + writer.name(tableName, "table") + QStringLiteral(" (");
    // The order of column_id is kept, as it decides which lookups a multi-column index can serve.
    for (int i = 0; i < index.column_id_size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += writer.columnAt(definition, index.column_id(i), "index column");
    }
    text += QLatin1Char(')');
    return writer.finish(text);
}

SqlStatement RecordTableHelper_SQL::HierarchyParentIndexStatement(const QString& tableName, const QUuid& hierarchyId,
                                                                  const QUuid& versionId)
{
    return versionIndexStatement("HierarchyParentIndexStatement", "GRH_PIDX_", "parent_id", tableName, hierarchyId,
                                 versionId);
}

SqlStatement RecordTableHelper_SQL::GraphLeftIndexStatement(const QString& tableName, const QUuid& graphId,
                                                            const QUuid& versionId)
{
    return versionIndexStatement("GraphLeftIndexStatement", "GRG_LIDX_", "left_id", tableName, graphId, versionId);
}

// The graph table's primary key starts with left_id, so it is no help in finding rows by right_id
// alone; this index serves that direction.
SqlStatement RecordTableHelper_SQL::GraphRightIndexStatement(const QString& tableName, const QUuid& graphId,
                                                             const QUuid& versionId)
{
    return versionIndexStatement("GraphRightIndexStatement", "GRG_RIDX_", "right_id", tableName, graphId,
                                 versionId);
}

// The key is entity_id alone, so an entity has at most one row, and hence one parent, in a table.
// An existing table of this name is left untouched, even if its columns differ.
SqlStatement RecordTableHelper_SQL::CreateHierarchyTableStatement(const QString& tableName)
{
    return fixedTableStatement("CreateHierarchyTableStatement",
                               "CREATE TABLE IF NOT EXISTS %1 (entity_id CHAR(38), entity_type VARCHAR(256), parent_id "
                               "CHAR(38), lft INTEGER, rgt INTEGER, CONSTRAINT pk_gen PRIMARY KEY(entity_id))",
                               tableName);
}

// The key is the pair of ids without the types: the same left and right id cannot be stored twice,
// even with different types.
SqlStatement RecordTableHelper_SQL::CreateGraphTableStatement(const QString& tableName)
{
    return fixedTableStatement("CreateGraphTableStatement",
                               "CREATE TABLE IF NOT EXISTS %1 (left_type VARCHAR(256), left_id CHAR(38), right_type "
                               "VARCHAR(256), right_id CHAR(38), CONSTRAINT pk_gen PRIMARY KEY(left_id, right_id))",
                               tableName);
}

SqlStatement RecordTableHelper_SQL::DropTableStatement(const QString& tableName)
{
    RecordTableStatementWriter writer("DropTableStatement");
    return writer.finish(QStringLiteral("DROP TABLE IF EXISTS ") + writer.name(tableName, "table"));
}

SqlStatement RecordTableHelper_SQL::RenameTableStatement(const QString& tableName, const QString& newName)
{
    RecordTableStatementWriter writer("RenameTableStatement");
    const QString text = QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                             .arg(writer.name(tableName, "table"), writer.name(newName, "table"));
    return writer.finish(text);
}

// Unlike CreateIndexStatement, this takes the index name exactly as given, without adding the
// table name, and takes the columns as fields instead of positions in a definition. The text ends
// with its own semicolon.
SqlStatement RecordTableHelper_SQL::NamedIndexStatement(const QString& tableName, const QString& indexName, bool unique,
                                                        const QList<q4pb::FieldMetadata>& columns)
{
    RecordTableStatementWriter writer("NamedIndexStatement");
    if (columns.isEmpty())
        writer.refuse(QStringLiteral("the index %1 has no columns").arg(RecordTableStatementWriter::Shown(indexName)));
    QStringList names;
    for (const q4pb::FieldMetadata& column : columns)
        names << writer.column(column);
    const QString text = QStringLiteral("CREATE ") + (unique ? QStringLiteral("UNIQUE ") : QString())
                         + QStringLiteral("INDEX IF NOT EXISTS ") + writer.name(indexName, "index")
                         + QStringLiteral(" on ") + writer.name(tableName, "table") + QLatin1Char('(')
                         + names.join(QStringLiteral(", ")) + QStringLiteral(");");
    return writer.finish(text);
}

SqlStatement RecordTableHelper_SQL::InsertStatement(const QString& verb, const QString& tableName,
                                                    const q4pb::RecordMetadata& definition)
{
    RecordTableStatementWriter writer("InsertStatement");
    // The comparison ignores case but covers the whole verb, so "insert or ignore" passes and
    // "INSERT INTO" does not. The verb is written in the caller's spelling.
    if (!kInsertVerbs.contains(verb, Qt::CaseInsensitive))
        writer.refuse(QStringLiteral("unknown verb %1").arg(RecordTableStatementWriter::Shown(verb)));
    if (definition.field_metadata_size() == 0)
        writer.refuse(QStringLiteral("the definition has no fields"));
    QString text = QStringLiteral("%1 INTO %2 (").arg(verb, writer.name(tableName, "table"));
    for (const q4pb::FieldMetadata& field : definition.field_metadata())
        text += writer.column(field) + QLatin1Char(',');
    text.chop(1);
    text += QStringLiteral(") VALUES (");
    // One placeholder per field, in definition order: three fields give "?,?,?)", two repeats of
    // "?," and a closing "?)". Values must be bound in that same order.
    text += QStringLiteral("?,").repeated(definition.field_metadata_size() - 1) + QStringLiteral("?)");
    return writer.finish(text);
}

SqlStatement RecordTableHelper_SQL::DeleteStatement(const QString& tableName, const q4pb::RecordMetadata& definition)
{
    RecordTableStatementWriter writer("DeleteStatement");
    const QString text = QStringLiteral("DELETE FROM %1 WHERE").arg(writer.name(tableName, "table"))
                         + keyConditions(writer, definition, PrimaryKey(definition));
    return writer.finish(text);
}

// Builds the update from the new values or, with undo, from the recorded earlier ones. The WHERE
// part takes its columns from the update's own primary_key in both cases, not from the
// definition's key. The SET values are bound first, then the key values: changing b and d in the
// row with key a gives "UPDATE t SET b = ?, d = ? WHERE a = ?".
SqlStatement RecordTableHelper_SQL::UpdateStatement(const QString& tableName, const q4pb::RecordMetadata& definition,
                                                    const q4pb::ColumnUpdate& update, bool undo)
{
    // Undo needs one recorded entry for each updated column. With fewer, some columns would keep
    // their new values and the row would be only partly restored.
    if (undo && update.undo_size() != update.update_size())
        return SqlStatement::Refused(QStringLiteral("ERROR - undo information not available"));
    RecordTableStatementWriter writer("UpdateStatement");
    QString text = QStringLiteral("UPDATE %1 SET").arg(writer.name(tableName, "table"));
    const auto& columns = undo ? update.undo() : update.update();
    for (int i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += QLatin1Char(' ') + writer.columnAt(definition, columns[i].index(), "updated column")
                + QStringLiteral(" = ?");
    }
    text += QStringLiteral(" WHERE");
    for (int i = 0; i < update.primary_key_size(); ++i) {
        if (i > 0)
            text += QStringLiteral(" AND");
        text += QLatin1Char(' ') + writer.columnAt(definition, update.primary_key(i).index(), "primary-key")
                + QStringLiteral(" = ?");
    }
    return writer.finish(text);
}

SqlStatement RecordTableHelper_SQL::SelectByTagsStatement(const QString& tableName, const QUuid& tableId,
                                                          const q4pb::RecordMetadata& definition,
                                                          const QList<InternedTag>& tags)
{
    RecordTableStatementWriter writer("SelectByTagsStatement");
    if (tags.isEmpty())
        writer.refuse(QStringLiteral("no tags to select by"));
    // Maps a tag name to the column that holds it; AutoTagColumnMap fills it from the definition.
    QMap<QString, QString> columns;
    AutoTagColumnMap(tableId, definition, columns);
    QString text = QStringLiteral("SELECT DISTINCT * FROM %1 WHERE").arg(writer.name(tableName, "table"));
    for (int i = 0; i < tags.size(); ++i) {
        const QString tagName = tags[i].GetName();
        const auto column = columns.constFind(tagName);
        // A tag without a column is refused, because leaving it out would return fewer rows with
        // no sign that part of the question was dropped. The continue is needed as the end
        // iterator must not be dereferenced below.
        if (column == columns.constEnd()) {
            writer.refuse(QStringLiteral("the tag %1 has no auto-tag column")
                              .arg(RecordTableStatementWriter::Shown(tagName)));
            continue;
        }
        // A row matches when at least one tag does. Values are bound in the order of the tags, and
        // a tag listed twice needs its value twice.
        if (i > 0)
            text += QStringLiteral(" OR");
        text += QLatin1Char(' ') + writer.columnNamed(*column) + QStringLiteral(" = ?");
    }
    return writer.finish(text);
}

// The table name is worked out from the definition, so versionId and versionedNames must be those
// the table was named with. The column becomes a VARCHAR whatever type the field states, so pass
// only STRING fields. The new length goes through StringCapacity, and the field's own capacity is
// not used.
SqlStatement RecordTableHelper_SQL::ResizeStringColumnStatement(const q4pb::RecordMetadata& definition,
                                                                const QUuid& versionId,
                                                                const q4pb::FieldMetadata& field, int newCapacity,
                                                                bool versionedNames)
{
    RecordTableStatementWriter writer("ResizeStringColumnStatement", SqlIdentifierQuotes::Backquotes);
    const QString text = QStringLiteral("ALTER TABLE %1 MODIFY COLUMN %2 %3")
                             .arg(writer.name(RecordTableName(definition, versionId, versionedNames), "table"),
                                  writer.column(field),
                                  QStringLiteral("VARCHAR(%1)").arg(StringCapacity(newCapacity)));
    return writer.finish(text);
}

SqlStatement RecordTableHelper_SQL::RenameColumnStatement(const q4pb::RecordMetadata& definition,
                                                          const QUuid& versionId, const q4pb::FieldMetadata& field,
                                                          const QString& oldName, const QString& newName,
                                                          bool versionedNames)
{
    // MySQL's CHANGE COLUMN restates the column type along with the new name. The field must
    // therefore carry the type and capacity the column has now, or the rename would convert the
    // column as well. The names come from the two arguments, not from the field.
    RecordTableStatementWriter writer("RenameColumnStatement", SqlIdentifierQuotes::Backquotes);
    const QString text =
        QStringLiteral("ALTER TABLE %1 CHANGE COLUMN %2 %3 %4")
            .arg(writer.name(RecordTableName(definition, versionId, versionedNames), "table"),
                 writer.bareColumn(oldName), writer.bareColumn(newName),
                 ColumnSqlType(field.value_storage_type(), field.string_column_capacity()));
    return writer.finish(text);
}

// The field supplies the column name and the capacity, while the type comes only from
// newStorageType. The capacity counts just when the new type is STRING. MODIFY COLUMN is MySQL
// syntax that SQLite lacks, which is why backquotes are used.
SqlStatement RecordTableHelper_SQL::ModifyColumnTypeStatement(const QString& tableName,
                                                              const q4pb::FieldMetadata& field, int newStorageType)
{
    RecordTableStatementWriter writer("ModifyColumnTypeStatement", SqlIdentifierQuotes::Backquotes);
    const QString text = QStringLiteral("ALTER TABLE %1 MODIFY COLUMN %2 %3")
                             .arg(writer.name(tableName, "table"), writer.column(field),
                                  ColumnSqlType(newStorageType, field.string_column_capacity()));
    return writer.finish(text);
}

// The column is added without NOT NULL or a default, so rows already in the table hold null in it.
// It goes after the existing columns, whose positions stay the same.
SqlStatement RecordTableHelper_SQL::AddColumnStatement(const QString& tableName, const q4pb::FieldMetadata& field)
{
    RecordTableStatementWriter writer("AddColumnStatement", SqlIdentifierQuotes::Backquotes);
    const QString text =
        QStringLiteral("ALTER TABLE %1 ADD %2 %3")
            .arg(writer.name(tableName, "table"), writer.column(field),
                 ColumnSqlType(field.value_storage_type(), field.string_column_capacity()));
    return writer.finish(text);
}

// Pairs columns by position, not by name, so a renamed column still receives its data. Source
// columns a, b and destination columns x, b, c give "INSERT INTO d(x, b) SELECT a, b FROM s"; c is
// not listed and gets its default. The destination needs at least as many fields as the source, in
// the same order.
SqlStatement RecordTableHelper_SQL::CopyRowsStatement(const QString& sourceTableName,
                                                      const q4pb::RecordMetadata& sourceDefinition,
                                                      const QString& destinationTableName,
                                                      const q4pb::RecordMetadata& destinationDefinition)
{
    RecordTableStatementWriter writer("CopyRowsStatement");
    if (sourceDefinition.field_metadata_size() == 0)
        writer.refuse(QStringLiteral("the source definition has no fields"));
    QStringList destinationColumns;
    QStringList sourceColumns;
    for (int i = 0; i < sourceDefinition.field_metadata_size(); ++i) {
        destinationColumns << writer.columnAt(destinationDefinition, i, "destination column");
        sourceColumns << writer.column(sourceDefinition.field_metadata(i));
    }
    const QString text = QStringLiteral("INSERT INTO %1").arg(writer.name(destinationTableName, "table"))
                         + QLatin1Char('(') + destinationColumns.join(QStringLiteral(", "))
                         + QStringLiteral(") SELECT ") + sourceColumns.join(QStringLiteral(", "))
                         + QStringLiteral(" FROM %1").arg(writer.name(sourceTableName, "table"));
    return writer.finish(text);
}

SqlStatement RecordTableHelper_SQL::DropIndexStatement(const QString& tableName, const q4pb::RecordMetadata& definition,
                                                       const q4pb::TableIndex& index, DatabaseFlavor flavor,
                                                       IndexNameForm form)
{
    // The form has to match the way the index was created, otherwise the name points to an index
    // that does not exist.
    const QString indexName = IndexNameIn(form, tableName, tableIdOf(definition), Utf8Text(index.index_name()));
    // In SQLite index names are unique within the database, so no table is named, and IF EXISTS
    // makes dropping a missing index harmless.
    if (flavor == DatabaseFlavor::SQLite) {
        RecordTableStatementWriter writer("DropIndexStatement");
        return writer.finish(QStringLiteral("DROP INDEX IF EXISTS %1").arg(writer.name(indexName, "index")));
    }
    // In MySQL an index name belongs to its table, so ON is required. There is no IF EXISTS here,
    // so dropping a missing index fails when the statement is run.
    if (flavor == DatabaseFlavor::MySQL) {
        RecordTableStatementWriter writer("DropIndexStatement", SqlIdentifierQuotes::Backquotes);
        return writer.finish(QStringLiteral("DROP INDEX %1 ON %2")
                                 .arg(writer.name(indexName, "index"), writer.name(tableName, "table")));
    }
    return SqlStatement::Refused(QStringLiteral("RecordTableHelper_SQL::DropIndexStatement() - Unexpected "
                                                "databaseFlavor: %1")
                                     .arg(static_cast<int>(flavor)));
}
