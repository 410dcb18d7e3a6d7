// The export-models panel's run loop driven from inside its event loop, as a
// user would: Start hands over the checked records in row order, progress
// and outcomes reach the rows, unchanged files are not handed over again, a
// version recording the source file is written once, Stop answers at once,
// and Close ends the panel.

#include "ExportModelsPanel.h"
#include "ExportModelsTableModel.h"
#include "ExportPanelFixture.h"
#include "ModelExporterUI.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphPersistence.h"

#include <QFile>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using ExportPanelFixture::Fixture;

namespace {

// Runs a real export panel against a small project built in a temporary folder. run() queues the
// user's actions and then enters the panel's event loop, which ends when Start or Close is
// clicked. After Start the tests play the host and feed progress and outcomes to the session,
// which passes them to the panel's rows; the panel's signal adds each outcome to a list the test
// can compare. The panel factory has to be installed before the panel is created, and once Close
// has ended a run the panel pointer must not be used again.
struct RunTest : ::testing::Test {
    // A fatal failure here keeps the test body from running, so the tests use the fixture, session
    // and panel without null checks. The cast yields null if the session holds another kind of
    // panel.
    void SetUp() override
    {
        QString error;
        fixture = ExportPanelFixture::Build(directory.path(), QStringLiteral("TESTER"), QStringLiteral("Campus"), &error);
        ASSERT_TRUE(fixture) << error.toStdString();
        session = fixture->session.get();
        session->SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
        session->CreateExportPanel(fixture->records);
        panel = dynamic_cast<ExportModelsPanel*>(session->GetExportPanel());
        ASSERT_NE(panel, nullptr);
        QObject::connect(panel, &ExportModelsPanel::fileOutcome,
                         [this](const QString& path, const QString& status) { outcomes << qMakePair(path, status); });
    }
    // Leaves exactly the files checked.
    void check(const QStringList& files)
    {
        // Every row is set, not just the wanted ones, so checks left from an earlier run are
        // cleared. Files match by bare name, and a name that is in no row is ignored without an
        // error.
        for (int row = 0; row < panel->TableModel()->rowCount(); ++row) {
            const bool wanted = files.contains(QFileInfo(panel->PathOfRow(row)).fileName());
            panel->TableModel()->item(row, 0)->setCheckState(wanted ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Runs the panel; `inside` runs in its event loop, then `button` is clicked.
    bool run(QList<ExportFileRecord>& chosen, QPushButton* button, std::function<void()> inside = {})
    {
        // The zero timer fires once an event loop runs, so it must be queued before RunExportPanel
        // blocks. The lambda holds copies of `inside` and `button`; what `inside` itself refers to
        // in the test stays alive because run() returns only after the loop has ended.
        QTimer::singleShot(0, panel, [=] {
            if (inside)
                inside();
            QTest::mouseClick(button, Qt::LeftButton);
        });
        // True means the loop ended with Start and `chosen` holds the records to export; false
        // means the panel was closed.
        return session->RunExportPanel(chosen);
    }
    // A file that has no status yet gives an empty string.
    QString status(const QString& file) { return panel->StatusTexts().value(fixture->Path(file)); }
    // The -1 sets a file without a progress entry apart from one at 0 %.
    int percent(const QString& file) { return panel->FileProgress().value(fixture->Path(file), -1); }
    // The row is looked up by path, so a test need not know where sorting put the file. The model
    // keeps ownership of the item.
    QStandardItem* item(const QString& file, int column)
    {
        return panel->TableModel()->item(panel->RowOf(fixture->Path(file)), column);
    }
    // A log that cannot be opened reads as empty, so a check that a line is absent also holds
    // before there is a log.
    QString log() const
    {
        QFile file(session->LogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Each listed item with the stream's id counts as one version, the comparison adding 0 or 1.
    // The tests compare counts before and after a report to see whether it wrote a version.
    int versionCount(const QUuid& stream)
    {
        QList<PersistenceManagerItemInfo> items;
        session->GetPersistenceManager()->GetSceneGraphPersistence()->GetSceneGraphItemsForProject(
            fixture->project, items, fixture->user, 1, false);
        int n = 0;
        for (const PersistenceManagerItemInfo& i : items)
            n += i.id == stream;
        return n;
    }
    // The lookup fills a whole set of output arguments; the note is the one the tests need, the
    // others just have to exist for the call.
    QString revisionNote(const QUuid& stream, const QUuid& version)
    {
        QString name, author, file, note;
        QDateTime time;
        QUuid by, print;
        session->GetPersistenceManager()->GetSceneGraphPersistence()->GetModelStreamRevisionInfo(
            stream, version, fixture->user.firmId, name, time, by, author, file, note, print);
        return note;
    }

    // Declared before the fixture and therefore destroyed after it, so the folder is removed once
    // the session working in it is gone.
    QTemporaryDir directory;
    // Owns the session; the two raw pointers below are borrowed.
    std::unique_ptr<Fixture> fixture;
    ModelExporterUI* session = nullptr;
    // Taken once in SetUp. After Close the session returns no panel, so a test must finish its
    // panel checks before that or make them inside the loop.
    ExportModelsPanel* panel = nullptr;
    // Kept in the order of the signals, so comparing the whole list also shows up a missing,
    // repeated or misplaced outcome. A test with several phases clears it in between.
    QList<QPair<QString, QString>> outcomes;
};

}  // namespace

TEST_F(RunTest, StartHandsOverTheCheckedRecordsAndTheRowsShowProgressAndOutcomes)
{
    const ExportModelsForm& ui = panel->Form();
    // The list starts with a dummy record to show that the run replaces its content: appending
    // would give four paths below instead of three.
    QList<ExportFileRecord> chosen{ExportFileRecord()};
    ASSERT_TRUE(run(chosen, ui.pushButton_StartStop, [&] {
        EXPECT_TRUE(ui.tableView->isEnabled());
        // A session counts as stopped until Start is clicked, so "stopped" covers both never
        // started and cancelled.
        EXPECT_TRUE(session->isStopped());  // waiting for the user
        check({"tower.rvt", "annex.rvt", "option-a.rvt"});
        EXPECT_TRUE(ui.pushButton_StartStop->isEnabled());
    }));
    QStringList paths;
    for (const ExportFileRecord& r : chosen)
        paths << r.path;
    // Tower was named first in check(), yet comes last here: the order is that of the table rows.
    EXPECT_EQ(paths, (QStringList{fixture->Path("annex.rvt"), fixture->Path("option-a.rvt"), fixture->Path("tower.rvt")}));
    const ExportFileRecord& annex = chosen[0];
    EXPECT_EQ(annex.exportSettings.source_file_name(), "annex.rvt");
    EXPECT_EQ(QString::fromStdString(annex.exportSettings.source_file_path()), fixture->Path("annex.rvt"));
    EXPECT_EQ(annex.exportSettings.source_file_size(), QFileInfo(annex.path).size());
    EXPECT_TRUE(annex.exportSettings.has_source_file_last_modified());
    EXPECT_EQ(annex.exportSettings.model_source_units(), "meters");
    EXPECT_DOUBLE_EQ(annex.unitFactor, 1.0);
    // 0.3048 is the number of metres in a foot, so a length of 10 in the tower's file becomes
    // 3.048 m; the annex, in metres, keeps a factor of 1.
    EXPECT_DOUBLE_EQ(chosen[2].unitFactor, 0.3048);
    // RunExportPanel has returned but the export is still open. The table and Close stay locked
    // while the host works, and the same button now offers Stop.
    EXPECT_FALSE(session->isStopped());
    EXPECT_EQ(ui.pushButton_StartStop->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(ui.tableView->isEnabled());
    EXPECT_FALSE(ui.pushButton_Close->isEnabled());
    EXPECT_FALSE(ui.progressBar->isHidden());
    EXPECT_EQ(ui.progressBar->maximum(), 3);
    EXPECT_EQ(ui.progressBar->value(), 0);

    // Progress: 7 of 7 is 99 % until the outcome; no steps known is 0 %.
    const QString tower = fixture->Path("tower.rvt");
    const QString option = fixture->Path("option-a.rvt");
    session->updateProgress(tower, 7, 7);
    EXPECT_EQ(percent("tower.rvt"), 99);
    session->updateProgress(annex.path, 3, 0);
    EXPECT_EQ(percent("annex.rvt"), 0);
    session->updateProgress(option, 1, 4);
    EXPECT_EQ(percent("option-a.rvt"), 25);
    // advance() adds one step to the last reported count: 1 of 4 becomes 2 of 4, hence 50 %.
    session->advance(option);
    EXPECT_EQ(percent("option-a.rvt"), 50);
    session->updateProgressLabel(option, QStringLiteral("Meshes"));
    EXPECT_EQ(status("option-a.rvt"), QStringLiteral("Meshes"));
    session->updateProgress(QStringLiteral("/not/registered.rvt"), 1, 2);
    // Three entries are the three files of the run; progress for an unregistered path adds none.
    EXPECT_EQ(panel->FileProgress().size(), 3);

    // Outcomes.
    session->ReportFileExported(annex.path, QUuid(), false);
    EXPECT_EQ(status("annex.rvt"), QStringLiteral("No geometry exported"));
    // A null version means nothing was written. The annex already has a stream, so the tooltip
    // speaks of an unchanged one; a new file gets another text.
    EXPECT_EQ(item("annex.rvt", ExportModelsPanel::LastUpdate)->toolTip(), QStringLiteral("Model stream was left unchanged"));
    session->ReportFileFailed(option);
    EXPECT_EQ(status("option-a.rvt"), QStringLiteral("Failed"));
    EXPECT_EQ(item("option-a.rvt", ExportModelsPanel::LastUpdate)->toolTip(), QStringLiteral("See Log file for details"));
    // The export itself reports its outcome through the session; this one is
    // exported under another path so that the outcome with errors is the
    // only one the row gets.
    QString error;
    // Just the path changes in the copy; the stream id and settings stay those of the tower.
    ExportFileRecord elsewhere = chosen[2];
    elsewhere.path = QStringLiteral("/elsewhere/tower.rvt");
    const QUuid version = fixture->Export(elsewhere, QStringLiteral("Roof"), &error);
    ASSERT_FALSE(version.isNull()) << error.toStdString();
    // The version has to differ from the fixture's, or the later check of previousVersionId could
    // pass without the record having been updated.
    EXPECT_NE(version, fixture->streams["tower"].version);
    // The last argument says that errors occurred. The version is still accepted as the new
    // previous version, but the row sends the user to the log.
    session->ReportFileExported(tower, version, true);
    EXPECT_EQ(status("tower.rvt"), QStringLiteral("Complete with Error(s)"));
    EXPECT_EQ(item("tower.rvt", ExportModelsPanel::LastUpdate)->toolTip(), QStringLiteral("See Log file for details"));
    EXPECT_EQ(item("tower.rvt", ExportModelsPanel::LastUpdate)->background().color(), QColor("orangered"));
    // The cell text is padded with blanks to make room for the status, so it is trimmed before it
    // is compared with the stored time.
    EXPECT_EQ(item("tower.rvt", ExportModelsPanel::LastUpdate)->text().trimmed(),
              session->GetExportFileRecord(tower).previousVersionTime);
    EXPECT_EQ(session->GetExportFileRecord(tower).previousVersionId, version);
    // Failed and empty exports also end at 100 % and lose their check, so a file is exported again
    // only if the user checks it again.
    for (const char* file : {"tower.rvt", "annex.rvt", "option-a.rvt"}) {
        EXPECT_EQ(percent(file), 100) << file;
        EXPECT_EQ(item(file, 0)->checkState(), Qt::Unchecked) << file;
    }
    // The column is widened for the status drawn over it.
    EXPECT_GE(item("annex.rvt", ExportModelsPanel::LastUpdate)->text().size(), QString("No geometry exported").size());
    EXPECT_EQ(ui.progressBar->value(), 3);
    EXPECT_EQ(outcomes, (QList<QPair<QString, QString>>{{annex.path, "No geometry exported"},
                                                        {option, "Failed"},
                                                        {tower, "Complete with Error(s)"}}));

    // The next run starts over (finished bars stay); Close ends the panel.
    ASSERT_FALSE(run(chosen, ui.pushButton_Close, [&] {
        EXPECT_EQ(ui.pushButton_StartStop->text(), QStringLiteral("Start"));
        EXPECT_TRUE(ui.pushButton_Close->isEnabled());
        EXPECT_EQ(percent("tower.rvt"), 100);
        EXPECT_EQ(status("tower.rvt"), QStringLiteral("Complete with Error(s)"));
    }));
    // The three records of the first run were still in the list; Close empties it.
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(session->GetExportPanel(), nullptr);
}

TEST_F(RunTest, AnUnchangedFileIsNotHandedOverAgainAndTheSourceFileIsRecordedOnce)
{
    const QString tower = fixture->Path("tower.rvt");
    const QUuid stream = fixture->streams["tower"].id;
    const QUuid first = fixture->streams["tower"].version;
    QList<ExportFileRecord> chosen;
    ASSERT_TRUE(run(chosen, panel->Form().pushButton_StartStop, [&] { check({"tower.rvt"}); }));
    ASSERT_EQ(chosen.size(), 1);

    // The host found nothing to change: the stored version lacks the source
    // file, so one version records it.
    EXPECT_EQ(versionCount(stream), 1);
    // Reporting the version the record already holds means the host found no difference. A null
    // version would read "No geometry exported" and a new one "Complete".
    session->ReportFileExported(tower, first, false);
    EXPECT_EQ(status("tower.rvt"), QStringLiteral("No changes found"));
    EXPECT_EQ(versionCount(stream), 2);
    // (Catalogue times have whole seconds, so the newest version by time may
    // tie with the first; the record names the written one.)
    const QUuid recorded = session->GetExportFileRecord(tower).previousVersionId;
    EXPECT_NE(recorded, first);
    EXPECT_TRUE(revisionNote(stream, recorded).startsWith(QLatin1String("set source file info for tower.rvt")))
        << revisionNote(stream, recorded).toStdString();
    // The version recorded above now carries the source file details, so the same report has
    // nothing left to store.
    session->ReportFileExported(tower, recorded, false);
    EXPECT_EQ(versionCount(stream), 2);  // once

    // Unchanged file, same plug-in version and settings: reported at once and
    // not handed over.
    outcomes.clear();
    ASSERT_TRUE(run(chosen, panel->Form().pushButton_StartStop, [&] { check({"tower.rvt"}); }));
    // The run still returns true: Start was clicked, but no file needs the host. A caller has to
    // accept an empty list after a successful start.
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(outcomes, (QList<QPair<QString, QString>>{{tower, "No changes found"}}));
    EXPECT_EQ(versionCount(stream), 2);

    // A changed source file is handed over again.
    QFile file(tower);
    // Appending eight bytes changes the file's size, so the difference shows even if the
    // modification time falls within the same second.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(" changed");
    // Closing flushes the bytes to disk before the next run looks at the file.
    file.close();
    ASSERT_TRUE(run(chosen, panel->Form().pushButton_StartStop, [&] { check({"tower.rvt"}); }));
    ASSERT_EQ(chosen.size(), 1);
    // The new export continues from the version that recorded the source file, not from the
    // fixture's first one.
    EXPECT_EQ(chosen[0].previousVersionId, recorded);
}

TEST_F(RunTest, StopAnswersAtOnceAndTheNextRunLogsTheCancellation)
{
    const ExportModelsForm& ui = panel->Form();
    QList<ExportFileRecord> chosen;
    ASSERT_TRUE(run(chosen, ui.pushButton_StartStop, [&] { check({"tower.rvt", "annex.rvt"}); }));
    // One file is left halfway and the other gets an outcome, so that Stop meets both an
    // unfinished and a finished row.
    session->updateProgress(fixture->Path("annex.rvt"), 1, 2);
    session->ReportFileFailed(fixture->Path("tower.rvt"));
    // One outcome out of two does not end the run.
    EXPECT_FALSE(session->isStopped());

    // The click is delivered directly, outside RunExportPanel, and the state has changed by the
    // time it returns. The host learns of it by asking isStopped().
    QTest::mouseClick(ui.pushButton_StartStop, Qt::LeftButton);  // Stop
    EXPECT_TRUE(session->isStopped());
    EXPECT_EQ(ui.pushButton_StartStop->text(), QStringLiteral("Start"));
    EXPECT_TRUE(ui.tableView->isEnabled());
    EXPECT_TRUE(ui.pushButton_Close->isEnabled());
    EXPECT_EQ(percent("annex.rvt"), -1);  // unfinished: back to a plain cell
    EXPECT_EQ(percent("tower.rvt"), 100);

    // Checked before and after the next run, which ties the log line to that run and not to the
    // click on Stop.
    EXPECT_FALSE(log().contains(QLatin1String("Cancelled by user")));
    EXPECT_FALSE(run(chosen, ui.pushButton_Close));
    EXPECT_TRUE(log().contains(QLatin1String("Cancelled by user")));
}

TEST_F(RunTest, StartWithoutACheckedRowDoesNothing)
{
    QList<ExportFileRecord> chosen;
    bool startedAnyway = false;
    EXPECT_FALSE(run(chosen, panel->Form().pushButton_Close, [&] {
        check({});
        panel->startstopExport();  // the button is disabled; the slot itself refuses too
        // Read inside the loop, while the panel is still waiting; after Close the value would say
        // nothing about the slot.
        startedAnyway = !session->isStopped();
    }));
    EXPECT_FALSE(startedAnyway);
}

TEST_F(RunTest, ANewStreamThatWasWrittenIsCompleteAndItsLocationNamesIt)
{
    const QString path = fixture->Path("new-wing.rvt");
    const ExportFileRecord record = session->GetExportFileRecord(path);
    // A null previous version marks a file that has never been exported; the test depends on that
    // starting point.
    ASSERT_TRUE(record.previousVersionId.isNull());
    QString error;
    const QUuid version = fixture->Export(record, QStringLiteral("Wing"), &error);  // reports its outcome
    ASSERT_FALSE(version.isNull()) << error.toStdString();
    EXPECT_EQ(status("new-wing.rvt"), QStringLiteral("Complete"));
    // Exactly one outcome arrives although no run was started: an outcome reaches the row whenever
    // the session reports it.
    EXPECT_EQ(outcomes, (QList<QPair<QString, QString>>{{path, "Complete"}}));
    const ExportFileRecord after = session->GetExportFileRecord(path);
    EXPECT_EQ(after.previousVersionId, version);
    EXPECT_EQ(after.projectLocation, QStringLiteral("/new-wing.rvt"));
    EXPECT_EQ(panel->LocationButton(panel->RowOf(path))->text(), QStringLiteral("/new-wing.rvt"));
    EXPECT_EQ(item("new-wing.rvt", ExportModelsPanel::UpdatedBy)->text(), QStringLiteral("Ann Tester"));
    // A plain success needs no explanation, unlike failures, errors and exports that wrote
    // nothing.
    EXPECT_TRUE(item("new-wing.rvt", ExportModelsPanel::LastUpdate)->toolTip().isEmpty());

    // Nothing written for a new file: the stream was not created.
    session->ReportFileExported(fixture->Path("sketch.rvt"), QUuid(), false);
    EXPECT_EQ(status("sketch.rvt"), QStringLiteral("No geometry exported"));
    EXPECT_EQ(item("sketch.rvt", ExportModelsPanel::LastUpdate)->toolTip(), QStringLiteral("New model stream was not created"));
}

TEST_F(RunTest, EscapeAndTheWindowsCloseLeaveARunningExportAndItsStopButton)
{
    const ExportModelsForm& ui = panel->Form();
    QList<ExportFileRecord> chosen;
    ASSERT_TRUE(run(chosen, ui.pushButton_StartStop, [&] { check({"tower.rvt", "annex.rvt"}); }));
    ASSERT_TRUE(panel->isVisible());
    session->updateProgress(fixture->Path("annex.rvt"), 1, 2);

    // Escape hides a QDialog by default, which would take the Stop button away from a running
    // export.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(panel->isVisible());
    // close() returns false when the widget refuses the close event.
    EXPECT_FALSE(panel->close());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(session->isStopped());
    EXPECT_EQ(ui.pushButton_StartStop->text(), QStringLiteral("Stop"));

    QTest::mouseClick(ui.pushButton_StartStop, Qt::LeftButton);  // Stop
    EXPECT_TRUE(session->isStopped());
    EXPECT_TRUE(panel->isVisible());

    // Waiting for the user again, Escape closes the panel as Close does.
    bool escaped = false;
    EXPECT_FALSE(run(chosen, ui.pushButton_Close, [&] {
        QTest::keyClick(panel, Qt::Key_Escape);
        // Stored before run() clicks Close, so that click cannot be what hid the panel.
        escaped = !panel->isVisible();
    }));
    EXPECT_TRUE(escaped);
}

TEST_F(RunTest, TheOverallBarCountsEachFileOfTheRunOnce)
{
    const ExportModelsForm& ui = panel->Form();
    QList<ExportFileRecord> chosen;
    ASSERT_TRUE(run(chosen, ui.pushButton_StartStop, [&] { check({"tower.rvt", "annex.rvt", "option-a.rvt"}); }));
    ASSERT_EQ(ui.progressBar->maximum(), 3);
    const QString tower = fixture->Path("tower.rvt");
    const QString annex = fixture->Path("annex.rvt");

    // Outcomes of files outside the run, and repeated ones, do not count.
    struct Step {
        const char* what;
        std::function<void()> report;
        // The bar's value after this step, not the step's own share. The steps build on each other
        // and must run in this order.
        int counted;
    };
    const QList<Step> steps{
        {"a file not in the run fails", [&] { session->ReportFileFailed(fixture->Path("sketch.rvt")); }, 0},
        {"an unregistered file fails", [&] { session->ReportFileFailed(QStringLiteral("/not/registered.rvt")); }, 0},
        {"a file of the run fails", [&] { session->ReportFileFailed(annex); }, 1},
        {"it fails again", [&] { session->ReportFileFailed(annex); }, 1},
        {"then reports nothing written", [&] { session->ReportFileExported(annex, QUuid(), false); }, 1},
        {"another file of the run", [&] { session->ReportFileExported(tower, QUuid(), false); }, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.report();
        EXPECT_EQ(ui.progressBar->value(), step.counted);
    }
    // Two of three is 66.67 %, and the text cuts the fraction off instead of rounding to 67.
    EXPECT_EQ(ui.progressBar->text(), QStringLiteral("2 of 3 Model Streams Exported (66% Complete)"));

    // The next run counts afresh.
    ASSERT_TRUE(run(chosen, ui.pushButton_StartStop, [&] { check({"option-a.rvt"}); }));
    // Tower counted in the first run but is not part of this one, so its failure below leaves the
    // bar at 0.
    EXPECT_EQ(ui.progressBar->value(), 0);
    session->ReportFileFailed(tower);
    EXPECT_EQ(ui.progressBar->value(), 0);
    session->ReportFileFailed(fixture->Path("option-a.rvt"));
    EXPECT_EQ(ui.progressBar->text(), QStringLiteral("1 of 1 Model Streams Exported (100% Complete)"));
}

TEST_F(RunTest, TheProgressBarTakesTheSpacersPlaceOnceAndTheSpacerGoes)
{
    const ExportModelsForm& ui = panel->Form();
    // spacerItem() is null for widgets and nested layouts, so the sum counts the spacers alone.
    auto spacers = [&] {
        int n = 0;
        for (int i = 0; i < ui.horizontalLayout->count(); ++i)
            n += ui.horizontalLayout->itemAt(i)->spacerItem() != nullptr;
        return n;
    };
    ASSERT_EQ(spacers(), 1);
    ASSERT_NE(ui.horizontalSpacer, nullptr);
    const int items = ui.horizontalLayout->count();
    // The second pass shows that Start copes with a spacer that is already gone and does not
    // remove another item in its place.
    for (int runs = 1; runs <= 2; ++runs) {
        SCOPED_TRACE(runs);
        QList<ExportFileRecord> chosen;
        ASSERT_TRUE(run(chosen, ui.pushButton_StartStop, [&] { check({"tower.rvt"}); }));
        // Removed from the layout and deleted on the first run; the form
        // holds no pointer to it any more.
        EXPECT_EQ(spacers(), 0);
        // The count falls by the spacer alone and stays there on the second run.
        EXPECT_EQ(ui.horizontalLayout->count(), items - 1);
        EXPECT_EQ(ui.horizontalSpacer, nullptr);
        // Reports the fixture's version as unchanged, which gives the file its outcome before the
        // next Start.
        session->ReportFileExported(fixture->Path("tower.rvt"), fixture->streams["tower"].version, false);
    }
}
