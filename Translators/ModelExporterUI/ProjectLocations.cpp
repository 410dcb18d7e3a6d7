#include "ProjectLocations.h"

#include "AccessPersistence.h"
#include "CommandManager.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "ProjectStructureCommandHelper.h"

#include <QDateTime>

#include <algorithm>

bool ProjectLocations::Read(PersistenceManager_SQL* manager, const User& user, const QUuid& projectId,
                            CommandManager& commands)
{
    q4pb::Project project;
    if (ProjectPersistence* projects = manager ? manager->GetProjectPersistence() : nullptr) {
        QUuid version;
        projects->GetLatestProjectRevision(projectId, user, version, QDateTime());
        projects->LoadProject(projectId, version, project, user);
    }
    const q4pb::ProjectStructureNode& structure = project.project_structure_node();
    ProjectStructureCommandHelper::CollectLinkGroupIds(structure, structureProjects);
    LinkCommandHelper* links = commands.GetLinkCommandHelper();
    const bool complete = manager && links->AddLinkGroupToStagingSet(structure, nullptr);
    linkSet = links->stagingSGLinkSet;
    LinkCommandHelper::TagTable tags;
    LinkCommandHelper::IndexLinkGroupTree(linkSet, {}, ancestorPaths, names, tags);
    return complete;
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

bool ProjectLocations::CanWrite(AccessPersistence* access, const User& user, const QUuid& id) const
{
    if (!access)
        return false;
    const QUuid owner = OwningProject(id);
    QList<QUuid> levels = ancestorPaths.value(id);
    levels << id;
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

QString ProjectLocations::JoinedPath(const QUuid& id, const LinkCommandHelper::PathTable& paths,
                                     const LinkCommandHelper::NameTable& names)
{
    QStringList parts;
    for (const QUuid& group : paths.value(id))
        parts << names.value(group);
    parts << names.value(id);
    return parts.join(QLatin1Char('/'));
}
