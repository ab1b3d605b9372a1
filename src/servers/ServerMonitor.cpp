#include "servers/ServerMonitor.h"

#include "base/StringFormat.h"
#include "base/WindowMessages.h"
#include "base/XMLLog.h"
#include "servers/RemoteSite.h"

#include <QHash>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace {

const QString kSource = QStringLiteral("NasSvrView");

// How long StopServerThread waits for a thread.
constexpr int kStopWaitMs = 1000;
// While waiting for a thread, its handles are closed again this often: a request
// that the thread began just before it could see the stop event was not in flight
// at the first close, and the next close aborts it.
constexpr int kRecloseMs = 20;

// Waits until block's thread has ended, at most limitMs (kInfinite: no limit),
// closing its handles again and again. True when it ended.
bool WaitForThreadEnd(QueryCgiThreadArgument* block, int limitMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int slice = kRecloseMs;
        if (limitMs != ManualResetEvent::kInfinite) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                                   .count();
            if (spent >= limitMs)
                return block->finishedEvent.IsSet();
            slice = std::min<int>(slice, static_cast<int>(limitMs - spent));
        }
        if (block->finishedEvent.Wait(slice))
            return true;
        block->client->CloseHandles();
    }
}

void TellToStop(QueryCgiThreadArgument* block)
{
    block->stopEvent.Set();
    block->wakeEvent.Set();
    // Aborts the request in flight; CloseHandles may be called from any thread.
    block->client->CloseHandles();
}

} // namespace

ServerMonitor::ServerMonitor(CXMLLog* log, const std::atomic<bool>& mainWindowVisible, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_mainWindowVisible(mainWindowVisible)
{
}

ServerMonitor::~ServerMonitor()
{
    // Every thread is told to stop and its request aborted at once, so they all end
    // in parallel; then they share one deadline. Waits on the stop event and aborted
    // requests end at once, but a thread may be held elsewhere (a share connection
    // attempt that the server does not answer), and Exit must not wait for that.
    StopAllThreads();
    WaitForThreadsEnd(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_shutdownWaitMs));

    // A thread still running now is cut loose: its block and a share of its record
    // are handed over to it, and it frees them when it returns; it posts nothing
    // more. The record goes when its last holder lets go: the last cut-loose thread
    // of it, or the map below when every such thread ended meanwhile.
    QHash<RemoteSite*, std::shared_ptr<RemoteSite>> shared;
    QList<QueryCgiThreadArgument*> cut;
    for (QueryCgiThreadArgument* block : std::as_const(m_blocks)) {
        if (!block->thread.joinable())
            continue;
        if (block->finishedEvent.IsSet()) {
            block->thread.join();
            continue;
        }
        std::shared_ptr<RemoteSite>& record = shared[block->record];
        if (!record && m_records.removeOne(block->record))
            record.reset(block->record);
        if (CutLooseQueryThread(block, record))
            cut.append(block);
        else
            block->thread.join(); // it has just set its finished event
    }
    for (QueryCgiThreadArgument* block : std::as_const(cut))
        m_blocks.removeOne(block);

    // Messages still in the mailbox refer to blocks about to go; the queued calls
    // that would empty it are dropped with this object.
    {
        std::lock_guard<std::mutex> guard(m_mailboxLock);
        m_mailbox.clear();
    }
    qDeleteAll(m_blocks);
    m_blocks.clear();
    qDeleteAll(m_records);
    m_records.clear();
}

void ServerMonitor::WaitForThreadsEnd(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        QueryCgiThreadArgument* waitOn = nullptr;
        for (QueryCgiThreadArgument* block : std::as_const(m_blocks)) {
            if (!block->thread.joinable() || block->finishedEvent.IsSet())
                continue;
            // A request that the thread began just before it could see the stop
            // event was not in flight at the first close; this aborts it.
            block->client->CloseHandles();
            if (!waitOn)
                waitOn = block;
        }
        if (!waitOn)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return;
        waitOn->finishedEvent.Wait(static_cast<int>(std::min<long long>(left, kRecloseMs)));
    }
}

RemoteSite* ServerMonitor::AdoptRecord(std::unique_ptr<RemoteSite> record)
{
    RemoteSite* raw = record.release();
    if (raw)
        m_records.append(raw);
    return raw;
}

QueryCgiThreadArgument* ServerMonitor::BlockOf(const RemoteSite* record) const
{
    // After an edit a record may have an old block still ending; the newest counts.
    for (auto it = m_blocks.crbegin(); it != m_blocks.crend(); ++it) {
        if ((*it)->record == record)
            return *it;
    }
    return nullptr;
}

bool ServerMonitor::StartServerThread(RemoteSite* record)
{
    auto* block = new (std::nothrow) QueryCgiThreadArgument;
    if (block) {
        block->client.reset(new (std::nothrow) CHttpClient);
        if (!block->client) {
            delete block;
            block = nullptr;
        }
    }
    if (!block) {
        // The record stays listed but unwatched; it is freed with the view or when removed.
        if (m_log)
            m_log->Add(FormatStr(QStringLiteral("New thread argument struct failed(%s:%s)."),
                           record->ServerName(), record->Address()),
                kSource, __LINE__, 'D');
        return false;
    }
    m_blocks.append(block);

    record->index = static_cast<uint32_t>(m_serverCount);
    ++m_serverCount;

    record->failureCount = 1;
    record->enablePromptState = kPromptNotAsked;
    record->probeCounter = 0;
    record->tickCounter = record->refreshTime.load();
    if (record->GetServiceVariant() == 3)
        record->SetVersionText(QString());

    block->record = record;
    block->view = this;
    block->mainWindowVisible = &m_mainWindowVisible;
    block->timing = m_timing;
    record->argumentBlock = block;

    // Everything above happens before the thread starts, so the thread sees it.
    try {
        block->thread = std::thread(ServerQueryThread, block);
    } catch (const std::system_error&) {
        // No thread: nothing will ever end this block, so it goes now.
        m_blocks.removeOne(block);
        record->argumentBlock = nullptr;
        delete block;
        return false;
    }
    m_startPending.insert(block);
    record->runningFlag = 1;
    return record->runningFlag != 0;
}

bool ServerMonitor::StopServerThread(RemoteSite* record)
{
    QueryCgiThreadArgument* block = BlockOf(record);
    if (!block)
        return true;
    TellToStop(block);
    if (!block->thread.joinable())
        return true;
    if (!WaitForThreadEnd(block, kStopWaitMs))
        return false;
    // It has set its finished event, which is its last touch of the block; the join
    // only waits for it to return.
    block->thread.join();
    return true;
}

void ServerMonitor::WakeAllServers()
{
    for (QueryCgiThreadArgument* block : std::as_const(m_blocks)) {
        if (block->stopEvent.IsSet())
            continue; // a server on its way out
        // Close first, wake second: closed after the wake, the handles could abort
        // the very probe the wake has just begun, and the server would go unasked
        // until its next tick. Woken after the close, a thread that was in a request
        // (now aborted) finds the wake at its next wait and probes at once.
        block->client->CloseHandles();
        block->wakeEvent.Set();
    }
}

void ServerMonitor::ResetServerState(RemoteSite* record)
{
    record->enablePromptState = kPromptNotAsked;
    record->probeCounter = 0;
    record->failureCount = 1;
    record->tickCounter = record->refreshTime.load();
    record->statusFlags = kSiteNotEnabled;
    record->loginDeclined = 0;
}

void ServerMonitor::RemoveRecord(RemoteSite* record)
{
    if (!m_records.contains(record))
        return;
    QueryCgiThreadArgument* block = BlockOf(record);
    if (!block) {
        DestroyRecord(record);
        return;
    }
    StopServerThread(record);
}

void ServerMonitor::StopAllThreads()
{
    for (QueryCgiThreadArgument* block : std::as_const(m_blocks))
        TellToStop(block);
}

bool ServerMonitor::TakeNewRefusal(int status, const QueryCgiThreadArgument* block)
{
    if (status == m_lastShownStatus && block == m_lastShownBlock)
        return false;
    m_lastShownStatus = status;
    m_lastShownBlock = block;
    return true;
}

void ServerMonitor::Post(const QueryThreadMessage& message)
{
    // Query thread. The message crosses to the GUI thread under the mailbox lock;
    // the queued call only says that there is something to take. This object lives
    // until every query thread has been joined or cut loose (see the destructor), and
    // a thread posts under its block's link lock, which cutting it loose takes, so
    // it is there to receive the call.
    //
    // The call is queued while the lock is still held. Qt allocates the queued event
    // here and deletes it on the GUI thread after DrainMailbox, which takes the lock
    // first; so the allocation is ordered before the deletion by a lock that race
    // detectors can see (Qt's own queue lock is invisible to them in an uninstrumented
    // Qt). No lock-order problem: the GUI thread never holds the mailbox lock while it
    // calls into Qt, and Qt does not hold its queue lock while it delivers the call.
    std::lock_guard<std::mutex> guard(m_mailboxLock);
    m_mailbox.push_back(message);
    QMetaObject::invokeMethod(this, "DrainMailbox", Qt::QueuedConnection);
}

void ServerMonitor::DrainMailbox()
{
    for (;;) {
        QueryThreadMessage message;
        {
            std::lock_guard<std::mutex> guard(m_mailboxLock);
            if (m_mailbox.empty())
                return;
            message = m_mailbox.front();
            m_mailbox.pop_front();
        }
        Dispatch(message);
    }
}

void ServerMonitor::Dispatch(const QueryThreadMessage& message)
{
    QueryCgiThreadArgument* block = message.block;
    switch (message.number) {
    case wm::kThreadStarted:
        // The block is still listed: a thread posts its start before its end, and
        // only the end message frees the block.
        m_startPending.remove(block);
        emit messageHandled(message.number, block->record);
        return;
    case wm::kThreadEnded:
        OnThreadEnded(block);
        return;
    case wm::kProbeResult: {
        ++block->handlersRunning;
        RemoteSite* record = block->record;
        // A result of a thread that is being stopped is of no use any more: its server
        // is being removed or the program ends, and no offer is made for it.
        if (m_handler && !block->stopEvent.IsSet())
            m_handler->OnProbeResult(message.param, block);
        emit messageHandled(message.number, record);
        EndHandler(block);
        return;
    }
    case wm::kHttpStatus: {
        ++block->handlersRunning;
        RemoteSite* record = block->record;
        if (m_handler && !block->stopEvent.IsSet())
            m_handler->OnRefusedRequest(message.param, block);
        // The thread waits for this answer (or for its stop event).
        block->replyEvent.Set();
        emit messageHandled(message.number, record);
        EndHandler(block);
        return;
    }
    default:
        return;
    }
}

void ServerMonitor::EndHandler(QueryCgiThreadArgument* block)
{
    if (--block->handlersRunning == 0 && block->endPending)
        FreeBlock(block);
}

void ServerMonitor::OnThreadEnded(QueryCgiThreadArgument* block)
{
    if (!m_blocks.contains(block))
        return;
    // A thread that has ended is not starting any more, whatever it reported.
    m_startPending.remove(block);
    if (block->handlersRunning > 0) {
        // A handler of this block is still inside a message box or dialog and uses
        // the record; the block and record go when it returns.
        block->endPending = true;
        return;
    }
    FreeBlock(block);
}

void ServerMonitor::FreeBlock(QueryCgiThreadArgument* block)
{
    // The thread posted its end message as one of its last acts; the join waits only
    // for it to return.
    if (block->thread.joinable())
        block->thread.join();
    RemoteSite* record = block->record;
    emit messageHandled(wm::kThreadEnded, record);
    m_blocks.removeOne(block);
    if (m_lastShownBlock == block) {
        // A later block may be given the same address; it must not count as shown.
        m_lastShownBlock = nullptr;
        m_lastShownStatus = 0;
    }
    if (record && record->argumentBlock.load() == block)
        record->argumentBlock = nullptr;
    delete block; // closes both events and destroys the client
    if (record && !BlockOf(record))
        DestroyRecord(record);
}

void ServerMonitor::DestroyRecord(RemoteSite* record)
{
    if (!m_records.removeOne(record))
        return;
    if (m_handler)
        m_handler->OnRecordFreed(record);
    delete record;
}
