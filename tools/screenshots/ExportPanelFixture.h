#pragma once

// A cache that shows every kind of row of the export-models panel: a project
// ("Campus" unless named otherwise) with nested link groups and a
// sub-project (both with their head versions, so the project lists show
// them), model streams exported through the export transaction, access
// scopes that make one group read-only and one group and one stream
// unreachable, real source files, and the host's registration of those
// files. Used by the panel tests, the screenshot tool and the benchmark.

#include "ExportFileRecord.h"
#include "ExportProgressReporter.h"
#include "ModelExporterUI.h"
#include "User.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace ExportPanelFixture {

struct Stream {
    QUuid id;
    QUuid version;
    QUuid fingerprint;
    QString sourceFileName;
};

// Progress without a panel: counted, never stopped.
struct QuietProgress : ExportProgressReporter {
    void updateProgressLabel(const QString&, const QString&) override {}
    void updateProgress(const QString&, int, int) override {}
    void advance(const QString&) override { ++advances; }
    bool isStopped() override { return false; }
    int advances = 0;
};

struct Fixture {
    QString cacheFolder;  // ends with "/"
    User user;
    QUuid project, projectVersion;
    QUuid subProject, subProjectVersion;
    // Link groups of the project: "Level 1" > "Core" (readable, not
    // writable), and "Private" (no access at all).
    QUuid level1, core, privateGroup;
    // An id linked in "Private", and a stream at the top with no access.
    QUuid privateLink, unreachableStream;
    // tower (top), annex (sub-project), coreWalls (in Core), optionA and
    // optionB (Level 1, one fingerprint), shared (top).
    QHash<QString, Stream> streams;
    // The host's files, in registration order; the files exist on disk.
    QList<ExportFileRecord> records;
    QuietProgress progress;  // the session's progress while it has no panel
    std::unique_ptr<ModelExporterUI> session;

    // The path of the registered file named `fileName`.
    QString Path(const QString& fileName) const;
    // Exports one object (named `objectName`) as a new version of the
    // record's stream; the new version, null on failure (error in `error`).
    QUuid Export(const ExportFileRecord& record, const QString& objectName = QStringLiteral("Wall"),
                 QString* error = nullptr) const;
};

// Adds to the export settings a stream's first version is exported with;
// `key` is the stream's key in Fixture::streams.
using StreamSettings = std::function<void(const QString& key, q4pb::SceneGraphExportSettings& settings)>;

// Builds the fixture in `folder` (existing and empty) for the host kind; the
// session uses the host kind, plug-in version 3.10.7 and logs into
// <folder>/logs. Null (with the reason) when a step fails.
std::unique_ptr<Fixture> Build(const QString& folder, const QString& hostKind = QStringLiteral("TESTER"),
                               const QString& projectName = QStringLiteral("Campus"), QString* error = nullptr,
                               const StreamSettings& streamSettings = {});

}  // namespace ExportPanelFixture
