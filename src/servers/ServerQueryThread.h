#pragma once
// The query thread of one server: it looks up the server's host name (when it
// has one), connects the server's share, learns the server's name, default share
// and service version, then probes the download service's status once per
// refresh period and reports to the server list view.
//
// Messages to the view (numbers from base/WindowMessages.h):
//   11521 posted when the thread has started (the argument block)
//   11522 posted when the thread ends (the argument block)
//   11536 posted at the end of a status probe (0 or the failing call's code)
//   5794  sent for a reply status other than 200: the thread waits until the view
//         has handled it, or until its stop event is set.
//
// Threads. The argument block is created by the GUI thread; the query thread uses
// it from its start until it returns. Normally the GUI thread frees it only after
// joining the thread, so the block and the record outlive the thread. At shutdown a
// thread that does not end in time (held in a share connection, say) is cut loose
// instead (CutLooseQueryThread): from then on the block and the record belong to the
// thread, which frees them itself when it returns, and it no longer reaches the view
// nor the visibility flag (both go with the window). What both threads touch: the
// record (atomics and guarded texts), the events (thread-safe), the link to the view
// (under linkLock), and the client, whose CloseHandles the GUI thread may call at any
// time to abort a request in flight.
#include "net/HttpClient.h"
#include "platform/ManualResetEvent.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class RemoteSite;
struct QueryCgiThreadArgument;

// One message from a query thread to the view.
struct QueryThreadMessage {
    uint32_t number = 0; // wm::kThreadStarted, wm::kThreadEnded, wm::kProbeResult, wm::kHttpStatus
    int param = 0; // first parameter: the code or HTTP status (0 for 11521, 11522)
    QueryCgiThreadArgument* block = nullptr; // the argument block of the thread
};

// The receiver of a query thread's messages. Post is called on the query thread and
// must only queue the message for the GUI thread, never handle it there.
class QueryThreadSink {
public:
    virtual ~QueryThreadSink() = default;
    virtual void Post(const QueryThreadMessage& message) = 0;
};

// How long the thread waits between ticks and between version probes. The program
// uses the defaults; tests shorten them.
struct QueryTiming {
    int visibleTickMs = 1000; // tick while the main window is visible
    int hiddenTickMs = 10000; // tick while it is hidden
    int versionRetryMs = 100; // pause between two version probes
    // Called on the query thread each time one of its waits has ended, before that
    // tick is counted. The program sets none; tests count ticks with it.
    std::function<void()> onTick;
};

// The argument block of one query thread (CNasSvrView::___QUERYCGITHREAD_ARGUMENT).
struct QueryCgiThreadArgument {
    ManualResetEvent stopEvent; // set: the thread ends at its next check
    ManualResetEvent wakeEvent; // set: the thread's wait ends at once; the thread clears it
    RemoteSite* record = nullptr; // the server watched (not owned until cut loose)
    QueryThreadSink* view = nullptr; // receiver of the thread's messages (not owned; under linkLock)
    std::unique_ptr<CHttpClient> client; // the thread's only HTTP client
    std::thread thread; // touched by the GUI thread only

    // Set by the view when it has handled the sent message 5794.
    ManualResetEvent replyEvent;
    // Set by the thread as its last act on the block, so the GUI thread can wait for
    // the end with a time limit (std::thread has no timed join).
    ManualResetEvent finishedEvent;
    // Where the thread reads whether the main window is visible (not owned; null:
    // visible; under linkLock). The GUI thread writes the flag.
    const std::atomic<bool>* mainWindowVisible = nullptr;
    QueryTiming timing;

    // Guards view and mainWindowVisible against the owner going away, and cutLoose
    // and keepRecord. The thread holds it while it posts or reads the flag; the GUI
    // thread holds it while it cuts the thread loose, so a message is never posted
    // to a view that is gone.
    std::mutex linkLock;
    // Set once by the GUI thread (under linkLock): the thread owns this block now
    // and deletes it when it returns; view and mainWindowVisible are not used again.
    bool cutLoose = false;
    // Keeps the record alive for a cut-loose thread; shared by every cut-loose block
    // of the same record (after an edit an older block may still be ending).
    std::shared_ptr<RemoteSite> keepRecord;

    // GUI thread only: handlers of this block's messages that are still running
    // (a message box or dialog runs a nested event loop), and whether the end
    // message arrived meanwhile; the block is freed when the last handler returns.
    int handlersRunning = 0;
    bool endPending = false;
};

// What a probe step came to.
enum class ProbeOutcome {
    Answered, // a reply with status 200 was read and used
    Failed, // connection, request, header or body failed
    Refused, // a status other than 200 (reported with 5794)
    Stopped, // the stop event was set: left without reporting
};

// The thread's body: runs until the stop event is set, then posts 11522 (or, when
// it was cut loose, frees its block and leaves quietly).
void ServerQueryThread(QueryCgiThreadArgument* arg);

// GUI thread, at shutdown, after the stop event of arg has been set: hands arg and
// its record over to its still running thread (record: shared by all cut-loose
// blocks of that record). False when the thread has ended meanwhile; then nothing
// changed and the caller joins and frees as usual.
bool CutLooseQueryThread(QueryCgiThreadArgument* arg, const std::shared_ptr<RemoteSite>& record);

// The probe steps, each one request with the block's client and no log lines.
// They run on the query thread (tests call them directly).
ProbeOutcome ProbeServerName(QueryCgiThreadArgument* arg);
ProbeOutcome ProbeDefaultShare(QueryCgiThreadArgument* arg);
// Answered only when "result" is "success" or "failure"; a reply with another
// "result" counts as Failed, so the caller asks again.
ProbeOutcome ProbeServiceVersion(QueryCgiThreadArgument* arg);
ProbeOutcome ProbeServiceStatus(QueryCgiThreadArgument* arg);
