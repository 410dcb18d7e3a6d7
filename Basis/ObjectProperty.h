#pragma once

// Object properties: one named value that a host attaches to a model object
// during an export (group, name, value and the object's identifier).
// ObjectProperty is the record kind all property kinds derive from;
// BasicObjectProperty is the concrete kind the export writes, with eight
// fixed columns. InternedProperty holds a property's (group, name, value)
// with each part shared through process-wide intern tables.

#include "RecordKind.h"

#include <QHashFunctions>
#include <QString>
#include <QVariant>

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

class ObjectProperty : public Record {
public:
    // Empty metadata, null table identifier, no fields.
    ObjectProperty();
    explicit ObjectProperty(const q4pb::RecordMetadata& metadata);

    // A new record of the concrete kind built from a message; the base class
    // prints an error line and returns a copy of the empty object property.
    virtual RecordPtr Create(const q4pb::Record& message) const;

    // Writes the value text into the property-value column, with the units
    // when they differ from the column's.
    void SetPropertyValue(const QString& value, const QString& displayUnits);

    // The object property without metadata or fields that the Create
    // operations return when they cannot build a record.
    static RecordPtr NewEmptyObjectProperty();

protected:
    // The Create of a concrete kind: when the message's type_id is `tableId`,
    // a record from `make` holding copies of the message's fields; otherwise
    // the error line naming `kindName` and the empty object property.
    static RecordPtr CreateOfKind(const q4pb::Record& message, const QUuid& tableId,
                                  const char* kindName, RecordPtr (*make)());
};

class BasicObjectProperty : public RecordKind<BasicObjectProperty, ObjectProperty> {
public:
    using RecordKind::RecordKind;
    // A record with a copy of the kind's metadata and eight empty fields.
    BasicObjectProperty();
    // The property `propertyId` of the object `objectId`, created now; its
    // created-by columns and value stay empty (see SetPropertyValue).
    BasicObjectProperty(const QUuid& objectId, const QUuid& propertyId, const QString& group,
                        const QString& name);

    static const RecordKindTable::Kind& Table();

    // Builds the metadata once and registers a fresh prototype, replacing
    // the factory's earlier entry; runs at every persistence-manager start.
    static void RegisterKind();

    RecordPtr Create(const q4pb::Record& message) const override;

    static constexpr QUuid kTableId{0x314624da, 0x37ef, 0x4af0, 0xbc, 0xf6,
                                    0x39, 0x14, 0x43, 0x8e, 0xc7, 0x5c};

    // The eight columns, shared with the other object-property kinds.
    static inline q4pb::FieldMetadata FMD_PROPERTY_ID;
    static inline q4pb::FieldMetadata FMD_KIV_OBJECT_ID;
    static inline q4pb::FieldMetadata FMD_PROPERTY_GROUP_NAME;
    static inline q4pb::FieldMetadata FMD_PROPERTY_NAME;
    static inline q4pb::FieldMetadata FMD_CREATED_BY;
    static inline q4pb::FieldMetadata FMD_CREATED_BY_ID;
    static inline q4pb::FieldMetadata FMD_CREATED_ON;
    static inline q4pb::FieldMetadata FMD_PROPERTY_VALUE;
};

// A property's (group, name, value); after Intern each part is the shared
// copy held by its intern table, so equal texts and values share storage.
class InternedProperty {
public:
    InternedProperty() = default;
    // The interned triple.
    InternedProperty(const QString& group, const QString& name, const QVariant& value);

    // The triple read from the group, name and value columns of an
    // object-property message; a missing field reads as empty.
    static InternedProperty FromObjectProperty(const q4pb::Record& record);

    // Replaces the three parts by their shared copies, inserting them into
    // the tables when absent. The tables only grow; they have a lock of
    // their own, so any thread may intern.
    void Intern(const QString& group, const QString& name, const QVariant& value);
    // Writes the value into `field` by its variant type; texts (and any
    // type without a column type of its own) go to value_string, cut at
    // their first zero character.
    void ValueToField(q4pb::Field& field) const;

    QString group;
    QString name;
    QVariant value;
};

// Makes the triples of texts given as UTF-8 bytes (the value a text), for
// readers of many stored records: Of gives what the InternedProperty
// constructor gives of the texts the bytes read as, and reads and interns
// a text only the first time its bytes are met here, sharing it from then
// on. A null `data` stands for a missing text (the null text). The texts
// met are held until the memo is destroyed.
class InternedPropertyMemo {
public:
    InternedProperty Of(const char* group, int groupSize, const char* name, int nameSize, const char* value,
                        int valueSize);

private:
    // The texts of one part made so far, by their bytes (held in `bytes`,
    // whose elements never move).
    template <class T>
    struct Texts {
        // The text of these bytes, made by `make` when they are new here.
        T Of(const char* data, int size, T (*make)(const QString& read));
        std::unordered_map<std::string_view, T> made;
        std::deque<std::string> bytes;
    };
    Texts<QString> groups;
    Texts<QString> names;
    Texts<QVariant> values;
};

// Hash of a variant for the value intern table.
uint qHash(const QVariant& value, uint seed = 0);
