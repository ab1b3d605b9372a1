/*
 * Runs one virtual server behind a single mutex. serve() logs every request in a capped ring and
 * screens it in a fixed order: connection state, parse, method, path, credentials. It then applies
 * at most one fault, which may park the request on wake_ with the mutex released, and otherwise
 * hands the request to Route with the shared state. tick() advances the task book under the same
 * lock. Both paths copy the state's pending events into the timestamped event ring. Waiting
 * requests are freed by switching the listener, releasing hangs, clearing faults or shutting down,
 * each of which bumps a counter or flag and notifies wake_.
 */
#include "stationsim/Station.h"

#include "stationsim/FormCodec.h"

#include <chrono>

namespace stationsim {

namespace {

// What a "malformed" fault answers: the start of an XML reply, cut off inside
// the result element, so neither a tag reader nor a task-list reader finds
// anything in it.
const char* const kMalformedBody = "<reply>\n<result>succ";

// Pseudo-random bytes, the same for the same request number: every byte value
// turns up, so the body holds NULs, bytes that are not UTF-8, quotes, angle
// brackets and line ends in no useful order.
std::string GarbageBytes(uint64_t size, uint64_t seed)
{
    // Each byte is bits 24 to 31 of a 64-bit xorshift state seeded from the request number, so a
    // retried test sees the same body for the same seq.
    std::string bytes;
    bytes.resize(size_t(size));
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x >> 24);
    }
    return bytes;
}

// A response that closes the connection without a reply; finish records it with status 0.
HttpResponse Drop()
{
    HttpResponse r;
    r.dropConnection = true;
    return r;
}

} // namespace

Station::Station(const ServerConfig& config, uint32_t seed, const SimClock& clock)
    : clock_(clock)
{
    state_.config = config;
    // The book owns the tasks from here on, so config() reports the service state without them.
    state_.config.tasks.clear();
    port_ = config.port; // the wanted port until a listener is bound
    state_.rng.seed(seed);
    const int64_t now = clock_.nowSeconds();
    // Each entry pairs a list kind with a spec; every seeded task gets the current simulated time
    // as its default start time.
    for (const auto& entry : config.tasks)
        state_.book.add(entry.first, state_.book.make(entry.second, entry.first, now, config.defaultShare));
    // Settle the statuses (running, queued, waiting) before the first request.
    state_.book.advance(0, now, state_.config.settings, state_.config.enabled, state_.rng, state_.events);
    // Events from this settling step are thrown away. For example, a Run entry given at 100% moves
    // to the finished list here, and its "finished" event never reaches the log.
    state_.events.clear();
}

// The caller holds mutex_. Once kMaxEvents lines are stored, each new line pushes out the oldest.
void Station::eventLocked(const std::string& text)
{
    events_.push_back("[" + AscTime(clock_.nowSeconds()) + "] " + text);
    while (events_.size() > kMaxEvents)
        events_.pop_front();
}

bool Station::authorizedLocked(const HttpRequest& req) const
{
    const ServerConfig& cfg = state_.config;
    // With no user configured, every request passes, with or without an Authorization header.
    if (cfg.user.empty())
        return true;
    const std::string auth = req.header("Authorization");
    if (auth.size() < 6)
        return false;
    // The scheme is compared case-insensitively, so "BASIC " and "basic " both match.
    std::string scheme = auth.substr(0, 6);
    for (char& c : scheme)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (scheme != "basic ")
        return false;
    std::string decoded;
    // Extra spaces between scheme and credentials are skipped. A header holding only the scheme
    // and spaces is refused.
    size_t start = auth.find_first_not_of(' ', 6);
    if (start == std::string::npos || !Base64Decode(auth.substr(start), decoded))
        return false;
    // With user "admin" and password "secret", the decoded text must be exactly "admin:secret";
    // "Admin:secret" fails.
    return decoded == cfg.user + ":" + cfg.password;
}

// Searches from the newest record, where a request being finished usually sits. Returns null when
// the record was pushed out by the cap or clearRequestLog ran while the request was held.
RequestRecord* Station::recordLocked(uint64_t seq)
{
    for (auto it = log_.rbegin(); it != log_.rend(); ++it)
        if (it->seq == seq)
            return &*it;
    return nullptr;
}

bool Station::takeFaultLocked(Endpoint endpoint, Fault& fault)
{
    // A rule for the exact endpoint wins over the Any rule, and only one of them fires per
    // request.
    auto it = faults_.find(endpoint);
    if (it == faults_.end())
        it = faults_.find(Endpoint::Any);
    if (it == faults_.end())
        return false;
    fault = it->second;
    // Positive counts run down, and negative ones never expire. With remaining 2, two requests get
    // the fault, the rule is erased, and the third is routed normally. The fault is copied out
    // before the erase.
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        faults_.erase(it);
    return true;
}

bool Station::holdLocked(std::unique_lock<std::mutex>& lock, const Fault& fault)
{
    // The generation is snapshotted so that switching off and on again during the wait still ends
    // the request, even though listening_ is true once more.
    const uint64_t listenGeneration = listenGeneration_;
    auto gone = [&] { return stopping_ || !listening_ || listenGeneration_ != listenGeneration; };
    if (fault.delayMs > 0) {
        // A delay ends early when the station goes away. The check is repeated because wait_for
        // returns on timeout as well as on the predicate.
        wake_.wait_for(lock, std::chrono::milliseconds(fault.delayMs), gone);
        if (gone())
            return false;
    }
    // A fault may carry both a delay and a hang; the delay runs first. The hang lasts until
    // releaseHangs or clearFaults bumps releaseGeneration_. hanging_ brackets the wait so
    // hangingCount sees it, and other requests and control calls run meanwhile because the wait
    // releases the mutex.
    if (fault.kind == Fault::Kind::Hang) {
        const uint64_t release = releaseGeneration_;
        ++hanging_;
        wake_.wait(lock, [&] { return gone() || releaseGeneration_ != release; });
        --hanging_;
        if (gone())
            return false;
    }
    return true;
}

HttpResponse Station::serve(HttpRequest& req)
{
    std::unique_lock<std::mutex> lock(mutex_);
    RequestRecord rec;
    // Every request is logged before any check, including ones later dropped or refused. Sequence
    // numbers start at 1 and keep rising across clearRequestLog.
    rec.seq = nextSeq_++;
    rec.raw = req.raw;
    rec.complete = req.complete;
    rec.method = req.method;
    rec.target = req.target;
    rec.version = req.version;
    rec.headers = req.headers;
    rec.body = req.body;
    rec.simTime = clock_.nowSeconds();
    bool knownScript = false;
    // Classify runs only for parsed requests under the script prefix, and it alone sets
    // knownScript.
    const bool cgiPath
        = req.valid && req.path.compare(0, std::char_traits<char>::length(kCgiPrefix), kCgiPrefix) == 0;
    const Endpoint endpoint = cgiPath ? Classify(req, knownScript) : Endpoint::Unknown;
    rec.endpoint = endpoint;
    const uint64_t seq = rec.seq;
    log_.push_back(std::move(rec));
    // droppedRecords_ counts records evicted by the 4096 cap.
    while (log_.size() > kMaxLogRecords) {
        log_.pop_front();
        ++droppedRecords_;
    }
    // Every return path goes through finish with the lock held. It writes the final status onto
    // the log record and moves events queued in state_, such as those added by Route, into the
    // event ring.
    auto finish = [&](HttpResponse resp) {
        if (RequestRecord* r = recordLocked(seq))
            r->status = resp.dropConnection ? 0 : resp.status;
        for (const auto& e : state_.events)
            eventLocked(e);
        state_.events.clear();
        return resp;
    };

    // The checks come before faults, so an incomplete, invalid, unknown or unauthenticated request
    // never consumes a counted fault. For example, with a ListRun fault set, a request without
    // credentials still gets 401.
    if (!req.complete || stopping_ || !listening_)
        return finish(Drop());
    if (!req.valid)
        return finish(HttpResponse::error(400));
    if (req.method != "GET" && req.method != "POST")
        return finish(HttpResponse::error(501));
    if (!cgiPath || !knownScript)
        return finish(HttpResponse::error(404));
    if (!authorizedLocked(req)) {
        HttpResponse r = HttpResponse::error(401);
        r.extraHeaders.emplace_back("WWW-Authenticate", "Basic realm=\"Drover Station\"");
        return finish(r);
    }

    Fault fault;
    bool truncate = false;
    uint64_t pad = 0;
    // The fault's count is spent when it is taken, even if the request is then dropped during its
    // hold.
    if (takeFaultLocked(endpoint, fault)) {
        if (!holdLocked(lock, fault))
            return finish(Drop());
        // Hang, delay-only and unknown kinds fall through to the default branch and are routed
        // normally once the hold ends.
        switch (fault.kind) {
        case Fault::Kind::Status: {
            HttpResponse r = HttpResponse::error(fault.status);
            if (fault.status == 401)
                r.extraHeaders.emplace_back("WWW-Authenticate", "Basic realm=\"Drover Station\"");
            return finish(r);
        }
        case Fault::Kind::Empty:
            return finish(HttpResponse::xml(std::string()));
        case Fault::Kind::Malformed:
            return finish(HttpResponse::xml(kMalformedBody));
        case Fault::Kind::Body:
            return finish(HttpResponse::xml(fault.body));
        case Fault::Kind::Garbage:
            return finish(HttpResponse::xml(GarbageBytes(fault.bytes, seq)));
        case Fault::Kind::CloseMidBody:
            // These two kinds still route normally; the flags tell the connection code to cut or
            // pad the body.
            truncate = true;
            break;
        case Fault::Kind::Pad:
            pad = fault.bytes;
            break;
        default:
            break;
        }
    }
    // Route reads and changes state_ under the lock, stamped with the current simulated time.
    HttpResponse resp = Route(state_, req, endpoint, clock_.nowSeconds());
    resp.truncateBody = truncate;
    resp.padBytes = pad;
    return finish(resp);
}

// Runs under the request mutex, so a list request sees the book either before or after a whole
// step.
void Station::tick(double dt)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.book.advance(
        dt, clock_.nowSeconds(), state_.config.settings, state_.config.enabled, state_.rng, state_.events);
    for (const auto& e : state_.events)
        eventLocked(e);
    state_.events.clear();
}

void Station::setListening(bool on, uint16_t port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Every call bumps listenGeneration_, even one that leaves the power state unchanged, so every
    // held request ends. Port 0 keeps the previous port.
    if (on != listening_)
        eventLocked(on ? "switched on, port " + std::to_string(port) : "switched off");
    listening_ = on;
    if (port)
        port_ = port;
    ++listenGeneration_;
    wake_.notify_all();
}

void Station::shutdown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // stopping_ is never reset; afterwards every request is dropped and every hold ends.
    stopping_ = true;
    wake_.notify_all();
}

ServerConfig Station::config() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    ServerConfig c = state_.config;
    // Reports the bound port, or the wanted one before any listener has been bound.
    c.port = port_;
    return c;
}

uint16_t Station::port() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

bool Station::listening() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return listening_;
}

DiscoveryView Station::discoveryView() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    DiscoveryView v;
    v.name = state_.config.name;
    v.address = state_.config.address;
    v.port = port_;
    v.on = listening_;
    v.configured = state_.config.configured;
    v.announceConfigured = state_.config.announceConfigured;
    v.portTagWidth = state_.config.portTagWidth;
    return v;
}

void Station::setVersion(const std::string& version)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.config.version = version;
    eventLocked("version " + version);
}

void Station::setEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.config.enabled = enabled;
    eventLocked(enabled ? "service enabled" : "service disabled");
}

void Station::setAccount(const std::string& user, const std::string& password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.config.user = user;
    state_.config.password = password;
    eventLocked(user.empty() ? "account removed" : "account " + user);
}

void Station::setName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.config.name = name;
    eventLocked("name " + name);
}

void Station::setShares(const std::vector<std::string>& shares, const std::string& defaultShare)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.config.shares = shares;
    state_.config.defaultShare = defaultShare;
    eventLocked("shares changed");
}

void Station::setConfigured(bool configured, bool announce)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.config.configured = configured;
    state_.config.announceConfigured = announce;
}

void Station::refuseAdds(const std::string& match, long errcode, const std::string& errmsg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.config.refusals.push_back({ match, errcode, errmsg });
    eventLocked("refusing adds matching " + match);
}

void Station::clearRefusals()
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.config.refusals.clear();
}

void Station::setTaskMaxCount(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.config.taskMaxCount = count;
    eventLocked("task limit " + std::to_string(count));
}

ServiceSettings Station::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.config.settings;
}

void Station::setSettings(const ServiceSettings& settings)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.config.settings = settings;
}

void Station::setFault(Endpoint endpoint, const Fault& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A None kind or a zero count removes the endpoint's rule; any other fault replaces it. The
    // event is logged either way.
    if (fault.kind == Fault::Kind::None || fault.remaining == 0) {
        faults_.erase(endpoint);
    } else {
        faults_[endpoint] = fault;
    }
    eventLocked(std::string("fault ") + EndpointName(endpoint) + " " + FaultKindName(fault.kind));
}

void Station::clearFault(Endpoint endpoint)
{
    // Goes through setFault, so it logs an event like any other setting.
    setFault(endpoint, Fault());
}

void Station::clearFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
    // Frees hangs as well, since no rule remains to hold the released requests again.
    ++releaseGeneration_;
    wake_.notify_all();
    eventLocked("faults cleared");
}

std::map<Endpoint, Fault> Station::faults() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

void Station::releaseHangs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only requests already waiting go on. The hang rule stays, so the next matching request hangs
    // again.
    ++releaseGeneration_;
    wake_.notify_all();
}

int Station::hangingCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hanging_;
}

std::vector<RequestRecord> Station::requestLog() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<RequestRecord>(log_.begin(), log_.end());
}

uint64_t Station::droppedRequestRecords() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return droppedRecords_;
}

void Station::clearRequestLog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

std::vector<std::string> Station::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<std::string>(events_.begin(), events_.end());
}

std::vector<TaskInfo> Station::tasks(ListKind kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TaskInfo> out;
    for (const auto& t : state_.book.list(kind))
        out.push_back(t);
    return out;
}

uint64_t Station::addTask(ListKind kind, const TaskSpec& newTask)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The id comes from the book's counter. Its status stays as make set it until the next tick
    // settles it.
    Task t = state_.book.make(newTask, kind, clock_.nowSeconds(), state_.config.defaultShare);
    const uint64_t id = t.id;
    state_.book.add(kind, std::move(t));
    return id;
}

void Station::clearTasks()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Empties all three lists; ids of later tasks keep counting up.
    for (auto kind : { ListKind::Run, ListKind::Pause, ListKind::Finish })
        state_.book.list(kind).clear();
    eventLocked("tasks cleared");
}

} // namespace stationsim
