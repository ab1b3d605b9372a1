#pragma once
// The add-server dialog (500 "Add Server"): a server chosen from those the LAN search
// found, or entered by IP address or by host name, each with the default port or one
// of the user's choice. OK proves first that the server answers (CheckServerThread,
// with a 6-second limit and the fallback ports 6000 and 80), asking for an account
// when the server wants one; the dialog ends with OK only when the check succeeded.
//
// Also here: the pieces the edit dialog shares with it (duplicate test, port edits,
// the wait cursor of a running check).
#include <QCursor>
#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CEnumNasShare;
class CheckServerThread;
class IpAddressEdit;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class RemoteSite;

namespace serverdlg {

// The check's time limit.
constexpr int kCheckTimeLimitMs = 6000;

// True when an existing record other than skip has R's address text, or a non-empty
// host name equal to R's, and in either case R's port.
bool IsDuplicateServer(
    const RemoteSite& record, const QList<const RemoteSite*>& existing, const RemoteSite* skip = nullptr);

// The rule of a numeric port edit: a value below 65536 is stored, a larger one is
// replaced by the last stored value; OK is enabled when the text is not empty and the
// stored value is not 0. Lives as a child of its edit.
class PortEdit : public QObject {
public:
    PortEdit(QLineEdit* edit, int stored, std::function<void(bool)> enableOk);
    int Stored() const { return m_stored; }

private:
    void OnTextChanged(const QString& text);

    QLineEdit* m_edit;
    int m_stored;
    std::function<void(bool)> m_enableOk;
};

// The wait cursor over a whole dialog except one control (Cancel), for as long as a
// check runs. Widgets that had a cursor of their own get it back afterwards.
class WaitCursor {
public:
    void Begin(QWidget* dialog, QWidget* except);
    void End();
    bool Active() const { return m_active; }

private:
    struct Saved {
        QPointer<QWidget> widget;
        bool hadOwn = false;
        QCursor cursor;
    };
    std::vector<Saved> m_saved;
    QPointer<QWidget> m_except;
    bool m_active = false;
};

} // namespace serverdlg

class CAddNASDlg : public QDialog {
    Q_OBJECT
public:
    // existing: the servers in the list, for the duplicate test (not owned).
    // broadcastAddress: where the LAN search goes ("BroadcastAddress" of main.ini).
    // discoveryPort: 8097 in the program.
    CAddNASDlg(const QList<const RemoteSite*>& existing, const QString& broadcastAddress,
        quint16 discoveryPort = 8097, QWidget* parent = nullptr);
    ~CAddNASDlg() override;

    // After exec() returned Accepted: the new record, owned by the caller from then on.
    std::unique_ptr<RemoteSite> TakeRecord();

    // True while a check thread runs.
    bool IsChecking() const;

public slots:
    void accept() override; // OK: build the record and start the check
    void reject() override; // Cancel: end a running check first

private:
    enum class Row { None, Search, Address, HostName };

    void BuildControls();
    void StartSearch(const QString& broadcastAddress);
    void OnServerFound(RemoteSite* found); // message 5790
    void OnSearchRow();
    void OnAddressRow();
    void OnHostNameRow();
    void ApplyPortBox(QCheckBox* box, QLineEdit* defaultEdit, QLineEdit* portEdit, bool rowEnabled);
    Row ChosenRow() const;
    void SetInputsEnabled(bool enabled);
    void ReenableInputs();
    void StartCheck();
    void OnCheckResult(int code, int step); // message 5793
    void OnHttpStatus(int status); // message 5794
    void OnTimeLimit(); // timer 500
    void FinishCheckUi();

    QList<const RemoteSite*> m_existing;
    std::unique_ptr<CEnumNasShare> m_discovery;
    std::unique_ptr<RemoteSite> m_record;
    CheckServerThread* m_check = nullptr;
    QTimer* m_timer = nullptr;
    bool m_aborted = false; // the running check hit the time limit
    bool m_busy = false; // from OK until the check's outcome has been handled
    bool m_firstFound = false;
    serverdlg::WaitCursor m_waitCursor;

    QRadioButton* m_searchRadio = nullptr; // 1012
    QTreeWidget* m_list = nullptr; // 1014
    QRadioButton* m_addressRadio = nullptr; // 1013
    IpAddressEdit* m_address = nullptr; // 501
    QCheckBox* m_addressPortBox = nullptr; // 1026
    QLineEdit* m_addressDefault = nullptr; // 1031
    QLineEdit* m_addressPort = nullptr; // 1028
    QRadioButton* m_hostRadio = nullptr; // 1015
    QLineEdit* m_host = nullptr; // 1020
    QCheckBox* m_hostPortBox = nullptr; // 1027
    QLineEdit* m_hostDefault = nullptr; // 1032
    QLineEdit* m_hostPort = nullptr; // 1029
    QPushButton* m_ok = nullptr; // 1
    QPushButton* m_cancel = nullptr; // 2
    serverdlg::PortEdit* m_addressPortRule = nullptr;
    serverdlg::PortEdit* m_hostPortRule = nullptr;
};
