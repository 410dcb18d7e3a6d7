#pragma once

// A fresh cache with a user, a firm and a project, an export session on it
// (logging into the cache's log folder, progress never stopped), and
// helpers to open transactions and read the session log.

#include "ExportFileRecord.h"
#include "ExportProgressReporter.h"
#include "ExportTransaction.h"
#include "ModelExporterUI.h"
#include "SceneGraphRootNode.h"
#include "User.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>
#include <random>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace ExportTest {

// Counts the progress calls; never asks to stop unless told so.
struct ProgressSink : ExportProgressReporter {
    void updateProgressLabel(const QString&, const QString& label) override { lastLabel = label; }
    void updateProgress(const QString&, int, int) override {}
    void advance(const QString&) override { ++advances; }
    bool isStopped() override { return stopped; }
    QString lastLabel;
    int advances = 0;
    bool stopped = false;
};

struct Cache {
    // `linkStream`: the project's link tree holds the stream at its top, as
    // after a desktop linked it; without it nothing has linked the stream.
    explicit Cache(const QString& hostKind = QStringLiteral("TESTER"), bool linkStream = true);
    ~Cache();

    // A record for a new model stream (or an update of `previous`).
    ExportFileRecord Record(const QUuid& previous = QUuid()) const;
    std::unique_ptr<ExportTransaction> Open(const ExportFileRecord& record, int mode = 2) const;
    // Everything the session logged so far.
    QString Log() const;
    // The stored version of the stream, loaded (a failed load fails the test).
    std::unique_ptr<SceneGraphRootNode> Load(const QUuid& version) const;

    QTemporaryDir directory;
    QString cacheFolder;
    User user;
    QUuid projectId = QUuid::createUuid();
    QUuid projectVersion = QUuid::createUuid();
    QUuid modelStreamId = QUuid::createUuid();
    ProgressSink progress;
    std::unique_ptr<ModelExporterUI> session;
};

// `bytes` with one to three bytes changed, removed or inserted at random
// places, for checks that whatever a reader takes from damaged bytes is
// what their parse gives.
std::string Mutated(std::string bytes, std::mt19937& random);

}  // namespace ExportTest
