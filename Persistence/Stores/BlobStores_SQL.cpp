/*
 * Connects the typed store classes to the shared BlobStore functions. Each class contributes a
 * Kind describing its table and picks the database; the SQL, parsing and announcements happen in
 * BlobStore. The firm-level stores are generated by two macros and use the directory database of
 * the user's firm. Visibility states are written out by hand because they live in project
 * databases, so their calls also carry a project id and their listing may span several projects.
 * Writes open the database for Write, everything else for Read.
 */
#include "BlobStores_SQL.h"

#include <QSqlQuery>
#include <QVariant>

#include "BlobStore.h"
#include "LookLibrary.pb.h"
#include "Look.pb.h"
#include "ModuleSqlHelpers.h"
#include "Msg_ImageUpdated.pb.h"
#include "Msg_MaterialInfo.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "SchedulerTask.pb.h"
#include "User.h"
#include "VisibilityState.pb.h"

using Item = q4pb::PersistenceManagerItem;

// The values are positional: table, item type, whether byte_size exists, then the prefixes for
// list and contains errors. Kind stores bare char pointers, so the texts must outlive it, as
// string literals do.
const BlobStore::Kind LookLibraryPersistence_SQL::kKind{"LookLibrary", Item::LOOK_LIBRARY, true, "GetLookLibraryList",
                                                        "ContainsLookLibrary"};
const BlobStore::Kind LookPersistence_SQL::kKind{"Look", Item::LOOK, true, "GetLookList", "ContainsLook"};
const BlobStore::Kind MaterialInfoPersistence_SQL::kKind{"MaterialInfo", Item::MATERIAL_INFO, true,
                                                         "GetMaterialInfoList", "ContainsMaterialInfo"};
// The table and item type say ConstructionSequence while the methods say ConstructionSchedule. The
// first name goes into the SQL and the size-limit text, so it has to match the database, not the
// class.
const BlobStore::Kind ConstructionSchedulePersistence_SQL::kKind{"ConstructionSequence", Item::CONSTRUCTION_SEQUENCE,
                                                                 true, "GetConstructionScheduleList",
                                                                 "ContainsConstructionSchedule"};
// The false flag marks a table without byte_size: Store leaves the column out of its statement,
// and List reports kSizeOfUnsizedItem for each row in place of a real size.
const BlobStore::Kind ImageUpdatePersistence_SQL::kKind{"ImageUpdate", Item::IMAGE_UPDATED, false, "GetImageUpdateList",
                                                        "ContainsImageUpdate"};
const BlobStore::Kind VisibilityStatePersistence_SQL::kKind{"VisibilityState", Item::VISIBILITY_STATE, true,
                                                            "GetVisibilityStateList", "ContainsVisibilityState"};

QSqlDatabase FirmBlobStoreModule::firmDatabase(const User& user, DatabaseUse use) const
{
    // The firm comes from the user, so firm-level calls need no firm id of their own. QSqlDatabase
    // is a light handle to a connection, and returning it by value does not open a second one.
    return persistenceManager->GetFirmDirectoryDatabase(user.firmId, use).database;
}

// The five firm-level stores differ only in their names and message types.
#define ME_FIRM_BLOB_STORE(Class, Op, Message)                                                                        \
    PersistenceModule Class::Create(PersistenceManager_SQL* manager)                                                  \
    {                                                                                                                 \
        return MakePersistenceModule<Op##Persistence>(new Class(manager));                                            \
    }                                                                                                                 \
    PersistenceManagerResult Class::Store##Op(const QUuid& id, const Message& message, const User& user, bool notify) \
    {                                                                                                                 \
        /* No connection is taken for a message that cannot be stored. */                                             \
        if (!message.IsInitialized())                                                                                 \
            return BlobStore::CheckInitialized(message);                                                              \
        return BlobStore::Store(*persistenceManager, kKind, firmDatabase(user, DatabaseUse::Write), id, message,     \
                                notify);                                                                      \
    }                                                                                                                 \
    PersistenceManagerResult Class::Load##Op(const QUuid& id, Message& message, const User& user)                     \
    {                                                                                                                 \
        return BlobStore::Load(kKind, firmDatabase(user, DatabaseUse::Read), id, message);                            \
    }                                                                                                                 \
    PersistenceManagerResult Class::Get##Op##List(QList<PersistenceManagerItemInfo>& list, const User& user)          \
    {                                                                                                                 \
        return BlobStore::List(kKind, firmDatabase(user, DatabaseUse::Read), list);                                   \
    }                                                                                                                 \
    bool Class::Contains##Op(const QUuid& id, const User& user)                                                       \
    {                                                                                                                 \
        return BlobStore::Contains(kKind, firmDatabase(user, DatabaseUse::Read), id);                                 \
    }

// Kept apart from the store macro because ConstructionSchedule is generated without a delete. The
// ## operator pastes the operation name into the method name: Look gives
// LookPersistence_SQL::DeleteLook.
#define ME_FIRM_BLOB_DELETE(Class, Op)                                                \
    PersistenceManagerResult Class::Delete##Op(const QUuid& id, const User& user)     \
    {                                                                                 \
        return BlobStore::Delete(*persistenceManager, kKind, firmDatabase(user, DatabaseUse::Write), id); \
    }

// This line defines Create, StoreLookLibrary, LoadLookLibrary, GetLookLibraryList and
// ContainsLookLibrary. The second argument must fit both the methods declared in the class and the
// interface name, here LookLibraryPersistence. Inside each body kKind is the class's own constant,
// so one text serves different tables. Store and List are called without a project id, so
// firm-level items carry a null one. Because firmDatabase is an argument of BlobStore::Store, it
// would run before any check in there, which is why the generated store method tests the message
// first.
ME_FIRM_BLOB_STORE(LookLibraryPersistence_SQL, LookLibrary, q4pb::LookLibrary)
ME_FIRM_BLOB_DELETE(LookLibraryPersistence_SQL, LookLibrary)
ME_FIRM_BLOB_STORE(LookPersistence_SQL, Look, q4pb::Look)
ME_FIRM_BLOB_DELETE(LookPersistence_SQL, Look)
ME_FIRM_BLOB_STORE(MaterialInfoPersistence_SQL, MaterialInfo, q4pb::Msg_MaterialInfo)
ME_FIRM_BLOB_DELETE(MaterialInfoPersistence_SQL, MaterialInfo)
ME_FIRM_BLOB_STORE(ConstructionSchedulePersistence_SQL, ConstructionSchedule, q4pb::SchedulerTask)
ME_FIRM_BLOB_STORE(ImageUpdatePersistence_SQL, ImageUpdate, q4pb::Msg_ImageUpdated)
ME_FIRM_BLOB_DELETE(ImageUpdatePersistence_SQL, ImageUpdate)

#undef ME_FIRM_BLOB_STORE
#undef ME_FIRM_BLOB_DELETE

PersistenceManagerResult MaterialInfoPersistence_SQL::LoadAllMaterialInfos(std::vector<q4pb::Msg_MaterialInfo>& out,
                                                                           const User& user)
{
    // A failure does not mean that out is empty. If the second of three rows is damaged, out gains
    // the other two messages and the result names the second row's id.
    return BlobStore::LoadAll(firmDatabase(user, DatabaseUse::Read), QLatin1String(kKind.table), out);
}

// ---------------------------------------------------------------------------
// Visibility states: the project database of the project named.

PersistenceModule VisibilityStatePersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    // The template argument is the interface, not this class, as in the generated Create methods.
    return MakePersistenceModule<VisibilityStatePersistence>(new VisibilityStatePersistence_SQL(manager));
}

PersistenceManagerResult VisibilityStatePersistence_SQL::StoreVisibilityState(const QUuid& id,
                                                                              const q4pb::VisibilityState& message,
                                                                              const QUuid& projectId, const User& user,
                                                                              bool notify)
{
    // BlobStore::Store makes the same check, but by then the project database would already be
    // open for writing. Testing here turns an incomplete message away without touching it.
    if (!message.IsInitialized())
        return BlobStore::CheckInitialized(message);
    // Held in a named local so that it lives until the statement on its connection has finished;
    // the other project-level methods here do the same.
    const TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Write);
    // The project id does not go into the row. It is passed for the announcement, so that
    // listeners learn which project the item belongs to.
    return BlobStore::Store(*persistenceManager, kKind, db.database, id, message, notify, projectId);
}

PersistenceManagerResult VisibilityStatePersistence_SQL::LoadVisibilityState(const QUuid& id,
                                                                             q4pb::VisibilityState& message,
                                                                             const QUuid& projectId, const User& user)
{
    const TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Read);
    // An unknown id is a failure here, because Load insists on exactly one row, and the caller's
    // message then keeps its contents.
    return BlobStore::Load(kKind, db.database, id, message);
}

PersistenceManagerResult VisibilityStatePersistence_SQL::GetVisibilityStateList(QList<PersistenceManagerItemInfo>& list,
                                                                                const User& user,
                                                                                const QUuid& projectId)
{
    // No database is opened here because a null project id means every project of the firm, and
    // ListPerProject opens one for each project it finds.
    return BlobStore::ListPerProject(*persistenceManager, kKind, user.firmId, projectId, list);
}

// Describes one stored state without reading its blob. An id with no row still gives success and
// leaves item as it was, so the result alone does not show that the state exists.
PersistenceManagerResult VisibilityStatePersistence_SQL::GetVisibilityStateItem(const QUuid& id,
                                                                                PersistenceManagerItemInfo& item,
                                                                                const User& user,
                                                                                const QUuid& projectId)
{
    const TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    // Table and column are written out here instead of coming from kKind, so a rename has to be
    // made in both places. The query also relies on the table having byte_size, as kKind states.
    if (!ModuleSql::Run(query, QStringLiteral("SELECT byte_size FROM VisibilityState WHERE id = :id"),
                        {ModuleSql::Text(id)}))
        return ModuleSql::Failure(QStringLiteral("GetVisibilityStateItem(): ") + ModuleSql::ErrorText(query));
    // Sets only the fields named here; others, such as sequence_num, keep what the caller had in
    // them. AnnouncedItem differs in that it starts from a new item.
    while (query.next()) {
        item.type = kKind.itemType;
        item.id = id;
        item.project_id = projectId;
        item.database_name = PersistenceManager_SQL::GetProjectDatabaseName(projectId);
        item.byte_size = query.value(0).toInt();
    }
    return PersistenceManagerSuccess;
}

bool VisibilityStatePersistence_SQL::ContainsVisibilityState(const QUuid& id, const QUuid& projectId, const User& user)
{
    const TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Read);
    // False stands for a missing row and for a failed statement alike; only the failure is
    // printed, under the ContainsVisibilityState name.
    return BlobStore::Contains(kKind, db.database, id);
}
