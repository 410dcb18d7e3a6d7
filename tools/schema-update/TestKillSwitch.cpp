#include "TestKillSwitch.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include "ConsoleOutput.h"

namespace TestKillSwitch {
namespace {

std::string g_line;          // kill after a line starting with this
std::string g_commitPrefix;  // kill in the commit of a file named so
long g_commitsLeft = 1;      // in the how-manieth such commit
bool g_onceLinked = false;   // counting only while a file has two names
int g_signal = SIGKILL;      // or SIGSTOP, to be continued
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

// Whether some file of the folder has a second name.
bool anyFileLinked(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool linked = false;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat status;
        const std::string path = folder + "/" + entry->d_name;
        if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1) {
            linked = true;
            break;
        }
    }
    ::closedir(dir);
    return linked;
}

// SQLite deletes "<database>-journal" as the last act of a commit.
int deleteOrKill(sqlite3_vfs*, const char* path, int syncDirectory)
{
    const std::string file = path;
    const std::string suffix = "-journal";
    const std::string name = file.substr(file.rfind('/') + 1);
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        (g_commitPrefix == "*" || name.compare(0, g_commitPrefix.size(), g_commitPrefix) == 0) &&
        (!g_onceLinked || anyFileLinked(file.substr(0, file.rfind('/')))) && --g_commitsLeft == 0)
        std::raise(g_signal);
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
        if (const char* linked = std::getenv("SCHEMA_UPDATE_TEST_KILL_ONCE_LINKED"); linked && *linked)
            g_onceLinked = true;
        if (const char* stop = std::getenv("SCHEMA_UPDATE_TEST_STOP_INSTEAD"); stop && *stop)
            g_signal = SIGSTOP;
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
