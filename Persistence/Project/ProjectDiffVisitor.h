#pragma once

// One walk over a project version's history that decides whether every
// project-diff list of it is stored, and collects the documents and
// document links its diffs need, then asks the file-info and document-link
// stores (through the manager's item routing) whether they are there. What
// the walk learns is kept with the caller's ready list for the rest of the
// listing (ProjectReadinessMemo). A visitor is used by one thread.

#include <QPair>
#include <QSet>
#include <QUuid>
#include <QVector>

#include "ProjectPersistence.h"
#include "ProjectReadinessMemo.h"

class PersistenceManager_SQL;
class ProjectPersistence_SQL;
class User;

namespace q4pb {
class Project;
class ProjectDiff;
}  // namespace q4pb

class ProjectDiffVisitor {
public:
    explicit ProjectDiffVisitor(ProjectPersistence_SQL* module) : module(module) {}

    // Whether the diffs of the project's history (from just after the newest
    // version already ready) are all stored, with the documents and links
    // they need. A version whose diffs are all stored enters `ready`; one
    // found incomplete enters `notReady`.
    bool ProjectDiffsReadyToLoad(const q4pb::Project& project, const User& user, PersistenceManager_SQL* manager,
                                 ProjectVersionList& ready, ProjectVersionList& notReady);
    // Applies one diff's document change to the needed sets.
    void BuildNeededSets_ProjectDiffDocument(const q4pb::ProjectDiff& diff);
    bool haveNeededFileInfos(const QUuid& projectId, const User& user, PersistenceManager_SQL* manager);
    bool haveNeededDocLinks(const QUuid& projectId, const User& user, PersistenceManager_SQL* manager);

    const QSet<QPair<QUuid, QUuid>>& NeededDocuments() const { return neededDocuments; }
    const QSet<QUuid>& NeededLinks() const { return neededLinks; }

    // The changes one diff's document part makes to the needed sets, in
    // order; an undeclared diff type writes its error line and makes none.
    static QVector<ProjectReadinessMemo::Change> DocumentChanges(const q4pb::ProjectDiff& diff);

private:
    using History = ProjectReadinessMemo::History;
    using Fold = ProjectReadinessMemo::Fold;
    // Where the examination of position k starts (see the memo), walking
    // down until a position already placed, a version in `notReady` or a
    // ready version.
    int startOf(History& history, const QUuid& projectId, int k, const User& user, ProjectVersionList& notReady);
    // Applies the history to the fold up to position k; the answer there.
    bool foldUpTo(History& history, Fold& fold, int start, int k, const QUuid& projectId, const User& user,
                  PersistenceManager_SQL* manager, ProjectVersionList& ready, ProjectVersionList& notReady);
    // Loads a version's diffs, writing the lines of what is missing; false
    // when they are not all stored.
    bool loadDiffs(QVector<ProjectReadinessMemo::Change>& changes, const QUuid& projectId, const QUuid& version,
                   const User& user);
    bool stored(History& history, const ProjectReadinessMemo::Needed& item, const QUuid& projectId, const User& user,
                PersistenceManager_SQL* manager);
    // The missing-item lines of a version found not ready at position k.
    static void printMissing(const Fold& fold, int k);

    ProjectPersistence_SQL* module;
    QSet<QPair<QUuid, QUuid>> neededDocuments;
    QSet<QUuid> neededLinks;
};
