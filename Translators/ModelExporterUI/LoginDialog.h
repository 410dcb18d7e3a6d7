#pragma once

// Signs the user in without the desktop application: the typed credentials
// are checked against the sessions the desktop stored in the master
// database (one user per credential hash, name and firm checked, disabled
// users refused). Every refusal shows the one failure label and leaves the
// dialog open; after Accepted the caller copies the signed-in user.

#include "User.h"

#include <QDialog>

class PersistenceManager_SQL;
class QDialogButtonBox;
class QFormLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;

class LoginForm {
public:
    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QGridLayout* gridLayout = nullptr;
    QLabel* label = nullptr;
    QLabel* label_CachePath = nullptr;
    QFrame* frame = nullptr;
    QFormLayout* formLayout = nullptr;
    QLabel* label_UserName = nullptr;
    QLineEdit* lineEdit_UserName = nullptr;
    QLabel* label_Account = nullptr;
    QLineEdit* lineEdit_Account = nullptr;
    QLabel* label_Password = nullptr;
    QLineEdit* lineEdit_Password = nullptr;
    QLabel* label_LoginFailed = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

class LoginDialog : public QDialog {
    Q_OBJECT

public:
    LoginDialog(const QString& cachePath, PersistenceManager_SQL* manager, QWidget* parent = nullptr);
    ~LoginDialog() override;

    // Filled by a successful check; default (null ids) otherwise.
    const User& SessionUser() const { return user; }
    const LoginForm& Form() const { return ui; }

public slots:
    void validateLogin();

private:
    PersistenceManager_SQL* manager;
    User user;
    LoginForm ui;
};
