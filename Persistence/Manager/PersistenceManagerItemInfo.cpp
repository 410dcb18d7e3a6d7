/*
 * Converts an item description to and from its protobuf message and builds its key text. ToProto()
 * leaves unset optional values out, and FromProto() leaves a member untouched when its field is
 * absent, so an unset value survives the round trip only if the receiving object is fresh.
 */
#include "PersistenceManagerItemInfo.h"

#include "DateTimeHelper.h"
#include "GuidHelper.h"

#include "DateTime.pb.h"
#include "Guid.pb.h"
#include "PersistenceManagerItem.pb.h"

void PersistenceManagerItemInfo::ToProto(q4pb::PersistenceManagerItem& out) const
{
    // The type is held as a plain int, and the cast does not check that the number is a declared
    // ItemType.
    out.set_type(static_cast<q4pb::PersistenceManagerItem::ItemType>(type));
    GuidHelper::ToProto(id, out.mutable_id());
    GuidHelper::ToProto(version, out.mutable_version());
    GuidHelper::ToProto(apply_to_version, out.mutable_apply_to_version());
    GuidHelper::ToProto(project_id, out.mutable_project_id());
    GuidHelper::ToProto(created_by, out.mutable_created_by());
    GuidHelper::ToProto(project_group_id, out.mutable_project_group_id());
    out.set_byte_size(byte_size);
    if (!name.isEmpty())
        out.set_name(name.toStdString());
    if (!database_name.isEmpty())
        out.set_database_name(database_name.toStdString());
    if (!table_name.isEmpty())
        out.set_table_name(table_name.toStdString());
    // Only -1 means "no number"; 0 is a real sequence number and is written.
    if (sequence_num != -1)
        out.set_sequence_num(sequence_num);
    if (!timestamp.isNull())
        DateTimeHelper::Convert(timestamp, out.mutable_timestamp());
    // This tests for null, not for empty, so a name assigned as an empty text is still sent,
    // unlike the three texts above.
    if (!created_by_name_string.isNull())
        out.set_created_by_name_string(created_by_name_string.toStdString());
}

void PersistenceManagerItemInfo::FromProto(const q4pb::PersistenceManagerItem& in)
{
    // Reading into a used object can mix two items: a message without a name leaves the earlier
    // name in place.
    type = in.type();
    id = GuidHelper::FromProto(in.id());
    if (in.has_version())
        version = GuidHelper::FromProto(in.version());
    if (in.has_apply_to_version())
        apply_to_version = GuidHelper::FromProto(in.apply_to_version());
    if (in.has_name())
        name = QString::fromStdString(in.name());
    if (in.has_sequence_num())
        sequence_num = in.sequence_num();
    if (in.has_database_name())
        database_name = QString::fromStdString(in.database_name());
    if (in.has_table_name())
        table_name = QString::fromStdString(in.table_name());
    if (in.has_project_id())
        project_id = GuidHelper::FromProto(in.project_id());
    if (in.has_timestamp())
        timestamp = DateTimeHelper::Convert(in.timestamp());
    if (in.has_created_by())
        created_by = GuidHelper::FromProto(in.created_by());
    if (in.has_byte_size())
        byte_size = in.byte_size();
    if (in.has_created_by_name_string())
        created_by_name_string = QString::fromStdString(in.created_by_name_string());
    if (in.has_project_group_id())
        project_group_id = GuidHelper::FromProto(in.project_group_id());
}

QString PersistenceManagerItemInfo::ToKeyString() const
{
    // An unset sequence number appears as -1, so table "T" gives a key ending in "_-1_T".
    return id.toString() + QLatin1Char('_') + version.toString() + QLatin1Char('_')
        + QString::number(sequence_num) + QLatin1Char('_') + table_name;
}
