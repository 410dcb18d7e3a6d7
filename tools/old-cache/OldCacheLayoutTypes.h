#pragma once

// The pieces a kind's old layout is made of (internal to the old-cache
// layouts): table definitions by version range, seeded rows, indexes.

#include <limits>
#include <utility>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace OldCache {

const int kNone = std::numeric_limits<int>::max();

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

// The firm directory (OldCacheLayouts_FirmDirectory.cpp).
Layout firmDirectoryLayout();

// The project database below 76 (OldCacheLayouts_Project.cpp), cut at
// `until`: the PublicProxyObjects database had the same tables up to 57, but
// never the pending project-diff queues.
Layout ProjectLayout(int until, bool withPendingQueues);

// Gives every required field that is still unset its default, so that the
// message serializes as a complete one (fixtures of stored messages).
void FillRequired(google::protobuf::Message& message);

}  // namespace OldCache
