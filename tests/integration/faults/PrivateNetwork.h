#pragma once
// The fault matrix runs in namespaces of its own: a network namespace with only
// loopback up, so the fixed ports it makes busy (the command server's 4900-4909,
// discovery's 8097) are busy for nobody else, and a mount namespace whose
// /etc/resolv.conf names one name server, on 127.0.0.1:53, that takes every
// query and never answers. Host names the system does not know itself (/etc/hosts)
// then never resolve: each lookup ends only at the resolver's own time-out.
namespace faultmatrix {

// How long one lookup waits for the silent name server before it gives up
// (resolv.conf "options timeout:N attempts:1").
constexpr int kResolverTimeoutSeconds = 5;

// Called first in main. Outside the namespaces: runs this executable again inside
// them, waits for it and returns its exit status. Returns -1 when the tests are to
// run in this process: already inside, only listing the tests, or no namespaces
// to be had here (not root); rows that need the namespaces then skip.
int RunInPrivateNetwork(int argc, char** argv);

// Inside the namespaces: the silent name server's socket (readable once a query
// has arrived). -1 outside.
int SilentNameServerFd();
inline bool InPrivateNetwork()
{
    return SilentNameServerFd() >= 0;
}

} // namespace faultmatrix
