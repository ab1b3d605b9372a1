#pragma once
// CCreateURLDownloadDlg (dialog 700 "Add new FTP/HTTP task"): the user picks a
// server, a folder on it, a URL, optionally a login for the source and a numbered
// series, and the dialog asks the server's download service to add the task(s).
//
// Modal, GUI thread only; every request blocks the dialog while it runs. Ends with
// OK after any add attempt (a failed task is reported once), with Cancel when the
// user cancels or the dialog gives up before an attempt.
#include "intake/IntakeDialogSupport.h"

#include <QDialog>
#include <memory>

class CGroupCheck;
class CSpinButtons;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RemoteSite;

class CCreateURLDownloadDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 700;

    explicit CCreateURLDownloadDlg(const IntakeContext& context, QWidget* parent = nullptr);
    ~CCreateURLDownloadDlg() override;

    // The URL to start with (a dropped link); set before the dialog is shown.
    void SetURL(const QString& url);
    QString URL() const;

    // The four conditions that keep OK disabled.
    bool LoginIncomplete() const { return m_loginIncomplete; }
    bool NetworkPathUnusable() const { return m_pathUnusable; }
    bool URLMissing() const { return m_urlMissing; }
    bool NoShareChosen() const { return m_noShare; }
    // Network-path mode (706, 707) rather than share-list mode (724-726).
    bool InNetworkPathMode() const { return m_networkMode; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void ReadClipboard();
    void OnShown();
    void SetUpSaveTo(RemoteSite* record);
    void FetchShares(RemoteSite& record);
    void Browse();
    void OnWidthChanged();
    void OnStartChanged();
    void OnEndChanged();
    void UpdateSeriesCount();
    void UpdateOk();
    void OnOk();
    bool AddOne(RemoteSite& target, const QString& url, const QString& saveTo, const QString& user,
        const QString& password, bool series);
    void Log(const QString& message, int line);

    IntakeContext m_context;
    std::unique_ptr<ServerChooser> m_chooser;
    bool m_shownOnce = false;
    bool m_urlPreset = false;
    bool m_networkMode = false;
    bool m_loginIncomplete = false, m_pathUnusable = false, m_urlMissing = false, m_noShare = false;

    QLabel* m_serverName = nullptr; // 1017
    QComboBox* m_serverList = nullptr; // 1018
    QLineEdit* m_networkPath = nullptr; // 706
    QPushButton* m_browse = nullptr; // 707
    QLabel* m_pathLabel = nullptr; // 724
    QComboBox* m_shares = nullptr; // 725
    QLineEdit* m_folder = nullptr; // 726
    QLineEdit* m_url = nullptr; // 701
    CGroupCheck* m_login = nullptr; // 708
    QLineEdit* m_user = nullptr; // 711
    QLineEdit* m_password = nullptr; // 713
    CGroupCheck* m_wildcard = nullptr; // 715
    QLineEdit* m_width = nullptr; // 721
    CSpinButtons* m_widthSpin = nullptr; // 722
    QLineEdit* m_start = nullptr; // 716
    CSpinButtons* m_startSpin = nullptr; // 723
    QLineEdit* m_end = nullptr; // 718
    CSpinButtons* m_endSpin = nullptr; // 719
    QLabel* m_seriesCount = nullptr; // 727
    QPushButton* m_ok = nullptr; // 1
};
