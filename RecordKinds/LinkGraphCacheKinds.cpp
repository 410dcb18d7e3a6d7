/*
 * Builds the table descriptions of the link cache, rollup, integration, tenant and saved query
 * records. Each Table() fills a function-local static through one chain of builder calls on its
 * first run and returns a reference to that same object afterwards. Column rows come from the list
 * macros in the header. For kinds on InstanceRecord or EntityRecord, the base Table() runs inside
 * the initializer, so the base description is complete before its columns are taken over. The
 * statics are the only state, and they are const once built.
 */
#include "LinkGraphCacheKinds.h"

using namespace RecordKindTable;

// A row is identified by key id and link id together, so one key can have many links. The two type
// columns are outside the primary key: a pair (K, L) stored with link type "a" and again with "b"
// would give the same key twice. This is the one kind here that passes no table id and only a
// name.
const Kind& LinkGraphCacheRecord::Table()
{
    static const Kind kind = Kind("Link Graph Cache")
        .Noun("link_graph_cache")
        .Columns({LINK_GRAPH_CACHE_RECORD_COLUMNS(ME_KIND_ROW)})
        .PrimaryKey({&FMD_KEY_ID, &FMD_LINK_ID})
        .Indexes({{"KEY_INDEX", {&FMD_KEY_TYPE, &FMD_KEY_ID}}});
    return kind;
}

const Kind& LinkGraphCacheRegistryRecord::Table()
{
    // The own column list has no id, so the primary key names InstanceRecord's field and depends
    // on ColumnsOf bringing that column in. InheritedEntries gives the inherited id its ReadOnly
    // mode; own columns carry their mode in the list.
    static const Kind kind = Kind("Link Cache Registry", kTableId)
        .Noun("link_graph_cache_registry")
        .ColumnsOf(InstanceRecord::Table())
        .Columns({LINK_GRAPH_CACHE_REGISTRY_RECORD_COLUMNS(ME_KIND_ROW)})
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& LinkGraphCacheUpdateVersionRecord::Table()
{
    static const Kind kind = Kind("Link Cache Update Version", kTableId)
        .Noun("link_graph_cache_update_version")
        .ColumnsOf(InstanceRecord::Table())
        .Columns({LINK_GRAPH_CACHE_UPDATE_VERSION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

const Kind& RollupReportRecord::Table()
{
    // The three rollup kinds set the OTHER type hint and give no groups, whereas the two link
    // cache kinds above them do the reverse.
    static const Kind kind = Kind("Rollup Report Record", kTableId)
        .Noun("rollup_report")
        .ColumnsOf(InstanceRecord::Table())
        .Columns({ROLLUP_REPORT_RECORD_COLUMNS(ME_KIND_ROW)})
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID});
    return kind;
}

const Kind& RollupCompositionRecord::Table()
{
    static const Kind kind = Kind("Rollup Composition Record", kTableId)
        .Noun("rollup_composition")
        .ColumnsOf(InstanceRecord::Table())
        .Columns({ROLLUP_COMPOSITION_RECORD_COLUMNS(ME_KIND_ROW)})
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID});
    return kind;
}

const Kind& ProgressRollupRecord::Table()
{
    static const Kind kind = Kind("Progress Rollup Record", kTableId)
        .Noun("progress_rollup")
        .ColumnsOf(InstanceRecord::Table())
        .Columns({PROGRESS_ROLLUP_RECORD_COLUMNS(ME_KIND_ROW)})
        .InheritedEntries({{&InstanceRecord::FMD_INSTANCE_ID, ReadOnly}})
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID});
    return kind;
}

const Kind& ProjectIntegrationRecord::Table()
{
    // Being based on EntityRecord, this kind takes its inherited entries from that table with
    // UiEntriesOf instead of naming the id by hand.
    static const Kind kind = Kind("Project Integration", kTableId)
        .Noun("project_integration")
        .ColumnsOf(EntityRecord::Table())
        .Columns({PROJECT_INTEGRATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID});
    return kind;
}

const Kind& ServiceBusTenantRecord::Table()
{
    static const Kind kind = Kind("Service Bus Tenant", kTableId)
        .Noun("service_bus_tenant")
        .ColumnsOf(EntityRecord::Table())
        .Columns({SERVICE_BUS_TENANT_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_TENANT_ID}});
    return kind;
}

const Kind& SavedQuery::Table()
{
    // No base table is involved: InstanceId tells the engine that FMD_QUERY_ID plays the part of
    // the instance id, and the same field is the primary key. The default order puts table id
    // before name, so the queries of one table stay together and are sorted by name within it.
    static const Kind kind = Kind("SavedQuery", kTableId)
        .Columns({SAVED_QUERY_COLUMNS(ME_KIND_ROW)})
        .InstanceId(FMD_QUERY_ID)
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_SAVED_QUERY)
        .PrimaryKey({&FMD_QUERY_ID})
        .DefaultOrder({{&FMD_TABLE_ID}, {&FMD_NAME}})
        .Groups({"admin", "other"});
    return kind;
}
