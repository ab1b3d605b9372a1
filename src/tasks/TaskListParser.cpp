#include "tasks/TaskListParser.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr QChar kLineFeed = QChar(u'\n');
constexpr QChar kQuote = QChar(u'"');

bool IsDigit(QChar c)
{
    return c >= QChar(u'0') && c <= QChar(u'9');
}

// Reads `needed` quoted fields of line into item.strFields[0 ..]. False when the
// line holds fewer.
bool ReadFields(const QString& line, int needed, CJobItem& item)
{
    qsizetype pos = 0;
    for (int field = 0; field < needed; ++field) {
        const qsizetype open = line.indexOf(kQuote, pos);
        if (open < 0 || open == line.size() - 1)
            return false;
        const qsizetype close = line.indexOf(kQuote, open + 1);
        if (close < 0)
            return false;
        item.strFields[field] = line.mid(open + 1, close - open - 1);
        pos = close + 1;
    }
    return true;
}

} // namespace

int64_t TruncateToInt64(double value)
{
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(value) || value >= kTwoTo63 || value < -kTwoTo63)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

int32_t TruncateToInt32(double value)
{
    // Anything in (-2^31 - 1, 2^31) truncates into range.
    if (std::isnan(value) || value >= 2147483648.0 || value <= -2147483649.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int TaskLineFieldCount(int32_t listType, int32_t versionClass)
{
    if (versionClass < 0 || versionClass > 2)
        return 0;
    switch (listType) {
    case kRunList:
        return versionClass == 0 ? 7 : (versionClass == 1 ? 10 : 8);
    case kPauseList:
        return versionClass == 1 ? 8 : 7;
    case kFinishList:
        return 7;
    default:
        return 0;
    }
}

double LeadingNumber(const QString& text, QString* rest)
{
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size && text.at(pos).isSpace())
        ++pos;
    const qsizetype start = pos;
    if (pos < size && (text.at(pos) == QChar(u'+') || text.at(pos) == QChar(u'-')))
        ++pos;
    qsizetype digits = 0;
    while (pos < size && IsDigit(text.at(pos))) {
        ++pos;
        ++digits;
    }
    if (pos < size && text.at(pos) == QChar(u'.')) {
        ++pos;
        while (pos < size && IsDigit(text.at(pos))) {
            ++pos;
            ++digits;
        }
    }
    if (digits == 0) {
        if (rest)
            *rest = text;
        return 0.0;
    }
    // An exponent counts only when digits follow it ("5e" is the number 5 and "e").
    if (pos < size && (text.at(pos) == QChar(u'e') || text.at(pos) == QChar(u'E'))) {
        qsizetype exp = pos + 1;
        if (exp < size && (text.at(exp) == QChar(u'+') || text.at(exp) == QChar(u'-')))
            ++exp;
        if (exp < size && IsDigit(text.at(exp))) {
            while (exp < size && IsDigit(text.at(exp)))
                ++exp;
            pos = exp;
        }
    }
    if (rest)
        *rest = text.mid(pos);
    // QString::toDouble reads the C locale whatever the user's locale, and gives an
    // infinity on overflow as the C library does.
    return text.mid(start, pos - start).toDouble();
}

double NumberWithUnit(const QString& text)
{
    QString rest;
    const double value = LeadingNumber(text, &rest);
    if (rest.compare(QLatin1String(" Byte"), Qt::CaseInsensitive) == 0)
        return value * 0.0009765625;
    if (rest.compare(QLatin1String(" MB"), Qt::CaseInsensitive) == 0)
        return value * 1024.0;
    return value;
}

QString ComputeTimeLeft(double size, double rate, double percent)
{
    if (rate == 0.0)
        return QString(QChar(0x221E));
    const double exact = size * 1024.0 / rate * (100.0 - percent) / 100.0;
    const uint32_t seconds = static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(exact)));
    char text[48];
    std::snprintf(
        text, sizeof text, "%2u:%02u:%02u", seconds / 3600u, (seconds % 3600u) / 60u, seconds % 60u);
    return QString::fromLatin1(text);
}

QString ComputeTimeLeft(const QString& sizeText, const QString& rateText, const QString& percentText)
{
    return ComputeTimeLeft(LeadingNumber(sizeText), LeadingNumber(rateText), LeadingNumber(percentText));
}

CJobItemArray ParseTaskList(
    const QString& body, int32_t listType, int32_t versionClass, const CJobSortInfo& sortInfo)
{
    CJobItemArray result;
    const int needed = TaskLineFieldCount(listType, versionClass);
    if (needed == 0)
        return result;

    // Nothing past the character limit is looked at: a line feed beyond it is as
    // good as none.
    const qsizetype size = qMin(body.size(), kMaxTaskListChars);
    qsizetype pos = 0;
    while (pos < size && body.at(pos) == kLineFeed)
        ++pos;

    // One work record for the whole reply; each line overwrites the texts it reads.
    CJobItem work;
    int32_t index = 0;
    while (pos < size && index < kMaxTaskListTasks) {
        const qsizetype end = body.indexOf(kLineFeed, pos);
        if (end < 0 || end >= size)
            break;
        const QString line = body.mid(pos, end - pos);
        pos = end + 1;

        if (!ReadFields(line, needed, work))
            break;

        if (versionClass == 0 || versionClass == 2) {
            if (listType == kRunList) {
                // Class 0 lines hold size, rate, percentage in texts 2, 3, 4; class 2
                // lines hold size, percentage, rate in texts 2, 3, 4, the rate with
                // a unit (KB/s unless it says otherwise), so its time left comes out
                // in the same seconds. The derived text replaces the eighth field.
                if (versionClass == 0) {
                    work.strFields[7]
                        = ComputeTimeLeft(work.strFields[2], work.strFields[3], work.strFields[4]);
                } else {
                    work.strFields[7] = ComputeTimeLeft(LeadingNumber(work.strFields[2]),
                        NumberWithUnit(work.strFields[4]), LeadingNumber(work.strFields[3]));
                }
            } else {
                work.strFields[7].clear();
            }
        }

        work.nIndex = index++;
        result.Add(work);
    }

    result.Sort(listType, sortInfo);
    return result;
}
