#include "intake/DroppedInputHandler.h"

#include "base/FileOps.h"
#include "base/MessageBox.h"
#include "base/StringFormat.h"
#include "intake/DroppedInput.h"
#include "intake/IntakeCommands.h"
#include "intake/IntakeServers.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"

#include <QApplication>
#include <QDialog>

namespace {
// Drops beyond this wait nowhere: a flood of drops must not grow without end.
constexpr int kMaxPending = 64;
constexpr int kModalRetryMs = 250;
} // namespace

CDroppedInputHandler::CDroppedInputHandler(CIntakeCommands& intake, QWidget* owner)
    : m_intake(intake)
    , m_owner(owner)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(kModalRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &CDroppedInputHandler::Drain);
}

void CDroppedInputHandler::OnDroppedLink(const QString& text)
{
    Enqueue(false, text);
}

void CDroppedInputHandler::OnDroppedFile(const QString& path)
{
    Enqueue(true, path);
}

void CDroppedInputHandler::Enqueue(bool isFile, const QString& text)
{
    if (m_pending.size() >= kMaxPending)
        return;
    m_pending.enqueue({ isFile, text });
    // Never inside the caller: it may be a drop event or a dialog's own loop.
    QMetaObject::invokeMethod(this, &CDroppedInputHandler::Drain, Qt::QueuedConnection);
}

void CDroppedInputHandler::Drain()
{
    if (m_draining)
        return; // the running drain takes this item when its dialog has closed
    m_draining = true;
    while (!m_pending.isEmpty()) {
        if (QApplication::activeModalWidget()) {
            m_retry.start();
            break;
        }
        const Pending item = m_pending.dequeue();
        if (m_bringToFront)
            m_bringToFront();
        if (item.isFile)
            HandleFile(item.text);
        else
            HandleLink(item.text);
    }
    m_draining = false;
}

bool CDroppedInputHandler::HasVersion10Server() const
{
    QList<RemoteSite*> servers;
    m_intake.Context().servers->ListServers(servers);
    for (const RemoteSite* server : std::as_const(servers))
        if (server && server->VersionText() == QLatin1String("1.0"))
            return true;
    return false;
}

void CDroppedInputHandler::HandleLink(QString text)
{
    const IntakeServers& servers = *m_intake.Context().servers;
    if (servers.CountAvailableServers() < 1) {
        ShowMessageBox(m_owner, LoadStr(10027));
        return;
    }
    if (IsDroppableLink(text)) {
        // Only the version 1.0 service takes links.
        if (!HasVersion10Server())
            ShowMessageBox(m_owner, LoadStr(10027));
        else if (CheckTaskCeiling(m_owner, servers))
            m_intake.OpenUrlDialog(text);
        return;
    }
    if (HasTorrentSuffix(text)) {
        if (CheckTaskCeiling(m_owner, servers))
            m_intake.AddTorrentTask(text);
        return;
    }
    ShowMessageBox(m_owner, FormatStr(LoadStr(10028), text), QString(), MsgIcon::Stop);
}

void CDroppedInputHandler::HandleFile(const QString& path)
{
    const IntakeServers& servers = *m_intake.Context().servers;
    if (servers.CountAvailableServers() < 1) {
        ShowMessageBox(m_owner, LoadStr(10027));
        return;
    }
    if (!IsTorrentFile(path)) {
        ShowMessageBox(m_owner, FormatStr(LoadStr(10029), path), QString(), MsgIcon::Stop);
        return;
    }
    if (!CheckTaskCeiling(m_owner, servers))
        return;
    // Counts the task on the server the dialog used, and only when it was accepted.
    m_intake.AddTorrentTask(path);
}
