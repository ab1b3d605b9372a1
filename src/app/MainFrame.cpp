#include "app/MainFrame.h"

#include "app/AppPaths.h"
#include "app/Autostart.h"
#include "app/HandOff.h"
#include "app/MainCommandIds.h"
#include "app/MainToolBar.h"
#include "app/TrayIcon.h"
#include "app/TrayState.h"
#include "base/FileOps.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/StringFormat.h"
#include "base/XMLLog.h"
#include "intake/DropAreaDlg.h"
#include "intake/DropAreaSettings.h"
#include "intake/DropTarget.h"
#include "intake/DroppedInputHandler.h"
#include "intake/IntakeCommands.h"
#include "platform/WindowPlacement.h"
#include "resources/DialogTexts.h"
#include "resources/Resources.h"
#include "resources/icons/IconLoader.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "servers/ServerTreeState.h"
#include "settings/SetJobShareTimeDlg.h"
#include "settings/SetPrefreneceDlg.h"
#include "tasks/JobView.h"
#include "tasks/TaskCommandIds.h"
#include "tasks/TaskCommandUi.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <algorithm>

namespace {
const QString kPlacementEntry = QStringLiteral("FrameWndPlacement");
const QString kDropAreaSection = QStringLiteral("DropArea");
const QString kDropAreaEntry = QStringLiteral("EnableDropArea");
constexpr int kToolBarCommand = 59392; // the View menu's toolbar entry
constexpr int kStatusBarCommand = 59393; // the View menu's status bar entry
constexpr int kTrayTimerMs = 1000;
// Our own section: per server (address:port), fingerprints of its finished tasks.
const QString kFinishedTasksSection = QStringLiteral("FinishedTasks");
constexpr qint64 kAwaySummaryWaitMs = 60000;
constexpr int kHelpFileString = 137; // "TarnOnlineHelp_ENG.mht"
constexpr int kExitQuestion = 10025;
// The server list's starting width; the user may drag it down to nothing.
constexpr int kServerPaneWidth = 200;

// Responds to the service, accepts the account and has the service enabled.
bool IsAvailable(const RemoteSite& server)
{
    // Both are atomics written by the query thread; each read is whole.
    return server.failureCount.load() == 0
        && !(server.statusFlags.load() & (kSiteNotEnabled | kSiteAuthFailed));
}

// Commands that open a dialog or end the program: refused while a modal dialog is
// open, so nothing stacks on it and nothing pulls its objects away.
// Writes or removes the autostart entry; the check mark then shows what is on disk.
void ToggleStartAtLogin(CXMLLog& log, QAction* action)
{
    AutostartEntry entry;
    const bool wanted = !entry.IsEnabled();
    const bool done = wanted
        ? entry.Enable(AutostartEntry::StarterFor(QCoreApplication::applicationFilePath()))
        : entry.Disable();
    if (!done) {
        log.Add(FormatStr(wanted ? QStringLiteral("Write autostart entry %s failed.")
                                 : QStringLiteral("Remove autostart entry %s failed."),
                    entry.Path()),
            QStringLiteral("MainFrm"), __LINE__, 'E');
    }
    action->setChecked(entry.IsEnabled());
}

bool OpensDialogOrEnds(int command)
{
    switch (command) {
    case maincmd::kAddDownloadTask:
    case maincmd::kSetConfig:
    case maincmd::kExit:
    case maincmd::kTorrentDialog:
    case CNasSvrView::kCmdRemoveServer:
    case CNasSvrView::kCmdAddServer:
    case CNasSvrView::kCmdNoServerPrompt:
    case CNasSvrView::kCmdEditServer:
        return true;
    default:
        return CTaskCommands::IsTaskCommand(command);
    }
}

} // namespace

CMainFrame::CMainFrame(Profile& profile, CXMLLog& log, std::atomic<bool>& mainWindowVisible,
    const QString& broadcastAddress, const QString& commandLine, QWidget* parent)
    : QMainWindow(parent)
    , m_profile(profile)
    , m_log(log)
    , m_mainWindowVisible(mainWindowVisible)
{
    setObjectName(QStringLiteral("128"));
    setWindowTitle(QStringLiteral("Tarn"));
    setWindowIcon(LoadIcon(128));
    resize(900, 600);

    // Not shown yet: the threads tick slowly until the window appears.
    SetVisibleFlags(false);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("MainSplitter"));
    splitter->setChildrenCollapsible(true);
    m_serverView = new CNasSvrView(profile, log, m_mainWindowVisible, splitter);
    m_jobView = new CJobView(profile, splitter);
    splitter->addWidget(m_serverView);
    splitter->addWidget(m_jobView);
    // The server list may be dragged down to nothing (it collapses); the task list keeps its size.
    splitter->setCollapsible(0, true);
    splitter->setCollapsible(1, false);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ kServerPaneWidth, width() - kServerPaneWidth });
    setCentralWidget(splitter);

    m_serverView->SetWorkerEnvironment(&m_environment);
    m_serverView->SetTaskListView(m_jobView);
    m_serverView->SetDiscovery(broadcastAddress);
    m_jobView->SetCurrentServerProvider([view = m_serverView] { return view->GetCurrentServer(); });
    connect(m_serverView, &CNasSvrView::mainWindowCommand, this, &CMainFrame::OnCommand);
    connect(m_jobView, &CJobView::commandRequested, this, &CMainFrame::OnCommand);
    m_taskUi = std::make_unique<CTaskCommandUi>(*m_serverView, *m_jobView, this);
    m_taskUi->SetShareTimeOpener([this](int versionClass, RemoteSite& server, int listType,
                                     const ChosenTask& task, std::function<int()> locate) {
        OpenShareTime(versionClass, server, listType, task, std::move(locate));
    });
    m_taskCommands = std::make_unique<CTaskCommands>(*m_taskUi, log);

    IntakeContext intake;
    intake.log = &log;
    intake.profile = &profile;
    intake.openHelp = [this](int stringId) { emit helpRequested(stringId); };
    m_intake = std::make_unique<CIntakeCommands>(*m_serverView, intake, this);

    CreateCommands();
    m_toolBar = new CMainToolBar([this](int command) { return CommandAction(command); }, this);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    BuildMenus();
    statusBar()->showMessage(QString());

    // What the rules depend on: the selected server or list, the selected tasks,
    // the shown list's version class and the servers' states.
    connect(m_serverView, &QTreeWidget::currentItemChanged, this, [this] { UpdateCommandStates(); });
    if (QItemSelectionModel* selection = m_jobView->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { UpdateCommandStates(); });
    connect(m_jobView, &CJobView::versionClassChanged, this, [this](int versionClass) {
        m_toolBar->SetShareTimeCommand(versionClass);
        UpdateCommandStates();
    });
    // The servers' threads report in bursts (hundreds of servers probed in the same
    // second): the states are brought up to date once after a burst, not once per
    // message.
    connect(&m_serverView->Monitor(), &ServerMonitor::messageHandled, this, [this] {
        if (m_commandStatesPending)
            return;
        m_commandStatesPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_commandStatesPending = false;
                UpdateCommandStates();
            },
            Qt::QueuedConnection);
    });
    UpdateCommandStates();

    // Timer 426: single shot, started again at the end of each run, so it never
    // fires inside a dialog its own handler opened.
    m_trayTimer.setSingleShot(true);
    m_trayTimer.setInterval(kTrayTimerMs);
    connect(&m_trayTimer, &QTimer::timeout, this, &CMainFrame::OnTrayTimer);
    m_sinceStart.start();
    m_trayTimer.start();

    // Links and torrent files dropped on this window or on the drop area.
    m_dropHandler = std::make_unique<CDroppedInputHandler>(*m_intake, this);
    m_dropHandler->SetBringToFront([this] {
        // To the top when it is on the screen; a window hidden in the tray stays there.
        if (isVisible()) {
            raise();
            activateWindow();
        }
    });
    m_dropTarget = new COleListDropTarget(this);
    if (!m_dropTarget->Register(this))
        m_log.Add(
            QStringLiteral("Ole Register Drop Target Failed"), QStringLiteral("MainFrm"), __LINE__, 'E');
    connect(m_dropTarget, &COleListDropTarget::droppedLink, this, &CMainFrame::OnDroppedLink);
    connect(m_dropTarget, &COleListDropTarget::droppedFile, this, &CMainFrame::OnDroppedFile);
    // Written here on the GUI thread only; the refresh threads read the atomic.
    m_environment.dropAreaEnabled = ReadDropAreaEnabled(profile) ? 1 : 0;

    // A torrent file given on the command line waits in the queue like a handed-over one.
    if (!commandLine.isEmpty() && IsTorrentFile(commandLine))
        m_torrentQueue.append(commandLine);

    // The event loop may end without Exit (the session ends): the servers are saved
    // and the placement kept all the same.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_woundUp)
            return;
        m_serverView->Shutdown();
        WindUp();
    });
}

CMainFrame::~CMainFrame()
{
    // The views announce their last changes as they go; this window no longer listens.
    disconnect(m_serverView, nullptr, this, nullptr);
    disconnect(&m_serverView->Monitor(), nullptr, this, nullptr);
    disconnect(m_jobView, nullptr, this, nullptr);
    if (QItemSelectionModel* selection = m_jobView->selectionModel())
        disconnect(selection, nullptr, this, nullptr);
    m_trayTimer.stop();
    m_tray.reset();
    // The drop area keeps its position; the flag is kept for the next start.
    m_dropArea.reset();
    WriteDropAreaEnabled(m_profile, DropAreaEnabled());
    m_dropHandler.reset();
    m_intake.reset();
    // The column widths of the list on screen are kept now: when the server list
    // view goes it takes the shown list away, and the task list view loses its
    // columns with it.
    m_jobView->SaveColumnWidths();
    m_taskCommands.reset();
    m_taskUi.reset();
    // The server list view owns the workers, which read m_environment and are shown
    // in the task list view: it goes first, while both are still there. It stops
    // every thread and waits for it before it frees what the thread uses.
    delete m_serverView;
    m_serverView = nullptr;
    delete m_jobView;
    m_jobView = nullptr;
}

void CMainFrame::StartServerList()
{
    m_serverView->Start();
}

QAction* CMainFrame::AddCommand(int command, const QString& title)
{
    auto* action = new QAction(LoadMenuText(maincmd::kMainMenu, command, title), this);
    action->setObjectName(QString::number(command));
    action->setData(command);
    action->setStatusTip(action->text().remove(QLatin1Char('&')));
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    m_actions.insert(command, action);
    return action;
}

void CMainFrame::CreateCommands()
{
    const struct {
        int command;
        const char* title;
    } commands[] = {
        { maincmd::kAddDownloadTask, "Add Download Task" },
        { kCmdRestartTask, "Restart Download Task" },
        { kCmdPauseTask, "Pause Download Task" },
        { kCmdSetShareTime, "Set Share Time" },
        { kCmdBtProperty, "BT Download Property" },
        { kCmdDumpDiagnostic, "Dump Diagnostic Information" },
        { kCmdExploreFolder, "Explore Folder" },
        { kCmdDeleteTask, "Delete Download Task" },
        { kCmdIncreasePriority, "Increase Download Priority" },
        { kCmdDecreasePriority, "Decrease Download Priority" },
        { maincmd::kSetConfig, "Set Config" },
        { CNasSvrView::kCmdRemoveServer, "Remove Server" },
        { CNasSvrView::kCmdAddServer, "Add Server" },
        { maincmd::kEnableDropArea, "Enable Drop Area" },
        { maincmd::kStartAtLogin, "Start Tarn when I log in" },
        { maincmd::kExit, "Exit" },
        { maincmd::kTorrentDialog, "Add new BT task" },
        { maincmd::kContextHelp, "&Help Topics" },
        { maincmd::kAbout, "&About Tarn..." },
    };
    for (const auto& entry : commands)
        AddCommand(entry.command, QString::fromLatin1(entry.title));
    CommandAction(maincmd::kEnableDropArea)->setCheckable(true);
    CommandAction(maincmd::kStartAtLogin)->setCheckable(true);
    CommandAction(maincmd::kStartAtLogin)->setChecked(AutostartEntry().IsEnabled());
    CommandAction(maincmd::kContextHelp)->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
}

void CMainFrame::BuildMenus()
{

    // Menu 128, "&File": 400, 405, 406, 410, 411, 412, 404, 408, 409 and 430, with
    // separators after 400, 404 and 409; the drop area's switch before Exit.
    QMenu* file = menuBar()->addMenu(LoadMenuPopupText(maincmd::kMainMenu, 0, QStringLiteral("&File")));
    file->setObjectName(QStringLiteral("FileMenu"));
    const int fileEntries[] = { maincmd::kAddDownloadTask, 0, kCmdRestartTask, kCmdPauseTask,
        kCmdSetShareTime, kCmdDumpDiagnostic, kCmdExploreFolder, kCmdDeleteTask, 0, kCmdIncreasePriority,
        kCmdDecreasePriority, 0, maincmd::kEnableDropArea, maincmd::kStartAtLogin, maincmd::kExit };
    for (int command : fileEntries) {
        if (command == 0)
            file->addSeparator();
        else
            file->addAction(CommandAction(command));
    }
    connect(file, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    // The entry may have been changed outside the program (the desktop's own
    // settings): the check mark is read again whenever the menu opens.
    connect(file, &QMenu::aboutToShow, this,
        [this] { CommandAction(maincmd::kStartAtLogin)->setChecked(AutostartEntry().IsEnabled()); });

    // The window chrome's View menu: the toolbar (the rebar's "&Toolbar" band) and
    // the status bar.
    QMenu* view = menuBar()->addMenu(LoadMenuPopupText(maincmd::kMainMenu, 1, QStringLiteral("&View")));
    view->setObjectName(QStringLiteral("ViewMenu"));
    QAction* toolbar = m_toolBar->toggleViewAction();
    toolbar->setObjectName(QString::number(kToolBarCommand));
    toolbar->setText(LoadMenuText(maincmd::kMainMenu, kToolBarCommand, QStringLiteral("&Toolbar")));
    view->addAction(toolbar);
    QAction* status
        = view->addAction(LoadMenuText(maincmd::kMainMenu, kStatusBarCommand, QStringLiteral("&Status Bar")));
    status->setObjectName(QString::number(kStatusBarCommand));
    status->setCheckable(true);
    status->setChecked(true);
    connect(status, &QAction::toggled, statusBar(), &QWidget::setVisible);

    QMenu* help = menuBar()->addMenu(LoadMenuPopupText(maincmd::kMainMenu, 2, QStringLiteral("&Help")));
    help->setObjectName(QStringLiteral("HelpMenu"));
    help->addAction(CommandAction(maincmd::kContextHelp));
    help->addSeparator();
    help->addAction(CommandAction(maincmd::kAbout));
}

void CMainFrame::CreateTrayAndDropArea()
{
    if (m_tray)
        return;
    BuildTray();
    m_dropArea = std::make_unique<CDropAreaDlg>(m_profile, m_log, AppPaths::ForRunningProgram().ProgramDir());
    m_dropArea->AttachServerList(*m_serverView);
    connect(m_dropArea.get(), &CDropAreaDlg::droppedLink, this, &CMainFrame::OnDroppedLink);
    connect(m_dropArea.get(), &CDropAreaDlg::droppedFile, this, &CMainFrame::OnDroppedFile);
    connect(m_dropArea.get(), &CDropAreaDlg::showMainWindowRequested, this, &CMainFrame::BringToFront);
    // A right click on the drop area opens the tray's menu where the pointer is.
    connect(m_dropArea.get(), &CDropAreaDlg::trayMenuRequested, this, [this](const QPoint& globalPos) {
        if (!m_tray || !m_tray->Menu())
            return;
        m_tray->PrepareMenu();
        m_tray->Menu()->popup(globalPos);
    });
}

void CMainFrame::BuildTray()
{
    m_tray = std::make_unique<CTrayIcon>(this, [this](int command) { return CommandAction(command); });
    connect(m_tray.get(), &CTrayIcon::commandRequested, this, &CMainFrame::OnCommand);
    connect(m_tray.get(), &CTrayIcon::menuAboutToShow, this, [this] {
        UpdateCommandStates();
        // While a dialog is open, the tray offers nothing that would open another
        // one or end the program under it.
        if (QApplication::activeModalWidget()) {
            for (int command : { maincmd::kAddDownloadTask, maincmd::kSetConfig, maincmd::kExit })
                CommandAction(command)->setEnabled(false);
        }
    });
    m_tray->Show();
}

bool CMainFrame::HidesToTray() const
{
    if (m_trayAvailableOverride >= 0)
        return m_trayAvailableOverride != 0;
    return CTrayIcon::Available();
}

bool CMainFrame::IsCommandEnabled(int command)
{
    switch (command) {
    case maincmd::kAddDownloadTask:
        return m_serverView->CountAvailableServers() >= 1;
    case maincmd::kSetConfig: {
        const RemoteSite* server = m_serverView->GetCurrentServer();
        return server && IsAvailable(*server);
    }
    case CNasSvrView::kCmdRemoveServer:
    case CNasSvrView::kCmdEditServer:
        return !m_serverView->ServerEntries().isEmpty();
    case maincmd::kExit:
        // No query thread may be half started when everything is torn down.
        return !m_serverView->AnyStartPending();
    default:
        if (CTaskCommands::IsTaskCommand(command))
            return m_taskCommands->IsEnabled(command);
        return true;
    }
}

void CMainFrame::UpdateCommandStates()
{
    for (auto it = m_actions.constBegin(); it != m_actions.constEnd(); ++it)
        it.value()->setEnabled(IsCommandEnabled(it.key()));
    CommandAction(maincmd::kEnableDropArea)->setChecked(m_environment.dropAreaEnabled.load() != 0);
    // 410's title follows the shown list's version class.
    const int titleId = CTaskCommands::ShareTimeTitleId(m_jobView->VersionClass());
    QAction* shareTime = CommandAction(kCmdSetShareTime);
    shareTime->setText(titleId != 0
            ? LoadStr(titleId)
            : LoadMenuText(maincmd::kMainMenu, kCmdSetShareTime, QStringLiteral("Set Share Time")));
}

bool CMainFrame::RefusedWhileModal(int command)
{
    if (!OpensDialogOrEnds(command))
        return false;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    modal->raise();
    modal->activateWindow();
    return true;
}

void CMainFrame::OnCommand(int command)
{
    if (RefusedWhileModal(command) || !IsCommandEnabled(command))
        return;
    switch (command) {
    case CNasSvrView::kCmdRemoveServer:
    case CNasSvrView::kCmdAddServer:
    case CNasSvrView::kCmdNoServerPrompt:
    case CNasSvrView::kCmdEditServer:
        m_serverView->OnCommand(command);
        break;
    case maincmd::kAddDownloadTask:
        m_intake->AddDownloadTask();
        break;
    case maincmd::kTorrentDialog:
        if (CheckTaskCeiling(this, *m_intake->Context().servers))
            m_intake->OpenTorrentDialog(QString());
        break;
    case maincmd::kSetConfig:
        OpenSettings();
        break;
    case maincmd::kOpenTarn:
        OpenFromTray();
        break;
    case maincmd::kHideTarn:
        HideToTray();
        break;
    case maincmd::kEnableDropArea:
        ToggleDropArea();
        break;
    case maincmd::kStartAtLogin:
        ToggleStartAtLogin(m_log, CommandAction(command));
        break;
    case maincmd::kExit:
        Exit();
        return;
    case maincmd::kContextHelp:
        emit helpRequested(kHelpFileString);
        break;
    case maincmd::kAbout:
        emit aboutRequested();
        break;
    default:
        if (CTaskCommands::IsTaskCommand(command))
            m_taskCommands->Run(command);
        break;
    }
    UpdateCommandStates();
}

void CMainFrame::Exit()
{
    if (m_woundUp || RefusedWhileModal(maincmd::kExit) || !IsCommandEnabled(maincmd::kExit))
        return;
    if (ShowMessageBox(this, LoadStr(kExitQuestion), QString(), MsgIcon::None, MsgButtons::OkCancel)
        != kAnswerOk)
        return;
    // The box ran an event loop: a thread may have been started meanwhile.
    if (m_woundUp || !IsCommandEnabled(maincmd::kExit))
        return;
    // Saves every server and tells every thread to stop, aborting its request; the
    // threads are joined when the server list view goes with this window. The
    // profile is rewritten once, for everything saved here.
    {
        ProfileBatch batch(m_profile);
        m_serverView->Shutdown();
        WindUp();
    }
    hide();
    emit exitRequested();
}

void CMainFrame::WindUp()
{
    if (m_woundUp)
        return;
    m_woundUp = true;
    m_trayTimer.stop();
    SavePlacement();
    m_profile.WriteProfileInt(
        kDropAreaSection, kDropAreaEntry, m_environment.dropAreaEnabled.load() != 0 ? 1 : 0);
    if (m_tray)
        m_tray->Hide();
}

void CMainFrame::OpenFromTray()
{
    BringToFront();
}

void CMainFrame::HideToTray()
{
    // Without a tray host the window could not be reached again: minimise instead.
    if (HidesToTray())
        hide();
    else
        showMinimized();
}

void CMainFrame::SetTrayTimerInterval(int ms)
{
    m_trayTimer.setInterval(ms);
    if (m_trayTimer.isActive())
        m_trayTimer.start();
}

void CMainFrame::OnTrayTimer()
{
    // Stopped while the handler runs: a torrent dialog opened below holds up the tray
    // updates and the queue until it closes.
    m_trayTimer.stop();
    if (m_tray)
        m_tray->SetState(TrayStateFor(m_serverView->GetCurrentServer(), m_iconFrame));
    m_iconFrame = (m_iconFrame + 1) % servertree::kConnectingFrames;
    UpdateCommandStates();
    NotifyFinishedTasks();
    // A dialog of some other command is open: the queue waits until it closes.
    if (!QApplication::activeModalWidget())
        m_intake->WorkOffTorrentQueue(m_torrentQueue);
    if (!m_woundUp)
        m_trayTimer.start();
}

namespace {

QStringList TaskNames(const CJobWorker& worker)
{
    QStringList names;
    const CJobItemArray items = worker.GetItems();
    for (int i = 0; i < items.GetCount(); ++i)
        names << items.GetAt(i).strFields[0];
    return names;
}

} // namespace

void CMainFrame::NotifyFinishedTasks()
{
    // The finish lists remembered in this pass go to the profile in one write: at
    // start every server shows its first finish list within a pass or two, and a
    // write (with its flush to the disk) per server held up the GUI thread for
    // seconds with a couple of hundred servers.
    ProfileBatch batch(m_profile);
    QStringList listed;
    for (QTreeWidgetItem* entry : m_serverView->ServerEntries()) {
        const RemoteSite* record = CNasSvrView::RecordOf(entry);
        if (!record)
            continue;
        // The machine, not the record: a server removed and added again is the same.
        const QString key = record->Address() + QLatin1Char(':') + QString::number(record->port.load());
        listed << key; // kept while its lists are away (the server is unavailable)
        const CJobWorker* run = m_serverView->FindListWorker(entry, kRunList);
        const CJobWorker* finish = m_serverView->FindListWorker(entry, kFinishList);
        if (!run || !finish)
            continue;
        // Neither list has changed since the last look: nothing can have finished.
        const QPair<quint64, quint64> stamps(run->HeldListStamp(), finish->HeldListStamp());
        const bool changed = !m_finishStamps.contains(key) || m_finishStamps.value(key) != stamps;
        // A first fetch that found the list as empty as before changes no stamp,
        // so until the server's first finish list is seen, look at it anyway.
        if (!changed && m_awayTracker.HasSeen(key))
            continue;
        m_finishStamps.insert(key, stamps);
        const QStringList finishNames = TaskNames(*finish);
        if (finish->HasFetched())
            TrackFinishedAway(key, record->ServerName(), finishNames);
        if (!changed)
            continue;
        m_finishWatch.SetRunList(key, TaskNames(*run));
        const QStringList finished = m_finishWatch.TakeFinished(key, finishNames);
        if (!m_tray)
            continue;
        // The name comes from the server; it is only ever shown as the message's text.
        for (const QString& name : finished)
            m_tray->ShowMessage(record->ServerName(), FormatStr(LoadStr(10091), name));
    }
    for (const QString& key : m_finishWatch.Servers()) {
        if (!listed.contains(key))
            m_finishWatch.Forget(key);
    }
    for (auto it = m_finishStamps.begin(); it != m_finishStamps.end();) {
        if (listed.contains(it.key()))
            ++it;
        else
            it = m_finishStamps.erase(it);
    }
    ShowFinishedAwaySummary(listed);
}

void CMainFrame::TrackFinishedAway(
    const QString& key, const QString& serverName, const QStringList& finishNames)
{
    if (!m_awayTracker.HasSeen(key)) {
        const QStringList away = m_awayTracker.FirstFinishList(
            key, m_profile.GetProfileString(kFinishedTasksSection, key), finishNames);
        if (!away.isEmpty())
            m_awayTasks.append({ serverName, away });
    }
    // Rewritten only when the finish list changed, which is rare; remembered at
    // once rather than at Exit, so a session that ends without Exit (a crash, a
    // logout that kills it) reports nothing twice.
    const QString store = m_awayTracker.ToStore(key, finishNames);
    if (!store.isEmpty())
        m_profile.WriteProfileString(kFinishedTasksSection, key, store);
}

void CMainFrame::ShowFinishedAwaySummary(const QStringList& listed)
{
    if (m_awayTasks.isEmpty())
        return;
    // One message for all servers: waits until each listed server has shown its
    // finish list, or a minute for the ones that are down.
    const bool allSeen = std::all_of(
        listed.begin(), listed.end(), [this](const QString& key) { return m_awayTracker.HasSeen(key); });
    if (!allSeen && m_sinceStart.isValid() && m_sinceStart.elapsed() < kAwaySummaryWaitMs)
        return;
    if (m_tray) {
        // Names come from the servers; the message shows them as plain text.
        m_tray->ShowMessage(LoadStr(10092), CFinishedAwayTracker::SummaryText(m_awayTasks));
    }
    m_awayTasks.clear();
}

void CMainFrame::ToggleDropArea()
{
    const bool wasOn = DropAreaEnabled();
    // An atomic written only here, on the GUI thread; the refresh threads read it.
    m_environment.dropAreaEnabled = wasOn ? 0 : 1;
    if (!m_dropArea)
        return;
    if (wasOn) {
        m_dropArea->hide();
    } else {
        m_dropArea->show();
        // Its graph wants the current server's run list now, not in five minutes.
        m_serverView->WakeCurrentRunList();
    }
}

void CMainFrame::OnDroppedLink(const QString& text)
{
    m_dropHandler->OnDroppedLink(text);
}

void CMainFrame::OnDroppedFile(const QString& path)
{
    m_dropHandler->OnDroppedFile(path);
}

void CMainFrame::OpenSettings()
{
    RemoteSite* server = m_serverView->GetCurrentServer();
    if (!server)
        return;
    std::unique_ptr<CPreferenceDlgBase> dialog = CPreferenceDlgBase::Create(*server, m_log, this);
    if (!dialog)
        return;
    connect(dialog.get(), &CPreferenceDlgBase::helpRequested, this, &CMainFrame::helpRequested);
    dialog->exec();
}

void CMainFrame::OpenShareTime(
    int versionClass, RemoteSite& server, int listType, const ChosenTask& task, std::function<int()> locate)
{
    ShareTimeTask target;
    target.server.address = server.Address();
    target.server.port = static_cast<quint16>(server.port.load());
    target.server.user = server.UserName();
    target.server.password = server.Password();
    target.server.serverName = server.ServerName();
    target.listType = listType;
    target.taskIndex = task.index;
    target.taskText = task.text;
    target.locate = std::move(locate);
    std::unique_ptr<CShareTimeDlgBase> dialog;
    if (versionClass == 0)
        dialog = std::make_unique<CSetJobShareTimeDlg>(std::move(target), m_log, this);
    else if (versionClass == 1)
        dialog = std::make_unique<CSetJobShareTimeDlg1>(std::move(target), m_log, this);
    else
        return;
    connect(dialog.get(), &CShareTimeDlgBase::helpRequested, this, &CMainFrame::helpRequested);
    dialog->LoadValues();
    dialog->exec();
}

void CMainFrame::SetVisibleFlags(bool visible)
{
    // Both are atomics: the query threads and the refresh threads read them to
    // choose how long they wait.
    m_mainWindowVisible = visible;
    m_environment.mainWindowVisible = visible ? 1 : 0;
}

void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    SetVisibleFlags(true);
    // Shown again: every server is probed and the shown list fetched at once
    // instead of at the end of their slow hidden-window waits.
    m_serverView->WakeAllServers();
    m_jobView->Refill();
    if (CJobWorker* shown = m_jobView->ShownWorker())
        shown->WakeNow();
}

void CMainFrame::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    SetVisibleFlags(false);
}

void CMainFrame::RestorePlacement()
{
    QByteArray bytes;
    if (!m_profile.GetProfileBinary(m_placementSection, kPlacementEntry, bytes))
        return;
    const auto placement = WindowPlacement::Decode(bytes);
    if (!placement)
        return;
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop = desktop.united(screen->geometry());
    if (!placement->normalPosition.intersects(desktop))
        return;
    setGeometry(placement->normalPosition);
    if (placement->showCmd == WindowPlacement::kShowMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void CMainFrame::SavePlacement()
{
    if (m_placementSection.isEmpty())
        return;
    WindowPlacement placement;
    placement.showCmd = isMaximized() ? WindowPlacement::kShowMaximized : WindowPlacement::kShowNormal;
    placement.normalPosition = normalGeometry().isValid() ? normalGeometry() : geometry();
    m_profile.WriteProfileBinary(m_placementSection, kPlacementEntry, placement.Encode());
}

void CMainFrame::CentreOnScreen()
{
    const QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

void CMainFrame::BringToFront()
{
    // In its normal state: neither minimised nor maximised nor full screen.
    showNormal();
    raise();
    activateWindow();
}

int CMainFrame::OnTorrentHandOff(qint64 key)
{
    if (const auto path = TakeHandedOverTorrent(m_profile, key))
        m_torrentQueue.append(*path);
    return 0;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Closing at the end of the program: the window goes.
    if (m_woundUp) {
        event->accept();
        return;
    }
    // The close button keeps the program running in the tray (or, with no tray
    // to come back from, minimised).
    event->ignore();
    HideToTray();
}

void CMainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !HidesToTray())
        return;
    // Minimising hides to the tray; after the state change has been handled, so
    // the window manager sees a hide, not a half-done minimise.
    QTimer::singleShot(0, this, [this] {
        if (isMinimized())
            hide();
    });
}
