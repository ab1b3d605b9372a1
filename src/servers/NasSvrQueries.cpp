/*
 * Answers questions about the server tree without changing it: which server is current, which list
 * is selected, which worker serves a list, and which servers are available. Depth 1 entries are
 * servers and carry a RemoteSite record. Depth 2 entries are their task lists and carry a
 * CJobWorker. RecordOf and WorkerOf return data only at those depths, so every query first sorts
 * entries by depth.
 */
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
// --- Questions ---------------------------------------------------------------------

RemoteSite* CNasSvrView::GetCurrentServer() const
{
    return RecordOf(GetCurrentServerEntry());
}

// With several servers, a selected server is current and a selected list gives its parent server.
// The root, or no selection, falls back to the first server.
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

// The root or a server entry counts as the run list. Only a depth 2 entry is mapped, by its label
// text, to a list type.
int CNasSvrView::GetCurrentListType() const
{
    QTreeWidgetItem* selected = currentItem();
    if (ServerCount() == 0 || !selected)
        return kNoList;
    if (EntryDepth(selected) < 2)
        return kRunList;
    return servertree::ListTypeOfText(selected->text(0));
}

// Finds the list by its loaded label text, so a list type whose string is empty finds nothing. Any
// entry that is not at depth 1 gives null.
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

// A server counts when it has no failures and neither kSiteNotEnabled nor kSiteAuthFailed is set.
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
    // Appends, so whatever the caller already had in out is kept.
    out.append(ServersInViewOrder());
}

bool CNasSvrView::HasVersion10Server() const
{
    for (QTreeWidgetItem* entry : ServerEntries()) {
        const RemoteSite* record = RecordOf(entry);
        // Only an exact "1.0" version text matches.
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

// Same servers and order as ServersInViewOrder, as const pointers for the dialogs.
QList<const RemoteSite*> CNasSvrView::ServersForDialogs() const
{
    QList<const RemoteSite*> servers;
    for (RemoteSite* record : ServersInViewOrder())
        servers.append(record);
    return servers;
}
