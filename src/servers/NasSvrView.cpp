#include "servers/NasSvrView.h"

#include "app/MessageBox.h"
#include "app/StringFormat.h"
#include "app/WindowMessages.h"
#include "app/XMLLog.h"
#include "net/CgiRequest.h"
#include "resources/Resources.h"
#include "servers/ConfirmPasswdDlg.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"

#include <QApplication>
#include <QDialog>

namespace {

const QString kSource = QStringLiteral("NasSvrView");

const char kEnablePath[] = "/cgi-bin/Drover/cfg.cgi?type=set&section=BTDownload&field=Enable&value=TRUE";
const char kResetPath[] = "/cgi-bin/Drover/DL_Config_bt.cgi?todo=reset";

ServerEndpoint EndpointOf(const RemoteSite& record)
{
    ServerEndpoint server;
    server.address = record.Address();
    server.port = static_cast<quint16>(record.port.load());
    server.user = record.UserName();
    server.password = record.Password();
    server.serverName = record.ServerName();
    return server;
}

CgiRequest GetRequest(const char* objectPath)
{
    CgiRequest request;
    request.objectPath = QString::fromLatin1(objectPath);
    request.checkResult = false; // the reply's "result" is judged here, with lines of our own
    return request;
}

} // namespace

CNasSvrView::CNasSvrView(
    Profile& profile, CXMLLog& log, const std::atomic<bool>& mainWindowVisible, QWidget* parent)
    : QWidget(parent)
    , m_profile(profile)
    , m_log(log)
    , m_monitor(std::make_unique<ServerMonitor>(&log, mainWindowVisible))
{
    m_monitor->SetHandler(this);
}

CNasSvrView::~CNasSvrView()
{
    // No handler may run for a view that is going; the monitor then stops every
    // thread and waits for it before it frees the records.
    m_monitor->SetHandler(nullptr);
    m_monitor.reset();
}

RemoteSite* CNasSvrView::AddServer(std::unique_ptr<RemoteSite> record)
{
    RemoteSite* added = m_monitor->AdoptRecord(std::move(record));
    if (!added)
        return nullptr;
    m_servers.append(added);
    StartServerThread(added);
    return added;
}

void CNasSvrView::RemoveServer(RemoteSite* record)
{
    if (!m_servers.removeOne(record))
        return;
    m_monitor->SetServerCount(m_monitor->ServerCount() - 1);
    m_monitor->RemoveRecord(record);
}

void CNasSvrView::ListServers(QList<RemoteSite*>& out) const
{
    out.append(m_servers);
}

bool CNasSvrView::StartServerThread(RemoteSite* record)
{
    return m_monitor->StartServerThread(record);
}

bool CNasSvrView::StopServerThread(RemoteSite* record)
{
    return m_monitor->StopServerThread(record);
}

void CNasSvrView::WakeAllServers()
{
    m_monitor->WakeAllServers();
}

void CNasSvrView::ResetServerState(RemoteSite* record)
{
    m_monitor->ResetServerState(record);
}

void CNasSvrView::Shutdown()
{
    for (RemoteSite* record : m_monitor->Records())
        ServerListStore::SaveServers(m_profile, &m_log, m_servers, record, false);
    m_monitor->StopAllThreads();
}

int CNasSvrView::EnableDownloadService(RemoteSite* record)
{
    const ServerEndpoint server = EndpointOf(*record);

    // Switch the service on. Whatever the reply says, the settings are reset next.
    CgiOutcome out = RunCgiRequest(
        server, GetRequest(kEnablePath), CgiLog { &m_log, kSource, __LINE__, CgiLogLines::Steps2To6 });
    if (!out.Succeeded()) {
        ShowMessageBox(this, LoadStr(10047), LoadStr(10048), MsgIcon::Stop);
        return 1;
    }
    if (out.result == QLatin1String("success")) {
        m_log.Add(FormatStr(QStringLiteral("Enable [%s] Drover successful."), server.serverName), kSource,
            __LINE__, 'I');
    } else if (out.hasResult) {
        m_log.Add(FormatStr(QStringLiteral("Enable [%s] Drover failed."), server.serverName), kSource,
            __LINE__, 'E');
        ShowMessageBox(this, LoadStr(10047), QString(), MsgIcon::Stop);
    } else {
        m_log.Add(
            FormatStr(QStringLiteral("Wrong XML format[XML = %s][svr = %s]."), out.body, server.serverName),
            kSource, __LINE__, 'E');
        ShowMessageBox(this, LoadStr(10047), QString(), MsgIcon::Stop);
    }

    // Reset the service's settings; this request alone decides the result.
    out = RunCgiRequest(
        server, GetRequest(kResetPath), CgiLog { &m_log, kSource, __LINE__, CgiLogLines::Steps2To6 });
    if (!out.Succeeded()) {
        ShowMessageBox(this, LoadStr(10047), LoadStr(10048), MsgIcon::Stop);
        return 1;
    }
    if (out.result == QLatin1String("success")) {
        m_log.Add(QStringLiteral("Reset NAS preference successful."), kSource, __LINE__, 'I');
        return 0;
    }
    if (out.hasResult)
        m_log.Add(QStringLiteral("Reset NAS preference failed."), kSource, __LINE__, 'E');
    else
        m_log.Add(FormatStr(QStringLiteral("Wrong XML format[XML = %s]."), out.body), kSource, __LINE__, 'E');
    ShowMessageBox(this, LoadStr(10047), QString(), MsgIcon::Stop);
    return 1;
}

// 11536: the end of a status probe. The record is shared with its query thread: its
// number fields are atomics, so each read and write here is whole.
void CNasSvrView::OnProbeResult(int code, QueryCgiThreadArgument* block)
{
    RemoteSite& record = *block->record;
    if (code != 0) {
        record.failureCount.fetch_add(1);
    } else if (!(record.statusFlags.load() & kSiteNotEnabled)) {
        record.enablePromptState = kPromptNotAsked;
    } else if (record.enablePromptState.load() == kPromptNotAsked) {
        // Asked once; the state keeps the question away until the server is refreshed.
        record.enablePromptState = kPromptAsking;
        const int answer = ShowMessageBox(this, FormatStr(LoadStr(10044), record.ServerName()), QString(),
            MsgIcon::Question, MsgButtons::OkCancel);
        if (answer == kAnswerOk) {
            if (EnableDownloadService(&record) != 0)
                ShowMessageBox(
                    this, FormatStr(LoadStr(10045), record.ServerName()), QString(), MsgIcon::Exclamation);
            record.enablePromptState = kPromptYes;
        } else {
            record.enablePromptState = kPromptNo;
        }
    }
    // The first four probes after the start run back to back.
    if (record.probeCounter.load() < 4)
        record.tickCounter = record.refreshTime.load();
}

// 5794: a probe's reply had a status other than 200. The query thread waits until
// this returns, so it does not use the record's account while it is changed here.
void CNasSvrView::OnRefusedRequest(int status, QueryCgiThreadArgument* block)
{
    RemoteSite& record = *block->record;
    if (status == 401) {
        if (!record.loginDeclined.load())
            AskForLogin(record);
        return;
    }
    // The same status from the same server is shown once in a row.
    if (!m_monitor->TakeNewRefusal(status, block))
        return;
    QString name = record.ServerName();
    if (name.isEmpty())
        name = record.Address();
    ShowMessageBox(this, FormatStr(LoadStr(519), name, status), QString(), MsgIcon::Exclamation);
}

void CNasSvrView::AskForLogin(RemoteSite& record)
{
    CConfirmPasswdDlg dialog(&record, this);
    if (dialog.exec() != QDialog::Accepted) {
        // No more probes and no more dialogs until the server is refreshed.
        record.statusFlags.fetch_or(kSiteAuthFailed);
        record.failureCount = 0;
        record.loginDeclined = 1;
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    record.SetUserName(dialog.UserName());
    record.SetPassword(dialog.Password());
    record.tickCounter = record.refreshTime.load(); // probe with the new account at the next tick
    record.rememberPassword = dialog.RememberPassword() ? 1 : 0;
    record.ConnectShare();
    ServerListStore::SaveServers(m_profile, &m_log, m_servers, &record, false);
    QApplication::restoreOverrideCursor();
}

void CNasSvrView::OnRecordFreed(RemoteSite* record)
{
    m_servers.removeOne(record);
}
