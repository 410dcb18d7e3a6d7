// Model-stream queries for a signed-in user: the catalogue of the user's firm
// filtered by the access module, the latest readable versions, the diff
// lists of a project's model streams and the readiness of linked model
// streams.

#include "SceneGraphPersistence_SQL.h"

#include "AccessPersistence.h"
#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "KIVlog.h"
#include "ProjectSGLinkSet.pb.h"
#include "SceneGraphPersistenceSupport.h"
#include "User.h"

using namespace SceneGraphSql;

namespace {

// Written to the type field of each listed item: GetSceneGraphList stamps catalogue entries with
// 2, the diff-list query stamps its rows with 3.
constexpr int kSceneGraphInfoItem = 2;
constexpr int kSceneGraphDiffListItem = 3;

// Where the search for the latest catalogue time starts: a row must be
// strictly later to count.
QDateTime searchStart() { return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC); }

QDateTime catalogueTime(const QVariant& value) { return DateTimeHelper::FromISO8601String(value.toString()); }

// The comparison is strict, so equal times give false and callers have to handle ties themselves.
// An invalid time never counts as later.
bool laterThan(const QDateTime& time, const QDateTime& best) { return time.isValid() && time > best; }

// The access test of an access kind: 0 sync, 1 read, 2 write; any other kind
// lets nothing through, as does a process without an access module.
bool hasAccess(AccessPersistence* access, int accessKind, const User& user, const PersistenceManagerItemInfo& item)
{
    if (!access)
        return false;
    switch (accessKind) {
    case 0: return access->HasAccess_Sync(user, item);
    case 1: return access->HasAccess_Read(user, item);
    case 2: return access->HasAccess_Write(user, item);
    default: return false;
    }
}

// Over the rows of an executed catalogue query of model stream `id`: the
// versions of the latest rows the user may read (several when versions were
// exported within one second: times have whole seconds), in row order;
// empty when no row is both strictly later than the start of the search and
// readable. A row's project is its column `projectColumn`, or `projectId`
// when that is -1.
QList<ModelStreamVersion> latestReadable(QSqlQuery& rows, int timeColumn, int versionColumn, int projectColumn,
                                         const QUuid& projectId, AccessPersistence* access, const User& user,
                                         const QUuid& id)
{
    // The start time belongs to no row. While tied is empty, bestTime is only a lower bound; once
    // tied has entries, bestTime is the time they all share.
    QDateTime bestTime = searchStart();
    QList<ModelStreamVersion> tied;
    while (rows.next()) {
        const QDateTime time = catalogueTime(rows.value(timeColumn));
        const bool later = laterThan(time, bestTime);
        // An equal time counts only when a readable row already holds it. Without the isEmpty()
        // test, a row stamped exactly 1970-01-01T00:00:00Z would tie with the start value and be
        // accepted.
        if (!later && (tied.isEmpty() || time != bestTime))
            continue;
        const QUuid rowVersion = Id(rows.value(versionColumn));
        const QUuid project = projectColumn < 0 ? projectId : Id(rows.value(projectColumn));
        // Access is tested before bestTime moves, so an unreadable newer row cannot hide an older
        // readable one. With a readable version at 10:00 and an unreadable one at 11:00, the 10:00
        // version stays the answer. Rows that are already too old are skipped above without an
        // access call.
        if (!access || !access->HasAccess_Read(user, id, rowVersion, project))
            continue;
        if (later) {
            tied.clear();
            bestTime = time;
        }
        tied.append({id, rowVersion});
    }
    // Ends the result set, so that GetLatestVersionsOfSceneGraphs can bind the next id to the same
    // prepared query and run it again.
    rows.finish();
    return tied;
}

bool holds(const ModelStreamVersionSet* set, const ModelStreamVersion& pair)
{
    return set && set->contains(pair);
}

}  // namespace

// Returns null when no access factory is registered or the manager hands out no module, so callers
// must cope with null. The exchange is reached only in that case; it sets the flag and returns its
// old value, which limits the message to the first time.
AccessPersistence* SceneGraphPersistence_SQL::accessModule()
{
    AccessPersistence* access = nullptr;
    if (PersistenceModuleRegistry::ModuleFactory(PersistenceModuleKind::Access))
        access = persistenceManager->GetAccessPersistence();
    if (!access && !missingAccessReported.exchange(true))
        KIVlog::log(KIVlog::General, KIVlog::Error,
                    QStringLiteral("SceneGraphPersistence_SQL: this process has no access-control module; model-stream "
                                   "items that need an access answer are treated as not accessible and not listed"));
    return access;
}

// Works in three passes: read the catalogue rows, collect the proxy versions unless they are
// wanted, then decide item by item. The tests run in a fixed order: proxy, inclusion, selection,
// access kind. Results are appended to out, and both failure returns come before the first append,
// so a failed call leaves out as it was.
PersistenceManagerResult SceneGraphPersistence_SQL::GetSceneGraphList(QList<PersistenceManagerItemInfo>& out,
                                                                      const User& user, int accessKind,
                                                                      const ModelStreamVersionSet* selection,
                                                                      const ModelStreamVersionSet* inclusion, bool,
                                                                      bool includeProxies, const QUuid& projectId)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    const QString columns = QStringLiteral(
        "SELECT id,version,name,database_name,project_id,timestamp,created_by,created_by_name FROM SceneGraphCatalog");
    bool ran = false;
    // A null project id means the whole catalogue of the firm, not the entries that lack a
    // project.
    if (projectId.isNull()) {
        ran = exec(query, columns);
    } else {
        query.prepare(columns + QStringLiteral(" WHERE project_id = :project_id"));
        query.bindValue(QStringLiteral(":project_id"), Text(projectId));
        ran = exec(query);
    }
    if (!ran)
        return Failure(QStringLiteral("GetSceneGraphList(): ") + ErrorText(query));
    QList<PersistenceManagerItemInfo> catalogue;
    while (query.next()) {
        PersistenceManagerItemInfo item;
        item.type = kSceneGraphInfoItem;
        item.id = Id(query.value(0));
        item.version = Id(query.value(1));
        item.name = query.value(2).toString();
        item.database_name = query.value(3).toString();
        item.project_id = Id(query.value(4));
        item.timestamp = catalogueTime(query.value(5));
        item.created_by = Id(query.value(6));
        item.created_by_name_string = query.value(7).toString();
        // The catalogue query selects neither a sequence number nor a size, so these are fixed
        // values. Diff-list items carry the stored ones instead.
        item.sequence_num = -1;
        item.byte_size = 0;
        catalogue.append(item);
    }
    query.finish();

    // The proxy flag is read from each model stream's own database, since the catalogue query does
    // not supply it. One database that cannot be queried fails the whole listing. The set is keyed
    // by id and version, so one version of a stream can be dropped while its others stay.
    QSet<ModelStreamVersion> proxies;
    if (!includeProxies) {
        for (const PersistenceManagerItemInfo& item : catalogue) {
            TransactionalDatabase db = sceneGraphDatabase(item.id, user.firmId, DatabaseUse::Read);
            QSqlQuery headers(db.database);
            if (!exec(headers, QStringLiteral("SELECT id,version,is_proxy FROM SceneGraphInfo")))
                return Failure(QStringLiteral("GetSceneGraphList(): ") + ErrorText(headers));
            while (headers.next())
                if (headers.value(2).toBool())
                    proxies.insert({Id(headers.value(0)), Id(headers.value(1))});
        }
    }

    // The module is fetched when the first item needs it. A listing settled entirely by the
    // inclusion and selection sets therefore never triggers the missing-module message.
    AccessPersistence* access = nullptr;
    bool accessAsked = false;
    for (const PersistenceManagerItemInfo& item : catalogue) {
        if (proxies.contains({item.id, item.version}))
            continue;
        ModelStreamVersion key(item.id, item.version);
        // An inclusion entry matches one exact version, or every version of a stream when its
        // version is null. A match lists the item at once, without the selection or access test; a
        // miss does not reject it but passes it on to those tests.
        if (inclusion && !inclusion->isEmpty()) {
            if (inclusion->contains(key) || inclusion->contains({item.id, QUuid()})) {
                out.append(item);
                continue;
            }
            // From here the selection is asked about the project instead of the stream. For
            // project P, an item (A, v2) that the inclusion set lacks is then listed if the
            // selection contains (P, null), while an entry (A, v2) in the selection no longer
            // matches.
            if (!projectId.isNull())
                key = {projectId, QUuid()};
        }
        // A non-empty selection has the final word and the access kind is not consulted. An empty
        // set behaves like a null pointer and lets the item go on to the access test.
        if (selection && !selection->isEmpty()) {
            if (holds(selection, key))
                out.append(item);
            continue;
        }
        // Rejected before the module is fetched, so a caller passing a kind such as -1 gets only
        // what the two sets let through and causes no log entry.
        if (accessKind < 0 || accessKind > 2)
            continue;
        if (!accessAsked) {
            access = accessModule();
            accessAsked = true;
        }
        if (hasAccess(access, accessKind, user, item))
            out.append(item);
    }
    return PersistenceManagerSuccess;
}

// Lists the project without proxies and without either set, so the access kind alone decides what
// appears. With latestOnly, that filtered list is reduced to one version per stream, meaning the
// latest version the user can reach rather than the latest that exists. Items are appended to what
// the caller already has.
PersistenceManagerResult SceneGraphPersistence_SQL::GetSceneGraphItemsForProject(
    const QUuid& projectId, QList<PersistenceManagerItemInfo>& items, const User& user, int accessKind,
    bool latestOnly)
{
    QList<PersistenceManagerItemInfo> listed;
    const PersistenceManagerResult result =
        GetSceneGraphList(listed, user, accessKind, nullptr, nullptr, false, false, projectId);
    if (!result.success)
        return result;
    if (!latestOnly) {
        items += listed;
        return PersistenceManagerSuccess;
    }
    // Per model stream the item with the latest time. Times have whole
    // seconds, so versions exported within one second tie: among those the
    // newest is the one the others lead to through their previous versions.
    QList<QUuid> order;
    // Items in one list share the same timestamp, so first() can stand for the whole list in the
    // comparisons. QHash has no defined order, which is why order separately records the streams
    // as they first appear.
    QHash<QUuid, QList<PersistenceManagerItemInfo>> latest;
    for (const PersistenceManagerItemInfo& item : listed) {
        const auto kept = latest.find(item.id);
        if (kept == latest.end()) {
            order.append(item.id);
            latest.insert(item.id, {item});
        } else if (laterThan(item.timestamp, kept->first().timestamp)) {
            *kept = {item};
        } else if (item.timestamp == kept->first().timestamp) {
            // Traced for one stream: v1 at 09:00 starts the list, v2 at 10:00 replaces it, v3 at
            // 10:00 joins v2, and a v4 at 09:30 would be ignored. The tie between v2 and v3 is
            // settled in the loop below.
            kept->append(item);
        }
    }
    for (const QUuid& id : order) {
        const QList<PersistenceManagerItemInfo>& tied = latest[id];
        if (tied.size() == 1) {
            items.append(tied.first());
            continue;
        }
        QList<ModelStreamVersion> versions;
        for (const PersistenceManagerItemInfo& item : tied)
            versions.append({item.id, item.version});
        const QUuid newest = newestOfTiedVersions(versions, user.firmId).second;
        for (const PersistenceManagerItemInfo& item : tied)
            if (item.version == newest) {
                items.append(item);
                // Stops at the first match, so a stream contributes no more than one item even if
                // the catalogue repeats a version.
                break;
            }
    }
    return PersistenceManagerSuccess;
}

// Turns the result of latestReadable into one version. The tie-break is called only for two or
// more candidates; with none, the caller's fallback comes back unchanged.
QUuid SceneGraphPersistence_SQL::newestOf(const QList<ModelStreamVersion>& tied, const QUuid& firmId,
                                          const QUuid& otherwise)
{
    if (tied.isEmpty())
        return otherwise;
    return tied.size() == 1 ? tied.first().second : newestOfTiedVersions(tied, firmId).second;
}

// The keys of versions are the streams to look up and the values are overwritten with the answers.
// A stream with no readable version, or whose query fails, gets a null version. One failure does
// not stop the others: the loop goes on and the returned result is that of the last failure.
PersistenceManagerResult SceneGraphPersistence_SQL::GetLatestVersionsOfSceneGraphs(QHash<QUuid, QUuid>& versions,
                                                                                   const User& user)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    query.prepare(QStringLiteral("SELECT version,project_id,timestamp FROM SceneGraphCatalog WHERE id = :id"));
    PersistenceManagerResult result = PersistenceManagerSuccess;
    AccessPersistence* access = accessModule();
    // keys() returns a separate list, so assigning to versions inside the loop does not disturb
    // the iteration.
    for (const QUuid& id : versions.keys()) {
        query.bindValue(QStringLiteral(":id"), Text(id));
        QUuid best;
        if (!exec(query)) {
            const QString error = ErrorText(query);
            result = Failure(error);
            KIVlog::log(KIVlog::General, KIVlog::Error,
                        QStringLiteral("GetLatestVersionsOfSceneGraphs failed for ") + Text(id)
                            + QStringLiteral(", reason: ") + error);
        } else {
            // The column numbers follow the SELECT above: time 2, version 0, project 1. Because
            // each row supplies its own project, the null project id passed here is not used.
            best = newestOf(latestReadable(query, 2, 0, 1, QUuid(), access, user, id), user.firmId, best);
        }
        versions[id] = best;
    }
    return result;
}

// Succeeds even when no version is readable, and then leaves version as the caller passed it. A
// caller that needs to notice this must pass a null version and test it afterwards, as
// SGLinkSetIsReadyToLoad does.
PersistenceManagerResult SceneGraphPersistence_SQL::GetSceneGraphVersionTimestamps(QUuid& version, const QUuid& id,
                                                                                   const QUuid& projectId,
                                                                                   const User& user)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    QSqlQuery query(firm.database);
    query.prepare(QStringLiteral("SELECT timestamp,version FROM SceneGraphCatalog WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), Text(id));
    if (!exec(query))
        return Failure(QStringLiteral("GetSceneGraphVersionTimestamps(): ") + ErrorText(query));
    // The -1 makes the access test use the caller's projectId for every row, since this query does
    // not select the project column.
    version = newestOf(latestReadable(query, 0, 1, -1, projectId, accessModule(), user, id), user.firmId, version);
    return PersistenceManagerSuccess;
}

// Finds the project's streams through the catalogue with sync access (kind 0), proxies included,
// then reads the diff-list tables in each stream's database. Items are appended as they are read,
// so after a failure or a cancellation the caller still holds those gathered so far.
PersistenceManagerResult SceneGraphPersistence_SQL::GetAllSceneGraphDiffListItemsFromProject(
    QList<PersistenceManagerItemInfo>& items, const QUuid& projectId, const User& user,
    ItemCollectorCancelCheck* cancel)
{
    QList<PersistenceManagerItemInfo> streams;
    const PersistenceManagerResult listed =
        GetSceneGraphList(streams, user, 0, nullptr, nullptr, true, true, projectId);
    if (!listed.success)
        return listed;
    // The listing names a model stream once per readable version, but its
    // database holds every version's lists: read each database once, so that
    // every stored list is described exactly once.
    QSet<QUuid> scanned;
    for (const PersistenceManagerItemInfo& stream : streams) {
        if (scanned.contains(stream.id))
            continue;
        scanned.insert(stream.id);
        TransactionalDatabase db = sceneGraphDatabase(stream.id, user.firmId, DatabaseUse::Read);
        // Each subtype has its own table. A table name cannot be a bound parameter, so it is
        // joined into the SQL text; it comes from SubTypeTable for these three constants, not from
        // stored data.
        for (int subType : {NODE, MESH_DATA, OBJECT_PROPERTY}) {
            const QString table = SubTypeTable(subType);
            QSqlQuery query(db.database);
            if (!exec(query, QStringLiteral("SELECT id, version, apply_to_version, sequence_num, byte_size FROM ")
                                 + table))
                return Failure(QStringLiteral("GetAllSceneGraphDiffListItemsFromProject() ") + table
                               + QStringLiteral(": ") + ErrorText(query));
            while (query.next()) {
                PersistenceManagerItemInfo item;
                item.type = kSceneGraphDiffListItem;
                item.id = Id(query.value(0));
                item.version = Id(query.value(1));
                item.apply_to_version = Id(query.value(2));
                item.sequence_num = query.value(3).toInt();
                item.project_id = projectId;
                item.database_name = PersistenceManager_SQL::GetSceneGraphDatabaseName(item.id);
                item.table_name = table;
                item.byte_size = query.value(4).toInt();
                items.append(item);
                // Asked after every row, so that a long table can be interrupted midway. Stopping
                // returns an error result, which keeps a partial list from passing as a complete
                // one.
                if (cancel && cancel->ShouldStop())
                    return PersistenceManagerUnknownError;
            }
        }
    }
    return PersistenceManagerSuccess;
}

// Walks the links of the set, then its nested groups recursively, and stops at the first one that
// is not ready. The verified and latest containers are shared by the whole walk, so what one group
// has resolved is available to the next. A set with no links and no groups is ready.
bool SceneGraphPersistence_SQL::SGLinkSetIsReadyToLoad(const q4pb::ProjectSGLinkSet& set, const QUuid& projectId,
                                                       const User& user, QList<ModelStreamVersion>& verified,
                                                       QHash<QUuid, QUuid>& latest, int passedOnFirst,
                                                       int passedOnSecond)
{
    for (const q4pb::ProjectSGLink& link : set.link()) {
        const QUuid id = GuidHelper::FromProto(link.scene_graph_id());
        // A disabled link or one without a stream id is skipped and does not keep the set from
        // being ready.
        if (!link.enabled() || id.isNull())
            continue;
        QUuid version;
        if (link.use_latest()) {
            // Once resolved, a stream keeps the same latest version for the whole walk. Two groups
            // linking it therefore agree, even if a newer version is catalogued in between.
            const auto known = latest.constFind(id);
            if (known != latest.constEnd()) {
                version = known.value();
            } else {
                // The returned result need not be examined: version starts null and stays null
                // both when the query fails and when nothing is readable, so the test below covers
                // both cases. Only versions that were found go into latest.
                GetSceneGraphVersionTimestamps(version, id, projectId, user);
                if (version.isNull()) {
                    Print(QStringLiteral("\tSGLinkSet not ready - SGId: ") + Text(id)
                          + QStringLiteral(" trying to use latest version of SceneGraph"));
                    return false;
                }
                latest.insert(id, version);
            }
        } else {
            version = GuidHelper::FromProto(link.scene_graph_version());
        }
        if (!SceneGraphRevisionIsReadyToLoad(id, version, user.firmId, verified)) {
            Print(QStringLiteral("\tSGLinkSet not ready - SGId: ") + Text(id) + QStringLiteral(" SGVersion: ")
                  + Text(version));
            return false;
        }
    }
    // Groups are visited only after every direct link has passed, with the same containers handed
    // down.
    for (const q4pb::ProjectSGLinkSet& group : set.link_group())
        if (!SGLinkSetIsReadyToLoad(group, projectId, user, verified, latest, passedOnFirst, passedOnSecond))
            return false;
    return true;
}
