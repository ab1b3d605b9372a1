#pragma once
// The station simulator: a stand-in for the download service of any number of
// storage servers, all in one process, each on its own loopback port.
//
// Typical use in a test:
//
//     stationsim::Simulator sim;                    // simulated time stands still
//     stationsim::ServerConfig cfg;
//     cfg.name = "Garnet";
//     cfg.version = "1.0";
//     cfg.user = "admin"; cfg.password = "secret";  // requests need Basic credentials
//     cfg.tasks.push_back({stationsim::ListKind::Run, {"http://example.org/a.iso"}});
//     int id = sim.addServer(cfg);
//     std::string error;
//     ASSERT_TRUE(sim.start(error)) << error;
//     auto server = sim.server(id);
//     // ... talk HTTP to 127.0.0.1:server.port() ...
//     server.setFault(stationsim::Endpoint::ListRun, stationsim::Fault::httpStatus(500));
//     sim.advanceTime(60);                          // tasks progress by one simulated minute
//     auto log = server.requestLog();               // the exact bytes of each request
//
// Every member may be called from any thread. stop() (and the destructor)
// releases held requests and returns promptly.
#include "stationsim/Types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace stationsim {

struct SimulatorOptions {
    uint32_t seed = 1; // all randomness (task sizes, rates, swarms) derives from it
    int64_t startEpoch = 1280135133; // simulated time at start: Mon Jul 26 09:05:33 2010 UTC
    bool realClock = false; // true: time moves with the wall clock (times `speed`)
    double speed = 1.0; // simulated seconds per real second, with realClock
    bool discovery = false; // run the LAN discovery responder
    uint16_t discoveryPort = 8097; // 0: a free port (see Simulator::discoveryPort)
    std::string broadcastAddress = "127.255.255.255"; // must lie in 127.0.0.0/8
};

class Simulator;
class Station;

// A handle on one virtual server. Cheap to copy; valid while its simulator lives.
class ServerHandle {
public:
    int index() const { return index_; }
    uint16_t port() const;
    std::string address() const;
    ServerConfig config() const; // current state (tasks excluded), port filled in

    // Power: switchOff closes the port (connections are refused, open ones are
    // dropped, held requests end without reply); switchOn listens on the same
    // port again. Both return false on failure.
    bool switchOff();
    bool switchOn();
    bool isOn() const;

    // Service state.
    void setVersion(const std::string& version); // "0.0", "1.0", "0.5", other, "none"
    void setEnabled(bool enabled); // the download service's enable state
    void setAccount(const std::string& user, const std::string& password); // empty user: none
    void setName(const std::string& name);
    void setShares(const std::vector<std::string>& shares, const std::string& defaultShare);
    void setConfigured(bool configured, bool announceConfigured = true);
    void setTaskMaxCount(int count); // -1: "task_max_count" left out
    // Adds matching `match` (URL or uploaded file name) are refused with errcode and
    // errmsg; clearRefusals takes every such rule away.
    void refuseAdds(const std::string& match, long errcode, const std::string& errmsg);
    void clearRefusals();
    ServiceSettings settings() const;
    void setSettings(const ServiceSettings& settings);

    // Faults, per endpoint or for all (Endpoint::Any; a specific endpoint wins).
    void setFault(Endpoint endpoint, const Fault& fault);
    void clearFault(Endpoint endpoint);
    void clearFaults(); // also releases held requests
    std::map<Endpoint, Fault> faults() const;
    void releaseHangs(); // held requests go on and are answered
    int hangingCount() const; // requests held by a hang fault right now

    // Records. The log keeps the latest 4096 requests.
    std::vector<RequestRecord> requestLog() const;
    void clearRequestLog();
    std::vector<std::string> events() const; // state changes, "[asctime] text"

    // Tasks.
    std::vector<TaskInfo> tasks(ListKind kind) const;
    uint64_t addTask(ListKind kind, const TaskSpec& newTask);
    void clearTasks();

private:
    friend class Simulator;
    ServerHandle(Simulator* sim, int index)
        : sim_(sim)
        , index_(index)
    {
    }
    Station& station() const;
    Simulator* sim_;
    int index_;
};

class Simulator {
public:
    explicit Simulator(SimulatorOptions options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Adds a virtual server; before or after start (after start it listens at
    // once). Returns its index, or -1 with `error` set.
    int addServer(const ServerConfig& config, std::string* error = nullptr);

    // Opens every server's port and starts discovery and the clock. False with
    // `error` when a port cannot be bound; nothing is left running then.
    bool start(std::string& error);
    void stop();
    bool running() const;

    size_t serverCount() const;
    ServerHandle server(int index);

    // Moves simulated time on; tasks progress in steps of at most one second.
    void advanceTime(double seconds);
    int64_t now() const; // simulated epoch seconds

    uint16_t discoveryPort() const; // the bound port, 0 when discovery is off
    uint64_t discoverySearchesAnswered() const;

    // Runs one control command (see ControlCommands.h) and returns its output.
    std::string execute(const std::string& commandLine);

    const SimulatorOptions& options() const { return options_; }

private:
    friend class ServerHandle;
    struct Impl;
    bool switchOff(int index);
    bool switchOn(int index);
    Station& station(int index);

    SimulatorOptions options_;
    std::unique_ptr<Impl> impl_;
};

} // namespace stationsim
