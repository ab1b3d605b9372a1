#include "tasks/SortStringArray.h"

namespace {

// Positions of the parts of an asctime date ("Www Mmm dd hh:mm:ss yyyy").
constexpr int kMonthPos = 4;
constexpr int kMonthLength = 3;
constexpr int kDayTimePos = 8;
constexpr int kDayTimeLength = 11;
constexpr int kYearPos = 20;

} // namespace

int CSortStringArray::CompareNoCase(const QString& a, const QString& b)
{
    const qsizetype common = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t ca = a.at(i).toLower().unicode();
        const char16_t cb = b.at(i).toLower().unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CSortStringArray::MonthNumber(const QString& name)
{
    static const char* const kMonths[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov" };
    for (int i = 0; i < 11; ++i) {
        if (CompareNoCase(name, QLatin1String(kMonths[i])) == 0)
            return i;
    }
    return 11;
}

void CSortStringArray::Swap(int pos)
{
    m_strings.swapItemsAt(pos, pos + 1);
}

void CSortStringArray::SortNoCase()
{
    const int count = GetCount();
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int p = 0; p + 1 < count; ++p) {
            if (CompareNoCase(m_strings.at(p), m_strings.at(p + 1)) > 0) {
                Swap(p);
                swapped = true;
            }
        }
    }
}

bool CSortStringArray::SwapIfLater(int pos)
{
    if (pos < 0 || pos + 1 >= GetCount())
        return false;
    const QString& a = m_strings.at(pos);
    const QString& b = m_strings.at(pos + 1);

    // QString::mid gives an empty text when the date is too short for the part.
    int order = CompareNoCase(a.mid(kYearPos), b.mid(kYearPos));
    if (order == 0) {
        const int monthA = MonthNumber(a.mid(kMonthPos, kMonthLength));
        const int monthB = MonthNumber(b.mid(kMonthPos, kMonthLength));
        order = monthA - monthB;
    }
    if (order == 0)
        order = CompareNoCase(a.mid(kDayTimePos, kDayTimeLength), b.mid(kDayTimePos, kDayTimeLength));
    if (order > 0) {
        Swap(pos);
        return true;
    }
    return false;
}
