#pragma once
// CNasSvrView: the server list view, the tree in the left pane of the main window.
// Three levels: the root entry "Tarn"; one server entry per server, with the
// server's label and an icon for its state; and, under a server that answers, the
// three task-list entries "Run List", "Pause List" and "Finish List", whose
// selection decides which list the task list view shows.
//
// The view owns the server records and their query threads (through its
// ServerMonitor), the refresh workers of the task lists, and the stored server
// list. It runs the parts of the monitoring that need the user (the offer to
// switch the download service on, the login dialog, the message for refused
// requests), turns each server's state into its entry once per second, and answers
// the rest of the program's questions about servers (current server, selected list,
// available servers).
//
// Everything here runs on the GUI thread. The records are shared with their query
// threads (atomics and guarded texts, see RemoteSite), the workers with their
// refresh threads (see CJobWorker); both reach the view only through queued calls.
#include "servers/ServerMonitor.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "tasks/JobWorker.h" // complete type for the invokable notice handler

class CJobView;
class CommandServer;
class CXMLLog;
class Profile;
class QMenu;
class RemoteSite;

class CNasSvrView : public QTreeWidget, private ServerMonitor::Handler {
    Q_OBJECT
public:
    // The argument block of one query thread.
    using ___QUERYCGITHREAD_ARGUMENT = QueryCgiThreadArgument;

    // Command numbers the view carries out or hands to the main window.
    enum Command : int {
        kCmdSetConfig = 420, // to the main window
        kCmdRemoveServer = 421,
        kCmdAddServer = 422,
        kCmdReloadServers = 423,
        kCmdRefreshServer = 424,
        kCmdNoServerPrompt = 432,
        kCmdEditServer = 434,
    };

    // Where a point lies relative to the entries (context menu, tool tips).
    enum class HitArea {
        Nowhere, // below the last entry
        Label, // on an entry's icon or text
        RightOfLabel, // in an entry's row, right of its text
        Elsewhere, // in an entry's row, left of its icon (indentation, expand button)
    };
    struct Hit {
        QTreeWidgetItem* entry = nullptr;
        HitArea area = HitArea::Nowhere;
    };

    // mainWindowVisible: the main window sets it when it is shown or hidden; the
    // query threads read it to choose their tick.
    CNasSvrView(Profile& profile, CXMLLog& log, const std::atomic<bool>& mainWindowVisible,
        QWidget* parent = nullptr);
    // Stops every worker and query thread and waits for them: no thread may outlive
    // the records and workers it uses.
    ~CNasSvrView() override;

    // Dependencies the main window hands over before Start.
    // The switches the refresh workers read; without one the view keeps its own
    // (main window visible, drop area off). Must outlive the view.
    void SetWorkerEnvironment(const WorkerEnvironment* environment);
    // The task list view that shows the selected list (may be null).
    void SetTaskListView(CJobView* view);
    // Where the add dialog's LAN search goes ("BroadcastAddress" of main.ini).
    void SetDiscovery(const QString& broadcastAddress, quint16 discoveryPort = 8097);

    // Starts the view's life as the program's server list: the local command server,
    // then, from the event loop (message 5792), ReloadServers.
    void Start();

    // --- Servers -------------------------------------------------------------
    // Message 5790: a new record to add, with its save indication. Returns the record
    // when it got an entry of its own; null when it was dropped (a duplicate) and
    // destroyed. Stored servers still waiting to be listed are listed first, so a
    // new server always comes after the stored list.
    RemoteSite* AddServer(std::unique_ptr<RemoteSite> record, bool save = false);
    // The posted form of 5790: the record is added from the event loop, once the
    // stored list is in.
    void PostAddServer(std::unique_ptr<RemoteSite> record, bool save);
    // Removes record's entry without asking (the confirmed part of Remove): its
    // thread is told to stop, the list is saved with its count, and the first server
    // entry (the root when none is left) is selected. The record is freed when its
    // thread has ended.
    void RemoveServer(RemoteSite* record);

    // The commands of the context menu, the keys and the main window.
    void OnCommand(int command);
    void AddServerCommand(); // 422
    void RemoveServerCommand(); // 421
    void EditServerCommand(); // 434
    void NoServerPrompt(); // 432
    // 423: every server entry removed, the stored list loaded again, the no-server
    // prompt, the display timer restarted.
    void ReloadServers();
    // 424: the server of entry (a task-list entry stands for its parent) is probed
    // afresh (ResetServerState).
    void RefreshServer(QTreeWidgetItem* entry);
    // F5 on a task-list entry: its server refreshed and the task list redrawn.
    void RefreshList(QTreeWidgetItem* entry);

    // --- Questions of the rest of the program -----------------------------------
    RemoteSite* GetCurrentServer() const;
    QTreeWidgetItem* GetCurrentServerEntry() const;
    // 1 run, 2 pause, 4 finish, -8 none.
    int GetCurrentListType() const;
    // The worker of serverEntry's task-list entry of listType; null unless
    // serverEntry is a server entry that lists it.
    CJobWorker* FindListWorker(QTreeWidgetItem* serverEntry, int listType) const;
    void WakeCurrentRunList();
    // Servers that answer, accept the account and have the service enabled.
    int CountAvailableServers() const;
    // Appends every server entry's record, top to bottom.
    void ListServers(QList<RemoteSite*>& out) const;
    bool HasVersion10Server() const;

    // --- Stored list -------------------------------------------------------------
    // With a record, writes only its section; with none, every server's. writeCount:
    // also "AddedNASCount". Stored servers still waiting to be listed count as
    // listed after the others, so a save never shortens the stored list.
    bool SaveServers(const RemoteSite* record, bool writeCount);
    // Reads the whole stored list and lists its servers (entry, record, query
    // thread; save off) in their stored order: the first few at once, the rest a
    // few per pass of the event loop, so a long list never holds the window up.
    // Servers of an earlier load still waiting are dropped (read again now).
    bool LoadServers();
    // Stored servers read and not yet listed.
    int StoredServersWaiting() const { return static_cast<int>(m_storedWaiting.size()); }
    // Stored servers listed per pass of the event loop.
    static constexpr int kStoredServersPerGo = 8;

    // --- Monitoring ------------------------------------------------------------
    bool StartServerThread(RemoteSite* record);
    bool StopServerThread(RemoteSite* record);
    void WakeAllServers();
    void ResetServerState(RemoteSite* record);
    // Switches the download service on and resets its settings; 0 on success, 1 on failure.
    int EnableDownloadService(RemoteSite* record);
    // At program end: saves every record, tells every thread to stop and aborts its
    // request, without waiting.
    void Shutdown();

    int ServerCount() const { return m_monitor->ServerCount(); }
    // Some query thread is still starting, or some stored server still waits for
    // its thread (Exit stays disabled meanwhile).
    bool AnyStartPending() const { return m_monitor->AnyStartPending() || !m_storedWaiting.empty(); }
    // Every record not yet freed (listed or waiting for its thread's end), in order of adding.
    const QList<RemoteSite*>& Records() const { return m_monitor->Records(); }
    const QList<___QUERYCGITHREAD_ARGUMENT*>& ArgumentBlocks() const { return m_monitor->ArgumentBlocks(); }
    ServerMonitor& Monitor() { return *m_monitor; }
    // The local command server's port, 0 when none could be bound.
    quint16 CommandPort() const;

    // --- The tree ----------------------------------------------------------------
    QTreeWidgetItem* RootEntry() const { return m_root; }
    QList<QTreeWidgetItem*> ServerEntries() const;
    // Whether entry is (still) one of the tree's entries.
    bool ContainsEntry(const QTreeWidgetItem* entry) const;
    // The server entry holding record, or null.
    QTreeWidgetItem* EntryOf(const RemoteSite* record) const;
    // 0 root, 1 server entry, 2 task-list entry.
    static int EntryDepth(const QTreeWidgetItem* entry);
    static RemoteSite* RecordOf(const QTreeWidgetItem* entry);
    static CJobWorker* WorkerOf(const QTreeWidgetItem* entry);
    // The icon resource number the entry shows (0 for none).
    static int IconIdOf(const QTreeWidgetItem* entry);
    // Every worker created and not yet freed (freed on its end notice).
    const QList<CJobWorker*>& Workers() const { return m_workers; }
    bool SelectNewEntries() const { return m_selectNewEntries; }

    // Timer 423: one pass over the server entries (state icons, task-list entries).
    // Task lists come to a few servers at a time (AddWantedTaskLists), the rest
    // from the event loop at once after.
    void UpdateServerStates();
    // Gives the next few available servers without task lists their lists and
    // workers, and queues the next go while any are left.
    void AddWantedTaskLists();
    // The display timer's period; 1000 ms in the program, shorter in tests.
    void SetDisplayInterval(int ms);
    bool IsDisplayTimerActive() const { return m_displayTimer.isActive(); }

    // The tool tip of an entry: for a server entry (or its task-list entries)
    // "%s : %s" with the server name and its state, at most 80 characters; empty
    // for the root.
    QString ToolTipText(const QTreeWidgetItem* entry) const;

    // The width the label column needs: its widest shown label with its
    // indentation, as the tree itself would measure it, from widths kept per label
    // text. The tree measures every shown label anew at each layout, which with
    // hundreds of entries takes tens of milliseconds each time.
    int sizeHintForColumn(int column) const override;
    Hit HitTest(const QPoint& viewportPos) const;

    // The context menu for a hit, null when none opens. Each action carries its
    // command number as data() and as objectName ("421").
    std::unique_ptr<QMenu> BuildContextMenu(const Hit& hit) const;
    // Replaces QMenu::exec for the right-button release (tests answer the menu
    // themselves). The hook gets the menu and the global position it would open at.
    using MenuExecHook = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
    void SetMenuExecHook(MenuExecHook hook) { m_menuExec = std::move(hook); }

    // How the view makes a worker; tests count or hold workers through it.
    using WorkerFactory = std::function<std::unique_ptr<CJobWorker>(const WorkerEnvironment&)>;
    void SetWorkerFactory(WorkerFactory factory) { m_workerFactory = std::move(factory); }

    // WM_JOBLIST_NOTIFY from a worker's thread, queued: code 7 (the thread has ended)
    // frees the worker; other codes are not for this view.
    Q_INVOKABLE void OnJobListNotify(int code, int param, CJobWorker* worker);

signals:
    // A command for the main window (420 "Set Config").
    void mainWindowCommand(int command);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // ServerMonitor::Handler
    void OnProbeResult(int code, QueryCgiThreadArgument* block) override; // 11536
    void OnRefusedRequest(int status, QueryCgiThreadArgument* block) override; // 5794
    void OnRecordFreed(RemoteSite* record) override;

    // The login dialog for record; on OK the account goes into the record and is saved.
    void AskForLogin(RemoteSite& record);

    QList<RemoteSite*> ServersInViewOrder() const;
    QList<const RemoteSite*> ServersForDialogs() const;
    // Message 5790 proper: the record's entry, its thread, the save.
    RemoteSite* ListServer(std::unique_ptr<RemoteSite> record, bool save);
    // Lists up to most of the stored servers waiting, and queues the next go while
    // any are left; once none is left, the posted records follow.
    void ListStoredServers(int most);
    void DeliverPostedRecords();
    void StartCommandServer();

    // Entries.
    void SetEntryIcon(QTreeWidgetItem* entry, int iconId);
    void AddTaskListEntries(QTreeWidgetItem* serverEntry, RemoteSite& record);
    // Deletes entry with its children, each one announced to OnEntryDeleting first.
    // A selection inside the deleted entries moves to its parent.
    void DeleteEntry(QTreeWidgetItem* entry);
    void DeleteChildren(QTreeWidgetItem* entry);
    void DeleteSubtree(QTreeWidgetItem* entry);
    void OnEntryDeleting(QTreeWidgetItem* entry);
    void OnCurrentEntryChanged(QTreeWidgetItem* entry);
    void SelectEntry(QTreeWidgetItem* entry);
    void ShowContextMenu(const QPoint& viewportPos);
    void CarryOut(int command, QTreeWidgetItem* entry);
    std::unique_ptr<CJobWorker> MakeWorker();

    // The only calls into the task list view.
    void ShowWorkerInTaskList(int versionClass, CJobWorker* worker, int listType);
    void RedrawTaskList();
    void ForgetShownWorker(CJobWorker* worker);
    QObject* TaskListWindow() const;

    Profile& m_profile;
    CXMLLog& m_log;
    std::unique_ptr<ServerMonitor> m_monitor;
    std::unique_ptr<CommandServer> m_commandServer;

    QTreeWidgetItem* m_root = nullptr;
    bool m_selectNewEntries = true;
    bool m_deleting = false; // selection changes during a deletion wait for its end
    int m_animationIndex = 0; // the connecting icons' frame, one for the whole view
    bool m_taskListsQueued = false; // AddWantedTaskLists waits in the event loop
    QTimer m_displayTimer; // 423
    int m_displayIntervalMs = 1000;

    WorkerEnvironment m_ownEnvironment; // used until the main window hands over its own
    const WorkerEnvironment* m_environment = &m_ownEnvironment;
    QPointer<CJobView> m_jobView;
    QList<CJobWorker*> m_workers; // owned
    WorkerFactory m_workerFactory;

    QString m_broadcastAddress;
    quint16 m_discoveryPort = 8097;
    MenuExecHook m_menuExec;

    // Records of the posted 5790, waiting for the event loop; owned until then.
    std::deque<std::pair<bool, std::unique_ptr<RemoteSite>>> m_postedRecords;
    // Stored servers read by LoadServers, in stored order, not yet listed; owned
    // until then. They have no thread yet.
    std::deque<std::unique_ptr<RemoteSite>> m_storedWaiting;
    QTimer m_storedListingTimer; // zero-time: the next go of ListStoredServers

    // Width of a label (text and icon) without its indentation, kept by text and
    // whether an icon is shown; dropped when the font or the style changes.
    int LabelWidth(const QTreeWidgetItem* entry) const;
    mutable QHash<std::pair<QString, bool>, int> m_labelWidths;
};
