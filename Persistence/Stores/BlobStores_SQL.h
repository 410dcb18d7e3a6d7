/*
 * Declares the SQL side of six persistence interfaces, so that callers work with the abstract
 * interface while the class behind it reaches the database. Each store class inherits twice: from
 * its interface for the operations, and from a module base that is given the manager. Five of them
 * pass the manager through FirmBlobStoreModule, which adds the way to the firm connection; the
 * visibility store sits directly on PersistenceManagerModule_SQL and takes a project id with each
 * call. A static Create turns a manager pointer into the PersistenceModule for that store.
 */
#pragma once

// The six plain blob stores: thin classes over the one shape in BlobStore.h,
// each naming its table, item type and texts. The firm-level ones work on
// the firm directory database of the user's firm, visibility states on the
// project database of the project the caller names. Each module holds only
// its owning manager.

#include "ConstructionSchedulePersistence.h"
#include "DatabaseUse.h"
#include "ImageUpdatePersistence.h"
#include "LookLibraryPersistence.h"
#include "LookPersistence.h"
#include "MaterialInfoPersistence.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "VisibilityStatePersistence.h"

namespace BlobStore {
// A forward declaration is enough because the classes below only declare their static kKind
// members. The source file that defines a kKind must see the complete struct.
struct Kind;
}

// firmDatabase() is only declared here, and a declaration may return an incomplete type by value.
// Code that defines or calls it has to include the real QSqlDatabase header.
class QSqlDatabase;

// The firm directory connection of the user's firm, for the thin classes.
class FirmBlobStoreModule : public PersistenceManagerModule_SQL {
protected:
    using PersistenceManagerModule_SQL::PersistenceManagerModule_SQL;
    // The user's firm directory opened for `use`.
    QSqlDatabase firmDatabase(const User& user, DatabaseUse use) const;
};

// The id travels beside the message in both store and load, so callers pass the key explicitly.
// The override markers tie each signature to LookLibraryPersistence: a change to the interface
// that is not repeated here stops the build instead of leaving a second, unrelated overload.
class LookLibraryPersistence_SQL : public LookLibraryPersistence, public FirmBlobStoreModule {
public:
    static const BlobStore::Kind kKind;
    // The manager pointer goes straight through to the base; this class adds no data member of its
    // own, so instances differ only by their manager.
    explicit LookLibraryPersistence_SQL(PersistenceManager_SQL* manager) : FirmBlobStoreModule(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    PersistenceManagerResult StoreLookLibrary(const QUuid& id, const q4pb::LookLibrary& message, const User& user,
                                              bool notify) override;
    PersistenceManagerResult LoadLookLibrary(const QUuid& id, q4pb::LookLibrary& message, const User& user) override;
    PersistenceManagerResult GetLookLibraryList(QList<PersistenceManagerItemInfo>& list, const User& user) override;
    bool ContainsLookLibrary(const QUuid& id, const User& user) override;
    PersistenceManagerResult DeleteLookLibrary(const QUuid& id, const User& user) override;
};

// Has the same five operations as the look library store, but with its own kKind and message type,
// so a change to the common shape of these calls has to be repeated in each class.
class LookPersistence_SQL : public LookPersistence, public FirmBlobStoreModule {
public:
    static const BlobStore::Kind kKind;
    explicit LookPersistence_SQL(PersistenceManager_SQL* manager) : FirmBlobStoreModule(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    PersistenceManagerResult StoreLook(const QUuid& id, const q4pb::Look& message, const User& user,
                                       bool notify) override;
    PersistenceManagerResult LoadLook(const QUuid& id, q4pb::Look& message, const User& user) override;
    PersistenceManagerResult GetLookList(QList<PersistenceManagerItemInfo>& list, const User& user) override;
    bool ContainsLook(const QUuid& id, const User& user) override;
    PersistenceManagerResult DeleteLook(const QUuid& id, const User& user) override;
};

class MaterialInfoPersistence_SQL : public MaterialInfoPersistence, public FirmBlobStoreModule {
public:
    static const BlobStore::Kind kKind;
    explicit MaterialInfoPersistence_SQL(PersistenceManager_SQL* manager) : FirmBlobStoreModule(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    PersistenceManagerResult StoreMaterialInfo(const QUuid& id, const q4pb::Msg_MaterialInfo& message, const User& user,
                                               bool notify) override;
    PersistenceManagerResult LoadMaterialInfo(const QUuid& id, q4pb::Msg_MaterialInfo& message,
                                              const User& user) override;
    PersistenceManagerResult GetMaterialInfoList(QList<PersistenceManagerItemInfo>& list, const User& user) override;
    // Hands back whole messages for the firm in one call, where GetMaterialInfoList yields only
    // item descriptions. None of the other five stores has such a bulk load.
    PersistenceManagerResult LoadAllMaterialInfos(std::vector<q4pb::Msg_MaterialInfo>& out, const User& user) override;
    bool ContainsMaterialInfo(const QUuid& id, const User& user) override;
    PersistenceManagerResult DeleteMaterialInfo(const QUuid& id, const User& user) override;
};

// There is no delete override because the interface declares none; adding one means extending
// ConstructionSchedulePersistence first.
class ConstructionSchedulePersistence_SQL : public ConstructionSchedulePersistence, public FirmBlobStoreModule {
public:
    static const BlobStore::Kind kKind;
    explicit ConstructionSchedulePersistence_SQL(PersistenceManager_SQL* manager) : FirmBlobStoreModule(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    PersistenceManagerResult StoreConstructionSchedule(const QUuid& id, const q4pb::SchedulerTask& message,
                                                       const User& user, bool notify) override;
    PersistenceManagerResult LoadConstructionSchedule(const QUuid& id, q4pb::SchedulerTask& message,
                                                      const User& user) override;
    PersistenceManagerResult GetConstructionScheduleList(QList<PersistenceManagerItemInfo>& list,
                                                         const User& user) override;
    bool ContainsConstructionSchedule(const QUuid& id, const User& user) override;
};

class ImageUpdatePersistence_SQL : public ImageUpdatePersistence, public FirmBlobStoreModule {
public:
    static const BlobStore::Kind kKind;
    explicit ImageUpdatePersistence_SQL(PersistenceManager_SQL* manager) : FirmBlobStoreModule(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    PersistenceManagerResult StoreImageUpdate(const QUuid& id, const q4pb::Msg_ImageUpdated& message, const User& user,
                                              bool notify) override;
    PersistenceManagerResult LoadImageUpdate(const QUuid& id, q4pb::Msg_ImageUpdated& message,
                                             const User& user) override;
    PersistenceManagerResult GetImageUpdateList(QList<PersistenceManagerItemInfo>& list, const User& user) override;
    bool ContainsImageUpdate(const QUuid& id, const User& user) override;
    PersistenceManagerResult DeleteImageUpdate(const QUuid& id, const User& user) override;
};

// Derives from PersistenceManagerModule_SQL directly, since the firm connection helper would be of
// no use to rows that live per project. Like the construction schedules, it offers no delete.
class VisibilityStatePersistence_SQL : public VisibilityStatePersistence, public PersistenceManagerModule_SQL {
public:
    static const BlobStore::Kind kKind;
    explicit VisibilityStatePersistence_SQL(PersistenceManager_SQL* manager) : PersistenceManagerModule_SQL(manager) {}
    static PersistenceModule Create(PersistenceManager_SQL* manager);

    // The project id selects the database and is not implied by the id of the state, so a state
    // must be loaded with the same project id it was stored under.
    PersistenceManagerResult StoreVisibilityState(const QUuid& id, const q4pb::VisibilityState& message,
                                                  const QUuid& projectId, const User& user, bool notify) override;
    PersistenceManagerResult LoadVisibilityState(const QUuid& id, q4pb::VisibilityState& message,
                                                 const QUuid& projectId, const User& user) override;
    PersistenceManagerResult GetVisibilityStateList(QList<PersistenceManagerItemInfo>& list, const User& user,
                                                    const QUuid& projectId) override;
    // Describes a single state without listing the whole project. Here and in the list call the
    // user comes before the project id, the reverse of store, load and contains.
    PersistenceManagerResult GetVisibilityStateItem(const QUuid& id, PersistenceManagerItemInfo& item, const User& user,
                                                    const QUuid& projectId) override;
    // Both ids are QUuid, so swapping them compiles without complaint: the state's id comes first,
    // the project's second.
    bool ContainsVisibilityState(const QUuid& id, const QUuid& projectId, const User& user) override;
};
