#include "TestKillSwitch.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sqlite3.h>

#include "ConsoleOutput.h"

namespace TestKillSwitch {
namespace {

std::string g_line;          // kill after a line starting with this
std::string g_commitPrefix;  // kill in the commit of a file named so
long g_commitsLeft = 1;      // in the how-manieth such commit
sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_shim;

void printThenMaybeKill(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (text.compare(0, g_line.size(), g_line) == 0)
        std::raise(SIGKILL);
}

// SQLite deletes "<database>-journal" as the last act of a commit.
int deleteOrKill(sqlite3_vfs*, const char* path, int syncDirectory)
{
    const std::string file = path;
    const std::string suffix = "-journal";
    const std::string name = file.substr(file.rfind('/') + 1);
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        (g_commitPrefix == "*" || name.compare(0, g_commitPrefix.size(), g_commitPrefix) == 0) &&
        --g_commitsLeft == 0)
        std::raise(SIGKILL);
    return g_base->xDelete(g_base, path, syncDirectory);
}

}  // namespace

void InstallFromEnvironment()
{
    if (const char* line = std::getenv("SCHEMA_UPDATE_TEST_KILL_AFTER_LINE"); line && *line) {
        g_line = line;
        ConsoleOutput::SetSink(&printThenMaybeKill);
    }
    if (const char* prefix = std::getenv("SCHEMA_UPDATE_TEST_KILL_IN_COMMIT"); prefix && *prefix) {
        g_commitPrefix = prefix;
        if (const char* number = std::getenv("SCHEMA_UPDATE_TEST_KILL_IN_COMMIT_NUMBER"); number && *number)
            g_commitsLeft = std::max(1L, std::strtol(number, nullptr, 10));
        // The default file system of the process's SQLite (the one the
        // QSQLITE driver uses), with only the deletion of files wrapped.
        g_base = sqlite3_vfs_find(nullptr);
        if (!g_base)
            return;
        g_shim = *g_base;
        g_shim.zName = "schema-update-test-kill";
        g_shim.xDelete = &deleteOrKill;
        sqlite3_vfs_register(&g_shim, 1);
    }
}

}  // namespace TestKillSwitch
