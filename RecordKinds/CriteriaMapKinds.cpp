/*
 * Describes the criteria map tables, each built once on first call from EntityRecord's columns and
 * UI entries plus its own list. The registry and the configuration are identified by a table id
 * and have no noun; the two maps have a noun and no table id.
 */
#include "CriteriaMapKinds.h"

using namespace RecordKindTable;

// The primary key is the instance id inherited through EntityRecord, so the table names in a row
// are not what makes it unique.
const Kind& CriteriaMapRegistryRecord::Table()
{
    static const Kind kind = Kind("Criteria Map Registry", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({CRITERIA_MAP_REGISTRY_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& CriteriaConfigurationRecord::Table()
{
    static const Kind kind = Kind("Criteria Configuration", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({CRITERIA_CONFIGURATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

// The noun is the handle for this kind, so changing the string changes how it is identified.
const Kind& ChecklistPlaceholderCriteriaMapRecord::Table()
{
    static const Kind kind = Kind("Checklist Placeholder Criteria Map")
        .Noun("checklist_placeholder_criteria_map")
        .ColumnsOf(EntityRecord::Table())
        .Columns({CHECKLIST_PLACEHOLDER_CRITERIA_MAP_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& CertificateCriteriaMapRecord::Table()
{
    static const Kind kind = Kind("Certificate Criteria Map")
        .Noun("certificate_criteria_map")
        .ColumnsOf(EntityRecord::Table())
        .Columns({CERTIFICATE_CRITERIA_MAP_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}
