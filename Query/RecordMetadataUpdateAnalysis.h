#pragma once

// Whether a stored record table can follow a changed definition, and how:
// the update rules compare the stored definition with the new one and give
// the table transformations to carry out, whether the indexes must be
// rebuilt, or a refusal with a fixed reason. They never touch a database.
//
// Transformations point into the two definitions compared (see
// TableTransformation.h): an analysis must not outlive them.

#include <memory>

#include <QList>
#include <QSharedPointer>
#include <QString>

#include "Record.pb.h"
#include "TableTransformation.h"

class RecordMetadataUpdateAnalysis {
public:
    void AddTransformation(const QSharedPointer<TableTransformation>& transformation)
    {
        transformations.append(transformation);
    }
    // A copy of the list; the transformations themselves are shared.
    QList<QSharedPointer<TableTransformation>> GetTransformations() const { return transformations; }
    // Not refused, and something to do.
    bool NeedsUpdate() const { return !refused && (rebuildIndexes || !transformations.isEmpty()); }
    // The first refusal ends the analysis; a later one changes nothing.
    void Refuse(const QString& why)
    {
        if (!refused) {
            refused = true;
            reason = why;
        }
    }

    QList<QSharedPointer<TableTransformation>> transformations;  // in the order found
    bool rebuildIndexes = false;
    bool refused = false;
    QString reason;
};

// The analysis of a generic table made from a noun kind's definition (its
// prototype): it also gives the definition the table is to have.
class PrototypeUpdateAnalysis : public RecordMetadataUpdateAnalysis {
public:
    std::unique_ptr<q4pb::RecordMetadata> updatedMetadata;     // null until the analysis succeeds
    std::unique_ptr<q4pb::RecordTableInfo> updatedTableInfo;  // null until the table info is merged
};

// The new definition replaces the stored one column for column.
void AnalyzeRecordMetadataUpdate(const q4pb::RecordMetadata& stored, const q4pb::RecordMetadata& updated,
                                 RecordMetadataUpdateAnalysis& analysis);

// The changed prototype applies to the table's built-in ("FMD_") columns;
// its extension columns after them and its "_dyn_" indexes are kept.
void AnalyzePrototypeUpdate(const q4pb::RecordMetadata& actual, const q4pb::RecordMetadata& prototype,
                            PrototypeUpdateAnalysis& analysis);

// Narrowing a STRING column is allowed only for these columns of an unset
// (or non-positive) capacity.
bool MayNarrowStringColumn(const q4pb::FieldMetadata& column, const q4pb::RecordMetadata& storedDefinition);
