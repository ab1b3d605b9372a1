#pragma once
// The control port: a TCP listener on 127.0.0.1 that runs the text commands of
// ControlCommands.h, one per line, for any number of clients. Its one thread
// polls the listener and every client; commands run on that thread.
#include "stationsim/WakePipe.h"
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace stationsim {

class Simulator;

class ControlPort {
public:
    explicit ControlPort(Simulator& sim)
        : sim_(sim)
    {
    }
    ~ControlPort();
    ControlPort(const ControlPort&) = delete;
    ControlPort& operator=(const ControlPort&) = delete;

    // Listens on 127.0.0.1:port (0: a free port).
    bool start(uint16_t port, std::string& error);
    void stop();
    uint16_t port() const { return port_.load(); }

private:
    void loop();

    Simulator& sim_;
    int listenFd_ = -1;
    WakePipe wakePipe_;
    std::atomic<bool> stopping_ { false };
    std::atomic<uint16_t> port_ { 0 };
    std::thread thread_;
};

} // namespace stationsim
