#pragma once
// Turns a server text the user entered (a host name or a dotted IPv4 address)
// into the dotted address the program connects to.
#include <QString>

// A dotted IPv4 text is looked up by address, anything else by name. On
// success address becomes the first IPv4 address of the answer as
// "%d.%d.%d.%d" and the result is true; otherwise address is left as it was.
// Blocks until the system resolver answers; called on the GUI thread, which
// waits for the answer just as the stored server list needs it at start-up.
bool ResolveHostAddress(const QString& text, QString& address);
