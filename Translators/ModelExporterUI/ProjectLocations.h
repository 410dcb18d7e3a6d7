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

#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QUuid>

class AccessPersistence;
class CommandManager;
class PersistenceManager_SQL;
class PreviousVersion;
class SceneGraphPersistence;
namespace q4pb {
class SceneGraphExportSettings;
}

struct ProjectLocations {
    // Reads the project's link tree through the command manager's link
    // helper; false when it could not be read completely (what was read
    // stays).
    bool Read(PersistenceManager_SQL* manager, const User& user, const QUuid& project, CommandManager& commands);

    // The identifier itself when it is a project of the structure, else the
    // innermost structure project enclosing it; null when none.
    QUuid OwningProject(const QUuid& id) const;
    // Whether the link tree holds the identifier: a project of the
    // structure, a link group or a linked model stream.
    bool Holds(const QUuid& id) const;
    // Whether the user may write at the identifier's place: every level from
    // its owning project down to the identifier that the user can read must
    // grant write, and the identifier's own level must be readable and
    // writable, in every place the tree holds it; none of those places may
    // lie below a project whose replay stopped part way, nor may the stream
    // be one such a project had linked when it stopped. False without an
    // access module.
    //
    // A model stream the tree does not hold (nothing has linked it yet) has
    // its levels below the place where the export of `version` recorded it:
    // the link group of the version's stored export settings when the tree
    // holds it, else their project, else the project whose catalogue row
    // holds the version, each only when it is the project read or one of
    // its structure; the stream's own level is then tested with that place's
    // project as the owner. A project of the structure is that place only
    // when the tree was read completely, and, when the settings record a
    // group the tree does not hold, holds the project's group; a project the
    // structure does not name (the cache stores nothing of it) is. A null `version` stands for the stream's newest
    // version the user may read; `state`, a replay of the version when the
    // caller holds one, gives the stored settings without reading them. A
    // stream with no such place (in no catalogue of the project) is refused.
    bool CanWrite(PersistenceManager_SQL* manager, const User& user, const QUuid& id, const QUuid& version = QUuid(),
                  const PreviousVersion* state = nullptr) const;
    // The export settings stored with the stream's version, where an
    // export records the stream's place: from `state` when it is a replay
    // of that version, else read from the version's root node. False when
    // they cannot be read.
    static bool StoredSettings(SceneGraphPersistence* store, const QUuid& stream, const QUuid& version,
                               const QUuid& firm, const PreviousVersion* state,
                               q4pb::SceneGraphExportSettings& settings);
    // The names of the enclosing groups, outermost first, and the own name,
    // joined with "/".
    QString Path(const QUuid& id) const { return JoinedPath(id, ancestorPaths, names); }
    static QString JoinedPath(const QUuid& id, const LinkCommandHelper::PathTable& paths,
                              const LinkCommandHelper::NameTable& names);

    QUuid project;  // the project read
    bool readCompletely = false;  // Read's answer
    q4pb::ProjectSGLinkSet linkSet;
    QSet<QUuid> structureProjects;
    // The projects whose replay stopped part way, and the streams linked in
    // their groups then: nothing at or below them is known to be where it
    // is now.
    QSet<QUuid> stopped;
    LinkCommandHelper::PathTable ancestorPaths;  // one placement per identifier, for display
    LinkCommandHelper::NameTable names;

private:
    // Every placement of every identifier in the tree: the enclosing groups,
    // outermost first (an identifier the tree holds twice, a project named
    // twice or a stream linked in two groups, has two).
    QMultiHash<QUuid, QList<QUuid>> placements;
    // Whether the user may write at `at` (and, when given, at `below` under
    // it) in each of its placements (or with no enclosing groups when it has
    // none); false when one of them runs through a stopped project.
    bool writableEverywhere(AccessPersistence* access, const User& user, const QUuid& at,
                            const QUuid& below) const;
    // The place the export of the unlinked stream's version recorded (see
    // CanWrite); null when it has none in this project.
    QUuid recordedPlace(PersistenceManager_SQL* manager, const User& user, const QUuid& stream, QUuid version,
                        const PreviousVersion* state) const;
    bool isProject(const QUuid& id) const { return !id.isNull() && (id == project || structureProjects.contains(id)); }
    // Whether every link of the project of the structure is in the tree:
    // the tree was read completely and holds the project's group (the
    // project read is its top).
    bool linksRead(const QUuid& id) const { return readCompletely && (id == project || ancestorPaths.contains(id)); }
};
