#include "net/HttpClient.h"

#include "net/BasicAuthMemory.h"
#include "net/CurlLibrary.h"
#include "net/UrlEncoding.h"

#include <QFile>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <sys/socket.h>

const char* const CHttpClient::kUploadBoundary = "--TARN--MULTI-PARTS-FORM-DATA-BOUNDARY---";

namespace {

const char kUserAgent[] = "Tarn";
// Replies are read in blocks of at most this many bytes, as they always were.
constexpr long kReadBlockBytes = 31999;
constexpr qsizetype kMaxReplyBytes = CHttpClient::kMaxReplyBytes;
constexpr qsizetype kMaxHeaderBytes = CHttpClient::kMaxHeaderBytes;

// The loaded libcurl. Only called where a connection exists (Connect has loaded
// the library, or failed and left no handle behind).
const CurlLibrary& Curl()
{
    return *CurlLibrary::Get();
}

int MapCurlCode(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_OUT_OF_MEMORY:
        return CHttpClient::kErrorNotEnoughMemory;
    case CURLE_OPERATION_TIMEDOUT:
        return CHttpClient::kErrorTimeout;
    case CURLE_URL_MALFORMAT:
        return CHttpClient::kErrorInvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return CHttpClient::kErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return CHttpClient::kErrorCannotConnect;
    case CURLE_ABORTED_BY_CALLBACK:
        return CHttpClient::kErrorOperationCancelled;
    case CURLE_PARTIAL_FILE:
        return CHttpClient::kErrorConnectionAborted;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return CHttpClient::kErrorConnectionReset;
    // The scheme is always http, so "unsupported protocol" can only mean a reply
    // without a status line (what libcurl calls HTTP/0.9).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
        return CHttpClient::kErrorInvalidServerResponse;
    case CURLE_FAILED_INIT:
        return CHttpClient::kErrorInternal;
    default:
        return CHttpClient::kErrorCurlBase | static_cast<int>(code);
    }
}

// The object path goes on the request line as the caller built it. Only what cannot
// stand in a request line, or what libcurl would cut off as a fragment, is escaped.
QByteArray RequestTarget(const QString& objectPath)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray target;
    if (!objectPath.startsWith(QLatin1Char('/')))
        target += '/';
    for (const char c : objectPath.toUtf8()) {
        const unsigned byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || byte == '#') {
            target += '%';
            target += kHex[byte >> 4];
            target += kHex[byte & 0xF];
        } else {
            target += c;
        }
    }
    return target;
}

// A server name goes into the request URL, so it must not be able to add anything
// but a host there (an "@" would turn part of it into credentials, a "/" into a path).
// Non-ASCII bytes stay: libcurl converts international names itself.
bool IsUsableHostName(const QByteArray& name)
{
    for (const char c : name) {
        const unsigned byte = static_cast<unsigned char>(c);
        const bool usable = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
            || (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_' || byte == ':'
            || byte >= 0x80;
        if (!usable)
            return false;
    }
    return true;
}

bool IsUsableUploadPath(const QString& path)
{
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
    }
    return true;
}

struct Connection {
    QByteArray host; // as it goes into the URL (an IPv6 literal in brackets)
    bool usableHost = false; // false: no request can reach it, it fails like an unknown name
    quint16 port = 80;
    QByteArray user, password;
};

struct UploadPart {
    QString fieldName = QStringLiteral("F_NAME");
    QString filePath;
    QString boundary = QString::fromLatin1(CHttpClient::kUploadBoundary);
    quint32 bodyLength = 0;
    QByteArray body;
};

// One request and what came back for it. While a transfer runs, libcurl's callbacks
// fill the reply fields on the thread that runs the transfer; nobody else touches
// them until the transfer has ended (CloseHandles waits for that).
struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    QByteArray requestBody; // libcurl reads the POST body from here, it does not copy it

    QByteArray rawHeader; // the latest header block, lines ended by CR LF
    bool headerComplete = false;
    int blockStatus = 0; // status code of the latest header block
    unsigned challenges = 0; // AuthScheme bits offered by every 401 of this transfer
    QByteArray replyBody;
    bool replyUnstorable = false; // too large, or memory ran out
    bool headerTooLarge = false;

    int sendFailure = 0; // failure of the send step; later steps repeat it
    int bodyFailure = 0; // failure after a complete reply header, reported by ReadReply

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        if (easy)
            Curl().easyCleanup(easy);
        if (headers)
            Curl().slistFreeAll(headers);
    }
};

// Authentication schemes a 401 reply offers in its WWW-Authenticate lines.
enum AuthScheme : unsigned {
    kSchemeBasic = 1,
    kSchemeDigest = 2,
    kSchemeNtlm = 4,
    kSchemeOther = 8,
};

unsigned ChallengeScheme(const QByteArray& line)
{
    static const QByteArray kName = "www-authenticate:";
    if (line.size() <= kName.size() || line.left(kName.size()).toLower() != kName)
        return 0;
    const QByteArray value = line.mid(kName.size()).trimmed();
    const QByteArray scheme = value.left(value.indexOf(' ')).toLower();
    if (scheme == "basic")
        return kSchemeBasic;
    if (scheme == "digest")
        return kSchemeDigest;
    if (scheme == "ntlm")
        return kSchemeNtlm;
    return kSchemeOther;
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    QByteArray line(data, static_cast<qsizetype>(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // With an authentication round the reply of the first request (401) comes first;
    // each status line starts the header block that counts.
    if (line.startsWith("HTTP/")) {
        transfer->rawHeader.clear();
        transfer->headerComplete = false;
        const int blank = line.indexOf(' ');
        transfer->blockStatus = blank > 0 ? line.mid(blank + 1, 3).toInt() : 0;
    }
    if (transfer->headerComplete)
        return length; // trailer lines after the block are not part of the header
    if (line.size() + 2 > kMaxHeaderBytes - transfer->rawHeader.size()) {
        transfer->headerTooLarge = true;
        return 0; // makes libcurl end the transfer with a write error
    }
    if (transfer->blockStatus == 401)
        transfer->challenges |= ChallengeScheme(line);
    transfer->rawHeader += line;
    transfer->rawHeader += "\r\n";
    if (line.isEmpty())
        transfer->headerComplete = true;
    return length;
}

// A new request of the transfer is about to go out: the one that answers an
// authentication challenge follows the challenge's reply. Whatever came back before
// belongs to that earlier reply and must not be taken for this request's reply, for
// instance when the answered request then fails to connect or gets no reply at all
// (the server went away in between): that is a failed request, not a refusal.
void StartOfRequest(Transfer* transfer)
{
    transfer->rawHeader.clear();
    transfer->headerComplete = false;
    transfer->replyBody.clear();
}

// Called for every new connection of the transfer, before it is made.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    StartOfRequest(static_cast<Transfer*>(user));
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Called before each request goes out, also on a connection that is used again.
int OnRequestStart(void* user, char*, char*, int, int)
{
    StartOfRequest(static_cast<Transfer*>(user));
    return CURL_PREREQFUNC_OK;
}

size_t OnBodyData(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (length > static_cast<size_t>(kMaxReplyBytes - transfer->replyBody.size())) {
        transfer->replyUnstorable = true;
        return 0; // makes libcurl end the transfer with a write error
    }
    try {
        transfer->replyBody.append(data, static_cast<qsizetype>(length));
    } catch (const std::bad_alloc&) {
        transfer->replyUnstorable = true;
        return 0;
    }
    return length;
}

} // namespace

struct CHttpClient::Impl {
    // Guards root, connection, request and transferring. The client's own thread
    // holds it only for short bookkeeping, never while libcurl waits for the network;
    // CloseHandles on another thread takes it to find out whether a transfer is running.
    std::mutex mutex;
    std::condition_variable transferEnded;
    CURLM* root = nullptr;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Transfer> request;
    // True while the client's thread runs a transfer on root and request outside the
    // lock; while it is set nobody else may release them.
    bool transferring = false;
    // Set by CloseHandles to make the running transfer stop; read without the lock by
    // the transfer loop, hence atomic.
    std::atomic<bool> abortRequested { false };

    // Only the client's own thread uses these.
    QList<QPair<QString, QString>> formFields;
    std::unique_ptr<UploadPart> upload;
    std::chrono::milliseconds connectTimeout { 60000 };
    std::chrono::seconds idleTimeout { 30 };

    // Releases request, connection and root, in this order, and sets each to none.
    // Caller holds the mutex, and no transfer is running (or the caller is the thread
    // whose transfer has just been aborted and detached), so each handle is released
    // exactly once, by whoever comes first.
    void ReleaseLocked()
    {
        request.reset();
        connection.reset();
        if (root) {
            Curl().multiCleanup(root);
            root = nullptr;
        }
    }
};

CHttpClient::CHttpClient()
    : d(std::make_unique<Impl>())
{
}

CHttpClient::~CHttpClient()
{
    CloseHandles();
}

int CHttpClient::Connect(const QString& server, quint16 port, const QString& user, const QString& password)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A client is connected again for each request of a query thread; whatever an
    // earlier request left open goes first.
    d->ReleaseLocked();

    const QString name = server.trimmed();
    if (name.isEmpty())
        return kErrorInvalidParameter;
    // The first connection loads libcurl, on the thread that makes it.
    const CurlLibrary* curl = CurlLibrary::Get();
    if (!curl)
        return kErrorInternal;
    d->root = curl->multiInit();
    if (!d->root)
        return kErrorNotEnoughMemory;
    auto connection = std::make_unique<Connection>();
    connection->usableHost = IsUsableHostName(name.toUtf8());
    connection->host = name.contains(QLatin1Char(':')) ? "[" + name.toUtf8() + "]" : name.toUtf8();
    connection->port = port != 0 ? port : 80;
    connection->user = user.toUtf8();
    connection->password = password.toUtf8();
    d->connection = std::move(connection);
    return 0;
}

int CHttpClient::SendGet(const QString& objectPath)
{
    return SendRequest(objectPath, "GET", QByteArray(), {});
}

void CHttpClient::AddFormField(const QString& name, const QString& value)
{
    d->formFields.append({ EncodeText(name), EncodeText(value) });
}

void CHttpClient::AddSaveToField(const QByteArray& valueBytes)
{
    d->formFields.append({ EncodeText(QStringLiteral("saveto")), EncodeBytes(valueBytes) });
}

QByteArray CHttpClient::FormBody() const
{
    QByteArray body;
    for (auto it = d->formFields.crbegin(); it != d->formFields.crend(); ++it) {
        if (!body.isEmpty())
            body += '&';
        // Both parts are percent-encoded, so every unit is ASCII and one byte.
        body += it->first.toLatin1();
        body += '=';
        body += it->second.toLatin1();
    }
    return body;
}

int CHttpClient::SendPostForm(const QString& objectPath)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->connection)
            return kErrorInvalidHandle;
    }
    const QByteArray body = FormBody();
    d->formFields.clear();
    return SendRequest(objectPath, "POST", body, { "Content-Type: application/x-www-form-urlencoded" });
}

bool CHttpClient::PrepareUpload(const QString& filePath)
{
    d->upload.reset();
    // The path goes into the part head as the quoted filename. A quote, CR or LF
    // (Linux allows all three in file names) would end the value or the header
    // line early and let the name write headers of its own: such a path is refused.
    if (!IsUsableUploadPath(filePath))
        return false;
    auto part = std::make_unique<UploadPart>();
    part->filePath = filePath;

    const QByteArray head = (QStringLiteral("--") + part->boundary
        + QStringLiteral("\r\nContent-Disposition: form-data; name=\"") + part->fieldName
        + QStringLiteral("\"; filename=\"") + filePath
        + QStringLiteral("\"\r\nContent-Type: application/octet-stream\r\n\r\n"))
                                .toUtf8();
    const QByteArray tail = ("\r\n--" + part->boundary + "--\r\n").toLatin1();

    qint64 fileSize = 0;
    {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        fileSize = file.size();
    }
    const qint64 bodyLength = head.size() + fileSize + tail.size();
    // The length goes out as "Content-Length: %d".
    if (fileSize < 0 || bodyLength > INT_MAX)
        return false;

    try {
        part->body.resize(bodyLength);
    } catch (const std::bad_alloc&) {
        return false;
    }
    part->bodyLength = static_cast<quint32>(bodyLength);
    char* out = part->body.data();
    memcpy(out, head.constData(), head.size());

    // The file is read again for its bytes. If it shrank or grew in between, the body
    // would not match its length: the preparation fails instead of sending that.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 got = fileSize > 0 ? file.read(out + head.size(), fileSize) : 0;
    char extra;
    if (got != fileSize || file.read(&extra, 1) > 0)
        return false;
    memcpy(out + head.size() + fileSize, tail.constData(), tail.size());

    d->upload = std::move(part);
    return true;
}

QByteArray CHttpClient::UploadBody() const
{
    return d->upload ? d->upload->body : QByteArray();
}

int CHttpClient::SendUpload(const QString& objectPath)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->connection)
            return kErrorInvalidHandle;
    }
    if (!d->upload)
        return kErrorInvalidParameter;
    // The boundary named here differs from the one in the body's delimiter lines;
    // the service has always been sent exactly this pair.
    const QList<QByteArray> headers {
        "Content-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY",
        "Content-Length: " + QByteArray::number(d->upload->bodyLength),
    };
    return SendRequest(objectPath, "POST", d->upload->body, headers);
}

int CHttpClient::SendRequest(
    const QString& objectPath, const char* verb, QByteArray body, QList<QByteArray> headers)
{
    QByteArray server;
    bool hasAccount = false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->connection || !d->root)
            return kErrorInvalidHandle;
        server = BasicAuthMemory::Key(d->connection->host, d->connection->port);
        hasAccount = !d->connection->user.isEmpty();
    }
    // The memory is shared by the clients of every thread; it takes its own lock.
    const bool upFront = hasAccount && BasicAuthMemory::Knows(server);
    AttemptReply reply;
    int code = Attempt(objectPath, verb, body, headers, upFront, reply);
    if (code != 0 || !hasAccount)
        return code;
    if (upFront) {
        if (reply.status != 401)
            return 0;
        // The account sent up front was refused: the server may want another scheme
        // or another account now. The exchange runs again as it does the first
        // time, without credentials, answering whatever the server challenges with.
        BasicAuthMemory::Forget(server);
        reply = AttemptReply();
        code = Attempt(objectPath, verb, body, headers, false, reply);
        if (code != 0)
            return code;
    }
    // libcurl answers with Basic only when nothing stronger was offered.
    const bool answeredWithBasic
        = (reply.challenges & kSchemeBasic) && !(reply.challenges & (kSchemeDigest | kSchemeNtlm));
    if (answeredWithBasic && reply.status != 401)
        BasicAuthMemory::Remember(server);
    return 0;
}

int CHttpClient::Attempt(const QString& objectPath, const char* verb, const QByteArray& body,
    QList<QByteArray> headers, bool basicUpFront, AttemptReply& reply)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    if (!d->connection || !d->root)
        return kErrorInvalidHandle;
    d->request.reset(); // a new request replaces the previous one on this connection
    if (!d->connection->usableHost)
        return kErrorNameNotResolved;

    auto transfer = std::make_unique<Transfer>();
    transfer->easy = Curl().easyInit();
    if (!transfer->easy)
        return kErrorNotEnoughMemory;
    CURL* easy = transfer->easy;
    const Connection& connection = *d->connection;

    headers.prepend("Accept: */*");
    headers.append("Expect:"); // an empty value removes libcurl's own header
    for (const QByteArray& header : headers) {
        curl_slist* extended = Curl().slistAppend(transfer->headers, header.constData());
        if (!extended)
            return kErrorNotEnoughMemory;
        transfer->headers = extended;
    }
    const QByteArray url
        = "http://" + connection.host + ':' + QByteArray::number(connection.port) + RequestTarget(objectPath);

    CURLcode rc = CURLE_OK;
    auto set = [&rc](CURLcode result) {
        if (rc == CURLE_OK)
            rc = result;
    };
    set(Curl().easySetopt(easy, CURLOPT_URL, url.constData()));
    set(Curl().easySetopt(easy, CURLOPT_PATH_AS_IS, 1L));
    set(Curl().easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http"));
    set(Curl().easySetopt(easy, CURLOPT_PROXY, ""));
    set(Curl().easySetopt(easy, CURLOPT_NOSIGNAL, 1L));
    // Releasing a handle whose host name is still being looked up would otherwise
    // wait for the resolver thread, which may take the resolver's whole time-out
    // (ten seconds and more) when the name server does not answer. With this set,
    // libcurl leaves that thread to finish on its own, so an abort returns at once.
    set(Curl().easySetopt(easy, CURLOPT_QUICK_EXIT, 1L));
    set(Curl().easySetopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)));
    set(Curl().easySetopt(easy, CURLOPT_USERAGENT, kUserAgent));
    set(Curl().easySetopt(easy, CURLOPT_HTTPHEADER, transfer->headers));
    if (!connection.user.isEmpty()) {
        // With Basic alone libcurl sends the account with the request. Otherwise
        // the account answers the server's challenge, with only the schemes that
        // libcurl answers from the account itself: Negotiate would use the
        // desktop user's Kerberos ticket instead, and its library talks to name
        // servers and key servers on its own, where an abort cannot reach; the
        // winbind variant of NTLM runs a helper program in the same way.
        const long schemes = basicUpFront ? CURLAUTH_BASIC : CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM;
        set(Curl().easySetopt(easy, CURLOPT_HTTPAUTH, schemes));
        set(Curl().easySetopt(easy, CURLOPT_USERNAME, connection.user.constData()));
        set(Curl().easySetopt(easy, CURLOPT_PASSWORD, connection.password.constData()));
    }
    set(Curl().easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(d->connectTimeout.count())));
    set(Curl().easySetopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(Curl().easySetopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(d->idleTimeout.count())));
    set(Curl().easySetopt(easy, CURLOPT_BUFFERSIZE, kReadBlockBytes));
    set(Curl().easySetopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderLine));
    set(Curl().easySetopt(easy, CURLOPT_HEADERDATA, transfer.get()));
    set(Curl().easySetopt(easy, CURLOPT_WRITEFUNCTION, OnBodyData));
    set(Curl().easySetopt(easy, CURLOPT_WRITEDATA, transfer.get()));
    set(Curl().easySetopt(easy, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket));
    set(Curl().easySetopt(easy, CURLOPT_OPENSOCKETDATA, transfer.get()));
    set(Curl().easySetopt(easy, CURLOPT_PREREQFUNCTION, OnRequestStart));
    set(Curl().easySetopt(easy, CURLOPT_PREREQDATA, transfer.get()));
    if (qstrcmp(verb, "POST") == 0) {
        transfer->requestBody = body;
        set(Curl().easySetopt(easy, CURLOPT_POST, 1L));
        set(Curl().easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
        set(Curl().easySetopt(easy, CURLOPT_POSTFIELDS, transfer->requestBody.constData()));
    } else {
        set(Curl().easySetopt(easy, CURLOPT_HTTPGET, 1L));
    }
    if (rc != CURLE_OK)
        return MapCurlCode(rc);
    if (Curl().multiAddHandle(d->root, easy) != CURLM_OK)
        return kErrorInternal;

    d->request = std::move(transfer);
    Transfer* running = d->request.get();
    CURLM* root = d->root;
    d->abortRequested.store(false);
    d->transferring = true;
    lock.unlock();

    // The transfer runs without the lock, so that CloseHandles on another thread can
    // get in, set abortRequested and wake curl_multi_poll. root and running stay
    // valid: nothing releases them while transferring is set.
    bool aborted = false;
    bool loopFailed = false;
    CURLcode result = CURLE_OK;
    for (;;) {
        if (d->abortRequested.load()) {
            aborted = true;
            break;
        }
        int stillRunning = 0;
        if (Curl().multiPerform(root, &stillRunning) != CURLM_OK) {
            loopFailed = true;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = Curl().multiInfoRead(root, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (stillRunning == 0) { // finished without telling us how: should not happen
            loopFailed = true;
            break;
        }
        if (d->abortRequested.load()) {
            aborted = true;
            break;
        }
        // Returns when the socket is ready, a libcurl timer is due, after a second at
        // most, or at once after curl_multi_wakeup from CloseHandles.
        if (Curl().multiPoll(root, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            loopFailed = true;
            break;
        }
    }

    lock.lock();
    Curl().multiRemoveHandle(root, easy);
    int code = 0;
    if (aborted) {
        code = kErrorOperationCancelled;
    } else if (loopFailed) {
        code = kErrorInternal;
    } else if (result != CURLE_OK && running->headerComplete) {
        // The reply header is in; the body broke off. That is the body step's failure.
        running->bodyFailure = running->replyUnstorable ? kErrorNotEnoughMemory : MapCurlCode(result);
    } else if (running->headerTooLarge) {
        code = kErrorInvalidServerResponse;
    } else if (result != CURLE_OK) {
        code = MapCurlCode(result);
    } else if (!running->headerComplete) {
        code = kErrorInvalidServerResponse;
    }
    running->sendFailure = code;
    reply.status = running->blockStatus;
    reply.challenges = running->challenges;
    if (aborted) {
        // CloseHandles is waiting to release everything; doing it here, under the same
        // lock, means no later step of this thread can see a half-closed client: they
        // all find the handles gone. Whoever releases first sets them to none.
        d->ReleaseLocked();
    }
    d->transferring = false;
    lock.unlock();
    d->transferEnded.notify_all();
    return code;
}

int CHttpClient::QueryRawHeaders(QString& rawHeaders)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->request)
        return kErrorInvalidHandle;
    if (d->request->sendFailure)
        return d->request->sendFailure;
    rawHeaders = QString::fromLatin1(d->request->rawHeader);
    return 0;
}

int CHttpClient::ReadReply(QString& reply)
{
    reply.clear();
    QByteArray body;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->request)
            return kErrorInvalidHandle;
        if (d->request->sendFailure)
            return d->request->sendFailure;
        if (d->request->bodyFailure)
            return d->request->bodyFailure;
        body = d->request->replyBody; // shares the bytes; decoded outside the lock
    }
    // Decoded as a whole, so a character split across two network reads comes out right.
    try {
        reply = QString::fromUtf8(body);
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
    return 0;
}

bool CHttpClient::CloseHandles()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->transferring) {
        // Another thread is inside a transfer: tell it to stop, wake it from
        // curl_multi_poll (curl_multi_wakeup may be called from any thread) and wait
        // until it has left libcurl; only then are its handles free to release.
        // The wait is short: the transfer loop never blocks except in that poll,
        // and removing the aborted handle does not wait for a name lookup.
        d->abortRequested.store(true);
        Curl().multiWakeup(d->root);
        d->transferEnded.wait(lock, [this] { return !d->transferring; });
    }
    d->ReleaseLocked();
    return true;
}

void CHttpClient::SetTimeouts(std::chrono::milliseconds connectTimeout, std::chrono::seconds idleTimeout)
{
    d->connectTimeout = connectTimeout;
    d->idleTimeout = idleTimeout;
}
