#pragma once

// The widget tree of the export-models panel, built in code the way a
// designer form is: setupUi creates and lays out the widgets with their
// object names, retranslateUi sets the texts.

class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QTableView;
class QVBoxLayout;

class ExportModelsForm {
public:
    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label_Project = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QTableView* tableView = nullptr;
    QPushButton* pushButton_Settings = nullptr;
    QLabel* label_asterisk1 = nullptr;
    QLabel* label_asterisk2 = nullptr;
    QFrame* frame = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QProgressBar* progressBar = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;  // null once the first run removed it
    QPushButton* pushButton_StartStop = nullptr;
    QPushButton* pushButton_ViewLog = nullptr;
    QPushButton* pushButton_Close = nullptr;
};
