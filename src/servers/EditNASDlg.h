#pragma once
// The edit-server dialog (1600 "Edit NAS Settings"): a new address and port for a
// server in the list. Like the add dialog, OK first proves that the server answers
// there (with the fallback port 6000 for the default port) and asks for an account
// when the server wants one.
#include "servers/AddNASDlg.h"

#include <QDialog>
#include <QList>

#include <memory>

class CheckServerThread;
class IpAddressEdit;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;
class RemoteSite;

class CEditNASDlg : public QDialog {
    Q_OBJECT
public:
    // source: the server being edited (not owned, must outlive the dialog); existing:
    // every server in the list, for the duplicate test (source is left out of it).
    CEditNASDlg(
        const RemoteSite* source, const QList<const RemoteSite*>& existing, QWidget* parent = nullptr);
    ~CEditNASDlg() override;

    // After exec() returned Accepted: the edited record (added type 3), owned by the
    // caller from then on. It keeps the source's host name while the address field
    // was left as it opened; an address typed in makes it a server known by address.
    // Port box and port left as they opened keep the source's port and
    // use-default-port flag.
    std::unique_ptr<RemoteSite> TakeRecord();

    bool IsChecking() const;

public slots:
    void accept() override; // OK: build the record and start the check
    void reject() override; // Cancel: end a running check first

private:
    void ApplyPortBox();
    void SetInputsEnabled(bool enabled);
    void ReenableInputs();
    void StartCheck();
    void OnCheckResult(int code, int step); // message 5793
    void OnHttpStatus(int status); // message 5794
    void OnTimeLimit(); // timer 1600

    bool AddressFieldUnchanged() const;
    bool KeepsHostName() const;

    const RemoteSite* m_source;
    QString m_openedAddress; // the address field as it opened ("" when blank)
    bool m_openedPortBox = false;
    QList<const RemoteSite*> m_existing;
    std::unique_ptr<RemoteSite> m_record;
    CheckServerThread* m_check = nullptr;
    QTimer* m_timer = nullptr;
    bool m_aborted = false; // the running check hit the time limit
    bool m_busy = false; // from OK until the check's outcome has been handled
    serverdlg::WaitCursor m_waitCursor;

    QLineEdit* m_name = nullptr; // 1604
    IpAddressEdit* m_address = nullptr; // 1603
    QCheckBox* m_portBox = nullptr; // 1605
    QLineEdit* m_portDefault = nullptr; // 1606
    QLineEdit* m_port = nullptr; // 1607
    QPushButton* m_ok = nullptr; // 1
    QPushButton* m_cancel = nullptr; // 2
    serverdlg::PortEdit* m_portRule = nullptr;
};
