/*
 * Shows the project's link groups and model streams as a tree and lets the user pick one writable
 * place. The constructor fills the tree through addGroup, which calls itself for nested groups and
 * stores an identifier under Qt::UserRole only on items that may be chosen in the current mode.
 * slot_itemPressed reads that role into the chosen identifier and enables OK when it is not null,
 * so the stored identifiers alone decide what can be accepted.
 */
#include "ChooseLocationDialog.h"

#include "DialogFormParts.h"

#include "ExportModelsPanel.h"
#include "GuidHelper.h"
#include "ProjectSGLinkSet.pb.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

QString HighlightedName(const QString& name)
{
    return QStringLiteral("<span style=\" color:#ffb451;\">") + name.toHtmlEscaped() + QStringLiteral("</span>");
}

QString LastPathComponent(const QString& path)
{
    // The later of the two separators wins, so "C:\a/b.dwg" gives "b.dwg". Without a separator the
    // index is -1 and mid(0) returns the whole text; a path that ends in a separator gives an
    // empty name.
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

void ChooseLocationForm::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("ChooseLocationDialog"));
    dialog->resize(413, 373);
    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    label_ChooseLocation = DialogFormParts::BoldLabel(dialog, "label_ChooseLocation");
    label_ChooseLocation->setTextFormat(Qt::RichText);
    verticalLayout->addWidget(label_ChooseLocation);

    verticalSpacer = new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout->addItem(verticalSpacer);

    treeWidget = new QTreeWidget(dialog);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeWidget->setDropIndicatorShown(false);
    treeWidget->setColumnCount(1);
    treeWidget->header()->setVisible(false);
    verticalLayout->addWidget(treeWidget);

    verticalSpacer_2 = new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout->addItem(verticalSpacer_2);

    buttonBox = DialogFormParts::OkCancelBox(dialog);
    verticalLayout->addWidget(buttonBox);

    retranslateUi(dialog);
}

void ChooseLocationForm::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("ChooseLocationDialog", "Choose Location"));
    label_ChooseLocation->setText(
        QCoreApplication::translate("ChooseLocationDialog", "Choose location for new Model Stream: "));
}

ChooseLocationDialog::ChooseLocationDialog(ExportModelsPanel* panel, const QString& title, int mode, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint), panel(panel), mode(mode)
{
    ui.setupUi(this);
    // setupUi has set the heading for a new location. It has to be replaced before the name is
    // appended below, or the name would be lost.
    if (mode == UpdateModelStream)
        ui.label_ChooseLocation->setText(tr("Choose different Model Stream to update with: "));
    ui.label_ChooseLocation->setText(ui.label_ChooseLocation->text() + QLatin1Char(' ') +
                                     HighlightedName(LastPathComponent(title)));

    ui.treeWidget->clear();
    // addGroup uses the panel without a check and is reached only from here. With no panel the
    // tree stays empty and OK stays disabled.
    if (panel) {
        const QHash<QUuid, QString> linked = panel->ModelStreamFiles();
        ui.treeWidget->invisibleRootItem()->addChild(addGroup(panel->LinkSet(), linked));
    }
    ui.treeWidget->expandAll();

    connect(ui.treeWidget, &QTreeWidget::itemPressed, this, &ChooseLocationDialog::slot_itemPressed);
    ui.buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

ChooseLocationDialog::~ChooseLocationDialog() = default;

QString ChooseLocationDialog::ReadOnlyGroupTip()
{
    return tr("You do not have write access to this model group.");
}

QString ChooseLocationDialog::ReadOnlyStreamTip()
{
    return tr("You do not have write access to this model stream.");
}

QTreeWidgetItem* ChooseLocationDialog::addGroup(const q4pb::ProjectSGLinkSet& group,
                                                const QHash<QUuid, QString>& linkedStreams)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(group.name()));
    QFont font = item->font(0);
    font.setWeight(75);
    // A group without an identifier gets a null one, so pressing it in mode 0 leaves OK disabled.
    const QUuid groupId = group.has_group_id() ? GuidHelper::FromProto(group.group_id()) : QUuid();
    // In mode 1 groups carry no identifier: pressing one clears an earlier choice and disables OK
    // again.
    if (mode == NewLocation)
        item->setData(0, Qt::UserRole, groupId);
    const bool writable = panel->CanWriteLocation(groupId);
    if (!writable) {
        item->setDisabled(true);
        item->setToolTip(0, ReadOnlyGroupTip());
        // Overwrites the identifier set above, so a read-only group cannot become the choice even
        // if its item is pressed.
        item->setData(0, Qt::UserRole, QUuid());
        font.setItalic(true);
    }
    item->setFont(0, font);

    for (const q4pb::ProjectSGLinkSet& child : group.link_group())
        item->addChild(addGroup(child, linkedStreams));

    for (const q4pb::ProjectSGLink& link : group.link()) {
        auto* linkItem = new QTreeWidgetItem(item);
        linkItem->setText(0, QString::fromStdString(link.name()));
        // Streams start disabled and in italics, and stay so in mode 0, where they only show what
        // a group holds.
        linkItem->setDisabled(true);
        QFont linkFont = linkItem->font(0);
        linkFont.setWeight(QFont::Normal);
        linkFont.setItalic(true);
        if (mode == UpdateModelStream && writable) {
            // A writable group may hold streams the user may not write
            // (scopes of their own): those cannot be picked either.
            const QUuid streamId = GuidHelper::FromProto(link.scene_graph_id());
            const auto file = linkedStreams.constFind(streamId);
            // Write access is tested before the link, so a stream that is both read-only and
            // linked shows the access tip. A stream linked to another file stays disabled but
            // upright, with the file in its tip; only the last case enables the item and stores
            // its identifier.
            if (!panel->CanWriteLocation(streamId)) {
                linkItem->setToolTip(0, ReadOnlyStreamTip());
            } else if (file != linkedStreams.constEnd()) {
                linkItem->setToolTip(0, tr("This model is already linked to ") + file.value());
                linkFont.setItalic(false);
            } else {
                linkItem->setDisabled(false);
                linkItem->setData(0, Qt::UserRole, streamId);
                linkFont.setItalic(false);
            }
        }
        linkItem->setFont(0, linkFont);
    }
    return item;
}

void ChooseLocationDialog::slot_itemPressed(QTreeWidgetItem* item, int)
{
    // Disabled items are never pressed, so they never change the choice.
    chosen = item ? item->data(0, Qt::UserRole).toUuid() : QUuid();
    // Runs on each press, so moving from a stream to a group in mode 1 disables OK again.
    ui.buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!chosen.isNull());
}
