#pragma once
// One download task as a task list shows it, the owning list of tasks, and how a
// list is sorted.
//
// A task is its 0-based position among the accepted lines of the reply it came
// from (nIndex, the "task_index" of task requests) and up to ten field texts in
// the order of the line; which text means what depends on the list and on the
// service's version class (see TaskListParser.h).
//
// Lists are list type 1 (run), 2 (pause), 4 (finish); -8 stands for no list.
//
// Threads. These are plain values without any locking of their own; a refresh
// worker keeps its held list under its lock and hands out copies.
#include <QString>
#include <cstdint>
#include <vector>

// List types, as the rest of the task code passes them around.
enum JobListType : int32_t {
    kRunList = 1,
    kPauseList = 2,
    kFinishList = 4,
    kNoList = -8,
};

class CJobItem {
public:
    static constexpr int kFieldCount = 10;

    CJobItem() = default;
    virtual ~CJobItem() = default;
    CJobItem(const CJobItem&) = default;
    CJobItem& operator=(const CJobItem&) = default;
    CJobItem(CJobItem&&) noexcept = default;
    CJobItem& operator=(CJobItem&&) noexcept = default;

    // Same index and all ten texts equal code unit for code unit (case matters).
    bool IsEqual(const CJobItem& other) const;
    bool operator==(const CJobItem& other) const { return IsEqual(other); }
    bool operator!=(const CJobItem& other) const { return !IsEqual(other); }

    int32_t nIndex = 0;
    QString strFields[kFieldCount];
};

// How a list is sorted: by a column of the task list view and an order.
class CJobSortInfo {
public:
    CJobSortInfo() = default;
    CJobSortInfo(int32_t column, int32_t order)
        : nColumn(column)
        , nOrder(order)
    {
    }
    virtual ~CJobSortInfo() = default;
    CJobSortInfo(const CJobSortInfo&) = default;
    CJobSortInfo& operator=(const CJobSortInfo&) = default;

    bool operator==(const CJobSortInfo& other) const
    {
        return nColumn == other.nColumn && nOrder == other.nOrder;
    }
    bool operator!=(const CJobSortInfo& other) const { return !(*this == other); }

    // 0 is "No" (the task index); a column c >= 1 shows strFields[c - 1].
    int32_t nColumn = 0;
    // 0 the service's order, 1 ascending, 2 descending.
    int32_t nOrder = 0;

    static constexpr int32_t kOrderNone = 0;
    static constexpr int32_t kOrderAscending = 1;
    static constexpr int32_t kOrderDescending = 2;
};

// An ordered list of tasks that owns its records.
class CJobItemArray {
public:
    CJobItemArray() = default;
    virtual ~CJobItemArray() = default;
    CJobItemArray(const CJobItemArray&) = default;
    CJobItemArray& operator=(const CJobItemArray&) = default;
    CJobItemArray(CJobItemArray&&) noexcept = default;
    CJobItemArray& operator=(CJobItemArray&&) noexcept = default;

    int GetCount() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    // Callers keep pos within 0 .. GetCount() - 1.
    const CJobItem& GetAt(int pos) const { return m_items[static_cast<size_t>(pos)]; }

    // Adds a copy of item at the end.
    void Add(const CJobItem& item) { m_items.push_back(item); }
    // Replaces the record at pos (0 .. GetCount() - 1) by a copy of item.
    void SetAt(int pos, const CJobItem& item) { m_items[static_cast<size_t>(pos)] = item; }
    void RemoveAll() { m_items.clear(); }

    // Copies source into the records both arrays have, then appends copies of the
    // source's further records or drops this array's surplus from the end.
    void Assign(const CJobItemArray& source);
    // Same number of records, and equal records at every position.
    bool IsEqual(const CJobItemArray& other) const;

    // Sorts in place by the sort info, for a list of listType:
    //  - columns 1 .. 9 (and 10 on the run list) with an order: by the column's
    //    texts, compared without regard to case (numbers too, as texts); the
    //    date columns (finish list 3 and 7, pause list 7) by the dates they hold;
    //  - otherwise by nIndex: descending for column 0 with order 2, else ascending.
    // The result is that of the program's long-standing quadratic sort (passes of
    // adjacent key swaps, then each key's first record from position i on swapped
    // into i; a selection sort for the index), record for record, equal keys
    // included; it takes n log n steps, so a long list cannot stall its caller.
    void Sort(int32_t listType, const CJobSortInfo& sortInfo);

private:
    void SortByText(int32_t listType, int column, int32_t order);
    void SortByIndex(bool descending);

    std::vector<CJobItem> m_items;
};
