#pragma once

// A kind's columns are written once, as a list macro of rows (one row per
// line, each line but the last ending in a backslash):
//
//   #define PROJECT_SETTING_RECORD_COLUMNS(C)
//       C(FMD_INSTANCE_ID, "Instance Id", GUID, ReadOnly)
//       C(FMD_SETTING_NAME, "Setting Name", STRING, Editable)
//
// each row holding the field name, then the rest of a RecordKindTable::Column
// (caption, storage, UI entry, name service, capacity). The kind's class
// expands the list with ME_KIND_FIELD to declare one named field definition
// per column, and its Table() with ME_KIND_ROW to make the column rows, so a
// field name is never written twice. Rows are expanded inside the kind's
// class scope with RecordKindTable's names in reach.

#include "Record.pb.h"

// One process-wide named field definition, holding the schema defaults until
// the kind is first built.
#define ME_KIND_FIELD(name, ...) static inline q4pb::FieldMetadata name;
// The column's row: its named definition, its field name, then the rest.
#define ME_KIND_ROW(name, ...) {&name, #name, __VA_ARGS__},
