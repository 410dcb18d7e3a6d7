/*
 * Builds seven issue tables in two styles. The current tracked issue and its history take their
 * common columns from noun base kinds and have a noun but no table id. The other five list all
 * their columns themselves, have a table id, and must name the column that serves as instance id,
 * and where they have them the modifying user and time. Two display names, "Tracked Issue" and
 * "Tracked Issue History", each occur in both styles, so a display name does not identify a kind.
 */
#include "IssueKinds.h"

using namespace RecordKindTable;

// With no ColumnsOf call, the key and the roles must point at fields from this kind's own list.
// The descending order puts the issue changed last at the top.
const Kind& IssueRecord::Table()
{
    // The modified-by role names the opener, not FMD_LAST_MODIFIED_BY.
    static const Kind kind = Kind("Issues", kTableId)
        .Columns({ISSUE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_OPENED_BY)
        .ModifiedTimestamp(FMD_LAST_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ISSUE_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_LAST_MODIFIED_DATE, Descending}})
        .Groups({"Issues"});
    return kind;
}

// The key is the instance id, so it does not by itself stop two rows from giving the same issue
// status different open statuses. Such rows list next to each other, as the issue status is the
// first sort key.
const Kind& IssueOpenStatusConfigurationRecord::Table()
{
    static const Kind kind = Kind("Issue Open Status Configuration", kTableId)
        .Columns({ISSUE_OPEN_STATUS_CONFIGURATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_MODIFIED_BY)
        .ModifiedTimestamp(FMD_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ISSUE_OPEN_STATUS_CONFIGURATION_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ISSUE_STATUS}, {&FMD_OPEN_STATUS}})
        .Groups({"Tracked Issues"});
    return kind;
}

// Both columns and UI entries come from PrimaryNounRecord, so no inherited entry has to be added
// by hand. Sorting is by latest due date first: an issue due on 10 March lists above one due on 3
// March.
const Kind& TrackedIssueRecord::Table()
{
    static const Kind kind = Kind("Tracked Issue")
        .Noun("issue")
        .ColumnsOf(PrimaryNounRecord::Table())
        .Columns({TRACKED_ISSUE_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(PrimaryNounRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_TRACKED_ISSUE_LIST)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_DUE_DATE, Descending}})
        .Groups({"Tracked Issues"});
    return kind;
}

// The parent noun "issue" must match the noun set by TrackedIssueRecord, or the history loses its
// tie to the issue. UI entries come from EntityRecord, not from DependentNounRecord, so the parent
// id is added separately, as ReadOnly. The index on the parent id supports fetching the events of
// one issue, and the order puts the newest event first.
const Kind& TrackedIssueHistoryRecord::Table()
{
    static const Kind kind = Kind("Tracked Issue History")
        .Noun("issuehistoryevent")
        .ParentNoun("issue")
        .ColumnsOf(DependentNounRecord::Table())
        .Columns({TRACKED_ISSUE_HISTORY_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&DependentNounRecord::FMD_PARENT_INSTANCE_ID, ReadOnly}})
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_TRACKED_ISSUE_HISTORY_LIST)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&EntityRecord::FMD_CREATED_DATE, Descending}})
        .Groups({"Tracked Issues"})
        .Indexes({{"PARENT_INSTANCE_ID", {&DependentNounRecord::FMD_PARENT_INSTANCE_ID}}});
    return kind;
}

// Only the instance id role is set, because the column list has no modifying user or date to name.
const Kind& IssueDescriptionTemplateRecord::Table()
{
    static const Kind kind = Kind("Issue Description Template", kTableId)
        .Columns({ISSUE_DESCRIPTION_TEMPLATE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_ISSUE_DESCRIPTION_TEMPLATE)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ISSUE_TYPE}, {&FMD_ISSUE_DESCRIPTION}})
        .Groups({"Tracked Issues"});
    return kind;
}

const Kind& N0_TrackedIssueRecord::Table()
{
    // The modified-by role names the creator, not FMD_LAST_MODIFIED_BY.
    static const Kind kind = Kind("Tracked Issue", kTableId)
        .Columns({N0_TRACKED_ISSUE_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_LAST_MODIFIED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_TRACKED_ISSUE_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_DUE_DATE, Descending}})
        .Groups({"Tracked Issues"});
    return kind;
}

const Kind& N0_TrackedIssueHistoryRecord::Table()
{
    // A parent noun without a noun of its own: it enters no noun relation.
    static const Kind kind = Kind("Tracked Issue History", kTableId)
        .ParentNoun("issue")
        .Columns({N0_TRACKED_ISSUE_HISTORY_RECORD_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_INSTANCE_ID)
        .ModifiedByUserId(FMD_CREATED_BY)
        .ModifiedTimestamp(FMD_CREATED_DATE)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_TRACKED_ISSUE_HISTORY_LIST)
        .PrimaryKey({&FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_CREATED_DATE, Descending}})
        .Groups({"Tracked Issues"})
        .Indexes({{"PARENT_INSTANCE_ID", {&FMD_PARENT_INSTANCE_ID}}});
    return kind;
}
