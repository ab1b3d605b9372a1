#pragma once
// The servers a task dialog may add to, as the server list answers for them, and
// the rule for which server a dialog uses.
//
// GUI thread only. The records are shared with their query threads; what is read
// here (failure count, flags, run-list count, texts) is atomic or guarded there.
#include <QList>
#include <QString>

class RemoteSite;

class IntakeServers {
public:
    virtual ~IntakeServers() = default;
    virtual RemoteSite* GetCurrentServer() const = 0;
    virtual int CountAvailableServers() const = 0;
    // Every listed server, top to bottom.
    virtual void ListServers(QList<RemoteSite*>& out) const = 0;
    // True when the user picked a server (or one of its lists) in the server list,
    // false when the current server is only the fallback for "nothing chosen".
    virtual bool ServerChosenByUser() const { return true; }
};

// No connection failures, login not refused, download service enabled.
bool IsAvailableServer(const RemoteSite& record);

// The available servers of the list, in list order.
QList<RemoteSite*> AvailableServers(const IntakeServers& servers);

// The one server to use when exactly one is available: that server, even when the
// current server is another one (which is then down or refused). Null otherwise.
RemoteSite* OnlyAvailableServer(const IntakeServers& servers);

// Which entry of a server drop-down (texts sorted as shown) to preselect: the
// current server's name when the user chose it, else the remembered name, else
// the current server's name, else the first entry. -1 for an empty list.
int PreselectServer(const QStringList& shownNames, const QString& currentName, bool chosenByUser,
    const QString& rememberedName);
