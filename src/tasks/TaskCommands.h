#pragma once
// The task commands: pause (406), restart (405), delete (404), raise and lower a
// running task's priority (408, 409), the diagnostic dump (411), explore the task's
// folder (412) and the share-time dialog (410, 433). Each acts on the tasks selected
// in the task list view and sends its request(s) to the current server on the GUI
// thread, in the standard CGI sequence, with the log source "MainFrm".
//
// CTaskCommands holds no widget: what it needs from the two views and from the user
// comes through TaskCommandHost, which the main window implements over the real
// views and dialogs and tests implement over whatever they like. The task list's
// context menu and keys and the main window's menu and toolbar all end up in Run.
//
// Commands act on the tasks the user chose: each records the chosen tasks (index
// and "Download task" text) when it starts, and before sending checks them against
// the list the shown refresh worker holds at that moment; a task that is gone or
// has changed is skipped with a message. The enabling rules are checked again
// inside every handler, so a stale menu or toolbar entry cannot send a request the
// rules would not allow.
#include "base/MessageBox.h" // MsgIcon only; boxes are shown by the host
#include "tasks/JobItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class CJobWorker;
class CXMLLog;
class RemoteSite;

// A task as the user chose it.
struct ChosenTask {
    int index = -1; // nIndex, the "task_index" of requests
    QString text; // the "Download task" text (field 0)
};

// The selection and server as a command sees them, and what it asks of the user.
class TaskCommandHost {
public:
    virtual ~TaskCommandHost() = default;

    // The server list view.
    virtual RemoteSite* CurrentServer() = 0;
    virtual int CurrentListType() = 0; // 1, 2, 4 or -8
    // Wakes the current server's refresh worker of listType, if it has one.
    virtual void WakeList(int listType) = 0;

    // The task list view.
    virtual CJobWorker* ShownWorker() = 0;
    virtual int ViewVersionClass() = 0;
    virtual int SelectedCount() = 0;
    virtual int RowCount() = 0;
    virtual int SelectedTaskIndex() = 0; // "No" of the first selected row minus 1; -1 without one
    virtual int SelectedTaskKind() = 0; // JobTaskKind of the first selected row
    virtual QString SelectedTaskText() = 0; // "Download task" of the first selected row
    // Every selected row's task, highest index first.
    virtual QList<ChosenTask> SelectedTasks() = 0;
    // Lets the selection follow the task to its new row at the next refill.
    virtual bool RememberSelection() = 0;

    // The user.
    virtual int ShowBox(const QString& text, const QString& caption, MsgIcon icon) = 0;
    // CCancelJobDlg: true on OK, with deleteFiles 0 (keep) or 1 (remove).
    virtual bool ConfirmDelete(int& deleteFiles) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // The share-time dialog of versionClass (0: 1300, 1: 1500) for task of listType.
    // locate finds the task again before the dialog writes (see CTaskCommands::LocateTask).
    virtual void OpenShareTimeDialog(int versionClass, RemoteSite& server, int listType,
        const ChosenTask& task, std::function<int()> locate)
        = 0;
};

class CTaskCommands {
public:
    // A task's diagnostic text is shown up to this many characters.
    static constexpr int kMaxDiagnosticText = 16384;

    // log must outlive the object.
    CTaskCommands(TaskCommandHost& host, CXMLLog& log);
    virtual ~CTaskCommands() = default;

    // True for 404, 405, 406, 408, 409, 410, 411, 412 and 433.
    static bool IsTaskCommand(int command);
    // The enabling rule of command for the present selection, list and server.
    // 412 looks only at the stored share-connection result: it never connects.
    bool IsEnabled(int command);
    // String id of 410's title for the shown list's version class: 10008 "Set Share
    // Time" for class 0, 10072 "BT Download Property" for class 1, 0 otherwise.
    static int ShareTimeTitleId(int versionClass);

    // Carries out command; false when it is not a task command.
    bool Run(int command);

    void Delete(); // 404
    void Restart(); // 405
    void Pause(); // 406
    void IncreasePriority(); // 408
    void DecreasePriority(); // 409
    void ShareTime(); // 410, 433
    void DumpDiagnostic(); // 411
    void ExploreFolder(); // 412

    // The status word of a list: "run", "pause", else "finish".
    static QString StatusWord(int listType);
    // Explore's folder on the server for a "saveto" reply and a task text, before
    // the check that it is a folder: the task's own folder (second) when its text
    // names one, and the save folder (first). Empty first: refused ("..", control
    // characters, ":" or an empty path).
    static QStringList ExploreCandidates(
        const QString& address, const QString& saveTo, const QString& taskText);

    // The index the task has now in the list the command started on, -1 when it is
    // gone (or the server, list or shown worker changed). The recorded index wins
    // when its text still matches; otherwise the first task with the same text.
    int LocateTask(const ChosenTask& task) const;

private:
    // What a command recorded when it started.
    struct Origin {
        RemoteSite* server = nullptr;
        int listType = kNoList;
        CJobWorker* worker = nullptr;
    };
    Origin RecordOrigin();
    bool OriginStillShown(const Origin& origin);
    // Splits tasks into those the shown worker still holds unchanged and the rest;
    // tells the user about the rest. Returns the ones to act on.
    QList<ChosenTask> StillChosen(const Origin& origin, const QList<ChosenTask>& tasks);
    ChosenTask FirstSelected();
    bool RequireOneSelected();

    void Priority(bool up);
    void Report(const QString& text, const QString& caption, MsgIcon icon = MsgIcon::Stop);
    void Log(const QString& message, int line, char type);

    TaskCommandHost& m_host;
    CXMLLog& m_log;
    Origin m_lastOrigin; // for LocateTask during the share-time dialog
};
