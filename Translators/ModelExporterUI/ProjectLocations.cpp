#include "ProjectLocations.h"

#include "AccessPersistence.h"
#include "CommandManager.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "PreviousVersion.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "ProjectStructureCommandHelper.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistence.h"

#include <QDateTime>

#include <algorithm>
#include <functional>

bool ProjectLocations::Read(PersistenceManager_SQL* manager, const User& user, const QUuid& projectId,
                            CommandManager& commands)
{
    project = projectId;
    q4pb::Project stored;
    if (ProjectPersistence* projects = manager ? manager->GetProjectPersistence() : nullptr) {
        QUuid version;
        projects->GetLatestProjectRevision(projectId, user, version, QDateTime());
        projects->LoadProject(projectId, version, stored, user);
    }
    const q4pb::ProjectStructureNode& structure = stored.project_structure_node();
    ProjectStructureCommandHelper::CollectLinkGroupIds(structure, structureProjects);
    LinkCommandHelper* links = commands.GetLinkCommandHelper();
    readCompletely = manager && links->AddLinkGroupToStagingSet(structure, nullptr);
    linkSet = links->stagingSGLinkSet;
    stopped = links->stagingStoppedProjects;
    stopped.unite(links->stagingStoppedLinks);
    LinkCommandHelper::TagTable tags;
    LinkCommandHelper::IndexLinkGroupTree(linkSet, {}, ancestorPaths, names, tags);
    placements.clear();
    const std::function<void(const q4pb::ProjectSGLinkSet&, const QList<QUuid>&)> place =
        [&](const q4pb::ProjectSGLinkSet& group, const QList<QUuid>& path) {
            const QUuid id = group.has_group_id() ? GuidHelper::FromProto(group.group_id()) : QUuid();
            placements.insert(id, path);
            QList<QUuid> inside = path;
            inside << id;
            for (const q4pb::ProjectSGLink& link : group.link())
                placements.insert(GuidHelper::FromProto(link.scene_graph_id()), inside);
            for (const q4pb::ProjectSGLinkSet& child : group.link_group())
                place(child, inside);
        };
    place(linkSet, {});
    return readCompletely;
}

QUuid ProjectLocations::OwningProject(const QUuid& id) const
{
    if (structureProjects.contains(id))
        return id;
    const QList<QUuid> path = ancestorPaths.value(id);
    for (auto it = path.crbegin(); it != path.crend(); ++it)
        if (structureProjects.contains(*it))
            return *it;
    return QUuid();
}

bool ProjectLocations::Holds(const QUuid& id) const
{
    return structureProjects.contains(id) || ancestorPaths.contains(id);
}

namespace {

// Every level from the owner's position (the first level when it is not
// among them) to the last, the identifier's own: a level the user cannot
// read is passed over, except the own level, which must be readable; every
// level read must grant write.
bool WritableLevels(AccessPersistence* access, const User& user, const QList<QUuid>& levels, const QUuid& owner)
{
    const int start = std::max(0, int(levels.indexOf(owner)));
    for (int i = start; i < levels.size(); ++i) {
        const bool own = i == levels.size() - 1;
        if (!access->HasAccess_Read(user, levels[i], QUuid(), owner)) {
            if (own)
                return false;  // the place itself must be readable to be written
            continue;
        }
        if (!access->HasAccess_Write(user, levels[i], QUuid(), owner))
            return false;
    }
    return true;
}

}  // namespace

bool ProjectLocations::CanWrite(PersistenceManager_SQL* manager, const User& user, const QUuid& id,
                                const QUuid& version, const PreviousVersion* state) const
{
    AccessPersistence* access = manager ? manager->GetAccessPersistence() : nullptr;
    if (!access)
        return false;
    if (Holds(id))
        return writableEverywhere(access, user, id, QUuid());
    const QUuid place = recordedPlace(manager, user, id, version, state);
    return !place.isNull() && writableEverywhere(access, user, place, id);
}

bool ProjectLocations::writableEverywhere(AccessPersistence* access, const User& user, const QUuid& at,
                                          const QUuid& below) const
{
    QList<QList<QUuid>> paths = placements.values(at);
    if (paths.isEmpty())
        paths.append(QList<QUuid>());
    for (const QList<QUuid>& path : paths) {
        QList<QUuid> levels = path;
        levels << at;
        // The owner: the place itself when it is a project, else the
        // innermost project of the structure enclosing it there.
        QUuid owner = isProject(at) ? at : QUuid();
        for (auto it = path.crbegin(); owner.isNull() && it != path.crend(); ++it)
            if (structureProjects.contains(*it))
                owner = *it;
        if (!below.isNull())
            levels << below;
        for (const QUuid& level : levels)
            if (stopped.contains(level))
                return false;
        if (!WritableLevels(access, user, levels, owner))
            return false;
    }
    return true;
}

QUuid ProjectLocations::recordedPlace(PersistenceManager_SQL* manager, const User& user, const QUuid& stream,
                                      QUuid version, const PreviousVersion* state) const
{
    SceneGraphPersistence* store = manager->GetSceneGraphPersistence();
    if (!store || stream.isNull())
        return QUuid();
    if (version.isNull()) {
        QHash<QUuid, QUuid> newest{{stream, QUuid()}};
        store->GetLatestVersionsOfSceneGraphs(newest, user);
        version = newest.value(stream);
        if (version.isNull())
            return QUuid();
    }
    // A project of the structure is a place only when its links were read,
    // or, in a tree read completely, when the export recorded no group the
    // tree lacks: else the stream may lie in a read-only group of a part of
    // the tree that was not read. A project the structure does not name (the
    // cache stores nothing of it) has no tree to read and is the place the
    // export recorded.
    bool groupMissing = false;
    const auto projectPlace = [&](const QUuid& candidate) {
        if (!isProject(candidate))
            return QUuid();
        if (!structureProjects.contains(candidate))
            return candidate;
        return linksRead(candidate) || (readCompletely && !groupMissing) ? candidate : QUuid();
    };
    q4pb::SceneGraphExportSettings settings;
    if (StoredSettings(store, stream, version, user.firmId, state, settings)) {
        const QUuid group =
            settings.has_scene_graph_group_id() ? GuidHelper::FromProto(settings.scene_graph_group_id()) : QUuid();
        if (isProject(group))
            return projectPlace(group);
        if (!group.isNull() && Holds(group))
            return group;
        groupMissing = !group.isNull();
        const QUuid recorded = settings.has_project_id() ? GuidHelper::FromProto(settings.project_id()) : QUuid();
        if (isProject(recorded))
            return projectPlace(recorded);
    }
    return projectPlace(store->GetProjectIdForSceneGraph(stream, version, user.firmId));
}

bool ProjectLocations::StoredSettings(SceneGraphPersistence* store, const QUuid& stream, const QUuid& version,
                                      const QUuid& firm, const PreviousVersion* state,
                                      q4pb::SceneGraphExportSettings& settings)
{
    q4pb::SceneGraphNode root;
    const bool held =
        state && state->ModelStreamId() == stream && state->Version() == version && state->RootMessage(root);
    if (!held && !(store && store->LoadMeshNode(stream, version, stream, root, false, firm).success))
        return false;
    settings = root.scene_graph_root_data().export_settings();
    return true;
}

QString ProjectLocations::JoinedPath(const QUuid& id, const LinkCommandHelper::PathTable& paths,
                                     const LinkCommandHelper::NameTable& names)
{
    QStringList parts;
    for (const QUuid& group : paths.value(id))
        parts << names.value(group);
    parts << names.value(id);
    return parts.join(QLatin1Char('/'));
}
