#pragma once
// What a drag offers and what a drop delivers, read from the offered data alone:
// no widget is involved, so both rules can be checked without a window.
//
// An offer is taken when it holds text (a link or a torrent path, judged later by
// the main window), when its URI list names local files that are all torrent
// files, or when its URI list carries web links (http, https, ftp) as a browser
// offers them. Local files decide alone: file managers put the same paths into the
// text as well, and that text must not turn a refused file into a "link".
#include <QList>
#include <QString>

class QMimeData;

struct DroppedItem {
    enum Kind { kLink, kTorrentFile };
    Kind kind = kLink;
    QString text; // the link text, or the local path of a torrent file

    bool operator==(const DroppedItem& other) const { return kind == other.kind && text == other.text; }
};

namespace droppedinput {
// Longer text is not a link: it is refused rather than carried into a message box.
constexpr int kMaxTextLength = 32768;
// A file path longer than this is no torrent file to us (the platform's path limit).
constexpr int kMaxPathLength = 260;
// More entries than this in one URI list are refused as a whole: every file is
// looked at on each drag move.
constexpr int kMaxListEntries = 64;
} // namespace droppedinput

// Drag enter and drag over: true when the drop would deliver something.
bool AcceptsDragOffer(const QMimeData& data);

// Drop: the items to hand on, in the offer's order. Files that are not torrent
// files are skipped (a source may drop after it was refused).
QList<DroppedItem> ReadDroppedItems(const QMimeData& data);

// A link the URL dialog takes: http:// or ftp:// (IsHttpOrFtpUrl), and https://
// as browsers offer it; the scheme is lower-cased in place on a match.
bool IsDroppableLink(QString& text);

// The text from its last full stop on, lower-cased, is ".torrent" (no file check).
bool HasTorrentSuffix(const QString& text);
