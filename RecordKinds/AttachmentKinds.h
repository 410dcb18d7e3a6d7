/*
 * Declares the classes whose FMD_ fields and table ids keep several attachment layouts usable side
 * by side. The layouts repeat field names such as FMD_DOC_ID, which is possible because each field
 * belongs to its class, so code has to take the field from the kind whose row it reads. Some type
 * columns pass six arguments instead of four; NoNameService is spelled out there only because the
 * sixth argument can't be given without the fifth.
 */
#pragma once

// The record kinds of attachments of every generation, comments and item
// links.
//
// Each kind is a table for the record-kind engine (RecordKindTable.h). Its
// columns are one list per kind, FOO_RECORD_COLUMNS(C), from which both the
// named field definitions below and the rows of the kind's table are made
// (RecordKindColumns.h).

#include "BaseRecordKinds.h"
#include "RecordKindColumns.h"

// The noun type and noun id together name the owner, so neither is enough alone. The target is
// held as name, id and revision; id and revision are separate GUIDs and have to be changed
// together to keep pointing at one revision.
#define ATTACHMENT_RECORD_COLUMNS(C) \
    C(FMD_NOUN_ID, "Noun Id", GUID, Editable) \
    C(FMD_NOUN_TYPE, "Noun Type", STRING, Editable, NoNameService, 64) \
    C(FMD_ARCHIVE_ENTITY_NAME, "Archive Entity Name", STRING, Editable) \
    C(FMD_ARCHIVE_ENTITY_ID, "Archive Entity Id", GUID, Editable) \
    C(FMD_ARCHIVE_ENTITY_REV, "Archive Entity Rev", GUID, Editable) \
    C(FMD_ATTACHMENT_TYPE, "Attachment Type", STRING, Editable) \
    C(FMD_ARCHIVE_ENTITY_TYPE, "Archive Entity Type", STRING, Editable)

class AttachmentRecord : public RecordKind<AttachmentRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{e41c5b18-a9a4-437b-b056-04a5e04af8fd}"));

    ATTACHMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Has the same shape as the list of AttachmentRecord with DOC in place of ARCHIVE_ENTITY, but
// without a counterpart to FMD_ARCHIVE_ENTITY_TYPE. Code that carries a row over to
// AttachmentRecord has to get that value elsewhere.
#define N4_ATTACHMENT_RECORD_COLUMNS(C) \
    C(FMD_NOUN_ID, "Noun Id", GUID, Editable) \
    C(FMD_NOUN_TYPE, "Noun Type", STRING, Editable, NoNameService, 64) \
    C(FMD_DOC_NAME, "Doc Name", STRING, Editable) \
    C(FMD_DOC_ID, "Doc Id", GUID, Editable) \
    C(FMD_DOC_REV, "Doc Rev", GUID, Editable) \
    C(FMD_ATTACHMENT_TYPE, "Attachment Type", STRING, Editable)

class N4_AttachmentRecord : public RecordKind<N4_AttachmentRecord, EntityRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{5a4e21f9-aee0-44ee-a709-aa2980698448}"));

    N4_ATTACHMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// The owner is given by FMD_CONTEXT and FMD_KEY here, not by noun type and noun id.
// FMD_IS_A_SIGNATURE is an INT and the only column that C3AttachmentRecord lacks.
#define OLD_ATTACHMENT_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_KEY, "Key", GUID, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_DOC_ID, "Doc Id", GUID, Editable) \
    C(FMD_DOC_REV, "Doc Rev", GUID, Editable) \
    C(FMD_IS_A_SIGNATURE, "Is A Signature", INT, Editable)

class OLD_AttachmentRecord : public RecordKind<OLD_AttachmentRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{32facb3b-28dc-4b87-b7ad-9b9c084d25b7}"));

    OLD_ATTACHMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

#define C3_ATTACHMENT_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_KEY, "Key", GUID, Editable) \
    C(FMD_CONTEXT, "Context", STRING, Editable) \
    C(FMD_NAME, "Name", STRING, Editable) \
    C(FMD_DOC_ID, "Doc Id", GUID, Editable) \
    C(FMD_DOC_REV, "Doc Rev", GUID, Editable)

// Its list is a copy of the OLD_AttachmentRecord list, not shared with it, so a column added to
// one does not appear in the other.
class C3AttachmentRecord : public RecordKind<C3AttachmentRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{00292301-823e-4938-a98c-485ff75c5f8a}"));

    C3_ATTACHMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// No column says what the comment is about, so that relation can't be read from the row itself.
// FMD_USER_ID is Editable while the creation time is ReadOnly.
#define COMMENT_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_USER_ID, "User Id", GUID, Editable, UserId) \
    C(FMD_CREATED_DATE, "Created", TIMESTAMP, ReadOnly) \
    C(FMD_COMMENT, "Comment", STRING, Editable)

class CommentRecord : public RecordKind<CommentRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{23db4dc5-dcf4-4baf-b75f-42a09d6846c0}"));

    COMMENT_RECORD_COLUMNS(ME_KIND_FIELD)
};

// Each side is a key with its type, and A and B have identical column types, so swapping them
// compiles without complaint. The two type columns, which take part in the indexes, are also the
// ones with the extra argument 64.
#define ITEM_LINK_RECORD_COLUMNS(C) \
    C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly) \
    C(FMD_KEY_A, "Key A", GUID, Editable) \
    C(FMD_ITEM_TYPE_A, "Item Type A", STRING, Editable, NoNameService, 64) \
    C(FMD_KEY_B, "Key B", GUID, Editable) \
    C(FMD_ITEM_TYPE_B, "Item Type B", STRING, Editable, NoNameService, 64)

// Extends no other kind and has no user or time columns, which is why its table names no modified
// roles.
class ItemLinkRecord : public RecordKind<ItemLinkRecord> {
public:
    using RecordKind::RecordKind;
    static const RecordKindTable::Kind& Table();

    static inline const QUuid kTableId =
        QUuid::fromString(QLatin1String("{31a3300e-9124-4dc1-9eb9-dec9874caf67}"));

    ITEM_LINK_RECORD_COLUMNS(ME_KIND_FIELD)
};
