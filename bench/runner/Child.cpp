/*
 * Starts child processes with posix_spawnp, waits for them to end, and reads their CPU time,
 * memory and thread count from /proc. Start records each pid in a fixed table of atomic slots. The
 * handler installed by EndChildrenOnInterrupt reads that table, and WaitEnd clears the slot once
 * it reaps the process. Stop, the destructor and RunToEnd all end through WaitEnd. It waits on a
 * pidfd, or sleeps in 1 ms steps when none could be opened. CPU figures come from per-thread
 * schedstat files, falling back to the tick counts in stat.
 */
#include "Child.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Read by Start, which builds each child's environment from this process's own.
extern char** environ;

namespace {

// Children still running, for the signal handler: bench/run interrupted (Ctrl+C,
// SIGTERM) ends them instead of leaving a display or a program behind.
constexpr int kMaxChildren = 64;
// A zero slot is free; a pid stays in its slot until WaitEnd reaps it.
std::atomic<pid_t> g_children[kMaxChildren];

// Takes the first free slot with a compare-exchange, so a handler reading at the same moment sees
// either 0 or the whole pid. When all 64 slots hold pids, the new one is not recorded and an
// interrupt leaves it running.
void Register(pid_t pid)
{
    for (auto& slot : g_children) {
        // Declared inside the loop because a failed compare-exchange overwrites the expected value
        // with the slot's content.
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, pid))
            return;
    }
}

void Unregister(pid_t pid)
{
    for (auto& slot : g_children) {
        // Reset each round for the same reason, so only the slot holding exactly this pid is
        // cleared.
        pid_t mine = pid;
        if (slot.compare_exchange_strong(mine, 0))
            return;
    }
}

void OnInterrupt(int signal)
{
    // Only async-signal-safe calls here.
    for (auto& slot : g_children) {
        const pid_t pid = slot.load();
        if (pid > 0)
            kill(pid, SIGKILL);
    }
    // 128 plus the signal number follows the shell's convention, e.g. 130 after SIGINT.
    _exit(128 + signal);
}

} // namespace

void EndChildrenOnInterrupt()
{
    // Zero-initialised, so sa_mask is empty and no flags such as SA_RESTART are set.
    struct sigaction action { };
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

Child::~Child()
{
    Stop();
}

bool Child::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
    const std::string& logPath, int keepFd)
{
    // Starts from a copy of this process's environment, split at the first '='. Later setenv calls
    // in this process therefore reach every child started afterwards.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // An empty value removes the variable, e.g. {"XDG_CONFIG_HOME", ""} drops it. A variable
    // therefore cannot be passed with an empty value.
    for (const auto& [name, value] : env) {
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : merged)
        envText.push_back(name + "=" + value);
    // envp and argp point into envText and args, which must stay alive until posix_spawnp returns.
    // args is a copy because data() on the const argv strings gives no char*.
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: stdin from /dev/null, stdout appended to the log
    // (created 0644), then stderr made a copy of stdout.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    (void)keepFd; // not close-on-exec: the child inherits it as it is
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: a terminal's Ctrl+C reaches bench/run, which ends its children itself.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Process group 0 means a new group whose id is the child's pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Taken before the spawn, so times measured from Started() include the spawn itself.
    m_started = Clock::now();
    // rc is an error number rather than -1 with errno; PATH is searched, so "xdotool" needs no
    // directory.
    const int rc = posix_spawnp(&m_pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        m_pid = -1;
        return false;
    }
    // Gives -1 where pidfd_open is unavailable; WaitEnd then sleeps in 1 ms steps instead of
    // polling.
    m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    Register(m_pid);
    return true;
}

bool Child::WaitEnd(std::chrono::milliseconds timeout, Clock::time_point* at, int* status)
{
    // No process (never started, failed to start, or already reaped) counts as ended, and at and
    // status are left untouched.
    if (m_pid <= 0)
        return true;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int wstatus = 0;
        const pid_t done = waitpid(m_pid, &wstatus, WNOHANG);
        // ECHILD means the pid is no longer this process's child to reap. It is treated as ended,
        // with a status of 0.
        if (done == m_pid || (done < 0 && errno == ECHILD)) {
            if (at)
                *at = Clock::now();
            if (status)
                *status = wstatus;
            if (m_pidfd >= 0)
                close(m_pidfd);
            Unregister(m_pid);
            m_pidfd = -1;
            m_pid = -1;
            return true;
        }
        // Recomputed each round, so early wake-ups never stretch the total wait past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        if (m_pidfd >= 0) {
            // The pidfd turns readable when the process ends; the next round then reaps it with
            // waitpid.
            pollfd wait { m_pidfd, POLLIN, 0 };
            poll(&wait, 1, static_cast<int>(left.count()));
        } else {
            usleep(1000);
        }
    }
}

void Child::Stop()
{
    if (m_pid <= 0)
        return;
    // A process still running a second after SIGTERM gets SIGKILL. The second WaitEnd reaps it, so
    // no zombie remains.
    kill(m_pid, SIGTERM);
    if (!WaitEnd(std::chrono::milliseconds(1000))) {
        kill(m_pid, SIGKILL);
        WaitEnd(std::chrono::milliseconds(5000));
    }
}

namespace {

// Time on the CPU in nanoseconds (schedstat's first field), -1 when unreadable.
double ScheduledMs(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    unsigned long long ns = 0;
    const bool read = std::fscanf(f, "%llu", &ns) == 1;
    std::fclose(f);
    // Nanoseconds to milliseconds, e.g. 2500000 → 2.5.
    return read ? double(ns) / 1e6 : -1;
}

} // namespace

double Child::CpuMs() const
{
    // The scheduler's own account, to the nanosecond, summed over the threads
    // (the tick-based /proc/PID/stat counts in 10 ms steps, too coarse for an idle
    // program). A thread that ended meanwhile takes its time with it; the
    // programs measured here keep theirs.
    char path[96];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(m_pid));
    double total = 0;
    bool any = false;
    if (DIR* tasks = opendir(path)) {
        while (const dirent* entry = readdir(tasks)) {
            // Skips "." and ".."; the other entries are thread ids.
            if (entry->d_name[0] == '.')
                continue;
            char stat[512];
            std::snprintf(stat, sizeof stat, "/proc/%d/task/%s/schedstat", int(m_pid), entry->d_name);
            const double ms = ScheduledMs(stat);
            if (ms >= 0) {
                total += ms;
                any = true;
            }
        }
        closedir(tasks);
    }
    // When no thread's schedstat could be read, falls back to the process's tick counts.
    if (any)
        return total;
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(m_pid));
    return StatCpuMs(path);
}

double Child::MainThreadCpuMs() const
{
    char path[96];
    // The main thread's id equals the process id.
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", int(m_pid), int(m_pid));
    const double ms = ScheduledMs(path);
    if (ms >= 0)
        return ms;
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", int(m_pid), int(m_pid));
    return StatCpuMs(path);
}

double Child::StatCpuMs(const char* path)
{
    FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    char buffer[4096] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    // The last ')' ends the command name, which may itself hold spaces or parentheses; rest + 2
    // skips ") " to the state field.
    const char* rest = std::strrchr(buffer, ')');
    if (!rest)
        return 0;
    unsigned long utime = 0, stime = 0;
    // After the command: state (3) ... utime (14), stime (15).
    std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    // Ticks to ms, e.g. 25 ticks at a _SC_CLK_TCK of 100 give 250 ms. An unreadable file gives 0
    // here, not -1.
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

long Child::StatusField(const char* name) const
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(m_pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, f)) {
        // Requires ':' right after the name, so a line whose name only begins with the given one
        // is not taken.
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            // atol skips the spaces after the colon and stops at the unit, so "VmRSS:   51200 kB"
            // gives 51200.
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(f);
    // -1 when the process is gone or has no such line.
    return value;
}

long Child::RssKb() const
{
    return StatusField("VmRSS");
}

int Child::Threads() const
{
    return static_cast<int>(StatusField("Threads"));
}

int RunToEnd(const std::vector<std::string>& argv, const std::string& logPath, std::chrono::seconds timeout)
{
    Child child;
    if (!child.Start(argv, {}, logPath))
        return -1;
    int status = 0;
    if (!child.WaitEnd(timeout, nullptr, &status)) {
        child.Stop();
        return -1;
    }
    // A process ended by a signal gives -1, the same as one that never started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
