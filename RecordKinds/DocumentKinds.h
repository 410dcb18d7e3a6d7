/*
 * Defines the classes through which code names the columns of document tables. Comment categories,
 * associations and spatial documents extend EntityRecord, metadata kinds extend the archive base,
 * and execution records extend the instance extension base. Each class lists only its additions,
 * so the inherited fields must be looked up in those bases.
 */
#pragma once

// The record kinds of document comment categories, metadata and associations,
// spatial documents and archive metadata.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// Document Key is an INT here and in the association list but a STRING in the metadata list, so
// comparing the two needs a conversion.
#define CORVANE_DOCUMENT_COMMENT_CATEGORY_RECORD_COLUMNS(C) \
    C(FMD_CAT_CODE, "Category Code", STRING, Editable) \
    C(FMD_TITLE, "Title", STRING, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_ACTIVE, "Active", INT, Editable) \
    C(FMD_DOCUMENT_KEY, "Document Key", INT, Editable)

// The ordinal drives the default order; Active is a plain INT column and does not filter anything
// in Table().
class CorvaneDocumentCommentCategoryRecord
    : public RecordKind<CorvaneDocumentCommentCategoryRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Malformed text would yield a null id at run time and not a compile error, so check the
    // braces and digit groups when adding a kind.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{8F22FE04-0E9B-42AA-B387-1F9793CD4509}"));

    CORVANE_DOCUMENT_COMMENT_CATEGORY_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Every column is a ReadOnly STRING, revision and version included, so comparing versions as text
// would put "10" before "9".
#define CORVANE_DOCUMENT_METADATA_RECORD_COLUMNS(C) \
    C(FMD_DOCUMENT_KEY, "Document Key", STRING, ReadOnly) \
    C(FMD_DOCUMENT_PATH, "Document Path", STRING, ReadOnly) \
    C(FMD_CATEGORY, "Category", STRING, ReadOnly) \
    C(FMD_CATEGORYTITLE, "Category Title", STRING, ReadOnly) \
    C(FMD_DISCIPLINE, "Discipline", STRING, ReadOnly) \
    C(FMD_DISCIPLINETITLE, "Discipline Title", STRING, ReadOnly) \
    C(FMD_DOCUMENTNO, "Document No", STRING, ReadOnly) \
    C(FMD_REV, "Rev", STRING, ReadOnly) \
    C(FMD_REVTITLE, "Rev Title", STRING, ReadOnly) \
    C(FMD_STS, "Sts", STRING, ReadOnly) \
    C(FMD_STSTITLE, "Sts Title", STRING, ReadOnly) \
    C(FMD_TITLE, "Title", STRING, ReadOnly) \
    C(FMD_TYPE, "Type", STRING, ReadOnly) \
    C(FMD_TYPETITLE, "Type Title", STRING, ReadOnly) \
    C(FMD_VERSION, "Version", STRING, ReadOnly) \
    C(FMD_DOCUMENT_URL, "Document URL", STRING, ReadOnly)

// Table() indexes the document key together with the path, so those two fields cannot be dropped
// from the list without changing the index.
class CorvaneDocumentMetadataRecord
    : public RecordKind<CorvaneDocumentMetadataRecord, AbstractArchiveMetadataRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{5e235841-b221-4230-b48e-9d3fbb2638ea}"));

    CORVANE_DOCUMENT_METADATA_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The eight custom columns are separate entries, not an array; another one needs its own line, and
// code that handles them all must name each.
#define CORVANE_DOCUMENT_ASSOCIATION_RECORD_COLUMNS(C) \
    C(FMD_ASSOCIATION_TYPE, "Association Type", STRING, Editable) \
    C(FMD_DOCUMENT_NAME, "Document Name", STRING, Editable) \
    C(FMD_DOCUMENT_KEY, "Document Key", INT, Editable) \
    C(FMD_ASSOCIATED_INSTANCE_ID, "Associated Instance Id", GUID, Editable) \
    C(FMD_COMMENT_CATEGORY, "Comment Category", STRING, Editable) \
    C(FMD_SYNCED_WITH_DOCUMENT, "Synced with Document", TIMESTAMP, Editable) \
    C(FMD_CUSTOM_1, "Custom 1", STRING, Editable) \
    C(FMD_CUSTOM_2, "Custom 2", STRING, Editable) \
    C(FMD_CUSTOM_3, "Custom 3", STRING, Editable) \
    C(FMD_CUSTOM_4, "Custom 4", STRING, Editable) \
    C(FMD_CUSTOM_5, "Custom 5", STRING, Editable) \
    C(FMD_CUSTOM_6, "Custom 6", STRING, Editable) \
    C(FMD_CUSTOM_7, "Custom 7", STRING, Editable) \
    C(FMD_CUSTOM_8, "Custom 8", STRING, Editable)

// Links a document, by key and name, to a record through Associated Instance Id. That GUID carries
// no marker for the kind of record it refers to.
class CorvaneDocumentAssociationRecord
    : public RecordKind<CorvaneDocumentAssociationRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{ECEDF684-1055-4F4E-BE49-C9C20933B087}"));

    CORVANE_DOCUMENT_ASSOCIATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Origin and size are whole numbers, so a fractional position has to be rounded before it is
// stored. The document is identified by a GUID and a version GUID, not by the key used in the
// lists above.
#define SPATIAL_DOCUMENT_RECORD_COLUMNS(C) \
    C(FMD_DOC_ID, "Doc Id", GUID, Editable) \
    C(FMD_DOC_VERSION, "Doc Version", GUID, Editable) \
    C(FMD_PAGE_NUM, "Page Num", INT, Editable) \
    C(FMD_ORIGIN_X, "Origin X", INT, Editable) \
    C(FMD_ORIGIN_Y, "Origin Y", INT, Editable) \
    C(FMD_WIDTH, "Width", INT, Editable) \
    C(FMD_HEIGHT, "Height", INT, Editable) \
    C(FMD_SPATIAL_HIERARCHY_ID, "Spatial Hierarchy Id", GUID, Editable) \
    C(FMD_SPATIAL_NODE_ID, "Spatial Node Id", GUID, Editable)

// One row places a rectangle of one page at one spatial node; a page covering several nodes
// therefore takes several rows.
class SpatialDocumentRecord : public RecordKind<SpatialDocumentRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{ae9c305e-fb65-4e01-9e08-1fa8bb415c40}"));

    SPATIAL_DOCUMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Id and version are both needed to name the exact document revision.
#define EXTERNAL_DOCUMENT_EXECUTION_RECORD_COLUMNS(C) \
    C(FMD_DOCUMENT_ID, "Document Id", GUID, Editable) \
    C(FMD_DOCUMENT_VERSION, "Document Version", GUID, Editable)

// The core instance type comes from the extension base, and Table() exposes it for editing.
class ExternalDocumentExecutionRecord
    : public RecordKind<ExternalDocumentExecutionRecord, AbstractInstanceExtensionRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{030d7b1d-393a-42a9-af30-df7852bf134f}"));

    EXTERNAL_DOCUMENT_EXECUTION_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Has no column list or field expansion; its fields are those inherited from the archive base.
class GenericArchiveMetadataRecord
    : public RecordKind<GenericArchiveMetadataRecord, AbstractArchiveMetadataRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();
};
