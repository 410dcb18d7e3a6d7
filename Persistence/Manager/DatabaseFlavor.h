#pragma once

// The SQL dialect of a persistence manager's databases, fixed when the
// manager is made. Every manager of this system uses SQLite; the MySQL texts
// exist for a server-backed cache. Code that tests only for MySQL treats any
// other value as SQLite.

enum class DatabaseFlavor : int {
    SQLite = 0,
    MySQL = 1,
};
