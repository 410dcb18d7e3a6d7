/*
 * Declares a record kind for named blobs of bytes as one chained expression of columns, key,
 * default order and index.
 */
#include "RuidRecord.h"

using namespace RecordKindTable;

const Kind& RuidRecord::Table()
{
    // Built once, on the first call, and shared by later callers. The default order and the index
    // both go by table id first, then name.
    static const Kind kind = Kind("Ruid Record", kTableId)
        .Noun("ruidrecord")
        .Columns({
            {&FMD_INSTANCE_ID, "FMD_INSTANCE_ID", "Instance Id", GUID, ReadOnly},
            {&FMD_TABLE_ID, "FMD_TABLE_ID", "Table Id", GUID, Editable},
            {&FMD_NAME, "FMD_NAME", "Name", STRING, Editable, NoNameService, 64},
            {&FMD_DESCRIPTION, "FMD_DESCRIPTION", "Description", STRING, Editable},
            {&FMD_BYTES, "FMD_BYTES", "Ruid Protobuf Bytes", BYTES, NoEntry},
        })
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_RUID_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_TABLE_ID, Ascending}, {&FMD_NAME, Ascending}})
        .Groups({"admin", "other"})
        .Indexes({{"TBL_NM", {&FMD_TABLE_ID, &FMD_NAME}, true}});
    return kind;
}
