/*
 * Builds the map of generic record definitions by joining registry rows with the metadata of the
 * tables they name. getGenericMap finds the SQL store, asks it for the project's update version,
 * loads the registry rows of that version, then looks up each row's table by id. Trouble with the
 * store or the registry ends the call with an empty map, while trouble with a single row costs
 * only that row. The refresh methods just pass through to the handler slot and touch no
 * definitions.
 */
#include "PersistenceManagerGenericRegistryResolver.h"

#include "GuidHelper.h"
#include "KIVlog.h"
#include "PersistenceManager.h"
#include "RecordTablePersistence_SQL.h"
#include "TableRegistryRecord.h"

namespace {

// Sends every message of this resolver to the General log channel, so call sites choose only the
// severity.
void trace(int severity, const QString& text) { KIVlog::log(KIVlog::General, severity, text); }

// Renders a whole row as readable text, so that a log line identifies a skipped row even when its
// id or name is missing.
QString textOf(const q4pb::Record& row) { return QString::fromStdString(row.DebugString()); }

}  // namespace

// Only stores the pointer. Null is accepted here and shows up later in getGenericMap as the logged
// case of no store.
PersistenceManagerGenericRegistryResolver::PersistenceManagerGenericRegistryResolver(
    PersistenceManager* persistenceManager)
    : persistenceManager(persistenceManager)
{
}

PersistenceManagerGenericRegistryResolver::~PersistenceManagerGenericRegistryResolver() = default;

void PersistenceManagerGenericRegistryResolver::setRefreshHandler(RefreshHandler* handler) { refreshHandler.set(handler); }

// Rereads nothing itself: getGenericMap goes to the store on every call, so there is no map here
// to discard.
void PersistenceManagerGenericRegistryResolver::refresh(const QUuid& projectId) { refreshHandler.refresh(projectId); }

GenericRecordDefinitionMap PersistenceManagerGenericRegistryResolver::getGenericMap(const QUuid& firmId,
                                                                                   const QUuid& projectId)
{
    GenericRecordDefinitionMap map;
    // The downcast is needed because the four-argument LoadRecords used below is not declared in
    // RecordTablePersistence. A null manager, a null store and a store of another class all end up
    // as null here.
    auto* store = persistenceManager
                      ? dynamic_cast<RecordTablePersistence_SQL*>(persistenceManager->GetRecordTablePersistence())
                      : nullptr;
    if (!store) {
        trace(KIVlog::Error, QStringLiteral("error querying generic record definitions: no record-table store"));
        return map;
    }
    // Read once and used for all lookups below, so rows and table metadata are requested for the
    // same version even if the update version changes meanwhile.
    const QUuid version = store->GetUpdateVersion(projectId);
    const QUuid registryId = TableRegistryRecord::kTableId;
    trace(KIVlog::Info, QStringLiteral("PersistenceManagerGenericDefinitionResolver::getGenericMap(firm: ")
                            + firmId.toString() + QStringLiteral(", project:") + projectId.toString()
                            + QStringLiteral(", project version: ") + version.toString()
                            + QStringLiteral(", table registry table id: ") + registryId.toString());
    QList<q4pb::Record> rows;
    store->LoadRecords(projectId, version, firmId, rows);
    q4pb::RecordMetadata registry;
    const PersistenceManagerResult found = store->GetRecordTable(projectId, version, firmId, registryId, registry);
    // Returning here drops the rows already loaded; the caller gets an empty map, not a partial
    // one.
    if (!found.success) {
        trace(KIVlog::Error, QStringLiteral("error querying generic record definitions: %1").arg(found.reason));
        return map;
    }
    // Zero-based position of the table id column. With position 3, a row of three fields (0 to 2)
    // is skipped and a row of four is read. The range tests must stay ahead of field(), which may
    // not be called with an index outside the row.
    const int idPosition = TableRegistryRecord::FMD_RMD_ID.index();
    // qAsConst keeps the loop from detaching, and so copying, the implicitly shared list.
    for (const q4pb::Record& row : qAsConst(rows)) {
        // A row shorter than the column reads as unset there.
        if (idPosition < 0 || idPosition >= row.field_size() || !row.field(idPosition).has_value_guid()) {
            trace(KIVlog::Error,
                  QStringLiteral("generic record definition is missing table id, will be ignored - %1").arg(textOf(row)));
            continue;
        }
        const QUuid tableId = GuidHelper::FromProto(row.field(idPosition).value_guid());
        // Declared inside the loop so each row starts from an empty message; GetRecordTable leaves
        // its output alone for an unregistered table, and a shared variable would carry over the
        // previous row's metadata.
        q4pb::RecordMetadata definition;
        const PersistenceManagerResult table = store->GetRecordTable(projectId, version, firmId, tableId, definition);
        if (!table.success) {
            trace(KIVlog::Error, QStringLiteral("could not identify rmd with table id %1 for generic record definition "
                                                "('%2'), will be ignored")
                                     .arg(tableId.toString(), table.reason));
            continue;
        }
        const GenericRecordDefinition generic(definition, row);
        // The canonical name is the map key, so a row without one cannot be stored. A missing type
        // or table id is tolerated and only shown as unset in the log.
        if (!generic.hasCanonicalName) {
            trace(KIVlog::Error, QStringLiteral("generic record definition is missing canonical name, will be ignored "
                                                "- %1")
                                     .arg(textOf(row)));
            continue;
        }
        // The three texts go through one arg() call, which substitutes them in a single pass;
        // chained calls would also replace a marker such as %2 occurring inside a name.
        trace(KIVlog::Debug, QStringLiteral("generic record definition: %1::%2 %3")
                                 .arg(generic.canonicalName,
                                      generic.hasCanonicalType ? generic.canonicalType : QStringLiteral("<type unset>"),
                                      generic.hasTableId ? generic.tableId.toString()
                                                         : QStringLiteral("<table id unset>")));
        map.insert(generic.canonicalName, generic);
    }
    return map;
}
