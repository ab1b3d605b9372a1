#pragma once
// The main window: the server list view in the left pane and the task list view
// in the right, split by a movable bar, under the File menu and the toolbar and
// above the status bar; the tray icon with its menu. It owns the program's
// commands (one action per command, shared by the menus, the toolbar and the tray
// menu) and their enabling rules, keeps the switches the refresh workers read
// (WorkerEnvironment) and the visibility flag the query threads read, wakes every
// server and the shown list when it is shown again, hides to the tray instead of
// minimising or closing, queues torrent files handed over by a second start or
// given on the command line, and keeps its placement in the profile.
//
// Qt has no idle pass that asks every command for its state: the actions' enabled
// states are refreshed when the selection, the shown list or a server's state
// changes, when a menu is about to open and once a second; every handler checks
// its rule again, so a stale entry never runs a command its rule forbids.
//
// GUI thread only; the two flags it writes are atomics read by worker threads.
#include "tasks/FinishedAwayTracker.h"
#include "tasks/JobWorker.h"
#include "tasks/TaskCommands.h"
#include "tasks/TaskFinishWatch.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class CDropAreaDlg;
class CDroppedInputHandler;
class CIntakeCommands;
class COleListDropTarget;
class CJobView;
class CMainToolBar;
class CTrayIcon;
class QAction;
class CNasSvrView;
class CTaskCommandUi;
class CXMLLog;
class Profile;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // mainWindowVisible: written here on every show and hide, read by the query
    // threads (must outlive the window). broadcastAddress: where the add-server
    // dialog's LAN search goes.
    CMainFrame(Profile& profile, CXMLLog& log, std::atomic<bool>& mainWindowVisible,
        const QString& broadcastAddress, const QString& commandLine, QWidget* parent = nullptr);
    // Saves the shown list's column widths, then the panes go first: the workers
    // they own read the environment below.
    ~CMainFrame() override;

    // Starts the server list: its stored servers are loaded (and the user asked for
    // one when there is none) as soon as the event loop runs.
    void StartServerList();
    // The tray icon and the drop area (each a window of its own, each with round
    // trips to the display), made once: right after the main window is shown, or
    // hidden by "/min", so that it does not wait for them. Until then Tray() and
    // DropArea() are null.
    void CreateTrayAndDropArea();

    CNasSvrView* ServerListView() const { return m_serverView; }
    CJobView* TaskListView() const { return m_jobView; }
    WorkerEnvironment& Environment() { return m_environment; }

    // Commands of the menus, the toolbar, the tray and the views. The server
    // commands (421, 422, 432, 434) go to the server list view, the task commands
    // (404..412, 433) to TaskCommands(), 420 opens the settings dialog of the
    // current server. A command whose rule does not allow it now does nothing;
    // while a modal dialog is open, commands that would open another dialog or end
    // the program are refused and the dialog is brought forward.
    void OnCommand(int command);
    // The enabling rule of command now.
    bool IsCommandEnabled(int command);
    // Sets every action's enabled state, check mark and title from the rules.
    void UpdateCommandStates();
    // The action of command (one per command; null for a number without one).
    QAction* CommandAction(int command) const { return m_actions.value(command); }
    // The task commands with their enabling rules, for the menus and the toolbar.
    CTaskCommands& TaskCommands() { return *m_taskCommands; }
    // 420 "Set Config": the settings dialog of the current server's version class.
    void OpenSettings();

    // The profile section under which the placement is saved when the window closes.
    void SetPlacementSection(const QString& section) { m_placementSection = section; }
    // Applies the saved placement when its normal rectangle meets the desktop.
    void RestorePlacement();
    // Centres the window on its screen.
    void CentreOnScreen();
    // Shows the window in its normal state (not minimised, not maximised), raises
    // it and gives it the focus.
    void BringToFront();
    // The torrent hand-off from a second start; returns 0.
    int OnTorrentHandOff(qint64 key);

    const QStringList& TorrentQueue() const { return m_torrentQueue; }

    // 430: asks with string 10025 and, on OK, shuts the servers down and ends
    // the window (exitRequested).
    void Exit();
    // 428 and 431.
    void OpenFromTray();
    void HideToTray();

    // Timer 426 (single shot, started again when its handler ends): the tray's
    // picture and tip, the command states and the torrent queue.
    void OnTrayTimer();
    // The tray's message for every task of a listed server that has left its run
    // list and shown up in its finish list (once per finish); part of the timer.
    void NotifyFinishedTasks();
    // The first finish list of each server in this run against what was remembered
    // at the last, and what to remember now.
    void TrackFinishedAway(const QString& key, const QString& serverName, const QStringList& finishNames);
    void ShowFinishedAwaySummary(const QStringList& listed);
    // The timer's period; 1000 ms in the program, shorter in tests.
    void SetTrayTimerInterval(int ms);

    CMainToolBar* ToolBar() const { return m_toolBar; }
    CTrayIcon* Tray() const { return m_tray.get(); }
    // Whether hiding goes to the tray (a tray host is there) or minimises.
    bool HidesToTray() const;
    // Tests pretend there is (or is not) a tray host.
    void SetTrayAvailableForTest(int available) { m_trayAvailableOverride = available; }
    CIntakeCommands& Intake() { return *m_intake; }

    // 429 "Enable Drop Area": shows or hides the drop area; the refresh workers
    // read the flag (WorkerEnvironment::dropAreaEnabled).
    static constexpr int kCmdEnableDropArea = 429;
    void ToggleDropArea();
    bool DropAreaEnabled() const { return m_environment.dropAreaEnabled.load() != 0; }
    // Null when the drop area could not be created.
    CDropAreaDlg* DropArea() const { return m_dropArea.get(); }
    // 15822 and 15823 from the main window's drop target and the drop area: the
    // item waits in a queue and is handled after the drop, one at a time.
    void OnDroppedLink(const QString& text);
    void OnDroppedFile(const QString& path);

signals:
    // Exit was confirmed and the servers are shut down: end the event loop.
    void exitRequested();
    void aboutRequested();
    // The help file named by string resource stringId.
    void helpRequested(int stringId);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QAction* AddCommand(int command, const QString& title);
    void CreateCommands();
    void BuildMenus();
    void BuildTray();
    bool RefusedWhileModal(int command);
    // What the window does as it goes: the timer stopped, the placement and the drop
    // area flag saved, the tray icon removed. Runs once.
    void WindUp();
    void SavePlacement();
    void SetVisibleFlags(bool visible);
    void OpenShareTime(int versionClass, RemoteSite& server, int listType, const ChosenTask& task,
        std::function<int()> locate);

    Profile& m_profile;
    CXMLLog& m_log;
    std::atomic<bool>& m_mainWindowVisible;
    WorkerEnvironment m_environment;
    CNasSvrView* m_serverView = nullptr; // left pane (child of the splitter)
    CJobView* m_jobView = nullptr; // right pane (child of the splitter)
    std::unique_ptr<CTaskCommandUi> m_taskUi;
    std::unique_ptr<CTaskCommands> m_taskCommands;
    QString m_placementSection;
    QStringList m_torrentQueue;
    std::unique_ptr<CIntakeCommands> m_intake;
    std::unique_ptr<CDroppedInputHandler> m_dropHandler;
    COleListDropTarget* m_dropTarget = nullptr; // child of this window
    std::unique_ptr<CDropAreaDlg> m_dropArea; // a window of its own
    QHash<int, QAction*> m_actions; // owned by this window
    CMainToolBar* m_toolBar = nullptr; // child
    std::unique_ptr<CTrayIcon> m_tray;
    QTimer m_trayTimer; // 426, single shot
    CTaskFinishWatch m_finishWatch;
    CFinishedAwayTracker m_awayTracker;
    // Tasks that finished while Tarn was not running, gathered per server until
    // every listed server has shown its finish list (or a minute has passed).
    QList<CFinishedAwayTracker::AwayTasks> m_awayTasks;
    QElapsedTimer m_sinceStart;
    // The stamps of each server's run and finish list at the last look (by the
    // finish watch's key).
    QHash<QString, QPair<quint64, quint64>> m_finishStamps;
    int m_iconFrame = 0; // 0..3, the connecting picture shown next
    int m_trayAvailableOverride = -1; // -1: ask the platform
    bool m_woundUp = false;
    bool m_commandStatesPending = false; // an update after the servers' messages is queued
};
