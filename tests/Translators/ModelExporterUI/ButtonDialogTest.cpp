// The session's button dialog as ModelExporterUI::ShowButtonDialog builds
// and runs it: window hints, its layout of buttons and spacers, the message
// shown as plain text, and the index it answers.

#include "AcceptButtonPressedDialog.h"
#include "DialogTestSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

using namespace DialogTest;

namespace {

// Asks through ShowButtonDialog and, once the dialog is up, `act` on it.
int Ask(ModelExporterUI& session, const QStringList& buttons, std::function<void(AcceptButtonPressedDialog*)> act)
{
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AcceptButtonPressedDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
    return session.ShowButtonDialog(QStringLiteral("Question"), QStringLiteral("<b>a&b</b> or not?"), buttons);
}

}  // namespace

TEST(ButtonDialog, AnswersThePressedButtonOrMinusOne)
{
    ExportTest::Cache cache;
    ModelExporterUI& session = *cache.session;
    const QStringList three{QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")};
    EXPECT_EQ(Ask(session, three, [](AcceptButtonPressedDialog* d) {
                  QTest::mouseClick(d->Buttons()[1], Qt::LeftButton);
              }),
              1);
    EXPECT_EQ(Ask(session, three, [](AcceptButtonPressedDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }), -1);
    EXPECT_EQ(Ask(session, {}, [](AcceptButtonPressedDialog* d) { d->accept(); }), -1);

    // The form: title bar without close button or system menu, modal, the
    // message as plain text, buttons never default.
    Ask(session, three, [&](AcceptButtonPressedDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Question"));
        EXPECT_TRUE(d->isModal());
        EXPECT_TRUE(d->windowFlags() & Qt::CustomizeWindowHint);
        EXPECT_TRUE(d->windowFlags() & Qt::WindowTitleHint);
        EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(d->windowFlags() & Qt::WindowSystemMenuHint);
        auto* label = d->findChild<QLabel*>(QStringLiteral("label_Text"));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), QStringLiteral("<b>a&b</b> or not?"));
        for (QPushButton* button : d->Buttons())
            EXPECT_FALSE(button->autoDefault() || button->isDefault());
        d->reject();
    });
}

TEST(ButtonDialog, ButtonsWithEqualTextsAreStillSeparatedBySpacers)
{
    AcceptButtonPressedDialog dialog(nullptr, QStringLiteral("t"), QStringLiteral("x"),
                                     {QStringLiteral("Same"), QStringLiteral("Same"), QStringLiteral("Same")});
    auto* outer = qobject_cast<QVBoxLayout*>(dialog.layout());
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->count(), 3);
    EXPECT_EQ(outer->itemAt(1)->spacerItem()->sizeHint(), QSize(0, 20));
    auto* row = qobject_cast<QHBoxLayout*>(outer->itemAt(2)->layout());
    ASSERT_NE(row, nullptr);
    // button, spacer, button, spacer, button
    ASSERT_EQ(row->count(), 5);
    for (int i = 0; i < row->count(); ++i) {
        SCOPED_TRACE(i);
        if (i % 2 == 0) {
            EXPECT_NE(qobject_cast<QPushButton*>(row->itemAt(i)->widget()), nullptr);
        } else {
            ASSERT_NE(row->itemAt(i)->spacerItem(), nullptr);
            EXPECT_EQ(row->itemAt(i)->spacerItem()->sizeHint().width(), 30);
        }
    }
}
