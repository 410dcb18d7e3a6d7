/*
 * Translates record-table diffs into calls on the record-table store. Execute and undo both go
 * through run, which looks up the store through the command manager at each call, so none is
 * cached, and then acts by diff type. Row and column operations first load the table's metadata
 * and go ahead only if that succeeds. Independently of the diffs, the constructor and destructor
 * install and remove the two resolvers that the record factory uses across the process.
 */
#include "RecordTableCommandHelper.h"

#include <mutex>

#include <QDebug>

#include "CommandManager.h"
#include "GuidHelper.h"
#include "PersistenceManager.h"
#include "PersistenceManagerDynamicExtensionsResolver.h"
#include "PersistenceManagerGenericRegistryResolver.h"
#include "ProjectDiff.pb.h"
#include "RecordFactory.h"
#include "RecordTablePersistence.h"

namespace {

using RT = q4pb::ProjectDiff_RecordTable;

QString text(const std::string& s) { return QString::fromStdString(s); }

template <typename T>
QList<T> listOf(const google::protobuf::RepeatedPtrField<T>& items)
{
    // The messages are copied, so the list does not depend on the lifetime of the diff.
    return QList<T>(items.begin(), items.end());
}

}  // namespace

RecordTableCommandHelper::RecordTableCommandHelper(CommandManager* manager, ISceneGraphManager* sceneGraphManager)
    : AbstractCommandHelper(manager, sceneGraphManager)
{
    // A missing manager is allowed; the resolvers are then built on a null persistence manager.
    PersistenceManager* persistence = manager ? manager->GetPersistenceManager() : nullptr;
    genericResolver = std::make_unique<PersistenceManagerGenericRegistryResolver>(persistence);
    extensionsResolver = std::make_unique<PersistenceManagerDynamicExtensionsResolver>(persistence);
    genericResolver->setRefreshHandler(new RecordFactoryRefreshHandler);
    extensionsResolver->setRefreshHandler(new RecordFactoryRefreshHandler);
    // Both resolvers are complete before they are published, and one lock covers both calls, so
    // code that holds the same lock sees either the old pair or the new one.
    std::lock_guard<std::recursive_mutex> lock(RecordFactory::RegistryLock());
    RecordFactory::SetGenericRegistryResolver(genericResolver.get());
    RecordFactory::SetDynamicExtensionsResolver(extensionsResolver.get());
}

RecordTableCommandHelper::~RecordTableCommandHelper()
{
    {
        // The factory holds a plain pointer, so it has to let go of the resolver before the
        // resolver is destroyed. If a second helper was built after this one, the factory points
        // to that helper's resolver, and the comparison leaves it in place.
        std::lock_guard<std::recursive_mutex> lock(RecordFactory::RegistryLock());
        if (RecordFactory::GetGenericRegistryResolver() == genericResolver.get())
            RecordFactory::SetGenericRegistryResolver(nullptr);
    }
    genericResolver.reset();
    {
        // Same order for the second resolver: taken out under the lock, destroyed after the lock
        // is released.
        std::lock_guard<std::recursive_mutex> lock(RecordFactory::RegistryLock());
        if (RecordFactory::GetDynamicExtensionsResolver() == extensionsResolver.get())
            RecordFactory::SetDynamicExtensionsResolver(nullptr);
    }
    extensionsResolver.reset();
}

void RecordTableCommandHelper::Enable(const QUuid& project, const QUuid& version)
{
    // The ids are used in each store call from here on; a further call redirects later diffs to
    // another project version.
    projectId = project;
    projectVersion = version;
    disabled = false;
}

void RecordTableCommandHelper::KivCommand_Execute(UndoContext& diff, bool)
{
    run(diff.diff, false);
}

void RecordTableCommandHelper::KivCommand_Undo(UndoContext& diff, bool)
{
    run(diff.diff, true);
}

void RecordTableCommandHelper::run(const q4pb::ProjectDiff& diff, bool undo)
{
    // A disabled helper returns before it looks for the store, so it logs nothing either.
    if (disabled)
        return;
    CommandManager* owner = GetCommandManager();
    PersistenceManager* persistence = owner ? owner->GetPersistenceManager() : nullptr;
    RecordTablePersistence* store = persistence ? persistence->GetRecordTablePersistence() : nullptr;
    // Without a command manager there is no log to write to, so that case ends silently.
    if (!store) {
        if (owner)
            owner->LogError(QStringLiteral("RecordTableCommandHelper: no record-table store"));
        return;
    }
    const RT& rt = diff.project_diff_record_table();
    // The owner cannot be null here, because the store was reached through it.
    const QUuid firmId = owner->GetUser().firmId;
    const QUuid tableId = GuidHelper::FromProto(rt.table_id());
    // A failure goes to the error log and ends the diff.
    const auto ok = [owner](const PersistenceManagerResult& result) {
        // Handing the success flag back lets steps be chained with &&, so that a failed step keeps
        // the following ones from running.
        if (!result.success)
            owner->LogError(result.reason);
        return result.success;
    };
    const auto unsupported = [](const char* name) {
        qWarning().noquote() << QStringLiteral("Undoing a q4pb::ProjectDiff_RecordTable::%1 is not supported")
                                    .arg(QLatin1String(name));
    };
    const auto unexpected = [&] {
        qWarning().noquote() << (undo ? QStringLiteral("RecordTableCommandHelper::KivCommand_Undo")
                                      : QStringLiteral("RecordTableCommandHelper::KivCommand_Execute")) +
                                    QStringLiteral(" - Unexpected diff type: ")
                             << QString::fromStdString(diff.DebugString());
    };
    const auto ensureTable = [&] {
        bool registered = false;
        // A diff without a definition counts as ensured: the table is then expected to exist, and
        // loadTable finds out whether it does. The registered flag is only there to satisfy the
        // call.
        return !rt.has_table_definition() ||
               ok(store->EnsureRecordTableCreated(projectId, projectVersion, firmId, rt.table_definition(),
                                                  registered));
    };
    // Filled by loadTable and passed to the row and column calls, so those must come after a
    // successful load.
    q4pb::RecordMetadata table;
    const auto loadTable = [&] {
        return ok(store->GetRecordTable(projectId, projectVersion, firmId, tableId, table));
    };
    // Copied once for the three row cases; for a diff without rows the list is empty.
    const QList<q4pb::Record> rows = listOf(rt.row());

    switch (rt.diff_type()) {
        case RT::CREATE_TABLE:
            // Undo is refused before the store is touched, with a warning as the only effect.
            if (undo)
                return unsupported("CREATE_TABLE");
            if (rt.has_table_definition())
                ensureTable();
            return;
        case RT::DROP_TABLE:
            if (undo)
                return unsupported("DROP_TABLE");
            ok(store->DropRecordTable(projectId, projectVersion, firmId, tableId));
            return;
        case RT::INSERT_ROWS:
            if (!undo) {
                // The order matters: an insert may bring the definition of a table that does not
                // exist yet, and the metadata can be loaded only after the table was created.
                if (ensureTable() && loadTable())
                    ok(store->InsertRecordTableRecords(projectId, projectVersion, firmId, table, rows));
            } else if (loadTable()) {
                // Undo deletes the inserted rows but leaves the table, even if the insert created
                // it.
                ok(store->DeleteRecordTableRecords(projectId, projectVersion, firmId, table, rows));
            }
            return;
        case RT::REPLACE_ROWS:
            if (!undo) {
                if (ensureTable() && loadTable())
                    ok(store->ReplaceRecordTableRecords(projectId, projectVersion, firmId, table, rows));
            } else if (rt.undo_row_size() != rt.row_size()) {
                qWarning().noquote() << QStringLiteral(
                    "Undoing a q4pb::ProjectDiff_RecordTable::REPLACE_ROWS w/ no undo_row()");
            } else if (loadTable()) {
                ok(store->ReplaceRecordTableRecords(projectId, projectVersion, firmId, table, listOf(rt.undo_row())));
            }
            return;
        case RT::DELETE_ROWS:
            if (loadTable()) {
                // Undo writes the rows back from the diff itself, so a row returns with just the
                // content that the diff holds for it.
                if (undo)
                    ok(store->ReplaceRecordTableRecords(projectId, projectVersion, firmId, table, rows));
                else
                    ok(store->DeleteRecordTableRecords(projectId, projectVersion, firmId, table, rows));
            }
            return;
        case RT::UPDATE_COLUMNS:
            // The column updates are the same in both directions; the undo flag tells the store
            // which way to apply them.
            if (loadTable())
                ok(store->UpdateRecordTableColumns(projectId, projectVersion, firmId, table,
                                                   listOf(rt.column_update()), undo));
            return;
        case RT::MODIFY_TABLE:
            if (undo)
                return unsupported("MODIFY_TABLE");
            ok(store->UpdateRecordMetadata(projectId, projectVersion, firmId, rt.table_definition()));
            return;
        case RT::CREATE_HIERARCHY:
            if (undo)
                return unsupported("CREATE_HIERARCHY");
            // The hierarchy name stands in for a display name that is not set; one that is set but
            // empty is passed on as it is.
            ok(store->CreateRecordHierarchy(projectId, projectVersion, firmId, tableId, text(rt.hierarchy_name()),
                                            text(rt.has_display_name() ? rt.display_name() : rt.hierarchy_name())));
            return;
        case RT::DROP_HIERARCHY:
            if (undo)
                return unsupported("DROP_HIERARCHY");
            ok(store->DropRecordHierarchy(projectId, projectVersion, firmId, tableId));
            return;
        case RT::SET_PARENT:
            if (undo)
                return unsupported("SET_PARENT");
            // Each entry on its own: a failed one does not stop the next.
            for (const q4pb::HierarchyEntry& entry : rt.hierarchy_entry())
                ok(store->SetParent(projectId, projectVersion, firmId, tableId,
                                    GuidHelper::FromProto(entry.parent_id()), GuidHelper::FromProto(entry.entity_id()),
                                    text(entry.entity_type())));
            return;
        case RT::CREATE_GRAPH:
            // Unlike the hierarchy cases, undoing a graph operation logs the whole diff as
            // unexpected.
            if (undo)
                return unexpected();
            ok(store->CreateRecordGraph(projectId, projectVersion, firmId, tableId, text(rt.graph_name()),
                                        text(rt.has_graph_display_name() ? rt.graph_display_name()
                                                                         : rt.graph_name())));
            return;
        case RT::DROP_GRAPH:
            if (undo)
                return unexpected();
            ok(store->DropRecordGraph(projectId, projectVersion, firmId, tableId));
            return;
        case RT::CREATE_LINK:
        case RT::DELETE_LINK:
            if (undo)
                return unexpected();
            // The two link types share the undo check above, so the type is tested again here.
            if (rt.diff_type() == RT::CREATE_LINK)
                ok(store->CreateGraphLinks(projectId, projectVersion, firmId, tableId, listOf(rt.graph_link())));
            else
                ok(store->DeleteGraphLinks(projectId, projectVersion, firmId, tableId, listOf(rt.graph_link())));
            return;
        // Leaves the switch for the warning below, as does a type value that has no case.
        case RT::SET_RUID:
            break;
    }
    unexpected();
}
