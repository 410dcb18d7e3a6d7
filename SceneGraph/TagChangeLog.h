#pragma once

// Process-wide record of tag changes made on roots while recording is on,
// keyed by the guid of the root an operation ran on. The tag commands switch
// recording on and off, read the maps and empty them. Used by one thread at
// a time, without a lock.

#include "InternedTag.h"

#include <QHash>
#include <QSet>
#include <QUuid>

struct TagChangeLog
{
    bool recording = false;
    QHash<QUuid, QSet<InternedTag>> addedTags;
    QHash<QUuid, QSet<InternedTag>> removedTags;
    QHash<QUuid, QHash<InternedTag, QSet<QUuid>>> addedAssignments;
    QHash<QUuid, QHash<InternedTag, QSet<QUuid>>> removedAssignments;

    static TagChangeLog& Instance();
    void Clear();
};
