// Each task command's request, log line and box against the simulator; deletion in
// descending order; commands that find the list changed since the user chose.
#include "CommandFixture.h"

#include "base/StringFormat.h"
#include "net/CgiRequest.h"
#include "resources/Resources.h"

#include <ostream>

using namespace commandtest;
using stationsim::Endpoint;
using stationsim::ListKind;

namespace {

// These are the six tasks every request test starts from. Within each list a task's position is
// its task index: a.iso, b.torrent and c.iso are 0, 1 and 2 of the run list, p.iso and q.iso are 0
// and 1 of the pause list, and f.iso is 0 of the finish list. Only b.torrent passes true, and it
// is the task the share-time test opens its dialog for.
const std::vector<std::pair<ListKind, stationsim::TaskSpec>> kLists = {
    { ListKind::Run, CommandFixture::Task("a.iso") },
    { ListKind::Run, CommandFixture::Task("b.torrent", true) },
    { ListKind::Run, CommandFixture::Task("c.iso") },
    { ListKind::Pause, CommandFixture::Task("p.iso") },
    { ListKind::Pause, CommandFixture::Task("q.iso") },
    { ListKind::Finish, CommandFixture::Task("f.iso") },
};

const std::string kPath = "/cgi-bin/Drover/DL_Task_Option.cgi?";

// Describes one command that succeeds: the list shown and the task selected before it runs, the
// command number, the simulator endpoint that must get exactly one request, the query expected
// after kPath, the single log line, and the lists the host must wake, in order.
struct RequestCase {
    const char* name;
    int listType;
    const char* task;
    int command;
    Endpoint endpoint;
    std::string target;
    QString logLine; // empty: none
    QList<int> woken;
};

// Lets GoogleTest print a case by its name rather than as raw bytes in failure messages and test
// listings.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandRequests : public CommandFixture, public ::testing::WithParamInterface<RequestCase> { };

TEST_P(CommandRequests, SendTheirRequestAndLogTheOutcome)
{
    const RequestCase& c = GetParam();
    Start("1.0", kLists, c.listType);
    Select({ c.task });
    // Asserting IsEnabled first tells a command that is greyed out for this selection apart from
    // one that runs but sends the wrong request.
    ASSERT_TRUE(m_commands->IsEnabled(c.command));
    ASSERT_TRUE(m_commands->Run(c.command));

    // Exactly one request reaches the endpoint. Its status part follows the list shown (run or
    // pause), and its task_index follows the selected row.
    EXPECT_EQ(Targets(c.endpoint), std::vector<std::string> { kPath + c.target });
    // An empty logLine means the command must log nothing; the lines joined with '|' in the
    // failure message show what was logged instead.
    if (c.logLine.isEmpty())
        EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join(QLatin1Char('|')).toStdString();
    else
        EXPECT_EQ(LogLines(), QStringList { c.logLine });
    // Every entry queued for the log, whatever its text, is attributed to the MainFrm source.
    for (int i = 0; i < m_log.QueuedCount(); ++i)
        EXPECT_EQ(m_log.QueuedAt(i)->source, QStringLiteral("MainFrm"));
    // The whole list is compared, so a list woken twice, a list missing or an extra list fails the
    // case.
    EXPECT_EQ(m_host.woken, c.woken);
    // Every wait the command entered while its request ran has been left again.
    EXPECT_EQ(m_host.waitDepth, 0);
}

// Each task_index is the task's position in kLists. For example, c.iso is third in the run list,
// so Increase sends task_index=2 and logs "the 2 job". Pause wakes the pause list its task moves
// to and Restart wakes the run list, while the priority commands and the dump wake nothing. A
// successful dump logs no line.
const RequestCase kRequests[] = {
    { "Pause", kRunList, "b.torrent", 406, Endpoint::TaskPause, "status=run&todo=pause&task_index=1",
        QStringLiteral("I Pause the 1 job in the Garnet successful."), { kPauseList } },
    { "Restart", kPauseList, "q.iso", 405, Endpoint::TaskRestart, "status=pause&todo=restart&task_index=1",
        QStringLiteral("I Restart the 1 job in the Garnet successful."), { kRunList } },
    { "Increase", kRunList, "c.iso", 408, Endpoint::TaskUp, "status=run&todo=up&task_index=2",
        QStringLiteral("I Increase the 2 job download priority successful."), {} },
    { "Decrease", kRunList, "a.iso", 409, Endpoint::TaskDown, "status=run&todo=down&task_index=0",
        QStringLiteral("I Decrease the 0 job download priority successful."), {} },
    { "DumpOnThePauseList", kPauseList, "p.iso", 411, Endpoint::TaskDiagnostic,
        "status=pause&todo=diagnostic&task_index=0", QString(), {} },
};
// Each instance is named after its row, so row names must stay unique and usable as test names.
INSTANTIATE_TEST_SUITE_P(EachCommand, CommandRequests, ::testing::ValuesIn(kRequests),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandFixture, PauseMovesTheTaskAndWakesThePauseList)
{
    Start("0.0", kLists, kRunList);
    Select({ "b.torrent" });
    m_commands->Run(406);
    // A paused task is appended after the tasks already in the pause list; success shows no box,
    // and the host counts one wait for the one request.
    EXPECT_EQ(Names(ListKind::Pause), (std::vector<std::string> { "p.iso", "q.iso", "b.torrent" }));
    EXPECT_TRUE(m_host.boxes.empty());
    EXPECT_EQ(m_host.waits, 1);
}

TEST_F(CommandFixture, DumpShowsTheServiceTextEvenWithAnError)
{
    Start("1.0", kLists, kRunList);
    // Although the result says failure, the dump still shows the errmsg text as sent: the tags and
    // the entity between the errmsg tags reach the box unchanged, with no icon and with caption
    // string 10033.
    Server().setFault(Endpoint::TaskDiagnostic,
        stationsim::Fault::reply("<result>failure</result><errmsg>Tracker <b>down</b> &amp; out</errmsg>"));
    Select({ "a.iso" });
    m_commands->Run(411);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, QStringLiteral("Tracker <b>down</b> &amp; out"));
    EXPECT_EQ(m_host.boxes[0].caption, LoadStr(10033));
    EXPECT_EQ(m_host.boxes[0].icon, MsgIcon::None);
}

// A diagnostic text is shown up to kMaxDiagnosticText characters; a longer one
// is cut there. Its log line, when a reply cannot be read, keeps to the log's cap.
TEST_F(CommandFixture, DumpTextIsShownUpToItsCap)
{
    Start("1.0", kLists, kRunList);
    Select({ "a.iso" });
    for (const int length : { CTaskCommands::kMaxDiagnosticText, CTaskCommands::kMaxDiagnosticText + 1 }) {
        SCOPED_TRACE(length);
        // The last character differs so that a cut is visible. With a cap of N, the first pass
        // sends N-1 'd' plus a 'z' and expects all of it back; the second sends N 'd' plus a 'z'
        // and expects only the N 'd'.
        const std::string text = std::string(static_cast<size_t>(length) - 1, 'd') + "z";
        Server().setFault(Endpoint::TaskDiagnostic,
            stationsim::Fault::reply("<result>success</result><errmsg>" + text + "</errmsg>"));
        // The boxes are cleared on each pass so that each pass checks only the single box its own
        // run showed.
        m_host.boxes.clear();
        m_commands->Run(411);
        ASSERT_EQ(m_host.boxes.size(), 1u);
        EXPECT_EQ(m_host.boxes[0].text, QString::fromStdString(text).left(CTaskCommands::kMaxDiagnosticText));
    }
}

// Describes one command that fails at some step: the fault set on its endpoint, the text and
// caption of the one box expected, the last log line, and the lists still woken despite the
// failure.
struct ReplyCase {
    const char* name;
    int command;
    int listType;
    const char* task;
    Endpoint endpoint;
    stationsim::Fault fault;
    QString text, caption; // the box
    QString logLine; // the last log line
    QList<int> woken;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandFailures : public CommandFixture, public ::testing::WithParamInterface<ReplyCase> { };

TEST_P(CommandFailures, ShowOneBoxAndLogTheStep)
{
    const ReplyCase& c = GetParam();
    Start("0.0", kLists, c.listType);
    Server().setFault(c.endpoint, c.fault);
    Select({ c.task });
    m_commands->Run(c.command);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, c.text);
    EXPECT_EQ(m_host.boxes[0].caption, c.caption);
    EXPECT_EQ(m_host.boxes[0].icon, MsgIcon::Stop);
    // Only the last log line is compared, because a failing command may log other lines before it.
    ASSERT_FALSE(LogLines().isEmpty());
    EXPECT_EQ(LogLines().last(), c.logLine);
    EXPECT_EQ(m_host.woken, c.woken);
    EXPECT_EQ(m_host.waitDepth, 0);
}

// A reply whose tags differ in case from what the command reads counts as wrong XML, yet Pause
// still wakes the pause list, just as a refused Restart wakes the run list. HTTP status and
// transport failures wake nothing. Restart's box text is a literal with no caption, while the
// other rows take their text from string resources.
const ReplyCase kFailures[] = {
    { "PauseSuccessInOtherCase", 406, kRunList, "a.iso", Endpoint::TaskPause,
        stationsim::Fault::reply("<Result>Success</Result>"), LoadStr(10034), LoadStr(10035),
        QStringLiteral("E Wrong XML format[XML = <Result>Success</Result>]."), { kPauseList } },
    { "PauseStatus500", 406, kRunList, "a.iso", Endpoint::TaskPause, stationsim::Fault::httpStatus(500),
        LoadStr(10034), LoadStr(10035), QStringLiteral("E Paser HTTP header failed."), {} },
    { "RestartStatus", 405, kPauseList, "p.iso", Endpoint::TaskRestart, stationsim::Fault::httpStatus(503),
        QStringLiteral("Restart a job failed."), QString(), QStringLiteral("E Paser HTTP header failed."),
        {} },
    { "RestartBodyCut", 405, kPauseList, "p.iso", Endpoint::TaskRestart, stationsim::Fault::closeMidBody(),
        QStringLiteral("Restart a job failed."), QString(),
        QStringLiteral("E Response to server[Garnet] failed."), {} },
    { "RestartRefused", 405, kPauseList, "p.iso", Endpoint::TaskRestart,
        stationsim::Fault::reply("<result>failure</result>"), QStringLiteral("Restart a job failed."),
        QString(), QStringLiteral("E Wrong XML format[XML = <result>failure</result>]."), { kRunList } },
    { "DecreaseRefused", 409, kRunList, "a.iso", Endpoint::TaskDown,
        stationsim::Fault::reply("<result>failure</result>"), LoadStr(10038), QString(),
        QStringLiteral("E Decrease the 0 job download priority failed."), {} },
    { "IncreaseWithoutResult", 408, kRunList, "c.iso", Endpoint::TaskUp, stationsim::Fault::reply("<x/>"),
        LoadStr(10040), QString(), QStringLiteral("E Wrong XML format[XML = <x/>]."), {} },
    { "IncreaseStatus", 408, kRunList, "c.iso", Endpoint::TaskUp, stationsim::Fault::httpStatus(404),
        LoadStr(10040), LoadStr(10041), QStringLiteral("E Paser HTTP header failed."), {} },
    { "DumpWithoutErrmsg", 411, kRunList, "a.iso", Endpoint::TaskDiagnostic,
        stationsim::Fault::reply("<result>success</result>"), LoadStr(10032), QString(),
        QStringLiteral("E Wrong XML format[XML = <result>success</result>]."), {} },
};
INSTANTIATE_TEST_SUITE_P(EachCommand, CommandFailures, ::testing::ValuesIn(kFailures),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandFixture, UnreachableServerEndsTheCommandWithoutWaking)
{
    Start("0.0", kLists, kRunList);
    Select({ "a.iso" });
    // With the server switched off the request itself fails. It is logged as a request failure,
    // not the response failure that a body cut mid-way gives, and nothing is woken.
    ASSERT_TRUE(Server().switchOff());
    m_commands->Run(406);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].caption, LoadStr(10035));
    EXPECT_EQ(LogLines(), QStringList { QStringLiteral("E Request to server[Garnet] failed.") });
    EXPECT_TRUE(m_host.woken.isEmpty());
}

// --- Delete -------------------------------------------------------------------

std::vector<std::pair<ListKind, stationsim::TaskSpec>> RunTasks(const std::vector<std::string>& names)
{
    // All names go to the run list in the given order, so a name's position in the vector is its
    // task index.
    std::vector<std::pair<ListKind, stationsim::TaskSpec>> tasks;
    for (const std::string& name : names)
        tasks.push_back({ ListKind::Run, CommandFixture::Task(name) });
    return tasks;
}

const std::vector<std::string> kSix = { "t1", "t2", "t3", "t4", "t5", "t6" };

std::string DeleteTarget(int index, int deleteFiles)
{
    return kPath + "status=run&todo=delete&task_index=" + std::to_string(index)
        + "&delete_file=" + std::to_string(deleteFiles);
}

TEST_F(CommandFixture, DeleteGoesFromTheHighestIndexDown)
{
    Start("1.0", RunTasks(kSix), kRunList);
    // The total is set above the six tasks shown so that the check at the end reads the decrement
    // alone.
    m_record->SetTotalTaskCount(10);
    Select({ "t2", "t5", "t3" }); // "No" 2, 5 and 3
    // t2, t5 and t3 sit at indexes 1, 4 and 2, but the requests go out as 4, 2, 1. Deleting from
    // the top keeps each lower index pointing at the same task while the higher ones go.
    m_commands->Run(404);
    EXPECT_EQ(m_host.questions, 1);
    EXPECT_EQ(Targets(Endpoint::TaskDelete),
        (std::vector<std::string> { DeleteTarget(4, 0), DeleteTarget(2, 0), DeleteTarget(1, 0) }));
    EXPECT_EQ(Names(ListKind::Run), (std::vector<std::string> { "t1", "t4", "t6" }));
    EXPECT_EQ(LogLines(),
        (QStringList { QStringLiteral("I Delete the 4 job successful."),
            QStringLiteral("I Delete the 2 job successful."),
            QStringLiteral("I Delete the 1 job successful.") }));
    // 10 - 3 = 7: the total falls by one for each successful deletion, and deleting wakes no list.
    EXPECT_EQ(m_record->TotalTaskCount(), 7);
    EXPECT_TRUE(m_host.woken.isEmpty());
}

class DeleteFiles : public CommandFixture, public ::testing::WithParamInterface<int> { };

TEST_P(DeleteFiles, SendsTheChosenValue)
{
    Start("0.0", RunTasks({ "x", "y" }), kRunList);
    Select({ "y" });
    // The answer chosen in the delete question is sent as delete_file, here for y at index 1.
    m_host.answerDeleteFiles = GetParam();
    m_commands->Run(404);
    EXPECT_EQ(Targets(Endpoint::TaskDelete), std::vector<std::string> { DeleteTarget(1, GetParam()) });
}
INSTANTIATE_TEST_SUITE_P(KeepOrRemove, DeleteFiles, ::testing::Values(0, 1));

TEST_F(CommandFixture, DeleteAsksFirstAndCancelSendsNothing)
{
    Start("1.0", RunTasks(kSix), kRunList);
    Select({ "t1" });
    m_host.answerOk = false;
    m_commands->Run(404);
    EXPECT_EQ(m_host.questions, 1);
    EXPECT_TRUE(Targets(Endpoint::TaskDelete).empty());

    // Nothing selected: no question, string 10026.
    m_host.selected.clear();
    m_commands->Run(404);
    // The question count stays at 1 from the cancelled run, because an empty selection ends the
    // command before it asks.
    EXPECT_EQ(m_host.questions, 1);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, LoadStr(10026));
}

TEST_F(CommandFixture, DeleteAfterATaskWasAddedDeletesWhatWasChosen)
{
    Start("1.0", RunTasks({ "t1", "t2", "t3", "t4" }), kRunList);
    Select({ "t2", "t3" });
    // While the question is open, a task is added and the list fetched again: the
    // rows now show other tasks where the chosen ones were.
    m_host.onConfirm = [this] {
        Server().addTask(ListKind::Run, Task("new"));
        ASSERT_TRUE(WaitForCount(5));
        m_host.selected = { { 4, QStringLiteral("new") }, { 3, QStringLiteral("t4") } };
    };
    m_commands->Run(404);
    EXPECT_EQ(
        Targets(Endpoint::TaskDelete), (std::vector<std::string> { DeleteTarget(2, 0), DeleteTarget(1, 0) }));
    // t2 and t3 are gone, and the task added meanwhile survives.
    EXPECT_EQ(Names(ListKind::Run), (std::vector<std::string> { "t1", "t4", "new" }));
    EXPECT_TRUE(m_host.boxes.empty());
}

TEST_F(CommandFixture, DeleteNeverHitsANeighbourWhenTheListShifted)
{
    Start("1.0", RunTasks({ "t1", "t2", "t3", "t4" }), kRunList);
    Select({ "t2", "t3" });
    // This is the same endpoint and account the command uses, so the other client's delete goes
    // through the program's own CGI client.
    ServerEndpoint endpoint { QStringLiteral("127.0.0.1"), Server().port(), QStringLiteral("admin"),
        QStringLiteral("drover"), QStringLiteral("Garnet") };
    // Someone else deletes the first task meanwhile: every index above it shifts.
    m_host.onConfirm = [&] {
        CgiRequest other;
        other.objectPath = QString::fromStdString(DeleteTarget(0, 0));
        ASSERT_TRUE(RunCgiRequest(endpoint, other).Succeeded());
        // The wait lasts until the refetched list shows three tasks, t2 now at 0 and t3 at 1,
        // where the command had chosen 1 and 2.
        ASSERT_TRUE(WaitForCount(3));
    };
    m_commands->Run(404);
    EXPECT_EQ(Targets(Endpoint::TaskDelete).size(), 1u) << "only the other client's request";
    EXPECT_EQ(Names(ListKind::Run), (std::vector<std::string> { "t2", "t3", "t4" }));
    ASSERT_EQ(m_host.boxes.size(), 1u);
    // Neither task is deleted. The box names both tasks that are no longer where they were chosen,
    // highest chosen index first, joined by a newline.
    EXPECT_EQ(m_host.boxes[0].text, FormatStr(LoadStr(10090), QStringLiteral("t3\nt2")));
}

TEST_F(CommandFixture, DeleteGoesOnAfterARefusalAndStopsAtATransportFailure)
{
    Start("1.0", RunTasks({ "t1", "t2", "t3" }), kRunList);
    Select({ "t1", "t2", "t3" });
    // times(1) limits the refusal to the first request, which goes to index 2 (t3). Indexes 1 and
    // 0 then succeed, so the loop sends all three requests and t3 alone remains.
    Server().setFault(Endpoint::TaskDelete, stationsim::Fault::reply("<result>failure</result>").times(1));
    m_commands->Run(404);
    EXPECT_EQ(Targets(Endpoint::TaskDelete).size(), 3u);
    EXPECT_EQ(Names(ListKind::Run), std::vector<std::string> { "t3" });
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, LoadStr(10036));
    EXPECT_EQ(m_host.boxes[0].caption, QString());
    EXPECT_EQ(LogLines().first(), QStringLiteral("E Delete the 2 job failed."));

    // A status failure ends the loop: the lower indexes are left alone.
    ASSERT_TRUE(WaitForCount(1));
    // The request log is cleared so that the count below covers only the second run.
    Server().clearRequestLog();
    Server().addTask(ListKind::Run, Task("t4"));
    ASSERT_TRUE(WaitForCount(2));
    // t3 is now at 0 and the added t4 at 1, so the first request goes to index 1.
    Select({ "t3", "t4" });
    m_host.boxes.clear();
    Server().setFault(Endpoint::TaskDelete, stationsim::Fault::httpStatus(500));
    m_commands->Run(404);
    // The 500 status on that first request ends the loop, so index 0 gets no request. Caption
    // string 10037 tells this apart from the refusal above.
    EXPECT_EQ(Targets(Endpoint::TaskDelete).size(), 1u);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].caption, LoadStr(10037));
}

// --- Stale entries ------------------------------------------------------------

TEST_F(CommandFixture, StaleEntriesSendNothing)
{
    Start("1.0", kLists, kRunList);
    // The toolbar still offers Pause after the user switched to the pause list.
    Select({ "a.iso" });
    m_host.listType = kPauseList;
    m_commands->Run(406);
    // Restart from a stale entry while the run list is shown.
    m_host.listType = kRunList;
    m_commands->Run(405);
    // Priority without a selection (task index -1), dump on the finish list.
    m_host.selected.clear();
    m_commands->Run(409);
    m_commands->Run(408);
    Select({ "a.iso" });
    m_host.listType = kFinishList;
    m_commands->Run(411);
    for (Endpoint e : { Endpoint::TaskPause, Endpoint::TaskRestart, Endpoint::TaskUp, Endpoint::TaskDown,
             Endpoint::TaskDiagnostic })
        EXPECT_TRUE(Targets(e).empty()) << stationsim::EndpointName(e);
    // None of these stale commands shows a box; each is dropped without a request.
    EXPECT_TRUE(m_host.boxes.empty());
}

TEST_F(CommandFixture, ATaskThatChangedSinceTheViewDrewItIsLeftAlone)
{
    Start("1.0", kLists, kRunList);
    // The view still shows an old row: index 0 now holds another task.
    m_host.selected = { { 0, QStringLiteral("gone.iso") } };
    // Pause is checked against the list. Row 0's name, gone.iso, differs from a.iso held at index
    // 0, so nothing is sent, and a box naming gone.iso warns with an exclamation icon.
    m_commands->Run(406);
    EXPECT_TRUE(Targets(Endpoint::TaskPause).empty());
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_TRUE(m_host.boxes[0].text.contains(QStringLiteral("gone.iso")));
    EXPECT_EQ(m_host.boxes[0].icon, MsgIcon::Exclamation);
}

TEST_F(CommandFixture, ShareTimeOpensTheDialogOfTheServersClass)
{
    Start("1.0", kLists, kRunList);
    Select({ "b.torrent" });
    m_commands->Run(433);
    ASSERT_EQ(m_host.shareTime.size(), 1u);
    // Command 433 on b.torrent, index 1 of the run list, with the session started as "1.0", passes
    // class 1, the run list and index 1 to the dialog.
    EXPECT_EQ(m_host.shareTime[0].versionClass, 1);
    EXPECT_EQ(m_host.shareTime[0].listType, kRunList);
    EXPECT_EQ(m_host.shareTime[0].index, 1);
    // lastLocate is the callback the dialog keeps to find its task again. It is asked afresh each
    // time, so after the delete below it answers 0 instead of 1.
    ASSERT_TRUE(m_host.lastLocate);
    EXPECT_EQ(m_host.lastLocate(), 1);

    // The task before it goes: the dialog finds it one place lower.
    ServerEndpoint endpoint { QStringLiteral("127.0.0.1"), Server().port(), QStringLiteral("admin"),
        QStringLiteral("drover"), QStringLiteral("Garnet") };
    CgiRequest other;
    other.objectPath = QString::fromStdString(kPath + "status=run&todo=delete&task_index=0&delete_file=0");
    ASSERT_TRUE(RunCgiRequest(endpoint, other).Succeeded());
    // The wait lasts until the refetched run list holds two tasks, b.torrent now first.
    ASSERT_TRUE(WaitForCount(2));
    EXPECT_EQ(m_host.lastLocate(), 0);

    // Not a torrent task: no dialog.
    Select({ "c.iso" });
    // Command 410 on c.iso opens nothing, so the count stays at the one dialog opened above.
    m_commands->Run(410);
    EXPECT_EQ(m_host.shareTime.size(), 1u);
}

} // namespace
