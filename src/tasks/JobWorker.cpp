#include "tasks/JobWorker.h"

#include "net/CgiRequest.h"
#include "net/ServerEndpoint.h"
#include "tasks/TaskListParser.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

using NoticeGate = CJobWorkerArg::NoticeGate;
using GateLock = std::lock_guard<std::mutex>;

// Stamps for the held lists: every replacement of any worker's held list gets a
// new one, so a stamp seen twice means the very same list. Taken under the
// worker's lock by whichever thread replaces the list.
uint64_t NextHeldStamp()
{
    static std::atomic<uint64_t> last { 0 };
    return ++last;
}

constexpr int kShortWaitMs = 1000;
constexpr int kLongWaitMs = 300000;
constexpr std::chrono::milliseconds kStopWait(500);
// While Stop waits, it closes the client's handles again at this pace: a request
// that the thread began just after the first close is cut short as well.
constexpr std::chrono::milliseconds kStopRecloseEvery(25);

enum NoticeCode : int {
    kNoticeConnectFailed = 1,
    kNoticeRequestFailed = 2,
    kNoticeListChanged = 3,
    kNoticeReadFailed = 4,
    kNoticeHeaderFailed = 5,
    kNoticeBadStatus = 6,
    kNoticeThreadEnded = 7,
};

QString RequestPathFor(int32_t listType)
{
    switch (listType) {
    case kRunList:
        return QStringLiteral("/cgi-bin/Drover/Get_DL_List.cgi?status=run");
    case kPauseList:
        return QStringLiteral("/cgi-bin/Drover/Get_DL_List.cgi?status=pause");
    case kFinishList:
        return QStringLiteral("/cgi-bin/Drover/Get_DL_List.cgi?status=finish");
    default:
        return QString();
    }
}

// Orders each queued notice for race detectors. Qt allocates a queued call on the
// posting thread and runs and frees it on the receiver's thread, ordered by Qt's own
// queue lock, which those tools cannot see in an uninstrumented Qt. So the worker
// queues its call while holding this lock, and the call takes it before it reads
// anything the worker wrote (its captures) and before it is freed; any later
// acquisition of a lock happens after every earlier release. The lock has to be
// found without reading the call's own memory, hence one lock for the process; it
// is held only for the queueing itself. Recursive: Qt frees a call at once, on the
// posting thread, when it cannot queue it.
std::recursive_mutex& NoticeFence()
{
    static std::recursive_mutex fence;
    return fence;
}

void PassNoticeFence()
{
    std::lock_guard<std::recursive_mutex> guard(NoticeFence());
}

// Rides along with a queued notice: passes the fence before the call is freed, and
// tells the receiver's thread whether the worker still stands behind the notice.
class GateTicket {
public:
    explicit GateTicket(std::shared_ptr<NoticeGate> gate)
        : m_gate(std::move(gate))
    {
    }
    GateTicket(GateTicket&& other) noexcept = default;
    GateTicket(const GateTicket&) = delete;
    GateTicket& operator=(const GateTicket&) = delete;
    GateTicket& operator=(GateTicket&&) = delete;
    ~GateTicket() { PassNoticeFence(); }

    // On the receiver's thread, after the fence.
    bool StillOpen() const
    {
        GateLock guard(m_gate->lock);
        return m_gate->open;
    }

private:
    std::shared_ptr<NoticeGate> m_gate;
};

// Refresh thread. Codes 1 to 6 go to the task list window while the worker is
// shown; code 7 to the server list window. Nothing goes out once the gate is closed.
void PostNotice(CJobWorkerArg& arg, int code, int param)
{
    // arg.gate itself is set at construction and never replaced, so reading the
    // pointer here is safe; what it points to is read under its lock.
    const std::shared_ptr<NoticeGate>& gate = arg.gate;
    GateLock guard(gate->lock);
    if (!gate->open)
        return;
    const bool toServerList = code == kNoticeThreadEnded;
    QObject* receiver = toServerList ? gate->serverListWindow : gate->taskListWindow;
    if (!receiver)
        return;
    // shown: written by the GUI thread; an atomic read is all we need.
    if (!toServerList && !arg.shown.load())
        return;
    CJobWorker* worker = gate->self;
    // The receiver is the call's context: Qt drops the call if the receiver dies
    // first, so the captured pointer is only used while it is alive. The receiver
    // cannot die between the check above and the queueing: its destroyed() handler
    // needs the gate's lock, which we hold.
    std::lock_guard<std::recursive_mutex> fence(NoticeFence());
    QMetaObject::invokeMethod(
        receiver,
        [ticket = GateTicket(gate), receiver, code, param, worker]() {
            PassNoticeFence(); // before the first read of a capture
            if (!ticket.StillOpen())
                return;
            QMetaObject::invokeMethod(receiver, "OnJobListNotify", Qt::DirectConnection, Q_ARG(int, code),
                Q_ARG(int, param), Q_ARG(CJobWorker*, worker));
        },
        Qt::QueuedConnection);
}

int WaitPeriodMs(CJobWorkerArg& arg)
{
    int32_t listType = kNoList;
    {
        std::lock_guard<std::mutex> guard(arg.lock);
        listType = arg.nListType;
    }
    // The environment is read under the gate's lock: a thread that was cut loose
    // finds it gone instead of reading an object its owner may have destroyed.
    GateLock guard(arg.gate->lock);
    const WorkerEnvironment* environment = arg.gate->environment;
    if (!arg.gate->open || !environment)
        return 0;
    if (arg.shown.load() && environment->mainWindowVisible.load())
        return kShortWaitMs;
    if (environment->dropAreaEnabled.load() && listType == kRunList && arg.active.load())
        return kShortWaitMs;
    return kLongWaitMs;
}

// One fetch: request, parse, and replace the held list when it differs.
void FetchList(CJobWorkerArg& arg, CJobItemArray& local)
{
    ServerEndpoint endpoint;
    CgiRequest request;
    int32_t listType = kNoList;
    int32_t versionClass = 3;
    CJobSortInfo sortInfo;
    uint64_t sortGeneration = 0;
    {
        // Setup values and sort state are the GUI thread's to change; take a copy.
        std::lock_guard<std::mutex> guard(arg.lock);
        endpoint.address = arg.strHost;
        endpoint.port = static_cast<quint16>(arg.nPort);
        endpoint.user = arg.strUser;
        endpoint.password = arg.strPassword;
        request.objectPath = arg.strRequestPath;
        listType = arg.nListType;
        versionClass = arg.nVersionClass;
        sortInfo = arg.sortInfo;
        sortGeneration = arg.sortGeneration;
    }
    if (request.objectPath.isEmpty())
        return; // not a list (Setup refused it): nothing to ask for
    // Task lists are plain text without "result"; the thread never logs.
    request.checkResult = false;

    const CgiOutcome outcome = RunCgiRequest(endpoint, request, CgiLog(), &arg.client);
    switch (outcome.step) {
    case CgiStep::None:
        break;
    case CgiStep::Connect:
        PostNotice(arg, kNoticeConnectFailed, outcome.code);
        return;
    case CgiStep::Send:
        PostNotice(arg, kNoticeRequestFailed, outcome.code);
        return;
    case CgiStep::QueryHeader:
        PostNotice(arg, kNoticeHeaderFailed, outcome.code);
        return;
    case CgiStep::Status:
        PostNotice(arg, kNoticeBadStatus, outcome.httpStatus);
        return;
    case CgiStep::ReadBody:
        PostNotice(arg, kNoticeReadFailed, outcome.code);
        return;
    case CgiStep::Result:
    case CgiStep::PrepareUpload:
        return; // not part of a GET without result check
    }

    local = ParseTaskList(outcome.body, listType, versionClass, sortInfo);

    std::unique_lock<std::mutex> guard(arg.lock);
    // A column click while we parsed changed the order: sort again by the new state,
    // outside the lock, and look again; the held list is always sorted by the sort
    // state. Only clicks can make this go round, so it ends.
    while (arg.sortGeneration != sortGeneration) {
        sortInfo = arg.sortInfo;
        sortGeneration = arg.sortGeneration;
        guard.unlock();
        local.Sort(listType, sortInfo);
        guard.lock();
    }
    if (!arg.heldList.IsEqual(local)) {
        // A swap makes the held list equal to the new one without copying under the
        // lock; the old records leave with `local`, which the next fetch empties.
        std::swap(arg.heldList, local);
        arg.heldGeneration = NextHeldStamp();
        // Posted under the lock, so notices follow the changes in order. The gate's
        // lock is taken inside; nothing takes the two the other way round.
        PostNotice(arg, kNoticeListChanged, 0);
    }
    arg.fetched = true;
}

void RefreshThread(std::shared_ptr<CJobWorkerArg> arg)
{
    pthread_setname_np(pthread_self(), "JobWorker");
    CJobItemArray local;
    for (;;) {
        arg->wakeEvent.Reset();
        local.RemoveAll();
        if (arg->beforeFetch)
            arg->beforeFetch();
        if (!arg->stopEvent.IsSet())
            FetchList(*arg, local);
        if (arg->stopEvent.IsSet())
            break;
        // Waiting on the stop event too means a Stop that slipped in between the
        // wake event's reset and the fetch still ends the wait at once.
        ManualResetEvent::WaitAny(arg->stopEvent, arg->wakeEvent, WaitPeriodMs(*arg));
        if (arg->stopEvent.IsSet())
            break;
    }
    PostNotice(*arg, kNoticeThreadEnded, 0);
    arg->finishedEvent.Set();
}

} // namespace

CJobWorkerArg::CJobWorkerArg()
    : gate(std::make_shared<NoticeGate>())
{
}

CJobWorkerArg::~CJobWorkerArg() = default;

CJobWorker::CJobWorker(const WorkerEnvironment& environment)
    : m_environment(environment)
    , m_arg(std::make_shared<CJobWorkerArg>())
{
    GateLock guard(m_arg->gate->lock);
    m_arg->gate->environment = &m_environment;
    m_arg->gate->self = this;
}

CJobWorker::~CJobWorker()
{
    ShutDownBy(std::chrono::steady_clock::now() + kStopWait);
}

void CJobWorker::RequestStop()
{
    if (!m_arg->thread.joinable())
        return;
    m_arg->stopEvent.Set();
    m_arg->wakeEvent.Set();
    m_arg->client.CloseHandles();
}

void CJobWorker::ShutDownBy(std::chrono::steady_clock::time_point deadline)
{
    const bool ended = StopBy(deadline);
    {
        // Notices still queued would hand out a pointer to this worker: drop them.
        // A thread that is still running posts nothing more either.
        GateLock guard(m_arg->gate->lock);
        m_arg->gate->open = false;
        m_arg->gate->serverListWindow = nullptr;
        m_arg->gate->taskListWindow = nullptr;
        m_arg->gate->environment = nullptr;
    }
    UnwatchReceivers(*m_arg);
    if (!ended) {
        // The thread keeps its block alive through its own shared_ptr and ends when
        // its aborted request returns.
        m_arg->thread.detach();
    }
}

bool CJobWorker::Setup(int32_t serverNumber, const QString& host, int32_t port, const QString& user,
    const QString& password, int32_t listType, int32_t versionClass, QObject* serverListWindow,
    QObject* taskListWindow)
{
    const QString path = RequestPathFor(listType);
    const bool known = !path.isEmpty();
    {
        std::lock_guard<std::mutex> guard(m_arg->lock);
        m_arg->nServerNumber = serverNumber;
        m_arg->strHost = host;
        m_arg->nPort = port;
        m_arg->strUser = user;
        m_arg->strPassword = password;
        m_arg->nListType = known ? listType : kNoList;
        m_arg->strRequestPath = path;
        m_arg->nVersionClass = versionClass;
    }
    {
        GateLock guard(m_arg->gate->lock);
        m_arg->gate->serverListWindow = serverListWindow;
        m_arg->gate->taskListWindow = taskListWindow;
    }
    UnwatchReceivers(*m_arg);
    WatchReceivers();
    return known;
}

void CJobWorker::WatchReceivers()
{
    CJobWorkerArg& arg = *m_arg;
    // A receiver that goes away is forgotten under the gate's lock, so the thread
    // never queues a call for it afterwards (calls already queued die with it).
    auto watch = [&arg](QObject* receiver) {
        if (!receiver)
            return QMetaObject::Connection();
        return QObject::connect(receiver, &QObject::destroyed, receiver, [gate = arg.gate, receiver]() {
            GateLock guard(gate->lock);
            if (gate->serverListWindow == receiver)
                gate->serverListWindow = nullptr;
            if (gate->taskListWindow == receiver)
                gate->taskListWindow = nullptr;
        });
    };
    QObject* serverList = nullptr;
    QObject* taskList = nullptr;
    {
        GateLock guard(arg.gate->lock);
        serverList = arg.gate->serverListWindow;
        taskList = arg.gate->taskListWindow;
    }
    arg.serverListWatch = watch(serverList);
    arg.taskListWatch = watch(taskList);
}

void CJobWorker::UnwatchReceivers(CJobWorkerArg& arg)
{
    QObject::disconnect(arg.serverListWatch);
    QObject::disconnect(arg.taskListWatch);
    arg.serverListWatch = QMetaObject::Connection();
    arg.taskListWatch = QMetaObject::Connection();
}

void CJobWorker::RenewArg()
{
    std::shared_ptr<CJobWorkerArg> old = m_arg;
    auto fresh = std::make_shared<CJobWorkerArg>();
    {
        std::lock_guard<std::mutex> guard(old->lock);
        fresh->nServerNumber = old->nServerNumber;
        fresh->nListType = old->nListType;
        fresh->strHost = old->strHost;
        fresh->nPort = old->nPort;
        fresh->strUser = old->strUser;
        fresh->strPassword = old->strPassword;
        fresh->strRequestPath = old->strRequestPath;
        fresh->nVersionClass = old->nVersionClass;
        fresh->sortInfo = old->sortInfo;
        fresh->heldList = old->heldList;
        fresh->fetched = old->fetched;
        fresh->heldGeneration = old->heldGeneration; // the same list
    }
    fresh->active.store(old->active.load());
    fresh->shown.store(old->shown.load());
    // The old thread only ever reads its hook; copying it meanwhile is a read too.
    fresh->beforeFetch = old->beforeFetch;

    {
        GateLock freshGuard(fresh->gate->lock);
        GateLock oldGuard(old->gate->lock);
        fresh->gate->serverListWindow = old->gate->serverListWindow;
        fresh->gate->taskListWindow = old->gate->taskListWindow;
        fresh->gate->environment = &m_environment;
        fresh->gate->self = this;
        // The old run is over for this worker: what its thread still posts, or has
        // queued (its end notice included, which would make the owner delete a
        // worker that is running again), is dropped, and a thread that runs on
        // reads no environment.
        old->gate->open = false;
        old->gate->serverListWindow = nullptr;
        old->gate->taskListWindow = nullptr;
        old->gate->environment = nullptr;
    }
    UnwatchReceivers(*old);
    if (old->thread.joinable())
        old->thread.detach(); // it keeps `old` alive through its own shared_ptr
    m_arg = fresh;
    WatchReceivers();
}

void CJobWorker::Start()
{
    // A block serves one thread: once a thread was asked to end, its stop event
    // stays set, so a restart runs on a fresh copy. A thread that does not stop in
    // time is cut loose with the old block (a thread cannot be killed here).
    if (m_arg->thread.joinable())
        Stop();
    if (m_arg->started)
        RenewArg();
    m_arg->started = true;
    m_arg->thread = std::thread(RefreshThread, m_arg);
}

bool CJobWorker::Stop()
{
    return StopBy(std::chrono::steady_clock::now() + kStopWait);
}

bool CJobWorker::StopBy(std::chrono::steady_clock::time_point deadline)
{
    CJobWorkerArg& arg = *m_arg;
    if (!arg.thread.joinable())
        return true;
    RequestStop();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const auto slice = std::max(std::chrono::milliseconds(0), std::min(left, kStopRecloseEvery));
        if (arg.finishedEvent.Wait(static_cast<int>(slice.count()))) {
            // The thread's last act was to set the event; the join only waits for it
            // to return.
            arg.thread.join();
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        arg.client.CloseHandles();
    }
}

void CJobWorker::WakeNow()
{
    // Close first, wake second. CloseHandles waits until the aborted transfer has
    // left libcurl; by then the thread may already have begun its next fetch, and
    // the close may cut that one short as well. The wake set afterwards still finds
    // the thread's next wait, so it fetches once more at once instead of waiting
    // out its period. (The thread can only miss a wake that precedes its reset at
    // the start of a fetch, and that fetch is then the fresh one the wake asked for.)
    m_arg->client.CloseHandles();
    m_arg->wakeEvent.Set();
}

void CJobWorker::SortByColumn(int32_t column)
{
    CJobWorkerArg& arg = *m_arg;
    CJobItemArray sorted;
    CJobSortInfo sort;
    int32_t listType = kNoList;
    uint64_t heldGeneration = 0;
    {
        std::lock_guard<std::mutex> guard(arg.lock);
        CJobSortInfo& state = arg.sortInfo;
        if (state.nOrder == CJobSortInfo::kOrderAscending && column == state.nColumn) {
            state.nOrder = CJobSortInfo::kOrderDescending;
        } else if (state.nOrder == CJobSortInfo::kOrderDescending && column == state.nColumn) {
            state.nOrder = CJobSortInfo::kOrderNone;
        } else {
            state.nOrder = CJobSortInfo::kOrderAscending;
            state.nColumn = column;
        }
        ++arg.sortGeneration;
        sort = state;
        listType = arg.nListType;
        sorted = arg.heldList; // the texts are shared (reference counts), not copied
        heldGeneration = arg.heldGeneration;
    }
    // The refresh thread may fetch meanwhile: it sees the new sort generation and
    // sorts its own list by the new state before it publishes it.
    sorted.Sort(listType, sort);
    // Published under the lock, which the thread holds whenever it reads or replaces
    // the held list. A list the thread published meanwhile is newer and already
    // sorted this way.
    std::lock_guard<std::mutex> guard(arg.lock);
    if (arg.heldGeneration == heldGeneration) {
        std::swap(arg.heldList, sorted);
        arg.heldGeneration = NextHeldStamp();
    }
}

CJobSortInfo CJobWorker::GetSortInfo() const
{
    std::lock_guard<std::mutex> guard(m_arg->lock);
    return m_arg->sortInfo;
}

int CJobWorker::GetCount() const
{
    std::lock_guard<std::mutex> guard(m_arg->lock);
    return m_arg->heldList.GetCount();
}

CJobItem CJobWorker::GetItem(int pos) const
{
    std::lock_guard<std::mutex> guard(m_arg->lock);
    if (pos < 0 || pos >= m_arg->heldList.GetCount()) {
        CJobItem none;
        none.nIndex = -1;
        return none;
    }
    return m_arg->heldList.GetAt(pos);
}

CJobItemArray CJobWorker::GetItems() const
{
    std::lock_guard<std::mutex> guard(m_arg->lock);
    return m_arg->heldList;
}

bool CJobWorker::HasFetched() const
{
    std::lock_guard<std::mutex> guard(m_arg->lock);
    return m_arg->fetched;
}

uint64_t CJobWorker::HeldListStamp() const
{
    std::lock_guard<std::mutex> guard(m_arg->lock);
    return m_arg->heldGeneration;
}

bool CJobWorker::GetRunSummary(
    uint32_t tick, int32_t& downloadTotal, int32_t& uploadTotal, QString& text) const
{
    CJobItemArray held;
    int32_t versionClass = 3;
    {
        std::lock_guard<std::mutex> guard(m_arg->lock);
        if (m_arg->nListType != kRunList)
            return false;
        held = m_arg->heldList;
        versionClass = m_arg->nVersionClass;
    }
    if (held.IsEmpty())
        return false;

    const CJobItem& shownTask = held.GetAt(static_cast<int>(tick % static_cast<uint32_t>(held.GetCount())));
    double download = 0.0;
    double upload = 0.0;
    switch (versionClass) {
    case 0:
        text = shownTask.strFields[4];
        for (int i = 0; i < held.GetCount(); ++i)
            download += LeadingNumber(held.GetAt(i).strFields[3]);
        break;
    case 1:
        text = shownTask.strFields[3];
        for (int i = 0; i < held.GetCount(); ++i) {
            download += LeadingNumber(held.GetAt(i).strFields[4]);
            upload += LeadingNumber(held.GetAt(i).strFields[5]);
        }
        break;
    default:
        text = shownTask.strFields[3];
        for (int i = 0; i < held.GetCount(); ++i) {
            download += NumberWithUnit(held.GetAt(i).strFields[4]);
            upload += NumberWithUnit(held.GetAt(i).strFields[5]);
        }
        break;
    }
    downloadTotal = TruncateToInt32(download);
    uploadTotal = TruncateToInt32(upload);
    return true;
}

void CJobWorker::SetShown(bool shown)
{
    m_arg->shown.store(shown ? 1 : 0);
}

bool CJobWorker::IsShown() const
{
    return m_arg->shown.load() != 0;
}

void CJobWorker::SetActive(bool active)
{
    m_arg->active.store(active ? 1 : 0);
}

bool CJobWorker::IsActive() const
{
    return m_arg->active.load() != 0;
}

int32_t CJobWorker::ServerNumber() const
{
    std::lock_guard<std::mutex> guard(m_arg->lock);
    return m_arg->nServerNumber;
}

int32_t CJobWorker::ListType() const
{
    std::lock_guard<std::mutex> guard(m_arg->lock);
    return m_arg->nListType;
}

int32_t CJobWorker::VersionClass() const
{
    std::lock_guard<std::mutex> guard(m_arg->lock);
    return m_arg->nVersionClass;
}

QString CJobWorker::RequestPath() const
{
    std::lock_guard<std::mutex> guard(m_arg->lock);
    return m_arg->strRequestPath;
}

bool CJobWorker::IsRunning() const
{
    return m_arg->thread.joinable();
}

void CJobWorker::SetBeforeFetchHook(std::function<void()> hook)
{
    m_arg->beforeFetch = std::move(hook);
}
