#pragma once
// The program's system log: entries are queued in memory by Add and written
// out by Flush (called whenever the GUI loop goes idle) as "SystemLog.xml".
#include "base/XMLLogEntries.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class CXMLLog {
public:
    // The file keeps about a hundred entries of a line each (two hundred right
    // after a start), far below this. Of a longer file, which this program did
    // not write, only the end is read: the newest entries are the ones worth
    // keeping, and the file cannot take the memory.
    static constexpr qint64 kMaxOldLogBytes = kMaxLogFileBytes;

    // Several log lines carry what a server sent (a reply that could not be
    // read, an error text). A message is kept up to this many characters, so one
    // hostile reply cannot blow the file up to many megabytes per entry.
    static constexpr int kMaxMessageLength = 8192;

    CXMLLog();
    virtual ~CXMLLog();
    CXMLLog(const CXMLLog&) = delete;
    CXMLLog& operator=(const CXMLLog&) = delete;

    // Stores both paths; the first call also fixes the application name and version.
    void Open(const QString& logPath, const QString& rewritePath);
    // Queues one entry. type is 'E', 'I', 'W' or 'D'; source is the caller's source
    // name without extension ("NasSvrView"), line the caller's source line.
    bool Add(const QString& message, const QString& source, int line, char type);
    // Rewrites the log file with the queued entries; true when there was nothing to do.
    bool Flush();

    // For tests and diagnostics: the entries waiting to be written, oldest first.
    struct Entry {
        QString message, source, line;
        char type = 'E';
        QString date, time;
    };
    int QueuedCount() const;
    const Entry* QueuedAt(int i) const;

    // The source of "now" for entry and summary time stamps; local time by
    // default. Tests set a fixed clock to compare files byte for byte.
    using Clock = std::function<QDateTime()>;
    void SetClock(Clock clock);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
