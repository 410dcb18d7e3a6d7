/*
 * Looks up each listed object of a dialog by name, then compares its exact class and the text its
 * class shows; a missing object ends the check at once, while a wrong class or text is reported
 * and the rest still checked.
 */
#include "DialogTestSupport.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace DialogTest {

void ExpectForm(const QDialog& dialog, const QList<FormObject>& objects)
{
    for (const FormObject& object : objects) {
        SCOPED_TRACE(object.name);
        const QString name = QString::fromLatin1(object.name);
        // findChild searches below the dialog only, so the dialog's own name is compared first.
        const QObject* found = name == dialog.objectName() ? &dialog : dialog.findChild<QObject*>(name);
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->metaObject()->className(), object.className);
        if (object.text.isEmpty())
            continue;
        QString shown;
        if (found == &dialog)
            shown = dialog.windowTitle();
        else if (auto* label = qobject_cast<const QLabel*>(found))
            shown = label->textFormat() == Qt::PlainText ? label->text() : Plain(label->text());
        else if (auto* button = qobject_cast<const QAbstractButton*>(found))
            shown = button->text();
        else if (auto* group = qobject_cast<const QGroupBox*>(found))
            shown = group->title();
        else if (auto* edit = qobject_cast<const QLineEdit*>(found))
            shown = edit->text();
        EXPECT_EQ(shown, object.text);
    }
}

}  // namespace DialogTest
