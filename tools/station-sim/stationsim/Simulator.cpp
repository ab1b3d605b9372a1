/*
 * Runs a set of simulated stations behind one HTTP server and an optional discovery responder, all
 * on one shared simulated clock. The HTTP server passes a listener id to its handler, and that id
 * is the station's index in Impl's list. start opens a listener per station, then discovery, then
 * optionally a ticker thread that turns real elapsed time into advanceTime calls. stop releases
 * held requests, then ends the ticker, discovery and HTTP server, and a stopped simulator cannot
 * start again. ServerHandle is an index-based facade that forwards to a station.
 */
#include "stationsim/Simulator.h"
#include "stationsim/ThreadName.h"

#include "stationsim/ControlCommands.h"
#include "stationsim/Discovery.h"
#include "stationsim/HttpServer.h"
#include "stationsim/SimClock.h"
#include "stationsim/Station.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace stationsim {

struct Simulator::Impl {
    // The orphan shares the clock but has a default config and seed 0 and is never given a
    // listener, so station() can always return a reference.
    explicit Impl(int64_t start)
        : clock(start)
        , orphan(new Station(ServerConfig(), 0, clock))
    {
    }

    SimClock clock;
    // What a handle with a bad index reaches: a station that never listens.
    std::unique_ptr<Station> orphan;
    // Guards the station list and the running state. Stations are never
    // removed, and each lives behind its own pointer, so a pointer taken under
    // the lock stays valid without it.
    mutable std::mutex mutex;
    std::vector<std::unique_ptr<Station>> stations;
    std::unique_ptr<HttpServer> http;
    std::unique_ptr<DiscoveryResponder> discovery;
    bool running = false;
    bool stopped = false;

    std::mutex advanceMutex; // one advance at a time, so steps never interleave

    std::mutex tickerMutex;
    std::condition_variable tickerCv;
    bool tickerStop = false;
    std::thread ticker;

    // Returns nullptr for a negative or too-large index.
    Station* stationAt(int index) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (index < 0 || size_t(index) >= stations.size())
            return nullptr;
        return stations[size_t(index)].get();
    }

    // A snapshot of the pointers; stations added after it returns are not in it.
    std::vector<Station*> all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Station*> out;
        for (const auto& s : stations)
            out.push_back(s.get());
        return out;
    }
};

namespace {

// Accepts only dotted IPv4 text whose first byte is 127; host names and IPv6 text fail.
bool IsLoopback(const std::string& address)
{
    in_addr a {};
    return ::inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

} // namespace

Simulator::Simulator(SimulatorOptions options)
    : options_(std::move(options))
    , impl_(new Impl(options_.startEpoch))
{
    // An id with no station gets a response that drops the connection.
    impl_->http.reset(new HttpServer([this](int id, HttpRequest& req) {
        Station* s = impl_->stationAt(id);
        if (!s) {
            HttpResponse r;
            r.dropConnection = true;
            return r;
        }
        return s->serve(req);
    }));
}

Simulator::~Simulator()
{
    stop();
}

// Validates the config before taking the lock, then appends the station. Returns the new index, or
// -1 with the message in `error`, which may be null.
int Simulator::addServer(const ServerConfig& config, std::string* error)
{
    std::string dummy;
    std::string& err = error ? *error : dummy;
    if (!IsLoopback(config.address)) {
        err = "server address must lie in 127.0.0.0/8: " + config.address;
        return -1;
    }
    if (config.version.empty()) {
        err = "server version must not be empty";
        return -1;
    }
    if (config.portTagWidth != 2 && config.portTagWidth != 4) {
        err = "port tag width must be 2 or 4";
        return -1;
    }
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (impl_->stopped) {
        err = "simulator stopped";
        return -1;
    }
    const int index = int(impl_->stations.size());
    // Each station gets its own seed from the simulator seed and its index, wrapping modulo 2^32:
    // seed 1 at index 2 gives 1000003 + 15838 = 1015841.
    const uint32_t seed = options_.seed * 1000003u + uint32_t(index) * 7919u;
    impl_->stations.emplace_back(new Station(config, seed, impl_->clock));
    Station* station = impl_->stations.back().get();
    const bool running = impl_->running;
    // The list lock is released before listen, so the HTTP server is never called with it held.
    lock.unlock();
    if (running) {
        // listen returns the bound port, or 0 on failure, and the station records the returned
        // port.
        uint16_t port = impl_->http->listen(index, config.address, config.port, err);
        if (!port)
            return -1; // the station stays in the list, switched off
        station->setListening(true, port);
    }
    return index;
}

// Returns true at once if already running. Any failure after the HTTP server starts calls stop(),
// which makes the simulator final.
bool Simulator::start(std::string& error)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (impl_->running)
            return true;
        if (impl_->stopped) {
            error = "a simulator cannot be started again after stop";
            return false;
        }
    }
    if (!impl_->http->start(error))
        return false;
    const auto stations = impl_->all();
    for (size_t i = 0; i < stations.size(); ++i) {
        ServerConfig cfg = stations[i]->config();
        uint16_t port = impl_->http->listen(int(i), cfg.address, cfg.port, error);
        if (!port) {
            error = "server " + std::to_string(i) + " (" + cfg.name + "): " + error;
            stop();
            return false;
        }
        stations[i]->setListening(true, port);
    }
    if (options_.discovery) {
        // Each discovery request builds fresh views of all stations, so stations added later are
        // included.
        impl_->discovery.reset(new DiscoveryResponder([this] {
            std::vector<DiscoveryView> views;
            for (Station* s : impl_->all())
                views.push_back(s->discoveryView());
            return views;
        }));
        if (!impl_->discovery->start(options_.discoveryPort, options_.broadcastAddress, error)) {
            stop();
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Set only after every listener and discovery are up.
        impl_->running = true;
    }
    if (options_.realClock) {
        // The ticker only calls advanceTime, which serialises itself and locks
        // each station while it moves its tasks.
        impl_->ticker = std::thread([this] {
            NameThisThread("sim-clock");
            using Clock = std::chrono::steady_clock;
            auto last = Clock::now();
            std::unique_lock<std::mutex> lock(impl_->tickerMutex);
            while (!impl_->tickerStop) {
                // Wakes every 200 ms or when stop notifies, and the elapsed time is measured, so
                // an early wakeup only shortens a step. Real seconds times speed become simulated
                // seconds: 0.2 s at speed 60 advances 12 s.
                impl_->tickerCv.wait_for(lock, std::chrono::milliseconds(200));
                if (impl_->tickerStop)
                    break;
                auto now = Clock::now();
                double elapsed = std::chrono::duration<double>(now - last).count();
                last = now;
                // tickerMutex is released during the advance, so stop can set tickerStop and
                // notify without waiting for it.
                lock.unlock();
                advanceTime(elapsed * options_.speed);
                lock.lock();
            }
        });
    }
    return true;
}

// Marking stopped first makes addServer and start refuse from here on; the later steps also run
// when start never did.
void Simulator::stop()
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->running = false;
        impl_->stopped = true;
    }
    // Held requests first: their connection threads must be free before the
    // HTTP server joins them.
    for (Station* s : impl_->all())
        s->shutdown();
    {
        std::lock_guard<std::mutex> lock(impl_->tickerMutex);
        impl_->tickerStop = true;
    }
    impl_->tickerCv.notify_all();
    // The join waits for the ticker's current advance to finish.
    if (impl_->ticker.joinable())
        impl_->ticker.join();
    if (impl_->discovery)
        impl_->discovery->stop();
    impl_->http->stop();
    // Listening flags are cleared last, after the HTTP server has stopped.
    for (Station* s : impl_->all())
        s->setListening(false, 0);
}

bool Simulator::running() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->running;
}

size_t Simulator::serverCount() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->stations.size();
}

ServerHandle Simulator::server(int index)
{
    return ServerHandle(this, index);
}

// A bad index yields the orphan, so handles to missing servers change only the orphan.
Station& Simulator::station(int index)
{
    Station* s = impl_->stationAt(index);
    return s ? *s : *impl_->orphan;
}

void Simulator::advanceTime(double seconds)
{
    // Zero, negative and NaN durations are ignored.
    if (!(seconds > 0))
        return;
    std::lock_guard<std::mutex> lock(impl_->advanceMutex);
    // Time moves in steps of at most one second, clock first and then every station's tick, so
    // stations see the new time while ticking: 2.5 s gives steps of 1000, 1000 and 500 ms. Less
    // than half a millisecond rounds to zero and does nothing.
    int64_t remaining = std::llround(seconds * 1000.0);
    while (remaining > 0) {
        const int64_t step = remaining < 1000 ? remaining : 1000;
        impl_->clock.advanceMillis(step);
        // The list is re-read each step, so a server added during a long advance joins at the next
        // step.
        for (Station* s : impl_->all())
            s->tick(double(step) / 1000.0);
        remaining -= step;
    }
}

int64_t Simulator::now() const
{
    return impl_->clock.nowSeconds();
}

uint16_t Simulator::discoveryPort() const
{
    return impl_->discovery ? impl_->discovery->port() : 0;
}

uint64_t Simulator::discoverySearchesAnswered() const
{
    return impl_->discovery ? impl_->discovery->searchesAnswered() : 0;
}

std::string Simulator::execute(const std::string& commandLine)
{
    return RunControlCommand(*this, commandLine);
}

// Works whether or not the simulator runs; the station is marked off before its listener closes.
bool Simulator::switchOff(int index)
{
    Station* s = impl_->stationAt(index);
    if (!s)
        return false;
    s->setListening(false, 0);
    impl_->http->close(index);
    return true;
}

// Needs a running simulator. A station that is already listening returns true without a new
// listener; otherwise it listens again on its configured address and port.
bool Simulator::switchOn(int index)
{
    Station* s = impl_->stationAt(index);
    if (!s || !running())
        return false;
    if (s->listening())
        return true;
    std::string error;
    ServerConfig cfg = s->config();
    uint16_t port = impl_->http->listen(index, cfg.address, cfg.port, error);
    if (!port)
        return false;
    s->setListening(true, port);
    return true;
}

// ServerHandle: every call goes to the station, which locks itself.

Station& ServerHandle::station() const
{
    return sim_->station(index_);
}
// Reports the port the station recorded from listen rather than the configured one.
uint16_t ServerHandle::port() const
{
    return station().port();
}
std::string ServerHandle::address() const
{
    return station().config().address;
}
ServerConfig ServerHandle::config() const
{
    return station().config();
}
bool ServerHandle::switchOff()
{
    return sim_->switchOff(index_);
}
bool ServerHandle::switchOn()
{
    return sim_->switchOn(index_);
}
bool ServerHandle::isOn() const
{
    return station().listening();
}
void ServerHandle::setVersion(const std::string& version)
{
    station().setVersion(version);
}
void ServerHandle::setEnabled(bool enabled)
{
    station().setEnabled(enabled);
}
void ServerHandle::setAccount(const std::string& user, const std::string& password)
{
    station().setAccount(user, password);
}
void ServerHandle::setName(const std::string& name)
{
    station().setName(name);
}
void ServerHandle::setShares(const std::vector<std::string>& shares, const std::string& defaultShare)
{
    station().setShares(shares, defaultShare);
}
void ServerHandle::setConfigured(bool configured, bool announceConfigured)
{
    station().setConfigured(configured, announceConfigured);
}
void ServerHandle::refuseAdds(const std::string& match, long errcode, const std::string& errmsg)
{
    station().refuseAdds(match, errcode, errmsg);
}

void ServerHandle::clearRefusals()
{
    station().clearRefusals();
}

void ServerHandle::setTaskMaxCount(int count)
{
    station().setTaskMaxCount(count);
}
ServiceSettings ServerHandle::settings() const
{
    return station().settings();
}
void ServerHandle::setSettings(const ServiceSettings& settings)
{
    station().setSettings(settings);
}
void ServerHandle::setFault(Endpoint endpoint, const Fault& fault)
{
    station().setFault(endpoint, fault);
}
void ServerHandle::clearFault(Endpoint endpoint)
{
    station().clearFault(endpoint);
}
void ServerHandle::clearFaults()
{
    station().clearFaults();
}
std::map<Endpoint, Fault> ServerHandle::faults() const
{
    return station().faults();
}
void ServerHandle::releaseHangs()
{
    station().releaseHangs();
}
int ServerHandle::hangingCount() const
{
    return station().hangingCount();
}
std::vector<RequestRecord> ServerHandle::requestLog() const
{
    return station().requestLog();
}
void ServerHandle::clearRequestLog()
{
    station().clearRequestLog();
}
std::vector<std::string> ServerHandle::events() const
{
    return station().events();
}
std::vector<TaskInfo> ServerHandle::tasks(ListKind kind) const
{
    return station().tasks(kind);
}
uint64_t ServerHandle::addTask(ListKind kind, const TaskSpec& newTask)
{
    return station().addTask(kind, newTask);
}
void ServerHandle::clearTasks()
{
    station().clearTasks();
}

} // namespace stationsim
