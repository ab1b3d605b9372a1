/*
 * Implements the main window's intake commands on top of an IntakeServers view of the server list:
 * an adapter that forwards to the server list view, the task-limit check, and the commands that
 * open the chooser, the URL dialog or the torrent dialog. Commands that add tasks ask
 * CheckTaskCeiling first, then read the current server and open a modal dialog built from the
 * shared IntakeContext. After an accepted torrent dialog the target server is looked up in the
 * list again before its count is raised, since the dialog's event loop may have removed it.
 */
#include "intake/IntakeCommands.h"

#include "base/MessageBox.h"
#include "intake/CreateBTDownloadDlg.h"
#include "intake/CreateURLDownloadDlg.h"
#include "intake/NewJobDlg.h"
#include "resources/Resources.h"
#include "servers/NasSvrView.h"
#include "servers/RemoteSite.h"

#include <QDialog>

RemoteSite* NasSvrViewServers::GetCurrentServer() const
{
    return m_view.GetCurrentServer();
}

int NasSvrViewServers::CountAvailableServers() const
{
    return m_view.CountAvailableServers();
}

void NasSvrViewServers::ListServers(QList<RemoteSite*>& out) const
{
    m_view.ListServers(out);
}

bool NasSvrViewServers::ServerChosenByUser() const
{
    const QTreeWidgetItem* selected = m_view.currentItem();
    // No current item, or one at EntryDepth 0, means the current server is only the fallback;
    // depth 1 or more counts as the user's choice.
    return selected && CNasSvrView::EntryDepth(selected) >= 1;
}

bool CheckTaskCeiling(QWidget* parent, const IntakeServers& servers)
{
    const RemoteSite* server = servers.GetCurrentServer();
    // With no current server there is no limit to enforce, so the check lets the caller go on.
    if (!server)
        return true;
    // Atomics written by the query thread; the total count under its lock there.
    const int limit = server->taskLimit.load();
    // A limit of -1 means unlimited even with the flag set. Example: flag 1, limit 10, total 10
    // blocks and shows string 756; total 9 passes.
    if (server->overwriteFlag.load() != 0 && limit != -1 && server->TotalTaskCount() >= limit) {
        ShowMessageBox(parent, LoadStr(756));
        return false;
    }
    return true;
}

CIntakeCommands::CIntakeCommands(CNasSvrView& view, IntakeContext context, QWidget* owner)
    : m_servers(std::make_unique<NasSvrViewServers>(view))
    , m_context(std::move(context))
    , m_owner(owner)
{
    // A servers pointer already in the context wins; only a null one is replaced by the view
    // adapter, which m_servers keeps alive as long as this object.
    if (!m_context.servers)
        m_context.servers = m_servers.get();
}

CIntakeCommands::CIntakeCommands(IntakeContext context, QWidget* owner)
    : m_context(std::move(context))
    , m_owner(owner)
{
}

CIntakeCommands::~CIntakeCommands() = default;

void CIntakeCommands::AddDownloadTask()
{
    // The ceiling check runs before the variant is looked at, so the limit message can show even
    // for a variant that opens no dialog.
    if (!CheckTaskCeiling(m_owner, *m_context.servers))
        return;
    RemoteSite* current = m_context.servers->GetCurrentServer();
    if (!current)
        return;
    // Variants 0 and 1 get the task-type chooser, 2 goes straight to an empty torrent dialog, and
    // any other value does nothing.
    switch (current->GetServiceVariant()) {
    case 0:
    case 1: {
        CNewJobDlg chooser(m_context, m_owner);
        chooser.exec();
        return;
    }
    case 2:
        OpenTorrentDialog(QString());
        return;
    default:
        return;
    }
}

int CIntakeCommands::OpenTorrentDialog(const QString& path)
{
    CCreateBTDownloadDlg dialog(m_context, m_owner);
    dialog.SetTorrentPath(path);
    return dialog.exec();
}

int CIntakeCommands::OpenUrlDialog(const QString& url)
{
    CCreateURLDownloadDlg dialog(m_context, m_owner);
    dialog.SetURL(url);
    return dialog.exec();
}

int CIntakeCommands::AddTorrentTask(const QString& path)
{
    CCreateBTDownloadDlg dialog(m_context, m_owner);
    dialog.SetTorrentPath(path);
    const int result = dialog.exec();
    RemoteSite* added = dialog.AddedTo();
    // A cancelled dialog, or one that names no target server, returns its result without touching
    // any count.
    if (result != QDialog::Accepted || !added)
        return result;
    // The dialog ran an event loop: the server may have been removed meanwhile.
    QList<RemoteSite*> listed;
    m_context.servers->ListServers(listed);
    if (listed.contains(added)) {
        // Counted at once rather than at the next probe; skipped when the query
        // thread holds the lock right now.
        added->TryAddToTotalTaskCount(1);
    }
    return result;
}

void CIntakeCommands::WorkOffTorrentQueue(QStringList& queue)
{
    // With no available server the queue is left whole for a later call.
    if (m_context.servers->CountAvailableServers() < 1)
        return;
    while (!queue.isEmpty()) {
        const QString path = queue.takeFirst();
        // The path has already been taken off the queue, so when the ceiling stops the loop that
        // file is gone and only the rest remain queued.
        if (!CheckTaskCeiling(m_owner, *m_context.servers))
            return;
        AddTorrentTask(path);
    }
}
