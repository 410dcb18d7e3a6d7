/*
 * Builds a modal-style list of projects and remembers the identifier of the one clicked. The
 * constructor lays out the widgets, asks the persistence layer for project heads, filters and
 * sorts them, and stores each identifier in its list item. The two slots copy that identifier into
 * the chosen value, which the caller reads once the dialog has closed.
 */
#include "SelectProjectDialog.h"

#include "DialogFormParts.h"

#include "PersistenceManagerItemInfo.h"
#include "PersistenceManager_SQL.h"
#include "ProjectPersistence.h"
#include "User.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The access kind of a write test.
constexpr int kWriteAccess = 2;

}  // namespace

void SelectProjectForm::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("SelectProjectDialog"));
    dialog->resize(433, 331);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    label = DialogFormParts::BoldLabel(dialog, "label");
    verticalLayout->addWidget(label);
    listWidget = new QListWidget(dialog);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    verticalLayout->addWidget(listWidget);
    buttonBox = DialogFormParts::OkCancelBox(dialog);
    verticalLayout->addWidget(buttonBox);
    // Texts come last because retranslateUi writes through the label pointer set above.
    retranslateUi(dialog);
}

void SelectProjectForm::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("SelectProjectDialog", "Corvane Model"));
    label->setText(QCoreApplication::translate("SelectProjectDialog", "Select Project:"));
}

SelectProjectDialog::SelectProjectDialog(PersistenceManager_SQL* manager, const User& user, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint)
{
    ui.setupUi(this);

    // The project heads the user may write to; a failed query lists nothing.
    QList<PersistenceManagerItemInfo> heads;
    // Without a manager or its project store the dialog still opens, with an empty list.
    ProjectPersistence* projects = manager ? manager->GetProjectPersistence() : nullptr;
    if (projects && !projects->GetProjectHeadItemList(heads, user, kWriteAccess, nullptr, nullptr).success)
        heads.clear();
    // Project groups are no projects. By upper-case name; of equal names the
    // one listed later comes first.
    QList<PersistenceManagerItemInfo> shown;
    // Walking backwards puts later entries first, and the stable sort below keeps that order for
    // equal keys: "Abc" then "ABC" from the query is shown as "ABC", "Abc".
    for (auto it = heads.crbegin(); it != heads.crend(); ++it)
        if (it->id != it->project_group_id)
            shown << *it;
    std::stable_sort(shown.begin(), shown.end(), [](const PersistenceManagerItemInfo& a, const PersistenceManagerItemInfo& b) {
        return a.name.toUpper() < b.name.toUpper();
    });
    for (const PersistenceManagerItemInfo& project : shown) {
        // Passing the list widget to the constructor appends the item and makes the list its
        // owner.
        auto* item = new QListWidgetItem(project.name, ui.listWidget);
        // The identifier travels with the item because names may repeat and sorting breaks any
        // link to the query's positions.
        item->setData(Qt::UserRole, project.id);
    }

    connect(ui.listWidget, &QListWidget::itemClicked, this, &SelectProjectDialog::projectSelected);
    connect(ui.listWidget, &QListWidget::itemDoubleClicked, this, &SelectProjectDialog::projectAccepted);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

SelectProjectDialog::~SelectProjectDialog() = default;

void SelectProjectDialog::projectSelected(QListWidgetItem* item)
{
    if (item)
        chosen = item->data(Qt::UserRole).toUuid();
}

void SelectProjectDialog::projectAccepted(QListWidgetItem* item)
{
    // The choice is stored before accept() closes the dialog, so whoever reacts to the acceptance
    // already finds it.
    projectSelected(item);
    accept();
}
