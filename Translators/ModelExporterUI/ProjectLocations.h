#pragma once

// The places of a project where model streams live and the user's right to
// write there: the project's current link tree (its own and its
// sub-projects' newest link sets with the later link diffs), the projects of
// its structure, and per link group and linked stream its enclosing groups
// and name. The export-models panel shows and tests locations with it; the
// headless panel and the export transaction apply the same write test to the
// stream a file would continue.

#include "LinkCommandHelper.h"
#include "ProjectSGLinkSet.pb.h"
#include "User.h"

#include <QSet>
#include <QString>
#include <QUuid>

class AccessPersistence;
class CommandManager;
class PersistenceManager_SQL;

struct ProjectLocations {
    // Reads the project's link tree through the command manager's link
    // helper; false when it could not be read completely (what was read
    // stays).
    bool Read(PersistenceManager_SQL* manager, const User& user, const QUuid& project, CommandManager& commands);

    // The identifier itself when it is a project of the structure, else the
    // innermost structure project enclosing it; null when none.
    QUuid OwningProject(const QUuid& id) const;
    // Whether the user may write at the identifier's place: every level from
    // its owning project down to the identifier that the user can read must
    // grant write, and the identifier's own level must be readable and
    // writable. False without an access module.
    bool CanWrite(AccessPersistence* access, const User& user, const QUuid& id) const;
    // The names of the enclosing groups, outermost first, and the own name,
    // joined with "/".
    QString Path(const QUuid& id) const { return JoinedPath(id, ancestorPaths, names); }
    static QString JoinedPath(const QUuid& id, const LinkCommandHelper::PathTable& paths,
                              const LinkCommandHelper::NameTable& names);

    q4pb::ProjectSGLinkSet linkSet;
    QSet<QUuid> structureProjects;
    LinkCommandHelper::PathTable ancestorPaths;
    LinkCommandHelper::NameTable names;
};
