#pragma once

// What each field storage type becomes in SQL: the column type, the word an
// unnamed column is called by, and the type of the null bound for an absent
// value. Unknown storage types have no entry.

#include <QVariant>

struct RecordTableStorageType {
    int storageType;
    const char* sqlType;  // "VARCHAR(%1)" takes the capacity
    const char* word;
    QVariant::Type nullType;
};

// Null for a storage type outside 1 to 10.
const RecordTableStorageType* FindRecordTableStorageType(int storageType);
