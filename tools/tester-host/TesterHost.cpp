// TesterHost: a host plug-in of kind TESTER. Loads libCorvaneModelExporter
// with dlopen, resolves its sixty functions through the public header's
// types and drives three export sessions (first export, a change set,
// unchanged) of two source files against the stand-in desktop on a fresh
// cache, then has the checker load every stored version back and compare
// it with what was sent.
//
// It links Qt to act as the user at the library's export-models panel
// (PanelUser: a location for each new model stream, Start, and Close once
// the outcomes are in) and to answer any other modal dialog the library
// opens (the run then fails with the dialog's text instead of hanging), and
// never the schema code: the library carries it. Checks: validateSession,
// the chosen files, each file's outcome at the panel, isNewExport (true only
// at first), a stable getModelId, hasError, each commit, one acknowledged
// notice per changed commit and a last one per session,
// "<cache>logs/TESTER.log", and that the console shows none of the
// library's lines.
//
// Usage: TesterHost [--folder DIR] [--objects N] [--triangles N] [--seed N]
//                   [--library FILE] [--standin FILE] [--checker FILE]

#include "ChildProcess.h"
#include "CorvaneModelExporter.h"
#include "PanelUser.h"
#include "TesterModels.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>


namespace {

// --- the tester's own console -------------------------------------------------

// The console as it was before the library was loaded; the process's own
// standard output and error go to a capture file while the library lives.
FILE* g_console = stdout;

// Output goes through g_console, not stdout: once main has redirected descriptor 1, stdout leads
// to the capture file, and a line printed there would count as one of the library's. The flush
// keeps these lines in order with those the checker writes to the same descriptor.
void Say(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(g_console, format, arguments);
    va_end(arguments);
    std::fflush(g_console);
}

// Besides deciding the exit status, a count above zero stops the next session from starting and
// keeps the checker from being run.
int g_failures = 0;

// Records the failure and returns, so the caller has to leave by itself if it cannot go on.
void Fail(const QString& text)
{
    Say("FAIL: %s\n", qPrintable(text));
    ++g_failures;
}

// The text is an ordinary argument, built before the call even when the check passes, so it must
// be valid to build in both cases.
void Check(bool ok, const QString& text)
{
    if (!ok)
        Fail(text);
}

// --- the library's functions ----------------------------------------------------

struct Api {
// The pointer's type comes from the header's own declaration, so a changed signature reaches the
// calls below at compile time. decltype does not evaluate its operand, so naming the function here
// needs no link to the library.
#define CORVANE_POINTER(name) decltype(&::name) name = nullptr;
    CORVANE_MODEL_EXPORTER_FUNCTIONS(CORVANE_POINTER)
#undef CORVANE_POINTER
};

// Fills `api` and returns true when each name in the header's list was found. The library is not
// closed again, so the pointers stay valid until the process ends.
bool Load(const QString& path, Api& api)
{
    // RTLD_NOW makes an unresolved function symbol fail here with a message instead of at some
    // later call; RTLD_LOCAL keeps the library's symbols from resolving references of libraries
    // loaded afterwards.
    void* library = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        Fail(QStringLiteral("cannot load ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(dlerror()));
        return false;
    }
    int missing = 0;
// A missing function is counted and the loop of names goes on, so one run reports the whole list.
// The lookup uses the plain name, which means the library must export these functions without C++
// name mangling.
#define CORVANE_RESOLVE(name)                                                        \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));          \
    if (!api.name) {                                                                 \
        Fail(QStringLiteral("the library does not export ") + QStringLiteral(#name)); \
        ++missing;                                                                   \
    }
    CORVANE_MODEL_EXPORTER_FUNCTIONS(CORVANE_RESOLVE)
#undef CORVANE_RESOLVE
    return missing == 0;
}

// The first three fields are copied as numbers and the last eight bytes as they stand, so no byte
// order is changed. FromG is the exact inverse, which lets ids be compared after a round trip.
CorvaneGuid G(const QUuid& id)
{
    CorvaneGuid g{id.data1, id.data2, id.data3, {}};
    std::memcpy(g.Data4, id.data4, 8);
    return g;
}

QUuid FromG(const CorvaneGuid& g)
{
    return QUuid(g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                 g.Data4[6], g.Data4[7]);
}

// The result points into the string's own buffer and dies with it. Passing W(name) straight to a
// library call is fine, as even a temporary lives until the end of that statement; storing the
// pointer is not.
const CorvaneWChar* W(const QString& text)
{
    return reinterpret_cast<const CorvaneWChar*>(text.utf16());
}

// Copies the text, so the result does not depend on how long the library keeps its buffer. A null
// pointer becomes an empty string, which the comparison of chosen paths in main then reports as a
// mismatch.
QString FromW(const CorvaneWChar* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// The building's calls through the library's functions.
class LibraryCalls : public BuildingDemo::HostCalls {
public:
    // Keeps a reference to the function table, so the table must outlive this object; main's `api`
    // does.
    explicit LibraryCalls(const Api& library) : api(library) {}
    void CreateObject(const QUuid& id, const QString& name) override { api.createObject(G(id), W(name)); }
    void AddObjectToParent(const QUuid& id, const QUuid& parent) override { api.addObjectToParent(G(id), G(parent)); }
    void SetObjectTransform(const QUuid& id, const double matrix[16]) override
    {
        api.setObjectTransform(G(id), matrix);
    }
    int AddVertex(const QUuid& mesh, double x, double y, double z) override { return api.addVertex(G(mesh), x, y, z); }
    void AddTriangle(const QUuid& mesh, int a, int b, int c) override { api.addTriangle(G(mesh), a, b, c); }
    void AddLine(const QUuid& mesh, const Vector3d& s, const Vector3d& e) override
    {
        api.addLine(G(mesh), s.x, s.y, s.z, e.x, e.y, e.z);
    }
    void CreateCylinder(const QUuid& mesh, float length, float radius, int segments) override
    {
        api.createCylinder(G(mesh), length, radius, segments);
    }
    void ExportMesh(const QUuid& mesh) override { api.exportMesh(G(mesh)); }
    void SetObjectWithMesh(const QUuid& id, const QUuid& mesh) override { api.setObjectWithMesh(G(id), G(mesh)); }
    void SetObjectColor(const QUuid& id, const QColor& c) override
    {
        // QColor gives each component as a whole number from 0 to 255, so opaque red goes out as
        // 255, 0, 0, 255. SetColorName passes the same four numbers for a colour.
        api.setObjectColor(G(id), c.red(), c.green(), c.blue(), c.alpha());
    }
    void SetColorName(const QColor& c, const QString& name) override
    {
        api.setColorName(c.red(), c.green(), c.blue(), c.alpha(), W(name));
    }
    void AddTagToObject(const QString& name, const QString& value, const QUuid& id) override
    {
        api.addTagToObject(W(name), W(value), G(id));
    }
    void AddObjectProperty(const QUuid& id, const QString& category, const QString& name,
                           const QString& value) override
    {
        api.addObjectProperty(G(id), W(category), W(name), W(value));
    }
    void AddGridLevel(const QString& name, double elevation) override { api.addGridLevel(W(name), elevation); }
    void AddGridLine(const QString& name, const Vector3d& s, const Vector3d& e) override
    {
        api.addGridLine(W(name), s.x, s.y, s.z, e.x, e.y, e.z);
    }

private:
    const Api& api;
};

// --- modal dialogs ----------------------------------------------------------------

// A thread asks the host thread's event loop every 100 ms to look for a
// modal dialog; one found that is not the panel user's business is recorded
// and closed, so the run fails with its text instead of waiting for a user.
std::mutex g_dialogMutex;
// While this is null there is no panel user to ask, and CloseModalDialog closes whatever modal
// widget it finds.
PanelUser* g_user = nullptr;  // the host thread's; made with the first session
// Guarded by g_dialogMutex; CloseModalDialog adds to it and TakeDialogs empties it.
QStringList g_dialogs;
std::atomic<bool> g_watching{true};
// True from the moment a look is queued until it runs, so at most one waits in the event queue.
std::atomic<bool> g_lookPending{false};

// Runs on the application object's thread through a queued call, because widgets may be touched
// only there. The watcher thread itself never looks at a widget.
void CloseModalDialog()
{
    // Cleared before anything else, so the early return below also lets the watcher queue the next
    // look, and a dialog opened while this one is being closed can still be found.
    g_lookPending = false;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || (g_user && g_user->Owns(modal)))
        return;
    // A message box gives its own text; any other widget gives the texts of its labels. A window
    // titled "Export" with labels "File" and "Units" is recorded as "Export: File Units", the
    // trailing space removed by simplified().
    QString text = modal->windowTitle() + QStringLiteral(": ");
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        text += box->text();
    else
        for (QLabel* label : modal->findChildren<QLabel*>())
            text += label->text() + QLatin1Char(' ');
    {
        std::lock_guard<std::mutex> lock(g_dialogMutex);
        g_dialogs << text.simplified();
    }
    // reject() ends a dialog's exec() with the rejected result, so the library's call returns as
    // if the user had cancelled.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

void WatchForDialogs()
{
    while (g_watching) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The tester creates no application object itself, so this stays null until one has been
        // made in the process, and those rounds do nothing.
        QCoreApplication* application = QCoreApplication::instance();
        // exchange() sets the flag and tells whether it was already set. If the host thread
        // handles no events for a second, one look waits instead of about ten. The application
        // test comes first: a flag set without queueing a call would never be cleared, and the
        // watch would stop.
        if (application && !g_lookPending.exchange(true))
            QMetaObject::invokeMethod(application, &CloseModalDialog, Qt::QueuedConnection);
    }
}

// Copies and clears under one lock, so a dialog recorded meanwhile is neither lost nor reported
// twice.
QStringList TakeDialogs()
{
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    QStringList taken = g_dialogs;
    g_dialogs.clear();
    return taken;
}

// --- the stand-in desktop -----------------------------------------------------------

// The stand-in desktop on the product's port, and the notices it prints.
class StandIn {
public:
    bool Start(const QString& program, const QString& cache)
    {
        if (!child.Start(program.toStdString(), {"--cache", cache.toStdString(), "--port", "8084"})) {
            Fail(QStringLiteral("cannot start the stand-in desktop ") + program);
            return false;
        }
        std::string line;
        QStringList said;
        // The 30 seconds are given to each line anew, not to the start as a whole.
        while (child.ReadLine(line, 30000)) {
            // rfind with position 0 tests for a prefix, so text after the port number does not
            // matter.
            if (line.rfind("listening on port 8084", 0) == 0)
                return true;
            if (line.find("cannot listen") != std::string::npos) {
                Fail(QStringLiteral("port 8084 is taken: the desktop application or another tester is running; "
                                    "stop it or run the tester in a network namespace of its own (unshare -rn)"));
                return false;
            }
            // What the stand-in says before it ends is why.
            if (!line.empty())
                said << QString::fromLocal8Bit(line.c_str());
        }
        Fail(QStringLiteral("the stand-in desktop did not start listening") +
             (said.isEmpty() ? QString() : QStringLiteral(": ") + said.join(QStringLiteral("; "))));
        return false;
    }
    struct Notice {
        int items = 0;
        long long bytes = 0;
        bool last = false;
    };
    // The next notice the stand-in acknowledged, waiting at most `ms`.
    bool NextNotice(Notice& notice, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        std::string line;
        // The limit covers the whole wait, not each line: with 10000 ms and 2500 ms gone, the next
        // read gets 7500. The lower bound of 1 is for the time that passes between the two
        // elapsed() calls, which could otherwise give zero or less.
        while (waited.elapsed() < ms && child.ReadLine(line, int(std::max<qint64>(1, ms - waited.elapsed())))) {
            int number = 0, last = 0;
            char project[64] = {};
            // A line counts when all five fields are read; others are skipped. "notice 3: 12
            // items, 4096 bytes, project abc last 0" gives 12 items, 4096 bytes and last = false.
            // The width 63 leaves room for the terminating zero in `project`.
            if (std::sscanf(line.c_str(), "notice %d: %d items, %lld bytes, project %63s last %d", &number,
                            &notice.items, &notice.bytes, project, &last) == 5) {
                notice.last = last != 0;
                return true;
            }
        }
        return false;
    }

private:
    ChildProcess child;
};

// --- the session log ------------------------------------------------------------------

// The last commit summary ("==== ... ====") in the log after `from` bytes.
QString LastSummary(const QString& log, qint64 from)
{
    QFile file(log);
    // An unreadable log gives an empty summary, which fails the caller's check for changed and
    // unchanged exports alike.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return QString();
    QString summary;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int at = line.indexOf("==== ");
        // The text is cut from the first "==== ", which drops the log's own prefix. Starting lines
        // are passed over, and a later summary replaces an earlier one.
        if (at >= 0 && line.endsWith(" ====") && !line.contains("==== Starting "))
            summary = QString::fromUtf8(line.mid(at));
    }
    return summary;
}

// Gives 0 for a file that does not exist yet, so the first export reads the log from its
// beginning. A new QFileInfo per call avoids a cached size.
qint64 FileSize(const QString& path)
{
    return QFileInfo(path).size();
}

// The checker builds its expected models from these three numbers, so they must be the ones this
// run used. Returns -1 if it cannot be started, which the caller treats like any non-zero result.
int RunChecker(const QString& program, const QString& cache, int objects, int triangles, unsigned seed)
{
    ChildProcess checker;
    // The checker gets the saved console's descriptor, since descriptor 1 of this process is the
    // capture file by now.
    if (!checker.StartWritingTo(program.toStdString(),
                                {"--cache", cache.toStdString(), "--objects", std::to_string(objects), "--triangles",
                                 std::to_string(triangles), "--seed", std::to_string(seed)},
                                fileno(g_console)))
        return -1;
    return checker.Wait();
}

struct Options {
    QString folder;
    // These three defaults are the same as the checker's own.
    int objects = 2000;
    int triangles = 200000;
    unsigned seed = 7;
    QString library = QStringLiteral(TESTER_DEFAULT_LIBRARY);
    QString standIn = QStringLiteral(TESTER_DEFAULT_STANDIN);
    QString checker = QStringLiteral(TESTER_DEFAULT_CHECKER);
};

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves `i` past it. With none left it returns false, so an
        // option without its value falls through the remaining tests to the usage text.
        auto value = [&](QString& target) {
            if (i + 1 >= argc)
                return false;
            target = QString::fromLocal8Bit(argv[++i]);
            return true;
        };
        QString text;
        if (a == "--folder" && value(o.folder))
            continue;
        if (a == "--library" && value(o.library))
            continue;
        if (a == "--standin" && value(o.standIn))
            continue;
        if (a == "--checker" && value(o.checker))
            continue;
        if (a == "--objects" && value(text)) {
            // toInt() gives 0 for text that is not a number, so "--objects ten" is refused by the
            // range test below.
            o.objects = text.toInt();
            continue;
        }
        if (a == "--triangles" && value(text)) {
            o.triangles = text.toInt();
            continue;
        }
        if (a == "--seed" && value(text)) {
            o.seed = text.toUInt();
            continue;
        }
        std::fprintf(stderr,
                     "usage: %s [--folder DIR] [--objects N] [--triangles N] [--seed N] [--library FILE] "
                     "[--standin FILE] [--checker FILE]\n",
                     argv[0]);
        return false;
    }
    // For example, 5000 objects with 2000 triangles are refused.
    if (o.objects < 10 || o.triangles < o.objects) {
        std::fprintf(stderr, "need at least 10 objects and one triangle per object\n");
        return false;
    }
    return true;
}

}  // namespace

// Returns 2 for bad arguments or a folder already in use, 1 when something failed and 0 when the
// whole run passed.
int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    // Set before the library is loaded, because Qt reads it when the application object is made. A
    // value from the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Declared at this level because its destructor removes the folder: cache, logs and capture
    // file must last until the checker is done.
    std::unique_ptr<QTemporaryDir> temporary;
    QString folder = options.folder;
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        folder = temporary->path();
    }
    folder = QDir(folder).absolutePath();
    // An older cache would already hold model streams, and the first session expects both files to
    // be new.
    if (QDir(folder).exists(QStringLiteral("PersistenceManagerSQL"))) {
        std::fprintf(stderr, "%s already holds a cache; give an empty or new folder\n", qPrintable(folder));
        return 2;
    }
    QDir().mkpath(folder);
    const QString cache = folder + QLatin1Char('/');
    // Qt's own start-up notes go nowhere near the console either.
    const QString runtime = cache + QStringLiteral("runtime");
    QDir().mkpath(runtime);
    // A runtime directory is expected to belong to its owner alone; with wider permissions Qt
    // prints a warning.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());

    // The tester keeps the console; the process's standard output and error
    // go to a file, which must stay empty of the library's lines.
    g_console = fdopen(dup(1), "w");
    const QString capturePath = cache + QStringLiteral("console.txt");
    const int capture = open(capturePath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Kept so that standard error can be put back before the capture file is read.
    const int savedError = dup(2);
    dup2(capture, 1);
    dup2(capture, 2);

    const QList<TesterModels::Model> models = TesterModels::Make(options.objects, options.triangles, options.seed);
    Say("Tester host on %s\n", qPrintable(options.library));
    Say("Cache: %s\n", qPrintable(cache));
    Say("Models: %s (%d objects, %d triangles, change set: %s), %s (%d objects, %d triangles)\n",
        qPrintable(models[0].path), models[0].first.ObjectCount(), models[0].first.TriangleCount(),
        qPrintable(models[0].changeSet), qPrintable(models[1].path), models[1].first.ObjectCount(),
        models[1].first.TriangleCount());

    StandIn standIn;
    Api api;
    if (!standIn.Start(options.standIn, folder) || !Load(options.library, api)) {
        Say("FAILED\n");
        return 1;
    }
    // Started after the early return above, because destroying a thread that was not joined ends
    // the process. From here on each path must reach the join below.
    std::thread watcher(&WatchForDialogs);
    const QString log = cache + QStringLiteral("logs/TESTER.log");
    // One id per model, in the order of `models`, filled in the first session and compared in the
    // later ones.
    QList<QUuid> modelIds;
    int changedCommits = 0;

    // Sessions follow each other at once: versions exported within one second
    // must still be continued from the newest.
    for (int session = 1; session <= TesterModels::kSessions && g_failures == 0; ++session) {
        Say("\nSession %d\n", session);
        QElapsedTimer timer;
        timer.start();
        void* handle = api.createModelExporter("TESTER", "1.0.0");
        Check(handle != nullptr, QStringLiteral("createModelExporter gave no session"));
        // Made only once an application object exists, as its timer depends on Qt's event
        // processing. Without one the panel checks are skipped.
        if (!g_user && QCoreApplication::instance())
            g_user = new PanelUser;  // lives as long as the application object
        api.setLibraryPath(QLibraryInfo::location(QLibraryInfo::PluginsPath).toUtf8().constData());
        const bool valid = api.validateSession();
        const double startUp = timer.nsecsElapsed() / 1e9;
        Say("  start-up (createModelExporter, setLibraryPath, validateSession): %.3f s\n", startUp);
        Check(valid, QStringLiteral("validateSession failed"));
        // Taken before the early exit, so a dialog that explains a failed validation is still
        // reported.
        for (const QString& dialog : TakeDialogs())
            Fail(QStringLiteral("the library asked: ") + dialog);
        if (!valid) {
            api.deleteModelExporter();
            break;
        }

        for (const TesterModels::Model& m : models)
            api.addExportFile(m.path.toUtf8().constData(), G(m.hostModelId), qPrintable(m.first.features.units),
                              W(m.categories));
        api.setupExportFiles();
        // Must come before selectExportFiles: the user acts from inside that call, while the panel
        // runs its event loop.
        if (g_user)
            g_user->Begin(PanelUser::Intent::Start);
        const QString chosen = FromW(api.selectExportFiles());
        Check(chosen == models[0].path + QLatin1Char('\n') + models[1].path,
              QStringLiteral("selectExportFiles chose ") + chosen);
        if (g_user) {
            for (const QString& problem : g_user->TakeProblems())
                Fail(QStringLiteral("at the export panel: ") + problem);
            // Both files are new in the first session, so a group is picked twice. Later sessions
            // continue the existing streams, and no location may be asked for.
            const QStringList expected = session == 1 ? QStringList{QStringLiteral("Stand-in Project"),
                                                                    QStringLiteral("Stand-in Project")}
                                                      : QStringList();
            Check(g_user->PickedLocations() == expected,
                  QStringLiteral("locations picked at the panel: ") + g_user->PickedLocations().join(", "));
        }

        for (int f = 0; f < models.size(); ++f) {
            const TesterModels::Model& m = models[f];
            const QByteArray path = m.path.toUtf8();
            const BuildingDemo::Building& building = session == 1 ? m.first : m.changed;
            // The third session sends what the second sent, so nothing changes. A file with a
            // change set therefore counts as changed in sessions 1 and 2, one without only in
            // session 1.
            const bool changes = session == 1 || (session == 2 && m.changes);
            Check(api.isNewExport(path.constData()) == (session == 1),
                  QStringLiteral("isNewExport of %1 in session %2").arg(m.path).arg(session));
            // Taken before the transaction opens, so that LastSummary cannot pick up the summary
            // of an earlier commit.
            const qint64 logBefore = FileSize(log);
            QElapsedTimer exportTimer;
            exportTimer.start();
            const double cpuStart = BuildingDemo::ThreadCpuSeconds();
            if (!api.openTransaction(path.constData())) {
                Fail(QStringLiteral("openTransaction failed for ") + m.path);
                continue;
            }
            const QUuid modelId = FromG(api.getModelId());
            if (session == 1)
                modelIds.append(modelId);
            // In the first session the id was just appended, so this only rules out a null one;
            // later it must equal the id from the first session.
            Check(!modelId.isNull() && modelId == modelIds.value(f),
                  QStringLiteral("getModelId of %1 changed to %2").arg(m.path, modelId.toString()));
            LibraryCalls calls(api);
            BuildingDemo::Send(building, calls, modelId);
            Check(!api.hasError(), QStringLiteral("hasError after sending ") + m.path);
            const bool committed = api.commitTransaction("Tester export");
            const double seconds = exportTimer.nsecsElapsed() / 1e9;
            const double cpuSeconds = BuildingDemo::ThreadCpuSeconds() - cpuStart;
            Check(committed, QStringLiteral("commitTransaction failed for ") + m.path);
            const QString summary = LastSummary(log, logBefore);
            long long bytes = 0;
            if (changes) {
                ++changedCommits;
                StandIn::Notice notice;
                // A notice marked last belongs to the end of the session, so it is wrong here. An
                // unchanged commit is not waited for; if it did send a notice, a later read would
                // find that one and fail.
                if (!standIn.NextNotice(notice, 10000) || notice.last)
                    Fail(QStringLiteral("no acknowledged notice after the commit of ") + m.path);
                bytes = notice.bytes;
            }
            // An empty summary fails both branches, so a commit that logs nothing is never taken
            // for an unchanged one.
            Check(changes ? !summary.contains(QLatin1String("No changes")) && !summary.isEmpty()
                          : summary.contains(QLatin1String("No changes")),
                  QStringLiteral("the commit of %1 in session %2 logged \"%3\"").arg(m.path).arg(session).arg(summary));
            Say("  export of %s (%d objects, %d triangles): %s\n    %s\n    bytes written %lld, time %.3f s (cpu "
                "%.3f s)\n",
                qPrintable(QFileInfo(m.path).fileName()), building.ObjectCount(), building.TriangleCount(),
                committed ? "committed" : "FAILED", qPrintable(summary), bytes, seconds, cpuSeconds);
        }
        for (const QString& dialog : TakeDialogs())
            Fail(QStringLiteral("the library asked: ") + dialog);

        // The panel shows each file's outcome; the user closes it.
        if (g_user) {
            for (const TesterModels::Model& m : models) {
                const bool changes = session == 1 || (session == 2 && m.changes);
                const QString status = g_user->Outcomes().value(m.path);
                // A file without a recorded outcome gives an empty status, which matches neither
                // text.
                Check(status == (changes ? QLatin1String("Complete") : QLatin1String("No changes found")),
                      QStringLiteral("the panel shows %1 for %2 in session %3").arg(status, m.path).arg(session));
            }
            g_user->Begin(PanelUser::Intent::Close);
            // The panel is entered a second time just to be closed, and a null result shows that
            // nothing was chosen.
            Check(api.selectExportFiles() == nullptr, QStringLiteral("Close at the panel chose files"));
            for (const QString& problem : g_user->TakeProblems())
                Fail(QStringLiteral("at the export panel: ") + problem);
        }

        timer.restart();
        api.deleteModelExporter();
        Say("  teardown (deleteModelExporter): %.3f s\n", timer.nsecsElapsed() / 1e9);
        StandIn::Notice last;
        // Read after deleteModelExporter, which ends the session; a leftover commit notice found
        // here fails because its last flag is 0.
        if (!standIn.NextNotice(last, 10000) || !last.last)
            Fail(QStringLiteral("no last notice at the end of session %1").arg(session));
    }
    g_watching = false;
    // The watcher may still be in its sleep, so this can take about 100 ms.
    watcher.join();

    // Every line the library wrote went to its log, none to the console.
    std::fflush(stdout);
    // Flushed while the descriptors still lead to the capture file; otherwise buffered text would
    // miss it and reach the console.
    std::fflush(stderr);
    dup2(savedError, 2);
    QFile console(capturePath);
    console.open(QIODevice::ReadOnly);
    const QByteArray shown = console.readAll().trimmed();
    if (!shown.isEmpty())
        Fail(QStringLiteral("the console shows the library's lines:\n") + QString::fromLocal8Bit(shown.left(2000)));
    QFile logFile(log);
    Check(logFile.open(QIODevice::ReadOnly) && logFile.size() > 0, QStringLiteral("no session log ") + log);
    const QByteArray logText = logFile.isOpen() ? logFile.readAll() : QByteArray();
    // Two files in session 1 give the two new streams; two files in each of sessions 2 and 3 give
    // the four updates. An unchanged export also logs its start.
    Check(logText.count("==== Starting NEW Model Stream") == 2 && logText.count("==== Starting UPDATE Model Stream") == 4,
          QStringLiteral("the session log does not show two new and four updated exports"));
    Say("\nNotices: %d acknowledged commits; session log %s (%lld bytes)\n", changedCommits, qPrintable(log),
        static_cast<long long>(logText.size()));

    // The checker runs only after a run without failures, since an incomplete one would lack
    // versions it expects.
    if (g_failures == 0) {
        Say("\nChecking every stored version against what was sent\n");
        const int checked = RunChecker(options.checker, folder, options.objects, options.triangles, options.seed);
        Check(checked == 0, QStringLiteral("the checker found differences"));
    }
    Say("\n%s\n", g_failures ? "FAILED" : "OK: three sessions exported through the library and every stored version "
                                          "matches");
    return g_failures ? 1 : 0;
}
