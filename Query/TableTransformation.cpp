/*
 * Writes each kind of column change as one line of text, reading the column's name through the
 * unowned pointer at the time of the call.
 */
#include "TableTransformation.h"

#include "Utf8Text.h"

namespace {

QString fieldName(const q4pb::FieldMetadata* column) { return Utf8Text(column->field_name()); }

}  // namespace

QString ColumnAdditionTransformation::Describe() const
{
    return QStringLiteral("add column '%1'").arg(fieldName(column));
}

QString ColumnTypeTransformation::Describe() const
{
    // Types appear as their storage type numbers. One arg() call fills all three places, so a
    // column name containing "%2" stays as it is.
    return QStringLiteral("change column '%1' type from '%2' to '%3'")
        .arg(fieldName(column), QString::number(oldStorageType), QString::number(newStorageType));
}

QString ColumnStringSizeTransformation::Describe() const
{
    return QStringLiteral("resize string column '%1' from '%2' to '%3'")
        .arg(fieldName(column), QString::number(oldCapacity), QString::number(newCapacity));
}

QString ColumnNameTransformation::Describe() const
{
    // Reads the change's own copies of both names, not the column.
    return QStringLiteral("rename column '%1' to '%2'").arg(oldName, newName);
}
