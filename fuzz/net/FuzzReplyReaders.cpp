// Feeds arbitrary bytes, decoded as a server reply is, to the reply readers and the
// status-line parser, and checks what they promise about their results.
#include "FuzzTargets.h"

#include "net/HttpClient.h"
#include "net/ReplyReader.h"

#include <QString>

int FuzzReplyReaders(const uint8_t* data, size_t size)
{
    // First byte picks a tag name from the input's head, the rest is the reply.
    if (size == 0)
        return 0;
    const size_t tagLength = data[0] % 16;
    if (tagLength + 1 > size)
        return 0;
    const QString tag
        = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(tagLength));
    const QString reply = QString::fromUtf8(
        reinterpret_cast<const char*>(data + 1 + tagLength), static_cast<qsizetype>(size - 1 - tagLength));

    QString value;
    if (ReadReplyTag(tag, reply, value)) {
        FUZZ_CHECK(value.size() <= reply.size());
        FUZZ_CHECK(reply.contains(value));
    } else {
        FUZZ_CHECK(value.isEmpty());
    }
    long number = 7;
    if (!ReadReplyTagInt(tag, reply, number))
        FUZZ_CHECK(number == 7);

    // Every position returned lies inside the text and moves forward.
    int position = 0;
    int previous = -1;
    while ((position = NextNameTag(reply, position, value)) != -1) {
        FUZZ_CHECK(position > previous && position < reply.size());
        FUZZ_CHECK(reply.mid(position).startsWith(QLatin1String("</Name>")));
        previous = position;
    }
    FUZZ_CHECK(value.isEmpty());
    for (int start : { -5, static_cast<int>(reply.size()), static_cast<int>(reply.size()) + 3 })
        FUZZ_CHECK(NextNameTag(reply, start, value) == -1);

    HttpStatusLine status;
    if (CHttpClient::ParseStatusLine(reply, status)) {
        FUZZ_CHECK(status.nStatus >= 0);
        FUZZ_CHECK(status.strReason.endsWith(QLatin1Char('\n')));
        FUZZ_CHECK(reply.startsWith(status.strVersion + QLatin1Char(' ')));
    } else {
        FUZZ_CHECK(status.nStatus == 0);
    }
    return 0;
}
