#pragma once

// Render requests of a firm, one serialized q4pb::Msg_RenderRequest per row
// of the firm directory's RenderRequest table with its project beside it.
// A request is written once and never replaced; it can be found without
// knowing its firm, and lists can be narrowed to a set of projects.

#include <vector>

#include <QList>
#include <QSet>
#include <QUuid>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class Msg_RenderRequest;
}

class RenderRequestPersistence {
public:
    // A second store under the same id is refused.
    virtual PersistenceManagerResult StoreRenderRequest(const QUuid& id, const q4pb::Msg_RenderRequest& request,
                                                        const User& user, bool notify) = 0;
    virtual PersistenceManagerResult LoadRenderRequest(const QUuid& id, q4pb::Msg_RenderRequest& request,
                                                       const User& user) = 0;
    // Looks in the firm directory of every firm the master knows.
    virtual PersistenceManagerResult LoadRenderRequestWithFirmSearch(const QUuid& id,
                                                                     q4pb::Msg_RenderRequest& request) = 0;
    // The requests of the projects named (appended).
    virtual PersistenceManagerResult GetRenderRequestList(QList<PersistenceManagerItemInfo>& list,
                                                          const QSet<QUuid>& projectIds, const User& user) = 0;
    // Every request of the firm (appended).
    virtual PersistenceManagerResult GetRenderRequestList(QList<PersistenceManagerItemInfo>& list,
                                                          const User& user) = 0;
    // Rows whose bytes do not parse are left out and fail the result after
    // the rest were read.
    virtual PersistenceManagerResult LoadAllRenderRequests(std::vector<q4pb::Msg_RenderRequest>& out,
                                                           const User& user) = 0;
    virtual bool ContainsRenderRequest(const QUuid& id, const User& user) = 0;
    virtual PersistenceManagerResult DeleteRenderRequest(const QUuid& id, const User& user) = 0;

protected:
    ~RenderRequestPersistence() = default;
};
