// The export-models panel on a real cache (a project with nested link groups
// and a sub-project, streams exported through the export transaction, access
// scopes): its form, one row per kind of match, the host-kind forms, the
// strike-out of unchecked rows, group checking, when Start is allowed, names
// shown literally, where the user may write, files left undecided when
// the streams cannot be read, and a user of a firm the cache does not hold
// who gets no firm directory from the panel.

#include "DamagedRows.h"
#include "ExportModelsPanel.h"
#include "ExportModelsTableModel.h"
#include "ExportPanelFixture.h"
#include "GuidHelper.h"
#include "HtmlTextPushButton.h"
#include "ModelExporterUI.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraphNode.pb.h"
#include "SceneGraphPersistence.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QHeaderView>
#include <QLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <string>

using ExportPanelFixture::Fixture;

namespace {

// Parses the string as HTML and keeps only the text a reader would see, with tags dropped and
// entities decoded. Text that reached a label unescaped therefore loses its markup here and fails
// the comparison: "<b>x</b>&amp;" would come back as "x&".
QString Plain(const QString& richOrPlain)
{
    return QTextDocumentFragment::fromHtml(richOrPlain).toPlainText();
}

// Call open() first and then show(): show() dereferences the fixture that open() builds. Tests
// that damage the cache do so between the two calls, so that the panel meets the damage when it is
// created.
struct PanelTest : ::testing::Test {
    // Builds the cache in the test's temporary directory. The arguments choose the host kind the
    // session reports and the name of the top project. ASSERT_TRUE needs a void function and
    // leaves only this helper when it fails, with the builder's error text in the message.
    void open(const QString& hostKind = QStringLiteral("TESTER"), const QString& project = QStringLiteral("Campus"))
    {
        QString error;
        fixture = ExportPanelFixture::Build(directory.path(), hostKind, project, &error);
        ASSERT_TRUE(fixture) << error.toStdString();
    }
    // Has the session create the panel through its factory, so the factory must be set before
    // CreateExportPanel. The cast gives null for any other kind of panel; EXPECT reports that,
    // since ASSERT cannot be used in a function that returns a value.
    ExportModelsPanel* show()
    {
        fixture->session->SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
        fixture->session->CreateExportPanel(fixture->records);
        auto* panel = dynamic_cast<ExportModelsPanel*>(fixture->session->GetExportPanel());
        EXPECT_NE(panel, nullptr);
        return panel;
    }
    // Finds the row by the file's path in the fixture, so callers need not know the table's sort
    // order. The file must have a row, because the item is dereferenced unchecked.
    QString cell(ExportModelsPanel* panel, const QString& file, int column)
    {
        return panel->TableModel()->item(panel->RowOf(fixture->Path(file)), column)->text();
    }
    // Reads the whole log afresh on each call. A log that cannot be opened gives an empty string,
    // which makes a contains() check fail.
    QString log() const
    {
        QFile file(fixture->session->LogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Declared before the fixture because members are destroyed in reverse order: the fixture and
    // its session go first, and only then is the folder holding their cache removed.
    QTemporaryDir directory;
    std::unique_ptr<Fixture> fixture;
};

}  // namespace

// Looks widgets up by type and object name, so a renamed widget fails here even if the form looks
// the same.
TEST_F(PanelTest, TheFormHasItsObjectNamesTextsAndSize)
{
    open();
    ExportModelsPanel* panel = show();
    EXPECT_EQ(panel->objectName(), QStringLiteral("ExportModels"));
    EXPECT_EQ(panel->size(), QSize(1154, 356));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Corvane - Model Exporter"));
    EXPECT_TRUE(panel->isModal());
    EXPECT_FALSE(panel->windowFlags() & Qt::WindowContextHelpButtonHint);
    for (const char* name : {"verticalLayout", "horizontalLayout"})
        EXPECT_NE(panel->findChild<QLayout*>(QLatin1String(name)), nullptr) << name;
    for (const char* name : {"label_Project", "label_asterisk1", "label_asterisk2"})
        EXPECT_NE(panel->findChild<QLabel*>(QLatin1String(name)), nullptr) << name;
    EXPECT_NE(panel->findChild<QFrame*>(QStringLiteral("frame")), nullptr);
    auto* table = panel->findChild<QTableView*>(QStringLiteral("tableView"));
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->isEnabled());  // until the run
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(table->horizontalHeader()->minimumSectionSize(), 60);
    const std::pair<const char*, const char*> buttons[] = {{"pushButton_Settings", "Change Export Settings / Show Info ..."},
                                                           {"pushButton_StartStop", "Start"},
                                                           {"pushButton_ViewLog", "View Log"},
                                                           {"pushButton_Close", "Close"}};
    for (const auto& [name, text] : buttons) {
        auto* button = panel->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QLatin1String(text));
    }
    // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also be
    // false whenever a parent is not on screen.
    EXPECT_TRUE(panel->Form().pushButton_Settings->isHidden());  // not a Revit host
    auto* bar = panel->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
    // Qt fills in %v with the value, %m with the total and %p with the percentage: 3 of 9 reads "3
    // of 9 Model Streams Exported (33% Complete)".
    EXPECT_EQ(bar->format(), QStringLiteral("%v of %m Model Streams Exported (%p% Complete)"));
    EXPECT_EQ(Plain(panel->Form().label_Project->text()), QStringLiteral("Project: Campus"));
    // The colour exists only in the label's markup, so this check reads the raw text where the one
    // before reads the visible text.
    EXPECT_TRUE(panel->Form().label_Project->text().contains(QLatin1String("color:#ffb451;")));
    EXPECT_EQ(Plain(panel->Form().label_asterisk1->text()), QStringLiteral("* New model requires a location within the project."));

    QStringList headers;
    for (int c = 0; c < ExportModelsPanel::ColumnCount; ++c)
        headers << panel->TableModel()->headerData(c, Qt::Horizontal).toString();
    // The asterisk after "Location" depends on the rows: it is there because some of them need a
    // location, and FilesStayUndecidedWhenTheStreamsCannotBeRead expects the header without it.
    EXPECT_EQ(headers, (QStringList{"Export", "Model File", "Units", "Coord", "Last Update", "Updated By",
                                    "Config Options", "Location*"}));
}

// Checks the table, the row buttons, the session's records and the panel's totals against one
// expected table. The row numbers fixed here are used directly by later tests, so a change of
// order or of the fixture's files affects those too.
TEST_F(PanelTest, EachFileGetsTheRowOfItsMatch)
{
    open();
    ExportModelsPanel* panel = show();
    const Fixture& f = *fixture;
    const QString readOnly = QStringLiteral("Previous version is in a read-only location, new location is required...");
    struct Row {
        const char* file;
        int row;
        const char* units;
        // An empty string is not the same as null: it demands an empty cell, as for sketch.rvt,
        // while null only demands that some time is shown, because the exact time differs from run
        // to run.
        const char* lastUpdate;  // null: the stream's time
        const char* updatedBy;
        const char* config;
        // Used, like config, only when the row has a configuration button. Without a button the
        // cell itself must read "N/A".
        bool configEnabled;
        QString location;  // HTML buttons: their plain text; others: the button text
        bool needsAction;
    };
    const QString na = QStringLiteral("N/A");
    // The order is by kind of match first: rows 0 to 4 need a new location, rows 5 to 7 continue
    // an existing stream, and row 8 is the conflict. Within each kind the file names ascend. In
    // annex.rvt the units differ from those of the previous export, so its cell names both.
    const Row rows[] = {
        {"core.rvt", 0, "feet", "New", "Ann Tester", "Basic", false, readOnly + "*", true},
        {"new-wing.rvt", 1, "feet", "New", "Ann Tester", "Basic", false, "Choose Location...*", true},
        {"shared-1.rvt", 2, "feet", "New", "Ann Tester", "Basic", false, "Choose Location...*", true},
        {"shared-2.rvt", 3, "feet", "New", "Ann Tester", "Basic", false, "Choose Location...*", true},
        {"sketch.rvt", 4, "inches", "", "Ann Tester", "Basic", false, "Choose Location...*", true},
        {"annex.rvt", 5, "meters (was previously feet)", nullptr, "Ann Tester", "Previous", true,
         "Annex/Annex Shell (or export new ...)", false},
        {"option-a.rvt", 6, "feet", nullptr, "Ann Tester", "Previous", true,
         "Campus/Level 1/Option A (or export new ...)", false},
        {"tower.rvt", 7, "feet", nullptr, "Ann Tester", "Previous", true, "Campus/Tower (or export new ...)", false},
        {"options.rvt", 8, "feet", "N/A", "N/A", "N/A", true, "Resolve Model Conflict...**", true},
    };
    ASSERT_EQ(panel->TableModel()->rowCount(), 9);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const QString path = f.Path(QLatin1String(r.file));
        // An assertion rather than an expectation, since the checks below index the table by this
        // number and would otherwise report on another file's row.
        ASSERT_EQ(panel->RowOf(path), r.row);
        EXPECT_EQ(cell(panel, r.file, ExportModelsPanel::Export), QString());
        EXPECT_EQ(panel->TableModel()->item(r.row, 0)->checkState(), Qt::Checked);
        EXPECT_TRUE(panel->TableModel()->item(r.row, 0)->isCheckable());
        EXPECT_EQ(cell(panel, r.file, ExportModelsPanel::ModelFile), QLatin1String(r.file));
        EXPECT_EQ(cell(panel, r.file, ExportModelsPanel::Units), QLatin1String(r.units));
        EXPECT_EQ(cell(panel, r.file, ExportModelsPanel::Coord), QStringLiteral("Project Base Point"));
        if (r.lastUpdate)
            EXPECT_EQ(cell(panel, r.file, ExportModelsPanel::LastUpdate), QLatin1String(r.lastUpdate));
        else
            EXPECT_FALSE(cell(panel, r.file, ExportModelsPanel::LastUpdate).isEmpty());
        EXPECT_EQ(cell(panel, r.file, ExportModelsPanel::UpdatedBy), QLatin1String(r.updatedBy));
        EXPECT_EQ(panel->TableModel()->item(r.row, ExportModelsPanel::UpdatedBy)->textAlignment(), Qt::AlignCenter);
        for (int c = 0; c < ExportModelsPanel::ColumnCount; ++c)
            EXPECT_FALSE(panel->TableModel()->item(r.row, c)->isEditable());
        if (QPushButton* config = panel->ConfigButton(r.row)) {
            EXPECT_EQ(config->text(), QLatin1String(r.config));
            // The table is disabled until the run, so isEnabled() would be false for every button
            // inside it. isEnabledTo() leaves the table's own state out and shows what was set on
            // the button and on anything between the two.
            EXPECT_EQ(config->isEnabledTo(panel->Form().tableView), r.configEnabled);
            // The button carries its row as a dynamic property, which has to stay equal to the row
            // it sits in.
            EXPECT_EQ(config->property("row").toInt(), r.row);
        } else {
            EXPECT_EQ(cell(panel, r.file, ExportModelsPanel::ConfigOptions), na);
        }
        QPushButton* location = panel->LocationButton(r.row);
        ASSERT_NE(location, nullptr);
        EXPECT_EQ(location->property("row").toInt(), r.row);
        auto* html = qobject_cast<HtmlTextPushButton*>(location);
        ASSERT_NE(html, nullptr);
        // A location button holds its label either as HTML or as ordinary button text. With HTML
        // the ordinary text must be empty, so that the label is held once; without it the ordinary
        // text is right-aligned by the style sheet.
        if (!html->Html().isEmpty()) {
            EXPECT_EQ(html->Document().toPlainText(), r.location);
            EXPECT_TRUE(html->text().isEmpty());
        } else {
            EXPECT_EQ(location->text(), r.location);
            EXPECT_EQ(location->styleSheet(), QStringLiteral("text-align: right"));
        }
        EXPECT_EQ(panel->RowsNeedingAction().contains(r.row), r.needsAction);
        EXPECT_TRUE(panel->RowProblem(path).isEmpty());
    }
    // The five are rows 0 to 4, which includes core.rvt: it has a previous version, but in a place
    // the user may not write to. The one conflict is options.rvt.
    EXPECT_EQ(panel->LocationCount(), 5);
    EXPECT_EQ(panel->ConflictCount(), 1);
    // Row 0 is core.rvt, whose tooltip names the old location. Row 1 has no earlier location, so
    // its tooltip is empty, and row 7 simply shows the path of its stream.
    EXPECT_EQ(Plain(panel->LocationButton(0)->toolTip()),
              QStringLiteral("You do not have write permission to Campus/Level 1/Core/Core Walls\nYou must "
                             "choose a different location to export as a new Model Stream"));
    EXPECT_TRUE(panel->LocationButton(1)->toolTip().isEmpty());
    EXPECT_EQ(Plain(panel->LocationButton(7)->toolTip()), QStringLiteral("Campus/Tower"));

    // The records: existing rows continue their streams with the stored
    // settings; new rows get fresh streams and the default settings.
    const ExportFileRecord tower = f.session->GetExportFileRecord(f.Path("tower.rvt"));
    EXPECT_EQ(tower.modelStreamId, f.streams["tower"].id);
    EXPECT_EQ(tower.previousVersionId, f.streams["tower"].version);
    EXPECT_EQ(tower.projectLocation, QStringLiteral("Campus/Tower"));
    EXPECT_EQ(tower.exportSettings.export_parameters(), q4pb::SceneGraphExportSettings::ALL);
    EXPECT_EQ(f.session->GetExportFileRecord(f.Path("option-a.rvt")).modelStreamId, f.streams["optionA"].id);
    // Collects the ids of all streams the fixture exported, so that the loop below can prove that
    // a new row's id is not one of them.
    QSet<QUuid> streamIds;
    for (const auto& s : f.streams)
        streamIds << s.id;
    for (const char* file : {"core.rvt", "new-wing.rvt", "shared-1.rvt", "shared-2.rvt", "sketch.rvt"}) {
        const ExportFileRecord record = f.session->GetExportFileRecord(f.Path(QLatin1String(file)));
        EXPECT_FALSE(record.modelStreamId.isNull()) << file;
        EXPECT_FALSE(streamIds.contains(record.modelStreamId)) << file;
        // core.rvt is in this list too: because its old location is read-only, it starts a new
        // stream and must not name the old version as its predecessor.
        EXPECT_TRUE(record.previousVersionId.isNull()) << file;
        const q4pb::SceneGraphExportSettings& s = record.exportSettings;
        EXPECT_EQ(s.export_lod(), q4pb::SceneGraphExportSettings::HIGH) << file;
        EXPECT_EQ(s.set_model_name_by(), q4pb::SceneGraphExportSettings::FILENAME) << file;
        EXPECT_EQ(s.export_parameters(), q4pb::SceneGraphExportSettings::CUSTOM) << file;
        EXPECT_DOUBLE_EQ(s.model_scale(), 1.0);
        // Only the presence of these fields is checked, not their values. Visibility must be
        // absent for this host kind; RevitAndIfcHostsGetTheirForms shows it being set for Revit.
        EXPECT_TRUE(s.has_model_offset() && s.has_model_rotation() && s.has_export_acad_lines()) << file;
        EXPECT_FALSE(s.has_export_visibility()) << file;
    }
    EXPECT_EQ(panel->ModelStreamFiles().value(f.streams["tower"].id), f.Path("tower.rvt"));
    EXPECT_EQ(panel->CheckedFiles().size(), 9);
    // All nine rows start out checked, and six of them still need action (0 to 4 and 8), so Start
    // is off. Both footnotes show because both kinds of action occur.
    EXPECT_FALSE(panel->Form().pushButton_StartStop->isEnabled());
    EXPECT_FALSE(panel->Form().label_asterisk1->isHidden());
    EXPECT_FALSE(panel->Form().label_asterisk2->isHidden());
    EXPECT_EQ(panel->LatestModelStreamVersion(f.streams["tower"].id), f.streams["tower"].version);
    EXPECT_EQ(panel->CurrentUser().userId, f.user.userId);
}

namespace {

// Pixels of the asterisk's orange (#ff5500, anti-aliased) in the image.
int OrangePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each comparison is a bool added as 0 or 1. The full colour is (255, 85, 0) and
            // passes all the limits; black text fails on red and a white background fails on
            // green. The gaps around the exact values let blended edge pixels count as well.
            count += c.red() > 200 && c.green() > 40 && c.green() < 130 && c.blue() < 60;
        }
    return count;
}

}  // namespace

// Checks both what the buttons say they show and what they paint, first at the default size and
// then with the location column made too narrow for the longest label.
TEST_F(PanelTest, TheRowButtonsShowTheirAsterisksInTheRoomTheTableLeaves)
{
    open();
    ExportModelsPanel* panel = show();
    ASSERT_EQ(panel->size(), QSize(1154, 356));
    // Lets pending layout and resize events run, so that the positions and widths read below are
    // the final ones.
    QApplication::processEvents();
    const QWidget* viewport = panel->Form().tableView->viewport();
    const QString readOnly = QStringLiteral("Previous version is in a read-only location, new location is required...");
    const struct {
        const char* file;
        QString label;
    } cases[] = {
        {"core.rvt", readOnly + QStringLiteral("*")},
        {"new-wing.rvt", QStringLiteral("Choose Location...*")},
        {"options.rvt", QStringLiteral("Resolve Model Conflict...**")},
    };
    // Looks the button up anew on each call, so no pointer is kept across the resize. The cast
    // gives null when the row has no button of this type.
    auto button = [&](const char* file) {
        return qobject_cast<HtmlTextPushButton*>(panel->LocationButton(panel->RowOf(fixture->Path(file))));
    };
    // The label is whole or has lost only its start, so the asterisks show.
    auto check = [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            HtmlTextPushButton* shown = button(c.file);
            ASSERT_NE(shown, nullptr);
            const QString text = shown->ShownText();
            EXPECT_TRUE(text == c.label || (text.startsWith(QStringLiteral("\u2026")) && c.label.endsWith(text.mid(1))))
                << text.toStdString();
            // grab() renders the button into an image, which proves that the asterisk is painted
            // and not cut off at the button's edge.
            EXPECT_GT(OrangePixels(shown->grab().toImage()), 0);
        }
    };
    {
        SCOPED_TRACE("default size");
        check();
    }

    // Wide enough that the other columns leave the location column less
    // room than the read-only label needs: the column takes that room, not
    // more, so its buttons lie across the visible table's width, the
    // read-only label shortened at its start.
    ASSERT_NE(button("core.rvt"), nullptr);
    // Half of what the longest label asks for, which guarantees that it cannot be shown whole.
    const int room = button("core.rvt")->sizeHint().width() / 2;
    // Changes the panel's width by the amount that makes the viewport exactly x + room wide. With
    // a panel of 1154, a viewport of 1100, a button at 800 and a room of 250, the panel becomes
    // 1104 and the viewport 1050. This relies on the columns to the left keeping their widths and
    // on the viewport following the panel pixel for pixel.
    panel->resize(panel->width() + button("core.rvt")->x() + room - viewport->width(), panel->height());
    QApplication::processEvents();
    SCOPED_TRACE("the location column given " + std::to_string(room) + " pixels");
    check();
    for (const auto& c : cases)
        EXPECT_TRUE(button(c.file)->x() >= 0 && button(c.file)->geometry().right() <= viewport->rect().right())
            << c.file << ": " << button(c.file)->x() << "+" << button(c.file)->width() << " in " << viewport->width();
    // Guards the set-up: if the label still fitted, the second round of checks would not have
    // tested shortening at all.
    EXPECT_TRUE(button("core.rvt")->ShownText().startsWith(QStringLiteral("\u2026")));
}

// Runs two host kinds one after the other. Revit hides the Units and Coord columns, shows the
// settings button and adds visibility and location defaults; IFC4 keeps the columns and the hidden
// button but changes the window title from Exporter to Importer.
TEST_F(PanelTest, RevitAndIfcHostsGetTheirForms)
{
    open(QStringLiteral("REVIT"));
    ExportModelsPanel* panel = show();
    EXPECT_TRUE(panel->Form().tableView->isColumnHidden(ExportModelsPanel::Units));
    EXPECT_TRUE(panel->Form().tableView->isColumnHidden(ExportModelsPanel::Coord));
    EXPECT_FALSE(panel->Form().pushButton_Settings->isHidden());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Corvane - Model Exporter"));
    const ExportFileRecord fresh = fixture->session->GetExportFileRecord(fixture->Path("new-wing.rvt"));
    EXPECT_EQ(fresh.exportSettings.export_visibility(), q4pb::SceneGraphExportSettings::REVIT_VISIBLE);
    EXPECT_EQ(fresh.exportSettings.export_location(), q4pb::SceneGraphExportSettings::USE_REVIT);

    // Releases the first fixture before the second is built, in a directory of its own, so the IFC
    // host starts from a fresh cache. The panel pointer belongs to the old session from here on
    // and must not be used until show() sets it again.
    fixture.reset();
    QTemporaryDir other;
    QString error;
    fixture = ExportPanelFixture::Build(other.path(), QStringLiteral("IFC4"), QStringLiteral("Campus"), &error);
    ASSERT_TRUE(fixture) << error.toStdString();
    panel = show();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Corvane - Model Importer"));
    EXPECT_TRUE(panel->Form().pushButton_Settings->isHidden());
    EXPECT_FALSE(panel->Form().tableView->isColumnHidden(ExportModelsPanel::Units));
    EXPECT_FALSE(fixture->session->GetExportFileRecord(fixture->Path("new-wing.rvt")).exportSettings.has_export_visibility());
}

TEST_F(PanelTest, UncheckedRowsAreStruckOutAndCheckingOneSelectedRowChecksTheSelection)
{
    open();
    ExportModelsPanel* panel = show();
    ExportModelsTableModel* model = panel->TableModel();
    // Reads the font the model hands to the view for column 1. A model that returns no font gives
    // a default QFont, which is not struck out, so untouched rows read as false.
    auto struck = [&](int row) { return model->data(model->index(row, 1), Qt::FontRole).value<QFont>().strikeOut(); };
    EXPECT_FALSE(struck(7));
    // The effect is checked right after the call, without running the event loop, so the model
    // must report the new font at once, and for every column.
    model->item(7, 0)->setCheckState(Qt::Unchecked);
    for (int c = 0; c < ExportModelsPanel::ColumnCount; ++c)
        EXPECT_TRUE(model->data(model->index(7, c), Qt::FontRole).value<QFont>().strikeOut()) << c;
    EXPECT_FALSE(struck(6));

    // Rows 5 and 6 selected: unchecking 5 unchecks 6, and the selection goes.
    QItemSelectionModel* selection = panel->Form().tableView->selectionModel();
    // The Rows flag extends the selection to the whole row. That matters for the later checks, as
    // selectedRows() lists only rows selected in all their columns.
    selection->select(model->index(5, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model->index(6, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    model->item(5, 0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(model->item(6, 0)->checkState(), Qt::Unchecked);
    // Row 4 was never selected, so the group change must pass it by.
    EXPECT_EQ(model->item(4, 0)->checkState(), Qt::Checked);
    EXPECT_TRUE(selection->selectedRows().isEmpty());
    // A change outside the selection touches only its own row.
    selection->select(model->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    model->item(2, 0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(model->item(1, 0)->checkState(), Qt::Checked);
    // The selection is dropped here as well, although the changed row was not part of it.
    EXPECT_TRUE(selection->selectedRows().isEmpty());
}

// Start follows two conditions together: at least one row is checked, and no checked row needs
// action. Rows that need action do no harm while unchecked.
TEST_F(PanelTest, StartNeedsACheckedRowAndNoCheckedRowThatNeedsAction)
{
    open();
    ExportModelsPanel* panel = show();
    ExportModelsTableModel* model = panel->TableModel();
    QPushButton* start = panel->Form().pushButton_StartStop;
    // Sets the boxes one at a time, so the panel passes through mixed states on the way; only the
    // state after the last row counts. Nothing is selected, so each change stays in its own row.
    auto setChecked = [&](const QSet<int>& rows) {
        for (int row = 0; row < model->rowCount(); ++row)
            model->item(row, 0)->setCheckState(rows.contains(row) ? Qt::Checked : Qt::Unchecked);
    };
    // The sets use the row numbers from EachFileGetsTheRowOfItsMatch. Row 7 alone allows Start,
    // and adding row 8 or row 1 to it takes that away again. All cases run on the same panel, so
    // Start is seen switching both on and off.
    const std::pair<QSet<int>, bool> cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, false},  // new rows without a location, a conflict
        {{5, 6, 7}, true},
        {{7}, true},
        {{7, 8}, false},  // the conflict
        {{1, 7}, false},  // a new row without a location
        {{}, false},
    };
    for (const auto& [rows, allowed] : cases) {
        setChecked(rows);
        EXPECT_EQ(start->isEnabled(), allowed) << rows.size();
    }
}

TEST_F(PanelTest, AProjectNamedWithMarkupIsShownLiterally)
{
    // Holds both a tag and an entity, so a place that fails to escape shows "x&" and a place that
    // escapes twice shows extra entities.
    const QString name = QStringLiteral("<b>x</b>&amp;");
    open(QStringLiteral("TESTER"), name);
    ExportModelsPanel* panel = show();
    EXPECT_EQ(Plain(panel->Form().label_Project->text()), QStringLiteral("Project: ") + name);
    QPushButton* tower = panel->LocationButton(panel->RowOf(fixture->Path("tower.rvt")));
    // Button text is not HTML, so the tags stay as they are, but a single & would mark a keyboard
    // shortcut and vanish. It is doubled, and "&&amp;" appears on the button as "&amp;".
    EXPECT_EQ(tower->text(), QStringLiteral("<b>x</b>&&amp;/Tower (or export new ...)"));
    EXPECT_EQ(Plain(tower->toolTip()), name + QStringLiteral("/Tower"));
    EXPECT_TRUE(Plain(panel->LocationButton(0)->toolTip()).contains(name + QStringLiteral("/Level 1/Core")));
}

// Asks the panel three things about each id: whether the user may write there, which project owns
// it, and its path from the top project. The sub-project owns itself and its streams, though their
// paths still begin with "Campus".
TEST_F(PanelTest, WritableLocationsFollowTheLevelsOfTheLinkTree)
{
    open();
    ExportModelsPanel* panel = show();
    const Fixture& f = *fixture;
    const QUuid unknown = QUuid::createUuid();
    struct Case {
        const char* what;
        QUuid id;
        bool writable;
        QUuid owner;
        QString path;
    };
    // A stream inside the read-only group is not writable, yet the writable link below the group
    // with no access is, so a closed parent does not settle the answer for that link. Paths are
    // given even for places the user cannot write to. An id outside the tree gets a null owner and
    // an empty path.
    const Case cases[] = {
        {"the project", f.project, true, f.project, "Campus"},
        {"a stream at the top", f.streams["tower"].id, true, f.project, "Campus/Tower"},
        {"a group", f.level1, true, f.project, "Campus/Level 1"},
        {"a stream in a group", f.streams["optionA"].id, true, f.project, "Campus/Level 1/Option A"},
        {"a read-only group", f.core, false, f.project, "Campus/Level 1/Core"},
        {"a stream in a read-only group", f.streams["coreWalls"].id, false, f.project, "Campus/Level 1/Core/Core Walls"},
        {"the sub-project", f.subProject, true, f.subProject, "Campus/Annex"},
        {"a stream of the sub-project", f.streams["annex"].id, true, f.subProject, "Campus/Annex/Annex Shell"},
        {"a group with no access", f.privateGroup, false, f.project, "Campus/Private"},
        {"a writable link below a group with no access", f.privateLink, true, f.project, "Campus/Private/Private Link"},
        {"a stream with no access", f.unreachableStream, false, f.project, "Campus/Unreachable"},
        {"an id outside the tree", unknown, false, QUuid(), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panel->CanWriteLocation(c.id), c.writable) << c.what;
        EXPECT_EQ(panel->OwningProject(c.id), c.owner) << c.what;
        EXPECT_EQ(panel->LocationPath(c.id), c.path) << c.what;
    }
}

TEST_F(PanelTest, AStreamNothingHasLinkedIsUpdatedWhereItsExportPlacedIt)
{
    open();
    // Streams exported earlier from three more files of the host, which no
    // desktop has linked: placed in a writable group (as the location dialog
    // places a new stream), placed nowhere, and placed in the read-only group.
    struct Unlinked {
        const char* file;
        // A null group leaves both the group and the project out of the export settings, which is
        // how a stream comes to be placed nowhere.
        QUuid group;
        bool writable;
    };
    const Unlinked unlinked[] = {{"wing-a.rvt", fixture->level1, true},
                                 {"wing-b.rvt", QUuid(), true},
                                 {"wing-c.rvt", fixture->core, false}};
    // A copy, so the fixture's own records stay as they were while the three extra files are added
    // for this panel.
    QList<ExportFileRecord> registered = fixture->records;
    QHash<QString, ExportPanelFixture::Stream> streams;
    for (const Unlinked& u : unlinked) {
        ExportFileRecord record;
        record.path = fixture->cacheFolder + QStringLiteral("models/") + QLatin1String(u.file);
        record.hostModelId = QUuid::createUuid();
        record.units = QStringLiteral("feet");
        // Appended before the stream id is set, and the list stores a copy. The panel is therefore
        // never told the stream's id and has to find it from what the export left in the cache.
        registered << record;
        record.modelStreamId = QUuid::createUuid();
        if (!u.group.isNull()) {
            GuidHelper::ToProto(u.group, record.exportSettings.mutable_scene_graph_group_id());
            GuidHelper::ToProto(fixture->project, record.exportSettings.mutable_project_id());
        }
        QString error;
        // A null version id means that the export failed, with the reason in error.
        const QUuid version = fixture->Export(record, QStringLiteral("Wing"), &error);
        ASSERT_FALSE(version.isNull()) << error.toStdString();
        streams.insert(record.path, {record.modelStreamId, version, record.hostModelId, QLatin1String(u.file)});
    }
    // Repeats the steps of show() because that helper passes only the fixture's records, and this
    // panel needs the longer list.
    fixture->session->SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
    fixture->session->CreateExportPanel(registered);
    auto* panel = dynamic_cast<ExportModelsPanel*>(fixture->session->GetExportPanel());
    ASSERT_NE(panel, nullptr);
    for (const Unlinked& u : unlinked) {
        SCOPED_TRACE(u.file);
        const QString path = fixture->cacheFolder + QStringLiteral("models/") + QLatin1String(u.file);
        const ExportPanelFixture::Stream stream = streams.value(path);
        const ExportFileRecord* record = panel->FindRecord(path);
        ASSERT_NE(record, nullptr);
        const int row = panel->RowOf(path);
        EXPECT_EQ(panel->CanWriteLocation(stream.id), u.writable);
        EXPECT_EQ(panel->RowsNeedingAction().contains(row), !u.writable);
        // A writable match continues its stream from the exported version. Even the one placed in
        // a group reads "<not saved to a project>", since no link to it exists. The read-only one
        // is treated like core.rvt: a new stream with no previous version and a demand for a new
        // location.
        if (u.writable) {
            EXPECT_EQ(record->modelStreamId, stream.id);
            EXPECT_EQ(record->previousVersionId, stream.version);
            EXPECT_EQ(panel->LocationButton(row)->text(), QStringLiteral("<not saved to a project> (or export new ...)"));
            EXPECT_EQ(panel->ConfigButton(row)->text(), QStringLiteral("Previous"));
        } else {
            EXPECT_NE(record->modelStreamId, stream.id);
            EXPECT_TRUE(record->previousVersionId.isNull());
            auto* button = qobject_cast<HtmlTextPushButton*>(panel->LocationButton(row));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(Plain(button->Html()),
                      QStringLiteral("Previous version is in a read-only location, new location is required...*"));
        }
    }
}

TEST_F(PanelTest, FilesStayUndecidedWhenTheStreamsCannotBeRead)
{
    open();
    // The catalogue of the firm's model streams is gone.
    PersistenceManager_SQL* manager = fixture->session->GetPersistenceManager();
    // The rename has to come before show(), because the panel must find the table missing when it
    // looks for matches.
    QSqlQuery hide(manager->GetFirmDirectoryDatabase(fixture->user.firmId).database);
    ASSERT_TRUE(hide.exec(QStringLiteral("ALTER TABLE SceneGraphCatalog RENAME TO HiddenCatalog")));
    ExportModelsPanel* panel = show();
    ASSERT_EQ(panel->TableModel()->rowCount(), 9);
    // The files keep their rows even though no match could be made. Paths are taken from the table
    // itself, as the order is not what this test is about.
    for (int row = 0; row < 9; ++row) {
        const QString path = panel->PathOfRow(row);
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(panel->RowsNeedingAction().contains(row));
        EXPECT_TRUE(panel->RowProblem(path).startsWith(QLatin1String("The model streams of the project could not be read")));
        EXPECT_FALSE(panel->LocationButton(row)->isEnabledTo(panel->Form().tableView));
        EXPECT_EQ(Plain(panel->TableModel()->item(row, ExportModelsPanel::LastUpdate)->toolTip()), panel->RowProblem(path));
    }
    // Every row needs action, yet none is counted as lacking a location or as a conflict, because
    // neither is known. With both counts at zero the footnotes and the header's asterisk disappear
    // as well.
    EXPECT_EQ(panel->LocationCount(), 0);
    EXPECT_EQ(panel->ConflictCount(), 0);
    EXPECT_TRUE(panel->Form().label_asterisk1->isHidden());
    EXPECT_TRUE(panel->Form().label_asterisk2->isHidden());
    EXPECT_EQ(panel->TableModel()->headerData(ExportModelsPanel::Location, Qt::Horizontal).toString(),
              QStringLiteral("Location"));
    EXPECT_FALSE(panel->Form().pushButton_StartStop->isEnabled());
    EXPECT_TRUE(log().contains(QLatin1String("The model streams of the project could not be read")));
}

// Damages one stored node and expects the trouble to stay with that file's row: it keeps its match
// but cannot be exported, while other rows still can.
TEST_F(PanelTest, AnExistingMatchWhoseStoredRootCannotBeReadNeedsAction)
{
    open();
    const QUuid tower = fixture->streams["tower"].id;
    PersistenceManager_SQL* manager = fixture->session->GetPersistenceManager();
    q4pb::SceneGraphNode root;  // a first read stores the version's node rows
    ASSERT_TRUE(manager->GetSceneGraphPersistence()
                    ->LoadMeshNode(tower, fixture->streams["tower"].version, tower, root, false, fixture->user.firmId)
                    .success);
    // Overwrites the message bytes of the root rows only. The result must be above zero, since a
    // condition that matched no row would leave the cache intact and the test without its subject.
    ASSERT_GT(TestDamage::DamageRows(manager->GetSceneGraphDatabase(tower, fixture->user.firmId).database,
                                     QStringLiteral("SceneGraphNode"), QStringLiteral("protobuf_bytes"),
                                     QStringLiteral("is_pm_root = 1"), TestDamage::Damage::Garbage,
                                     q4pb::SceneGraphNode()),
              0);
    ExportModelsPanel* panel = show();
    const QString path = fixture->Path("tower.rvt");
    const int row = panel->RowOf(path);
    ASSERT_EQ(row, 7);  // still the existing stream's row, never a new stream
    EXPECT_EQ(fixture->session->GetExportFileRecord(path).modelStreamId, tower);
    EXPECT_TRUE(panel->RowsNeedingAction().contains(row));
    EXPECT_TRUE(panel->RowProblem(path).startsWith(QStringLiteral("The previous version of ") + path));
    EXPECT_FALSE(panel->ConfigButton(row)->isEnabledTo(panel->Form().tableView));
    EXPECT_TRUE(log().contains(QLatin1String("could not be read")));
    // Leaves only the damaged row checked, so a disabled Start can be due to that row alone.
    for (int r = 0; r < panel->TableModel()->rowCount(); ++r)
        panel->TableModel()->item(r, 0)->setCheckState(r == row ? Qt::Checked : Qt::Unchecked);
    EXPECT_FALSE(panel->Form().pushButton_StartStop->isEnabled());
    // Row 6 is checked while the damaged row still is, and unchecking the damaged one then has to
    // turn Start on.
    panel->TableModel()->item(6, 0)->setCheckState(Qt::Checked);  // another existing row alone is fine
    panel->TableModel()->item(row, 0)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(panel->Form().pushButton_StartStop->isEnabled());
}

TEST_F(PanelTest, AUserOfAFirmNotInTheCacheGetsNoFirmDirectory)
{
    open();
    // A session over the same cache for a user whose firm has no directory
    // there; the registered files and the session name the project.
    const User stranger(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Bo Stranger"),
                        QStringLiteral("bo@example.com"), false);
    // A second session on the folder that the fixture's session already uses. It differs in its
    // user, whose random firm id cannot have been stored by the fixture.
    ModelExporterUI session(QStringLiteral("TESTER"), QStringLiteral("3.10.7"), fixture->cacheFolder, stranger,
                            fixture->project);
    // The session keeps using the fixture's progress object; being local to the test, it is
    // destroyed before the fixture is.
    session.SetProgressSink(&fixture->progress);
    session.SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
    session.CreateExportPanel(fixture->records);
    auto* panel = dynamic_cast<ExportModelsPanel*>(session.GetExportPanel());
    ASSERT_NE(panel, nullptr);
    // The unknown firm does not cost the user any rows: each registered file is still listed.
    EXPECT_EQ(panel->TableModel()->rowCount(), fixture->records.size());
    const QString folder = fixture->cacheFolder + QStringLiteral("PersistenceManagerSQL/");
    // The absence is checked in two places, as a database file named after the firm and as an
    // entry in the master database, so that creating either one would be noticed.
    EXPECT_FALSE(QFileInfo::exists(folder + PersistenceManager_SQL::GetFirmDirectoryDatabaseName(stranger.firmId)));
    QSqlQuery rows(session.GetPersistenceManager()->GetMasterDatabase().database);
    ASSERT_TRUE(rows.exec(QStringLiteral("SELECT count(*) FROM FirmDirectoryDatabases WHERE firm_id = '")
                          + stranger.firmId.toString() + QLatin1Char('\'')));
    // count(*) returns one row even when nothing matches, so next() must succeed and the zero is
    // read from that row.
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toInt(), 0);
}
