/*
 * Declares the column table of the table-registry record kind, adding five columns to those taken
 * from EntityRecord.
 */
#include "TableRegistryRecord.h"

using namespace RecordKindTable;

const Kind& TableRegistryRecord::Table()
{
    // Built on the first call and then shared. The primary key is the instance id defined by
    // InstanceRecord, so the canonical name is not part of it.
    static const Kind kind = Kind("Table Registry", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({
            {&FMD_CANONICAL_TYPE, "FMD_CANONICAL_TYPE", "Canonical Type", STRING, Editable,
             NoNameService, 64},
            {&FMD_CANONICAL_NAME, "FMD_CANONICAL_NAME", "Canonical Name", STRING, Editable,
             NoNameService, 64},
            {&FMD_RMD_ID, "FMD_RMD_ID", "RecordMetadata Id", GUID, Editable},
            {&FMD_PARENT_NAME, "FMD_PARENT_NAME", "Parent Name", STRING, Editable, NoNameService,
             64},
            {&FMD_TEMPLATE_NAME, "FMD_TEMPLATE_NAME", "Template Name", STRING, Editable,
             NoNameService, 64},
        })
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}
