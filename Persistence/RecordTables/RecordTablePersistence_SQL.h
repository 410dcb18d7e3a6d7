/*
 * Declares one class that offers the record-table operations, their SQL side and the registry view
 * for query translation as a single object. Public operations name their target by identifiers,
 * fill reference parameters and, where they can fail with a reason, return a
 * PersistenceManagerResult. Several private helpers instead take an open TransactionalDatabase and
 * return a bool with a reason text, so the caller that began the transaction keeps the decision to
 * commit or roll back. VersionKey() links the two naming modes: it turns a project version into
 * the value under which tables are looked up and cached.
 */
#pragma once

// The SQL record-table store over the project's record-table database.
// Owned by its persistence manager, created on the first request for it.
//
// Two caches, guarded by one non-recursive mutex that is never held while
// another operation runs: the definitions of registered tables (by firm,
// project, version key and table id; an entry counts only when it is a
// complete definition) and the table-name map of each scope (counts only
// when not empty). The version key is the project version, or the null
// identifier in static-name mode, where one table serves every version.
//
// Every name reaches SQL through the statement builders of
// RecordTableHelper_SQL; every value is bound. The store is also the
// query translation's view of the registry (RecordTableQueryStore).

#include <functional>
#include <memory>
#include <mutex>

#include <QHash>
#include <QMutex>
#include <QSharedPointer>

class QSqlQuery;
class RecordMetadataUpdateAnalysis;
class TableTransformation;
// A forward declaration is enough although Transformers holds this type in std::unique_ptr.
// Destroying the pointers needs the complete type, so the constructor and destructor must stay in
// a source file that includes TableTransformer.h; defining either inline here would not compile.
class TableTransformer;

#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "RecordTablePersistence.h"
#include "RecordTableQueryStore.h"
#include "TransactionalDatabase.h"

// One object is reachable through three base classes, whose pointers may hold different addresses.
// Convert between them by ordinary or static casts on the class, not through void*. The
// identifiers in the methods below are all QUuid, so the compiler accepts arguments in the wrong
// order; where a method departs from the sequence project, version, firm, table, its comment says
// so.
class RecordTablePersistence_SQL : public RecordTablePersistence,
                                   public PersistenceManagerModule_SQL,
                                   public RecordTableQueryStore {
public:
    // The manager must not be null and must outlive the store, since database() and
    // GetDatabaseFlavor() call it without a check.
    explicit RecordTablePersistence_SQL(PersistenceManager_SQL* manager);
    ~RecordTablePersistence_SQL() override;

    // Allocates a store and hands it on under the RecordTablePersistence interface, so the
    // receiver does not depend on this class.
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    // Names and the registry (RecordTablePersistence_SQL_Registry.cpp).
    QString GetRecordTableName(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                               const QUuid& tableId) override;
    // The definition comes by value, so changes made to it while the name is formed stay out of
    // the caller's object. Neither project nor firm is passed: beyond the version, the definition
    // has to supply what the name needs.
    QString GetRecordTableNameForMetadata(const QUuid& versionId, q4pb::RecordMetadata definition) override;
    PersistenceManagerResult GetRecordTables(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                             QHash<QUuid, q4pb::RecordMetadata>& definitions) override;
    PersistenceManagerResult GetRecordTable(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                            const QUuid& tableId, q4pb::RecordMetadata& definition) override;
    PersistenceManagerResult GetRecordTableNameMap(const QUuid& projectId, const QUuid& versionId,
                                                   const QUuid& firmId, QHash<QUuid, QString>& names) override;
    // Takes a version key, not a project version, so the caller applies VersionKey() first. A raw
    // version passed in static-name mode would name a scope that the caches do not use.
    PersistenceManagerResult LoadRecordTableNameMap(const QUuid& projectId, const QUuid& versionKey,
                                                    const QUuid& firmId, QHash<QUuid, QString>& names);

    // The update version and the naming mode (RecordTablePersistence_SQL.cpp).
    QUuid GetUpdateVersion(const QUuid& projectId) override;
    // Replaces the stored version as a whole, so earlier ones are not kept. After a failure the
    // former version still stands, because the removal is rolled back with the rest.
    PersistenceManagerResult SetUpdateVersion(const QUuid& projectId, const QUuid& version) override;
    // Changes the mode alone: existing tables keep their names and the caches their entries. Calls
    // of VersionKey() made afterwards follow the new mode, so set it before work with the store
    // begins.
    void SetVersionedTableNames(bool versioned) override;
    // Zero is also the initial value of the field, so a new store uses versioned names until
    // SetVersionedTableNames(false) is called.
    bool VersionedTableNames() const { return tableNameMode == 0; }
    // The project version, or the null identifier in static-name mode.
    QUuid VersionKey(const QUuid& versionId) const;
    DatabaseFlavor GetDatabaseFlavor() override;

    // Creating tables (RecordTablePersistence_SQL_Create.cpp). The three
    // create operations are one transaction each; the store's own
    // operations call them.
    PersistenceManagerResult EnsureRecordTableCreated(const QUuid& projectId, const QUuid& versionId,
                                                      const QUuid& firmId, const q4pb::RecordMetadata& definition,
                                                      bool& alreadyRegistered) override;
    // Has no alreadyRegistered output, unlike EnsureRecordTableCreated. A caller that must know
    // whether the table was registered before has to use that method.
    PersistenceManagerResult createRecordTable(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                               const q4pb::RecordMetadata& definition);
    // Differs from the interface's CreateRecordHierarchy only in the case of its first letter, and
    // both take the same six parameter types. A call with the wrong spelling therefore compiles
    // without a warning and runs the other operation.
    PersistenceManagerResult createRecordHierarchy(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                                   const QUuid& hierarchyId, const QString& hierarchyName,
                                                   const QString& displayName);
    // The same care is needed here as for hierarchies: CreateRecordGraph has an identical
    // parameter list and differs in one letter's case.
    PersistenceManagerResult createRecordGraph(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                               const QUuid& graphId, const QString& graphName,
                                               const QString& displayName);
    // Belongs to the interface in spite of its lower-case name. One index name and one unique flag
    // apply to the whole column list.
    PersistenceManagerResult createIndexes(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                           const QUuid& tableId, const QString& indexName, bool unique,
                                           const QList<q4pb::FieldMetadata>& columns) override;

    // Rows and registry rows (RecordTablePersistence_SQL_Rows.cpp). Each
    // row operation writes all its rows in one transaction.
    PersistenceManagerResult StoreRecordTableProjectVersion(const QUuid& projectId, const QUuid& versionId) override;
    // Rewrites the type name and definition of the version's registry row.
    PersistenceManagerResult UpdateRecordTable(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                               const q4pb::RecordMetadata& definition) override;
    PersistenceManagerResult DropRecordTable(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                             const QUuid& tableId) override;
    // No table identifier is passed, here or in the replace, delete and column-update operations,
    // so the definition has to identify the table as well as describe its columns.
    PersistenceManagerResult InsertRecordTableRecords(const QUuid& projectId, const QUuid& versionId,
                                                      const QUuid& firmId, const q4pb::RecordMetadata& definition,
                                                      const QList<q4pb::Record>& records) override;
    PersistenceManagerResult ReplaceRecordTableRecords(const QUuid& projectId, const QUuid& versionId,
                                                       const QUuid& firmId, const q4pb::RecordMetadata& definition,
                                                       const QList<q4pb::Record>& records) override;
    PersistenceManagerResult DeleteRecordTableRecords(const QUuid& projectId, const QUuid& versionId,
                                                      const QUuid& firmId, const q4pb::RecordMetadata& definition,
                                                      const QList<q4pb::Record>& records) override;
    PersistenceManagerResult UpdateRecordTableColumns(const QUuid& projectId, const QUuid& versionId,
                                                      const QUuid& firmId, const q4pb::RecordMetadata& definition,
                                                      const QList<q4pb::ColumnUpdate>& updates, bool undo) override;

    // Running record queries (RecordTablePersistence_SQL_Query.cpp). A query
    // the translation refuses runs nothing and fails with its reason.
    PersistenceManagerResult LoadRecords(const RecordTableQuery& query, q4pb::RecordTableQueryResult& result) override;
    // The overload with sql can also give back the statement text. Mind the result types: Query
    // fills a RecordTableQueryResult, while LoadRecords above fills the q4pb message of the same
    // name, and only the namespace tells them apart.
    PersistenceManagerResult Query(const RecordTableQuery& query, QString* sql, RecordTableQueryResult& result) override;
    PersistenceManagerResult Query(const RecordTableQuery& query, RecordTableQueryResult& result) override;
    // Returns nothing and has no output parameter, so a caller cannot learn from it whether the
    // query was accepted.
    void ExplainQuery(const RecordTableQuery& query) override;
    void BuildQueryResultMetadata(const RecordTableQuery& query, q4pb::RecordMetadata& definition);
    // The SQL with a line for each clause, for the log.
    static QString FormatSqlForLog(const QString& sql);

    // Loading and counting rows (RecordTablePersistence_SQL_Load.cpp).
    bool HasRecords(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId, const QUuid& tableId) override;
    // Gives a bare number with no result or reason beside it. A caller that needs the reason for a
    // failure has to use an operation that returns a PersistenceManagerResult.
    quint32 RecordCount(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId, const QUuid& tableId,
                        const QString& condition) override;
    quint32 RecordCount(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                        const QUuid& tableId) override;
    // One of three LoadRecords overloads with different jobs: this one reads rows of one table
    // into RecordPtr entries, the one taking a RecordTableQuery fills a query result, and the one
    // with neither query nor table identifier reads the registry.
    PersistenceManagerResult LoadRecords(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                         const QUuid& tableId, const QList<InternedTag>& tags,
                                         QList<RecordPtr>& records) override;
    RecordPtr LoadRecordFromInstanceId(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                       const QUuid& tableId, const QUuid& instanceId) override;
    // The fourth identifier is a document here, where the neighbouring methods expect a table. A
    // table identifier passed by mistake compiles just as well.
    QList<RecordPtr> LoadAttachmentsFromDocId(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                              const QUuid& documentId) override;
    QString GetRecordTableDebugInfo(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                    const QUuid& tableId) override;
    // The values come from valueField and the condition applies to whereField. Both have the same
    // type and stand side by side, so swapping them compiles but asks the opposite question.
    PersistenceManagerResult LoadUniqueFieldWhereColumnResponse(const QUuid& projectId, const QUuid& versionId,
                                                                const QUuid& firmId, const QUuid& tableId,
                                                                const q4pb::FieldMetadata& valueField,
                                                                const q4pb::FieldMetadata& whereField,
                                                                const QString& whereValue,
                                                                QStringList& values) override;
    PersistenceManagerResult LoadUniqueFieldResponse(const QUuid& projectId, const QUuid& versionId,
                                                     const QUuid& firmId, const QUuid& tableId,
                                                     const q4pb::FieldMetadata& field, QStringList& values) override;
    // Every row of the table-registry table, each distinct row once.
    PersistenceManagerResult LoadRecords(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                         QList<q4pb::Record>& records);

    // Registry versions, dirty hashes and copies
    // (RecordTablePersistence_SQL_Versions.cpp).
    PersistenceManagerResult GetRecordTableVersions(const QUuid& projectId, const QUuid& unused,
                                                    QSet<QUuid>& versions) override;
    // Fills a hash, while the setter below writes one number for one table; the two signatures are
    // not mirror images.
    PersistenceManagerResult GetRecordTableDirtyHash(const QUuid& projectId, const QUuid& versionId,
                                                     const QUuid& firmId, const QUuid& tableId,
                                                     QHash<QUuid, quint32>& hashes) override;
    PersistenceManagerResult SetRecordTableDirtyHash(const QUuid& projectId, const QUuid& versionId,
                                                     const QUuid& firmId, const QUuid& tableId,
                                                     quint32 dirtyHash) override;
    // Firm and table come before the two versions here, and the previous version before the new
    // one. CopyRecordTableVersion puts its versions first, so arguments cannot be carried over
    // from one call to the other in the same order.
    PersistenceManagerResult UpdateRecordTableVersion(const QUuid& projectId, const QUuid& firmId, const QUuid& tableId,
                                                      const QUuid& previousVersion, const QUuid& newVersion,
                                                      const QSet<QUuid>& tablesToDrop) override;
    // In static-name mode VersionKey() gives the null identifier for source and target alike.
    // Versions A and B then name the same scope, so a change to this operation must allow for a
    // source and target that coincide.
    PersistenceManagerResult CopyRecordTableVersion(const QUuid& projectId, const QUuid& sourceVersion,
                                                    const QUuid& targetVersion, const QUuid& firmId,
                                                    const QUuid& tableId) override;

    // Definition audit and rebuild (RecordTablePersistence_SQL_Audit.cpp).
    // A change runs in one savepoint: table, indexes and registry row all
    // change or none does. A new type name is a change too: the table, its
    // indexes and its registry row take the name the new definition gives.
    PersistenceManagerResult AuditTableDefinitions(const QUuid& projectId, const QUuid& versionId,
                                                   const QUuid& firmId) override;
    // A refused change fails with the analysis's reason and caches nothing.
    PersistenceManagerResult UpdateRecordMetadata(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                                  const q4pb::RecordMetadata& definition) override;
    // Takes both the definition in force and the one to reach, in that order. The analysis is an
    // input, so it must have been made from the same pair before this call.
    PersistenceManagerResult updateRmd(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                       const q4pb::RecordMetadata& stored, const q4pb::RecordMetadata& updated,
                                       const RecordMetadataUpdateAnalysis& analysis);
    // SQLite: through a temporary table; the indexes are left to RebuildIndexes.
    PersistenceManagerResult RebuildTable(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                          const q4pb::RecordMetadata& stored, const q4pb::RecordMetadata& updated);
    // The transformer of the transformation's class, or null.
    TableTransformer* GetTransformer(const QSharedPointer<TableTransformation>& transformation);
    // Has to follow RebuildTable, which leaves the indexes alone. SQLite drops a table's indexes
    // together with the table, so a rebuild that ended without this step would lose them. It needs
    // the stored definition as well as the updated one because the old and new index sets can
    // differ.
    PersistenceManagerResult RebuildIndexes(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                            const q4pb::RecordMetadata& stored, const q4pb::RecordMetadata& updated);
    // An index counts as present under its per-table, short or long name.
    void CreateMissingIndexes(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                              const QUuid& tableId, const q4pb::RecordMetadata& definition);
    // There is no parameter for values to bind, so use it for statements made of names and
    // keywords, with the names taken from the statement builders. A statement that carries data
    // belongs in a prepared query.
    PersistenceManagerResult ExecuteStatement(const QUuid& projectId, const QString& statement);

    // Hierarchies (RecordTablePersistence_SQL_Hierarchies.cpp), graphs
    // (RecordTablePersistence_SQL_Graphs.cpp) and directories
    // (RecordTablePersistence_SQL_Directory.cpp).
    PersistenceManagerResult CreateRecordHierarchy(const QUuid& projectId, const QUuid& versionId,
                                                   const QUuid& firmId, const QUuid& tableId,
                                                   const QString& hierarchyName, const QString& displayName) override;
    PersistenceManagerResult DropRecordHierarchy(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                                 const QUuid& tableId) override;
    // The parent comes before the entity. Both are QUuid, so a swapped call compiles and asks for
    // the reverse relation; entityType describes the entity, not the parent.
    PersistenceManagerResult SetParent(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                       const QUuid& tableId, const QUuid& parentId, const QUuid& entityId,
                                       const QString& entityType) override;
    // Here tableId is an output: the lookup goes from the hierarchy's name to its identifier.
    PersistenceManagerResult GetHierarchyIdForName(const QUuid& projectId, const QUuid& versionId,
                                                   const QUuid& firmId, const QString& hierarchyName,
                                                   QUuid& tableId) override;
    PersistenceManagerResult GetParent(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                       const QUuid& tableId, const QUuid& entityId, HierarchyNode& parent) override;
    // The result is a set, so equal records collapse into one and their order is lost. The same
    // holds for GetDescendants, whose result does not show at which depth a record was found.
    PersistenceManagerResult GetChildren(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                         const QUuid& tableId, const QUuid& parentId, const QString& childKind,
                                         QSet<q4pb::Record>& children) override;
    PersistenceManagerResult GetDescendants(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                            const QUuid& tableId, const QUuid& rootId, const QString& childKind,
                                            QSet<q4pb::Record>& descendants) override;
    // Fills a list, unlike the two reads above, so the order in which ancestors are found can
    // reach the caller.
    PersistenceManagerResult GetAncestors(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                          const QUuid& tableId, const QUuid& entityId, const QString& ancestorKind,
                                          QList<q4pb::Record>& ancestors) override;
    PersistenceManagerResult CreateRecordGraph(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                               const QUuid& tableId, const QString& graphName,
                                               const QString& displayName) override;
    PersistenceManagerResult DropRecordGraph(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                             const QUuid& tableId) override;
    // Each end is a type followed by its identifier, left end first. DeleteGraphLink takes the
    // same sequence, so a link is removed with the arguments that created it; exchanging the ends
    // describes a different link.
    PersistenceManagerResult CreateGraphLink(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                             const QUuid& tableId, const QString& leftType, const QUuid& leftId,
                                             const QString& rightType, const QUuid& rightId) override;
    PersistenceManagerResult DeleteGraphLink(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                             const QUuid& tableId, const QString& leftType, const QUuid& leftId,
                                             const QString& rightType, const QUuid& rightId) override;
    // The list comes by value, so the method may rearrange it without touching the caller's. QList
    // shares its data until one copy is changed, which keeps the call cheap.
    PersistenceManagerResult CreateGraphLinks(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                              const QUuid& tableId, QList<q4pb::GraphLink> links) override;
    PersistenceManagerResult DeleteGraphLinks(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                              const QUuid& tableId, QList<q4pb::GraphLink> links) override;
    // nameField is a pointer, so it can be null where the other two fields are required. The lists
    // unplaced and duplicates and the count skipped are outputs beside the directory, separate
    // from the returned result, and a caller that needs a complete directory should look at them
    // too.
    PersistenceManagerResult LoadDirectory(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                           const QUuid& tableId, const q4pb::FieldMetadata& idField,
                                           const q4pb::FieldMetadata& parentField,
                                           const q4pb::FieldMetadata* nameField, Directory& directory,
                                           QList<QUuid>& unplaced, QList<QUuid>& duplicates, int& skipped) override;
    // Reads the same Directory type that LoadDirectory fills. The table identifier comes last,
    // after the directory, and no firm is passed.
    PersistenceManagerResult CreateNestedRecordTable(const QUuid& projectId, const QUuid& unused,
                                                     const Directory& directory, const QUuid& tableId) override;

    // The operation's failure, logged at error.
    static PersistenceManagerResult Failure(const QString& reason);

private:
    // The outer key of definitionCache and nameMapCache. Fill versionKey from VersionKey(), not
    // from the project version: in static-name mode versions A and B must give equal scopes, or
    // one shared table would be cached twice and a change made under A would leave the entry for B
    // stale.
    struct Scope {
        QUuid firmId;
        QUuid projectId;
        QUuid versionKey;
        // Must compare the same three fields that qHash combines. A field added to one and not the
        // other can make equal scopes hash differently, and QHash would then miss entries it
        // holds.
        bool operator==(const Scope& other) const
        {
            return firmId == other.firmId && projectId == other.projectId && versionKey == other.versionKey;
        }
    };
    // Defined as a friend so that QHash finds it through its argument although Scope is private.
    // XOR ignores order and cancels equal parts: when project and version key hash alike, only the
    // firm's hash remains. Such collisions cost time but not correctness, since operator== still
    // decides.
    friend uint qHash(const Scope& scope, uint seed) { return qHash(scope.firmId, seed) ^ qHash(scope.projectId) ^ qHash(scope.versionKey); }

    // Begin, commit and rollback are called on the returned handle, and queries must be built on
    // its database member. A helper that takes part in a transaction therefore receives the
    // caller's handle instead of calling this again.
    TransactionalDatabase database(const QUuid& projectId);
    // A row of the table registry as moves read it.
    struct RegistryRow {
        QUuid tableId;
        QString typeName;
        QString tableName;
        // Held as bytes, while renameTable() wants a q4pb::RecordMetadata, so a move that renames
        // the table has to parse this first.
        QByteArray definitionBytes;
    };
    // The condition names its placeholders and values supplies them by the same names. The rows
    // come back as a complete list, so the caller can change the registry afterwards without an
    // open read on it.
    bool registryRows(TransactionalDatabase& db, const QString& condition, const QVariantMap& values,
                      const char* operation, QList<RegistryRow>& rows, QString& reason);
    // Expects a version key, so the caller has already applied VersionKey(). In contrast,
    // dropTables() below takes the project version.
    bool moveRegistryRows(TransactionalDatabase& db, const QList<RegistryRow>& rows, const QUuid& versionKey,
                          const char* operation, QString& reason);
    // The table, its indexes and its registry row take the new name, inside
    // the caller's transaction.
    bool renameTable(TransactionalDatabase& db, const QString& tableName, const QString& newName,
                     const q4pb::RecordMetadata& definition, const char* operation, QString& reason);
    bool dropTables(TransactionalDatabase& db, const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                    const QUuid& tableId, const char* operation, QString& reason);
    // Source and target are table names, not identifiers. Making the target is left to the
    // callback, so the same copying can serve tables that are created in different ways, and a
    // failure there comes back as an ordinary result.
    PersistenceManagerResult copyRows(const QUuid& projectId, const QString& source, const QString& target,
                                      const std::function<PersistenceManagerResult()>& createTarget);
    // Drops the cached names and definitions of a project.
    void forgetProject(const QUuid& projectId);
    // An incomplete type, like Creation below, which is enough to declare functions that return it
    // or take it by reference. A source file that calls identify() needs the full definition.
    struct ReadTable;
    ReadTable identify(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId, const QUuid& tableId);
    // As identify, logging "<operation>() error identifying table: ..." when it fails.
    ReadTable identifyOrLog(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId, const QUuid& tableId,
                            const char* operation);
    // The caller supplies the query and reads the rows from it afterwards, so it must outlive the
    // call. statement is an output, which lets the caller quote the SQL text in its own messages.
    bool selectById(QSqlQuery& query, const ReadTable& table, const QString& column, const QUuid& id,
                    const char* operation, QString& statement);
    // whereField is a pointer so that it can be null: one helper can then serve
    // LoadUniqueFieldResponse, which has no where column, and LoadUniqueFieldWhereColumnResponse.
    // whereValue has a meaning only together with whereField.
    PersistenceManagerResult uniqueValues(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                          const QUuid& tableId, const q4pb::FieldMetadata& valueField,
                                          const q4pb::FieldMetadata* whereField, const QString& whereValue,
                                          QStringList& values);
    // One table with its indexes and its registry row, in one transaction.
    struct Creation;
    PersistenceManagerResult create(const QUuid& projectId, const Creation& creation);

    // table and reason are outputs. cached is an optional one and null by default, so it must be
    // checked before it is written.
    bool registeredTable(TransactionalDatabase& db, const QString& registry, const QUuid& projectId,
                         const QUuid& versionId, const QUuid& tableId, const char* operation, QString& table,
                         QString& reason, bool* cached = nullptr);
    // Three outcomes instead of a bool, so a caller can treat a statement that was not executed
    // differently from other failures. Code that tests only for Failed would take NotExecuted for
    // success.
    enum class RegisteredRun { Done, Failed, NotExecuted };
    // The statement comes from a callback because it depends on the table name, which is known
    // only after the registry lookup. Binding is a second callback because Qt binds values to a
    // statement that is already prepared. The caller owns the query and can read rows from it
    // after Done.
    RegisteredRun runOnRegistered(TransactionalDatabase& db, const QString& registry, const QUuid& projectId,
                                  const QUuid& versionId, const QUuid& tableId, const char* operation,
                                  const std::function<QString(const QString&)>& statementFor,
                                  const std::function<void(QSqlQuery&)>& bind, QSqlQuery& query, QString& reason);
    void forgetRegisteredTables(const QUuid& projectId);
    // registry and nameColumn are parameters, so one check can serve registries whose name columns
    // differ. Unlike RecordCount it has a reason output, which the caller should pass on when the
    // count fails.
    int registeredCount(const QString& registry, const QString& nameColumn, const QUuid& projectId,
                        const QUuid& versionId, const QUuid& tableId, const QString& name, const char* operation,
                        QString& reason);
    // Creation is handed in as a callback so that the registry can be checked first and nothing is
    // made for an entry that exists. The other arguments match those of registeredCount(), apart
    // from what, which is text for the messages.
    PersistenceManagerResult createUnlessRegistered(const QString& registry, const QString& nameColumn,
                                                    const QUuid& projectId, const QUuid& versionId,
                                                    const QUuid& tableId, const QString& name, const char* operation,
                                                    const QString& what,
                                                    const std::function<PersistenceManagerResult()>& create);
    // nullMeansAll decides whether a null tableId widens the drop to every entry in scope. Pass
    // true only where that is wanted, because otherwise an identifier that was never set would
    // remove far more than one table.
    PersistenceManagerResult dropRegistered(const QString& registry, const QUuid& projectId, const QUuid& versionId,
                                            const QUuid& tableId, bool nullMeansAll, const char* operation);
    // Selects the statement for a hierarchy read. A new form needs its own case in
    // hierarchyStatement() as well as a caller that asks for it.
    enum class HierarchyQuery { Children, Everything, Descendants, Ancestors };
    // Static, so the text depends on its arguments alone and cannot consult the caches or the
    // naming mode. Both table names must therefore be final when they are passed.
    static QString hierarchyStatement(HierarchyQuery form, const QString& table, const QString& records);
    // Add is a callable that takes in the records found, so one routine can fill the QSet of
    // GetChildren and GetDescendants as well as the QList of GetAncestors. As a template, its
    // definition must be visible wherever it is called.
    template <class Add>
    PersistenceManagerResult hierarchyRecords(const QUuid& projectId, const QUuid& versionId, const QUuid& firmId,
                                              const QUuid& tableId, const QUuid& entityId, const QString& kindName,
                                              const char* operation, HierarchyQuery form, Add add);
    // The create flag chooses between making and removing the links, so both directions share one
    // path. No firm is passed, although the public graph operations take one.
    PersistenceManagerResult graphLinks(const QUuid& projectId, const QUuid& versionId, const QUuid& tableId,
                                        const QList<q4pb::GraphLink>& links, bool create, const char* operation);
    QStringList tableIndexes(const QUuid& projectId, const QString& table);

    int tableNameMode = 0;  // 0 versioned names, 1 static names
    // Locking it twice on one thread deadlocks. Code that holds it must not call a method that
    // locks it too: copy what is needed from the cache, release the lock, then go to the database.
    QMutex mutex;
    // A project can have several scopes, one for each firm and version key. QHash cannot look up
    // part of a key, so dropping a project's entries means going through all scopes and comparing
    // projectId.
    QHash<Scope, QHash<QUuid, q4pb::RecordMetadata>> definitionCache;
    // Because an empty map counts as missing, a scope without tables is read from the database
    // again on each request, while a scope with three tables can be answered from here. That way
    // the first table created in a scope is not hidden by a cached empty answer.
    QHash<Scope, QHash<QUuid, QString>> nameMapCache;
    // Quoted hierarchy and graph table names by registry, project, version
    // key and identifier.
    QHash<QString, QString> registeredTableCache;
    // One transformer per transformation class, made on first use.
    struct Transformers {
        // The store owns the transformers. GetTransformer() hands out a plain pointer, which the
        // caller must not delete or keep beyond the life of the store.
        std::unique_ptr<TableTransformer> addition;
        std::unique_ptr<TableTransformer> name;
        std::unique_ptr<TableTransformer> stringSize;
        std::unique_ptr<TableTransformer> type;
    };
    // For std::call_once: threads that arrive while the transformers are being made wait until
    // they are ready, and if making them throws, the next caller tries again. It is separate from
    // the cache mutex, so first use does not need that lock.
    std::once_flag transformersMade;
    Transformers transformers;
};
