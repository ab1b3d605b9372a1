#include "tasks/SortStringArray.h"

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
    // Views into the keys: no copies in a sort that compares thousands of pairs.
    // mid gives an empty view when the date is too short for the part.
    const QStringView a(m_strings.at(pos));
    const QStringView b(m_strings.at(pos + 1));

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
