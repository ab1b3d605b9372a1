#pragma once
// The widget-free rules of the HTTP/FTP task dialog: the task limit, the numbered
// series, the target folder ("saveto") and the share list's preselection.
#include <QString>
#include <QStringList>

class ShareAccess;

namespace intake {

// The download service takes at most this many tasks; it is not asked for it.
constexpr int kMaxServiceTasks = 99;
// The widest number a series may have (the width spin's upper bound).
constexpr int kMaxWildcardWidth = 5;
// The service reads at most this many UTF-8 bytes of "saveto".
constexpr int kMaxSaveToBytes = 255;
// Outside input caps for the share list reply.
constexpr int kMaxShareNames = 512;
constexpr int kMaxShareNameLength = 255;
// The service's error text of a refused add reaches a message box and the log:
// kept to a sane size.
constexpr int kMaxServiceErrorMessage = 1024;

// Reads the leading decimal digits of text (blanks before them skipped), the way
// the number fields are read: no digits read as 0. Saturates instead of overflowing.
qint64 ReadDecimal(const QString& text);

// True when count tasks cannot be added to a server running runListCount tasks:
// a negative count (end far below start) or more than the service's limit in all.
bool ExceedsTaskLimit(qint64 runListCount, qint64 count);

// 10^width - 1 for width 1..kMaxWildcardWidth (width is clamped to that range).
qint64 LargestNumber(int width);
// The width field's value clamped to 1..kMaxWildcardWidth.
int ClampWidth(qint64 width);

// A numbered series as the three number fields describe it.
struct SeriesPlan {
    qint64 start = 0, end = 0;
    int width = 1; // clamped
    qint64 count = 0; // end - start + 1; may be negative
    bool fits = true; // start and end have at most `width` digits
};
SeriesPlan PlanSeries(const QString& startText, const QString& endText, const QString& widthText);

// Splits a series URL at its first "(*)"; false when there is none.
bool SplitWildcard(const QString& url, QString& prefix, QString& suffix);
// prefix + number zero-padded on the left to width digits + suffix.
QString SeriesUrl(const QString& prefix, qint64 number, int width, const QString& suffix);

// "saveto" for share-list mode: "/" + share, then the folder with backslashes
// turned into slashes, behind a slash.
QString SaveToFromShare(const QString& share, const QString& folder);
// "saveto" for network-path mode: "\\server\share\a\b" gives "/share/a/b"; a text
// of another shape is returned unchanged.
QString SaveToFromNetworkPath(const QString& networkPath);
// Whether the service can be given saveTo (its UTF-8 form fits the field).
bool SaveToFits(const QString& saveTo);

// The network path check of the Save To field: true when the path is unusable.
bool NetworkPathUnusable(const QString& networkPath, ShareAccess& shares);
// "\\address": the network location of a server, the folder browser's root.
QString NetworkRoot(const QString& address);

// The "Name" values of a share list reply, in reply order, capped.
QStringList ParseShareNames(const QString& reply);

// The share list as the sorted drop-down shows it, with its preselection.
struct ShareChoice {
    QStringList shown; // sorted, letter case ignored
    int selected = -1; // -1: nothing to select
};
// Each name (in reply order) whose lower-cased form equals defaultShare exactly is
// selected, the last one winning; without one, the first shown entry that begins
// with "Drover", else with "Download" (letter case ignored), else the first.
ShareChoice ChooseShare(const QStringList& namesInReplyOrder, const QString& defaultShare);

// What a log line shows of a source password.
QString MaskedPassword(const QString& password);
// What a log line shows of a URL: a password in it ("ftp://user:password@host/")
// masked like a source password, everything else as it is.
QString MaskedUrl(const QString& url);

} // namespace intake

namespace intake {
// The folder browser's status line: a path longer than 43 characters is shown as
// its first 3 characters, "..." and its last 36.
QString ShortenedFolderPath(const QString& path);
// The file chooser's pattern for torrent files: ".torrent" in any letter case
// (file name patterns are case-sensitive on this platform).
QString TorrentFilePattern();
} // namespace intake
