// The location dialog on the panel's link set of the fixture cache: its
// form, what mode 0 and mode 1 offer, read-only and unreachable groups,
// streams already linked to a file of the export, and the heading.

#include "AccessPersistence.h"
#include "ChooseLocationDialog.h"
#include "DialogTestSupport.h"
#include "ExportModelsTableModel.h"
#include "PersistenceManager_SQL.h"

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

namespace {

// Gives the stream a scope of its own that lets the user read it but not
// write it.
void MakeReadOnly(ExportPanelFixture::Fixture& fixture, const QUuid& stream)
{
    const QList<QUuid> me{fixture.user.userId};
    const QList<QUuid> others{QUuid::createUuid()};
    ASSERT_TRUE(fixture.session->GetPersistenceManager()
                    ->GetAccessPersistence()
                    ->SetAccessScope(stream, QUuid(), fixture.user.firmId, me, me, others)
                    .success);
}

}  // namespace

TEST_F(LocationTest, ModeOneOffersStreamsOfWritableGroupsNotLinkedToAFileOfTheExport)
{
    const QHash<QUuid, QString> linked = panel->ModelStreamFiles();
    const QUuid shared = fixture->streams.value(QStringLiteral("shared")).id;
    MakeReadOnly(*fixture, shared);
    ChooseLocationDialog dialog(panel, fixture->Path(QStringLiteral("tower.rvt")), 1, panel);
    QTreeWidget* tree = dialog.Form().treeWidget;

    // Every link of a writable group that the user may write and no file of
    // the export updates is upright and carries its stream; a linked one
    // names the file instead; one the user may only read, or not even see,
    // is disabled and italic and says why.
    enum Offer { Pickable, Linked, NotWritable };
    const struct {
        const char* name;
        QUuid stream;
        Offer offer;
    } cases[] = {
        {"Tower", fixture->streams.value(QStringLiteral("tower")).id, Linked},
        {"Option A", fixture->streams.value(QStringLiteral("optionA")).id, Linked},
        {"Annex Shell", fixture->streams.value(QStringLiteral("annex")).id, Linked},
        {"Option B", fixture->streams.value(QStringLiteral("optionB")).id, Pickable},
        {"Shared", shared, NotWritable},
        {"Unreachable", fixture->unreachableStream, NotWritable},
    };
    ASSERT_EQ(linked.value(cases[0].stream), fixture->Path(QStringLiteral("tower.rvt")));
    ASSERT_FALSE(linked.contains(fixture->unreachableStream));
    ASSERT_FALSE(linked.contains(shared));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTreeWidgetItem* link = FindItem(tree, QString::fromLatin1(c.name));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(panel->CanWriteLocation(c.stream), c.offer != NotWritable);
        EXPECT_EQ(link->font(0).italic(), c.offer == NotWritable);
        EXPECT_EQ(link->isDisabled(), c.offer != Pickable);
        EXPECT_EQ(link->data(0, Qt::UserRole).toUuid(), c.offer == Pickable ? c.stream : QUuid());
        if (c.offer == Linked)
            EXPECT_EQ(link->toolTip(0), QStringLiteral("This model is already linked to ") + linked.value(c.stream));
        else if (c.offer == NotWritable)
            EXPECT_EQ(link->toolTip(0), QStringLiteral("You do not have write access to this model stream."));
        else
            EXPECT_TRUE(link->toolTip(0).isEmpty());
    }
    for (const QString& name : {QStringLiteral("Campus"), QStringLiteral("Level 1"), QStringLiteral("Annex")})
        EXPECT_TRUE(FindItem(tree, name)->data(0, Qt::UserRole).toUuid().isNull());

    // Streams under a group the user cannot write stay disabled and italic,
    // without the linked-file tip.
    QTreeWidgetItem* coreWalls = FindItem(tree, QStringLiteral("Core Walls"));
    EXPECT_TRUE(coreWalls->isDisabled());
    EXPECT_TRUE(coreWalls->font(0).italic());
    EXPECT_TRUE(coreWalls->toolTip(0).isEmpty());

    // Pressing a stream enables OK, pressing one that cannot be written
    // changes nothing; pressing a group then disables it again.
    press(dialog, FindItem(tree, QStringLiteral("Option B")));
    EXPECT_EQ(dialog.ChosenId(), fixture->streams.value(QStringLiteral("optionB")).id);
    EXPECT_TRUE(ok(dialog)->isEnabled());
    press(dialog, FindItem(tree, QStringLiteral("Unreachable")));
    EXPECT_EQ(dialog.ChosenId(), fixture->streams.value(QStringLiteral("optionB")).id);
    press(dialog, FindItem(tree, QStringLiteral("Level 1")));
    EXPECT_TRUE(dialog.ChosenId().isNull());
    EXPECT_FALSE(ok(dialog)->isEnabled());
}

TEST_F(LocationTest, AFileIsLinkedOnlyToAStreamTheUserMayWrite)
{
    // A new file taken over by another stream, as the configuration
    // dialog's "Choose different model..." does.
    const QString path = fixture->Path(QStringLiteral("new-wing.rvt"));
    const int row = panel->RowOf(path);
    const ExportFileRecord before = *panel->FindRecord(path);
    const QString shownBefore = panel->LocationButton(row)->text();
    const QUuid shared = fixture->streams.value(QStringLiteral("shared")).id;
    MakeReadOnly(*fixture, shared);
    for (const QUuid& refused : {fixture->unreachableStream, shared}) {
        ExportFileRecord record = before;
        panel->LinkToModelStream(record, refused);
        EXPECT_EQ(record.modelStreamId, before.modelStreamId);
        EXPECT_EQ(record.previousVersionId, before.previousVersionId);
        EXPECT_EQ(record.exportSettings.SerializeAsString(), before.exportSettings.SerializeAsString());
        EXPECT_EQ(panel->LocationButton(row)->text(), shownBefore);
        EXPECT_EQ(panel->TableModel()->item(row, ExportModelsPanel::UpdatedBy)->text(), fixture->user.name);
    }

    ExportFileRecord record = before;
    const ExportPanelFixture::Stream optionB = fixture->streams.value(QStringLiteral("optionB"));
    panel->LinkToModelStream(record, optionB.id);
    EXPECT_EQ(record.modelStreamId, optionB.id);
    EXPECT_EQ(record.previousVersionId, optionB.version);
    EXPECT_EQ(record.projectLocation, QStringLiteral("Campus/Level 1/Option B"));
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
