/*
 * Shows the export modes as radio buttons and a check box, next to read-only session information.
 * The form class creates the widgets; the dialog's constructor checks the buttons for the modes
 * passed in, fills the information labels and starts an online query. That query races a
 * single-shot timer, and both end in showOnline, where the first one wins. The dialog stores no
 * choice itself: the getters derive the modes from the buttons whenever they are called, and
 * nothing is written to the session.
 */
#include "SettingsDialog.h"

#include "DialogFormParts.h"

#include "IdentifiersRequest.h"
#include "ModelExporterUI.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Creates a child widget that its parent owns and deletes; the object name lets it be found by
// name.
template <typename T>
T* Make(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Child widgets without a font of their own inherit the group's, so the buttons and labels inside
// need no font call.
QGroupBox* MakeGroup(QWidget* parent, const char* name, const QFont& font)
{
    auto* group = Make<QGroupBox>(parent, name);
    group->setFont(font);
    return group;
}

}  // namespace

void SettingsForm::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("SettingsDialog"));
    dialog->resize(549, 432);
    QFont font;
    font.setPointSize(10);
    verticalLayout_3 = new QVBoxLayout(dialog);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));

    // Radio buttons exclude one another among siblings of one parent. Giving location and
    // visibility a group box each is what keeps the two choices independent.
    groupBox_Location = MakeGroup(dialog, "groupBox_Location", font);
    verticalLayout = new QVBoxLayout(groupBox_Location);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    radioButton_AskRevit = Make<QRadioButton>(groupBox_Location, "radioButton_AskRevit");
    radioButton_UseRevit = Make<QRadioButton>(groupBox_Location, "radioButton_UseRevit");
    radioButton_UseNone = Make<QRadioButton>(groupBox_Location, "radioButton_UseNone");
    for (QRadioButton* button : {radioButton_AskRevit, radioButton_UseRevit, radioButton_UseNone})
        verticalLayout->addWidget(button);
    verticalLayout_3->addWidget(groupBox_Location);

    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    // The layout takes ownership of the spacer, which has no parent widget of its own.
    verticalLayout_3->addItem(verticalSpacer);

    checkBox_Selected = Make<QCheckBox>(dialog, "checkBox_Selected");
    checkBox_Selected->setFont(font);
    verticalLayout_3->addWidget(checkBox_Selected);

    groupBox_Visibility = MakeGroup(dialog, "groupBox_Visibility", font);
    verticalLayout_2 = new QVBoxLayout(groupBox_Visibility);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    radioButton_Visible = Make<QRadioButton>(groupBox_Visibility, "radioButton_Visible");
    radioButton_VisibleRooms = Make<QRadioButton>(groupBox_Visibility, "radioButton_VisibleRooms");
    radioButton_All = Make<QRadioButton>(groupBox_Visibility, "radioButton_All");
    for (QRadioButton* button : {radioButton_Visible, radioButton_VisibleRooms, radioButton_All})
        verticalLayout_2->addWidget(button);
    verticalLayout_3->addWidget(groupBox_Visibility);

    verticalSpacer_2 = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    verticalLayout_3->addItem(verticalSpacer_2);

    groupBox_Info = MakeGroup(dialog, "groupBox_Info", font);
    gridLayout = new QGridLayout(groupBox_Info);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    label_1 = Make<QLabel>(groupBox_Info, "label_1");
    label_Connection = Make<QLabel>(groupBox_Info, "label_Connection");
    label_2 = Make<QLabel>(groupBox_Info, "label_2");
    label_Login = Make<QLabel>(groupBox_Info, "label_Login");
    label_3 = Make<QLabel>(groupBox_Info, "label_3");
    label_Cache = Make<QLabel>(groupBox_Info, "label_Cache");
    // Names and paths are shown as they are, never read as markup.
    for (QLabel* label : {label_Connection, label_Login, label_Cache})
        label->setTextFormat(Qt::PlainText);
    gridLayout->addWidget(label_1, 0, 0);
    gridLayout->addWidget(label_Connection, 0, 1);
    gridLayout->addWidget(label_2, 1, 0);
    gridLayout->addWidget(label_Login, 1, 1);
    gridLayout->addWidget(label_3, 2, 0);
    gridLayout->addWidget(label_Cache, 2, 1);
    verticalLayout_3->addWidget(groupBox_Info);

    buttonBox = DialogFormParts::OkCancelBox(dialog);
    buttonBox->setFont(font);
    verticalLayout_3->addWidget(buttonBox);

    // Must stay after the last widget is created, as it sets texts through most of the form's
    // pointers.
    retranslateUi(dialog);
}

void SettingsForm::retranslateUi(QDialog* dialog)
{
    // The form is no QObject and has no tr() of its own; naming the dialog's class as context puts
    // these texts beside those the dialog translates itself.
    auto tr = [](const char* text) { return QCoreApplication::translate("SettingsDialog", text); };
    dialog->setWindowTitle(tr("Export Settings"));
    groupBox_Location->setTitle(tr("Revit Location"));
    radioButton_AskRevit->setText(tr("Ask on Export"));
    radioButton_UseRevit->setText(tr("Use Revit Project Location"));
    radioButton_UseNone->setText(tr("Use None"));
    checkBox_Selected->setText(tr("Export Selected"));
    groupBox_Visibility->setTitle(tr("Visibility"));
    radioButton_Visible->setText(tr("Export Visible"));
    radioButton_VisibleRooms->setText(tr("Export Visible + Room Volumes"));
    radioButton_All->setText(tr("Export All (includes hidden geometry + room volumes)"));
    groupBox_Info->setTitle(tr("Info"));
    // Only the captions are set here. The value labels beside them are filled by the dialog, so a
    // repeated call does not wipe them.
    label_1->setText(tr("Corvane Connection:"));
    label_2->setText(tr("Logged-in as:"));
    label_3->setText(tr("Cache Location:"));
}

SettingsDialog::SettingsDialog(ModelExporterUI* session, int visibilityMode, int locationMode, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint)
{
    ui.setupUi(this);
    const QList<QRadioButton*> visibility{ui.radioButton_Visible, ui.radioButton_VisibleRooms, ui.radioButton_All};
    // Position in the list is mode minus one, which is the reverse of the order on screen: mode 3
    // takes location[2], the "Ask on Export" button shown first. Any change here must be matched
    // in locationMode().
    const QList<QRadioButton*> location{ui.radioButton_UseNone, ui.radioButton_UseRevit, ui.radioButton_AskRevit};
    // A mode outside 1 to 3 checks nothing, and the getter then reports 0 unless the user picks a
    // button.
    if (visibilityMode >= 1 && visibilityMode <= 3)
        visibility[visibilityMode - 1]->setChecked(true);
    if (locationMode >= 1 && locationMode <= 3)
        location[locationMode - 1]->setChecked(true);

    IdentifiersRequest* request = session ? session->GetIdentifiersRequest() : nullptr;
    // With no request object or a null remote session identifier nobody can be asked, so no timer
    // is created and this text stays.
    if (!request || request->RemoteSessionId().isNull()) {
        ui.label_Connection->setText(tr("No connection"));
    } else {
        ui.label_Connection->setText(tr("Connected - ") + tr("checking..."));
        // The timer is set up and started before the request goes out, so that even an immediate
        // answer finds a timer to stop.
        answerWait = new QTimer(this);
        answerWait->setObjectName(QStringLiteral("answerWait"));
        answerWait->setSingleShot(true);
        answerWait->setInterval(kAnswerWaitMs);
        // No answer within the wait is shown the same way as an answer saying offline.
        connect(answerWait, &QTimer::timeout, this, [this] { showOnline(false); });
        answerWait->start();
        // Both flags must be true for "Online"; a request that ends unanswered counts as offline
        // whatever the second flag holds.
        request->RequestOnline(this, [this](bool answered, bool online) { showOnline(answered && online); });
    }

    // Without a session a default user stands in, so the labels can be filled without further
    // checks.
    const User user = session ? session->GetUser() : User();
    ui.label_Login->setText(user.name + QStringLiteral(" - ") + user.email);
    ui.label_Cache->setText(session ? session->GetCacheFolder() : QString());

    connect(ui.checkBox_Selected, &QCheckBox::toggled, this, &SettingsDialog::selectedToggled);
    ui.checkBox_Selected->setChecked(session && session->IsExportSelected());
    // toggled fires only on a change, and setChecked(false) on a new, unchecked box changes
    // nothing. The direct call sets the group's state in that case too; for a checked box it just
    // repeats the same result.
    selectedToggled(ui.checkBox_Selected->isChecked());
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::showOnline(bool online)
{
    // The first of answer and wait decides; a late answer is dropped.
    if (settled)
        return;
    // Set before the text changes and never reset, so the label is settled once per dialog. With a
    // timeout at 10 seconds and an answer at 12, "OFFLINE" stays.
    settled = true;
    if (answerWait)
        answerWait->stop();
    ui.label_Connection->setText(tr("Connected - ") + (online ? tr("Online") : tr("OFFLINE")));
}

// Inverse of the constructor's location list: a mode from 1 to 3 that the user leaves alone comes
// back unchanged.
int SettingsDialog::locationMode() const
{
    if (ui.radioButton_UseNone->isChecked())
        return 1;
    if (ui.radioButton_UseRevit->isChecked())
        return 2;
    if (ui.radioButton_AskRevit->isChecked())
        return 3;
    return 0;
}

// Disabling the group does not uncheck its buttons, so this still returns the chosen mode while
// "Export Selected" is ticked; callers need exportSelected() to know which of the two applies.
int SettingsDialog::visibilityMode() const
{
    if (ui.radioButton_Visible->isChecked())
        return 1;
    if (ui.radioButton_VisibleRooms->isChecked())
        return 2;
    if (ui.radioButton_All->isChecked())
        return 3;
    return 0;
}

bool SettingsDialog::exportSelected() const
{
    return ui.checkBox_Selected->isChecked();
}

void SettingsDialog::selectedToggled(bool checked)
{
    // Disabling the group box disables the buttons inside it but keeps the checked one, so
    // clearing the box brings the earlier visibility choice back.
    ui.groupBox_Visibility->setEnabled(!checked);
}
