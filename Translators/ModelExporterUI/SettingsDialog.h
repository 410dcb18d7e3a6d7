#pragma once

// The settings of the whole export: where the model is placed, whether only
// the selected elements are exported, which elements count as visible; and,
// for information, the desktop connection, the signed-in user and the cache
// folder. The panel passes the current modes and reads the chosen ones back
// after OK; Cancel changes nothing.
//
// The desktop is asked whether the user is online without holding the
// dialog up: the connection text shows "Connected - " and a pending word
// until the answer, or "OFFLINE" when none came within the answer wait.

#include <QDialog>

class ModelExporterUI;
class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpacerItem;
class QTimer;
class QVBoxLayout;

class SettingsForm {
public:
    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QVBoxLayout* verticalLayout_3 = nullptr;
    QGroupBox* groupBox_Location = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QRadioButton* radioButton_AskRevit = nullptr;
    QRadioButton* radioButton_UseRevit = nullptr;
    QRadioButton* radioButton_UseNone = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QCheckBox* checkBox_Selected = nullptr;
    QGroupBox* groupBox_Visibility = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QRadioButton* radioButton_Visible = nullptr;
    QRadioButton* radioButton_VisibleRooms = nullptr;
    QRadioButton* radioButton_All = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;
    QGroupBox* groupBox_Info = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* label_1 = nullptr;
    QLabel* label_Connection = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_Login = nullptr;
    QLabel* label_3 = nullptr;
    QLabel* label_Cache = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    // How long the connection text waits for the desktop's answer.
    static constexpr int kAnswerWaitMs = 10000;

    // The modes are the values of ExportVisibility and ExportLocation (0:
    // no button checked).
    SettingsDialog(ModelExporterUI* session, int visibilityMode, int locationMode, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // 1 "Use None", 2 "Use Revit Project Location", 3 "Ask on Export", 0 none.
    int locationMode() const;
    // 1, 2, 3 for the visibility buttons in order, 0 none.
    int visibilityMode() const;
    bool exportSelected() const;

    const SettingsForm& Form() const { return ui; }
    // The timer of the answer wait (single shot), for drivers.
    QTimer* AnswerWait() const { return answerWait; }

public slots:
    void selectedToggled(bool checked);

private:
    void showOnline(bool online);

    SettingsForm ui;
    QTimer* answerWait = nullptr;
    bool settled = false;
};
