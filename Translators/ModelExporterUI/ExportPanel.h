#pragma once

// What the export session needs of its export panel: the records of the
// files to export, the run that lets the user choose them, and the progress
// and outcome of each file. The export-models panel of the dialogs
// (ExportModelsPanel) implements it for the plug-in; HeadlessExportPanel
// stands in for tools and tests, choosing every file without asking.

#include "ExportFileRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

class ModelExporterUI;

class ExportPanel {
public:
    virtual ~ExportPanel() = default;

    // The panel's record of the path; null when it has none.
    virtual const ExportFileRecord* FindRecord(const QString& path) const = 0;
    virtual void ShowAndActivate() = 0;
    // Fills `chosen` with the records to export; false when the user closed
    // the panel instead.
    virtual bool Run(QList<ExportFileRecord>& chosen) = 0;

    virtual void SetProgressLabel(const QString& path, const QString& text) = 0;
    virtual void SetFileProgress(const QString& path, int done, int total) = 0;
    virtual void IncrementFileProgress(const QString& path) = 0;
    virtual bool IsStopped() const = 0;
    // `flag`: the export of the file reported errors.
    virtual void FinishFileExport(const QString& path, const QUuid& version, bool flag) = 0;
    virtual void SetFileFailed(const QString& path) = 0;
    // The file's commit was refused because another export had continued
    // its stream since: the file's next export continues `version`.
    virtual void FollowNewerVersion(const QString& path, const QUuid& version) = 0;
};

// The files that would continue a model stream another file would continue
// too, given the files claiming each stream: a stream claimed by several
// files goes to none of them (each is exported as a new stream), so that two
// files never write versions of one stream side by side.
QStringList FilesSharingAStream(const QHash<QUuid, QStringList>& filesByStream);

// Matches each record to the model stream it continues: the project's
// newest stream stored from a file of the same name whose source
// fingerprint is the record's host model id, with that version as the
// previous version, when the export-models panel's write test passes for
// it and no other file would continue it; any other record starts a new
// stream (logged when the stream is read-only or claimed twice). Fills the unit
// factor from the record's units (the override first). Run chooses every
// record; the stop flag stays false; progress is counted per file. A file's
// export that wrote (or kept) a version makes that version the record's
// previous version, so that its next export in the session updates it.
class HeadlessExportPanel : public ExportPanel {
public:
    HeadlessExportPanel(ModelExporterUI* session, QList<ExportFileRecord> records);

    const QList<ExportFileRecord>& Records() const { return records; }
    const ExportFileRecord* FindRecord(const QString& path) const override;
    void ShowAndActivate() override {}
    bool Run(QList<ExportFileRecord>& chosen) override;
    void SetProgressLabel(const QString& path, const QString& text) override;
    void SetFileProgress(const QString& path, int done, int total) override;
    void IncrementFileProgress(const QString& path) override;
    bool IsStopped() const override { return false; }
    void FinishFileExport(const QString& path, const QUuid& version, bool flag) override;
    void SetFileFailed(const QString& path) override;
    void FollowNewerVersion(const QString& path, const QUuid& version) override;

    // What the panel shows for a file.
    QString Label(const QString& path) const { return labels.value(path); }
    QUuid ExportedVersion(const QString& path) const { return exported.value(path); }
    bool Failed(const QString& path) const { return failed.contains(path); }

private:
    ExportFileRecord* find(const QString& path);

    QList<ExportFileRecord> records;
    QHash<QString, QString> labels;
    QHash<QString, QUuid> exported;
    QSet<QString> failed;
};
