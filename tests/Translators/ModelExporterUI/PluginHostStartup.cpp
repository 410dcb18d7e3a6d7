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
//                        (no-platforms), one whose "platforms" holds no
//                        plug-in file (no-plugin-files), one whose
//                        "platforms" holds Qt's offscreen plug-in and which
//                        has no "sqldrivers" (platforms-only), one whose
//                        "platforms" holds only Qt's minimal plug-in while
//                        QT_QPA_PLATFORM names offscreen (minimal-only), or
//                        one without "platforms" while
//                        QT_QPA_PLATFORM_PLUGIN_PATH is set but empty
//                        (empty-plugin-variable), before
//                        createModelExporter: the library's QApplication
//                        still finds its platform plug-in, and a session on
//                        the stand-in desktop (started on the product's
//                        port 8084) reads its cache and validates without
//                        showing a dialog.
//                        A refused path leaves the library paths as they
//                        were, an existing folder stays first in them; the
//                        line logged before the session is in its log file
//                        and log4cxx wrote nothing to standard error.
//   quiet-before-session the logging functions and a refused library path
//                        before any session leave standard error free of
//                        log4cxx's lines.
//   unload               dlopen and dlclose, calling nothing: exit 0.
//   unload-reload-session
//                        dlopen, dlclose, dlopen again, then a session on
//                        the stand-in desktop validates: exit 0.
//   unload-host-logs     dlopen and dlclose, then the host logs through
//                        log4cxx: exit 0.
//   host-configures-log  dlopen, then the host gives log4cxx's root logger
//                        a file of its own and logs before and during a
//                        session: none of the host's lines is in the
//                        session's log, the library's line from before the
//                        session is.
//   user-level-lines     a session whose cache holds the user's own log
//                        configuration, with level lines for the library's
//                        messaging and viewer loggers: their lines from
//                        after the log set-up are in the session's log.
//
// Run it in a network namespace of its own (run-tester-test.sh), so that
// port 8084 is free. Exits 0 when the case holds; says why not otherwise.

#include "ChildProcess.h"
#include "CorvaneModelExporter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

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

// Loads the library and resolves its functions; the handle, null when a
// step fails.
void* Load(const char* path, Api& api)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return nullptr;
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
    return complete ? library : nullptr;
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

// The text of a dialog: its labels.
std::string DialogText(QWidget* dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts.join(QLatin1Char(' ')).toStdString();
}

// Closes and notes every modal dialog the library shows while it lives:
// this host has no user to answer one. Its timer runs only inside an event
// loop, which is a dialog's here: the host runs none.
class DialogWatch {
public:
    DialogWatch()
    {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                shown.push_back(DialogText(dialog));
                dialog->reject();
            }
        });
        timer.start();
    }
    bool NoneShown()
    {
        for (const std::string& text : shown)
            std::fprintf(stderr, "a dialog was shown: %s\n", text.c_str());
        return Check(shown.empty(), "the library shows no dialog");
    }

private:
    QTimer timer;
    std::vector<std::string> shown;
};

// The folder setLibraryPath names: none (the path of the case is used), an
// existing folder without "platforms", one whose "platforms" holds no
// plug-in file, one with Qt's offscreen platform plug-in and no SQL
// drivers, one with only Qt's minimal platform plug-in.
enum class Folder { None, Empty, PlatformsWithoutPlugins, OffscreenOnly, MinimalOnly };

// Links Qt's platform plug-in `name` into `folder`/platforms.
bool LinkPlatformPlugin(const QString& folder, const char* name)
{
    const QString plugin = QLibraryInfo::location(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/") +
                           QLatin1String(name);
    return Check(QDir(folder).mkdir(QStringLiteral("platforms")) &&
                     QFile::link(plugin, folder + QStringLiteral("/platforms/") + QLatin1String(name)),
                 "Qt's platform plug-in linked into the folder");
}

int LibraryPath(const Api& api, const char* standIn, const char* path, Folder kind, const char* logged,
                bool emptyPluginVariable)
{
    QTemporaryDir cache;
    ChildProcess desktop;
    if (!StartStandIn(desktop, standIn, cache.path().toStdString()))
        return 1;
    QTemporaryDir folder;  // exists
    const std::string folderPath = folder.path().toStdString();
    if (kind == Folder::PlatformsWithoutPlugins) {
        QDir(folder.path()).mkdir(QStringLiteral("platforms"));
        QFile readme(folder.path() + QStringLiteral("/platforms/readme.txt"));
        if (!Check(readme.open(QIODevice::WriteOnly), "a file in the folder's platforms"))
            return 1;
    }
    if (kind == Folder::OffscreenOnly && !LinkPlatformPlugin(folder.path(), "libqoffscreen.so"))
        return 1;
    if (kind == Folder::MinimalOnly && !LinkPlatformPlugin(folder.path(), "libqminimal.so"))
        return 1;
    if (emptyPluginVariable)
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", QByteArray());
    if (kind != Folder::None)
        path = folderPath.c_str();
    const QStringList before = QCoreApplication::libraryPaths();
    StandardErrorCapture console;
    api.setLibraryPath(path);
    bool ok = NoLog4cxxLines(console.Take());
    if (kind == Folder::None)
        ok = Check(QCoreApplication::libraryPaths() == before, "the library paths are as they were") && ok;
    ok = Check(api.createModelExporter("TESTER", "1.0.0") != nullptr, "createModelExporter gives a session") && ok;
    {
        DialogWatch dialogs;
        ok = Check(api.validateSession(), "validateSession passes on the stand-in desktop") && ok;
        ok = dialogs.NoneShown() && ok;
    }
    const QStringList after = QCoreApplication::libraryPaths();
    if (kind != Folder::None)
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

// A session on the stand-in desktop that validates, then ends.
bool Session(const Api& api, const char* standIn, const QTemporaryDir& cache)
{
    ChildProcess desktop;
    if (!StartStandIn(desktop, standIn, cache.path().toStdString()))
        return false;
    bool ok = Check(api.createModelExporter("TESTER", "1.0.0") != nullptr, "createModelExporter gives a session");
    ok = Check(api.validateSession(), "validateSession passes on the stand-in desktop") && ok;
    api.deleteModelExporter();
    return ok;
}

// The library is loaded and unloaded; then `after` runs with the
// library's path.
template <typename After>
int Unload(const char* library, After&& after)
{
    Api api;
    void* handle = Load(library, api);
    if (!handle || !Check(dlclose(handle) == 0, "dlclose"))
        return 1;
    return after(library) ? 0 : 1;
}

int HostConfiguresLog(const Api& api, const char* standIn)
{
    // The host's own log, configured after the library was loaded.
    QTemporaryDir folder;
    auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%c %m%n"));
    log4cxx::Logger::getRootLogger()->addAppender(std::make_shared<log4cxx::FileAppender>(
        layout, (folder.path() + QStringLiteral("/host.log")).toStdString(), false));
    const log4cxx::LoggerPtr host = log4cxx::Logger::getLogger("host");
    for (int i = 0; i < 5; ++i)
        LOG4CXX_INFO(host, "a host line before the session");
    api.setLibraryPath(nullptr);  // a line of the library's before the session
    QTemporaryDir cache;
    ChildProcess desktop;
    if (!StartStandIn(desktop, standIn, cache.path().toStdString()))
        return 1;
    bool ok = Check(api.createModelExporter("TESTER", "1.0.0") != nullptr, "createModelExporter gives a session");
    ok = Check(api.validateSession(), "validateSession passes on the stand-in desktop") && ok;
    LOG4CXX_INFO(host, "a host line during the session");
    api.logInfo("a session line");
    api.deleteModelExporter();
    const std::string log = LogOf(cache);
    ok = Check(log.find("a host line") == std::string::npos, "the session's log holds no line of the host's") && ok;
    ok = Check(log.find("setLibraryPath: path is null; nothing done") != std::string::npos,
               "the session's log holds the library's line from before it") &&
         ok;
    ok = Check(log.find("a session line") != std::string::npos, "the session's log holds the session's line") && ok;
    QFile own(folder.path() + QStringLiteral("/host.log"));
    ok = Check(own.open(QIODevice::ReadOnly) && own.readAll().count("host a host line") == 6,
               "the host's log holds its own lines") &&
         ok;
    return ok ? 0 : 1;
}

int UserLevelLines(const Api& api, const char* standIn)
{
    // The user's own configuration: the set-up's lines, then level lines for
    // two of the library's loggers.
    QTemporaryDir cache;
    QFile config(cache.path() + QStringLiteral("/logs/TESTER_logconfig"));
    if (!QDir().mkpath(cache.path() + QStringLiteral("/logs")) || !config.open(QIODevice::WriteOnly))
        return 1;
    config.write("log4j.appender.q4File=org.apache.log4j.RollingFileAppender\n"
                 "log4j.appender.q4File.File=" + QFile::encodeName(cache.path()) + "/logs/TESTER.log\n"
                 "log4j.appender.q4File.MaxFileSize=1000KB\n"
                 "log4j.appender.q4File.MaxBackupIndex=10\n"
                 "log4j.appender.q4File.layout=org.apache.log4j.PatternLayout\n"
                 "log4j.appender.q4File.layout.ConversionPattern=%date %-6p %c{1} - %m%n\n"
                 "log4j.logger.TESTER=INFO, q4File\n"
                 "log4j.logger.KIV_Messaging=INFO\n"
                 "log4j.logger.KIV_Viewer=INFO\n");
    config.close();
    ChildProcess desktop;
    if (!StartStandIn(desktop, standIn, cache.path().toStdString()))
        return 1;
    bool ok = Check(api.createModelExporter("TESTER", "1.0.0") != nullptr, "createModelExporter gives a session");
    ok = Check(api.validateSession(), "validateSession passes on the stand-in desktop") && ok;
    // The library's viewer logger, by its name.
    LOG4CXX_INFO(log4cxx::Logger::getLogger("KIV_Viewer"), "a viewer line during the session");
    api.deleteModelExporter();
    const std::string log = LogOf(cache);
    // Lines of the messaging loggers from after the log set-up: the
    // desktop's answer and the session's end.
    for (const char* line : {"Server at http://localhost:8084 has session id:",
                             "Stopping client connection to http://localhost:8084",
                             "StopServer() called with no server running.", "a viewer line during the session"})
        ok = Check(log.find(line) != std::string::npos, (std::string("the session's log holds ") + line).c_str()) && ok;
    if (!ok)
        std::fprintf(stderr, "the session's log:\n%s", log.c_str());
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
    if (!library || !standIn || !which) {
        std::fprintf(stderr, "usage: %s --library FILE --standin FILE "
                             "core-application|library-path-CASE|quiet-before-session|unload|"
                             "unload-reload-session|unload-host-logs|host-configures-log|user-level-lines\n", argv[0]);
        return 2;
    }
    if (!std::strcmp(which, "unload"))
        return Unload(library, [](const char*) { return true; });
    if (!std::strcmp(which, "unload-reload-session"))
        return Unload(library, [standIn](const char* path) {
            Api again;
            QTemporaryDir cache;
            return Load(path, again) && Session(again, standIn, cache);
        });
    if (!std::strcmp(which, "unload-host-logs"))
        return Unload(library, [](const char*) {
            LOG4CXX_INFO(log4cxx::Logger::getLogger("host"), "a host line after the library was unloaded");
            return true;
        });
    Api api;
    if (!Load(library, api))
        return 1;
    if (!std::strcmp(which, "core-application"))
        return CoreApplication(api);
    if (!std::strcmp(which, "host-configures-log"))
        return HostConfiguresLog(api, standIn);
    if (!std::strcmp(which, "user-level-lines"))
        return UserLevelLines(api, standIn);
    const char* const qtFolderFollows = "Qt's plug-in folder";
    const struct {
        const char* name;
        const char* path;  // the path of a case without a folder of its own
        Folder folder;
        const char* logged;
        bool emptyPluginVariable;
    } libraryPaths[] = {
        {"library-path-null", nullptr, Folder::None, "setLibraryPath: path is null; nothing done", false},
        {"library-path-empty", "", Folder::None, "setLibraryPath: path is empty; nothing done", false},
        {"library-path-missing", "/nonexistent/qt-plugins", Folder::None,
         "setLibraryPath: path names no existing folder; nothing done", false},
        {"library-path-relative", "plugins", Folder::None, "setLibraryPath: path is not absolute; nothing done",
         false},
        {"library-path-no-platforms", nullptr, Folder::Empty, qtFolderFollows, false},
        {"library-path-no-plugin-files", nullptr, Folder::PlatformsWithoutPlugins, qtFolderFollows, false},
        {"library-path-platforms-only", nullptr, Folder::OffscreenOnly, qtFolderFollows, false},
        {"library-path-minimal-only", nullptr, Folder::MinimalOnly, qtFolderFollows, false},
        {"library-path-empty-plugin-variable", nullptr, Folder::Empty, qtFolderFollows, true},
    };
    for (const auto& c : libraryPaths)
        if (!std::strcmp(which, c.name))
            return LibraryPath(api, standIn, c.path, c.folder, c.logged, c.emptyPluginVariable);
    if (!std::strcmp(which, "quiet-before-session"))
        return QuietBeforeSession(api);
    std::fprintf(stderr, "unknown case %s\n", which);
    return 2;
}
