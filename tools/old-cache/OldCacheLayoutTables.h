#pragma once

// The tables the old-cache layouts are written from (internal to the
// builder): each table by the versions in which it had one definition, the
// rows seeded into it, and the indexes.

#include <limits>
#include <utility>
#include <vector>

namespace OldCache {

constexpr int kNone = std::numeric_limits<int>::max();

// One definition of a table, in force from `from` up to but not including
// `until`.
struct TableVersion {
    const char* table;
    int from;
    int until;
    const char* columns;  // the part inside CREATE TABLE name ( ... )
};

// A seeded row (or any other statement), written when its table has this
// definition.
struct Seed {
    int from;
    int until;
    const char* statement;
};

struct Layout {
    std::vector<TableVersion> tables;
    std::vector<const char*> indexes;                           // at every version
    std::vector<std::pair<int, const char*>> versionedIndexes;  // (from, statement)
    std::vector<Seed> seeds;
};

// The project database below 76 (OldCacheLayouts_Project.cpp), cut at
// `until`: the PublicProxyObjects database had the same tables up to 57, but
// never the pending project-diff queues.
Layout ProjectLayout(int until, bool withPendingQueues);

}  // namespace OldCache
