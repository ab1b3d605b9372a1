#pragma once
// The refresh worker of one task list (run, pause or finish) of one server: a
// thread of its own fetches the list ("/cgi-bin/Drover/Get_DL_List.cgi?status=..."),
// parses and sorts it, and keeps it as the worker's *held list*; the task list view
// reads the held list through the worker and sorts it by column clicks.
//
// Notices (WM_JOBLIST_NOTIFY, wm::kJobListNotify, 5798). The thread tells the windows given to Setup by
// queued calls of the invokable method
//
//     Q_INVOKABLE void OnJobListNotify(int code, int param, CJobWorker* worker);
//
// which every receiver (the task list view, the server list view) must declare.
// The call runs on the receiver's thread (the GUI thread), never on the worker's.
//   code 1  param: error code of the connection step   } to the task list window,
//   code 2  param: error code of the request            } only while the worker is
//   code 3  param: 0, the held list has changed         } shown (SetShown); nothing
//   code 4  param: error code of reading the body       } is posted while it is not
//   code 5  param: error code of reading the header     }
//   code 6  param: HTTP status, 0 when unreadable       }
//   code 7  param: 0; the thread has ended: to the server list window, always.
// worker is the posting worker: for code 7 the one to delete now; for the other
// codes it lets a view ignore a notice from a worker it no longer shows.
// A notice is dropped, not delivered, when its receiver has been destroyed or when
// the worker was destroyed (or its thread cut loose, see Start) before delivery;
// so `worker` always points to a live worker when the method runs.
//
// Waits between two fetches: 1 s while the worker is shown and the main window is
// visible; 1 s for the run list of the active (selected) server while the drop area
// is enabled; otherwise 300 s. WakeNow ends the wait, and aborts a fetch in flight.
//
// Threads. Every member is called on the GUI thread. What the refresh thread shares
// with it lives in CJobWorkerArg, held by shared_ptr by both (see there): the held
// list and sort state under its lock, the shown and active flags as atomics, the
// events, and the HTTP client, whose CloseHandles the GUI thread calls to abort a
// request. The WorkerEnvironment passed in must outlive the worker (a thread that
// was cut loose no longer reads it).
#include "net/HttpClient.h"
#include "platform/ManualResetEvent.h"
#include "tasks/JobItem.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CJobWorker;

// Program-wide switches that the refresh threads read. The main window owns one and
// writes it on the GUI thread; workers read it on their threads, hence atomics.
struct WorkerEnvironment {
    std::atomic<int> mainWindowVisible { 1 };
    std::atomic<int> dropAreaEnabled { 0 };
};

// Everything a refresh thread touches. The worker and its thread each hold a
// shared_ptr to it, so it lives until both are done with it.
class CJobWorkerArg {
public:
    CJobWorkerArg();
    virtual ~CJobWorkerArg();
    CJobWorkerArg(const CJobWorkerArg&) = delete;
    CJobWorkerArg& operator=(const CJobWorkerArg&) = delete;

    // Where notices go. Posting happens under the gate's lock, and everything that
    // can invalidate a receiver (its destruction, the worker's, cutting the thread
    // loose) changes the gate under that lock on the GUI thread, so a notice is
    // never queued for a receiver that is gone. A queued notice looks at `open`
    // again before it is delivered. Shared with the queued notices, which may
    // outlive the block.
    struct NoticeGate {
        std::mutex lock;
        bool open = true; // false: the worker is gone or no longer owns this thread
        QObject* serverListWindow = nullptr; // code 7
        QObject* taskListWindow = nullptr; // codes 1 to 6
        // The switches; null once the gate is closed, so a thread that was cut loose
        // never reads an environment that may be gone.
        const WorkerEnvironment* environment = nullptr;
        CJobWorker* self = nullptr;
    };

    // GUI thread only.
    std::thread thread;
    bool started = false; // a thread has run on this block; a later Start takes a new one
    QMetaObject::Connection serverListWatch, taskListWatch; // receivers' destroyed()

    // Written by Setup, read by the thread at each fetch: under `lock`.
    int32_t nServerNumber = 0;
    int32_t nListType = kNoList;
    QString strHost;
    int32_t nPort = 0;
    QString strUser, strPassword;
    QString strRequestPath;
    int32_t nVersionClass = 3;

    // Written by the GUI thread, read by the thread when it posts and waits.
    std::atomic<int> active { 0 };
    std::atomic<int> shown { 0 };

    // The thread's requests. CloseHandles from the GUI thread (Stop, WakeNow) aborts
    // the request in flight; the client is built for exactly that.
    CHttpClient client;
    ManualResetEvent wakeEvent; // ends the wait at once; the thread resets it per fetch
    ManualResetEvent stopEvent; // asks the thread to end
    ManualResetEvent finishedEvent; // set by the thread as its last act

    // Guards sortInfo and heldList (and the Setup values above). Held only for
    // copies, comparisons and swaps, never for a sort: both sides sort a copy
    // outside the lock and publish it under the lock when nothing changed meanwhile.
    mutable std::mutex lock;
    CJobSortInfo sortInfo { 0, CJobSortInfo::kOrderDescending };
    CJobItemArray heldList;
    // Under `lock`: count the changes of sortInfo, and stamp each replacement of
    // heldList (a stamp no other list of any worker ever had), so that a list
    // sorted outside the lock is published only when it is still the current one,
    // and a reader can tell an unchanged list without comparing it.
    uint64_t sortGeneration = 0;
    uint64_t heldGeneration = 0;
    // Under `lock`: a fetch has delivered a list (an empty held list is then the
    // server's, not merely "nothing yet").
    bool fetched = false;

    std::shared_ptr<NoticeGate> gate;

    // Runs on the thread before each fetch (tests use it to hold the thread). Set
    // before Start; read only by the thread.
    std::function<void()> beforeFetch;
};

class CJobWorker {
public:
    explicit CJobWorker(const WorkerEnvironment& environment);
    // Stops the thread (up to 500 ms). A thread that does not end in time is cut
    // loose: it runs on with its own CJobWorkerArg until its request fails, and posts
    // nothing more. Notices of this worker still queued are dropped.
    virtual ~CJobWorker();
    CJobWorker(const CJobWorker&) = delete;
    CJobWorker& operator=(const CJobWorker&) = delete;

    // Stores the server, the list and the receivers. List type 1, 2 or 4 picks the
    // request path; any other value gives list type -8, no path, and false.
    // Receivers may be null; a receiver destroyed later is forgotten.
    bool Setup(int32_t serverNumber, const QString& host, int32_t port, const QString& user,
        const QString& password, int32_t listType, int32_t versionClass, QObject* serverListWindow,
        QObject* taskListWindow);

    // Starts the thread; its first fetch follows at once. When a thread from an
    // earlier start is still recorded and Stop fails, that thread is cut loose (a
    // thread cannot be killed here): it keeps its own CJobWorkerArg, aborted and with
    // its stop event set, ends when its request gives up, and posts nothing, not even
    // code 7. The new thread gets a fresh block with the settings, switches, sort
    // state and held list of the old one; notices of the old run still queued are
    // dropped (after a clean Stop too, so its code 7 cannot delete a running worker).
    void Start();
    // Sets the stop and wake events, aborts the request in flight and waits up to
    // 500 ms for the thread to end. True when it ended (or none was recorded); false
    // when it still runs: it ends later and then posts code 7.
    bool Stop();
    // Sets the stop and wake events and aborts the request in flight, without
    // waiting: lets many workers end in parallel before they are waited for.
    void RequestStop();
    // What the destructor does, waiting no longer than deadline: stops the thread,
    // drops queued notices, and cuts the thread loose when it has not ended by then.
    // Afterwards no thread is recorded and nothing more is posted. Used to give many
    // workers one common deadline at shutdown.
    void ShutDownBy(std::chrono::steady_clock::time_point deadline);
    // Ends the wait at once; a fetch in flight fails (its failure code is posted)
    // and the thread fetches again at once.
    void WakeNow();

    // Column click: a new column sorts ascending; the same column again descending,
    // then the service's order. Sorts the held list at once (a copy, outside the
    // lock, so the refresh thread is never held up by it).
    void SortByColumn(int32_t column);
    CJobSortInfo GetSortInfo() const;

    // The held list, under the lock.
    int GetCount() const;
    // A copy of the held record at pos; an empty record with nIndex -1 when pos is
    // out of range (the list may have shrunk since the count was read).
    CJobItem GetItem(int pos) const;
    CJobItemArray GetItems() const;
    // A fetch has delivered the held list at least once.
    bool HasFetched() const;
    // Changes whenever the held list is replaced (a fetch that changed it, a sort),
    // and is never the same for two different lists of any worker: an equal stamp
    // means the list has not changed since.
    uint64_t HeldListStamp() const;

    // For the drop area: false unless this is the run list and it holds tasks. text:
    // the percentage of task (tick mod count); the totals: sums of the download and
    // upload rates (class 0: upload 0; class 2 and unknown: rates converted by their
    // unit suffix), truncated to whole numbers.
    bool GetRunSummary(uint32_t tick, int32_t& downloadTotal, int32_t& uploadTotal, QString& text) const;

    // The task list view shows this worker's list.
    void SetShown(bool shown);
    bool IsShown() const;
    // This worker's server is the selected one.
    void SetActive(bool active);
    bool IsActive() const;

    int32_t ServerNumber() const;
    int32_t ListType() const;
    int32_t VersionClass() const;
    QString RequestPath() const;
    // A thread is recorded (started and not yet stopped).
    bool IsRunning() const;

    // Runs on the refresh thread before each fetch; for tests. Call before Start.
    void SetBeforeFetchHook(std::function<void()> hook);

private:
    bool StopBy(std::chrono::steady_clock::time_point deadline);
    void RenewArg();
    void WatchReceivers();
    void UnwatchReceivers(CJobWorkerArg& arg);

    const WorkerEnvironment& m_environment;
    std::shared_ptr<CJobWorkerArg> m_arg;
};
