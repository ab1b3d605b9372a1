#include "tasks/JobItem.h"

#include "tasks/SortStringArray.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

bool CJobItem::IsEqual(const CJobItem& other) const
{
    if (nIndex != other.nIndex)
        return false;
    for (int i = 0; i < kFieldCount; ++i) {
        if (strFields[i] != other.strFields[i])
            return false;
    }
    return true;
}

void CJobItemArray::Assign(const CJobItemArray& source)
{
    const int common = qMin(GetCount(), source.GetCount());
    for (int i = 0; i < common; ++i)
        m_items[static_cast<size_t>(i)] = source.m_items[static_cast<size_t>(i)];
    if (source.GetCount() > common) {
        for (int i = common; i < source.GetCount(); ++i)
            m_items.push_back(source.m_items[static_cast<size_t>(i)]);
    } else {
        m_items.resize(static_cast<size_t>(common));
    }
}

bool CJobItemArray::IsEqual(const CJobItemArray& other) const
{
    if (GetCount() != other.GetCount())
        return false;
    for (int i = 0; i < GetCount(); ++i) {
        if (!m_items[static_cast<size_t>(i)].IsEqual(other.m_items[static_cast<size_t>(i)]))
            return false;
    }
    return true;
}

void CJobItemArray::Sort(int32_t listType, const CJobSortInfo& sortInfo)
{
    const int32_t column = sortInfo.nColumn;
    const int32_t order = sortInfo.nOrder;
    // Columns below 1 have no text; a negative column is treated like any other
    // column without texts, so it can never reach outside strFields.
    const bool textColumn = (column >= 1 && column <= 9) || (column == 10 && listType == kRunList);
    if (order != CJobSortInfo::kOrderNone && textColumn)
        SortByText(listType, column, order);
    else
        SortByIndex(order == CJobSortInfo::kOrderDescending && column == 0);
}

namespace {

// Puts the records in the order the sort asks for, exactly as this search-and-swap
// does: for each position i, the first record at a position j >= i that belongs to
// group wanted[i] is swapped into i. Records of one group are interchangeable for
// the search (their key is the same), but the swaps scatter them, so which of them
// lands where depends on every swap before: it is that order which is kept here.
// Searching from i would make the arrangement quadratic; instead each group keeps
// the positions at or after i that hold one of its records, smallest first. When
// the record at i (group h) is swapped out to j, i was h's smallest position and
// j takes its place. groupAt[p] is the group of the record at p; wanted holds every
// record's group once.
void ArrangeBySwaps(
    std::vector<CJobItem>& items, std::vector<int> groupAt, const std::vector<int>& wanted, int groups)
{
    using Positions = std::priority_queue<int, std::vector<int>, std::greater<int>>;
    std::vector<Positions> positions(static_cast<size_t>(groups));
    const int count = static_cast<int>(items.size());
    for (int p = 0; p < count; ++p)
        positions[static_cast<size_t>(groupAt[static_cast<size_t>(p)])].push(p);

    for (int i = 0; i < count; ++i) {
        Positions& want = positions[static_cast<size_t>(wanted[static_cast<size_t>(i)])];
        const int j = want.top();
        want.pop();
        if (j == i)
            continue;
        Positions& displaced = positions[static_cast<size_t>(groupAt[static_cast<size_t>(i)])];
        displaced.pop(); // i itself
        displaced.push(j);
        std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
        std::swap(groupAt[static_cast<size_t>(i)], groupAt[static_cast<size_t>(j)]);
    }
}

} // namespace

void CJobItemArray::SortByText(int32_t listType, int column, int32_t order)
{
    const int field = column - 1;
    const int count = GetCount();

    // Records with exactly the same text (case matters) are one group: the search
    // for a key cannot tell them apart. Texts the sort finds equal but that differ
    // in case (abc, ABC) are different groups, told apart by the search.
    QHash<QString, int> groupOfText;
    std::vector<int> groupAt(static_cast<size_t>(count));
    CSortStringArray keys;
    for (int p = 0; p < count; ++p) {
        const QString& text = m_items[static_cast<size_t>(p)].strFields[field];
        auto group = groupOfText.constFind(text);
        if (group == groupOfText.constEnd())
            group = groupOfText.insert(text, static_cast<int>(groupOfText.size()));
        groupAt[static_cast<size_t>(p)] = group.value();
        keys.Add(text);
    }

    const bool dateColumn = (listType == kFinishList && (column == 3 || column == 7))
        || (listType == kPauseList && column == 7);
    if (dateColumn)
        keys.SortDates();
    else
        keys.SortNoCase();

    std::vector<int> wanted(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const QString& key = keys.GetAt(order == CJobSortInfo::kOrderAscending ? i : count - 1 - i);
        wanted[static_cast<size_t>(i)] = groupOfText.value(key);
    }
    ArrangeBySwaps(m_items, std::move(groupAt), wanted, static_cast<int>(groupOfText.size()));
}

void CJobItemArray::SortByIndex(bool descending)
{
    // A selection sort: position i takes the smallest (descending: largest) index
    // of the records from i on, the first of them when several share it. That is
    // the same search-and-swap with the sorted indexes as keys, and records of
    // equal index as one group.
    const int count = GetCount();
    std::vector<std::pair<int32_t, int>> byIndex; // (nIndex, position)
    byIndex.reserve(static_cast<size_t>(count));
    for (int p = 0; p < count; ++p)
        byIndex.emplace_back(m_items[static_cast<size_t>(p)].nIndex, p);
    std::sort(byIndex.begin(), byIndex.end());

    std::vector<int> groupAt(static_cast<size_t>(count));
    std::vector<int> ascending(static_cast<size_t>(count));
    int groups = 0;
    for (int k = 0; k < count; ++k) {
        if (k > 0 && byIndex[static_cast<size_t>(k)].first != byIndex[static_cast<size_t>(k - 1)].first)
            ++groups;
        groupAt[static_cast<size_t>(byIndex[static_cast<size_t>(k)].second)] = groups;
        ascending[static_cast<size_t>(k)] = groups;
    }
    if (count > 0)
        ++groups;
    if (descending)
        std::reverse(ascending.begin(), ascending.end());
    ArrangeBySwaps(m_items, std::move(groupAt), ascending, groups);
}
