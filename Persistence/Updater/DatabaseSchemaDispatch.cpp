// The dispatch tables and the protocol around a step.

#include <QCoreApplication>
#include <QSqlQuery>

#include "ConsoleOutput.h"
#include "DatabaseSchemaSteps.h"
#include "DatabaseSchemaSteps_FirmDirectory.h"
#include "DatabaseSchemaUpdater.h"
#include "PersistenceManager_SQL.h"

namespace DatabaseSchemaSteps {

namespace {

void print(const QString& text) { ConsoleOutput::PrintLine(text.toStdString()); }

const int kCurrent = PersistenceManager_SQL::kSchemaVersion;

std::vector<StepEntry> projectSteps() { return ProjectStepEntries(); }

// Versions 0 to 55 follow the project table; 56->57 is its own.
std::vector<StepEntry> publicProxyObjectsSteps()
{
    std::vector<StepEntry> steps;
    for (const StepEntry& entry : ProjectStepEntries())
        if (entry.from < 56)
            steps.push_back(entry);
    // Project entries from 57 on are left out, so every version after this step is a plain bump
    // for this kind.
    steps.push_back({56, &update_PublicProxyObjects_v56_to_v57});
    return steps;
}

// A null answer means a plain bump, not an error. The pointer leads into the kind's own vector,
// which lives as long as the static kind does.
const StepEntry* findStep(const DispatchKind& kind, int version)
{
    for (const StepEntry& entry : kind.steps)
        if (entry.from == version)
            return &entry;
    return nullptr;
}

QString versionLine(const char* prefix, const DispatchKind& kind, const QString& name, int version)
{
    QString line = QLatin1String(prefix);
    // A named line reads "... updated Project database {id} from schema 17 to 18". The master's
    // prefix already ends in "from schema ", so there only the numbers follow.
    if (kind.namedLines)
        line += name + QStringLiteral(" from schema ");
    return line + QString::number(version) + QStringLiteral(" to ") + QString::number(version + 1);
}

PersistenceManagerResult closingAction(DatabaseSchemaUpdater& updater, const DispatchKind& kind,
                                       QSqlDatabase& database, bool vacuum)
{
    // Kinds are told apart by address, which works because Master() hands out one static object. A
    // copy of it would be treated as an ordinary kind.
    if (&kind == &Master()) {
        // Its outcome does not fail the master's upgrade.
        updater.updateSchemaVersionColumns(database);
        return PersistenceManagerSuccess;
    }
    // SQLite refuses VACUUM inside a transaction, so it waits until the version loop is over and
    // each step has closed its own.
    if (vacuum && !QSqlQuery(database).exec(QStringLiteral("VACUUM")))
        return {false, QStringLiteral("Error vacuuming")};
    return PersistenceManagerSuccess;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

const DispatchKind& Master()
{
    // Versions without an entry are bumped: a master at 1 runs its step to 2, is bumped from 2 up
    // to 27, and runs the next step there.
    static const DispatchKind kind{
        "KIV_Master",
        "DatabaseSchemaUpdater updated KIV_Master database from schema ",
        "DatabaseSchemaUpdater failed to update KIV_Master database from schema ",
        false,
        0,
        false,
        -1,
        false,
        {{1, &update_KIV_Master_v1_to_v2},
         {27, &update_KIV_Master_v27_to_v28},
         {33, &update_KIV_Master_v33_to_v34},
         {44, &update_KIV_Master_v44_to_v45},
         {54, &update_KIV_Master_v54_to_v55},
         {56, &update_KIV_Master_v56_to_v57},
         {69, &update_KIV_Master_v69_to_v70}}};
    return kind;
}

const DispatchKind& FirmDirectory()
{
    static const DispatchKind kind{"FirmDirectory",
                                   "DatabaseSchemaUpdater updated FirmDirectory database ",
                                   "DatabaseSchemaUpdater failed to update FirmDirectory database ",
                                   true,
                                   0,
                                   true,
                                   -1,
                                   false,
                                   FirmDirectorySteps()};
    return kind;
}

const DispatchKind& Project()
{
    // The 56 asks for a VACUUM only when step 56->57 succeeds within this run; a database that
    // starts at 57 or later ends without one.
    static const DispatchKind kind{"Project",
                                   "DatabaseSchemaUpdater updated Project database ",
                                   "DatabaseSchemaUpdater failed to update Project database ",
                                   true,
                                   0,
                                   true,
                                   56,
                                   false,
                                   projectSteps()};
    return kind;
}

const DispatchKind& PublicProxyObjects()
{
    // The log prefixes say Project here too, so the name in the line is what tells this database
    // apart.
    static const DispatchKind kind{"PublicProxyObjects",
                                   "DatabaseSchemaUpdater updated Project database ",
                                   "DatabaseSchemaUpdater failed to update Project database ",
                                   true,
                                   0,
                                   false,
                                   56,
                                   true,
                                   publicProxyObjectsSteps()};
    return kind;
}

const DispatchKind& ProjectRT()
{
    // A stored version below 70 is refused by Dispatch, so checkProjectRTDatabase raises it to 70
    // before it gets here.
    static const DispatchKind kind{"ProjectRT",
                                   "DatabaseSchemaUpdater updated ProjectRT database ",
                                   "DatabaseSchemaUpdater failed to update ProjectRT database ",
                                   true,
                                   70,
                                   true,
                                   -1,
                                   false,
                                   {{70, &update_ProjectRT_v70_to_v71}, {73, &update_ProjectRT_v73_to_v74}}};
    return kind;
}

const DispatchKind& SceneGraph()
{
    // 57 and 58 are bumps, 59 is a step that also brings the closing VACUUM, 60 is a bump and 61
    // is a step again.
    static const DispatchKind kind{"SceneGraph",
                                   "DatabaseSchemaUpdater updated SceneGraph database ",
                                   "DatabaseSchemaUpdater failed to update SceneGraph database ",
                                   true,
                                   57,
                                   true,
                                   59,
                                   false,
                                   {{59, &update_SceneGraph_v59_to_v60}, {61, &update_SceneGraph_v61_to_v62}}};
    return kind;
}

// For PublicProxyObjects, 20 gives "update_Project_v20_to_v21", the function that really runs,
// while 56 gives "update_PublicProxyObjects_v56_to_v57".
QString StepName(const DispatchKind& kind, int from)
{
    // The PublicProxyObjects database runs the project steps below 56.
    const char* stepKind = (&kind == &PublicProxyObjects() && from != 56) ? "Project" : kind.stepKind;
    return QStringLiteral("update_") + QLatin1String(stepKind) + QStringLiteral("_v") + QString::number(from)
        + QStringLiteral("_to_v") + QString::number(from + 1);
}

// ---------------------------------------------------------------------------
// The protocol

PersistenceManagerResult Dispatch(DatabaseSchemaUpdater& updater, const DispatchKind& kind, QSqlDatabase& database,
                                  int version, const QString& name, const QUuid& id, const QString& fileName)
{
    // Refused before the backups are touched, so this return needs no Finish.
    if (version < kind.firstVersion)
        return {false, QStringLiteral("Unexpected schema version")};
    SchemaUpdateBackups& backups = updater.backups();
    bool vacuum = false;
    // Every failure inside the loop leaves through here, so that it is logged with the version it
    // happened at and the backups learn that the run failed.
    auto fail = [&](int from, const PersistenceManagerResult& result) {
        print(versionLine(kind.failurePrefix, kind, name, from));
        print(result.reason);
        backups.Finish(fileName, false);
        return result;
    };

    for (int v = version; v < kCurrent; ++v) {
        const StepEntry* step = findStep(kind, v);
        PersistenceManagerResult result = PersistenceManagerSuccess;
        if (step && !step->run) {
            result = {false, StepName(kind, v) + QStringLiteral(" is not built")};
        } else if (step) {
            // No copy, no step.
            result = backups.Ensure(database, fileName, v);
            if (result.success) {
                // The context is new for each step, so discardsRows speaks for this step alone. It
                // is looked at even when the step failed.
                StepContext context{updater, database, name, id};
                result = step->run(context);
                if (context.discardsRows)
                    backups.Keep(fileName);
                // Once set, the flag survives the later versions of the loop; the VACUUM itself
                // comes after the last one.
                vacuum = vacuum || (result.success && v == kind.vacuumAfterStep);
            }
        } else {
            result = updater.setSchemaVersion(v + 1, database);
        }
        if (!result.success)
            return fail(v, result);
        // Printed before the read-back below, so a version mismatch shows a success line followed
        // by a failure line for the same step.
        print(versionLine(kind.successPrefix, kind, name, v));

        // No expected version can be -1, as v + 1 is at least 1 here.
        int stored = -1;
        const PersistenceManagerResult read = PersistenceManager_SQL::ReadSchemaVersion(database, stored);
        if (!read.success)
            return fail(v, read);
        if (kind.ppoLine)
            print(QStringLiteral("PPO DB: ") + QString::number(v) + QStringLiteral(" -> ") + QString::number(stored));
        // The loop counts by v, not by what is stored. A step that reports success at 17 but
        // leaves anything other than 18 has to stop the run, or the next step would meet the wrong
        // tables.
        if (stored != v + 1)
            return fail(v, {false, QStringLiteral("Unexpected schema version")});
        // Without an application object, as in a plain command-line run, there are no events to
        // process.
        if (kind.processEvents && QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // The closing action comes before Finish, so a failed VACUUM counts as a failed run for the
    // backups although all versions are already written.
    const PersistenceManagerResult closed = closingAction(updater, kind, database, vacuum);
    backups.Finish(fileName, closed.success);
    return closed;
}

}  // namespace DatabaseSchemaSteps
