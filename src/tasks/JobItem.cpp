#include "tasks/JobItem.h"

#include "tasks/SortStringArray.h"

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

void CJobItemArray::SortByText(int32_t listType, int column, int32_t order)
{
    const int field = column - 1;
    const int count = GetCount();

    CSortStringArray keys;
    for (const CJobItem& item : m_items)
        keys.Add(item.strFields[field]);

    const bool dateColumn = (listType == kFinishList && (column == 3 || column == 7))
        || (listType == kPauseList && column == 7);
    if (dateColumn) {
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int p = 0; p + 1 < count; ++p) {
                if (keys.SwapIfLater(p))
                    swapped = true;
            }
        }
    } else {
        keys.SortNoCase();
    }

    // Put the records in the order of their keys. The texts at i and beyond are
    // always the keys not yet placed, so the search finds the key; texts that the
    // sort found equal (abc, ABC) are told apart here by their exact case.
    for (int i = 0; i < count; ++i) {
        const QString& key = keys.GetAt(order == CJobSortInfo::kOrderAscending ? i : count - 1 - i);
        for (int j = i; j < count; ++j) {
            if (m_items[static_cast<size_t>(j)].strFields[field] == key) {
                if (j != i)
                    std::swap(m_items[static_cast<size_t>(i)], m_items[static_cast<size_t>(j)]);
                break;
            }
        }
    }
}

void CJobItemArray::SortByIndex(bool descending)
{
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        int best = i;
        for (int j = i + 1; j < count; ++j) {
            const int32_t candidate = m_items[static_cast<size_t>(j)].nIndex;
            const int32_t current = m_items[static_cast<size_t>(best)].nIndex;
            if (descending ? candidate > current : candidate < current)
                best = j;
        }
        if (best != i)
            std::swap(m_items[static_cast<size_t>(i)], m_items[static_cast<size_t>(best)]);
    }
}
