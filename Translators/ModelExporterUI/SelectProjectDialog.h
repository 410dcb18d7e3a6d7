#pragma once

// Lets the signed-in user choose the project the exports go into: the
// firm's projects the user may write to, by name. Only a click or a double
// click chooses (a double click also accepts); after Accepted the chosen
// identifier is null when nothing was clicked.

#include <QDialog>
#include <QUuid>

class PersistenceManager_SQL;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QVBoxLayout;
class User;

class SelectProjectForm {
public:
    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label = nullptr;
    QListWidget* listWidget = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

class SelectProjectDialog : public QDialog {
    Q_OBJECT

public:
    SelectProjectDialog(PersistenceManager_SQL* manager, const User& user, QWidget* parent = nullptr);
    ~SelectProjectDialog() override;

    const QUuid& ChosenProject() const { return chosen; }
    const SelectProjectForm& Form() const { return ui; }

public slots:
    void projectSelected(QListWidgetItem* item);
    void projectAccepted(QListWidgetItem* item);

private:
    QUuid chosen;
    SelectProjectForm ui;
};
