// The worker's operations that need no thread and no server.
#include "tasks/JobWorker.h"

#include <gtest/gtest.h>

#include <QList>
#include <ostream>
#include <string>

// Names parameterised cases after their `name` member.
struct CaseName {
    // Returns the case's name as the test suffix, so each name below keeps to letters, digits and
    // underscores.
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

// Each case gets a fresh worker on one shared environment; only the three known list types are
// accepted, a rejected one leaves kNoList and an empty path, and the server number 5 and class 1
// are stored either way.
TEST(CJobWorker, SetupPicksTheRequestPathByListType)
{
    WorkerEnvironment environment;
    struct Case {
        int32_t listType;
        bool accepted;
        int32_t storedType;
        QString path;
    } cases[] = {
        { kRunList, true, kRunList, QStringLiteral("/cgi-bin/Drover/Get_DL_List.cgi?status=run") },
        { kPauseList, true, kPauseList, QStringLiteral("/cgi-bin/Drover/Get_DL_List.cgi?status=pause") },
        { kFinishList, true, kFinishList, QStringLiteral("/cgi-bin/Drover/Get_DL_List.cgi?status=finish") },
        { 3, false, kNoList, QString() },
        { 0, false, kNoList, QString() },
        { kNoList, false, kNoList, QString() },
    };
    for (const Case& c : cases) {
        CJobWorker worker(environment);
        // The list type is streamed on failure so the failing case can be told apart.
        EXPECT_EQ(worker.Setup(5, QStringLiteral("127.0.0.1"), 8080, QStringLiteral("admin"),
                      QStringLiteral("pw"), c.listType, 1, nullptr, nullptr),
            c.accepted)
            << c.listType;
        EXPECT_EQ(worker.ListType(), c.storedType);
        EXPECT_EQ(worker.RequestPath(), c.path);
        EXPECT_EQ(worker.ServerNumber(), 5);
        EXPECT_EQ(worker.VersionClass(), 1);
    }
}

// Checks the state of a worker that has had no Setup and no fetch.
TEST(CJobWorker, NewWorkerSortsByNumberDescendingAndIsIdle)
{
    WorkerEnvironment environment;
    CJobWorker worker(environment);
    EXPECT_EQ(worker.GetSortInfo(), CJobSortInfo(0, CJobSortInfo::kOrderDescending));
    EXPECT_EQ(worker.ListType(), kNoList);
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_FALSE(worker.IsShown());
    EXPECT_FALSE(worker.IsActive());
    EXPECT_TRUE(worker.Stop()); // nothing to stop
    EXPECT_EQ(worker.GetCount(), 0);
    EXPECT_EQ(worker.GetItem(0).nIndex, -1); // out of range: an empty record
    int32_t down = 11, up = 22;
    QString text = QStringLiteral("kept");
    // With no records the summary fails and leaves all three outputs untouched, which the preset
    // 11, 22 and "kept" reveal.
    EXPECT_FALSE(worker.GetRunSummary(0, down, up, text));
    EXPECT_EQ(down, 11);
    EXPECT_EQ(up, 22);
    EXPECT_EQ(text, QStringLiteral("kept"));
}

// The columns clicked in turn, and the sort they must leave behind.
struct ClickCase {
    const char* name;
    QList<int> clicks;
    CJobSortInfo expected;
};

// Lets gtest print a case by its name.
void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.name;
}

class SortByColumnTest : public ::testing::TestWithParam<ClickCase> { };

// Clicks on one column cycle its order 1, 2, 0, 1; a click on another column starts that column at
// 1, whatever the previous order.
TEST_P(SortByColumnTest, CyclesAscendingDescendingNone)
{
    const ClickCase c = GetParam();
    WorkerEnvironment environment;
    CJobWorker worker(environment);
    worker.Setup(0, QStringLiteral("127.0.0.1"), 8080, QString(), QString(), kRunList, 1, nullptr, nullptr);
    for (int column : c.clicks)
        worker.SortByColumn(column);
    const CJobSortInfo sort = worker.GetSortInfo();
    EXPECT_EQ(sort.nColumn, c.expected.nColumn);
    EXPECT_EQ(sort.nOrder, c.expected.nOrder);
}

// From the default (0, 2), one click on column 0 gives order 0 and a second gives 1.
INSTANTIATE_TEST_SUITE_P(Clicks, SortByColumnTest,
    ::testing::Values(ClickCase { "one", { 3 }, { 3, 1 } }, ClickCase { "two", { 3, 3 }, { 3, 2 } },
        ClickCase { "three", { 3, 3, 3 }, { 3, 0 } }, ClickCase { "four", { 3, 3, 3, 3 }, { 3, 1 } },
        ClickCase { "other_after_one", { 3, 5 }, { 5, 1 } },
        ClickCase { "other_after_two", { 3, 3, 5 }, { 5, 1 } },
        ClickCase { "other_after_three", { 3, 3, 3, 5 }, { 5, 1 } },
        // The new worker sorts column 0 descending: a click on "No" returns to the service's order.
        ClickCase { "number_first", { 0 }, { 0, 0 } }, ClickCase { "number_twice", { 0, 0 }, { 0, 1 } }),
    CaseName());
