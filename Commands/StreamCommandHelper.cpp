/*
 * Turns a stream cancellation into a run of the diff it names, in the opposite direction. Execute
 * and undo both enter run, which goes to RunCancelledDiff directly or, for a cancelled
 * cancellation, through ResolveCancelChain. The referenced entry is loaded from the replayed
 * project's diff lists and handed back to the command manager. Since that call can lead back into
 * this helper, the list of running positions is shared by the nested calls and stops loops and
 * runaway depth. When a check or the load fails, a message is logged and nothing runs.
 */
#include "StreamCommandHelper.h"

#include <QDebug>

#include <google/protobuf/text_format.h>

#include "CommandManager.h"
#include "GuidHelper.h"
#include "PersistenceManager.h"
#include "ProjectDiff.pb.h"
#include "ProjectPersistence.h"
#include "Stream.pb.h"

void StreamCommandHelper::KivCommand_Execute(UndoContext& diff, bool)
{
    run(diff, false);
}

void StreamCommandHelper::KivCommand_Undo(UndoContext& diff, bool)
{
    run(diff, true);
}

void StreamCommandHelper::run(UndoContext& record, bool undo)
{
    const q4pb::StreamDiff& stream = record.diff.stream_diff();
    // An absent part reads as a cancellation with an empty reference.
    if (stream.stream_diff_type() != q4pb::StreamDiff::CANCEL_DIFF) {
        std::string text;
        google::protobuf::TextFormat::PrintToString(record.diff, &text);
        qWarning() << (undo ? "StreamCommandHelper::KivCommand_Undo  Unexpected diff type: "
                            : "StreamCommandHelper::KivCommand_Execute  Unexpected diff type: ")
                   << QString::fromStdString(text);
        return;
    }
    // The nested branch below passes `undo`, not `!undo`, because two levels reverse the direction
    // twice. Executing a cancellation of a cancellation starts with backward false, so the
    // innermost diff runs forwards again.
    const q4pb::StreamDiff_CancelDiff cancel = stream.stream_diff_cancel_diff();
    // Executing a cancellation undoes what it cancels.
    if (cancel.has_cancelled_cancel_diff())
        ResolveCancelChain(cancel.cancelled_cancel_diff(), undo);
    else
        RunCancelledDiff(cancel, !undo);
}

void StreamCommandHelper::ResolveCancelChain(const q4pb::StreamDiff_CancelDiff& cancel, bool backward)
{
    const q4pb::StreamDiff_CancelDiff* at = &cancel;
    // `depth` counts the levels passed so far; the chain from `cancel` may
    // hold at most kMaxNesting of them.
    for (int depth = 1; at->has_cancelled_cancel_diff(); ++depth) {
        // Level 1 is the `cancel` passed in. With a limit of 64, a chain of 64 levels still runs;
        // a 65th is found while depth is 64, and then no diff runs.
        if (depth >= kMaxNesting) {
            LogWarning(QStringLiteral("StreamCommandHelper::ResolveCancelChain  cancellations nested deeper than %1")
                           .arg(kMaxNesting));
            return;
        }
        at = &at->cancelled_cancel_diff();
        backward = !backward;
    }
    RunCancelledDiff(*at, backward);
}

void StreamCommandHelper::RunCancelledDiff(const q4pb::StreamDiff_CancelDiff& cancel, bool backward)
{
    const q4pb::DiffRef& ref = cancel.diff();
    const Position position{GuidHelper::FromProto(ref.version()), ref.sequence_num(), ref.list_index()};
    const QString where = QStringLiteral(" (version %1, list %2, entry %3)")
                              .arg(position.version.toString())
                              .arg(position.sequenceNum)
                              .arg(position.listIndex);
    CommandManager* manager = GetCommandManager();
    // The reference holds no project id, so the lists can only be found while a project is being
    // replayed.
    const QUuid projectId = manager->GetApplyingProjectId();
    if (projectId.isNull())
        return LogWarning(QStringLiteral("StreamCommandHelper::RunCancelledDiff  no project is being replayed") +
                          where);
    // A chain that leads back to a diff already running would run forever.
    if (running.contains(position))
        return LogWarning(
            QStringLiteral("StreamCommandHelper::RunCancelledDiff  cancellation leads back to a running diff") + where);
    // This bounds cancellations nested through the command manager, which the depth count in
    // ResolveCancelChain does not see.
    if (running.size() >= kMaxNesting)
        return LogWarning(QStringLiteral("StreamCommandHelper::RunCancelledDiff  cancellations nested deeper than %1")
                              .arg(kMaxNesting) +
                          where);
    q4pb::ProjectDiffList list;
    if (!manager->GetPersistenceManager()
             ->GetProjectPersistence()
             ->LoadProjectDiffList(projectId, projectId, position.version, position.sequenceNum, list,
                                   manager->GetUser())
             .success)
        return LogWarning(QStringLiteral("StreamCommandHelper::RunCancelledDiff  cannot load the diff list") + where);
    if (position.listIndex < 0 || position.listIndex >= list.diff_size())
        return LogWarning(QStringLiteral("StreamCommandHelper::RunCancelledDiff  no such entry in the diff list") +
                          where);
    const q4pb::ProjectDiff referenced = list.diff(position.listIndex);
    // The position must be listed before the manager runs the diff, as a nested cancellation
    // checks against it, and must come off afterwards so that the same diff can run again later.
    running.append(position);
    manager->ExecuteProjectDiff(referenced, backward, nullptr);
    running.removeLast();
}
