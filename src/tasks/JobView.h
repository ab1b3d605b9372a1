#pragma once
// CJobView: the task list view, the right pane of the main window. It shows the held
// list of one refresh worker at a time (the *shown worker*), one row per task, with
// the columns of that list and the server's version class; a header click sorts
// through the worker, the selection follows its tasks wherever a click, a priority
// change or a change in the service moves them, column widths are kept per list in
// the profile, and a right click offers the task commands that fit the list and the
// selection. The commands themselves belong to the main window: the view only emits
// their numbers (commandRequested), and the handler reads the tasks the user chose
// (SelectedTasks) right then.
//
// The view never owns a worker. The server list view keeps the shown worker alive
// until it has replaced it (AttachWorker) or cleared it (ClearShownWorker).
//
// GUI thread only. Records are read through the worker's operations, which take the
// worker's lock; the held list itself is never touched here.
#include "tasks/JobItem.h"
#include "tasks/JobWorker.h" // complete type for the invokable notice handler
#include "tasks/TaskCommandIds.h"

#include <QList>
#include <QString>
#include <QTreeView>
#include <functional>
#include <memory>
#include <vector>

class CJobListModel;
class Profile;
class QAction;
class QMenu;
class RemoteSite;

// One selected task as a command sees it: taken from the view at the moment the
// user acts, so that a refresh afterwards cannot change what the command works on.
struct SelectedJobTask {
    int row = -1; // the row it stood in
    int32_t nIndex = -1; // the task index of the service's requests
    QString strText; // its "Download task" text
    int listType = kNoList; // the list it was shown in
    int versionClass = 3; // the version class of that list's server
    CJobWorker* worker = nullptr; // the worker holding that list (not owned)
};

class CJobView : public QTreeView {
    Q_OBJECT
public:
    // Column widths are read from and written to profile, which must outlive the view.
    explicit CJobView(Profile& profile, QWidget* parent = nullptr);
    // Writes the column widths of the list shown at this moment (SaveColumnWidths).
    ~CJobView() override;

    // Makes worker (may be null) the shown worker: moves the shown flag to it, emits
    // versionClassChanged when the class differs from the view's, rebuilds the
    // columns, deletes all rows, refills from the worker and wakes it.
    void AttachWorker(int versionClass, CJobWorker* worker, int listType);
    // For the server list view when the shown worker's list entry goes away: no shown
    // worker, list type -8, version class 3, no columns and no rows. The worker only
    // loses its shown flag; it is not woken.
    void ClearShownWorker();

    // Brings the rows up to date with the shown worker's held list: a shorter list
    // is redrawn from scratch, one of the same length or longer is updated in place
    // and the new tasks appended. The selection and the current row follow their
    // tasks (found by their text; among several with that text, the one whose
    // index is nearest), so that a task added or removed in the service, which
    // shifts the rows, never leaves another task selected; a task that is gone
    // leaves the selection. Nothing without a shown worker.
    void Refill();
    // Deletes every row (the records they hold go with them).
    void DeleteAllRows();
    // F5: deletes every row, refills and wakes the shown worker.
    void RefreshNow();
    // A header click on column: sorts through the shown worker (ascending, then
    // descending, then the service's order), moves the sort mark, keeps a single
    // selected task selected where it moves to (two or more selected rows are
    // deselected), refills and wakes the worker.
    void OnColumnClick(int column);

    // Notices of the refresh workers (WM_JOBLIST_NOTIFY, codes 1 to 6), queued from
    // their threads. Code 3 from the shown worker refills; everything else, and any
    // notice of a worker that is not shown, is ignored.
    Q_INVOKABLE void OnJobListNotify(int code, int param, CJobWorker* worker);

    CJobWorker* ShownWorker() const { return m_worker; }
    int ListType() const { return m_listType; }
    int VersionClass() const { return m_versionClass; }

    // -1 without a selected row; else the "No" of the first selected row minus 1.
    int GetSelectedTaskIndex() const;
    // JobTaskKind of the first selected row's "Download task" text; 0 without one.
    int GetSelectedTaskKind() const;
    // The "Download task" text of the first selected row; empty without one.
    QString GetSelectedTaskText() const;
    // The task index (nIndex) of every selected row, highest first: deleting tasks
    // in this order never shifts the index of one still to come.
    QList<int> GetSelectedTaskIndexes() const;
    // Every selected task, top row first, with the list and worker it belongs to.
    // A command takes this once, when the user acts, and works from it.
    QList<SelectedJobTask> SelectedTasks() const;
    // Exactly one row selected: remembers that row and its "Download task" text, so
    // that the selection follows the task to its new row at the next refill; true.
    // Otherwise forgets (-1, empty) and returns false.
    bool RememberSelection();
    int RememberedRow() const { return m_rememberedRow; }
    QString RememberedText() const { return m_rememberedText; }
    int GetSelectedCount() const;
    int GetRowCount() const;

    // Writes the width of every column that is not 0 wide under the section of the
    // list shown now (JobView\RunJobs, ...). Widths of other lists are not touched.
    void SaveColumnWidths();

    // How the menu learns the current server (CNasSvrView::GetCurrentServer): its
    // share connection decides "Explore Folder", its version class the priority
    // entries. Without a provider, or when it returns null, neither is offered.
    void SetCurrentServerProvider(std::function<RemoteSite*()> provider);
    // The context menu for the present list and selection, null when none opens (no
    // row selected, no list). Each action carries its command number as data() and
    // as objectName ("406"); the menu is owned by the caller.
    std::unique_ptr<QMenu> BuildContextMenu();
    // Replaces QMenu::exec for the right-button release (tests answer the menu
    // themselves). The hook gets the menu and the global position it would open at.
    using MenuExecHook = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;
    void SetMenuExecHook(MenuExecHook hook);

    CJobListModel* ListModel() const { return m_model; }

signals:
    // A task command chosen in the context menu, or 404 by the Delete key.
    void commandRequested(int command);
    // The version class of the shown list changed (the main window swaps its
    // share-time toolbar button on it).
    void versionClassChanged(int versionClass);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A task by what identifies it across refreshes.
    struct TaskKey {
        int32_t nIndex = -1;
        QString text;
    };
    struct SelectionByTask {
        std::vector<TaskKey> selected;
        bool hasCurrent = false;
        TaskKey current;
        int currentColumn = 0;
    };
    SelectionByTask CaptureSelection() const;
    void RestoreSelection(const SelectionByTask& before);

    void RebuildColumns();
    void FollowRememberedTask(const CJobItemArray& items);
    void SelectOnly(int row);
    QList<int> SelectedRowsAscending() const;
    void OnRightButtonDown(const QPoint& viewportPos);
    void OnRightButtonUp(const QPoint& viewportPos, const QPoint& globalPos);

    Profile& m_profile;
    CJobListModel* m_model = nullptr; // owned by the view (QObject child)
    int m_listType = kNoList;
    int m_versionClass = 3;
    int m_lastCount = 0;
    int m_rememberedRow = -1;
    QString m_rememberedText;
    int32_t m_rememberedIndex = -1; // tells tasks of the same text apart
    CJobWorker* m_worker = nullptr; // not owned
    std::function<RemoteSite*()> m_currentServer;
    MenuExecHook m_menuExec;
};
