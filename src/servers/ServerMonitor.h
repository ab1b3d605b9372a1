#pragma once
// The widget-free part of the server list view's monitoring: it owns the server
// records, the query threads' argument blocks and their threads, the server count
// and the set of threads still starting, and receives the threads' messages on the
// GUI thread.
// The parts that need the user (the enable offer, the login dialog, error boxes)
// are the handler's: the view.
//
// Threads. Everything here runs on the GUI thread except Post, which query threads
// call. Post puts the message into a mailbox guarded by a mutex and asks the GUI
// thread (a queued call) to empty it; all data a message carries therefore crosses
// under that mutex. The mailbox is emptied in order, one message at a time, so a
// handler that runs a nested event loop (message box, dialog) sees later messages
// handled meanwhile; a block whose end message arrives while one of its handlers is
// still running is freed when that handler returns.
#include "servers/ServerQueryThread.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

class CXMLLog;
class RemoteSite;

class ServerMonitor : public QObject, public QueryThreadSink {
    Q_OBJECT
public:
    // Implemented by the server list view.
    class Handler {
    public:
        virtual ~Handler() = default;
        // 11536: a status probe ended (code 0) or failed (the failing call's code).
        virtual void OnProbeResult(int code, QueryCgiThreadArgument* block) = 0;
        // 5794: a probe got a status other than 200. The thread waits until this returns.
        virtual void OnRefusedRequest(int status, QueryCgiThreadArgument* block) = 0;
        // The record is about to be destroyed after its thread ended.
        virtual void OnRecordFreed(RemoteSite* record) = 0;
    };

    // mainWindowVisible: written by the GUI thread, read by the query threads.
    ServerMonitor(CXMLLog* log, const std::atomic<bool>& mainWindowVisible, QObject* parent = nullptr);
    // Stops every thread and waits for them all, at most ShutdownWaitMs in total;
    // frees the blocks and records of the threads that ended and cuts the others
    // loose (they free their own block and record when they end, and post nothing).
    ~ServerMonitor() override;

    // How long the destructor waits for all threads together.
    static constexpr int kDefaultShutdownWaitMs = 2000;
    void SetShutdownWaitMs(int ms) { m_shutdownWaitMs = ms; }

    void SetHandler(Handler* handler) { m_handler = handler; }
    // For blocks created afterwards.
    void SetQueryTiming(const QueryTiming& timing) { m_timing = timing; }

    // The monitor owns the record from now on.
    RemoteSite* AdoptRecord(std::unique_ptr<RemoteSite> record);
    // Every record adopted and not yet freed, in order of adding.
    const QList<RemoteSite*>& Records() const { return m_records; }
    const QList<QueryCgiThreadArgument*>& ArgumentBlocks() const { return m_blocks; }
    // The block of record's current thread, or null.
    QueryCgiThreadArgument* BlockOf(const RemoteSite* record) const;

    int ServerCount() const { return m_serverCount; }
    void SetServerCount(int count) { m_serverCount = count; }
    // Whether some query thread has been started and has not yet reported its start
    // (11521) nor ended: Exit stays disabled meanwhile. Threads are told apart by
    // their argument blocks; record indexes repeat after a removal or an edit.
    bool AnyStartPending() const { return !m_startPending.isEmpty(); }

    bool StartServerThread(RemoteSite* record);
    // True when the thread ended within 1000 ms (or there was none).
    bool StopServerThread(RemoteSite* record);
    void WakeAllServers();
    void ResetServerState(RemoteSite* record);
    // Stops record's thread; the record is freed after the thread's end message, or
    // at once when it has no thread.
    void RemoveRecord(RemoteSite* record);
    // Tells every thread to stop and aborts its request, without waiting.
    void StopAllThreads();

    // The last refused request shown (5794): true, and remembers the pair, when
    // status or block differ from the last one shown.
    bool TakeNewRefusal(int status, const QueryCgiThreadArgument* block);

    // QueryThreadSink: called on query threads.
    void Post(const QueryThreadMessage& message) override;

signals:
    // After the GUI thread has handled a thread message (record: the block's record).
    // For 11522 it is emitted before the record is freed.
    void messageHandled(uint32_t number, RemoteSite* record);

private:
    Q_INVOKABLE void DrainMailbox();
    // Waits until every thread has ended or deadline has passed, aborting requests
    // again and again meanwhile.
    void WaitForThreadsEnd(std::chrono::steady_clock::time_point deadline);
    void Dispatch(const QueryThreadMessage& message);
    void OnThreadEnded(QueryCgiThreadArgument* block);
    void EndHandler(QueryCgiThreadArgument* block);
    void FreeBlock(QueryCgiThreadArgument* block);
    void DestroyRecord(RemoteSite* record);

    CXMLLog* m_log;
    const std::atomic<bool>& m_mainWindowVisible;
    Handler* m_handler = nullptr;
    QueryTiming m_timing;
    int m_shutdownWaitMs = kDefaultShutdownWaitMs;

    QList<RemoteSite*> m_records; // owned
    QList<QueryCgiThreadArgument*> m_blocks; // owned
    int m_serverCount = 0;
    QSet<const QueryCgiThreadArgument*> m_startPending; // started, 11521 not handled, not ended
    int m_lastShownStatus = 0;
    const QueryCgiThreadArgument* m_lastShownBlock = nullptr;

    // Query threads write, the GUI thread reads; guarded by m_mailboxLock.
    std::mutex m_mailboxLock;
    std::deque<QueryThreadMessage> m_mailbox;
};
