/*
 * Carries out the task commands against the current server. Each handler rechecks the selection
 * and its enabling rule, records where it started (RecordOrigin), lets StillChosen confirm that
 * the chosen tasks are still unchanged in the shown worker's list, then builds a
 * DL_Task_Option.cgi path and sends it with RunCgiRequest. Replies are judged here: a failed
 * request, a result other than "success", or a body without the expected tag ends in a log entry
 * under "MainFrm" and a message box through the host. The last recorded origin stays in
 * m_lastOrigin for LocateTask, which the share-time dialog calls later to find its task again.
 */
#include "tasks/TaskCommands.h"

#include "base/StringFormat.h"
#include "base/XMLLog.h"
#include "net/CgiRequest.h"
#include "net/ReplyReader.h"
#include "platform/ShareAccess.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"
#include "tasks/JobListColumns.h"
#include "tasks/JobWorker.h"
#include "tasks/TaskCommandIds.h"

namespace {

const QString kSource = QStringLiteral("MainFrm");

// Failure texts and captions by string id.
constexpr int kStrSelectTask = 10026;
constexpr int kStrExploreFailed = 10030;
constexpr int kStrExploreCaption = 10031;
constexpr int kStrDumpFailed = 10032;
constexpr int kStrDumpCaption = 10033;
constexpr int kStrPauseFailed = 10034;
constexpr int kStrPauseCaption = 10035;
constexpr int kStrDeleteFailed = 10036;
constexpr int kStrDeleteCaption = 10037;
constexpr int kStrDecreaseFailed = 10038;
constexpr int kStrDecreaseCaption = 10039;
constexpr int kStrIncreaseFailed = 10040;
constexpr int kStrIncreaseCaption = 10041;
constexpr int kStrSetShareTime = 10008;
constexpr int kStrBtProperty = 10072;
// The chosen task is gone from the list or has changed since it was chosen.
constexpr int kStrTaskChanged = 10090;

const QString kRestartFailed = QStringLiteral("Restart a job failed.");

// Reads the connection data from the server into one endpoint that the request is then sent with;
// the atomic port is loaded and narrowed to 16 bits.
ServerEndpoint EndpointOf(RemoteSite& server)
{
    ServerEndpoint endpoint;
    endpoint.address = server.Address();
    endpoint.port = static_cast<quint16>(server.port.load());
    endpoint.user = server.UserName();
    endpoint.password = server.Password();
    endpoint.serverName = server.ServerName();
    return endpoint;
}

// Besides the path, only checkResult is set; every other field keeps CgiRequest's defaults.
CgiRequest TaskRequest(const QString& path)
{
    CgiRequest request;
    request.objectPath = path;
    request.checkResult = false; // each command judges the reply itself
    return request;
}

QString TaskPath(const char* todo, int listType, int taskIndex)
{
    return FormatStr(QStringLiteral("/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=%s&task_index=%d"),
        CTaskCommands::StatusWord(listType), QString::fromLatin1(todo), taskIndex);
}

QString WrongXml(const QString& body)
{
    return FormatStr(QStringLiteral("Wrong XML format[XML = %s]."), body);
}

// Variants 0 and 1 are the only ones the priority and share-time commands accept.
bool IsClass0Or1(int versionClass)
{
    return versionClass == 0 || versionClass == 1;
}

// Text from a server that must not become part of a path we open.
bool UnsafeForPath(const QString& text)
{
    // Rejects any ".." (leaving the save folder) and any ":" (a drive letter or URL scheme); the
    // loop then rejects every C0 control character and DEL. An empty text passes, so callers test
    // emptiness themselves.
    if (text.contains(QLatin1String("..")) || text.contains(QLatin1Char(':')))
        return true;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Upper bound on the tasks named in one message, so a huge selection still gives a box that fits.
constexpr int kMaxNamedTasks = 10;

} // namespace

CTaskCommands::CTaskCommands(TaskCommandHost& host, CXMLLog& log)
    : m_host(host)
    , m_log(log)
{
}

bool CTaskCommands::IsTaskCommand(int command)
{
    return IsJobCommand(command);
}

int CTaskCommands::ShareTimeTitleId(int versionClass)
{
    if (versionClass == 0)
        return kStrSetShareTime;
    if (versionClass == 1)
        return kStrBtProperty;
    return 0;
}

QString CTaskCommands::StatusWord(int listType)
{
    if (listType == kRunList)
        return QStringLiteral("run");
    if (listType == kPauseList)
        return QStringLiteral("pause");
    return QStringLiteral("finish");
}

// The count and list type are read once per call and used by every rule below.
bool CTaskCommands::IsEnabled(int command)
{
    const int selected = m_host.SelectedCount();
    const bool one = selected == 1;
    const int list = m_host.CurrentListType();
    switch (command) {
    case kCmdDeleteTask:
        return selected >= 1;
    case kCmdRestartTask:
        return one && list == kPauseList;
    case kCmdPauseTask:
        return one && list == kRunList;
    case kCmdIncreasePriority:
    case kCmdDecreasePriority: {
        RemoteSite* server = m_host.CurrentServer();
        // Priority moves exist only on the run list of a server whose variant is 0 or 1; with no
        // current server both are off.
        if (!server || !IsClass0Or1(server->GetServiceVariant()) || !one || list != kRunList)
            return false;
        // Example: with 5 rows, decrease needs index < 4, so the last row cannot go lower;
        // increase needs index > 0, so the first row cannot go higher.
        const int index = m_host.SelectedTaskIndex();
        if (command == kCmdIncreasePriority)
            return index > 0;
        return index >= 0 && index < m_host.RowCount() - 1;
    }
    case kCmdSetShareTime:
    case kCmdBtProperty:
        // Share time needs a torrent task on a list that is neither finished nor none, and here it
        // is the task view's version class that must be 0 or 1.
        return one && list != kFinishList && list != kNoList && m_host.SelectedTaskKind() == kTaskKindTorrent
            && IsClass0Or1(m_host.ViewVersionClass());
    case kCmdDumpDiagnostic:
        return one && list != kFinishList && list != kNoList;
    case kCmdExploreFolder: {
        RemoteSite* server = m_host.CurrentServer();
        // The stored result only: connecting may block, and this runs for every
        // menu or toolbar update.
        return one && server && server->shareConnectionResult.load() == 0;
    }
    default:
        return false;
    }
}

// True for every task command whether or not a request went out; each handler decides that through
// its own checks. 410 and 433 share one handler.
bool CTaskCommands::Run(int command)
{
    switch (command) {
    case kCmdDeleteTask:
        Delete();
        return true;
    case kCmdRestartTask:
        Restart();
        return true;
    case kCmdPauseTask:
        Pause();
        return true;
    case kCmdIncreasePriority:
        IncreasePriority();
        return true;
    case kCmdDecreasePriority:
        DecreasePriority();
        return true;
    case kCmdSetShareTime:
    case kCmdBtProperty:
        ShareTime();
        return true;
    case kCmdDumpDiagnostic:
        DumpDiagnostic();
        return true;
    case kCmdExploreFolder:
        ExploreFolder();
        return true;
    default:
        return false;
    }
}

void CTaskCommands::Report(const QString& text, const QString& caption, MsgIcon icon)
{
    m_host.ShowBox(text, caption, icon);
}

// type is the one-letter level this file uses: 'I' on success, 'W' for skipped tasks, 'E' for
// failures.
void CTaskCommands::Log(const QString& message, int line, char type)
{
    m_log.Add(message, kSource, line, type);
}

// Also stored in m_lastOrigin, so every command that starts replaces what LocateTask later
// compares against.
CTaskCommands::Origin CTaskCommands::RecordOrigin()
{
    Origin origin;
    origin.server = m_host.CurrentServer();
    origin.listType = m_host.CurrentListType();
    origin.worker = m_host.ShownWorker();
    m_lastOrigin = origin;
    return origin;
}

// A server or worker that was null when recorded counts as not shown, so a command started without
// a shown list sends nothing.
bool CTaskCommands::OriginStillShown(const Origin& origin)
{
    // Pointers are only compared, never followed: the server or worker recorded may
    // be gone by now.
    return origin.server && origin.worker && m_host.CurrentServer() == origin.server
        && m_host.CurrentListType() == origin.listType && m_host.ShownWorker() == origin.worker;
}

int CTaskCommands::LocateTask(const ChosenTask& task) const
{
    const Origin& origin = m_lastOrigin;
    if (!origin.server || !origin.worker || m_host.CurrentServer() != origin.server
        || m_host.CurrentListType() != origin.listType || m_host.ShownWorker() != origin.worker)
        return -1;
    // One snapshot under the worker's lock: the refresh thread may replace the list
    // at any moment.
    const CJobItemArray items = origin.worker->GetItems();
    // Example: for a recorded {3, "a.torrent"}, a list holding "a.torrent" at indexes 1 and 3
    // gives 3; holding it only at 1 gives 1; without it, -1. The fallback is the first match in
    // list order, not the lowest index.
    int firstSameText = -1;
    for (int i = 0; i < items.GetCount(); ++i) {
        const CJobItem& item = items.GetAt(i);
        if (item.strFields[0] != task.text)
            continue;
        if (item.nIndex == task.index)
            return item.nIndex;
        if (firstSameText < 0)
            firstSameText = item.nIndex;
    }
    return firstSameText;
}

QList<ChosenTask> CTaskCommands::StillChosen(const Origin& origin, const QList<ChosenTask>& tasks)
{
    QList<ChosenTask> keep;
    QStringList gone;
    // When the server, list or worker differs from the recorded one, every task counts as gone
    // without the list being read.
    if (!OriginStillShown(origin)) {
        for (const ChosenTask& task : tasks)
            gone << task.text;
    } else {
        // One snapshot serves the whole check. A task is kept only when some item has both its
        // index and its text, and a negative index is never kept, so a selection without a row
        // (index -1) is dropped.
        const CJobItemArray items = origin.worker->GetItems();
        for (const ChosenTask& task : tasks) {
            bool same = false;
            for (int i = 0; i < items.GetCount() && !same; ++i) {
                const CJobItem& item = items.GetAt(i);
                same = item.nIndex == task.index && item.strFields[0] == task.text;
            }
            if (same && task.index >= 0)
                keep << task;
            else
                gone << task.text;
        }
    }
    if (!gone.isEmpty()) {
        // Example: 13 gone tasks are named as the first 10 followed by "(+3)".
        if (gone.size() > kMaxNamedTasks) {
            const int more = int(gone.size()) - kMaxNamedTasks;
            gone = gone.mid(0, kMaxNamedTasks);
            gone << FormatStr(QStringLiteral("(+%d)"), more);
        }
        Log(FormatStr(QStringLiteral("The chosen task has changed; nothing was sent[%s]."),
                gone.join(QStringLiteral(", "))),
            __LINE__, 'W');
        // The box lists the names one per line, the log joins them with commas; the loaded text is
        // formatted with those names as its single argument.
        Report(FormatStr(LoadStr(kStrTaskChanged), gone.join(QLatin1Char('\n'))), QString(),
            MsgIcon::Exclamation);
    }
    return keep;
}

ChosenTask CTaskCommands::FirstSelected()
{
    return ChosenTask { m_host.SelectedTaskIndex(), m_host.SelectedTaskText() };
}

bool CTaskCommands::RequireOneSelected()
{
    // For the single-task commands; Delete has its own check because it accepts several tasks.
    if (m_host.SelectedCount() == 1)
        return true;
    Report(LoadStr(kStrSelectTask), QString());
    return false;
}

void CTaskCommands::Pause()
{
    // A wrong selection count gets a box from RequireOneSelected; a list or state the rule does
    // not allow ends silently in IsEnabled.
    if (!RequireOneSelected() || !IsEnabled(kCmdPauseTask))
        return;
    const Origin origin = RecordOrigin();
    const QList<ChosenTask> tasks = StillChosen(origin, { FirstSelected() });
    if (tasks.isEmpty())
        return;
    // origin.server is non-null from here on: StillChosen keeps tasks only when OriginStillShown
    // held, and that needs a recorded server.
    const int index = tasks.first().index;
    RemoteSite& server = *origin.server;
    const ServerEndpoint endpoint = EndpointOf(server);

    // The request runs on the GUI thread; the wait cursor covers exactly that call and is ended
    // before any box can appear.
    m_host.BeginWaitCursor();
    const CgiOutcome out = RunCgiRequest(endpoint, TaskRequest(TaskPath("pause", kRunList, index)),
        CgiLog { &m_log, kSource, __LINE__, CgiLogLines::Steps2To6 });
    m_host.EndWaitCursor();
    // A failed request returns before the pause list is woken; a reply that is not "success" still
    // reaches the wake below.
    if (!out.Succeeded()) {
        Report(LoadStr(kStrPauseFailed), LoadStr(kStrPauseCaption));
        return;
    }
    if (out.result == QLatin1String("success")) {
        Log(FormatStr(QStringLiteral("Pause the %d job in the %s successful."), index, endpoint.serverName),
            __LINE__, 'I');
    } else {
        Log(WrongXml(out.body), __LINE__, 'E');
        Report(LoadStr(kStrPauseFailed), LoadStr(kStrPauseCaption));
    }
    // The task moved to (or stays off) the pause list: that list is fetched now.
    m_host.WakeList(kPauseList);
}

void CTaskCommands::Restart()
{
    if (!RequireOneSelected() || !IsEnabled(kCmdRestartTask))
        return;
    const Origin origin = RecordOrigin();
    const QList<ChosenTask> tasks = StillChosen(origin, { FirstSelected() });
    if (tasks.isEmpty())
        return;
    const int index = tasks.first().index;
    const ServerEndpoint endpoint = EndpointOf(*origin.server);

    m_host.BeginWaitCursor();
    const CgiOutcome out = RunCgiRequest(endpoint, TaskRequest(TaskPath("restart", kPauseList, index)),
        CgiLog { &m_log, kSource, __LINE__, CgiLogLines::Steps2To6 });
    m_host.EndWaitCursor();
    if (!out.Succeeded()) {
        Report(kRestartFailed, QString());
        return;
    }
    if (out.result == QLatin1String("success")) {
        Log(FormatStr(QStringLiteral("Restart the %d job in the %s successful."), index, endpoint.serverName),
            __LINE__, 'I');
    } else {
        Log(WrongXml(out.body), __LINE__, 'E');
        Report(kRestartFailed, QString());
    }
    // The restarted task belongs on the run list, so that list is fetched now, after a non-success
    // reply as well.
    m_host.WakeList(kRunList);
}

void CTaskCommands::IncreasePriority()
{
    Priority(true);
}

void CTaskCommands::DecreasePriority()
{
    Priority(false);
}

void CTaskCommands::Priority(bool up)
{
    // The selection follows the task to its new row once the list has been fetched again.
    m_host.RememberSelection();
    // There is no RequireOneSelected box here: IsEnabled already demands exactly one selection, so
    // a wrong count ends silently.
    if (!IsEnabled(up ? kCmdIncreasePriority : kCmdDecreasePriority))
        return;
    const Origin origin = RecordOrigin();
    const QList<ChosenTask> tasks = StillChosen(origin, { FirstSelected() });
    if (tasks.isEmpty())
        return;
    const int index = tasks.first().index;
    const ServerEndpoint endpoint = EndpointOf(*origin.server);
    const QString failed = LoadStr(up ? kStrIncreaseFailed : kStrDecreaseFailed);
    const QString word = up ? QStringLiteral("Increase") : QStringLiteral("Decrease");

    m_host.BeginWaitCursor();
    const CgiOutcome out = RunCgiRequest(endpoint, TaskRequest(TaskPath(up ? "up" : "down", kRunList, index)),
        CgiLog { &m_log, kSource, __LINE__, CgiLogLines::Steps2To6 });
    m_host.EndWaitCursor();
    if (!out.Succeeded()) {
        Report(failed, LoadStr(up ? kStrIncreaseCaption : kStrDecreaseCaption));
        return;
    }
    if (out.result == QLatin1String("success")) {
        Log(FormatStr(QStringLiteral("%s the %d job download priority successful."), word, index), __LINE__,
            'I');
    } else if (out.hasResult) {
        Log(FormatStr(QStringLiteral("%s the %d job download priority failed."), word, index), __LINE__, 'E');
        Report(failed, QString());
    } else {
        Log(WrongXml(out.body), __LINE__, 'E');
        Report(failed, QString());
    }
}

void CTaskCommands::DumpDiagnostic()
{
    if (!RequireOneSelected() || !IsEnabled(kCmdDumpDiagnostic))
        return;
    const Origin origin = RecordOrigin();
    const QList<ChosenTask> tasks = StillChosen(origin, { FirstSelected() });
    if (tasks.isEmpty())
        return;
    const ServerEndpoint endpoint = EndpointOf(*origin.server);
    // The status sent is the origin's list type, so a task on the pause list is asked with
    // status=pause.
    const CgiOutcome out
        = RunCgiRequest(endpoint, TaskRequest(TaskPath("diagnostic", origin.listType, tasks.first().index)),
            CgiLog { &m_log, kSource, __LINE__, CgiLogLines::Steps2To6 });
    if (!out.Succeeded()) {
        Report(LoadStr(kStrDumpFailed), LoadStr(kStrDumpCaption));
        return;
    }
    QString errmsg;
    // An errmsg tag carries the diagnostic text itself, shown with no icon; a reply without that
    // tag is treated as malformed.
    if (ReadReplyTag(QStringLiteral("errmsg"), out.body, errmsg)) {
        // The service's own text, shown as it came (the box shows plain text only),
        // up to a length a box can still show.
        Report(errmsg.left(kMaxDiagnosticText), LoadStr(kStrDumpCaption), MsgIcon::None);
        return;
    }
    Log(WrongXml(out.body), __LINE__, 'E');
    Report(LoadStr(kStrDumpFailed), QString());
}

QStringList CTaskCommands::ExploreCandidates(
    const QString& address, const QString& saveTo, const QString& taskText)
{
    QString folder = saveTo;
    // Separators become backslashes before the checks, so the UNC path uses one kind. Example:
    // address "nas", saveTo "/share/dl", task "film.torrent" give \\nas\share\dl and
    // \\nas\share\dl\film.
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (UnsafeForPath(folder) || UnsafeForPath(address) || address.isEmpty())
        return {};
    const QString root = QStringLiteral("\\\\") + address;
    const QString base
        = folder.startsWith(QLatin1Char('\\')) ? root + folder : root + QLatin1Char('\\') + folder;

    // The task's own folder: a torrent task named X.torrent downloads into X. A URL
    // (it holds ":") has none; nor has a text that would leave the save folder.
    QString own;
    // The last dot is used, so "a.b.torrent" gives "a.b"; dot > 0 keeps a text whose only dot
    // comes first, such as ".torrent", from giving an empty name.
    const int dot = taskText.lastIndexOf(QLatin1Char('.'));
    if (!taskText.contains(QLatin1Char(':')) && dot > 0)
        own = taskText.left(dot);
    // A name equal to "." or holding a separator or an unsafe sequence is dropped, and only the
    // save folder is offered.
    if (own == QLatin1String(".") || own.contains(QLatin1Char('/')) || own.contains(QLatin1Char('\\'))
        || UnsafeForPath(own))
        own.clear();
    if (own.isEmpty())
        return { base };
    return { base, base + QLatin1Char('\\') + own };
}

void CTaskCommands::ExploreFolder()
{
    if (!RequireOneSelected() || !IsEnabled(kCmdExploreFolder))
        return;
    const Origin origin = RecordOrigin();
    const QList<ChosenTask> tasks = StillChosen(origin, { FirstSelected() });
    if (tasks.isEmpty())
        return;
    RemoteSite& server = *origin.server;
    const ServerEndpoint endpoint = EndpointOf(server);
    const CgiOutcome out = RunCgiRequest(endpoint,
        TaskRequest(TaskPath("get_task_share", origin.listType, tasks.first().index)),
        CgiLog { &m_log, kSource, __LINE__, CgiLogLines::Steps2To6 });
    if (!out.Succeeded()) {
        Report(LoadStr(kStrExploreFailed), LoadStr(kStrExploreCaption));
        return;
    }
    QString saveTo;
    if (!ReadReplyTag(QStringLiteral("saveto"), out.body, saveTo)) {
        Log(WrongXml(out.body), __LINE__, 'E');
        Report(LoadStr(kStrExploreFailed), QString());
        return;
    }

    const QStringList candidates = ExploreCandidates(server.Address(), saveTo, tasks.first().text);
    if (candidates.isEmpty()) {
        Log(FormatStr(QStringLiteral("Explore refused the folder[%s]."), saveTo), __LINE__, 'E');
        Report(LoadStr(kStrExploreFailed), QString());
        return;
    }
    ShareAccess& shares = server.Shares();
    QString target = candidates.first();
    SharePathKind kind = SharePathKind::Unknown;
    // The task's own folder is taken only when the share reports it as a folder; otherwise the
    // save folder is checked with a second StatPath.
    if (candidates.size() > 1 && shares.StatPath(candidates.at(1)) == SharePathKind::Folder) {
        target = candidates.at(1);
        kind = SharePathKind::Folder;
    } else {
        kind = shares.StatPath(target);
    }
    // Folders only: a path that names a file is never handed to the desktop, which
    // would open (or run) it.
    if (kind == SharePathKind::File) {
        Log(FormatStr(QStringLiteral("Explore refused the folder[%s]."), target), __LINE__, 'E');
        Report(LoadStr(kStrExploreFailed), QString());
        return;
    }
    // Any kind other than Folder, Unknown included, is not opened, and a non-zero OpenFolder
    // result counts as failure.
    if (kind != SharePathKind::Folder || shares.OpenFolder(target) != 0) {
        Log(QStringLiteral("Run ShellExecuteEx failed."), __LINE__, 'E');
        Report(LoadStr(kStrExploreFailed), QString());
    }
}

void CTaskCommands::ShareTime()
{
    // The rule for 410 is asked for 433 too; IsEnabled gives both the same rule.
    if (!RequireOneSelected() || !IsEnabled(kCmdSetShareTime))
        return;
    RemoteSite* server = m_host.CurrentServer();
    if (!server)
        return;
    // The variant passed to the dialog is the server's, read here; IsEnabled checked the task
    // view's version class.
    const int versionClass = server->GetServiceVariant();
    if (!IsClass0Or1(versionClass))
        return;
    const Origin origin = RecordOrigin();
    const QList<ChosenTask> tasks = StillChosen(origin, { FirstSelected() });
    if (tasks.isEmpty())
        return;
    const ChosenTask task = tasks.first();
    // The lambda holds this and a copy of the task; the dialog may call it after this returns, so
    // this object must outlive the dialog, and each call reads the worker's list afresh.
    m_host.OpenShareTimeDialog(
        versionClass, *server, origin.listType, task, [this, task] { return LocateTask(task); });
}

void CTaskCommands::Delete()
{
    // Checked before the question: with nothing selected there is nothing to confirm.
    if (m_host.SelectedCount() < 1) {
        Report(LoadStr(kStrSelectTask), QString());
        return;
    }
    // What the user chose, recorded before the dialog: the list may be fetched
    // again (and the rows change) while the question is open.
    const Origin origin = RecordOrigin();
    const QList<ChosenTask> chosen = m_host.SelectedTasks();
    int deleteFiles = 0;
    // On cancel nothing is sent and deleteFiles is not used.
    if (!m_host.ConfirmDelete(deleteFiles))
        return;
    const QList<ChosenTask> tasks = StillChosen(origin, chosen);
    if (tasks.isEmpty())
        return;
    // One endpoint, read after the question, serves every request of the loop.
    const ServerEndpoint endpoint = EndpointOf(*origin.server);

    // Highest index first: deleting a task never shifts the index of one still to come.
    for (const ChosenTask& task : tasks) {
        // A box of the previous round ran the event loop: the server may have been
        // removed meanwhile, and with it the record this loop counts down on.
        if (!OriginStillShown(origin))
            return;
        m_host.BeginWaitCursor();
        // delete_file carries the dialog's choice: 0 keeps the task's files, 1 removes them.
        const CgiOutcome out = RunCgiRequest(endpoint,
            TaskRequest(FormatStr(
                QStringLiteral(
                    "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=delete&task_index=%d&delete_file=%d"),
                StatusWord(origin.listType), task.index, deleteFiles)),
            CgiLog { &m_log, kSource, __LINE__, CgiLogLines::Steps2To6 });
        m_host.EndWaitCursor();
        // A failed request ends the loop, so the tasks with lower indexes are not sent; a reply
        // that is not "success" is only reported and the loop goes on.
        if (!out.Succeeded()) {
            Report(LoadStr(kStrDeleteFailed), LoadStr(kStrDeleteCaption));
            return;
        }
        if (out.result == QLatin1String("success")) {
            // Only when the lock is free: the next status probe corrects the count anyway.
            origin.server->TryAddToTotalTaskCount(-1);
            Log(FormatStr(QStringLiteral("Delete the %d job successful."), task.index), __LINE__, 'I');
        } else if (out.hasResult) {
            Log(FormatStr(QStringLiteral("Delete the %d job failed."), task.index), __LINE__, 'E');
            Report(LoadStr(kStrDeleteFailed), QString());
        } else {
            Log(WrongXml(out.body), __LINE__, 'E');
            Report(LoadStr(kStrDeleteFailed), QString());
        }
    }
}
