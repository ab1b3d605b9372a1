#pragma once
// Decides when a task of a watched server has finished, for the tray's message:
// a task that was seen in the server's run list, has left it, and then shows up
// in the server's finish list. Each finish is reported once.
//
// The lists come from the refresh workers' held lists, which refresh at their own
// pace (the finish list only every 300 s while it is not shown), so a task may
// leave the run list long before it appears among the finished ones; it is kept as
// a candidate meanwhile. Tasks are told apart by name (the first field). A task
// already finished when watching began, or one that never ran while watched, is
// never reported. A name reported once is reported again only after it has left
// the finish list (the user cleared it) and run and finished once more.
//
// Servers are told apart by a key of the caller's (the address and port: the same
// machine removed and added again is the same server).
//
// Widget-free; GUI thread only (it keeps no lock).
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class CTaskFinishWatch {
public:
    // At most this many candidates per server (tasks that left the run list but
    // have not yet shown up as finished); the oldest are dropped beyond it.
    static constexpr int kMaxCandidates = 4096;

    // The server's current run list (names). The first call for a server only
    // records it.
    void SetRunList(const QString& server, const QStringList& names);
    // The server's current finish list; returns the names that have just finished,
    // in the list's order, each once.
    QStringList TakeFinished(const QString& server, const QStringList& finishNames);
    // The server is gone (removed or reloaded): forget everything about it.
    void Forget(const QString& server);
    // Every server watched.
    QStringList Servers() const { return m_servers.keys(); }

private:
    struct ServerState {
        bool runSeen = false;
        QStringList run; // the last run list, in its order
        QStringList candidates; // left the run list, not yet reported, oldest first
        QSet<QString> reported; // reported and still in the finish list
    };
    QHash<QString, ServerState> m_servers;
};
