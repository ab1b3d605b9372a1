#include "tasks/SortStringArray.h"

#include <algorithm>

namespace {

// Positions of the parts of an asctime date ("Www Mmm dd hh:mm:ss yyyy").
constexpr int kMonthPos = 4;
constexpr int kMonthLength = 3;
constexpr int kDayTimePos = 8;
constexpr int kDayTimeLength = 11;
constexpr int kYearPos = 20;

// Lower case of one UTF-16 unit; ASCII without a call into the Unicode tables, as
// task names and numbers mostly are.
inline char16_t Folded(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
    return c.toLower().unicode();
}

} // namespace

int CSortStringArray::CompareNoCase(QStringView a, QStringView b)
{
    const qsizetype common = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t ca = Folded(a.at(i));
        const char16_t cb = Folded(b.at(i));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CSortStringArray::MonthNumber(QStringView name)
{
    // December is not in the table: it shares its number with every unknown text.
    static const char16_t* const kMonths[]
        = { u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov" };
    for (int i = 0; i < 11; ++i) {
        if (CompareNoCase(name, QStringView(kMonths[i])) == 0)
            return i;
    }
    return 11;
}

void CSortStringArray::Swap(int pos)
{
    m_strings.swapItemsAt(pos, pos + 1);
}

// Both comparisons are total preorders (each compares a fixed key derived from the
// text), so a stable sort has exactly one result: the one the passes of adjacent
// swaps reach, as those never swap equal keys either.
void CSortStringArray::SortNoCase()
{
    std::stable_sort(m_strings.begin(), m_strings.end(),
        [](const QString& a, const QString& b) { return CompareNoCase(a, b) < 0; });
}

void CSortStringArray::SortDates()
{
    std::stable_sort(m_strings.begin(), m_strings.end(),
        [](const QString& a, const QString& b) { return CompareDates(a, b) < 0; });
}

int CSortStringArray::CompareDates(QStringView a, QStringView b)
{
    // mid gives an empty view when the date is too short for the part.
    int order = CompareNoCase(a.mid(kYearPos), b.mid(kYearPos));
    if (order == 0)
        order = MonthNumber(a.mid(kMonthPos, kMonthLength)) - MonthNumber(b.mid(kMonthPos, kMonthLength));
    if (order == 0)
        order = CompareNoCase(a.mid(kDayTimePos, kDayTimeLength), b.mid(kDayTimePos, kDayTimeLength));
    return order;
}

bool CSortStringArray::SwapIfLater(int pos)
{
    if (pos < 0 || pos + 1 >= GetCount())
        return false;
    if (CompareDates(m_strings.at(pos), m_strings.at(pos + 1)) > 0) {
        Swap(pos);
        return true;
    }
    return false;
}
