#pragma once

// The record of a table that no compiled kind describes. It is built from
// whatever metadata the caller has, and remembers, process-wide and by table
// identifier, the first metadata and UI descriptor it met for each table, so
// that later records of the same table find them.

#include "Record.h"

class ForeignRecord : public Record {
public:
    // One empty field per column of `metadata`. Keeps the first metadata and
    // default UI descriptor seen for the table, and registers the column
    // captions under the table identifier (those of the UI descriptor when
    // the metadata has one, else the field names). Metadata without a table
    // identifier registers no captions: its table would be the null
    // identifier, whose captions are every table's fallback captions.
    explicit ForeignRecord(const q4pb::RecordMetadata& metadata);
    ~ForeignRecord() override;

    // The remembered descriptor of the table, made from the remembered
    // metadata on first request. It lives until the process ends.
    const q4pb::RecordUIDescriptor& GetRecordUIDescriptor() const override;
    RecordPtr NewRecord() const override;

    // The table identifier read from the metadata's id (the null identifier
    // when it has none).
    const QUuid& ForeignTableId() const { return m_foreignTableId; }

private:
    QUuid m_foreignTableId;
};
