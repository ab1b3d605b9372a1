// The enabling rules of the task commands per list, selection and version class.
#include "CommandFixture.h"

#include <ostream>

using namespace commandtest;

namespace {

// One row of the rule table: the command id, the server setup, the host's list, class and
// selection, and the IsEnabled result expected.
struct RuleCase {
    const char* name;
    int command;
    const char* serverVersion; // nullptr: no current server
    int listType;
    int viewClass;
    int selectedCount;
    int taskIndex; // of the first selected row
    int rowCount;
    const char* taskText;
    // Stored into the record's share connection result before the rule runs; the Explore cases
    // expect 0 to enable and -1 or 1222 to disable.
    int shareResult;
    bool enabled;
};

// Makes gtest print a case by its name alone instead of dumping the struct.
void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class EnablingRules : public ::testing::TestWithParam<RuleCase> { };

TEST_P(EnablingRules, FollowListSelectionAndClass)
{
    const RuleCase& c = GetParam();
    // Each case builds its own backend, record and host on the stack with no simulator, so only
    // the enabling rule is exercised.
    FakeShares shares;
    RemoteSite server(&shares);
    FakeHost host;
    // Without a version the record is built but never given to the host, so CurrentServer returns
    // null.
    if (c.serverVersion) {
        server.SetVersionText(QString::fromLatin1(c.serverVersion));
        server.shareConnectionResult = c.shareResult;
        host.server = &server;
    }
    host.listType = c.listType;
    host.viewClass = c.viewClass;
    host.rowCount = c.rowCount;
    // Selected indexes count down from taskIndex; selectedCount 2 with taskIndex 2 gives 2 then 1,
    // the top-first order the host keeps, and all rows share one text.
    for (int i = 0; i < c.selectedCount; ++i)
        host.selected.push_back({ c.taskIndex - i, QString::fromLatin1(c.taskText) });
    CXMLLog log;
    CTaskCommands commands(host, log);
    // Checking connects afterwards shows the rule reads the stored result and never calls
    // AddConnection, even when the result is -1.
    EXPECT_EQ(commands.IsEnabled(c.command), c.enabled);
    // The rule never tries a share connection (it may block).
    EXPECT_EQ(shares.connects, 0);
}

// With no selected rows, taskIndex is unused, since the host then reports -1 itself.
// TorrentInsideAUrlCounts expects a URL whose name merely contains .torrent to enable the command,
// while ShareTimeNotForFtp expects an ftp URL to disable it.
const RuleCase kRules[] = {
    { "DeleteNeedsASelection", 404, "1.0", kFinishList, 1, 0, -1, 3, "", 0, false },
    { "DeleteTwoOnFinish", 404, "1.0", kFinishList, 1, 2, 2, 3, "a", 0, true },
    { "RestartOnPause", 405, "1.0", kPauseList, 1, 1, 0, 3, "a", 0, true },
    { "RestartNotOnRun", 405, "1.0", kRunList, 1, 1, 0, 3, "a", 0, false },
    { "RestartNotForTwo", 405, "1.0", kPauseList, 1, 2, 1, 3, "a", 0, false },
    { "PauseOnRun", 406, "0.5", kRunList, 2, 1, 0, 3, "a", 0, true },
    { "PauseNotOnPause", 406, "0.5", kPauseList, 2, 1, 0, 3, "a", 0, false },
    { "IncreaseNotForNo1", 408, "0.0", kRunList, 0, 1, 0, 3, "a", 0, false },
    { "IncreaseForNo2", 408, "0.0", kRunList, 0, 1, 1, 3, "a", 0, true },
    { "IncreaseNotOnClass2", 408, "0.5", kRunList, 2, 1, 1, 3, "a", 0, false },
    { "IncreaseNotUnknownVersion", 408, "2.0", kRunList, 3, 1, 1, 3, "a", 0, false },
    { "IncreaseNotWithoutServer", 408, nullptr, kRunList, 1, 1, 1, 3, "a", 0, false },
    { "IncreaseNotOnPause", 408, "1.0", kPauseList, 1, 1, 1, 3, "a", 0, false },
    { "DecreaseNotForTheLast", 409, "1.0", kRunList, 1, 1, 2, 3, "a", 0, false },
    { "DecreaseForNo1", 409, "1.0", kRunList, 1, 1, 0, 3, "a", 0, true },
    { "DecreaseNotWithoutSelection", 409, "1.0", kRunList, 1, 0, -1, 3, "", 0, false },
    { "ShareTimeClass0Torrent", 410, "0.0", kRunList, 0, 1, 0, 3, "Film.torrent", 0, true },
    { "ShareTimeClass1OnPause", 433, "1.0", kPauseList, 1, 1, 0, 3, "Film.torrent", 0, true },
    { "ShareTimeNotOnClass2", 410, "0.5", kRunList, 2, 1, 0, 3, "Film.torrent", 0, false },
    { "ShareTimeNotOnFinish", 410, "0.0", kFinishList, 0, 1, 0, 3, "Film.torrent", 0, false },
    { "TorrentInsideAUrlCounts", 433, "1.0", kRunList, 1, 1, 0, 3, "http://x/a.torrentless", 0, true },
    { "ShareTimeNotForFtp", 433, "1.0", kRunList, 1, 1, 0, 3, "ftp://x/a.iso", 0, false },
    { "DumpNotOnFinish", 411, "1.0", kFinishList, 1, 1, 0, 3, "a", 0, false },
    { "DumpOnPause", 411, "1.0", kPauseList, 1, 1, 0, 3, "a", 0, true },
    { "ExploreWithConnection", 412, "1.0", kFinishList, 1, 1, 0, 3, "a", 0, true },
    { "ExploreNeverAttempted", 412, "1.0", kFinishList, 1, 1, 0, 3, "a", -1, false },
    { "ExploreFailedConnection", 412, "1.0", kRunList, 1, 1, 0, 3, "a", 1222, false },
    { "ExploreNotForTwo", 412, "1.0", kRunList, 1, 2, 1, 3, "a", 0, false },
};
// The generator turns each case name into the test name, so names must stay unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(TaskCommands, EnablingRules, ::testing::ValuesIn(kRules),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaskCommandTitles, ShareTimeTitleFollowsTheClass)
{
    // Each version class maps to its own title id, and class 2 gets 0.
    EXPECT_EQ(CTaskCommands::ShareTimeTitleId(0), 10008);
    EXPECT_EQ(CTaskCommands::ShareTimeTitleId(1), 10072);
    EXPECT_EQ(CTaskCommands::ShareTimeTitleId(2), 0);
}

} // namespace
