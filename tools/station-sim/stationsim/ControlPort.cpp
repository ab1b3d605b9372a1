#include "stationsim/ControlPort.h"
#include "stationsim/ThreadName.h"

#include "stationsim/ControlCommands.h"
#include "stationsim/Simulator.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace stationsim {

ControlPort::~ControlPort()
{
    stop();
}

bool ControlPort::start(uint16_t port, std::string& error)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listenFd_, 16) != 0
        || !wakePipe_.Open()) {
        error = "control port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // With port 0 the kernel picks the port; getsockname reports it so port() returns the real
    // number.
    socklen_t len = sizeof sa;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    stopping_ = false;
    thread_ = std::thread([this] {
        NameThisThread("sim-control");
        loop();
    });
    return true;
}

void ControlPort::stop()
{
    // No joinable thread means start never succeeded, so there is nothing to close; the destructor
    // relies on this.
    if (!thread_.joinable())
        return;
    stopping_ = true;
    wakePipe_.Notify();
    thread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    wakePipe_.Close();
}

void ControlPort::loop()
{
    std::map<int, std::string> clients; // fd -> bytes of an unfinished line
    while (!stopping_) {
        // Rebuilt each pass: slot 0 is the wake pipe, slot 1 the listener, and clients start at
        // slot 2, so accepted and closed clients take effect on the next poll.
        std::vector<pollfd> fds = { { wakePipe_.ReadFd(), POLLIN, 0 }, { listenFd_, POLLIN, 0 } };
        for (const auto& c : clients)
            fds.push_back({ c.first, POLLIN, 0 });
        if (::poll(fds.data(), fds.size(), 1000) <= 0 || stopping_)
            continue;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients[fd];
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int fd = fds[i].fd;
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Zero means the peer closed and negative an error; either way the client and its
            // unfinished line are dropped.
            if (n <= 0) {
                ::close(fd);
                clients.erase(fd);
                continue;
            }
            std::string& pending = clients[fd];
            pending.append(buf, size_t(n));
            size_t nl;
            // One recv can hold several lines, which run in order; a tail without a newline waits
            // in pending for later bytes.
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                const std::string reply = RunControlCommand(sim_, line);
                size_t sent = 0;
                while (sent < reply.size()) {
                    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of
                    // SIGPIPE; on error the rest of the reply is dropped.
                    ssize_t w = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                    if (w <= 0)
                        break;
                    sent += size_t(w);
                }
            }
        }
    }
    for (const auto& c : clients)
        ::close(c.first);
}

} // namespace stationsim
