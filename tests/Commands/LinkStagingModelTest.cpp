// The staging link set of random project structures, built by the link
// helper from real project databases, against a plain reference: a tree of
// groups that are plain objects, which a removal puts aside instead of
// freeing, replayed by the steps of the helper's link diffs as they read.
// The reference holds each project's group by identity: a project's links
// go into the group made for it, its history is replayed on that group as
// on a link set of its own (every group and link it names is looked for
// there; the null id and the project's own id, as a group id or as a path's
// start, name the group itself), and its children go into it after. A
// replay that stops part way (a history that cannot be read, a diff list
// that does not parse) keeps what it replayed and makes the build answer
// false; a project that cannot be loaded below the top gets a group of its
// id only and does the same. Their children still go into their group, and
// the walk goes on. Both must give the same answer and the same whole
// staging set.
//
// Structures of up to eight projects, three levels below the top, some
// projects twice and some versions missing; each project a chain of up to
// three versions, some holding a stored link set, some with a diff list
// that does not parse, with random link diffs of
// every type whose targets are the structure's ids, the replayed project's
// own id, a few group ids, the null id and ids nothing has. A case that differs is printed with its seed.

#include <memory>
#include <random>
#include <vector>

#include <QSqlQuery>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include "CommandsTestSupport.h"
#include "LinkCommandHelper.h"
#include "Project.pb.h"
#include "ProjectDiff_Link.pb.h"
#include "ProjectPersistenceTestSupport.h"
#include "TaggedGuidList.pb.h"

using namespace CommandsTest;
using Link = q4pb::ProjectDiff_Link;
using Guids = google::protobuf::RepeatedPtrField<q4pb::Guid>;
using Names = google::protobuf::RepeatedPtrField<std::string>;

namespace {

QUuid idOf(const q4pb::Guid& guid) { return GuidHelper::FromProto(guid); }

// ---------------------------------------------------------------------------
// The reference

struct Group {
    q4pb::ProjectSGLinkSet info;  // group_id, name and tags only
    std::vector<q4pb::ProjectSGLink> links;
    std::vector<std::unique_ptr<Group>> groups;

    QUuid id() const { return info.has_group_id() ? idOf(info.group_id()) : QUuid(); }
};

std::unique_ptr<Group> fromMessage(const q4pb::ProjectSGLinkSet& set)
{
    auto group = std::make_unique<Group>();
    group->info = set;
    group->info.clear_link();
    group->info.clear_link_group();
    group->links.assign(set.link().begin(), set.link().end());
    for (const q4pb::ProjectSGLinkSet& child : set.link_group())
        group->groups.push_back(fromMessage(child));
    return group;
}

q4pb::ProjectSGLinkSet toMessage(const Group& group)
{
    q4pb::ProjectSGLinkSet set = group.info;
    for (const q4pb::ProjectSGLink& link : group.links)
        *set.add_link() = link;
    for (const auto& child : group.groups)
        *set.add_link_group() = toMessage(*child);
    return set;
}

class Reference {
public:
    Reference(ProjectPersistence_SQL* projects, const User& user) : projects(projects), user(user) {}

    Group top;

    bool build(const q4pb::ProjectStructureNode& node)
    {
        std::vector<Group*> held;
        return add(node, held);
    }

private:
    ProjectPersistence_SQL* projects;
    const User& user;
    // Removed groups are kept until the reference ends, so that no address
    // is used twice and whether a group is still in the set is a plain walk.
    std::vector<std::unique_ptr<Group>> removed;

    static Group* findGroup(Group& g, const QUuid& id)
    {
        if (id.isNull() || g.id() == id)
            return &g;
        for (auto& child : g.groups)
            if (Group* found = findGroup(*child, id))
                return found;
        return nullptr;
    }
    static const q4pb::ProjectSGLink* findModel(const Group& g, const QUuid& s)
    {
        for (const q4pb::ProjectSGLink& link : g.links)
            if (idOf(link.scene_graph_id()) == s)
                return &link;
        for (const auto& child : g.groups)
            if (const q4pb::ProjectSGLink* found = findModel(*child, s))
                return found;
        return nullptr;
    }
    static Group* findHolder(Group& g, const QUuid& s)
    {
        for (const q4pb::ProjectSGLink& link : g.links)
            if (idOf(link.scene_graph_id()) == s)
                return &g;
        for (auto& child : g.groups)
            if (Group* found = findHolder(*child, s))
                return found;
        return nullptr;
    }
    static Group* findParentOf(Group& g, const QUuid& id)
    {
        if (id.isNull())
            return &g;
        for (auto& child : g.groups)
            if (child->id() == id)
                return &g;
        for (auto& child : g.groups)
            if (Group* found = findParentOf(*child, id))
                return found;
        return nullptr;
    }
    static bool within(const Group* inner, const Group& outer)
    {
        if (inner == &outer)
            return true;
        for (const auto& child : outer.groups)
            if (within(inner, *child))
                return true;
        return false;
    }
    static bool removeModel(Group& g, const QUuid& s)
    {
        bool holds = false;
        for (const q4pb::ProjectSGLink& link : g.links)
            holds = holds || idOf(link.scene_graph_id()) == s;
        if (holds) {
            std::vector<q4pb::ProjectSGLink> kept;
            for (const q4pb::ProjectSGLink& link : g.links)
                if (idOf(link.scene_graph_id()) != s)
                    kept.push_back(link);
            g.links = kept;
            return true;
        }
        for (auto& child : g.groups)
            if (removeModel(*child, s))
                return true;
        return false;
    }
    void removeChildGroups(Group& g, const QUuid& id)
    {
        std::vector<std::unique_ptr<Group>> kept;
        for (auto& child : g.groups)
            (child->id() == id ? removed : kept).push_back(std::move(child));
        g.groups = std::move(kept);
    }

    // The group an id names while a project's history is replayed on its
    // group, T: T for the null id and its own id, else the first group in T
    // with that id.
    static Group* named(const QUuid& id, Group& T, const QUuid& own)
    {
        return id.isNull() || id == own ? &T : findGroup(T, id);
    }

    // The path's start as `named` gives it; groups missing after the start
    // are made, but only when the whole path can be made.
    static Group* getOrCreate(const Guids& path, const Names& names, Group& T, const QUuid& own)
    {
        if (path.empty())
            return nullptr;
        Group* g = named(idOf(path[0]), T, own);
        if (!g)
            return nullptr;
        Group* walk = g;
        int missing = path.size();
        for (int i = 1; i < path.size() && missing == path.size(); ++i) {
            Group* next = nullptr;
            for (auto& child : walk->groups)
                if (!next && child->id() == idOf(path[i]))
                    next = child.get();
            if (next)
                walk = next;
            else
                missing = i;
        }
        if (missing < path.size() && names.size() < path.size())
            return nullptr;
        for (int i = 1; i < path.size(); ++i) {
            Group* next = nullptr;
            for (auto& child : g->groups)
                if (!next && child->id() == idOf(path[i]))
                    next = child.get();
            if (!next) {
                g->groups.push_back(std::make_unique<Group>());
                next = g->groups.back().get();
                *next->info.mutable_group_id() = path[i];
                next->info.set_name(names[i]);
            }
            g = next;
        }
        return g;
    }

    void execute(const Link& link, Group& T, const QUuid& own)
    {
        switch (link.diff_type()) {
        case Link::ADD_LINK: {
            if (findModel(T, idOf(link.add_link().link().scene_graph_id())))
                return;
            if (Group* g = getOrCreate(link.add_link().path(), link.add_link().name_path(), T, own))
                g->links.push_back(link.add_link().link());
            return;
        }
        case Link::REMOVE_LINK:
            if (Group* g = named(idOf(link.remove_link().group_id()), T, own))
                removeModel(*g, idOf(link.remove_link().link().scene_graph_id()));
            return;
        case Link::UPDATE_LINK: {
            const QUuid s = idOf(link.update_link().link().scene_graph_id());
            Group* holder = findHolder(T, s);
            if (!holder)
                return;
            for (q4pb::ProjectSGLink& l : holder->links)
                if (idOf(l.scene_graph_id()) == s) {
                    l = link.update_link().link();
                    break;
                }
            return;
        }
        case Link::MOVE_LINK: {
            const QUuid s = idOf(link.move_link().scene_graph_id());
            Group* from = findHolder(T, s);
            if (!from)
                return;
            Group* to = getOrCreate(link.move_link().path_after(), link.move_link().name_path_after(), T, own);
            if (!to || to == from)
                return;
            to->links.push_back(*findModel(*from, s));
            removeModel(*from, s);
            return;
        }
        case Link::RENAME_LINK_GROUP:
            if (Group* g = named(idOf(link.rename_link_group().group_id()), T, own))
                g->info.set_name(link.rename_link_group().name());
            return;
        case Link::MOVE_LINK_GROUP: {
            const q4pb::PD_MoveLinkGroup& p = link.move_link_group();
            const QUuid moved = idOf(p.group_id());
            Group* from = findParentOf(T, moved);
            if (!from)
                return;
            Group* group = findGroup(*from, moved);
            if (group && !p.path_after().empty()) {
                bool intoItself = false;
                for (const q4pb::Guid& element : p.path_after())
                    intoItself = intoItself || idOf(element) == moved;
                Group* start = named(idOf(p.path_after(0)), T, own);
                if (intoItself || (start && within(start, *group)))
                    return;
            }
            Group* to = getOrCreate(p.path_after(), p.name_path_after(), T, own);
            if (!to || !group || within(to, *group) || to == from)
                return;
            // A direct child moves; a group found deeper, or `from` itself,
            // is copied.
            auto at = std::find_if(from->groups.begin(), from->groups.end(),
                                   [&](const std::unique_ptr<Group>& child) { return child.get() == group; });
            if (at != from->groups.end()) {
                std::unique_ptr<Group> moving = std::move(*at);
                from->groups.erase(at);
                to->groups.push_back(std::move(moving));
            } else {
                to->groups.push_back(fromMessage(toMessage(*group)));
            }
            removeChildGroups(*from, moved);
            return;
        }
        case Link::REMOVE_LINK_GROUP:
            if (Group* parent = named(idOf(link.remove_link_group().parent_group_id()), T, own)) {
                const q4pb::ProjectSGLinkSet& set = link.remove_link_group().link_set();
                removeChildGroups(*parent, set.has_group_id() ? idOf(set.group_id()) : QUuid());
            }
            return;
        case Link::ADD_LINK_GROUP: {
            const q4pb::PD_AddLinkGroup& p = link.add_link_group();
            Group* parent = getOrCreate(p.path(), p.name_path(), T, own);
            const QUuid added = p.link_set().has_group_id() ? idOf(p.link_set().group_id()) : QUuid();
            if (parent && !findGroup(*parent, added))
                parent->groups.push_back(fromMessage(p.link_set()));
            return;
        }
        case Link::UPDATE_LINK_GROUP_INFO:
            if (Group* g = named(idOf(link.update_link_group_info().group_id()), T, own)) {
                g->info = link.update_link_group_info().group_info();
                g->info.clear_link();
                g->info.clear_link_group();
            }
            return;
        }
    }

    bool holdsStoredSet(const q4pb::Project& project)
    {
        return project.has_project_sg_link_set() && project.project_sg_link_set().has_group_id()
               && !idOf(project.project_sg_link_set().group_id()).isNull();
    }

    bool add(const q4pb::ProjectStructureNode& node, std::vector<Group*>& held)
    {
        const QUuid projectId = idOf(node.project_id());
        q4pb::Project project;
        const bool loaded = projects->LoadProject(projectId, idOf(node.project_version()), project, user).success;
        if (!loaded && held.empty())
            return false;
        Group* G;
        if (held.empty()) {
            top = Group();
            G = &top;
        } else {
            held.back()->groups.push_back(std::make_unique<Group>());
            G = held.back()->groups.back().get();
        }
        if (loaded)
            G->info.set_name(project.name());
        const auto& groupId = loaded ? project.id() : node.project_id();
        *G->info.mutable_group_id() = groupId;
        held.push_back(G);
        const bool complete = loaded && replay(project, projectId, held);

        // The project's group keeps the project's id whatever the replays
        // of the project and of its children do to it. Its children go into
        // it after a stop too, and the walk goes on.
        const auto keepProjectId = [&] {
            if (within(held.back(), top))
                *held.back()->info.mutable_group_id() = groupId;
        };
        keepProjectId();
        bool all = complete;
        for (int k = 0; k < node.child_size(); ++k) {
            if (!within(held.back(), top)) {
                all = false;
                break;
            }
            all = add(node.child(k), held) && all;
        }
        keepProjectId();
        held.pop_back();
        return all;
    }

    // The project's links from its newest stored set and the replay of the
    // link diffs after it, into the group held last; false when the replay
    // stops part way.
    bool replay(const q4pb::Project& project, const QUuid& projectId, std::vector<Group*>& held)
    {
        Group* G = held.back();
        // The newest stored set at or before the version.
        QUuid from;
        q4pb::ProjectSGLinkSet latest;
        const QUuid version = idOf(project.version());
        if (holdsStoredSet(project)) {
            from = version;
            latest = project.project_sg_link_set();
        } else {
            QList<QUuid> versions;
            projects->GetProjectVersionsUpTo(projectId, version, versions, user);
            for (int k = versions.size() - 2; k >= 0; --k) {
                q4pb::Project stored;
                if (!projects->LoadProject(projectId, versions[k], stored, user).success)
                    return false;
                if (holdsStoredSet(stored)) {
                    from = versions[k];
                    latest = stored.project_sg_link_set();
                    break;
                }
            }
        }
        for (const q4pb::ProjectSGLink& link : latest.link())
            G->links.push_back(link);
        for (const q4pb::ProjectSGLinkSet& child : latest.link_group())
            G->groups.push_back(fromMessage(child));

        // The replay of the later link diffs on the project's group.
        // A history that cannot be read or does not reach the version, or a
        // version whose diff lists cannot be read, stops the replay.
        bool complete = true;
        if (from.isNull() || from != version) {
            QList<QUuid> versions;
            complete = projects->GetProjectVersionHistory(projectId, version, versions, user).success &&
                       !versions.isEmpty() && versions.last() == version;
            bool replaying = from.isNull();
            for (const QUuid& v : complete ? versions : QList<QUuid>()) {
                if (!replaying) {
                    replaying = v == from;
                    continue;
                }
                QList<q4pb::ProjectDiffList> lists;
                complete = projects->GetProjectDiffListList(projectId, projectId, v, lists, user).success;
                if (!complete)
                    break;
                for (const q4pb::ProjectDiffList& list : lists)
                    for (const q4pb::ProjectDiff& diff : list.diff())
                        if (diff.has_project_diff_link())
                            execute(diff.project_diff_link(), *G, projectId);
            }
        }
        return complete;
    }
};

// ---------------------------------------------------------------------------
// Random cases

struct Generator {
    explicit Generator(unsigned seed) : random(seed) {}

    std::mt19937 random;

    int below(int n) { return int(random() % unsigned(n)); }
    bool chance(int percent) { return below(100) < percent; }
    QUuid freshId()
    {
        const quint64 high = (quint64(random()) << 32) | random();
        const quint64 low = (quint64(random()) << 32) | random();
        return QUuid(uint(high >> 32), ushort(high >> 16), ushort(high), uchar(low >> 56), uchar(low >> 48),
                     uchar(low >> 40), uchar(low >> 32), uchar(low >> 24), uchar(low >> 16), uchar(low >> 8),
                     uchar(low));
    }

    QList<QUuid> projectIds, groupIds, modelIds, unknownIds;
    QUuid own;  // the project whose history is being made

    // A group target: a project of the structure, the project's own id, a
    // group id, the null id or an id nothing has.
    QUuid target()
    {
        switch (below(10)) {
        case 0: case 1: return projectIds[below(projectIds.size())];
        case 2: case 3: return own;
        case 4: case 5: return groupIds[below(groupIds.size())];
        case 6: case 7: return QUuid();
        default: return unknownIds[below(unknownIds.size())];
        }
    }
    QUuid model() { return modelIds[below(modelIds.size())]; }
    std::string name() { return "n" + std::to_string(below(20)); }

    q4pb::ProjectSGLink link()
    {
        q4pb::ProjectSGLink l;
        GuidHelper::ToProto(model(), l.mutable_scene_graph_id());
        GuidHelper::ToProto(freshId(), l.mutable_scene_graph_version());
        l.set_name("L" + std::to_string(below(100)));
        return l;
    }
    void path(Guids* path, Names* names)
    {
        const int length = below(4);  // 0 to 3; an empty path fails
        for (int i = 0; i < length; ++i) {
            GuidHelper::ToProto(i == 0 ? target() : (chance(70) ? groupIds[below(groupIds.size())] : target()),
                                path->Add());
            if (chance(90))
                *names->Add() = name();
        }
    }
    q4pb::ProjectSGLinkSet linkSet(int depth)
    {
        q4pb::ProjectSGLinkSet set;
        if (chance(90))
            GuidHelper::ToProto(chance(60) ? groupIds[below(groupIds.size())] : target(), set.mutable_group_id());
        set.set_name(name());
        if (chance(20)) {
            q4pb::StaticTag* tag = set.add_tag();
            tag->set_tag_name("k" + std::to_string(below(3)));
            tag->set_tag_value("v" + std::to_string(below(3)));
        }
        for (int i = below(3); i > 0; --i)
            *set.add_link() = link();
        if (depth < 2)
            for (int i = below(3); i > 0; --i)
                *set.add_link_group() = linkSet(depth + 1);
        return set;
    }

    q4pb::ProjectDiff linkDiff()
    {
        q4pb::ProjectDiff diff;
        GuidHelper::ToProto(freshId(), diff.mutable_project_diff_id());
        diff.set_kiv_command_callback(q4pb::ProjectDiff::LINK_COMMAND_HELPER);
        Link& l = *diff.mutable_project_diff_link();
        const int type = 1 + below(9);
        l.set_diff_type(static_cast<Link::DiffType>(type));
        switch (type) {
        case Link::ADD_LINK:
            *l.mutable_add_link()->mutable_link() = link();
            path(l.mutable_add_link()->mutable_path(), l.mutable_add_link()->mutable_name_path());
            break;
        case Link::REMOVE_LINK:
            GuidHelper::ToProto(target(), l.mutable_remove_link()->mutable_group_id());
            *l.mutable_remove_link()->mutable_link() = link();
            break;
        case Link::UPDATE_LINK:
            *l.mutable_update_link()->mutable_link() = link();
            *l.mutable_update_link()->mutable_undo_link() = link();
            break;
        case Link::MOVE_LINK:
            GuidHelper::ToProto(target(), l.mutable_move_link()->mutable_group_id());
            GuidHelper::ToProto(model(), l.mutable_move_link()->mutable_scene_graph_id());
            path(l.mutable_move_link()->mutable_path_after(), l.mutable_move_link()->mutable_name_path_after());
            break;
        case Link::RENAME_LINK_GROUP:
            GuidHelper::ToProto(target(), l.mutable_rename_link_group()->mutable_group_id());
            l.mutable_rename_link_group()->set_name(name());
            l.mutable_rename_link_group()->set_undo_name(name());
            break;
        case Link::MOVE_LINK_GROUP:
            GuidHelper::ToProto(target(), l.mutable_move_link_group()->mutable_parent_group_id());
            GuidHelper::ToProto(target(), l.mutable_move_link_group()->mutable_group_id());
            path(l.mutable_move_link_group()->mutable_path_after(),
                 l.mutable_move_link_group()->mutable_name_path_after());
            break;
        case Link::REMOVE_LINK_GROUP:
            GuidHelper::ToProto(target(), l.mutable_remove_link_group()->mutable_parent_group_id());
            *l.mutable_remove_link_group()->mutable_link_set() = linkSet(1);
            if (chance(70))
                GuidHelper::ToProto(target(), l.mutable_remove_link_group()->mutable_link_set()->mutable_group_id());
            break;
        case Link::ADD_LINK_GROUP:
            path(l.mutable_add_link_group()->mutable_path(), l.mutable_add_link_group()->mutable_name_path());
            *l.mutable_add_link_group()->mutable_link_set() = linkSet(0);
            break;
        case Link::UPDATE_LINK_GROUP_INFO: {
            GuidHelper::ToProto(target(), l.mutable_update_link_group_info()->mutable_group_id());
            q4pb::ProjectSGLinkSet info;
            if (chance(50))
                GuidHelper::ToProto(target(), info.mutable_group_id());
            if (chance(50))
                info.set_name(name());
            if (chance(20)) {
                q4pb::StaticTag* tag = info.add_tag();
                tag->set_tag_name("k");
                tag->set_tag_value("v");
            }
            *l.mutable_update_link_group_info()->mutable_group_info() = info;
            *l.mutable_update_link_group_info()->mutable_undo_group_info() = q4pb::ProjectSGLinkSet();
            break;
        }
        }
        return diff;
    }
};

struct StagingModel : ::testing::Test {
    ProjectPersistenceTest::Cache cache;

    // Without waiting for the disk on each commit: the cases write some
    // thousand small transactions.
    static void unsynchronized(const QSqlDatabase& database)
    {
        QSqlQuery(database).exec(QStringLiteral("PRAGMA synchronous = OFF"));
    }

    // Stores each project's chain of versions; gives the versions by project.
    QMap<QUuid, QList<QUuid>> storeProjects(Generator& g)
    {
        QMap<QUuid, QList<QUuid>> versions;
        for (const QUuid& projectId : g.projectIds) {
            g.own = projectId;
            unsynchronized(cache.manager->GetProjectDatabase(projectId, cache.firmId, DatabaseUse::Write).database);
            QUuid previous;
            const QString name = QStringLiteral("P") + projectId.toString().mid(1, 4);
            for (int k = 1 + g.below(3); k > 0; --k) {
                const QUuid version = g.freshId();
                q4pb::Project project = ProjectPersistenceTest::MakeProject(projectId, version, name);
                if (!previous.isNull())
                    GuidHelper::ToProto(previous, project.mutable_previous_version());
                if (g.chance(25)) {
                    *project.mutable_project_sg_link_set() = g.linkSet(0);
                    if (g.chance(80))
                        GuidHelper::ToProto(g.chance(50) ? projectId : g.target(),
                                            project.mutable_project_sg_link_set()->mutable_group_id());
                }
                EXPECT_TRUE(cache.projects()->StoreProject(projectId, version, project, cache.user, false, false).success);
                EXPECT_TRUE(cache.projects()->AddProjectVersion(projectId, version, QUuid(), cache.user).success);
                q4pb::ProjectDiffList list;
                GuidHelper::ToProto(projectId, list.mutable_project_id());
                for (int d = g.below(7); d > 0; --d) {
                    *list.add_diff() = g.linkDiff();
                    if (g.chance(10))
                        *list.add_diff() = MakeDiff(q4pb::ProjectDiff::PULSE_COMMAND_HELPER);
                }
                EXPECT_TRUE(cache.projects()
                                ->StoreProjectDiffList(projectId, projectId, version, list, 0, cache.user, false)
                                .success);
                if (g.chance(8)) {  // a diff list whose bytes do not parse
                    QSqlQuery damage(
                        cache.manager->GetProjectDatabase(projectId, cache.firmId, DatabaseUse::Write).database);
                    damage.prepare(QStringLiteral("UPDATE ProjectDiffStream SET protobuf_bytes = :bytes WHERE "
                                                  "version = :version"));
                    damage.bindValue(QStringLiteral(":bytes"), QByteArray("\xff\xff\xff\xff not a diff list", 21));
                    damage.bindValue(QStringLiteral(":version"), version.toString());
                    EXPECT_TRUE(damage.exec());
                }
                versions[projectId] << version;
                previous = version;
            }
        }
        return versions;
    }

    void structure(Generator& g, const QMap<QUuid, QList<QUuid>>& versions, q4pb::ProjectStructureNode& node,
                   int depth, int& budget)
    {
        const QUuid projectId = g.projectIds[g.below(g.projectIds.size())];
        GuidHelper::ToProto(projectId, node.mutable_project_id());
        const QList<QUuid>& chain = versions[projectId];
        GuidHelper::ToProto(g.chance(5) ? g.freshId() : (g.chance(70) ? chain.last() : chain[g.below(chain.size())]),
                            node.mutable_project_version());
        if (depth == 3)
            return;
        for (int k = g.below(4); k > 0 && budget > 0; --k) {
            --budget;
            structure(g, versions, *node.add_child(), depth + 1, budget);
        }
    }
};

std::string text(const google::protobuf::Message& message)
{
    std::string out;
    google::protobuf::TextFormat::PrintToString(message, &out);
    return out;
}

}  // namespace

TEST_F(StagingModel, RandomStructuresMatchTheReference)
{
    unsynchronized(cache.masterDb());
    unsynchronized(cache.firmDb());
    const unsigned firstSeed = 20260601;
    const int cases = 300;
    int answeredFalse = 0;
    for (unsigned seed = firstSeed; seed < firstSeed + cases; ++seed) {
        Generator g(seed);
        // Up to six distinct projects, so that a structure of up to eight
        // often names one twice.
        for (int k = 1 + g.below(6); k > 0; --k)
            g.projectIds << g.freshId();
        for (int k = 0; k < 3; ++k)
            g.groupIds << g.freshId();
        for (int k = 0; k < 5; ++k)
            g.modelIds << g.freshId();
        g.unknownIds << g.freshId();
        const QMap<QUuid, QList<QUuid>> versions = storeProjects(g);
        q4pb::ProjectStructureNode node;
        int budget = 7;
        structure(g, versions, node, 0, budget);

        CommandManager manager(cache.manager.get(), cache.user);
        LinkCommandHelper* helper = manager.GetLinkCommandHelper();
        bool answer = false;
        {
            MessageLog warnings;  // the diffs' own warnings, not shown
            answer = helper->AddLinkGroupToStagingSet(node, nullptr);
        }
        Reference reference(cache.projects(), cache.user);
        const bool expected = reference.build(node);
        const q4pb::ProjectSGLinkSet expectedSet = toMessage(reference.top);
        const bool same = google::protobuf::util::MessageDifferencer::Equals(helper->stagingSGLinkSet, expectedSet);
        EXPECT_EQ(answer, expected) << "seed " << seed << "\n" << text(node);
        EXPECT_TRUE(same) << "seed " << seed << "\nstructure:\n"
                          << text(node) << "\nbuilt:\n"
                          << text(helper->stagingSGLinkSet) << "\nreference:\n"
                          << text(expectedSet);
        if (answer != expected || !same)
            break;
        answeredFalse += answer ? 0 : 1;
    }
    // The cases reach both answers.
    EXPECT_GT(answeredFalse, 0);
    EXPECT_LT(answeredFalse, cases);
}
