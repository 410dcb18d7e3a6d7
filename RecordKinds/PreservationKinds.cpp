/*
 * Builds, for each preservation kind, the one description object that its class hands out through
 * Table(). The object is a function-local static, so the first call builds it, calling the base
 * kind's Table() on the way, and later calls return a reference to the same object. Base columns
 * are taken before the kind's own, and keys and indexes name a column by the address of its field
 * definition.
 */
#include "PreservationKinds.h"

using namespace RecordKindTable;

const Kind& PreservationPlanRecord::Table()
{
    // No table identifier is passed, and the class declares none. The template noun is the same
    // text as the noun in PreservationPlanTemplateRecord::Table(), so change both together.
    static const Kind kind = Kind("Preservation Plan")
        .Noun("preservation_plan")
        .TemplateNoun("preservation_plan_template")
        .ColumnsOf(TemplatedPrimaryNounRecord::Table())
        .Columns({PRESERVATION_PLAN_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryNounRecord::Table())
        .InheritedEntries({{&TemplatedPrimaryNounRecord::FMD_TEMPLATE_ID, ReadOnly}})
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"Completions"});
    return kind;
}

const Kind& PreservationPlanTemplateRecord::Table()
{
    // The key names InstanceRecord's definition because this class declares no instance column,
    // while the index names a column of its own.
    static const Kind kind = Kind("Preservation Plan Template", kTableId)
        .Noun("preservation_plan_template")
        .ColumnsOf(PrimaryTemplateRecord::Table())
        .Columns({PRESERVATION_PLAN_TEMPLATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryTemplateRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"Completions"})
        .Indexes({{"IS_ID", {&FMD_IMPORT_SCHEMA_ID}}});
    return kind;
}

const Kind& PreservationPlanTemplateConditionRecord::Table()
{
    // The template is named by a column only: no parent noun.
    static const Kind kind = Kind("Preservation Plan Template Condition", kTableId)
        .Noun("preservation_plan_template_condition")
        .ColumnsOf(EntityRecord::Table())
        .Columns({PRESERVATION_PLAN_TEMPLATE_CONDITION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"Completions"});
    return kind;
}

const Kind& PreservationImportConditionConfigRecord::Table()
{
    static const Kind kind = Kind("Preservation Import Condition Config", kTableId)
        .Noun("preservation_import_condition_config")
        .ColumnsOf(EntityRecord::Table())
        .Columns({PRESERVATION_IMPORT_CONDITION_CONFIG_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}
