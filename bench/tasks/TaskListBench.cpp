// Parse and sort of a full task list (99 tasks, the service's limit), as a refresh
// worker does it every second for the list on screen. Prints the time per list for
// each sort, and its ratio to the parse in the service's order measured in the
// same run.
//
// Then every column: a refresh (parse, then sort by the column, ascending and
// descending) of 99 and of 10,000 tasks, the worst column of each printed as a
// "figure" line for bench/run.
//
// Then long lists, as a misbehaving server could send: the sort of a header click
// against the quadratic search-and-swap sort it replaced (kept below as the
// baseline), measured on 1000 and 2000 tasks, and on 8000 tasks with the baseline
// estimated from the 2000-task figure (it grows with the square of the count).
// "--full-baseline" measures the baseline on 8000 tasks too (minutes in a debug
// build); "--columns-only" leaves the long lists out.
#include "tasks/SortStringArray.h"
#include "tasks/TaskListParser.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A run list of class 1 ("1.0"): task, status, size, percent, rate, upload rate,
// seed / peer, time left, share rate, DHT.
QString RunListBody(int tasks)
{
    QString body;
    for (int i = 0; i < tasks; ++i) {
        const int scrambled = (i * 37) % tasks;
        body += QStringLiteral("\"http://mirror.example.org/pool/%1/image-%2.iso\",\"Downloading\",\"%3.5\","
                               "\"%4.0\",\"%5.2\",\"0.0\",\"%6 / %7\",\" 1:%8:00\",\"0.00\",\"-\"\n")
                    .arg(scrambled % 7)
                    .arg(scrambled)
                    .arg(100 + scrambled * 13)
                    .arg(scrambled % 100)
                    .arg(50 + (scrambled * 7) % 300)
                    .arg(scrambled % 5)
                    .arg(scrambled % 11)
                    .arg(scrambled % 60, 2, 10, QLatin1Char('0'));
    }
    return body;
}

// A finish list with dates, for the date sort.
QString FinishListBody(int tasks)
{
    static const char* const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    QString body;
    for (int i = 0; i < tasks; ++i) {
        const int s = (i * 37) % tasks;
        const QString date = QStringLiteral("Mon %1 %2 %3:00:00 %4")
                                 .arg(QLatin1String(months[s % 12]))
                                 .arg(1 + s % 28, 2)
                                 .arg(s % 24, 2, 10, QLatin1Char('0'))
                                 .arg(2008 + s % 3);
        body += QStringLiteral("\"file-%1.zip\",\"%2.0\",\"%3\",\"%2.0\",\"0.0\",\"-\",\"%3\"\n")
                    .arg(s)
                    .arg(10 + s)
                    .arg(date);
    }
    return body;
}

double MicrosecondsPerList(const QString& body, int32_t listType, int32_t versionClass, CJobSortInfo sort,
    int tasks = 99, int rounds = 2000)
{
    int sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        sink += ParseTaskList(body, listType, versionClass, sort).GetCount();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (sink != rounds * tasks)
        std::printf("unexpected task count %d\n", sink / rounds);
    return std::chrono::duration<double, std::micro>(elapsed).count() / rounds;
}

// The sort as it used to be: passes of adjacent swaps over the keys, then each key's
// first record from position i on swapped into i (text columns other than dates).
void QuadraticTextSort(std::vector<CJobItem>& items, int field, bool ascending)
{
    const int count = static_cast<int>(items.size());
    std::vector<QString> keys;
    for (const CJobItem& item : items)
        keys.push_back(item.strFields[field]);
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int p = 0; p + 1 < count; ++p) {
            if (CSortStringArray::CompareNoCase(keys[p], keys[p + 1]) > 0) {
                std::swap(keys[p], keys[p + 1]);
                swapped = true;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const QString& key = keys[ascending ? i : count - 1 - i];
        for (int j = i; j < count; ++j) {
            if (items[j].strFields[field] == key) {
                std::swap(items[i], items[j]);
                break;
            }
        }
    }
}

template <class Sort> double MillisecondsPerSort(const CJobItemArray& list, int rounds, Sort sort)
{
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        CJobItemArray copy = list;
        const auto start = std::chrono::steady_clock::now();
        sort(copy);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return total / rounds;
}

double QuadraticMilliseconds(const CJobItemArray& list)
{
    return MillisecondsPerSort(list, 1, [](CJobItemArray& copy) {
        std::vector<CJobItem> items;
        for (int i = 0; i < copy.GetCount(); ++i)
            items.push_back(copy.GetAt(i));
        QuadraticTextSort(items, 0, true);
    });
}

double ClickMilliseconds(const CJobItemArray& list, int rounds)
{
    return MillisecondsPerSort(
        list, rounds, [](CJobItemArray& copy) { copy.Sort(kRunList, CJobSortInfo(1, 1)); });
}

void LongLists(bool fullBaseline)
{
    std::printf(
        "\n%-52s %12s %12s %10s\n", "header click, Download task ascending", "before ms", "now ms", "ratio");
    double before2000 = 0;
    for (int tasks : { 1000, 2000 }) {
        const CJobItemArray list = ParseTaskList(RunListBody(tasks), kRunList, 1, CJobSortInfo(0, 0));
        const double before = QuadraticMilliseconds(list);
        const double now = ClickMilliseconds(list, 5);
        if (tasks == 2000)
            before2000 = before;
        std::printf("%-52s %12.1f %12.2f %10.5f\n", (std::to_string(tasks) + " tasks").c_str(), before, now,
            now / before);
    }

    constexpr int kTasks = 8000;
    const QString run = RunListBody(kTasks);
    const CJobItemArray list = ParseTaskList(run, kRunList, 1, CJobSortInfo(0, 0));
    const double before = fullBaseline ? QuadraticMilliseconds(list) : before2000 * 16;
    const double now = ClickMilliseconds(list, 5);
    const std::string label = "8000 tasks (" + std::to_string(run.toUtf8().size() / 1024) + " KB)"
        + (fullBaseline ? "" : ", before estimated");
    std::printf("%-52s %12.1f %12.2f %10.5f\n", label.c_str(), before, now, now / before);

    // What every refresh of such a list costs now: parse and the default sort.
    std::printf("%-52s %12s %12.2f\n", "8000 tasks, refresh: parse + No descending", "",
        MicrosecondsPerList(run, kRunList, 1, CJobSortInfo(0, 2), kTasks, 5) / 1000);
    const CJobItemArray dated = ParseTaskList(FinishListBody(kTasks), kFinishList, 1, CJobSortInfo(0, 0));
    std::printf("%-52s %12s %12.2f\n", "8000 tasks, click on Finish time (dates)", "",
        MillisecondsPerSort(
            dated, 5, [](CJobItemArray& copy) { copy.Sort(kFinishList, CJobSortInfo(3, 1)); }));
}

// Parse and sort by every column of the run list (both orders), on this thread as
// a refresh worker does; the slowest column's time per list.
void EveryColumn(int tasks, int rounds, const char* name)
{
    const QString body = RunListBody(tasks);
    const double parse = MicrosecondsPerList(body, kRunList, 1, CJobSortInfo(0, 0), tasks, rounds);
    double worst = 0;
    int worstColumn = 0;
    for (int column = 0; column <= CJobItem::kFieldCount; ++column) {
        for (int32_t order : { CJobSortInfo::kOrderAscending, CJobSortInfo::kOrderDescending }) {
            const double us
                = MicrosecondsPerList(body, kRunList, 1, CJobSortInfo(column, order), tasks, rounds);
            if (us > worst) {
                worst = us;
                worstColumn = column;
            }
        }
    }
    std::printf("%d tasks: parse %.1f us; parse and sort, slowest column (%d) %.1f us\n", tasks, parse,
        worstColumn, worst);
    std::printf("figure parse_%s_us %.2f\n", name, parse);
    std::printf("figure parse_sort_%s_worst_us %.2f\n", name, worst);
}

} // namespace

int main(int argc, char** argv)
{
    const bool fullBaseline = argc > 1 && std::strcmp(argv[1], "--full-baseline") == 0;
    const QString run = RunListBody(99);
    const QString finish = FinishListBody(99);
    const double baseline = MicrosecondsPerList(run, kRunList, 1, CJobSortInfo(0, 0));
    std::printf("%-40s %10s %8s\n", "99 tasks", "us/list", "ratio");
    std::printf("%-40s %10.1f %8.2f\n", "run list, service's order (baseline)", baseline, 1.0);
    struct Case {
        const char* name;
        const QString* body;
        int32_t list;
        CJobSortInfo sort;
    } cases[] = {
        { "run list, No descending (default)", &run, kRunList, CJobSortInfo(0, 2) },
        { "run list, Download task ascending", &run, kRunList, CJobSortInfo(1, 1) },
        { "run list, Size descending", &run, kRunList, CJobSortInfo(3, 2) },
        { "finish list, Finish time ascending", &finish, kFinishList, CJobSortInfo(3, 1) },
    };
    for (const Case& c : cases) {
        const double us = MicrosecondsPerList(*c.body, c.list, 1, c.sort);
        std::printf("%-40s %10.1f %8.2f\n", c.name, us, us / baseline);
    }
    std::printf("\n");
    EveryColumn(99, 1000, "99");
    EveryColumn(10000, 3, "10k");
    if (!(argc > 1 && std::strcmp(argv[1], "--columns-only") == 0))
        LongLists(fullBaseline);
    return 0;
}
