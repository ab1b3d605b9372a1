#include "platform/SmbShareAccess.h"

#include "platform/SmbLibrary.h"
#include "platform/SmbPath.h"

#include <QHostAddress>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxNameBytes = SmbShareAccess::kMaxNameBytes;

// The account as the authentication callback hands it out.
struct Credentials {
    std::string workgroup, user, password;
};

Credentials ToCredentials(const SmbShareAccess::Account& account)
{
    Credentials c;
    QString user = account.user;
    // "DOMAIN\user" names the account's domain as well.
    const int slash = user.indexOf(QLatin1Char('\\'));
    if (slash > 0) {
        c.workgroup = user.left(slash).toStdString();
        user = user.mid(slash + 1);
    }
    c.user = user.toStdString();
    c.password = account.password.toStdString();
    return c;
}

void CopyOut(const std::string& from, char* to, int size)
{
    if (size > 0)
        std::snprintf(to, static_cast<size_t>(size), "%s", from.c_str());
}

// The library whose context this thread is using; the library calls
// AuthCallback on the thread that called into it, so a thread-local needs no guard.
thread_local const SmbLibrary* t_library = nullptr;

// libsmbclient asks for the account whenever it logs on to a server; the account
// lives in the context's own user data, so contexts never see each other's.
void AuthCallback(SMBCCTX* context, const char* /*server*/, const char* /*share*/, char* workgroup,
    int workgroupSize, char* user, int userSize, char* password, int passwordSize)
{
    if (!t_library)
        return;
    const auto* c = static_cast<const Credentials*>(t_library->getOptionUserData(context));
    if (!c)
        return;
    if (!c->workgroup.empty())
        CopyOut(c->workgroup, workgroup, workgroupSize);
    CopyOut(c->user, user, userSize);
    CopyOut(c->password, password, passwordSize);
}

// libsmbclient keeps process-wide state that it does not guard: its configuration,
// its caches (files shared by every context) and the one-time set-up, whose thread
// functions this build of the library does not offer. Every use of the library,
// from creating a context to freeing it, therefore runs under this lock: one
// operation at a time, each on a context of its own. The operations run on worker
// threads and are bounded (connect about 5 s, each reply the context's timeout),
// so a caller's own time limit also covers a wait for the lock.
std::mutex& LibraryLock()
{
    static std::mutex lock;
    return lock;
}

// One libsmbclient context with one account, for one operation on one thread;
// created, used and freed under LibraryLock.
class SmbContext {
public:
    SmbContext(const SmbLibrary& library, const Credentials& credentials, int timeoutMs)
        : m_library(library)
        , m_credentials(credentials)
    {
        t_library = &m_library;
        SMBCCTX* context = m_library.newContext();
        if (!context)
            return;
        m_library.setDebug(context, 0);
        m_library.setOptionDebugToStderr(context, 1);
        m_library.setTimeout(context, timeoutMs);
        // The record's account or nothing: no silent guest logon in its place, and
        // no Kerberos ticket of whoever runs the program.
        m_library.setOptionNoAutoAnonymousLogin(context, 1);
        m_library.setOptionUseKerberos(context, 0);
        m_library.setOptionFallbackAfterKerberos(context, 1);
        m_library.setOptionUseCCache(context, 0);
        m_library.setOptionUserData(context, &m_credentials);
        m_library.setFunctionAuthDataWithContext(context, AuthCallback);
        if (!m_library.initContext(context)) {
            m_library.freeContext(context, 1);
            return;
        }
        m_context = context;
    }
    ~SmbContext()
    {
        if (m_context)
            m_library.freeContext(m_context, 1);
        t_library = nullptr;
    }
    SmbContext(const SmbContext&) = delete;
    SmbContext& operator=(const SmbContext&) = delete;

    SMBCCTX* get() const { return m_context; }

private:
    const SmbLibrary& m_library;
    Credentials m_credentials;
    SMBCCTX* m_context = nullptr;
};

int CodeOfErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return SmbShareAccess::kLogonFailure;
    case ENOENT:
    case ENODEV:
    case ENOTDIR:
        return SmbShareAccess::kBadNetName;
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case ETIMEDOUT:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case EPIPE:
    case EADDRNOTAVAIL:
        return SmbShareAccess::kBadNetPath;
    case ENOMEM:
        return SmbShareAccess::kNotEnoughMemory;
    default:
        return SmbShareAccess::kUnexpectedNetError;
    }
}

std::string LibraryUrl(const QUrl& url)
{
    // Names travel percent-encoded (UTF-8); libsmbclient decodes them.
    return url.toString(QUrl::FullyEncoded).toStdString();
}

struct Listing {
    int code = 0;
    std::vector<std::string> names;
};

// Lists url: the file shares of a server (url without a share), else the folders.
Listing ListOnServer(SmbLibraryLoader& loader, const std::string& url, bool sharesOnly,
    const Credentials& credentials, int timeoutMs, int maxEntries)
{
    Listing out;
    const SmbLibrary* library = loader.Get();
    if (!library) {
        out.code = ShareAccess::kNoShareClient;
        return out;
    }
    const std::lock_guard<std::mutex> guard(LibraryLock());
    SmbContext context(*library, credentials, timeoutMs);
    SMBCCTX* c = context.get();
    if (!c) {
        out.code = SmbShareAccess::kNotEnoughMemory;
        return out;
    }
    errno = 0;
    SMBCFILE* dir = library->getFunctionOpendir(c)(c, url.c_str());
    if (!dir) {
        out.code = CodeOfErrno(errno);
        return out;
    }
    const smbc_readdir_fn readdir = library->getFunctionReaddir(c);
    for (int read = 0; read < maxEntries; ++read) {
        const smbc_dirent* entry = readdir(c, dir);
        if (!entry)
            break;
        const size_t length = strnlen(entry->name, kMaxNameBytes + 1);
        if (length == 0 || length > kMaxNameBytes)
            continue;
        const std::string name(entry->name, length);
        if (sharesOnly) {
            // Hidden and administrative shares ("IPC$", "C$") are not offered.
            if (entry->smbc_type == SMBC_FILE_SHARE && name.back() != '$')
                out.names.push_back(name);
        } else if (entry->smbc_type == SMBC_DIR && name != "." && name != "..") {
            out.names.push_back(name);
        }
    }
    library->getFunctionClosedir(c)(c, dir);
    return out;
}

struct Looked {
    int code = 0;
    SharePathKind kind = SharePathKind::Unknown;
};

Looked StatOnServer(
    SmbLibraryLoader& loader, const std::string& url, const Credentials& credentials, int timeoutMs)
{
    Looked out;
    const SmbLibrary* library = loader.Get();
    if (!library) {
        out.code = ShareAccess::kNoShareClient;
        return out;
    }
    const std::lock_guard<std::mutex> guard(LibraryLock());
    SmbContext context(*library, credentials, timeoutMs);
    SMBCCTX* c = context.get();
    if (!c) {
        out.code = SmbShareAccess::kNotEnoughMemory;
        return out;
    }
    struct stat st { };
    errno = 0;
    if (library->getFunctionStat(c)(c, url.c_str(), &st) != 0) {
        out.code = CodeOfErrno(errno);
        if (errno == ENOENT || errno == ENOTDIR || errno == ENODEV)
            out.kind = SharePathKind::Missing;
        return out;
    }
    out.kind = S_ISDIR(st.st_mode) ? SharePathKind::Folder : SharePathKind::File;
    return out;
}

} // namespace

// Operations that outlived their caller's wait still run; the backend's
// destructor waits for them a while. Shared with the worker threads, so it lives
// as long as the last of them.
struct SmbShareAccess::Workers {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
};

namespace {

// Runs work on a worker thread and waits at most timeLimitMs for its result;
// nothing when the time ran out (the worker then finishes on its own and its
// result is dropped). The worker owns copies of everything it uses.
template <typename T>
std::optional<T> RunBounded(
    const std::shared_ptr<SmbShareAccess::Workers>& workers, int timeLimitMs, std::function<T()> work)
{
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> result; // written by the worker, read by the caller; both under mutex
    };
    auto call = std::make_shared<Call>();
    {
        const std::lock_guard<std::mutex> guard(workers->mutex);
        ++workers->running;
    }
    try {
        std::thread([call, workers, work = std::move(work)] {
            T value = work();
            {
                const std::lock_guard<std::mutex> guard(call->mutex);
                call->result = std::move(value);
            }
            call->done.notify_all();
            const std::lock_guard<std::mutex> guard(workers->mutex);
            --workers->running;
            workers->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        const std::lock_guard<std::mutex> guard(workers->mutex);
        --workers->running;
        return std::nullopt;
    }
    std::unique_lock<std::mutex> lock(call->mutex);
    call->done.wait_for(
        lock, std::chrono::milliseconds(timeLimitMs), [&] { return call->result.has_value(); });
    return call->result;
}

} // namespace

namespace {

// The installed library, loaded at most once in the process whichever backend asks.
std::shared_ptr<SmbLibraryLoader> InstalledLibrary()
{
    static const auto loader = std::make_shared<SmbLibraryLoader>();
    return loader;
}

} // namespace

SmbShareAccess::SmbShareAccess(Options options)
    : m_options(std::move(options))
    , m_workers(std::make_shared<Workers>())
    , m_library(m_options.libraryName.empty() ? InstalledLibrary()
                                              : std::make_shared<SmbLibraryLoader>(m_options.libraryName))
{
}

SmbShareAccess::~SmbShareAccess()
{
    std::unique_lock<std::mutex> lock(m_workers->mutex);
    m_workers->done.wait_for(
        lock, std::chrono::milliseconds(m_options.timeLimitMs), [this] { return m_workers->running == 0; });
}

QString SmbShareAccess::ServerKey(const QString& uncPath)
{
    // Servers are reached by address only: a name would be looked up by broadcast
    // on the LAN. Addresses that reach no single server are refused as well.
    const QHostAddress address(smbpath::HostOf(uncPath));
    if (address.isNull() || address.isBroadcast() || address.isMulticast()
        || address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6))
        return QString();
    return address.toString();
}

bool SmbShareAccess::AccountOf(const QString& key, Account& account)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_servers.find(key);
    if (it == m_servers.end() || !it->second.connected)
        return false;
    account = it->second.account;
    return true;
}

QUrl SmbShareAccess::LocationOf(const QString& uncPath) const
{
    return smbpath::UrlFromUnc(uncPath, m_options.port);
}

int SmbShareAccess::AddConnection(const QString& remoteName, const QString& user, const QString& password)
{
    const QString key = ServerKey(remoteName);
    {
        // Counted whether or not it succeeds: the record cancels every attempt.
        const std::lock_guard<std::mutex> guard(m_mutex);
        ++m_servers[key].holders;
    }
    const QUrl url = LocationOf(remoteName);
    if (key.isEmpty() || !url.isValid())
        return kBadNetName;
    // No user name is no account: the server would take it as an anonymous session,
    // which lists the shares of most servers and would pass for an accepted account.
    if (user.isEmpty())
        return kLogonFailure;

    const Account account { user, password };
    const std::string libraryUrl = LibraryUrl(url);
    const Credentials credentials = ToCredentials(account);
    const int timeout = m_options.timeLimitMs;
    // Listing the shares logs on with the account: the server accepts it or not.
    const std::optional<int> code = RunBounded<int>(m_workers, m_options.timeLimitMs,
        [library = m_library, libraryUrl, credentials, timeout, maxEntries = m_options.maxEntries] {
            return ListOnServer(*library, libraryUrl, true, credentials, timeout, maxEntries).code;
        });
    if (!code)
        return kTimedOut;
    if (*code == 0) {
        const std::lock_guard<std::mutex> guard(m_mutex);
        Held& held = m_servers[key];
        held.connected = true;
        held.account = account;
    }
    // A refused attempt leaves an earlier accepted account in place.
    return *code;
}

int SmbShareAccess::CancelConnection(const QString& remoteName)
{
    const QString key = ServerKey(remoteName);
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto it = m_servers.find(key);
    if (it == m_servers.end())
        return kNotConnected;
    const bool wasConnected = it->second.connected;
    if (--it->second.holders <= 0)
        m_servers.erase(it);
    return wasConnected ? 0 : kNotConnected;
}

SharePathKind SmbShareAccess::StatPath(const QString& uncPath)
{
    const QUrl url = LocationOf(uncPath);
    Account account;
    if (!url.isValid() || url.path().isEmpty() || !AccountOf(ServerKey(uncPath), account))
        return SharePathKind::Unknown;
    const std::string libraryUrl = LibraryUrl(url);
    const Credentials credentials = ToCredentials(account);
    const int timeout = m_options.timeLimitMs;
    const std::optional<Looked> looked = RunBounded<Looked>(
        m_workers, m_options.timeLimitMs, [library = m_library, libraryUrl, credentials, timeout] {
            return StatOnServer(*library, libraryUrl, credentials, timeout);
        });
    return looked ? looked->kind : SharePathKind::Unknown;
}

int SmbShareAccess::ListFolders(const QString& networkPath, QStringList& names)
{
    names.clear();
    const QUrl url = LocationOf(networkPath);
    if (!url.isValid())
        return kBadNetName;
    Account account;
    if (!AccountOf(ServerKey(networkPath), account))
        return kNotConnected;
    const bool sharesOnly = url.path().isEmpty();
    const std::string libraryUrl = LibraryUrl(url);
    const Credentials credentials = ToCredentials(account);
    const int timeout = m_options.timeLimitMs;
    const int maxEntries = m_options.maxEntries;
    const std::optional<Listing> listing = RunBounded<Listing>(m_workers, m_options.timeLimitMs,
        [library = m_library, libraryUrl, sharesOnly, credentials, timeout, maxEntries] {
            return ListOnServer(*library, libraryUrl, sharesOnly, credentials, timeout, maxEntries);
        });
    if (!listing)
        return kTimedOut;
    if (listing->code != 0)
        return listing->code;
    for (const std::string& name : listing->names)
        names << QString::fromStdString(name);
    std::sort(names.begin(), names.end(),
        [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    return 0;
}

int SmbShareAccess::OpenFolder(const QString& uncPath)
{
    const QUrl url = LocationOf(uncPath);
    if (!url.isValid())
        return kBadNetName;
    if (!m_options.openUrl)
        return kNoShareClient;
    return m_options.openUrl(url) ? 0 : kNoAssociation;
}
