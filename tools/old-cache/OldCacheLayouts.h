#pragma once

// Databases as older builds wrote them, for tests and for trying the schema
// updater on a cache. Each kind's layout is a table of its tables by the
// versions in which they had one definition; a kind is written at a chosen
// version with the tables of that version, a few seeded rows and its
// SchemaVersion row.
//
// Written from the history of the formats, never from the updater: a table
// or column an upgrade step creates is absent before that step, and a table
// no step creates has, at the oldest version, its present columns minus
// those that later steps add.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace OldCache {

enum class Kind { Master, FirmDirectory, Project, ProjectRecordTables, SceneGraph, PublicProxyObjects };

struct KindInfo {
    Kind kind;
    const char* name;    // on the command line: "master", "firm", ...
    int oldestVersion;   // the oldest version this builder can write
};

const QList<KindInfo>& Kinds();
// Null when the name is unknown.
const KindInfo* FindKind(const QString& name);

// The fixed identifiers of the fixture cache.
QUuid FirmId();
QUuid ProjectId();            // registered in the master, with a project database
QUuid UnregisteredProjectId();// listed by the firm directory only, no database
QUuid SceneGraphId();
QUuid UserId();               // the user of the seeds, whose pending project-diff queue the project has
// The model streams the project database holds below 57, whose rows step
// 56->57 moves into databases of their own.
QList<QUuid> ProjectModelStreamIds();

// The database file a kind is written to.
QString FileName(Kind kind);

// Writes the kind's database at the version into the folder (replacing a
// file of that name). False, with the reason, when the version is older than
// the kind's oldest or a statement fails.
bool Write(const QString& folder, Kind kind, int version, QString& reason);

}  // namespace OldCache
