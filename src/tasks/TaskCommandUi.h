#pragma once
// The task commands' host in the running program: the selection of the task list
// view, the current server and list of the server list view, message boxes, the
// delete question (CCancelJobDlg) and the wait cursor. The share-time dialogs
// belong to the settings area; the main window hands in how to open them.
//
// GUI thread only.
#include "tasks/TaskCommands.h"

#include <QPointer>
#include <functional>

class CJobView;
class CNasSvrView;
class QWidget;

class CTaskCommandUi : public TaskCommandHost {
public:
    // The views must outlive this object; boxParent is the owner of boxes and dialogs.
    CTaskCommandUi(CNasSvrView& servers, CJobView& tasks, QWidget* boxParent);

    using ShareTimeOpener = std::function<void(int versionClass, RemoteSite& server, int listType,
        const ChosenTask& task, std::function<int()> locate)>;
    void SetShareTimeOpener(ShareTimeOpener opener) { m_openShareTime = std::move(opener); }

    RemoteSite* CurrentServer() override;
    int CurrentListType() override;
    void WakeList(int listType) override;
    CJobWorker* ShownWorker() override;
    int ViewVersionClass() override;
    int SelectedCount() override;
    int RowCount() override;
    int SelectedTaskIndex() override;
    int SelectedTaskKind() override;
    QString SelectedTaskText() override;
    QList<ChosenTask> SelectedTasks() override;
    bool RememberSelection() override;
    int ShowBox(const QString& text, const QString& caption, MsgIcon icon) override;
    bool ConfirmDelete(int& deleteFiles) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void OpenShareTimeDialog(int versionClass, RemoteSite& server, int listType, const ChosenTask& task,
        std::function<int()> locate) override;

private:
    CNasSvrView& m_servers;
    CJobView& m_tasks;
    QPointer<QWidget> m_boxParent;
    ShareTimeOpener m_openShareTime;
    int m_waitDepth = 0;
};
