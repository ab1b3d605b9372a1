#include "servers/NasSvrView.h"

#include "servers/NasSvrViewShared.h"

#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/StringFormat.h"
#include "base/WindowMessages.h"
#include "base/XMLLog.h"
#include "net/CgiRequest.h"
#include "resources/Resources.h"
#include "resources/icons/IconLoader.h"
#include "servers/AddNASDlg.h"
#include "servers/ConfirmPasswdDlg.h"
#include "servers/EditNASDlg.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"
#include "servers/ServerTreeState.h"
#include "tasks/JobView.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>
#include <new>

using servertree::ServerState;

using namespace nassvrview;
// --- Monitoring ----------------------------------------------------------------------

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
    // Stored servers not listed yet get no thread any more. Their sections hold
    // them as they are (a save meanwhile wrote them in their places).
    m_storedListingTimer.stop();
    m_storedWaiting.clear();
    {
        // Every record in one write of the profile rather than one each.
        ProfileBatch batch(m_profile);
        for (RemoteSite* record : m_monitor->Records())
            SaveServers(record, false);
    }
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
    if (!CConfirmPasswdDlg::AskAccount(record, this)) {
        // No more probes and no more dialogs until the server is refreshed.
        record.statusFlags.fetch_or(kSiteAuthFailed);
        record.failureCount = 0;
        record.loginDeclined = 1;
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    record.tickCounter = record.refreshTime.load(); // probe with the new account at the next tick
    record.ConnectShare();
    SaveServers(&record, false);
    QApplication::restoreOverrideCursor();
}

void CNasSvrView::OnRecordFreed(RemoteSite* record)
{
    // A record is freed only after its entry went or took another record; this
    // only makes sure that no entry can ever point at a freed record.
    for (QTreeWidgetItem* entry : ServerEntries()) {
        if (RecordOf(entry) == record)
            SetEntryData<RemoteSite>(entry, nullptr);
    }
}
