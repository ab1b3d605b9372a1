// station-sim: runs a set of virtual download-service servers on loopback
// ports until interrupted. See README.md beside this file.
#include "stationsim/ControlPort.h"
#include "stationsim/ServerSets.h"
#include "stationsim/Simulator.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace stationsim;

namespace {

// Printed to stdout on --help and to stderr after any parse failure, just before main returns 2.
const char* const kUsage
    = "usage: station-sim [--demo] [--config FILE] [--servers N] [--base-port N]\n"
      "                   [--discovery-port N] [--broadcast ADDR] [--seed N]\n"
      "                   [--control-port N] [--speed F] [--epoch SECONDS]\n"
      "                   [--spread-addresses]\n"
      "  --demo              the bundled demo set (the default when no set is named)\n"
      "  --config FILE       servers from a configuration file\n"
      "  --servers N         N generic servers (load runs)\n"
      "  --base-port N       first port; servers without a fixed port take N, N+1, ...\n"
      "                      (default: free ports)\n"
      "  --discovery-port N  LAN discovery port (default 8097; 0: no discovery)\n"
      "  --broadcast ADDR    where discovery answers go (default 127.255.255.255;\n"
      "                      must lie in 127.0.0.0/8)\n"
      "  --seed N            seed of all randomness (default 1)\n"
      "  --control-port N    also take control commands on 127.0.0.1:N (0: a free port)\n"
      "  --speed F           simulated seconds per real second (default 1)\n"
      "  --epoch SECONDS     simulated time at start (default: now)\n"
      "  --spread-addresses  servers left on 127.0.0.1 get 127.0.0.1, 127.0.0.2, ...\n"
      "                      (a discovery list keys servers by their address)\n"
      "Control commands are read from standard input as well; type \"help\".\n";

// The command line as parsed; the long fields leave room for range checks and for -1.
struct Options {
    bool demo = false;
    std::string config;
    int servers = 0;
    // 0 leaves servers without a fixed port at port 0, which the usage text describes as free
    // ports.
    long basePort = 0;
    // 0 turns discovery off (so.discovery becomes false).
    long discoveryPort = 8097;
    std::string broadcast = "127.255.255.255";
    unsigned long seed = 1;
    // -1 means no control port; 0 asks ControlPort for a free port.
    long controlPort = -1;
    double speed = 1.0;
    // 0 means the wall-clock time at startup.
    long long epoch = 0;
    bool spread = false;
};

// Accepts only a whole decimal string within [lo, hi]: "8097" passes, while "80x", "" and "70000"
// for a port fail. errno catches strtoll overflow.
bool Number(const char* text, long long lo, long long hi, long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && *text && *end == '\0' && value >= lo && value <= hi;
}

// Walks argv once, and each option with a value consumes the next word. A known option whose value
// fails Number falls through to the last branch, so "--servers 0" reports "bad option or value:
// --servers 0". --help prints the usage and exits at once.
bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Checked before any option that takes a value, so argv[i + 1] is never read past the end;
        // flag options are matched first and still work as the last word.
        const bool hasValue = i + 1 < argc;
        long long v = 0;
        if (a == "--demo") {
            o.demo = true;
        } else if (a == "--spread-addresses") {
            o.spread = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (!hasValue) {
            std::fprintf(stderr, "station-sim: %s needs a value or is unknown\n", a.c_str());
            return false;
        } else if (a == "--config") {
            o.config = argv[++i];
        } else if (a == "--servers" && Number(argv[i + 1], 1, 4000, v)) {
            o.servers = int(v);
            ++i;
        } else if (a == "--base-port" && Number(argv[i + 1], 1, 65535, v)) {
            o.basePort = long(v);
            ++i;
        } else if (a == "--discovery-port" && Number(argv[i + 1], 0, 65535, v)) {
            o.discoveryPort = long(v);
            ++i;
        } else if (a == "--broadcast") {
            o.broadcast = argv[++i];
        } else if (a == "--seed" && Number(argv[i + 1], 0, 4294967295LL, v)) {
            o.seed = (unsigned long)v;
            ++i;
        } else if (a == "--control-port" && Number(argv[i + 1], 0, 65535, v)) {
            o.controlPort = long(v);
            ++i;
        } else if (a == "--epoch" && Number(argv[i + 1], 1, 4102444800LL, v)) {
            o.epoch = v;
            ++i;
        } else if (a == "--speed") {
            char* end = nullptr;
            o.speed = std::strtod(argv[++i], &end);
            // !(speed > 0) also rejects NaN, and an empty value parses as 0, which fails that test
            // too.
            if (*end != '\0' || !(o.speed > 0) || o.speed > 1e6) {
                std::fprintf(stderr, "station-sim: bad --speed\n");
                return false;
            }
        } else {
            std::fprintf(stderr, "station-sim: bad option or value: %s %s\n", a.c_str(), argv[i + 1]);
            return false;
        }
    }
    // When no set is named, the demo set is used, as the usage text says.
    if (!o.demo && o.config.empty() && o.servers == 0)
        o.demo = true;
    return true;
}

// Reads control commands from standard input until it ends or the program
// stops. Polls, so the thread can be joined at any moment.
void ReadCommands(Simulator& sim, std::atomic<bool>& stopping)
{
    // pending keeps a partial line between reads; bytes after the last newline are not executed
    // when the input ends.
    std::string pending;
    char buf[4096];
    while (!stopping) {
        pollfd p { STDIN_FILENO, POLLIN, 0 };
        // The 200 ms timeout lets the loop recheck stopping, so the join in main waits at most
        // about that long plus one running command; a poll error is simply retried.
        int r = ::poll(&p, 1, 200);
        if (r <= 0)
            continue;
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0)
            return; // end of input: keep serving, stop reading
        pending.append(buf, size_t(n));
        size_t nl;
        // One read may hold several lines or part of one; complete lines run in order, and the
        // remainder waits for the next read.
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            std::string reply = sim.execute(line);
            // Only this thread writes to stdout while the simulator runs.
            std::fwrite(reply.data(), 1, reply.size(), stdout);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // Signals are taken by sigwait below; block them before any thread starts
    // so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // SIGHUP is taken too, so closing the terminal also ends with a clean stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    SimulatorOptions so;
    so.seed = uint32_t(o.seed);
    so.startEpoch = o.epoch ? o.epoch : (long long)std::time(nullptr);
    so.realClock = true;
    so.speed = o.speed;
    so.discovery = o.discoveryPort != 0;
    so.discoveryPort = uint16_t(o.discoveryPort);
    so.broadcastAddress = o.broadcast;

    std::vector<ServerConfig> configs;
    std::string error;
    // Sets are appended in this order (demo, file, generic), which fixes the server numbers that
    // control commands use.
    if (o.demo) {
        auto demo = DemoServers(so.seed, so.startEpoch);
        configs.insert(configs.end(), demo.begin(), demo.end());
    }
    if (!o.config.empty()) {
        std::vector<ServerConfig> fromFile;
        if (!LoadServerConfigs(o.config, fromFile, error)) {
            std::fprintf(stderr, "station-sim: %s\n", error.c_str());
            return 1;
        }
        configs.insert(configs.end(), fromFile.begin(), fromFile.end());
    }
    if (o.servers > 0) {
        auto generic = GenericServers(o.servers, so.seed, so.startEpoch);
        configs.insert(configs.end(), generic.begin(), generic.end());
    }
    if (o.spread) {
        int k = 0;
        for (auto& c : configs) {
            if (c.address != "127.0.0.1")
                continue;
            c.address = "127.0." + std::to_string(k / 254) + "." + std::to_string(k % 254 + 1);
            ++k;
        }
    }
    // Only servers without a fixed port take one: with --base-port 9000 and three such servers,
    // they get 9000, 9001 and 9002. With no --base-port, nextPort stays 0 and their ports stay 0.
    // With base 65535 and two such servers, the second one fails the check.
    long nextPort = o.basePort;
    for (auto& c : configs) {
        if (c.port == 0 && nextPort > 0) {
            if (nextPort > 65535) {
                std::fprintf(stderr, "station-sim: --base-port leaves too few ports\n");
                return 1;
            }
            c.port = uint16_t(nextPort++);
        }
    }

    Simulator sim(so);
    for (const auto& c : configs) {
        // A negative index means the server was refused and error says why; the first failure ends
        // the program before anything starts.
        if (sim.addServer(c, &error) < 0) {
            std::fprintf(stderr, "station-sim: server %s: %s\n", c.name.c_str(), error.c_str());
            return 1;
        }
    }
    if (!sim.start(error)) {
        std::fprintf(stderr, "station-sim: %s\n", error.c_str());
        return 1;
    }
    // Built even when no control port is asked for, so control.stop() below can always be called.
    ControlPort control(sim);
    if (o.controlPort >= 0 && !control.start(uint16_t(o.controlPort), error)) {
        std::fprintf(stderr, "station-sim: %s\n", error.c_str());
        return 1;
    }

    // Reuses the control command, so the startup listing matches what "servers" answers later.
    std::string servers = sim.execute("servers");
    servers.resize(servers.size() - 3); // without the closing "ok\n"
    std::printf("station-sim: %zu servers, seed %lu\n%s", sim.serverCount(), o.seed, servers.c_str());
    if (so.discovery)
        std::printf(
            "discovery 0.0.0.0:%u answers to %s\n", unsigned(sim.discoveryPort()), o.broadcast.c_str());
    if (o.controlPort >= 0)
        std::printf("control 127.0.0.1:%u\n", unsigned(control.port()));
    // Printed and flushed last, so a script reading stdout can wait for "ready" before it
    // connects.
    std::printf("ready\n");
    std::fflush(stdout);

    std::atomic<bool> stopping { false };
    // Started only after the banner is printed, so from here on this thread is the only writer to
    // stdout.
    std::thread input([&] { ReadCommands(sim, stopping); });
    int sig = 0;
    // The main thread sleeps here until a blocked signal arrives. Shutdown then stops the input
    // reader first, then the control port, then the simulator.
    sigwait(&signals, &sig);
    stopping = true;
    input.join();
    control.stop();
    sim.stop();
    std::printf("station-sim: stopped (signal %d)\n", sig);
    return 0;
}
