#include "Child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

Child::~Child()
{
    Stop();
}

bool Child::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
    const std::string& logPath, int keepFd)
{
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : env) {
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : merged)
        envText.push_back(name + "=" + value);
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
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    (void)keepFd; // not close-on-exec: the child inherits it as it is
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: a terminal's Ctrl+C reaches bench/run, which ends its children itself.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    m_started = Clock::now();
    const int rc = posix_spawnp(&m_pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        m_pid = -1;
        return false;
    }
    m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    return true;
}

bool Child::WaitEnd(std::chrono::milliseconds timeout, Clock::time_point* at, int* status)
{
    if (m_pid <= 0)
        return true;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int wstatus = 0;
        const pid_t done = waitpid(m_pid, &wstatus, WNOHANG);
        if (done == m_pid || (done < 0 && errno == ECHILD)) {
            if (at)
                *at = Clock::now();
            if (status)
                *status = wstatus;
            if (m_pidfd >= 0)
                close(m_pidfd);
            m_pidfd = -1;
            m_pid = -1;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        if (m_pidfd >= 0) {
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
    kill(m_pid, SIGTERM);
    if (!WaitEnd(std::chrono::milliseconds(1000))) {
        kill(m_pid, SIGKILL);
        WaitEnd(std::chrono::milliseconds(5000));
    }
}

double Child::CpuMs() const
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(m_pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    char buffer[4096] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    const char* rest = std::strrchr(buffer, ')');
    if (!rest)
        return 0;
    unsigned long utime = 0, stime = 0;
    // After the command: state (3) ... utime (14), stime (15).
    std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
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
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            value = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(f);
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
