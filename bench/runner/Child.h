#pragma once
// A child process of bench/run and what /proc tells about it. Started with
// posix_spawn (searching PATH), its output going to a log file; its end is
// watched through a pidfd, so the moment it ends is known to the millisecond.
#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

class Child {
public:
    using Clock = std::chrono::steady_clock;

    Child() = default;
    ~Child(); // stops the process if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // env: variables set (or, with an empty value, removed) on top of ours.
    // keepFd: one descriptor the child inherits (-1: none).
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& logPath, int keepFd = -1);
    pid_t Pid() const { return m_pid; }
    Clock::time_point Started() const { return m_started; }
    bool Running() const { return m_pid > 0; }

    // Waits up to timeout for the process to end; the moment it ended in `at`.
    bool WaitEnd(std::chrono::milliseconds timeout, Clock::time_point* at = nullptr, int* status = nullptr);
    // SIGTERM, then SIGKILL after a second.
    void Stop();

    // From /proc: user + system CPU time so far, resident memory, thread count.
    double CpuMs() const;
    // The same for the main thread alone (in a Qt program: the GUI thread).
    double MainThreadCpuMs() const;
    long RssKb() const;
    int Threads() const;

private:
    long StatusField(const char* name) const;
    static double StatCpuMs(const char* path);

    pid_t m_pid = -1;
    int m_pidfd = -1;
    Clock::time_point m_started;
};

// From now on SIGINT, SIGTERM and SIGHUP end every child still running, then
// this process.
void EndChildrenOnInterrupt();

// Runs argv to its end with output to logPath; the exit status (-1 when it could
// not start or ran past timeout, which ends it).
int RunToEnd(const std::vector<std::string>& argv, const std::string& logPath, std::chrono::seconds timeout);
