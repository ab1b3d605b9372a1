#include "RawHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawHttpServer::~RawHttpServer()
{
    Stop();
}

bool RawHttpServer::Start(std::vector<Reply> replies)
{
    if (replies.empty() || listenFd >= 0)
        return false;
    script = std::move(replies);
    if (pipe(wakeFds) != 0)
        return false;
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return false;
    const int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // the kernel picks a free port
    socklen_t length = sizeof address;
    if (bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd, 8) != 0
        || getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    port = ntohs(address.sin_port);
    thread = std::thread([this] { Run(); });
    return true;
}

void RawHttpServer::Stop()
{
    if (thread.joinable()) {
        stopping = true;
        const char byte = 's';
        (void)!write(wakeFds[1], &byte, 1);
        thread.join();
    }
    for (int* fd : { &listenFd, &wakeFds[0], &wakeFds[1] }) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

std::vector<QByteArray> RawHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

bool RawHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex);
    return received.wait_for(lock, limit, [&] { return requests.size() >= count; });
}

bool RawHttpServer::PauseOrStop(int ms)
{
    pollfd wake { wakeFds[0], POLLIN, 0 };
    return poll(&wake, 1, ms) == 0 && !stopping;
}

bool RawHttpServer::SendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads one request: the head up to the empty line, then Content-Length body bytes.
bool RawHttpServer::ReadRequest(int fd, QByteArray& request)
{
    qsizetype expected = -1;
    for (;;) {
        if (expected < 0) {
            const qsizetype headEnd = request.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                qsizetype bodyLength = 0;
                const QByteArray head = request.left(headEnd).toLower();
                const qsizetype at = head.indexOf("\r\ncontent-length:");
                if (at >= 0) {
                    const qsizetype lineEnd = head.indexOf("\r\n", at + 2);
                    bodyLength
                        = head.mid(at + 17, lineEnd < 0 ? -1 : lineEnd - at - 17).trimmed().toLongLong();
                }
                expected = headEnd + 4 + bodyLength;
            }
        }
        if (expected >= 0 && request.size() >= expected)
            return true;
        pollfd fds[2] = { { fd, POLLIN, 0 }, { wakeFds[0], POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents)
            return false;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        request.append(buffer, n);
    }
}

void RawHttpServer::Run()
{
    for (size_t connection = 0; !stopping; ++connection) {
        pollfd fds[2] = { { listenFd, POLLIN, 0 }, { wakeFds[0], POLLIN, 0 } };
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        QByteArray request;
        const bool complete = ReadRequest(fd, request);
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
        }
        received.notify_all();
        const Reply& reply = script[std::min(connection, script.size() - 1)];
        bool open = complete;
        for (const Chunk& chunk : reply.chunks) {
            if (!open)
                break;
            if (chunk.pauseBeforeMs > 0 && !PauseOrStop(chunk.pauseBeforeMs))
                open = false;
            else
                open = SendAll(fd, chunk.bytes);
        }
        if (open && reply.hang)
            PauseOrStop(-1);
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
}
