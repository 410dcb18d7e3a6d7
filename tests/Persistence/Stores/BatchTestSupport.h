#pragma once

// Pieces of the item-payload batch tests: project versions as payloads and
// a hook on the batch's thread between its last store and its commit.

#include <functional>
#include <utility>

#include <QUuid>

#include "GuidHelper.h"
#include "PersistenceManagerItem.pb.h"
#include "PersistenceManagerItemPayload.pb.h"
#include "PersistenceManagerListener.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "StoresTestSupport.h"

namespace BatchTest {

inline q4pb::Project ProjectMessage(const QUuid& id, const QUuid& version)
{
    q4pb::Project message;
    StoresTest::FillRequired(message);
    GuidHelper::ToProto(id, message.mutable_id());
    GuidHelper::ToProto(version, message.mutable_version());
    message.set_name("batch");
    return message;
}

// A project version; without its project the payload's store fails.
inline q4pb::PersistenceManagerItemPayload ProjectPayload(const QUuid& id, const QUuid& version,
                                                          bool withProject = true)
{
    q4pb::PersistenceManagerItemPayload p;
    q4pb::PersistenceManagerItem* item = p.mutable_item();
    item->set_type(q4pb::PersistenceManagerItem::PROJECT);
    GuidHelper::ToProto(id, item->mutable_id());
    GuidHelper::ToProto(version, item->mutable_version());
    GuidHelper::ToProto(id, item->mutable_project_id());
    if (withProject)
        *p.mutable_project() = ProjectMessage(id, version);
    return p;
}

// Runs an action on the thread that stores a batch, right after the
// batch's last payload was stored (or failed), before the batch ends.
struct AfterLastPayload : PersistenceManagerListener {
    AfterLastPayload(PersistenceManager_SQL* manager, std::function<void()> action)
        : manager(manager), action(std::move(action))
    {
        manager->addListener(this);
    }
    ~AfterLastPayload() override { manager->removeListener(this); }
    void ItemAdded(const PersistenceManagerItemInfo&, PersistenceManager_SQL*) override {}
    void ItemRemoved(const PersistenceManagerItemInfo&, PersistenceManager_SQL*) override {}
    void ListenerEvent(int, PersistenceManager_SQL*, const QVariant&, bool) override {}
    void PayloadsStored() override
    {
        if (action)
            std::exchange(action, nullptr)();
    }

    PersistenceManager_SQL* manager;
    std::function<void()> action;
};

}  // namespace BatchTest
