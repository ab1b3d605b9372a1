#pragma once
// Which servers have asked for Basic authentication. A server that has once
// challenged with Basic (and taken the account) gets the account with the first
// request of every later exchange, instead of a request without it, a 401 and the
// same request again: half the requests, and no 401 in its logs every second.
//
// Kept for the life of the process, by server address and port, for every
// client of every thread. Thread-safe: one mutex guards the set.
#include <QByteArray>

namespace BasicAuthMemory {

// Key of a server: its host as it goes into the URL, ":" and the port.
QByteArray Key(const QByteArray& host, quint16 port);
bool Knows(const QByteArray& key);
void Remember(const QByteArray& key);
void Forget(const QByteArray& key);
// Forgets every server (tests start from a clean slate with it).
void ForgetAll();

} // namespace BasicAuthMemory
