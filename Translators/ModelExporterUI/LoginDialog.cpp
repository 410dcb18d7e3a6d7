/*
 * Lays out the sign-in dialog in code and decides when it may close. The constructor builds the
 * widgets through LoginForm, fills in the cache path, hides the failure label and wires the
 * buttons: OK runs validateLogin, Cancel rejects at once. validateLogin passes the typed fields to
 * the session store of the given manager, then either shows the failure label or keeps the found
 * user and accepts.
 */
#include "LoginDialog.h"

#include "DialogFormParts.h"

#include "PersistenceManager_SQL.h"
#include "SessionInfoPersistence.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

// The widgets and layouts belong to the dialog through Qt's parent ownership; the members are
// plain pointers, valid only as long as the dialog is.
void LoginForm::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("LoginDialog"));
    dialog->resize(567, 246);
    gridLayout = new QGridLayout(dialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    label = DialogFormParts::BoldLabel(dialog, "label");
    gridLayout->addWidget(label, 0, 0);

    label_CachePath = new QLabel(dialog);
    label_CachePath->setObjectName(QStringLiteral("label_CachePath"));
    label_CachePath->setTextFormat(Qt::PlainText);
    gridLayout->addWidget(label_CachePath, 1, 0);

    frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    formLayout = new QFormLayout(frame);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    // The pointers are taken by reference, so a call fills the form's own members as well as the
    // given row of the frame's layout.
    auto row = [&](int index, QLabel*& rowLabel, const char* labelName, QLineEdit*& edit, const char* editName) {
        rowLabel = new QLabel(frame);
        rowLabel->setObjectName(QString::fromLatin1(labelName));
        formLayout->setWidget(index, QFormLayout::LabelRole, rowLabel);
        edit = new QLineEdit(frame);
        edit->setObjectName(QString::fromLatin1(editName));
        formLayout->setWidget(index, QFormLayout::FieldRole, edit);
    };
    row(0, label_UserName, "label_UserName", lineEdit_UserName, "lineEdit_UserName");
    row(1, label_Account, "label_Account", lineEdit_Account, "lineEdit_Account");
    row(2, label_Password, "label_Password", lineEdit_Password, "lineEdit_Password");
    lineEdit_Password->setEchoMode(QLineEdit::Password);
    // Spans both columns, since the row below puts the failure label and the buttons side by side.
    gridLayout->addWidget(frame, 2, 0, 1, 2);

    label_LoginFailed = new QLabel(dialog);
    label_LoginFailed->setObjectName(QStringLiteral("label_LoginFailed"));
    label_LoginFailed->setStyleSheet(QStringLiteral("QLabel { color : red; }"));
    gridLayout->addWidget(label_LoginFailed, 3, 0);

    buttonBox = DialogFormParts::OkCancelBox(dialog);
    gridLayout->addWidget(buttonBox, 3, 1);

    // Has to come after the labels are created: it sets their texts through the member pointers,
    // which are null before that.
    retranslateUi(dialog);
}

void LoginForm::retranslateUi(QDialog* dialog)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("LoginDialog", text); };
    dialog->setWindowTitle(tr("Corvane Login"));
    label->setText(tr("Logging-in using Corvane cache location:"));
    label_UserName->setText(tr("User name"));
    label_Account->setText(tr("Account"));
    label_Password->setText(tr("Password"));
    label_LoginFailed->setText(tr("No user found with these credentials"));
}

LoginDialog::LoginDialog(const QString& cachePath, PersistenceManager_SQL* manager, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint), manager(manager)
{
    ui.setupUi(this);
    ui.label_CachePath->setText(cachePath);
    ui.label_LoginFailed->hide();
    // OK goes to validateLogin rather than straight to accept, so pressing it closes the dialog
    // only after a successful check.
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &LoginDialog::validateLogin);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::validateLogin()
{
    // The store trims and lower-cases name and account; the password is
    // taken exactly as typed. Whatever refuses the sign-in (no session, a
    // hash shared by several users, a name or firm that does not match, a
    // disabled user, a database error) shows the same label.
    SessionInfoPersistence* sessions = manager ? manager->GetSessionInfoPersistence() : nullptr;
    // Filled in place of the member, so a refused attempt leaves SessionUser() as it was.
    User signedIn;
    bool found = false;
    if (sessions) {
        const PersistenceManagerResult result = sessions->FindSessionUser(
            ui.lineEdit_UserName->text(), ui.lineEdit_Account->text(), ui.lineEdit_Password->text(), signedIn, found);
        // A user reported as found by a lookup that failed still counts as refused.
        found = found && result.success;
    }
    if (!found) {
        ui.label_LoginFailed->show();
        return;
    }
    // Stored before accept(), which ends the dialog and lets the caller read SessionUser().
    user = signedIn;
    accept();
}
