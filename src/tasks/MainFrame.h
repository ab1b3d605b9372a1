#pragma once
// The main window.
#include <QMainWindow>
#include <QStringList>

class Profile;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(Profile& profile, const QString& commandLine, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The profile section under which the placement is saved when the window closes.
    void SetPlacementSection(const QString& section) { m_placementSection = section; }
    // Applies the saved placement when its normal rectangle meets the desktop.
    void RestorePlacement();
    // Centres the window on its screen.
    void CentreOnScreen();
    // Shows the window normally, raises it and gives it the focus.
    void BringToFront();
    // The torrent hand-off from a second start; returns 0.
    int OnTorrentHandOff(qint64 key);

    const QStringList& TorrentQueue() const { return m_torrentQueue; }

signals:
    void aboutRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SavePlacement();

    Profile& m_profile;
    QString m_placementSection;
    QStringList m_torrentQueue;
};
