// Feeds arbitrary bytes as an existing "SystemLog.xml" to the reader that copies
// its entries into the rewritten log, and checks what it promises: one line per
// copied entry, numbered from 1 without gaps, nothing made up, and a copy that
// reads back as a log again.
//
// Input: byte 0 is the number of old entries to drop; the rest is the file.
#include "FuzzTargets.h"

#include "base/XMLLogEntries.h"

#include <QByteArray>
#include <QList>

int FuzzSystemLog(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int drop = data[0];
    const QByteArray file(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    QByteArray out;
    int written = 0;
    CopyOldLogEntries(file, drop, out, written);
    FUZZ_CHECK(written >= 0);
    // Each copied entry gains a tab and at most ten digits of its new number.
    FUZZ_CHECK(out.size() <= file.size() + qsizetype(written) * 12);
    const QList<QByteArray> lines = out.split('\n');
    FUZZ_CHECK(lines.size() == written + 1 && lines.last().isEmpty());
    for (int i = 0; i < written && i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        FUZZ_CHECK(line.startsWith('\t') && !line.startsWith("\t\t"));
        FUZZ_CHECK(line.contains("<Number>" + QByteArray::number(i + 1) + "</Number>"));
    }

    // The copy is a log of its own: reading it again copies no more entries, and
    // numbering continues from where the caller's count stands.
    QByteArray again;
    int writtenAgain = 5;
    CopyOldLogEntries(out, 0, again, writtenAgain);
    FUZZ_CHECK(writtenAgain >= 5 && writtenAgain - 5 <= written);
    return 0;
}
