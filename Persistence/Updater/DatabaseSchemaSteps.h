#pragma once

// The dispatch tables of the six database kinds and the protocol every
// dispatcher follows around a step (internal to the updater).
//
// A kind's table lists the stored versions that have an upgrade step of
// their own, each writing version + 1 itself inside its own transaction.
// Every other version of the kind's range is a plain bump
// (DatabaseSchemaUpdater::setSchemaVersion). An entry without a runner is a
// step that this build does not carry yet: the dispatcher fails there with
// the step's name + " is not built" and never bumps past it. Adding a step
// means writing its function and putting it into its kind's table.

#include <vector>

#include <QSqlDatabase>
#include <QString>
#include <QUuid>

#include "PersistenceManagerResult.h"

class DatabaseSchemaUpdater;

// What a step is given: its database's connection (no transaction open),
// the database's name in log lines (braced id or "PublicProxyObjects") and
// its identifier (null for the master and PublicProxyObjects).
struct StepContext {
    DatabaseSchemaUpdater& updater;
    QSqlDatabase& database;
    QString name;
    QUuid id;
    // Set by a step that discards rows by design: the database's backup is
    // then kept after a successful run, with its path printed.
    bool discardsRows = false;
};

using UpgradeStep = PersistenceManagerResult (*)(StepContext& context);

struct StepEntry {
    int from;
    UpgradeStep run;  // null: not built
};

struct DispatchKind {
    const char* stepKind;       // "KIV_Master", "Project", ...: the kind in step names
    const char* successPrefix;  // lines: prefix [+ name] + " from schema " + v + " to " + (v+1)
    const char* failurePrefix;
    bool namedLines;            // false for the master, whose prefixes end in " from schema "
    int firstVersion;           // lower stored versions fail with "Unexpected schema version"
    bool processEvents;         // between two versions
    int vacuumAfterStep;        // the step whose run makes the dispatcher end with "VACUUM"; -1 none
    bool ppoLine;               // "PPO DB: v -> read" after each version read
    std::vector<StepEntry> steps;
};

namespace DatabaseSchemaSteps {

const DispatchKind& Master();
const DispatchKind& FirmDirectory();
const DispatchKind& Project();
const DispatchKind& PublicProxyObjects();
const DispatchKind& ProjectRT();
const DispatchKind& SceneGraph();

// "update_" + kind + "_v" + from + "_to_v" + (from + 1).
QString StepName(const DispatchKind& kind, int from);

// Runs the kind's table from `version` up to the current version on the
// database, then the closing action ("VACUUM" after the kind's vacuum step;
// the master's registry columns). fileName is the database's file in the
// persistence folder, under which its backup is made.
PersistenceManagerResult Dispatch(DatabaseSchemaUpdater& updater, const DispatchKind& kind, QSqlDatabase& database,
                                  int version, const QString& name, const QUuid& id, const QString& fileName);

// --- Steps of this build, by kind (the tables point at them).
PersistenceManagerResult update_KIV_Master_v1_to_v2(StepContext& context);
PersistenceManagerResult update_KIV_Master_v27_to_v28(StepContext& context);
PersistenceManagerResult update_KIV_Master_v33_to_v34(StepContext& context);
PersistenceManagerResult update_KIV_Master_v44_to_v45(StepContext& context);
PersistenceManagerResult update_KIV_Master_v54_to_v55(StepContext& context);
PersistenceManagerResult update_KIV_Master_v56_to_v57(StepContext& context);
PersistenceManagerResult update_KIV_Master_v69_to_v70(StepContext& context);
PersistenceManagerResult update_Project_v17_to_v18(StepContext& context);
PersistenceManagerResult update_Project_v19_to_v20(StepContext& context);
PersistenceManagerResult update_Project_v20_to_v21(StepContext& context);
PersistenceManagerResult update_Project_v34_to_v35(StepContext& context);
PersistenceManagerResult update_Project_v56_to_v57(StepContext& context);
PersistenceManagerResult update_Project_v71_to_v72(StepContext& context);
PersistenceManagerResult update_Project_v72_to_v73(StepContext& context);
PersistenceManagerResult update_Project_v74_to_v75(StepContext& context);
// The work of 72->73 and 74->75; writes no version.
PersistenceManagerResult dropPendingProjectDiffTables(StepContext& context);

// The project table (DatabaseSchemaUpdater_Project.cpp); the
// PublicProxyObjects database runs its entries below 56.
std::vector<StepEntry> ProjectStepEntries();
// Registers under their firms the scene-graph databases that project
// 56->57 made while the master could not register them yet. Run once the
// master is current; a database already registered is left alone.
PersistenceManagerResult RegisterNewSceneGraphDatabases(DatabaseSchemaUpdater& updater);
PersistenceManagerResult update_PublicProxyObjects_v56_to_v57(StepContext& context);
PersistenceManagerResult update_SceneGraph_v59_to_v60(StepContext& context);
PersistenceManagerResult update_SceneGraph_v61_to_v62(StepContext& context);
PersistenceManagerResult update_ProjectRT_v70_to_v71(StepContext& context);
PersistenceManagerResult update_ProjectRT_v73_to_v74(StepContext& context);

}  // namespace DatabaseSchemaSteps
