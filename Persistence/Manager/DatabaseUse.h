#pragma once

// What a caller opens a cache database for. The database getters of
// PersistenceManager_SQL take it:
//   - Read: only a database the cache holds is opened. An absent one is
//     answered by an empty database of its kind (the kind's tables in
//     memory, every write refused, in no manager transaction, registered
//     nowhere), so that asking about something absent finds nothing and
//     leaves no file and no master row behind.
//   - Write: a missing database is made from its kind's creation script and
//     registered in the master.
// Reading is the default: only a writer asks for the creating open.

enum class DatabaseUse {
    Read,
    Write,
};
