#include "net/ReplyReader.h"

#include <climits>

namespace {

// Lower-cases unit by unit, so every position in the copy is the same position in the
// original reply (a full Unicode lower-casing may change the length of the text).
QString LowerUnits(const QString& text)
{
    QString lower(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        lower[i] = QChar(QChar::toLower(text.at(i).unicode()));
    return lower;
}

// Where text, lower-cased unit by unit as LowerUnits does, holds pattern (already
// lower-cased so) at or after from; -1 when it does not. Nothing is copied: replies
// may be megabytes long, and several tags are read from each. Every pattern here
// starts with '<', which no other unit lower-cases to, so only the places of '<'
// (found by Qt's fast search) are compared further.
qsizetype IndexOfLowered(const QString& text, const QString& pattern, qsizetype from)
{
    const qsizetype length = pattern.size();
    for (qsizetype at = text.indexOf(QLatin1Char('<'), from); at >= 0 && at + length <= text.size();
         at = text.indexOf(QLatin1Char('<'), at + 1)) {
        qsizetype k = 1;
        while (k < length && QChar(QChar::toLower(text.at(at + k).unicode())) == pattern.at(k))
            ++k;
        if (k == length)
            return at;
    }
    return -1;
}

bool IsCSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
}

// Text-to-long in the manner of strtol with base 10, saturating instead of overflowing.
long ToLong(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && IsCSpace(text.at(i)))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Accumulate as a negative number: its range holds LONG_MIN as well.
    long value = 0;
    bool saturated = false;
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9')
            break;
        const int digit = u - '0';
        if (saturated)
            continue;
        if (value < (LONG_MIN + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? LONG_MIN : LONG_MAX;
    if (negative)
        return value;
    return value == LONG_MIN ? LONG_MAX : -value;
}

} // namespace

bool ReadReplyTag(const QString& tag, const QString& reply, QString& value)
{
    value.clear();
    const QString name = LowerUnits(tag);
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');

    const qsizetype openAt = IndexOfLowered(reply, open, 0);
    if (openAt < 0)
        return false;
    const qsizetype valueAt = openAt + open.size();
    const qsizetype closeAt = IndexOfLowered(reply, close, valueAt);
    if (closeAt < 0)
        return false;
    value = reply.mid(valueAt, closeAt - valueAt);
    return true;
}

bool ReadReplyTagInt(const QString& tag, const QString& reply, long& value)
{
    QString text;
    if (!ReadReplyTag(tag, reply, text))
        return false;
    value = ToLong(text);
    return true;
}

int NextNameTag(const QString& reply, int start, QString& value)
{
    static const QString kOpen = QStringLiteral("<Name>");
    static const QString kClose = QStringLiteral("</Name>");
    value.clear();
    if (start < 0 || start > reply.size())
        return -1;
    const qsizetype openAt = reply.indexOf(kOpen, start);
    if (openAt < 0)
        return -1;
    const qsizetype valueAt = openAt + kOpen.size();
    const qsizetype closeAt = reply.indexOf(kClose, valueAt);
    // Positions are returned as int; a reply beyond 2 GiB characters is not a reply.
    if (closeAt < 0 || closeAt > INT_MAX)
        return -1;
    value = reply.mid(valueAt, closeAt - valueAt);
    return static_cast<int>(closeAt);
}
