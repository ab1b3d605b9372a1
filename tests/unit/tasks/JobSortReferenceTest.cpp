// The task-list sort against a plain copy of the quadratic sort it replaces: passes
// of adjacent key swaps (case-insensitive texts, or task dates), then for each
// position the first record from there on whose text equals the key swapped into
// place; a selection sort by index otherwise. On random tables, with many equal keys,
// keys equal but for case, unknown months and short dates, every list type, every
// column from -1 to 11 and every order, both must give the same records in the same
// order.
#include "tasks/JobItem.h"
#include "tasks/SortStringArray.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <random>
#include <utility>
#include <vector>

namespace {

// ---- The reference: the quadratic algorithm, written out step by step. ----

int RefCompareNoCase(const QString& a, const QString& b)
{
    const int common = static_cast<int>(std::min(a.size(), b.size()));
    for (int i = 0; i < common; ++i) {
        const char16_t ca = a.at(i).toLower().unicode();
        const char16_t cb = b.at(i).toLower().unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int RefMonth(const QString& text)
{
    const char* const names[]
        = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov" };
    for (int m = 0; m < 11; ++m) {
        if (text.toLower() == QLatin1String(names[m]))
            return m;
    }
    return 11;
}

bool RefSwapIfLater(QStringList& keys, int p)
{
    const QString& a = keys[p];
    const QString& b = keys[p + 1];
    int order = RefCompareNoCase(a.mid(20), b.mid(20));
    if (order == 0)
        order = RefMonth(a.mid(4, 3)) - RefMonth(b.mid(4, 3));
    if (order == 0)
        order = RefCompareNoCase(a.mid(8, 11), b.mid(8, 11));
    if (order > 0) {
        keys.swapItemsAt(p, p + 1);
        return true;
    }
    return false;
}

std::vector<CJobItem> ReferenceSort(
    std::vector<CJobItem> items, int32_t listType, int32_t column, int32_t order)
{
    const int count = static_cast<int>(items.size());
    const bool textSort = order != 0 && ((column >= 1 && column <= 9) || (column == 10 && listType == 1));
    if (textSort) {
        QStringList keys;
        for (const CJobItem& item : items)
            keys << item.strFields[column - 1];
        const bool dateColumn
            = (listType == 4 && (column == 3 || column == 7)) || (listType == 2 && column == 7);
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int p = 0; p + 1 < count; ++p) {
                if (dateColumn) {
                    if (RefSwapIfLater(keys, p))
                        swapped = true;
                } else if (RefCompareNoCase(keys[p], keys[p + 1]) > 0) {
                    keys.swapItemsAt(p, p + 1);
                    swapped = true;
                }
            }
        }
        for (int i = 0; i < count; ++i) {
            const QString& key = keys[order == 1 ? i : count - 1 - i];
            for (int j = i; j < count; ++j) {
                if (items[j].strFields[column - 1] == key) {
                    if (j != i)
                        std::swap(items[i], items[j]);
                    break;
                }
            }
        }
        return items;
    }
    const bool descending = order == 2 && column == 0;
    for (int i = 0; i < count; ++i) {
        int best = i;
        for (int j = i; j < count; ++j) {
            if (descending ? items[j].nIndex > items[best].nIndex : items[j].nIndex < items[best].nIndex)
                best = j;
        }
        if (best != i)
            std::swap(items[i], items[best]);
    }
    return items;
}

// ---- Random tables. ----

// Few distinct texts, so that equal keys abound; the same letters in other cases;
// "Z" against lower-case letters (folding must reach the end of the alphabet);
// numbers as texts; an empty text; a letter beyond ASCII in both cases.
const char* const kWords[]
    = { "abc", "ABC", "Abc", "abd", "ab", "Z", "z", "zz", "y", "Y", "[", "_", "`", "10.5", "9.2", "", "-",
          "Enable", "enable", "\xC3\x84rger", "\xC3\xA4rger", "http://h/a.iso", "HTTP://h/A.iso" };
const char* const kMonths[] = { "Jan", "jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
    "Nov", "NOV", "Dec", "Xyz", "" };

QString RandomWord(std::mt19937& random)
{
    return QString::fromUtf8(kWords[random() % std::size(kWords)]);
}

// A task date, now and then broken: an unknown month, a short text, an odd year.
QString RandomDate(std::mt19937& random)
{
    switch (random() % 12) {
    case 0:
        return QString();
    case 1:
        return QStringLiteral("Mon Jul");
    case 2:
        return RandomWord(random);
    default:
        break;
    }
    const int day = 1 + static_cast<int>(random() % 3) * 9;
    const char* const years[] = { "2009", "2010", "2010", "2011", "", "20100" };
    return QStringLiteral("Tue %1 %2 %3:00:00 %4")
        .arg(QLatin1String(kMonths[random() % std::size(kMonths)]))
        .arg(day, 2)
        .arg(static_cast<int>(random() % 2) * 12, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(years[random() % std::size(years)]));
}

std::vector<CJobItem> RandomTable(std::mt19937& random, int count)
{
    std::vector<CJobItem> items;
    for (int i = 0; i < count; ++i) {
        CJobItem item;
        // Mostly distinct indexes, now and then a repeated one (the selection sort's ties).
        item.nIndex = random() % 8 == 0 && i > 0 ? items[random() % i].nIndex : i;
        for (int f = 0; f < CJobItem::kFieldCount; ++f)
            item.strFields[f] = random() % 2 ? RandomDate(random) : RandomWord(random);
        items.push_back(item);
    }
    // Start from a shuffled order, as a list sorted by another column would be.
    std::shuffle(items.begin(), items.end(), random);
    return items;
}

CJobItemArray ToArray(const std::vector<CJobItem>& items)
{
    CJobItemArray array;
    for (const CJobItem& item : items)
        array.Add(item);
    return array;
}

std::string Describe(const CJobItemArray& items, int field)
{
    std::string text;
    for (int i = 0; i < items.GetCount(); ++i) {
        text += std::to_string(items.GetAt(i).nIndex);
        if (field >= 0)
            text += ":" + items.GetAt(i).strFields[field].toStdString();
        text += " ";
    }
    return text;
}

} // namespace

TEST(JobSortReference, RandomTablesSortRecordForRecordAsTheQuadraticSort)
{
    std::mt19937 random(20100726);
    const int32_t listTypes[] = { kRunList, kPauseList, kFinishList, kNoList, 3 };
    for (int round = 0; round < 40; ++round) {
        const int count = round < 5 ? round : static_cast<int>(2 + random() % 60);
        const std::vector<CJobItem> table = RandomTable(random, count);
        for (int32_t listType : listTypes) {
            for (int32_t column = -1; column <= 11; ++column) {
                for (int32_t order = 0; order <= 2; ++order) {
                    const CJobItemArray expected = ToArray(ReferenceSort(table, listType, column, order));
                    CJobItemArray sorted = ToArray(table);
                    sorted.Sort(listType, CJobSortInfo(column, order));
                    const int field = column >= 1 && column <= 10 ? column - 1 : -1;
                    ASSERT_TRUE(sorted.IsEqual(expected))
                        << "list " << listType << ", column " << column << ", order " << order
                        << "\n  got      " << Describe(sorted, field) << "\n  expected "
                        << Describe(expected, field);
                }
            }
        }
    }
}

TEST(JobSortReference, LongListsOfFewKeysSortAsTheQuadraticSort)
{
    // Many records per key: the order among records of one key comes only from the
    // sequence of swaps, and a long list makes that sequence long.
    std::mt19937 random(99);
    std::vector<CJobItem> table;
    for (int i = 0; i < 400; ++i) {
        CJobItem item;
        item.nIndex = i;
        item.strFields[0] = QString::fromLatin1(i % 3 == 0 ? "b" : i % 3 == 1 ? "A" : "a");
        item.strFields[9] = QString::fromLatin1(random() % 2 ? "Enable" : "Disable");
        item.strFields[6] = RandomDate(random);
        table.push_back(item);
    }
    std::shuffle(table.begin(), table.end(), random);
    const struct {
        int32_t listType, column, order;
    } cases[] = { { kRunList, 1, 1 }, { kRunList, 1, 2 }, { kRunList, 10, 1 }, { kRunList, 10, 2 },
        { kPauseList, 7, 1 }, { kFinishList, 7, 2 }, { kRunList, 0, 2 }, { kRunList, 0, 1 } };
    for (const auto& c : cases) {
        CJobItemArray sorted = ToArray(table);
        sorted.Sort(c.listType, CJobSortInfo(c.column, c.order));
        EXPECT_TRUE(sorted.IsEqual(ToArray(ReferenceSort(table, c.listType, c.column, c.order))))
            << "list " << c.listType << ", column " << c.column << ", order " << c.order;
    }
}
