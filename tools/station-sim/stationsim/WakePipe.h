#pragma once
// The self-pipe that ends a poll() loop from another thread: the loop polls
// ReadFd(), and Notify() makes that poll return.

#include <fcntl.h>
#include <unistd.h>

namespace stationsim {

class WakePipe {
public:
    WakePipe() = default;
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    ~WakePipe() { Close(); }

    // False with errno set when the pipe cannot be made.
    bool Open() { return ::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) == 0; }
    bool IsOpen() const { return fds_[1] >= 0; }
    int ReadFd() const { return fds_[0]; }
    void Notify()
    {
        if (fds_[1] < 0)
            return;
        char b = 1;
        ssize_t ignored = ::write(fds_[1], &b, 1);
        (void)ignored; // a full pipe already wakes the loop
    }
    void Drain()
    {
        char buf[64];
        while (fds_[0] >= 0 && ::read(fds_[0], buf, sizeof buf) > 0) { }
    }
    void Close()
    {
        for (int& fd : fds_) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

private:
    int fds_[2] = { -1, -1 };
};

} // namespace stationsim
