/*
 * Implements TaskCommandHost over the server list view, the task list view and a parent widget for
 * boxes. Nearly every method forwards to one of the two views; SelectedTasks reads the task view's
 * model and selection directly, and the delete question, message boxes and wait cursor are shown
 * here. The share-time dialog is opened only through the opener the main window sets. m_waitDepth
 * counts the wait cursors this object set, so that an extra EndWaitCursor never restores a cursor
 * set elsewhere.
 */
#include "tasks/TaskCommandUi.h"

#include "servers/NasSvrView.h"
#include "tasks/CancelJobDlg.h"
#include "tasks/JobListModel.h"
#include "tasks/JobView.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <algorithm>

CTaskCommandUi::CTaskCommandUi(CNasSvrView& servers, CJobView& tasks, QWidget* boxParent)
    : m_servers(servers)
    , m_tasks(tasks)
    , m_boxParent(boxParent)
{
}

RemoteSite* CTaskCommandUi::CurrentServer()
{
    return m_servers.GetCurrentServer();
}

int CTaskCommandUi::CurrentListType()
{
    return m_servers.GetCurrentListType();
}

// The run list is woken through the server view's own call; any other list type is looked up as a
// worker of the current server entry, and nothing happens when that entry has no worker for it.
void CTaskCommandUi::WakeList(int listType)
{
    if (listType == kRunList) {
        m_servers.WakeCurrentRunList();
        return;
    }
    if (CJobWorker* worker = m_servers.FindListWorker(m_servers.GetCurrentServerEntry(), listType))
        worker->WakeNow();
}

CJobWorker* CTaskCommandUi::ShownWorker()
{
    return m_tasks.ShownWorker();
}

int CTaskCommandUi::ViewVersionClass()
{
    return m_tasks.VersionClass();
}

int CTaskCommandUi::SelectedCount()
{
    return m_tasks.GetSelectedCount();
}

int CTaskCommandUi::RowCount()
{
    return m_tasks.GetRowCount();
}

int CTaskCommandUi::SelectedTaskIndex()
{
    return m_tasks.GetSelectedTaskIndex();
}

int CTaskCommandUi::SelectedTaskKind()
{
    return m_tasks.GetSelectedTaskKind();
}

QString CTaskCommandUi::SelectedTaskText()
{
    return m_tasks.GetSelectedTaskText();
}

// Rows the selection names but the model no longer holds are skipped. The sort puts the highest
// index first, which Delete's loop counts on: selected indexes 2, 7 and 4 come out as 7, 4, 2.
QList<ChosenTask> CTaskCommandUi::SelectedTasks()
{
    QList<ChosenTask> tasks;
    const CJobListModel* model = m_tasks.ListModel();
    const QItemSelectionModel* selection = m_tasks.selectionModel();
    if (!model || !selection)
        return tasks;
    for (const QModelIndex& index : selection->selectedRows()) {
        if (index.row() < 0 || index.row() >= model->rowCount())
            continue;
        const CJobItem& item = model->ItemAt(index.row());
        tasks.append(ChosenTask { item.nIndex, item.strFields[0] });
    }
    std::sort(tasks.begin(), tasks.end(),
        [](const ChosenTask& a, const ChosenTask& b) { return a.index > b.index; });
    return tasks;
}

bool CTaskCommandUi::RememberSelection()
{
    return m_tasks.RememberSelection();
}

int CTaskCommandUi::ShowBox(const QString& text, const QString& caption, MsgIcon icon)
{
    // m_boxParent is a QPointer, so a parent that has been destroyed arrives here as null rather
    // than as a dangling pointer.
    return ShowMessageBox(m_boxParent, text, caption, icon);
}

// deleteFiles is written only when the dialog is accepted; on cancel the caller's value stays as
// it was and false is returned.
bool CTaskCommandUi::ConfirmDelete(int& deleteFiles)
{
    CCancelJobDlg dialog(m_boxParent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    deleteFiles = dialog.DeleteFiles();
    return true;
}

void CTaskCommandUi::BeginWaitCursor()
{
    ++m_waitDepth;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CTaskCommandUi::EndWaitCursor()
{
    // Without a matching BeginWaitCursor this returns at once, so surplus calls never pop an
    // override cursor another part of the program pushed.
    if (m_waitDepth == 0)
        return;
    --m_waitDepth;
    QApplication::restoreOverrideCursor();
}

void CTaskCommandUi::OpenShareTimeDialog(
    int versionClass, RemoteSite& server, int listType, const ChosenTask& task, std::function<int()> locate)
{
    // Forwards only after SetShareTimeOpener has been called; without an opener the command ends
    // with no dialog and no message.
    if (m_openShareTime)
        m_openShareTime(versionClass, server, listType, task, std::move(locate));
}
