/*
 * Replays and undoes a project's stored diffs by handing each one to the command helper its
 * callback value names. The constructor creates the helpers and fills the dispatch table that
 * later lookups use. ApplyProjectDiffs restores a valid snapshot if there is one and runs the
 * versions after it in order, while UnapplyProjectDiffs walks backwards to a stop version. Both
 * walks pass over link and project-structure diffs and send the rest that they select to
 * ExecuteProjectDiff, which calls the helper's execute or undo. The undo messages are a separate
 * store of copies, keyed by id.
 */
#include "CommandManager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMap>

#include <google/protobuf/message.h>

#include "ConsoleOutput.h"
#include "GuidHelper.h"
#include "ISceneGraphManager.h"
#include "JobProgressReporter.h"
#include "KIVlog.h"
#include "LinkCommandHelper.h"
#include "PersistenceManager.h"
#include "PersistenceManagerItemInfo.h"
#include "Project.pb.h"
#include "ProjectDiff.pb.h"
#include "ProjectPersistence.h"
#include "ProjectStructureCommandHelper.h"
#include "Stream.pb.h"
#include "RecordTableCommandHelper.h"
#include "SceneGraphCommandHelper.h"
#include "StreamCommandHelper.h"
#include "TagCommandHelper.h"
#include "UnimplementedCommandHelpers.h"

namespace {

using Callback = q4pb::ProjectDiff;

// The helpers that take part in snapshots, in the order they are listed:
// first those of a project group, then those of its members.
const int kGroupSnapshotHelpers[] = {
    Callback::RECORD_TABLE_COMMAND_HELPER, Callback::PULSE_COMMAND_HELPER, Callback::TAG_COMMAND_HELPER,
    Callback::LOGIC_COMMAND_HELPER,        Callback::DOCUMENT_COMMAND_HELPER, Callback::LOOK_COMMAND_HELPER,
    Callback::TAG_DATA_EXPORT_COMMAND_HELPER,
};
// Each value in this list and the one above needs a helper in the constructor's table, because
// ApplyProjectDiffs calls the chosen helpers without a null test.
const int kMemberSnapshotHelpers[] = {
    Callback::PROJECT_STRUCTURE_COMMAND_HELPER, Callback::LINK_COMMAND_HELPER,
    Callback::MASTER_PRESET_COMMAND_HELPER,     Callback::SCENE_GRAPH_COMMAND_HELPER,
    Callback::CAMERA_BOOKMARK_COMMAND_HELPER,   Callback::PROXY_COMMAND_HELPER,
    Callback::SEQUENCE_COMMAND_HELPER,
};

void info(const QString& text) { KIVlog::log(KIVlog::General, KIVlog::Info, text); }

// QUuid's default text form already includes the braces.
QString braced(const QUuid& id) { return id.toString(); }

// Diffs of the kinds a catch-up replay runs before its catch-up version.
bool isCatchUpKind(const q4pb::ProjectDiff& diff)
{
    return diff.has_project_diff_tag() || diff.has_project_diff_scene_graph() || diff.has_project_diff_document() ||
           diff.has_project_diff_pulse();
}

// Link and project-structure diffs are replayed by their own helpers' walks.
bool isStructuralDiff(const q4pb::ProjectDiff& diff)
{
    return diff.has_project_diff_link() || diff.has_project_diff_project_structure();
}

// Three things together name a diff: its version, the sequence number of its list and its position
// in that list. A project without a cancelled set has nothing cancelled.
bool isCancelled(const q4pb::Project& project, const QUuid& version, int sequenceNum, int listIndex)
{
    if (!project.has_cancelled_diff_set())
        return false;
    for (const q4pb::DiffRef& ref : project.cancelled_diff_set().cancelled_diff()) {
        if (GuidHelper::FromProto(ref.version()) == version && ref.sequence_num() == sequenceNum &&
            ref.list_index() == listIndex)
            return true;
    }
    return false;
}

// True only for a project inside a group headed by another project: the group id must be set, not
// null, and different from the project's own id. This is not the opposite of isProjectGroup, since
// a project with no group id fails both tests.
bool isMemberProject(const q4pb::Project& project)
{
    if (!project.has_project_group_id())
        return false;
    const QUuid group = GuidHelper::FromProto(project.project_group_id());
    return !group.isNull() && group != GuidHelper::FromProto(project.id());
}

bool isProjectGroup(const q4pb::Project& project)
{
    return project.has_project_group_id() &&
           GuidHelper::FromProto(project.project_group_id()) == GuidHelper::FromProto(project.id());
}

// The versions a replay walks: those up to the project's own, or its
// history when the order holds none.
QList<QUuid> replayVersions(ProjectPersistence* projects, const QUuid& projectId, const QUuid& version,
                            const User& user)
{
    QList<QUuid> versions;
    projects->GetProjectVersionsUpTo(projectId, version, versions, user);
    if (versions.isEmpty())
        projects->GetProjectVersionHistory(projectId, version, versions, user);
    return versions;
}

}  // namespace

// Each helper receives this manager while the dispatch table is still empty, so a helper's
// constructor cannot look up another helper through it.
CommandManager::CommandManager(PersistenceManager* persistenceManager, const User& user)
    : persistenceManager(persistenceManager), user(user)
{
    ISceneGraphManager* sg = ISceneGraphManager::Instance();
    // Construction order, with each helper's kiv_command_callback value.
    const std::pair<int, AbstractCommandHelper*> made[] = {
        {Callback::TAG_COMMAND_HELPER, new TagCommandHelper(this, sg)},
        {Callback::SCENE_GRAPH_COMMAND_HELPER, new SceneGraphCommandHelper(this, sg)},
        {Callback::LINK_COMMAND_HELPER, linkHelper = new LinkCommandHelper(this, sg)},
        {Callback::DOCUMENT_COMMAND_HELPER, new DocumentCommandHelper(this, sg)},
        {Callback::PULSE_COMMAND_HELPER, new PulseCommandHelper(this, sg)},
        {Callback::LOOK_COMMAND_HELPER, new LookCommandHelper(this, sg)},
        {Callback::MASTER_PRESET_COMMAND_HELPER, new MasterPresetCommandHelper(this, sg)},
        {Callback::PROXY_COMMAND_HELPER, new ProxyCommandHelper(this, sg)},
        {Callback::CAMERA_BOOKMARK_COMMAND_HELPER, new CameraBookmarkCommandHelper(this, sg)},
        {Callback::SEQUENCE_COMMAND_HELPER, new SequenceCommandHelper(this, sg)},
        {Callback::PROJECT_STRUCTURE_COMMAND_HELPER, new ProjectStructureCommandHelper(this, sg)},
        {Callback::LOGIC_COMMAND_HELPER, new LogicCommandHelper(this, sg)},
        {Callback::RECORD_TABLE_COMMAND_HELPER, new RecordTableCommandHelper(this, sg)},
        {Callback::STREAM_COMMAND_HELPER, new StreamCommandHelper(this, sg)},
        {Callback::ELEMENTS_COMMAND_HELPER, new ElementsCommandHelper(this, sg)},
        {Callback::TAG_DATA_EXPORT_COMMAND_HELPER, new TagDataExportCommandHelper(this, sg)},
    };
    for (const auto& [value, helper] : made) {
        // The vector owns the helpers and the destructor deletes them through it; dispatch and
        // linkHelper only point at the same objects and must not delete them.
        helpers.push_back(helper);
        dispatch[value] = helper;
    }
}

CommandManager::~CommandManager()
{
    for (AbstractCommandHelper* helper : helpers)
        delete helper;
}

AbstractCommandHelper* CommandManager::helperFor(int callbackValue) const
{
    const auto found = dispatch.find(callbackValue);
    return found == dispatch.end() ? nullptr : found->second;
}

// The presence test matters because an absent protobuf enum field reads as its default value,
// which could otherwise select a helper the diff never named. Callers have to handle a null
// result.
AbstractCommandHelper* CommandManager::GetCommandHelper(const q4pb::ProjectDiff& diff)
{
    // A value the schema does not declare is parsed as an absent field.
    if (!diff.has_kiv_command_callback())
        return nullptr;
    return helperFor(diff.kiv_command_callback());
}

// A group gets the seven group helpers, a member of another project's group the seven member
// helpers, and a project outside any group all fourteen, group helpers first. The order counts:
// names are listed, snapshots validated and state restored in this sequence.
std::vector<AbstractCommandHelper*> CommandManager::SelectSnapshotHelpers(const q4pb::Project& project) const
{
    std::vector<AbstractCommandHelper*> chosen;
    const bool member = isMemberProject(project);
    if (!member)
        for (int value : kGroupSnapshotHelpers)
            chosen.push_back(helperFor(value));
    if (!isProjectGroup(project))
        for (int value : kMemberSnapshotHelpers)
            chosen.push_back(helperFor(value));
    return chosen;
}

// Brings the project's state up to its own version. A non-null catchUpVersion limits the versions
// up to and including it to the catch-up kinds; filteredReplay also drops diffs whose helper
// declines them. If a list cannot be loaded, the replay stops there and the diffs already run stay
// applied.
void CommandManager::ApplyProjectDiffs(const q4pb::Project& project, const QUuid& catchUpVersion,
                                       bool filteredReplay)
{
    JobProgressReporter* reporter = JobProgressReporter::Current();
    JobProgressReporterHelper outer(reporter, QStringLiteral("CommandManager::ApplyProjectDiffs::Outer"),
                                    QStringLiteral("Applying revision diffs"), 1, true);
    JobProgressReporterHelper inner(reporter, QStringLiteral("CommandManager::ApplyProjectDiffs::Inner"),
                                    QStringLiteral("Applying project diffs..."), 1, true);

    const QUuid projectId = GuidHelper::FromProto(project.id());
    // These two mark the replay in progress; each return below goes through stop(), which sets
    // them back to null.
    applyingProjectId = projectId;
    applyingProjectVersion = GuidHelper::FromProto(project.version());
    const QString projectName = QString::fromStdString(project.name());
    // Without a catch-up version there is nothing to hold back, so diffs of all kinds run from the
    // first version.
    bool allKinds = catchUpVersion.isNull();
    const bool member = isMemberProject(project);
    ProjectPersistence* projects = persistenceManager->GetProjectPersistence();

    const std::vector<AbstractCommandHelper*> snapshotHelpers = SelectSnapshotHelpers(project);
    QStringList appNames;
    for (AbstractCommandHelper* helper : snapshotHelpers)
        appNames << helper->GetSnapshotAppName();
    QUuid snapshotVersion;
    projects->GetSnapshotVersions(snapshotVersion, appNames, projectId, user.firmId);

    if (!snapshotVersion.isNull()) {
        info(QStringLiteral("Validating snapshots for version ") + braced(snapshotVersion));
        bool valid = true;
        // Stops at the first helper that rejects its snapshot, leaving valid false for the test
        // below.
        for (AbstractCommandHelper* helper : snapshotHelpers)
            if (!(valid = helper->IsSnapshotValid(projectId, user.firmId)))
                break;
        if (!valid) {
            KIVlog::log(KIVlog::General, KIVlog::Warning, QStringLiteral("Found invalid snapshot. Resetting state."));
            // One bad snapshot discards those of the whole project, since the helpers' states must
            // belong to the same version. With the version reset to null, the replay starts from
            // the first version instead.
            projects->ClearProjectSnapshots(projectId, user.firmId);
            snapshotVersion = QUuid();
            emit signal_ClearedInvalidSnapshots(projectId);
        }
    }

    const QList<QUuid> versions = replayVersions(projects, projectId, applyingProjectVersion, user);

    int start = 0;
    // With versions v1 to v4 and a snapshot at v2, the index is 1, start becomes 2, and only v3
    // and v4 are replayed. A snapshot version that is not in the list gives -1: nothing is
    // restored and the replay covers the whole list.
    const int snapshotIndex = snapshotVersion.isNull() ? -1 : versions.lastIndexOf(snapshotVersion);
    if (snapshotIndex >= 0) {
        start = snapshotIndex + 1;
        JobProgressReporterHelper restoreJob(reporter, QStringLiteral("RestoreFromSnapshot"),
                                             projectName + QStringLiteral(" - Restoring Snapshots..."), 0, true);
        info(QStringLiteral("== RESTORING SNAPSHOTS == ") + projectName + QStringLiteral(" from version ") +
             braced(snapshotVersion));
        for (AbstractCommandHelper* helper : snapshotHelpers) {
            const QString appName = helper->GetSnapshotAppName();
            restoreJob.reportStatus(appName);
            QElapsedTimer timer;
            timer.start();
            const QUuid restored = helper->RestoreFromSnapshot(projectId, user.firmId);
            if (restored != snapshotVersion)
                KIVlog::log(KIVlog::General, KIVlog::Error,
                            appName + QStringLiteral("'s snapshot version ") + braced(restored) +
                                QStringLiteral(" isn't same as main snapshot version ") + braced(snapshotVersion));
            info(appName.toUpper() + QStringLiteral(" took ") +
                 QString::number(timer.nsecsElapsed() / 1e9, 'g', 6) + QStringLiteral(" secs"));
        }
        info(QStringLiteral("== DONE RESTORING SNAPSHOTS == ") + projectName);
    }
    info(projectName + QStringLiteral(" ahead of snapshot by ") + QString::number(versions.size() - start) +
         QStringLiteral(" revisions"));

    // Seconds spent per callback value. A new key starts at 0, and the map's key order gives the
    // printout at the end its order.
    QMap<int, float> times;
    const auto stop = [this] {
        applyingProjectId = QUuid();
        applyingProjectVersion = QUuid();
    };
    for (int k = start; k < versions.size(); ++k) {
        const QUuid& version = versions[k];
        // Counts from the start of the full list, so with two of four versions covered by a
        // snapshot the first report is 3 of 4.
        outer.reportProgress(k + 1, versions.size());
        QList<PersistenceManagerItemInfo> entries;
        if (!projects->GetProjectDiffListList(projectId, projectId, version, entries, user).success) {
            LogWarning(QStringLiteral("Unable to load project diff list list"));
            return stop();
        }
        for (const PersistenceManagerItemInfo& entry : entries) {
            q4pb::ProjectDiffList list;
            if (!projects->LoadProjectDiffList(projectId, entry.id, entry.version, entry.sequence_num, list, user)
                     .success) {
                LogWarning(QStringLiteral("Unable to load project diff list"));
                return stop();
            }
            for (int j = 0; j < list.diff_size(); ++j) {
                const q4pb::ProjectDiff& diff = list.diff(j);
                inner.reportProgress(j + 1, list.diff_size());
                if (isStructuralDiff(diff))
                    continue;
                AbstractCommandHelper* helper = GetCommandHelper(diff);
                // In a filtered replay a diff without a helper is dropped silently; in a full one
                // it goes on to ExecuteProjectDiff, which logs it as unsupported.
                if (filteredReplay && !(helper && helper->AppliesInFilteredReplay(diff)))
                    continue;
                if (!allKinds && !isCatchUpKind(diff))
                    continue;
                // A member project leaves out diffs that its helper counts as belonging to the
                // project group.
                if (member && helper && helper->IsProjectGroupDiff(diff))
                    continue;
                if (diff.kiv_command_callback() == Callback::STREAM_COMMAND_HELPER &&
                    diff.stream_diff().stream_diff_type() == q4pb::StreamDiff::CANCEL_DIFF)
                    continue;
                QElapsedTimer timer;
                timer.start();
                // The position j counts the diffs skipped above as well, because a cancelled-diff
                // reference gives the place in the stored list. A cancelled diff is not run but
                // still passes through the timing below.
                if (!isCancelled(project, version, entry.sequence_num, j))
                    ExecuteProjectDiff(diff, false, nullptr);
                const double seconds = timer.nsecsElapsed() / 1e9;
                times[diff.kiv_command_callback()] += float(seconds);
                if (seconds >= 1.0)
                    ConsoleOutput::PrintLine(
                        QStringLiteral("%1 sec - %2")
                            .arg(QString::number(seconds, 'g', 6), 4)
                            .arg(QString::fromStdString(diff.summary_text()).left(500))
                            .toStdString());
            }
        }
        // Switched only after the version's diffs have run, so the catch-up version itself is
        // still filtered. With versions A, B, C and catch-up version B, A and B run the catch-up
        // kinds only and C runs all kinds.
        if (version == catchUpVersion)
            allKinds = true;
        emit signal_ProjectVersionDiffsApplied(projectId, version);
    }

    // Sent even when the loop had nothing to do, as when the snapshot is already at the last
    // version, so listeners still hear that the project's own version is reached.
    emit signal_ProjectVersionDiffsApplied(projectId, applyingProjectVersion);
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        ConsoleOutput::PrintLine(
            (QStringLiteral("diffType %1 time = %2").arg(it.key()).arg(double(it.value()))).toStdString());
    ConsoleOutput::PrintLine("-------------------");
    stop();
}

// Undoes versions from the newest back to stopVersion, which itself stays applied. Within a
// version the lists, and within a list the diffs, are also taken last to first, so that each undo
// meets the state its diff left behind.
void CommandManager::UnapplyProjectDiffs(const q4pb::Project& project, const QUuid& stopVersion,
                                         bool skipProjectGroupDiffs, QList<QUuid>* unappliedDiffIds)
{
    JobProgressReporter* reporter = JobProgressReporter::Current();
    JobProgressReporterHelper outer(reporter, QStringLiteral("CommandManager::UnapplyProjectDiffs::Outer"),
                                    QStringLiteral("Unapplying revision diffs"), 1, true);
    JobProgressReporterHelper inner(reporter, QStringLiteral("CommandManager::UnapplyProjectDiffs::Inner"),
                                    QStringLiteral("Unapplying project diffs..."), 1, true);
    const QUuid projectId = GuidHelper::FromProto(project.id());
    ProjectPersistence* projects = persistenceManager->GetProjectPersistence();
    const QList<QUuid> versions = replayVersions(projects, projectId, GuidHelper::FromProto(project.version()), user);

    QList<QUuid> undoList;
    // With versions v1 to v4 and stop version v2, the list becomes v4, v3. A stop version that
    // does not occur among them undoes the whole list.
    for (int i = versions.size() - 1; i >= 0 && versions[i] != stopVersion; --i)
        undoList << versions[i];

    for (int i = 0; i < undoList.size(); ++i) {
        outer.reportProgress(i + 1, undoList.size());
        QList<PersistenceManagerItemInfo> entries;
        // A failed load ends the walk with the newer versions already undone; unappliedDiffIds
        // then holds the ids gathered up to that point.
        if (!projects->GetProjectDiffListList(projectId, projectId, undoList[i], entries, user).success) {
            LogWarning(QStringLiteral("Unable to load project diff list list"));
            return;
        }
        for (int e = entries.size() - 1; e >= 0; --e) {
            const PersistenceManagerItemInfo& entry = entries[e];
            q4pb::ProjectDiffList list;
            if (!projects->LoadProjectDiffList(projectId, entry.id, entry.version, entry.sequence_num, list, user)
                     .success) {
                LogWarning(QStringLiteral("Unable to load project diff list"));
                return;
            }
            // While j runs down, c runs up to keep the progress rising: for three diffs the pairs
            // are 2 and 1, 1 and 2, 0 and 3.
            for (int j = list.diff_size() - 1, c = 1; j >= 0; --j, ++c) {
                const q4pb::ProjectDiff& diff = list.diff(j);
                inner.reportProgress(c, list.diff_size());
                if (isStructuralDiff(diff))
                    continue;
                AbstractCommandHelper* helper = GetCommandHelper(diff);
                if (skipProjectGroupDiffs && helper && helper->IsProjectGroupDiff(diff))
                    continue;
                ExecuteProjectDiff(diff, true, nullptr);
                // Ids are appended, not replaced, in the order of undoing. They name the diffs
                // handed to ExecuteProjectDiff, including those for which it returns without
                // calling a helper.
                if (unappliedDiffIds)
                    unappliedDiffIds->append(GuidHelper::FromProto(diff.project_diff_id()));
            }
        }
    }
}

// The common end of both replays, which pass a null context. The diff's callback value picks the
// helper, and undo picks which of its two operations runs.
void CommandManager::ExecuteProjectDiff(const q4pb::ProjectDiff& diff, bool undo, QObject* context)
{
    AbstractCommandHelper* helper = GetCommandHelper(diff);
    if (!helper) {
        LogError(QStringLiteral("ExecuteProjectDiff was given an unsupported diff with description: ") +
                 QString::fromStdString(diff.summary_text()));
        return;
    }
    // Holds its own copy of the diff and lives until this method returns. Its destructor then
    // clears the diff's undo and redo items if the helper says it uses cached state, so the helper
    // must still exist at that point.
    UndoContext record(diff, helper, context);
    // A diff that carries an invert id is run in neither direction. The context above is already
    // built, so its cleanup still happens.
    if (diff.has_invert_diff_id())
        return;
    if (undo)
        helper->KivCommand_Undo(record, false);
    else
        helper->KivCommand_Execute(record, false);
}

void CommandManager::LogWarning(const QString& text)
{
    qWarning() << text;
}

void CommandManager::LogError(const QString& text)
{
    qWarning() << text;
}

// Keeps a private copy, so the caller may change or destroy its message afterwards. New() makes an
// empty message of the same concrete type, which lets one map hold messages of different types.
void CommandManager::StoreUndoMessage(const QUuid& id, const google::protobuf::Message& message)
{
    std::unique_ptr<google::protobuf::Message> copy(message.New());
    copy->CopyFrom(message);
    // Storing under an id already present destroys the earlier message, and with it the target of
    // pointers GetUndoMessage gave out for that id.
    undoMessages[id] = std::move(copy);
}

// Gives null for an unknown id. The map keeps ownership: callers must not delete the message, nor
// hold the pointer past the next store under the same id.
const google::protobuf::Message* CommandManager::GetUndoMessage(const QUuid& id) const
{
    const auto found = undoMessages.find(id);
    return found == undoMessages.end() ? nullptr : found->second.get();
}

// Independent of the project being replayed: ApplyProjectDiffs tracks that one in
// applyingProjectId and leaves this id alone.
void CommandManager::SetCurrentProjectId(QUuid id)
{
    currentProjectId = id;
}
