// The session's export panel (the records of the files to export and the
// run in which the user chooses them) and the look of the dialogs.

#include "ModelExporterUI.h"

#include "ExportModelsPanel.h"
#include "ExportPanel.h"
#include "ExporterResources.h"
#include "HostWindow.h"
#include "PersistenceManager_SQL.h"
#include "PreviousVersion.h"

#include <QApplication>

void ModelExporterUI::ApplyLook()
{
    ExporterResources::Register();
    // Style, style sheet and palette need a QApplication; with a plain QCoreApplication, or none,
    // the cast gives null and only the resources are registered.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QApplication::setStyle(QStringLiteral("fusion"));
    qApp->setStyleSheet(ExporterResources::StyleSheet());
    QApplication::setPalette(Palette());
}

std::unique_ptr<ExportPanel> ModelExporterUI::MakeExportModelsPanel(ModelExporterUI* session,
                                                                    const QList<ExportFileRecord>& records)
{
    return std::make_unique<ExportModelsPanel>(session, records);
}

std::unique_ptr<ExportPanel> ModelExporterUI::MakeHeadlessPanel(ModelExporterUI* session,
                                                                const QList<ExportFileRecord>& records)
{
    return std::make_unique<HeadlessExportPanel>(session, records);
}

// The caller gets its own copy, which stays valid after the panel is replaced or deleted.
ExportFileRecord ModelExporterUI::GetExportFileRecord(const QString& path) const
{
    if (exportPanel)
        if (const ExportFileRecord* record = exportPanel->FindRecord(path))
            return *record;
    return ExportFileRecord();
}

void ModelExporterUI::CreateExportPanel(const QList<ExportFileRecord>& records)
{
    // The old panel is destroyed before the factory runs, so two never coexist and GetExportPanel
    // gives null while the new one is built.
    exportPanel.reset();
    // A factory that is set must return a panel, because the next line dereferences the result.
    exportPanel = panelFactory ? panelFactory(this, records) : MakeHeadlessPanel(this, records);
    exportPanel->ShowAndActivate();
}

bool ModelExporterUI::RunExportPanel(QList<ExportFileRecord>& chosen)
{
    // Without a panel the answer is the same as for a closed one, and `chosen` stays untouched.
    if (!exportPanel)
        return false;
    if (!exportPanel->Run(chosen)) {
        // From here GetExportFileRecord gives default records, and another run needs
        // CreateExportPanel first.
        exportPanel.reset();
        return false;
    }
    return true;
}
