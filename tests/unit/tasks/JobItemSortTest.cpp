#include "tasks/JobItem.h"
#include "tasks/SortStringArray.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <ostream>
#include <string>

// Names parameterised cases after their `name` member.
struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

namespace {

CJobItem Item(int index, int field, const QString& text)
{
    CJobItem item;
    item.nIndex = index;
    item.strFields[0] = QStringLiteral("task %1").arg(index);
    item.strFields[field] = text;
    return item;
}

// Records 0, 1, ... whose text `field` is texts[i].
CJobItemArray WithTexts(int field, const QStringList& texts)
{
    CJobItemArray items;
    for (int i = 0; i < texts.size(); ++i)
        items.Add(Item(i, field, texts.at(i)));
    return items;
}

QList<int> Indexes(const CJobItemArray& items)
{
    QList<int> indexes;
    for (int i = 0; i < items.GetCount(); ++i)
        indexes << items.GetAt(i).nIndex;
    return indexes;
}

} // namespace

TEST(CJobItem, EqualWhenIndexAndAllTextsMatchExactly)
{
    CJobItem a = Item(3, 9, QStringLiteral("Enable"));
    CJobItem b = a;
    EXPECT_TRUE(a.IsEqual(b));
    b.nIndex = 4;
    EXPECT_FALSE(a.IsEqual(b));
    b = a;
    b.strFields[9] = QStringLiteral("enable"); // case matters
    EXPECT_FALSE(a.IsEqual(b));
    b = a;
    b.strFields[5] = QStringLiteral(" ");
    EXPECT_FALSE(a.IsEqual(b));
}

TEST(CJobItemArray, IsEqualComparesCountAndEveryPosition)
{
    const CJobItemArray abc = WithTexts(1, { "a", "b", "c" });
    EXPECT_TRUE(abc.IsEqual(WithTexts(1, { "a", "b", "c" })));
    EXPECT_FALSE(abc.IsEqual(WithTexts(1, { "a", "b" })));
    EXPECT_FALSE(abc.IsEqual(WithTexts(1, { "a", "b", "C" })));
    EXPECT_TRUE(CJobItemArray().IsEqual(CJobItemArray()));
    EXPECT_FALSE(CJobItemArray().IsEqual(abc));
}

TEST(CJobItemArray, AssignMakesBothEqualWhateverTheSizes)
{
    const CJobItemArray sources[] = { WithTexts(2, {}), WithTexts(2, { "x" }),
        WithTexts(2, { "x", "y", "z" }), WithTexts(2, { "p", "q", "r", "s", "t" }) };
    for (const CJobItemArray& start : sources) {
        for (const CJobItemArray& source : sources) {
            CJobItemArray target = start;
            target.Assign(source);
            EXPECT_TRUE(target.IsEqual(source)) << start.GetCount() << " <- " << source.GetCount();
        }
    }
}

TEST(CJobItemArray, SetAtReplacesWithACopy)
{
    CJobItemArray items = WithTexts(1, { "a", "b" });
    CJobItem replacement = Item(7, 1, QStringLiteral("z"));
    items.SetAt(1, replacement);
    replacement.strFields[1] = QStringLiteral("changed later");
    EXPECT_EQ(items.GetAt(1).nIndex, 7);
    EXPECT_EQ(items.GetAt(1).strFields[1], QStringLiteral("z"));
}

struct SortCase {
    const char* name;
    int32_t listType;
    int32_t column;
    int32_t order;
    QStringList texts; // text (column - 1) of records 0, 1, ... (column 0: text 0)
    QList<int> expected; // indexes after the sort
};

void PrintTo(const SortCase& c, std::ostream* os)
{
    *os << c.name;
}

class SortTest : public ::testing::TestWithParam<SortCase> { };

TEST_P(SortTest, OrdersTheRecords)
{
    const SortCase c = GetParam();
    const int field = c.column >= 1 && c.column <= 10 ? c.column - 1 : 0;
    CJobItemArray items = WithTexts(field, c.texts);
    items.Sort(c.listType, CJobSortInfo(c.column, c.order));
    EXPECT_EQ(Indexes(items), c.expected);
}

const QString kDec31_2009 = QStringLiteral("Thu Dec 31 23:59:59 2009");
const QString kJan01_2010 = QStringLiteral("Fri Jan  1 00:00:01 2010");
const QString kNov30_2010 = QStringLiteral("Tue Nov 30 10:00:00 2010");
const QString kBad01_2010 = QStringLiteral("Wed Xyz  1 00:00:00 2010"); // unknown month
const QString kJul26_2010 = QStringLiteral("Mon Jul 26 09:05:33 2010");
const QString kJul06_2010 = QStringLiteral("Tue Jul  6 09:05:33 2010");

INSTANTIATE_TEST_SUITE_P(Cases, SortTest,
    ::testing::Values(
        // The default of a new worker: highest "No" on top.
        SortCase { "index_descending", kRunList, 0, 2, { "a", "b", "c", "d", "e" }, { 4, 3, 2, 1, 0 } },
        SortCase { "index_ascending", kRunList, 0, 1, { "a", "b" }, { 0, 1 } },
        // Order 0 keeps the service's order whatever column is recorded.
        SortCase { "order_none_text_column", kRunList, 3, 0, { "b", "a", "c" }, { 0, 1, 2 } },
        // Numbers are texts: 10.5 before 9.2.
        SortCase { "size_as_text", kPauseList, 2, 1, { "9.2", "10.5", "700.0" }, { 1, 2, 0 } },
        SortCase { "size_as_text_descending", kPauseList, 2, 2, { "9.2", "10.5", "700.0" }, { 0, 2, 1 } },
        SortCase { "no_case", kRunList, 1, 1, { "cherry", "Banana", "apple" }, { 2, 1, 0 } },
        // abc and ABC sort as equal; both keep a place, in their order.
        SortCase {
            "equal_keys_keep_their_places", kRunList, 1, 1, { "b", "ABC", "abc", "a" }, { 3, 1, 2, 0 } },
        SortCase { "equal_keys_other_order", kRunList, 1, 1, { "abc", "ABC" }, { 0, 1 } },
        SortCase { "equal_keys_descending", kRunList, 1, 2, { "b", "ABC", "abc", "a" }, { 0, 2, 1, 3 } },
        SortCase { "duplicate_texts", kRunList, 2, 1, { "x", "y", "x" }, { 0, 2, 1 } },
        SortCase { "prefix_first", kRunList, 1, 1, { "abcd", "abc", "ab" }, { 2, 1, 0 } },
        // Start time of the pause list is a date column.
        SortCase { "pause_start_time", kPauseList, 7, 1, { kJan01_2010, kDec31_2009 }, { 1, 0 } },
        SortCase { "pause_start_time_descending", kPauseList, 7, 2, { kDec31_2009, kJan01_2010 }, { 1, 0 } },
        // An unknown month counts as December: after the same year's November.
        SortCase { "unknown_month_after_november", kPauseList, 7, 1, { kBad01_2010, kNov30_2010 }, { 1, 0 } },
        // The day is blank-padded in the asctime layout: " 6" before "26".
        SortCase { "padded_day", kFinishList, 7, 1, { kJul26_2010, kJul06_2010 }, { 1, 0 } },
        SortCase { "finish_time", kFinishList, 3, 1, { kJan01_2010, kNov30_2010, kDec31_2009 }, { 2, 0, 1 } },
        // Column 3 of the pause list is no date column: plain text order ("Fri" < "Thu").
        SortCase { "pause_column_3_is_text", kPauseList, 3, 1, { kDec31_2009, kJan01_2010 }, { 1, 0 } },
        // Column 10 exists on the run list only (class 1's DHT).
        SortCase { "run_column_10", kRunList, 10, 1, { "Enable", "-", "Disable" }, { 1, 2, 0 } },
        SortCase { "pause_column_10_by_index", kPauseList, 10, 2, { "b", "a" }, { 0, 1 } },
        SortCase { "column_11_by_index", kRunList, 11, 2, { "b", "a" }, { 0, 1 } },
        // A negative column has no texts either: index order, never a read outside the record.
        SortCase { "negative_column_by_index", kRunList, -1, 1, { "b", "a" }, { 0, 1 } },
        SortCase { "empty_list", kRunList, 1, 1, {}, {} }),
    CaseName());

TEST(CJobItemArray, IndexSortOrdersAShuffledList)
{
    CJobItemArray items;
    for (int index : { 3, 0, 4, 1, 2 })
        items.Add(Item(index, 1, QString()));
    items.Sort(kRunList, CJobSortInfo(0, 2));
    EXPECT_EQ(Indexes(items), QList<int>({ 4, 3, 2, 1, 0 }));
    items.Sort(kRunList, CJobSortInfo(5, 0));
    EXPECT_EQ(Indexes(items), QList<int>({ 0, 1, 2, 3, 4 }));
}

TEST(CSortStringArray, MonthTableMapsTheFirstElevenMonths)
{
    const char* const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov" };
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(CSortStringArray::MonthNumber(QString::fromLatin1(months[i])), i);
        EXPECT_EQ(CSortStringArray::MonthNumber(QString::fromLatin1(months[i]).toUpper()), i);
    }
    EXPECT_EQ(CSortStringArray::MonthNumber(QStringLiteral("Dec")), 11);
    EXPECT_EQ(CSortStringArray::MonthNumber(QStringLiteral("Xyz")), 11);
    EXPECT_EQ(CSortStringArray::MonthNumber(QString()), 11);
}

TEST(CSortStringArray, DatesOfOneYearSortByMonthThenDay)
{
    const char* const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    CJobItemArray items;
    // Added latest first, two dates per month.
    int index = 0;
    for (int m = 11; m >= 0; --m) {
        for (const char* day : { "28 12:00:00", " 3 08:00:00" }) {
            const QString date
                = QStringLiteral("Mon %1 %2 2011").arg(QLatin1String(months[m]), QLatin1String(day));
            items.Add(Item(index++, 6, date));
        }
    }
    items.Sort(kFinishList, CJobSortInfo(7, 1));
    QList<int> expected;
    for (int i = 23; i >= 0; --i)
        expected << i;
    EXPECT_EQ(Indexes(items), expected);
}

TEST(CSortStringArray, SwapIfLaterComparesYearMonthDayTime)
{
    struct Case {
        QString first, second;
        bool swaps;
    } cases[] = {
        { kJan01_2010, kDec31_2009, true }, // later year
        { kDec31_2009, kJan01_2010, false }, { kNov30_2010, kJul26_2010, true }, // later month
        { kJul26_2010, kJul06_2010, true }, // later day
        { QStringLiteral("Mon Jul 26 09:05:34 2010"), kJul26_2010, true }, // later second
        { kJul26_2010, kJul26_2010, false }, // equal
        { kJul26_2010.toUpper(), kJul26_2010, false }, // equal without regard to case
        { QString(), kJul26_2010, false }, // empty year sorts first
        { QStringLiteral("short"), QString(), false }, // both without year, month 11, day ""/""
    };
    for (const Case& c : cases) {
        CSortStringArray keys;
        keys.Add(c.first);
        keys.Add(c.second);
        EXPECT_EQ(keys.SwapIfLater(0), c.swaps) << c.first.toStdString() << " / " << c.second.toStdString();
        EXPECT_EQ(keys.GetAt(0), c.swaps ? c.second : c.first);
    }
    CSortStringArray one;
    one.Add(kJul26_2010);
    EXPECT_FALSE(one.SwapIfLater(0)); // no second key
}

TEST(CSortStringArray, SortNoCaseFoldsLettersOnly)
{
    CSortStringArray keys;
    for (const char* text : { "b", "B", "a", "_", "A", "9", "" })
        keys.Add(QString::fromLatin1(text));
    keys.SortNoCase();
    QStringList sorted;
    for (int i = 0; i < keys.GetCount(); ++i)
        sorted << keys.GetAt(i);
    // By code value after folding: "" < "9" (0x39) < "_" (0x5F) < "a" = "A" < "b" = "B".
    EXPECT_EQ(sorted, QStringList({ "", "9", "_", "a", "A", "b", "B" }));
    EXPECT_EQ(
        CSortStringArray::CompareNoCase(QString::fromUtf8("\xC3\x84rger"), QString::fromUtf8("\xC3\xA4rger")),
        0);
}

// Folding covers the whole alphabet, "Z" included: an upper-case letter compares as
// its lower-case form against every other letter, and never by its own code (which
// lies below every lower-case letter and below "[", "_" and "`").
TEST(CSortStringArray, FoldingReachesEveryLetterFromAToZ)
{
    for (char16_t upper = u'A'; upper <= u'Z'; ++upper) {
        const QString up(QChar { upper });
        const QString low(QChar { char16_t(upper + 32) });
        SCOPED_TRACE(up.toStdString());
        EXPECT_EQ(CSortStringArray::CompareNoCase(up, low), 0);
        EXPECT_GT(CSortStringArray::CompareNoCase(up, QStringLiteral("`")), 0); // 0x60, just below "a"
        if (upper > u'A') {
            EXPECT_GT(CSortStringArray::CompareNoCase(up, QString(QChar { char16_t(upper + 31) })), 0);
        }
        if (upper < u'Z') {
            EXPECT_LT(CSortStringArray::CompareNoCase(up, QString(QChar { char16_t(upper + 33) })), 0);
        }
    }
    CJobItemArray items = WithTexts(1, { "Zebra", "yak", "_x", "apple", "ZOO" });
    items.Sort(kRunList, CJobSortInfo(2, CJobSortInfo::kOrderAscending));
    // "_" (0x5F) sorts before every letter; "Zebra" and "ZOO" after "yak".
    EXPECT_EQ(Indexes(items), QList<int>({ 2, 3, 1, 0, 4 }));
}
