/*
 * Lets the user settle which model stream a file's export continues, or start a new stream at a
 * chosen location. Each candidate becomes a table row backed by its own filled copy of the file's
 * record. Picking a row and choosing a new location exclude each other: each drops the other's
 * choice, and OK is enabled only while one stands. The caller's record is written only when OK is
 * accepted, so cancelling leaves it as it was.
 */
#include "ResolveConflictDialog.h"

#include "DialogFormParts.h"

#include "ChooseLocationDialog.h"
#include "ExportModelsPanel.h"
#include "GuidHelper.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

// Widgets go into the vertical layout in the order they appear on screen. The texts come last,
// because retranslateUi dereferences the label and the button created here.
void ResolveConflictForm::setupUi(QDialog* dialog)
{
    // A name the caller has already given the dialog is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ResolveConflictDialog"));
    dialog->resize(929, 384);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    label_ResolveConflict = DialogFormParts::BoldLabel(dialog, "label_ResolveConflict");
    label_ResolveConflict->setTextFormat(Qt::RichText);
    verticalLayout->addWidget(label_ResolveConflict);

    verticalSpacer = new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout->addItem(verticalSpacer);

    tableWidget = new QTableWidget(dialog);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->setDropIndicatorShown(false);
    // Single selection of whole rows means a selection is one candidate, whichever cell was
    // clicked.
    tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setSortingEnabled(true);
    tableWidget->horizontalHeader()->setSortIndicatorShown(true);
    tableWidget->horizontalHeader()->setHighlightSections(false);
    tableWidget->horizontalHeader()->setStretchLastSection(true);
    tableWidget->verticalHeader()->setVisible(false);
    verticalLayout->addWidget(tableWidget);

    label_NewLocation = new QLabel(dialog);
    label_NewLocation->setObjectName(QStringLiteral("label_NewLocation"));
    // Plain text, because the location path is put here as it stands and a group name containing
    // markup characters must show literally.
    label_NewLocation->setTextFormat(Qt::PlainText);
    verticalLayout->addWidget(label_NewLocation);

    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pushButton_New = new QPushButton(frame);
    pushButton_New->setObjectName(QStringLiteral("pushButton_New"));
    horizontalLayout->addWidget(pushButton_New);
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    buttonBox = DialogFormParts::OkCancelBox(frame);
    horizontalLayout->addWidget(buttonBox);
    verticalLayout->addWidget(frame);

    retranslateUi(dialog);
}

void ResolveConflictForm::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("ResolveConflictDialog", "Resolve Conflict"));
    label_ResolveConflict->setText(
        QCoreApplication::translate("ResolveConflictDialog", "Resolve Model Stream conflict for:  "));
    pushButton_New->setText(QCoreApplication::translate("ResolveConflictDialog", "Export as New..."));
}

// Both pointers are kept: the record is written on OK and the panel is asked again for a new
// location, so both must outlive the dialog.
ResolveConflictDialog::ResolveConflictDialog(ExportModelsPanel* panel, ExportFileRecord* record,
                                             const QList<PersistenceManagerItemInfo>& candidates)
    : QDialog(panel, Qt::WindowTitleHint), panel(panel), record(record)
{
    ui.setupUi(this);
    // Appended after setupUi, since retranslateUi sets the label back to the bare prompt.
    ui.label_ResolveConflict->setText(ui.label_ResolveConflict->text() +
                                      HighlightedName(LastPathComponent(record->path)));

    QTableWidget* table = ui.tableWidget;
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({tr("Model Stream Name"), tr("Last Modified"), tr("Modified By"),
                                      tr("Project Location")});
    // Filled unsorted, so each row's cells stay together; sorted afterwards.
    table->setSortingEnabled(false);
    // The rows must exist before setItem can fill them; three candidates give rows 0 to 2.
    table->setRowCount(candidates.size());
    int row = 0;
    for (const PersistenceManagerItemInfo& candidate : candidates) {
        // A fresh copy per candidate keeps the file's own values as the starting point and stops
        // one candidate's data from reaching the next.
        ExportFileRecord filled = *record;
        panel->LoadExistingModelInfo(filled, candidate);
        auto* name = new QTableWidgetItem(filled.modelStreamName);
        // The stream id travels with the name cell and is the key into candidateRecords, because
        // sorting separates a row's position from the candidate order.
        name->setData(Qt::UserRole, filled.modelStreamId);
        table->setItem(row, 0, name);
        table->setItem(row, 1, new QTableWidgetItem(filled.previousVersionTime));
        table->setItem(row, 2, new QTableWidgetItem(filled.previousVersionAuthor));
        table->setItem(row, 3, new QTableWidgetItem(filled.projectLocation));
        candidateRecords.insert(filled.modelStreamId, filled);
        ++row;
    }
    table->resizeColumnsToContents();
    table->setSortingEnabled(true);

    connect(table, &QTableWidget::itemSelectionChanged, this, &ResolveConflictDialog::slot_itemSelectionChanged);
    connect(ui.pushButton_New, &QPushButton::pressed, this, &ResolveConflictDialog::exportAsNewPressed);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &ResolveConflictDialog::resolveAccepted);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    selectedRow = -1;
    okButton()->setEnabled(false);
    exportAsNew = false;
    // Starts from the file's record, so whatever exportAsNewPressed does not overwrite carries
    // over to a new stream.
    newRecord = *record;
}

ResolveConflictDialog::~ResolveConflictDialog() = default;

QPushButton* ResolveConflictDialog::okButton() const
{
    return ui.buttonBox->button(QDialogButtonBox::Ok);
}

// Picking row 2 selects its four cells, so the last one gives row 2. An empty selection only
// resets selectedRow; exportAsNewPressed, which clears the selection, sets the button and label
// itself.
void ResolveConflictDialog::slot_itemSelectionChanged()
{
    const QList<QTableWidgetItem*> selected = ui.tableWidget->selectedItems();
    selectedRow = selected.isEmpty() ? -1 : selected.last()->row();
    if (selectedRow < 0)
        return;
    okButton()->setEnabled(true);
    exportAsNew = false;
    ui.label_NewLocation->clear();
}

// The earlier choice is dropped before the location is asked for. If that dialog is cancelled, or
// the location has no owning project, nothing is chosen and OK stays disabled until the user picks
// again.
void ResolveConflictDialog::exportAsNewPressed()
{
    ui.tableWidget->clearSelection();
    exportAsNew = false;
    ui.label_NewLocation->clear();
    okButton()->setEnabled(false);

    ChooseLocationDialog location(panel, record->path, ChooseLocationDialog::NewLocation, this);
    if (location.exec() != QDialog::Accepted || location.ChosenId().isNull())
        return;
    const QUuid group = location.ChosenId();
    const QUuid project = panel->OwningProject(group);
    if (project.isNull())
        return;
    const QString path = panel->LocationPath(group);
    // Defaults go in first so that the chosen group and project are what remains. These are the
    // two fields ProjectLocations::recordedPlace reads from stored export settings, the group
    // before the project.
    panel->SetDefaultExportSettings(newRecord);
    GuidHelper::ToProto(group, newRecord.exportSettings.mutable_scene_graph_group_id());
    GuidHelper::ToProto(project, newRecord.exportSettings.mutable_project_id());
    // A fresh id with a null previous version makes this a stream of its own with nothing to
    // continue; each confirmed location gets another id.
    newRecord.modelStreamId = QUuid::createUuid();
    newRecord.previousVersionId = QUuid();
    newRecord.modelStreamName.clear();
    newRecord.projectLocation = path;
    newRecord.previousVersionTime = tr("New");
    newRecord.previousVersionAuthor = panel->CurrentUser().name;
    // Set only once newRecord is complete, so OK cannot copy a half-filled one.
    exportAsNew = true;
    okButton()->setEnabled(true);
    ui.label_NewLocation->setText(tr("Exporting as New to: ") + path);
}

// The new record wins when exportAsNew is set, which selecting a row clears. Otherwise the row's
// stream id leads back to the copy filled in the constructor. The caller's record is written
// before accept, so it is complete when the dialog closes; with no choice found the dialog stays
// open.
void ResolveConflictDialog::resolveAccepted()
{
    if (exportAsNew) {
        *record = newRecord;
    } else {
        QTableWidgetItem* name = selectedRow >= 0 ? ui.tableWidget->item(selectedRow, 0) : nullptr;
        const auto chosen = name ? candidateRecords.constFind(name->data(Qt::UserRole).toUuid())
                                 : candidateRecords.constEnd();
        // OK is enabled only with a choice; without one nothing is copied.
        if (chosen == candidateRecords.constEnd())
            return;
        *record = chosen.value();
    }
    accept();
}
