/*
 * Keeps stashes as serialized messages in the Stash table of a firm's directory database. An
 * operation opens that directory for the user's firm, runs one statement and turns rows back into
 * messages or item descriptions. The per-project lists read all rows first and only then ask the
 * access module about each one. The other reads use the user just to pick the firm directory. List
 * operations skip a blob that does not parse, keep the good rows, and still end in a failure
 * naming the first damaged id.
 */
#include "StashPersistence_SQL.h"

#include <functional>

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

#include "BlobStore.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "ModuleSqlHelpers.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "Stash.pb.h"
#include "User.h"

using ModuleSql::ErrorText;
using ModuleSql::Failure;
using ModuleSql::Id;
using ModuleSql::Text;

namespace {

constexpr int kStashItem = q4pb::PersistenceManagerItem::STASH;
const QLatin1String kTable("Stash");

QString stashText(const QUuid& id)
{
    return QStringLiteral("  stashId: ") + Text(id);
}

// The item description of a stored stash: ids and size from the row, time
// and creator from the stash itself.
PersistenceManagerItemInfo describe(const QUuid& id, const QUuid& projectId, int byteSize, const q4pb::Stash& stash)
{
    // The size is passed in because callers get it from different places: the byte_size column in
    // the lists, the blob's length in LoadStashItemInfo.
    PersistenceManagerItemInfo item = BlobStore::AnnouncedItem(kStashItem, id, projectId, byteSize);
    // Without a date_created the timestamp stays as AnnouncedItem left it.
    if (stash.has_date_created())
        item.timestamp = DateTimeHelper::Convert(stash.date_created());
    item.created_by = GuidHelper::FromProto(stash.created_by());
    return item;
}

// Parses the stash blob in `column` of every row of an executed query and
// hands each stash with its row on; gives the id of the first row whose
// blob does not parse (null when all do).
QString forEachStash(QSqlQuery& query, int column, const std::function<void(const q4pb::Stash&)>& take)
{
    // Stays null until a row fails to parse, and null is what callers test for success. Later
    // damaged rows do not replace it: if rows 2 and 4 of 5 are damaged, `take` runs for 1, 3 and 5
    // and the id of row 2 is returned.
    QString firstDamaged;
    // `take` runs while the query stands on the current row, so the callers' lambdas can read
    // further columns of that row from the same query. Column 0 has to be the id in every select
    // used here, since it is read as the damaged row's name.
    while (query.next()) {
        q4pb::Stash stash;
        if (BlobStore::ParseInto(stash, query.value(column).toByteArray()))
            take(stash);
        else if (firstDamaged.isNull())
            firstDamaged = query.value(0).toString();
    }
    return firstDamaged;
}

}  // namespace

PersistenceModule StashPersistence_SQL::Create(PersistenceManager_SQL* manager)
{
    return MakePersistenceModule<StashPersistence>(new StashPersistence_SQL(manager));
}

bool StashPersistence_SQL::open(const User& user, DatabaseUse use, QSqlDatabase& database,
                               PersistenceManagerResult& failure) const
{
    // `use` tells the manager whether the directory is wanted for reading or writing. `failure` is
    // written only on the false path, so callers give it a placeholder value and return it only
    // after a false.
    database = persistenceManager->GetFirmDirectoryDatabase(user.firmId, use).database;
    if (database.isOpenError() || !database.isOpen()) {
        failure = Failure(ErrorText(database));
        return false;
    }
    return true;
}

bool StashPersistence_SQL::mayReach(const User& user, const PersistenceManagerItemInfo& item, int accessKind)
{
    // Without an exception set the access module answers the kind's check
    // (0 sync, 1 read, 2 write; nothing for any other kind).
    AccessPersistence* access = persistenceManager->GetAccessPersistence();
    // With no access module the answer is false, so the project lists come out empty except for
    // ids the caller has already cleared.
    return access && access->IsItemAccessible(nullptr, nullptr, item, user, accessKind);
}

PersistenceManagerResult StashPersistence_SQL::StoreStash(const QUuid& id, const q4pb::Stash& stash, const User& user,
                                                          bool notify)
{
    // A message lacking required fields is turned away before any database is opened.
    if (!stash.IsInitialized())
        return BlobStore::CheckInitialized(stash);
    QSqlDatabase db;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!open(user, DatabaseUse::Write, db, failure))
        return failure;
    const size_t size = stash.ByteSizeLong();
    // The size check comes before the statement is built, so a stash that fails it leaves an
    // existing row untouched.
    const PersistenceManagerResult sized = BlobStore::CheckSize("Stash", size, notify);
    if (!sized.success)
        return sized;
    const QUuid projectId = GuidHelper::FromProto(stash.project_id());
    QSqlQuery query(db);
    // REPLACE makes a second store under the same id overwrite the first row rather than fail or
    // add another. The project id is copied out of the message into its own column, which is what
    // the project lists select by.
    query.prepare(
        QStringLiteral("REPLACE INTO Stash (id, project_id, byte_size, protobuf_bytes) VALUES (:id, "
                       ":project_id, :byte_size, :protobuf_bytes)"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    query.bindValue(QStringLiteral(":project_id"), Text(projectId));
    // The :byte_size and :protobuf_bytes placeholders are not bound above; they are left to this
    // call, which receives the message.
    if (!BlobStore::ExecWithMessage(query, stash, true))
        return Failure(ErrorText(query));
    // Reached only after the row has been written, so a failed store is never announced. The
    // announcement carries the current UTC time and the storing user, not the date_created and
    // created_by inside the stash, which describe() reads later.
    if (notify) {
        PersistenceManagerItemInfo item = BlobStore::AnnouncedItem(kStashItem, id, projectId, int(size));
        item.timestamp = QDateTime::currentDateTimeUtc();
        item.created_by = user.userId;
        persistenceManager->BroadcastItemAdded(item);
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StashPersistence_SQL::LoadStash(const QUuid& id, q4pb::Stash& stash, const User& user)
{
    QSqlDatabase db;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!open(user, DatabaseUse::Read, db, failure))
        return failure;
    QSqlQuery query(db);
    if (!ModuleSql::Run(query, QStringLiteral("SELECT id, project_id, protobuf_bytes FROM Stash WHERE id = :id"),
                        {Text(id)}))
        return Failure(ErrorText(query) + stashText(id));
    // Rows are counted by stepping through the result instead of asking the query for its size,
    // which not every Qt SQL driver can report.
    int rows = 0;
    QByteArray bytes;
    while (query.next()) {
        bytes = query.value(2).toByteArray();
        ++rows;
    }
    // Zero rows means an unknown id and gives a failure ending in "0"; `stash` has not been
    // touched at that point.
    if (rows != 1)
        return Failure(QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows));
    if (!BlobStore::ParseInto(stash, bytes))
        return BlobStore::Damaged(kTable, Text(id));
    return PersistenceManagerSuccess;
}

bool StashPersistence_SQL::ContainsStash(const QUuid& id, const User& user)
{
    // False also covers a directory that would not open and a query that failed, so it does not
    // prove the stash is absent.
    QSqlDatabase db;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!open(user, DatabaseUse::Read, db, failure))
        return false;
    QSqlQuery query(db);
    if (!ModuleSql::Run(query, QStringLiteral("SELECT id, project_id FROM Stash WHERE id = :id"), {Text(id)}))
        return false;
    int rows = 0;
    while (query.next())
        ++rows;
    return rows == 1;
}

PersistenceManagerResult StashPersistence_SQL::LoadStashItemInfo(const QUuid& id, PersistenceManagerItemInfo& item,
                                                                 const User& user)
{
    QSqlDatabase db;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!open(user, DatabaseUse::Read, db, failure))
        return failure;
    QSqlQuery query(db);
    // A failed query and an unknown id take the same exit; the appended stash id tells the reader
    // which lookup it was.
    if (!ModuleSql::Run(query, QStringLiteral("SELECT id, project_id, protobuf_bytes FROM Stash WHERE id = :id"),
                        {Text(id)}) ||
        !query.next())
        return Failure(ErrorText(query) + stashText(id));
    const QByteArray bytes = query.value(2).toByteArray();
    q4pb::Stash stash;
    if (!BlobStore::ParseInto(stash, bytes))
        return BlobStore::Damaged(kTable, Text(id));
    // `item` is assigned only after the blob has parsed, so the failures above leave the caller's
    // value as it was.
    item = describe(Id(query.value(0)), Id(query.value(1)), bytes.size(), stash);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StashPersistence_SQL::LoadStashesForProject(const QUuid& projectId,
                                                                     QList<q4pb::Stash>& stashes, int accessKind,
                                                                     const User& user)
{
    QSqlDatabase db;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!open(user, DatabaseUse::Read, db, failure))
        return failure;
    // Each stash with its row's id: the access check asks by the row's id,
    // as the listing does, never by the id the blob names.
    QList<QPair<QUuid, q4pb::Stash>> parsed;
    QString firstDamaged;
    {
        // The query lives only in this block. It is destroyed before the access checks start, so
        // no result set is still open here while the access module does its work.
        QSqlQuery query(db);
        if (!ModuleSql::Run(query,
                            QStringLiteral("SELECT id, protobuf_bytes FROM Stash WHERE project_id = :project_id"),
                            {Text(projectId)}))
            return Failure(ErrorText(query));
        firstDamaged =
            forEachStash(query, 1, [&](const q4pb::Stash& stash) { parsed.append({Id(query.value(0)), stash}); });
    }
    // The description given to the check holds the row's id, the project and a size of 0; time and
    // creator are not filled in from the stash.
    for (const auto& row : parsed)
        if (mayReach(user, BlobStore::AnnouncedItem(kStashItem, row.first, projectId, 0), accessKind))
            stashes.append(row.second);
    // Checked after the append loop, so on this failure `stashes` already holds the readable
    // stashes the user may reach.
    if (!firstDamaged.isNull())
        return BlobStore::Damaged(kTable, firstDamaged);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StashPersistence_SQL::GetStashListForProject(const QUuid& projectId,
                                                                      QList<PersistenceManagerItemInfo>& items,
                                                                      int accessKind, const User& user,
                                                                      const AccessSet* cleared)
{
    QSqlDatabase db;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!open(user, DatabaseUse::Read, db, failure))
        return failure;
    // Collected apart from `items`, so the caller's list receives only entries that pass the
    // filter below.
    QList<PersistenceManagerItemInfo> found;
    QString firstDamaged;
    {
        QSqlQuery query(db);
        if (!ModuleSql::Run(query,
                            QStringLiteral("SELECT id, byte_size, protobuf_bytes FROM Stash WHERE project_id = "
                                           ":project_id"),
                            {Text(projectId)}))
            return Failure(ErrorText(query));
        firstDamaged = forEachStash(query, 2, [&](const q4pb::Stash& stash) {
            found.append(describe(Id(query.value(0)), projectId, query.value(1).toInt(), stash));
        });
    }
    // A cleared entry matches by id with a null version, and the || then skips mayReach, so
    // `accessKind` plays no part for it. With `cleared` null every stash goes through the access
    // module.
    for (const PersistenceManagerItemInfo& item : found)
        if ((cleared && cleared->contains({item.id, QUuid()})) || mayReach(user, item, accessKind))
            items.append(item);
    if (!firstDamaged.isNull())
        return BlobStore::Damaged(kTable, firstDamaged);
    return PersistenceManagerSuccess;
}

PersistenceManagerResult StashPersistence_SQL::LoadAllStashes(QList<PersistenceManagerItemInfo>& items,
                                                              const User& user)
{
    QSqlDatabase db;
    PersistenceManagerResult failure = PersistenceManagerUnknownError;
    if (!open(user, DatabaseUse::Read, db, failure))
        return failure;
    QSqlQuery query(db);
    if (!ModuleSql::Run(query, QStringLiteral("SELECT id, project_id, byte_size, protobuf_bytes FROM Stash")))
        return Failure(ErrorText(query));
    // Items are appended while the query is still open; no access check runs here, so nothing has
    // to wait for the result set to close.
    const QString firstDamaged = forEachStash(query, 3, [&](const q4pb::Stash& stash) {
        items.append(describe(Id(query.value(0)), Id(query.value(1)), query.value(2).toInt(), stash));
    });
    if (!firstDamaged.isNull())
        return BlobStore::Damaged(kTable, firstDamaged);
    return PersistenceManagerSuccess;
}
