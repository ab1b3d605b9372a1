/*
 * Remembers, per server, fingerprints of finished-list task names as a space-separated text that
 * the caller stores. On the first finish list seen for a server, it reports names that were absent
 * when that text was stored. FirstFinishList records the stored text once per server. ToStore
 * builds the new text and returns it only when it differs from the last one known. SummaryText
 * turns the reported names into lines. m_seen and m_stored hold the per-server state these methods
 * share.
 */
#include "tasks/FinishedAwayTracker.h"

#include "base/StringFormat.h"
#include "resources/Resources.h"

#include <QSet>

namespace {

constexpr int kFingerprintLength = 16;

// Accepts only what Fingerprint produces: exactly 16 characters from 0 to 9 and lowercase a to f.
bool IsFingerprint(QStringView text)
{
    if (text.size() != kFingerprintLength)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace

QString CFinishedAwayTracker::Fingerprint(const QString& name)
{
    // 64-bit FNV-1a over the UTF-8 bytes: stable across runs, unlike qHash.
    quint64 hash = 14695981039346656037ULL;
    const QByteArray bytes = name.toUtf8();
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    // Base 16 with width 16 and '0' padding gives 16 lowercase digits, the form IsFingerprint
    // accepts.
    return QStringLiteral("%1").arg(hash, kFingerprintLength, 16, QLatin1Char('0'));
}

QStringList CFinishedAwayTracker::ParseStored(const QString& stored)
{
    QStringList fingerprints;
    // The profile is outside input: bounded however long the value is.
    for (const QStringView token : QStringView(stored).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The cap counts accepted tokens only; invalid tokens are dropped and duplicates are kept.
        if (fingerprints.size() >= kMaxRemembered)
            break;
        if (IsFingerprint(token))
            fingerprints << token.toString();
    }
    return fingerprints;
}

QString CFinishedAwayTracker::FormatStored(const QStringList& fingerprints)
{
    return fingerprints.mid(0, kMaxRemembered).join(QLatin1Char(' '));
}

QStringList CFinishedAwayTracker::FirstFinishList(
    const QString& server, const QString& stored, const QStringList& names)
{
    // Only the first list per server is compared; later calls return nothing.
    if (m_seen.contains(server))
        return {};
    m_seen.insert(server, true);
    m_stored.insert(server, stored);
    const QStringList remembered = ParseStored(stored);
    // Without a usable stored text there is nothing to compare against, so nothing is reported
    // rather than every name.
    if (remembered.isEmpty())
        return {};
    const QSet<QString> known(remembered.begin(), remembered.end());
    QStringList away;
    QSet<QString> listed;
    for (const QString& name : names) {
        // Each name is reported at most once, in the order given in names.
        if (listed.contains(name))
            continue;
        listed.insert(name);
        if (!known.contains(Fingerprint(name)))
            away << name;
    }
    return away;
}

QString CFinishedAwayTracker::ToStore(const QString& server, const QStringList& names)
{
    // An empty list returns an empty text and leaves the remembered text unchanged.
    if (names.isEmpty())
        return {};
    QStringList fingerprints;
    QSet<QString> added;
    for (const QString& name : names) {
        if (fingerprints.size() >= kMaxRemembered)
            break;
        const QString fingerprint = Fingerprint(name);
        if (!added.contains(fingerprint)) {
            added.insert(fingerprint);
            fingerprints << fingerprint;
        }
    }
    const QString text = FormatStored(fingerprints);
    // An empty return means unchanged. For a server FirstFinishList never saw, the baseline is an
    // empty text, so any non-empty result is returned.
    if (m_stored.value(server) == text)
        return {};
    m_stored.insert(server, text);
    return text;
}

QString CFinishedAwayTracker::SummaryText(const QList<AwayTasks>& servers)
{
    QStringList lines;
    int more = 0; // tasks of servers beyond kServersShown
    // Example, if kServersShown were 2 and kNamesShown 3: a server with 5 names shows its first 3,
    // then string 10093 with 2. A third server's names only add to the count on the final line.
    for (const AwayTasks& server : servers) {
        if (lines.size() >= kServersShown) {
            more += server.names.size();
            continue;
        }
        QString line = server.names.mid(0, kNamesShown).join(QStringLiteral(", "));
        if (server.names.size() > kNamesShown)
            line += QLatin1Char(' ')
                + FormatStr(LoadStr(10093), static_cast<int>(server.names.size() - kNamesShown));
        lines << server.serverName + QStringLiteral(": ") + line;
    }
    if (more > 0)
        lines << FormatStr(LoadStr(10093), more);
    return lines.join(QLatin1Char('\n'));
}
