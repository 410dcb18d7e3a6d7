#include "LinkCommandHelper.h"

#include <QDebug>
#include <QStringList>

#include <google/protobuf/text_format.h>

#include "CommandManager.h"
#include "GuidHelper.h"
#include "ProjectDiff.pb.h"
#include "ProjectDiff_Link.pb.h"

namespace {

using Guids = google::protobuf::RepeatedPtrField<q4pb::Guid>;
using Names = google::protobuf::RepeatedPtrField<std::string>;

QUuid id(const q4pb::Guid& guid) { return GuidHelper::FromProto(guid); }

QUuid groupIdOf(const q4pb::ProjectSGLinkSet& set) { return set.has_group_id() ? id(set.group_id()) : QUuid(); }

// Compares stored ids with one id without converting each: the form this
// system writes (16 bytes, Qt order) is compared byte for byte, any other
// form is converted. The walks compare every link of a set, so this is what
// a replay of a long history spends most of its time on.
class SameId {
public:
    explicit SameId(const QUuid& wanted) : wanted(wanted), bytes(wanted.toRfc4122().toStdString()) {}
    bool operator()(const q4pb::Guid& guid) const
    {
        if (guid.storage_type() == q4pb::Guid::BYTE_ARRAY && guid.byte_order() == q4pb::Guid::Qt &&
            guid.byte_array().size() == 16)
            return guid.byte_array() == bytes;
        return GuidHelper::FromProto(guid) == wanted;
    }

private:
    QUuid wanted;
    std::string bytes;
};

// Whether `inner` is `outer` or lies anywhere below it.
bool isWithin(const q4pb::ProjectSGLinkSet* inner, const q4pb::ProjectSGLinkSet& outer)
{
    if (inner == &outer)
        return true;
    for (const q4pb::ProjectSGLinkSet& child : outer.link_group())
        if (isWithin(inner, child))
            return true;
    return false;
}

q4pb::ProjectSGLinkSet* directChild(q4pb::ProjectSGLinkSet& group, const QUuid& groupId)
{
    for (q4pb::ProjectSGLinkSet& child : *group.mutable_link_group())
        if (groupIdOf(child) == groupId)
            return &child;
    return nullptr;
}

// Before removeChildGroup frees the direct children of `group` with that id:
// the held groups that lie within one of them are let go.
void releaseHeldWithin(HeldLinkGroups* held, const q4pb::ProjectSGLinkSet& group, const QUuid& groupId)
{
    if (!held)
        return;
    for (const q4pb::ProjectSGLinkSet& child : group.link_group())
        if (groupIdOf(child) == groupId)
            for (q4pb::ProjectSGLinkSet*& entry : *held)
                if (entry && isWithin(entry, child))
                    entry = nullptr;
}

// Whether running the diff may change which models are linked in the set.
// An executed ADD_LINK does, but the helper enters its model itself.
bool changesLinkedModels(const q4pb::ProjectDiff_Link& link, bool undo)
{
    switch (link.diff_type()) {
    case q4pb::ProjectDiff_Link::ADD_LINK:
        return undo;
    case q4pb::ProjectDiff_Link::RENAME_LINK_GROUP:
    case q4pb::ProjectDiff_Link::MOVE_LINK:
    case q4pb::ProjectDiff_Link::UPDATE_LINK_GROUP_INFO:
        return false;
    case q4pb::ProjectDiff_Link::UPDATE_LINK:
        return id(link.update_link().link().scene_graph_id()) != id(link.update_link().undo_link().scene_graph_id());
    default:
        return true;
    }
}

QString textForm(const google::protobuf::Message& message)
{
    std::string text;
    google::protobuf::TextFormat::PrintToString(message, &text);
    return QString::fromStdString(text);
}

}  // namespace

LinkCommandHelper::LinkCommandHelper(CommandManager* manager, ISceneGraphManager* sceneGraphManager)
    : AbstractCommandHelper(manager, sceneGraphManager)
{
}

void LinkCommandHelper::managerWarning(const QString& text)
{
    GetCommandManager()->LogWarning(text);
}

void LinkCommandHelper::KivCommand_Execute(UndoContext& diff, bool)
{
    doCommand(diff, false);
}

void LinkCommandHelper::KivCommand_Undo(UndoContext& diff, bool)
{
    doCommand(diff, true);
}

// ---- walks ----

namespace {

q4pb::ProjectSGLink* findLink(q4pb::ProjectSGLinkSet& set, const SameId& same)
{
    for (q4pb::ProjectSGLink& link : *set.mutable_link())
        if (same(link.scene_graph_id()))
            return &link;
    for (q4pb::ProjectSGLinkSet& child : *set.mutable_link_group())
        if (q4pb::ProjectSGLink* found = findLink(child, same))
            return found;
    return nullptr;
}

q4pb::ProjectSGLinkSet* findHolder(q4pb::ProjectSGLinkSet& set, const SameId& same)
{
    for (const q4pb::ProjectSGLink& link : set.link())
        if (same(link.scene_graph_id()))
            return &set;
    for (q4pb::ProjectSGLinkSet& child : *set.mutable_link_group())
        if (q4pb::ProjectSGLinkSet* found = findHolder(child, same))
            return found;
    return nullptr;
}

}  // namespace

q4pb::ProjectSGLink* LinkCommandHelper::findModel(q4pb::ProjectSGLinkSet& set, const QUuid& sceneGraphId)
{
    return findLink(set, SameId(sceneGraphId));
}

q4pb::ProjectSGLinkSet* LinkCommandHelper::findGroup(q4pb::ProjectSGLinkSet& set, const QUuid& groupId)
{
    if (groupId.isNull() || groupIdOf(set) == groupId)
        return &set;
    for (q4pb::ProjectSGLinkSet& child : *set.mutable_link_group())
        if (q4pb::ProjectSGLinkSet* found = findGroup(child, groupId))
            return found;
    return nullptr;
}

q4pb::ProjectSGLinkSet* LinkCommandHelper::findGroupContainingModel(q4pb::ProjectSGLinkSet& set,
                                                                    const QUuid& sceneGraphId)
{
    return findHolder(set, SameId(sceneGraphId));
}

q4pb::ProjectSGLinkSet* LinkCommandHelper::findGroupContainingGroup(q4pb::ProjectSGLinkSet& set,
                                                                    const QUuid& groupId)
{
    if (groupId.isNull())
        return &set;
    for (const q4pb::ProjectSGLinkSet& child : set.link_group())
        if (groupIdOf(child) == groupId)
            return &set;
    for (q4pb::ProjectSGLinkSet& child : *set.mutable_link_group())
        if (q4pb::ProjectSGLinkSet* found = findGroupContainingGroup(child, groupId))
            return found;
    return nullptr;
}

bool LinkCommandHelper::removeModel(q4pb::ProjectSGLinkSet& set, const QUuid& sceneGraphId, const QUuid& version)
{
    const SameId same(sceneGraphId);
    const auto matches = [&](const q4pb::ProjectSGLink& link) {
        return same(link.scene_graph_id()) && (version.isNull() || id(link.scene_graph_version()) == version);
    };
    bool holds = false;
    for (const q4pb::ProjectSGLink& link : set.link())
        holds = holds || matches(link);
    if (holds) {
        google::protobuf::RepeatedPtrField<q4pb::ProjectSGLink> kept;
        for (q4pb::ProjectSGLink& link : *set.mutable_link())
            if (!matches(link))
                kept.Add()->Swap(&link);
        set.mutable_link()->Swap(&kept);
        return true;
    }
    for (q4pb::ProjectSGLinkSet& child : *set.mutable_link_group())
        if (removeModel(child, sceneGraphId, version))
            return true;
    return false;
}

void LinkCommandHelper::removeChildGroup(q4pb::ProjectSGLinkSet& group, const QUuid& groupId)
{
    // The kept children move forward as pointers, so each stays the message
    // it was; the removed ones gather at the end and are freed there.
    google::protobuf::RepeatedPtrField<q4pb::ProjectSGLinkSet>& children = *group.mutable_link_group();
    int kept = 0;
    for (int k = 0; k < children.size(); ++k)
        if (groupIdOf(children.Get(k)) != groupId)
            children.SwapElements(kept++, k);
    children.DeleteSubrange(kept, children.size() - kept);
}

void LinkCommandHelper::dumpLinkSet(QString& text, const q4pb::ProjectSGLinkSet& set, const QString& indent)
{
    text += indent + QString::fromStdString(set.name()) + QLatin1Char('\n');
    const QString inner = indent + QStringLiteral("     ");
    for (const q4pb::ProjectSGLink& link : set.link())
        text += inner + QString::fromStdString(link.name()) + QLatin1Char(' ') +
                GuidHelper::ToString(link.scene_graph_version()) + QLatin1Char('\n');
    for (const q4pb::ProjectSGLinkSet& child : set.link_group())
        dumpLinkSet(text, child, inner);
}

q4pb::ProjectSGLinkSet* LinkCommandHelper::getOrCreateLinkSetFromGroupPath(const Guids& groupPath,
                                                                           const Names& namePath,
                                                                           q4pb::ProjectSGLinkSet& set,
                                                                           q4pb::ProjectSGLinkSet* start)
{
    QStringList names;
    for (const std::string& name : namePath)
        names << QString::fromStdString(name);
    const auto fail = [&](const QString& why) -> q4pb::ProjectSGLinkSet* {
        QString dump;
        dumpLinkSet(dump, set, QString());
        managerWarning(QStringLiteral("getOrCreateLinkSetFromGroupPath() failed for namePath ") +
                       names.join(QLatin1Char('-')) + why + QStringLiteral("\n\n") + dump);
        return nullptr;
    };
    if (groupPath.empty())
        return fail(QStringLiteral(" (empty group path)"));
    q4pb::ProjectSGLinkSet* group = start;
    if (!group)
        return fail(QString());

    // Find how far the path exists before creating anything, so that a path
    // that cannot be completed leaves the set as it was.
    q4pb::ProjectSGLinkSet* walk = group;
    int missingFrom = groupPath.size();
    for (int i = 1; i < groupPath.size() && missingFrom == groupPath.size(); ++i) {
        if (q4pb::ProjectSGLinkSet* next = directChild(*walk, id(groupPath[i])))
            walk = next;
        else
            missingFrom = i;
    }
    if (missingFrom < groupPath.size() && namePath.size() < groupPath.size())
        return fail(QStringLiteral(" (name path shorter than its group path)"));

    for (int i = 1; i < groupPath.size(); ++i) {
        q4pb::ProjectSGLinkSet* next = directChild(*group, id(groupPath[i]));
        if (!next) {
            next = group->add_link_group();
            *next->mutable_group_id() = groupPath[i];
            next->set_name(namePath[i]);
        }
        group = next;
    }
    return group;
}

void LinkCommandHelper::collectModels(const q4pb::ProjectSGLinkSet& set, QSet<QUuid>& ids)
{
    for (const q4pb::ProjectSGLink& link : set.link())
        ids.insert(id(link.scene_graph_id()));
    for (const q4pb::ProjectSGLinkSet& child : set.link_group())
        collectModels(child, ids);
}

// ---- diffs ----

void LinkCommandHelper::doCommand(UndoContext& record, bool undo)
{
    q4pb::ProjectSGLinkSet* target = &stagingSGLinkSet;
    QUuid defaultGroupId;
    LCHContext* index = qobject_cast<LCHContext*>(record.context);
    if (index && index->linkSet) {
        target = index->linkSet;
        defaultGroupId = index->projectId;
    } else {
        index = nullptr;
    }
    HeldLinkGroups* held = index ? index->held : nullptr;
    // The part of the set the diff acts on: the whole target, except in a
    // staging walk, where it is the group the walk holds for the replayed
    // project. There the project's history names its own groups and links
    // only, as in its own link set, and never another project's (whose
    // access scopes would then judge what it moved or renamed). A walk
    // holds no freed group for a replay (see releaseHeldWithin); were it
    // so, the diff has nothing to act on.
    q4pb::ProjectSGLinkSet* const scope = !held ? target : held->isEmpty() ? nullptr : held->last();
    if (!scope)
        return;
    // The group an id names within the scope. In a staging walk the null
    // id and the replayed project's own id name the scope itself, as they
    // name the top of the project's own link set; elsewhere the null id
    // names the target.
    const auto named = [&](const QUuid& groupId) -> q4pb::ProjectSGLinkSet* {
        if (held && groupId == defaultGroupId)
            return scope;
        return findGroup(*scope, groupId);
    };
    // The group a group path starts at: outside a staging walk a null first
    // element stands for the context's project group.
    const auto pathStart = [&](const Guids& path) -> q4pb::ProjectSGLinkSet* {
        if (path.empty())
            return nullptr;
        const QUuid start = id(path[0]);
        return start.isNull() && !held ? findGroup(*scope, defaultGroupId) : named(start);
    };
    const auto removeChildren = [&](q4pb::ProjectSGLinkSet& parent, const QUuid& groupId) {
        releaseHeldWithin(held, parent, groupId);
        removeChildGroup(parent, groupId);
    };
    const q4pb::ProjectDiff_Link& link = record.diff.project_diff_link();
    if (index && changesLinkedModels(link, undo))
        index->linkedModelsValid = false;
    // Whether a model is linked anywhere in the scope.
    const auto linkedInScope = [&](const QUuid& sceneGraphId) {
        if (!index)
            return findModel(*scope, sceneGraphId) != nullptr;
        if (!index->linkedModelsValid) {
            index->linkedModels.clear();
            collectModels(*scope, index->linkedModels);
            index->linkedModelsValid = true;
        }
        return index->linkedModels.contains(sceneGraphId);
    };
    if (!link.has_diff_type()) {
        qWarning() << QString(QStringLiteral("LinkCommandHelper::doCommand()  Unexpected diff type: ") +
                              textForm(link));
        return;
    }

    switch (link.diff_type()) {
    case q4pb::ProjectDiff_Link::ADD_LINK: {
        const q4pb::PD_AddLink& p = link.add_link();
        const QUuid s = id(p.link().scene_graph_id());
        if (!undo) {
            // In a staging walk another project's link of the same model
            // is outside the scope: it stays where that project has it (a
            // read-only group, say), and this project links it too.
            if (linkedInScope(s))
                return;
            q4pb::ProjectSGLinkSet* g =
                getOrCreateLinkSetFromGroupPath(p.path(), p.name_path(), *scope, pathStart(p.path()));
            if (!g)
                return managerWarning(QStringLiteral("addLink() getOrCreateLinkSetFromGroupPath failed"));
            *g->add_link() = p.link();
            if (index)
                index->linkedModels.insert(s);
            return;
        }
        if (p.path().empty())
            return managerWarning(QStringLiteral("LinkCommandHelper::addLink()  undo: empty group path"));
        q4pb::ProjectSGLinkSet* start = named(id(p.path(0)));
        if (!start)
            return managerWarning(QStringLiteral("LinkCommandHelper::addLink()  undo: couldn't find projectGroup"));
        q4pb::ProjectSGLinkSet* g = findGroupContainingModel(*start, s);
        if (!g)
            return managerWarning(
                QStringLiteral("LinkCommandHelper::addLink()  undo: couldn't find group containing model"));
        removeModel(*g, s, QUuid());
        return;
    }
    case q4pb::ProjectDiff_Link::REMOVE_LINK: {
        const q4pb::PD_RemoveLink& p = link.remove_link();
        q4pb::ProjectSGLinkSet* g = named(id(p.group_id()));
        if (!g)
            return;
        const QUuid s = id(p.link().scene_graph_id());
        if (!undo)
            removeModel(*g, s, QUuid());
        else if (!findModel(*g, s))
            *g->add_link() = p.link();
        return;
    }
    case q4pb::ProjectDiff_Link::UPDATE_LINK: {
        const q4pb::PD_UpdateLink& p = link.update_link();
        q4pb::ProjectSGLink* l = findModel(*scope, id(p.link().scene_graph_id()));
        if (!l) {
            qWarning() << QString(QStringLiteral("LinkCommandHelper::updateLink()  could not find model ") +
                                  QString::fromStdString(p.link().name()));
            return;
        }
        *l = undo ? p.undo_link() : p.link();
        return;
    }
    case q4pb::ProjectDiff_Link::MOVE_LINK: {
        const q4pb::PD_MoveLink& p = link.move_link();
        const QUuid s = id(p.scene_graph_id());
        q4pb::ProjectSGLinkSet* from = findGroupContainingModel(*scope, s);
        if (!from) {
            qWarning() << QStringLiteral("LinkCommandHelper::moveLink()  GroupContainingModel not found");
            return;
        }
        q4pb::ProjectSGLinkSet* to =
            undo ? named(id(p.group_id()))
                 : getOrCreateLinkSetFromGroupPath(p.path_after(), p.name_path_after(), *scope,
                                                   pathStart(p.path_after()));
        if (!to)
            return managerWarning(QStringLiteral("LinkCommandHelper::moveLink()  cannot find toGroup"));
        // Already where it is to go: appending the copy and then removing
        // every link of the model from this group would lose it.
        if (to == from)
            return;
        q4pb::ProjectSGLink* l = findModel(*from, s);
        if (!l)
            return managerWarning(QStringLiteral("LinkCommandHelper::moveLink()  model not found in fromGroup"));
        *to->add_link() = *l;
        removeModel(*from, s, QUuid());
        return;
    }
    case q4pb::ProjectDiff_Link::RENAME_LINK_GROUP: {
        const q4pb::PD_RenameLinkGroup& p = link.rename_link_group();
        q4pb::ProjectSGLinkSet* g = named(id(p.group_id()));
        if (!g) {
            qWarning() << QString(QStringLiteral("LinkCommandHelper::renameLinkGroup()  could not find group ") +
                                  QString::fromStdString(p.name()));
            return;
        }
        g->set_name(undo ? p.undo_name() : p.name());
        return;
    }
    case q4pb::ProjectDiff_Link::MOVE_LINK_GROUP: {
        const q4pb::PD_MoveLinkGroup& p = link.move_link_group();
        const QUuid moved = id(p.group_id());
        q4pb::ProjectSGLinkSet* from = findGroupContainingGroup(*scope, moved);
        if (!from) {
            qWarning() << QStringLiteral("LinkCommandHelper::moveLinkGroup()  GroupContainingGroup not found");
            return;
        }
        q4pb::ProjectSGLinkSet* group = findGroup(*from, moved);
        // A move into the moved group itself would detach it from the tree:
        // refuse it before any group of the path is created.
        if (group && !undo && !p.path_after().empty()) {
            bool intoItself = false;
            for (const q4pb::Guid& element : p.path_after())
                intoItself = intoItself || id(element) == moved;
            q4pb::ProjectSGLinkSet* start = pathStart(p.path_after());
            if (intoItself || (start && isWithin(start, *group))) {
                managerWarning(QStringLiteral("LinkCommandHelper::moveLinkGroup()  cannot move a group into itself"));
                return;
            }
        }
        q4pb::ProjectSGLinkSet* to =
            undo ? named(id(p.parent_group_id()))
                 : getOrCreateLinkSetFromGroupPath(p.path_after(), p.name_path_after(), *scope,
                                                   pathStart(p.path_after()));
        if (!to)
            return managerWarning(QStringLiteral("LinkCommandHelper::moveLinkGroup()  cannot find toGroup"));
        if (!group)
            return managerWarning(QStringLiteral("LinkCommandHelper::moveLinkGroup()  group not found in fromGroup"));
        if (isWithin(to, *group)) {
            managerWarning(QStringLiteral("LinkCommandHelper::moveLinkGroup()  cannot move a group into itself"));
            return;
        }
        // Already under its target: the copy would be removed with it.
        if (to == from)
            return;
        // A direct child of `from` moves as it is and stays the same
        // message; a group found deeper, or `from` itself, is copied.
        int at = -1;
        for (int k = 0; k < from->link_group_size() && at < 0; ++k)
            if (from->mutable_link_group(k) == group)
                at = k;
        if (at >= 0) {
            q4pb::ProjectSGLinkSet* moving = nullptr;
            from->mutable_link_group()->ExtractSubrange(at, 1, &moving);
            to->mutable_link_group()->AddAllocated(moving);
        } else {
            *to->add_link_group() = *group;
        }
        removeChildren(*from, moved);
        return;
    }
    case q4pb::ProjectDiff_Link::REMOVE_LINK_GROUP: {
        const q4pb::PD_RemoveLinkGroup& p = link.remove_link_group();
        q4pb::ProjectSGLinkSet* parent = named(id(p.parent_group_id()));
        if (!parent) {
            qWarning() << QString(
                QStringLiteral("LinkCommandHelper::removeLinkGroup()  parent group not found for group ") +
                QString::fromStdString(p.link_set().name()));
            return;
        }
        if (!undo)
            removeChildren(*parent, groupIdOf(p.link_set()));
        else
            *parent->add_link_group() = p.link_set();
        return;
    }
    case q4pb::ProjectDiff_Link::ADD_LINK_GROUP: {
        const q4pb::PD_AddLinkGroup& p = link.add_link_group();
        if (!undo) {
            q4pb::ProjectSGLinkSet* parent =
                getOrCreateLinkSetFromGroupPath(p.path(), p.name_path(), *scope, pathStart(p.path()));
            if (!parent)
                return managerWarning(QStringLiteral("addLinkGroup() getOrCreateLinkSetFromGroupPath failed"));
            if (!findGroup(*parent, groupIdOf(p.link_set())))
                *parent->add_link_group() = p.link_set();
            return;
        }
        q4pb::ProjectSGLinkSet* parent = p.path().empty() ? nullptr : named(id(p.path(p.path_size() - 1)));
        if (!parent)
            return managerWarning(QStringLiteral("LinkCommandHelper::addLinkGroup()  undo group parent not found"));
        removeChildren(*parent, groupIdOf(p.link_set()));
        return;
    }
    case q4pb::ProjectDiff_Link::UPDATE_LINK_GROUP_INFO: {
        const q4pb::PD_UpdateLinkGroupInfo& p = link.update_link_group_info();
        q4pb::ProjectSGLinkSet* g = named(id(p.group_id()));
        if (!g) {
            qWarning() << QString(QStringLiteral("LinkCommandHelper::updateLinkGroupInfo()  could not find group ") +
                                  QString::fromStdString(p.group_info().name()));
            return;
        }
        const q4pb::ProjectSGLinkSet& info = undo ? p.undo_group_info() : p.group_info();
        q4pb::ProjectSGLinkSet updated = info;
        updated.mutable_link()->Swap(g->mutable_link());
        updated.mutable_link_group()->Swap(g->mutable_link_group());
        g->Swap(&updated);
        return;
    }
    }
    qWarning() << QString(QStringLiteral("LinkCommandHelper::doCommand()  Unexpected diff type: ") + textForm(link));
}
