// Parse and sort of a full task list (99 tasks, the service's limit), as a refresh
// worker does it every second for the list on screen. Prints the time per list for
// each sort, and its ratio to the parse in the service's order measured in the
// same run.
#include "tasks/TaskListParser.h"

#include <QString>
#include <chrono>
#include <cstdio>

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

double MicrosecondsPerList(const QString& body, int32_t listType, int32_t versionClass, CJobSortInfo sort)
{
    constexpr int kRounds = 2000;
    int sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i)
        sink += ParseTaskList(body, listType, versionClass, sort).GetCount();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (sink != kRounds * 99)
        std::printf("unexpected task count %d\n", sink / kRounds);
    return std::chrono::duration<double, std::micro>(elapsed).count() / kRounds;
}

} // namespace

int main()
{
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
    return 0;
}
