#pragma once

// What one listing's readiness tests learnt of the project histories they
// walked, kept with the listing's ready list (ProjectVersionList::memo), so
// that every version's diffs are loaded once per listing and a test answers
// from what earlier tests of the listing found, whatever their order:
//   - the document and link changes, in order, of each version found with
//     all its diffs (an incomplete one is in the not-ready list instead);
//   - whether each document and link a history needs is stored;
//   - for each position of the history, the newest ready version at or
//     below it (where the examination of a version starts) or that an
//     incomplete version lies on the way;
//   - for each starting point, one running fold of the history from there,
//     with the answer at every position it reached.
// The store answers and the folds built on them belong to one readiness
// round (ProjectPersistence_SQL::ReadinessRound) and are dropped when a test
// of a later round meets them; the diffs and the starting points stay.
// Only the ready list's holder uses it (one thread at a time, as the lists).

#include <climits>

#include <QHash>
#include <QPair>
#include <QSet>
#include <QUuid>
#include <QVector>

#include "ProjectPersistence_SQL.h"

struct ProjectReadinessMemo {
    // A document (id, version) or a document link (id).
    struct Needed {
        QUuid id;
        QUuid version;
        bool link = false;
        bool operator==(const Needed& other) const
        {
            return link == other.link && id == other.id && version == other.version;
        }
    };
    struct Change {
        bool add;
        Needed item;
    };
    // An item that is not stored, needed from position `from` up to before
    // `to` (INT_MAX while it is still needed).
    struct MissingSpan {
        Needed item;
        int from;
        int to = INT_MAX;
    };
    // The history applied from just after its starting point up to `reached`.
    struct Fold {
        int reached = -1;
        // The position of a version in the not-ready list that stopped the
        // fold, or -1; it goes on once the caller's list no longer holds it.
        int blockedAt = -1;
        QSet<Needed> needed;
        QHash<Needed, int> openSpans;  // missing items still needed -> index in spans
        QVector<MissingSpan> spans;
        QVector<bool> readyAt;  // from the position after the start on
    };
    // Where a position's examination starts: a position, -1 for the oldest
    // entry, kUnknown, or Blocked(j) when the version at position j, which
    // the not-ready list holds, lies on the way.
    static constexpr int kUnknown = INT_MIN;
    static int Blocked(int position) { return -3 - position; }
    static bool IsBlocked(int start) { return start != kUnknown && start <= -3; }
    static int BlockingPosition(int start) { return -3 - start; }
    struct History {
        ProjectPersistence_SQL::VersionOrder order;
        QVector<int> startAt;
        // The document and link changes of each version found with all its
        // diffs (an incomplete one is remembered only by the not-ready list).
        QHash<QUuid, QVector<Change>> diffs;
        QHash<Needed, bool> stored;
        QHash<int, Fold> folds;
    };
    // By (firm id, project id).
    QHash<QPair<QUuid, QUuid>, History> histories;
    // The round whose store answers the histories hold.
    quint64 round = 0;
};

inline uint qHash(const ProjectReadinessMemo::Needed& item, uint seed = 0)
{
    return qHash(item.id, seed) ^ (qHash(item.version, seed) * 31u) ^ uint(item.link);
}
