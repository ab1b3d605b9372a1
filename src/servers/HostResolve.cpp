#include "servers/HostResolve.h"

#include "platform/ManualResetEvent.h"

#include <QUrl>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <system_error>
#include <thread>

namespace {

QString Dotted(const in_addr& addr)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&addr.s_addr);
    return QString::asprintf("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// Lookup by address: succeeds only when the resolver knows a name for it, as a
// reverse lookup does; the answer's first address is then the address itself.
bool LookUpByAddress(const in_addr& addr, QString& address)
{
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    char host[NI_MAXHOST];
    if (getnameinfo(
            reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD)
        != 0)
        return false;
    address = Dotted(addr);
    return true;
}

bool LookUpByName(const QString& name, QString& address)
{
    // Names outside ASCII go to the resolver in their ASCII-compatible form;
    // plain ASCII names pass unchanged (LAN names may hold characters such as '_'
    // that a strict IDN conversion refuses).
    bool ascii = true;
    for (const QChar c : name)
        ascii = ascii && c.unicode() < 0x80;
    const QByteArray query = ascii ? name.toLatin1() : QUrl::toAce(name);
    if (query.isEmpty() || query.contains('\0'))
        return false;

    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(query.constData(), nullptr, &hints, &result) != 0 || !result)
        return false;
    bool found = false;
    for (const addrinfo* ai = result; ai && !found; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            address = Dotted(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
            found = true;
        }
    }
    freeaddrinfo(result);
    return found;
}

} // namespace

bool ResolveHostAddress(const QString& text, QString& address)
{
    if (text.isEmpty() || text.contains(QChar(0)))
        return false;
    in_addr addr {};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &addr) == 1)
        return LookUpByAddress(addr, address);
    return LookUpByName(text, address);
}

bool ResolveHostAddressUnlessStopped(const QString& text, QString& address, const ManualResetEvent& stop)
{
    // Shared by the caller and the lookup thread; whoever is done with it last frees it.
    struct Lookup {
        ManualResetEvent done;
        // Written by the lookup thread before it sets done, read by the caller only
        // after done was seen set: the event's lock orders the two.
        bool found = false;
        QString address;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, text] {
            QString answer;
            lookup->found = ResolveHostAddress(text, answer);
            lookup->address = answer;
            lookup->done.Set();
        }).detach();
    } catch (const std::system_error&) {
        return false; // no thread to be had: the name is not looked up this time
    }
    if (ManualResetEvent::WaitAny(stop, lookup->done, ManualResetEvent::kInfinite) == 0)
        return false;
    if (lookup->found)
        address = lookup->address;
    return lookup->found;
}
