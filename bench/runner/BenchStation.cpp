/*
 * Runs a station simulator for the benchmarks. Start creates the requested number of servers, all
 * with the same account and the same fixed task list, and starts them on the real clock with
 * discovery off. It then records each server's name, address, credentials and port. Mark and
 * SinceMark work as a pair: Mark stores the newest request sequence number in each server's log,
 * and SinceMark counts later records per endpoint, in total, and as 401 replies. Heal clears
 * faults and switches servers back on. Start must succeed before any other call, since all of them
 * use m_sim.
 */
#include "BenchStation.h"

#include <algorithm>

using namespace stationsim;

bool BenchStation::Start(int servers, std::string& error)
{
    SimulatorOptions options;
    options.realClock = true;
    options.discovery = false;
    options.discoveryPort = 0;
    m_sim = std::make_unique<Simulator>(options);
    for (int i = 0; i < servers; ++i) {
        ServerConfig config;
        config.name = "Bench" + std::to_string(i);
        config.version = "1.0";
        config.user = "admin";
        config.password = "drover";
        auto task = [](const std::string& name, double sizeMB, double percent, double rateKB) {
            TaskSpec spec;
            spec.name = name;
            // Only names longer than eight characters that end in ".torrent" count. For example,
            // "Big.Buck.Bunny.1080p.torrent" gets 12 seeds, 40 peers and 30 KB upload.
            spec.torrent = name.size() > 8 && name.compare(name.size() - 8, 8, ".torrent") == 0;
            spec.sizeMB = sizeMB;
            spec.percent = percent;
            spec.rateKB = rateKB;
            if (spec.torrent) {
                spec.seeds = 12;
                spec.peers = 40;
                spec.upRateKB = 30;
            }
            return spec;
        };
        // A run list as a user has it: three downloading (the service runs three at
        // a time) and one queued; a few paused and finished tasks.
        config.tasks = {
            { ListKind::Run, task("http://mirror.example.org/pool/debian-12-amd64.iso", 3900, 12, 480) },
            { ListKind::Run, task("Big.Buck.Bunny.1080p.torrent", 886, 23, 160) },
            { ListKind::Run, task("ftp://ftp.example.net/pub/archive/photos-2009.zip", 1210, 61, 95) },
            { ListKind::Run, task("http://media.example.com/talks/keynote.mp4", 412, 0, 150) },
            { ListKind::Pause, task("Sintel.2010.720p.torrent", 1203, 14, 0) },
            { ListKind::Pause, task("http://mirror.example.org/pool/firmware.tar.xz", 88, 40, 0) },
            { ListKind::Finish, task("http://example.org/manual.pdf", 12, 100, 0) },
            { ListKind::Finish, task("Elephants.Dream.torrent", 430, 100, 0) },
            { ListKind::Finish, task("http://example.org/driver-pack.zip", 240, 100, 0) },
        };
        // Returns at the first server that cannot be added; the simulator keeps the servers added
        // before it and is never started.
        if (m_sim->addServer(config, &error) < 0)
            return false;
    }
    if (!m_sim->start(error))
        return false;
    // Addresses and ports are read only after start, once the servers are running.
    for (int i = 0; i < servers; ++i) {
        ServerHandle s = m_sim->server(i);
        m_accounts.push_back(
            { s.config().name, s.address(), s.config().user, s.config().password, s.port() });
    }
    return true;
}

void BenchStation::Mark()
{
    m_marks.assign(m_accounts.size(), 0);
    for (size_t i = 0; i < m_accounts.size(); ++i) {
        const std::vector<RequestRecord> log = m_sim->server(static_cast<int>(i)).requestLog();
        // A server whose log is empty gets mark 0, so every record it logs later is counted.
        m_marks[i] = log.empty() ? 0 : log.back().seq;
    }
}

std::vector<BenchStation::Counts> BenchStation::SinceMark() const
{
    std::vector<Counts> counts(m_accounts.size());
    for (size_t i = 0; i < m_accounts.size(); ++i) {
        // If Mark has not been called, m_marks is empty, every mark is 0 and the whole log is
        // counted.
        const uint64_t mark = i < m_marks.size() ? m_marks[i] : 0;
        for (const RequestRecord& record : m_sim->server(static_cast<int>(i)).requestLog()) {
            if (record.seq <= mark)
                continue;
            ++counts[i].byEndpoint[EndpointName(record.endpoint)];
            ++counts[i].total;
            if (record.status == 401)
                ++counts[i].unauthorized;
        }
    }
    return counts;
}

void BenchStation::Heal()
{
    for (size_t i = 0; i < m_accounts.size(); ++i) {
        ServerHandle s = m_sim->server(static_cast<int>(i));
        s.clearFaults();
        // Only servers that are off are switched on; servers that are already on are left as they
        // are.
        if (!s.isOn())
            s.switchOn();
    }
}
