/*
 * Turns the certificate column lists into record classes. A class passes itself and its base kind
 * to RecordKind, inherits the constructors, declares a static Table() and expands its list into
 * FMD_ fields. The base kind named here is the one whose columns Table() takes through ColumnsOf,
 * so the two have to change together. The order of lines in a list is the order of the kind's own
 * rows.
 */
#pragma once

// The record kinds of completion certificates: certificates, their phases, the
// phase templates and groups, certificate templates and the status texts.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// The people and teams answerable for a certificate or a commissioning item.
#define RESPONSIBLE_PARTY_COLUMNS(C) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_CONTRACTOR_PERSON, "Contractor Person", GUID, Editable, UserId) \
    C(FMD_CONTRACTOR_TEAM, "Contractor Team", GUID, Editable, TeamId) \
    C(FMD_SUBCONTRACTOR_PERSON, "Subcontractor Person", GUID, Editable, UserId) \
    C(FMD_SUBCONTRACTOR_TEAM, "Subcontractor Team", GUID, Editable, TeamId) \
    C(FMD_OWNER_PERSON, "Owner Person", GUID, Editable, UserId) \
    C(FMD_OWNER_TEAM, "Owner Team", GUID, Editable, TeamId)

// The estimated, forecast and actual start and finish of a certificate, an
// item or a phase of either.
#define START_AND_FINISH_DATE_COLUMNS(C) \
    C(FMD_START_DATE_ESTIMATE, "Start Date Estimate", TIMESTAMP, Editable) \
    C(FMD_START_DATE_FORECAST, "Start Date Forecast", TIMESTAMP, Editable) \
    C(FMD_START_DATE_ACTUAL, "Start Date Actual", TIMESTAMP, Editable) \
    C(FMD_FINISH_DATE_ESTIMATE, "Finish Date Estimate", TIMESTAMP, Editable) \
    C(FMD_FINISH_DATE_FORECAST, "Finish Date Forecast", TIMESTAMP, Editable) \
    C(FMD_FINISH_DATE_ACTUAL, "Finish Date Actual", TIMESTAMP, Editable)

// C is the name of a macro, handed on to the nested lists, which expand in place. The own columns
// are therefore the template name, eight parties, five texts and six dates, 20 in all, with
// Description as the tenth. A line added to a nested list moves the columns after it in the kinds
// that use that list. Some lines have a fifth argument (UserId, TeamId), so the macro given as C
// must take four or five.
#define CERTIFICATE_RECORD_COLUMNS(C) \
    C(FMD_TEMPLATE_NAME, "Template Name", STRING, Editable) \
    RESPONSIBLE_PARTY_COLUMNS(C) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_CERTIFICATE_ID, "Certificate Id", STRING, Editable) \
    C(FMD_CERTIFICATE_TYPE, "Certificate Type", STRING, Editable) \
    C(FMD_DISCIPLINE, "Discipline", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    START_AND_FINISH_DATE_COLUMNS(C)

// The template name is a column of this kind, while the template id that the table sorts by is
// inherited from TemplatedPrimaryNounRecord.
class CertificateRecord : public RecordKind<CertificateRecord, TemplatedPrimaryNounRecord> {
public:
    using RecordKind::RecordKind;
    // Being static, this hides the base kind's Table() and does not override it, so the class
    // named in the call decides which table is returned.
    static const RecordKindTable::Kind& Table();

    // No semicolon follows the expansion, so ME_KIND_FIELD has to end its own declarations.
    CERTIFICATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Writes out two responsible columns instead of using the shared list of eight parties. They are
// ids, whereas the signee is kept as plain user and team names.
#define CERTIFICATE_PHASE_RECORD_COLUMNS(C) \
    C(FMD_RESPONSIBLE_PERSON, "Responsible Person", GUID, Editable, UserId) \
    C(FMD_RESPONSIBLE_TEAM, "Responsible Team", GUID, Editable, TeamId) \
    C(FMD_SIGNEE_USER_NAME, "Signee User Name", STRING, Editable) \
    C(FMD_SIGNEE_TEAM_NAME, "Signee Team Name", STRING, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_PHASE_NAME, "Phase Name", STRING, Editable) \
    C(FMD_DISCIPLINE, "Discipline", STRING, Editable) \
    C(FMD_STATUS, "Status", STRING, Editable) \
    START_AND_FINISH_DATE_COLUMNS(C)

// The ordinal gives a phase its place within one certificate. The parent id it is combined with
// comes from DependentNounRecord.
class CertificatePhaseRecord
    : public RecordKind<CertificatePhaseRecord, TemplatedDependentNounRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    CERTIFICATE_PHASE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The phase group is held as text, not as the id of a group record.
#define CERTIFICATE_PHASE_TEMPLATE_RECORD_COLUMNS(C) \
    C(FMD_PHASE_GROUP, "Phase Group", STRING, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_SIGNEE_TEXT, "Signee Text", LARGE_TEXT, Editable)

class CertificatePhaseTemplateRecord
    : public RecordKind<CertificatePhaseTemplateRecord, DependentTemplateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    // Table() passes this id to Kind. QUuid::fromString gives a null id for text it can't parse,
    // so a typing error here compiles and shows up at run time. As an inline static it needs no
    // definition in a source file.
    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{6650a15d-0604-46bc-91b7-5a6fe0583c47}"));

    CERTIFICATE_PHASE_TEMPLATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define CERTIFICATE_PHASE_GROUP_RECORD_COLUMNS(C) \
    C(FMD_GROUP_NAME, "Group Name", STRING, Editable) \
    C(FMD_GROUP_SET, "Group Set", STRING, Editable) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable) \
    C(FMD_DESCRIPTION, "Description", LARGE_TEXT, Editable)

// The ordinal ranks a group within its group set, so equal ordinals in different sets don't
// compete.
class CertificatePhaseGroupRecord : public RecordKind<CertificatePhaseGroupRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{6f280262-a440-4e23-b0d8-54ee922a625b}"));

    CERTIFICATE_PHASE_GROUP_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The sole column of its own; the others come from PrimaryTemplateRecord.
#define CERTIFICATE_TEMPLATE_RECORD_COLUMNS(C) \
    C(FMD_ORDINAL, "Ordinal", INT, Editable)

class CertificateTemplateRecord
    : public RecordKind<CertificateTemplateRecord, PrimaryTemplateRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{a978bd72-4e85-4f0c-97f6-88bcd176e270}"));

    CERTIFICATE_TEMPLATE_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The open status is a text column, not a flag.
#define CERTIFICATE_STATUS_RECORD_COLUMNS(C) \
    C(FMD_STATUS, "Certificate Status", STRING, Editable) \
    C(FMD_OPEN_STATUS, "Open Status", STRING, Editable)

class CertificateStatusRecord : public RecordKind<CertificateStatusRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{bc8cb3a5-e225-4f85-bb81-8e566b539bf5}"));

    CERTIFICATE_STATUS_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Has the same two fields as the certificate status list. The caption of the first differs, and
// since captions are part of a list, the kinds can't share one.
#define CERTIFICATE_PHASE_STATUS_RECORD_COLUMNS(C) \
    C(FMD_STATUS, "Certificate Phase Status", STRING, Editable) \
    C(FMD_OPEN_STATUS, "Open Status", STRING, Editable)

class CertificatePhaseStatusRecord : public RecordKind<CertificatePhaseStatusRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{8d1a9413-f2bf-40d8-beda-640ec997b230}"));

    CERTIFICATE_PHASE_STATUS_RECORD_COLUMNS(ME_KIND_FIELD)
};
