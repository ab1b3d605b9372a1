#pragma once
// One storage server known to the program: how to reach it, what the user calls
// it, what monitoring has learnt about its download service, and the state of
// that monitoring.
//
// A record is shared by the GUI thread and the server's query thread. Number
// fields are atomics, read and written whole. Text fields sit behind one guard
// (every accessor takes it), so a read never overlaps a write. The total task
// count has a lock of its own, which the GUI thread only tries to take.
#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

class ShareAccess;

// Status flag bits.
enum RemoteSiteFlag : uint32_t {
    kSiteNotConfigured = 0x1,
    kSiteAuthFailed = 0x2,
    kSiteNotEnabled = 0x8,
    kSiteDownloading = 0x10,
};

// Enable-prompt states.
enum EnablePromptState : uint32_t { kPromptNotAsked = 0, kPromptAsking = 1, kPromptYes = 2, kPromptNo = 3 };

// How the server was added.
enum AddedType : int32_t {
    kAddedUnknown = -1,
    kAddedFromSearch = 0,
    kAddedByAddress = 1,
    kAddedByHostName = 2,
    kAddedByEdit = 3,
};

// What a server reports about itself is kept to these lengths. No service gives
// more; a longer text would swell the server list, the profile (which stores the
// name) and the companion's replies.
constexpr int kMaxReportedServerName = 128; // as much as a discovery answer carries
constexpr int kMaxReportedShareName = 255; // the longest share name the program uses
constexpr int kMaxReportedVersion = 16; // "0.0", "1.0", "0.5" and the like

class RemoteSite {
public:
    explicit RemoteSite(ShareAccess* shares = nullptr);
    virtual ~RemoteSite();
    RemoteSite(const RemoteSite&) = delete;
    RemoteSite& operator=(const RemoteSite&) = delete;

    // Text fields (guarded).
    QString Address() const;
    void SetAddress(const QString& v);
    QString ServerName() const;
    void SetServerName(const QString& v);
    QString HostName() const;
    void SetHostName(const QString& v);
    QString UserName() const;
    void SetUserName(const QString& v);
    QString Password() const;
    void SetPassword(const QString& v);
    QString DefaultShareName() const;
    void SetDefaultShareName(const QString& v);
    QString VersionText() const;
    void SetVersionText(const QString& v);
    QString DisplayLabel() const;

    // Number fields, in the order the record lists them.
    std::atomic<uint32_t> statusFlags { kSiteNotEnabled };
    std::atomic<int32_t> taskLimit { -1 };
    std::atomic<uint32_t> failureCount { 0 };
    std::atomic<int32_t> rememberPassword { 0 };
    std::atomic<int32_t> overwriteFlag { 0 };
    std::atomic<uint32_t> enablePromptState { kPromptNotAsked };
    std::atomic<int32_t> port { 8080 };
    std::atomic<uint32_t> refreshTime { 3 };
    std::atomic<uint32_t> tickCounter { 0 };
    std::atomic<uint32_t> probeCounter { 0 };
    std::atomic<void*> argumentBlock { nullptr }; // the query thread's argument block, not owned
    std::atomic<int32_t> runningFlag { 0 };
    std::atomic<int32_t> runListTaskCount { 0 };
    std::atomic<uint32_t> index { 0 };
    std::atomic<int32_t> addedType { kAddedUnknown };
    std::atomic<int32_t> useDefaultPort { 1 };
    std::atomic<uint32_t> loginDeclined { 0 };
    std::atomic<uint32_t> version10Flag { 0 };
    std::atomic<uint32_t> priorityFlag { 0 };
    std::atomic<int32_t> shareConnectionResult { -1 };

    // Total task count: the query thread writes it under the lock; the GUI
    // thread adds to it only when it can take the lock without waiting.
    int32_t TotalTaskCount() const { return m_totalTaskCount.load(); }
    void SetTotalTaskCount(int32_t count);
    bool TryAddToTotalTaskCount(int32_t delta);
    // Holds the record's lock for as long as the returned guard lives; the count's
    // writers above take it the same way.
    [[nodiscard]] std::unique_lock<std::mutex> LockTotalTaskCount();

    // 0 "0.0", 1 "1.0", 2 "0.5", 3 not known yet; sets the version-1.0 and priority flags.
    int GetServiceVariant();
    // "%s(%s)" of server name and host name, or of server name and address.
    void UpdateDisplayLabel();
    // String id of the record's state text.
    int GetStatusStringId() const;
    // Copies what an edited or newly added record hands over; false without another record.
    bool CopyFrom(const RemoteSite* other);

    // Share connection to "\\address" with the account.
    void ConnectShare();
    bool DisconnectShare();
    int EnsureShareConnection();
    // The backend the share connection goes through (folders are opened there too).
    ShareAccess& Shares() const;

private:
    ShareAccess* m_shares;
    mutable QMutex m_textGuard;
    QString m_address, m_serverName, m_hostName, m_userName, m_password;
    QString m_defaultShareName { QStringLiteral("Drover") };
    QString m_versionText, m_displayLabel;
    std::mutex m_countLock;
    std::atomic<int32_t> m_totalTaskCount { 0 };
};
