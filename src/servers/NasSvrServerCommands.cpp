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

using namespace nassvrview;
// --- Servers -------------------------------------------------------------------

RemoteSite* CNasSvrView::AddServer(std::unique_ptr<RemoteSite> record, bool save)
{
    if (!record)
        return nullptr;
    // New servers go at the end of the list, after every stored one: the order of
    // the stored sections stays the order of adding.
    if (!m_storedWaiting.empty())
        ListStoredServers(StoredServersWaiting());
    return ListServer(std::move(record), save);
}

RemoteSite* CNasSvrView::ListServer(std::unique_ptr<RemoteSite> record, bool save)
{
    if (!record)
        return nullptr;
    record->SetServerName(TrimLineFeeds(record->ServerName()));
    const QString name = record->ServerName();
    const QString address = record->Address();

    // The port first: it is a plain number, the address a guarded text.
    const int32_t port = record->port.load();
    for (int i = 0; i < m_root->childCount(); ++i) {
        QTreeWidgetItem* entry = m_root->child(i);
        RemoteSite* existing = RecordOf(entry);
        if (!existing || existing->port.load() != port || existing->Address() != address)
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
    // Posted servers come after the stored list; the last go of its listing
    // delivers them.
    if (!m_storedWaiting.empty())
        return;
    while (!m_postedRecords.empty()) {
        auto [save, record] = std::move(m_postedRecords.front());
        m_postedRecords.pop_front();
        AddServer(std::move(record), save);
    }
}

void CNasSvrView::ListStoredServers(int most)
{
    for (int listed = 0; listed < most && !m_storedWaiting.empty(); ++listed) {
        std::unique_ptr<RemoteSite> record = std::move(m_storedWaiting.front());
        m_storedWaiting.pop_front();
        ListServer(std::move(record), false);
    }
    if (!m_storedWaiting.empty()) {
        // The rest follow as soon as the events that came in meanwhile are handled.
        m_storedListingTimer.start();
        return;
    }
    m_storedListingTimer.stop();
    DeliverPostedRecords();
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
