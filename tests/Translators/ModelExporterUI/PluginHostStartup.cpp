// A host program of the plug-in library: loads libCorvaneModelExporter with
// dlopen, as a host plug-in does, and plays one start-up case per run, so
// that each case has a process of its own:
//
//   PluginHostStartup --library FILE --standin FILE CASE
//
//   core-application     the host has a QCoreApplication of its own and no
//                        desktop answers: createModelExporter (an IFC host,
//                        whose start-up would ask the user) and
//                        validateSession return instead of aborting.
//   library-path-CASE    setLibraryPath with NULL (null), "" (empty),
//                        "/nonexistent/qt-plugins" (missing), "plugins"
//                        (relative), an existing folder without "platforms"
//                        (no-platforms) or one whose "platforms" holds no
//                        plug-in file (no-plugin-files), before
//                        createModelExporter: the library's QApplication
//                        still finds its platform plug-in, and a session on
//                        the stand-in desktop (started on the product's
//                        port 8084) validates.
//                        A refused path leaves the library paths as they
//                        were, an existing folder stays first in them; the
//                        line logged before the session is in its log file
//                        and log4cxx wrote nothing to standard error.
//   quiet-before-session the logging functions and a refused library path
//                        before any session leave standard error free of
//                        log4cxx's lines.
//
// Run it in a network namespace of its own (run-tester-test.sh), so that
// port 8084 is free. Exits 0 when the case holds; says why not otherwise.

#include "ChildProcess.h"
#include "CorvaneModelExporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

struct Api {
#define CORVANE_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_MODEL_EXPORTER_FUNCTIONS(CORVANE_POINTER)
#undef CORVANE_POINTER
};

bool Load(const char* path, Api& api)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return false;
    }
    bool complete = true;
#define CORVANE_RESOLVE(name)                                                     \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));       \
    if (!api.name) {                                                              \
        std::fprintf(stderr, "the library does not export %s\n", #name);          \
        complete = false;                                                         \
    }
    CORVANE_MODEL_EXPORTER_FUNCTIONS(CORVANE_RESOLVE)
#undef CORVANE_RESOLVE
    return complete;
}

bool Check(bool ok, const char* what)
{
    if (!ok)
        std::fprintf(stderr, "FAIL: %s\n", what);
    return ok;
}

// The stand-in desktop program on port 8084 over a fresh cache.
bool StartStandIn(ChildProcess& child, const char* program, const std::string& cache)
{
    if (!child.Start(program, {"--cache", cache, "--port", "8084"}))
        return Check(false, "the stand-in desktop starts");
    for (std::string line; child.ReadLine(line, 30000);) {
        if (line.rfind("listening on port 8084", 0) == 0)
            return true;
        if (line.find("cannot listen") != std::string::npos)
            return Check(false, "port 8084 is free (run in a network namespace of its own)");
    }
    return Check(false, "the stand-in desktop listens");
}

int CoreApplication(const Api& api)
{
    // A home without a cache: the offline start-up would ask the user.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    static int argc = 1;
    static char name[] = "host";
    static char* argv[] = {name, nullptr};
    QCoreApplication host(argc, argv);
    bool ok = Check(api.createModelExporter("IFC2X3", "1.0.0") != nullptr, "createModelExporter gives a session");
    ok = Check(!api.validateSession(), "validateSession refuses a session without a cache") && ok;
    api.deleteModelExporter();
    return ok ? 0 : 1;
}

// What this process writes to standard error from construction to Take.
class StandardErrorCapture {
public:
    StandardErrorCapture() : file(std::tmpfile())
    {
        std::fflush(stderr);
        saved = dup(2);
        if (file)
            dup2(fileno(file), 2);
    }
    ~StandardErrorCapture() { Take(); }

    std::string Take()
    {
        if (saved < 0)
            return text;
        std::cerr.flush();
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
        if (file) {
            std::rewind(file);
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                text.append(buffer, n);
            std::fclose(file);
        }
        std::fputs(text.c_str(), stderr);  // still shown
        return text;
    }

private:
    std::FILE* file;
    int saved = -1;
    std::string text;
};

bool NoLog4cxxLines(const std::string& console)
{
    return Check(console.find("log4cxx") == std::string::npos, "standard error holds no log4cxx line");
}

std::string LogOf(const QTemporaryDir& cache)
{
    QFile log(cache.path() + QStringLiteral("/logs/TESTER.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
}

// What the library paths are after the call: as before it, or the host's
// folder first (one without "platforms", or whose "platforms" holds no
// plug-in file).
enum class Paths { Unchanged, FolderFirst, FolderWithoutPluginFilesFirst };

int LibraryPath(const Api& api, const char* standIn, const char* path, Paths paths, const char* logged)
{
    QTemporaryDir cache;
    ChildProcess desktop;
    if (!StartStandIn(desktop, standIn, cache.path().toStdString()))
        return 1;
    QTemporaryDir folder;  // exists, holds no platform plug-in
    const std::string folderPath = folder.path().toStdString();
    if (paths == Paths::FolderWithoutPluginFilesFirst) {
        QDir(folder.path()).mkdir(QStringLiteral("platforms"));
        QFile readme(folder.path() + QStringLiteral("/platforms/readme.txt"));
        if (!Check(readme.open(QIODevice::WriteOnly), "a file in the folder's platforms"))
            return 1;
    }
    if (paths != Paths::Unchanged)
        path = folderPath.c_str();
    const QStringList before = QCoreApplication::libraryPaths();
    StandardErrorCapture console;
    api.setLibraryPath(path);
    bool ok = NoLog4cxxLines(console.Take());
    if (paths == Paths::Unchanged)
        ok = Check(QCoreApplication::libraryPaths() == before, "the library paths are as they were") && ok;
    ok = Check(api.createModelExporter("TESTER", "1.0.0") != nullptr, "createModelExporter gives a session") && ok;
    ok = Check(api.validateSession(), "validateSession passes on the stand-in desktop") && ok;
    const QStringList after = QCoreApplication::libraryPaths();
    if (paths != Paths::Unchanged)
        ok = Check(!after.isEmpty() && after.first() == folder.path(), "the host's folder stays first") && ok;
    ok = Check(LogOf(cache).find(logged) != std::string::npos, "the session's log holds the line logged before it") && ok;
    api.deleteModelExporter();
    return ok ? 0 : 1;
}

int QuietBeforeSession(const Api& api)
{
    StandardErrorCapture console;
    api.setLibraryPath(nullptr);
    api.setLibraryPath("plugins");
    api.logError("an error before any session");
    api.logWarning("a warning before any session");
    api.logInfo("a line before any session");
    api.updateProgress(nullptr, 1, 2);
    return NoLog4cxxLines(console.Take()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* library = nullptr;
    const char* standIn = nullptr;
    const char* which = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--library") && i + 1 < argc)
            library = argv[++i];
        else if (!std::strcmp(argv[i], "--standin") && i + 1 < argc)
            standIn = argv[++i];
        else
            which = argv[i];
    }
    Api api;
    if (!library || !standIn || !which) {
        std::fprintf(stderr, "usage: %s --library FILE --standin FILE "
                             "core-application|library-path-CASE|quiet-before-session\n", argv[0]);
        return 2;
    }
    if (!Load(library, api))
        return 1;
    if (!std::strcmp(which, "core-application"))
        return CoreApplication(api);
    const struct {
        const char* name;
        const char* path;  // the existing folder where the paths change
        Paths paths;
        const char* logged;
    } libraryPaths[] = {
        {"library-path-null", nullptr, Paths::Unchanged, "setLibraryPath: path is null; nothing done"},
        {"library-path-empty", "", Paths::Unchanged, "setLibraryPath: path is empty; nothing done"},
        {"library-path-missing", "/nonexistent/qt-plugins", Paths::Unchanged,
         "setLibraryPath: path names no existing folder; nothing done"},
        {"library-path-relative", "plugins", Paths::Unchanged, "setLibraryPath: path is not absolute; nothing done"},
        {"library-path-no-platforms", nullptr, Paths::FolderFirst, "No platform plug-in in the library paths"},
        {"library-path-no-plugin-files", nullptr, Paths::FolderWithoutPluginFilesFirst,
         "No platform plug-in in the library paths"},
    };
    for (const auto& c : libraryPaths)
        if (!std::strcmp(which, c.name))
            return LibraryPath(api, standIn, c.path, c.paths, c.logged);
    if (!std::strcmp(which, "quiet-before-session"))
        return QuietBeforeSession(api);
    std::fprintf(stderr, "unknown case %s\n", which);
    return 2;
}
