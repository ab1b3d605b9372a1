/*
 * One acceptor thread polls a wake pipe plus every listening socket and accepts clients. It gives
 * each accepted socket a thread of its own running serve, which reads one request, passes it to
 * the handler, writes the reply and closes. listen and close edit the listener map under
 * listenMutex_ and wake the acceptor. Descriptors they replace or remove wait in retired_ until
 * the acceptor closes them right after a poll, and close waits for loopGeneration_ to move to know
 * this happened. Connection records stay in connections_ under connMutex_ until their thread sets
 * done and reapLocked joins it.
 */
#include "stationsim/HttpServer.h"
#include "stationsim/ThreadName.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace stationsim {

namespace {

// A head that grows past this without its blank line ends the read and is answered 413.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
// A Content-Length above this, 16 MiB, is answered 413.
constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
// Thirty seconds without a received byte end the read; counted in 250 ms poll steps.
constexpr int kIdleLimitMs = 30000;
// A client accepted while this many records exist is closed at once.
constexpr size_t kMaxConnections = 512;

// send may write fewer bytes than asked, so it loops until all are out. MSG_NOSIGNAL makes a
// vanished peer a failed call instead of SIGPIPE. The 10 s SO_SNDTIMEO set at accept makes a
// stalled peer fail here too.
bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

HttpServer::HttpServer(Handler handler)
    : handler_(std::move(handler))
{
}

HttpServer::~HttpServer()
{
    stop();
}

// A second start while the acceptor runs does nothing; the wake pipe is opened before the thread
// because acceptLoop polls it from its first pass.
bool HttpServer::start(std::string& error)
{
    std::lock_guard<std::mutex> lock(listenMutex_);
    if (acceptorRunning_)
        return true;
    if (!wakePipe_.Open()) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    stopping_ = false;
    acceptorRunning_ = true;
    acceptor_ = std::thread([this] {
        NameThisThread("sim-accept");
        acceptLoop();
    });
    return true;
}

// Called with listenMutex_ held: stop() closes the pipe under the same lock.
void HttpServer::wake()
{
    wakePipe_.Notify();
}

// IPv4 only: address must be a dotted quad that inet_pton accepts.
uint16_t HttpServer::listen(int listenerId, const std::string& address, uint16_t port, std::string& error)
{
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        error = "bad address " + address;
        return 0;
    }
    // Nonblocking, so the accept loop can drain pending clients until accept4 fails.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return 0;
    }
    // SO_REUSEADDR lets a port still in TIME_WAIT be bound again.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 128) != 0) {
        error = address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return 0;
    }
    // With port 0 the kernel picks the port, so the bound one is read back from the socket.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    {
        std::lock_guard<std::mutex> lock(listenMutex_);
        // Once stop() has begun, the socket is closed instead of added, since the acceptor may
        // already be gone.
        if (stopping_) {
            ::close(fd);
            error = "server stopped";
            return 0;
        }
        // Reusing a listener id replaces its socket. The old descriptor is retired rather than
        // closed here, so a poll still holding it never sees a reused number.
        auto it = listeners_.find(listenerId);
        if (it != listeners_.end())
            retired_.push_back(it->second);
        listeners_[listenerId] = fd;
        wake();
    }
    return ntohs(sa.sin_port);
}

void HttpServer::close(int listenerId)
{
    {
        std::unique_lock<std::mutex> lock(listenMutex_);
        auto it = listeners_.find(listenerId);
        if (it != listeners_.end()) {
            int fd = it->second;
            listeners_.erase(it);
            // Without an acceptor nothing polls the descriptor, so closing it directly is enough.
            if (acceptorRunning_) {
                retired_.push_back(fd);
                wake();
                // Wait until the acceptor has passed the point where it closes
                // retired descriptors: only then is the port really closed.
                const uint64_t generation = loopGeneration_;
                // loopGeneration_ is bumped in the same locked section that closes retired_, so
                // any change proves the descriptor is closed; an acceptor that exits also ends the
                // wait.
                loopCv_.wait(lock, [&] { return loopGeneration_ != generation || !acceptorRunning_; });
            } else {
                ::close(fd);
            }
        }
    }
    // Sockets are only shut down: recv in their threads returns and each thread closes its own
    // descriptor.
    std::lock_guard<std::mutex> lock(connMutex_);
    for (auto& c : connections_)
        if (c->listenerId == listenerId && c->fd >= 0)
            ::shutdown(c->fd, SHUT_RDWR);
}

size_t HttpServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(connMutex_);
    size_t n = 0;
    // Finished connections not yet reaped are left out of the count.
    for (const auto& c : connections_)
        n += c->done ? 0 : 1;
    return n;
}

void HttpServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(listenMutex_);
        // Returns at once if start never ran or an earlier stop already joined the acceptor.
        if (!acceptorRunning_ && !acceptor_.joinable())
            return;
        stopping_ = true;
        // The wake makes the acceptor's poll return now instead of after up to a second.
        wake();
    }
    // The acceptor is joined before listeners close, so it never polls descriptors closing under
    // it.
    if (acceptor_.joinable())
        acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(listenMutex_);
        for (auto& l : listeners_)
            ::close(l.second);
        listeners_.clear();
        for (int fd : retired_)
            ::close(fd);
        retired_.clear();
        wakePipe_.Close();
    }
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(connMutex_);
        // Shutdown wakes threads blocked in poll or recv; serve also checks stopping_ every 250
        // ms.
        for (auto& c : connections_)
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
    }
    // Join without the lock: each thread takes it once more to close its fd.
    for (;;) {
        // Each record is taken off the list under the lock and joined outside it, because the
        // exiting thread needs connMutex_ to close its socket and set done.
        std::unique_ptr<Connection> c;
        {
            std::lock_guard<std::mutex> lock(connMutex_);
            if (connections_.empty())
                break;
            c = std::move(connections_.front());
            connections_.pop_front();
        }
        if (c->thread.joinable())
            c->thread.join();
    }
}

// Must run with connMutex_ held; done is written under that lock, so it is read consistently here.
void HttpServer::reapLocked()
{
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
            // The thread has nothing left to do after setting done.
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpServer::acceptLoop()
{
    // fds and ids run in parallel: index 0 is the wake pipe with id -1, each later index a
    // listener.
    std::vector<pollfd> fds;
    std::vector<int> ids;
    for (;;) {
        fds.clear();
        ids.clear();
        {
            // The poll set is a snapshot; listeners changed during the poll are checked again
            // after it.
            std::lock_guard<std::mutex> lock(listenMutex_);
            fds.push_back(pollfd { wakePipe_.ReadFd(), POLLIN, 0 });
            ids.push_back(-1);
            for (const auto& l : listeners_) {
                fds.push_back(pollfd { l.second, POLLIN, 0 });
                ids.push_back(l.first);
            }
        }
        ::poll(fds.data(), fds.size(), 1000);
        // After every poll, whether woken, timed out or ready, retired descriptors are closed and
        // close() waiters are released.
        std::unique_lock<std::mutex> lock(listenMutex_);
        for (int fd : retired_)
            ::close(fd);
        retired_.clear();
        ++loopGeneration_;
        loopCv_.notify_all();
        if (stopping_) {
            acceptorRunning_ = false;
            loopCv_.notify_all();
            return;
        }
        // Draining keeps the pipe from making the next poll return at once.
        if (fds[0].revents & POLLIN)
            wakePipe_.Drain();
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            auto it = listeners_.find(ids[i]);
            // The id may have been closed or rebound since the snapshot; the stale descriptor is
            // skipped.
            if (it == listeners_.end() || it->second != fds[i].fd)
                continue; // closed meanwhile
            for (;;) {
                // Accepted sockets are blocking; the loop ends when the nonblocking listener has
                // no pending client.
                int cfd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (cfd < 0)
                    break;
                // connMutex_ is taken while listenMutex_ is held; no code here nests them the
                // other way.
                std::lock_guard<std::mutex> connLock(connMutex_);
                // Reaping first keeps finished connections from counting against the cap.
                reapLocked();
                if (connections_.size() >= kMaxConnections) {
                    ::close(cfd);
                    continue;
                }
                timeval tv { 10, 0 };
                ::setsockopt(cfd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
                auto conn = std::make_unique<Connection>();
                conn->fd = cfd;
                conn->listenerId = ids[i];
                // The thread starts while connMutex_ is still held, and serve reads conn->fd under
                // that lock, so serve proceeds only once the record is set up.
                Connection* raw = conn.get();
                connections_.push_back(std::move(conn));
                // The thread only reads its own Connection; the list owns it
                // until the thread has been joined.
                raw->thread = std::thread([this, raw] {
                    NameThisThread("sim-conn");
                    serve(raw);
                });
            }
        }
        // listenMutex_ is dropped before reaping, since reapLocked may wait on joins.
        lock.unlock();
        std::lock_guard<std::mutex> connLock(connMutex_);
        reapLocked();
    }
}

// Reads until the head and its Content-Length body bytes are in, stopping early on idle timeout,
// peer close, stop, an oversized head or a bad length. It then answers once and closes, with every
// byte read kept in req.raw.
void HttpServer::serve(Connection* conn)
{
    int fd;
    {
        std::lock_guard<std::mutex> lock(connMutex_);
        fd = conn->fd;
    }
    HttpRequest req;
    std::string& data = req.raw;
    size_t headerEnd = std::string::npos;
    size_t bodyLength = 0;
    bool sentContinue = false;
    bool tooLarge = false;
    bool badLength = false;
    int idleMs = 0;
    char buf[16384];
    for (;;) {
        // Completion needs the head plus bodyLength more bytes; extra bytes stay in raw but not in
        // body.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + bodyLength) {
            req.complete = true;
            break;
        }
        if (stopping_)
            break;
        pollfd p { fd, POLLIN, 0 };
        // Short polls let the loop notice stopping_ and count idle time.
        int r = ::poll(&p, 1, 250);
        if (r == 0) {
            idleMs += 250;
            if (idleMs >= kIdleLimitMs)
                break;
            continue;
        }
        // Any other poll failure falls through to recv, whose result ends the loop or supplies
        // data.
        if (r < 0 && errno == EINTR)
            continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is end of stream, also what a shutdown from close() or stop() produces.
        if (n <= 0)
            break;
        idleMs = 0;
        data.append(buf, size_t(n));
        if (headerEnd == std::string::npos) {
            // The head is searched anew over all data on each read until found, then parsed once.
            headerEnd = FindHeaderEnd(data);
            if (headerEnd == std::string::npos) {
                if (data.size() > kMaxHeaderBytes) {
                    tooLarge = true;
                    break;
                }
                continue;
            }
            req.valid = ParseRequestHead(data, headerEnd, req);
            // An unparsable head ends reading at once; the handler still gets the request, marked
            // complete but not valid.
            if (!req.valid) {
                req.complete = true;
                break;
            }
            bool hasLength = false;
            std::string length = req.header("Content-Length", &hasLength);
            // Chunked bodies are not read; the request is answered 501.
            if (LowerAscii(req.header("Transfer-Encoding")).find("chunked") != std::string::npos) {
                badLength = true;
                break;
            }
            if (hasLength) {
                char* end = nullptr;
                unsigned long long v = std::strtoull(length.c_str(), &end, 10);
                // A Content-Length that is empty or has trailing characters is answered 400; one
                // above kMaxBodyBytes, 413.
                if (length.empty() || *end != '\0' || v > kMaxBodyBytes) {
                    badLength = true;
                    tooLarge = v > kMaxBodyBytes;
                    break;
                }
                bodyLength = size_t(v);
            }
            // 100 Continue goes out at most once, only to an HTTP/1.1 client that asked for it and
            // only while body bytes are still missing.
            if (!sentContinue && bodyLength > 0 && data.size() < headerEnd + bodyLength
                && req.version == "HTTP/1.1" && LowerAscii(req.header("Expect")) == "100-continue") {
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                SendAll(fd, kContinue, sizeof kContinue - 1);
                sentContinue = true;
            }
        }
    }
    // The body is cut to Content-Length from what arrived: with Content-Length 10 and only 4 body
    // bytes before the peer closed, the body is 4 bytes and complete stays false.
    if (headerEnd != std::string::npos && req.valid) {
        size_t available = data.size() > headerEnd ? data.size() - headerEnd : 0;
        req.body = data.substr(headerEnd, std::min(available, bodyLength));
    }
    HttpResponse resp;
    // The handler sees a rejected request with valid false. Its reply is discarded for 413, for
    // 501 when a Transfer-Encoding header is present, or for 400.
    if (tooLarge || badLength) {
        req.complete = true;
        req.valid = false;
        handler_(conn->listenerId, req);
        resp = HttpResponse::error(tooLarge ? 413 : (req.header("Transfer-Encoding").empty() ? 400 : 501));
    } else if (!data.empty()) {
        resp = handler_(conn->listenerId, req);
    } else {
        // A connection that sent nothing gets no reply.
        resp.dropConnection = true;
    }
    // An incomplete request gets no reply at all; this is the case where the handler's result is
    // ignored.
    if (req.complete && !resp.dropConnection && !stopping_) {
        std::string bytes = SerializeResponse(resp, req.version);
        size_t count = bytes.size();
        if (resp.truncateBody) {
            // Half the body; a reply without a body is cut inside its header.
            const size_t head = bytes.size() - resp.body.size();
            // A 150-byte head with a 100-byte body sends 200 bytes; with no body, 75 of the 150
            // head bytes.
            count = resp.body.empty() ? head / 2 : head + resp.body.size() / 2;
        }
        bool sent = SendAll(fd, bytes.data(), count);
        // No padding after a cut reply; otherwise padBytes line feeds follow in 64 KiB pieces from
        // one shared buffer, stopping on a failed send or on stop.
        if (!resp.truncateBody) {
            static const std::string kPad(64 * 1024, '\n');
            for (uint64_t left = resp.padBytes; sent && left > 0 && !stopping_;) {
                const size_t chunk = size_t(std::min<uint64_t>(left, kPad.size()));
                sent = SendAll(fd, kPad.data(), chunk);
                left -= chunk;
            }
        }
        ::shutdown(fd, SHUT_WR);
    }
    // Closing and setting done under connMutex_ keeps reapLocked and the shutdown loops from using
    // a reused number.
    std::lock_guard<std::mutex> lock(connMutex_);
    ::close(conn->fd);
    conn->fd = -1;
    conn->done = true;
}

} // namespace stationsim
