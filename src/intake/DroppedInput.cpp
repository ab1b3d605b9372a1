/*
 * Decides from the MIME data alone what a drag offers and what a drop yields. Both entry points
 * use the same order of tests: an over-long URI list refuses everything, then local files decide
 * alone, then plain text, then web links in the URI list. The last two helpers check a link's
 * scheme, fixing its case in place, and a ".torrent" suffix in text the main window receives.
 */
#include "intake/DroppedInput.h"

#include "base/FileOps.h"

#include <QMimeData>
#include <QUrl>

namespace {

const QString kTextFormat = QStringLiteral("text/plain");
const QString kUriListFormat = QStringLiteral("text/uri-list");

bool IsWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || scheme == QLatin1String("ftp"));
}

bool IsDroppedTorrentFile(const QString& path)
{
    return !path.isEmpty() && path.size() <= droppedinput::kMaxPathLength && IsTorrentFile(path);
}

// The URI list, or nothing when it is absent or too long to look at.
QList<QUrl> UriList(const QMimeData& data)
{
    if (!data.hasFormat(kUriListFormat))
        return {};
    const QList<QUrl> urls = data.urls();
    if (urls.size() > droppedinput::kMaxListEntries)
        return {};
    return urls;
}

bool HasLocalFile(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            return true;
    return false;
}

bool HasUsableText(const QMimeData& data)
{
    // The text format itself: hasText() holds for a bare URI list as well.
    if (!data.hasFormat(kTextFormat))
        return false;
    const QString text = data.text();
    return !text.isEmpty() && text.size() <= droppedinput::kMaxTextLength;
}

} // namespace

bool AcceptsDragOffer(const QMimeData& data)
{
    // Without this check, UriList would return nothing for a list of 65 entries and the offer's
    // text could still be accepted as a link.
    if (data.hasFormat(kUriListFormat) && data.urls().size() > droppedinput::kMaxListEntries)
        return false;
    const QList<QUrl> urls = UriList(data);
    // One entry that is not a local torrent file refuses the whole list, even if the others are.
    if (HasLocalFile(urls)) {
        // A file list: taken only when every entry is a torrent file.
        for (const QUrl& url : urls)
            if (!url.isLocalFile() || !IsDroppedTorrentFile(url.toLocalFile()))
                return false;
        return true;
    }
    if (HasUsableText(data))
        return true;
    for (const QUrl& url : urls)
        if (IsWebLink(url))
            return true;
    return false;
}

QList<DroppedItem> ReadDroppedItems(const QMimeData& data)
{
    QList<DroppedItem> items;
    if (data.hasFormat(kUriListFormat) && data.urls().size() > droppedinput::kMaxListEntries)
        return items;
    const QList<QUrl> urls = UriList(data);
    if (HasLocalFile(urls)) {
        for (const QUrl& url : urls) {
            // A non-local entry gets an empty path, which IsDroppedTorrentFile rejects, so it is
            // skipped.
            const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
            if (IsDroppedTorrentFile(path))
                items.append({ DroppedItem::kTorrentFile, path });
        }
        return items;
    }
    if (HasUsableText(data)) {
        // The text is taken whole as one link, even when it holds several lines.
        items.append({ DroppedItem::kLink, data.text() });
        return items;
    }
    for (const QUrl& url : urls)
        if (IsWebLink(url))
            items.append({ DroppedItem::kLink, url.toString(QUrl::FullyEncoded) });
    return items;
}

bool IsDroppableLink(QString& text)
{
    if (IsHttpOrFtpUrl(text))
        return true;
    const QLatin1String https("https://");
    if (text.left(https.size()).toLower() != https)
        return false;
    text.replace(0, https.size(), https);
    return true;
}

bool HasTorrentSuffix(const QString& text)
{
    // From the last full stop: "a.b.TORRENT" matches, while "a.torrent.zip" does not.
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && text.mid(dot).toLower() == QLatin1String(".torrent");
}
