#pragma once
// Tells which tasks finished while Tarn was not running. For each server the
// names in its finish list are remembered (as fingerprints, so no server-supplied
// text is kept in the profile); at the next start the server's first finish list
// is compared with what was remembered, and the names not remembered are the
// tasks that finished meanwhile.
//
// A server with nothing remembered (new, or never seen with a finish list) reports
// nothing: it only sets the baseline. An empty finish list does not replace a
// remembered one: a reply that failed to parse must not make every finished task
// look new at the next start; names the user cleared away stay remembered
// harmlessly.
//
// Servers are told apart by a key of the caller's (the address and port).
// Widget-free; GUI thread only.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class CFinishedAwayTracker {
public:
    // At most this many fingerprints are remembered per server (a finish list
    // larger than that is remembered in part; its other tasks may be reported once).
    static constexpr int kMaxRemembered = 2000;

    // 16 lower-case hex digits, the same in every run and on every machine.
    static QString Fingerprint(const QString& name);

    // Reads remembered fingerprints as stored: separated by spaces; anything that
    // is not a fingerprint is skipped, and at most kMaxRemembered are kept.
    static QStringList ParseStored(const QString& stored);
    static QString FormatStored(const QStringList& fingerprints);

    // The server's first finish list in this run (the remembered fingerprints as
    // stored, and the current names): the names that finished while away, in the
    // list's order, each once. Later calls for the same server return nothing.
    QStringList FirstFinishList(const QString& server, const QString& stored, const QStringList& names);
    bool HasSeen(const QString& server) const { return m_seen.contains(server); }

    // The text to store for the server's current finish list; empty when what is
    // stored already says the same (nothing to write).
    QString ToStore(const QString& server, const QStringList& names);

    // The tray message's text for the servers' tasks that finished while away, one
    // line per server ("name: task, task, … and 3 more"): at most kNamesShown names
    // per server and kServersShown servers, so a long absence stays readable.
    struct AwayTasks {
        QString serverName;
        QStringList names;
    };
    static constexpr int kNamesShown = 5;
    static constexpr int kServersShown = 10;
    static QString SummaryText(const QList<AwayTasks>& servers);

private:
    QHash<QString, QString> m_stored; // per server: what the profile holds now
    QHash<QString, bool> m_seen;
};
