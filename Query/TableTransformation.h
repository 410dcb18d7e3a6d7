#pragma once

// One change a stored record table must undergo to follow its changed
// definition, as the update rules find it. Held through shared pointers by
// the analysis that found it; immutable once made.
//
// A column transformation refers to a field definition of one of the two
// definitions the analysis compared (the stored one, or the new one for an
// addition) and does not own it: those definitions must outlive it.

#include <QSharedPointer>
#include <QString>

#include "Record.pb.h"

class TableTransformation {
public:
    // One line naming the change.
    virtual QString Describe() const = 0;
    virtual ~TableTransformation() = default;
};

class ColumnTransformation : public TableTransformation {
public:
    explicit ColumnTransformation(const q4pb::FieldMetadata& column) : column(&column) {}
    const q4pb::FieldMetadata* column;  // not owned
};

// `column` is the new definition's field to add.
class ColumnAdditionTransformation : public ColumnTransformation {
public:
    using ColumnTransformation::ColumnTransformation;
    QString Describe() const override;
};

class ColumnTypeTransformation : public ColumnTransformation {
public:
    ColumnTypeTransformation(const q4pb::FieldMetadata& column, int oldStorageType, int newStorageType)
        : ColumnTransformation(column), oldStorageType(oldStorageType), newStorageType(newStorageType)
    {
    }
    QString Describe() const override;
    int oldStorageType;
    int newStorageType;
};

class ColumnStringSizeTransformation : public ColumnTransformation {
public:
    ColumnStringSizeTransformation(const q4pb::FieldMetadata& column, int oldCapacity, int newCapacity)
        : ColumnTransformation(column), oldCapacity(oldCapacity), newCapacity(newCapacity)
    {
    }
    QString Describe() const override;
    int oldCapacity;
    int newCapacity;
};

class ColumnNameTransformation : public ColumnTransformation {
public:
    ColumnNameTransformation(const q4pb::FieldMetadata& column, QString oldName, QString newName)
        : ColumnTransformation(column), oldName(std::move(oldName)), newName(std::move(newName))
    {
    }
    QString Describe() const override;
    QString oldName;
    QString newName;
};
