// Catalogue queries: the projects of a firm, the size, date, name and group
// of one version, and the listings of catalogue items a user may see,
// filtered by access and, unless waived, by readiness to load.

#include "ProjectPersistence_SQL.h"

#include <QHash>

#include "GuidHelper.h"
#include "JobProgressReporter.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectPersistenceSupport.h"
#include "StreamPersistence.h"
#include "User.h"

using namespace ProjectSql;

namespace {

// Callers append their own condition to this text, so each addition starts with a space before
// WHERE. The joined queries in GetProjectMergeTargetList() and GetProjectHeadItemList() repeat the
// same seven columns in the same order because their rows also go through FillCatalogItem(); keep
// the three lists alike.
const QString kCatalogColumns =
    QStringLiteral("SELECT id,version,name,database_name,timestamp, created_by, project_group_id FROM ProjectCatalog");

// Reads every remaining row into plain values before the caller acts on any of them. finish() then
// releases the result set, so the loops over the returned list can run access checks, readiness
// tests and loads without this query still being open.
QList<PersistenceManagerItemInfo> catalogItems(QSqlQuery& query)
{
    QList<PersistenceManagerItemInfo> items;
    while (query.next()) {
        items.append(PersistenceManagerItemInfo());
        FillCatalogItem(query, items.last());
    }
    query.finish();
    return items;
}

}  // namespace

// Reads the whole registration table and picks the firm's rows here, comparing parsed identifiers
// rather than stored text. Rows whose project identifier parses to null are left out. Matches are
// appended, so whatever the caller already had in the list stays.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectIdsInFirm(QList<QUuid>& projectIds, const QUuid& firmId)
{
    QSqlQuery query(persistenceManager->GetMasterDatabase().database);
    if (!Run(query, QStringLiteral("SELECT project_id, firm_id FROM ProjectDatabases"), {}))
        return Failure(QStringLiteral("GetProjectIdsInFirm(): ") + ErrorText(query));
    while (query.next()) {
        const QUuid project = Id(query.value(0));
        if (Id(query.value(1)) == firmId && !project.isNull())
            projectIds << project;
    }
    return PersistenceManagerSuccess;
}

// Each pair holds the firm first and the project second. Unlike GetProjectIdsInFirm(), this does
// not drop null identifiers, so a caller that needs valid ones has to test them.
PersistenceManagerResult ProjectPersistence_SQL::GetFirmAndProjectIds(QList<QPair<QUuid, QUuid>>& firmAndProjectIds)
{
    QSqlQuery query(persistenceManager->GetMasterDatabase().database);
    if (!Run(query, QStringLiteral("SELECT firm_id, project_id FROM ProjectDatabases"), {}))
        return Failure(QStringLiteral("GetFirmAndProjectIds(): ") + ErrorText(query));
    while (query.next())
        firmAndProjectIds.append({Id(query.value(0)), Id(query.value(1))});
    return PersistenceManagerSuccess;
}

// The size comes from the Project row in the project's own database, not from the firm's
// catalogue. Failures are printed and reported as -1, since the return value is the only channel
// to the caller.
int ProjectPersistence_SQL::GetProjectByteSize(const QUuid& projectId, const QUuid& version, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error)) {
        Print(QStringLiteral("ERROR: GetProjectByteSize() ") + error);
        return -1;
    }
    if (!Run(query, QStringLiteral("SELECT byte_size FROM Project WHERE id = :id AND version = :version"),
             {Text(projectId), Text(version)})) {
        Print(QStringLiteral("ERROR: GetProjectByteSize() ") + ErrorText(query) + RowText(projectId, version));
        return -1;
    }
    // Starting from -1 makes a missing row look like a failed query to the caller. With no row the
    // message reports 0 and -1 is returned; with rows of 10 and then 20 the message reports 2 and
    // the later value, 20, is returned.
    int size = -1;
    int rows = 0;
    while (query.next()) {
        size = query.value(0).toInt();
        ++rows;
    }
    if (rows != 1)
        Print(QStringLiteral("ERROR: GetProjectByteSize() Query returned unexpected number of rows: ")
              + QString::number(rows));
    return size;
}

// Takes the date from the firm's catalogue, so the project's own database is not opened. Success
// tells the caller that the query ran: if no row matched, only a message is printed and
// dateCreated keeps the value it came in with.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectDateCreated(QDateTime& dateCreated, const QUuid& projectId,
                                                                       const QUuid& version, const User& user)
{
    TransactionalDatabase firm = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    if (firm.database.isOpenError())
        Print(QStringLiteral("ERROR: GetProjectDateCreated() ") + ErrorText(firm.database));
    QSqlQuery query(firm.database);
    if (!Run(query, QStringLiteral("SELECT timestamp FROM ProjectCatalog WHERE id = :id AND version = :version"),
             {Text(projectId), Text(version)})) {
        // The same text is printed and returned, with the identifiers added so that a failure can
        // be traced to one project version.
        const QString text = ErrorText(query) + RowText(projectId, version);
        Print(QStringLiteral("ERROR: GetProjectDateCreated() ") + text);
        return Failure(text);
    }
    int rows = 0;
    while (query.next()) {
        dateCreated = Timestamp(query.value(0));
        ++rows;
    }
    if (rows != 1)
        Print(QStringLiteral("ERROR: GetProjectDateCreated() Query returned unexpected number of rows: ")
              + QString::number(rows));
    return PersistenceManagerSuccess;
}

// Gives the name of the head version, which is why the stream head is looked up before the
// catalogue. An empty string is returned for a project without a head, a failed query and a
// missing catalogue row alike, so a caller cannot tell these cases apart.
QString ProjectPersistence_SQL::GetProjectName(const QUuid& projectId, const QUuid& firmId)
{
    StreamPersistence* streams = persistenceManager->GetStreamPersistence();
    QUuid head;
    // The pointer is tested first because the call to its right dereferences it.
    if (!streams || !streams->GetStreamHead(projectId, firmId, head).success)
        return QString();
    QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read).database);
    // The row is read only if the statement ran and next() moved onto a row; a freshly run query
    // stands before its first row.
    if (!Run(query, QStringLiteral("SELECT name FROM ProjectCatalog where id = :id AND version = :version"),
             {Text(projectId), Text(head)})
        || !query.next())
        return QString();
    return query.value(0).toString();
}

PersistenceManagerResult ProjectPersistence_SQL::GetProjectGroupId(const QUuid& projectId, const QUuid& version,
                                                                   QUuid& projectGroupId, const QUuid& firmId)
{
    QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(firmId, DatabaseUse::Read).database);
    if (Run(query, QStringLiteral("SELECT project_group_id FROM ProjectCatalog where id = :id AND version = :version"),
            {Text(projectId), Text(version)})
        && query.next()) {
        projectGroupId = Id(query.value(0));
        return PersistenceManagerSuccess;
    }
    // The output is reset on failure, so an identifier left over from an earlier call cannot pass
    // for this version's group.
    projectGroupId = QUuid();
    return Failure(QStringLiteral("No entry for project group di"));
}

// The single access test behind the listings. Without an access module the answer is false, so
// items are hidden rather than shown. Both pointers may be null, as in the call from
// LoadProjectList(), and are passed on as they are; note that IsItemAccessible() takes the scopes
// before the access set, the reverse of the order here.
bool ProjectPersistence_SQL::accessible(const PersistenceManagerItemInfo& item, const User& user, int accessKind,
                                        const AccessSet* accessSet, const AccessItemScopeMap* scopes)
{
    AccessPersistence* access = persistenceManager->GetAccessPersistence();
    return access && access->IsItemAccessible(scopes, accessSet, item, user, accessKind);
}

PersistenceManagerResult ProjectPersistence_SQL::GetProjectList(QList<PersistenceManagerItemInfo>& items,
                                                                const User& user, int accessKind,
                                                                ProjectVersionList& ready,
                                                                ProjectVersionList& notReady,
                                                                const AccessSet* accessSet,
                                                                const AccessItemScopeMap* scopes, bool skipReadiness,
                                                                const QUuid& projectId)
{
    // The job begins with its first step and ends when the helper goes, on
    // every return.
    JobProgressReporterHelper progress(progressReporter, QStringLiteral("ProjectPersistence_SQL::GetProjectList"),
                                       QStringLiteral("Creating project list"), 0, true);
    // Held until the method returns, so it spans the whole listing. When a project is named,
    // GetProjectListFromProjectDB() opens a second round on the same object while this one is
    // alive, so rounds must be able to nest.
    const ReadinessRound round(*this);
    // A single project is selected by the name of its database, derived from the identifier,
    // instead of by the identifier itself. The overload without readiness lists filters on the id
    // column.
    if (!projectId.isNull())
        return GetProjectListFromProjectDB(items, PersistenceManager_SQL::GetProjectDatabaseName(projectId), user,
                                           accessKind, ready, notReady, skipReadiness, accessSet, scopes);
    QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read).database);
    if (!Run(query, kCatalogColumns, {}))
        return Failure(QStringLiteral("GetProjectList(): ") + ErrorText(query));
    // Declared outside the loop so that one and the same list goes to every readiness call of this
    // listing.
    ModelStreamVersionList sceneGraphs;
    for (const PersistenceManagerItemInfo& item : catalogItems(query)) {
        // Access comes before readiness, so a version the user may not see costs no readiness test
        // and never reaches the ready or notReady list through this loop. Of five catalogue rows
        // with two inaccessible, only three are tested.
        if (!accessible(item, user, accessKind, accessSet, scopes))
            continue;
        // With readiness waived the item is accepted on access alone, no status is reported for
        // it, and ready and notReady are left untouched.
        if (skipReadiness) {
            items << item;
            continue;
        }
        progress.reportStatus(item.name + QStringLiteral("  ") + Text(item.version));
        if (ProjectIsReadyToLoad(item.id, item.version, user, sceneGraphs, ready, notReady))
            items << item;
    }
    return PersistenceManagerSuccess;
}

PersistenceManagerResult ProjectPersistence_SQL::GetProjectList(QList<PersistenceManagerItemInfo>& items,
                                                                const User& user, int accessKind,
                                                                const AccessSet* accessSet,
                                                                const AccessItemScopeMap* scopes, bool keep,
                                                                const QUuid& projectId)
{
    QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read).database);
    // A null projectId means the whole catalogue of the firm; otherwise every catalogued version
    // of that one project is read.
    const bool ran = projectId.isNull()
        ? Run(query, kCatalogColumns, {})
        : Run(query, kCatalogColumns + QStringLiteral(" WHERE id = :id"), {Text(projectId)});
    if (!ran)
        return Failure(QStringLiteral("GetProjectList(): ") + ErrorText(query));
    for (const PersistenceManagerItemInfo& item : catalogItems(query))
        if (keep && accessible(item, user, accessKind, accessSet, scopes))
            items << item;
    return PersistenceManagerSuccess;
}

// Lists first and loads afterwards, so only versions that pass both the access and the readiness
// test are loaded. No access set or scopes are supplied, and the null project identifier asks for
// all projects of the user's firm.
PersistenceManagerResult ProjectPersistence_SQL::LoadProjectList(std::vector<q4pb::Project>& projects,
                                                                 const User& user, int accessKind,
                                                                 ProjectVersionList& ready,
                                                                 ProjectVersionList& notReady)
{
    QList<PersistenceManagerItemInfo> items;
    PersistenceManagerResult result =
        GetProjectList(items, user, accessKind, ready, notReady, nullptr, nullptr, false, QUuid());
    if (!result.success)
        return result;
    for (const PersistenceManagerItemInfo& item : items) {
        q4pb::Project project;
        result = LoadProject(item.id, item.version, project, user);
        // The first version that fails to load ends the call. Projects loaded before it remain in
        // the vector: if the third of five fails, the caller gets a failure together with two
        // added projects.
        if (!result.success)
            return result;
        projects.push_back(std::move(project));
    }
    return PersistenceManagerSuccess;
}

// Does the same filtering as GetProjectList() but for one database name, and reports no progress
// of its own. A name that matches no catalogue row gives success with nothing added.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectListFromProjectDB(
    QList<PersistenceManagerItemInfo>& items, const QString& databaseName, const User& user, int accessKind,
    ProjectVersionList& ready, ProjectVersionList& notReady, bool skipReadiness, const AccessSet* accessSet,
    const AccessItemScopeMap* scopes)
{
    const ReadinessRound round(*this);
    QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read).database);
    if (!Run(query, kCatalogColumns + QStringLiteral(" WHERE database_name = :database_name"), {databaseName}))
        return Failure(QStringLiteral("GetProjectListFromProjectDB(): ") + ErrorText(query));
    ModelStreamVersionList sceneGraphs;
    for (const PersistenceManagerItemInfo& item : catalogItems(query)) {
        if (!accessible(item, user, accessKind, accessSet, scopes))
            continue;
        // When skipReadiness is set the right-hand call is not made at all, so ready and notReady
        // stay as they were.
        if (skipReadiness || ProjectIsReadyToLoad(item.id, item.version, user, sceneGraphs, ready, notReady))
            items << item;
    }
    return PersistenceManagerSuccess;
}

// Executed versions of the project made after the given one: their history
// holds the given version, and the given version's history does not hold
// them.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectMergeTargetList(const q4pb::Project& project,
                                                                           QList<PersistenceManagerItemInfo>& items,
                                                                           const User& user, int accessKind,
                                                                           bool& noDate, const AccessSet* accessSet,
                                                                           const AccessItemScopeMap* scopes)
{
    // A project without a creation date is no error: the call succeeds, adds nothing and sets
    // noDate. Callers have to look at noDate to tell this from a project that simply has no merge
    // targets.
    noDate = !project.has_date_created();
    if (noDate)
        return PersistenceManagerSuccess;
    const QUuid projectId = GuidHelper::FromProto(project.id());
    const QUuid version = GuidHelper::FromProto(project.version());
    QSqlQuery query(persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read).database);
    if (!Run(query,
             QStringLiteral("SELECT p.id, p.version, p.name, p.database_name, p.timestamp, p.created_by, "
                            "p.project_group_id FROM ProjectCatalog AS p JOIN StreamHeadCommand AS shc ON p.version = "
                            "shc.to_version WHERE p.id = :id AND shc.is_executed = 1"),
             {Text(projectId)}))
        return Failure(QStringLiteral("GetProjectMergeTargetList(): ") + ErrorText(query));
    // Keyed by version, so a version that the join returns several times, once for each matching
    // executed command, is kept once. The price is that the hash has no defined order, and neither
    // do the items added from it.
    QHash<QUuid, PersistenceManagerItemInfo> byVersion;
    for (const PersistenceManagerItemInfo& item : catalogItems(query))
        byVersion.insert(item.version, item);

    // Asks for the versions up to v first and falls back on the version history only when that
    // list is empty. The results of both calls are ignored; an empty list is what stands for no
    // known history.
    auto history = [&](const QUuid& id, const QUuid& v) {
        QList<QUuid> versions;
        GetProjectVersionsUpTo(id, v, versions, user);
        if (versions.isEmpty())
            GetProjectVersionHistory(id, v, versions, user);
        return versions;
    };
    // Drops every candidate found in the given version's own history, which leaves those that are
    // not among its ancestors.
    for (const QUuid& v : history(projectId, version))
        byVersion.remove(v);
    for (const PersistenceManagerItemInfo& item : qAsConst(byVersion)) {
        q4pb::Project loaded;
        // The loaded project is used for nothing but this test: a version that cannot be loaded is
        // passed over, and the rest of the list is still built.
        if (!LoadProject(item.id, item.version, loaded, user).success)
            continue;
        // The last entry is removed before the search, so a match has to come from an earlier one.
        // If the history is A, B, C and the given version is A, then A, B remains and the item
        // qualifies; if the given version were C, it would not. The access test comes last, for
        // items that already qualify.
        QList<QUuid> itemHistory = history(item.id, item.version);
        if (!itemHistory.isEmpty())
            itemHistory.removeLast();
        if (itemHistory.contains(version) && accessible(item, user, accessKind, accessSet, scopes))
            items << item;
    }
    return PersistenceManagerSuccess;
}
