/*
 * Builds one table per certificate kind: its name and nouns, columns, screen entries, key, order
 * and groups. A table starts from the columns and entries of a base kind and adds the rows made
 * from the kind's own list. It is a function-local static, so it is built on the first call of
 * Table(), even when threads race, and callers share that one object by reference. Building it
 * calls the base's Table() first, so a base table must not ask for one of these in turn.
 */
#include "CertificateKinds.h"

using namespace RecordKindTable;

// Columns come from the templated noun kind but screen entries from the plain one, so the template
// id, a field of the templated kind, gets its read-only entry by name through InheritedEntries. No
// table id is passed to Kind here.
const Kind& CertificateRecord::Table()
{
    // The column list has no commas between its entries, so ME_KIND_ROW has to bring them.
    static const Kind kind = Kind("Certificate Record")
        .Noun("certificate")
        .TemplateNoun("certificatetemplate")
        .ColumnsOf(TemplatedPrimaryNounRecord::Table())
        .Columns({CERTIFICATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryNounRecord::Table())
        .InheritedEntries({{&TemplatedPrimaryNounRecord::FMD_TEMPLATE_ID, ReadOnly}})
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({
            {&TemplatedPrimaryNounRecord::FMD_TEMPLATE_ID},
            {&FMD_DISCIPLINE},
            {&FMD_CERTIFICATE_ID},
        })
        .Groups({"Completions"});
    return kind;
}

// Phases sort by parent and then by ordinal: ordinals 1 and 2 of one certificate stand together
// before ordinal 1 of the next. The index is on that same parent column.
const Kind& CertificatePhaseRecord::Table()
{
    static const Kind kind = Kind("Certificate Phase Record")
        .Noun("certificatephase")
        .ParentNoun("certificate")
        .TemplateNoun("certificatephasetemplate")
        .ColumnsOf(TemplatedDependentNounRecord::Table())
        .Columns({CERTIFICATE_PHASE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(TemplatedDependentNounRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&DependentNounRecord::FMD_PARENT_INSTANCE_ID}, {&FMD_ORDINAL}})
        .Groups({"Completions"})
        .Indexes({{"PARENT_INSTANCE_ID", {&DependentNounRecord::FMD_PARENT_INSTANCE_ID}}});
    return kind;
}

// The parent noun must stay the same text as the noun of CertificateTemplateRecord.
const Kind& CertificatePhaseTemplateRecord::Table()
{
    static const Kind kind = Kind("Certificate Phase Template", kTableId)
        .Noun("certificatephasetemplate")
        .ParentNoun("certificatetemplate")
        .ColumnsOf(DependentTemplateRecord::Table())
        .Columns({CERTIFICATE_PHASE_TEMPLATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(DependentTemplateRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"Completions"});
    return kind;
}

// Groups sort by set first, so ordinals 1 and 2 of set A come before ordinal 1 of set B.
const Kind& CertificatePhaseGroupRecord::Table()
{
    static const Kind kind = Kind("Certificate Phase Group", kTableId)
        .Noun("certificate_phase_group")
        .ColumnsOf(EntityRecord::Table())
        .Columns({CERTIFICATE_PHASE_GROUP_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_GROUP_SET}, {&FMD_ORDINAL}})
        .Groups({"admin", "other"});
    return kind;
}

// CertificateRecord repeats this noun as its template noun, so a rename has to reach both.
const Kind& CertificateTemplateRecord::Table()
{
    static const Kind kind = Kind("Certificate Template", kTableId)
        .Noun("certificatetemplate")
        .ColumnsOf(PrimaryTemplateRecord::Table())
        .Columns({CERTIFICATE_TEMPLATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryTemplateRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"Completions"});
    return kind;
}

// The status column's caption repeats the record type name.
const Kind& CertificateStatusRecord::Table()
{
    static const Kind kind = Kind("Certificate Status", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({CERTIFICATE_STATUS_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_STATUS}})
        .Groups({"admin", "other"});
    return kind;
}

// FMD_STATUS here is this class's own field, not the one of CertificateStatusRecord.
const Kind& CertificatePhaseStatusRecord::Table()
{
    static const Kind kind = Kind("Certificate Phase Status", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({CERTIFICATE_PHASE_STATUS_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_STATUS}})
        .Groups({"admin", "other"});
    return kind;
}
