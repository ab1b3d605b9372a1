// The working half of bench/kill-trials: loops over the program's real
// persistence code (the stored server list in the profile, the system log) so
// that the script can kill it with SIGKILL at any moment, and checks what a kill
// left on disk.
//
//   kill-trial-driver servers PROFILE JOURNAL SEED
//       Adds, edits and removes servers through ServerListStore::SaveServers, one
//       change after another, forever. Before each change the journal gets
//       "begin<TAB>k<TAB>list before<TAB>list after", after it "end<TAB>k".
//   kill-trial-driver log DIR JOURNAL SEED
//       Queues a few entries in the system log of DIR and flushes it, forever.
//       Before each flush the journal gets "flush<TAB>k<TAB>last entry queued",
//       after it "flushed<TAB>k<TAB>last entry queued".
//   kill-trial-driver check-servers PROFILE JOURNAL
//   kill-trial-driver check-log DIR JOURNAL
//       After a kill: the file is readable and complete, and holds the state
//       before or after the change the kill interrupted (the state after the last
//       change when none was interrupted). Prints "ok" and how the kill landed,
//       or "FAIL" and why; the exit code says the same.
//   kill-trial-driver store PROFILE NAME|ADDRESS|USER|PASSWORD|PORT...
//       Stores these servers as the whole list, the way the program does (used
//       to give a real start of the program its servers).
//   kill-trial-driver list PROFILE
//       Prints the stored server list in one line, after checking that the file
//       is complete (exit code 1 when not). check-log without a JOURNAL checks
//       the log's form alone.
//
// The journal is written with plain write(2): a killed process loses nothing it
// has written, only a power cut would.
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "servers/RemoteSite.h"
#include "servers/ServerListStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using Sites = std::vector<std::unique_ptr<RemoteSite>>;

QByteArray ReadAll(const QString& path, bool* exists = nullptr)
{
    QFile file(path);
    const bool open = file.open(QIODevice::ReadOnly);
    if (exists)
        *exists = open;
    return open ? file.readAll() : QByteArray();
}

class Journal {
public:
    explicit Journal(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600))
    {
    }
    ~Journal() { ::close(m_fd); }
    bool IsOpen() const { return m_fd >= 0; }
    void Write(const QString& line)
    {
        const QByteArray bytes = line.toUtf8() + '\n';
        // One write per line, so a line is in the journal whole or not at all.
        if (::write(m_fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size())
            std::fprintf(stderr, "journal write failed\n");
    }

private:
    int m_fd;
};

// A server in one word: every value the stored list keeps, the password included.
QString Describe(const RemoteSite& s)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(s.ServerName(), s.Address(), s.UserName(), s.Password())
        .arg(s.port.load())
        .arg(s.addedType.load())
        .arg(s.useDefaultPort.load())
        .arg(s.refreshTime.load());
}

QString Describe(const Sites& sites)
{
    QStringList parts;
    for (const auto& site : sites)
        parts << Describe(*site);
    return QStringLiteral("[") + parts.join(QLatin1Char(';')) + QStringLiteral("]");
}

// The profile text is complete when every line of it is understood: reading and
// writing it again gives the same bytes. A torn or mixed file fails this.
bool ProfileTextComplete(const QByteArray& text)
{
    return Profile::FormatStoreText(Profile::ParseStoreText(text)) == text;
}

// The stored list, read by the program's own loader from a copy of the file (so
// the original is never touched by the check).
bool LoadStored(const QString& profilePath, Sites& sites, QString& why)
{
    bool exists = false;
    const QByteArray text = ReadAll(profilePath, &exists);
    if (!exists) {
        sites.clear();
        return true; // nothing written yet: the empty list
    }
    if (!ProfileTextComplete(text)) {
        why = QStringLiteral("profile not complete (%1 bytes)").arg(text.size());
        return false;
    }
    QTemporaryDir copyDir;
    const QString copy = copyDir.filePath(QStringLiteral("Tarn.conf"));
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
        why = QStringLiteral("cannot copy the profile");
        return false;
    }
    out.close();
    Profile profile(copy, Profile::StoreFormat());
    sites.clear();
    ServerListStore::LoadServers(
        profile, nullptr, [&sites](std::unique_ptr<RemoteSite> site) { sites.push_back(std::move(site)); });
    return true;
}

std::unique_ptr<RemoteSite> NewSite(QRandomGenerator& rng, int k)
{
    auto site = std::make_unique<RemoteSite>();
    site->SetServerName(QStringLiteral("Server%1").arg(k));
    site->SetAddress(
        QStringLiteral("127.%1.%2.%3").arg(rng.bounded(256)).arg(rng.bounded(256)).arg(1 + rng.bounded(254)));
    site->SetUserName(QStringLiteral("user%1").arg(rng.bounded(1000)));
    // Passwords of many lengths, so the stored blocks differ in size as well.
    QString password;
    const int length = rng.bounded(40);
    for (int i = 0; i < length; ++i)
        password += QChar(u'!' + rng.bounded(94));
    password.replace(QLatin1Char('|'), QLatin1Char('/')).replace(QLatin1Char(';'), QLatin1Char(':'));
    site->SetPassword(password);
    site->rememberPassword = 1;
    site->port = 1024 + rng.bounded(60000);
    site->addedType = rng.bounded(4);
    site->useDefaultPort = rng.bounded(2);
    site->refreshTime = 3;
    site->UpdateDisplayLabel();
    return site;
}

QList<RemoteSite*> View(const Sites& sites)
{
    QList<RemoteSite*> view;
    for (const auto& site : sites)
        view << site.get();
    return view;
}

int RunServers(const QString& profilePath, const QString& journalPath, quint32 seed)
{
    Journal journal(journalPath);
    if (!journal.IsOpen())
        return 2;
    QString why;
    Sites sites;
    // Go on from what the last run left.
    if (!LoadStored(profilePath, sites, why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 2;
    }
    QDir().mkpath(QFileInfo(profilePath).absolutePath());
    Profile profile(profilePath, Profile::StoreFormat());
    QRandomGenerator rng(seed);
    for (int k = 1;; ++k) {
        const QString before = Describe(sites);
        // The change as the server list view makes it: an add saves the new
        // record with the count, an edit saves the replaced record with the
        // count, a removal saves every record with the count.
        int choice = static_cast<int>(rng.bounded(3));
        if (sites.size() < 2)
            choice = 0;
        else if (sites.size() >= 8)
            choice = 1 + static_cast<int>(rng.bounded(2));
        const RemoteSite* only = nullptr;
        if (choice == 0) {
            sites.push_back(NewSite(rng, k));
            only = sites.back().get();
        } else if (choice == 1) {
            const size_t at = rng.bounded(static_cast<quint32>(sites.size()));
            sites[at] = NewSite(rng, k);
            only = sites[at].get();
        } else {
            sites.erase(sites.begin() + rng.bounded(static_cast<quint32>(sites.size())));
        }
        journal.Write(QStringLiteral("begin\t%1\t%2\t%3").arg(k).arg(before, Describe(sites)));
        ServerListStore::SaveServers(profile, nullptr, View(sites), only, true);
        journal.Write(QStringLiteral("end\t%1").arg(k));
    }
}

int CheckServers(const QString& profilePath, const QString& journalPath)
{
    // The last change begun, and whether it ended.
    QString before, after;
    bool ended = true;
    int last = 0;
    for (const QByteArray& line : ReadAll(journalPath).split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 4 && fields[0] == "begin") {
            last = fields[1].toInt();
            before = QString::fromUtf8(fields[2]);
            after = QString::fromUtf8(fields[3]);
            ended = false;
        } else if (fields.size() == 2 && fields[0] == "end" && fields[1].toInt() == last) {
            ended = true;
        }
    }
    Sites sites;
    QString why;
    if (!LoadStored(profilePath, sites, why)) {
        std::printf("FAIL %s\n", qPrintable(why));
        return 1;
    }
    const QString stored = Describe(sites);
    if (last == 0) {
        std::printf("ok no-change\n");
        return 0;
    }
    if (stored == after) {
        std::printf(ended ? "ok between-changes\n" : "ok interrupted-after\n");
        return 0;
    }
    if (!ended && stored == before) {
        std::printf("ok interrupted-before\n");
        return 0;
    }
    std::printf("FAIL change %d %s: stored %s, before %s, after %s\n", last, ended ? "ended" : "interrupted",
        qPrintable(stored), qPrintable(before), qPrintable(after));
    return 1;
}

int ListStored(const QString& profilePath)
{
    Sites sites;
    QString why;
    if (!LoadStored(profilePath, sites, why)) {
        std::printf("FAIL %s\n", qPrintable(why));
        return 1;
    }
    std::printf("%s\n", qPrintable(Describe(sites)));
    return 0;
}

int StoreList(const QString& profilePath, const QStringList& servers)
{
    Sites sites;
    for (const QString& server : servers) {
        const QStringList f = server.split(QLatin1Char('|'));
        if (f.size() != 5)
            return 2;
        auto site = std::make_unique<RemoteSite>();
        site->SetServerName(f[0]);
        site->SetAddress(f[1]);
        site->SetUserName(f[2]);
        site->SetPassword(f[3]);
        site->rememberPassword = 1;
        site->port = f[4].toInt();
        site->addedType = kAddedByAddress;
        site->useDefaultPort = 0;
        site->UpdateDisplayLabel();
        sites.push_back(std::move(site));
    }
    QDir().mkpath(QFileInfo(profilePath).absolutePath());
    Profile profile(profilePath, Profile::StoreFormat());
    ServerListStore::SaveServers(profile, nullptr, View(sites), nullptr, true);
    return ListStored(profilePath);
}

int RunLog(const QString& dir, const QString& journalPath, quint32 seed)
{
    Journal journal(journalPath);
    if (!journal.IsOpen())
        return 2;
    // Entries carry a running number that goes on across runs.
    int entry = 0;
    for (const QByteArray& line : ReadAll(journalPath).split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 3)
            entry = std::max(entry, fields[2].toInt());
    }
    QDir().mkpath(dir);
    CXMLLog log;
    log.Open(dir + QStringLiteral("/SystemLog.xml"), dir + QStringLiteral("/~SystemLog.xml"));
    QRandomGenerator rng(seed);
    for (int k = 1;; ++k) {
        const int count = 1 + static_cast<int>(rng.bounded(5));
        for (int i = 0; i < count; ++i) {
            ++entry;
            log.Add(QStringLiteral("kill trial entry %1").arg(entry), QStringLiteral("KillTrial"), k, 'I');
        }
        journal.Write(QStringLiteral("flush\t%1\t%2").arg(k).arg(entry));
        if (log.Flush())
            journal.Write(QStringLiteral("flushed\t%1\t%2").arg(k).arg(entry));
    }
}

// The log file's form: head, entries numbered from 1 without gaps (an entry may
// span lines when its message holds a line feed), the count, the summary, the
// end. Collects the messages of the entries.
bool LogFormComplete(const QByteArray& bytes, QList<QByteArray>& messages, QString& why)
{
    if (!bytes.startsWith("<LogFile>\r\n") || !bytes.endsWith("</LogFile>\r\n")) {
        why = QStringLiteral("head or end missing");
        return false;
    }
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the last line end
    for (QByteArray& line : lines) {
        if (!line.endsWith('\r')) {
            why = QStringLiteral("line without CR LF");
            return false;
        }
        line.chop(1);
    }
    qsizetype i = 1;
    int number = 0;
    while (i < lines.size() && lines[i].startsWith("\t<LogItem>")) {
        QByteArray joined = lines[i++];
        while (!joined.contains("</LogItem>") && i < lines.size())
            joined += '\n' + lines[i++];
        const QByteArray head = "\t<LogItem><Number>" + QByteArray::number(++number) + "</Number><Type>";
        const qsizetype entryAt = joined.indexOf("<Entry>");
        if (!joined.startsWith(head) || entryAt < 0 || !joined.endsWith("</Entry></LogItem>")) {
            why = QStringLiteral("entry %1 malformed").arg(number);
            return false;
        }
        messages << joined.mid(entryAt + 7, joined.size() - entryAt - 7 - 18);
    }
    const QList<QByteArray> tail = lines.mid(i);
    if (tail.size() != 6 || tail[0] != "\t<LogCount>" + QByteArray::number(number) + "</LogCount>"
        || !tail[1].startsWith("\t<AppName>") || !tail[2].startsWith("\t<AppVersion>")
        || !tail[3].startsWith("\t<Date>") || !tail[4].startsWith("\t<Time>") || tail[5] != "</LogFile>") {
        why = QStringLiteral("summary after %1 entries malformed").arg(number);
        return false;
    }
    return true;
}

int CheckLog(const QString& dir, const QString& journalPath)
{
    bool exists = false;
    const QByteArray bytes = ReadAll(dir + QStringLiteral("/SystemLog.xml"), &exists);
    QList<QByteArray> messages;
    QString why;
    if (exists && !LogFormComplete(bytes, messages, why)) {
        std::printf("FAIL SystemLog.xml: %s\n", qPrintable(why));
        return 1;
    }
    if (journalPath.isEmpty()) {
        std::printf(exists ? "ok %d entries\n" : "ok no log yet\n", static_cast<int>(messages.size()));
        return 0;
    }
    // Of this run's journal: the newest entry that a finished flush wrote, and the
    // newest entry queued at all.
    int flushed = 0, queued = 0;
    bool inFlush = false;
    for (const QByteArray& line : ReadAll(journalPath).split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3)
            continue;
        queued = std::max(queued, fields[2].toInt());
        if (fields[0] == "flushed")
            flushed = std::max(flushed, fields[2].toInt());
        inFlush = fields[0] == "flush";
    }
    int previous = 0;
    for (const QByteArray& message : messages) {
        bool ok = false;
        const int n = message.startsWith("kill trial entry ") ? message.mid(17).toInt(&ok) : 0;
        if (!ok || n <= previous || n > queued) {
            std::printf("FAIL entry \"%s\" out of order or never queued\n", message.constData());
            return 1;
        }
        previous = n;
    }
    if (previous < flushed) {
        std::printf("FAIL newest entry %d, but entry %d was flushed\n", previous, flushed);
        return 1;
    }
    std::printf(inFlush ? "ok interrupted-flush\n" : "ok between-flushes\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("servers") && args.size() == 5)
        return RunServers(args[2], args[3], args[4].toUInt());
    if (mode == QLatin1String("log") && args.size() == 5)
        return RunLog(args[2], args[3], args[4].toUInt());
    if (mode == QLatin1String("check-servers") && args.size() == 4)
        return CheckServers(args[2], args[3]);
    if (mode == QLatin1String("check-log") && (args.size() == 3 || args.size() == 4))
        return CheckLog(args[2], args.value(3));
    if (mode == QLatin1String("store") && args.size() >= 3)
        return StoreList(args[2], args.mid(3));
    if (mode == QLatin1String("list") && args.size() == 3)
        return ListStored(args[2]);
    std::fprintf(stderr, "usage: see the head of KillTrialDriver.cpp\n");
    return 2;
}
