#pragma once

// The session's small question dialog: a text over a row of caller-given
// buttons; pressing one accepts the dialog and records which. It has a
// title bar only, so it closes without a press only by the Escape key.

#include <QDialog>
#include <QList>
#include <QStringList>

class QPushButton;

class AcceptButtonPressedDialog : public QDialog {
    Q_OBJECT

public:
    AcceptButtonPressedDialog(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons);

    // The position of the pressed button, or -1 when none was pressed.
    int PressedIndex() const;
    const QList<QPushButton*>& Buttons() const { return buttons; }

public slots:
    void acceptButtonPressed();

private:
    QList<QPushButton*> buttons;  // owned by the dialog through its layout
    QPushButton* pressed = nullptr;
};
