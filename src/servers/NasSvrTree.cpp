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
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

using servertree::ServerState;

using namespace nassvrview;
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

namespace {

// Labels measured and kept at most; past that (servers renamed or replaced over
// and over) the kept widths start afresh.
constexpr int kMaxKeptLabelWidths = 4096;

} // namespace

int CNasSvrView::LabelWidth(const QTreeWidgetItem* entry) const
{
    // Every icon is 16x16, so the text and whether there is an icon decide the width.
    const std::pair<QString, bool> key { entry->text(0), !entry->icon(0).isNull() };
    const auto kept = m_labelWidths.constFind(key);
    if (kept != m_labelWidths.constEnd())
        return kept.value();
    const QModelIndex index = indexFromItem(entry, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int width = itemDelegateForIndex(index)->sizeHint(option, index).width();
    if (m_labelWidths.size() >= kMaxKeptLabelWidths)
        m_labelWidths.clear();
    m_labelWidths.insert(key, width);
    return width;
}

int CNasSvrView::sizeHintForColumn(int column) const
{
    if (column != 0)
        return QTreeWidget::sizeHintForColumn(column);
    ensurePolished();
    // The shown entries are those whose parents are all expanded; each is indented
    // by its depth, plus one step for the decoration of the top level.
    const int step = indentation();
    const int firstLevel = rootIsDecorated() ? 1 : 0;
    int widest = -1;
    std::vector<std::pair<const QTreeWidgetItem*, int>> shown;
    for (int i = 0; i < topLevelItemCount(); ++i)
        shown.emplace_back(topLevelItem(i), 0);
    while (!shown.empty()) {
        const auto [entry, depth] = shown.back();
        shown.pop_back();
        if (entry->isHidden())
            continue;
        widest = std::max(widest, LabelWidth(entry) + (depth + firstLevel) * step);
        if (!entry->isExpanded())
            continue;
        for (int i = 0; i < entry->childCount(); ++i)
            shown.emplace_back(entry->child(i), depth + 1);
    }
    return widest;
}

void CNasSvrView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_labelWidths.clear();
    QTreeWidget::changeEvent(event);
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
    bool listsWanted = false;
    bool iconChanged = false;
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
            listsWanted = true;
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
        if (IconIdOf(entry) != icon) {
            // With a layout pending, a changed icon costs no fresh measure of the
            // column (it is as wide as its widest entry): the pass costs one layout,
            // at the next idle moment, however many icons change.
            if (!iconChanged)
                scheduleDelayedItemsLayout();
            iconChanged = true;
            SetEntryIcon(entry, icon);
        }
    }
    // Every connecting entry shows the same frame, and the frame moves on once per
    // pass. Moving it on per entry would turn each icon by the number of connecting
    // servers, which with four of them is no movement at all.
    if (anyConnecting)
        m_animationIndex = (m_animationIndex + 1) % servertree::kConnectingFrames;
    if (listsWanted)
        AddWantedTaskLists();
    m_displayTimer.start(m_displayIntervalMs);
}

namespace {

// Servers given their task lists (three entries, three workers and their threads)
// in one go on the GUI thread: a few milliseconds' work. At start hundreds of
// servers become available within a second; the rest wait for the next go.
constexpr int kServersGivenListsPerGo = 8;

} // namespace

void CNasSvrView::AddWantedTaskLists()
{
    // Each go looks at the entries as they are now, in the tree's order: a server
    // removed, or no longer available, since the last go is simply not met again.
    int given = 0;
    bool moreWanted = false;
    for (QTreeWidgetItem* entry : ServerEntries()) {
        RemoteSite* record = RecordOf(entry);
        if (!record || entry->childCount() != 0
            || !servertree::StateHasTaskLists(servertree::StateOf(*record)))
            continue;
        if (given == kServersGivenListsPerGo) {
            moreWanted = true;
            break;
        }
        AddTaskListEntries(entry, *record);
        ++given;
    }
    if (!moreWanted || m_taskListsQueued)
        return;
    // The rest follow as soon as the events that came in meanwhile are handled.
    m_taskListsQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_taskListsQueued = false;
        AddWantedTaskLists();
    });
}
