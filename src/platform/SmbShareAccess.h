#pragma once
// The share backend that talks SMB through libsmbclient, which it loads on the
// first operation that needs it (see SmbLibrary.h). Without the library every
// operation that would talk to a server fails with kNoShareClient.
//
// A "connection" to "\\address" is what the program's records rely on: the
// account is checked against the server (by listing its shares), and once it is
// accepted every later look at a path on that server (StatPath, ListFolders) uses
// that account without asking again. The account is handed to libsmbclient only
// through its authentication callback, never inside a URL.
//
// Every operation talks to the server on a worker thread of its own and waits at
// most the time limit for it, so a server that does not answer can hold up the
// calling thread (the GUI thread included) for no longer than that.
//
// Threads: every member may be called from any thread; the table of connected
// servers is guarded by one mutex. libsmbclient itself is used one operation at a
// time (see the .cpp): its contexts and process-wide state are not thread-safe.
#include "platform/ShareAccess.h"

#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class SmbLibraryLoader;

class SmbShareAccess final : public ShareAccess {
public:
    // Result codes, the numbers the platform's network connections report.
    static constexpr int kNotEnoughMemory = 8; // no library context
    static constexpr int kBadNetPath = 53; // the server cannot be reached
    static constexpr int kUnexpectedNetError = 59;
    static constexpr int kBadNetName = 67; // no such share, or a name that is no server address
    static constexpr int kTimedOut = 121; // the server did not answer within the time limit
    static constexpr int kNoAssociation = 1155; // the desktop has no handler for the location
    static constexpr int kLogonFailure = 1326; // the server refused the account
    static constexpr int kNotConnected = 2250;

    // A listing is outside input: at most this many entries are read (the "." and
    // ".." of a folder count too), and longer names are skipped.
    static constexpr int kMaxEntries = 20000;
    static constexpr size_t kMaxNameBytes = 1024;

    struct Options {
        // TCP port of the servers; 0 for the standard SMB ports.
        quint16 port = 0;
        // Longest wait for one operation, in milliseconds.
        int timeLimitMs = 5000;
        // Shows an smb:// location with the desktop's default handler; true when handed over.
        std::function<bool(const QUrl&)> openUrl;
        // Entries read of one listing (tests use fewer than the program).
        int maxEntries = kMaxEntries;
        // The library to load; empty for the installed libsmbclient (tests name others).
        std::string libraryName;
    };

    explicit SmbShareAccess(Options options);
    // Waits (at most the time limit) for operations that outlived their callers' wait.
    ~SmbShareAccess() override;

    int AddConnection(const QString& remoteName, const QString& user, const QString& password) override;
    int CancelConnection(const QString& remoteName) override;
    SharePathKind StatPath(const QString& uncPath) override;
    int OpenFolder(const QString& uncPath) override;
    int ListFolders(const QString& networkPath, QStringList& names) override;

    // The smb:// location OpenFolder hands to the desktop for uncPath.
    QUrl LocationOf(const QString& uncPath) const;

    struct Account {
        QString user, password;
    };
    struct Workers; // the operations still running on worker threads

private:
    // The key of a server in the connection table: its address in canonical form,
    // empty when the host part is no usable address.
    static QString ServerKey(const QString& uncPath);
    // The account of a connected server.
    bool AccountOf(const QString& key, Account& account);

    // What one connection holds: how many AddConnection calls for the server have
    // not been cancelled yet (records cancel each attempt, failed or not, exactly
    // once), and the account that was last accepted.
    struct Held {
        int holders = 0;
        bool connected = false;
        Account account;
    };

    const Options m_options;
    std::shared_ptr<Workers> m_workers;
    // Shared with the worker threads, which may outlive the backend.
    std::shared_ptr<SmbLibraryLoader> m_library;
    std::mutex m_mutex; // guards m_servers
    std::map<QString, Held> m_servers;
};
