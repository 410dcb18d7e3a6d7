/*
 * Builds the four tables of executables and their schedules, each one on the first call to its
 * Table(). Every chain takes the columns and UI entries of EntityRecord, adds the kind's own rows
 * and uses the instance id as key. The chains differ only in name, noun and column list.
 */
#include "ExecutableKinds.h"

using namespace RecordKindTable;

const Kind& ExecutableRecord::Table()
{
    static const Kind kind = Kind("Executable", kTableId)
        .Noun("executable")
        .ColumnsOf(EntityRecord::Table())
        .Columns({EXECUTABLE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& TriggeredExecutableRecord::Table()
{
    static const Kind kind = Kind("Triggered Executable", kTableId)
        .Noun("triggered_executable")
        .ColumnsOf(EntityRecord::Table())
        .Columns({TRIGGERED_EXECUTABLE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

// The chain sets no default order, so a caller that depends on the order of scheduled rows, for
// example by date, should ask for that order itself.
const Kind& ScheduledExecutableRecord::Table()
{
    static const Kind kind = Kind("Scheduled Executable", kTableId)
        .Noun("scheduled_executable")
        .ColumnsOf(EntityRecord::Table())
        .Columns({SCHEDULED_EXECUTABLE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& ScheduleRecord::Table()
{
    static const Kind kind = Kind("Schedule", kTableId)
        .Noun("schedule")
        .ColumnsOf(EntityRecord::Table())
        .Columns({SCHEDULE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}
