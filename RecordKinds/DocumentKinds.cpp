/*
 * Builds the document table descriptions, each on the first call to its Table() and shared
 * afterwards. Most start from EntityRecord and state their own key and groups; the archive and
 * extension kinds instead take table information from the abstract record they build on.
 */
#include "DocumentKinds.h"

using namespace RecordKindTable;

const Kind& CorvaneDocumentCommentCategoryRecord::Table()
{
    static const Kind kind = Kind("Document Comment Category", kTableId)
        .Noun("documentcommentcategory")
        .ColumnsOf(EntityRecord::Table())
        .Columns({CORVANE_DOCUMENT_COMMENT_CATEGORY_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ORDINAL}})
        .Groups({"admin", "links"});
    return kind;
}

// States no primary key or groups of its own, relying on the table information of the archive
// base. The composite index leads with the document key, so it suits a search by key, or by key
// and path, but not by path alone.
const Kind& CorvaneDocumentMetadataRecord::Table()
{
    static const Kind kind = Kind("Corvane Document Metadata", kTableId)
        .Noun("corvanedocumentmetadata")
        .ColumnsOf(AbstractArchiveMetadataRecord::Table())
        .Columns({CORVANE_DOCUMENT_METADATA_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(AbstractArchiveMetadataRecord::Table())
        .TableInfoOf(AbstractArchiveMetadataRecord::Table())
        .Indexes({{"DOCUMENT_INDEX", {&FMD_DOCUMENT_KEY, &FMD_DOCUMENT_PATH}, true}});
    return kind;
}

// Sorted by association type only, so the order within one type is left open.
const Kind& CorvaneDocumentAssociationRecord::Table()
{
    static const Kind kind = Kind("Document Association", kTableId)
        .Noun("documentassociation")
        .ColumnsOf(EntityRecord::Table())
        .Columns({CORVANE_DOCUMENT_ASSOCIATION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .DefaultOrder({{&FMD_ASSOCIATION_TYPE}})
        .Groups({"admin", "links"});
    return kind;
}

// Has no noun, so the table id is its identifier.
const Kind& SpatialDocumentRecord::Table()
{
    static const Kind kind = Kind("Spatial Document", kTableId)
        .ColumnsOf(EntityRecord::Table())
        .Columns({SPATIAL_DOCUMENT_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .PrimaryKey({&InstanceRecord::FMD_INSTANCE_ID})
        .Groups({"admin", "other"});
    return kind;
}

// Columns come from the extension base but UI entries from EntityRecord, so the core instance type
// is given an Editable entry explicitly. The type hint and groups are set after the base's table
// information has been taken.
const Kind& ExternalDocumentExecutionRecord::Table()
{
    static const Kind kind = Kind("External Document Execution Record", kTableId)
        .Noun("external_document_execution")
        .ColumnsOf(AbstractInstanceExtensionRecord::Table())
        .Columns({EXTERNAL_DOCUMENT_EXECUTION_RECORD_COLUMNS(ME_KIND_ROW)})
        .UiEntriesOf(EntityRecord::Table())
        .InheritedEntries({{&AbstractInstanceExtensionRecord::FMD_CORE_INSTANCE_TYPE, Editable}})
        .TableInfoOf(AbstractInstanceExtensionRecord::Table())
        .TypeHint(q4pb::RecordTableInfo_RecordTableTypeHint_OTHER)
        .Groups({"admin"});
    return kind;
}

// Adds no columns, so the table is the archive base's under its own name and noun.
const Kind& GenericArchiveMetadataRecord::Table()
{
    static const Kind kind = Kind("Generic Archive Metadata Record")
        .Noun("archive_metadata")
        .ColumnsOf(AbstractArchiveMetadataRecord::Table())
        .UiEntriesOf(AbstractArchiveMetadataRecord::Table())
        .TableInfoOf(AbstractArchiveMetadataRecord::Table());
    return kind;
}
