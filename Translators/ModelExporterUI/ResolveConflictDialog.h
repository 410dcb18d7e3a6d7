#pragma once

// Settles which model stream a source file updates when several writable
// ones could be meant: the user picks one of the candidates or chooses a
// link group for a new model stream instead. OK overwrites the caller's
// record with the chosen alternative; Cancel leaves it as it was.

#include "ExportFileRecord.h"
#include "PersistenceManagerItemInfo.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QUuid>

class ExportModelsPanel;
class QDialogButtonBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QTableWidget;
class QVBoxLayout;

class ResolveConflictForm {
public:
    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label_ResolveConflict = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QTableWidget* tableWidget = nullptr;
    QLabel* label_NewLocation = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* pushButton_New = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

class ResolveConflictDialog : public QDialog {
    Q_OBJECT

public:
    ResolveConflictDialog(ExportModelsPanel* panel, ExportFileRecord* record,
                          const QList<PersistenceManagerItemInfo>& candidates);
    ~ResolveConflictDialog() override;

    const ResolveConflictForm& Form() const { return ui; }
    int SelectedRow() const { return selectedRow; }
    bool IsExportAsNew() const { return exportAsNew; }
    const ExportFileRecord& NewModelStreamRecord() const { return newRecord; }

public slots:
    void slot_itemSelectionChanged();
    void exportAsNewPressed();
    void resolveAccepted();

private:
    QPushButton* okButton() const;

    ExportModelsPanel* panel;
    ExportFileRecord* record;
    QHash<QUuid, ExportFileRecord> candidateRecords;
    int selectedRow = -1;
    bool exportAsNew = false;
    ExportFileRecord newRecord;
    ResolveConflictForm ui;
};
