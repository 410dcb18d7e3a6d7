/*
 * Builds the widgets of the export panel in a vertical stack: project label, table, settings
 * button, two footnote labels and a framed bar with progress and buttons. setupUi creates the
 * widgets first and then calls retranslateUi, which writes texts through the stored pointers and
 * so must not run earlier. Widgets are parented to the dialog or to the frame, which delete them;
 * the form itself owns nothing.
 */
#include "ExportModelsForm.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A freshly made QSizePolicy has its height-for-width flag off. The widget's own flag is carried
// over, so a widget whose height depends on its width keeps that behaviour under the new policy.
void SetPolicy(QWidget* widget, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    QSizePolicy policy(horizontal, vertical);
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
}

QLabel* MakeLabel(QDialog* dialog, const char* name)
{
    auto* label = new QLabel(dialog);
    label->setObjectName(QString::fromLatin1(name));
    SetPolicy(label, QSizePolicy::Maximum, QSizePolicy::Maximum);
    return label;
}

// The parent decides which layout can hold the button: the settings button belongs to the dialog,
// the three run buttons to the frame.
QPushButton* MakeButton(QWidget* parent, const char* name, QSizePolicy::Policy horizontal)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    SetPolicy(button, horizontal, QSizePolicy::Maximum);
    return button;
}


}  // namespace

void ExportModelsForm::setupUi(QDialog* dialog)
{
    // A name the caller has already given the dialog is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ExportModels"));
    dialog->resize(1154, 356);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    label_Project = new QLabel(dialog);
    label_Project->setObjectName(QStringLiteral("label_Project"));
    SetPolicy(label_Project, QSizePolicy::Minimum, QSizePolicy::Maximum);
    QFont bold;
    bold.setBold(true);
    bold.setWeight(75);
    label_Project->setFont(bold);
    verticalLayout->addWidget(label_Project);

    // A spacer item is not a widget and has no parent; the layout owns it once it is added.
    verticalSpacer = new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Minimum);
    verticalLayout->addItem(verticalSpacer);

    tableView = new QTableView(dialog);
    tableView->setObjectName(QStringLiteral("tableView"));
    SetPolicy(tableView, QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    tableView->setProperty("showDropIndicator", QVariant(false));
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->horizontalHeader()->setMinimumSectionSize(60);
    tableView->horizontalHeader()->setHighlightSections(false);
    // The last column takes the width left over by the others, so the table fills the dialog when
    // it is widened.
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->setVisible(false);
    verticalLayout->addWidget(tableView);

    pushButton_Settings = MakeButton(dialog, "pushButton_Settings", QSizePolicy::Maximum);
    verticalLayout->addWidget(pushButton_Settings);
    label_asterisk1 = MakeLabel(dialog, "label_asterisk1");
    verticalLayout->addWidget(label_asterisk1);
    label_asterisk2 = MakeLabel(dialog, "label_asterisk2");
    verticalLayout->addWidget(label_asterisk2);

    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    progressBar = new QProgressBar(frame);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    SetPolicy(progressBar, QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    // Just an initial value within the default range of 0 to 100; the panel hides the bar after
    // setup.
    progressBar->setValue(50);
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setTextVisible(true);
    progressBar->setInvertedAppearance(false);
    horizontalLayout->addWidget(progressBar);
    // The spacer absorbs spare width between the bar and the buttons, which keeps the buttons at
    // the right edge.
    horizontalSpacer = new QSpacerItem(70, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    pushButton_StartStop = MakeButton(frame, "pushButton_StartStop", QSizePolicy::Minimum);
    horizontalLayout->addWidget(pushButton_StartStop);
    pushButton_ViewLog = MakeButton(frame, "pushButton_ViewLog", QSizePolicy::Minimum);
    horizontalLayout->addWidget(pushButton_ViewLog);
    pushButton_Close = MakeButton(frame, "pushButton_Close", QSizePolicy::Minimum);
    horizontalLayout->addWidget(pushButton_Close);
    verticalLayout->addWidget(frame);

    retranslateUi(dialog);
    // Connects slots of the dialog named on_<object name>_<signal>, so it has to follow the naming
    // of the widgets.
    QMetaObject::connectSlotsByName(dialog);
}

void ExportModelsForm::retranslateUi(QDialog* dialog)
{
    // "ExportModels" is the translation context. Changing it would detach these texts from
    // existing translations.
    auto tr = [](const char* text) { return QCoreApplication::translate("ExportModels", text); };
    dialog->setWindowTitle(tr("Corvane - Model Exporter"));
    // The panel reads this text back and appends the project name to it, so calling retranslateUi
    // again would drop the name.
    label_Project->setText(tr("Project: "));
    pushButton_Settings->setText(tr("Change Export Settings / Show Info ..."));
    // The single star explains the rows whose location button shows "*"; the double star below
    // does the same for "**".
    label_asterisk1->setText(tr("<html><head/><body><p><span style=\" font-size:12pt; font-weight:600; "
                                "color:#ff5500;\">*</span><span style=\" font-size:10pt; color:#ffffff;\"> New model "
                                "requires a location within the project.</span></p></body></html>"));
    label_asterisk2->setText(tr("<html><head/><body><p><span style=\" font-size:12pt; font-weight:600; "
                                "color:#ff5500;\">**</span><span style=\" font-size:10pt; color:#ffffff;\"> Model has "
                                "two or more existing models, one of which needs to be chosen to revise.</span></p>"
                                "</body></html>"));
    // Qt fills in the value, the maximum and the percentage: with a range of 0 to 12 and a value
    // of 3 the bar reads "3 of 12 Model Streams Exported (25% Complete)".
    progressBar->setFormat(tr("%v of %m Model Streams Exported (%p% Complete)"));
    pushButton_StartStop->setText(tr("Start"));
    pushButton_ViewLog->setText(tr("View Log"));
    pushButton_Close->setText(tr("Close"));
}
