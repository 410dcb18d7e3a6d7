#pragma once

// The in-memory description of one stored item, the counterpart of the
// message q4pb::PersistenceManagerItem. A plain value: listeners receive it
// by const reference and copy it to keep it.

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace q4pb {
class PersistenceManagerItem;
}

class PersistenceManagerItemInfo {
public:
    PersistenceManagerItemInfo() = default;

    // Writes type, the six identifiers and byte_size always; the texts, the
    // sequence number, the time and the creator's name only when set.
    void ToProto(q4pb::PersistenceManagerItem& out) const;
    // Takes type and id always, every other field only when present.
    void FromProto(const q4pb::PersistenceManagerItem& in);

    // "{id}_{version}_<sequence_num>_<table_name>": the key of the item in
    // the access-control store.
    QString ToKeyString() const;

    int type = 0;
    QUuid id;
    QUuid version;
    QUuid apply_to_version;
    QString name;
    int sequence_num = -1;
    QString database_name;
    QString table_name;
    QUuid project_id;
    QDateTime timestamp;
    QUuid created_by;
    QString created_by_name_string;  // null until assigned; an empty text is written
    int byte_size = 0;
    QUuid project_group_id;
    // The version's revision name; kept in memory only (ToProto and FromProto
    // leave it out).
    QString revision_name;
};
