// Operations whose stores are not part of this build yet: the catalogue
// queries, readiness to load, pending project diffs, stored records and
// project snapshots. Each reports that it is not available (a failure, or the
// neutral answer of operations without a result), so callers take their
// failure paths instead of reading an empty answer as the truth.

#include "ProjectPersistence_SQL.h"

#include "PersistenceManager_SQL.h"
#include "ProjectPersistenceSupport.h"

using namespace ProjectSql;

namespace {

// Builds the failure text from a bare method name: "StoreRecord" becomes "StoreRecord(): not
// available in this build". The name is a string literal kept in step with the method by hand, so
// a renamed method needs its literal changed too. QLatin1String reads up to the terminating zero,
// so the argument must be a terminated string and not null.
PersistenceManagerResult notAvailable(const char* operation)
{
    return Failure(QLatin1String(operation) + QStringLiteral("(): not available in this build"));
}

}  // namespace

// The output list is an unnamed parameter, so the body cannot write to it and it keeps whatever
// the caller had in it. The same holds for the other output references below that go unnamed. Look
// at the result before reading them.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectIdsInFirm(QList<QUuid>&, const QUuid&)
{
    return notAvailable("GetProjectIdsInFirm");
}

PersistenceManagerResult ProjectPersistence_SQL::GetFirmAndProjectIds(QList<QPair<QUuid, QUuid>>&)
{
    return notAvailable("GetFirmAndProjectIds");
}

// There is no result object to carry an error here, so -1 stands for it. A real size cannot be
// negative, which keeps this answer apart from a project of 0 bytes, but a caller that adds up
// sizes has to test for it first.
int ProjectPersistence_SQL::GetProjectByteSize(const QUuid&, const QUuid&, const User&) { return -1; }

PersistenceManagerResult ProjectPersistence_SQL::GetProjectDateCreated(QDateTime&, const QUuid&, const QUuid&,
                                                                       const User&)
{
    return notAvailable("GetProjectDateCreated");
}

// Returns a null QString, for which both isNull() and isEmpty() are true. No message goes with it,
// so a caller can only tell that there is no name to show.
QString ProjectPersistence_SQL::GetProjectName(const QUuid&, const QUuid&) { return QString(); }

PersistenceManagerResult ProjectPersistence_SQL::GetProjectGroupId(const QUuid&, const QUuid&, QUuid&, const QUuid&)
{
    return notAvailable("GetProjectGroupId");
}

PersistenceManagerResult ProjectPersistence_SQL::GetProjectList(QList<PersistenceManagerItemInfo>&, const User&, int,
                                                                ProjectVersionList&, ProjectVersionList&,
                                                                const AccessSet*, const AccessItemScopeMap*, bool,
                                                                const QUuid&)
{
    return notAvailable("GetProjectList");
}

// Both overloads report the same text, so a logged "GetProjectList()" failure does not tell which
// of the two was called. The other overload differs by its two ProjectVersionList references,
// which it leaves unwritten.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectList(QList<PersistenceManagerItemInfo>&, const User&, int,
                                                                const AccessSet*, const AccessItemScopeMap*, bool,
                                                                const QUuid&)
{
    return notAvailable("GetProjectList");
}

PersistenceManagerResult ProjectPersistence_SQL::LoadProjectList(std::vector<q4pb::Project>&, const User&, int,
                                                                 ProjectVersionList&, ProjectVersionList&)
{
    return notAvailable("LoadProjectList");
}

PersistenceManagerResult ProjectPersistence_SQL::GetProjectListFromProjectDB(QList<PersistenceManagerItemInfo>&,
                                                                             const QString&, const User&, int,
                                                                             ProjectVersionList&, ProjectVersionList&,
                                                                             bool, const AccessSet*,
                                                                             const AccessItemScopeMap*)
{
    return notAvailable("GetProjectListFromProjectDB");
}

// The bool reference is an output as well and stays unset. A caller that declares it without a
// start value must not read it after this failure.
PersistenceManagerResult ProjectPersistence_SQL::GetProjectMergeTargetList(const q4pb::Project&,
                                                                           QList<PersistenceManagerItemInfo>&,
                                                                           const User&, int, bool&, const AccessSet*,
                                                                           const AccessItemScopeMap*)
{
    return notAvailable("GetProjectMergeTargetList");
}

// The diff is not kept anywhere, in memory or on disk. The failure tells the caller that it still
// holds the only copy handed in.
PersistenceManagerResult ProjectPersistence_SQL::AddPendingProjectDiff(const QUuid&, const q4pb::ProjectDiff&,
                                                                       const User&)
{
    return notAvailable("AddPendingProjectDiff");
}

PersistenceManagerResult ProjectPersistence_SQL::LoadAllPendingProjectDiffs(const QUuid&, q4pb::ProjectDiffList&,
                                                                            const User&)
{
    return notAvailable("LoadAllPendingProjectDiffs");
}

// Fails even though there is nothing here to delete, because a success would tell the caller that
// the user's pending diffs are gone.
PersistenceManagerResult ProjectPersistence_SQL::DeleteAllPendingProjectDiffs(const QUuid&, const User&)
{
    return notAvailable("DeleteAllPendingProjectDiffs");
}

// Gives a real answer, unlike its neighbours: a fixed prefix followed by the id text, so the table
// name differs per user. SQL cannot bind a table name as a parameter, so the name has to be
// spliced into the statement, and whatever characters IdText() yields end up in it unchanged.
QString ProjectPersistence_SQL::GetPendingProjectDiffsTableName(const QUuid& userId)
{
    return QStringLiteral("PendingProjectDiffs_") + PersistenceManager_SQL::IdText(userId);
}

PersistenceManagerResult ProjectPersistence_SQL::RemoveLastPendingProjectDiffFromProject(const QUuid&,
                                                                                         q4pb::ProjectDiff&,
                                                                                         const User&)
{
    return notAvailable("RemoveLastPendingProjectDiffFromProject");
}

PersistenceManagerResult ProjectPersistence_SQL::StoreRecord(const QUuid&, const q4pb::Record&, const User&)
{
    return notAvailable("StoreRecord");
}

PersistenceManagerResult ProjectPersistence_SQL::RetrieveStoredRecords(const QUuid&, QList<q4pb::Record>&,
                                                                       const User&)
{
    return notAvailable("RetrieveStoredRecords");
}

PersistenceManagerResult ProjectPersistence_SQL::ClearStoredRecords(const QUuid&, const User&)
{
    return notAvailable("ClearStoredRecords");
}

// The count travels through the int reference, which is not written. A caller that starts it at 0
// and skips the result check would read "no pending diffs" from a failed call.
PersistenceManagerResult ProjectPersistence_SQL::NumPendingProjectDiffsForProject(const QUuid&, int&, const User&)
{
    return notAvailable("NumPendingProjectDiffsForProject");
}

PersistenceManagerResult ProjectPersistence_SQL::GetSnapshotVersions(QUuid&, const QStringList&, const QUuid&,
                                                                     const QUuid&)
{
    return notAvailable("GetSnapshotVersions");
}

PersistenceManagerResult ProjectPersistence_SQL::StoreProjectSnapshot(const QList<QByteArray>&, const QString&,
                                                                      const QUuid&, const QUuid&, const QUuid&)
{
    return notAvailable("StoreProjectSnapshot");
}

PersistenceManagerResult ProjectPersistence_SQL::LoadProjectSnapshot(QList<QByteArray>&, QUuid&, const QString&,
                                                                     const QUuid&, const QUuid&)
{
    return notAvailable("LoadProjectSnapshot");
}

PersistenceManagerResult ProjectPersistence_SQL::ClearProjectSnapshots(const QUuid&, const QUuid&)
{
    return notAvailable("ClearProjectSnapshots");
}

PersistenceManagerResult ProjectPersistence_SQL::DeleteProjectSnapshot(const QString&, const QUuid&, const QUuid&)
{
    return notAvailable("DeleteProjectSnapshot");
}

PersistenceManagerResult ProjectPersistence_SQL::LoadPendingProjectDiffForProject(const QUuid&, q4pb::ProjectDiff&,
                                                                                  int, const User&)
{
    return notAvailable("LoadPendingProjectDiffForProject");
}

PersistenceManagerResult ProjectPersistence_SQL::LoadPendingProjectDiffsForProject(const QUuid&,
                                                                                   q4pb::ProjectDiffList&, int, int,
                                                                                   const User&)
{
    return notAvailable("LoadPendingProjectDiffsForProject");
}

// Opens the list under readyMutex. The flag is a bool and not a counter, so a second call before
// the commit changes nothing and one commit closes both. Entries already in pendingReadyList are
// kept, since only the commit below empties it.
void ProjectPersistence_SQL::BeginProjectReadyList()
{
    std::lock_guard<std::mutex> lock(readyMutex);
    readyListOpen = true;
}

// Closes the list and drops its entries before reporting the failure, so entries from this round
// do not carry over into the next BeginProjectReadyList().
PersistenceManagerResult ProjectPersistence_SQL::CommitProjectReadyList()
{
    {
        // The flag and the list change under one lock, so another thread that takes readyMutex
        // cannot see the list closed but still filled. The inner block releases the mutex before
        // the result text is built.
        std::lock_guard<std::mutex> lock(readyMutex);
        readyListOpen = false;
        pendingReadyList.clear();
    }
    return notAvailable("CommitProjectReadyList");
}

// False is the cautious answer, as it keeps a caller from loading. The three version lists stay
// untouched, so they say nothing about what is lacking.
bool ProjectPersistence_SQL::ProjectIsReadyToLoad(const QUuid&, const QUuid&, const User&, ModelStreamVersionList&,
                                                  ProjectVersionList&, ProjectVersionList&)
{
    return false;
}

// With a plain bool, "no history" and "cannot tell" look the same to the caller.
bool ProjectPersistence_SQL::ProjectHasRevisionHistory(const QUuid&, const QUuid&, const User&) { return false; }

bool ProjectPersistence_SQL::GetProjectReadyToLoad(const QUuid&, const QUuid&, const QUuid&) { return false; }
