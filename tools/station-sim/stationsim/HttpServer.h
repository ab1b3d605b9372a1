#pragma once
// A small HTTP/1.x server on raw sockets. It keeps every byte a client sends,
// which a parsing library would not show, and it can misbehave on purpose
// (drop a connection, cut a body short). One acceptor thread serves all
// listeners; each connection gets a thread of its own, answers one request
// and closes.
#include "stationsim/WakePipe.h"
#include "stationsim/HttpMessage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stationsim {

class HttpServer {
public:
    // Called on a connection thread for every request, also for one that
    // stopped half-way (request.complete false; the reply is then ignored).
    // It may block; whoever owns the handler must release it before stop().
    using Handler = std::function<HttpResponse(int listenerId, HttpRequest& request)>;

    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool start(std::string& error);
    // Closes every listener and connection and joins all threads.
    void stop();

    // Opens a listener for `listenerId` on address:port (0: a free port).
    // Returns the bound port, 0 on failure.
    uint16_t listen(int listenerId, const std::string& address, uint16_t port, std::string& error);
    // Closes the listener (the port refuses connections when this returns) and
    // drops the connections it accepted.
    void close(int listenerId);

    size_t openConnections() const;

private:
    struct Connection {
        int fd = -1;
        int listenerId = 0;
        std::thread thread;
        bool done = false;
    };

    void acceptLoop();
    void serve(Connection* conn);
    void reapLocked();
    void wake(); // needs listenMutex_

    Handler handler_;
    std::atomic<bool> stopping_ { false };

    // Listeners: touched by the acceptor and by listen()/close(); guarded by
    // listenMutex_. A retired descriptor is closed by the acceptor between two
    // polls, so it never polls a number that was closed and reused meanwhile.
    mutable std::mutex listenMutex_;
    std::condition_variable loopCv_;
    std::map<int, int> listeners_; // listener id -> fd
    std::vector<int> retired_;
    uint64_t loopGeneration_ = 0;
    bool acceptorRunning_ = false;
    WakePipe wakePipe_;
    std::thread acceptor_;

    // Connections: the list is guarded by connMutex_; a connection's fd is
    // closed by its own thread under the same lock, so shutdown() from other
    // threads never hits a reused number.
    mutable std::mutex connMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

} // namespace stationsim
