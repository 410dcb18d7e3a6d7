/*
 * Declares the abstract operations through which callers manage record tables, their rows and the
 * structures built on them. A caller typically takes the version from GetUpdateVersion and passes
 * it on to the other calls, as getGenericMap does before it loads rows and looks up tables.
 * Operations that return PersistenceManagerResult report success and a reason there, and hand data
 * back through reference parameters. Those that return a string, count, flag or record directly
 * have no such place for a reason.
 */
#pragma once

// The record-table store: one SQL table per record kind and project version
// in the project's record-table database "ProjectRT_<project>", with a
// registry of those tables, hierarchies and graphs of records and the
// project's update version. Its only implementation is
// RecordTablePersistence_SQL. The order of the operations is fixed;
// implementations follow it.
//
// Operations take, first, the project identifier (it selects the
// database), the project version (it scopes registry rows and table names)
// and the firm identifier (it keys the caches and selects the record
// factory), then the table identifier and their own arguments.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "InternedTag.h"
#include "KQL_temp.pb.h"
#include "PersistenceManagerResult.h"
#include "ProjectDiff_RecordTable.pb.h"
#include "Record.h"
#include "Record.pb.h"
#include "RecordTableQuery.h"
#include "RecordValueOperations.h"

// Both types appear below only as references, so forward declarations suffice; implementations and
// callers need the full definitions.
class Directory;
class HierarchyNode;

// The identifiers are nearly all QUuid, so the compiler cannot catch two passed in the wrong
// order. Check the parameter names at each call, above all for the operations that take two
// versions or two record ids. A virtual inserted in the middle also shifts the table slots of
// those after it, so code built against the old layout must be rebuilt.
class RecordTablePersistence {
public:
    // Starts from an id, so firm and project are needed to find the table; the variant below
    // starts from a definition already in hand.
    virtual QString GetRecordTableName(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                       const QUuid& tableId) = 0;
    // Takes the definition by value, so an implementation may alter its copy without touching the
    // caller's message. With no project argument, the name can depend only on the version, the
    // definition and the store's own state.
    virtual QString GetRecordTableNameForMetadata(const QUuid& versionId, q4pb::RecordMetadata definition) = 0;
    // Returns the bare identifier, so a failed lookup has no reason to show the caller.
    virtual QUuid GetUpdateVersion(const QUuid& projectId) = 0;
    // Sets the value that GetUpdateVersion hands out, and with it the version that getGenericMap
    // reads its registry rows from.
    virtual PersistenceManagerResult SetUpdateVersion(const QUuid& projectId, const QUuid& version) = 0;
    // `alreadyRegistered` is an output separate from the result: finding the table in place is not
    // reported as a failure reason, and callers that must act only on a new table test the flag.
    virtual PersistenceManagerResult EnsureRecordTableCreated(const QUuid& projectId, const QUuid& versionId,
                                                              const QUuid& firmId,
                                                              const q4pb::RecordMetadata& definition,
                                                              bool& alreadyRegistered) = 0;
    // Takes neither a table nor a definition, so it concerns the version as a whole; findings
    // reach the caller only through the result.
    virtual PersistenceManagerResult AuditTableDefinitions(const QUuid& projectId, const QUuid& versionId,
                                                           const QUuid& firmId) = 0;
    // Has the same parameter list as UpdateRecordTable, so mixing up the two compiles unnoticed.
    virtual PersistenceManagerResult UpdateRecordMetadata(const QUuid& projectId, const QUuid& versionId,
                                                          const QUuid& firmId,
                                                          const q4pb::RecordMetadata& definition) = 0;
    // One of the few operations without a firm: it concerns the project and version alone.
    virtual PersistenceManagerResult StoreRecordTableProjectVersion(const QUuid& projectId,
                                                                    const QUuid& versionId) = 0;
    virtual PersistenceManagerResult UpdateRecordTable(const QUuid& projectId, const QUuid& versionId,
                                                       const QUuid& firmId,
                                                       const q4pb::RecordMetadata& definition) = 0;
    // The null table identifier drops every record table of the version.
    virtual PersistenceManagerResult DropRecordTable(const QUuid& projectId, const QUuid& versionId,
                                                     const QUuid& firmId, const QUuid& tableId) = 0;
    // A q4pb::Record holds its values by column position, as getGenericMap shows by reading them
    // by index. The definition passed therefore has to be the one the records were laid out by.
    virtual PersistenceManagerResult InsertRecordTableRecords(const QUuid& projectId, const QUuid& versionId,
                                                              const QUuid& firmId,
                                                              const q4pb::RecordMetadata& definition,
                                                              const QList<q4pb::Record>& records) = 0;
    // Insert, replace and delete take identical arguments, so only the method name separates
    // adding rows from removing them.
    virtual PersistenceManagerResult ReplaceRecordTableRecords(const QUuid& projectId, const QUuid& versionId,
                                                               const QUuid& firmId,
                                                               const q4pb::RecordMetadata& definition,
                                                               const QList<q4pb::Record>& records) = 0;
    // Takes whole records rather than ids, together with the definition that tells which position
    // holds which column.
    virtual PersistenceManagerResult DeleteRecordTableRecords(const QUuid& projectId, const QUuid& versionId,
                                                              const QUuid& firmId,
                                                              const q4pb::RecordMetadata& definition,
                                                              const QList<q4pb::Record>& records) = 0;
    // `undo` selects the direction, so the same list of updates can serve for applying a change
    // and for taking it back.
    virtual PersistenceManagerResult UpdateRecordTableColumns(const QUuid& projectId, const QUuid& versionId,
                                                              const QUuid& firmId,
                                                              const q4pb::RecordMetadata& definition,
                                                              const QList<q4pb::ColumnUpdate>& updates,
                                                              bool undo) = 0;
    // The caller chooses the table id; later hierarchy calls address the hierarchy by that id, not
    // by its name.
    virtual PersistenceManagerResult CreateRecordHierarchy(const QUuid& projectId, const QUuid& versionId,
                                                           const QUuid& firmId, const QUuid& tableId,
                                                           const QString& hierarchyName,
                                                           const QString& displayName) = 0;
    virtual PersistenceManagerResult DropRecordHierarchy(const QUuid& projectId, const QUuid& versionId,
                                                         const QUuid& firmId, const QUuid& tableId) = 0;
    // The parent comes before the entity, and both are QUuid: swapping them would compile and turn
    // the relation upside down.
    virtual PersistenceManagerResult SetParent(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                               const QUuid& tableId, const QUuid& parentId, const QUuid& entityId,
                                               const QString& entityType) = 0;
    // Leads from a hierarchy's name to the table id that the other hierarchy calls expect.
    virtual PersistenceManagerResult GetHierarchyIdForName(const QUuid& projectId, const QUuid& versionId,
                                                           const QUuid& firmId, const QString& hierarchyName,
                                                           QUuid& tableId) = 0;
    // The node comes back through `parent`, so test the result before using it.
    virtual PersistenceManagerResult GetParent(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                               const QUuid& tableId, const QUuid& entityId,
                                               HierarchyNode& parent) = 0;
    // The children form a set: they have no order, and equal records collapse into one. This
    // depends on a hash and an equality for q4pb::Record being visible here.
    virtual PersistenceManagerResult GetChildren(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                                 const QUuid& tableId, const QUuid& parentId,
                                                 const QString& childKind, QSet<q4pb::Record>& children) = 0;
    // Differs from GetChildren in reach, not in shape: it follows the tree below the root instead
    // of stopping at one level. The parameter types are the same, so the compiler does not tell
    // the two apart.
    virtual PersistenceManagerResult GetDescendants(const QUuid& projectId, const QUuid& versionId,
                                                    const QUuid& firmId, const QUuid& tableId, const QUuid& rootId,
                                                    const QString& childKind, QSet<q4pb::Record>& descendants) = 0;
    // Fills a list where the two calls above fill sets, so the ancestors have a sequence that
    // callers can walk.
    virtual PersistenceManagerResult GetAncestors(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                                  const QUuid& tableId, const QUuid& entityId,
                                                  const QString& ancestorKind, QList<q4pb::Record>& ancestors) = 0;
    // Like a hierarchy, a graph gets its table id from the caller, and the link operations below
    // address it by that id.
    virtual PersistenceManagerResult CreateRecordGraph(const QUuid& projectId, const QUuid& versionId,
                                                       const QUuid& firmId, const QUuid& tableId,
                                                       const QString& graphName, const QString& displayName) = 0;
    virtual PersistenceManagerResult DropRecordGraph(const QUuid& projectId, const QUuid& versionId,
                                                     const QUuid& firmId, const QUuid& tableId) = 0;
    // A link is described by two ends, each a type followed by an id. The left end comes first;
    // the sides have matching types, so a swap goes unnoticed by the compiler.
    virtual PersistenceManagerResult CreateGraphLink(const QUuid& projectId, const QUuid& versionId,
                                                     const QUuid& firmId, const QUuid& tableId,
                                                     const QString& leftType, const QUuid& leftId,
                                                     const QString& rightType, const QUuid& rightId) = 0;
    // There is no link id: the link is named by its two ends, with the same arguments
    // CreateGraphLink takes.
    virtual PersistenceManagerResult DeleteGraphLink(const QUuid& projectId, const QUuid& versionId,
                                                     const QUuid& firmId, const QUuid& tableId,
                                                     const QString& leftType, const QUuid& leftId,
                                                     const QString& rightType, const QUuid& rightId) = 0;
    // The list is passed by value, which is cheap because QList shares its data until one side
    // modifies it; the caller's list stays as it was.
    virtual PersistenceManagerResult CreateGraphLinks(const QUuid& projectId, const QUuid& versionId,
                                                      const QUuid& firmId, const QUuid& tableId,
                                                      QList<q4pb::GraphLink> links) = 0;
    virtual PersistenceManagerResult DeleteGraphLinks(const QUuid& projectId, const QUuid& versionId,
                                                      const QUuid& firmId, const QUuid& tableId,
                                                      QList<q4pb::GraphLink> links) = 0;
    // Adds or replaces one entry per registry row of the version.
    virtual PersistenceManagerResult GetRecordTables(const QUuid& projectId, const QUuid& versionId,
                                                     const QUuid& firmId,
                                                     QHash<QUuid, q4pb::RecordMetadata>& definitions) = 0;
    // Replaces `definition` when the table is registered, else leaves it.
    virtual PersistenceManagerResult GetRecordTable(const QUuid& projectId, const QUuid& versionId,
                                                    const QUuid& firmId, const QUuid& tableId,
                                                    q4pb::RecordMetadata& definition) = 0;
    // The versions come as a set, so each occurs once and their order means nothing; a caller that
    // needs the newest has to find it by other means.
    virtual PersistenceManagerResult GetRecordTableVersions(const QUuid& projectId, const QUuid& unused,
                                                            QSet<QUuid>& versions) = 0;
    // Takes one table id yet fills a map of hashes, whereas the setter below writes a single
    // value.
    virtual PersistenceManagerResult GetRecordTableDirtyHash(const QUuid& projectId, const QUuid& versionId,
                                                             const QUuid& firmId, const QUuid& tableId,
                                                             QHash<QUuid, quint32>& hashes) = 0;
    virtual PersistenceManagerResult SetRecordTableDirtyHash(const QUuid& projectId, const QUuid& versionId,
                                                             const QUuid& firmId, const QUuid& tableId,
                                                             quint32 dirtyHash) = 0;
    // Departs from the usual argument order: firm and table come before the versions, and the
    // previous version before the new one. `tablesToDrop` names tables besides `tableId`, as a
    // set, so no drop order can be expressed.
    virtual PersistenceManagerResult UpdateRecordTableVersion(const QUuid& projectId, const QUuid& firmId,
                                                              const QUuid& tableId, const QUuid& previousVersion,
                                                              const QUuid& newVersion,
                                                              const QSet<QUuid>& tablesToDrop) = 0;
    // Here the query object carries the scope and the table, and the result is the protobuf
    // message. The Query overloads below take the same query but fill the RecordTableQueryResult
    // declared outside q4pb.
    virtual PersistenceManagerResult LoadRecords(const RecordTableQuery& query,
                                                 q4pb::RecordTableQueryResult& result) = 0;
    // Has an extra output for the statement text; callers that do not want it use the overload
    // below.
    virtual PersistenceManagerResult Query(const RecordTableQuery& query, QString* sql,
                                           RecordTableQueryResult& result) = 0;
    virtual PersistenceManagerResult Query(const RecordTableQuery& query, RecordTableQueryResult& result) = 0;
    // Returns nothing and takes the query as const, so whatever it finds cannot come back through
    // the call.
    virtual void ExplainQuery(const RecordTableQuery& query) = 0;
    // Both versions come right after the project, source first; swapping them would copy in the
    // opposite direction.
    virtual PersistenceManagerResult CopyRecordTableVersion(const QUuid& projectId, const QUuid& sourceVersion,
                                                            const QUuid& targetVersion, const QUuid& firmId,
                                                            const QUuid& tableId) = 0;
    // A plain bool cannot tell an empty table from a check that could not be carried out.
    virtual bool HasRecords(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                            const QUuid& tableId) = 0;
    // 4294967295 when the statement fails.
    virtual quint32 RecordCount(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                const QUuid& tableId, const QString& condition) = 0;
    // The form without a condition, for counting the whole table.
    virtual quint32 RecordCount(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                const QUuid& tableId) = 0;
    // Unlike the query-based LoadRecords, this one names its table directly and fills RecordPtr
    // objects instead of protobuf rows.
    virtual PersistenceManagerResult LoadRecords(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                                 const QUuid& tableId, const QList<InternedTag>& tags,
                                                 QList<RecordPtr>& records) = 0;
    // Emptied first, then filled.
    virtual PersistenceManagerResult GetRecordTableNameMap(const QUuid& projectId, const QUuid& versionId,
                                                           const QUuid& firmId, QHash<QUuid, QString>& names) = 0;
    // The record is the return value itself, so the reason for a failed load cannot be passed
    // along with it.
    virtual RecordPtr LoadRecordFromInstanceId(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                               const QUuid& tableId, const QUuid& instanceId) = 0;
    // Takes a document id and no table id, so the choice of table is left to the implementation.
    virtual QList<RecordPtr> LoadAttachmentsFromDocId(const QUuid& projectId, const QUuid& versionId,
                                                      const QUuid& firmId, const QUuid& documentId) = 0;
    virtual QString GetRecordTableDebugInfo(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                            const QUuid& tableId) = 0;
    // One index over all the listed columns. Their order matters: an index on (a, b) generally
    // helps a search on a, or on a and b, but not on b alone. With `unique` set, SQL refuses to
    // create the index if existing rows already repeat a combination of values.
    virtual PersistenceManagerResult createIndexes(const QUuid& projectId, const QUuid& versionId,
                                                   const QUuid& firmId, const QUuid& tableId,
                                                   const QString& indexName, bool unique,
                                                   const QList<q4pb::FieldMetadata>& columns) = 0;
    // The value column comes before the condition column and both have the same type, so a swap
    // compiles. For rows (red, X), (red, X) and (blue, Y), asking for the first column where the
    // second is X calls for red once.
    virtual PersistenceManagerResult LoadUniqueFieldWhereColumnResponse(
        const QUuid& projectId, const QUuid& versionId, const QUuid& firmId, const QUuid& tableId,
        const q4pb::FieldMetadata& valueField, const q4pb::FieldMetadata& whereField, const QString& whereValue,
        QStringList& values) = 0;
    // The same without a condition. The values arrive as strings whatever the column's type, so
    // callers convert them back themselves.
    virtual PersistenceManagerResult LoadUniqueFieldResponse(const QUuid& projectId, const QUuid& versionId,
                                                             const QUuid& firmId, const QUuid& tableId,
                                                             const q4pb::FieldMetadata& field,
                                                             QStringList& values) = 0;
    // Has no project argument, so the setting belongs to the store object and is not kept apart
    // per project.
    virtual void SetVersionedTableNames(bool versioned) = 0;
    // The id and parent columns are references and must be supplied, while `nameField` is a
    // pointer and so can be left out as null. Besides the directory there are three more outputs
    // for rows that do not simply take their place in it: two id lists and a count. A successful
    // result alone therefore does not show that every row was placed; look at those as well.
    virtual PersistenceManagerResult LoadDirectory(const QUuid& projectId, const QUuid& versionId,
                                                   const QUuid& firmId, const QUuid& tableId,
                                                   const q4pb::FieldMetadata& idField,
                                                   const q4pb::FieldMetadata& parentField,
                                                   const q4pb::FieldMetadata* nameField, Directory& directory,
                                                   QList<QUuid>& unplaced, QList<QUuid>& duplicates,
                                                   int& skipped) = 0;
    // Here the directory is the input and stays unchanged, the reverse of LoadDirectory, which
    // fills one from a table.
    virtual PersistenceManagerResult CreateNestedRecordTable(const QUuid& projectId, const QUuid& unused,
                                                             const Directory& directory, const QUuid& tableId) = 0;

protected:
    // Deleted through the module base, never through this interface.
    ~RecordTablePersistence() = default;
};
