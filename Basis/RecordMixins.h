#pragma once

// The three small interfaces a record kind may add to its base kind, and the
// column readers and writers their implementations share. A caller finds
// them by run-time class (dynamic_cast from Record).
//
// Each accessor addresses its column by the `index` of a named field
// definition (a process-wide q4pb::FieldMetadata of the implementing kind).
// A named definition read before its kind is built keeps its defaults
// (index 0).

#include <QString>
#include <QUuid>

class Record;
namespace q4pb {
class FieldMetadata;
}

class CreatedRecord {
public:
    virtual bool GetCreatingInstanceType(QString& out) const = 0;
    virtual void SetCreatingInstanceType(const QString& type) = 0;
    virtual bool GetCreatingInstanceId(QUuid& out) const = 0;
    virtual void SetCreatingInstanceId(const QUuid& id) = 0;

protected:
    ~CreatedRecord() = default;
};

class TemplatedRecord {
public:
    // The noun of the kind whose records serve as templates for this one.
    virtual QString GetTemplateNounName() const { return m_templateNoun; }
    QString GetTemplateNoun() const { return GetTemplateNounName(); }
    virtual bool GetTemplateId(QUuid& out) const = 0;
    virtual void SetTemplateId(const QUuid& id) = 0;

    void SetTemplateNounName(const QString& noun) { m_templateNoun = noun; }

protected:
    ~TemplatedRecord() = default;

private:
    QString m_templateNoun;
};

class DependentRecord {
public:
    // The noun of the kind whose instances own records of this kind.
    virtual QString GetParentNounName() const { return m_parentNoun; }
    QString GetParentNoun() const { return GetParentNounName(); }
    virtual bool GetParentInstanceId(QUuid& out) const = 0;
    virtual void SetParentInstanceId(const QUuid& id) = 0;

    void SetParentNounName(const QString& noun) { m_parentNoun = noun; }

protected:
    ~DependentRecord() = default;

private:
    QString m_parentNoun;
};

// Typed access to one column, for the mixin implementations. A reader looks
// at the field at the column's index (an empty field when the record is
// shorter), returns false and leaves `out` alone unless the field holds the
// value member (value_string, value_guid); its own storage type is not
// looked at. A writer stores a new field holding only that member, growing
// the record when needed.
namespace RecordColumns {

bool ReadText(const Record& record, const q4pb::FieldMetadata& column, QString& out);
bool ReadGuid(const Record& record, const q4pb::FieldMetadata& column, QUuid& out);
void WriteText(Record& record, const q4pb::FieldMetadata& column, const QString& text);
void WriteGuid(Record& record, const q4pb::FieldMetadata& column, const QUuid& id);

}  // namespace RecordColumns
