#pragma once
// The server dialogs' proof that a server answers: one request for the server's name,
// made on a thread of its own so the dialog stays responsive and can give up.
//
// One object per dialog holds what the check needs: its own HTTP client (whose handles
// the dialog closes to abort the request), the post-results flag and the thread. A
// result reaches the dialog as a queued call on the GUI thread, and only while the
// flag is set and the check is still the latest one started, so the result of an
// abandoned check is never delivered.
#include "net/HttpClient.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class RemoteSite;
struct ServerEndpoint;

class CheckServerThread : public QObject {
    Q_OBJECT
public:
    // Steps of a failed check, as the dialogs report them.
    enum Step { kStepNone = 0, kStepConnect = 1, kStepRequest = 2, kStepHeader = 3, kStepBody = 4 };

    static const char* const kServerNamePath;

    explicit CheckServerThread(QObject* parent = nullptr);
    // Abandons a running check and waits for its thread.
    ~CheckServerThread() override;

    // Abandons an earlier check, then checks record on a new thread. The record must
    // outlive the check; while the check runs the caller leaves it alone, except for
    // its number fields, which are atomics.
    void Start(RemoteSite* record);

    // Clears the post-results flag, closes the client's handles and waits until the
    // thread has ended: 500 ms, then up to 100 more tries of 100 ms, closing the handles
    // again each time (a close that comes before the thread opened its connection
    // would otherwise be missed). Returns at once when no check runs.
    void Abandon();

    // Aborts the request in flight (the time limit); the thread then reports its
    // failure as usual, if results are still to be posted.
    void CloseHandles() { m_client.CloseHandles(); }

    // True from Start until the thread has finished its work.
    bool IsRunning() const { return m_running.load(); }

signals:
    // Message 5793: code 0 and step 0 on success, else the failing call's code and
    // the step (1 connect, 2 request, 3 reply header, 4 body).
    void CheckResult(int code, int step);
    // Message 5794: the reply's HTTP status was not 200.
    void HttpStatus(int status);

private:
    void Run(const ServerEndpoint& endpoint, RemoteSite* record, quint64 generation);
    void MarkEnded();
    bool WaitForEnd(std::chrono::milliseconds limit);

    CHttpClient m_client; // used by the check thread; other threads only close its handles
    std::atomic<bool> m_postResults { false };
    std::atomic<bool> m_running { false };
    std::mutex m_endLock;
    std::condition_variable m_ended;
    std::thread m_thread;
    quint64 m_generation = 0; // GUI thread only: the latest check started
};
