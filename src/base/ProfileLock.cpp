#include "base/ProfileLock.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

ProfileLock::ProfileLock(const QString& guardPath)
    : m_path(guardPath)
{
}

ProfileLock::~ProfileLock()
{
    Close();
}

bool ProfileLock::Open()
{
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    // Non-blocking open: something else put in its place (a pipe) must not hang us.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // A companion file we may not write still takes the lock (without a count).
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void ProfileLock::Close()
{
    if (m_fd < 0)
        return;
    ::close(m_fd); // lets go of the lock too
    m_fd = -1;
    m_locked = false;
}

bool ProfileLock::Lock(Mode mode, int maxWaitMs)
{
    if (m_locked)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxWaitMs);
    auto pause = std::chrono::milliseconds(1);
    const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
        if (!Open())
            return false;
        if (::flock(m_fd, operation) == 0) {
            // A lock on a companion file that was removed or replaced while we
            // waited guards nothing: the others lock the file now under that name.
            struct stat held {
            }, named {};
            if (::fstat(m_fd, &held) == 0 && ::stat(QFile::encodeName(m_path).constData(), &named) == 0
                && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                m_locked = true;
                return true;
            }
            Close();
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void ProfileLock::Unlock()
{
    if (!m_locked)
        return;
    ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

quint64 ProfileLock::WriteCount() const
{
    if (!m_locked)
        return 0;
    // Whatever the file holds is only ever compared and counted on.
    unsigned char bytes[8] = {};
    if (::pread(m_fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return 0;
    quint64 count = 0;
    for (int i = 7; i >= 0; --i)
        count = (count << 8) | bytes[i];
    return count;
}

bool ProfileLock::CountWrite()
{
    if (!m_locked)
        return false;
    quint64 count = WriteCount() + 1;
    unsigned char bytes[8];
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(count & 0xff);
        count >>= 8;
    }
    return ::pwrite(m_fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
}
