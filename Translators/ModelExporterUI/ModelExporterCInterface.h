#pragma once

// The C++ side of the exported C functions (include/CorvaneModelExporter.h):
// the conversions at the boundary and the process-wide state they act on.
// Nothing here is exported by the plug-in library; tests link it directly.

#include "CorvaneModelExporter.h"

#include "DesktopConnection.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>

class ExportTransaction;
class ModelExporterUI;
class Matrix4x4;

namespace ModelExporterCInterface {

// --- conversions ------------------------------------------------------------

// 16-bit text up to its zero unit: surrogate pairs join into one code
// point, a high surrogate not followed by a low one is dropped, a low one
// without a high one stands for its low ten bits. Null gives the empty text.
QString QStringFromWide(const CorvaneWChar* text);
// Null gives the empty text.
QString QStringFromNarrow(const char* text);
// Group by group, as the platform's GUID converts; inline, since hosts pass
// a mesh's id with every vertex and triangle.
inline QUuid ToQUuid(const CorvaneGuid& guid)
{
    const uint8_t* d = guid.Data4;
    return QUuid(guid.Data1, guid.Data2, guid.Data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}
CorvaneGuid FromQUuid(const QUuid& id);
// The property-category text of addExportFile: lines of the category count,
// then per category its name, its property count and its property names.
// A category named twice is merged into the first; reading stops, keeping
// what was read, when the lines run out.
QHash<QString, QSet<QString>> ParsePropertyCategories(const QString& text);

// --- test hook --------------------------------------------------------------

// Makes sure the process has its Qt application object and drawable factory
// (as createModelExporter does), ends the current session and installs
// `session` in its place.
void InstallSession(std::unique_ptr<ModelExporterUI> session);
// Where createModelExporter's session looks for the desktop application.
void SetDesktopSettings(const DesktopSettings& settings);
ModelExporterUI* CurrentSession();
ExportTransaction* CurrentTransaction();
// The announced files not yet handed to the panel.
int PendingExportFileCount();

}  // namespace ModelExporterCInterface
