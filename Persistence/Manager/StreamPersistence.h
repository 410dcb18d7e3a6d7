#pragma once

// The stream module's interface as the other modules use it: the head
// version of a stream and its provisional head commands. The manager creates
// the module through the factory registered for PersistenceModuleKind::Stream
// and hands it out with GetStreamPersistence, which answers null in a process
// without that module; callers then take every stream answer as failed.

#include <QList>
#include <QUuid>

#include "PersistenceManagerResult.h"

namespace q4pb {
class StreamHeadCommand;
}

class StreamPersistence {
public:
    // The version the firm directory's StreamHead row names for the stream
    // (a project id or a project group id serves as stream id); the null
    // identifier, and success, when the stream has no row.
    virtual PersistenceManagerResult GetStreamHead(const QUuid& streamId, const QUuid& firmId, QUuid& version) = 0;
    // The stream's provisional head commands that are not executed yet, in
    // command order, appended to `commands`; `result` receives the same
    // outcome that is returned.
    virtual PersistenceManagerResult LoadProvisionalStreamHeadCommands(PersistenceManagerResult& result,
                                                                       const QUuid& firmId,
                                                                       QList<q4pb::StreamHeadCommand>& commands,
                                                                       const QUuid& streamId) = 0;

protected:
    // The manager deletes modules through their SQL base.
    ~StreamPersistence() = default;
};
