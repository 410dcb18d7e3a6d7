#pragma once

// The record kinds of criteria map tables: the registry of criteria maps, their
// configuration, and the two criteria maps registered by noun.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

#define CRITERIA_MAP_REGISTRY_RECORD_COLUMNS(C) \
    C(FMD_SOURCE_TABLE_NAME, "Source Table Name", STRING, Editable) \
    C(FMD_TARGET_TABLE_NAME, "Target Table Name", STRING, Editable) \
    C(FMD_CRITERIA_MAP_TABLE_NAME, "Criteria Map Table Name", STRING, Editable)

class CriteriaMapRegistryRecord : public RecordKind<CriteriaMapRegistryRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{70a947d4-101e-468d-adee-5206e7eac44c}"));

    CRITERIA_MAP_REGISTRY_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define CRITERIA_CONFIGURATION_RECORD_COLUMNS(C) \
    C(FMD_CRITERIA_MAP_TABLE_NAME, "Criteria Map Table Name", STRING, Editable) \
    C(FMD_COLUMN_NAME, "Column Name", STRING, Editable) \
    C(FMD_TERM, "Term", STRING, Editable)

class CriteriaConfigurationRecord : public RecordKind<CriteriaConfigurationRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{1eaaa482-6537-40ae-b7a4-0b55e3ea0b7f}"));

    CRITERIA_CONFIGURATION_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define CHECKLIST_PLACEHOLDER_CRITERIA_MAP_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_CLASS_NAME, "Template Class Name", STRING, Editable) \
    C(FMD_COUNT, "Count", INT, Editable) \
    C(FMD_INACTIVE, "Inactive", INT, Editable)

class ChecklistPlaceholderCriteriaMapRecord
    : public RecordKind<ChecklistPlaceholderCriteriaMapRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    CHECKLIST_PLACEHOLDER_CRITERIA_MAP_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define CERTIFICATE_CRITERIA_MAP_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_NAME, "Template Name", STRING, Editable) \
    C(FMD_COUNT, "Count", INT, Editable) \
    C(FMD_INACTIVE, "Inactive", INT, Editable)

class CertificateCriteriaMapRecord : public RecordKind<CertificateCriteriaMapRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    CERTIFICATE_CRITERIA_MAP_RECORD_COLUMNS(ME_KIND_FIELD)
};
