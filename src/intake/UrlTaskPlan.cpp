#include "intake/UrlTaskPlan.h"

#include "net/ReplyReader.h"
#include "platform/ShareAccess.h"

#include <algorithm>
#include <limits>

namespace intake {

qint64 ReadDecimal(const QString& text)
{
    // Far above anything the fields can mean, far below overflow of the sums made with it.
    constexpr qint64 kCeiling = 1'000'000'000'000'000LL;
    int i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    qint64 value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        if (value >= kCeiling)
            return kCeiling;
    }
    return value;
}

bool ExceedsTaskLimit(qint64 runListCount, qint64 count)
{
    if (count < 0 || count > kMaxServiceTasks)
        return true;
    return std::max<qint64>(runListCount, 0) + count > kMaxServiceTasks;
}

int ClampWidth(qint64 width)
{
    return int(std::clamp<qint64>(width, 1, kMaxWildcardWidth));
}

qint64 LargestNumber(int width)
{
    qint64 largest = 1;
    for (int i = 0; i < ClampWidth(width); ++i)
        largest *= 10;
    return largest - 1;
}

SeriesPlan PlanSeries(const QString& startText, const QString& endText, const QString& widthText)
{
    SeriesPlan plan;
    plan.start = ReadDecimal(startText);
    plan.end = ReadDecimal(endText);
    plan.width = ClampWidth(ReadDecimal(widthText));
    plan.count = plan.end - plan.start + 1;
    const qint64 largest = LargestNumber(plan.width);
    plan.fits = plan.start <= largest && plan.end <= largest;
    return plan;
}

bool SplitWildcard(const QString& url, QString& prefix, QString& suffix)
{
    const int at = url.indexOf(QLatin1String("(*)"));
    if (at < 0)
        return false;
    prefix = url.left(at);
    suffix = url.mid(at + 3);
    return true;
}

QString SeriesUrl(const QString& prefix, qint64 number, int width, const QString& suffix)
{
    return prefix + QString::number(number).rightJustified(ClampWidth(width), QLatin1Char('0')) + suffix;
}

QString SaveToFromShare(const QString& share, const QString& folder)
{
    QString saveTo = QLatin1Char('/') + share;
    if (!folder.isEmpty()) {
        QString path = folder;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!path.startsWith(QLatin1Char('/')))
            saveTo += QLatin1Char('/');
        saveTo += path;
    }
    return saveTo;
}

QString SaveToFromNetworkPath(const QString& networkPath)
{
    if (!networkPath.startsWith(QLatin1String("\\\\")))
        return networkPath;
    const int afterServer = networkPath.indexOf(QLatin1Char('\\'), 2);
    if (afterServer < 0)
        return networkPath;
    QString rest = networkPath.mid(afterServer + 1);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QLatin1Char('/') + rest;
}

bool SaveToFits(const QString& saveTo)
{
    return saveTo.toUtf8().size() <= kMaxSaveToBytes;
}

bool NetworkPathUnusable(const QString& networkPath, ShareAccess& shares)
{
    if (!networkPath.startsWith(QLatin1String("\\\\")))
        return true;
    const int afterServer = networkPath.indexOf(QLatin1Char('\\'), 2);
    if (afterServer <= 2 || afterServer + 1 >= networkPath.size())
        return true;
    const int afterShare = networkPath.indexOf(QLatin1Char('\\'), afterServer + 1);
    const QString shareRoot = afterShare < 0 ? networkPath : networkPath.left(afterShare);
    if (shareRoot.size() <= afterServer + 1)
        return true;
    return !shares.PathExists(shareRoot);
}

QString NetworkRoot(const QString& address)
{
    return QStringLiteral("\\\\") + address;
}

QStringList ParseShareNames(const QString& reply)
{
    QStringList names;
    QString value;
    int position = 0;
    while (names.size() < kMaxShareNames && (position = NextNameTag(reply, position, value)) >= 0)
        names.append(value.left(kMaxShareNameLength));
    return names;
}

namespace {
bool StartsWithNoCase(const QString& text, const QLatin1String& prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}
} // namespace

ShareChoice ChooseShare(const QStringList& namesInReplyOrder, const QString& defaultShare)
{
    // The drop-down keeps its entries sorted; an entry keeps its selection while
    // later entries are sorted in around it.
    struct Entry {
        QString text;
        bool selected;
    };
    std::vector<Entry> entries;
    for (const QString& name : namesInReplyOrder) {
        const bool match = name.toLower() == defaultShare;
        if (match) {
            for (Entry& e : entries)
                e.selected = false;
        }
        const auto at = std::upper_bound(entries.begin(), entries.end(), name,
            [](const QString& n, const Entry& e) { return n.compare(e.text, Qt::CaseInsensitive) < 0; });
        entries.insert(at, Entry { name, match });
    }
    ShareChoice choice;
    for (int i = 0; i < int(entries.size()); ++i) {
        choice.shown.append(entries[size_t(i)].text);
        if (entries[size_t(i)].selected)
            choice.selected = i;
    }
    if (choice.selected >= 0 || choice.shown.isEmpty())
        return choice;
    for (const QLatin1String prefix : { QLatin1String("Drover"), QLatin1String("Download") }) {
        for (int i = 0; i < choice.shown.size(); ++i) {
            if (StartsWithNoCase(choice.shown[i], prefix)) {
                choice.selected = i;
                return choice;
            }
        }
    }
    choice.selected = 0;
    return choice;
}

QString MaskedPassword(const QString& password)
{
    return password.isEmpty() ? QString() : QStringLiteral("******");
}

QString MaskedUrl(const QString& url)
{
    // The login part runs from the scheme's "//" to the last "@" before the path.
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return url;
    const qsizetype authority = scheme + 3;
    qsizetype end = authority;
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?')
        && url[end] != QLatin1Char('#'))
        ++end;
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < authority)
        return url;
    const qsizetype colon = url.indexOf(QLatin1Char(':'), authority);
    if (colon < 0 || colon > at)
        return url;
    QString masked = url;
    masked.replace(colon + 1, at - colon - 1, MaskedPassword(url.mid(colon + 1, at - colon - 1)));
    return masked;
}

} // namespace intake

namespace intake {

QString ShortenedFolderPath(const QString& path)
{
    if (path.size() <= 43)
        return path;
    return path.left(3) + QStringLiteral("...") + path.right(36);
}

QString TorrentFilePattern()
{
    QString pattern = QStringLiteral("*.");
    for (const QChar c : QStringLiteral("torrent"))
        pattern += QLatin1Char('[') + c + c.toUpper() + QLatin1Char(']');
    return pattern;
}

} // namespace intake
