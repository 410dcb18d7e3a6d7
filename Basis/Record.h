#pragma once

// A record is one row of a record table: a copy of the table's definition
// (q4pb::RecordMetadata), the table identifier and one q4pb::Field per column.
// Invariant: the field definition at position i has index i and its value is
// field i. Records are shared data: a RecordPtr holds a reference, the last
// one deletes the record through its virtual destructor. A record is filled
// by one thread before it is shared; records themselves are not locked.
//
// This file also holds the process-wide register of column captions and the
// helpers the record kinds build their column definitions and UI entries
// with.

#include "Record.pb.h"

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <vector>

class Record;
using RecordPtr = QExplicitlySharedDataPointer<Record>;

class Record : public QSharedData {
public:
    // The empty record: empty metadata, null table identifier, no fields.
    Record();
    // Copies the metadata; the table identifier is its `id`, or the all-ones
    // identifier when it has none; then one empty field per column.
    explicit Record(const q4pb::RecordMetadata& metadata);
    Record(const Record& other);
    Record& operator=(const Record& other);
    virtual ~Record();

    // One process-wide empty descriptor, unless a kind says otherwise.
    virtual const q4pb::RecordUIDescriptor& GetRecordUIDescriptor() const;
    // SetField(i, field i) for every field of the message; type_id is not
    // looked at (the caller picks the kind). Fields beyond the message's
    // count keep their values.
    virtual void FromProto(const q4pb::Record& record);
    // A new record of the receiver's kind; here a new empty plain Record.
    virtual RecordPtr NewRecordWithMetadata(const q4pb::RecordMetadata& metadata) const;
    virtual RecordPtr NewRecord() const;
    // One process-wide empty metadata, unless a kind says otherwise; the
    // record's own definition is Metadata().
    virtual const q4pb::RecordMetadata& GetRecordMetadata() const;

    // Appends one empty field (no value, no storage type) per column.
    void InitFields();
    // Grows the list with empty fields up to `index`, then replaces field
    // `index` whole by a copy of `field`. A negative index is ignored.
    void SetField(int index, const q4pb::Field& field);
    // type_id in the byte-array form, then a copy of every field.
    void ToProto(q4pb::Record* record) const;
    void ToProto(q4pb::Record& record) const;

    const q4pb::RecordMetadata& Metadata() const { return m_metadata; }
    const QUuid& TableId() const { return m_tableId; }
    int FieldCount() const { return int(m_fields.size()); }
    // Field `index`, or an empty field when the record has none there.
    const q4pb::Field& GetField(int index) const;
    const std::vector<q4pb::Field>& Fields() const { return m_fields; }

    // The value typed by the field's own storage type when it has one, else
    // by the column's. GUID values read as braced text; absent texts, GUIDs
    // and times as a null text variant. An unknown storage type prints an
    // error line and gives an invalid variant.
    static QVariant GetFieldValue(const q4pb::Field& field, const q4pb::FieldMetadata& column);
    // GetFieldValue(field, column).toUuid(): a GUID value is taken as it
    // stands, without the round trip through its text.
    static QUuid GetFieldUuid(const q4pb::Field& field, const q4pb::FieldMetadata& column);

private:
    q4pb::RecordMetadata m_metadata;
    QUuid m_tableId;
    std::vector<q4pb::Field> m_fields;
};

// The field definition whose field_name equals the UTF-8 of `name` (exact,
// case-sensitive), first in definition order; null when there is none.
const q4pb::FieldMetadata* FindFieldMetadataByName(const q4pb::RecordMetadata& metadata,
                                                   const QString& name);
// The same, but the default field definition when there is none.
const q4pb::FieldMetadata& FindFieldMetadataOrDefault(const q4pb::RecordMetadata& metadata,
                                                      const QString& name);
// A FieldMetadata with its schema defaults: index 0, INT, "?", capacity 750.
const q4pb::FieldMetadata& DefaultFieldMetadata();

// Column captions, keyed by (table identifier, column index). The register
// has a lock of its own: kinds write it while they define themselves and
// every ForeignRecord writes it when it is made, on any thread.
void SetFieldDisplayName(const QUuid& tableId, const q4pb::FieldMetadata& column,
                         const QString& caption);
// The caption under (tableId, index); else the one under (null identifier,
// index); else the column's field_name.
QString GetFieldDisplayName(const QUuid& tableId, const q4pb::FieldMetadata& column);

// Appends a column definition with index, field_name and storage type, and a
// string capacity only for STRING columns when capacity is not -1; stores
// the caption under tableId. Returns the new definition.
q4pb::FieldMetadata* AddFieldMetadata(q4pb::RecordMetadata& metadata, const QUuid& tableId,
                                      int index, const QString& fieldName,
                                      const QString& caption,
                                      q4pb::FieldMetadata_FieldValueStorageType storageType,
                                      int stringCapacity = -1);

// Appends a UI entry: fmd a copy of the column, the caption found under
// tableId, the given column index and read_only false. Returns the entry for
// the caller to set further fields.
q4pb::FieldUIDescriptor* AddFieldUIDescriptor(const QUuid& tableId,
                                              q4pb::RecordUIDescriptor& descriptor,
                                              int columnIndex, const q4pb::FieldMetadata& column);
