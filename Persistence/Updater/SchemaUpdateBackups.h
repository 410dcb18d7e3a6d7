#pragma once

// The copies the schema updater keeps of the databases it changes, in the
// persistence folder's private "SchemaUpdateBackups/" (mode 0700).
//
// Before a database's first upgrade step of a run, Ensure makes a complete
// copy of it ("VACUUM INTO", the path bound) under a temporary name and
// renames it to "<file>.v<version>" only when it is complete; a complete
// copy of the same version left by an earlier run is reused and never
// removed (that run may have discarded rows it alone holds). Finish removes
// this run's own copy once the database reached the current version, and
// keeps it, printing its path, after a failure or when a step discarded
// rows by design; copies of other versions that an unfinished earlier run
// left are never removed either, and Finish names them. MoveAside moves a
// whole database file into the folder (a database that is replaced, never
// deleted), beside any file an earlier run moved there.
//
// One object per run; used by the updater's thread only.

#include <map>

#include <QSqlDatabase>
#include <QString>

#include "PersistenceManagerResult.h"

class SchemaUpdateBackups {
public:
    // persistenceFolder ends with '/'.
    explicit SchemaUpdateBackups(const QString& persistenceFolder);

    static const char* const kFolderName;  // "SchemaUpdateBackups"
    QString folder() const;

    // A complete copy of the database (file name in the persistence folder,
    // at the version given) exists after success. A second call for the same
    // file in this run does nothing.
    PersistenceManagerResult Ensure(QSqlDatabase& database, const QString& fileName, int version);
    // Keep the copy even after a successful run.
    void Keep(const QString& fileName);
    // Ends the run of one database: removes its copy after success (unless
    // kept), prints the kept copy's path otherwise.
    void Finish(const QString& fileName, bool succeeded);
    // The path of this run's copy of the file; empty when none was made.
    QString CopyOf(const QString& fileName) const;

    // Moves the file (its connections must be closed) to
    // "<file>.<suffix>" in the folder, or to "<file>.<suffix>.<n>" (n = 2,
    // 3, ...) when an earlier file has that name, and answers that path;
    // empty, with the reason, when it could not.
    QString MoveAside(const QString& fileName, const QString& suffix, QString& reason);

    // Makes the private folder when it is missing.
    bool makeFolder(QString& reason) const;

private:

    struct Copy {
        QString path;
        bool keep = false;
    };
    QString persistenceFolder;
    std::map<QString, Copy> copies;
};
