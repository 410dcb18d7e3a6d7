// The location dialog on the panel's link set of the fixture cache: its
// form, what mode 0 and mode 1 offer, read-only and unreachable groups,
// streams already linked to a file of the export, and the heading.

#include "ChooseLocationDialog.h"
#include "DialogTestSupport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace DialogTest;

namespace {

struct LocationTest : PanelDialogTest {
    QPushButton* ok(ChooseLocationDialog& dialog) { return dialog.Form().buttonBox->button(QDialogButtonBox::Ok); }
    void press(ChooseLocationDialog& dialog, QTreeWidgetItem* item)
    {
        ASSERT_NE(item, nullptr);
        QTreeWidget* tree = dialog.Form().treeWidget;
        ShowWindow(&dialog);
        tree->scrollToItem(item);
        const QRect place = tree->visualItemRect(item);
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, place.center());
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, place.center());
    }
    // The texts of the items that can be picked.
    QStringList pickable(ChooseLocationDialog& dialog)
    {
        QStringList texts;
        for (QTreeWidgetItem* item : AllItems(dialog.Form().treeWidget))
            if (!item->isDisabled() && !item->data(0, Qt::UserRole).toUuid().isNull())
                texts << item->text(0);
        return texts;
    }
};

}  // namespace

TEST_F(LocationTest, TheFormHasItsObjectsTextsSizeAndStartState)
{
    ChooseLocationDialog dialog(panel, fixture->Path(QStringLiteral("tower.rvt")), 0, panel);
    ExpectForm(dialog, {
                           {"ChooseLocationDialog", "ChooseLocationDialog", QStringLiteral("Choose Location")},
                           {"verticalLayout", "QVBoxLayout", {}},
                           {"label_ChooseLocation", "QLabel", {}},
                           {"treeWidget", "QTreeWidget", {}},
                           {"buttonBox", "QDialogButtonBox", {}},
                       });
    EXPECT_EQ(dialog.Form().label_ChooseLocation->text(),
              QStringLiteral("Choose location for new Model Stream:  <span style=\" color:#ffb451;\">tower.rvt</span>"));
    EXPECT_EQ(dialog.size(), QSize(413, 373));
    ExpectTitleBarOnly(dialog);
    EXPECT_TRUE(dialog.Form().label_ChooseLocation->font().bold());
    EXPECT_TRUE(dialog.Form().treeWidget->isHeaderHidden());
    EXPECT_EQ(dialog.Form().treeWidget->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(ok(dialog)->isEnabled());
    EXPECT_TRUE(dialog.ChosenId().isNull());
    for (QTreeWidgetItem* item : AllItems(dialog.Form().treeWidget)) {
        if (item->childCount() > 0) {
            EXPECT_TRUE(item->isExpanded()) << item->text(0).toStdString();
        }
    }

    ChooseLocationDialog update(panel, QStringLiteral("Multiple Files"), 1, panel);
    EXPECT_EQ(update.Form().label_ChooseLocation->text(),
              QStringLiteral("Choose different Model Stream to update with:  "
                             "<span style=\" color:#ffb451;\">Multiple Files</span>"));
}

TEST_F(LocationTest, ModeZeroOffersTheWritableGroupsOnly)
{
    ChooseLocationDialog dialog(panel, fixture->Path(QStringLiteral("new-wing.rvt")), 0, panel);
    QTreeWidget* tree = dialog.Form().treeWidget;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Campus"));
    EXPECT_EQ(pickable(dialog), (QStringList{QStringLiteral("Campus"), QStringLiteral("Level 1"), QStringLiteral("Annex")}));

    // Groups are bold; every model stream is disabled, italic and carries
    // nothing.
    for (const QString& name : {QStringLiteral("Tower"), QStringLiteral("Option A"), QStringLiteral("Core Walls"),
                                QStringLiteral("Private Link")}) {
        SCOPED_TRACE(name.toStdString());
        QTreeWidgetItem* link = FindItem(tree, name);
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(link->isDisabled());
        EXPECT_TRUE(link->font(0).italic());
        EXPECT_FALSE(link->font(0).bold());
        EXPECT_TRUE(link->data(0, Qt::UserRole).toUuid().isNull());
    }

    // The read-only group: disabled, italic, its tool tip, yet its children
    // are listed.
    QTreeWidgetItem* core = FindItem(tree, QStringLiteral("Core"));
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->isDisabled());
    EXPECT_TRUE(core->font(0).italic());
    EXPECT_TRUE(core->font(0).bold());
    EXPECT_EQ(core->toolTip(0), QStringLiteral("You do not have write access to this model group."));
    ASSERT_EQ(core->childCount(), 1);
    EXPECT_EQ(core->child(0)->text(0), QStringLiteral("Core Walls"));
    QTreeWidgetItem* hidden = FindItem(tree, QStringLiteral("Private"));
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->isDisabled());

    // Pressing a writable group chooses it; a disabled one changes nothing.
    press(dialog, FindItem(tree, QStringLiteral("Level 1")));
    EXPECT_EQ(dialog.ChosenId(), fixture->level1);
    EXPECT_TRUE(ok(dialog)->isEnabled());
    press(dialog, core);
    EXPECT_EQ(dialog.ChosenId(), fixture->level1);
    EXPECT_TRUE(ok(dialog)->isEnabled());
}

TEST_F(LocationTest, ModeOneOffersStreamsOfWritableGroupsNotLinkedToAFileOfTheExport)
{
    const QHash<QUuid, QString> linked = panel->ModelStreamFiles();
    ChooseLocationDialog dialog(panel, fixture->Path(QStringLiteral("tower.rvt")), 1, panel);
    QTreeWidget* tree = dialog.Form().treeWidget;

    // Every link of a writable group that no file of the export updates is
    // upright and carries its stream; a linked one names the file instead.
    const QHash<QString, QUuid> links{
        {QStringLiteral("Tower"), fixture->streams.value(QStringLiteral("tower")).id},
        {QStringLiteral("Shared"), fixture->streams.value(QStringLiteral("shared")).id},
        {QStringLiteral("Option A"), fixture->streams.value(QStringLiteral("optionA")).id},
        {QStringLiteral("Option B"), fixture->streams.value(QStringLiteral("optionB")).id},
        {QStringLiteral("Annex Shell"), fixture->streams.value(QStringLiteral("annex")).id},
        {QStringLiteral("Unreachable"), fixture->unreachableStream},
    };
    ASSERT_EQ(linked.value(links.value(QStringLiteral("Tower"))), fixture->Path(QStringLiteral("tower.rvt")));
    ASSERT_FALSE(linked.contains(fixture->unreachableStream));
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        QTreeWidgetItem* link = FindItem(tree, it.key());
        ASSERT_NE(link, nullptr);
        EXPECT_FALSE(link->font(0).italic());
        if (linked.contains(it.value())) {
            EXPECT_TRUE(link->isDisabled());
            EXPECT_TRUE(link->data(0, Qt::UserRole).toUuid().isNull());
            EXPECT_EQ(link->toolTip(0), QStringLiteral("This model is already linked to ") + linked.value(it.value()));
        } else {
            EXPECT_FALSE(link->isDisabled());
            EXPECT_EQ(link->data(0, Qt::UserRole).toUuid(), it.value());
        }
    }
    for (const QString& name : {QStringLiteral("Campus"), QStringLiteral("Level 1"), QStringLiteral("Annex")})
        EXPECT_TRUE(FindItem(tree, name)->data(0, Qt::UserRole).toUuid().isNull());

    // Streams under a group the user cannot write stay disabled and italic,
    // without the linked-file tip.
    QTreeWidgetItem* coreWalls = FindItem(tree, QStringLiteral("Core Walls"));
    EXPECT_TRUE(coreWalls->isDisabled());
    EXPECT_TRUE(coreWalls->font(0).italic());
    EXPECT_TRUE(coreWalls->toolTip(0).isEmpty());

    // Pressing a stream enables OK; pressing a group then disables it again.
    press(dialog, FindItem(tree, QStringLiteral("Unreachable")));
    EXPECT_EQ(dialog.ChosenId(), fixture->unreachableStream);
    EXPECT_TRUE(ok(dialog)->isEnabled());
    press(dialog, FindItem(tree, QStringLiteral("Level 1")));
    EXPECT_TRUE(dialog.ChosenId().isNull());
    EXPECT_FALSE(ok(dialog)->isEnabled());
}

TEST_F(LocationTest, AFileNameWithMarkupIsShownLiterally)
{
    // A file name holds no path separator, so no closing tag: markup and
    // an entity stand in for it.
    ChooseLocationDialog dialog(panel, QStringLiteral("C:\\models\\<b>a&amp;b<br>.rvt"), 0, panel);
    EXPECT_EQ(Plain(dialog.Form().label_ChooseLocation->text()),
              QStringLiteral("Choose location for new Model Stream: <b>a&amp;b<br>.rvt"));
    EXPECT_TRUE(dialog.Form().label_ChooseLocation->text().endsWith(
        QStringLiteral("<span style=\" color:#ffb451;\">&lt;b&gt;a&amp;amp;b&lt;br&gt;.rvt</span>")));
}
