#pragma once
// The login dialog (1400 "Login Password"): asks for a server account when the server
// refused a request with status 401. Used by the add and edit dialogs and by the
// server monitoring.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class RemoteSite;

class CConfirmPasswdDlg : public QDialog {
    Q_OBJECT
public:
    // record: names the server in the prompt and presets the user name.
    explicit CConfirmPasswdDlg(const RemoteSite* record, QWidget* parent = nullptr);

    // Results, valid after the dialog ended with OK.
    QString UserName() const { return m_userName; }
    QString Password() const { return m_password; }
    bool RememberPassword() const { return m_remember; }

    void accept() override;

    // Shows the dialog for record; on OK the record takes the user name, the
    // password and the remember flag, and the result is true.
    static bool AskAccount(RemoteSite& record, QWidget* parent);

private:
    QLineEdit* m_userEdit;
    QLineEdit* m_passwordEdit;
    QCheckBox* m_rememberBox;
    QString m_userName, m_password;
    bool m_remember = false;
};
