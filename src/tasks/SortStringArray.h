#pragma once
// The keys of a task-list sort: a string array with the two sorts the task lists
// use. Both run passes of adjacent swaps until a pass swaps nothing, which keeps
// equal keys in their order; the lists hold at most 99 tasks.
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

    // The task dates (asctime layout, "Mon Jul 26 09:05:33 2010") at pos and pos + 1:
    // swaps them when the first is later and says whether it swapped. Compares the
    // year (from position 20 on), then the month (positions 4 to 6, by name; an
    // unknown name counts as December), then day and time (positions 8 to 18).
    bool SwapIfLater(int pos);

    // <0, 0, >0: character by character by code value after folding each UTF-16
    // unit to lower case; a text that is a prefix of the other is smaller.
    static int CompareNoCase(QStringView a, QStringView b);
    // 0 for "Jan" .. 10 for "Nov" (any case), 11 for anything else.
    static int MonthNumber(QStringView name);

private:
    void Swap(int pos);

    QStringList m_strings;
};
