/*
 * Holds one server's record, which the GUI thread and the server's query thread both use. The
 * texts sit behind m_textGuard through one getter and setter pair each, and the total task count
 * sits behind its own m_countLock. The atomic fields are read and written directly. The record
 * also works out a service variant from its version text and a status string id from its counters.
 * It keeps one connection to the server's share root through ShareAccess, and the destructor drops
 * that connection.
 */
#include "servers/RemoteSite.h"

#include "platform/ShareAccess.h"

namespace {

// The share root is two backslashes before the address, so "nas1" gives "\\nas1".
QString ShareRoot(const QString& address)
{
    return QStringLiteral("\\\\") + address;
}

} // namespace

RemoteSite::RemoteSite(ShareAccess* shares)
    : m_shares(shares)
{
}

RemoteSite::~RemoteSite()
{
    DisconnectShare();
}

ShareAccess& RemoteSite::Shares() const
{
    // Without an injected ShareAccess, the default one is used.
    return m_shares ? *m_shares : DefaultShareAccess();
}

// Each getter returns a copy taken under the guard, so no caller holds a reference into a text
// while another thread sets it.
#define TEXT_FIELD(Name, member)                                                                             \
    QString RemoteSite::Name() const                                                                         \
    {                                                                                                        \
        QMutexLocker guard(&m_textGuard);                                                                    \
        return member;                                                                                       \
    }                                                                                                        \
    void RemoteSite::Set##Name(const QString& v)                                                             \
    {                                                                                                        \
        QMutexLocker guard(&m_textGuard);                                                                    \
        member = v;                                                                                          \
    }

TEXT_FIELD(Address, m_address)
TEXT_FIELD(ServerName, m_serverName)
TEXT_FIELD(HostName, m_hostName)
TEXT_FIELD(UserName, m_userName)
TEXT_FIELD(Password, m_password)
TEXT_FIELD(DefaultShareName, m_defaultShareName)
TEXT_FIELD(VersionText, m_versionText)
#undef TEXT_FIELD

QString RemoteSite::DisplayLabel() const
{
    QMutexLocker guard(&m_textGuard);
    return m_displayLabel;
}

// The caller holds m_countLock for as long as it keeps the returned lock. While it does,
// TryAddToTotalTaskCount fails and SetTotalTaskCount waits.
std::unique_lock<std::mutex> RemoteSite::LockTotalTaskCount()
{
    return std::unique_lock<std::mutex>(m_countLock);
}

void RemoteSite::SetTotalTaskCount(int32_t count)
{
    const std::unique_lock<std::mutex> lock = LockTotalTaskCount();
    m_totalTaskCount = count;
}

// Never blocks. When the lock is busy, the delta is dropped and false tells the caller to try
// again.
bool RemoteSite::TryAddToTotalTaskCount(int32_t delta)
{
    std::unique_lock<std::mutex> lock(m_countLock, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    m_totalTaskCount += delta;
    return true;
}

int RemoteSite::GetServiceVariant()
{
    const QString version = VersionText();
    if (version == QLatin1String("0.0")) {
        version10Flag = 0;
        priorityFlag = 1;
        return 0;
    }
    if (version == QLatin1String("1.0")) {
        version10Flag = 1;
        priorityFlag = 1;
        return 1;
    }
    if (version == QLatin1String("0.5")) {
        version10Flag = 0;
        priorityFlag = 0;
        return 2;
    }
    // Any other version text gives 3 and leaves priorityFlag as it was.
    version10Flag = 0;
    return 3;
}

void RemoteSite::UpdateDisplayLabel()
{
    QMutexLocker guard(&m_textGuard);
    // A server "Box" with no host name at address "nas1" shows as "Box(nas1)".
    const QString& second = m_hostName.isEmpty() ? m_address : m_hostName;
    m_displayLabel = QStringLiteral("%1(%2)").arg(m_serverName, second);
}

int RemoteSite::GetStatusStringId() const
{
    // The failure count is checked before the flags. With 2 failures and kSiteAuthFailed set, the
    // result is 157. With 0 failures and both kSiteAuthFailed and kSiteDownloading set, the result
    // is 151.
    const uint32_t failures = failureCount;
    const uint32_t flags = statusFlags;
    if (failures >= 1 && failures <= 3)
        return 157; // "Connecting"
    if (failures >= 4)
        return 152; // "Disconnected"
    if (flags & kSiteAuthFailed)
        return 151; // "Authentication Failed"
    if (flags & kSiteNotEnabled)
        return 153; // "Not Enabled"
    if (flags & kSiteDownloading)
        return 154; // "Downloading"
    return 156; // "Standby"
}

bool RemoteSite::CopyFrom(const RemoteSite* other)
{
    if (!other)
        return false;
    {
        // Take the other record's texts first so the two guards are never held together.
        QString address, serverName, label, user, password;
        {
            QMutexLocker guard(&other->m_textGuard);
            address = other->m_address;
            serverName = other->m_serverName;
            label = other->m_displayLabel;
            user = other->m_userName;
            password = other->m_password;
        }
        QMutexLocker guard(&m_textGuard);
        m_address = address;
        m_serverName = serverName;
        m_displayLabel = label;
        m_userName = user;
        m_password = password;
    }
    // The host name, default share name, version text and total task count are left as they were.
    statusFlags = other->statusFlags.load();
    failureCount = other->failureCount.load();
    rememberPassword = other->rememberPassword.load();
    enablePromptState = other->enablePromptState.load();
    port = other->port.load();
    refreshTime = other->refreshTime.load();
    tickCounter = other->tickCounter.load();
    probeCounter = other->probeCounter.load();
    argumentBlock = other->argumentBlock.load();
    runningFlag = other->runningFlag.load();
    shareConnectionResult = other->shareConnectionResult.load();
    useDefaultPort = other->useDefaultPort.load();
    addedType = other->addedType.load();
    return true;
}

void RemoteSite::ConnectShare()
{
    // Any earlier connection is cancelled first. AddConnection's result is then kept as is, so a
    // failure code stays stored.
    DisconnectShare();
    shareConnectionResult = Shares().AddConnection(ShareRoot(Address()), UserName(), Password());
}

bool RemoteSite::DisconnectShare()
{
    // A result of -1 marks "no connection", so there is nothing to cancel.
    if (shareConnectionResult == -1)
        return true;
    const bool cancelled = Shares().CancelConnection(ShareRoot(Address())) == 0;
    // The mark is reset even when the cancel fails, so the next EnsureShareConnection connects
    // again.
    shareConnectionResult = -1;
    return cancelled;
}

int RemoteSite::EnsureShareConnection()
{
    // Only a -1 result triggers a connect. A stored failure code is returned again without a new
    // attempt.
    if (shareConnectionResult == -1)
        ConnectShare();
    return shareConnectionResult;
}
