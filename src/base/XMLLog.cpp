#include "base/XMLLog.h"

#include "base/FileOps.h"
#include "base/XMLLogEntries.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kLimit = 100;

QString DateText(const QDateTime& when)
{
    const QDate date = when.date();
    return QString::asprintf("%d-%d-%d", date.year(), date.month(), date.day());
}

QString TimeText(const QDateTime& when)
{
    const QTime time = when.time();
    return QString::asprintf("%d:%d:%d", time.hour(), time.minute(), time.second());
}

// The file keeps one byte per character. Characters up to 255 are stored as
// their code; anything above (including a character written as a surrogate
// pair) becomes a single '?', so the tags and the line structure stay intact.
QByteArray OneByte(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() <= 0xFF) {
            bytes.append(static_cast<char>(c.unicode()));
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        bytes.append('?');
    }
    return bytes;
}

// The log file is a text-mode file: every line feed is stored as CR LF.
QByteArray ToTextMode(const QByteArray& lines)
{
    QByteArray bytes;
    bytes.reserve(lines.size() + lines.size() / 16);
    for (const char c : lines) {
        if (c == '\n')
            bytes.append('\r');
        bytes.append(c);
    }
    return bytes;
}

// Creates the rewrite file, readable and writable by the owner alone whatever
// the umask.
bool OpenPrivate(QFile& file)
{
    const QByteArray path = QFile::encodeName(file.fileName());
    // A fresh file every time: whatever lies under the rewrite name (a file
    // others may read, a link to somewhere else) is removed, not written
    // through; unlink never follows a link.
    ::unlink(path.constData());
    const int fd
        = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0
        || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Makes the rename of the new log durable, so a power cut soon after a flush
// does not bring back the file before it.
void SyncDirectoryOf(const QString& path)
{
    const int fd = ::open(
        QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QString ExecutablePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

} // namespace

struct CXMLLog::Impl {
    QString appName;
    QString appVersion;
    bool identityKnown = false;
    QString logPath;
    QString rewritePath;
    int entriesInFile = 0;
    int limit = kLimit;
    std::deque<Entry> queue;
    Clock clock = [] { return QDateTime::currentDateTime(); };
    // The log has no lock: every Add and Flush runs on the GUI thread (other
    // threads post their findings to it). Debug builds check that promise.
    std::thread::id owner = std::this_thread::get_id();

    void CheckThread() const { Q_ASSERT(std::this_thread::get_id() == owner); }

    // Old entries kept from the current log file, renumbered from 1. Returns false
    // when the file exists but cannot be read.
    bool CopyOldEntries(int drop, QByteArray& out, int& written) const;
};

CXMLLog::CXMLLog()
    : d(std::make_unique<Impl>())
{
}

CXMLLog::~CXMLLog()
{
    Flush();
}

void CXMLLog::Open(const QString& logPath, const QString& rewritePath)
{
    d->CheckThread();
    d->logPath = logPath;
    d->rewritePath = rewritePath;
    d->limit = kLimit;
    d->entriesInFile = 0;
    if (!d->identityKnown) {
        const QString exe = ExecutablePath();
        d->appName = QFileInfo(exe).fileName();
        d->appVersion = GetFileVersionString(exe);
        if (d->appVersion.isEmpty())
            d->appVersion = QStringLiteral("Debug Version");
        d->identityKnown = true;
    }
}

bool CXMLLog::Add(const QString& message, const QString& source, int line, char type)
{
    d->CheckThread();
    try {
        const QDateTime now = d->clock();
        Entry entry;
        entry.message = message.left(kMaxMessageLength);
        entry.source = source;
        entry.line = QString::number(line);
        entry.type = type;
        entry.date = DateText(now);
        entry.time = TimeText(now);
        d->queue.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Between two idle passes only the newest entries survive.
    while (static_cast<int>(d->queue.size()) > d->limit)
        d->queue.pop_front();
    return true;
}

bool CXMLLog::Impl::CopyOldEntries(int drop, QByteArray& out, int& written) const
{
    QFile in(logPath);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Only the newest part of an oversized file is read; its first line may have
    // started before that part, so it is left out.
    const qint64 size = in.size();
    const bool tailOnly = size > kMaxLogFileBytes;
    if (tailOnly && !in.seek(size - kMaxLogFileBytes))
        return false;
    QByteArray bytes = in.read(kMaxLogFileBytes);
    if (in.error() != QFileDevice::NoError)
        return false;
    in.close();
    if (tailOnly) {
        const qsizetype firstLineEnd = bytes.indexOf('\n');
        bytes.remove(0, firstLineEnd < 0 ? bytes.size() : firstLineEnd + 1);
    }
    CopyOldLogEntries(bytes, drop, out, written);
    return true;
}

bool CXMLLog::Flush()
{
    d->CheckThread();
    if (d->queue.empty())
        return true;

    QFile rewrite(d->rewritePath);
    if (d->rewritePath.isEmpty() || !OpenPrivate(rewrite))
        return false;

    // The new file is assembled in memory with plain line feeds and converted to
    // the file's CR LF form in one go.
    QByteArray text("<LogFile>\n");
    int written = 0;
    if (FileExists(d->logPath)) {
        const int queued = static_cast<int>(d->queue.size());
        const int drop = d->entriesInFile + queued - d->limit;
        if (!d->CopyOldEntries(drop > 0 ? drop : 0, text, written)) {
            // The queue waits for the next pass; the old log is untouched.
            rewrite.write(ToTextMode(QByteArrayLiteral("<LogFile>\n")));
            return false;
        }
    }

    for (const Entry& entry : d->queue) {
        text += "\t<LogItem><Number>" + QByteArray::number(++written) + "</Number>";
        text += "<Type>" + QByteArray(1, entry.type) + "</Type>";
        text += "<Date>" + OneByte(entry.date) + "</Date>";
        text += "<Time>" + OneByte(entry.time) + "</Time>";
        text += "<Filename>" + OneByte(entry.source) + "</Filename>";
        text += "<Line>" + OneByte(entry.line) + "</Line>";
        text += "<Entry>" + OneByte(entry.message) + "</Entry>";
        text += "</LogItem>\n";
    }

    const QDateTime now = d->clock();
    text += "\t<LogCount>" + QByteArray::number(written) + "</LogCount>\n";
    text += "\t<AppName>" + OneByte(d->appName) + "</AppName>\n";
    text += "\t<AppVersion>" + OneByte(d->appVersion) + "</AppVersion>\n";
    text += "\t<Date>" + OneByte(DateText(now)) + "</Date>\n";
    text += "\t<Time>" + OneByte(TimeText(now)) + "</Time>\n";
    text += "</LogFile>\n";

    const QByteArray bytes = ToTextMode(text);
    // A rewrite that did not reach the disk completely must not replace the log:
    // the old file stays and the queue waits for the next pass.
    if (rewrite.write(bytes) != bytes.size() || !rewrite.flush() || ::fsync(rewrite.handle()) != 0)
        return false;
    rewrite.close();
    if (rewrite.error() != QFileDevice::NoError)
        return false;

    d->entriesInFile = written;
    d->queue.clear();
    // rename() replaces the old log in one step, so a crash at any moment leaves
    // either the old or the new file in place, never none. A failure leaves the
    // old log; the entries just written are then only in the rewrite file.
    if (std::rename(QFile::encodeName(d->rewritePath).constData(), QFile::encodeName(d->logPath).constData())
        == 0)
        SyncDirectoryOf(d->logPath);
    return true;
}

int CXMLLog::QueuedCount() const
{
    return static_cast<int>(d->queue.size());
}

const CXMLLog::Entry* CXMLLog::QueuedAt(int i) const
{
    if (i < 0 || i >= static_cast<int>(d->queue.size()))
        return nullptr;
    return &d->queue[static_cast<size_t>(i)];
}

void CXMLLog::SetClock(Clock clock)
{
    d->clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}
