#include "servers/NasSvrView.h"
#include "servers/NasSvrViewShared.h"

#include "base/MessageBox.h"
#include "base/StringFormat.h"
#include "base/WindowMessages.h"
#include "base/XMLLog.h"
#include "net/CgiRequest.h"
#include "resources/Resources.h"
#include "resources/icons/IconLoader.h"
#include "servers/AddNASDlg.h"
#include "servers/CommandServer.h"
#include "servers/ConfirmPasswdDlg.h"
#include "servers/EditNASDlg.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"
#include "servers/ServerTreeState.h"
#include "tasks/JobView.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>
#include <chrono>
#include <new>

using servertree::ServerState;

using namespace nassvrview;

CNasSvrView::CNasSvrView(
    Profile& profile, CXMLLog& log, const std::atomic<bool>& mainWindowVisible, QWidget* parent)
    : QTreeWidget(parent)
    , m_profile(profile)
    , m_log(log)
    , m_monitor(std::make_unique<ServerMonitor>(&log, mainWindowVisible))
{
    m_monitor->SetHandler(this);
    m_workerFactory
        = [](const WorkerEnvironment& environment) { return std::make_unique<CJobWorker>(environment); };

    setObjectName(QStringLiteral("NasSvrView"));
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    // The view opens its own menu on the right button's release; the context-menu
    // event must not travel on to the main window, which would offer its own.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The column is as wide as its longest label, so a long label scrolls instead
    // of being cut, and "right of an entry" is a place a click can reach.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    connect(this, &QTreeWidget::currentItemChanged, this,
        [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnCurrentEntryChanged(current); });

    m_displayTimer.setSingleShot(true);
    connect(&m_displayTimer, &QTimer::timeout, this, &CNasSvrView::UpdateServerStates);
    m_storedListingTimer.setSingleShot(true);
    m_storedListingTimer.setInterval(0);
    connect(
        &m_storedListingTimer, &QTimer::timeout, this, [this] { ListStoredServers(kStoredServersPerGo); });

    m_root = new QTreeWidgetItem(this, QStringList { QStringLiteral("Tarn") });
    SetEntryIcon(m_root, servertree::kIconRoot);
    SelectEntry(m_root);
}

namespace {

// How long the destructor waits for all refresh threads together.
constexpr int kWorkerShutdownWaitMs = 500;

} // namespace

CNasSvrView::~CNasSvrView()
{
    m_displayTimer.stop();
    // Stored servers not listed yet have no thread; they simply go with the view.
    m_storedListingTimer.stop();
    // The task list view must not keep pointing at a worker that is about to go.
    if (m_jobView && m_workers.contains(m_jobView->ShownWorker()))
        m_jobView->ClearShownWorker();
    // All threads, query threads and refresh threads, are told to stop first so they
    // end in parallel; then the workers share one deadline: a thread that has not
    // ended by then is cut loose and posts nothing more, so no notice reaches this
    // view after. The monitor below waits for its own threads the same way.
    m_monitor->StopAllThreads();
    for (CJobWorker* worker : std::as_const(m_workers))
        worker->RequestStop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWorkerShutdownWaitMs);
    for (CJobWorker* worker : std::as_const(m_workers)) {
        worker->ShutDownBy(deadline);
        delete worker;
    }
    m_workers.clear();
    // No handler may run for a view that is going; the monitor then stops every
    // thread and waits for it before it frees the records.
    m_monitor->SetHandler(nullptr);
    m_monitor.reset();
    m_commandServer.reset();
    ServerListStore::WithdrawListenPort(m_profile);
}

void CNasSvrView::SetWorkerEnvironment(const WorkerEnvironment* environment)
{
    m_environment = environment ? environment : &m_ownEnvironment;
}

void CNasSvrView::SetTaskListView(CJobView* view)
{
    m_jobView = view;
}

void CNasSvrView::SetDiscovery(const QString& broadcastAddress, quint16 discoveryPort)
{
    m_broadcastAddress = broadcastAddress;
    m_discoveryPort = discoveryPort;
}

void CNasSvrView::Start()
{
    StartCommandServer();
    // Message 5792: the stored list is loaded once the event loop runs, so the
    // window is up before any question about servers is asked.
    QMetaObject::invokeMethod(
        this, [this] { ReloadServers(); }, Qt::QueuedConnection);
}

// --- Stored list -------------------------------------------------------------------

bool CNasSvrView::SaveServers(const RemoteSite* record, bool writeCount)
{
    // Stored servers still waiting to be listed keep their places after the listed
    // ones: a save while the list is coming in (a removal, an edit) moves their
    // sections with the rest and counts them, rather than cutting the list short.
    QList<RemoteSite*> servers = ServersInViewOrder();
    for (const std::unique_ptr<RemoteSite>& waiting : m_storedWaiting)
        servers.append(waiting.get());
    ServerListStore::SaveServers(m_profile, &m_log, servers, record, writeCount);
    return true;
}

bool CNasSvrView::LoadServers()
{
    // Reading the list is cheap; listing a server is not (its entry, its record and
    // the start of its thread), and hundreds of them in one go would hold the window
    // up for long. So the whole list is read now and listed a few at a time.
    m_storedListingTimer.stop();
    m_storedWaiting.clear();
    ServerListStore::LoadServers(m_profile, &m_log,
        [this](std::unique_ptr<RemoteSite> record) { m_storedWaiting.push_back(std::move(record)); });
    ListStoredServers(kStoredServersPerGo);
    return true;
}

// --- Worker notices ----------------------------------------------------------------

void CNasSvrView::OnJobListNotify(int code, int, CJobWorker* worker)
{
    // Queued from the worker's thread as its last act; the worker has no thread any
    // more, so it can go. Delivery is dropped when the worker went first, so the
    // pointer is live here.
    if (code != 7 || !m_workers.removeOne(worker))
        return;
    for (QTreeWidgetItem* server : ServerEntries()) {
        for (int i = 0; i < server->childCount(); ++i) {
            if (WorkerOf(server->child(i)) == worker)
                SetEntryData<CJobWorker>(server->child(i), nullptr);
        }
    }
    ForgetShownWorker(worker);
    delete worker;
}

// --- The task list view --------------------------------------------------------------

void CNasSvrView::ShowWorkerInTaskList(int versionClass, CJobWorker* worker, int listType)
{
    if (m_jobView)
        m_jobView->AttachWorker(versionClass, worker, listType);
}

void CNasSvrView::RedrawTaskList()
{
    if (m_jobView)
        m_jobView->RefreshNow(); // all rows deleted, refilled, the shown worker woken
}

void CNasSvrView::ForgetShownWorker(CJobWorker* worker)
{
    if (m_jobView && worker && m_jobView->ShownWorker() == worker)
        m_jobView->ClearShownWorker();
}

QObject* CNasSvrView::TaskListWindow() const
{
    return m_jobView.data();
}
