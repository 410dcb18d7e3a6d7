// The conflict dialog over two candidate streams of the fixture cache: its
// form, rows that keep their stream through sorting, "Export as New..." with
// a group inside and outside the project, and OK and Cancel on the record.

#include "ChooseLocationDialog.h"
#include "DialogTestSupport.h"
#include "GuidHelper.h"
#include "ResolveConflictDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace DialogTest;

namespace {

// Drives ResolveConflictDialog with mouse clicks and checks both its widgets and the export record
// it edits through a pointer. SetUp prepares one record and two candidate streams, and the tests
// build their dialogs over them on the stack. There are two ways to choose: clickRow takes an
// existing stream, exportAsNew takes a group for a new one, and the later choice replaces the
// earlier. The record must stay unchanged until OK is pressed, so tests that press OK first keep a
// copy named before to compare with.
struct ConflictTest : PanelDialogTest {
    void SetUp() override
    {
        PanelDialogTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // Takes the fourth record from the end. With too few records, value() gives a default
        // record, and the path check on the next line stops the test.
        record = fixture->records.value(fixture->records.size() - 4);  // options.rvt
        ASSERT_TRUE(record.path.endsWith(QStringLiteral("options.rvt")));
        // These three values differ from the defaults on purpose: after OK the units override and
        // the categories must survive, while the model scale of 2.5 must be gone.
        record.unitsOverride = QStringLiteral("meters");
        record.selectedPropertyCategories.insert(QStringLiteral("Walls"), {QStringLiteral("Fire Rating")});
        record.exportSettings.set_model_scale(2.5);
        // The order matters: candidates[0] is optionA and candidates[1] is optionB, and the tests
        // index the list on that basis.
        for (const char* key : {"optionA", "optionB"}) {
            const ExportPanelFixture::Stream stream = fixture->streams.value(QString::fromLatin1(key));
            PersistenceManagerItemInfo item;
            item.id = stream.id;
            item.version = stream.version;
            item.timestamp = QDateTime::currentDateTimeUtc();
            // The authors differ only by key, so sorting by the author column has a known result:
            // "optionA author" before "optionB author".
            item.created_by_name_string = QString::fromLatin1(key) + QStringLiteral(" author");
            candidates << item;
        }
    }
    QPushButton* ok(ResolveConflictDialog& dialog) { return dialog.Form().buttonBox->button(QDialogButtonBox::Ok); }
    void clickRow(ResolveConflictDialog& dialog, int row)
    {
        QTableWidget* table = dialog.Form().tableWidget;
        // The window is shown first, because the rectangle of an item is only dependable once the
        // table has been laid out.
        ShowWindow(&dialog);
        // The row is the one currently displayed, after any sorting. The rectangle is in viewport
        // coordinates, which is why the click goes to the viewport and not to the table.
        const QRect place = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, place.center());
    }
    // Presses "Export as New..." and answers the location dialog with
    // `answer` (it gets the running dialog).
    void exportAsNew(ResolveConflictDialog& dialog, std::function<void(ChooseLocationDialog*)> answer)
    {
        bool answered = false;
        // The answer has to be queued before the click, since the click does not return while the
        // location dialog is open. The zero timer then fires inside that dialog's own event loop,
        // while the captured locals are still alive.
        QTimer::singleShot(0, &dialog, [&] {
            auto* location = qobject_cast<ChooseLocationDialog*>(QApplication::activeModalWidget());
            // This assertion leaves only the lambda. The flag then stays false, so the check after
            // the click fails as well.
            ASSERT_NE(location, nullptr);
            answered = true;
            answer(location);
        });
        QTest::mouseClick(dialog.Form().pushButton_New, Qt::LeftButton);
        EXPECT_TRUE(answered);
    }
    static void Choose(ChooseLocationDialog* location, const QUuid& group)
    {
        // The item belongs to no tree and carries just the group id under Qt::UserRole. Calling
        // the slot directly lets a test choose a group that the tree does not offer.
        QTreeWidgetItem item;
        item.setData(0, Qt::UserRole, group);
        location->slot_itemPressed(&item, 0);
        location->accept();
    }

    // Dialogs get the address of this record and write to it on OK, so it has to outlive them.
    ExportFileRecord record;
    QList<PersistenceManagerItemInfo> candidates;
};

}  // namespace

TEST_F(ConflictTest, TheFormHasItsObjectsTextsSizeAndStartState)
{
    ResolveConflictDialog dialog(panel, &record, candidates);
    ExpectForm(dialog, {
                           {"ResolveConflictDialog", "ResolveConflictDialog", QStringLiteral("Resolve Conflict")},
                           {"verticalLayout", "QVBoxLayout", {}},
                           {"label_ResolveConflict", "QLabel", {}},
                           {"tableWidget", "QTableWidget", {}},
                           {"label_NewLocation", "QLabel", {}},
                           {"frame", "QFrame", {}},
                           {"horizontalLayout", "QHBoxLayout", {}},
                           {"pushButton_New", "QPushButton", QStringLiteral("Export as New...")},
                           {"buttonBox", "QDialogButtonBox", {}},
                       });
    EXPECT_EQ(dialog.size(), QSize(929, 384));
    ExpectTitleBarOnly(dialog);
    EXPECT_EQ(dialog.Form().label_ResolveConflict->text(),
              QStringLiteral("Resolve Model Stream conflict for:  <span style=\" color:#ffb451;\">options.rvt</span>"));
    EXPECT_TRUE(dialog.Form().label_ResolveConflict->font().bold());
    EXPECT_EQ(dialog.Form().label_NewLocation->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog.Form().label_NewLocation->text().isEmpty());
    // With no row selected and no new location there is nothing to accept, so OK starts disabled
    // and the selected row is -1.
    EXPECT_FALSE(ok(dialog)->isEnabled());
    EXPECT_EQ(dialog.SelectedRow(), -1);
    EXPECT_FALSE(dialog.IsExportAsNew());

    QTableWidget* table = dialog.Form().tableWidget;
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(table->isSortingEnabled());
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    ASSERT_EQ(table->columnCount(), 4);
    const QStringList headers{QStringLiteral("Model Stream Name"), QStringLiteral("Last Modified"),
                              QStringLiteral("Modified By"), QStringLiteral("Project Location")};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(table->horizontalHeaderItem(column)->text(), headers[column]);

    // One row per candidate with its stored name, author and location.
    ASSERT_EQ(table->rowCount(), 2);
    // The table sorts itself, so a row number says nothing about the candidate. Rows are found by
    // the stream id stored in column 0.
    QHash<QUuid, int> rowOf;
    for (int row = 0; row < 2; ++row)
        rowOf.insert(table->item(row, 0)->data(Qt::UserRole).toUuid(), row);
    for (int i = 0; i < 2; ++i) {
        // A candidate without a row gives -1 and fails the next assertion, before an item is read
        // at a bad index.
        const int row = rowOf.value(candidates[i].id, -1);
        ASSERT_GE(row, 0);
        EXPECT_EQ(table->item(row, 2)->text(), candidates[i].created_by_name_string);
        EXPECT_EQ(table->item(row, 3)->text(), QStringLiteral("Campus/Level 1/") + (i == 0 ? "Option A" : "Option B"));
    }
}

TEST_F(ConflictTest, SortingKeepsEachRowsStreamAndOkCopiesTheChosenRecordWhole)
{
    const ExportFileRecord before = record;
    ResolveConflictDialog dialog(panel, &record, candidates);
    QTableWidget* table = dialog.Form().tableWidget;
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        table->sortItems(2, order);
        // Finds optionB's row by its author: ascending puts it in row 1, descending in row 0. The
        // id in column 0 must have moved along with that text.
        const int row = table->item(0, 2)->text().startsWith(QStringLiteral("optionB")) ? 0 : 1;
        ASSERT_EQ(table->item(row, 0)->data(Qt::UserRole).toUuid(), candidates[1].id);
        EXPECT_EQ(table->item(row, 2)->text(), candidates[1].created_by_name_string);
    }
    // optionB ends up first in descending order by author.
    clickRow(dialog, 0);
    EXPECT_EQ(dialog.SelectedRow(), 0);
    EXPECT_TRUE(ok(dialog)->isEnabled());

    // Cancel first: the record stays as it was.
    dialog.reject();
    EXPECT_EQ(record.modelStreamId, before.modelStreamId);
    EXPECT_EQ(record.previousVersionId, before.previousVersionId);

    // Rejecting did not clear the selection, so OK on the same dialog still accepts optionB.
    QTest::mouseClick(ok(dialog), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const ExportPanelFixture::Stream chosen = fixture->streams.value(QStringLiteral("optionB"));
    EXPECT_EQ(record.modelStreamId, chosen.id);
    EXPECT_EQ(record.previousVersionId, chosen.version);
    EXPECT_EQ(record.previousVersionAuthor, candidates[1].created_by_name_string);
    EXPECT_EQ(record.projectLocation, QStringLiteral("Campus/Level 1/Option B"));
    // The stored export settings of that version; the caller's own fields
    // are kept.
    EXPECT_EQ(GuidHelper::FromProto(record.exportSettings.project_id()), fixture->project);
    // SetUp put 2.5 here, so another value shows that the caller's settings were replaced by the
    // stored ones.
    EXPECT_NE(record.exportSettings.model_scale(), 2.5);
    EXPECT_EQ(record.path, before.path);
    EXPECT_EQ(record.units, before.units);
    EXPECT_EQ(record.unitsOverride, QStringLiteral("meters"));
    EXPECT_EQ(record.selectedPropertyCategories, before.selectedPropertyCategories);
}

TEST_F(ConflictTest, ExportAsNewNeedsAGroupOfTheProjectAndASelectedRowDiscardsIt)
{
    const ExportFileRecord before = record;
    ResolveConflictDialog dialog(panel, &record, candidates);

    // Cancelled, and a group outside every project: OK stays disabled.
    exportAsNew(dialog, [](ChooseLocationDialog* location) { location->reject(); });
    EXPECT_FALSE(ok(dialog)->isEnabled());
    // A random id belongs to no project, so even an accepted location dialog must leave no choice
    // behind.
    exportAsNew(dialog, [](ChooseLocationDialog* location) { Choose(location, QUuid::createUuid()); });
    EXPECT_FALSE(ok(dialog)->isEnabled());
    EXPECT_FALSE(dialog.IsExportAsNew());
    EXPECT_TRUE(dialog.Form().label_NewLocation->text().isEmpty());

    // A group of the project: a new stream there, by the signed-in user.
    clickRow(dialog, 0);
    exportAsNew(dialog, [&](ChooseLocationDialog* location) { Choose(location, fixture->level1); });
    // Row 0 was clicked just before, so the empty selection shows that choosing a new location
    // clears it.
    EXPECT_TRUE(dialog.Form().tableWidget->selectedItems().isEmpty());
    EXPECT_TRUE(dialog.IsExportAsNew());
    EXPECT_TRUE(ok(dialog)->isEnabled());
    EXPECT_EQ(dialog.Form().label_NewLocation->text(), QStringLiteral("Exporting as New to: Campus/Level 1"));
    const ExportFileRecord fresh = dialog.NewModelStreamRecord();
    // A new stream already has an id but no previous version; the null version is what tells it
    // from an existing stream.
    EXPECT_FALSE(fresh.modelStreamId.isNull());
    EXPECT_TRUE(fresh.previousVersionId.isNull());
    EXPECT_TRUE(fresh.modelStreamName.isEmpty());
    EXPECT_EQ(fresh.projectLocation, QStringLiteral("Campus/Level 1"));
    EXPECT_EQ(fresh.previousVersionTime, QStringLiteral("New"));
    EXPECT_EQ(fresh.previousVersionAuthor, fixture->user.name);
    EXPECT_EQ(GuidHelper::FromProto(fresh.exportSettings.scene_graph_group_id()), fixture->level1);
    EXPECT_EQ(GuidHelper::FromProto(fresh.exportSettings.project_id()), fixture->project);
    // The scale is 1.0 and not the 2.5 of SetUp, so the new record starts from fresh settings,
    // while path and categories come from the caller's record.
    EXPECT_EQ(fresh.exportSettings.model_scale(), 1.0);
    EXPECT_EQ(fresh.path, before.path);
    EXPECT_EQ(fresh.selectedPropertyCategories, before.selectedPropertyCategories);
    EXPECT_EQ(record.modelStreamId, before.modelStreamId);  // nothing copied before OK

    // Selecting a row again discards the new location; OK takes the row.
    clickRow(dialog, 1);
    EXPECT_FALSE(dialog.IsExportAsNew());
    EXPECT_TRUE(dialog.Form().label_NewLocation->text().isEmpty());
    // The id is read from the row itself, as this test does not fix which candidate is in row 1.
    const QUuid rowStream = dialog.Form().tableWidget->item(1, 0)->data(Qt::UserRole).toUuid();
    QTest::mouseClick(ok(dialog), Qt::LeftButton);
    EXPECT_EQ(record.modelStreamId, rowStream);
    EXPECT_FALSE(record.previousVersionId.isNull());

    // With the new location chosen, OK copies the new record.
    ExportFileRecord second = before;
    // Uses its own copy, because the OK above has already overwritten the shared record. With no
    // candidates, a new location is the one way to enable OK.
    ResolveConflictDialog again(panel, &second, {});
    EXPECT_EQ(again.Form().tableWidget->rowCount(), 0);
    exportAsNew(again, [&](ChooseLocationDialog* location) { Choose(location, fixture->level1); });
    // Read before OK: the accepted record must carry this same id, so the dialog may not make
    // another one when it copies.
    const QUuid newStream = again.NewModelStreamRecord().modelStreamId;
    QTest::mouseClick(ok(again), Qt::LeftButton);
    EXPECT_EQ(second.modelStreamId, newStream);
    EXPECT_TRUE(second.previousVersionId.isNull());
    EXPECT_EQ(second.projectLocation, QStringLiteral("Campus/Level 1"));
}

TEST_F(ConflictTest, AFileNameWithMarkupIsShownLiterally)
{
    // The shown name is what follows the last slash, so the markup here has no closing tag, whose
    // slash would cut it short.
    record.path = QStringLiteral("/models/<b>a&amp;b<br>.rvt");
    ResolveConflictDialog dialog(panel, &record, {});
    // The ampersand entity must come out as its five characters, not as a single ampersand. The
    // label has two blanks before the name, but rich text collapses them to the one expected here.
    EXPECT_EQ(Plain(dialog.Form().label_ResolveConflict->text()),
              QStringLiteral("Resolve Model Stream conflict for: <b>a&amp;b<br>.rvt"));
}
