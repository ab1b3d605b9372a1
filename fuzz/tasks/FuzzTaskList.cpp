// Feeds arbitrary bytes, decoded as a server reply is, to the task-list parser for
// every list and version class and a sort, and checks what the parser promises:
// the caps, the task numbering, the field texts and the sort order.
//
// Input: byte 0 picks the list (bits 0-1: run, pause, finish, none) and the version
// class (bits 2-3: 0..3); byte 1 the sort column (0..11, one past the columns) and
// its order (0..2); the rest is the reply.
#include "FuzzTargets.h"

#include "tasks/JobItem.h"
#include "tasks/SortStringArray.h"
#include "tasks/TaskListParser.h"

#include <QString>
#include <vector>

namespace {

// "%2u:%02u:%02u", or the infinity sign for a rate of 0.
bool IsTimeLeft(const QString& text)
{
    if (text == QString(QChar(0x221E)))
        return true;
    const qsizetype size = text.size();
    if (size < 8 || text.at(size - 3) != QLatin1Char(':') || text.at(size - 6) != QLatin1Char(':'))
        return false;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const bool separator = i == size - 3 || i == size - 6;
        if (!separator && !c.isDigit() && !(i == 0 && c == QLatin1Char(' ')))
            return false;
    }
    return text.at(size - 5) <= QLatin1Char('5') && text.at(size - 2) <= QLatin1Char('5');
}

} // namespace

int FuzzTaskList(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const int32_t kLists[] = { kRunList, kPauseList, kFinishList, kNoList };
    const int32_t listType = kLists[data[0] & 3];
    const int32_t versionClass = (data[0] >> 2) & 3;
    const CJobSortInfo sortInfo(data[1] % 12, (data[1] / 12) % 3);
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    const CJobItemArray tasks = ParseTaskList(body, listType, versionClass, sortInfo);
    const int needed = TaskLineFieldCount(listType, versionClass);
    const int count = tasks.GetCount();
    FUZZ_CHECK(needed > 0 || count == 0);
    FUZZ_CHECK(count <= kMaxTaskListTasks);

    // Every accepted line is one task, numbered 0 .. count - 1 in reply order.
    std::vector<bool> seen(size_t(count), false);
    for (int i = 0; i < count; ++i) {
        const CJobItem& task = tasks.GetAt(i);
        FUZZ_CHECK(task.nIndex >= 0 && task.nIndex < count);
        if (task.nIndex < 0 || task.nIndex >= count)
            continue;
        FUZZ_CHECK(!seen[size_t(task.nIndex)]);
        seen[size_t(task.nIndex)] = true;
        // A quoted field holds neither a quote nor a line end.
        for (int f = 0; f < needed; ++f) {
            FUZZ_CHECK(!task.strFields[f].contains(QLatin1Char('"')));
            FUZZ_CHECK(!task.strFields[f].contains(QLatin1Char('\n')));
        }
        if (listType == kRunList && versionClass != 1)
            FUZZ_CHECK(IsTimeLeft(task.strFields[7]));
        else if (needed == 7)
            FUZZ_CHECK(task.strFields[7].isEmpty());
        for (int f = qMax(needed, 8); f < CJobItem::kFieldCount; ++f)
            FUZZ_CHECK(task.strFields[f].isEmpty());
    }

    // Sorting is a rearrangement: back in index order it is the service's order.
    CJobItemArray byIndex = tasks;
    byIndex.Sort(listType, CJobSortInfo(0, CJobSortInfo::kOrderAscending));
    FUZZ_CHECK(byIndex.IsEqual(ParseTaskList(body, listType, versionClass, CJobSortInfo())));
    for (int i = 0; i < byIndex.GetCount(); ++i)
        FUZZ_CHECK(byIndex.GetAt(i).nIndex == i);

    // A sort by a text column leaves every neighbouring pair in order.
    const int column = sortInfo.nColumn;
    const bool textColumn = (column >= 1 && column <= 9) || (column == 10 && listType == kRunList);
    if (textColumn && sortInfo.nOrder != CJobSortInfo::kOrderNone) {
        const bool dateColumn = (listType == kFinishList && (column == 3 || column == 7))
            || (listType == kPauseList && column == 7);
        const int sign = sortInfo.nOrder == CJobSortInfo::kOrderAscending ? 1 : -1;
        for (int i = 0; i + 1 < count; ++i) {
            const QString& a = tasks.GetAt(i).strFields[column - 1];
            const QString& b = tasks.GetAt(i + 1).strFields[column - 1];
            const int order
                = dateColumn ? CSortStringArray::CompareDates(a, b) : CSortStringArray::CompareNoCase(a, b);
            FUZZ_CHECK(sign * order <= 0);
        }
    }
    return 0;
}
