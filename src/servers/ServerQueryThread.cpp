#include "servers/ServerQueryThread.h"

#include "base/WindowMessages.h"
#include "net/CgiRequest.h"
#include "net/ReplyReader.h"
#include "servers/HostResolve.h"
#include "servers/RemoteSite.h"

#ifdef __linux__
#include <pthread.h>
#endif

namespace {

const char kServerNamePath[] = "/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name";
const char kDefaultSharePath[] = "/cgi-bin/Drover/cfg.cgi?type=getdefshare";
const char kServiceVersionPath[] = "/cgi-bin/Drover/cfg.cgi?type=getdsver";
const char kServiceStatusPath[] = "/cgi-bin/Drover/DL_Config_bt.cgi?todo=get";

// A counter that has run this far is wrapped back to 4, so the probes never fall
// back into the back-to-back start-up pace.
constexpr uint32_t kProbeCounterWrap = 0xFFFFFFF6u;

bool StopRequested(const QueryCgiThreadArgument* arg)
{
    return arg->stopEvent.IsSet();
}

void PostToView(QueryCgiThreadArgument* arg, uint32_t number, int param)
{
    QueryThreadMessage message;
    message.number = number;
    message.param = param;
    message.block = arg;
    // Under the link lock: the view cannot be cut off (and destroyed) while we post.
    std::lock_guard<std::mutex> guard(arg->linkLock);
    if (!arg->cutLoose)
        arg->view->Post(message);
}

bool MainWindowVisible(QueryCgiThreadArgument* arg)
{
    // The flag belongs to the window; under the link lock it is still there.
    std::lock_guard<std::mutex> guard(arg->linkLock);
    return arg->cutLoose || !arg->mainWindowVisible || arg->mainWindowVisible->load();
}

// A sent message: the view handles it on the GUI thread while we wait. The wait
// also ends when the stop event is set, and the GUI thread sets the stop event
// before it ever waits for this thread (StopServerThread, shutdown), so the two
// threads can never wait for each other. The GUI thread may change the record's
// account while we wait; the next request copies it afresh.
void SendToView(QueryCgiThreadArgument* arg, uint32_t number, int param)
{
    arg->replyEvent.Reset();
    PostToView(arg, number, param);
    ManualResetEvent::WaitAny(arg->replyEvent, arg->stopEvent, ManualResetEvent::kInfinite);
}

// One request with the block's client and no log lines (threads never log).
// The record's account is copied now, so a request never reads a record that the
// GUI thread is changing (the text accessors are guarded, the port is atomic).
CgiOutcome Request(QueryCgiThreadArgument* arg, const char* objectPath)
{
    const RemoteSite& record = *arg->record;
    ServerEndpoint server;
    server.address = record.Address();
    server.port = static_cast<quint16>(record.port.load());
    server.user = record.UserName();
    server.password = record.Password();
    server.serverName = record.ServerName();

    CgiRequest request;
    request.objectPath = QString::fromLatin1(objectPath);
    request.checkResult = false; // each probe reads "result" itself, or not at all
    return RunCgiRequest(server, request, CgiLog(), arg->client.get());
}

// The common part of every probe: the request, the stop check after it (RunCgiRequest
// runs connect, send, header, status and body in one go and closes the handles; a
// stop during any of them aborts the transfer through CloseHandles, so checking once
// it returns leaves at the first step that noticed), and the refused-request message.
ProbeOutcome RunProbe(QueryCgiThreadArgument* arg, const char* objectPath, CgiOutcome& out)
{
    if (StopRequested(arg))
        return ProbeOutcome::Stopped;
    out = Request(arg, objectPath);
    if (StopRequested(arg))
        return ProbeOutcome::Stopped;
    if (out.step == CgiStep::Status) {
        SendToView(arg, wm::kHttpStatus, out.httpStatus);
        return StopRequested(arg) ? ProbeOutcome::Stopped : ProbeOutcome::Refused;
    }
    return out.Succeeded() ? ProbeOutcome::Answered : ProbeOutcome::Failed;
}

void NameThread(const RemoteSite& record)
{
#ifdef __linux__
    // At most 15 characters on Linux.
    const QByteArray name = ("query " + record.Address()).toLatin1().left(15);
    pthread_setname_np(pthread_self(), name.constData());
#else
    (void)record;
#endif
}

} // namespace

ProbeOutcome ProbeServerName(QueryCgiThreadArgument* arg)
{
    CgiOutcome out;
    const ProbeOutcome outcome = RunProbe(arg, kServerNamePath, out);
    if (outcome != ProbeOutcome::Answered)
        return outcome;
    RemoteSite& record = *arg->record;
    // Empty when missing.
    record.SetServerName(out.Tag(QStringLiteral("value")).left(kMaxReportedServerName));
    record.UpdateDisplayLabel();
    return outcome;
}

ProbeOutcome ProbeDefaultShare(QueryCgiThreadArgument* arg)
{
    CgiOutcome out;
    const ProbeOutcome outcome = RunProbe(arg, kDefaultSharePath, out);
    if (outcome != ProbeOutcome::Answered)
        return outcome;
    if (out.result == QLatin1String("success"))
        arg->record->SetDefaultShareName(out.Tag(QStringLiteral("name")).left(kMaxReportedShareName));
    else if (out.result == QLatin1String("failure"))
        arg->record->SetDefaultShareName(QStringLiteral("Drover"));
    return outcome;
}

ProbeOutcome ProbeServiceVersion(QueryCgiThreadArgument* arg)
{
    CgiOutcome out;
    const ProbeOutcome outcome = RunProbe(arg, kServiceVersionPath, out);
    if (outcome != ProbeOutcome::Answered)
        return outcome;
    if (out.result == QLatin1String("success")) {
        arg->record->SetVersionText(out.Tag(QStringLiteral("Version")).left(kMaxReportedVersion));
    } else if (out.result == QLatin1String("failure")) {
        // "errcode" and "errmsg" say why; the service that answers this is the oldest one.
        arg->record->SetVersionText(QStringLiteral("0.0"));
    } else {
        return ProbeOutcome::Failed;
    }
    arg->record->GetServiceVariant(); // brings the version flags up to date
    return outcome;
}

ProbeOutcome ProbeServiceStatus(QueryCgiThreadArgument* arg)
{
    CgiOutcome out;
    const ProbeOutcome outcome = RunProbe(arg, kServiceStatusPath, out);
    if (outcome == ProbeOutcome::Failed)
        PostToView(arg, wm::kProbeResult, out.code);
    if (outcome != ProbeOutcome::Answered)
        return outcome;

    // The GUI thread changes single bits too (0x2 on a declined login), so bits are
    // changed with atomic read-modify-write operations, never by load and store.
    RemoteSite& record = *arg->record;
    QString enable;
    const bool hasEnable = ReadReplyTag(QStringLiteral("enable"), out.body, enable);
    if (hasEnable && enable.toLower().contains(QLatin1String("true")))
        record.statusFlags.fetch_and(~uint32_t(kSiteNotEnabled));
    else
        record.statusFlags.fetch_or(kSiteNotEnabled);

    if (!(record.statusFlags.load() & kSiteNotEnabled)) {
        long count = 0;
        if (out.TagInt(QStringLiteral("run_list_job"), count)) {
            record.runListTaskCount = static_cast<int32_t>(count);
            if (count != 0)
                record.statusFlags.fetch_or(kSiteDownloading);
            else
                record.statusFlags.store(0);
        }
        long total = 0;
        if (out.TagInt(QStringLiteral("total_job"), total))
            record.SetTotalTaskCount(static_cast<int32_t>(total));
    }

    long overwrite = 1;
    record.overwriteFlag
        = (out.TagInt(QStringLiteral("overwrite_list"), overwrite) && overwrite == 0) ? 1 : 0;

    long limit = -1;
    record.taskLimit = out.TagInt(QStringLiteral("task_max_count"), limit) ? static_cast<int32_t>(limit) : -1;

    if (StopRequested(arg))
        return ProbeOutcome::Stopped;
    PostToView(arg, wm::kProbeResult, 0);
    record.failureCount = 0;
    return outcome;
}

void ServerQueryThread(QueryCgiThreadArgument* arg)
{
    RemoteSite& record = *arg->record;
    NameThread(record);

    // A server known by its host name follows the name to its current address; when
    // the name does not resolve, the address it had stands. The lookup may take the
    // resolver's whole time-out, which the stop event cuts short.
    const QString hostName = record.HostName();
    if (!hostName.isEmpty()) {
        QString address;
        if (ResolveHostAddressUnlessStopped(hostName, address, arg->stopEvent))
            record.SetAddress(address);
    }

    record.ConnectShare(); // may take long when the server does not answer

    PostToView(arg, wm::kThreadStarted, 0);

    ProbeServerName(arg);
    ProbeDefaultShare(arg);

    if (!StopRequested(arg) && record.GetServiceVariant() == 3) {
        // Until the service says which version it is, nothing else can be asked.
        while (ProbeServiceVersion(arg) != ProbeOutcome::Answered) {
            if (arg->stopEvent.Wait(arg->timing.versionRetryMs))
                break;
        }
    }

    int timeout = 0;
    while (!StopRequested(arg)) {
        if (ManualResetEvent::WaitAny(arg->stopEvent, arg->wakeEvent, timeout) == 0)
            break;
        arg->wakeEvent.Reset();
        // Set before the thread started and never changed after: no other thread touches it.
        if (arg->timing.onTick)
            arg->timing.onTick();

        // The GUI thread may set the tick counter meanwhile (to probe at the next
        // tick); both sides store whole values, so the worst case is one tick more.
        const uint32_t ticks = record.tickCounter.load();
        if (ticks < record.refreshTime.load()) {
            record.tickCounter = ticks + 1;
        } else {
            record.tickCounter = 0;
            const uint32_t probes = record.probeCounter.load();
            record.probeCounter = probes >= kProbeCounterWrap ? 4u : probes + 1;
            if (!(record.statusFlags.load() & kSiteAuthFailed))
                ProbeServiceStatus(arg);
        }

        if (record.probeCounter.load() >= 4) {
            const bool visible = MainWindowVisible(arg);
            timeout = visible ? arg->timing.visibleTickMs : arg->timing.hiddenTickMs;
        }
    }

    record.runningFlag = 0;
    {
        std::lock_guard<std::mutex> guard(arg->linkLock);
        if (!arg->cutLoose) {
            QueryThreadMessage message;
            message.number = wm::kThreadEnded;
            message.block = arg;
            arg->view->Post(message);
            // The GUI thread joins us before it frees the block, so touching it here
            // is safe; it checks this event under the link lock before it would cut
            // us loose, so once it is set we are never cut loose.
            arg->finishedEvent.Set();
            return;
        }
    }
    // Cut loose: the monitor has forgotten this block and handed it (and a share of
    // the record) to us; nobody else touches either any more.
    delete arg;
}

bool CutLooseQueryThread(QueryCgiThreadArgument* arg, const std::shared_ptr<RemoteSite>& record)
{
    std::lock_guard<std::mutex> guard(arg->linkLock);
    if (arg->finishedEvent.IsSet())
        return false;
    arg->keepRecord = record;
    arg->cutLoose = true;
    // From here the thread owns the block; the std::thread inside it is detached so
    // that the thread may delete it.
    arg->thread.detach();
    return true;
}
