// The link set of a project version: found stored, replayed from the link
// diffs, stored back, gathered for a project structure and indexed.

#include "LinkCommandHelper.h"

#include "CommandManager.h"
#include "ConsoleOutput.h"
#include "GuidHelper.h"
#include "JobProgressReporter.h"
#include "PersistenceManager.h"
#include "Project.pb.h"
#include "ProjectDiff.pb.h"
#include "ProjectPersistence.h"
#include "TaggedGuidList.pb.h"

namespace {

QUuid id(const q4pb::Guid& guid) { return GuidHelper::FromProto(guid); }

bool holdsStoredLinkSet(const q4pb::Project& project)
{
    return project.has_project_sg_link_set() && project.project_sg_link_set().has_group_id() &&
           !id(project.project_sg_link_set().group_id()).isNull();
}

}  // namespace

bool LinkCommandHelper::ApplyLinkSetProjectDiffs(q4pb::ProjectSGLinkSet& linkSet, const q4pb::Project& project,
                                                 const QUuid& fromVersion, HeldLinkGroups* held)
{
    JobProgressReporter* reporter = JobProgressReporter::Current();
    JobProgressReporterHelper outer(reporter, QStringLiteral("LinkCommandHelper::ApplyLinkSetProjectDiffs::Outer"),
                                    QStringLiteral("Applying Model Stream revision diffs"), 1, true);
    JobProgressReporterHelper inner(reporter, QStringLiteral("LinkCommandHelper::ApplyLinkSetProjectDiffs::Inner"),
                                    QStringLiteral("Applying Model Stream revision diffs"), 1, true);
    const QUuid projectId = id(project.id());
    LCHContext context(&linkSet, projectId, held);
    ProjectPersistence* projects = GetCommandManager()->GetPersistenceManager()->GetProjectPersistence();
    const User& user = GetCommandManager()->GetUser();

    // A history read ends with the project's version; one that does not
    // (a project whose versions are not listed) cannot be replayed either.
    QList<QUuid> versions;
    const PersistenceManagerResult history =
        projects->GetProjectVersionHistory(projectId, id(project.version()), versions, user);
    if (!history.success || versions.isEmpty() || versions.last() != id(project.version())) {
        LogWarning(QStringLiteral("Unable to load project version history (") +
                   (history.success ? QStringLiteral("it does not reach the version") : history.reason) +
                   QLatin1Char(')'));
        return false;
    }
    bool replaying = fromVersion.isNull();
    for (int k = 0; k < versions.size(); ++k) {
        outer.reportProgress(k + 1, versions.size());
        if (!replaying) {
            replaying = versions[k] == fromVersion;
            continue;
        }
        QList<q4pb::ProjectDiffList> lists;
        if (!projects->GetProjectDiffListList(projectId, projectId, versions[k], lists, user).success) {
            LogWarning(QStringLiteral("Unable to load project diff list list"));
            return false;
        }
        for (const q4pb::ProjectDiffList& list : lists) {
            for (int j = 0; j < list.diff_size(); ++j) {
                inner.reportProgress(j + 1, list.diff_size());
                if (list.diff(j).has_project_diff_link())
                    GetCommandManager()->ExecuteProjectDiff(list.diff(j), false, &context);
            }
        }
    }
    return true;
}

bool LinkCommandHelper::FindLatestStoredSGLinkSet(const q4pb::Project& project, QUuid& fromVersion,
                                                  q4pb::ProjectSGLinkSet& linkSet)
{
    if (holdsStoredLinkSet(project)) {
        fromVersion = id(project.version());
        linkSet = project.project_sg_link_set();
        return true;
    }
    ProjectPersistence* projects = GetCommandManager()->GetPersistenceManager()->GetProjectPersistence();
    const User& user = GetCommandManager()->GetUser();
    const QUuid projectId = id(project.id());
    QList<QUuid> versions;
    projects->GetProjectVersionsUpTo(projectId, id(project.version()), versions, user);
    for (int k = versions.size() - 2; k >= 0; --k) {
        q4pb::Project stored;
        if (!projects->LoadProject(projectId, versions[k], stored, user).success) {
            LogWarning(QStringLiteral("Unable to load project"));
            return false;
        }
        if (holdsStoredLinkSet(stored)) {
            fromVersion = versions[k];
            linkSet = stored.project_sg_link_set();
            return true;
        }
    }
    fromVersion = QUuid();
    return true;
}

bool LinkCommandHelper::ComputeProjectSGLinkSet(q4pb::ProjectSGLinkSet& linkSet, const q4pb::Project& project)
{
    QUuid from;
    q4pb::ProjectSGLinkSet latest;
    if (!FindLatestStoredSGLinkSet(project, from, latest))
        return false;
    *latest.mutable_group_id() = project.id();
    latest.set_name(project.name());
    linkSet.Swap(&latest);
    // A replay that stopped part way leaves the versions before the failed
    // one applied; such a set is no version's link set and is never stored.
    if ((from.isNull() || from != id(project.version())) && !ApplyLinkSetProjectDiffs(linkSet, project, from))
        return false;
    // The set is right even when storing it fails; only the stored copy is
    // missing then, and the next computation replays again.
    if (!holdsStoredLinkSet(project))
        storeProjectWithComputedLinkSet(linkSet, project);
    return true;
}

bool LinkCommandHelper::ComputeProjectSGLinkSet(const q4pb::Project& project)
{
    return ComputeProjectSGLinkSet(stagingSGLinkSet, project);
}

PersistenceManagerResult LinkCommandHelper::storeProjectWithComputedLinkSet(const q4pb::ProjectSGLinkSet& linkSet,
                                                                            q4pb::Project project)
{
    *project.mutable_project_sg_link_set() = linkSet;
    const QUuid projectId = id(project.id());
    const QUuid version = id(project.version());
    const PersistenceManagerResult stored =
        GetCommandManager()->GetPersistenceManager()->GetProjectPersistence()->StoreProject(
            projectId, version, project, GetCommandManager()->GetUser(), false, true);
    const QString ids = projectId.toString() + QStringLiteral(" version: ") + version.toString();
    if (stored.success) {
        ConsoleOutput::PrintLine(
            (QStringLiteral("Stored updated project proto w/computed SGLinkSet id: ") + ids).toStdString());
    } else {
        const QString text = QStringLiteral("ERROR: storeProjectWithComputedLinkSet() failed to store project id: ") + ids;
        ConsoleOutput::PrintLine(text.toStdString());
        GetCommandManager()->LogWarning(text + QStringLiteral(" (") + stored.reason + QLatin1Char(')'));
    }
    return stored;
}

bool LinkCommandHelper::IncludeProjectIntoStagingSGLinkSet(q4pb::ProjectSGLinkSet& linkSet,
                                                           const q4pb::Project& project)
{
    QUuid from;
    q4pb::ProjectSGLinkSet latest;
    if (!FindLatestStoredSGLinkSet(project, from, latest))
        return false;
    const QUuid projectId = id(project.id());
    q4pb::ProjectSGLinkSet* group = findGroup(linkSet, projectId);
    if (!group) {
        GetCommandManager()->LogWarning(QStringLiteral("IncludeProjectIntoStagingSGLinkSet linkSet not found for project ") +
                                        projectId.toString());
        return false;
    }
    return includeLatestIntoGroup(linkSet, *group, project, from, latest, nullptr);
}

bool LinkCommandHelper::includeLatestIntoGroup(q4pb::ProjectSGLinkSet& linkSet, q4pb::ProjectSGLinkSet& group,
                                               const q4pb::Project& project, const QUuid& from,
                                               const q4pb::ProjectSGLinkSet& latest, HeldLinkGroups* held)
{
    for (const q4pb::ProjectSGLink& link : latest.link())
        *group.add_link() = link;
    for (const q4pb::ProjectSGLinkSet& child : latest.link_group())
        *group.add_link_group() = child;
    return (!from.isNull() && from == id(project.version())) || ApplyLinkSetProjectDiffs(linkSet, project, from, held);
}

bool LinkCommandHelper::IncludeProjectIntoStagingSGLinkSet(const q4pb::Project& project)
{
    return IncludeProjectIntoStagingSGLinkSet(stagingSGLinkSet, project);
}

bool LinkCommandHelper::AddLinkGroupToStagingSet(const q4pb::ProjectStructureNode& node,
                                                 q4pb::ProjectSGLinkSet* parent)
{
    HeldLinkGroups held;
    if (parent)
        held.append(parent);
    return addToStagingSet(node, held);
}

// The walk holds each project's group itself, never its id: a replay may
// give its group another id or none (a group-info update), and the same
// project may be in the structure twice. Every replay acts within the
// project's own group; its list edits move or free group messages below
// it and leave every other group the same message, so the groups held stay
// in the set.
bool LinkCommandHelper::addToStagingSet(const q4pb::ProjectStructureNode& node, HeldLinkGroups& held)
{
    q4pb::Project project;
    const bool loaded = GetCommandManager()
                            ->GetPersistenceManager()
                            ->GetProjectPersistence()
                            ->LoadProject(id(node.project_id()), id(node.project_version()), project,
                                          GetCommandManager()->GetUser())
                            .success;
    if (!loaded && held.isEmpty())
        return false;
    q4pb::ProjectSGLinkSet* group = held.isEmpty() ? &stagingSGLinkSet : held.last()->add_link_group();
    if (held.isEmpty()) {
        stagingSGLinkSet.Clear();
        stagingStoppedProjects.clear();
        stagingStoppedLinks.clear();
    }
    if (loaded)
        group->set_name(project.name());
    const auto& projectId = loaded ? project.id() : node.project_id();
    *group->mutable_group_id() = projectId;
    held.append(group);

    // A project that cannot be loaded, or whose replay stopped part way,
    // leaves the walk incomplete; its group keeps what was replayed (none
    // for one not loaded) and the project is noted as stopped. Its children
    // are still walked, into its group, and so is the rest of the
    // structure: every link the cache holds is in the tree, judged where it
    // is, and nothing below a stopped project counts as known.
    QUuid from;
    q4pb::ProjectSGLinkSet latest;
    bool complete = loaded && FindLatestStoredSGLinkSet(project, from, latest)
        && includeLatestIntoGroup(stagingSGLinkSet, *group, project, from, latest, &held);
    if (!complete) {
        stagingStoppedProjects.insert(id(projectId));
        if (held.last())
            collectModels(*held.last(), stagingStoppedLinks);
    }
    // A replay's group-info update may give the project's group another id
    // or none; the group keeps the project's id, which the location index
    // and the access tests take it by.
    const auto keepProjectId = [&] {
        if (held.last())
            *held.last()->mutable_group_id() = projectId;
    };
    keepProjectId();
    for (int k = 0; k < node.child_size(); ++k) {
        if (!held.last()) {
            GetCommandManager()->LogWarning(QStringLiteral("AddLinkGroupToStagingSet linkSet not found for project ") +
                                            id(projectId).toString());
            complete = false;
            break;
        }
        if (!addToStagingSet(node.child(k), held))
            complete = false;
    }
    keepProjectId();
    held.removeLast();
    return complete;
}

void LinkCommandHelper::IndexLinkGroupTree(const q4pb::ProjectSGLinkSet& linkSet, const QList<QUuid>& groupPath,
                                           PathTable& paths, NameTable& names, TagTable& tags)
{
    const QUuid g = linkSet.has_group_id() ? id(linkSet.group_id()) : QUuid();
    paths[g] = groupPath;
    names[g] = QString::fromStdString(linkSet.name());
    for (const q4pb::StaticTag& tag : linkSet.tag())
        tags.insert(g, InternedTag(tag));
    QList<QUuid> inside = groupPath;
    inside << g;
    for (const q4pb::ProjectSGLink& link : linkSet.link()) {
        const QUuid s = id(link.scene_graph_id());
        paths[s] = inside;
        names[s] = QString::fromStdString(link.name());
        for (const q4pb::StaticTag& tag : link.tag())
            tags.insert(s, InternedTag(tag));
    }
    for (const q4pb::ProjectSGLinkSet& child : linkSet.link_group())
        IndexLinkGroupTree(child, inside, paths, names, tags);
}
