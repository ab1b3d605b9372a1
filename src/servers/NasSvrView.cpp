#include "servers/NasSvrView.h"

#include "app/MessageBox.h"
#include "app/StringFormat.h"
#include "app/WindowMessages.h"
#include "app/XMLLog.h"
#include "net/CgiRequest.h"
#include "resources/Resources.h"
#include "resources/icons/IconLoader.h"
#include "servers/AddNASDlg.h"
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
#include <new>

using servertree::ServerState;

namespace {

const QString kSource = QStringLiteral("NasSvrView");

const char kEnablePath[] = "/cgi-bin/Drover/cfg.cgi?type=set&section=BTDownload&field=Enable&value=TRUE";
const char kResetPath[] = "/cgi-bin/Drover/DL_Config_bt.cgi?todo=reset";

// What an entry carries besides its text: the record (server entry) or the worker
// (task-list entry), and the number of the icon it shows.
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kIconRole = Qt::UserRole + 2;

ServerEndpoint EndpointOf(const RemoteSite& record)
{
    ServerEndpoint server;
    server.address = record.Address();
    server.port = static_cast<quint16>(record.port.load());
    server.user = record.UserName();
    server.password = record.Password();
    server.serverName = record.ServerName();
    return server;
}

CgiRequest GetRequest(const char* objectPath)
{
    CgiRequest request;
    request.objectPath = QString::fromLatin1(objectPath);
    request.checkResult = false; // the reply's "result" is judged here, with lines of our own
    return request;
}

template <typename T> void SetEntryData(QTreeWidgetItem* entry, T* pointer)
{
    entry->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(pointer)));
}

quintptr EntryData(const QTreeWidgetItem* entry)
{
    return entry ? entry->data(0, kDataRole).value<quintptr>() : 0;
}

// Line feeds around a server's name come from some servers' name replies; they
// would break the entry's single line.
QString TrimLineFeeds(QString name)
{
    while (name.startsWith(QLatin1Char('\n')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\n')))
        name.chop(1);
    return name;
}

// Waits with the wait cursor for as long as it lives.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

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

    m_root = new QTreeWidgetItem(this, QStringList { QStringLiteral("Tarn") });
    SetEntryIcon(m_root, servertree::kIconRoot);
    SelectEntry(m_root);
}

CNasSvrView::~CNasSvrView()
{
    m_displayTimer.stop();
    // The task list view must not keep pointing at a worker that is about to go.
    if (m_jobView && m_workers.contains(m_jobView->ShownWorker()))
        m_jobView->ClearShownWorker();
    // Each worker's destructor stops its thread (and cuts loose one that does not
    // end in time, which then posts nothing more); no notice reaches this view after.
    for (CJobWorker* worker : std::as_const(m_workers))
        delete worker;
    m_workers.clear();
    // No handler may run for a view that is going; the monitor then stops every
    // thread and waits for it before it frees the records.
    m_monitor->SetHandler(nullptr);
    m_monitor.reset();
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

void CNasSvrView::StartCommandServer()
{
    // The local command server for the companion program starts here and publishes
    // its port ("NASView"/"ListenPort"). Until it exists no port is bound, and a
    // value left by an earlier run must not send the companion to a dead port.
    ServerListStore::WithdrawListenPort(m_profile);
}

// --- Servers -------------------------------------------------------------------

RemoteSite* CNasSvrView::AddServer(std::unique_ptr<RemoteSite> record, bool save)
{
    if (!record)
        return nullptr;
    record->SetServerName(TrimLineFeeds(record->ServerName()));
    const QString name = record->ServerName();
    const QString address = record->Address();

    for (QTreeWidgetItem* entry : ServerEntries()) {
        RemoteSite* existing = RecordOf(entry);
        if (!existing || existing->Address() != address || existing->port.load() != record->port.load())
            continue;
        if (existing->ServerName() == name) {
            m_log.Add(
                FormatStr(QStringLiteral("The NAS(%s:%s) user added has existed in NASView."), name, address),
                kSource, __LINE__, 'W');
            return nullptr;
        }
        m_log.Add(FormatStr(QStringLiteral("The IP of the NAS(%s:%s) user added has existed in NASView."),
                      name, address),
            kSource, __LINE__, 'W');
        existing->SetServerName(name);
        entry->setText(0, name);
        return nullptr;
    }

    RemoteSite* added = m_monitor->AdoptRecord(std::move(record));
    auto* entry = new (std::nothrow) QTreeWidgetItem(QStringList { added->DisplayLabel() });
    if (!entry) {
        m_log.Add(FormatStr(QStringLiteral("Inser item to NASView failed(%s:%s)."), name, address), kSource,
            __LINE__, 'D');
        m_monitor->RemoveRecord(added);
        return nullptr;
    }
    SetEntryData(entry, added);
    SetEntryIcon(entry, servertree::kIconConnecting);
    m_root->addChild(entry);

    m_root->setExpanded(true);
    if (m_selectNewEntries)
        SelectEntry(entry);
    if (StartServerThread(added) && save)
        SaveServers(added, true);
    return added;
}

void CNasSvrView::PostAddServer(std::unique_ptr<RemoteSite> record, bool save)
{
    if (!record)
        return;
    // Kept here until the event loop delivers it, so a record never leaks when the
    // view goes first.
    m_postedRecords.emplace_back(save, std::move(record));
    QMetaObject::invokeMethod(
        this, [this] { DeliverPostedRecords(); }, Qt::QueuedConnection);
}

void CNasSvrView::DeliverPostedRecords()
{
    while (!m_postedRecords.empty()) {
        auto [save, record] = std::move(m_postedRecords.front());
        m_postedRecords.pop_front();
        AddServer(std::move(record), save);
    }
}

void CNasSvrView::RemoveServer(RemoteSite* record)
{
    // Found by the record itself rather than by its label: a duplicate add may
    // have renamed the entry, and the query thread may have changed the label.
    QTreeWidgetItem* entry = EntryOf(record);
    if (!entry)
        return;
    m_monitor->SetServerCount(m_monitor->ServerCount() - 1);
    DeleteEntry(entry);
    SaveServers(nullptr, true);
    const QList<QTreeWidgetItem*> servers = ServerEntries();
    SelectEntry(ServerCount() != 0 && !servers.isEmpty() ? servers.first() : m_root);
}

void CNasSvrView::OnCommand(int command)
{
    switch (command) {
    case kCmdRemoveServer:
        RemoveServerCommand();
        return;
    case kCmdAddServer:
        AddServerCommand();
        return;
    case kCmdReloadServers:
        ReloadServers();
        return;
    case kCmdRefreshServer:
        RefreshServer(currentItem());
        return;
    case kCmdNoServerPrompt:
        NoServerPrompt();
        return;
    case kCmdEditServer:
        EditServerCommand();
        return;
    default:
        return;
    }
}

void CNasSvrView::AddServerCommand()
{
    CAddNASDlg dialog(ServersForDialogs(), m_broadcastAddress, m_discoveryPort, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    PostAddServer(dialog.TakeRecord(), true);
}

void CNasSvrView::RemoveServerCommand()
{
    RemoteSite* record = GetCurrentServer();
    if (!record)
        return;
    const int answer = ShowMessageBox(this, FormatStr(LoadStr(10043), record->ServerName()), QString(),
        MsgIcon::Question, MsgButtons::OkCancel);
    if (answer != kAnswerOk)
        return;
    RemoveServer(record);
}

void CNasSvrView::EditServerCommand()
{
    RemoteSite* record = GetCurrentServer();
    if (!record)
        return;
    CEditNASDlg dialog(record, ServersForDialogs(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    std::unique_ptr<RemoteSite> edited = dialog.TakeRecord();
    QTreeWidgetItem* entry = EntryOf(record);
    if (!edited || !entry)
        return; // the server went while the dialog was open

    // A new record takes the server's place. CopyFrom leaves the host name out; the
    // dialog keeps it only when the user left the address alone, and then the server
    // stays known by the name the user entered.
    auto replacement = std::make_unique<RemoteSite>();
    replacement->CopyFrom(edited.get());
    replacement->SetHostName(edited->HostName());

    const uint32_t index = record->index.load();
    DeleteChildren(entry);
    RemoteSite* added = m_monitor->AdoptRecord(std::move(replacement));
    SetEntryData(entry, added);
    entry->setText(0, added->DisplayLabel());
    // The old record's thread is told to stop (waiting up to 1000 ms); the record
    // is freed when the thread has ended, or now when it had none.
    m_monitor->RemoveRecord(record);
    record = nullptr;

    // The new record takes over the old one's number, so the server count stays
    // the number of servers listed (it decides GetCurrentServer and the prompt).
    const int count = m_monitor->ServerCount();
    m_monitor->SetServerCount(static_cast<int>(index));
    const bool started = StartServerThread(added);
    m_monitor->SetServerCount(count);
    if (started)
        SaveServers(added, true);
}

void CNasSvrView::NoServerPrompt()
{
    if (ServerCount() != 0)
        return;
    window()->raise();
    window()->activateWindow();
    const int answer
        = ShowMessageBox(this, LoadStr(10042), QString(), MsgIcon::Exclamation, MsgButtons::OkCancel);
    if (answer == kAnswerOk)
        AddServerCommand();
}

void CNasSvrView::ReloadServers()
{
    m_displayTimer.stop();
    m_monitor->SetServerCount(0);
    for (QTreeWidgetItem* entry : ServerEntries())
        DeleteEntry(entry);
    LoadServers();
    NoServerPrompt();
    m_displayTimer.start(m_displayIntervalMs);
}

void CNasSvrView::RefreshServer(QTreeWidgetItem* entry)
{
    if (EntryDepth(entry) == 2)
        entry = entry->parent();
    if (!entry)
        return;
    WaitCursor wait;
    entry->setExpanded(false);
    RemoteSite* record = RecordOf(entry);
    if (!record || EntryDepth(entry) != 1)
        return;
    ResetServerState(record);
    entry->setExpanded(true);
}

void CNasSvrView::RefreshList(QTreeWidgetItem* entry)
{
    if (EntryDepth(entry) != 2)
        return;
    RefreshServer(entry->parent());
    RedrawTaskList();
    SelectEntry(entry);
}

// --- Questions ---------------------------------------------------------------------

RemoteSite* CNasSvrView::GetCurrentServer() const
{
    return RecordOf(GetCurrentServerEntry());
}

QTreeWidgetItem* CNasSvrView::GetCurrentServerEntry() const
{
    if (ServerCount() == 0)
        return nullptr;
    const QList<QTreeWidgetItem*> servers = ServerEntries();
    if (servers.isEmpty())
        return nullptr;
    // With a single server that server is current whatever is selected.
    if (ServerCount() == 1)
        return servers.first();
    QTreeWidgetItem* selected = currentItem();
    switch (EntryDepth(selected)) {
    case 1:
        return selected;
    case 2:
        return selected->parent();
    default: // the root, or nothing selected
        return servers.first();
    }
}

int CNasSvrView::GetCurrentListType() const
{
    QTreeWidgetItem* selected = currentItem();
    if (ServerCount() == 0 || !selected)
        return kNoList;
    if (EntryDepth(selected) < 2)
        return kRunList;
    return servertree::ListTypeOfText(selected->text(0));
}

CJobWorker* CNasSvrView::FindListWorker(QTreeWidgetItem* serverEntry, int listType) const
{
    if (EntryDepth(serverEntry) != 1)
        return nullptr;
    const QString text = LoadStr(servertree::ListStringId(listType));
    if (text.isEmpty())
        return nullptr;
    for (int i = 0; i < serverEntry->childCount(); ++i) {
        if (serverEntry->child(i)->text(0) == text)
            return WorkerOf(serverEntry->child(i));
    }
    return nullptr;
}

void CNasSvrView::WakeCurrentRunList()
{
    if (CJobWorker* worker = FindListWorker(GetCurrentServerEntry(), kRunList))
        worker->WakeNow();
}

int CNasSvrView::CountAvailableServers() const
{
    int count = 0;
    for (QTreeWidgetItem* entry : ServerEntries()) {
        const RemoteSite* record = RecordOf(entry);
        // Both fields are atomics that the query thread writes; each read is whole.
        if (record && record->failureCount.load() == 0
            && !(record->statusFlags.load() & (kSiteNotEnabled | kSiteAuthFailed)))
            ++count;
    }
    return count;
}

void CNasSvrView::ListServers(QList<RemoteSite*>& out) const
{
    out.append(ServersInViewOrder());
}

bool CNasSvrView::HasVersion10Server() const
{
    for (QTreeWidgetItem* entry : ServerEntries()) {
        const RemoteSite* record = RecordOf(entry);
        if (record && record->VersionText() == QLatin1String("1.0"))
            return true;
    }
    return false;
}

QList<RemoteSite*> CNasSvrView::ServersInViewOrder() const
{
    QList<RemoteSite*> servers;
    for (QTreeWidgetItem* entry : ServerEntries()) {
        if (RemoteSite* record = RecordOf(entry))
            servers.append(record);
    }
    return servers;
}

QList<const RemoteSite*> CNasSvrView::ServersForDialogs() const
{
    QList<const RemoteSite*> servers;
    for (RemoteSite* record : ServersInViewOrder())
        servers.append(record);
    return servers;
}

// --- Stored list -------------------------------------------------------------------

bool CNasSvrView::SaveServers(const RemoteSite* record, bool writeCount)
{
    ServerListStore::SaveServers(m_profile, &m_log, ServersInViewOrder(), record, writeCount);
    return true;
}

bool CNasSvrView::LoadServers()
{
    ServerListStore::LoadServers(m_profile, &m_log,
        [this](std::unique_ptr<RemoteSite> record) { AddServer(std::move(record), false); });
    return true;
}

// --- Monitoring ----------------------------------------------------------------------

bool CNasSvrView::StartServerThread(RemoteSite* record)
{
    return m_monitor->StartServerThread(record);
}

bool CNasSvrView::StopServerThread(RemoteSite* record)
{
    return m_monitor->StopServerThread(record);
}

void CNasSvrView::WakeAllServers()
{
    m_monitor->WakeAllServers();
}

void CNasSvrView::ResetServerState(RemoteSite* record)
{
    m_monitor->ResetServerState(record);
}

void CNasSvrView::Shutdown()
{
    for (RemoteSite* record : m_monitor->Records())
        SaveServers(record, false);
    m_monitor->StopAllThreads();
}

int CNasSvrView::EnableDownloadService(RemoteSite* record)
{
    const ServerEndpoint server = EndpointOf(*record);

    // Switch the service on. Whatever the reply says, the settings are reset next.
    CgiOutcome out = RunCgiRequest(
        server, GetRequest(kEnablePath), CgiLog { &m_log, kSource, __LINE__, CgiLogLines::Steps2To6 });
    if (!out.Succeeded()) {
        ShowMessageBox(this, LoadStr(10047), LoadStr(10048), MsgIcon::Stop);
        return 1;
    }
    if (out.result == QLatin1String("success")) {
        m_log.Add(FormatStr(QStringLiteral("Enable [%s] Drover successful."), server.serverName), kSource,
            __LINE__, 'I');
    } else if (out.hasResult) {
        m_log.Add(FormatStr(QStringLiteral("Enable [%s] Drover failed."), server.serverName), kSource,
            __LINE__, 'E');
        ShowMessageBox(this, LoadStr(10047), QString(), MsgIcon::Stop);
    } else {
        m_log.Add(
            FormatStr(QStringLiteral("Wrong XML format[XML = %s][svr = %s]."), out.body, server.serverName),
            kSource, __LINE__, 'E');
        ShowMessageBox(this, LoadStr(10047), QString(), MsgIcon::Stop);
    }

    // Reset the service's settings; this request alone decides the result.
    out = RunCgiRequest(
        server, GetRequest(kResetPath), CgiLog { &m_log, kSource, __LINE__, CgiLogLines::Steps2To6 });
    if (!out.Succeeded()) {
        ShowMessageBox(this, LoadStr(10047), LoadStr(10048), MsgIcon::Stop);
        return 1;
    }
    if (out.result == QLatin1String("success")) {
        m_log.Add(QStringLiteral("Reset NAS preference successful."), kSource, __LINE__, 'I');
        return 0;
    }
    if (out.hasResult)
        m_log.Add(QStringLiteral("Reset NAS preference failed."), kSource, __LINE__, 'E');
    else
        m_log.Add(FormatStr(QStringLiteral("Wrong XML format[XML = %s]."), out.body), kSource, __LINE__, 'E');
    ShowMessageBox(this, LoadStr(10047), QString(), MsgIcon::Stop);
    return 1;
}

// 11536: the end of a status probe. The record is shared with its query thread: its
// number fields are atomics, so each read and write here is whole.
void CNasSvrView::OnProbeResult(int code, QueryCgiThreadArgument* block)
{
    RemoteSite& record = *block->record;
    if (code != 0) {
        record.failureCount.fetch_add(1);
    } else if (!(record.statusFlags.load() & kSiteNotEnabled)) {
        record.enablePromptState = kPromptNotAsked;
    } else if (record.enablePromptState.load() == kPromptNotAsked) {
        // Asked once; the state keeps the question away until the server is refreshed.
        record.enablePromptState = kPromptAsking;
        const int answer = ShowMessageBox(this, FormatStr(LoadStr(10044), record.ServerName()), QString(),
            MsgIcon::Question, MsgButtons::OkCancel);
        if (answer == kAnswerOk) {
            if (EnableDownloadService(&record) != 0)
                ShowMessageBox(
                    this, FormatStr(LoadStr(10045), record.ServerName()), QString(), MsgIcon::Exclamation);
            record.enablePromptState = kPromptYes;
        } else {
            record.enablePromptState = kPromptNo;
        }
    }
    // The first four probes after the start run back to back.
    if (record.probeCounter.load() < 4)
        record.tickCounter = record.refreshTime.load();
}

// 5794: a probe's reply had a status other than 200. The query thread waits until
// this returns, so it does not use the record's account while it is changed here.
void CNasSvrView::OnRefusedRequest(int status, QueryCgiThreadArgument* block)
{
    RemoteSite& record = *block->record;
    if (status == 401) {
        if (!record.loginDeclined.load())
            AskForLogin(record);
        return;
    }
    // The same status from the same server is shown once in a row.
    if (!m_monitor->TakeNewRefusal(status, block))
        return;
    QString name = record.ServerName();
    if (name.isEmpty())
        name = record.Address();
    ShowMessageBox(this, FormatStr(LoadStr(519), name, status), QString(), MsgIcon::Exclamation);
}

void CNasSvrView::AskForLogin(RemoteSite& record)
{
    if (!CConfirmPasswdDlg::AskAccount(record, this)) {
        // No more probes and no more dialogs until the server is refreshed.
        record.statusFlags.fetch_or(kSiteAuthFailed);
        record.failureCount = 0;
        record.loginDeclined = 1;
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    record.tickCounter = record.refreshTime.load(); // probe with the new account at the next tick
    record.ConnectShare();
    SaveServers(&record, false);
    QApplication::restoreOverrideCursor();
}

void CNasSvrView::OnRecordFreed(RemoteSite* record)
{
    // A record is freed only after its entry went or took another record; this
    // only makes sure that no entry can ever point at a freed record.
    for (QTreeWidgetItem* entry : ServerEntries()) {
        if (RecordOf(entry) == record)
            SetEntryData<RemoteSite>(entry, nullptr);
    }
}

// --- The tree --------------------------------------------------------------------

QList<QTreeWidgetItem*> CNasSvrView::ServerEntries() const
{
    QList<QTreeWidgetItem*> entries;
    for (int i = 0; i < m_root->childCount(); ++i)
        entries.append(m_root->child(i));
    return entries;
}

bool CNasSvrView::ContainsEntry(const QTreeWidgetItem* entry) const
{
    if (!entry)
        return false;
    if (entry == m_root)
        return true;
    for (QTreeWidgetItem* server : ServerEntries()) {
        if (server == entry)
            return true;
        for (int i = 0; i < server->childCount(); ++i) {
            if (server->child(i) == entry)
                return true;
        }
    }
    return false;
}

QTreeWidgetItem* CNasSvrView::EntryOf(const RemoteSite* record) const
{
    if (!record)
        return nullptr;
    for (QTreeWidgetItem* entry : ServerEntries()) {
        if (RecordOf(entry) == record)
            return entry;
    }
    return nullptr;
}

int CNasSvrView::EntryDepth(const QTreeWidgetItem* entry)
{
    if (!entry)
        return -1;
    int depth = 0;
    for (const QTreeWidgetItem* up = entry->parent(); up; up = up->parent())
        ++depth;
    return depth;
}

RemoteSite* CNasSvrView::RecordOf(const QTreeWidgetItem* entry)
{
    return EntryDepth(entry) == 1 ? reinterpret_cast<RemoteSite*>(EntryData(entry)) : nullptr;
}

CJobWorker* CNasSvrView::WorkerOf(const QTreeWidgetItem* entry)
{
    return EntryDepth(entry) == 2 ? reinterpret_cast<CJobWorker*>(EntryData(entry)) : nullptr;
}

int CNasSvrView::IconIdOf(const QTreeWidgetItem* entry)
{
    return entry ? entry->data(0, kIconRole).toInt() : 0;
}

void CNasSvrView::SetEntryIcon(QTreeWidgetItem* entry, int iconId)
{
    entry->setData(0, kIconRole, iconId);
    entry->setIcon(0, LoadIcon(iconId));
}

void CNasSvrView::SelectEntry(QTreeWidgetItem* entry)
{
    if (!entry)
        return;
    if (currentItem() == entry) {
        // Already current (Qt reports no change): the selection is handled anyway,
        // as a reselection in the tree control is.
        entry->setSelected(true);
        OnCurrentEntryChanged(entry);
        return;
    }
    setCurrentItem(entry);
}

std::unique_ptr<CJobWorker> CNasSvrView::MakeWorker()
{
    return m_workerFactory ? m_workerFactory(*m_environment) : nullptr;
}

void CNasSvrView::AddTaskListEntries(QTreeWidgetItem* serverEntry, RemoteSite& record)
{
    const bool selected = currentItem() == serverEntry;
    const int versionClass = record.GetServiceVariant();
    for (const servertree::TaskListEntry& list : servertree::kTaskListEntries) {
        auto* entry = new QTreeWidgetItem(serverEntry, QStringList { LoadStr(list.stringId) });
        SetEntryIcon(entry, list.iconId);
        std::unique_ptr<CJobWorker> worker = MakeWorker();
        if (!worker)
            continue; // the entry stays without a worker
        worker->Setup(static_cast<int32_t>(record.index.load()), record.Address(), record.port.load(),
            record.UserName(), record.Password(), list.listType, versionClass, this, TaskListWindow());
        worker->SetActive(selected);
        CJobWorker* raw = worker.release();
        m_workers.append(raw);
        SetEntryData(entry, raw);
        if (selected && list.listType == kRunList)
            ShowWorkerInTaskList(versionClass, raw, kRunList);
        raw->Start();
    }
    // Expanding lays the tree out at once unless a layout is pending anyway; with
    // one pending, the lists of many servers cost one layout, at the next idle moment.
    scheduleDelayedItemsLayout();
    serverEntry->setExpanded(true);
}

void CNasSvrView::DeleteEntry(QTreeWidgetItem* entry)
{
    if (!entry || entry == m_root)
        return;
    QTreeWidgetItem* parent = entry->parent();
    bool selectionInside = false;
    for (QTreeWidgetItem* up = currentItem(); up; up = up->parent())
        selectionInside = selectionInside || up == entry;

    // Qt moves the current entry while entries go; those moves are not the user's
    // selection and are not handled. Afterwards the parent is selected.
    const bool outer = !m_deleting;
    m_deleting = true;
    DeleteSubtree(entry);
    if (outer)
        m_deleting = false;
    if (outer && selectionInside)
        SelectEntry(parent);
}

void CNasSvrView::DeleteChildren(QTreeWidgetItem* entry)
{
    while (entry->childCount() > 0)
        DeleteEntry(entry->child(entry->childCount() - 1));
}

void CNasSvrView::DeleteSubtree(QTreeWidgetItem* entry)
{
    while (entry->childCount() > 0)
        DeleteSubtree(entry->child(entry->childCount() - 1));
    OnEntryDeleting(entry);
    delete entry;
}

void CNasSvrView::OnEntryDeleting(QTreeWidgetItem* entry)
{
    switch (EntryDepth(entry)) {
    case 1:
        // The thread is told to stop; the record goes when it has ended.
        if (RemoteSite* record = RecordOf(entry))
            m_monitor->RemoveRecord(record);
        return;
    case 2:
        // The worker stays listed until its end notice (code 7) frees it.
        if (CJobWorker* worker = WorkerOf(entry)) {
            worker->Stop();
            ForgetShownWorker(worker);
        }
        return;
    default:
        return;
    }
}

void CNasSvrView::OnCurrentEntryChanged(QTreeWidgetItem* entry)
{
    if (m_deleting || !entry)
        return;
    const int depth = EntryDepth(entry);

    // A new server's entry is selected as long as the user looks at the root (with
    // more than one server); once a server or list is chosen, new ones stay aside.
    m_selectNewEntries = depth == 0 && ServerCount() != 1;

    const QList<QTreeWidgetItem*> servers = ServerEntries();
    QTreeWidgetItem* server = nullptr;
    QTreeWidgetItem* shown = nullptr;
    switch (depth) {
    case 0:
        server = servers.isEmpty() ? nullptr : servers.first();
        shown = server && server->childCount() > 0 ? server->child(0) : nullptr;
        break;
    case 1:
        server = entry;
        shown = entry->childCount() > 0 ? entry->child(0) : nullptr;
        break;
    default:
        server = entry->parent();
        shown = entry;
        break;
    }

    CJobWorker* worker = WorkerOf(shown);
    if (worker) {
        ShowWorkerInTaskList(worker->VersionClass(), worker, worker->ListType());
        worker->WakeNow();
    } else {
        ShowWorkerInTaskList(3, nullptr, kNoList);
    }

    // Only the selected server's workers are active (the drop area follows its run list).
    QList<CJobWorker*> active;
    if (server) {
        for (int i = 0; i < server->childCount(); ++i) {
            if (CJobWorker* w = WorkerOf(server->child(i)))
                active.append(w);
        }
    }
    for (CJobWorker* w : std::as_const(m_workers))
        w->SetActive(active.contains(w));

    // With the drop area on, the run list of the selected server stays fresh even
    // while another of its lists is shown.
    if (worker && worker->ListType() != kRunList && m_environment->dropAreaEnabled.load() && server) {
        for (int i = 0; i < server->childCount(); ++i) {
            CJobWorker* w = WorkerOf(server->child(i));
            if (w && w->ListType() == kRunList) {
                w->WakeNow();
                break;
            }
        }
    }
}

// --- Display of the states (timer 423) ---------------------------------------------

void CNasSvrView::SetDisplayInterval(int ms)
{
    m_displayIntervalMs = ms;
    if (m_displayTimer.isActive())
        m_displayTimer.start(m_displayIntervalMs);
}

void CNasSvrView::UpdateServerStates()
{
    // The timer is single-shot and started again at the end, so a pass that shows
    // a box (none does today) can never overlap the next one.
    m_displayTimer.stop();
    bool anyConnecting = false;
    for (QTreeWidgetItem* entry : ServerEntries()) {
        RemoteSite* record = RecordOf(entry);
        if (!record)
            continue;
        // failureCount and statusFlags are atomics written by the query thread; the
        // state is decided from one read of each.
        const ServerState state = servertree::StateOf(*record);
        const bool wantLists = servertree::StateHasTaskLists(state);

        if (!wantLists && entry->childCount() > 0) {
            const bool current = GetCurrentServer() == record;
            DeleteChildren(entry);
            if (current)
                RedrawTaskList();
        } else if (wantLists && entry->childCount() == 0) {
            AddTaskListEntries(entry, *record);
        }

        // Only the GUI thread adds to the failure count (on a failed probe); the
        // query thread only sets it to 0. Clamping it here keeps it from wrapping.
        if (record->failureCount.load() >= servertree::kFailureCountCeiling)
            record->failureCount = 4;

        int icon = servertree::StateIconId(state);
        if (state == ServerState::Connecting) {
            icon += m_animationIndex;
            anyConnecting = true;
        }
        if (IconIdOf(entry) != icon)
            SetEntryIcon(entry, icon);
    }
    // Every connecting entry shows the same frame, and the frame moves on once per
    // pass. Moving it on per entry would turn each icon by the number of connecting
    // servers, which with four of them is no movement at all.
    if (anyConnecting)
        m_animationIndex = (m_animationIndex + 1) % servertree::kConnectingFrames;
    m_displayTimer.start(m_displayIntervalMs);
}

// --- Tool tips, hit test, context menu, keys -----------------------------------------

QString CNasSvrView::ToolTipText(const QTreeWidgetItem* entry) const
{
    if (EntryDepth(entry) == 2)
        entry = entry->parent();
    const RemoteSite* record = RecordOf(entry);
    if (!record)
        return QString();
    return servertree::ServerToolTip(record->ServerName(), LoadStr(record->GetStatusStringId()));
}

CNasSvrView::Hit CNasSvrView::HitTest(const QPoint& viewportPos) const
{
    Hit hit;
    // The row under the point, wherever the point lies across it.
    const QModelIndex row = indexAt(QPoint(header()->sectionViewportPosition(0) + 1, viewportPos.y()));
    if (!row.isValid())
        return hit; // nowhere
    hit.entry = itemFromIndex(row);
    const QRect rect = visualRect(row);
    if (viewportPos.y() < rect.top() || viewportPos.y() > rect.bottom()) {
        hit.entry = nullptr;
        return hit;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = rect;
    const int labelWidth = itemDelegateForIndex(row)->sizeHint(option, row).width();
    if (viewportPos.x() < rect.left())
        hit.area = HitArea::Elsewhere;
    else if (viewportPos.x() < rect.left() + labelWidth)
        hit.area = HitArea::Label;
    else
        hit.area = HitArea::RightOfLabel;
    return hit;
}

std::unique_ptr<QMenu> CNasSvrView::BuildContextMenu(const Hit& hit) const
{
    struct Item {
        int stringId; // 0: a separator
        int command;
    };
    std::vector<Item> items;
    const Item refreshServer { 10053, kCmdRefreshServer };
    const Item addServer { 10050, kCmdAddServer };
    if (hit.area == HitArea::Nowhere || hit.area == HitArea::RightOfLabel) {
        items = { refreshServer, { 0, 0 }, addServer };
    } else if (hit.area == HitArea::Label) {
        switch (EntryDepth(hit.entry)) {
        case 0:
            items = { { 10049, kCmdReloadServers }, { 0, 0 }, addServer };
            break;
        case 1:
            items = { refreshServer, { 0, 0 }, { 10051, kCmdRemoveServer }, { 10073, kCmdEditServer },
                { 10052, kCmdSetConfig } };
            break;
        default:
            items = { refreshServer };
            break;
        }
    }
    if (items.empty())
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    for (const Item& item : items) {
        if (item.stringId == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(LoadStr(item.stringId));
        action->setData(item.command);
        action->setObjectName(QString::number(item.command));
    }
    return menu;
}

void CNasSvrView::ShowContextMenu(const QPoint& viewportPos)
{
    const Hit hit = HitTest(viewportPos);
    std::unique_ptr<QMenu> menu = BuildContextMenu(hit);
    if (!menu)
        return;
    // Centred on the point, as the menu opens in the tree control.
    const QPoint global = viewport()->mapToGlobal(viewportPos);
    const QPoint at(global.x() - menu->sizeHint().width() / 2, global.y());
    QAction* chosen = m_menuExec ? m_menuExec(*menu, at) : menu->exec(at);
    if (!chosen)
        return;
    // The menu's loop may have run the display pass, which can delete task-list
    // entries: the entry hit is used only when it is still in the tree.
    CarryOut(chosen->data().toInt(), ContainsEntry(hit.entry) ? hit.entry : nullptr);
}

void CNasSvrView::CarryOut(int command, QTreeWidgetItem* entry)
{
    switch (command) {
    case kCmdSetConfig:
        emit mainWindowCommand(command);
        return;
    case kCmdRefreshServer:
        if (entry)
            RefreshServer(entry);
        return;
    default:
        OnCommand(command);
        return;
    }
}

void CNasSvrView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        QTreeWidgetItem* selected = currentItem();
        switch (EntryDepth(selected)) {
        case 0:
            ReloadServers();
            break;
        case 1:
            RefreshServer(selected);
            break;
        case 2:
            RefreshList(selected);
            break;
        default:
            break;
        }
    } else if (event->key() == Qt::Key_Delete) {
        RemoveServerCommand();
    }
    QTreeWidget::keyPressEvent(event);
}

void CNasSvrView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // The right button selects the entry whose label it hits; the menu opens when
    // it is released.
    const Hit hit = HitTest(event->position().toPoint());
    if (hit.area == HitArea::Label)
        SelectEntry(hit.entry);
    event->accept();
}

void CNasSvrView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    ShowContextMenu(event->position().toPoint());
}

bool CNasSvrView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(event);
    // A tool tip only over a server entry's icon or label; its text is made now.
    auto* help = static_cast<QHelpEvent*>(event);
    const Hit hit = HitTest(help->pos());
    const QString text
        = hit.area == HitArea::Label && EntryDepth(hit.entry) == 1 ? ToolTipText(hit.entry) : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, viewport(), visualItemRect(hit.entry));
    }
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
