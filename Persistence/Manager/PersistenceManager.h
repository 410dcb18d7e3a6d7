/*
 * Declares the abstract surface of the cache: access to the persistence modules, settings and
 * versions, raw queries, item payloads, listeners, transactions and a queue of pending payloads
 * per project. Most operations that can fail return a PersistenceManagerResult and hand their data
 * back through a non-const reference, so a caller tests the result before using that data. Stores
 * can notify the registered listeners, and many project operations also take the user on whose
 * behalf they run.
 */
#pragma once

// The one interface through which every part of the system reaches the cache.
// Its only implementation is PersistenceManager_SQL. The order of the
// operations is fixed; implementations follow it.

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>

#include "PersistenceManagerResult.h"

// Forward declarations are enough here, since the interface uses these types only as pointers,
// references and return types. A source file that calls a method returning one by value, or uses a
// module, must include the full definition.
class User;
class PersistenceManagerItemInfo;
class PersistenceManagerListener;

class AccessPersistence;
class AFSPersistence;
class BacnetPersistence;
class ConstructionSchedulePersistence;
class DocumentLinkPersistence;
class FileChunkPersistence;
class FileInfoPersistence;
class ImageUpdatePersistence;
class JunkPersistence;
class LookLibraryPersistence;
class LookPersistence;
class MaterialInfoPersistence;
class ProjectPersistence;
class ProxyPersistence;
class RecordTablePersistence;
class RenderRequestPersistence;
class SceneGraphPersistence;
class SessionInfoPersistence;
class StashPersistence;
class StreamPersistence;
class VisibilityStatePersistence;
class HQOfflinePersistence;

namespace q4pb {
class UserSettings;
class Version;
class PersistenceManagerItem;
class PersistenceManagerItemCatalog;
class PersistenceManagerItemPayload;
class Msg_PersistenceManagerItemTransferReply;
class ProjectDiff;
class PublishPayload;
}  // namespace q4pb

class PersistenceManager {
public:
    // The module getters return plain pointers to objects that the manager owns and deletes, so a
    // caller must neither delete one nor keep it beyond the manager's life. A module's constructor
    // must not call these getters, because the manager holds its module lock while it builds a
    // module.
    virtual AccessPersistence* GetAccessPersistence() = 0;
    virtual AFSPersistence* GetAFSPersistence() = 0;
    virtual BacnetPersistence* GetBacnetPersistence() = 0;
    virtual ConstructionSchedulePersistence* GetConstructionSchedulePersistence() = 0;
    virtual DocumentLinkPersistence* GetDocumentLinkPersistence() = 0;
    virtual FileChunkPersistence* GetFileChunkPersistence() = 0;
    virtual FileInfoPersistence* GetFileInfoPersistence() = 0;
    virtual ImageUpdatePersistence* GetImageUpdatePersistence() = 0;
    virtual JunkPersistence* GetJunkPersistence() = 0;
    virtual LookLibraryPersistence* GetLookLibraryPersistence() = 0;
    virtual LookPersistence* GetLookPersistence() = 0;
    virtual MaterialInfoPersistence* GetMaterialInfoPersistence() = 0;
    virtual ProjectPersistence* GetProjectPersistence() = 0;
    virtual ProxyPersistence* GetProxyPersistence() = 0;
    virtual RecordTablePersistence* GetRecordTablePersistence() = 0;
    virtual RenderRequestPersistence* GetRenderRequestPersistence() = 0;
    virtual SceneGraphPersistence* GetSceneGraphPersistence() = 0;
    virtual SessionInfoPersistence* GetSessionInfoPersistence() = 0;
    virtual StashPersistence* GetStashPersistence() = 0;
    virtual StreamPersistence* GetStreamPersistence() = 0;
    virtual VisibilityStatePersistence* GetVisibilityStatePersistence() = 0;
    virtual HQOfflinePersistence* GetHQOfflinePersistence() = 0;

    // The answer is a bare bool, so a caller gets no reason along with a false.
    virtual bool ContainsItem(const PersistenceManagerItemInfo& item, const User& user) = 0;
    virtual QString GetCacheFolder() = 0;
    virtual QString GetCacheParentFolder() = 0;
    virtual void SetCacheFolder(QString folder) = 0;
    virtual void clearConnectionTable() = 0;
    virtual PersistenceManagerResult UpdateDatabaseSchemas(bool allowProjectCacheDownload) = 0;
    // The version arrives in the reference argument; the returned result only tells whether the
    // call succeeded.
    virtual PersistenceManagerResult GetMasterSchemaVersion(int& version) = 0;
    // The map comes in by value, so an implementation may change its copy without touching the
    // caller's; LoadIdNames() fills the caller's own map instead.
    virtual PersistenceManagerResult StoreIdNames(QHash<QUuid, QString> names, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult LoadIdNames(QHash<QUuid, QString>& names, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult StoreUser(const User& user) = 0;
    virtual PersistenceManagerResult StoreUserSettings(const QUuid& userId,
                                                       const q4pb::UserSettings& settings) = 0;
    virtual PersistenceManagerResult LoadUserSettings(const QUuid& userId, q4pb::UserSettings& settings) = 0;
    virtual PersistenceManagerResult SetRequiredRevitVersion(const q4pb::Version& version) = 0;
    virtual PersistenceManagerResult SetRequiredAutoCADVersion(const q4pb::Version& version) = 0;
    virtual PersistenceManagerResult SetRequiredIFCVersion(const q4pb::Version& version) = 0;
    // Unlike the setters, these three getters return the version itself and have no channel for an
    // error.
    virtual q4pb::Version GetRequiredRevitVersion() = 0;
    virtual q4pb::Version GetRequiredAutoCADVersion() = 0;
    virtual q4pb::Version GetRequiredIFCVersion() = 0;
    // The query creators return the query by value and report trouble through errorText, not
    // through a PersistenceManagerResult. The caller passes a string of its own to receive that
    // text.
    virtual QSqlQuery CreateMasterQuery(QString& errorText) = 0;
    virtual QSqlQuery CreateFirmDirectoryQuery(const QUuid& firmId, QString& errorText) = 0;
    virtual QSqlQuery CreateProjectQuery(const QUuid& projectId, const User& user, QString& errorText) = 0;
    virtual PersistenceManagerResult GetPreviousStackURL(QString& url) = 0;
    virtual PersistenceManagerResult SetPreviousStackURL(QString url) = 0;
    virtual PersistenceManagerResult CollectAllItemsInProject(q4pb::PersistenceManagerItemCatalog& catalog,
                                                              const User& user, bool unused) = 0;
    virtual PersistenceManagerResult LoadPMItemPayload(const q4pb::PersistenceManagerItem& item,
                                                       q4pb::PersistenceManagerItemPayload& payload,
                                                       const User& user) = 0;
    // The notifyListeners flag lets a caller store without telling the listeners. When they are
    // told, the calls arrive on the storing thread.
    virtual PersistenceManagerResult StorePMItemPayload(const q4pb::PersistenceManagerItemPayload& payload,
                                                        const User& user, bool notifyListeners) = 0;
    virtual PersistenceManagerResult StorePMItemPayloads(
        const q4pb::Msg_PersistenceManagerItemTransferReply& reply, const User& user,
        bool notifyListeners) = 0;
    // The manager does not take ownership. A listener has to call removeListener() before it is
    // destroyed, or the manager would keep a dangling pointer. Neither call may be made from
    // inside a notification, because the listener lock is held then.
    virtual void addListener(PersistenceManagerListener* listener) = 0;
    virtual void removeListener(PersistenceManagerListener* listener) = 0;
    virtual PersistenceManagerResult BroadcastItemAddedForDiffDependentItems(const q4pb::ProjectDiff& diff,
                                                                             const QUuid& projectId,
                                                                             const User& user) = 0;
    // The three values reach ListenerEvent() of each listener unchanged; the manager adds itself
    // as the source. A listener must not call this from inside a notification.
    virtual void BroadcastListenerEvent(int value1, const QVariant& value2, bool flag) = 0;
    virtual void SetOption(bool value) = 0;
    virtual QString GetDescription() = 0;
    // Starting returns nothing, while commit and rollback each report by bool, so a caller that
    // depends on the data being stored has to check commitTransaction().
    virtual void startTransaction() = 0;
    virtual bool commitTransaction() = 0;
    virtual bool rollbackTransaction() = 0;
    virtual PersistenceManagerResult NumPendingPMItemPayloadsForProject(const QUuid& projectId, int& count,
                                                                        const User& user) = 0;
    virtual PersistenceManagerResult AddPendingPMItemPayloadForProject(
        const QUuid& projectId, const q4pb::PersistenceManagerItemPayload& payload, const User& user) = 0;
    // The sequence number comes before the user here, but after the user in
    // DeletePendingPMItemPayloadForProject().
    virtual PersistenceManagerResult LoadPendingPMItemPayloadForProject(
        const QUuid& projectId, q4pb::PersistenceManagerItemPayload& payload, int sequenceNum,
        const User& user) = 0;
    // By page: firstRow rows are skipped, at most rowCount read; only payloads
    // that carry file information are kept.
    virtual PersistenceManagerResult LoadPendingPMItemPayloadsForProject(const QUuid& projectId,
                                                                         q4pb::PublishPayload& batch,
                                                                         int firstRow, int rowCount,
                                                                         const User& user) = 0;
    // By size: the run from firstSequenceNum whose running byte total stays
    // below byteLimit. Same argument types as the page load, told apart by
    // the tag type.
    struct BySize {};
    // With byteLimit 1000 and payloads of 400, 500 and 200 bytes, the running totals are 400, 900
    // and 1100, so the first two are taken. The third argument is a sequence number here, not a
    // count of rows to skip; both are int, so leaving out the BySize{} tag still compiles and
    // selects the page load.
    virtual PersistenceManagerResult LoadPendingPMItemPayloadsForProject(const QUuid& projectId,
                                                                         q4pb::PublishPayload& batch,
                                                                         int firstSequenceNum, int byteLimit,
                                                                         const User& user, BySize) = 0;
    virtual PersistenceManagerResult DeleteAllPendingPMItemPayloadsForProject(const QUuid& projectId,
                                                                              const User& user) = 0;
    virtual PersistenceManagerResult DeletePendingPMItemPayloadForProject(const QUuid& projectId,
                                                                          const User& user,
                                                                          int sequenceNum) = 0;
    // The virtual destructor lets an implementation be deleted through a pointer to this
    // interface.
    virtual ~PersistenceManager() = default;
};
