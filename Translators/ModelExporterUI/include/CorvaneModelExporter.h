/*
 * CorvaneModelExporter.h: the functions of libCorvaneModelExporter for host
 * plug-ins. Valid C99 and C++17.
 *
 * A plug-in drives one export session per process:
 *
 *   createModelExporter("REVIT", "3.10.7");
 *   if (validateSession()) {
 *       addExportFile(path, hostModelId, "feet", categories);   once per file
 *       setupExportFiles();
 *       chosen = selectExportFiles();          paths joined by U+000A, or NULL
 *       for each chosen path:
 *           openTransaction(path);
 *           createObject(...), addVertex(...), exportMesh(...), ...
 *           commitTransaction("note");
 *   }
 *   deleteModelExporter();
 *
 * Conventions
 * - Every function is called on the host's thread; none throws, none may be
 *   called from two threads at once.
 * - Narrow text (paths, modes, units, log text) is NUL-terminated UTF-8.
 *   Wide text (object names, tags, properties, categories, colour names) is
 *   NUL-terminated UTF-16 in 16-bit units (CorvaneWChar); unpaired
 *   surrogates are accepted (a lone high surrogate is dropped, a lone low
 *   one stands for its low ten bits). A NULL text counts as the empty text.
 * - Identifiers are 16-byte Windows GUIDs passed and returned by value.
 * - Matrices are sixteen doubles, row by row, for row vectors (p' = p * M),
 *   the translation in elements 12 to 14.
 * - Flags are bool, counts and indices 32-bit signed ints.
 * - A function that needs the session does nothing and returns its neutral
 *   value (given per function below) before createModelExporter and after
 *   deleteModelExporter. A function that needs an open transaction does the
 *   same while none is open. A NULL matrix or out-pointer makes the call do
 *   nothing (an error line goes to the log).
 * - Returned pointers address buffers of the library: each stays valid, and
 *   unchanged, until the next call of the same function (also across
 *   deleteModelExporter). Copy what you keep; never free them.
 * - Failures inside a transaction are recorded as its error: see hasError
 *   and the result of commitTransaction.
 */
#ifndef CORVANE_MODEL_EXPORTER_H
#define CORVANE_MODEL_EXPORTER_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(CORVANE_MODEL_EXPORTER_BUILD)
#define CORVANE_API __declspec(dllexport)
#else
#define CORVANE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define CORVANE_API __attribute__((visibility("default")))
#else
#define CORVANE_API
#endif

#ifdef __cplusplus
extern "C" {
typedef char16_t CorvaneWChar;
#else
typedef uint16_t CorvaneWChar;
#endif

/* The Windows GUID layout: Data1 to Data3 in the machine's byte order, then
   the eight bytes of Data4. The null GUID is all zero. */
typedef struct CorvaneGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} CorvaneGuid;

/* ---- Session ----------------------------------------------------------- */

/* Creates the Qt application object and the drawable factory when the
   process has none, ends an earlier session (as deleteModelExporter), then
   starts the session for the host kind ("REVIT", "AUTOCAD", "NAVIS",
   "TESTER", "IFC...", any case) and the plug-in's version "major.minor.patch".
   Starting asks the desktop application (or, offline, the user) for the
   cache, the user and the project. A host whose application object is no
   QApplication gets no dialogs or message boxes from the session: each
   counts as dismissed and is logged. Returns an opaque handle of the
   session; NULL when it could not be created. */
CORVANE_API void* createModelExporter(const char* hostKind, const char* pluginVersion);
/* Ends the session: forgets the announced files, drops the open transaction
   without committing, deletes the session. Result buffers keep their last
   contents. */
CORVANE_API void deleteModelExporter(void);
/* Whether the session may export (cache, user, not read-only, plug-in
   version, project, write access, log set-up); tells the user what is
   missing. Neutral: false. */
CORVANE_API bool validateSession(void);
/* Replaces Qt's plug-in search paths by this one folder. Needs no session.
   NULL, an empty or relative path, or one that names no existing folder
   changes nothing and logs an error. When the library makes the Qt
   application itself, Qt's own plug-in folder follows the host's (unless
   the paths hold it already), so that plug-ins the host's folder lacks
   (platforms, SQL drivers) are found there. */
CORVANE_API void setLibraryPath(const char* path);
/* Writes to the session log. logError during a transaction also records the
   text as the transaction's error, so its commit fails. Neutral: nothing. */
CORVANE_API void logError(const char* text);
CORVANE_API void logInfo(const char* text);
CORVANE_API void logWarning(const char* text);
/* Whether the open transaction has recorded an error. Neutral: false. */
CORVANE_API bool hasError(void);
/* Whether the user pressed Stop in the export panel; true without a panel.
   Neutral: true. */
CORVANE_API bool isStopped(void);
/* Progress of one file in the export panel. Neutral: nothing. */
CORVANE_API void updateProgress(const char* filePath, int32_t done, int32_t total);
CORVANE_API void updateProgressLabel(const char* filePath, const CorvaneWChar* label);

/* ---- Files and settings ------------------------------------------------ */

/* Announces a source file: its path, the host's id of the model, its length
   unit ("feet", "mm", ...) and the property categories it offers, as lines
   separated by U+000A: the number of categories, then per category its
   name, the number of its property names and those names (may be NULL).
   Needs no session. */
CORVANE_API void addExportFile(const char* filePath, CorvaneGuid hostModelId, const char* units,
                               const CorvaneWChar* propertyCategories);
/* Hands the announced files to the export panel and forgets them.
   Neutral: nothing (the announced files are kept). */
CORVANE_API void setupExportFiles(void);
/* Runs the export panel. Returns the chosen paths joined by U+000A (no
   trailing line feed), valid until the next selectExportFiles; NULL when
   the user closed the panel. Neutral: NULL. */
CORVANE_API const CorvaneWChar* selectExportFiles(void);
/* The export settings' "selected objects only" choice. Neutral: false. */
CORVANE_API bool isExportSelected(void);
/* Whether the file starts a new model stream (also for a path the panel does
   not know). Neutral: true. */
CORVANE_API bool isNewExport(const char* filePath);
/* Whether the open transaction exports the property category. Neutral: false. */
CORVANE_API bool isPropertyCategorySelected(const CorvaneWChar* category);
/* The file's "export lines" setting. Neutral and unknown path: false. */
CORVANE_API bool getExportLinesSetting(const char* filePath);
/* The file's visibility setting. Neutral and unknown path: 1 (host-visible). */
CORVANE_API int32_t getExportVisibilitySetting(const char* filePath);
/* The open transaction's export location. Neutral: 0. */
CORVANE_API int32_t getExportLocationSetting(void);
CORVANE_API void setExportLocationSetting(int32_t location);
/* The model-stream id of the open transaction's file. Neutral: the null GUID. */
CORVANE_API CorvaneGuid getModelId(void);
/* How the open transaction derives ids from texts (0 to 5). Neutral: -1. */
CORVANE_API int32_t getGuidGenerationMode(void);

/* ---- Transaction ------------------------------------------------------- */

/* Opens the export of one chosen file; an open transaction is dropped first
   (with a warning). False when the transaction could not start. Neutral: false. */
CORVANE_API bool openTransaction(const char* filePath);
/* Writes the new version and ends the transaction whatever the outcome; true
   when no error was recorded. Neutral (no transaction): false. */
CORVANE_API bool commitTransaction(const char* commitNote);
/* Drops the open transaction without writing. */
CORVANE_API void abortTransaction(void);

/* ---- Objects (neutral: nothing, false, the null GUID) ------------------ */

CORVANE_API void createObject(CorvaneGuid objectId, const CorvaneWChar* name);
CORVANE_API void addObjectToParent(CorvaneGuid objectId, CorvaneGuid parentId);
CORVANE_API void renameObject(CorvaneGuid objectId, const CorvaneWChar* name);
CORVANE_API bool idAlreadyExists(CorvaneGuid objectId);
/* The object's name, valid until the next getObjectName; never NULL
   (neutral: the empty text). */
CORVANE_API const CorvaneWChar* getObjectName(CorvaneGuid objectId);
CORVANE_API CorvaneGuid getObjectParent(CorvaneGuid objectId);
/* The object's children: writes their number to *count and returns the
   first of them, valid until the next getChildren (neutral: count 0). */
CORVANE_API const CorvaneGuid* getChildren(CorvaneGuid objectId, int32_t* count);
CORVANE_API void setObjectSourceIntegerAndUniqueIds(CorvaneGuid objectId, int32_t elementId, const char* uniqueId);
CORVANE_API CorvaneGuid makeGuidFromText(const char* text);

/* ---- Geometry (neutral: nothing, -1 for indices, 0 triangles) ---------- */

/* Index of the new vertex or normal in its mesh. */
CORVANE_API int32_t addVertex(CorvaneGuid meshId, double x, double y, double z);
CORVANE_API int32_t addNormal(CorvaneGuid meshId, float x, float y, float z);
CORVANE_API void addTriangle(CorvaneGuid meshId, int32_t v1, int32_t v2, int32_t v3);
CORVANE_API void addTriangleWithNormals(CorvaneGuid meshId, int32_t v1, int32_t v2, int32_t v3, int32_t n1, int32_t n2,
                                        int32_t n3);
CORVANE_API void addLine(CorvaneGuid meshId, double startX, double startY, double startZ, double endX, double endY,
                         double endZ);
CORVANE_API void createCylinder(CorvaneGuid meshId, float length, float radius, int32_t segments);
CORVANE_API void smoothTriangleNormals(CorvaneGuid meshId, int32_t firstTriangle, int32_t lastTriangle);
/* Moves the mesh's vertices and turns its normals; addVertex and addNormal
   then find them where they lie now. */
CORVANE_API void transformVertices(CorvaneGuid meshId, const double* matrix);
/* Binds the object to the mesh. The mesh must be exported (exportMesh) in
   the same transaction, also when an earlier version holds it: an object
   bound to a mesh the transaction did not export is the transaction's
   error, named in the log, and the commit fails. An object bound to a mesh
   exported with nothing to store (no geometry added, or degenerate
   triangles only) is kept as an object bound to no mesh: left out of the
   version unless it has children. */
CORVANE_API void setObjectWithMesh(CorvaneGuid objectId, CorvaneGuid meshId);
/* The mesh is complete: it is checked, split when large, and written. A
   large mesh that cannot be split into storable parts (points that are not
   numbers, triangles that every cut leaves on one side) is the
   transaction's error, and the commit fails. */
CORVANE_API void exportMesh(CorvaneGuid meshId);
CORVANE_API CorvaneGuid getObjectMesh(CorvaneGuid objectId);
/* The number of triangles of a mesh still being built. After exportMesh the
   mesh is no longer open: the answer is 0, and the call records the error
   "mesh not found", so that the commit fails. Ask before exportMesh. */
CORVANE_API int32_t getTriangleCount(CorvaneGuid meshId);

/* ---- Transforms -------------------------------------------------------- */

CORVANE_API void setObjectTransform(CorvaneGuid objectId, const double* matrix);
/* The object's transform becomes matrix, then the old one (pre) or the old
   one, then matrix (post). */
CORVANE_API void preConcatObjectTransform(CorvaneGuid objectId, const double* matrix);
CORVANE_API void postConcatObjectTransform(CorvaneGuid objectId, const double* matrix);
/* Sixteen doubles valid until the next call of the same function; the
   identity without a transaction. */
CORVANE_API const double* getObjectTransform(CorvaneGuid objectId);
CORVANE_API void setSourceSiteTransform(const double* matrix);
CORVANE_API const double* getSourceSiteTransformOfPreviousVersion(void);

/* ---- Tags, properties, colours and grids (neutral: nothing, false) ----- */

CORVANE_API void addTagToObject(const CorvaneWChar* tagName, const CorvaneWChar* tagValue, CorvaneGuid objectId);
CORVANE_API bool objectHasTagName(CorvaneGuid objectId, const CorvaneWChar* tagName);
CORVANE_API void addObjectProperty(CorvaneGuid objectId, const CorvaneWChar* category, const CorvaneWChar* name,
                                   const CorvaneWChar* value);
/* Colour components 0 to 255. */
CORVANE_API void setObjectColor(CorvaneGuid objectId, int32_t red, int32_t green, int32_t blue, int32_t alpha);
CORVANE_API void setColorName(int32_t red, int32_t green, int32_t blue, int32_t alpha, const CorvaneWChar* name);
CORVANE_API void addGridLevel(const CorvaneWChar* name, double elevation);
CORVANE_API void addGridLine(const CorvaneWChar* name, double startX, double startY, double startZ, double endX,
                             double endY, double endZ);

#ifdef __cplusplus
}
#endif

/* Every exported function by name, for hosts that load the library at run
   time: X(name) once per function. */
#define CORVANE_MODEL_EXPORTER_FUNCTIONS(X)                                                            \
    X(createModelExporter) X(deleteModelExporter) X(validateSession) X(setLibraryPath) X(logError)      \
    X(logInfo) X(logWarning) X(hasError) X(isStopped) X(updateProgress) X(updateProgressLabel)          \
    X(addExportFile) X(setupExportFiles) X(selectExportFiles) X(isExportSelected) X(isNewExport)        \
    X(isPropertyCategorySelected) X(getExportLinesSetting) X(getExportVisibilitySetting)               \
    X(getExportLocationSetting) X(setExportLocationSetting) X(getModelId) X(getGuidGenerationMode)      \
    X(openTransaction) X(commitTransaction) X(abortTransaction)                                         \
    X(createObject) X(addObjectToParent) X(renameObject) X(idAlreadyExists) X(getObjectName)            \
    X(getObjectParent) X(getChildren) X(setObjectSourceIntegerAndUniqueIds) X(makeGuidFromText)         \
    X(addVertex) X(addNormal) X(addTriangle) X(addTriangleWithNormals) X(addLine) X(createCylinder)     \
    X(smoothTriangleNormals) X(transformVertices) X(setObjectWithMesh) X(exportMesh) X(getObjectMesh)   \
    X(getTriangleCount)                                                                                 \
    X(setObjectTransform) X(preConcatObjectTransform) X(postConcatObjectTransform)                      \
    X(getObjectTransform) X(setSourceSiteTransform) X(getSourceSiteTransformOfPreviousVersion)          \
    X(addTagToObject) X(objectHasTagName) X(addObjectProperty) X(setObjectColor) X(setColorName)        \
    X(addGridLevel) X(addGridLine)

#endif /* CORVANE_MODEL_EXPORTER_H */
