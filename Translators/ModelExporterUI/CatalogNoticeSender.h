#pragma once

// Where the session sends catalog notices: the items an export stored, so
// that the desktop application picks up the new version. The desktop
// connection implements it; a session without one takes the path of an
// unknown desktop session (the notice is refused and reported as not
// acknowledged).

#include "PersistenceManagerItemInfo.h"
#include "User.h"

#include <QList>
#include <QUuid>

class CatalogNoticeSender {
public:
    virtual ~CatalogNoticeSender() = default;
    // True only when the desktop application acknowledged the notice.
    virtual bool SendCatalogNotice(const QList<PersistenceManagerItemInfo>& items, const QUuid& projectId,
                                   User user, bool isLast) = 0;
};
