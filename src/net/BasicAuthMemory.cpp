#include "net/BasicAuthMemory.h"

#include <QSet>

#include <mutex>

namespace {

// A program watches at most a few hundred servers; a set that grows beyond this
// (servers added and removed over a long run) is simply started again.
constexpr qsizetype kMaxServers = 4096;

struct Memory {
    std::mutex lock;
    QSet<QByteArray> servers;
};

Memory& Shared()
{
    static Memory memory;
    return memory;
}

} // namespace

namespace BasicAuthMemory {

QByteArray Key(const QByteArray& host, quint16 port)
{
    return host + ':' + QByteArray::number(port);
}

bool Knows(const QByteArray& key)
{
    Memory& m = Shared();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.servers.contains(key);
}

void Remember(const QByteArray& key)
{
    Memory& m = Shared();
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.servers.size() >= kMaxServers && !m.servers.contains(key))
        m.servers.clear();
    m.servers.insert(key);
}

void Forget(const QByteArray& key)
{
    Memory& m = Shared();
    std::lock_guard<std::mutex> guard(m.lock);
    m.servers.remove(key);
}

void ForgetAll()
{
    Memory& m = Shared();
    std::lock_guard<std::mutex> guard(m.lock);
    m.servers.clear();
}

} // namespace BasicAuthMemory
