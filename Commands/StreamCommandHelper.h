#pragma once

// The helper of stream diffs. A cancellation (CANCEL_DIFF) undoes an earlier
// diff of the stream being replayed; undoing it runs that diff again. A
// cancellation may cancel an earlier cancellation, to any depth, each level
// reversing the direction once; only the innermost one's diff runs. The
// referenced diff is loaded from the replayed project's diff lists and run
// through the command manager, so it reaches the helper of its own kind.

#include <QList>
#include <QUuid>

#include "AbstractCommandHelper.h"

namespace q4pb {
class StreamDiff_CancelDiff;
}

class StreamCommandHelper : public AbstractCommandHelper {
public:
    // Nested cancellations beyond this depth are not followed.
    static constexpr int kMaxNesting = 64;

    using AbstractCommandHelper::AbstractCommandHelper;

    void KivCommand_Execute(UndoContext& diff, bool notifySceneGraphManager) override;
    void KivCommand_Undo(UndoContext& diff, bool notifySceneGraphManager) override;

    // Follows the chain of cancelled cancellations from `cancel`, reversing
    // `backward` at each level, and runs the innermost referenced diff.
    void ResolveCancelChain(const q4pb::StreamDiff_CancelDiff& cancel, bool backward);
    // Runs the diff `cancel` references, backwards or forwards.
    void RunCancelledDiff(const q4pb::StreamDiff_CancelDiff& cancel, bool backward);

private:
    void run(UndoContext& diff, bool undo);

    struct Position {
        QUuid version;
        int sequenceNum;
        int listIndex;
        bool operator==(const Position& o) const
        {
            return version == o.version && sequenceNum == o.sequenceNum && listIndex == o.listIndex;
        }
    };
    // The referenced diffs running right now, outermost first.
    QList<Position> running;
};
