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
//   library-path-null    setLibraryPath(NULL), or
//   library-path-empty   setLibraryPath(""), before createModelExporter: the
//                        library's QApplication still finds its platform
//                        plug-in, and a session on the stand-in desktop
//                        (started on the product's port 8084) validates.
//
// Run it in a network namespace of its own (run-tester-test.sh), so that
// port 8084 is free. Exits 0 when the case holds; says why not otherwise.

#include "ChildProcess.h"
#include "CorvaneModelExporter.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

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

int LibraryPath(const Api& api, const char* standIn, const char* path)
{
    QTemporaryDir cache;
    ChildProcess desktop;
    if (!StartStandIn(desktop, standIn, cache.path().toStdString()))
        return 1;
    api.setLibraryPath(path);
    bool ok = Check(api.createModelExporter("TESTER", "1.0.0") != nullptr, "createModelExporter gives a session");
    ok = Check(api.validateSession(), "validateSession passes on the stand-in desktop") && ok;
    api.deleteModelExporter();
    return ok ? 0 : 1;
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
                             "core-application|library-path-null|library-path-empty\n", argv[0]);
        return 2;
    }
    if (!Load(library, api))
        return 1;
    if (!std::strcmp(which, "core-application"))
        return CoreApplication(api);
    if (!std::strcmp(which, "library-path-null"))
        return LibraryPath(api, standIn, nullptr);
    if (!std::strcmp(which, "library-path-empty"))
        return LibraryPath(api, standIn, "");
    std::fprintf(stderr, "unknown case %s\n", which);
    return 2;
}
