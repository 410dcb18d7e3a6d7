// Project items: single stored versions with their catalogue rows, the
// latest usable revision, and the repair of missing catalogue rows.

#include "ProjectPersistence_SQL.h"

#include <climits>

#include <QDir>
#include <QSqlError>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectPersistenceSupport.h"
#include "ProtoParse.h"
#include "StreamPersistence.h"
#include "User.h"

using namespace ProjectSql;

namespace {

// Stores and loads single project versions, finds the latest usable one and restores lost
// catalogue rows. Two databases take part: the project database holds the Project rows with the
// serialized message, and the firm directory holds ProjectCatalog, which describes versions
// without their content. StoreProject writes the first and then registers the version in the
// second, and SynchronizeProjectCatalogForProject later adds catalogue rows that are absent.
// GetLatestProjectRevision draws its candidates from the catalogue but relies on LoadProject to
// prove that content can be read. GetProjectVersionList ends in LoadProject as well.
constexpr int kProjectItem = q4pb::PersistenceManagerItem::PROJECT;

}  // namespace

// Writes one version in one of two ways. With updateOnly it changes the content of an existing row
// and stops there; otherwise it replaces the whole row, writes the catalogue row and, if asked,
// announces the item. A message without its required fields is refused before a database is
// opened.
PersistenceManagerResult ProjectPersistence_SQL::StoreProject(const QUuid& projectId, const QUuid& version,
                                                              const q4pb::Project& project, const User& user,
                                                              bool notify, bool updateOnly)
{
    if (!project.IsInitialized())
        return Failure(QString::fromStdString(project.InitializationErrorString()));
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    const size_t size = project.ByteSizeLong();
    // Only a project that is to be announced has to keep to this limit. It is tested ahead of the
    // updateOnly branch, so it holds there too when notify is set, although that branch sends no
    // notice.
    if (notify && size > size_t(kNotifiedItemSizeLimit))
        return Failure(QStringLiteral("Project item too large"));
    // Guards the cast to int below, and runs before Serialized so that no buffer is built for a
    // project that cannot be stored.
    if (size > size_t(INT_MAX))
        return Failure(QStringLiteral("Project item too large"));
    const int n = static_cast<int>(size);
    const QByteArray bytes = Serialized(project);

    // Only the content and its size change. The name and created_by columns and the catalogue row
    // keep their values, even if the new message carries a different name, and an UPDATE never
    // creates a version.
    if (updateOnly) {
        if (!Run(query,
                 QStringLiteral("UPDATE Project SET protobuf_bytes = :protobuf_bytes, byte_size = :byte_size "
                                "WHERE id = :id AND version = :version"),
                 {bytes, n, Text(projectId), Text(version)}))
            return Failure(ErrorText(query));
        return PersistenceManagerSuccess;
    }

    // The message's own author and creation time win; the calling user and the current UTC time
    // only fill gaps. The same values go into the catalogue row and the notice, so the two agree.
    const QUuid author = project.has_created_by() ? GuidHelper::FromProto(project.created_by()) : user.userId;
    const QDateTime time = project.has_date_created() ? DateTimeHelper::Convert(project.date_created())
                                                      : QDateTime::currentDateTimeUtc();
    const QString name = QString::fromStdString(project.name());
    const QUuid group = GuidHelper::FromProto(project.project_group_id());
    if (!Run(query,
             QStringLiteral("REPLACE INTO Project (id, version, name, protobuf_bytes, created_by, byte_size) "
                            "VALUES (:id, :version, :name, :protobuf_bytes, :created_by, :byte_size)"),
             {Text(projectId), Text(version), name, bytes, Text(author), n}))
        return Failure(ErrorText(query));
    // A version without its catalogue row is invisible to every listing: the
    // store is not a success then (the Project row stays; the repair or a
    // second store writes the row).
    if (!persistenceManager->registerProjectDatabaseWithFirmDirectory(
            projectId, version, name, user.firmId, PersistenceManager_SQL::GetProjectDatabaseName(projectId), time,
            author, group))
        return Failure(QStringLiteral("StoreProject(): the catalogue row was not written") + RowText(projectId, version));
    // Reached only after both the Project row and the catalogue row are written, so a receiver
    // that looks the version up in the catalogue can find it.
    if (notify) {
        PersistenceManagerItemInfo item;
        item.type = kProjectItem;
        item.id = projectId;
        item.version = version;
        item.project_id = projectId;
        item.sequence_num = -1;
        item.byte_size = n;
        item.timestamp = time;
        item.created_by = author;
        item.project_group_id = group;
        persistenceManager->BroadcastItemAdded(item);
    }
    return PersistenceManagerSuccess;
}

// Reads one version into project and fails unless exactly one row matches and its bytes parse.
// Other methods here use it as the test of whether a version is usable.
PersistenceManagerResult ProjectPersistence_SQL::LoadProject(const QUuid& projectId, const QUuid& version,
                                                             q4pb::Project& project, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return Failure(error);
    if (!Run(query, QStringLiteral("SELECT id, protobuf_bytes FROM Project WHERE id = :id AND version = :version"),
             {Text(projectId), Text(version)}))
        return Failure(ErrorText(query) + RowText(projectId, version));
    // The rows are counted while reading, so that none and several are both refused, with the
    // number in the message.
    int rows = 0;
    QByteArray bytes;
    while (query.next()) {
        ++rows;
        bytes = query.value(1).toByteArray();
    }
    if (rows != 1)
        return Failure(QStringLiteral("Query returned unexpected number of rows: ") + QString::number(rows));
    if (!ProtoParse::FromArray(project, bytes.constData(), size_t(bytes.size())))
        return Failure(QStringLiteral("LoadProject(): the stored project does not parse") + RowText(projectId, version));
    // A project stored without a structure node gets one that points to itself, by its own id and
    // version, so callers can count on the node being there. This changes only the loaded message;
    // the stored bytes stay as they are.
    if (!project.has_project_structure_node()) {
        q4pb::ProjectStructureNode* node = project.mutable_project_structure_node();
        GuidHelper::ToProto(projectId, node->mutable_project_id());
        GuidHelper::ToProto(version, node->mutable_project_version());
    }
    return PersistenceManagerSuccess;
}

// Fills item from the catalogue alone, without opening the project database. If the version has no
// catalogue row, the call still succeeds and item stays as the caller passed it, so the caller has
// to tell that case by the item's content.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectItem(const QUuid& projectId, const QUuid& version,
                                                                PersistenceManagerItemInfo& item, const User& user)
{
    TransactionalDatabase db = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    if (!Run(query,
             QStringLiteral("SELECT id,version,name,database_name,timestamp, created_by, project_group_id FROM "
                            "ProjectCatalog WHERE id = :id AND version = :version"),
             {Text(projectId), Text(version)}))
        return Failure(QStringLiteral("GetProjectItem(): ") + ErrorText(query));
    while (query.next())
        FillCatalogItem(query, item);
    return PersistenceManagerSuccess;
}

// The newest catalogue version (no later than the cut-off) that is the
// project's stream head, or that still waits to be published and has the
// head in its history.
PersistenceManagerResult ProjectPersistence_SQL::GetLatestProjectRevision(const QUuid& projectId, const User& user,
                                                                          QUuid& version, QDateTime cutOff)
{
    TransactionalDatabase db = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    // A failed open is only printed here; it is the statement below that turns it into a returned
    // failure.
    if (db.database.isOpenError())
        Print(QStringLiteral("ERROR: GetLatestProjectRevision() ") + ErrorText(db.database));
    QSqlQuery query(db.database);
    if (!Run(query, QStringLiteral("SELECT version, timestamp FROM ProjectCatalog WHERE id = :id order by timestamp"),
             {Text(projectId)})) {
        const QString text = ErrorText(query) + QStringLiteral("  projectId: ") + Text(projectId);
        Print(QStringLiteral("ERROR: GetLatestProjectRevision() ") + text);
        return Failure(text);
    }
    // Oldest first, as the statement orders them; both the cut-off and the backward scan below
    // depend on that order.
    QList<QUuid> candidates;
    while (query.next()) {
        // Later rows are newer still, so the loop can stop. A version stamped exactly at the
        // cut-off is kept, and an invalid cutOff, as from a default QDateTime, sets no limit.
        if (cutOff.isValid() && cutOff < Timestamp(query.value(1)))
            break;
        candidates << Id(query.value(0));
        // Keeps the newest candidate in version, and it stays there if the search later fails.
        // Callers must therefore go by the result and not by whether version was set.
        version = candidates.last();
    }
    query.finish();

    // Stays null when there is no stream module or it supplies no head; the scan below then
    // settles for the newest version that waits to be published.
    QUuid head;
    if (StreamPersistence* streams = persistenceManager->GetStreamPersistence())
        streams->GetStreamHead(projectId, user.firmId, head);
    bool fallback = false;
    if (!head.isNull()) {
        q4pb::Project loaded;
        // Steps back from a head that cannot be loaded to the candidate before it, dropping the
        // head and everything newer. With candidates A, B, C, D and a broken head C, the list
        // becomes A, B and B is tried next. The search gives up when the broken head is the oldest
        // candidate or is not among them, as there is nothing earlier to try.
        while (!LoadProject(projectId, head, loaded, user).success) {
            fallback = true;
            const int at = candidates.indexOf(head);
            if (at <= 0)
                return PersistenceManagerUnknownError;
            candidates.erase(candidates.begin() + at, candidates.end());
            head = candidates.last();
        }
    }

    // After a step back the result is an error although version holds a version that did load, so
    // the caller can tell a substitute from the real head.
    auto answer = [&](const QUuid& chosen) {
        version = chosen;
        return fallback ? PersistenceManagerUnknownError : PersistenceManagerSuccess;
    };
    // Newest first, so the first match is the answer. After a step back the head is the last
    // candidate and is chosen at once.
    for (int i = candidates.size() - 1; i >= 0; --i) {
        const QUuid& candidate = candidates[i];
        if (candidate == head)
            return answer(candidate);
        if (!GetPublishPending(projectId, candidate, user.firmId))
            continue;
        // Without a head there is no history to compare with, so the pending version is taken
        // without being loaded.
        if (head.isNull())
            return answer(candidate);
        // Loaded only to prove that it can be read; the message itself is not used. A pending
        // version that fails ends the search with that failure instead of giving way to an older
        // one.
        q4pb::Project loaded;
        PersistenceManagerResult result = LoadProject(projectId, candidate, loaded, user);
        if (!result.success)
            return result;
        QList<QUuid> history;
        result = GetProjectVersionHistory(projectId, candidate, history, user);
        if (!result.success)
            return result;
        // A pending version counts only if it builds on the head. With head B and newer pending
        // versions C and D, where only C has B in its history, D is passed over and C is chosen;
        // if neither has it, the scan goes on down to B itself.
        if (history.contains(head))
            return answer(candidate);
    }
    // Reached when no candidate qualifies, for example when the head is newer than the cut-off and
    // so is not in the list.
    return Failure(QStringLiteral("Fell through"));
}

// Loads the newest listed version of the project into project; what comes back is that one
// message, not a list. An empty listing and a listing without this project fail with different
// texts.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectVersionList(const QUuid& projectId,
                                                                       q4pb::Project& project, const User& user)
{
    QList<PersistenceManagerItemInfo> items;
    ProjectVersionList ready, notReady;
    PersistenceManagerResult result =
        GetProjectListFromProjectDB(items, PersistenceManager_SQL::GetProjectDatabaseName(projectId), user, 1, ready,
                                    notReady, false, nullptr, nullptr);
    if (!result.success)
        return result;
    if (items.isEmpty())
        return Failure(QStringLiteral("No project items found"));
    const PersistenceManagerItemInfo* chosen = nullptr;
    // The comparison is strict, so of several items with the same timestamp the first one listed
    // is kept. chosen points into items, which must not be changed before the load below.
    for (const PersistenceManagerItemInfo& item : items)
        if (item.project_id == projectId && (!chosen || item.timestamp > chosen->timestamp))
            chosen = &item;
    if (!chosen)
        return Failure(QStringLiteral("No project versions found for projectId: ") + Text(projectId));
    return LoadProject(projectId, chosen->version, project, user);
}

// Writes the catalogue row of every stored version that has none.
PersistenceManagerResult ProjectPersistence_SQL::SynchronizeProjectCatalogForProject(const QUuid& projectId)
{
    // The firm comes from the project's registration; without one there is
    // nothing to repair, and opening databases for it would create them.
    TransactionalDatabase master = persistenceManager->GetMasterDatabase();
    QSqlQuery registration(master.database);
    if (!Run(registration, QStringLiteral("SELECT firm_id FROM ProjectDatabases WHERE project_id = :project_id"),
             {Text(projectId)}))
        return Failure(QStringLiteral("SynchronizeProjectCatalogForProject(): ") + ErrorText(registration));
    if (!registration.next())
        return Failure(QStringLiteral("SynchronizeProjectCatalogForProject(): no project database is registered for "
                                      "projectId: ")
                       + Text(projectId));
    const QUuid firmId = Id(registration.value(0));
    registration.finish();

    TransactionalDatabase db;
    QString error;
    if (!projectDatabase(projectId, firmId, DatabaseUse::Write, db, error))
        return Failure(error);
    // Opened through the manager first, so that the file attached below is a
    // real firm directory and never an empty file the attachment makes.
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Write);
    if (!firm.database.isOpen())
        return Failure(ErrorText(firm.database));

    // Kept as the text read from the table rather than as a QUuid, so that binding it again below
    // matches the stored spelling exactly.
    QStringList missing;
    {
        QSqlQuery attach(db.database);
        const QString path =
            persistenceManager->GetDatabasePath(PersistenceManager_SQL::GetFirmDirectoryDatabaseName(firmId));
        // Attaching the firm directory to the project connection lets one statement compare tables
        // that live in two database files.
        if (!Run(attach, QStringLiteral("ATTACH DATABASE :path AS FirmDirectory"), {path})) {
            Print(QStringLiteral("ERROR attaching database in ProjectPersistence_SQL::"
                                 "SynchronizeProjectCatalogForProject().")
                  + ErrorText(attach));
            return Failure(ErrorText(attach));
        }
        QSqlQuery select(db.database);
        // If Project holds A, B and C and the catalogue has A and C for this project, this yields
        // B. LIKE ignores the case of ASCII letters, so an id spelled in the other case still
        // counts as present.
        const bool selected = Run(select,
                                  QStringLiteral("SELECT version FROM Project WHERE version NOT IN (SELECT version FROM "
                                                 "FirmDirectory.ProjectCatalog WHERE id LIKE :id)"),
                                  {Text(projectId)});
        // Taken now because it is reported only after the detach below, which runs whether or not
        // the select worked.
        const QString selectError = ErrorText(select);
        while (selected && select.next())
            missing << select.value(0).toString();
        // SQLite does not detach a database that a statement is still reading, so the select has
        // to be closed first.
        select.finish();
        // Done before any error is returned, so that a failed select does not leave FirmDirectory
        // attached to the connection, where the next ATTACH under that name would fail.
        QSqlQuery detach(db.database);
        const bool detached = detach.exec(QStringLiteral("DETACH DATABASE 'FirmDirectory'"));
        if (!selected) {
            Print(QStringLiteral("ERROR executing select in ProjectPersistence_SQL::"
                                 "SynchronizeProjectCatalogForProject(). ")
                  + selectError);
            return Failure(selectError);
        }
        if (!detached) {
            Print(QStringLiteral("ERROR detaching database in ProjectPersistence_SQL::"
                                 "SynchronizeProjectCatalogForProject().")
                  + ErrorText(detach));
            return Failure(ErrorText(detach));
        }
    }
    if (missing.isEmpty())
        return PersistenceManagerSuccess;

    // Begun only when there is something to write and after the detach, so the read through the
    // attachment is over before the write transaction starts.
    if (!firm.begin())
        return Failure(QStringLiteral("SynchronizeProjectCatalogForProject(): unable to open a transaction on the "
                                      "firm directory"));
    // Prepared once and run again for each version; the id is bound a single time and only the
    // version changes.
    QSqlQuery row(db.database);
    row.prepare(QStringLiteral("SELECT name, protobuf_bytes, created_by FROM Project WHERE id = :id AND "
                               "version = :version"));
    row.bindValue(QStringLiteral(":id"), Text(projectId));
    for (const QString& versionText : missing) {
        const QUuid version(versionText);
        row.bindValue(QStringLiteral(":version"), versionText);
        // The select above does not filter Project by id, so a version stored under another id
        // finds no row here and is passed over.
        if (!row.exec() || !row.next())
            continue;
        const QByteArray bytes = row.value(1).toByteArray();
        q4pb::Project project;
        // One unreadable project does not stop the repair of the others; it is printed and gets no
        // catalogue row.
        if (!ProtoParse::FromArray(project, bytes.constData(), size_t(bytes.size()))) {
            Print(QStringLiteral("ERROR: SynchronizeProjectCatalogForProject() skips a stored project that does "
                                 "not parse")
                  + RowText(projectId, version));
            continue;
        }
        // The name and author come from the row's columns, but the creation time and the group
        // exist only inside the message, which is why it has to be parsed first.
        persistenceManager->registerProjectDatabaseWithFirmDirectory(
            projectId, version, row.value(0).toString(), firmId, PersistenceManager_SQL::GetProjectDatabaseName(projectId),
            DateTimeHelper::Convert(project.date_created()), Id(row.value(2)),
            GuidHelper::FromProto(project.project_group_id()));
    }
    row.finish();
    if (!firm.commit())
        return Failure(QStringLiteral("SynchronizeProjectCatalogForProject(): unable to commit the firm directory: ")
                       + ErrorText(firm.database));
    return PersistenceManagerSuccess;
}
