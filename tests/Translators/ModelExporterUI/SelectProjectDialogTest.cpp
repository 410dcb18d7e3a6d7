// The project-choice dialog on a real firm directory: project heads stored
// through the project store with their stream heads and access scopes; its
// form, group rows skipped, the order of names, what chooses a project and
// what does not.

#include "AccessPersistence.h"
#include "DialogTestSupport.h"
#include "GuidHelper.h"
#include "PersistenceManager_SQL.h"
#include "Project.pb.h"
#include "ProjectPersistence.h"
#include "SelectProjectDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace DialogTest;

namespace {

struct ProjectChoiceTest : ::testing::Test {
    PersistenceManager_SQL* manager() const { return cache.session->GetPersistenceManager(); }

    // A project head of the firm; the user may write it when `writable`,
    // else only read it. `group` null: the project is its own group.
    QUuid addProject(const QString& name, bool writable = true, QUuid group = QUuid::createUuid())
    {
        const QUuid projectId = QUuid::createUuid();
        if (group.isNull())
            group = projectId;
        const QUuid version = QUuid::createUuid();
        q4pb::Project project;
        GuidHelper::ToProto(projectId, project.mutable_id());
        GuidHelper::ToProto(version, project.mutable_version());
        GuidHelper::ToProto(group, project.mutable_project_group_id());
        project.set_name(name.toStdString());
        const User& user = cache.user;
        EXPECT_TRUE(manager()->GetProjectPersistence()->StoreProject(projectId, version, project, user, false, false)
                        .success);
        EXPECT_TRUE(manager()->GetProjectPersistence()->AddProjectVersion(projectId, version, QUuid(), user).success);
        QSqlQuery head(manager()->GetFirmDirectoryDatabase(user.firmId).database);
        head.prepare(QStringLiteral("REPLACE INTO StreamHead (id, version) VALUES (:id, :version)"));
        head.bindValue(QStringLiteral(":id"), projectId.toString());
        head.bindValue(QStringLiteral(":version"), version.toString());
        EXPECT_TRUE(head.exec());
        const QList<QUuid> me{user.userId};
        const QList<QUuid> others{QUuid::createUuid()};
        EXPECT_TRUE(manager()
                        ->GetAccessPersistence()
                        ->SetAccessScope(projectId, QUuid(), user.firmId, me, me, writable ? me : others)
                        .success);
        return projectId;
    }
    QStringList shown(SelectProjectDialog& dialog)
    {
        QStringList names;
        for (int row = 0; row < dialog.Form().listWidget->count(); ++row)
            names << dialog.Form().listWidget->item(row)->text();
        return names;
    }
    void click(SelectProjectDialog& dialog, int row, bool twice = false)
    {
        QListWidget* list = dialog.Form().listWidget;
        ShowWindow(&dialog);
        const QPoint place = list->visualItemRect(list->item(row)).center();
        // A double click is a click followed by the double-click event.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place);
        if (twice)
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place);
    }
    QPushButton* ok(SelectProjectDialog& dialog) { return dialog.Form().buttonBox->button(QDialogButtonBox::Ok); }

    ExportTest::Cache cache;
};

}  // namespace

TEST_F(ProjectChoiceTest, TheFormHasItsObjectsTextsSizeAndStartState)
{
    SelectProjectDialog dialog(manager(), cache.user);
    ExpectForm(dialog, {
                           {"SelectProjectDialog", "SelectProjectDialog", QStringLiteral("Corvane Model")},
                           {"verticalLayout", "QVBoxLayout", {}},
                           {"label", "QLabel", QStringLiteral("Select Project:")},
                           {"listWidget", "QListWidget", {}},
                           {"buttonBox", "QDialogButtonBox", {}},
                       });
    EXPECT_EQ(dialog.size(), QSize(433, 331));
    ExpectTitleBarOnly(dialog);
    EXPECT_TRUE(dialog.Form().label->font().bold());
    EXPECT_EQ(dialog.Form().buttonBox->orientation(), Qt::Horizontal);
    EXPECT_TRUE(dialog.ChosenProject().isNull());
}

TEST_F(ProjectChoiceTest, WritableProjectsByUpperCaseNameWithoutGroupRows)
{
    const QUuid zeta = addProject(QStringLiteral("zeta"));
    const QUuid firstAlpha = addProject(QStringLiteral("Alpha"));
    addProject(QStringLiteral("Read Only"), false);
    addProject(QStringLiteral("Group Row"), true, QUuid());
    const QUuid laterAlpha = addProject(QStringLiteral("ALPHA"));
    const QUuid beta = addProject(QStringLiteral("beta"));

    SelectProjectDialog dialog(manager(), cache.user);
    // The test cache's own project comes without a stream head.
    ASSERT_EQ(shown(dialog), (QStringList{QStringLiteral("ALPHA"), QStringLiteral("Alpha"), QStringLiteral("beta"),
                                          QStringLiteral("zeta")}));
    QListWidget* list = dialog.Form().listWidget;
    const QList<QUuid> ids{laterAlpha, firstAlpha, beta, zeta};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(list->item(row)->data(Qt::UserRole).toUuid(), ids[row]) << row;

    // The keyboard moves the current row but chooses nothing.
    ShowWindow(&dialog);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_NE(list->currentRow(), -1);
    EXPECT_TRUE(dialog.ChosenProject().isNull());

    // A click chooses, OK keeps the last choice.
    click(dialog, 2);
    EXPECT_EQ(dialog.ChosenProject(), beta);
    click(dialog, 0);
    EXPECT_EQ(dialog.ChosenProject(), laterAlpha);
    QTest::mouseClick(ok(dialog), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ChosenProject(), laterAlpha);

    // A double click chooses and accepts.
    SelectProjectDialog again(manager(), cache.user);
    click(again, 3, true);
    EXPECT_TRUE(again.isHidden());
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(again.ChosenProject(), zeta);
}

TEST_F(ProjectChoiceTest, NoWritableProjectGivesAnEmptyListAndANullChoice)
{
    addProject(QStringLiteral("Read Only"), false);
    SelectProjectDialog dialog(manager(), cache.user);
    EXPECT_EQ(dialog.Form().listWidget->count(), 0);
    QTest::mouseClick(ok(dialog), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.ChosenProject().isNull());

    // Without a persistence manager the list stays empty too.
    SelectProjectDialog none(nullptr, cache.user);
    EXPECT_EQ(none.Form().listWidget->count(), 0);
}
