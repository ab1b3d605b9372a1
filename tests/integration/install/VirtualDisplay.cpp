#include "VirtualDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// True when the executable was only asked for its list of tests.
bool ListingTests()
{
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f)
        return false;
    std::string line(4096, '\0');
    line.resize(std::fread(line.data(), 1, line.size(), f));
    std::fclose(f);
    return line.find("--gtest_list_tests") != std::string::npos;
}

// Whether a client (xdpyinfo) gets an answer from display number within 10 s.
bool AnswersClients(const std::string& number)
{
    if (access("/usr/bin/xdpyinfo", X_OK) != 0) {
        usleep(500 * 1000);
        return true;
    }
    const std::string display = ":" + number;
    for (int i = 0; i < 100; ++i) {
        const char* argv[] = { "xdpyinfo", "-display", display.c_str(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int status = -1;
        const int spawned = posix_spawn(
            &pid, "/usr/bin/xdpyinfo", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return true;
        usleep(100 * 1000);
    }
    return false;
}

class Display {
public:
    Display()
    {
        // Qt's X11 plugin reads events on a thread of its own, inside libraries the
        // thread sanitizer's runtime does not see: under it, the tests stay offscreen.
#if defined(__SANITIZE_THREAD__)
        return;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
        return;
#endif
#endif
        if (ListingTests() || access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
            "tcp", "-noreset", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(
            &m_pid, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            m_pid = -1;
            close(fds[0]);
            return;
        }
        // Xvfb writes the number of the display it took once it accepts clients.
        char number[16] = {};
        pollfd wait { fds[0], POLLIN, 0 };
        if (poll(&wait, 1, 15000) == 1 && read(fds[0], number, sizeof number - 1) > 0) {
            number[std::strcspn(number, "\n")] = '\0';
            // Xvfb names its display a moment before every client is let in: the
            // display counts as up once a client has been served.
            if (AnswersClients(number)) {
                setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                m_running = true;
            }
        }
        close(fds[0]);
    }
    ~Display()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Running() const { return m_running; }

private:
    pid_t m_pid = -1;
    bool m_running = false;
};

// Constructed before main(), destroyed after it.
Display g_display;

} // namespace

namespace virtualdisplay {

bool Running()
{
    return g_display.Running();
}

} // namespace virtualdisplay
