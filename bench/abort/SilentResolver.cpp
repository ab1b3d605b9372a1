#include "SilentResolver.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

SilentResolver::~SilentResolver()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool SilentResolver::Start(std::string& error)
{
    // Fails without the needed privilege; nothing has changed yet, so the caller can carry on
    // without lookups.
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        error = "no private namespaces (needs root)";
        return false;
    }
    // Private first, so that the bind mounts below never reach anyone else.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = "cannot make the mounts private";
        return false;
    }
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = control >= 0 && ioctl(control, SIOCGIFFLAGS, &request) == 0
        && (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP),
            ioctl(control, SIOCSIFFLAGS, &request) == 0);
    if (control >= 0)
        close(control);
    if (!up) {
        error = "cannot bring loopback up";
        return false;
    }
    // The files stay in place for the bind mounts' lifetime: a folder that outlives us.
    static QTemporaryDir dir;
    const struct {
        const char* name;
        const char* target;
        const char* text;
    } files[] = {
        // One attempt, one second: an aborted lookup's resolver thread goes soon.
        { "resolv.conf", "/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n" },
        { "nsswitch.conf", "/etc/nsswitch.conf", "hosts: dns\n" },
    };
    for (const auto& f : files) {
        const QString path = dir.filePath(QString::fromLatin1(f.name));
        QFile file(path);
        // A short write counts as a failure too, so a half-written file is never mounted.
        if (!file.open(QIODevice::WriteOnly) || file.write(f.text) != qint64(std::strlen(f.text))) {
            error = std::string("cannot write ") + f.name;
            return false;
        }
        file.close();
        // Because / was made private first, this bind mount stays inside this process's mount
        // namespace.
        if (mount(path.toLocal8Bit().constData(), f.target, nullptr, MS_BIND, nullptr) != 0) {
            error = std::string("cannot bind ") + f.target;
            return false;
        }
    }
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Nothing is ever sent on this socket, so each lookup waits out the one-second timeout set in
    // resolv.conf.
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot bind the silent name server to 127.0.0.1:53";
        return false;
    }
    return true;
}

bool SilentResolver::WaitQuery(int timeoutMs)
{
    pollfd wait { m_fd, POLLIN, 0 };
    // Both a timeout (0) and an error (-1) count as no query.
    if (poll(&wait, 1, timeoutMs) <= 0)
        return false;
    Drain();
    return true;
}

void SilentResolver::Drain()
{
    char buffer[2048];
    // MSG_DONTWAIT ends the loop once the queue is empty instead of blocking. Longer datagrams are
    // cut at 2048 bytes, which does no harm because their content is never looked at.
    while (recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) { }
}
