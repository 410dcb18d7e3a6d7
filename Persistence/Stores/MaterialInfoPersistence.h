#pragma once

// The material information of the signed-in user's firm (the firm
// directory's MaterialInfo table).
// Reached through PersistenceManager_SQL::GetMaterialInfoPersistence; the manager
// owns the module and deletes it through its SQL base.

#include <QList>
#include <QUuid>

#include <vector>

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManagerResult.h"

class User;

namespace q4pb {
class Msg_MaterialInfo;
}

class MaterialInfoPersistence {
public:
    // With notify: refused above 15,900,000 serialized bytes, and the stored
    // item is announced to the manager's listeners.
    virtual PersistenceManagerResult StoreMaterialInfo(const QUuid& id, const q4pb::Msg_MaterialInfo& message,
                                                       const User& user, bool notify) = 0;
    virtual PersistenceManagerResult LoadMaterialInfo(const QUuid& id, q4pb::Msg_MaterialInfo& message,
                                                      const User& user) = 0;
    // Appends one item per stored material information (never clears the list).
    virtual PersistenceManagerResult GetMaterialInfoList(QList<PersistenceManagerItemInfo>& list, const User& user) = 0;
    // Every stored message appended; rows whose bytes do not parse are left
    // out and make the result a failure after the rest were read.
    virtual PersistenceManagerResult LoadAllMaterialInfos(std::vector<q4pb::Msg_MaterialInfo>& out,
                                                          const User& user) = 0;
    virtual bool ContainsMaterialInfo(const QUuid& id, const User& user) = 0;
    // Succeeds also when nothing matched; announces an empty item.
    virtual PersistenceManagerResult DeleteMaterialInfo(const QUuid& id, const User& user) = 0;

protected:
    ~MaterialInfoPersistence() = default;
};
