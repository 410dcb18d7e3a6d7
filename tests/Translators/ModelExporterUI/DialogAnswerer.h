#pragma once

// Answers the session's modal dialogs in tests: whenever one is active it
// records its title and text and takes the next step: a button of the
// question dialog by index (-1: Escape), a message box accepted, a folder
// chosen in a file dialog (empty: cancelled).

#include "AcceptButtonPressedDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

// Polls every 10 ms for the active modal dialog and hands each one to
// `answer` once: the dialog is marked so that it is not handed again.
struct ModalDialogPoller {
    explicit ModalDialogPoller(std::function<void(QWidget*)> answer) : answer(std::move(answer))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }

    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->property("answered").toBool())
            return;
        modal->setProperty("answered", true);
        answer(modal);
    }

    std::function<void(QWidget*)> answer;
    QTimer timer;
};

struct DialogAnswerer {
    struct Step {
        int press = 0;        // question dialog: the button, -1 for Escape
        QString folder;       // file dialog: the folder chosen, empty to cancel
    };

    explicit DialogAnswerer(int press = 0) : DialogAnswerer(std::deque<Step>{Step{press, QString()}}) {}
    explicit DialogAnswerer(std::deque<Step> steps)
        : steps(std::move(steps)), poller([this](QWidget* modal) { answer(modal); })
    {
    }

    void answer(QWidget* modal)
    {
        titles << modal->windowTitle();
        parents << modal->parentWidget();
        for (QPushButton* button : modal->findChildren<QPushButton*>())
            buttonTexts << button->text();
        ++dialogs;
        const Step step = steps.empty() ? Step() : steps.front();
        if (!steps.empty())
            steps.pop_front();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            box->accept();
            return;
        }
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (step.folder.isEmpty()) {
                files->reject();
            } else {
                // With nothing typed or selected, a directory dialog answers
                // its current folder: no wait for the folder model.
                files->setDirectory(step.folder);
                static_cast<QDialog*>(files)->accept();  // QFileDialog keeps its override protected
            }
            return;
        }
        if (auto* label = modal->findChild<QLabel*>("label_Text"))
            text = label->text();
        texts << text;
        auto* dialog = qobject_cast<AcceptButtonPressedDialog*>(modal);
        if (step.press < 0 || !dialog)
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->Buttons()[step.press], Qt::LeftButton);
    }

    std::deque<Step> steps;
    QString title() const { return titles.isEmpty() ? QString() : titles.last(); }
    QStringList titles;
    QList<QWidget*> parents;
    QStringList buttonTexts;
    QStringList texts;
    QString text;
    int dialogs = 0;
    ModalDialogPoller poller;  // last: stops before the lists it fills go
};
