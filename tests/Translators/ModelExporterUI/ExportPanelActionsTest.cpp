// The export-models panel's row actions on the fixture cache, each modal
// dialog answered by a timer as a user would: one location for a group of
// new rows, choosing again, going back to the existing stream (refused row
// by row while another file holds it), resolving a conflict twice, the
// host's export settings on the checked rows, and the log viewer.

#include "AcceptButtonPressedDialog.h"
#include "ChooseLocationDialog.h"
#include "DialogTestSupport.h"
#include "ExportModelsTableModel.h"
#include "GuidHelper.h"
#include "HtmlTextPushButton.h"
#include "PersistenceManager_SQL.h"
#include "ResolveConflictDialog.h"
#include "SceneGraph.pb.h"
#include "SceneGraphPersistence.h"
#include "SettingsDialog.h"
#include "TextViewer.h"
#include "support/ScopedVariable.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItem>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>

using namespace DialogTest;

namespace {

// Runs `answer` once on the next modal dialog of class T, looking every
// 10 ms; the test fails when none opened while it waited.
template <typename T>
struct Answer {
    // The lambda keeps `this`, which stays valid because the timer is a member and a QTimer can't
    // be copied, so neither can Answer. Create it before the press that opens the dialog: that
    // call doesn't return until the dialog closes, and the timer fires inside the dialog's own
    // event loop.
    explicit Answer(std::function<void(T*)> answer)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            // With no modal widget, or one of another class, the cast gives null and the timer
            // goes on looking.
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog || opened)
                return;
            // Set before `answer` runs, since the answer may process events itself and must not be
            // entered a second time for the same dialog.
            opened = true;
            timer.stop();
            answer(dialog);
        });
        timer.start();
    }
    // The check runs when the scope ends, so tests put an Answer in its own block or function to
    // have a dialog that failed to open reported right there.
    ~Answer() { EXPECT_TRUE(opened) << "no " << T::staticMetaObject.className() << " opened"; }
    QTimer timer;
    bool opened = false;
};

// Presses the tree item showing `text` and OK.
void ChooseGroup(ChooseLocationDialog* dialog, const QString& text)
{
    // ASSERT_NE returns from the function it stands in, which is why this helper is a void
    // function and not part of an expression.
    QTreeWidgetItem* item = FindItem(dialog->Form().treeWidget, text);
    ASSERT_NE(item, nullptr) << text.toStdString();
    // The slot is called directly instead of clicking the tree, so the item needn't be expanded or
    // scrolled into view.
    dialog->slot_itemPressed(item, 0);
    dialog->Form().buttonBox->button(QDialogButtonBox::Ok)->click();
}

// Base of the panel tests. A test calls open() first, then names rows by file name; the helpers
// turn the name into a path and the path into the current row, so no test depends on the row
// order. Dialogs are answered through Answer while press() is still inside the click.
struct ActionsTest : ::testing::Test {
    // The panel over the fixture's files except `left` (file names).
    void open(const QString& hostKind = QStringLiteral("TESTER"), const QStringList& left = {})
    {
        QString error;
        // The ASSERTs here end open() alone and not the test that called it; a caller that goes on
        // to use the panel has to look at HasFatalFailure() itself, as LogTest::SetUp does.
        fixture = ExportPanelFixture::Build(directory.path(), hostKind, QStringLiteral("Campus"), &error);
        ASSERT_TRUE(fixture) << error.toStdString();
        QList<ExportFileRecord> records;
        // A file in `left` loses just its row on the panel. Its record stays in fixture->records
        // and its streams stay in the fixture, so a stream that file would have held can be taken
        // by another row.
        for (const ExportFileRecord& record : fixture->records)
            if (!left.contains(QFileInfo(record.path).fileName()))
                records << record;
        // The factory has to be set before CreateExportPanel, so that the panel made is an
        // ExportModelsPanel; the dynamic_cast below checks this.
        fixture->session->SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
        fixture->session->CreateExportPanel(records);
        panel = dynamic_cast<ExportModelsPanel*>(fixture->session->GetExportPanel());
        ASSERT_NE(panel, nullptr);
        ShowWindow(panel);
        // Children of a disabled widget are disabled too, and the row buttons inside the view
        // would ignore the mouse clicks.
        panel->Form().tableView->setEnabled(true);
    }
    int row(const QString& file) const { return panel->RowOf(fixture->Path(file)); }
    // This dereferences the result of FindRecord, so the file must be on the panel. It returns a
    // reference to the panel's own record; a test that compares with an earlier state copies the
    // value before it acts.
    const ExportFileRecord& record(const QString& file) const { return *panel->FindRecord(fixture->Path(file)); }
    QString cell(const QString& file, int column) const
    {
        return panel->TableModel()->item(row(file), column)->text();
    }
    QPushButton* location(const QString& file) const { return panel->LocationButton(row(file)); }
    // The result is null for a row whose conflict is still open, so tests check it before using it
    // there.
    QPushButton* config(const QString& file) const { return panel->ConfigButton(row(file)); }
    // Selects the files' rows in one step, as a drag or a shift-click does.
    void select(const QStringList& files)
    {
        // The ranges are gathered first and applied with a single select(), so the panel sees one
        // change of selection and not one for each file. ClearAndSelect drops whatever was
        // selected before.
        QItemSelection rows;
        for (const QString& file : files)
            rows.select(panel->TableModel()->index(row(file), 0), panel->TableModel()->index(row(file), 7));
        panel->Form().tableView->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect |
                                                                    QItemSelectionModel::Rows);
    }
    QList<int> selectedRows() const
    {
        // selectedRows(0) gives one index per row whose columns are all selected, in the order of
        // the selection; sorting makes the list comparable with rowsOf().
        QList<int> rows;
        for (const QModelIndex& index : panel->Form().tableView->selectionModel()->selectedRows(0))
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    QList<int> rowsOf(const QStringList& files) const
    {
        // Sorted like selectedRows(), so that the order in which a test names the files doesn't
        // matter.
        QList<int> rows;
        for (const QString& file : files)
            rows << row(file);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Presses the file's location button; the location dialog that opens
    // picks `group` (its heading and the selection it saw are kept).
    void chooseLocation(const QString& file, const QString& group)
    {
        // Captures by reference are fine here because the click below doesn't return until the
        // dialog has been answered. Heading and selection are read before ChooseGroup presses OK,
        // as the panel may change the selection once the dialog closes.
        Answer<ChooseLocationDialog> answer([&](ChooseLocationDialog* dialog) {
            heading = Plain(dialog->Form().label_ChooseLocation->text());
            selectedWhileOpen = selectedRows();
            ChooseGroup(dialog, group);
        });
        press(location(file));
    }
    // A mouse click on a row's button, as the user gives it.
    void press(QPushButton* button)
    {
        ASSERT_NE(button, nullptr);
        // The button carries its row in the "row" property. The row is scrolled into view and
        // pending events are handled first, so the button has reached its place before the click.
        panel->Form().tableView->scrollTo(panel->TableModel()->index(button->property("row").toInt(), 0));
        QApplication::processEvents();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Declared before `fixture`, so it is destroyed after it: the session and its files are let go
    // before the folder is removed.
    QTemporaryDir directory;
    std::unique_ptr<ExportPanelFixture::Fixture> fixture;
    // Null until open() has succeeded. The pointer comes from the session, and the tests don't
    // delete it.
    ExportModelsPanel* panel = nullptr;
    // Overwritten by each chooseLocation(), together with selectedWhileOpen, so check them before
    // the next call.
    QString heading;
    QList<int> selectedWhileOpen;
};

}  // namespace

// The count of rows without a location goes from 3 to 0 with one dialog and must stay 0 when a row
// that already has a location gets another, or when the dialog is cancelled.
TEST_F(ActionsTest, OneLocationForThreeSelectedNewRowsThenChoosingAgainKeepsTheCount)
{
    // Three new rows (one whose earlier stream is read-only), three existing
    // rows and a conflict.
    open(QStringLiteral("TESTER"), {QStringLiteral("shared-1.rvt"), QStringLiteral("shared-2.rvt")});
    const QStringList fresh{QStringLiteral("core.rvt"), QStringLiteral("new-wing.rvt"), QStringLiteral("sketch.rvt")};
    ASSERT_EQ(panel->LocationCount(), 3);
    // Copied before the action, to show later that the selected but existing row kept its stream.
    const QUuid towerStream = record("tower.rvt").modelStreamId;
    EXPECT_TRUE(panel->Form().label_asterisk1->isVisibleTo(panel));
    // Starting is barred while rows still wait for a location or a resolved conflict; here both
    // kinds are present.
    EXPECT_FALSE(panel->Form().pushButton_StartStop->isEnabled());

    // The three new rows and an existing one are selected; the existing one
    // is not a new stream and stays out of the group.
    select(fresh + QStringList{QStringLiteral("tower.rvt")});
    // The pressed row is one of the selected ones, so the choice covers the group. With three rows
    // left in it the heading says "Multiple Files"; for a single row, as further down, it gives
    // the file name.
    chooseLocation(QStringLiteral("sketch.rvt"), QStringLiteral("Level 1"));
    EXPECT_EQ(heading, QStringLiteral("Choose location for new Model Stream: Multiple Files"));
    // tower.rvt has already been dropped from the selection when the dialog opens, so the user
    // sees exactly the rows that the choice will change.
    EXPECT_EQ(selectedWhileOpen, rowsOf(fresh));
    EXPECT_TRUE(selectedRows().isEmpty());

    // One location doesn't mean one stream: each file gets its own id. A set of size 3 without the
    // null id proves that the ids are distinct and were assigned.
    QSet<QUuid> streams;
    for (const QString& file : fresh) {
        SCOPED_TRACE(file.toStdString());
        const ExportFileRecord& r = record(file);
        streams << r.modelStreamId;
        EXPECT_TRUE(r.previousVersionId.isNull());
        EXPECT_TRUE(r.modelStreamName.isEmpty());
        EXPECT_EQ(r.projectLocation, QStringLiteral("Campus/Level 1"));
        // The group id is the place chosen in the tree and the project id is the project that
        // holds it: "Campus/Level 1" gives level1 within the Campus project.
        EXPECT_EQ(GuidHelper::FromProto(r.exportSettings.scene_graph_group_id()), fixture->level1);
        EXPECT_EQ(GuidHelper::FromProto(r.exportSettings.project_id()), fixture->project);
        EXPECT_EQ(cell(file, ExportModelsPanel::LastUpdate), QStringLiteral("New"));
        EXPECT_EQ(cell(file, ExportModelsPanel::UpdatedBy), fixture->user.name);
        EXPECT_TRUE(config(file)->isEnabled());
        auto* button = qobject_cast<HtmlTextPushButton*>(location(file));
        ASSERT_NE(button, nullptr);
        // An empty Html() means that the button now shows its plain text and no longer any
        // marked-up prompt.
        EXPECT_TRUE(button->Html().isEmpty());
        EXPECT_EQ(button->text(), QStringLiteral("Campus/Level 1"));
        EXPECT_EQ(Plain(button->toolTip()), QStringLiteral("Campus/Level 1"));
        EXPECT_EQ(button->styleSheet(), QStringLiteral("text-align: right"));
        EXPECT_FALSE(panel->RowsNeedingAction().contains(row(file)));
    }
    EXPECT_EQ(streams.size(), 3);
    EXPECT_FALSE(streams.contains(QUuid()));
    EXPECT_EQ(record("tower.rvt").modelStreamId, towerStream);
    // Three rows settled by one choice take the count from 3 to 0, which hides the first asterisk.
    // The second one and the star in the column heading stay, because they also stand for the open
    // conflict.
    EXPECT_EQ(panel->LocationCount(), 0);
    EXPECT_FALSE(panel->Form().label_asterisk1->isVisibleTo(panel));
    EXPECT_TRUE(panel->Form().label_asterisk2->isVisibleTo(panel));  // the conflict waits still
    EXPECT_EQ(panel->TableModel()->headerData(ExportModelsPanel::Location, Qt::Horizontal).toString(),
              QStringLiteral("Location*"));

    // Choosing again for one row moves it alone; the count stays.
    const QUuid before = record("new-wing.rvt").modelStreamId;
    chooseLocation(QStringLiteral("new-wing.rvt"), QStringLiteral("Annex"));
    EXPECT_EQ(heading, QStringLiteral("Choose location for new Model Stream: new-wing.rvt"));
    EXPECT_EQ(record("new-wing.rvt").projectLocation, QStringLiteral("Campus/Annex"));
    // Annex belongs to the sub-project, so moving there changes the project id as well as the path
    // shown.
    EXPECT_EQ(GuidHelper::FromProto(record("new-wing.rvt").exportSettings.project_id()), fixture->subProject);
    // A new choice gives the row a new stream id instead of moving the old one.
    EXPECT_NE(record("new-wing.rvt").modelStreamId, before);
    EXPECT_EQ(location(QStringLiteral("new-wing.rvt"))->text(), QStringLiteral("Campus/Annex"));
    EXPECT_EQ(record("sketch.rvt").projectLocation, QStringLiteral("Campus/Level 1"));
    // The row was already counted off by the first choice; counting it off again would give -1.
    EXPECT_EQ(panel->LocationCount(), 0);

    // Cancelled, nothing changes.
    {
        // The block ends the Answer right after the press, so its check that a dialog opened
        // belongs to this step.
        Answer<ChooseLocationDialog> cancel([](ChooseLocationDialog* dialog) { dialog->reject(); });
        press(location(QStringLiteral("sketch.rvt")));
    }
    EXPECT_EQ(record("sketch.rvt").projectLocation, QStringLiteral("Campus/Level 1"));
    EXPECT_EQ(panel->LocationCount(), 0);
}

// tower.rvt and option-a.rvt leave their streams, options.rvt takes Option A, and then both rows
// ask to go back. One is refused and the other must still succeed, so a refusal may not stop the
// rest of the selection.
TEST_F(ActionsTest, GoingBackIsRefusedRowByRowWhileAnotherFileHoldsTheStream)
{
    open();
    const ExportPanelFixture::Stream tower = fixture->streams.value(QStringLiteral("tower"));
    const ExportPanelFixture::Stream optionA = fixture->streams.value(QStringLiteral("optionA"));
    const QString towerText = location(QStringLiteral("tower.rvt"))->text();
    // The suffix tells the states apart: a row on its existing stream offers "export new", and a
    // row that left it offers "go-back to existing".
    ASSERT_EQ(towerText, QStringLiteral("Campus/Tower (or export new ...)"));
    const QString towerName = record("tower.rvt").modelStreamName;

    // Both existing rows export as new streams in "Campus".
    select({QStringLiteral("tower.rvt"), QStringLiteral("option-a.rvt")});
    // Here the dialog covers existing rows, which the group of new rows leaves out: the pressed
    // row is an existing one, and both selected rows take part.
    chooseLocation(QStringLiteral("tower.rvt"), QStringLiteral("Campus"));
    EXPECT_EQ(selectedWhileOpen, rowsOf({QStringLiteral("tower.rvt"), QStringLiteral("option-a.rvt")}));
    EXPECT_EQ(selectedRows(), selectedWhileOpen);  // this action keeps the selection
    for (const QString& file : {QStringLiteral("tower.rvt"), QStringLiteral("option-a.rvt")}) {
        SCOPED_TRACE(file.toStdString());
        const ExportFileRecord& r = record(file);
        EXPECT_TRUE(r.previousVersionId.isNull());
        // Both rows must get fresh ids; keeping the old one would leave the stream occupied and
        // the conflict below couldn't settle on it.
        EXPECT_NE(r.modelStreamId, tower.id);
        EXPECT_NE(r.modelStreamId, optionA.id);
        EXPECT_EQ(r.projectLocation, QStringLiteral("Campus"));
        EXPECT_EQ(r.exportSettings.export_parameters(), q4pb::SceneGraphExportSettings::CUSTOM);
        // When the project itself is picked, and not a group under it, the group id is the
        // project's own id.
        EXPECT_EQ(GuidHelper::FromProto(r.exportSettings.scene_graph_group_id()), fixture->project);
        EXPECT_EQ(cell(file, ExportModelsPanel::LastUpdate), QStringLiteral("New"));
        EXPECT_EQ(config(file)->text(), QStringLiteral("Basic"));
        EXPECT_EQ(location(file)->text(), QStringLiteral("Campus (or go-back to existing)"));
    }
    EXPECT_EQ(record("tower.rvt").modelStreamName, towerName);  // the name stays

    // The conflict of options.rvt settles on Option A, now free.
    {
        // This works because option-a.rvt left the stream a moment ago. The row is found by the
        // stream id kept under UserRole in the first column, not by its text.
        Answer<ResolveConflictDialog> answer([&](ResolveConflictDialog* dialog) {
            QTableWidget* table = dialog->Form().tableWidget;
            for (int r = 0; r < table->rowCount(); ++r)
                if (table->item(r, 0)->data(Qt::UserRole).toUuid() == optionA.id)
                    table->selectRow(r);
            dialog->Form().buttonBox->button(QDialogButtonBox::Ok)->click();
        });
        press(location(QStringLiteral("options.rvt")));
    }
    ASSERT_EQ(record("options.rvt").modelStreamId, optionA.id);

    // Back for both: option-a.rvt is refused, naming options.rvt as plain
    // text; tower.rvt goes back.
    select({QStringLiteral("tower.rvt"), QStringLiteral("option-a.rvt")});
    QStringList titles, texts;
    QList<Qt::TextFormat> formats;
    // An Answer would handle just one dialog and then stop. This timer goes on, so a second
    // message, for instance one for tower.rvt, would show up as an extra title.
    QTimer answerer;
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<AcceptButtonPressedDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->property("answered").toBool())
            return;
        // Marked before the click, so that a tick that comes while the dialog is closing doesn't
        // record the same dialog twice.
        dialog->setProperty("answered", true);
        titles << dialog->windowTitle();
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("label_Text"));
        texts << label->text();
        formats << label->textFormat();
        dialog->Buttons().first()->click();
    });
    answerer.start();
    // The button now goes back to the existing stream for both selected rows, so the messages are
    // all that can open here and no location is asked for.
    press(location(QStringLiteral("option-a.rvt")));
    answerer.stop();
    // Exactly one title means one refusal. This is an ASSERT because first() below needs a
    // non-empty list.
    ASSERT_EQ(titles, QStringList{QStringLiteral("Cannot go back to existing")});
    EXPECT_EQ(texts.first(), QStringLiteral("A different Model File \"options.rvt\"\nhas already been linked to the "
                                            "existing model stream.\n\nYou will need to link \"options.rvt\"\nto a "
                                            "different or new model stream in order to go back\nto the existing."));
    // The text contains a file name; as plain text, any characters in it that look like markup are
    // shown as they are.
    EXPECT_EQ(formats.first(), Qt::PlainText);

    // A refused row stays as it was: still a new stream in Campus with the Basic configuration.
    EXPECT_TRUE(record("option-a.rvt").previousVersionId.isNull());
    EXPECT_EQ(location(QStringLiteral("option-a.rvt"))->text(), QStringLiteral("Campus (or go-back to existing)"));
    EXPECT_EQ(config(QStringLiteral("option-a.rvt"))->text(), QStringLiteral("Basic"));

    // Going back restores the whole earlier link: stream, version, location, button texts and the
    // configuration label "Previous", not just the stream id.
    const ExportFileRecord& back = record("tower.rvt");
    EXPECT_EQ(back.modelStreamId, tower.id);
    EXPECT_EQ(back.previousVersionId, tower.version);
    EXPECT_EQ(back.projectLocation, QStringLiteral("Campus/Tower"));
    EXPECT_EQ(location(QStringLiteral("tower.rvt"))->text(), towerText);
    EXPECT_EQ(Plain(location(QStringLiteral("tower.rvt"))->toolTip()), QStringLiteral("Campus/Tower"));
    EXPECT_EQ(config(QStringLiteral("tower.rvt"))->text(), QStringLiteral("Previous"));
    EXPECT_EQ(cell(QStringLiteral("tower.rvt"), ExportModelsPanel::LastUpdate), back.previousVersionTime);
    // Without this, the comparison above would also pass if the cell and the record were both
    // empty.
    EXPECT_FALSE(back.previousVersionTime.isEmpty());
    EXPECT_EQ(cell(QStringLiteral("tower.rvt"), ExportModelsPanel::UpdatedBy), back.previousVersionAuthor);
}

// The first resolution takes the conflict count from 1 to 0. Resolving again changes the stream of
// a row that is already settled and must not count it off a second time.
TEST_F(ActionsTest, AConflictResolvedTwiceKeepsTheCount)
{
    // Without option-a.rvt both streams of the fingerprint are free.
    open(QStringLiteral("TESTER"), {QStringLiteral("option-a.rvt")});
    const QString file = QStringLiteral("options.rvt");
    ASSERT_EQ(panel->ConflictCount(), 1);
    // A row in conflict has no configuration button yet; it is made when a stream is chosen.
    ASSERT_EQ(config(file), nullptr);
    ASSERT_TRUE(panel->Form().label_asterisk2->isVisibleTo(panel));
    // `offered` is the number of streams the dialog should list. The row is picked by the end of
    // the text in column 3, so the location in front of the stream name doesn't matter.
    auto resolve = [&](const QString& streamName, int offered) {
        Answer<ResolveConflictDialog> answer([&](ResolveConflictDialog* dialog) {
            QTableWidget* table = dialog->Form().tableWidget;
            EXPECT_EQ(table->rowCount(), offered);
            for (int r = 0; r < table->rowCount(); ++r)
                if (table->item(r, 3)->text().endsWith(streamName))
                    table->selectRow(r);
            dialog->Form().buttonBox->button(QDialogButtonBox::Ok)->click();
        });
        press(location(file));
    };

    resolve(QStringLiteral("Option B"), 2);
    const ExportPanelFixture::Stream optionB = fixture->streams.value(QStringLiteral("optionB"));
    EXPECT_EQ(record(file).modelStreamId, optionB.id);
    EXPECT_EQ(record(file).previousVersionId, optionB.version);
    EXPECT_EQ(panel->ConflictCount(), 0);
    // The row must also leave the list of rows that need action, which is separate from the count.
    EXPECT_FALSE(panel->RowsNeedingAction().contains(row(file)));
    EXPECT_FALSE(panel->Form().label_asterisk2->isVisibleTo(panel));
    EXPECT_EQ(cell(file, ExportModelsPanel::Units), QStringLiteral("feet"));
    EXPECT_EQ(cell(file, ExportModelsPanel::LastUpdate), record(file).previousVersionTime);
    EXPECT_EQ(cell(file, ExportModelsPanel::UpdatedBy), record(file).previousVersionAuthor);
    // The cell's own text stays empty because the configuration is shown by the button placed over
    // it.
    EXPECT_TRUE(cell(file, ExportModelsPanel::ConfigOptions).isEmpty());
    // Kept to compare after the second resolution, which must reuse this button and not put
    // another in its place.
    QPushButton* configButton = config(file);
    ASSERT_NE(configButton, nullptr);
    EXPECT_EQ(configButton->text(), QStringLiteral("Previous"));
    // press() and the row actions depend on this property, so a button made late must carry the
    // right row too.
    EXPECT_EQ(configButton->property("row").toInt(), row(file));
    auto* button = qobject_cast<HtmlTextPushButton*>(location(file));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->Html().isEmpty());
    EXPECT_EQ(button->text(), QStringLiteral("Campus/Level 1/Option B"));
    EXPECT_EQ(button->styleSheet(), QStringLiteral("text-align: right"));

    // Again: the stream it holds now is not offered; the count stays 0 and
    // the configuration button is the same.
    resolve(QStringLiteral("Option A"), 1);
    EXPECT_EQ(record(file).modelStreamId, fixture->streams.value(QStringLiteral("optionA")).id);
    EXPECT_EQ(panel->ConflictCount(), 0);
    EXPECT_EQ(config(file), configButton);
    EXPECT_EQ(location(file)->text(), QStringLiteral("Campus/Level 1/Option A"));
}

// Follows one file through two exports. The first has no previous version; the second must name
// the version written by the first, both in the record handed to the host and in what is stored.
TEST_F(ActionsTest, StartAgainAfterSavingContinuesTheNewStreamNothingHasLinked)
{
    open();
    const QString file = QStringLiteral("new-wing.rvt");
    const QString path = fixture->Path(file);
    chooseLocation(file, QStringLiteral("Level 1"));
    ModelExporterUI* session = fixture->session.get();
    // Start with the file's row alone checked; the records handed to the host.
    auto start = [&] {
        QList<ExportFileRecord> chosen;
        // Queued before RunExportPanel, which doesn't return until the user has started. The
        // callback runs once that call processes events, and from there it can tick the row and
        // press Start.
        QTimer::singleShot(0, panel, [&] {
            // The other rows are unticked explicitly, so that `chosen` holds this file alone
            // whatever was ticked before.
            for (int r = 0; r < panel->TableModel()->rowCount(); ++r)
                panel->TableModel()->item(r, 0)->setCheckState(r == row(file) ? Qt::Checked : Qt::Unchecked);
            QTest::mouseClick(panel->Form().pushButton_StartStop, Qt::LeftButton);
        });
        EXPECT_TRUE(session->RunExportPanel(chosen));
        return chosen;
    };
    QList<ExportFileRecord> chosen = start();
    ASSERT_EQ(chosen.size(), 1);
    ASSERT_TRUE(chosen[0].previousVersionId.isNull());
    // The host opens its transaction on the session's record of the file.
    QString error;
    // The export uses the session's record and not the copy in `chosen`, so the session itself has
    // to be up to date after the panel closes.
    const QUuid first = fixture->Export(session->GetExportFileRecord(path), QStringLiteral("Wing"), &error);
    ASSERT_FALSE(first.isNull()) << error.toStdString();
    EXPECT_EQ(panel->StatusTexts().value(path), QStringLiteral("Complete"));

    // The host saved the file; no desktop linked the stream. Start again is
    // an update of the version written, and the host's transaction opens.
    QFile source(path);
    // Appending changes the file's size and time, as a save by the host would.
    ASSERT_TRUE(source.open(QIODevice::Append));
    source.write(" saved");
    source.close();
    chosen = start();
    ASSERT_EQ(chosen.size(), 1);
    // The same stream id with `first` as previous version makes this an update; a null version
    // would have started the stream anew.
    EXPECT_EQ(chosen[0].modelStreamId, record(file).modelStreamId);
    EXPECT_EQ(chosen[0].previousVersionId, first);
    // The text left by the first export is removed, so the "Complete" checked below must come from
    // the second.
    panel->StatusTexts().remove(path);
    const QUuid second = fixture->Export(session->GetExportFileRecord(path), QStringLiteral("Wing East"), &error);
    ASSERT_FALSE(second.isNull()) << error.toStdString();
    EXPECT_NE(second, first);
    EXPECT_EQ(panel->StatusTexts().value(path), QStringLiteral("Complete"));
    EXPECT_EQ(record(file).previousVersionId, second);
    // Reads the second version back from the store, which shows that the link to the first was
    // saved and not just kept in the panel's record.
    q4pb::SceneGraphInfo info;
    ASSERT_TRUE(session->GetPersistenceManager()
                    ->GetSceneGraphPersistence()
                    ->LoadSceneGraphInfo(record(file).modelStreamId, second, info, fixture->user.firmId)
                    .success);
    EXPECT_EQ(GuidHelper::FromProto(info.previous_version()), first);
}

// Runs several rounds of the settings dialog on the same panel. Nothing is reset between them, so
// each case starts from the modes and the session flag that the one before left, and reordering
// the cases would break the expected values.
TEST_F(ActionsTest, TheHostSettingsGoToTheCheckedRowsAndTheSession)
{
    open(QStringLiteral("REVIT"));
    using S = q4pb::SceneGraphExportSettings;
    // The stored settings of tower.rvt carry neither mode; the new rows have
    // the host's defaults.
    ASSERT_FALSE(record("tower.rvt").exportSettings.has_export_visibility());
    ASSERT_FALSE(record("tower.rvt").exportSettings.has_export_location());
    // A full copy of a row that no case ticks, compared after each round to catch settings written
    // to unticked rows.
    const S untouched = record("core.rvt").exportSettings;
    const QStringList three{QStringLiteral("new-wing.rvt"), QStringLiteral("sketch.rvt"), QStringLiteral("tower.rvt")};

    struct Case {
        const char* name;
        QStringList checked;
        int shownVisibility, shownLocation;  // what the dialog opens with
        const char* visibilityButton;        // null: left as shown
        const char* locationButton;
        bool exportSelected;
        QHash<QString, int> visibility;      // afterwards; -1: the field is absent
        int location;                        // of the checked rows afterwards
    };
    // In the first case two rows show REVIT_VISIBLE and tower.rvt has no mode, so the dialog opens
    // with REVIT_VISIBLE. The third changes sketch.rvt alone. The ticked rows then hold REVIT_ALL,
    // REVIT_VISIBLE_AND_ROOMS and REVIT_ALL, so the fourth opens with visibility 0, while their
    // location still agrees on USE_KIV.
    const Case cases[] = {
        {"rows without a mode are skipped; both modes written", three, S::REVIT_VISIBLE, S::USE_REVIT,
         "radioButton_All", "radioButton_AskRevit", false,
         {{"new-wing.rvt", S::REVIT_ALL}, {"sketch.rvt", S::REVIT_ALL}, {"tower.rvt", S::REVIT_ALL}}, S::ASK_REVIT},
        {"exporting the selection leaves the visibility", three, S::REVIT_ALL, S::ASK_REVIT, "radioButton_Visible",
         "radioButton_UseNone", true,
         {{"new-wing.rvt", S::REVIT_ALL}, {"sketch.rvt", S::REVIT_ALL}, {"tower.rvt", S::REVIT_ALL}}, S::USE_KIV},
        {"one checked row", {QStringLiteral("sketch.rvt")}, S::REVIT_ALL, S::USE_KIV, "radioButton_VisibleRooms",
         nullptr, false,
         {{"new-wing.rvt", S::REVIT_ALL}, {"sketch.rvt", S::REVIT_VISIBLE_AND_ROOMS}, {"tower.rvt", S::REVIT_ALL}},
         S::USE_KIV},
        {"different modes open with none, and none writes nothing", three, 0, S::USE_KIV, nullptr, nullptr, false,
         {{"new-wing.rvt", S::REVIT_ALL}, {"sketch.rvt", S::REVIT_VISIBLE_AND_ROOMS}, {"tower.rvt", S::REVIT_ALL}},
         S::USE_KIV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round sets the state of every row, because the ticks of the previous case are still
        // there.
        for (int r = 0; r < panel->TableModel()->rowCount(); ++r)
            panel->TableModel()->item(r, 0)->setCheckState(
                c.checked.contains(QFileInfo(panel->PathOfRow(r)).fileName()) ? Qt::Checked : Qt::Unchecked);
        Answer<SettingsDialog> answer([&](SettingsDialog* dialog) {
            const SettingsForm& ui = dialog->Form();
            // Read before any button is touched, so these are the modes the dialog worked out from
            // the ticked rows.
            EXPECT_EQ(dialog->visibilityMode(), c.shownVisibility);
            EXPECT_EQ(dialog->locationMode(), c.shownLocation);
            if (c.visibilityButton)
                dialog->findChild<QRadioButton*>(QLatin1String(c.visibilityButton))->setChecked(true);
            if (c.locationButton)
                dialog->findChild<QRadioButton*>(QLatin1String(c.locationButton))->setChecked(true);
            // Set in both directions: the flag is true after the second case and the third has to
            // clear it.
            ui.checkBox_Selected->setChecked(c.exportSelected);
            ui.buttonBox->button(QDialogButtonBox::Ok)->click();
        });
        QTest::mouseClick(panel->Form().pushButton_Settings, Qt::LeftButton);
        EXPECT_EQ(fixture->session->IsExportSelected(), c.exportSelected);
        for (auto it = c.visibility.cbegin(); it != c.visibility.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_EQ(record(it.key()).exportSettings.export_visibility(), it.value());
            // The expected location holds for the ticked rows; in the third case that is
            // sketch.rvt alone.
            if (c.checked.contains(it.key())) {
                EXPECT_EQ(record(it.key()).exportSettings.export_location(), c.location);
            }
        }
        // Comparing the serialised settings covers every field, not just the two modes the dialog
        // edits.
        EXPECT_EQ(record("core.rvt").exportSettings.SerializeAsString(), untouched.SerializeAsString());
    }

    // Cancel changes nothing, the session's flag included.
    const S before = record("sketch.rvt").exportSettings;
    {
        // Both changes differ from the current state, a cleared flag and USE_KIV, so either one
        // would be noticed if it were kept on cancel.
        Answer<SettingsDialog> cancel([](SettingsDialog* dialog) {
            dialog->Form().checkBox_Selected->setChecked(true);
            dialog->findChild<QRadioButton*>(QStringLiteral("radioButton_AskRevit"))->setChecked(true);
            dialog->reject();
        });
        QTest::mouseClick(panel->Form().pushButton_Settings, Qt::LeftButton);
    }
    EXPECT_FALSE(fixture->session->IsExportSelected());
    EXPECT_EQ(record("sketch.rvt").exportSettings.SerializeAsString(), before.SerializeAsString());
}

namespace {

// Adds a logs folder and a stand-alone viewer script to the panel tests. The script writes its
// arguments to a file next to itself, and the tests read that file to learn how often and with
// what the viewer was started.
struct LogTest : ActionsTest {
    void SetUp() override
    {
        open(QStringLiteral("REVIT"));
        // A failed ASSERT in open() returns here with `panel` possibly null, so the rest must not
        // run.
        if (HasFatalFailure())
            return;
        // No separator is added, so this relies on cacheFolder ending with a slash.
        logs = fixture->cacheFolder + QStringLiteral("logs/");
        // A viewer that records its arguments and stays open.
        viewer = directory.path() + QStringLiteral("/viewer.sh");
        QFile script(viewer);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Writes the number of arguments and then each one on its own line, so a start with one
        // path adds two lines: "1" and the path. `exec` lets sleep take over the shell's process,
        // so the pid the panel knows is the one that has to be ended.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"$0.calls\"\nexec sleep 60\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        panel->SetLogViewerProgram(viewer);
    }
    // The viewer outlives the panel; the one a test started is its own to
    // end, so that the next test's press starts one again.
    void TearDown() override
    {
        // LogViewer() is called on the class, not on a panel: what it holds outlives each test's
        // panel and would otherwise carry a running viewer into the next test.
        const TextViewer::Started& started = ExportModelsPanel::LogViewer();
        // Asked first, because an old pid may belong to another process by now.
        if (TextViewer::IsRunning(started))
            ::kill(pid_t(started.pid), SIGKILL);
        QElapsedTimer waited;
        waited.start();
        while (TextViewer::IsRunning(started) && waited.elapsed() < 10000)
            QTest::qWait(20);
        ActionsTest::TearDown();
    }
    // A file in the logs folder (or at `path`) modified `minutes` from now.
    QString make(const QString& path, int minutes)
    {
        // Names are taken relative to the logs folder; a path with a leading slash is used as it
        // is, which lets a test put a file elsewhere.
        const QString full = path.startsWith(QLatin1Char('/')) ? path : logs + path;
        QFile file(full);
        // Append keeps what an existing file holds, so a second call on the same name just adds a
        // line and moves its time.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write("line\n");
        file.flush();  // written before the time is set
        // Minutes may be negative: 10 puts the file 600 seconds ahead and -10 the same distance
        // back. Explicit times give a clear order even for files made within the same moment.
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60 * minutes),
                                     QFileDevice::FileModificationTime));
        // Links in the path, such as one in the temporary folder, are resolved, so the result can
        // be compared with the path the panel hands to the viewer.
        return QFileInfo(full).canonicalFilePath();
    }
    QStringList calls() const
    {
        QFile file(viewer + QStringLiteral(".calls"));
        // The file doesn't exist until the viewer has run once, and that counts as no calls.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Waits until the viewer recorded `count` lines.
    bool waitForCalls(int count)
    {
        QElapsedTimer waited;
        waited.start();
        // The viewer is a separate process, so its lines come some time after the click. The wait
        // ends after 10 seconds, and the result says whether enough lines arrived.
        while (calls().size() < count && waited.elapsed() < 10000)
            QTest::qWait(20);
        return calls().size() >= count;
    }

    QString logs, viewer;
};

}  // namespace

// Four candidates with rising times: the log, backup 3, a file with another ending and a link that
// leads out of the folder. Backup 3 is the newest that counts, although the last two are newer.
TEST_F(LogTest, TheNewestProperLogIsOpenedOnceWhileTheViewerRuns)
{
    make(QStringLiteral("REVIT.log"), 0);
    const QString numbered = make(QStringLiteral("REVIT.log.3"), 10);
    make(QStringLiteral("REVIT.notes"), 20);
    QTemporaryDir outside;
    const QString target = make(outside.path() + QStringLiteral("/elsewhere.log"), 30);
    ASSERT_TRUE(QFile::link(target, logs + QStringLiteral("REVIT.log.9")));
    // Confirms that the test means something: the link's time is that of its target, 30 minutes
    // ahead against 10, so by time alone the link would be picked.
    ASSERT_GT(QFileInfo(logs + QStringLiteral("REVIT.log.9")).lastModified(), QFileInfo(numbered).lastModified());

    QTest::mouseClick(panel->Form().pushButton_ViewLog, Qt::LeftButton);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("1"), numbered}));
    const qint64 pid = panel->LogViewer().pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(panel->LogViewer().arguments, QStringList{numbered});

    // A second press while it runs starts none.
    QTest::mouseClick(panel->Form().pushButton_ViewLog, Qt::LeftButton);
    // There is no event to wait for when nothing should happen, so a second viewer is given time
    // to write its lines before they are counted.
    QTest::qWait(300);
    EXPECT_EQ(calls().size(), 2);
    EXPECT_EQ(panel->LogViewer().pid, pid);

    // Once it has ended, the next press opens the log again.
    ::kill(pid_t(pid), SIGTERM);
    QElapsedTimer waited;
    waited.start();
    // The next press must come after the process is seen to have ended, or it would be taken for
    // one that still runs and start nothing.
    while (TextViewer::IsRunning(panel->LogViewer()) && waited.elapsed() < 10000)
        QTest::qWait(20);
    QTest::mouseClick(panel->Form().pushButton_ViewLog, Qt::LeftButton);
    // Two lines from the first start and two from this one; mid(2) looks at the second pair.
    ASSERT_TRUE(waitForCalls(4));
    EXPECT_EQ(calls().mid(2), (QStringList{QStringLiteral("1"), numbered}));
}

TEST_F(LogTest, AViewerThatEndsAtOnceIsStartedAgainByTheNextPress)
{
    QFile script(viewer);
    // Rewriting the existing file keeps the permissions set in SetUp, so it can still be run. This
    // version has no sleep and ends right after writing.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"$0.calls\"\n");
    script.close();
    const QString log = make(QStringLiteral("REVIT.log"), 0);
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        QTest::mouseClick(panel->Form().pushButton_ViewLog, Qt::LeftButton);
        // Two lines for each start: 2 after the first press, 4 after the second.
        ASSERT_TRUE(waitForCalls(2 * press));
        QElapsedTimer waited;
        waited.start();
        // The viewer may have written its lines but not yet ended; pressing during that gap could
        // start nothing.
        while (TextViewer::IsRunning(panel->LogViewer()) && waited.elapsed() < 10000)
            QTest::qWait(20);
    }
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("1"), log, QStringLiteral("1"), log}));
}

// Checks the way from the desktop's answer to the program: the query prints an entry name, the
// entry is found in the data folder, and its Exec line gives the viewer and the place of the file.
TEST_F(LogTest, ByDefaultTheDesktopsTextApplicationIsTheViewerAndStartsOnce)
{
    // The desktop names an application whose entry lies in the user's data
    // folder; its Exec command is started itself, not a launcher.
    const QString data = directory.path() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/applications")));
    QFile entry(data + QStringLiteral("/applications/corvane-log-viewer.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // %f in an Exec line stands for a single file, so the viewer should get the log's path as its
    // one argument.
    entry.write("[Desktop Entry]\nType=Application\nName=Log Viewer\nExec=" + viewer.toUtf8() + " %f\n");
    entry.close();
    const QString query = directory.path() + QStringLiteral("/query.sh");
    QFile script(query);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho corvane-log-viewer.desktop\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The user's data folder and the query, for this test only.
    const ScopedVariable home("XDG_DATA_HOME", data);
    TextViewer::SetQueryProgram(query);
    // The query program is set for the whole process, so it has to be put back even when an ASSERT
    // leaves the test early; a destructor does that on every way out.
    struct QueryReset {
        ~QueryReset() { TextViewer::SetQueryProgram(QString()); }
    } reset;
    // An empty name drops the viewer chosen in SetUp and makes the panel ask the desktop.
    panel->SetLogViewerProgram(QString());

    const QString log = make(QStringLiteral("REVIT.log"), 0);
    QTest::mouseClick(panel->Form().pushButton_ViewLog, Qt::LeftButton);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("1"), log}));
    // The recorded program is the script named by Exec, so the pid is the viewer's own and
    // IsRunning can tell whether it is still open.
    EXPECT_EQ(panel->LogViewer().program, viewer);
    const qint64 pid = panel->LogViewer().pid;
    EXPECT_TRUE(TextViewer::IsRunning(panel->LogViewer()));
    QTest::mouseClick(panel->Form().pushButton_ViewLog, Qt::LeftButton);
    QTest::qWait(300);
    EXPECT_EQ(calls().size(), 2);
    EXPECT_EQ(panel->LogViewer().pid, pid);
}

// Gives each name a time later than that of REVIT.log, so that a name that counts is picked and
// one that doesn't leaves REVIT.log the newest. The name must match in case, and what follows
// ".log." must be digits alone.
TEST_F(LogTest, OnlyTheHostsLogAndItsNumberedBackupsCount)
{
    const QString log = make(QStringLiteral("REVIT.log"), 0);
    const struct {
        const char* name;
        bool counts;
    } cases[] = {
        {"REVIT.log.12", true},   {"REVIT.log.x", false}, {"REVIT.log.", false},  {"REVIT.log.3.bak", false},
        {"revit.log", false},     {"REVIT.logs", false},  {"REVIT.txt", false},   {"XREVIT.log", false},
        {"REVIT.log.-1", false},
    };
    // Rises with each case, from 1 to 9 minutes ahead, so each file made is newer than REVIT.log.
    int minutes = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString made = make(QString::fromLatin1(c.name), minutes++);
        EXPECT_EQ(panel->NewestLogFile(), c.counts ? made : log);
        // Removed before the next case; otherwise REVIT.log.12, which counts, would still be
        // picked over REVIT.log.
        QFile::remove(made);
    }
    // A folder of the log's name, and a link to a log of the folder, which
    // still lies inside.
    ASSERT_TRUE(QDir(logs).mkdir(QStringLiteral("REVIT.log.5")));
    // The folder's name would pass as a backup and it is newer than the log, so it has to be ruled
    // out as not being a file.
    EXPECT_EQ(panel->NewestLogFile(), log);
    const QString inside = make(QStringLiteral("REVIT.log.1"), -10);
    ASSERT_TRUE(QFile::link(inside, logs + QStringLiteral("REVIT.log.2")));
    make(QStringLiteral("REVIT.log.1"), 40);  // the link and its target are now the newest
    // REVIT.log.1 and the link to it share one time, 40 minutes ahead. Whichever of the two is
    // picked, the path returned is that of the real file.
    EXPECT_EQ(panel->NewestLogFile(), inside);

    // Without any proper log nothing is started.
    for (const QString& name : QDir(logs).entryList(QDir::Files | QDir::System))
        QFile::remove(logs + name);
    EXPECT_TRUE(panel->NewestLogFile().isEmpty());
    QTest::mouseClick(panel->Form().pushButton_ViewLog, Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_FALSE(TextViewer::IsRunning(panel->LogViewer()));
    // The calls file was never made, so the list is empty: the press started no viewer, not even
    // one without a file.
    EXPECT_TRUE(calls().isEmpty());
}
