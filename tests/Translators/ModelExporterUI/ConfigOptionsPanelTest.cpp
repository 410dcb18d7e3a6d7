// The panel's configuration button on the fixture cache, with the modal
// dialogs answered by a timer: the group of selected rows, shared and
// different units, byte-identical and changed configurations, and linking
// a row to a different model stream (accepted and cancelled).

#include "ConfigOptionsTestSupport.h"

#include "ChooseLocationDialog.h"
#include "DateTimeHelper.h"
#include "ExportModelsTableModel.h"
#include "LineEditWithInactiveText.h"
#include "PersistenceManager_SQL.h"
#include "SceneGraph.pb.h"
#include "SceneGraphPersistence.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace ConfigTest;
using namespace DialogTest;

namespace {

// Drives the panel's configuration button from click to stored result and checks the records,
// table cells and button texts it leaves. SetUp opens the panel on the fixture and finds the rows
// by file path; each test then goes through selectThenPress, which queues an answer for the dialog
// before emitting the button's signal, because that answer has to run while the dialog is still
// modal. The answers inspect or edit the dialog's widgets and close it, and the test reads the
// outcome once the press has returned. Values expected for tower and Option B come from
// StoredSettings in the support header.
struct PanelConfigTest : ConfigDialogTest {
    void SetUp() override
    {
        ConfigDialogTest::SetUp();
        // A failed ASSERT returns only from the base SetUp, not from this one. Without this check
        // openPanel would go on to use a fixture that may be null.
        if (HasFatalFailure())
            return;
        openPanel();
        tower = panel->RowOf(fixture->Path(QStringLiteral("tower.rvt")));
        annex = panel->RowOf(fixture->Path(QStringLiteral("annex.rvt")));
        optionA = panel->RowOf(fixture->Path(QStringLiteral("option-a.rvt")));
        newWing = panel->RowOf(fixture->Path(QStringLiteral("new-wing.rvt")));
        // The rows are used as model indexes in the tests, so a file the panel doesn't list has to
        // stop the test here.
        ASSERT_GE(tower, 0);
        ASSERT_GE(annex, 0);
        ASSERT_GE(optionA, 0);
        ASSERT_GE(newWing, 0);
    }

    // The user selects `rows` one after another, then clicks the sender's
    // row alone: the rows become the panel's previous selection.
    void selectThenPress(const QList<int>& rows, int senderRow, std::function<void(ConfigOptionsDialog*)> answer)
    {
        QItemSelectionModel* selection = panel->Form().tableView->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(panel->TableModel()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // ClearAndSelect drops the rows selected above, so when the button fires the table shows
        // the sender's row alone and the group can only come from what the panel remembered.
        selection->select(panel->TableModel()->index(senderRow, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        bool answered = false;
        // Must be queued before the signal is emitted: the press doesn't return until the dialog
        // closes, and the zero timer fires inside the dialog's own event loop. The flag stays
        // false if a different dialog, or none, was active.
        WhenShown<ConfigOptionsDialog>(panel, answer, &answered);
        QPushButton* button = panel->ConfigButton(senderRow);
        ASSERT_NE(button, nullptr);
        // Emitting the signal runs the panel's handler without mouse events, so the selection
        // prepared above is not disturbed. The flag can be read right after, since the dialog has
        // been answered by then.
        emit button->pressed();
        EXPECT_TRUE(answered);
    }
    // With no rows before it, the sender's row is the whole group.
    void press(int row, std::function<void(ConfigOptionsDialog*)> answer) { selectThenPress({}, row, answer); }

    static void Ok(ConfigOptionsDialog* dialog)
    {
        QTest::mouseClick(dialog->Form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    // Gives the row's settings as bytes, so that equality covers the transform, name and flags
    // too, which Describe leaves out. The string is a copy and stays valid as a baseline after the
    // record changes. The row must have a record; the lookup isn't checked for null.
    std::string settingsOf(int row) const
    {
        return panel->FindRecord(panel->PathOfRow(row))->exportSettings.SerializePartialAsString();
    }
    QString cell(int row, int column) const { return panel->TableModel()->item(row, column)->text(); }

    int tower = -1, annex = -1, optionA = -1, newWing = -1;
};

}  // namespace

TEST_F(PanelConfigTest, AByteIdenticalConfigurationKeepsTheButtonTextAnyChangeMakesItCustom)
{
    ASSERT_EQ(panel->ConfigButton(tower)->text(), QStringLiteral("Previous"));
    // Taken before the first press, as the baseline for an OK that edits nothing.
    const std::string stored = settingsOf(tower);
    press(tower, [&](ConfigOptionsDialog* dialog) {
        EXPECT_EQ(dialog->parentWidget(), panel);
        // One row: its own file, rename and link available, units shared.
        EXPECT_TRUE(dialog->Form().label_ConfiguringModel->text().contains(QStringLiteral("tower.rvt")));
        EXPECT_TRUE(dialog->Form().lineEdit_Rename->isEnabled());
        EXPECT_TRUE(dialog->Form().comboBox_OverrideUnits->isEnabled());
        // The group is selected in the table while the dialog runs.
        EXPECT_EQ(panel->Form().tableView->selectionModel()->selectedRows().size(), 1);
        Ok(dialog);
    });
    EXPECT_EQ(panel->ConfigButton(tower)->text(), QStringLiteral("Previous"));
    EXPECT_EQ(settingsOf(tower), stored);
    // The group's selection lasts only as long as the dialog: one row inside the answer above,
    // none after it.
    EXPECT_TRUE(panel->Form().tableView->selectionModel()->selectedRows().isEmpty());

    press(tower, [](ConfigOptionsDialog* dialog) {
        // Column 1 holds the export check box, which Describe prints as E; column 2 holds the tag
        // check box, printed as T. Tower's stored sets have nothing for Rooms/Area, so this tick
        // adds a new set.
        Item(*dialog, QStringLiteral("Rooms"), QStringLiteral("Area"), 1)->setCheckState(Qt::Checked);
        Ok(dialog);
    });
    EXPECT_EQ(panel->ConfigButton(tower)->text(), QStringLiteral("Custom"));
    const ExportFileRecord* record = panel->FindRecord(towerPath);
    EXPECT_EQ(record->exportSettings.export_parameters(), q4pb::SceneGraphExportSettings::CUSTOM);
    EXPECT_TRUE(Describe(record->exportSettings).contains(QStringLiteral("Rooms/Area: E")));

    // OK without a change keeps "Custom"; an advanced change is copied.
    press(tower, [](ConfigOptionsDialog* dialog) { Ok(dialog); });
    EXPECT_EQ(panel->ConfigButton(tower)->text(), QStringLiteral("Custom"));
    // The button already reads "Custom", so from here on only the bytes can show whether something
    // changed.
    const std::string custom = settingsOf(tower);
    press(tower, [](ConfigOptionsDialog* dialog) {
        // The stored scale is 2 and the stored name "Tower Renamed", so both edits are real
        // changes.
        dialog->Form().doubleSpinBox_Scale->setValue(3);
        dialog->Form().lineEdit_Rename->setText(QStringLiteral("Tower Again"));
        Ok(dialog);
    });
    EXPECT_NE(settingsOf(tower), custom);
    EXPECT_DOUBLE_EQ(panel->FindRecord(towerPath)->exportSettings.model_scale(), 3);
    EXPECT_EQ(panel->FindRecord(towerPath)->exportSettings.model_stream_name(), std::string("Tower Again"));

    // Cancel changes nothing.
    const std::string before = settingsOf(tower);
    press(tower, [](ConfigOptionsDialog* dialog) {
        // The record holds 3 by now, so a 9 that slipped through the cancel would show in the
        // bytes.
        dialog->Form().doubleSpinBox_Scale->setValue(9);
        dialog->reject();
    });
    EXPECT_EQ(settingsOf(tower), before);
}

TEST_F(PanelConfigTest, RowsWithDifferentUnitsLeaveColumnTwoAloneAndShareTheRest)
{
    const QString towerUnits = cell(tower, ExportModelsPanel::Units);
    const QString annexUnits = cell(annex, ExportModelsPanel::Units);
    // Pins the precondition of this test: annex's units text differs from tower's.
    ASSERT_EQ(annexUnits, QStringLiteral("meters (was previously feet)"));
    const std::string annexName = panel->FindRecord(panel->PathOfRow(annex))->exportSettings.model_stream_name();
    // The new row's button is disabled (no location yet): it stays out.
    selectThenPress({tower, annex, newWing}, tower, [&](ConfigOptionsDialog* dialog) {
        EXPECT_EQ(dialog->Form().label_ConfiguringModel->text(),
                  QStringLiteral("Configuring Model Stream:   <span style=\" color:#ffb451;\">Multiple Files</span>"));
        EXPECT_FALSE(dialog->Form().lineEdit_Rename->isEnabled());
        EXPECT_FALSE(dialog->Form().pushButton_Link->isEnabled());
        // Rename and link are off because there are several rows, but the units box is off because
        // the units differ: the next test also has two rows, with equal units, and finds it
        // enabled.
        EXPECT_FALSE(dialog->Form().comboBox_OverrideUnits->isEnabled());
        QStringList selected;
        for (const QModelIndex& index : panel->Form().tableView->selectionModel()->selectedRows())
            selected << panel->PathOfRow(index.row());
        // The selection model promises no order for its rows, so the paths are sorted before
        // comparing. The new row's path must be missing from the list.
        selected.sort();
        EXPECT_EQ(selected, (QStringList{panel->PathOfRow(annex), panel->PathOfRow(tower)}));
        // The categories of both files are offered.
        EXPECT_NE(FindParameter(*dialog, QStringLiteral("Roofs"), QStringLiteral("Slope"), 0), nullptr);
        // Finish is registered by annex only and Width by tower only, so finding both under Walls
        // shows that the parameters of a shared category are merged.
        EXPECT_NE(FindParameter(*dialog, QStringLiteral("Walls"), QStringLiteral("Finish"), 0), nullptr);
        EXPECT_NE(FindParameter(*dialog, QStringLiteral("Walls"), QStringLiteral("Width"), 0), nullptr);
        // Only annex registers Roofs/Slope, yet the tag must reach tower's settings as well.
        Item(*dialog, QStringLiteral("Roofs"), QStringLiteral("Slope"), 2)->setCheckState(Qt::Checked);
        Ok(dialog);
    });
    EXPECT_EQ(cell(tower, ExportModelsPanel::Units), towerUnits);
    EXPECT_EQ(cell(annex, ExportModelsPanel::Units), annexUnits);
    const ExportFileRecord* towerRecord = panel->FindRecord(panel->PathOfRow(tower));
    const ExportFileRecord* annexRecord = panel->FindRecord(panel->PathOfRow(annex));
    // An empty override means the source units apply; the disabled box must not write its text
    // into either record.
    EXPECT_TRUE(towerRecord->unitsOverride.isEmpty());
    EXPECT_TRUE(annexRecord->unitsOverride.isEmpty());
    for (int row : {tower, annex})
        EXPECT_EQ(panel->ConfigButton(row)->text(), QStringLiteral("Custom"));
    EXPECT_EQ(panel->ConfigButton(newWing)->text(), QStringLiteral("Basic"));
    // Describe compares the parameter sets alone, so the differing stream names don't matter here.
    EXPECT_EQ(Describe(annexRecord->exportSettings), Describe(towerRecord->exportSettings));
    EXPECT_TRUE(Describe(annexRecord->exportSettings).contains(QStringLiteral("Roofs/Slope: T")));
    // The transform goes to every row, the name only to the pressed one.
    EXPECT_DOUBLE_EQ(annexRecord->exportSettings.model_offset().x(), 1.5);
    // Tower's stored scale, as the offset 1.5 above is its stored x: annex receives the values the
    // dialog showed for the pressed row.
    EXPECT_DOUBLE_EQ(annexRecord->exportSettings.model_scale(), 2);
    EXPECT_TRUE(annexRecord->exportSettings.export_object_ids_tags());
    EXPECT_EQ(annexRecord->exportSettings.model_stream_name(), annexName);
    EXPECT_EQ(towerRecord->exportSettings.model_stream_name(), std::string("Tower Renamed"));
}

TEST_F(PanelConfigTest, RowsWithTheSameUnitsTakeTheOverrideIntoColumnTwo)
{
    // The sender is the second row this time, so the override has to travel from option A to
    // tower.
    selectThenPress({tower, optionA}, optionA, [](ConfigOptionsDialog* dialog) {
        QComboBox* units = dialog->Form().comboBox_OverrideUnits;
        EXPECT_TRUE(units->isEnabled());
        EXPECT_EQ(units->currentText(), QStringLiteral("feet"));
        units->setCurrentText(QStringLiteral("meters"));
        Ok(dialog);
    });
    for (int row : {tower, optionA}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(panel->FindRecord(panel->PathOfRow(row))->unitsOverride, QStringLiteral("meters"));
        // The cell keeps the source units in parentheses, while the record stores just the
        // override.
        EXPECT_EQ(cell(row, ExportModelsPanel::Units), QStringLiteral("meters (Overrides feet)"));
    }
    // Back to the source units: the override goes, column 2 shows the units.
    press(tower, [](ConfigOptionsDialog* dialog) {
        // The dialog opens on the override in force, not on the source units. Choosing "feet", the
        // source, then empties the override instead of storing "feet".
        EXPECT_EQ(dialog->Form().comboBox_OverrideUnits->currentText(), QStringLiteral("meters"));
        dialog->Form().comboBox_OverrideUnits->setCurrentText(QStringLiteral("feet"));
        Ok(dialog);
    });
    EXPECT_TRUE(panel->FindRecord(towerPath)->unitsOverride.isEmpty());
    EXPECT_EQ(cell(tower, ExportModelsPanel::Units), QStringLiteral("feet"));
    // Tower was pressed alone, so option A, its partner in the earlier group, keeps its override.
    EXPECT_EQ(cell(optionA, ExportModelsPanel::Units), QStringLiteral("meters (Overrides feet)"));
}

TEST_F(PanelConfigTest, LinkingMovesTheRowToTheChosenStreamAndCancelLeavesIt)
{
    const ExportPanelFixture::Stream optionB = fixture->streams.value(QStringLiteral("optionB"));
    // Handles two nested modal dialogs: called while the configuration dialog is open, it queues
    // the answer for the location dialog, then clicks Link, which blocks until that one closes.
    // The accept flag decides only how the outer dialog ends.
    auto link = [&](ConfigOptionsDialog* dialog, bool accept) {
        WhenShown<ChooseLocationDialog>(dialog, [](ChooseLocationDialog* choice) {
            QTreeWidgetItem* item = FindItem(choice->Form().treeWidget, QStringLiteral("Option B"));
            ASSERT_NE(item, nullptr);
            choice->slot_itemPressed(item, 0);
            choice->accept();
        });
        QTest::mouseClick(dialog->Form().pushButton_Link, Qt::LeftButton);
        // The chosen stream is already held by the dialog before it closes, in the cancelled case
        // too, so the panel may act on it only after OK.
        EXPECT_EQ(dialog->LinkedModelStream(), optionB.id);
        if (accept)
            Ok(dialog);
        else
            dialog->reject();
    };

    // Cancelled: record, cells and buttons as they were.
    const ExportFileRecord before = *panel->FindRecord(towerPath);
    const QStringList cells{cell(tower, ExportModelsPanel::LastUpdate), cell(tower, ExportModelsPanel::UpdatedBy)};
    const QString location = panel->LocationButton(tower)->text();
    press(tower, [&](ConfigOptionsDialog* dialog) { link(dialog, false); });
    const ExportFileRecord* record = panel->FindRecord(towerPath);
    EXPECT_EQ(record->modelStreamId, before.modelStreamId);
    EXPECT_EQ(record->previousVersionId, before.previousVersionId);
    EXPECT_EQ(record->exportSettings.SerializePartialAsString(), before.exportSettings.SerializePartialAsString());
    EXPECT_EQ(QStringList({cell(tower, ExportModelsPanel::LastUpdate), cell(tower, ExportModelsPanel::UpdatedBy)}),
              cells);
    EXPECT_EQ(panel->LocationButton(tower)->text(), location);

    // Accepted: the row updates Option B from its newest version, with the
    // transform and name the dialog showed from Option B's stored settings.
    press(tower, [&](ConfigOptionsDialog* dialog) { link(dialog, true); });
    record = panel->FindRecord(towerPath);
    EXPECT_EQ(record->modelStreamId, optionB.id);
    EXPECT_EQ(record->previousVersionId, optionB.version);
    EXPECT_EQ(record->projectLocation, QStringLiteral("Campus/Level 1/Option B"));
    EXPECT_EQ(panel->LocationButton(tower)->text(), QStringLiteral("Campus/Level 1/Option B (or export new ...)"));
    EXPECT_TRUE(panel->LocationButton(tower)->toolTip().contains(QStringLiteral("Campus/Level 1/Option B")));
    q4pb::SceneGraphInfo info;
    // The expected update time is read from the store for the linked version, so the cell is
    // checked against real data and not against its former text.
    ASSERT_TRUE(fixture->session->GetPersistenceManager()
                    ->GetSceneGraphPersistence()
                    ->LoadSceneGraphInfo(optionB.id, optionB.version, info, fixture->user.firmId)
                    .success);
    EXPECT_EQ(cell(tower, ExportModelsPanel::LastUpdate),
              DateTimeHelper::Convert(info.timestamp()).toLocalTime().toString());
    EXPECT_EQ(cell(tower, ExportModelsPanel::UpdatedBy), QStringLiteral("Ann Tester"));
    const q4pb::SceneGraphExportSettings& s = record->exportSettings;
    // Option B's stored offset starts with 7 and its scale is 4; tower's own values were 1.5 and
    // 2.
    EXPECT_DOUBLE_EQ(s.model_offset().x(), 7);
    EXPECT_DOUBLE_EQ(s.model_scale(), 4);
    EXPECT_EQ(s.model_stream_name(), std::string("Option B Stored"));
    // The file's own parameter choice goes with it.
    EXPECT_EQ(Describe(s), Describe(before.exportSettings));
    EXPECT_EQ(panel->ConfigButton(tower)->text(), QStringLiteral("Custom"));
    // The stream now leads back to tower's file in the panel's lookup from stream to path.
    EXPECT_EQ(panel->ModelStreamFiles().value(optionB.id), towerPath);

    // A record no row shows is left alone.
    ExportFileRecord stranger;
    stranger.path = QStringLiteral("/nowhere/else.rvt");
    // Calls the link step directly with a path that matches no row; the record must come back
    // untouched.
    panel->LinkToModelStream(stranger, optionB.id);
    EXPECT_TRUE(stranger.modelStreamId.isNull());
    EXPECT_TRUE(stranger.projectLocation.isEmpty());
}

// Calls the link step without the dialog. Here the file's transform and name win, whereas in the
// test above OK applied the values the dialog had taken from Option B.
TEST_F(PanelConfigTest, LinkingKeepsTheFilesTransformNameAndLinesOverTheStreamsSettings)
{
    const ExportPanelFixture::Stream optionB = fixture->streams.value(QStringLiteral("optionB"));
    ExportFileRecord record = *panel->FindRecord(towerPath);
    // Tower's stored value is true; clearing it on this copy tests that a missing field is carried
    // over as missing.
    record.exportSettings.clear_export_acad_lines();
    panel->LinkToModelStream(record, optionB.id);
    EXPECT_EQ(record.modelStreamId, optionB.id);
    EXPECT_EQ(record.previousVersionId, optionB.version);
    const q4pb::SceneGraphExportSettings& s = record.exportSettings;
    // Tower's stored offset is 1.5, -2.25, 3; had the stream's settings won, x and y would be 7
    // and 8.
    EXPECT_DOUBLE_EQ(s.model_offset().x(), 1.5);
    EXPECT_DOUBLE_EQ(s.model_offset().y(), -2.25);
    EXPECT_DOUBLE_EQ(s.model_rotation().z(), 45);
    EXPECT_DOUBLE_EQ(s.model_scale(), 2);
    EXPECT_EQ(s.model_stream_name(), std::string("Tower Renamed"));
    // What the file did not have stays absent; the rest is Option B's.
    EXPECT_FALSE(s.has_export_acad_lines());
    // Tower has sets in three categories and object id tags switched on, so an empty map and a
    // false flag can only have come from the stream's settings.
    EXPECT_EQ(s.parameter_map_size(), 0);
    EXPECT_FALSE(s.export_object_ids_tags());
    EXPECT_EQ(record.projectLocation, QStringLiteral("Campus/Level 1/Option B"));
    // The call was given a copy of the record, yet tower's row in the table must show the linked
    // version too.
    EXPECT_EQ(cell(tower, ExportModelsPanel::UpdatedBy), QStringLiteral("Ann Tester"));
}
