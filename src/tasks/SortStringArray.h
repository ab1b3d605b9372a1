#pragma once
// The keys of a task-list sort: a string array with the two sorts the task lists
// use. Both give the order that passes of adjacent swaps (swap a pair when the first
// is greater, repeat until a pass swaps nothing) would give: ascending, and equal
// keys in the order they came in. They get it from a stable merge sort, so that a
// list far longer than the service's 99 tasks (a misbehaving server's) costs
// n log n comparisons, not n squared.
#include <QString>
#include <QStringList>
#include <QStringView>

class CSortStringArray {
public:
    CSortStringArray() = default;
    virtual ~CSortStringArray() = default;

    void Add(const QString& text) { m_strings.append(text); }
    int GetCount() const { return static_cast<int>(m_strings.size()); }
    const QString& GetAt(int pos) const { return m_strings.at(pos); }

    // Ascending, letters compared without regard to case. Numbers are texts here,
    // so "10.5" sorts before "9.2".
    void SortNoCase();
    // Ascending by the task dates they hold (CompareDates); the result of calling
    // SwapIfLater for every adjacent pair until nothing swaps.
    void SortDates();

    // The task dates (asctime layout, "Mon Jul 26 09:05:33 2010") at pos and pos + 1:
    // swaps them when the first is later and says whether it swapped. Compares the
    // year (from position 20 on), then the month (positions 4 to 6, by name; an
    // unknown name counts as December), then day and time (positions 8 to 18).
    bool SwapIfLater(int pos);

    // <0, 0, >0 for two task dates: year, then month, then day and time, as
    // SwapIfLater compares them (it swaps when this is > 0).
    static int CompareDates(QStringView a, QStringView b);
    // <0, 0, >0: character by character by code value after folding each UTF-16
    // unit to lower case; a text that is a prefix of the other is smaller.
    static int CompareNoCase(QStringView a, QStringView b);
    // 0 for "Jan" .. 10 for "Nov" (any case), 11 for anything else.
    static int MonthNumber(QStringView name);

private:
    void Swap(int pos);

    QStringList m_strings;
};
