// The session's export panel: the records of the files to export and the
// run in which the user chooses them.

#include "ModelExporterUI.h"

#include "ExportPanel.h"
#include "HostWindow.h"
#include "PersistenceManager_SQL.h"
#include "PreviousVersion.h"

ExportFileRecord ModelExporterUI::GetExportFileRecord(const QString& path) const
{
    if (exportPanel)
        for (const ExportFileRecord& record : exportPanel->Records())
            if (record.path == path)
                return record;
    return ExportFileRecord();
}

void ModelExporterUI::CreateExportPanel(const QList<ExportFileRecord>& records)
{
    exportPanel.reset();
    exportPanel = std::make_unique<HeadlessExportPanel>(this, records);
    exportPanel->ShowAndActivate();
}

bool ModelExporterUI::RunExportPanel(QList<ExportFileRecord>& chosen)
{
    if (!exportPanel)
        return false;
    if (!exportPanel->Run(chosen)) {
        exportPanel.reset();
        return false;
    }
    return true;
}
