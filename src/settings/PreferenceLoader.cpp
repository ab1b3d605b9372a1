#include "settings/PreferenceLoader.h"

#include "net/CgiRequest.h"
#include "platform/ManualResetEvent.h"
#include "settings/PreferenceForm.h"

#include <QMetaObject>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace {
// How long the owner waits for an aborted worker before leaving it to end alone.
constexpr int kJoinWaitMs = 1000;
} // namespace

// Shared by the owner (GUI thread) and the worker thread; each holds a shared_ptr,
// so it lives until both are done with it.
struct CPreferenceLoader::Shared {
    CHttpClient client; // the thread's requests; CloseHandles from the GUI thread aborts them
    std::atomic<bool> aborted { false };
    ManualResetEvent done; // set by the thread as its last act
    std::mutex lock; // guards receiver and result
    CPreferenceLoader* receiver = nullptr; // null once the owner is gone
    // The thread's result, waiting for the GUI thread to take it (TakeResult).
    std::optional<PreferenceLoadResult> result;
    std::thread thread; // GUI thread only
};

CPreferenceLoader::CPreferenceLoader(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    qRegisterMetaType<PreferenceLoadResult>();
    m_shared->receiver = this;
}

CPreferenceLoader::~CPreferenceLoader()
{
    Abort();
    {
        // From here on the thread posts nothing to this object.
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->receiver = nullptr;
    }
    if (!m_shared->thread.joinable())
        return;
    if (m_shared->done.Wait(kJoinWaitMs))
        m_shared->thread.join();
    else
        m_shared->thread.detach(); // it holds its own reference to the shared block
}

bool CPreferenceLoader::IsRunning() const
{
    return m_shared->thread.joinable() && !m_shared->done.IsSet();
}

void CPreferenceLoader::Abort()
{
    m_shared->aborted = true;
    // CHttpClient allows this one call from another thread: the blocked step returns at once.
    m_shared->client.CloseHandles();
}

void CPreferenceLoader::TakeResult()
{
    std::optional<PreferenceLoadResult> result;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        result.swap(m_shared->result);
    }
    // aborted is looked at again here, on the GUI thread: a load cut off after it
    // handed back is dropped all the same.
    if (result && !m_shared->aborted)
        emit finished(*result);
}

void CPreferenceLoader::Start(const ServerEndpoint& server, PreferenceVariant variant)
{
    if (m_shared->thread.joinable())
        return;
    std::shared_ptr<Shared> shared = m_shared;
    // The endpoint is copied into the thread: it never reads the server record.
    m_shared->thread = std::thread([shared, server, variant] {
        PreferenceLoadResult result;
        if (!shared->aborted) {
            CgiRequest request;
            request.objectPath = QString::fromLatin1(kPreferenceLoadPath);
            request.checkResult = false;
            // No log: only the GUI thread logs.
            const CgiOutcome out = RunCgiRequest(server, request, CgiLog(), &shared->client);
            switch (out.step) {
            case CgiStep::None:
                result.kind = ParseNASPreference(out.body, variant, result.pref)
                    ? PreferenceLoadResult::Loaded
                    : PreferenceLoadResult::Unreadable;
                break;
            case CgiStep::Status:
                result.kind = PreferenceLoadResult::StatusFailure;
                result.code = out.httpStatus;
                break;
            default:
                result.kind = PreferenceLoadResult::TransportFailure;
                result.code = out.code;
                result.step = out.step == CgiStep::Connect ? 1
                    : out.step == CgiStep::Send            ? 2
                    : out.step == CgiStep::QueryHeader     ? 3
                                                           : 4;
                break;
            }
        }
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            // The receiver is alive while it is set (its destructor clears it under
            // this lock); a queued call to it is dropped if it is destroyed before
            // delivery. The result crosses to the GUI thread under this lock: the
            // queued call carries nothing but the method's name, and TakeResult takes
            // the lock before it reads anything the thread wrote.
            if (shared->receiver && !shared->aborted) {
                shared->result = std::move(result);
                QMetaObject::invokeMethod(shared->receiver, "TakeResult", Qt::QueuedConnection);
            }
        }
        shared->done.Set();
    });
}
