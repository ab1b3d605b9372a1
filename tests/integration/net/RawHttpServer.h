#pragma once
// A tiny HTTP peer for the client's tests: listens on 127.0.0.1 on a port the kernel
// picks, serves one connection at a time, records every request byte for byte and
// answers with scripted bytes.
#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class RawHttpServer {
public:
    struct Chunk {
        QByteArray bytes;
        int pauseBeforeMs = 0;
    };
    // What to do with one connection, after its request has been read completely.
    struct Reply {
        std::vector<Chunk> chunks; // sent in order, then the connection is closed
        bool hang = false; // send the chunks, then keep the connection open and silent until Stop
    };
    static Reply Send(const QByteArray& bytes) { return Reply { { { bytes, 0 } }, false }; }
    static Reply Hang(const QByteArray& bytesFirst = QByteArray())
    {
        return Reply { { { bytesFirst, 0 } }, true };
    }

    RawHttpServer() = default;
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    // Connection n gets replies[n]; connections beyond the script get the last reply.
    bool Start(std::vector<Reply> replies);
    quint16 Port() const { return port; }
    // Complete requests (head and body) received so far, in order.
    std::vector<QByteArray> Requests() const;
    // Waits (up to limit) until count requests have been received.
    bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void Stop();

private:
    void Run();
    bool ReadRequest(int fd, QByteArray& request);
    bool PauseOrStop(int ms); // false when stopping
    bool SendAll(int fd, const QByteArray& bytes);

    int listenFd = -1;
    int wakeFds[2] = { -1, -1 }; // written by Stop to interrupt the server thread's poll
    quint16 port = 0;
    std::vector<Reply> script; // set before the thread starts, read only by it afterwards
    std::thread thread;
    std::atomic<bool> stopping { false };

    // Guards requests; the server thread appends, the test thread reads.
    mutable std::mutex mutex;
    mutable std::condition_variable received;
    std::vector<QByteArray> requests;
};
