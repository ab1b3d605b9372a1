#pragma once
// One virtual server: its state, its request log, its faults, and the order
// in which a request meets them (log, authentication, fault, script).
//
// Threads: requests arrive on connection threads, time moves on the clock's
// thread (or a test's), and the control interface reads and writes from yet
// another. Everything below is guarded by one mutex per station; a request
// that is held (delay, hang) waits on the station's condition variable, which
// releases the mutex, and is woken by release, switch-off and stop.
#include "stationsim/HttpMessage.h"
#include "stationsim/Router.h"
#include "stationsim/SimClock.h"
#include "stationsim/Types.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace stationsim {

// What the discovery responder needs to know of a station.
struct DiscoveryView {
    std::string name;
    std::string address;
    uint16_t port = 0;
    bool on = false;
    bool configured = true;
    bool announceConfigured = true;
    int portTagWidth = 2;
};

class Station {
public:
    Station(const ServerConfig& config, uint32_t seed, const SimClock& clock);

    // Connection threads.
    HttpResponse serve(HttpRequest& request);

    // Time.
    void tick(double dt);

    // Lifecycle, called by the simulator.
    void setListening(bool on, uint16_t port);
    void shutdown(); // wakes every held request for good

    // Control.
    ServerConfig config() const; // current state, tasks excluded
    uint16_t port() const;
    bool listening() const;
    DiscoveryView discoveryView() const;
    void setVersion(const std::string& version);
    void setEnabled(bool enabled);
    void setAccount(const std::string& user, const std::string& password);
    void setName(const std::string& name);
    void setShares(const std::vector<std::string>& shares, const std::string& defaultShare);
    void setConfigured(bool configured, bool announce);
    void setTaskMaxCount(int count);
    void refuseAdds(const std::string& match, long errcode, const std::string& errmsg);
    void clearRefusals();
    ServiceSettings settings() const;
    void setSettings(const ServiceSettings& settings);

    void setFault(Endpoint endpoint, const Fault& fault);
    void clearFault(Endpoint endpoint);
    void clearFaults();
    std::map<Endpoint, Fault> faults() const;
    void releaseHangs();
    int hangingCount() const;

    std::vector<RequestRecord> requestLog() const;
    uint64_t droppedRequestRecords() const;
    void clearRequestLog();
    std::vector<std::string> events() const;

    std::vector<TaskInfo> tasks(ListKind kind) const;
    uint64_t addTask(ListKind kind, const TaskSpec& newTask);
    void clearTasks();

    static constexpr size_t kMaxLogRecords = 4096;
    static constexpr size_t kMaxEvents = 4096;

private:
    void eventLocked(const std::string& text);
    bool authorizedLocked(const HttpRequest& request) const;
    RequestRecord* recordLocked(uint64_t seq);
    // Waits while the fault holds the request; false when the request is to be
    // dropped (switched off or stopping).
    bool holdLocked(std::unique_lock<std::mutex>& lock, const Fault& fault);
    bool takeFaultLocked(Endpoint endpoint, Fault& fault);

    const SimClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    StationState state_;
    std::map<Endpoint, Fault> faults_;
    std::deque<RequestRecord> log_;
    uint64_t nextSeq_ = 1;
    uint64_t droppedRecords_ = 0;
    std::deque<std::string> events_;
    bool listening_ = false;
    bool stopping_ = false;
    uint16_t port_ = 0;
    uint64_t releaseGeneration_ = 0;
    uint64_t listenGeneration_ = 0;
    int hanging_ = 0;
};

} // namespace stationsim
