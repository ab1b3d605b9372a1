#pragma once
// A name lookup that never ends, made for real: this process moves into mount and
// network namespaces of its own (loopback only), where /etc/resolv.conf names
// 127.0.0.1 as the only name server and a UDP socket on 127.0.0.1:53 takes the
// queries and never answers. Needs root; call before any thread starts.
#include <string>

class SilentResolver {
public:
    ~SilentResolver();
    bool Start(std::string& error);
    // Waits up to timeoutMs for a query to arrive and swallows every waiting one.
    bool WaitQuery(int timeoutMs);
    // Swallows queries that came meanwhile (retries of earlier lookups).
    void Drain();

private:
    int m_fd = -1;
};
