// The exported C functions: the only entry points of the export road. Each
// converts its arguments, forwards to the export session or the open export
// transaction and converts the result back. None lets an exception reach
// the host: one that escapes is logged and, with a transaction open,
// recorded as its error.
//
// Process-wide state, host thread only: the session, the open transaction,
// the files announced since the last setupExportFiles and the result
// buffers of the functions that hand out pointers.

#include "ModelExporterCInterface.h"

#include "DrawableFactory.h"
#include "ExportFileRecord.h"
#include "ExportTransaction.h"
#include "KIVlog.h"
#include "Matrix4x4.h"
#include "ModelExporterUI.h"
#include "SessionLog.h"
#include "Vector3d.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <exception>
#include <string>
#include <vector>

using namespace ModelExporterCInterface;

namespace {

// Each exported function that returns text, ids or a matrix has a result buffer of its own here. A
// call of getObjectName therefore leaves the text of selectExportFiles alone, while a second call
// of the same function overwrites what the first one returned.
struct State {
    std::unique_ptr<ModelExporterUI> session;
    // Built with a plain pointer to the session, so it has to end before the session does;
    // deleteSession keeps that order.
    std::unique_ptr<ExportTransaction> transaction;
    // Files have to be announced after createModelExporter, because that call empties this list
    // through deleteSession.
    QList<ExportFileRecord> pendingFiles;
    // Survives deleteSession: settings given once apply to later sessions made by
    // createModelExporter too.
    DesktopSettings desktop;
    std::u16string nameBuffer;
    std::u16string chosenFilesBuffer;
    std::vector<CorvaneGuid> children;
    Matrix4x4 transformBuffer;
    Matrix4x4 siteTransformBuffer;
};

// Since the State is never destroyed, a session still open when the process ends does not run its
// destructor. The host has to call deleteModelExporter for that.
State* MakeState()
{
    auto* made = new State;  // lives until the process ends
    // getChildren hands out the array's storage even when it is empty.
    made->children.reserve(64);
    return made;
}

// Made when the library is loaded, before any function can be called; a
// plain pointer keeps the per-call cost of reaching it to one load.
State* const g_state = MakeState();

inline State& state()
{
    return *g_state;
}

// From the library's load on, nothing it logs before a session reaches the
// host's console; the first session's log file gets those lines.
const bool g_linesKeptUntilSession = (SessionLog::KeepLinesUntilSession(), true);

// Kept alive as long as the application object.
int g_argc = 1;
// A writable array and not a literal, since QApplication takes a char** and may remove entries
// from it.
char g_argument[] = "CorvaneModelExporter";
char* g_argv[] = {g_argument, nullptr};

// Qt's own plug-in folder (platforms, SQL drivers, image formats, styles)
// follows the library paths, unless they hold it already: folders the host
// named with setLibraryPath come first and may hold any part of the
// plug-ins Qt needs, or none; what they lack is found in Qt's own folder.
// Only before the library makes its application object, which aborts the
// host when it finds no platform plug-in.
void keepQtPluginFolderReachable()
{
    QStringList paths = QCoreApplication::libraryPaths();
    const QString qtPlugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    // The canonical path is empty when the folder does not exist. The test for an empty one below
    // keeps two missing folders from counting as the same folder.
    const QString canonical = QFileInfo(qtPlugins).canonicalFilePath();
    // The text is compared first and the canonical path second, so Qt's folder is also recognised
    // when the host named it through a symbolic link.
    for (const QString& path : paths)
        if (path == qtPlugins || (!canonical.isEmpty() && QFileInfo(path).canonicalFilePath() == canonical))
            return;
    KIVlog::log(KIVlog::General, KIVlog::Info,
                QStringLiteral("Qt's plug-in folder %1 follows the library paths \"%2\"")
                    .arg(qtPlugins, paths.join(QStringLiteral("\", \""))));
    paths << qtPlugins;
    QCoreApplication::setLibraryPaths(paths);
}

// Has to run before a session is built, and may run any number of times: both steps first look
// whether their object is already there.
void ensureApplicationAndFactory()
{
    if (!QCoreApplication::instance()) {
        keepQtPluginFolderReachable();
        // Qt reads this attribute while it constructs the application object, so setting it after
        // the next line would have no effect.
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        // The pointer is not stored because the object registers itself:
        // QCoreApplication::instance() finds it on the next call, and no second one is made.
        new QApplication(g_argc, g_argv);
    }
    // A host with an application of its own needs the factory all the same.
    if (!DrawableFactory::IsInstalled())
        DrawableFactory::SetInstance(new DrawableFactory);
}

// Takes the most specific place there is: the open transaction, else the session, else the process
// log. An error recorded in the transaction can be seen by the host through hasError.
void logBoundaryError(const QString& text)
{
    State& s = state();
    // This runs inside the catch handlers of guarded. An exception thrown while logging would
    // leave them and reach the host, so it is swallowed here.
    try {
        if (s.transaction)
            s.transaction->RecordError(text);  // logged through the session
        else if (s.session)
            s.session->LogError(text);
        else
            KIVlog::log(KIVlog::General, KIVlog::Error, text);
    } catch (...) {
    }
}

// Runs `body` and hands back its result; an exception gives `neutral`.
template <typename R, typename F>
R guarded(const char* function, R neutral, F&& body)
{
    // R is deduced from `neutral` alone and the body's result is converted to it, which is why
    // callers write int32_t(-1) or a static_cast there. The `neutral` argument is evaluated by the
    // caller, outside this try, so it has to be an expression that does not throw.
    try {
        return body();
    } catch (const std::exception& e) {
        logBoundaryError(QLatin1String(function) + QStringLiteral(": exception: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logBoundaryError(QLatin1String(function) + QStringLiteral(": unknown exception"));
    }
    return neutral;
}

// Wraps a body without a result so that it shares the handlers of the form above; the 0 is read by
// nobody.
template <typename F>
void guarded(const char* function, F&& body)
{
    guarded(function, 0, [&] {
        body();
        return 0;
    });
}

// An argument refused at the boundary: logged, never a transaction's error.
void logArgumentError(const char* function, const char* argument, const char* fault)
{
    // The arguments "setLibraryPath", "path" and "is empty" give the line "setLibraryPath: path is
    // empty; nothing done".
    const QString text = QLatin1String(function) + QStringLiteral(": ") + QLatin1String(argument) + QLatin1Char(' ') +
                         QLatin1String(fault) + QStringLiteral("; nothing done");
    if (state().session)
        state().session->LogError(text);
    else
        KIVlog::log(KIVlog::General, KIVlog::Error, text);
}

// True means refused and already logged, so a caller only has to return. Callers that test
// transaction() first do not log a null pointer when no transaction is open.
bool nullArgument(const void* pointer, const char* function, const char* argument)
{
    if (pointer)
        return false;
    logArgumentError(function, argument, "is null");
    return true;
}

// Null when no transaction is open. The pointer is not owned and is fetched anew for each use,
// because opening, committing, aborting and ending the session all replace or remove the object.
ExportTransaction* transaction()
{
    return state().transaction.get();
}

ModelExporterUI* session()
{
    return state().session.get();
}

// The record of a path; a default record without a session.
ExportFileRecord recordOf(const char* path)
{
    // Without a session the functions that read a record answer from the defaults of
    // ExportFileRecord, not from the neutral value they give to guarded.
    return session() ? session()->GetExportFileRecord(QStringFromNarrow(path)) : ExportFileRecord();
}

// size() counts 16-bit units, so a character outside the basic plane counts as two and is copied
// whole. Assigning may move the buffer's storage, which ends the use of a pointer taken from it
// earlier.
void toWide(const QString& text, std::u16string& buffer)
{
    buffer.assign(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// The transaction goes before the session it points to. Works just as well with nothing open, and
// leaves the desktop settings and the result buffers as they are.
void deleteSession()
{
    State& s = state();
    s.pendingFiles.clear();
    s.transaction.reset();
    s.session.reset();
}

}  // namespace

// --- test hook ----------------------------------------------------------------

namespace ModelExporterCInterface {

// Takes ownership of a session that is already built, where createModelExporter builds its own. A
// null one only ends the current session.
void InstallSession(std::unique_ptr<ModelExporterUI> newSession)
{
    ensureApplicationAndFactory();
    deleteSession();
    state().session = std::move(newSession);
}

// Has to come before createModelExporter, which reads the settings when it builds the session.
void SetDesktopSettings(const DesktopSettings& settings)
{
    state().desktop = settings;
}

ModelExporterUI* CurrentSession()
{
    return session();
}

ExportTransaction* CurrentTransaction()
{
    return transaction();
}

int PendingExportFileCount()
{
    return state().pendingFiles.size();
}

}  // namespace ModelExporterCInterface

// --- session ------------------------------------------------------------------

extern "C" {

// The result only tells whether a session was made: no function here takes the pointer back, since
// they all act on the one session of the process.
void* createModelExporter(const char* hostKind, const char* pluginVersion)
{
    return guarded("createModelExporter", static_cast<void*>(nullptr), [&]() -> void* {
        ensureApplicationAndFactory();
        // The old session ends before the new one is built. When the construction fails, the host
        // is therefore left with no session at all and not with the earlier one.
        deleteSession();
        // Running out of memory gives null without a log line, as building one would need memory
        // again. Other exceptions go on to guarded, which logs them and also gives null.
        try {
            state().session = std::make_unique<ModelExporterUI>(QStringFromNarrow(hostKind),
                                                                QStringFromNarrow(pluginVersion), state().desktop);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return session();
    });
}

// An open transaction ends without a commit, and files announced but not yet set up are dropped.
// Does nothing harmful when there is no session.
void deleteModelExporter(void)
{
    guarded("deleteModelExporter", [] { deleteSession(); });
}

// Without a session the answer is false, the same as for a session that fails its validation.
bool validateSession(void)
{
    return guarded("validateSession", false, [] { return session() && session()->ValidateSession(); });
}

// Helps Qt find its platform plug-in only when called before createModelExporter, which may make
// the application object. At that point keepQtPluginFolderReachable adds Qt's own folder behind
// the one set here.
void setLibraryPath(const char* path)
{
    guarded("setLibraryPath", [&] {
        // An empty list would leave the application object without its
        // platform plug-in, which aborts the host.
        if (nullArgument(path, "setLibraryPath", "path"))
            return;
        // Reads the first character, so the null test has to come before it.
        if (!*path) {
            logArgumentError("setLibraryPath", "path", "is empty");
            return;
        }
        // Neither may a relative path (resolved against whatever folder the
        // host is in) or one that names no folder.
        const QString folder = QStringFromNarrow(path);
        // A path such as "plugins" is refused here even when the host's current folder happens to
        // hold a folder of that name.
        if (!QDir::isAbsolutePath(folder)) {
            logArgumentError("setLibraryPath", "path", "is not absolute");
            return;
        }
        // isDir is false both for a missing path and for a plain file, and follows a symbolic link
        // to a folder.
        if (!QFileInfo(folder).isDir()) {
            logArgumentError("setLibraryPath", "path", "names no existing folder");
            return;
        }
        // Replaces the whole list: a second call drops the folder of the first.
        QCoreApplication::setLibraryPaths(QStringList{folder});
    });
}

// With a transaction open the text becomes that transaction's error and is not just a log line.
// Without a session it is dropped.
void logError(const char* text)
{
    guarded("logError", [&] {
        if (transaction())
            transaction()->RecordError(QStringFromNarrow(text));
        else if (session())
            session()->LogError(QStringFromNarrow(text));
    });
}

// Unlike logError, this goes to the session even when a transaction is open, and so does
// logWarning; neither marks the transaction as failed.
void logInfo(const char* text)
{
    guarded("logInfo", [&] {
        if (session())
            session()->LogInfo(QStringFromNarrow(text));
    });
}

void logWarning(const char* text)
{
    guarded("logWarning", [&] {
        if (session())
            session()->LogWarning(QStringFromNarrow(text));
    });
}

// Has to be asked before commitTransaction, which ends the transaction: afterwards the answer is
// false, and the commit's own result is what tells of a failure.
bool hasError(void)
{
    return guarded("hasError", false, [] { return transaction() && transaction()->HasError(); });
}

// Answers true without a session or after an exception, so a host that polls this in its export
// loop stops instead of going on with nowhere to send its objects.
bool isStopped(void)
{
    return guarded("isStopped", true, [] { return !session() || session()->isStopped(); });
}

void updateProgress(const char* filePath, int32_t done, int32_t total)
{
    guarded("updateProgress", [&] {
        if (session())
            session()->updateProgress(QStringFromNarrow(filePath), done, total);
    });
}

void updateProgressLabel(const char* filePath, const CorvaneWChar* label)
{
    guarded("updateProgressLabel", [&] {
        if (session())
            session()->updateProgressLabel(QStringFromNarrow(filePath), QStringFromWide(label));
    });
}

// --- files and settings ---------------------------------------------------------

void addExportFile(const char* filePath, CorvaneGuid hostModelId, const char* units,
                   const CorvaneWChar* propertyCategories)
{
    // Needs no session, and does not look for the same path in the list, so a file announced twice
    // gives two records. The category text "1\nWalls\n2\nHeight\nWidth" selects the properties
    // Height and Width of the category Walls. Fields not set here keep the record's defaults.
    guarded("addExportFile", [&] {
        ExportFileRecord record;
        record.path = QStringFromNarrow(filePath);
        record.hostModelId = ToQUuid(hostModelId);
        record.units = QStringFromNarrow(units);
        record.selectedPropertyCategories = ParsePropertyCategories(QStringFromWide(propertyCategories));
        state().pendingFiles.append(record);
    });
}

void setupExportFiles(void)
{
    guarded("setupExportFiles", [] {
        if (!session())
            return;
        // The list is copied and emptied before the panel is made, so an exception there does not
        // leave the files to be announced a second time. Without a session the return above comes
        // first and the files stay pending.
        const QList<ExportFileRecord> records = state().pendingFiles;
        state().pendingFiles.clear();
        session()->CreateExportPanel(records);
    });
}

const CorvaneWChar* selectExportFiles(void)
{
    // Null means that there is no session, that the panel gave no choice or that an exception was
    // caught. A choice without files gives an empty text that is not null.
    return guarded("selectExportFiles", static_cast<const CorvaneWChar*>(nullptr), []() -> const CorvaneWChar* {
        State& s = state();
        // Emptied before the panel runs, so a call that ends in null does not leave the earlier
        // choice in the buffer.
        s.chosenFilesBuffer.clear();
        if (!session())
            return nullptr;
        QList<ExportFileRecord> chosen;
        if (!session()->RunExportPanel(chosen))
            return nullptr;
        QStringList paths;
        for (const ExportFileRecord& record : chosen)
            paths.append(record.path);
        // The newline stands only between paths: "/a/one" and "/a/two" give "/a/one\n/a/two", with
        // none at the end.
        toWide(paths.join(QLatin1Char('\n')), s.chosenFilesBuffer);
        return s.chosenFilesBuffer.c_str();
    });
}

bool isExportSelected(void)
{
    return guarded("isExportSelected", false, [] { return session() && session()->IsExportSelected(); });
}

bool isNewExport(const char* filePath)
{
    // An exception answers true; without a session a default record decides.
    return guarded("isNewExport", true, [&] { return recordOf(filePath).IsNewExport(); });
}

bool isPropertyCategorySelected(const CorvaneWChar* category)
{
    // The open transaction answers, not the list of announced files, so the result is false until
    // openTransaction has succeeded.
    return guarded("isPropertyCategorySelected", false, [&] {
        return transaction() && transaction()->IsPropertySelected(QStringFromWide(category), QString());
    });
}

bool getExportLinesSetting(const char* filePath)
{
    // Read from the session's record of the path, so this works before a transaction is open, as
    // does the visibility setting below.
    return guarded("getExportLinesSetting", false,
                   [&] { return recordOf(filePath).exportSettings.export_acad_lines(); });
}

int32_t getExportVisibilitySetting(const char* filePath)
{
    // The 1 is given only after an exception. Without a session the value comes from a default
    // record.
    return guarded("getExportVisibilitySetting", int32_t(1),
                   [&] { return int32_t(recordOf(filePath).exportSettings.export_visibility()); });
}

int32_t getExportLocationSetting(void)
{
    // Without an open transaction this gives 0, and setExportLocationSetting ignores its value, so
    // both belong after openTransaction.
    return guarded("getExportLocationSetting", int32_t(0),
                   [] { return transaction() ? int32_t(transaction()->GetExportLocation()) : 0; });
}

void setExportLocationSetting(int32_t location)
{
    guarded("setExportLocationSetting", [&] {
        if (transaction())
            transaction()->SetExportLocation(location);
    });
}

CorvaneGuid getModelId(void)
{
    // Gives the null id when no transaction is open.
    return guarded("getModelId", FromQUuid(QUuid()), [] {
        return FromQUuid(transaction() ? transaction()->GetFileRecord().modelStreamId : QUuid());
    });
}

int32_t getGuidGenerationMode(void)
{
    // Both a missing transaction and an exception give -1.
    return guarded("getGuidGenerationMode", int32_t(-1),
                   [] { return transaction() ? int32_t(transaction()->GetGuidGenerationMode()) : -1; });
}

// --- transaction ----------------------------------------------------------------

bool openTransaction(const char* filePath)
{
    return guarded("openTransaction", false, [&] {
        State& s = state();
        if (!session())
            return false;
        const QString path = QStringFromNarrow(filePath);
        // An open transaction is dropped without a commit before the next one is built, so that
        // two never work on the session at once. The host is not told through the result; only the
        // warning in the log says so.
        if (s.transaction) {
            s.transaction.reset();
            session()->LogWarning(QStringLiteral("Aborting previous open transaction before opening new one for ") +
                                  path);
        }
        // The search is case-sensitive and relies on the session keeping its host kind in upper
        // case: a kind given as "navis" is kept as "NAVIS" and gets 5, while kinds without that
        // text get 2.
        const int mode = session()->GetHostKind().contains(QLatin1String("NAVIS")) ? 5 : 2;
        s.transaction = std::make_unique<ExportTransaction>(session(), session()->GetExportFileRecord(path), mode);
        // A transaction that already has an error after its construction is removed at once. The
        // modelling calls that may follow then find none and do nothing.
        if (s.transaction->HasError()) {
            s.transaction.reset();
            return false;
        }
        return true;
    });
}

bool commitTransaction(const char* commitNote)
{
    return guarded("commitTransaction", false, [&] {
        State& s = state();
        // Without a transaction a commit counts as failed, so a host that commits twice gets false
        // the second time.
        if (!s.transaction) {
            if (session())
                session()->LogWarning(QStringLiteral("No open transaction to commit"));
            return false;
        }
        // The transaction ends whatever happens inside the commit.
        std::unique_ptr<ExportTransaction> ending = std::move(s.transaction);
        // Stays true when an exception skips the assignment below, so a commit that was cut short
        // is never reported as done.
        bool failed = true;
        // The transaction has left the State by now, so guarded would log an exception only
        // through the session. Catching it here records it in the transaction that caused it.
        try {
            // The outcome is read from HasError afterwards, not from Commit itself.
            ending->Commit(QStringFromNarrow(commitNote));
            failed = ending->HasError();
        } catch (const std::exception& e) {
            ending->RecordError(QStringLiteral("commitTransaction: exception: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            ending->RecordError(QStringLiteral("commitTransaction: unknown exception"));
        }
        return !failed;
    });
}

void abortTransaction(void)
{
    // Destroys the transaction without calling Commit; with none open nothing happens.
    guarded("abortTransaction", [] { state().transaction.reset(); });
}

// --- objects --------------------------------------------------------------------

void createObject(CorvaneGuid objectId, const CorvaneWChar* name)
{
    // Without an open transaction the call is ignored without a log line, as in the other
    // modelling functions below. The host learns that there is none from the result of
    // openTransaction.
    guarded("createObject", [&] {
        if (transaction())
            transaction()->CreateObject(ToQUuid(objectId), QStringFromWide(name));
    });
}

void addObjectToParent(CorvaneGuid objectId, CorvaneGuid parentId)
{
    guarded("addObjectToParent", [&] {
        if (transaction())
            transaction()->AddObjectToParent(ToQUuid(objectId), ToQUuid(parentId));
    });
}

void renameObject(CorvaneGuid objectId, const CorvaneWChar* name)
{
    guarded("renameObject", [&] {
        if (transaction())
            transaction()->RenameObject(ToQUuid(objectId), QStringFromWide(name));
    });
}

bool idAlreadyExists(CorvaneGuid objectId)
{
    return guarded("idAlreadyExists", false,
                   [&] { return transaction() && transaction()->IdAlreadyExists(ToQUuid(objectId)); });
}

const CorvaneWChar* getObjectName(CorvaneGuid objectId)
{
    // The text stays valid until the next getObjectName. After an exception the host gets a
    // literal instead, so the result is a terminated text in that case too.
    std::u16string& buffer = state().nameBuffer;
    return guarded("getObjectName", static_cast<const CorvaneWChar*>(u""), [&] {
        toWide(transaction() ? transaction()->GetObjectName(ToQUuid(objectId)) : QString(), buffer);
        return buffer.c_str();
    });
}

CorvaneGuid getObjectParent(CorvaneGuid objectId)
{
    return guarded("getObjectParent", FromQUuid(QUuid()), [&] {
        return FromQUuid(transaction() ? transaction()->GetObjectParent(ToQUuid(objectId)) : QUuid());
    });
}

const CorvaneGuid* getChildren(CorvaneGuid objectId, int32_t* count)
{
    std::vector<CorvaneGuid>& children = state().children;
    return guarded("getChildren", static_cast<const CorvaneGuid*>(children.data()), [&] {
        // clear() keeps the capacity reserved by MakeState, so data() is not null for an object
        // without children.
        children.clear();
        // Without a count the host could not tell how many ids the array holds, so the children
        // are not even looked up.
        if (nullArgument(count, "getChildren", "count"))
            return static_cast<const CorvaneGuid*>(children.data());
        // With no transaction open the loop is skipped and the count becomes 0.
        if (transaction())
            for (const QUuid& child : transaction()->GetChildren(ToQUuid(objectId)))
                children.push_back(FromQUuid(child));
        *count = int32_t(children.size());
        // Valid until the next getChildren, which overwrites the ids and may move the storage when
        // the list grows.
        return static_cast<const CorvaneGuid*>(children.data());
    });
}

void setObjectSourceIntegerAndUniqueIds(CorvaneGuid objectId, int32_t elementId, const char* uniqueId)
{
    guarded("setObjectSourceIntegerAndUniqueIds", [&] {
        if (transaction())
            transaction()->SetObjectSourceIds(ToQUuid(objectId), elementId, QStringFromNarrow(uniqueId));
    });
}

CorvaneGuid makeGuidFromText(const char* text)
{
    // Needs an open transaction although no object is involved; without one the result is the null
    // id.
    return guarded("makeGuidFromText", FromQUuid(QUuid()), [&] {
        return FromQUuid(transaction() ? transaction()->MakeGuidFromText(QStringFromNarrow(text)) : QUuid());
    });
}

// --- geometry -------------------------------------------------------------------

int32_t addVertex(CorvaneGuid meshId, double x, double y, double z)
{
    // Gives -1 without a transaction or after an exception. The exception is also recorded as the
    // transaction's error, so a host need not test each vertex to learn of it.
    return guarded("addVertex", int32_t(-1),
                   [&] { return transaction() ? int32_t(transaction()->AddVertex(ToQUuid(meshId), x, y, z)) : -1; });
}

int32_t addNormal(CorvaneGuid meshId, float x, float y, float z)
{
    return guarded("addNormal", int32_t(-1),
                   [&] { return transaction() ? int32_t(transaction()->AddNormal(ToQUuid(meshId), x, y, z)) : -1; });
}

void addTriangle(CorvaneGuid meshId, int32_t v1, int32_t v2, int32_t v3)
{
    guarded("addTriangle", [&] {
        if (transaction())
            transaction()->AddTriangle(ToQUuid(meshId), v1, v2, v3);
    });
}

void addTriangleWithNormals(CorvaneGuid meshId, int32_t v1, int32_t v2, int32_t v3, int32_t n1, int32_t n2,
                            int32_t n3)
{
    guarded("addTriangleWithNormals", [&] {
        if (transaction())
            transaction()->AddTriangleWithNormals(ToQUuid(meshId), v1, v2, v3, n1, n2, n3);
    });
}

void addLine(CorvaneGuid meshId, double startX, double startY, double startZ, double endX, double endY, double endZ)
{
    guarded("addLine", [&] {
        if (transaction())
            transaction()->AddLine(ToQUuid(meshId), Vector3d(startX, startY, startZ), Vector3d(endX, endY, endZ));
    });
}

void createCylinder(CorvaneGuid meshId, float length, float radius, int32_t segments)
{
    guarded("createCylinder", [&] {
        if (transaction())
            transaction()->CreateCylinder(ToQUuid(meshId), length, radius, segments);
    });
}

void smoothTriangleNormals(CorvaneGuid meshId, int32_t firstTriangle, int32_t lastTriangle)
{
    guarded("smoothTriangleNormals", [&] {
        if (transaction())
            transaction()->SmoothTriangleNormals(ToQUuid(meshId), firstTriangle, lastTriangle);
    });
}

void transformVertices(CorvaneGuid meshId, const double* matrix)
{
    // The null test has to come before Matrix4x4(matrix), which gets the bare pointer without a
    // length. A refused matrix leaves the vertices as they were and does not fail the transaction.
    guarded("transformVertices", [&] {
        if (transaction() && !nullArgument(matrix, "transformVertices", "matrix"))
            transaction()->TransformVertices(ToQUuid(meshId), Matrix4x4(matrix));
    });
}

void setObjectWithMesh(CorvaneGuid objectId, CorvaneGuid meshId)
{
    guarded("setObjectWithMesh", [&] {
        if (transaction())
            transaction()->SetObjectWithMesh(ToQUuid(objectId), ToQUuid(meshId));
    });
}

void exportMesh(CorvaneGuid meshId)
{
    guarded("exportMesh", [&] {
        if (transaction())
            transaction()->ExportMesh(ToQUuid(meshId));
    });
}

CorvaneGuid getObjectMesh(CorvaneGuid objectId)
{
    return guarded("getObjectMesh", FromQUuid(QUuid()), [&] {
        return FromQUuid(transaction() ? transaction()->GetObjectMesh(ToQUuid(objectId)) : QUuid());
    });
}

int32_t getTriangleCount(CorvaneGuid meshId)
{
    // A result of 0 can also mean that no transaction is open.
    return guarded("getTriangleCount", int32_t(0),
                   [&] { return transaction() ? int32_t(transaction()->GetTriangleCount(ToQUuid(meshId))) : 0; });
}

// --- transforms -----------------------------------------------------------------

void setObjectTransform(CorvaneGuid objectId, const double* matrix)
{
    guarded("setObjectTransform", [&] {
        if (transaction() && !nullArgument(matrix, "setObjectTransform", "matrix"))
            transaction()->SetObjectTransform(ToQUuid(objectId), Matrix4x4(matrix));
    });
}

void preConcatObjectTransform(CorvaneGuid objectId, const double* matrix)
{
    guarded("preConcatObjectTransform", [&] {
        if (transaction() && !nullArgument(matrix, "preConcatObjectTransform", "matrix"))
            transaction()->PreConcatObjectTransform(ToQUuid(objectId), Matrix4x4(matrix));
    });
}

void postConcatObjectTransform(CorvaneGuid objectId, const double* matrix)
{
    guarded("postConcatObjectTransform", [&] {
        if (transaction() && !nullArgument(matrix, "postConcatObjectTransform", "matrix"))
            transaction()->PostConcatObjectTransform(ToQUuid(objectId), Matrix4x4(matrix));
    });
}

const double* getObjectTransform(CorvaneGuid objectId)
{
    Matrix4x4& buffer = state().transformBuffer;
    return guarded("getObjectTransform", buffer.Data(), [&] {
        // The choice between the two matrices yields a temporary, which is gone after this
        // statement. It is copied to the State so that the returned pointer outlives the call.
        buffer = transaction() ? transaction()->GetObjectTransform(ToQUuid(objectId)) : Matrix4x4();
        return buffer.Data();
    });
}

void setSourceSiteTransform(const double* matrix)
{
    guarded("setSourceSiteTransform", [&] {
        if (transaction() && !nullArgument(matrix, "setSourceSiteTransform", "matrix"))
            transaction()->SetSourceSiteTransform(Matrix4x4(matrix));
    });
}

const double* getSourceSiteTransformOfPreviousVersion(void)
{
    // A buffer apart from that of getObjectTransform, so the host can hold both matrices at the
    // same time.
    Matrix4x4& buffer = state().siteTransformBuffer;
    return guarded("getSourceSiteTransformOfPreviousVersion", buffer.Data(), [&] {
        buffer = transaction() ? transaction()->GetSourceSiteTransformOfPreviousVersion() : Matrix4x4();
        return buffer.Data();
    });
}

// --- tags, properties, colours and grids ----------------------------------------

void addTagToObject(const CorvaneWChar* tagName, const CorvaneWChar* tagValue, CorvaneGuid objectId)
{
    // The object id comes last here but first in the tag query and the property function below.
    guarded("addTagToObject", [&] {
        if (transaction())
            transaction()->AddTagToObject(QStringFromWide(tagName), QStringFromWide(tagValue), ToQUuid(objectId));
    });
}

bool objectHasTagName(CorvaneGuid objectId, const CorvaneWChar* tagName)
{
    return guarded("objectHasTagName", false, [&] {
        return transaction() && transaction()->ObjectHasTagName(ToQUuid(objectId), QStringFromWide(tagName));
    });
}

void addObjectProperty(CorvaneGuid objectId, const CorvaneWChar* category, const CorvaneWChar* name,
                       const CorvaneWChar* value)
{
    guarded("addObjectProperty", [&] {
        if (transaction())
            transaction()->AddObjectProperty(ToQUuid(objectId), QStringFromWide(category), QStringFromWide(name),
                                             QStringFromWide(value));
    });
}

void setObjectColor(CorvaneGuid objectId, int32_t red, int32_t green, int32_t blue, int32_t alpha)
{
    // QColor takes components from 0 to 255; a single one outside, such as a red of 256, makes the
    // whole colour invalid.
    guarded("setObjectColor", [&] {
        if (transaction())
            transaction()->SetObjectColor(ToQUuid(objectId), QColor(red, green, blue, alpha));
    });
}

void setColorName(int32_t red, int32_t green, int32_t blue, int32_t alpha, const CorvaneWChar* name)
{
    guarded("setColorName", [&] {
        if (transaction())
            transaction()->SetColorName(QColor(red, green, blue, alpha), QStringFromWide(name));
    });
}

void addGridLevel(const CorvaneWChar* name, double elevation)
{
    guarded("addGridLevel", [&] {
        if (transaction())
            transaction()->AddGridLevel(QStringFromWide(name), elevation);
    });
}

void addGridLine(const CorvaneWChar* name, double startX, double startY, double startZ, double endX, double endY,
                 double endZ)
{
    // The six numbers become two points, start before end, in the order addLine uses.
    guarded("addGridLine", [&] {
        if (transaction())
            transaction()->AddGridLine(QStringFromWide(name), Vector3d(startX, startY, startZ),
                                       Vector3d(endX, endY, endZ));
    });
}

}  // extern "C"

// A definition whose parameters differ from the public header's declaration
// does not compile: functions with C linkage cannot be overloaded.
