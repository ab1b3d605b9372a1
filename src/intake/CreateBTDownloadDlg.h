#pragma once
// CCreateBTDownloadDlg (dialog 1100 "Add new BT task"): the user picks a server and
// a torrent file, which is uploaded to the server's download service.
//
// Modal, GUI thread only; the upload blocks the dialog while it runs. Transport
// failures leave the dialog open for a retry; an answer of the service, positive
// or negative, ends it with OK.
#include "intake/IntakeDialogSupport.h"

#include <QDialog>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RemoteSite;

class CCreateBTDownloadDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 1100;

    explicit CCreateBTDownloadDlg(const IntakeContext& context, QWidget* parent = nullptr);
    ~CCreateBTDownloadDlg() override;

    // The torrent file to start with (a dropped or handed-over file).
    void SetTorrentPath(const QString& path);
    QString TorrentPath() const;
    bool PathInvalid() const { return m_pathInvalid; }
    // The server that accepted the task, null when none did (cancelled, refused,
    // failed). Valid only as long as that server is listed.
    RemoteSite* AddedTo() const { return m_addedTo; }

    // The platform's open-file dialog; tests put a script in its place. Returns the
    // chosen path, empty when the user cancelled.
    using FileChooser = std::function<QString(QWidget* owner)>;
    void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    static QString ChooseTorrentFile(QWidget* owner);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnShown();
    void ChooseFile();
    void OnPathChanged();
    void OnOk();
    void Fail(const QString& logLine, int line);
    void Log(const QString& message, int line);

    IntakeContext m_context;
    std::unique_ptr<ServerChooser> m_chooser;
    FileChooser m_chooseFile;
    bool m_shownOnce = false;
    bool m_pathInvalid = true;
    RemoteSite* m_addedTo = nullptr;

    QLabel* m_serverName = nullptr; // 1010
    QComboBox* m_serverList = nullptr; // 1011
    QLineEdit* m_path = nullptr; // 1102
    QPushButton* m_ok = nullptr; // 1
};
