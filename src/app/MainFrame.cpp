#include "app/MainFrame.h"

#include "app/AppPaths.h"
#include "app/HandOff.h"
#include "base/FileOps.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "intake/DropAreaDlg.h"
#include "intake/DropAreaSettings.h"
#include "intake/DropTarget.h"
#include "intake/DroppedInputHandler.h"
#include "intake/IntakeCommands.h"
#include "platform/WindowPlacement.h"
#include "resources/DialogTexts.h"
#include "resources/icons/IconLoader.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"
#include "settings/SetJobShareTimeDlg.h"
#include "settings/SetPrefreneceDlg.h"
#include "tasks/JobView.h"
#include "tasks/TaskCommandUi.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>

namespace {
const QString kPlacementEntry = QStringLiteral("FrameWndPlacement");
constexpr int kMainMenu = 128;
constexpr int kAboutCommand = 57664;
constexpr int kAddDownloadTaskCommand = 400;
constexpr int kTorrentDialogCommand = 1100;
// The server list's starting width; the user may drag it down to nothing.
constexpr int kServerPaneWidth = 200;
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
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("&About Tarn..."));
    about->setObjectName(QString::number(kAboutCommand));
    connect(about, &QAction::triggered, this, &CMainFrame::aboutRequested);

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

    // Until the window has its File menu and toolbar, the intake commands sit in a
    // menu of their own.
    IntakeContext intake;
    intake.log = &log;
    intake.profile = &profile;
    intake.openHelp = [this](int stringId) { emit helpRequested(stringId); };
    m_intake = std::make_unique<CIntakeCommands>(*m_serverView, intake, this);
    QMenu* tasks = new QMenu(QStringLiteral("&Tasks"), this);
    menuBar()->insertMenu(help->menuAction(), tasks);
    const struct {
        int command;
        const char* title;
    } intakeEntries[]
        = { { kAddDownloadTaskCommand, "Add Download Task" }, { kTorrentDialogCommand, "Add new BT task" } };
    for (const auto& entry : intakeEntries) {
        QAction* action = tasks->addAction(QString::fromLatin1(entry.title));
        action->setObjectName(QString::number(entry.command));
        connect(action, &QAction::triggered, this, [this, command = entry.command] { OnCommand(command); });
    }
    // The bar is complete: a language library may replace its titles.
    ApplyMenuTexts(menuBar(), kMainMenu);
    m_torrentQueueTimer.setInterval(1000);
    connect(&m_torrentQueueTimer, &QTimer::timeout, this, [this] {
        // Stopped while a dialog from the queue is open, so the queue waits for it.
        m_torrentQueueTimer.stop();
        m_intake->WorkOffTorrentQueue(m_torrentQueue);
        m_torrentQueueTimer.start();
    });
    m_torrentQueueTimer.start();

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
    m_dropArea = std::make_unique<CDropAreaDlg>(profile, log, AppPaths::ForRunningProgram().ProgramDir());
    m_dropArea->AttachServerList(*m_serverView);
    connect(m_dropArea.get(), &CDropAreaDlg::droppedLink, this, &CMainFrame::OnDroppedLink);
    connect(m_dropArea.get(), &CDropAreaDlg::droppedFile, this, &CMainFrame::OnDroppedFile);
    connect(m_dropArea.get(), &CDropAreaDlg::showMainWindowRequested, this, &CMainFrame::BringToFront);

    // A torrent file given on the command line waits in the queue like a handed-over one.
    if (!commandLine.isEmpty() && IsTorrentFile(commandLine))
        m_torrentQueue.append(commandLine);
}

CMainFrame::~CMainFrame()
{
    m_torrentQueueTimer.stop();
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
    // in the task list view: it goes first, while both are still there.
    delete m_serverView;
    m_serverView = nullptr;
    delete m_jobView;
    m_jobView = nullptr;
}

void CMainFrame::StartServerList()
{
    m_serverView->Start();
}

void CMainFrame::OnCommand(int command)
{
    switch (command) {
    case CNasSvrView::kCmdRemoveServer:
    case CNasSvrView::kCmdAddServer:
    case CNasSvrView::kCmdNoServerPrompt:
    case CNasSvrView::kCmdEditServer:
        m_serverView->OnCommand(command);
        return;
    case kAddDownloadTaskCommand:
        m_intake->AddDownloadTask();
        return;
    case kTorrentDialogCommand:
        if (CheckTaskCeiling(this, *m_intake->Context().servers))
            m_intake->OpenTorrentDialog(QString());
        return;
    case CNasSvrView::kCmdSetConfig:
        OpenSettings();
        return;
    case kCmdEnableDropArea:
        ToggleDropArea();
        return;
    default:
        if (CTaskCommands::IsTaskCommand(command))
            m_taskCommands->Run(command);
        return;
    }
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
    // Closing ends the program (until the tray keeps it running): the servers are
    // saved and their threads told to stop, as Exit does.
    SavePlacement();
    m_serverView->Shutdown();
    event->accept();
}
