#pragma once

// The SQL names and statements of record tables, and the crossing of record
// values between schema messages and SQL parameters and rows. The record-
// table store and the table transformers get every such text here. No state:
// every operation is a static function of its arguments, safe on any thread.
//
// Names come back raw (registries and name maps keep them so); every
// statement quotes each name it writes with QuoteSqlIdentifier, so ordinary
// names read exactly as before and no name can change what a statement
// does. Column names are always quoted. Statements for SQLite quote with
// double quotes; the MySQL-only statements (column changes, the MySQL index
// drop) with backquotes.
//
// A builder refuses, with a reason naming the input, a name that cannot be
// written (NUL, an unpaired surrogate) and a field position outside the
// definition; it then gives
// no statement. Values are bound at positional "?" placeholders, from 0 in
// the order the placeholders appear.

#include <optional>

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariant>

#include "DatabaseFlavor.h"
#include "InternedTag.h"
#include "PersistenceManagerResult.h"
#include "Record.pb.h"
#include "SqlIdentifier.h"
#include "SqlStatement.h"

class QSqlQuery;
class QSqlRecord;

// The names an index of a record table may be stored under.
enum class IndexNameForm {
    PerTable,  // "IDX_" + table name + "_" + index name: the name new indexes get
    Short,     // "IDX_" + first group of the table id + "_" + index name
    Long,      // "IDX_" + the whole table id + "_" + index name
};

class RecordTableHelper_SQL {
public:
    // Table and index names (raw).
    // The identifier's 36 characters, lower case, "-" replaced by "_".
    static QString IdText(const QUuid& id);
    // Blanks become "_", then the first 16 UTF-16 units are kept, or 15
    // where the 16th would be the first half of a surrogate pair.
    static QString NamePart(const QString& name);
    static QString RecordTableName(const q4pb::RecordMetadata& definition, const QUuid& versionId,
                                   bool versionedNames);
    static QString HierarchyTableName(const QUuid& hierarchyId, const QString& hierarchyName,
                                      const QUuid& versionId, bool versionedNames);
    static QString GraphTableName(const QUuid& graphId, const QString& graphName, const QUuid& versionId,
                                  bool versionedNames);
    static QString IndexName(const QUuid& tableId, const QString& indexName);
    static QString LongIndexName(const QUuid& tableId, const QString& indexName);
    // SQLite index names are per database: the table name keeps the indexes
    // of two versions of one kind apart.
    static QString TableIndexName(const QString& tableName, const QString& indexName);
    static QString IndexNameIn(IndexNameForm form, const QString& tableName, const QUuid& tableId,
                               const QString& indexName);

    // Statements.
    static SqlStatement CreateTableStatement(const QString& tableName, const q4pb::RecordMetadata& definition);
    // The index is created under its per-table name.
    static SqlStatement CreateIndexStatement(const QString& tableName, const q4pb::RecordMetadata& definition,
                                             const q4pb::TableIndex& index);
    static SqlStatement HierarchyParentIndexStatement(const QString& tableName, const QUuid& hierarchyId,
                                                      const QUuid& versionId);
    static SqlStatement GraphLeftIndexStatement(const QString& tableName, const QUuid& graphId,
                                                const QUuid& versionId);
    static SqlStatement GraphRightIndexStatement(const QString& tableName, const QUuid& graphId,
                                                 const QUuid& versionId);
    // The tables of a hierarchy (entity, type, parent, nested-set bounds)
    // and of a graph (typed links between two identifiers).
    static SqlStatement CreateHierarchyTableStatement(const QString& tableName);
    static SqlStatement CreateGraphTableStatement(const QString& tableName);
    // "CREATE [UNIQUE] INDEX IF NOT EXISTS <index> on <table>(<column>, ...);"
    // under the caller's own index name; at least one column.
    static SqlStatement NamedIndexStatement(const QString& tableName, const QString& indexName, bool unique,
                                            const QList<q4pb::FieldMetadata>& columns);
    // "DROP TABLE IF EXISTS <table>"; "ALTER TABLE <table> RENAME TO <new>".
    static SqlStatement DropTableStatement(const QString& tableName);
    static SqlStatement RenameTableStatement(const QString& tableName, const QString& newName);
    // verb: "INSERT", "REPLACE", "INSERT OR REPLACE" or "INSERT OR IGNORE".
    static SqlStatement InsertStatement(const QString& verb, const QString& tableName,
                                        const q4pb::RecordMetadata& definition);
    static SqlStatement DeleteStatement(const QString& tableName, const q4pb::RecordMetadata& definition);
    // Refused with "ERROR - undo information not available" when undo is
    // asked for and the undo and update lists differ in length.
    static SqlStatement UpdateStatement(const QString& tableName, const q4pb::RecordMetadata& definition,
                                        const q4pb::ColumnUpdate& update, bool undo);
    // Every tag must have an auto-tag column (FilterAutoTags keeps only those).
    static SqlStatement SelectByTagsStatement(const QString& tableName, const QUuid& tableId,
                                              const q4pb::RecordMetadata& definition,
                                              const QList<InternedTag>& tags);
    static SqlStatement ResizeStringColumnStatement(const q4pb::RecordMetadata& definition, const QUuid& versionId,
                                                    const q4pb::FieldMetadata& field, int newCapacity,
                                                    bool versionedNames);
    static SqlStatement RenameColumnStatement(const q4pb::RecordMetadata& definition, const QUuid& versionId,
                                              const q4pb::FieldMetadata& field, const QString& oldName,
                                              const QString& newName, bool versionedNames);
    // MySQL: "ALTER TABLE <table> MODIFY COLUMN <column> <type>", the new
    // storage type with the field's own capacity.
    static SqlStatement ModifyColumnTypeStatement(const QString& tableName, const q4pb::FieldMetadata& field,
                                                  int newStorageType);
    // "ALTER TABLE <table> ADD <column> <type>".
    static SqlStatement AddColumnStatement(const QString& tableName, const q4pb::FieldMetadata& field);
    // Columns correspond by position: the destination's first N columns
    // receive the source's N columns.
    static SqlStatement CopyRowsStatement(const QString& sourceTableName, const q4pb::RecordMetadata& sourceDefinition,
                                          const QString& destinationTableName,
                                          const q4pb::RecordMetadata& destinationDefinition);
    // Names the long form unless told otherwise. A flavour other than SQLite
    // or MySQL is refused with "RecordTableHelper_SQL::DropIndexStatement() -
    // Unexpected databaseFlavor: <value>".
    static SqlStatement DropIndexStatement(const QString& tableName, const q4pb::RecordMetadata& definition,
                                           const q4pb::TableIndex& index, DatabaseFlavor flavor,
                                           IndexNameForm form = IndexNameForm::Long);

    // Columns.
    // The field's name, or its storage type's word, "_" and its index when
    // it has no name or the name "?".
    static QString RawColumnName(const q4pb::FieldMetadata& field);
    // RawColumnName always in quotes; nothing when it holds NUL.
    static std::optional<QString> ColumnName(const q4pb::FieldMetadata& field,
                                             SqlIdentifierQuotes quotes = SqlIdentifierQuotes::DoubleQuotes);
    static QString ColumnSqlType(int storageType, int capacity);
    // 0 or less: 750; above 1024: 1024.
    static int StringCapacity(int capacity);
    // The primary key's field positions: record_table_info's list when it is
    // not empty, else the deprecated one.
    static QList<int> PrimaryKey(const q4pb::RecordMetadata& definition);

    // Values.
    // The storage type argument decides what is bound; an unknown one binds
    // nothing at the position.
    static void BindFieldValue(QSqlQuery& query, int position, const q4pb::Field& field, int storageType);
    // Field i at position i, a typed null where the record has no field i.
    static void BindRecordValues(QSqlQuery& query, const q4pb::RecordMetadata& definition,
                                 const q4pb::Record& record);
    // Fails, binding nothing, when a key position is outside the definition
    // or the record.
    static PersistenceManagerResult BindPrimaryKeyValues(QSqlQuery& query, const q4pb::RecordMetadata& definition,
                                                         const q4pb::Record& record);
    // The positions UpdateStatement gives; fails, binding nothing, where
    // UpdateStatement refuses.
    static PersistenceManagerResult BindColumnUpdateValues(QSqlQuery& query, const q4pb::RecordMetadata& definition,
                                                           const q4pb::ColumnUpdate& update, bool undo);
    static void ReadFieldValue(const QSqlRecord& row, int column, q4pb::Field& field, int storageType);
    // Column i of the row into field i; always true.
    static bool ReadRecord(const QSqlRecord& row, const q4pb::RecordMetadata& definition, q4pb::Record& record);
    // The same from the current row of a query, without copying the row.
    static bool ReadRecord(const QSqlQuery& query, const q4pb::RecordMetadata& definition, q4pb::Record& record);
    static void ReadValue(const QVariant& value, q4pb::Field& field, int storageType);

    // Auto tags: display name -> plain column name.
    static void AutoTagColumnMap(const QUuid& tableId, const q4pb::RecordMetadata& definition,
                                 QMap<QString, QString>& map);
    // The tags, in order, whose name has an auto-tag column.
    static void FilterAutoTags(const QUuid& tableId, const q4pb::RecordMetadata& definition,
                               const QList<InternedTag>& tags, QList<InternedTag>& filtered);
};
