#pragma once

// The SQLite implementation of the project module. One instance per
// persistence manager, created by the manager on first request and deleted
// with it. Connections come from the manager afresh for every operation, so
// each call works on its thread's connections and joins the thread's manager
// transaction when one is open.
//
// The ready cache, the pending ready list and the ready-list flag are shared
// by every calling thread and guarded by readyMutex, which is never held
// across SQL or a call into another module.

#include <functional>
#include <mutex>
#include <vector>

#include <QHash>
#include <QSqlQuery>
#include <QVariant>
#include <QSet>
#include <QVector>

#include "DatabaseUse.h"
#include "PersistenceManagerModule_SQL.h"
#include "PersistenceModuleRegistry.h"
#include "ProjectPersistence.h"
#include "TransactionalDatabase.h"

class JobProgressReporter;

class ProjectPersistence_SQL : public ProjectPersistence, public PersistenceManagerModule_SQL {
public:
    // The largest project or diff list stored when a broadcast is asked for.
    static constexpr int kNotifiedItemSizeLimit = 15900000;

    explicit ProjectPersistence_SQL(PersistenceManager_SQL* manager);
    ~ProjectPersistence_SQL() override;
    // The module table's factory of this module; the first call in the
    // process also fills the reserved project versions.
    static PersistenceModule Create(PersistenceManager_SQL* manager);
    // The two versions whose diff-list rows belong to no project version.
    // Empty until the first module of the process is created; never changed
    // afterwards.
    static const QSet<QUuid>& ReservedProjectVersions();

    // Writes the ready mark of a version: at once, or into the pending
    // ready list while it is open.
    PersistenceManagerResult markProjectReadyToLoad(const QUuid& projectId, const QUuid& version,
                                                    const QUuid& firmId);
    // The reporter long listings report to; the process-wide one unless a
    // test sets another (not owned).
    void SetProgressReporter(JobProgressReporter* reporter) { progressReporter = reporter; }
    JobProgressReporter* ProgressReporter() const { return progressReporter; }

    // A project's version order as ProjectVersion holds it (ascending idx),
    // with the first position of each version. Shares its data with the
    // module's copy.
    struct VersionOrder {
        QVector<QUuid> versions;
        QHash<QUuid, int> firstPosition;
        qint64 lastIdx = -1;
    };
    // The order, read once and then only its new rows: the table only grows
    // (a cleared project's copy is dropped with it).
    bool CachedVersionOrder(const QUuid& projectId, const QUuid& firmId, VersionOrder& order, QString& error);

    // What the readiness tests learn of the document and link stores (which
    // needed items are stored) holds for one round: one listing call, a
    // ready list from its opening to its commit (for the calls of the thread
    // that opened it), or else one outermost readiness test. A later round
    // asks the stores again. Rounds nest on a thread; the outermost one
    // counts.
    class ReadinessRound {
    public:
        explicit ReadinessRound(ProjectPersistence_SQL& module);
        ~ReadinessRound();
        ReadinessRound(const ReadinessRound&) = delete;
        ReadinessRound& operator=(const ReadinessRound&) = delete;
        // The calling thread's round; 0 outside every round.
        static quint64 Current();
    };

    PersistenceManagerResult StoreProject(const QUuid& projectId, const QUuid& version,
                                          const q4pb::Project& project, const User& user, bool notify,
                                          bool updateOnly) override;
    PersistenceManagerResult LoadProject(const QUuid& projectId, const QUuid& version, q4pb::Project& project,
                                         const User& user) override;
    PersistenceManagerResult GetProjectItem(const QUuid& projectId, const QUuid& version,
                                            PersistenceManagerItemInfo& item, const User& user) override;
    PersistenceManagerResult GetLatestProjectRevision(const QUuid& projectId, const User& user,
                                                      QUuid& version, QDateTime cutOff) override;
    PersistenceManagerResult GetProjectVersionList(const QUuid& projectId, q4pb::Project& project,
                                                   const User& user) override;
    PersistenceManagerResult SynchronizeProjectCatalogForProject(const QUuid& projectId) override;
    PersistenceManagerResult LoadAllProjectVersions(const QUuid& projectId,
                                                    QList<PersistenceManagerItemInfo>& items,
                                                    const User& user) override;
    PersistenceManagerResult GetProjectIdsInFirm(QList<QUuid>& projectIds, const QUuid& firmId) override;
    PersistenceManagerResult GetFirmAndProjectIds(QList<QPair<QUuid, QUuid>>& firmAndProjectIds) override;
    int GetProjectByteSize(const QUuid& projectId, const QUuid& version, const User& user) override;
    PersistenceManagerResult GetProjectDateCreated(QDateTime& dateCreated, const QUuid& projectId,
                                                   const QUuid& version, const User& user) override;
    PersistenceManagerResult GetNewProvisionalProjectList(QList<QUuid>& projectIds, const User& user) override;
    QString GetProjectName(const QUuid& projectId, const QUuid& firmId) override;
    PersistenceManagerResult GetProjectGroupId(const QUuid& projectId, const QUuid& version,
                                               QUuid& projectGroupId, const QUuid& firmId) override;
    PersistenceManagerResult GetProjectList(QList<PersistenceManagerItemInfo>& items, const User& user,
                                            int accessKind, ProjectVersionList& ready,
                                            ProjectVersionList& notReady, const AccessSet* accessSet,
                                            const AccessItemScopeMap* scopes, bool skipReadiness,
                                            const QUuid& projectId) override;
    PersistenceManagerResult GetProjectList(QList<PersistenceManagerItemInfo>& items, const User& user,
                                            int accessKind, const AccessSet* accessSet,
                                            const AccessItemScopeMap* scopes, bool keep,
                                            const QUuid& projectId) override;
    PersistenceManagerResult LoadProjectList(std::vector<q4pb::Project>& projects, const User& user,
                                             int accessKind, ProjectVersionList& ready,
                                             ProjectVersionList& notReady) override;
    PersistenceManagerResult GetProjectHeadItemList(QList<PersistenceManagerItemInfo>& items,
                                                    const User& user, int accessKind,
                                                    const AccessSet* accessSet,
                                                    const AccessItemScopeMap* scopes) override;
    PersistenceManagerResult GetProjectListFromProjectDB(QList<PersistenceManagerItemInfo>& items,
                                                         const QString& databaseName, const User& user,
                                                         int accessKind, ProjectVersionList& ready,
                                                         ProjectVersionList& notReady, bool skipReadiness,
                                                         const AccessSet* accessSet,
                                                         const AccessItemScopeMap* scopes) override;
    PersistenceManagerResult GetProjectMergeTargetList(const q4pb::Project& project,
                                                       QList<PersistenceManagerItemInfo>& items,
                                                       const User& user, int accessKind, bool& noDate,
                                                       const AccessSet* accessSet,
                                                       const AccessItemScopeMap* scopes) override;
    PersistenceManagerResult GetProjectVersionsBefore(const QUuid& projectId, const QDateTime& time,
                                                      const User& user, QSet<QUuid>& versions) override;
    bool ContainsProject(const QUuid& projectId, const QUuid& version, const User& user) override;
    PersistenceManagerResult DeleteProject(const QUuid& projectId, const QUuid& version,
                                           const User& user) override;
    PersistenceManagerResult StoreProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                  const QUuid& version, const QByteArray& bytes,
                                                  int sequenceNum, const User& user, bool notify) override;
    PersistenceManagerResult StoreProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                  const QUuid& version, const std::string& bytes,
                                                  int sequenceNum, const User& user, bool notify) override;
    PersistenceManagerResult StoreProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                  const QUuid& version, const q4pb::ProjectDiffList& list,
                                                  int sequenceNum, const User& user, bool notify) override;
    PersistenceManagerResult LoadProjectDiffList(const QUuid& projectId, const QUuid& streamId,
                                                 const QUuid& version, int sequenceNum,
                                                 q4pb::ProjectDiffList& list, const User& user) override;
    PersistenceManagerResult GetProjectDiffListList(const QUuid& projectId, const QUuid& streamId,
                                                    const QUuid& version,
                                                    QList<q4pb::ProjectDiffList>& lists,
                                                    const User& user) override;
    PersistenceManagerResult GetProjectDiffListList(const QUuid& projectId, const QUuid& streamId,
                                                    const QUuid& version,
                                                    QList<PersistenceManagerItemInfo>& items,
                                                    const User& user) override;
    PersistenceManagerResult GetProjectDiffListList(const QUuid& projectId,
                                                    QList<PersistenceManagerItemInfo>& items, int accessKind,
                                                    const User& user, const AccessSet* exemptions) override;
    bool ContainsProjectDiffList(const QUuid& projectId, const QUuid& streamId, const QUuid& version,
                                 int sequenceNum, const User& user) override;
    int GetProjectDiffListCount(const QUuid& projectId, const QUuid& streamId, const QUuid& version,
                                const User& user) override;
    PersistenceManagerResult DeleteProjectDiffLists(const QUuid& projectId, const QUuid& streamId,
                                                    const QUuid& version, const User& user) override;
    PersistenceManagerResult AddProjectVersion(const QUuid& projectId, const QUuid& version,
                                               const QUuid& publishId, const User& user) override;
    PersistenceManagerResult GetProjectVersionsUpTo(const QUuid& projectId, const QUuid& version,
                                                    QList<QUuid>& versions, const User& user) override;
    PersistenceManagerResult GetProjectVersions(const QUuid& projectId, QList<QUuid>& versions,
                                                const User& user) override;
    PersistenceManagerResult GetProjectVersionHistory(const QUuid& projectId, const QUuid& version,
                                                      QList<QUuid>& versions, const User& user) override;
    PersistenceManagerResult GetProjectVersionHistoryByPreviousVersion(const QUuid& projectId,
                                                                       const QUuid& version,
                                                                       QList<QUuid>& versions,
                                                                       const User& user) override;
    PersistenceManagerResult GetPublishIdsUpTo(const QUuid& projectId, const QUuid& version,
                                               QList<QUuid>& publishIds, const User& user) override;
    PersistenceManagerResult GetPublishIds(const QUuid& projectId, QList<QUuid>& publishIds,
                                           const User& user) override;
    PersistenceManagerResult AddPendingProjectDiff(const QUuid& projectId, const q4pb::ProjectDiff& diff,
                                                   const User& user) override;
    PersistenceManagerResult LoadAllPendingProjectDiffs(const QUuid& projectId, q4pb::ProjectDiffList& list,
                                                        const User& user) override;
    PersistenceManagerResult DeleteAllPendingProjectDiffs(const QUuid& projectId, const User& user) override;
    QString GetPendingProjectDiffsTableName(const QUuid& userId) override;
    PersistenceManagerResult RemoveLastPendingProjectDiffFromProject(const QUuid& projectId,
                                                                     q4pb::ProjectDiff& diff,
                                                                     const User& user) override;
    PersistenceManagerResult StoreRecord(const QUuid& projectId, const q4pb::Record& record,
                                         const User& user) override;
    PersistenceManagerResult RetrieveStoredRecords(const QUuid& projectId, QList<q4pb::Record>& records,
                                                   const User& user) override;
    PersistenceManagerResult ClearStoredRecords(const QUuid& projectId, const User& user) override;
    PersistenceManagerResult NumPendingProjectDiffsForProject(const QUuid& projectId, int& count,
                                                              const User& user) override;
    PersistenceManagerResult GetProjectDiffListMetrics(const QUuid& projectId, const QUuid& version,
                                                       int& count, int& totalBytes, const QUuid& firmId) override;
    PersistenceManagerResult RenameProject(const QUuid& projectId, const QString& name, const User& user,
                                           bool allVersions, const QUuid& version) override;
    PersistenceManagerResult RenameProjectVersions(const QUuid& projectId, const QUuid& version,
                                                   const QString& revisionName, const User& user) override;
    PersistenceManagerResult ClearProjectData(const QUuid& projectId, const User& user) override;
    PersistenceManagerResult SetPublishPending(const QUuid& projectId, const QUuid& version,
                                               const QUuid& firmId, bool pending) override;
    bool GetPublishPending(const QUuid& projectId, const QUuid& version, const QUuid& firmId) override;
    bool IsReservedProjectVersion(const QUuid& version) override;
    PersistenceManagerResult GetSnapshotVersions(QUuid& version, const QStringList& applicationNames,
                                                 const QUuid& projectId, const QUuid& firmId) override;
    PersistenceManagerResult StoreProjectSnapshot(const QList<QByteArray>& chunks,
                                                  const QString& applicationName, const QUuid& projectId,
                                                  const QUuid& version, const QUuid& firmId) override;
    PersistenceManagerResult LoadProjectSnapshot(QList<QByteArray>& chunks, QUuid& version,
                                                 const QString& applicationName, const QUuid& projectId,
                                                 const QUuid& firmId) override;
    PersistenceManagerResult ClearProjectSnapshots(const QUuid& projectId, const QUuid& firmId) override;
    PersistenceManagerResult DeleteProjectSnapshot(const QString& applicationName, const QUuid& projectId,
                                                   const QUuid& firmId) override;
    PersistenceManagerResult LoadPendingProjectDiffForProject(const QUuid& projectId,
                                                              q4pb::ProjectDiff& diff, int sequenceNum,
                                                              const User& user) override;
    PersistenceManagerResult LoadPendingProjectDiffsForProject(const QUuid& projectId,
                                                               q4pb::ProjectDiffList& list,
                                                               int firstSequenceNum, int byteBudget,
                                                               const User& user) override;
    void BeginProjectReadyList() override;
    PersistenceManagerResult CommitProjectReadyList() override;
    bool ProjectIsReadyToLoad(const QUuid& projectId, const QUuid& version, const User& user,
                              ModelStreamVersionList& sceneGraphs, ProjectVersionList& ready,
                              ProjectVersionList& notReady) override;
    bool ProjectHasRevisionHistory(const QUuid& projectId, const QUuid& version, const User& user) override;
    bool GetProjectReadyToLoad(const QUuid& projectId, const QUuid& version, const QUuid& firmId) override;

private:
    // The project database of (projectId, firmId), opened for `use`, in
    // `db`; false with `error` set for a null project id (no database is
    // opened or made for it) or a connection that did not open.
    bool projectDatabase(const QUuid& projectId, const QUuid& firmId, DatabaseUse use, TransactionalDatabase& db,
                         QString& error);
    // A statement on that database, or false as projectDatabase answers.
    bool projectQuery(const QUuid& projectId, const QUuid& firmId, DatabaseUse use, QSqlQuery& query,
                      QString& error);
    // The first column of every row of a statement on the project database,
    // read as identifiers and appended to `out`.
    PersistenceManagerResult readIds(const QUuid& projectId, const User& user, const QString& text,
                                     std::initializer_list<QVariant> values, QList<QUuid>& out);
    // Each list row of one version (none for a reserved version) with its
    // sequence number and `column`; a false answer ends the listing with the
    // failure text it set.
    using VersionListRow = std::function<bool(int sequenceNum, const QVariant& value, QString& failure)>;
    PersistenceManagerResult forEachVersionList(const QUuid& projectId, const QUuid& streamId, const QUuid& version,
                                                const QUuid& firmId, const QString& column,
                                                const VersionListRow& row);
    // Stores renamed projects, all or none, in one manager transaction.
    PersistenceManagerResult storeRenamed(const QUuid& projectId, const QList<QPair<QUuid, q4pb::Project>>& changed,
                                          const User& user);
    // The rows of a rename: each version with its parsed, changed project.
    PersistenceManagerResult readForRename(const QUuid& projectId, const QUuid* version, const User& user,
                                           const char* operation,
                                           const std::function<void(q4pb::Project&)>& change,
                                           QList<QPair<QUuid, q4pb::Project>>& changed);

    // One readiness test from its outermost call: the pairs under test (a
    // pair met again counts as ready within the test) and the marks held
    // back until the outermost test answers ready.
    struct ReadinessTest {
        QSet<ProjectVersionPair> underTest;
        QList<ProjectVersionPair> heldMarks;
    };
    // A version under test: what of its stored project the test still needs.
    struct ReadinessFrame {
        ProjectVersionPair pair;
        QString name;
        QUuid storedId, storedVersion;
        QVector<ProjectVersionPair> children;
        int nextChild = 0;
        QUuid group;  // null once tested, or when there is none to test
        bool metCycle = false;  // it or a version below it met a pair again
    };
    enum class ReadinessStep { Ready, MetAgain, NotReady, Entered };
    // Starts the test of a pair: answered at once, or its frame pushed.
    ReadinessStep enterReadinessTest(ReadinessTest& test, std::vector<ReadinessFrame>& stack,
                                     const ProjectVersionPair& pair, const User& user,
                                     ModelStreamVersionList& sceneGraphs);
    // The access module's answer for a listed item; false without an
    // access module.
    bool accessible(const PersistenceManagerItemInfo& item, const User& user, int accessKind,
                    const AccessSet* accessSet, const AccessItemScopeMap* scopes);
    // Forgets the ready marks and the version order of a project (all its
    // versions when `version` is null).
    void forgetProject(const QUuid& projectId, const QUuid& version);

    JobProgressReporter* progressReporter;
    std::mutex orderMutex;
    QHash<QPair<QUuid, QUuid>, VersionOrder> versionOrders;  // by (firm id, project id)
    std::mutex readyMutex;
    bool readyListOpen = false;
    quint64 readyListRound = 0;   // the round of the open ready list
    quint64 readyListThread = 0;  // the serial of the thread that opened it
    QHash<QUuid, ProjectVersionList> pendingReadyList;
    QSet<ProjectVersionPair> readyCache;
};
