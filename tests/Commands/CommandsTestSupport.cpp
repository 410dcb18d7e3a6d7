/*
 * Captures Qt's messages, records the diffs that a command manager runs, and builds and prints
 * test data. A MessageLog redirects Qt's global message handler into one static list for as long
 * as it lives, so only one log may exist at a time. RecordingManager puts a RecordingHelper in
 * front of each real helper; a run is noted in the manager's list, passed on to the real helper,
 * and then reported to the onRun hook.
 */
#include "CommandsTestSupport.h"

#include <QtGlobal>

namespace CommandsTest {

namespace {

// Static because Qt's message handler is a plain function without user data; null while no log
// lives.
QStringList* captured = nullptr;
QtMessageHandler previous = nullptr;

void capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (captured)
        captured->append(text);
}

}  // namespace

MessageLog::MessageLog()
{
    captured = new QStringList;
    previous = qInstallMessageHandler(&capture);
}

MessageLog::~MessageLog()
{
    // The old handler comes back before the list is freed, so no later message is appended to a
    // deleted list.
    qInstallMessageHandler(previous);
    delete captured;
    captured = nullptr;
}

QStringList MessageLog::messages() const
{
    return *captured;
}

QStringList MessageLog::containing(const QString& text) const
{
    return captured->filter(text);
}

RecordingHelper::RecordingHelper(RecordingManager* manager, AbstractCommandHelper* real)
    : AbstractCommandHelper(manager, nullptr), recording(manager), real(real)
{
}

void RecordingHelper::KivCommand_Execute(UndoContext& diff, bool notify)
{
    // Noted before the run, so diffs started by the real helper or by the hook come after this one
    // in the list.
    recording->runs.append({GuidHelper::FromProto(diff.diff.project_diff_id()), false});
    real->KivCommand_Execute(diff, notify);
    if (recording->onRun)
        recording->onRun(diff.diff, false);
}

void RecordingHelper::KivCommand_Undo(UndoContext& diff, bool notify)
{
    recording->runs.append({GuidHelper::FromProto(diff.diff.project_diff_id()), true});
    real->KivCommand_Undo(diff, notify);
    if (recording->onRun)
        recording->onRun(diff.diff, true);
}

AbstractCommandHelper* RecordingManager::GetCommandHelper(const q4pb::ProjectDiff& diff)
{
    AbstractCommandHelper* real = CommandManager::GetCommandHelper(diff);
    if (!real)
        return nullptr;
    // One recorder per real helper, made on first use, so asking again for the same helper gives
    // the same pointer.
    std::unique_ptr<RecordingHelper>& recorder = recorders[real];
    if (!recorder)
        recorder = std::make_unique<RecordingHelper>(this, real);
    return recorder.get();
}

q4pb::ProjectDiff MakeDiff(int callbackValue, const QString& summary)
{
    q4pb::ProjectDiff diff;
    GuidHelper::ToProto(QUuid::createUuid(), diff.mutable_project_diff_id());
    diff.set_kiv_command_callback(static_cast<q4pb::ProjectDiff::KivCommandCallback>(callbackValue));
    if (!summary.isEmpty())
        diff.set_summary_text(summary.toStdString());
    return diff;
}

q4pb::Guid Guid(const QUuid& id)
{
    q4pb::Guid guid;
    GuidHelper::ToProto(id, guid);
    return guid;
}

q4pb::ProjectSGLink MakeLink(const QUuid& sceneGraphId, const QString& name)
{
    q4pb::ProjectSGLink link;
    GuidHelper::ToProto(sceneGraphId, link.mutable_scene_graph_id());
    // Every call makes a new version id, so two links to one model differ in version.
    GuidHelper::ToProto(QUuid::createUuid(), link.mutable_scene_graph_version());
    link.set_name(name.toStdString());
    return link;
}

// The tree as text: name[links]{groups}; with `sorted`, siblings in name
// order, so that two trees differing only in sibling order read the same.
QString LinkSetShape(const q4pb::ProjectSGLinkSet& set, bool sorted)
{
    QStringList links, groups;
    for (const q4pb::ProjectSGLink& link : set.link())
        links << QString::fromStdString(link.name());
    for (const q4pb::ProjectSGLinkSet& child : set.link_group())
        groups << LinkSetShape(child, sorted);
    // The groups' texts are already sorted inside by the recursion, so sorting them here gives one
    // order for the whole tree.
    if (sorted) {
        links.sort();
        groups.sort();
    }
    QString text = QString::fromStdString(set.name());
    if (!links.isEmpty())
        text += "[" + links.join(",") + "]";
    if (!groups.isEmpty())
        text += "{" + groups.join(",") + "}";
    return text;
}

}  // namespace CommandsTest
