/*
 * Stands in for the export dialog when no user is present. The constructor decides for each file
 * whether it continues an existing model stream or starts a new one, and Run then hands over all
 * the records at once. During the export the per-file calls find their record by path and keep
 * counters, labels and outcomes in memory. The version a file ends with is written back to its
 * record, so a later export in the session goes on from there.
 */
#include "ExportPanel.h"

#include "CommandManager.h"
#include "ModelExporterUI.h"
#include "PersistenceManager_SQL.h"
#include "ProjectLocations.h"
#include "SceneGraphPersistence.h"

#include <QDateTime>
#include <QFileInfo>

#include <memory>

// Works in two passes: the first finds a stream for each file, and the second drops streams wanted
// by more than one file. The second cannot be merged into the first, because a clash is known only
// after all files have been matched.
HeadlessExportPanel::HeadlessExportPanel(ModelExporterUI* session, QList<ExportFileRecord> given)
    : records(std::move(given))
{
    PersistenceManager_SQL* manager = session->GetPersistenceManager();
    SceneGraphPersistence* store = manager ? manager->GetSceneGraphPersistence() : nullptr;
    const User user = session->GetUser();
    const QUuid firm = user.firmId;
    // The panel's write test, over the same link tree, read once and only
    // when some file continues a stream.
    std::unique_ptr<ProjectLocations> locations;
    // The tree is created at the first call and reused for the rest. If it could be read only in
    // part, that is logged once and the test goes on with what was read.
    auto writable = [&](const QUuid& stream, const QUuid& version) {
        if (!locations) {
            locations = std::make_unique<ProjectLocations>();
            CommandManager commands(manager, user);
            if (!locations->Read(manager, user, session->GetProject(), commands))
                session->LogWarning(QStringLiteral("The link tree of the project could not be read completely"));
        }
        return locations->CanWrite(manager, user, stream, version, session->HeldPreviousVersion(stream));
    };
    // Each record's match, then the export-models panel's rule for a stream
    // several files would continue.
    struct Match {
        QUuid id, version;
        QString name, author;
        QDateTime time;
    };
    // Gets exactly one entry per record, in the same order, so the second pass can pair them by
    // index.
    QList<Match> matches;
    QHash<QUuid, QStringList> claims;
    for (ExportFileRecord& record : records) {
        record.unitFactor =
            ModelExporterUI::GetUnitFactor(record.unitsOverride.isEmpty() ? record.units : record.unitsOverride);
        Match match;
        QString fileName, note;
        QUuid createdBy, fingerprint;
        // The order of the conditions matters: the first lookup fills in the id and version that
        // the second one needs. The lookup goes by file name alone, so the fingerprint must also
        // equal the host model's id; otherwise two files called Plan.dwg in different folders
        // could be taken for the same model.
        bool continues =
            store &&
            store->GetSceneGraphVersionsForSourceFile(session->GetProject(), QFileInfo(record.path).fileName(),
                                                      match.id, match.version, firm) &&
            store->GetModelStreamRevisionInfo(match.id, match.version, firm, match.name, match.time, createdBy,
                                              match.author, fileName, note, fingerprint)
                .success &&
            fingerprint == record.hostModelId;
        if (continues && !writable(match.id, match.version)) {
            session->LogWarning(QStringLiteral("The model stream ") + match.name + QStringLiteral(" (") +
                                match.id.toString() + QStringLiteral(") that ") + record.path +
                                QStringLiteral(" was exported to is in a read-only location; the file is exported "
                                               "as a new model stream"));
            continues = false;
        }
        // The lookups may have filled the match in part, so a rejected one is reset; the second
        // pass recognizes it by its null id. A path listed twice claims its stream once and so
        // does not clash with itself.
        if (!continues)
            match = Match();
        else if (!claims[match.id].contains(record.path))
            claims[match.id] << record.path;
        matches << match;
    }
    const QStringList shared = FilesSharingAStream(claims);
    for (int i = 0; i < records.size(); ++i) {
        ExportFileRecord& record = records[i];
        const Match& match = matches.at(i);
        if (!match.id.isNull() && shared.contains(record.path)) {
            session->LogWarning(QStringLiteral("The model stream ") + match.name + QStringLiteral(" (") +
                                match.id.toString() + QStringLiteral(") that ") + record.path +
                                QStringLiteral(" was exported to is also that of another file; each is exported "
                                               "as a new model stream"));
        } else if (!match.id.isNull()) {
            record.modelStreamId = match.id;
            record.previousVersionId = match.version;
            record.modelStreamName = match.name;
            record.previousVersionAuthor = match.author;
            record.previousVersionTime = match.time.toString(Qt::ISODate);
            continue;
        }
        // Reached by files without a match and by those sharing a stream. A fresh id with a null
        // previous version marks a new stream.
        record.modelStreamId = QUuid::createUuid();
        record.previousVersionId = QUuid();
    }
}

// Returns the files of each stream claimed more than once: with S1 claimed by a and b, and S2 by
// c, the result is a and b. The order of the streams follows the hash and is not fixed.
QStringList FilesSharingAStream(const QHash<QUuid, QStringList>& filesByStream)
{
    QStringList shared;
    for (const QStringList& files : filesByStream)
        if (files.size() > 1)
            shared << files;
    return shared;
}

// Reuses the const search. Casting const away is valid because the records of this non-const
// object are themselves not const.
ExportFileRecord* HeadlessExportPanel::find(const QString& path)
{
    return const_cast<ExportFileRecord*>(FindRecord(path));
}

// Returns the first record with this path, or null, which the callers treat as nothing to do. The
// pointer holds only as long as the list is not changed.
const ExportFileRecord* HeadlessExportPanel::FindRecord(const QString& path) const
{
    for (const ExportFileRecord& record : records)
        if (record.path == path)
            return &record;
    return nullptr;
}

// There is nobody to wait for, so all records are chosen. The caller gets a copy; later progress
// and versions go into the panel's own list.
bool HeadlessExportPanel::Run(QList<ExportFileRecord>& chosen)
{
    chosen = records;
    return true;
}

void HeadlessExportPanel::SetProgressLabel(const QString& path, const QString& text)
{
    labels.insert(path, text);
}

void HeadlessExportPanel::SetFileProgress(const QString& path, int done, int total)
{
    if (ExportFileRecord* record = find(path)) {
        record->stepsDone = done;
        record->stepsTotal = total;
    }
}

void HeadlessExportPanel::IncrementFileProgress(const QString& path)
{
    if (ExportFileRecord* record = find(path))
        ++record->stepsDone;
}

// A null version is noted as the outcome but does not replace the previous version, which would
// make the next export start a new stream.
void HeadlessExportPanel::FinishFileExport(const QString& path, const QUuid& version, bool)
{
    exported.insert(path, version);
    // The file's next export in this session continues from the version
    // written (or left unchanged), as the export-models panel's does.
    if (ExportFileRecord* record = find(path))
        if (!version.isNull())
            record->previousVersionId = version;
}

void HeadlessExportPanel::SetFileFailed(const QString& path)
{
    failed.insert(path);
}

// Only moves the version to continue from; the file is not entered among the exported ones.
void HeadlessExportPanel::FollowNewerVersion(const QString& path, const QUuid& version)
{
    if (ExportFileRecord* record = find(path))
        record->previousVersionId = version;
}
