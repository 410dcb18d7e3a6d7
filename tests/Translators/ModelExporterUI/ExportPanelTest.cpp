// The headless export panel: records matched to the streams they continue,
// the run that chooses every record, and progress through the session.

#include "ExportPanel.h"
#include "ExportTestSupport.h"

#include <gtest/gtest.h>

using namespace ExportTest;

namespace {

// Publishes a tiny model to a cache and checks that a headless panel recognises it when the host
// announces the file again. The helper commits one object with a single-triangle mesh, which gives
// the stream its first version. The test then registers three files with CreateExportPanel, reads
// the matched records back from the session, runs the panel and reports progress and outcomes
// through that session. Registration has to come first, because lookups by path answer from the
// registered records.
QUuid ExportOneObject(Cache& cache, const ExportFileRecord& record)
{
    ExportFileRecord all = record;
    all.exportSettings.set_export_parameters(q4pb::SceneGraphExportSettings::ALL);
    auto t = cache.Open(all);
    EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    const QUuid object = QUuid::createUuid();
    t->CreateObject(object, QStringLiteral("Wall"));
    t->AddObjectToParent(object, record.modelStreamId);
    const QUuid mesh = QUuid::createUuid();
    t->AddVertex(mesh, 0, 0, 0);
    t->AddVertex(mesh, 1, 0, 0);
    t->AddVertex(mesh, 0, 1, 0);
    t->AddTriangle(mesh, 0, 1, 2);
    t->ExportMesh(mesh);
    t->SetObjectWithMesh(object, mesh);
    t->Commit(QString());
    EXPECT_FALSE(t->HasError()) << t->GetError().toStdString();
    return t->GetCommittedVersion();
}

}  // namespace

TEST(HeadlessExportPanel, MatchesAnExportedFileToItsStreamAndGivesANewOneAFreshStream)
{
    Cache cache;
    ExportFileRecord exported = cache.Record();
    const QUuid version = ExportOneObject(cache, exported);
    ASSERT_FALSE(version.isNull());

    ExportFileRecord again;  // the same file, announced again by the host
    again.path = exported.path;
    again.hostModelId = exported.hostModelId;
    again.units = "Feet";
    // The copy also takes over the units "Feet", which the override below has to beat.
    ExportFileRecord otherModel = again;  // same file name, another host model
    otherModel.path = "D:/elsewhere/tower.rvt";
    otherModel.hostModelId = QUuid::createUuid();
    otherModel.unitsOverride = "millimeters";
    ExportFileRecord fresh;
    fresh.path = "C:/models/new.rvt";
    fresh.hostModelId = QUuid::createUuid();

    cache.session->CreateExportPanel({again, otherModel, fresh});
    const ExportFileRecord matched = cache.session->GetExportFileRecord(exported.path);
    EXPECT_EQ(matched.modelStreamId, cache.modelStreamId);
    EXPECT_EQ(matched.previousVersionId, version);
    // "Feet" gives 0.3048 metres per unit.
    EXPECT_DOUBLE_EQ(matched.unitFactor, 0.3048);

    const ExportFileRecord other = cache.session->GetExportFileRecord(otherModel.path);
    EXPECT_NE(other.modelStreamId, cache.modelStreamId);
    EXPECT_FALSE(other.modelStreamId.isNull());
    // A stream id without a previous version is how a first export looks: the id is assigned
    // before anything is written.
    EXPECT_TRUE(other.previousVersionId.isNull());
    // The millimetre override wins over the copied "Feet": 0.001 and not 0.3048.
    EXPECT_DOUBLE_EQ(other.unitFactor, 0.001);

    const ExportFileRecord created = cache.session->GetExportFileRecord(fresh.path);
    EXPECT_FALSE(created.modelStreamId.isNull());
    EXPECT_TRUE(created.IsNewExport());
    // An unknown path gives an empty record instead of an error, so callers test its path.
    EXPECT_TRUE(cache.session->GetExportFileRecord("C:/unknown.rvt").path.isEmpty());

    QList<ExportFileRecord> chosen;
    ASSERT_TRUE(cache.session->RunExportPanel(chosen));
    ASSERT_EQ(chosen.size(), 3);
    // The headless panel chooses all three records, with no checks to set.
    EXPECT_EQ(chosen[0].path, exported.path);

    // Progress and outcomes now go to the panel; its stop flag stays false.
    cache.session->updateProgressLabel(fresh.path, "Meshes");
    cache.session->updateProgress(fresh.path, 2, 10);
    cache.session->advance(fresh.path);
    EXPECT_FALSE(cache.session->isStopped());
    cache.session->ReportFileExported(exported.path, version, true);
    cache.session->ReportFileFailed(fresh.path);
    auto* panel = static_cast<HeadlessExportPanel*>(cache.session->GetExportPanel());
    EXPECT_EQ(panel->Label(fresh.path), "Meshes");
    // updateProgress set 2 of 10 and advance() added one, hence 3; the total stays.
    EXPECT_EQ(cache.session->GetExportFileRecord(fresh.path).stepsDone, 3);
    EXPECT_EQ(cache.session->GetExportFileRecord(fresh.path).stepsTotal, 10);
    // The version is kept although the export reported errors.
    EXPECT_EQ(panel->ExportedVersion(exported.path), version);
    EXPECT_TRUE(panel->Failed(fresh.path));

    // Without a panel there is nothing to run, and a session stops.
    ModelExporterUI bare("TESTER", "1.0.0", cache.cacheFolder, cache.user, cache.projectId);
    EXPECT_FALSE(bare.RunExportPanel(chosen));
    EXPECT_TRUE(bare.isStopped());
}
