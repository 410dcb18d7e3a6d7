// The configuration dialog on the panel's records of the fixture cache: its
// form and the host-kind variants, the tree from the host's categories and
// the stored maps, filtering and searching, group checks with the selection
// kept, aliases, the Advanced tab in and out, several files, linking to
// another stream, and equal bytes for equal choices.

#include "ConfigOptionsTestSupport.h"

#include "ChooseLocationDialog.h"
#include "LineEditWithClear.h"
#include "LineEditWithInactiveText.h"
#include "ModelExporterUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace ConfigTest;
using namespace DialogTest;

namespace {

// Presses OK with a simulated mouse click instead of calling accept(), so the button box's own
// connection is part of what is tested. The click is delivered straight to the button, so the
// dialog need not have been shown.
void Accept(ConfigOptionsDialog& dialog)
{
    QTest::mouseClick(dialog.Form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Selects the rows of the items' source indexes in the view, the way a user
// extends a selection.
void SelectRows(ConfigOptionsDialog& dialog, const QList<QStandardItem*>& items)
{
    // The items belong to the source model while the view selects in proxy indexes, hence the
    // mapping for each item. An item the filter hides maps to an invalid index and would select
    // nothing. The old selection is cleared once, then every call adds to it, so rows under
    // different categories can be selected together. The Rows flag widens each index to its whole
    // row.
    QItemSelectionModel* selection = dialog.Form().treeView_Parameters->selectionModel();
    selection->clearSelection();
    for (QStandardItem* item : items)
        selection->select(dialog.ProxyModel()->mapFromSource(item->index()),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// selectedRows() gives one index for each fully selected row, in the name column, and in no
// promised order. The names are therefore sorted, and callers compare them with an alphabetical
// list.
QStringList SelectedNames(ConfigOptionsDialog& dialog)
{
    QStringList names;
    for (const QModelIndex& index : dialog.Form().treeView_Parameters->selectionModel()->selectedRows())
        names << index.data().toString();
    names.sort();
    return names;
}

}  // namespace

// Checks the dialog as it stands right after construction, without showing it or pressing OK. The
// record is one with stored settings, so the expected texts and numbers are its values and not the
// form's defaults. The flags false, true give the single-file form; the test for several files
// passes true, false.
TEST_F(ConfigDialogTest, TheFormHasItsObjectsTextsSizeAndStartState)
{
    openPanel();
    ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    ExpectForm(dialog,
               {
                   {"ConfigOptionsDialog", "ConfigOptionsDialog", QStringLiteral("Corvane Exporter")},
                   {"verticalLayout_3", "QVBoxLayout", {}},
                   {"label_ConfiguringModel", "QLabel", {}},
                   {"tabWidget", "QTabWidget", {}},
                   {"tab_Parameters", "QWidget", {}},
                   {"tab_Advanced", "QWidget", {}},
                   {"groupBox_BasicTags_ACAD", "QGroupBox", QStringLiteral("Basic Tags (included in every export)")},
                   {"gridLayout_4", "QGridLayout", {}},
                   {"groupBox_BasicTags_Revit", "QGroupBox", QStringLiteral("Basic Tags (included in every export)")},
                   {"gridLayout_5", "QGridLayout", {}},
                   {"lineEdit_Search", "LineEditWithClear", QString()},
                   {"treeView_Parameters", "QTreeView", {}},
                   {"frame_2", "QFrame", {}},
                   {"horizontalLayout_4", "QHBoxLayout", {}},
                   {"checkBox_ShowUnselected", "QCheckBox", QStringLiteral("Show Unselected")},
                   {"pushButton_ImportParameters", "QPushButton", QStringLiteral("Import Parameters")},
                   {"pushButton_ExportParameters", "QPushButton", QStringLiteral("Export Parameters")},
                   {"groupBox_OverrideUnits", "QGroupBox", QStringLiteral("Override Native Units")},
                   {"comboBox_OverrideUnits", "QComboBox", {}},
                   {"label", "QLabel", QStringLiteral("Scale is applied first, followed by Rotation, then Translate.")},
                   {"groupBox_Scale", "QGroupBox", QStringLiteral("Scale Factor")},
                   {"doubleSpinBox_Scale", "QDoubleSpinBox", {}},
                   {"groupBox_Rotate", "QGroupBox", QStringLiteral("Rotate (degrees)")},
                   {"label_Z2", "QLabel", QStringLiteral("Z")},
                   {"doubleSpinBox_RotateZ", "QDoubleSpinBox", {}},
                   {"checkBox_YupToZup", "QCheckBox",
                    QStringLiteral("Convert Y-up to Z-up (Rotates about X +90 degrees)")},
                   {"groupBox_Translate", "QGroupBox", QStringLiteral("Translate / Move (meters)")},
                   {"label_X", "QLabel", QStringLiteral("X")},
                   {"label_Y", "QLabel", QStringLiteral("Y")},
                   {"label_Z", "QLabel", QStringLiteral("Z")},
                   {"doubleSpinBox_TranslateX", "QDoubleSpinBox", {}},
                   {"doubleSpinBox_TranslateY", "QDoubleSpinBox", {}},
                   {"doubleSpinBox_TranslateZ", "QDoubleSpinBox", {}},
                   {"frame", "QFrame", {}},
                   {"gridLayout_2", "QGridLayout", {}},
                   {"label_Rename", "QLabel", QStringLiteral("Rename Model Stream:")},
                   {"lineEdit_Rename", "QLineEdit", QStringLiteral("Tower Renamed")},
                   {"label_Link", "QLabel", QStringLiteral("Link to a different Model Stream?")},
                   {"pushButton_Link", "QPushButton", QStringLiteral("Choose different model...")},
                   {"checkBox_IncludeLines", "QCheckBox", QStringLiteral("Include Lines in Export")},
                   {"checkBox_TagObjectIds", "QCheckBox", QStringLiteral("Export Corvane Object IDs as Tags")},
                   {"buttonBox", "QDialogButtonBox", {}},
               });
    const ConfigOptionsForm& ui = dialog.Form();
    // The height is pinned exactly, while the width only has a floor of 700, so a layout that
    // comes out wider still passes.
    EXPECT_EQ(dialog.height(), 685);
    EXPECT_GE(dialog.width(), 700);
    EXPECT_EQ(dialog.minimumWidth(), 700);
    ExpectTitleBarOnly(dialog);
    // The bold face comes from the label's font and only the colour from markup, so the two are
    // checked separately. The heading shows the file name alone, without its folder.
    EXPECT_TRUE(ui.label_ConfiguringModel->font().bold());
    EXPECT_EQ(ui.label_ConfiguringModel->text(),
              QStringLiteral("Configuring Model Stream:   <span style=\" color:#ffb451;\">tower.rvt</span>"));
    EXPECT_EQ(ui.tabWidget->currentIndex(), 0);
    EXPECT_EQ(ui.tabWidget->tabText(0), QStringLiteral("Parameters"));
    EXPECT_EQ(ui.tabWidget->tabText(1), QStringLiteral("Advanced"));

    // The tree: four headers with their blanks, sorted by name, extended
    // selection, the three editing triggers, a custom context menu.
    QStandardItemModel* model = dialog.ParameterModel();
    // An assertion, because the loop below dereferences the header item of columns 0 to 3 and a
    // missing column would give a null pointer.
    ASSERT_EQ(model->columnCount(), 4);
    // The trailing blanks are part of the header texts: four after each of the first three, three
    // after the last.
    const QStringList headers{QStringLiteral("Parameter Name    "), QStringLiteral("Export Property    "),
                              QStringLiteral("Create Tag    "), QStringLiteral("Tag Alias Name   ")};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(model->horizontalHeaderItem(column)->text(), headers[column]);
    QTreeView* tree = ui.treeView_Parameters;
    EXPECT_EQ(tree->model(), dialog.ProxyModel());
    EXPECT_TRUE(tree->isSortingEnabled());
    EXPECT_EQ(tree->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(tree->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(tree->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                        QAbstractItemView::EditKeyPressed);
    EXPECT_EQ(tree->textElideMode(), Qt::ElideNone);
    EXPECT_EQ(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(tree->header()->stretchLastSection());
    // Case is ignored both when filtering and when sorting. The search test relies on the first
    // setting, where WIDTH has to find Width.
    EXPECT_EQ(dialog.ProxyModel()->filterCaseSensitivity(), Qt::CaseInsensitive);
    EXPECT_EQ(dialog.ProxyModel()->sortCaseSensitivity(), Qt::CaseInsensitive);
    // The order matters as well as the texts: the search test triggers these actions by position,
    // 0 to expand and 1 to collapse.
    QStringList actions;
    for (QAction* action : dialog.ContextMenu()->actions())
        actions << action->text();
    EXPECT_EQ(actions, (QStringList{QStringLiteral("Expand All"), QStringLiteral("Collapse All")}));

    // A category row: its name and eight blanks, the bare name under the
    // role, nothing editable, the other cells disabled. A parameter row:
    // two user-checkable boxes and an editable alias.
    QStandardItem* walls = model->findItems(QStringLiteral("Walls        ")).value(0);
    // findItems() compares the whole text and looks only at the top level, so the name is found
    // only with its eight blanks. value(0) yields null when nothing matches, which this assertion
    // catches before the pointer is used.
    ASSERT_NE(walls, nullptr);
    EXPECT_EQ(walls->data(ConfigOptionsDialog::kCategoryNameRole).toString(), QStringLiteral("Walls"));
    EXPECT_FALSE(walls->isEditable());
    // Columns 1 to 3 hold real items beside the category name. They are disabled so that a
    // category offers no box to check and no alias to type.
    for (int column = 1; column < 4; ++column) {
        EXPECT_FALSE(model->item(walls->row(), column)->isEnabled());
        EXPECT_FALSE(model->item(walls->row(), column)->isEditable());
    }
    QStandardItem* width = FindParameter(dialog, QStringLiteral("Walls"), QStringLiteral("Width"), 0);
    ASSERT_NE(width, nullptr);
    EXPECT_FALSE(width->isEditable());
    // Columns 1 and 2 are the Export Property and Create Tag boxes. They can be toggled but not
    // edited, so no text editor opens on them. Both start unchecked because the stored maps of
    // this record do not mention Width.
    for (int column : {1, 2}) {
        QStandardItem* box = Item(dialog, QStringLiteral("Walls"), QStringLiteral("Width"), column);
        EXPECT_TRUE(box->flags() & Qt::ItemIsUserCheckable);
        EXPECT_FALSE(box->isEditable());
        EXPECT_EQ(box->checkState(), Qt::Unchecked);
    }
    EXPECT_TRUE(Item(dialog, QStringLiteral("Walls"), QStringLiteral("Width"), 3)->isEditable());

    // Advanced: the stored transform, the spin boxes' ranges and decimals;
    // the units box filled, set and hidden.
    EXPECT_DOUBLE_EQ(ui.doubleSpinBox_TranslateX->value(), 1.5);
    EXPECT_DOUBLE_EQ(ui.doubleSpinBox_TranslateY->value(), -2.25);
    EXPECT_DOUBLE_EQ(ui.doubleSpinBox_TranslateZ->value(), 3);
    EXPECT_DOUBLE_EQ(ui.doubleSpinBox_RotateZ->value(), 45);
    EXPECT_DOUBLE_EQ(ui.doubleSpinBox_Scale->value(), 2);
    EXPECT_TRUE(ui.checkBox_IncludeLines->isChecked());
    EXPECT_TRUE(ui.checkBox_TagObjectIds->isChecked());
    // The stored stream name serves twice: as the text of the field, compared in the form table
    // above, and as the hint that remains when the field is emptied.
    EXPECT_EQ(ui.lineEdit_Rename->inactiveText, QStringLiteral("Tower Renamed"));
    // The decimals decide what survives setValue(), since a spin box rounds to them. With nine
    // decimals a translation of 10.123456789 is kept whole, and with six a scale of 0.3048 is; the
    // test of the Advanced tab depends on both.
    struct Range {
        QDoubleSpinBox* box;
        int decimals;
        double minimum, maximum;
    };
    for (const Range& range : {Range{ui.doubleSpinBox_Scale, 6, 0, 1000}, Range{ui.doubleSpinBox_RotateZ, 8, -360, 360},
                               Range{ui.doubleSpinBox_TranslateX, 9, -999999999, 999999999},
                               Range{ui.doubleSpinBox_TranslateZ, 9, -999999999, 999999999}}) {
        SCOPED_TRACE(range.box->objectName().toStdString());
        EXPECT_EQ(range.box->decimals(), range.decimals);
        EXPECT_DOUBLE_EQ(range.box->minimum(), range.minimum);
        EXPECT_DOUBLE_EQ(range.box->maximum(), range.maximum);
        EXPECT_EQ(range.box->buttonSymbols(), QAbstractSpinBox::NoButtons);
    }
    // The expected count comes from the exporter's own list of unit names, so adding a unit there
    // does not break this test.
    QComboBox* units = ui.comboBox_OverrideUnits;
    ASSERT_EQ(units->count(), ModelExporterUI::GetUnitNames().size());
    EXPECT_EQ(units->currentText(), QStringLiteral("feet"));
    EXPECT_TRUE(units->isEnabled());
    EXPECT_FALSE(units->isEditable());
    // Hidden does not mean unused. The box is still filled and enabled, and OK still reads it, as
    // the unit override test shows by setting it from code.
    EXPECT_TRUE(units->isHidden());
    EXPECT_TRUE(ui.groupBox_OverrideUnits->isHidden());
    EXPECT_TRUE(ui.lineEdit_Rename->isEnabled());
    EXPECT_TRUE(ui.pushButton_Link->isEnabled());

    // A file name is shown literally, never read as markup.
    ExportFileRecord odd = record;
    // The name holds an unclosed tag and an entity. Read as markup, the tag would vanish and the
    // entity would turn into a bare ampersand, so the comparison succeeds only if the name was
    // escaped first. The three blanks of the heading come out as one, because rich text collapses
    // white space.
    odd.path = QStringLiteral("C:\\models\\<i>a&amp;b.rvt");
    ConfigOptionsDialog literal(panel, &odd, false, true);
    EXPECT_EQ(Plain(literal.Form().label_ConfiguringModel->text()),
              QStringLiteral("Configuring Model Stream: <i>a&amp;b.rvt"));
}

TEST_F(ConfigDialogTest, HostKindsChooseTitleBasicTagsAndAdvancedBoxes)
{
    // One row for each host name: the expected title, then whether the AutoCAD tags, the Revit
    // tags, the Y-up box and the lines box are shown. NAVIS, for example, shows only the Y-up box
    // of the four, while IFC_IMPORT shows none of them and is the one row with the Importer title.
    struct Case {
        const char* host;
        const char* title;
        bool acad, revit, yUp, lines;
    };
    // The fixture's own session last: one panel at a time.
    for (const Case& c : {Case{"REVIT", "Corvane Exporter", false, true, false, true},
                          Case{"AUTOCAD", "Corvane Exporter", true, false, false, true},
                          Case{"AUTOCAD_MEP", "Corvane Exporter", true, false, false, true},
                          Case{"NAVIS", "Corvane Exporter", false, false, true, false},
                          Case{"IFC_IMPORT", "Corvane Importer", false, false, false, false},
                          Case{"TESTER", "Corvane Exporter", false, false, false, true}}) {
        SCOPED_TRACE(c.host);
        panel = nullptr;
        otherSession.reset();
        openPanel(QString::fromLatin1(c.host));
        ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
        ConfigOptionsDialog dialog(panel, &record, false, true);
        const ConfigOptionsForm& ui = dialog.Form();
        EXPECT_EQ(dialog.windowTitle(), QString::fromLatin1(c.title));
        // isHidden() reports the widget's own hide flag, so it works on a dialog that was never
        // shown. isVisible() would be false for all of these boxes here, whatever the host.
        EXPECT_EQ(!ui.groupBox_BasicTags_ACAD->isHidden(), c.acad);
        EXPECT_EQ(!ui.groupBox_BasicTags_Revit->isHidden(), c.revit);
        EXPECT_EQ(!ui.checkBox_YupToZup->isHidden(), c.yUp);
        EXPECT_EQ(!ui.checkBox_IncludeLines->isHidden(), c.lines);
        // The labels are compared only for the host that shows their box. The list starts with six
        // tag names, and index 6 is the first value placeholder; the names are set in bold and the
        // placeholder is not.
        if (c.revit) {
            QStringList texts;
            for (QLabel* label : ui.revitTagLabels)
                texts << label->text();
            // The texts are joined into one string so that a single comparison covers both wording
            // and order, and a failure prints the whole row.
            EXPECT_EQ(texts.mid(0, 6).join(QLatin1Char('|')),
                      QStringLiteral("Model|Tag_Level|Tag_PhysicalType|Revit_Family_Type|Revit_Function|"
                                     "Material Name - CAD"));
            EXPECT_EQ(ui.revitTagLabels.value(6)->text(), QStringLiteral("<model name>"));
            EXPECT_TRUE(ui.revitTagLabels.value(0)->font().bold());
            EXPECT_FALSE(ui.revitTagLabels.value(6)->font().bold());
        }
        // Here the list is four tag names followed by their four placeholders, and all eight are
        // compared.
        if (c.acad) {
            QStringList texts;
            for (QLabel* label : ui.acadTagLabels)
                texts << label->text();
            EXPECT_EQ(texts.join(QLatin1Char('|')),
                      QStringLiteral("Model|ACAD Block|ACAD Layer|ACAD Material|<model name>|<block names>|"
                                     "<layer names>|<material names>"));
        }
    }
}

TEST_F(ConfigDialogTest, ShowUnselectedAndExpansionFollowTheStoredMaps)
{
    openPanel();
    // In the listing a plus sign marks an expanded category, and the parentheses hold the
    // parameters that pass the filter, even below a collapsed category. Doors+() therefore means
    // expanded but with nothing listed: its one configured parameter has only an alias, which is
    // enough to expand the category but not to list the parameter.
    struct Case {
        const char* file;
        bool showUnselected;
        const char* listed;
    };
    // Tower has stored maps: only checked parameters are listed (the
    // alias-only one is not), every category still is, and those holding a
    // configured parameter are expanded. New Wing has none: everything is
    // listed and nothing is expanded.
    for (const Case& c :
         {Case{"tower.rvt", false,
               "Doors+() Old Category+(Old Param) Rooms() Walls+(Fire Rating, Legacy Param)"},
          Case{"new-wing.rvt", true,
               "Doors(Frame Type, Head Height) Rooms(Area) Walls(Comments, Fire Rating, Width)"}}) {
        SCOPED_TRACE(c.file);
        ExportFileRecord record = recordOf(QString::fromLatin1(c.file));
        ConfigOptionsDialog dialog(panel, &record, false, true);
        EXPECT_EQ(dialog.Form().checkBox_ShowUnselected->isChecked(), c.showUnselected);
        EXPECT_EQ(Listed(dialog), QString::fromLatin1(c.listed));
    }

    // Toggling the box lists the unselected ones and hides them again.
    ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    dialog.Form().checkBox_ShowUnselected->setChecked(true);
    // All parameters now appear, but the expansion stays as it was: Rooms has nothing configured
    // and still has no plus sign.
    EXPECT_EQ(Listed(dialog), QStringLiteral("Doors+(Frame Type, Head Height) Old Category+(Old Param) Rooms(Area) "
                                             "Walls+(Comments, Fire Rating, Legacy Param, Width)"));
    dialog.Form().checkBox_ShowUnselected->setChecked(false);
    // Switching back has to give exactly the first listing, so the toggle leaves no trace in the
    // tree.
    EXPECT_EQ(Listed(dialog), QStringLiteral("Doors+() Old Category+(Old Param) Rooms() "
                                             "Walls+(Fire Rating, Legacy Param)"));
    // Unchecking the last box of a parameter hides it at once.
    Item(dialog, QStringLiteral("Old Category"), QStringLiteral("Old Param"), 1)->setCheckState(Qt::Unchecked);
    // The category stays listed and expanded although its only parameter is gone from view. The
    // filter follows the item change by itself, with no second toggle of the box.
    EXPECT_EQ(Listed(dialog), QStringLiteral("Doors+() Old Category+() Rooms() Walls+(Fire Rating, Legacy Param)"));
}

TEST_F(ConfigDialogTest, StoredParametersTheHostNoLongerOffersAreShownAndWrittenBack)
{
    openPanel();
    ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
    // The description has one entry per parameter: E for a checked Export Property box, T for a
    // checked Create Tag box, and the alias in quotes. Old Param and Legacy Param exist only in
    // these stored settings; the listing of a file without stored maps does not offer them.
    const QString stored = Describe(record.exportSettings);
    EXPECT_EQ(stored, QStringLiteral("Doors/Head Height: 'HH'; Old Category/Old Param: E; Walls/Fire Rating: E T 'FR'; "
                                     "Walls/Legacy Param: T"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    // The lookup works on the source model and not on the filtered view, so a hidden row can be
    // found as well. The assertion comes first because the next lines use such items without a
    // check for null.
    ASSERT_NE(FindParameter(dialog, QStringLiteral("Old Category"), QStringLiteral("Old Param"), 0), nullptr);
    EXPECT_EQ(Item(dialog, QStringLiteral("Old Category"), QStringLiteral("Old Param"), 1)->checkState(), Qt::Checked);
    EXPECT_EQ(Item(dialog, QStringLiteral("Walls"), QStringLiteral("Legacy Param"), 2)->checkState(), Qt::Checked);
    // The alias-only parameter is hidden, yet its alias is in the tree.
    EXPECT_EQ(Item(dialog, QStringLiteral("Doors"), QStringLiteral("Head Height"), 3)->text(), QStringLiteral("HH"));
    Accept(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Pressing OK without touching anything must reproduce the stored parameters, including the
    // two the host no longer offers and the one that has only an alias.
    EXPECT_EQ(Describe(record.exportSettings), stored);
    for (const q4pb::ParameterMap& map : record.exportSettings.parameter_map())
        EXPECT_FALSE(map.has_source_app());

    // Unchecked, the unregistered one is dropped; a new check is added.
    ExportFileRecord again = recordOf(QStringLiteral("tower.rvt"));
    ConfigOptionsDialog second(panel, &again, false, true);
    // Export was the only thing set on Old Param, so after this it has neither a check nor an
    // alias. It is then not written, and Old Category, left without parameters, disappears with
    // it.
    Item(second, QStringLiteral("Old Category"), QStringLiteral("Old Param"), 1)->setCheckState(Qt::Unchecked);
    Item(second, QStringLiteral("Rooms"), QStringLiteral("Area"), 2)->setCheckState(Qt::Checked);
    Accept(second);
    // Head Height has no check either but survives through its alias, which shows that a parameter
    // is kept when it has a box checked or an alias.
    EXPECT_EQ(Describe(again.exportSettings), QStringLiteral("Doors/Head Height: 'HH'; Rooms/Area: T; "
                                                             "Walls/Fire Rating: E T 'FR'; Walls/Legacy Param: T"));
}

TEST_F(ConfigDialogTest, SearchingListsUncheckedMatchesKeepsTheirCategoriesAndExpands)
{
    openPanel();
    ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    // Everything is collapsed first, so that each plus sign below comes from the search and not
    // from the expansion set at the start.
    dialog.Form().treeView_Parameters->collapseAll();
    // Typed key by key, so the filter has to follow the text as it grows; the later searches set
    // the text in one go.
    QTest::keyClicks(dialog.Form().lineEdit_Search, QStringLiteral("he"));
    // Head Height is unchecked and Show Unselected is off, yet a match is listed while a search is
    // active. Doors does not match by name and stays only as the parent of a match; categories
    // with no match are gone.
    EXPECT_EQ(Listed(dialog), QStringLiteral("Doors+(Head Height)"));
    dialog.Form().lineEdit_Search->setText(QStringLiteral("WIDTH"));
    EXPECT_EQ(Listed(dialog), QStringLiteral("Walls+(Width)"));
    // A category's own name matches too.
    dialog.Form().lineEdit_Search->setText(QStringLiteral("rooms"));
    // A match on the category does not bring in its parameters: Area does not contain the text and
    // is unchecked, so the parentheses are empty.
    EXPECT_EQ(Listed(dialog), QStringLiteral("Rooms+()"));
    dialog.Form().lineEdit_Search->clear();
    // Emptying the field returns to the rule of checked parameters only, but not to the collapsed
    // state. Every category is expanded, even Old Category, which matched none of the searches.
    EXPECT_EQ(Listed(dialog), QStringLiteral("Doors+() Old Category+(Old Param) Rooms+() "
                                             "Walls+(Fire Rating, Legacy Param)"));

    // The context menu's two actions.
    dialog.ContextMenu()->actions().value(1)->trigger();
    // The parameters are still listed because collapsing changes only the view and not the filter.
    EXPECT_EQ(Listed(dialog), QStringLiteral("Doors() Old Category(Old Param) Rooms() Walls(Fire Rating, Legacy Param)"));
    dialog.ContextMenu()->actions().value(0)->trigger();
    EXPECT_EQ(Listed(dialog), QStringLiteral("Doors+() Old Category+(Old Param) Rooms+() "
                                             "Walls+(Fire Rating, Legacy Param)"));
}

TEST_F(ConfigDialogTest, ACheckOnASelectedRowChecksTheSelectionAndKeepsIt)
{
    openPanel();
    ExportFileRecord record = recordOf(QStringLiteral("new-wing.rvt"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    // The click further down needs a laid-out view, so this dialog is really shown, unlike in most
    // of the tests here.
    ShowWindow(&dialog);
    // A file without stored maps starts with all categories collapsed, and a row inside a
    // collapsed category has no rectangle to click.
    dialog.Form().treeView_Parameters->expandAll();
    const QString walls = QStringLiteral("Walls");
    QStandardItem* comments = Item(dialog, walls, QStringLiteral("Comments"), 1);
    QStandardItem* width = Item(dialog, walls, QStringLiteral("Width"), 1);
    QStandardItem* area = Item(dialog, QStringLiteral("Rooms"), QStringLiteral("Area"), 1);
    QStandardItem* fire = Item(dialog, walls, QStringLiteral("Fire Rating"), 1);
    // The selection spans two categories and leaves out Fire Rating, which serves as the control
    // row in the checks below. None of the boxes is checked at this point.
    SelectRows(dialog, {Item(dialog, walls, QStringLiteral("Comments"), 0), Item(dialog, walls, QStringLiteral("Width"), 0),
                        Item(dialog, QStringLiteral("Rooms"), QStringLiteral("Area"), 0)});

    // Click the box of one selected row, as the user does.
    QTreeView* tree = dialog.Form().treeView_Parameters;
    // The index is that of the box column, so the rectangle covers that one cell. It is in
    // viewport coordinates, which is why the click goes to the viewport and not to the tree. The
    // middle of the cell has to count as the box for the click to toggle it.
    const QRect place = tree->visualRect(dialog.ProxyModel()->mapFromSource(width->index()));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, place.center());
    // One click on Width has to reach the other two selected rows, across categories and in the
    // same column, and must pass over Fire Rating.
    EXPECT_EQ(width->checkState(), Qt::Checked);
    EXPECT_EQ(comments->checkState(), Qt::Checked);
    EXPECT_EQ(area->checkState(), Qt::Checked);
    EXPECT_EQ(fire->checkState(), Qt::Unchecked);
    // The other column is left alone.
    EXPECT_EQ(Item(dialog, walls, QStringLiteral("Comments"), 2)->checkState(), Qt::Unchecked);
    // After the queued call the three rows are still selected.
    QApplication::processEvents();
    // An ordinary click in an extended selection leaves only the clicked row selected. Finding all
    // three names shows that the selection is put back, and this happens only once the event loop
    // has run.
    EXPECT_EQ(SelectedNames(dialog),
              (QStringList{QStringLiteral("Area"), QStringLiteral("Comments"), QStringLiteral("Width")}));

    // A box outside the selection changes only its own row.
    fire->setCheckState(Qt::Checked);
    QApplication::processEvents();
    // Width is checked and Fire Rating was just checked too, so that value alone proves little;
    // the unchanged selection shows that the change did not pull the fourth row into the group.
    EXPECT_EQ(width->checkState(), Qt::Checked);
    EXPECT_EQ(SelectedNames(dialog),
              (QStringList{QStringLiteral("Area"), QStringLiteral("Comments"), QStringLiteral("Width")}));
    // Unchecking one selected row unchecks the others.
    comments->setCheckState(Qt::Unchecked);
    // The change is made on the item with no mouse involved, so the group rule follows the item's
    // change of state and not the click.
    QApplication::processEvents();
    EXPECT_EQ(width->checkState(), Qt::Unchecked);
    EXPECT_EQ(area->checkState(), Qt::Unchecked);
    EXPECT_EQ(fire->checkState(), Qt::Checked);

    // A category row in the selection is not a parameter and is left alone.
    Accept(dialog);
    // Only Fire Rating still has a check. The three rows that were checked and then unchecked have
    // no alias either, so they leave no entry in the written maps.
    EXPECT_EQ(Describe(record.exportSettings), QStringLiteral("Walls/Fire Rating: E"));
}

TEST_F(ConfigDialogTest, AliasesAreTrimmedAndShowTheirHintWhenEmpty)
{
    openPanel();
    ExportFileRecord record = recordOf(QStringLiteral("new-wing.rvt"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    QStandardItem* alias = Item(dialog, QStringLiteral("Walls"), QStringLiteral("Width"), 3);
    alias->setText(QStringLiteral("  \tWall Width  "));
    // The text is read back at once, so trimming happens as the item changes and does not wait for
    // OK. Blanks and the tab are stripped at the ends, while the blank between the words stays.
    EXPECT_EQ(alias->text(), QStringLiteral("Wall Width"));
    QStandardItem* blank = Item(dialog, QStringLiteral("Rooms"), QStringLiteral("Area"), 3);
    blank->setText(QStringLiteral("   "));
    // An alias of blanks only becomes an empty one and so counts as no alias: Area does not appear
    // in the written result below.
    EXPECT_TRUE(blank->text().isEmpty());
    // The empty alias cell paints its hint; it needs no check, only a paint
    // that does not fail.
    ShowWindow(&dialog);
    dialog.Form().treeView_Parameters->expandAll();
    QApplication::processEvents();
    // grab() renders the dialog into a pixmap and so forces the cells to paint. The tree is
    // expanded before it because the alias cells sit on parameter rows.
    EXPECT_FALSE(dialog.grab().isNull());
    Accept(dialog);
    // An alias alone, with neither box checked, is enough for a parameter to be stored.
    EXPECT_EQ(Describe(record.exportSettings), QStringLiteral("Walls/Width: 'Wall Width'"));
}

TEST_F(ConfigDialogTest, TheAdvancedTabIsWrittenOnOk)
{
    openPanel();
    ExportFileRecord record = recordOf(QStringLiteral("new-wing.rvt"));
    // The checks on the hint and on the written values assume a stream that has not been exported
    // before, so this is made certain first.
    ASSERT_TRUE(record.IsNewExport());
    ConfigOptionsDialog dialog(panel, &record, false, true);
    const ConfigOptionsForm& ui = dialog.Form();
    // A new stream's rename hint is the file name.
    EXPECT_TRUE(ui.lineEdit_Rename->text().isEmpty());
    EXPECT_EQ(ui.lineEdit_Rename->inactiveText, QStringLiteral("new-wing.rvt"));
    ui.doubleSpinBox_TranslateX->setValue(10.123456789);
    ui.doubleSpinBox_TranslateY->setValue(-20);
    ui.doubleSpinBox_RotateZ->setValue(-90);
    ui.doubleSpinBox_Scale->setValue(0.3048);
    ui.checkBox_IncludeLines->setChecked(true);
    ui.checkBox_TagObjectIds->setChecked(true);
    ui.lineEdit_Rename->setText(QStringLiteral("Wing Ä"));
    Accept(dialog);
    const q4pb::SceneGraphExportSettings& s = record.exportSettings;
    EXPECT_DOUBLE_EQ(s.model_offset().x(), 10.123456789);
    EXPECT_DOUBLE_EQ(s.model_offset().y(), -20);
    // Z was never touched and is still written, so the offset is stored with all its parts and not
    // only the changed ones.
    EXPECT_TRUE(s.model_offset().has_z());
    EXPECT_DOUBLE_EQ(s.model_rotation().x(), 0);
    EXPECT_DOUBLE_EQ(s.model_rotation().z(), -90);
    EXPECT_DOUBLE_EQ(s.model_scale(), 0.3048);
    EXPECT_TRUE(s.export_acad_lines());
    // The presence check is separate from the value, since reading an unset field would just
    // return its default.
    EXPECT_TRUE(s.has_export_object_ids_tags() && s.export_object_ids_tags());
    // The name is stored as UTF-8, so the final letter takes two bytes in the string.
    EXPECT_EQ(s.model_stream_name(), std::string("Wing \xc3\x84"));
    // No box was checked and no alias typed, so no map is written, not even an empty one for each
    // category.
    EXPECT_EQ(s.parameter_map_size(), 0);
    EXPECT_TRUE(record.unitsOverride.isEmpty());
}

TEST_F(ConfigDialogTest, AnEmptyRenameKeepsTheStoredNameAndAnUpdatingStreamHintsItsName)
{
    openPanel();
    ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
    {
        ConfigOptionsDialog dialog(panel, &record, false, true);
        // Emptying the field is not a request to delete the name. OK leaves the stored one in
        // place, so the test has to clear the field in the record itself before it can look at the
        // case without a name.
        dialog.Form().lineEdit_Rename->clear();
        Accept(dialog);
        EXPECT_EQ(record.exportSettings.model_stream_name(), std::string("Tower Renamed"));
    }
    // Without a stored name, the hint is the stored version's name.
    record.exportSettings.clear_model_stream_name();
    ConfigOptionsDialog dialog(panel, &record, false, true);
    EXPECT_TRUE(dialog.Form().lineEdit_Rename->text().isEmpty());
    // Checked before the comparison with the record, which would also succeed if both strings were
    // empty.
    EXPECT_FALSE(dialog.Form().lineEdit_Rename->inactiveText.isEmpty());
    EXPECT_EQ(dialog.Form().lineEdit_Rename->inactiveText, record.modelStreamName);
    Accept(dialog);
    // The hint is display only. If OK took it for typed text, the stream's current name would be
    // stored here as a rename.
    EXPECT_FALSE(record.exportSettings.has_model_stream_name());
}

TEST_F(ConfigDialogTest, TheYUpBoxWritesNinetyOrZeroOnlyForNavis)
{
    // Each row gives the X rotation in the record, the state to set the box to, and the value
    // expected after OK. A stored 45 under NAVISWORKS leaves the box unchecked and is written as
    // 0. Under REVIT and TESTER a stored 90 also becomes 0, because the box plays no part there.
    struct Case {
        const char* host;
        double storedX;
        bool check;
        double writtenX;
    };
    for (const Case& c : {Case{"NAVIS", 90, false, 0}, Case{"NAVIS", 0, true, 90}, Case{"NAVIS", 90, true, 90},
                          Case{"NAVISWORKS", 45, false, 0}, Case{"REVIT", 90, false, 0}, Case{"TESTER", 90, true, 0}}) {
        SCOPED_TRACE(std::string(c.host) + " stored " + std::to_string(c.storedX));
        panel = nullptr;
        otherSession.reset();
        openPanel(QString::fromLatin1(c.host));
        ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
        // Only X is overwritten; the rest of the rotation stays as the record had it.
        record.exportSettings.mutable_model_rotation()->set_x(c.storedX);
        ConfigOptionsDialog dialog(panel, &record, false, true);
        QCheckBox* yUp = dialog.Form().checkBox_YupToZup;
        // A substring test, so NAVISWORKS counts as well as NAVIS.
        const bool navis = QString::fromLatin1(c.host).contains(QLatin1String("NAVIS"));
        EXPECT_EQ(yUp->isChecked(), navis && c.storedX == 90);
        // For the other hosts the check value in the table is not used, so the true in the TESTER
        // row has no effect.
        if (navis)
            yUp->setChecked(c.check);
        Accept(dialog);
        EXPECT_DOUBLE_EQ(record.exportSettings.model_rotation().x(), c.writtenX);
        EXPECT_DOUBLE_EQ(record.exportSettings.model_rotation().y(), 0);
    }
}

TEST_F(ConfigDialogTest, SeveralFilesDisableRenameAndLinkAndNameTheHeading)
{
    openPanel();
    ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
    ConfigOptionsDialog dialog(panel, &record, true, false);
    EXPECT_EQ(dialog.Form().label_ConfiguringModel->text(),
              QStringLiteral("Configuring Model Stream:   <span style=\" color:#ffb451;\">Multiple Files</span>"));
    EXPECT_FALSE(dialog.Form().lineEdit_Rename->isEnabled());
    EXPECT_FALSE(dialog.Form().pushButton_Link->isEnabled());
    // Without a unit override the box stays empty and disabled, and OK
    // leaves the override alone.
    EXPECT_FALSE(dialog.Form().comboBox_OverrideUnits->isEnabled());
    // An index of -1 means no unit is selected, which differs from showing the source units as the
    // single-file form does.
    EXPECT_EQ(dialog.Form().comboBox_OverrideUnits->currentIndex(), -1);
    // Set only after the dialog was built, so the box still shows nothing while the record now has
    // an override. If OK wrote the box back, this value would be lost.
    record.unitsOverride = QStringLiteral("meters");
    // The link button is not connected: pressing it opens nothing.
    bool opened = false;
    // Set up before the signal, so that if a dialog did open it would be dismissed at once and
    // noted in the flag instead of blocking the test.
    WhenShown<ChooseLocationDialog>(&dialog, [](ChooseLocationDialog* choice) { choice->reject(); }, &opened);
    // A disabled button ignores mouse clicks, so a click would prove nothing. Emitting the signal
    // directly tests whether anything is connected to it.
    emit dialog.Form().pushButton_Link->pressed();
    QApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(dialog.LinkedModelStream().isNull());
    Accept(dialog);
    EXPECT_EQ(record.unitsOverride, QStringLiteral("meters"));
}

TEST_F(ConfigDialogTest, TheUnitOverrideIsClearedForTheSourceUnitsAndKeptOtherwise)
{
    openPanel();
    // Each row gives the file's units, the stored override, the unit the box should show, the
    // choice made, and the override after OK. Other spellings are matched to the box's names: Feet
    // (ft) shows as feet. In the last row an override of meters is set back to feet, the file's
    // own unit, and is therefore cleared.
    struct Case {
        const char* units;
        const char* override_;
        const char* shown;
        const char* chosen;
        const char* written;
    };
    for (const Case& c : {Case{"feet", "", "feet", nullptr, ""}, Case{"Feet (ft)", "", "feet", "meters", "meters"},
                          Case{"feet", "Millimetres", "millimeters", nullptr, "millimeters"},
                          Case{"feet", "meters", "meters", "feet", ""}}) {
        SCOPED_TRACE(std::string(c.units) + " / " + c.override_);
        ExportFileRecord record = recordOf(QStringLiteral("new-wing.rvt"));
        record.units = QString::fromLatin1(c.units);
        record.unitsOverride = QString::fromLatin1(c.override_);
        ConfigOptionsDialog dialog(panel, &record, false, true);
        QComboBox* units = dialog.Form().comboBox_OverrideUnits;
        EXPECT_EQ(units->currentText(), QString::fromLatin1(c.shown));
        // A null choice means the box is left as it opened, so that row tests OK on its own.
        if (c.chosen)
            units->setCurrentText(QString::fromLatin1(c.chosen));
        Accept(dialog);
        // What is written is the name from the box and not the stored spelling: Millimetres comes
        // back as millimeters although nothing was chosen.
        EXPECT_EQ(record.unitsOverride, QString::fromLatin1(c.written));
    }
}

TEST_F(ConfigDialogTest, LinkingShowsTheStreamsSettingsAndCancelLeavesTheRecord)
{
    openPanel();
    const ExportPanelFixture::Stream optionB = fixture->streams.value(QStringLiteral("optionB"));
    // The panel must already know this version as the stream's latest, so that a failure here is
    // not mistaken for one in the linking below.
    ASSERT_EQ(panel->LatestModelStreamVersion(optionB.id), optionB.version);

    ExportFileRecord record = recordOf(QStringLiteral("tower.rvt"));
    // A full copy, kept to show after the cancel that nothing in the record has moved.
    const ExportFileRecord before = record;
    ConfigOptionsDialog dialog(panel, &record, false, true);
    bool answered = false;
    // The answer is prepared before the click, because the choice dialog opens during the click
    // and has to be driven from inside. The callback picks the stream by its name and accepts.
    WhenShown<ChooseLocationDialog>(
        &dialog,
        [&](ChooseLocationDialog* choice) {
            EXPECT_EQ(choice->Mode(), int(ChooseLocationDialog::UpdateModelStream));
            EXPECT_EQ(choice->parentWidget(), &dialog);
            QTreeWidgetItem* item = FindItem(choice->Form().treeWidget, QStringLiteral("Option B"));
            ASSERT_NE(item, nullptr);
            choice->slot_itemPressed(item, 0);
            choice->accept();
        },
        &answered);
    QTest::mouseClick(dialog.Form().pushButton_Link, Qt::LeftButton);
    // An assertion, since without an answer every check that follows would look at an unlinked
    // dialog.
    ASSERT_TRUE(answered);
    EXPECT_EQ(dialog.LinkedModelStream(), optionB.id);
    EXPECT_EQ(dialog.Form().pushButton_Link->text(), QStringLiteral("Option B"));
    // The form now shows the linked stream's settings in place of the file's: X goes from 1.5 to
    // 7, Z from 3 to 9 and the scale from 2 to 4.
    EXPECT_DOUBLE_EQ(dialog.Form().doubleSpinBox_TranslateX->value(), 7);
    EXPECT_DOUBLE_EQ(dialog.Form().doubleSpinBox_TranslateZ->value(), 9);
    EXPECT_DOUBLE_EQ(dialog.Form().doubleSpinBox_Scale->value(), 4);
    EXPECT_EQ(dialog.Form().lineEdit_Rename->text(), QStringLiteral("Option B Stored"));
    // The tree is the file's own.
    EXPECT_EQ(Describe(dialog.CollectParameters()), Describe(before.exportSettings));

    dialog.reject();
    // Comparing serialized bytes covers the whole message instead of chosen fields. The partial
    // form is used because it does not insist that required fields are set.
    EXPECT_EQ(record.exportSettings.SerializePartialAsString(), before.exportSettings.SerializePartialAsString());
    EXPECT_EQ(record.modelStreamId, before.modelStreamId);
    EXPECT_EQ(record.unitsOverride, before.unitsOverride);

    // A cancelled choice changes nothing.
    ConfigOptionsDialog second(panel, &record, false, true);
    WhenShown<ChooseLocationDialog>(&second, [](ChooseLocationDialog* choice) { choice->reject(); });
    QTest::mouseClick(second.Form().pushButton_Link, Qt::LeftButton);
    EXPECT_TRUE(second.LinkedModelStream().isNull());
    EXPECT_EQ(second.Form().pushButton_Link->text(), QStringLiteral("Choose different model..."));
    EXPECT_DOUBLE_EQ(second.Form().doubleSpinBox_TranslateX->value(), 1.5);
}

TEST_F(ConfigDialogTest, TheSameChoicesInAnyOrderGiveTheSameBytes)
{
    openPanel();
    // The stored maps once as they are and once with categories and sets
    // in reverse message order; the same boxes checked in opposite orders.
    ExportFileRecord first = recordOf(QStringLiteral("tower.rvt"));
    ExportFileRecord second = first;
    auto* maps = second.exportSettings.mutable_parameter_map();
    // Both levels are reversed, the categories here and the parameters of each category in the
    // loop below, so no part of the stored order can slip through unnoticed.
    std::reverse(maps->begin(), maps->end());
    for (q4pb::ParameterMap& map : *maps)
        std::reverse(map.mutable_param_set()->begin(), map.mutable_param_set()->end());
    // The inputs must really differ in bytes; otherwise the equality at the end would prove
    // nothing.
    ASSERT_NE(first.exportSettings.SerializePartialAsString(), second.exportSettings.SerializePartialAsString());

    const QList<std::pair<QString, QString>> boxes{{QStringLiteral("Rooms"), QStringLiteral("Area")},
                                                   {QStringLiteral("Doors"), QStringLiteral("Frame Type")},
                                                   {QStringLiteral("Walls"), QStringLiteral("Width")}};
    // Each call builds its own dialog, checks the same three boxes and presses OK. With three
    // boxes the reversed run takes index 2, then 1, then 0, so it starts with Width and ends with
    // Area.
    auto configure = [&](ExportFileRecord& record, bool reversed) {
        ConfigOptionsDialog dialog(panel, &record, false, true);
        for (int i = 0; i < boxes.size(); ++i) {
            const auto& box = boxes[reversed ? boxes.size() - 1 - i : i];
            Item(dialog, box.first, box.second, 1)->setCheckState(Qt::Checked);
        }
        Accept(dialog);
    };
    configure(first, false);
    configure(second, true);
    // Neither the order in the stored message nor the order of the clicks may reach the output, so
    // the order has to be fixed when the maps are written.
    EXPECT_EQ(first.exportSettings.SerializePartialAsString(), second.exportSettings.SerializePartialAsString());
    EXPECT_EQ(Describe(first.exportSettings),
              QStringLiteral("Doors/Frame Type: E; Doors/Head Height: 'HH'; Old Category/Old Param: E; Rooms/Area: E; "
                             "Walls/Fire Rating: E T 'FR'; Walls/Legacy Param: T; Walls/Width: E"));
    // Categories by code point, not by locale or case: "Zones" before "a".
    ParameterWorkingSet sets;
    // The last two names separate code point order from QString's comparison by UTF-16 units. The
    // name that begins with byte f0 is a surrogate pair whose first unit is below the single unit
    // of the name beginning with ef, so a plain string comparison would put it first. By code
    // point it comes last, as the list below expects.
    for (const char* name : {"a", "Zones", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xef\xbd\x81"})
        sets[QString::fromUtf8(name)][QStringLiteral("p")] = ParameterWorkingSets::MakeSet(QStringLiteral("p"), true,
                                                                                         false, {});
    q4pb::SceneGraphExportSettings written;
    // The writer is called directly, without a dialog, so this part tests its ordering alone.
    ParameterWorkingSets::WriteParameterMaps(sets, written);
    QStringList order;
    for (const q4pb::ParameterMap& map : written.parameter_map())
        order << QString::fromStdString(map.category_name());
    EXPECT_EQ(order, (QStringList{QStringLiteral("Zones"), QStringLiteral("a"), QString::fromUtf8("\xc3\xa9"),
                                  QString::fromUtf8("\xef\xbd\x81"), QString::fromUtf8("\xf0\x9f\x98\x80")}));
}

TEST_F(ConfigDialogTest, SortingByABoxColumnSortsByCheckState)
{
    openPanel();
    ExportFileRecord record = recordOf(QStringLiteral("new-wing.rvt"));
    ConfigOptionsDialog dialog(panel, &record, false, true);
    // Width comes last by name among the Walls parameters, so finding it first can only be the
    // work of the check state.
    Item(dialog, QStringLiteral("Walls"), QStringLiteral("Width"), 2)->setCheckState(Qt::Checked);
    // Descending, because a checked state has the higher value, 2 against 0, and checked rows
    // should come out on top.
    dialog.Form().treeView_Parameters->sortByColumn(ConfigOptionsDialog::CreateTag, Qt::DescendingOrder);
    EXPECT_EQ(dialog.ProxyModel()->sortRole(), int(Qt::CheckStateRole));
    const QModelIndex walls = dialog.ProxyModel()->mapFromSource(
        dialog.ParameterModel()->findItems(QStringLiteral("Walls        ")).value(0)->index());
    EXPECT_EQ(dialog.ProxyModel()->index(0, 0, walls).data().toString(), QStringLiteral("Width"));
    dialog.Form().treeView_Parameters->sortByColumn(ConfigOptionsDialog::ParameterName, Qt::AscendingOrder);
    // The sort role has to change back with the column. Names sorted by check state would have
    // nothing to compare and would stay in an arbitrary order.
    EXPECT_EQ(dialog.ProxyModel()->sortRole(), int(Qt::DisplayRole));
    EXPECT_EQ(dialog.ProxyModel()->index(0, 0, walls).data().toString(), QStringLiteral("Comments"));
}
