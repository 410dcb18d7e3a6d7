#pragma once

// Helpers of the dialog tests: the export-models panel on the fixture cache
// of tools/screenshots, a walk over a tree widget, the plain text of a
// rich-text label, and a table row of the checks every form gets.

#include "ExportModelsPanel.h"
#include "ExportPanelFixture.h"
#include "ExportTestSupport.h"
#include "ModelExporterUI.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace DialogTest {

inline QString Plain(const QString& richOrPlain)
{
    return QTextDocumentFragment::fromHtml(richOrPlain).toPlainText();
}

// The first item of the tree showing `text`; null when none.
inline QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& text)
{
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Every item of the tree, depth first.
inline QList<QTreeWidgetItem*> AllItems(QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        items << *it;
    return items;
}

// Made with the title-bar hint alone: a dialog window without the
// context-help button.
inline void ExpectTitleBarOnly(const QDialog& dialog)
{
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
}

// Shows the widget's window and waits until it is exposed, so items have
// their places.
inline void ShowWindow(QWidget* widget)
{
    widget->window()->show();
    QApplication::processEvents();
}

// One object of a form: its name, its class and the text it shows.
struct FormObject {
    const char* name;
    const char* className;
    QString text;
};

// Each object exists under its name with its class; `text` (when not empty)
// is its title, text or window title as the class shows it.
void ExpectForm(const QDialog& dialog, const QList<FormObject>& objects);

struct PanelDialogTest : ::testing::Test {
    void SetUp() override
    {
        QString error;
        fixture = ExportPanelFixture::Build(directory.path(), QStringLiteral("TESTER"), QStringLiteral("Campus"),
                                            &error);
        ASSERT_TRUE(fixture) << error.toStdString();
        fixture->session->SetExportPanelFactory(&ModelExporterUI::MakeExportModelsPanel);
        fixture->session->CreateExportPanel(fixture->records);
        panel = dynamic_cast<ExportModelsPanel*>(fixture->session->GetExportPanel());
        ASSERT_NE(panel, nullptr);
    }

    QTemporaryDir directory;
    std::unique_ptr<ExportPanelFixture::Fixture> fixture;
    ExportModelsPanel* panel = nullptr;
};

}  // namespace DialogTest
