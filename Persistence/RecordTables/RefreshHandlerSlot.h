#pragma once

// The refresh handler a resolver holds: owned, replaced (the old one
// deleted) by set, asked to refresh a project when one is held.

#include <memory>

#include <QUuid>

#include "RecordFactory.h"

class RefreshHandlerSlot {
public:
    void set(RefreshHandler* handler)
    {
        if (handler != m_handler.get())
            m_handler.reset(handler);
    }
    void refresh(const QUuid& projectId)
    {
        if (m_handler)
            m_handler->Refresh(QUuid(projectId));
    }

private:
    std::unique_ptr<RefreshHandler> m_handler;
};
