/*
 * Builds one push button for each caller text, in list order, and turns the pressed button back
 * into its position in that list. The buttons share one slot, which finds the button through
 * sender() and stores it before accept() ends the dialog; PressedIndex then searches the list for
 * it.
 */
#include "AcceptButtonPressedDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

AcceptButtonPressedDialog::AcceptButtonPressedDialog(QWidget* parent, const QString& title, const QString& text,
                                                     const QStringList& texts)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("label_Text"));
    label->setTextFormat(Qt::PlainText);  // the message is shown as it is, never read as markup
    layout->addWidget(label);
    layout->addItem(new QSpacerItem(0, 20));
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    for (int i = 0; i < texts.size(); ++i) {
        auto* button = new QPushButton(texts[i], this);
        // QDialog lets Enter press an auto-default button. Switching both properties off means an
        // answer needs a deliberate press on a button.
        button->setAutoDefault(false);
        button->setDefault(false);
        row->addWidget(button);
        // A spacer between consecutive buttons, none after the last.
        if (i + 1 < texts.size())
            row->addItem(new QSpacerItem(30, 0));
        connect(button, &QPushButton::pressed, this, &AcceptButtonPressedDialog::acceptButtonPressed);
        buttons.append(button);
    }
}

int AcceptButtonPressedDialog::PressedIndex() const
{
    return pressed ? buttons.indexOf(pressed) : -1;
}

void AcceptButtonPressedDialog::acceptButtonPressed()
{
    pressed = qobject_cast<QPushButton*>(sender());
    accept();
}
