#pragma once
// Turns a server text the user entered (a host name or a dotted IPv4 address)
// into the dotted address the program connects to.
#include <QString>

// A dotted IPv4 text is looked up by address, anything else by name. On
// success address becomes the first IPv4 address of the answer as
// "%d.%d.%d.%d" and the result is true; otherwise address is left as it was.
// Blocks until the system resolver answers, which takes the resolver's whole
// time-out when no name server answers.
bool ResolveHostAddress(const QString& text, QString& address);

class ManualResetEvent;

// As ResolveHostAddress, but for a thread that must stay stoppable: the lookup
// runs on a thread of its own while the caller waits for its answer or for stop,
// whichever comes first. When stop is set first the result is false at once and
// address is left as it was; the lookup cannot be interrupted and finishes on its
// own (at the resolver's time-out at the latest), its answer dropped.
bool ResolveHostAddressUnlessStopped(const QString& text, QString& address, const ManualResetEvent& stop);
