#include "servers/CheckServerThread.h"

#include "net/CgiRequest.h"
#include "net/ServerEndpoint.h"
#include "servers/RemoteSite.h"

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

const char* const CheckServerThread::kServerNamePath
    = "/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name";

CheckServerThread::CheckServerThread(QObject* parent)
    : QObject(parent)
{
}

CheckServerThread::~CheckServerThread()
{
    Abandon();
}

void CheckServerThread::Start(RemoteSite* record)
{
    Abandon();
    // The thread gets its own copy of where to go, so it never reads the record's
    // account while the GUI thread might change it.
    ServerEndpoint endpoint;
    endpoint.address = record->Address();
    endpoint.port = quint16(record->port.load());
    endpoint.user = record->UserName();
    endpoint.password = record->Password();
    endpoint.serverName = record->ServerName();

    const quint64 generation = ++m_generation;
    m_postResults = true;
    {
        std::lock_guard<std::mutex> lock(m_endLock);
        m_running = true;
    }
    m_thread = std::thread([this, endpoint, record, generation] { Run(endpoint, record, generation); });
}

void CheckServerThread::Run(const ServerEndpoint& endpoint, RemoteSite* record, quint64 generation)
{
#ifdef Q_OS_LINUX
    pthread_setname_np(pthread_self(), "CheckServer");
#endif
    CgiRequest request;
    request.objectPath = QString::fromLatin1(kServerNamePath);
    request.checkResult = false; // the name reply carries no "result"
    // No log: only the GUI thread logs. The client is ours so that the dialog can
    // abort the request by closing its handles; RunCgiRequest closes them itself on
    // every path before it returns.
    const CgiOutcome outcome = RunCgiRequest(endpoint, request, CgiLog(), &m_client);

    bool statusRefused = false;
    int code = 0;
    int step = kStepNone;
    switch (outcome.step) {
    case CgiStep::None:
        // The record's text fields are guarded, and the dialog reads them only after
        // the result has arrived.
        record->SetServerName(outcome.Tag(QStringLiteral("value")).left(kMaxReportedServerName));
        record->UpdateDisplayLabel();
        break;
    case CgiStep::Connect:
        step = kStepConnect;
        code = outcome.code;
        break;
    case CgiStep::QueryHeader:
        step = kStepHeader;
        code = outcome.code;
        break;
    case CgiStep::Status:
        statusRefused = true;
        code = outcome.httpStatus;
        break;
    case CgiStep::ReadBody:
        step = kStepBody;
        code = outcome.code;
        break;
    case CgiStep::Send:
    case CgiStep::Result:
    case CgiStep::PrepareUpload:
        step = kStepRequest;
        code = outcome.code;
        break;
    }

    if (m_postResults.load()) {
        // Queued into the GUI thread, where this object lives; the call is dropped if
        // the object is gone. m_generation is read there, on its own thread, so a
        // result that was on its way while a newer check started is discarded.
        QMetaObject::invokeMethod(
            this,
            [this, generation, statusRefused, code, step] {
                if (generation != m_generation || !m_postResults.load())
                    return;
                if (statusRefused)
                    emit HttpStatus(code);
                else
                    emit CheckResult(code, step);
            },
            Qt::QueuedConnection);
    }
    MarkEnded();
}

void CheckServerThread::MarkEnded()
{
    std::lock_guard<std::mutex> lock(m_endLock);
    m_running = false;
    m_ended.notify_all();
}

bool CheckServerThread::WaitForEnd(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_endLock);
    return m_ended.wait_for(lock, limit, [this] { return !m_running.load(); });
}

void CheckServerThread::Abandon()
{
    if (!m_thread.joinable())
        return;
    m_postResults = false;
    m_client.CloseHandles();
    if (!WaitForEnd(std::chrono::milliseconds(500))) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_client.CloseHandles();
            if (WaitForEnd(std::chrono::milliseconds(100)))
                break;
        }
    }
    // The thread has done its work (or, in a case never seen, still blocks: closing
    // the handles always ends a request, so the join returns).
    m_thread.join();
}
