#include "tasks/JobView.h"

#include "base/Profile.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"
#include "tasks/JobListColumns.h"
#include "tasks/JobListModel.h"
#include "tasks/JobWorker.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>

namespace {

constexpr int kNoticeListChanged = 3;

// Menu titles by string id.
constexpr int kStrRestartTask = 10003;
constexpr int kStrDumpDiagnostic = 10004;
constexpr int kStrExploreFolder = 10005;
constexpr int kStrDeleteTask = 10006;
constexpr int kStrPauseTask = 10007;
constexpr int kStrSetShareTime = 10008;
constexpr int kStrIncreasePriority = 10009;
constexpr int kStrDecreasePriority = 10010;
constexpr int kStrBtProperty = 10072;

// Finds the rows of tasks by their text and index, for a selection that follows its
// tasks: a task gets a row holding its text, among several the one whose index is
// nearest its own (the lower index on a tie), and no row goes to two tasks.
class TaskRowFinder {
public:
    // Only rows holding one of texts are looked at.
    TaskRowFinder(const CJobListModel& model, const QSet<QString>& texts)
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            const CJobItem& item = model.ItemAt(row);
            if (texts.contains(item.strFields[0]))
                m_rows[item.strFields[0]].emplace(item.nIndex, row);
        }
    }

    // The row for the task, taken so that no later task gets it; -1 when no row is left.
    int Take(const QString& text, int32_t nIndex)
    {
        auto found = m_rows.find(text);
        if (found == m_rows.end() || found->empty())
            return -1;
        std::multimap<int32_t, int>& byIndex = *found;
        auto best = byIndex.lower_bound(nIndex);
        if (best == byIndex.end()) {
            best = std::prev(best);
        } else if (best != byIndex.begin()) {
            const auto below = std::prev(best);
            if (int64_t(nIndex) - below->first <= int64_t(best->first) - nIndex)
                best = below;
        }
        const int row = best->second;
        byIndex.erase(best);
        return row;
    }

private:
    QHash<QString, std::multimap<int32_t, int>> m_rows; // text -> (nIndex -> row)
};

} // namespace

CJobView::CJobView(Profile& profile, QWidget* parent)
    : QTreeView(parent)
    , m_profile(profile)
    , m_model(new CJobListModel(this))
{
    setObjectName(QStringLiteral("JobView"));
    setModel(m_model);
    // A flat list in report style: whole rows selected, several at a time, nothing
    // editable, the selection still visible while another pane has the focus.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // the worker sorts; the header only shows the mark
    // The right button is handled here, press and release, not by the framework's
    // context-menu event.
    setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setContextMenuPolicy(Qt::PreventContextMenu);

    QHeaderView* head = header();
    head->setObjectName(QStringLiteral("JobViewHeader"));
    head->setStretchLastSection(false); // widths are exactly what the profile says
    head->setSectionsMovable(false);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(false);
    head->setMinimumSectionSize(0);
    head->setSectionResizeMode(QHeaderView::Interactive);
    connect(head, &QHeaderView::sectionClicked, this, &CJobView::OnColumnClick);
}

CJobView::~CJobView()
{
    // The shown worker may already be gone (its owner can go first), so it is not
    // touched here; its notices to this view are dropped once the view is destroyed.
    SaveColumnWidths();
}

void CJobView::AttachWorker(int versionClass, CJobWorker* worker, int listType)
{
    // At most one worker is shown: only the shown one fetches every second and
    // posts its changes here.
    if (m_worker)
        m_worker->SetShown(false);
    if (worker)
        worker->SetShown(true);

    const bool classChanged = versionClass != m_versionClass;
    m_worker = worker;
    m_listType = listType;
    m_versionClass = versionClass;
    if (classChanged)
        emit versionClassChanged(versionClass);

    RebuildColumns();
    DeleteAllRows();
    Refill();
    if (m_worker)
        m_worker->WakeNow();
}

void CJobView::ClearShownWorker()
{
    if (m_worker)
        m_worker->SetShown(false);
    const bool classChanged = m_versionClass != 3;
    m_worker = nullptr;
    m_listType = kNoList;
    m_versionClass = 3;
    RebuildColumns(); // no worker: no columns, and the rows go with them
    m_lastCount = 0;
    if (classChanged)
        emit versionClassChanged(m_versionClass);
}

void CJobView::RebuildColumns()
{
    std::vector<JobListColumn> layout;
    if (m_worker)
        layout = JobListColumnLayout(m_listType, m_versionClass);
    m_model->SetColumns(layout);
    if (layout.empty())
        return;

    const CJobSortInfo sort = m_worker->GetSortInfo();
    m_model->SetSortMark(sort.nColumn, sort.nOrder);

    const QString section = JobViewProfileSection(m_listType);
    for (int c = 0; c < static_cast<int>(layout.size()); ++c) {
        const int fallback = layout[static_cast<size_t>(c)].defaultWidth;
        int width = m_profile.GetProfileInt(section, JobViewWidthEntry(c), fallback);
        if (width < 0) // not a width; someone edited the profile by hand
            width = fallback;
        header()->resizeSection(c, width);
    }
}

void CJobView::Refill()
{
    if (!m_worker)
        return;
    // One snapshot under the worker's lock: the refresh thread may replace the held
    // list at any moment, and a count read apart from the records could disagree
    // with them.
    const CJobItemArray items = m_worker->GetItems();
    const int count = items.GetCount();
    // The rows may now change under the selection (a task added in the service
    // shifts every row): note which tasks are selected, to select them again below.
    const SelectionByTask before = CaptureSelection();
    // A shorter list is drawn from scratch: which rows went cannot be told from
    // the records.
    bool changed = false;
    if (count < m_lastCount) {
        DeleteAllRows();
        changed = true;
    }
    m_lastCount = count;
    if (m_model->UpdateRows(items))
        changed = true;
    if (changed)
        RestoreSelection(before);
    FollowRememberedTask(items);
}

CJobView::SelectionByTask CJobView::CaptureSelection() const
{
    SelectionByTask before;
    for (int row : SelectedRowsAscending()) {
        const CJobItem& item = m_model->ItemAt(row);
        before.selected.push_back({ item.nIndex, item.strFields[0] });
    }
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() < m_model->rowCount()) {
        const CJobItem& item = m_model->ItemAt(current.row());
        before.hasCurrent = true;
        before.current = { item.nIndex, item.strFields[0] };
        before.currentColumn = current.column();
    }
    return before;
}

void CJobView::RestoreSelection(const SelectionByTask& before)
{
    if (before.selected.empty() && !before.hasCurrent)
        return;
    QSet<QString> texts;
    for (const TaskKey& task : before.selected)
        texts.insert(task.text);

    std::vector<int> rows;
    if (!texts.isEmpty()) {
        TaskRowFinder finder(*m_model, texts);
        for (const TaskKey& task : before.selected) {
            const int row = finder.Take(task.text, task.nIndex);
            if (row >= 0)
                rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
    }
    // Only a selection that differs is set, so an unchanged one emits nothing.
    if (QList<int>(rows.begin(), rows.end()) != SelectedRowsAscending()) {
        QItemSelection selection;
        const int lastColumn = std::max(0, m_model->columnCount() - 1);
        for (size_t first = 0; first < rows.size();) {
            size_t last = first;
            while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
                ++last;
            selection.select(m_model->index(rows[first], 0), m_model->index(rows[last], lastColumn));
            first = last + 1;
        }
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    if (before.hasCurrent) {
        TaskRowFinder finder(*m_model, { before.current.text });
        const int row = finder.Take(before.current.text, before.current.nIndex);
        if (row >= 0 && row != currentIndex().row())
            selectionModel()->setCurrentIndex(
                m_model->index(row, before.currentColumn), QItemSelectionModel::NoUpdate);
    }
}

void CJobView::FollowRememberedTask(const CJobItemArray& items)
{
    if (m_rememberedText.isEmpty() || m_rememberedRow == -1)
        return;
    // Among rows of the remembered text, the task whose index is nearest.
    int found = -1;
    int64_t distance = 0;
    for (int row = 0; row < items.GetCount(); ++row) {
        const CJobItem& item = items.GetAt(row);
        if (item.strFields[0] != m_rememberedText)
            continue;
        const int64_t gap = std::abs(int64_t(item.nIndex) - m_rememberedIndex);
        if (found < 0 || gap < distance) {
            found = row;
            distance = gap;
        }
    }
    // Still in its row (or gone): the memory stays for the next refill.
    if (found < 0 || found == m_rememberedRow)
        return;
    SelectOnly(found);
    m_rememberedRow = -1;
    m_rememberedIndex = -1;
    m_rememberedText.clear();
}

void CJobView::DeleteAllRows()
{
    m_model->RemoveAllRows();
}

void CJobView::RefreshNow()
{
    DeleteAllRows();
    Refill();
    if (m_worker)
        m_worker->WakeNow();
}

void CJobView::OnColumnClick(int column)
{
    if (m_worker && m_model->columnCount() > 0) {
        m_worker->SortByColumn(column);
        const CJobSortInfo sort = m_worker->GetSortInfo();
        m_model->SetSortMark(column, sort.nOrder);
    }
    const int selected = GetSelectedCount();
    if (selected == 1)
        RememberSelection();
    else if (selected > 1)
        clearSelection();
    Refill();
    if (m_worker)
        m_worker->WakeNow();
}

void CJobView::OnJobListNotify(int code, int param, CJobWorker* worker)
{
    // Runs on the GUI thread: the refresh thread only queues the call, and the worker
    // drops its queued notices when it is destroyed, so `worker` is alive here. The
    // records themselves are read through the worker, under its lock (Refill).
    Q_UNUSED(param); // failures (codes 1, 2, 4, 5, 6) leave the rows as they are
    // A notice queued before the shown worker changed belongs to a list that is no
    // longer on screen.
    if (!m_worker || worker != m_worker)
        return;
    if (code == kNoticeListChanged)
        Refill();
}

QList<int> CJobView::SelectedRowsAscending() const
{
    std::set<int> rows;
    if (const QItemSelectionModel* selection = selectionModel()) {
        for (const QItemSelectionRange& range : selection->selection()) {
            if (!range.isValid())
                continue;
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows.insert(row);
        }
    }
    return QList<int>(rows.begin(), rows.end());
}

int CJobView::GetSelectedCount() const
{
    return static_cast<int>(SelectedRowsAscending().size());
}

int CJobView::GetRowCount() const
{
    return m_model->rowCount();
}

int CJobView::GetSelectedTaskIndex() const
{
    const QList<int> rows = SelectedRowsAscending();
    if (rows.isEmpty())
        return -1;
    return m_model->CellText(rows.first(), 0).toInt() - 1;
}

int CJobView::GetSelectedTaskKind() const
{
    const QList<int> rows = SelectedRowsAscending();
    if (rows.isEmpty())
        return kTaskKindNone;
    return JobTaskKindOf(m_model->CellText(rows.first(), 1));
}

QString CJobView::GetSelectedTaskText() const
{
    const QList<int> rows = SelectedRowsAscending();
    if (rows.isEmpty())
        return QString();
    return m_model->CellText(rows.first(), 1);
}

QList<SelectedJobTask> CJobView::SelectedTasks() const
{
    QList<SelectedJobTask> tasks;
    for (int row : SelectedRowsAscending()) {
        const CJobItem& item = m_model->ItemAt(row);
        tasks.append({ row, item.nIndex, item.strFields[0], m_listType, m_versionClass, m_worker });
    }
    return tasks;
}

QList<int> CJobView::GetSelectedTaskIndexes() const
{
    QList<int> indexes;
    for (int row : SelectedRowsAscending())
        indexes.append(m_model->ItemAt(row).nIndex);
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    return indexes;
}

bool CJobView::RememberSelection()
{
    const QList<int> rows = SelectedRowsAscending();
    if (rows.size() != 1) {
        m_rememberedRow = -1;
        m_rememberedIndex = -1;
        m_rememberedText.clear();
        return false;
    }
    m_rememberedRow = rows.first();
    m_rememberedText = m_model->CellText(m_rememberedRow, 1);
    m_rememberedIndex = m_model->ItemAt(m_rememberedRow).nIndex;
    return true;
}

void CJobView::SelectOnly(int row)
{
    if (SelectedRowsAscending() == QList<int> { row } && currentIndex().row() == row)
        return;
    selectionModel()->setCurrentIndex(
        m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CJobView::SaveColumnWidths()
{
    const int columns = m_model->columnCount();
    if (columns == 0)
        return;
    const QString section = JobViewProfileSection(m_listType);
    // All widths in one write of the profile.
    ProfileBatch batch(m_profile);
    for (int c = 0; c < columns; ++c) {
        const int width = header()->sectionSize(c);
        if (width != 0)
            m_profile.WriteProfileInt(section, JobViewWidthEntry(c), width);
    }
}

void CJobView::SetCurrentServerProvider(std::function<RemoteSite*()> provider)
{
    m_currentServer = std::move(provider);
}

void CJobView::SetMenuExecHook(MenuExecHook hook)
{
    m_menuExec = std::move(hook);
}

std::unique_ptr<QMenu> CJobView::BuildContextMenu()
{
    const int selected = GetSelectedCount();
    if (selected == 0)
        return nullptr;
    if (m_listType != kRunList && m_listType != kPauseList && m_listType != kFinishList)
        return nullptr;

    // No parent: the caller owns the menu, and a view destroyed while the menu is
    // open must not delete it from under its owner.
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("JobViewMenu"));
    auto add = [&menu](int stringId, int command) {
        QAction* action = menu->addAction(LoadStr(stringId));
        action->setData(command);
        action->setObjectName(QString::number(command));
    };

    if (selected > 1) {
        add(kStrDeleteTask, kCmdDeleteTask);
        return menu;
    }

    RemoteSite* server = m_currentServer ? m_currentServer() : nullptr;
    // Only a connection that was made counts; the menu never tries one itself (the
    // Explore command does, and may block while it does).
    const bool shareWorks = server && server->shareConnectionResult.load() == 0;

    switch (m_listType) {
    case kRunList: {
        add(kStrPauseTask, kCmdPauseTask);
        if (GetSelectedTaskKind() == kTaskKindTorrent) {
            if (m_versionClass == 1)
                add(kStrBtProperty, kCmdBtProperty);
            else if (m_versionClass != 2) // "0.5" servers keep no sharing time per task
                add(kStrSetShareTime, kCmdSetShareTime);
        }
        add(kStrDumpDiagnostic, kCmdDumpDiagnostic);
        if (shareWorks)
            add(kStrExploreFolder, kCmdExploreFolder);
        add(kStrDeleteTask, kCmdDeleteTask);
        const int serverClass = server ? server->GetServiceVariant() : 3;
        if (serverClass == 0 || serverClass == 1) {
            const int taskIndex = GetSelectedTaskIndex();
            bool separated = false;
            if (taskIndex > 0) {
                menu->addSeparator();
                separated = true;
                add(kStrIncreasePriority, kCmdIncreasePriority);
            }
            if (taskIndex < GetRowCount() - 1) {
                if (!separated)
                    menu->addSeparator();
                add(kStrDecreasePriority, kCmdDecreasePriority);
            }
        }
        break;
    }
    case kPauseList:
        add(kStrRestartTask, kCmdRestartTask);
        add(kStrDumpDiagnostic, kCmdDumpDiagnostic);
        if (shareWorks)
            add(kStrExploreFolder, kCmdExploreFolder);
        add(kStrDeleteTask, kCmdDeleteTask);
        break;
    default: // finish list
        if (shareWorks)
            add(kStrExploreFolder, kCmdExploreFolder);
        add(kStrDeleteTask, kCmdDeleteTask);
        break;
    }
    return menu;
}

void CJobView::OnRightButtonDown(const QPoint& viewportPos)
{
    const QModelIndex hit = indexAt(viewportPos);
    if (!hit.isValid())
        return;
    const QList<int> rows = SelectedRowsAscending();
    // Two or more selected rows stay as they are, so that a command can act on all.
    if (rows.isEmpty() || (rows.size() == 1 && rows.first() != hit.row()))
        SelectOnly(hit.row());
}

void CJobView::OnRightButtonUp(const QPoint& viewportPos, const QPoint& globalPos)
{
    if (!indexAt(viewportPos).isValid())
        return;
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    if (!menu)
        return;
    // Centred horizontally on the pointer.
    const QPoint at(globalPos.x() - menu->sizeHint().width() / 2, globalPos.y());
    QPointer<CJobView> self(this);
    QAction* chosen = m_menuExec ? m_menuExec(*menu, at) : menu->exec(at);
    if (!self || !chosen)
        return;
    const int command = chosen->data().toInt();
    if (IsJobCommand(command))
        emit commandRequested(command);
}

void CJobView::keyPressEvent(QKeyEvent* event)
{
    // F5 with Shift, Ctrl or Alt held refreshes as well: the key alone decides.
    if (event->key() == Qt::Key_F5) {
        RefreshNow();
    } else if (event->key() == Qt::Key_Delete) {
        if (GetSelectedCount() > 0)
            emit commandRequested(kCmdDeleteTask);
    } else if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        selectAll();
    }
    QTreeView::keyPressEvent(event);
}

void CJobView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        OnRightButtonDown(event->position().toPoint());
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void CJobView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        OnRightButtonUp(event->position().toPoint(), event->globalPosition().toPoint());
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}
