#pragma once

// The helper of link diffs, and the computation of a project's link set: the
// tree of link groups whose links name the model streams the project shows.
// Link diffs run on the link set of an LCHContext when one is passed, else on
// the helper's own staging link set, which the export panel builds (one group
// per project of a structure) and reads.

#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>

#include "AbstractCommandHelper.h"
#include "InternedTag.h"
#include "PersistenceManagerResult.h"
#include "ProjectSGLinkSet.pb.h"

namespace q4pb {
class Project;
class ProjectStructureNode;
class Guid;
}  // namespace q4pb

// The groups a staging walk holds while replays run on the staging set: the
// group of each project being built, outermost first, the last being the
// group of the project now replayed, which is all its replay acts on. A
// replay frees only groups below that one; should it free one of these (or
// a group holding it), it sets the entry to null first, so no entry is ever
// a freed message. Owned by the walk, for its length.
using HeldLinkGroups = QVector<q4pb::ProjectSGLinkSet*>;

// Carries the link set a replay works on into the helper; exists only for
// the length of one replay. Owns nothing.
class LCHContext : public QObject {
    Q_OBJECT

public:
    LCHContext(q4pb::ProjectSGLinkSet* linkSet, const QUuid& projectId, HeldLinkGroups* held = nullptr)
        : linkSet(linkSet), projectId(projectId), held(held)
    {
    }

    q4pb::ProjectSGLinkSet* linkSet;
    // When a staging walk passes `held`, the replay acts within the last
    // group of `held` only: every group and link it names is looked for
    // there, and the null id and projectId, as a group id or as the first
    // element of a group path, name that group itself. Otherwise the whole
    // of linkSet is searched, a group path whose first element is null
    // starts at the group whose id is projectId, and a null group id names
    // linkSet itself.
    QUuid projectId;
    HeldLinkGroups* held;
    // The model ids linked anywhere in what the replay acts on (linkSet, or
    // the held group), so that adding a link need not walk it. Kept by the helper across the diffs of one
    // replay; any diff that may change which models are linked (other than
    // an added link, which the helper enters) clears `linkedModelsValid`,
    // and the next look-up rebuilds it.
    QSet<QUuid> linkedModels;
    bool linkedModelsValid = false;
};

class LinkCommandHelper : public AbstractCommandHelper {
public:
    using PathTable = QMap<QUuid, QList<QUuid>>;
    using NameTable = QMap<QUuid, QString>;
    using TagTable = QMultiMap<QUuid, InternedTag>;

    LinkCommandHelper(CommandManager* manager, ISceneGraphManager* sceneGraphManager);

    void KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager) override;
    void KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager) override;
    bool AppliesInFilteredReplay(const q4pb::ProjectDiff&) override { return false; }

    // The project's link set at its version: the newest stored one at or
    // before it plus the link diffs of the later versions, with the
    // project's id and name. Stored with the version when it held none.
    // False when a version could not be loaded or its replay stopped part
    // way (the set then holds the versions replayed; nothing is stored).
    virtual bool ComputeProjectSGLinkSet(q4pb::ProjectSGLinkSet& linkSet, const q4pb::Project& project);
    virtual bool ComputeProjectSGLinkSet(const q4pb::Project& project);
    // Adds the project's computed links and link groups to its group (the
    // one whose id is the project's) in the link set; stores nothing. False
    // when the group is missing, a version could not be loaded or the replay
    // stopped part way (what was replayed stays).
    virtual bool IncludeProjectIntoStagingSGLinkSet(q4pb::ProjectSGLinkSet& linkSet, const q4pb::Project& project);
    virtual bool IncludeProjectIntoStagingSGLinkSet(const q4pb::Project& project);

    // Applies or undoes the diff's link part on the context's link set.
    void doCommand(UndoContext& diff, bool undo);
    // Replays the link diffs of the versions after fromVersion (all when
    // null) up to the project's version onto the link set. False when the
    // version history or a version's diff lists cannot be read; the versions
    // before that one stay applied.
    bool ApplyLinkSetProjectDiffs(q4pb::ProjectSGLinkSet& linkSet, const q4pb::Project& project,
                                  const QUuid& fromVersion, HeldLinkGroups* held = nullptr);
    bool FindLatestStoredSGLinkSet(const q4pb::Project& project, QUuid& fromVersion, q4pb::ProjectSGLinkSet& linkSet);
    PersistenceManagerResult storeProjectWithComputedLinkSet(const q4pb::ProjectSGLinkSet& linkSet,
                                                             q4pb::Project project);
    // Builds one group per project of the structure below parent (or, with
    // none, empties the staging set and makes it the structure's top group).
    // Each project's links go into the group made for it, its history is
    // replayed within that group only (as on its own link set), and its
    // children go into it after; false when a project cannot be loaded or
    // its replay stops part way (what was built stays). The walk goes on past such a
    // project: its group (with its id only, for one not loaded) holds its
    // children, and the project is noted in stagingStoppedProjects.
    bool AddLinkGroupToStagingSet(const q4pb::ProjectStructureNode& node, q4pb::ProjectSGLinkSet* parent);
    // Indexes every group and model stream of the link set: its path of
    // ancestor groups, its name and its tags. Later entries replace earlier
    // paths and names; tags accumulate.
    static void IndexLinkGroupTree(const q4pb::ProjectSGLinkSet& linkSet, const QList<QUuid>& groupPath,
                                   PathTable& paths, NameTable& names, TagTable& tags);

    // The group at the end of the path, creating the missing groups after
    // the start group with the names of the name path; `start` is the group
    // the path's first element names in the link set, found by the caller.
    // Null (with a warning) when the start group is missing, the path is
    // empty, or a group to create has no name.
    q4pb::ProjectSGLinkSet* getOrCreateLinkSetFromGroupPath(
        const google::protobuf::RepeatedPtrField<q4pb::Guid>& groupPath,
        const google::protobuf::RepeatedPtrField<std::string>& namePath, q4pb::ProjectSGLinkSet& linkSet,
        q4pb::ProjectSGLinkSet* start);

    // The walks, depth first, a group's own links before its child groups.
    static q4pb::ProjectSGLink* findModel(q4pb::ProjectSGLinkSet& linkSet, const QUuid& sceneGraphId);
    static q4pb::ProjectSGLinkSet* findGroup(q4pb::ProjectSGLinkSet& linkSet, const QUuid& groupId);
    static q4pb::ProjectSGLinkSet* findGroupContainingModel(q4pb::ProjectSGLinkSet& linkSet,
                                                            const QUuid& sceneGraphId);
    static q4pb::ProjectSGLinkSet* findGroupContainingGroup(q4pb::ProjectSGLinkSet& linkSet, const QUuid& groupId);
    static bool removeModel(q4pb::ProjectSGLinkSet& linkSet, const QUuid& sceneGraphId, const QUuid& version);
    // Frees every direct child group with that id; the other child groups
    // keep their order and stay the same messages.
    static void removeChildGroup(q4pb::ProjectSGLinkSet& group, const QUuid& groupId);
    static void dumpLinkSet(QString& text, const q4pb::ProjectSGLinkSet& linkSet, const QString& indent);

    // Read by the export panel.
    q4pb::ProjectSGLinkSet stagingSGLinkSet;
    // The projects of the last staging walk whose replay stopped part way:
    // their groups hold only what the versions before the stop placed.
    QSet<QUuid> stagingStoppedProjects;
    // The model streams linked in such a project's group when its replay
    // stopped: wherever a later replay moves their links, what the versions
    // not read did to them is not known.
    QSet<QUuid> stagingStoppedLinks;

private:
    // Adds the model stream of every link in the set and below to `ids`.
    static void collectModels(const q4pb::ProjectSGLinkSet& set, QSet<QUuid>& ids);
    void managerWarning(const QString& text);
    bool addToStagingSet(const q4pb::ProjectStructureNode& node, HeldLinkGroups& held);
    // Adds the links and link groups of `latest` (the project's newest
    // stored set, at version `from`) to `group`, then replays the project's
    // later link diffs on the whole link set; false when that replay stopped
    // part way.
    bool includeLatestIntoGroup(q4pb::ProjectSGLinkSet& linkSet, q4pb::ProjectSGLinkSet& group,
                                const q4pb::Project& project, const QUuid& from,
                                const q4pb::ProjectSGLinkSet& latest, HeldLinkGroups* held);
};
