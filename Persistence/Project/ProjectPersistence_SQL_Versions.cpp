// Project versions: their order in ProjectVersion (ascending idx) with the
// publish ids, the history walks of a version beyond that order, catalogue
// versions before a time, creator and revision names, and the renames.

#include "ProjectPersistence_SQL.h"

#include <QSqlError>

#include "DateTimeHelper.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectPersistenceSupport.h"
#include "ProtoParse.h"
#include "Stream.pb.h"
#include "StreamPersistence.h"
#include "User.h"

using namespace ProjectSql;

namespace {

// Shared tail of the two "up to" queries. The leading space is needed because the text is glued
// directly to "Select version" or "Select publish_id". The bound is inclusive: with A, B, C at idx
// 1, 2, 3, asking for B gives A, B. For a version that is not in the table the inner select is
// NULL, the comparison holds for no row, and the query succeeds with no rows. The walk over
// previous versions relies on that empty answer.
const char* const kUpTo =
    " from ProjectVersion WHERE idx <= (SELECT idx from ProjectVersion where version = :version) order by idx ASC";

}  // namespace

// The insert names no idx, so the table has to supply it. The ordered reads below take idx as the
// order of the versions, so the order of these calls matters as long as idx grows with each
// insert. The two values are listed in the order of their placeholders.
PersistenceManagerResult ProjectPersistence_SQL::AddProjectVersion(const QUuid& projectId, const QUuid& version,
                                                                   const QUuid& publishId, const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Write, query, error))
        return Failure(error);
    if (!Run(query, QStringLiteral("INSERT INTO ProjectVersion (version, publish_id) VALUES (:version, :publish_id)"),
             {Text(version), Text(publishId)}))
        return Failure(ErrorText(query));
    return PersistenceManagerSuccess;
}

// Runs a select and appends the ids in its first column to out. It does not clear out, so callers
// that need a fresh list empty it themselves. When opening or running the query fails, out is
// unchanged. No rows is a success, so an empty list alone does not point to an error.
PersistenceManagerResult ProjectPersistence_SQL::readIds(const QUuid& projectId, const User& user, const QString& text,
                                                         std::initializer_list<QVariant> values, QList<QUuid>& out)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return Failure(error);
    if (!Run(query, text, values))
        return Failure(ErrorText(query));
    while (query.next())
        out << Id(query.value(0));
    return PersistenceManagerSuccess;
}

// The list ends with the version itself. An unknown version adds nothing and still reports
// success, so test the list and not just the result to learn whether the version is stored.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectVersionsUpTo(const QUuid& projectId, const QUuid& version,
                                                                        QList<QUuid>& versions, const User& user)
{
    return readIds(projectId, user, QStringLiteral("Select version") + QLatin1String(kUpTo), {Text(version)}, versions);
}

PersistenceManagerResult ProjectPersistence_SQL::GetProjectVersions(const QUuid& projectId, QList<QUuid>& versions,
                                                                    const User& user)
{
    return readIds(projectId, user, QStringLiteral("Select version from ProjectVersion order by idx ASC"), {},
                   versions);
}

// Uses the same rows and order as GetProjectVersionsUpTo(). With both lists empty at the start and
// the table unchanged in between, entry i of one belongs to entry i of the other.
PersistenceManagerResult ProjectPersistence_SQL::GetPublishIdsUpTo(const QUuid& projectId, const QUuid& version,
                                                                   QList<QUuid>& publishIds, const User& user)
{
    return readIds(projectId, user, QStringLiteral("Select publish_id") + QLatin1String(kUpTo), {Text(version)},
                   publishIds);
}

PersistenceManagerResult ProjectPersistence_SQL::GetPublishIds(const QUuid& projectId, QList<QUuid>& publishIds,
                                                               const User& user)
{
    return readIds(projectId, user, QStringLiteral("Select publish_id from ProjectVersion order by idx ASC"), {},
                   publishIds);
}

// The stored order, followed through the provisional publishes (each
// command's from_version leads to its publish_id) until the version asked
// for. A version the commands do not reach, or a command target met
// before (the commands loop), hands over to the previous-version walk; a
// version of the stored order that walk cannot place is that order up to
// it.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectVersionHistory(const QUuid& projectId, const QUuid& version,
                                                                          QList<QUuid>& versions, const User& user)
{
    // Needed because the reads append: old entries of the caller would otherwise count as stored
    // history and also end up in the set of met versions.
    versions.clear();
    StreamPersistence* streams = persistenceManager->GetStreamPersistence();
    if (!streams)
        return Failure(QStringLiteral("GetProjectVersionHistory(): no stream module in this process"));
    QList<q4pb::StreamHeadCommand> commands;
    PersistenceManagerResult result = PersistenceManagerUnknownError;
    result = streams->LoadProvisionalStreamHeadCommands(result, user.firmId, commands, projectId);
    if (!result.success)
        return result;
    // Maps a version to the one published on top of it. QHash::insert replaces an existing value,
    // so when two commands share a from_version, the later one in the list is followed.
    QHash<QUuid, QUuid> publishOf;
    for (const q4pb::StreamHeadCommand& command : commands)
        publishOf.insert(GuidHelper::FromProto(command.from_version()), GuidHelper::FromProto(command.publish_id()));

    result = GetProjectVersions(projectId, versions, user);
    if (!result.success)
        return result;
    // Without stored versions there is no starting point, and last() below requires a list that is
    // not empty. The caller gets success with an empty history, whichever version was asked for.
    if (versions.isEmpty())
        return PersistenceManagerSuccess;
    // Keeps the stored order apart, since versions is extended by the loop and then cleared, while
    // the fallback at the end still needs the original.
    const QList<QUuid> listed = versions;
    // Starts with the stored versions, so a command that leads back to one of them ends the loop
    // just like a repeat among the provisional ones.
    QSet<QUuid> met(versions.cbegin(), versions.cend());
    QUuid current = versions.last();
    // With A, B stored and commands B to C and C to D, asking for C gives A, B, C, and asking for
    // B returns at once with A, B. Asking for A never matches, because the loop starts at the last
    // stored version: it runs through C and D, finds no command from D and breaks. Each round adds
    // a new id to met, so the loop ends after at most as many steps as there are commands.
    for (;;) {
        if (current == version)
            return PersistenceManagerSuccess;
        const auto next = publishOf.constFind(current);
        if (next == publishOf.constEnd() || met.contains(next.value()))
            break;
        current = next.value();
        met.insert(current);
        versions << current;
    }
    versions.clear();
    const PersistenceManagerResult walked =
        GetProjectVersionHistoryByPreviousVersion(projectId, version, versions, user);
    // A version of the stored order whose walk back reaches no listed
    // version (the first one, which has no previous version) has that
    // order up to it as its history.
    const int at = listed.indexOf(version);
    // An unlisted version has no stored order to fall back on, so the result of the walk stands,
    // good or bad.
    if (walked.success || at < 0)
        return walked;
    // The position is zero-based and the version itself belongs to its history, hence the + 1: at
    // 0 gives a list of one entry.
    versions = listed.mid(0, at + 1);
    return PersistenceManagerSuccess;
}

// The version, preceded by its previous_version chain back to the nearest
// ancestor listed in ProjectVersion and by that ancestor's stored order.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectVersionHistoryByPreviousVersion(const QUuid& projectId,
                                                                                           const QUuid& version,
                                                                                           QList<QUuid>& versions,
                                                                                           const User& user)
{
    versions.clear();
    // With A, B stored, D's previous version C and C's previous version B, the chain grows from D
    // to D, C. C is not listed, so C is loaded next, and its previous version B yields A, B.
    // Appending the chain backwards then gives A, B, C, D.
    QList<QUuid> chain{version};  // newest first
    QSet<QUuid> met{version};
    for (;;) {
        q4pb::Project project;
        const PersistenceManagerResult loaded = LoadProject(projectId, chain.last(), project, user);
        // A version in the chain that cannot be loaded ends the walk with that load's result. The
        // output list is still empty at this point, because the loop goes on only while no listed
        // ancestor has been found.
        if (!loaded.success)
            return loaded;
        const QUuid previous = GuidHelper::FromProto(project.previous_version());
        GetProjectVersionsUpTo(projectId, previous, versions, user);
        // A filled list means that previous is listed, and the list then already holds the stored
        // order up to and including it. That is why previous itself is not added to the chain.
        if (!versions.isEmpty())
            break;
        // Tested after the stored order, so only unlisted versions can count as a loop. If X names
        // Y as previous and Y names X, the second round meets X again and fails instead of loading
        // the two forever.
        if (met.contains(previous))
            return Failure(QStringLiteral("GetProjectVersionHistoryByPreviousVersion(): the previous_version links "
                                          "loop at version ")
                           + Text(chain.last()));
        met.insert(previous);
        chain << previous;
    }
    // Goes from the oldest entry to the newest, so the version asked for comes last.
    for (int i = chain.size() - 1; i >= 0; --i)
        versions << chain[i];
    return PersistenceManagerSuccess;
}

// Reads the firm directory's catalogue, not the project's own database, so the answer does not
// depend on ProjectVersion or its idx order. The bound is strict: a version stamped exactly at
// time is left out. The time is bound as ISO 8601 text, so the stored timestamps need the same
// form to compare correctly. Found ids are added to what the set already holds.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectVersionsBefore(const QUuid& projectId, const QDateTime& time,
                                                                          const User& user, QSet<QUuid>& versions)
{
    TransactionalDatabase db = persistenceManager->GetFirmDirectoryDatabase(user.firmId, DatabaseUse::Read);
    QSqlQuery query(db.database);
    if (!Run(query, QStringLiteral("SELECT version FROM ProjectCatalog WHERE id = :id AND timestamp < :timestamp"),
             {Text(projectId), DateTimeHelper::ToISO8601String(time)}))
        return Failure(QStringLiteral("GetProjectVersionsBefore(): ") + ErrorText(query));
    while (query.next())
        versions.insert(Id(query.value(0)));
    return PersistenceManagerSuccess;
}

// Completes items the caller already has: it looks each stored version up among them and fills in
// the creator and revision names. It adds no items, and an item without a stored row keeps its
// fields.
PersistenceManagerResult ProjectPersistence_SQL::LoadAllProjectVersions(const QUuid& projectId,
                                                                        QList<PersistenceManagerItemInfo>& items,
                                                                        const User& user)
{
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return Failure(error);
    // The pointers go into the caller's list, so items must not grow, shrink or be copied and
    // detached while this map is in use. If two items carry the same version, only the later one
    // is filled.
    QHash<QUuid, PersistenceManagerItemInfo*> byVersion;
    for (PersistenceManagerItemInfo& item : items)
        byVersion.insert(item.version, &item);
    // Has to be set before the query runs. Forward-only lets the driver avoid caching rows, which
    // matters with a whole project blob in each of them.
    query.setForwardOnly(true);
    if (!Run(query, QStringLiteral("SELECT version, protobuf_bytes FROM Project WHERE id = :id"), {Text(projectId)}))
        return Failure(ErrorText(query));
    while (query.next()) {
        const QUuid version = Id(query.value(0));
        // value() returns a null pointer for an unknown key. Testing it first spares fetching and
        // parsing the blob of a version nobody asked about.
        PersistenceManagerItemInfo* item = byVersion.value(version);
        if (!item)
            continue;
        const QByteArray bytes = query.value(1).toByteArray();
        q4pb::Project project;
        // The parser reads from the array's own memory, so bytes has to stay alive through the
        // call. A row that does not parse is logged and passed over, so that the other versions
        // still get their names.
        if (!ProtoParse::FromArray(project, bytes.constData(), size_t(bytes.size()))) {
            Print(QStringLiteral("ERROR: LoadAllProjectVersions() skips a stored project that does not parse")
                  + RowText(projectId, version));
            continue;
        }
        item->created_by_name_string = QString::fromStdString(project.created_by_name_string());
        item->revision_name = QString::fromStdString(project.revision_name());
    }
    return PersistenceManagerSuccess;
}

// ---------------------------------------------------------------------------
// Renames

PersistenceManagerResult ProjectPersistence_SQL::readForRename(const QUuid& projectId, const QUuid* version,
                                                               const User& user, const char* operation,
                                                               const std::function<void(q4pb::Project&)>& change,
                                                               QList<QPair<QUuid, q4pb::Project>>& changed)
{
    // First half of a rename: reads the rows, applies change to each parsed project and collects
    // the results in memory. Nothing is written here, so a failure at a later row leaves the
    // database as it was. Finding no rows is a success with an empty list, which both callers turn
    // into a failure.
    QSqlQuery query;
    QString error;
    if (!projectQuery(projectId, user.firmId, DatabaseUse::Read, query, error))
        return Failure(error);
    // A null version selects all versions of the project, otherwise only the one pointed to. Both
    // statements return the same columns in the same order, as the loop below reads version and
    // blob by position.
    const bool ran = version
        ? Run(query,
              QStringLiteral("SELECT id, version, protobuf_bytes FROM Project WHERE id = :id AND version = :version"),
              {Text(projectId), Text(*version)})
        : Run(query, QStringLiteral("SELECT id, version, protobuf_bytes FROM Project WHERE id = :id"),
              {Text(projectId)});
    if (!ran)
        return Failure(QStringLiteral("Query failed"));
    while (query.next()) {
        const QUuid rowVersion = Id(query.value(1));
        const QByteArray bytes = query.value(2).toByteArray();
        q4pb::Project project;
        // Storing what a damaged blob parses to would replace the project
        // by an almost empty one under the new name.
        if (!ProtoParse::FromArray(project, bytes.constData(), size_t(bytes.size())))
            return Failure(QLatin1String(operation) + QStringLiteral("(): the stored project does not parse")
                           + RowText(projectId, rowVersion));
        // Works on the local copy before it is stored in the list. The version paired with it
        // comes from the row and not from the blob, so storeRenamed() writes back under the key
        // that was read.
        change(project);
        changed.append({rowVersion, project});
    }
    return PersistenceManagerSuccess;
}

// One manager transaction holds the Project rows and their catalogue rows,
// so a failed store rolls both databases back.
PersistenceManagerResult ProjectPersistence_SQL::storeRenamed(const QUuid& projectId,
                                                              const QList<QPair<QUuid, q4pb::Project>>& changed,
                                                              const User& user)
{
    // Inside a caller's transaction the commit below only closes this level
    // (and answers false); the caller's own commit decides.
    const bool nested = persistenceManager->GetThreadTransactionHandle() != nullptr;
    // The handle was read before this call, so nested tells about the caller's transaction and not
    // about the one started here.
    persistenceManager->startTransaction();
    TransactionalDatabase db = persistenceManager->GetProjectDatabase(projectId, user.firmId, DatabaseUse::Write);
    // Gives up before the first store when the database joined the thread's transaction but could
    // not begin, as the writes would otherwise not be covered by the rollback.
    if (db.inThreadTransaction && !db.beginSucceeded()) {
        persistenceManager->rollbackTransaction();
        return Failure(QStringLiteral("Unable to open transaction"));
    }
    for (const auto& entry : changed) {
        const PersistenceManagerResult stored = StoreProject(projectId, entry.first, entry.second, user, true, false);
        if (!stored.success) {
            persistenceManager->rollbackTransaction();
            return stored;
        }
    }
    // The commit stands first so that it runs in the nested case too. With the operands swapped,
    // && would skip it there and the level opened above would stay open.
    if (!persistenceManager->commitTransaction() && !nested)
        return Failure(QStringLiteral("Unable to close transaction. ") + ErrorText(db.database));
    return PersistenceManagerSuccess;
}

// With allVersions set, version is ignored and each stored version gets the new name. Otherwise
// only the given version changes, so versions of one project can carry different names. The lambda
// captures text by reference, which holds because it is called only while readForRename() runs.
PersistenceManagerResult ProjectPersistence_SQL::RenameProject(const QUuid& projectId, const QString& name,
                                                               const User& user, bool allVersions,
                                                               const QUuid& version)
{
    QList<QPair<QUuid, q4pb::Project>> changed;
    const std::string text = name.toStdString();
    PersistenceManagerResult result =
        readForRename(projectId, allVersions ? nullptr : &version, user, "RenameProject",
                      [&](q4pb::Project& project) { project.set_name(text); }, changed);
    if (!result.success)
        return result;
    // An unknown project or version ends here, before a transaction is opened, so the caller does
    // not take a rename that touched nothing for a success.
    if (changed.isEmpty())
        return Failure(QStringLiteral("No projects were renamed"));
    return storeRenamed(projectId, changed, user);
}

// Sets the revision name of the single version given, despite the plural in the method name. The
// project name in that version stays as it is.
PersistenceManagerResult ProjectPersistence_SQL::RenameProjectVersions(const QUuid& projectId, const QUuid& version,
                                                                       const QString& revisionName, const User& user)
{
    QList<QPair<QUuid, q4pb::Project>> changed;
    const std::string text = revisionName.toStdString();
    PersistenceManagerResult result =
        readForRename(projectId, &version, user, "RenameProjectVersions",
                      [&](q4pb::Project& project) { project.set_revision_name(text); }, changed);
    if (!result.success)
        return result;
    if (changed.isEmpty())
        return Failure(QStringLiteral("No versions were renamed"));
    return storeRenamed(projectId, changed, user);
}
