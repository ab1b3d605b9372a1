/*
 * Asks for a server account in a modal dialog. The constructor names the server and presets the
 * user name from the record. accept copies the fields into members before the dialog closes, so
 * the getters still hold them after exec returns. AskAccount writes them back into the record only
 * when the dialog ends with OK.
 */
#include "servers/ConfirmPasswdDlg.h"

#include "base/StringFormat.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CConfirmPasswdDlg::CConfirmPasswdDlg(const RemoteSite* record, QWidget* parent)
    : QDialog(parent)
{
    // The numeric object names follow the same numbering as the 1400 that is passed to
    // ApplyDialogTexts at the end.
    setObjectName(QStringLiteral("1400"));
    setWindowTitle(QStringLiteral("Login Password"));

    QString server;
    QString user;
    // A record without a name is shown by its address. A null record leaves the server and the
    // user name empty.
    if (record) {
        server = record->ServerName();
        if (server.isEmpty())
            server = record->Address();
        user = record->UserName();
    }

    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(FormatStr(LoadStr(1420), server), this);
    prompt->setObjectName(QStringLiteral("1015"));
    // The server's name is shown as it came, never as markup.
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    KeepProgramText(prompt);
    layout->addWidget(prompt);

    auto* form = new QFormLayout;
    m_userEdit = new QLineEdit(user, this);
    m_userEdit->setObjectName(QStringLiteral("1403"));
    auto* userLabel = new QLabel(QStringLiteral("User name:"), this);
    userLabel->setObjectName(QStringLiteral("1401"));
    userLabel->setBuddy(m_userEdit);
    form->addRow(userLabel, m_userEdit);
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setObjectName(QStringLiteral("1404"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    auto* passwordLabel = new QLabel(QStringLiteral("Password:"), this);
    passwordLabel->setObjectName(QStringLiteral("1402"));
    passwordLabel->setBuddy(m_passwordEdit);
    form->addRow(passwordLabel, m_passwordEdit);
    layout->addLayout(form);

    m_rememberBox = new QCheckBox(QStringLiteral("Remember password"), this);
    m_rememberBox->setObjectName(QStringLiteral("1405"));
    layout->addWidget(m_rememberBox);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Focus goes to the user name, which holds the record's current value.
    m_userEdit->setFocus(Qt::OtherFocusReason);
    // Runs last, after every widget and object name exists.
    ApplyDialogTexts(this, 1400);
}

void CConfirmPasswdDlg::accept()
{
    // Cancel never reaches this, so the getters then keep their defaults: empty strings and false.
    m_userName = m_userEdit->text();
    m_password = m_passwordEdit->text();
    m_remember = m_rememberBox->isChecked();
    QDialog::accept();
}

bool CConfirmPasswdDlg::AskAccount(RemoteSite& record, QWidget* parent)
{
    CConfirmPasswdDlg dialog(&record, parent);
    // Any other ending, whether Cancel or closing the window, leaves the record untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    record.SetUserName(dialog.UserName());
    record.SetPassword(dialog.Password());
    // The flag is stored as the integer 1 or 0.
    record.rememberPassword = dialog.RememberPassword() ? 1 : 0;
    return true;
}
