#include "base/XMLLogEntries.h"

#include <vector>

namespace {

// Lines of a text-mode file without their line ends (CR LF, or a bare LF).
std::vector<QByteArray> TextModeLines(const QByteArray& bytes)
{
    std::vector<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        if (!last && line.endsWith('\r'))
            line.chop(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

void CopyOldLogEntries(const QByteArray& bytes, int drop, QByteArray& out, int& written)
{
    const std::vector<QByteArray> lines = TextModeLines(bytes);
    static const QByteArray kOpen("<LogItem>");
    static const QByteArray kClose("</LogItem>");
    static const QByteArray kNumber("<Number>");
    static const QByteArray kNumberEnd("</Number>");

    size_t i = 0;
    // Skip the oldest entries so that old plus new stay within the limit.
    int dropped = 0;
    bool inEntry = false;
    for (; i < lines.size() && dropped < drop; ++i) {
        if (!inEntry && lines[i].contains(kOpen))
            inEntry = true;
        if (inEntry && lines[i].contains(kClose)) {
            inEntry = false;
            ++dropped;
        }
    }

    // Copy the rest. An entry that spans several lines (a message with a line
    // feed) is joined into one; the head and summary of the old file are not
    // copied, they are written anew.
    while (i < lines.size()) {
        if (!lines[i].contains(kOpen)) {
            ++i;
            continue;
        }
        QByteArray joined;
        bool closed = false;
        while (i < lines.size()) {
            joined += lines[i];
            closed = lines[i].contains(kClose);
            ++i;
            if (closed)
                break;
        }
        // An entry cut off by the end of the file is not copied: written without
        // its end it would swallow the entries that follow at the next rewrite.
        if (!closed)
            break;
        const qsizetype numberAt = joined.indexOf(kNumber);
        if (numberAt < 0)
            continue;
        const qsizetype numberEnd = joined.indexOf(kNumberEnd, numberAt + kNumber.size());
        if (numberEnd < 0)
            continue;
        qsizetype head = 0;
        while (head < numberAt && joined.at(head) == '\t')
            ++head;
        out += '\t';
        out += joined.mid(head, numberAt - head);
        out += kNumber;
        out += QByteArray::number(++written);
        out += kNumberEnd;
        out += joined.mid(numberEnd + kNumberEnd.size());
        out += '\n';
    }
}
