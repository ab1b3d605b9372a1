#pragma once
// Reading back the entries of an existing "SystemLog.xml" for a rewrite. The file
// is the program's own, but anyone who can write the configuration folder can put
// anything there: nothing in it is trusted.
#include <QByteArray>

// A log this program writes stays far below this size; of a larger file only the
// newest part (its last bytes, from the first line that starts in them) is read.
constexpr qint64 kMaxLogFileBytes = qint64(8) << 20;

// Copies the old entries of a log file's bytes for a rewrite. An entry runs from a
// line that contains "<LogItem>" to the next line (the same or a later one) that
// contains "</LogItem>". The oldest `drop` complete entries are skipped; every
// other entry is joined into one line and appended to out as a tab, the joined
// text before "<Number>" without its leading tabs, "<Number>", the next number
// after written, "</Number>", the text after the old "</Number>" and a line feed.
// An entry without both Number tags is left out, and so is an entry cut off by
// the end of the bytes (with everything after it). written ends at the last
// number given. Lines are those of a text-mode file (CR LF, or a bare LF).
void CopyOldLogEntries(const QByteArray& bytes, int drop, QByteArray& out, int& written);
