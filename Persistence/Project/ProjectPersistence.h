/*
 * Declares the operations through which callers read and write projects, their versions, diffs,
 * records and snapshots, together with the pair list that carries the outcome of readiness tests.
 * The interface holds no data itself: ProjectPersistence_SQL keeps the state behind the calls,
 * such as cached version orders and ready marks, and asks the manager for connections anew for
 * every operation. Answers come back through non-const reference parameters, so the caller owns
 * the messages and lists it passes in. BeginProjectReadyList and CommitProjectReadyList belong
 * together: ready marks gathered between them stay pending until the commit.
 */
#pragma once

// The project module's interface: the project catalogue, project versions
// and their order, project-diff streams, pending local diffs, stored records,
// snapshots and the readiness of versions to load. Its only implementation
// is ProjectPersistence_SQL, which the persistence manager creates on first
// request and deletes through its SQL base (so this interface declares no
// destructor of its own). The order of the operations is fixed.
//
// Every operation that reports success or failure returns a
// PersistenceManagerResult; listings append to the caller's lists and never
// clear them, unless an operation says it fills its list.

#include <memory>
#include <vector>

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "AccessPersistence.h"
#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
// Forward declarations are enough here because the signatures only refer to these messages by
// reference. Code that creates a project, or a list or vector of them, needs the complete
// generated types.
class Project;
class ProjectDiff;
class ProjectDiffList;
class Record;
}  // namespace q4pb

// May stay incomplete in this header: a shared_ptr takes its deleter when it is given the object,
// so only the code that makes the memo needs the full definition.
struct ProjectReadinessMemo;

// (project id, version) pairs: the readiness lists the caller keeps, in the
// order the pairs were added, answering membership in constant time. A
// listing's ready list also carries what its readiness tests learnt (each
// examined version's diffs, and for the rest of the listing which needed
// documents and links are stored).
using ProjectVersionPair = QPair<QUuid, QUuid>;
// Holds every pair twice: the list keeps the order and the hash set spares contains() a scan. Both
// must cover the same pairs, which holds because append is the only way in and nothing is removed.
// A copy has its own pairs but shares the memo, so what one copy's tests record there is seen
// through the other.
class ProjectVersionList {
public:
    // The project id comes first, the version second. Both halves are QUuid, so the compiler
    // accepts a swapped pair, and contains() would then simply miss it.
    void append(const ProjectVersionPair& pair)
    {
        // Duplicates are not filtered out of the list. After appending the same pair twice,
        // inOrder() shows it twice and size() is 2, while the set holds it once.
        pairs.append(pair);
        members.insert(pair);
    }
    bool contains(const ProjectVersionPair& pair) const { return members.contains(pair); }
    // Refers to the list itself, not to a copy. An append during a loop over it can move the
    // elements and invalidate the loop's iterators, so copy the list first if the loop may add
    // pairs.
    const QList<ProjectVersionPair>& inOrder() const { return pairs; }
    int size() const { return pairs.size(); }
    bool isEmpty() const { return pairs.isEmpty(); }

    // Made and used by the project module's readiness test.
    std::shared_ptr<ProjectReadinessMemo> memo;

private:
    QList<ProjectVersionPair> pairs;
    QSet<ProjectVersionPair> members;
};
// (model-stream id, version) pairs handed to the scene-graph readiness test.
using ModelStreamVersionList = QList<QPair<QUuid, QUuid>>;

// Deleting an object through a pointer to this type is undefined behaviour, since the class has
// virtual functions but no virtual destructor; the module must be destroyed through its other
// base. Under the common ABIs the place of a declaration decides its slot in the virtual table, so
// moving or inserting one makes callers that were not rebuilt reach the wrong operation.
class ProjectPersistence {
public:
    // Project items.
    virtual PersistenceManagerResult StoreProject(const QUuid& projectId, const QUuid& version,
                                                  const q4pb::Project& project, const User& user, bool notify,
                                                  bool updateOnly) = 0;
    virtual PersistenceManagerResult LoadProject(const QUuid& projectId, const QUuid& version, q4pb::Project& project,
                                                 const User& user) = 0;
    // Describes the version through an item info, where LoadProject hands back the whole project
    // message.
    virtual PersistenceManagerResult GetProjectItem(const QUuid& projectId, const QUuid& version,
                                                    PersistenceManagerItemInfo& item, const User& user) = 0;
    // A null cut-off means no limit.
    virtual PersistenceManagerResult GetLatestProjectRevision(const QUuid& projectId, const User& user,
                                                              QUuid& version, QDateTime cutOff) = 0;
    // The answer arrives inside a Project message rather than in a list, so the appending rule for
    // listings does not describe it.
    virtual PersistenceManagerResult GetProjectVersionList(const QUuid& projectId, q4pb::Project& project,
                                                           const User& user) = 0;
    // The project id is the only input: a caller cannot narrow the work to one version, user or
    // firm.
    virtual PersistenceManagerResult SynchronizeProjectCatalogForProject(const QUuid& projectId) = 0;
    // Yields item descriptions, in spite of the word Load; LoadProjectList is the listing that
    // hands back project messages.
    virtual PersistenceManagerResult LoadAllProjectVersions(const QUuid& projectId,
                                                            QList<PersistenceManagerItemInfo>& items,
                                                            const User& user) = 0;

    // Catalogue queries.
    virtual PersistenceManagerResult GetProjectIdsInFirm(QList<QUuid>& projectIds, const QUuid& firmId) = 0;
    // The firm id is the first half of each pair and the project id the second. This is the same
    // C++ type as ProjectVersionPair, so the compiler will not notice when one is used for the
    // other.
    virtual PersistenceManagerResult GetFirmAndProjectIds(QList<QPair<QUuid, QUuid>>& firmAndProjectIds) = 0;
    // The plain int leaves no room for a result object or a failure text, unlike the neighbouring
    // calls that return a PersistenceManagerResult. The same goes for the operations here that
    // return a bool or a string.
    virtual int GetProjectByteSize(const QUuid& projectId, const QUuid& version, const User& user) = 0;
    virtual PersistenceManagerResult GetProjectDateCreated(QDateTime& dateCreated, const QUuid& projectId,
                                                           const QUuid& version, const User& user) = 0;
    virtual PersistenceManagerResult GetNewProvisionalProjectList(QList<QUuid>& projectIds, const User& user) = 0;
    virtual QString GetProjectName(const QUuid& projectId, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult GetProjectGroupId(const QUuid& projectId, const QUuid& version,
                                                       QUuid& projectGroupId, const QUuid& firmId) = 0;
    // With the readiness test.
    virtual PersistenceManagerResult GetProjectList(QList<PersistenceManagerItemInfo>& items, const User& user,
                                                    int accessKind, ProjectVersionList& ready,
                                                    ProjectVersionList& notReady, const AccessSet* accessSet,
                                                    const AccessItemScopeMap* scopes, bool skipReadiness,
                                                    const QUuid& projectId) = 0;
    // With the access filter only.
    virtual PersistenceManagerResult GetProjectList(QList<PersistenceManagerItemInfo>& items, const User& user,
                                                    int accessKind, const AccessSet* accessSet,
                                                    const AccessItemScopeMap* scopes, bool keep,
                                                    const QUuid& projectId) = 0;
    // Collects complete messages, which costs far more memory than item descriptions when there
    // are many versions. Both pair lists are the caller's and grow with each call.
    virtual PersistenceManagerResult LoadProjectList(std::vector<q4pb::Project>& projects, const User& user,
                                                     int accessKind, ProjectVersionList& ready,
                                                     ProjectVersionList& notReady) = 0;
    // Takes the access filter but no ready lists, so readiness plays no part in what the caller
    // learns from it.
    virtual PersistenceManagerResult GetProjectHeadItemList(QList<PersistenceManagerItemInfo>& items,
                                                            const User& user, int accessKind,
                                                            const AccessSet* accessSet,
                                                            const AccessItemScopeMap* scopes) = 0;
    // Picks the database by name instead of by project id. Items filled from the catalogue carry
    // such a name in their database_name field.
    virtual PersistenceManagerResult GetProjectListFromProjectDB(QList<PersistenceManagerItemInfo>& items,
                                                                 const QString& databaseName, const User& user,
                                                                 int accessKind, ProjectVersionList& ready,
                                                                 ProjectVersionList& notReady, bool skipReadiness,
                                                                 const AccessSet* accessSet,
                                                                 const AccessItemScopeMap* scopes) = 0;
    // Has two answers besides the result: the appended items and the noDate flag, which the caller
    // should read together with them.
    virtual PersistenceManagerResult GetProjectMergeTargetList(const q4pb::Project& project,
                                                               QList<PersistenceManagerItemInfo>& items,
                                                               const User& user, int accessKind, bool& noDate,
                                                               const AccessSet* accessSet,
                                                               const AccessItemScopeMap* scopes) = 0;
    // A set, so a version turns up once at most and no order can be read from it. Use the version
    // listings below where the order matters.
    virtual PersistenceManagerResult GetProjectVersionsBefore(const QUuid& projectId, const QDateTime& time,
                                                              const User& user, QSet<QUuid>& versions) = 0;
    virtual bool ContainsProject(const QUuid& projectId, const QUuid& version, const User& user) = 0;
    // Works on one version; ClearProjectData takes only the project. Clearing a project must also
    // drop the module's cached version order, which otherwise counts on rows never disappearing.
    virtual PersistenceManagerResult DeleteProject(const QUuid& projectId, const QUuid& version,
                                                   const User& user) = 0;

    // Project-diff streams.
    virtual PersistenceManagerResult StoreProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                          const QUuid& version, const QByteArray& bytes,
                                                          int sequenceNum, const User& user, bool notify) = 0;
    // The overloads for QByteArray and std::string both accept a character pointer through a
    // conversion, so a bare string literal is ambiguous and the caller must name the type. With
    // notify set, the size limit kNotifiedItemSizeLimit of 15900000 bytes applies: a list of
    // 16000000 bytes is above it, one of 15000000 is not.
    virtual PersistenceManagerResult StoreProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                          const QUuid& version, const std::string& bytes,
                                                          int sequenceNum, const User& user, bool notify) = 0;
    // Takes the message itself, for callers that have not serialized it. The size limit for a
    // broadcast concerns this form as well.
    virtual PersistenceManagerResult StoreProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                          const QUuid& version, const q4pb::ProjectDiffList& list,
                                                          int sequenceNum, const User& user, bool notify) = 0;
    // Picks a single list by its sequence number; the GetProjectDiffListList overloads serve
    // callers that want all lists of a version.
    virtual PersistenceManagerResult LoadProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                         const QUuid& version, int sequenceNum,
                                                         q4pb::ProjectDiffList& list, const User& user) = 0;
    // The lists of one version as messages.
    virtual PersistenceManagerResult GetProjectDiffListList(const QUuid& projectId, const QUuid& streamId,
                                                            const QUuid& version,
                                                            QList<q4pb::ProjectDiffList>& lists,
                                                            const User& user) = 0;
    // The lists of one version as item descriptions.
    virtual PersistenceManagerResult GetProjectDiffListList(const QUuid& projectId, const QUuid& streamId,
                                                            const QUuid& version,
                                                            QList<PersistenceManagerItemInfo>& items,
                                                            const User& user) = 0;
    // Every list of the project the user may reach (access kind 0 sync, 1
    // read, 2 write), and those the exemption set names.
    virtual PersistenceManagerResult GetProjectDiffListList(const QUuid& projectId,
                                                            QList<PersistenceManagerItemInfo>& items, int accessKind,
                                                            const User& user, const AccessSet* exemptions) = 0;
    virtual bool ContainsProjectDiffList(const QUuid& projectId, const QUuid& streamId, const QUuid& version,
                                         int sequenceNum, const User& user) = 0;
    virtual int GetProjectDiffListCount(const QUuid& projectId, const QUuid& streamId, const QUuid& version,
                                        const User& user) = 0;
    // Without a sequence number there is no way to single out one list: the stream and version
    // together name what goes.
    virtual PersistenceManagerResult DeleteProjectDiffLists(const QUuid& projectId, const QUuid& streamId,
                                                            const QUuid& version, const User& user) = 0;

    // Version order and publish ids.
    virtual PersistenceManagerResult AddProjectVersion(const QUuid& projectId, const QUuid& version,
                                                       const QUuid& publishId, const User& user) = 0;
    // ProjectPersistence_SQL orders versions by ascending idx, not by time or id. Once it has read
    // a project's order it fetches only the rows added since, so code that edits or removes
    // version rows must also make it forget the project, or the cached order goes stale.
    virtual PersistenceManagerResult GetProjectVersionsUpTo(const QUuid& projectId, const QUuid& version,
                                                            QList<QUuid>& versions, const User& user) = 0;
    // Appends, so a list that already holds two versions has five after a project with three is
    // read. Pass an empty list to get this project alone.
    virtual PersistenceManagerResult GetProjectVersions(const QUuid& projectId, QList<QUuid>& versions,
                                                        const User& user) = 0;
    // Both fill `versions` (cleared first): the history that ends with the
    // version asked for.
    virtual PersistenceManagerResult GetProjectVersionHistory(const QUuid& projectId, const QUuid& version,
                                                              QList<QUuid>& versions, const User& user) = 0;
    // Replaces what the list held, unlike GetProjectVersions, so histories of several versions
    // need a list each.
    virtual PersistenceManagerResult GetProjectVersionHistoryByPreviousVersion(const QUuid& projectId,
                                                                               const QUuid& version,
                                                                               QList<QUuid>& versions,
                                                                               const User& user) = 0;
    // Yields the publish ids that AddProjectVersion receives beside the versions. Both are plain
    // QUuids, so a list of one kind can be mistaken for the other without any compiler warning.
    virtual PersistenceManagerResult GetPublishIdsUpTo(const QUuid& projectId, const QUuid& version,
                                                       QList<QUuid>& publishIds, const User& user) = 0;
    virtual PersistenceManagerResult GetPublishIds(const QUuid& projectId, QList<QUuid>& publishIds,
                                                   const User& user) = 0;

    // Pending local diffs (one queue per user and project).
    virtual PersistenceManagerResult AddPendingProjectDiff(const QUuid& projectId, const q4pb::ProjectDiff& diff,
                                                           const User& user) = 0;
    // Gathers the queue into one ProjectDiffList message, not into a list of messages.
    virtual PersistenceManagerResult LoadAllPendingProjectDiffs(const QUuid& projectId, q4pb::ProjectDiffList& list,
                                                                const User& user) = 0;
    virtual PersistenceManagerResult DeleteAllPendingProjectDiffs(const QUuid& projectId, const User& user) = 0;
    // The user id is the only input, so the name cannot tell two projects of the same user apart.
    virtual QString GetPendingProjectDiffsTableName(const QUuid& userId) = 0;
    // Hands back the diff it takes off the queue. The caller's message is then the copy to keep,
    // for instance to put the diff back with AddPendingProjectDiff.
    virtual PersistenceManagerResult RemoveLastPendingProjectDiffFromProject(const QUuid& projectId,
                                                                             q4pb::ProjectDiff& diff,
                                                                             const User& user) = 0;

    // Stored records.
    virtual PersistenceManagerResult StoreRecord(const QUuid& projectId, const q4pb::Record& record,
                                                 const User& user) = 0;
    // Appends to the caller's list; reading twice into the same list yields each record twice.
    virtual PersistenceManagerResult RetrieveStoredRecords(const QUuid& projectId, QList<q4pb::Record>& records,
                                                           const User& user) = 0;
    // Takes no record id, so records cannot be cleared one at a time.
    virtual PersistenceManagerResult ClearStoredRecords(const QUuid& projectId, const User& user) = 0;

    // The count travels apart from the result, so an empty queue, a success with count 0, can be
    // told from a failed read. Check the result before using the count.
    virtual PersistenceManagerResult NumPendingProjectDiffsForProject(const QUuid& projectId, int& count,
                                                                      const User& user) = 0;
    // Takes a firm id where most neighbours take a user, and reports the number of lists and their
    // bytes for one version.
    virtual PersistenceManagerResult GetProjectDiffListMetrics(const QUuid& projectId, const QUuid& version,
                                                               int& count, int& totalBytes, const QUuid& firmId) = 0;

    // Renames.
    virtual PersistenceManagerResult RenameProject(const QUuid& projectId, const QString& name, const User& user,
                                                   bool allVersions, const QUuid& version) = 0;
    // A rename changes the stored project messages themselves: readForRename parses each version's
    // row and applies the change, then storeRenamed writes the changed projects back in one
    // manager transaction, all or none. A failure halfway therefore leaves no mix of old and new
    // names.
    virtual PersistenceManagerResult RenameProjectVersions(const QUuid& projectId, const QUuid& version,
                                                           const QString& revisionName, const User& user) = 0;

    // Clearing and the publish-pending flag.
    virtual PersistenceManagerResult ClearProjectData(const QUuid& projectId, const User& user) = 0;
    // One call serves both directions: true raises the flag and false lowers it again.
    virtual PersistenceManagerResult SetPublishPending(const QUuid& projectId, const QUuid& version,
                                                       const QUuid& firmId, bool pending) = 0;
    virtual bool GetPublishPending(const QUuid& projectId, const QUuid& version, const QUuid& firmId) = 0;
    // Whether diff-list rows under this version belong to no project
    // version.
    virtual bool IsReservedProjectVersion(const QUuid&) { return false; }

    // Project snapshots (chunks per application name).
    virtual PersistenceManagerResult GetSnapshotVersions(QUuid& version, const QStringList& applicationNames,
                                                         const QUuid& projectId, const QUuid& firmId) = 0;
    // Files the chunks under the application name, so each application's snapshot of a project is
    // addressed separately. The version stored here is what a later load reports.
    virtual PersistenceManagerResult StoreProjectSnapshot(const QList<QByteArray>& chunks,
                                                          const QString& applicationName, const QUuid& projectId,
                                                          const QUuid& version, const QUuid& firmId) = 0;
    // The version is an output, not a search key. A caller that needs the snapshot of a particular
    // version must compare the returned one with its own before using the chunks.
    virtual PersistenceManagerResult LoadProjectSnapshot(QList<QByteArray>& chunks, QUuid& version,
                                                         const QString& applicationName, const QUuid& projectId,
                                                         const QUuid& firmId) = 0;
    // Covers the project whatever the application; DeleteProjectSnapshot is the narrower call for
    // one application name.
    virtual PersistenceManagerResult ClearProjectSnapshots(const QUuid& projectId, const QUuid& firmId) = 0;
    virtual PersistenceManagerResult DeleteProjectSnapshot(const QString& applicationName, const QUuid& projectId,
                                                           const QUuid& firmId) = 0;

    // Pending diffs by sequence number and by byte budget.
    virtual PersistenceManagerResult LoadPendingProjectDiffForProject(const QUuid& projectId,
                                                                      q4pb::ProjectDiff& diff, int sequenceNum,
                                                                      const User& user) = 0;
    // The starting number and the byte budget let a caller work through a long queue in portions
    // instead of holding it all in one message.
    virtual PersistenceManagerResult LoadPendingProjectDiffsForProject(const QUuid& projectId,
                                                                       q4pb::ProjectDiffList& list,
                                                                       int firstSequenceNum, int byteBudget,
                                                                       const User& user) = 0;

    // Readiness to load.
    virtual void BeginProjectReadyList() = 0;
    // Ends the ready list that BeginProjectReadyList opened. The open state is shared by all
    // threads using the module, so marks made by other threads meanwhile are pending too and
    // depend on this call to be written.
    virtual PersistenceManagerResult CommitProjectReadyList() = 0;
    // Tests the version together with the versions its project leads to, using a stack of frames
    // instead of recursion. If A leads to B and B back to A, the second meeting with A counts as
    // ready, which ends the cycle. That answer is only provisional, so ready marks are held back
    // until the outermost test answers ready; writing B's mark earlier could leave it marked
    // although A fails. What is learnt about stored documents and links holds for one round only.
    virtual bool ProjectIsReadyToLoad(const QUuid& projectId, const QUuid& version, const User& user,
                                      ModelStreamVersionList& sceneGraphs, ProjectVersionList& ready,
                                      ProjectVersionList& notReady) = 0;
    virtual bool ProjectHasRevisionHistory(const QUuid& projectId, const QUuid& version, const User& user) = 0;
    // Takes a firm id and neither a user nor any pair lists, so it cannot run the full test; use
    // ProjectIsReadyToLoad where that is needed.
    virtual bool GetProjectReadyToLoad(const QUuid& projectId, const QUuid& version, const QUuid& firmId) = 0;
};
