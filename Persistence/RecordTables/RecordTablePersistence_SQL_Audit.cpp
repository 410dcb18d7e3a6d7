// Bringing stored record tables in step with changed definitions: the audit
// of a whole project version, the replacement of one table's definition,
// and the table rebuild, index rebuild and registry rewrite that carry a
// change out.
//
// A change runs inside one savepoint on the project's record-table
// connection: the table change, the indexes and the registry row either all
// take effect or none does, also inside an open manager transaction (whose
// other work a failed change leaves alone).

#include <QMutexLocker>
#include <QSqlQuery>

#include "GuidHelper.h"
#include "RecordFactory.h"
#include "RecordMetadataUpdateAnalysis.h"
#include "RecordTableHelper_SQL.h"
#include "RecordTablePersistence_SQL.h"
#include "RecordTableSteps.h"
#include "TableRegistryRecord.h"
#include "TableTransformer.h"

using namespace RecordTableSteps;

namespace {

// The compiled kinds as the audit needs them, read once per audit.
struct CompiledKinds {
    // A table whose id is a key here is compared with its compiled definition directly, before any
    // name is looked at. Kinds registered by noun are kept out of this map, so their tables take
    // the generic path of the audit.
    QHash<QUuid, q4pb::RecordMetadata> byTableId;
    // Read in two places: genericTypes() uses it to recognise the factory's fallback answer, and
    // the audit uses it to let a table's canonical name stand as its own prototype name.
    QSet<QString> byName;                          // compiled kinds that carry a noun
    // Keyed by noun. The values are the prototypes that generic tables are compared with.
    QHash<QString, q4pb::RecordMetadata> nounKinds;  // kinds registered by noun only
};

// Sorts each registration into one of two groups. A registration by noun goes to nounKinds and is
// done; any other is filed by table id and, if it has a noun, by name as well. Where two
// registrations share a key, QHash::insert() keeps the later one.
CompiledKinds compiledKinds()
{
    CompiledKinds kinds;
    for (const RecordKindRegistration& registration : RecordFactory::Registrations()) {
        if (registration.registeredByNoun) {
            kinds.nounKinds.insert(registration.noun, registration.metadata);
            continue;
        }
        kinds.byTableId.insert(registration.tableId, registration.metadata);
        // A kind without a noun adds no entry, so a table with an empty canonical name cannot be
        // taken for a compiled kind.
        if (!registration.noun.isEmpty())
            kinds.byName.insert(registration.noun);
    }
    return kinds;
}

// Canonical name -> canonical type of the factory's generic definitions
// whose type is a noun kind (the only types a prototype can come from).
QHash<QString, QString> genericTypes(RecordFactory& factory, const CompiledKinds& kinds)
{
    // Asks the factory, noun by noun, which definitions are built on it, and turns the answer
    // round. If noun "Task" yields "Bug" and "Story", the result maps Bug to Task and Story to
    // Task. If "Task" yields just "Task" and a compiled kind has that noun, nothing is added.
    QHash<QString, QString> types;
    for (auto it = kinds.nounKinds.constBegin(); it != kinds.nounKinds.constEnd(); ++it) {
        const QStringList names = factory.GetGenericRecordDefinitions(it.key());
        // A lone name equal to the type is the factory's fallback for a
        // compiled kind of that noun, not a generic definition.
        if (names == QStringList{it.key()} && kinds.byName.contains(it.key()))
            continue;
        // A name listed under two nouns keeps the one inserted last, and since nounKinds is a
        // hash, which one that is does not follow the order of registration.
        for (const QString& name : names)
            types.insert(name, it.key());
    }
    return types;
}

QString indexText(const q4pb::TableIndex& index) { return QString::fromStdString(index.index_name()); }

// A new type name changes the registry row, and the table's name with it.
bool recaptioned(const q4pb::RecordMetadata& stored, const q4pb::RecordMetadata& updated)
{
    // Asked beside NeedsUpdate() by the callers of updateRmd(), so that a change of the type name
    // alone, with the same columns and indexes, still reaches the registry and the table name.
    return stored.record_type_name() != updated.record_type_name();
}

}  // namespace

// Walks a local map of the stored definitions, so the cache writes of updateRmd() do not disturb
// the loop. Tables found by id follow a built-in definition, the others a prototype found through
// their name. A refused change costs one table its update and the audit goes on; a failed change
// ends the audit. Each table has its own savepoint, so the undo of one failure does not reach back
// to tables changed before it.
PersistenceManagerResult RecordTablePersistence_SQL::AuditTableDefinitions(const QUuid& projectId,
                                                                           const QUuid& versionId,
                                                                           const QUuid& firmId)
{
    RecordFactory::GetRecordFactory(firmId, projectId);
    QHash<QUuid, q4pb::RecordMetadata> stored;
    GetRecordTables(projectId, versionId, firmId, stored);
    const CompiledKinds kinds = compiledKinds();
    // Filled when the first generic table with a canonical name turns up and reused for the rest
    // of the audit, so a project with no such table never asks the factory for its generic
    // definitions.
    QHash<QString, QString> types;
    bool typesRead = false;

    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const QUuid tableId = it.key();
        // A copy, because the generic branch replaces it with the updated definition before the
        // index check at the end of the loop.
        q4pb::RecordMetadata definition = it.value();
        const QString table = tableId.toString();

        // The table registry and the compiled kinds follow their current
        // built-in definitions.
        const bool registry = tableId == TableRegistryRecord::kTableId;
        if (registry || kinds.byTableId.contains(tableId)) {
            // The registry test comes first, so the table registry takes its definition from
            // BuildMetadata() even if its id were also among the compiled kinds.
            const q4pb::RecordMetadata current =
                registry ? TableRegistryRecord::BuildMetadata() : kinds.byTableId.value(tableId);
            RecordMetadataUpdateAnalysis analysis;
            // The direction matters: the stored definition is the starting point and the built-in
            // one the goal. The result carries the refusal with its reason, the column
            // transformations and the wish for new indexes, which updateRmd() then acts on.
            AnalyzeRecordMetadataUpdate(definition, current, analysis);
            if (analysis.refused) {
                trace(KIVlog::Warning, QStringLiteral("AuditTableDefinitions() - table %1 keeps its definition: %2")
                                           .arg(table, analysis.reason));
                // The index check is passed over as well: the current definition may name columns
                // that this table, left as it is, does not have.
                continue;
            }
            if (!analysis.NeedsUpdate() && !recaptioned(definition, current))
                continue;
            if (!registry) {
                trace(KIVlog::Debug, QStringLiteral("performing %1 table transforms%2")
                                         .arg(analysis.transformations.size())
                                         .arg(analysis.rebuildIndexes ? QStringLiteral(" and rebuilding indices")
                                                                      : QString()));
                for (const auto& transformation : qAsConst(analysis.transformations))
                    trace(KIVlog::Debug, transformation->Describe());
            }
            const PersistenceManagerResult updated =
                updateRmd(projectId, versionId, firmId, definition, current, analysis);
            if (!updated.success) {
                trace(KIVlog::Warning, QStringLiteral("error performing table transform - %1").arg(updated.reason));
                // Tables the loop has not reached yet keep their stored definitions until another
                // audit runs.
                return updated;
            }
            // Needed even after a successful update: a change of caption alone rebuilds no
            // indexes, so one that was already absent would still be absent. It runs after
            // updateRmd() because the indexes may cover columns the change has just added.
            CreateMissingIndexes(projectId, versionId, firmId, tableId, current);
            continue;
        }

        // A generic table follows the noun kind its canonical type names.
        RecordFactory* factory = RecordFactory::GetRecordFactory(firmId, projectId);
        // Checked here and not before the loop, so a missing factory fails the audit only when a
        // table needs it. The table registry and the compiled kinds are handled without it.
        if (!factory)
            return Failure(QStringLiteral("AuditTableDefinitions() - unable to obtain record factory for "
                                          "firm/project id: ")
                           + firmId.toString() + QStringLiteral(" / ") + projectId.toString());
        QString name;
        // Without a canonical name there is no way to find a prototype, so the table is left
        // alone.
        if (!factory->GetNameForTableId(tableId, name))
            continue;
        if (!typesRead) {
            types = genericTypes(*factory, kinds);
            typesRead = true;
        }
        QString prototypeName;
        // The generic definitions are asked first. With Bug mapped to Task, table "Bug" gets the
        // prototype name "Task". A name that is not in the map but is a compiled noun stands for
        // itself, and a name in neither set has nothing to follow.
        if (types.contains(name))
            prototypeName = types.value(name);
        else if (kinds.byName.contains(name))
            prototypeName = name;
        else
            continue;
        // The values of types are keys of nounKinds, so this lookup can miss only for a name that
        // came from byName: a compiled noun for which no kind is registered by noun.
        const auto prototype = kinds.nounKinds.constFind(prototypeName);
        if (prototype == kinds.nounKinds.constEnd())
            continue;
        PrototypeUpdateAnalysis analysis;
        AnalyzePrototypeUpdate(definition, prototype.value(), analysis);
        if (analysis.refused) {
            trace(KIVlog::Warning, QStringLiteral("AuditTableDefinitions() - table %1 keeps its definition: %2")
                                       .arg(table, analysis.reason));
        } else if (analysis.NeedsUpdate() && analysis.updatedMetadata) {
            // The table moves to the definition the analysis worked out, not to the prototype
            // itself.
            const q4pb::RecordMetadata updatedDefinition = *analysis.updatedMetadata;
            const PersistenceManagerResult updated =
                updateRmd(projectId, versionId, firmId, definition, updatedDefinition, analysis);
            if (!updated.success) {
                trace(KIVlog::Warning, QStringLiteral("error performing table transform - %1").arg(updated.reason));
                return updated;
            }
            // From here the table has the new columns, so the index check below must read the new
            // definition. After a refusal, or when nothing had to change, definition still holds
            // the stored one, which is what the table matches.
            definition = updatedDefinition;
        }
        CreateMissingIndexes(projectId, versionId, firmId, tableId, definition);
    }
    return PersistenceManagerSuccess;
}

// Compares the given definition with the stored one, lets updateRmd() carry out a difference and
// then caches the given definition, also when nothing had to change. A failed lookup, a refusal or
// a failed update returns earlier and does not reach the cache write here.
PersistenceManagerResult RecordTablePersistence_SQL::UpdateRecordMetadata(const QUuid& projectId,
                                                                          const QUuid& versionId,
                                                                          const QUuid& firmId,
                                                                          const q4pb::RecordMetadata& definition)
{
    const QUuid tableId = GuidHelper::FromProto(definition.id());
    // The lookup, the update and the cache entry below all use this one key, so they speak of the
    // same version.
    const QUuid versionKey = VersionKey(versionId);
    q4pb::RecordMetadata stored;
    const PersistenceManagerResult found = GetRecordTable(projectId, versionKey, firmId, tableId, stored);
    if (!found.success)
        return found;
    const q4pb::RecordMetadata updated = definition;
    RecordMetadataUpdateAnalysis analysis;
    AnalyzeRecordMetadataUpdate(stored, updated, analysis);
    // A refused change leaves the table as it is; the cache keeps the
    // definition the table has, so later rows are written as it expects.
    if (analysis.refused)
        return Failure(QStringLiteral("UpdateRecordMetadata() - the new definition of table %1 is refused: %2")
                           .arg(tableId.toString(), analysis.reason));
    if (analysis.NeedsUpdate() || recaptioned(stored, updated)) {
        const PersistenceManagerResult changed = updateRmd(projectId, versionKey, firmId, stored, updated, analysis);
        if (!changed.success)
            return changed;
    }
    // Taken only now because updateRmd() locks the same mutex for its own cache write.
    QMutexLocker lock(&mutex);
    definitionCache[Scope{firmId, projectId, versionKey}][tableId] = definition;
    return PersistenceManagerSuccess;
}

// Works in a fixed order: savepoint, columns, indexes, table name, registry row, release, cache.
// The steps up to the indexes find the table under its old name, and the cache is written last, so
// after a failure it still describes the table as it was.
PersistenceManagerResult RecordTablePersistence_SQL::updateRmd(const QUuid& projectId, const QUuid& versionId,
                                                               const QUuid& firmId,
                                                               const q4pb::RecordMetadata& stored,
                                                               const q4pb::RecordMetadata& updated,
                                                               const RecordMetadataUpdateAnalysis& analysis)
{
    // The callers here test this before they call, so a call with nothing to do is reported as a
    // failure and not passed over as a success.
    if (!analysis.NeedsUpdate() && !recaptioned(stored, updated)) {
        trace(KIVlog::Warning, QStringLiteral("updateRmd called for RecordMetadataUpdateAnalysis that needs no "
                                              "update for %1")
                                   .arg(projectId.toString()));
        return PersistenceManagerResult(
            false, QStringLiteral("updateRmd called for RecordMetadataUpdateAnalysis that needs no update"));
    }
    // ROLLBACK TO and RELEASE act on the latest savepoint of a given name, so a random id keeps
    // this change apart from any other savepoint open on the connection.
    const QString savepoint =
        QStringLiteral("rt_update_") + RecordTableHelper_SQL::IdText(QUuid::createUuid());
    PersistenceManagerResult result = ExecuteStatement(projectId, QStringLiteral("SAVEPOINT ") + savepoint);
    if (!result.success)
        return result;
    // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE has to follow, or the
    // savepoint would stay on the connection after the return. The results of both are dropped so
    // that the caller sees the failure that started the undo.
    auto undo = [&](const PersistenceManagerResult& failure) {
        ExecuteStatement(projectId, QStringLiteral("ROLLBACK TO ") + savepoint);
        ExecuteStatement(projectId, QStringLiteral("RELEASE ") + savepoint);
        return failure;
    };

    // Stays false on the MySQL path, where the transformers alter the table in place and the
    // analysis alone decides about the indexes.
    bool rebuilt = false;
    if (!analysis.transformations.isEmpty()) {
        // MySQL applies the transformations one by one in list order. Any other flavor uses the
        // list only as a sign that the columns differ, and makes the whole table anew from the two
        // definitions: three added columns mean three Apply() calls on MySQL but a single rebuild
        // on SQLite.
        if (GetDatabaseFlavor() == DatabaseFlavor::MySQL) {
            for (const QSharedPointer<TableTransformation>& transformation : analysis.transformations) {
                TableTransformer* transformer = GetTransformer(transformation);
                if (!transformer)
                    return undo(Failure(QStringLiteral("updateRmd() - no transformer for ")
                                        + transformation->Describe()));
                // Each transformer is given the stored definition, not an intermediate one, even
                // when earlier transformations of the same list have already been applied.
                result = transformer->Apply(projectId, versionId, firmId, stored, transformation);
                if (!result.success)
                    return undo(result);
            }
        } else {
            result = RebuildTable(projectId, versionId, firmId, stored, updated);
            if (!result.success)
                return undo(result);
            rebuilt = true;
        }
    }
    // A rebuilt table has lost its indexes with the temporary table.
    if (analysis.rebuildIndexes || rebuilt) {
        // One changed column with rebuildIndexes false leads here on SQLite, since rebuilt is
        // true, but not on MySQL.
        result = RebuildIndexes(projectId, versionId, firmId, stored, updated);
        if (!result.success)
            return undo(result);
    }
    // The table has the new columns under its old name; now it takes the
    // name the new definition gives, which every later call computes.
    const QString tableName = RecordTableHelper_SQL::RecordTableName(stored, versionId, VersionedTableNames());
    // The rename has to wait until now because RebuildTable() and RebuildIndexes() compute the
    // table's name from the stored definition and would not find it under the new one.
    const QString newName = RecordTableHelper_SQL::RecordTableName(updated, versionId, VersionedTableNames());
    if (newName != tableName) {
        TransactionalDatabase db = database(projectId);
        QString reason;
        if (!renameTable(db, tableName, newName, updated, "updateRmd", reason))
            return undo(Failure(reason));
    }
    // Written before the release, so a registry row that cannot be stored still leads to undo().
    result = UpdateRecordTable(projectId, versionId, firmId, updated);
    if (!result.success)
        return undo(result);
    result = ExecuteStatement(projectId, QStringLiteral("RELEASE ") + savepoint);
    if (!result.success)
        return undo(result);
    // Name maps of the project are made again from the registry.
    if (newName != tableName)
        forgetProject(projectId);
    // Comes after forgetProject(), so the new definition is in the cache whatever that call drops.
    QMutexLocker lock(&mutex);
    definitionCache[Scope{firmId, projectId, VersionKey(versionId)}][GuidHelper::FromProto(updated.id())] = updated;
    return PersistenceManagerSuccess;
}

// Moves the old table aside, creates an empty one under the same name with the new columns, copies
// the rows across and drops the old one. It opens no savepoint of its own: a failure between two
// steps can leave the rows in the temporary table, and the undo in updateRmd() is what brings them
// back.
PersistenceManagerResult RecordTablePersistence_SQL::RebuildTable(const QUuid& projectId, const QUuid& versionId,
                                                                  const QUuid&, const q4pb::RecordMetadata& stored,
                                                                  const q4pb::RecordMetadata& updated)
{
    const QString table = RecordTableHelper_SQL::RecordTableName(stored, versionId, VersionedTableNames());
    const QString temporary = QStringLiteral("_tmp_") + RecordTableHelper_SQL::IdText(QUuid::createUuid());
    // The four statements are built before the first one runs, but each is checked just before its
    // own turn. A refused copy statement is therefore found after the rename and the creation have
    // been carried out, which again relies on the caller's undo.
    for (const SqlStatement& statement :
         {RecordTableHelper_SQL::RenameTableStatement(table, temporary),
          RecordTableHelper_SQL::CreateTableStatement(table, updated),
          RecordTableHelper_SQL::CopyRowsStatement(temporary, stored, table, updated),
          RecordTableHelper_SQL::DropTableStatement(temporary)}) {
        if (!statement.ok())
            return Failure(QStringLiteral("RebuildTable() - ") + statement.reason());
        const PersistenceManagerResult result = ExecuteStatement(projectId, statement.text());
        if (!result.success)
            return result;
    }
    return PersistenceManagerSuccess;
}

// Picks the transformer by the dynamic type of the transformation. The pointer returned stays
// owned by this object and must not be deleted. A null transformation or an unknown type matches
// no cast and gives nullptr, which updateRmd() reports as a failure.
TableTransformer* RecordTablePersistence_SQL::GetTransformer(const QSharedPointer<TableTransformation>& transformation)
{
    // The transformers are made on the first call and shared by later ones; a thread that arrives
    // meanwhile waits until they exist. The answer of VersionedTableNames() is fixed at that
    // moment for all four.
    std::call_once(transformersMade, [this] {
        const bool versioned = VersionedTableNames();
        transformers.addition = std::make_unique<ColumnAdditionTransformer>(persistenceManager, versioned);
        transformers.name = std::make_unique<ColumnNameTransformer>(persistenceManager, versioned);
        transformers.stringSize = std::make_unique<ColumnStringSizeTransformer>(persistenceManager, versioned);
        transformers.type = std::make_unique<ColumnTypeTransformer>(persistenceManager, versioned);
    });
    TableTransformation* change = transformation.data();
    if (dynamic_cast<ColumnAdditionTransformation*>(change))
        return transformers.addition.get();
    if (dynamic_cast<ColumnNameTransformation*>(change))
        return transformers.name.get();
    if (dynamic_cast<ColumnStringSizeTransformation*>(change))
        return transformers.stringSize.get();
    if (dynamic_cast<ColumnTypeTransformation*>(change))
        return transformers.type.get();
    return nullptr;
}

QStringList RecordTablePersistence_SQL::tableIndexes(const QUuid& projectId, const QString& table)
{
    const QSqlDatabase db = database(projectId).database;
    // Any flavor other than SQLite is asked in the MySQL way.
    return GetDatabaseFlavor() == DatabaseFlavor::SQLite ? PersistenceManager_SQL::sqlite_listIndices(db, table)
                                                         : PersistenceManager_SQL::mysql_listIndices(db, table);
}

// Every index of either definition that the table holds, under any of the
// names an index may be stored under, is dropped; then the new definition's
// indexes are created, so an index whose columns changed is made anew.
PersistenceManagerResult RecordTablePersistence_SQL::RebuildIndexes(const QUuid& projectId, const QUuid& versionId,
                                                                    const QUuid&, const q4pb::RecordMetadata& stored,
                                                                    const q4pb::RecordMetadata& updated)
{
    const QString table = RecordTableHelper_SQL::RecordTableName(stored, versionId, VersionedTableNames());
    const DatabaseFlavor flavor = GetDatabaseFlavor();
    // Read once, before anything is dropped. The loops below only collect statements, so the list
    // stays true while they are planned.
    const QStringList present = tableIndexes(projectId, table);
    QList<SqlStatement> statements;
    // An index found in both definitions usually gives the same name twice. Without this set a
    // second DROP would be queued for it and would fail, because the first had already removed the
    // index.
    QSet<QString> dropped;
    for (const q4pb::RecordMetadata* definition : {&stored, &updated}) {
        if (!definition->has_record_table_info())
            continue;
        for (const q4pb::TableIndex& index : definition->record_table_info().table_index()) {
            // The forms are tested one by one, so an index held under two of its names is dropped
            // under both. An index that neither definition mentions is not touched.
            for (IndexNameForm form : {IndexNameForm::PerTable, IndexNameForm::Short, IndexNameForm::Long}) {
                const QString name = RecordTableHelper_SQL::IndexNameIn(
                    form, table, GuidHelper::FromProto(definition->id()), indexText(index));
                if (!present.contains(name) || dropped.contains(name))
                    continue;
                dropped.insert(name);
                // The form is handed on so that the statement drops the name just found in the
                // table.
                statements << RecordTableHelper_SQL::DropIndexStatement(table, *definition, index, flavor, form);
            }
        }
    }
    if (updated.has_record_table_info()) {
        for (const q4pb::TableIndex& index : updated.record_table_info().table_index()) {
            // Such an index is logged and not created, but the loop above has already queued its
            // drop if the table holds it.
            if (index.column_id_size() == 0) {
                trace(KIVlog::Error, QStringLiteral("index in record metadata in table modification diff is missing "
                                                    "columns"));
                continue;
            }
            // Creations are appended after all the drops, so an index can be made again under the
            // name it had.
            statements << RecordTableHelper_SQL::CreateIndexStatement(table, updated, index);
        }
    }
    // Stops at the first refusal or error, possibly with some indexes already dropped; updateRmd()
    // then undoes the change.
    for (const SqlStatement& statement : qAsConst(statements)) {
        if (!statement.ok())
            return Failure(QStringLiteral("RebuildIndexes() - ") + statement.reason());
        const PersistenceManagerResult result = ExecuteStatement(projectId, statement.text());
        if (!result.success)
            return result;
    }
    return PersistenceManagerSuccess;
}

// Adds the definition's indexes that the table lacks and leaves existing ones alone, even if their
// columns differ. It returns nothing: an index that is refused or fails is passed over, so it
// stops neither the remaining indexes nor the audit.
void RecordTablePersistence_SQL::CreateMissingIndexes(const QUuid& projectId, const QUuid& versionId,
                                                      const QUuid& firmId, const QUuid& tableId,
                                                      const q4pb::RecordMetadata& definition)
{
    if (!definition.has_record_table_info())
        return;
    const QString table = GetRecordTableName(projectId, versionId, firmId, tableId);
    const QStringList present = tableIndexes(projectId, table);
    const QUuid definitionId = GuidHelper::FromProto(definition.id());
    for (const q4pb::TableIndex& index : definition.record_table_info().table_index()) {
        bool found = false;
        // Looks for the index under each name form, so one stored under an older form counts as
        // present and is not created a second time under another name.
        for (IndexNameForm form : {IndexNameForm::PerTable, IndexNameForm::Short, IndexNameForm::Long})
            found = found || present.contains(RecordTableHelper_SQL::IndexNameIn(form, table, definitionId,
                                                                                  indexText(index)));
        if (found || index.column_id_size() == 0)
            continue;
        const SqlStatement statement = RecordTableHelper_SQL::CreateIndexStatement(table, definition, index);
        if (!statement.ok()) {
            Failure(QStringLiteral("CreateMissingIndexes() - ") + statement.reason());
            continue;
        }
        ExecuteStatement(projectId, statement.text());
    }
}

// Runs one statement with no bound values, so the text must be complete. A savepoint belongs to
// one connection, so the steps of updateRmd() depend on database(projectId) giving the same
// connection throughout a change.
PersistenceManagerResult RecordTablePersistence_SQL::ExecuteStatement(const QUuid& projectId,
                                                                      const QString& statement)
{
    QSqlQuery query(database(projectId).database);
    if (!query.prepare(statement))
        return Failure(QStringLiteral("unable to prepare statement '") + statement + QStringLiteral("': ")
                       + errorText(query));
    if (!query.exec())
        return Failure(QStringLiteral("unable to execute statement '") + statement + QStringLiteral("': ")
                       + errorText(query));
    trace(KIVlog::Debug, QStringLiteral("executed statement '") + statement + QStringLiteral("'"));
    return PersistenceManagerSuccess;
}
