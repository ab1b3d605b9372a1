// When a task counts as finished for the tray's message: a table of list
// sequences, each step one look at the run list or the finish list of a server,
// with the names that must be reported at that step.
#include "tasks/TaskFinishWatch.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Step {
    char list; // 'r': run list, 'f': finish list, 'x': the server is forgotten
    int server;
    QStringList names; // the list's names ('r', 'f')
    QStringList reported; // what TakeFinished returns ('f')
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

const QStringList kNone;

std::vector<Case> Cases()
{
    return {
        { "LeftTheRunListThenFinished",
            { { 'r', 1, { "a", "b" }, kNone }, { 'r', 1, { "b" }, kNone }, { 'f', 1, { "a" }, { "a" } } } },
        { "ReportedOnceThoughStillListed",
            { { 'r', 1, { "a" }, kNone }, { 'r', 1, {}, kNone }, { 'f', 1, { "a" }, { "a" } },
                { 'f', 1, { "a" }, kNone }, { 'r', 1, {}, kNone }, { 'f', 1, { "a" }, kNone } } },
        { "FinishListLagsBehindTheRunList",
            { { 'r', 1, { "a" }, kNone }, { 'r', 1, {}, kNone }, { 'f', 1, {}, kNone }, { 'r', 1, {}, kNone },
                { 'f', 1, { "a" }, { "a" } } } },
        { "AlreadyFinishedWhenWatchingBegan", { { 'r', 1, {}, kNone }, { 'f', 1, { "old" }, kNone } } },
        { "FinishedBeforeTheFirstRunListWasSeen",
            { { 'f', 1, { "a" }, kNone }, { 'r', 1, {}, kNone }, { 'f', 1, { "a" }, kNone } } },
        { "StillRunningIsNotFinished",
            { { 'r', 1, { "a" }, kNone }, { 'f', 1, { "a" }, kNone }, { 'r', 1, { "a" }, kNone },
                { 'f', 1, { "a" }, kNone } } },
        { "BackInTheRunListIsNoCandidate",
            { { 'r', 1, { "a" }, kNone }, { 'r', 1, {}, kNone }, { 'r', 1, { "a" }, kNone },
                { 'f', 1, { "a" }, kNone } } },
        { "ClearedAndRunAgainIsReportedAgain",
            { { 'r', 1, { "a" }, kNone }, { 'r', 1, {}, kNone }, { 'f', 1, { "a" }, { "a" } },
                { 'f', 1, {}, kNone }, { 'r', 1, { "a" }, kNone }, { 'r', 1, {}, kNone },
                { 'f', 1, { "a" }, { "a" } } } },
        { "ServersAreApart",
            { { 'r', 1, { "a" }, kNone }, { 'r', 2, {}, kNone }, { 'r', 1, {}, kNone },
                { 'f', 2, { "a" }, kNone }, { 'f', 1, { "a" }, { "a" } } } },
        { "SeveralInTheFinishListsOrder",
            { { 'r', 1, { "a", "b", "c" }, kNone }, { 'r', 1, {}, kNone },
                { 'f', 1, { "c", "x", "a" }, { "c", "a" } }, { 'f', 1, { "c", "x", "a", "b" }, { "b" } } } },
        { "ForgottenServerStartsAfresh",
            { { 'r', 1, { "a" }, kNone }, { 'r', 1, {}, kNone }, { 'x', 1, {}, kNone },
                { 'f', 1, { "a" }, kNone } } },
    };
}

class TaskFinishWatchTest : public ::testing::TestWithParam<Case> { };

TEST_P(TaskFinishWatchTest, ReportsEachFinishOnce)
{
    CTaskFinishWatch watch;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (step.list == 'r')
            watch.SetRunList(QString::number(step.server), step.names);
        else if (step.list == 'x')
            watch.Forget(QString::number(step.server));
        else
            EXPECT_EQ(watch.TakeFinished(QString::number(step.server), step.names), step.reported);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, TaskFinishWatchTest, ::testing::ValuesIn(Cases()),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A server whose run list keeps losing tasks that never show up as finished (paused
// or deleted ones) keeps a bounded number of candidates: the oldest go first.
TEST(TaskFinishWatchBound, OldestCandidatesGoFirst)
{
    CTaskFinishWatch watch;
    QStringList all;
    for (int i = 0; i <= CTaskFinishWatch::kMaxCandidates; ++i)
        all << QStringLiteral("t%1").arg(i);
    watch.SetRunList(QStringLiteral("s"), all);
    watch.SetRunList(QStringLiteral("s"), {});
    EXPECT_EQ(watch.TakeFinished(QStringLiteral("s"), { QStringLiteral("t0"), QStringLiteral("t1") }),
        QStringList { "t1" });
}

} // namespace
