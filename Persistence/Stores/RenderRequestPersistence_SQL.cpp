/*
 * Writes, finds, lists and deletes render requests in the RenderRequest table of a firm's
 * directory database. Each operation gets its connection from firmDatabase(), which reads nothing
 * but the firm id of the User. Loading, deleting and existence checks are left to BlobStore, while
 * the insert and the two list statements are written out here because they use the project_id
 * column. A search without a known firm takes the firm ids from the master database and then tries
 * the ordinary lookup and load in one firm after another.
 */
#include "RenderRequestPersistence_SQL.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "BlobStore.h"
#include "GuidHelper.h"
#include "ModuleSqlHelpers.h"
#include "Msg_RenderRequest.pb.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "User.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Text;

namespace {

// The table name here serves the BlobStore calls; the insert and list statements below spell it
// out again, so a renamed table has to be changed in both places.
const BlobStore::Kind kKind{"RenderRequest", q4pb::PersistenceManagerItem::RENDER_REQUEST, true, "GetRenderRequestList",
                            "ContainsRenderRequest"};

// Appends the items of a list statement's rows (id, project_id, byte_size).
void appendItems(QSqlQuery& query, QList<PersistenceManagerItemInfo>& list)
{
    // Columns are read by position, so a statement passed in must select exactly this order. Items
    // are added behind whatever the list already holds, and a NULL byte_size becomes 0.
    while (query.next())
        list.append(
            BlobStore::AnnouncedItem(kKind.itemType, Id(query.value(0)), Id(query.value(1)), query.value(2).toInt()));
}

}  // namespace

PersistenceModule RenderRequestPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    // The concrete pointer is handed over, since the interface has a protected destructor and
    // cannot be used to delete the object.
    return MakePersistenceModule<RenderRequestPersistence>(new RenderRequestPersistence_SQL(manager));
}

QSqlDatabase RenderRequestPersistence_SQL::firmDatabase(const User& user, DatabaseUse use) const
{
    // Only the connection handle is returned; the TransactionalDatabase around it ends with this
    // statement.
    return persistenceManager->GetFirmDirectoryDatabase(user.firmId, use).database;
}

PersistenceManagerResult RenderRequestPersistence_SQL::StoreRenderRequest(const QUuid& id,
                                                                          const q4pb::Msg_RenderRequest& request,
                                                                          const User& user, bool notify)
{
    // The reason lists the missing required fields, and the check runs before the firm directory
    // is opened.
    if (!request.IsInitialized())
        return Failure(QStringLiteral("RenderRequestPersistence_SQL::StoreRenderRequest() failed.  Protobuf is not "
                                      "initialized.") +
                       QString::fromStdString(request.InitializationErrorString()));
    const QSqlDatabase db = firmDatabase(user, DatabaseUse::Write);
    // The serialized size is taken once and serves both the size check and the announcement.
    const size_t size = request.ByteSizeLong();
    const PersistenceManagerResult sized = BlobStore::CheckSize(kKind.table, size, notify);
    if (!sized.success)
        return sized;
    if (ContainsRenderRequest(id, user))
        return Failure(QStringLiteral("Updating a previously inserted RenderRequest not allowed"));
    // A request without a project gets the null id, stored as that id's text and not as SQL NULL.
    // The filtered list therefore finds such rows only when the null id is among the projects
    // asked for.
    const QUuid projectId = request.has_project_id() ? GuidHelper::FromProto(request.project_id()) : QUuid();

    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("INSERT INTO RenderRequest (id, project_id, protobuf_bytes, byte_size) VALUES (:id, "
                       ":project_id, :protobuf_bytes, :byte_size)"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":project_id"), Text(projectId));
    // Only :id and :project_id are bound above. The message bytes and their size are left to this
    // call, which needs the placeholder names as the statement spells them.
    if (!BlobStore::ExecWithMessage(query, request, true))
        return Failure(ErrorText(query));
    if (notify)
        persistenceManager->BroadcastItemAdded(BlobStore::AnnouncedItem(kKind.itemType, id, QUuid(), int(size)));
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RenderRequestPersistence_SQL::LoadRenderRequest(const QUuid& id,
                                                                         q4pb::Msg_RenderRequest& request,
                                                                         const User& user)
{
    const PersistenceManagerResult result = BlobStore::Load(kKind, firmDatabase(user, DatabaseUse::Read), id, request);
    // The missing row is recognised by the exact text of BlobStore's reason. If that wording
    // changes, this branch no longer matches and callers see the general reason instead; other
    // failures pass through unchanged.
    if (!result.success && result.reason == QLatin1String("Query returned unexpected number of rows: 0"))
        return Failure(QStringLiteral("Render Request ") + Text(id) + QStringLiteral(" Not found"));
    return result;
}

PersistenceManagerResult RenderRequestPersistence_SQL::LoadRenderRequestWithFirmSearch(const QUuid& id,
                                                                                       q4pb::Msg_RenderRequest& request)
{
    // The ids are copied out in a scope of their own, so the master's query and handle are
    // released before the first firm directory is opened.
    QList<QUuid> firms;
    {
        const TransactionalDatabase master = persistenceManager->GetMasterDatabase();
        QSqlQuery query(master.database);
        if (!ModuleSql::Run(query, QStringLiteral("SELECT firm_id FROM FirmDirectoryDatabases")))
            return Failure(ErrorText(query));
        while (query.next())
            firms.append(Id(query.value(0)));
    }
    for (const QUuid& firm : firms) {
        // A user with nothing but a firm id is enough, because firmDatabase() looks at no other
        // field.
        User inFirm;
        inFirm.firmId = firm;
        // A firm that has the row but fails to load it does not end the search; its reason is
        // dropped and the next firm is tried. The first successful load wins.
        if (ContainsRenderRequest(id, inFirm) && LoadRenderRequest(id, request, inFirm).success)
            return PersistenceManagerSuccess;
    }
    return Failure(QStringLiteral("LoadRenderRequestWithFirmSearch() Unable to find render request: ") + Text(id));
}

PersistenceManagerResult RenderRequestPersistence_SQL::GetRenderRequestList(QList<PersistenceManagerItemInfo>& list,
                                                                            const QSet<QUuid>& projectIds,
                                                                            const User& user)
{
    // One bound placeholder per project id, at most kProjectIdsPerStatement
    // in one statement (SQLite's limit on parameters lies above it).
    const QSqlDatabase db = firmDatabase(user, DatabaseUse::Read);
    const QList<QUuid> ids = projectIds.values();
    // With 1200 ids, start takes the values 0, 500 and 1000, and the statements bind 500, 500 and
    // 200 ids. An empty set runs no statement and succeeds with nothing appended. The ids in a set
    // are distinct, so no project is asked for in two batches and no row is listed twice.
    for (int start = 0; start < ids.size(); start += kProjectIdsPerStatement) {
        const int count = qMin(kProjectIdsPerStatement, ids.size() - start);
        QStringList placeholders;
        // The names start again at :p0 in each batch, as they only need to be unique within one
        // statement.
        for (int i = 0; i < count; ++i)
            placeholders << QStringLiteral(":p%1").arg(i);
        QSqlQuery query(db);
        // The rows are read once from first to last, so the query need not keep earlier ones for
        // going back.
        query.setForwardOnly(true);
        if (!query.prepare(QStringLiteral("SELECT id, project_id, byte_size FROM RenderRequest WHERE project_id IN (") +
                           placeholders.join(QLatin1Char(',')) + QLatin1Char(')')))
            return Failure(QStringLiteral("GetRenderRequestList(): ") + ErrorText(query));
        // In the batch starting at 1000, :p3 receives ids[1003].
        for (int i = 0; i < count; ++i)
            query.bindValue(placeholders[i], Text(ids[start + i]));
        if (!query.exec())
            return Failure(QStringLiteral("GetRenderRequestList(): ") + ErrorText(query));
        // Items are appended batch by batch. If a later batch fails, those of the earlier ones
        // stay in the caller's list beside the failure result.
        appendItems(query, list);
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RenderRequestPersistence_SQL::GetRenderRequestList(QList<PersistenceManagerItemInfo>& list,
                                                                            const User& user)
{
    QSqlQuery query(firmDatabase(user, DatabaseUse::Read));
    if (!ModuleSql::Run(query, QStringLiteral("SELECT id, project_id, byte_size FROM RenderRequest")))
        return Failure(QStringLiteral("GetRenderRequestList(): ") + ErrorText(query));
    appendItems(query, list);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult RenderRequestPersistence_SQL::LoadAllRenderRequests(std::vector<q4pb::Msg_RenderRequest>& out,
                                                                             const User& user)
{
    return BlobStore::LoadAll(firmDatabase(user, DatabaseUse::Read), QLatin1String(kKind.table), out);
}

bool RenderRequestPersistence_SQL::ContainsRenderRequest(const QUuid& id, const User& user)
{
    // StoreRenderRequest() uses this to refuse a second insert, and the firm search uses it to
    // skip firms without the request.
    return BlobStore::Contains(kKind, firmDatabase(user, DatabaseUse::Read), id);
}

PersistenceManagerResult RenderRequestPersistence_SQL::DeleteRenderRequest(const QUuid& id, const User& user)
{
    return BlobStore::Delete(*persistenceManager, kKind, firmDatabase(user, DatabaseUse::Write), id);
}
