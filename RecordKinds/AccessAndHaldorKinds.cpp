/*
 * Builds the table of each kind declared in the header, inside a Table() function that holds it as
 * a function-local static. The first call runs the builder chain while other threads wait, and
 * later calls return the same object. A kind that extends another calls the base's Table() within
 * its own chain, so the base table is complete first; two tables must therefore never ask for each
 * other. Roles such as the primary key refer to the static FMD_ fields by name, so reordering a
 * column list doesn't disturb them.
 */
#include "AccessAndHaldorKinds.h"

using namespace RecordKindTable;

const Kind& AccessGroupRelationshipRecord::Table()
{
    // The key is the row's own FMD_INSTANCE_ID, so it does not by itself keep the same member and
    // group pair from appearing in two rows.
    static const Kind kind = Kind("Access Group Relationship", kTableId)
        .Columns({ACCESS_GROUP_RELATIONSHIP_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .Groups({"Access"});
    return kind;
}

const Kind& AccessGroupMemberRecord::Table()
{
    // FMD_ENTITY_ID is an ordinary column and not the key, so one entity can have several rows,
    // each with its own instance id.
    static const Kind kind = Kind("Access Group Member", kTableId)
        .Columns({ACCESS_GROUP_MEMBER_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ENTITY_NAME}})
        .Groups({"Access"});
    return kind;
}

const Kind& CorvaneUserMetadataRecord::Table()
{
    // The key is named through InstanceRecord because this kind's own column list has no instance
    // id.
    static const Kind kind = Kind("Corvane User Metadata", kTableId)
        .Noun("corvaneusermetadata")
        .ColumnsOf(EntityRecord::Table())
        .Columns({CORVANE_USER_METADATA_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Indexes({{"USER_INDEX", {&FMD_DOCUMENT_USER_ID}, true}});
    return kind;
}

const Kind& HaldorProjectBindingRecord::Table()
{
    static const Kind kind = Kind("Haldor Project Binding", kTableId)
        .Noun("hd_binding")
        .ColumnsOf(EntityRecord::Table())
        .Columns({HALDOR_PROJECT_BINDING_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID});
    return kind;
}

const Kind& HaldorUserRecord::Table()
{
    // The list has no instance id column, so no InstanceId role is named and the key is the INT
    // column FMD_USER_ID.
    static const Kind kind = Kind("Haldor User", kTableId)
        .Noun("haldor_user")
        .Columns({HALDOR_USER_RECORD_COLUMNS(ME_KIND_ROW)})
        .PrimaryKey({&FMD_USER_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& HaldorMaterialAssociationRecord::Table()
{
    static const Kind kind = Kind("Material Association", kTableId)
        .Noun("material_association")
        .ColumnsOf(HaldorEntityRecord::Table())
        .Columns({HALDOR_MATERIAL_ASSOCIATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(HaldorEntityRecord::Table())
        .TableInfoOf(HaldorEntityRecord::Table())
        .Groups({"Work Packages"});
    return kind;
}

const Kind& HaldorIWPRecord::Table()
{
    // There is no Columns call, because the kind adds nothing to the work plan's columns. The
    // table info comes from HaldorEntityRecord and not from HaldorWorkPlanRecord, unlike the
    // columns and UI entries.
    static const Kind kind = Kind("IWP", kTableId)
        .Noun("iwp")
        .ColumnsOf(HaldorWorkPlanRecord::Table())
        .UiEntriesOf(HaldorWorkPlanRecord::Table())
        .TableInfoOf(HaldorEntityRecord::Table())
        .Groups({"Work Packages"});
    return kind;
}

const Kind& HaldorCWPRecord::Table()
{
    // The chain differs from the one of HaldorIWPRecord only in title, noun and id, so a change to
    // the shared calls usually belongs in both.
    static const Kind kind = Kind("CWP", kTableId)
        .Noun("cwp")
        .ColumnsOf(HaldorWorkPlanRecord::Table())
        .UiEntriesOf(HaldorWorkPlanRecord::Table())
        .TableInfoOf(HaldorEntityRecord::Table())
        .Groups({"Work Packages"});
    return kind;
}

const Kind& HaldorCWARecord::Table()
{
    static const Kind kind = Kind("CWA", kTableId)
        .Noun("cwa")
        .ColumnsOf(HaldorEntityRecord::Table())
        .Columns({HALDOR_CWA_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(HaldorEntityRecord::Table())
        .TableInfoOf(HaldorEntityRecord::Table())
        .Groups({"Work Packages"});
    return kind;
}

const Kind& MaterialComponentExtensionRecord::Table()
{
    // The UI entries come from EntityRecord although the columns come from
    // AbstractInstanceExtensionRecord, so FMD_CORE_INSTANCE_TYPE gets its entry separately, as
    // Editable.
    static const Kind kind = Kind("Material Component Data", kTableId)
        .Noun("material_component_data")
        .ColumnsOf(AbstractInstanceExtensionRecord::Table())
        .Columns({MATERIAL_COMPONENT_EXTENSION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&AbstractInstanceExtensionRecord::FMD_CORE_INSTANCE_TYPE, Editable}})
        .TableInfoOf(AbstractInstanceExtensionRecord::Table())
        .Groups({"admin", "other"});
    return kind;
}
