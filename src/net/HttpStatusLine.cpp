// The status-line half of CHttpClient. It needs nothing from libcurl, so the fuzz
// target builds it on its own.
#include "net/HttpClient.h"

#include <climits>

bool CHttpClient::ParseStatusLine(const QString& rawHeaders, HttpStatusLine& statusLine)
{
    statusLine = HttpStatusLine();
    const qsizetype firstBlank = rawHeaders.indexOf(QLatin1Char(' '));
    if (firstBlank < 0)
        return false;
    const qsizetype secondBlank = rawHeaders.indexOf(QLatin1Char(' '), firstBlank + 1);
    if (secondBlank < 0)
        return false;
    const qsizetype lineFeed = rawHeaders.indexOf(QLatin1Char('\n'), secondBlank + 1);
    if (lineFeed < 0)
        return false;

    statusLine.strVersion = rawHeaders.left(firstBlank);
    // Digits right after the first blank; anything else ends the number. A number too
    // large for the field saturates rather than wrapping into a plausible status.
    qint64 status = 0;
    for (qsizetype i = firstBlank + 1; i < rawHeaders.size(); ++i) {
        const char16_t u = rawHeaders.at(i).unicode();
        if (u < '0' || u > '9')
            break;
        status = qMin<qint64>(status * 10 + (u - '0'), INT_MAX);
    }
    statusLine.nStatus = static_cast<qint32>(status);
    statusLine.strReason = rawHeaders.mid(secondBlank + 1, lineFeed - secondBlank);
    return true;
}
