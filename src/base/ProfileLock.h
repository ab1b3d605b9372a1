#pragma once
// The lock that every process sharing one profile file takes around its reads
// and writes of that file. It lives in a companion file beside the profile
// ("Tarn.conf.guard"): writers hold it alone, readers together, and the
// operating system lets go of it when its holder ends, however it ends.
//
// The companion file also counts the writes. A writer advances the count before
// it replaces the profile, so a reader that finds the count it saw last time
// knows the file is still the one it has read. The file's size and times cannot
// tell that: two writes within one tick of the file system's clock may leave a
// file of the same size with the same times.
#include <QString>
#include <QtGlobal>

class ProfileLock {
public:
    // guardPath: the companion file; it is made (owner-only) when missing and
    // its folder exists.
    explicit ProfileLock(const QString& guardPath);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    enum class Mode { Shared, Exclusive };
    // A holder is never slow (one file written and flushed), but a stopped
    // process may hold the lock for good: the wait has an end.
    static constexpr int kMaxWaitMs = 5000;
    // False when the companion file cannot be opened or the wait runs out.
    bool Lock(Mode mode, int maxWaitMs = kMaxWaitMs);
    void Unlock();

    // The number of writes so far (0 for a new companion file); while locked.
    quint64 WriteCount() const;
    // Counts one more write; while locked exclusively. False when the count
    // cannot be written.
    bool CountWrite();

private:
    bool Open();
    void Close();

    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
};
