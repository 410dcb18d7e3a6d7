#pragma once

// One walk over a project version's history that decides whether every
// project-diff list of it is stored, and collects the documents and
// document links its diffs need, then asks the file-info and document-link
// stores (through the manager's item routing) whether they are there. The
// needed sets belong to one run; a visitor is used by one thread.

#include <QPair>
#include <QSet>
#include <QUuid>

#include "ProjectPersistence.h"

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
    // they need. On a ready answer the examined versions enter `ready`; a
    // version found incomplete enters `notReady`.
    bool ProjectDiffsReadyToLoad(const q4pb::Project& project, const User& user, PersistenceManager_SQL* manager,
                                 ProjectVersionList& ready, ProjectVersionList& notReady);
    // Applies one diff's document change to the needed sets.
    void BuildNeededSets_ProjectDiffDocument(const q4pb::ProjectDiff& diff);
    bool haveNeededFileInfos(const QUuid& projectId, const User& user, PersistenceManager_SQL* manager);
    bool haveNeededDocLinks(const QUuid& projectId, const User& user, PersistenceManager_SQL* manager);

    const QSet<QPair<QUuid, QUuid>>& NeededDocuments() const { return neededDocuments; }
    const QSet<QUuid>& NeededLinks() const { return neededLinks; }

private:
    ProjectPersistence_SQL* module;
    QSet<QPair<QUuid, QUuid>> neededDocuments;
    QSet<QUuid> neededLinks;
};
