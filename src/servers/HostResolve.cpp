#include "servers/HostResolve.h"

#include "platform/ManualResetEvent.h"

#include <QUrl>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace {

// What to ask the system resolver, prepared from the user's text.
struct LookupPlan {
    bool usable = false;
    bool byAddress = false; // a dotted IPv4 text: look up its name
    in_addr addr {};
    std::string name; // otherwise: the name in the form the resolver takes
};

LookupPlan PlanLookup(const QString& text)
{
    LookupPlan plan;
    if (text.isEmpty() || text.contains(QChar(0)))
        return plan;
    if (inet_pton(AF_INET, text.toLatin1().constData(), &plan.addr) == 1) {
        plan.byAddress = true;
        plan.usable = true;
        return plan;
    }
    // Names outside ASCII go to the resolver in their ASCII-compatible form;
    // plain ASCII names pass unchanged (LAN names may hold characters such as '_'
    // that a strict IDN conversion refuses).
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    const QByteArray query = ascii ? text.toLatin1() : QUrl::toAce(text);
    if (query.isEmpty() || query.contains('\0'))
        return plan;
    plan.name = query.toStdString();
    plan.usable = true;
    return plan;
}

// The lookup itself: system calls and the standard library only, so that it can run
// on a thread that may outlive the program's Qt objects (see below). On success
// dotted holds the first IPv4 address of the answer.
bool RunLookup(const LookupPlan& plan, std::string& dotted)
{
    char text[INET_ADDRSTRLEN] = {};
    if (plan.byAddress) {
        // Succeeds only when the resolver knows a name for the address, as a
        // reverse lookup does; the answer's first address is then the address itself.
        sockaddr_in sa {};
        sa.sin_family = AF_INET;
        sa.sin_addr = plan.addr;
        char host[NI_MAXHOST];
        if (getnameinfo(
                reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD)
            != 0)
            return false;
        if (!inet_ntop(AF_INET, &plan.addr, text, sizeof text))
            return false;
        dotted = text;
        return true;
    }
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(plan.name.c_str(), nullptr, &hints, &result) != 0 || !result)
        return false;
    bool found = false;
    for (const addrinfo* ai = result; ai && !found; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            found = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, text,
                        sizeof text)
                != nullptr;
        }
    }
    freeaddrinfo(result);
    if (found)
        dotted = text;
    return found;
}

} // namespace

bool ResolveHostAddress(const QString& text, QString& address)
{
    const LookupPlan plan = PlanLookup(text);
    std::string dotted;
    if (!plan.usable || !RunLookup(plan, dotted))
        return false;
    address = QString::fromStdString(dotted);
    return true;
}

bool ResolveHostAddressUnlessStopped(const QString& text, QString& address, const ManualResetEvent& stop)
{
    const LookupPlan plan = PlanLookup(text);
    if (!plan.usable)
        return false;
    // Shared by the caller and the lookup thread; whoever is done with it last frees it.
    // The thread may still be waiting for the resolver when the program ends, so it
    // touches nothing of Qt's.
    struct Lookup {
        ManualResetEvent done;
        // Written by the lookup thread before it sets done, read by the caller only
        // after it saw done set: the event's lock orders the two.
        bool found = false;
        std::string dotted;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, plan] {
            lookup->found = RunLookup(plan, lookup->dotted);
            lookup->done.Set();
        }).detach();
    } catch (const std::system_error&) {
        return false; // no thread to be had: the name is not looked up this time
    }
    if (ManualResetEvent::WaitAny(stop, lookup->done, ManualResetEvent::kInfinite) == 0)
        return false;
    if (lookup->found)
        address = QString::fromStdString(lookup->dotted);
    return lookup->found;
}
