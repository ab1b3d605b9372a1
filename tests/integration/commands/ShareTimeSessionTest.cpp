// A torrent task's sharing time and DHT use: the reads when a dialog opens and the
// writes on OK, against the simulator.
#include "CommandFixture.h"

#include "settings/JobShareTime.h"

using namespace commandtest;
using stationsim::Endpoint;
using stationsim::ListKind;

namespace {

const std::string kPath = "/cgi-bin/Drover/DL_Task_Option.cgi?";

class ShareTimeSession : public CommandFixture {
protected:
    void StartTorrents(int listType)
    {
        // The plain task goes first and the torrent second, which puts the torrent at index 1 of
        // the chosen list with 36 hours and DHT on.
        stationsim::TaskSpec film = Task("Film.torrent", true);
        film.shareTimeHours = 36;
        film.dht = true;
        // Only run and pause are mapped; any other list type is treated as the pause list.
        const ListKind kind = listType == kRunList ? ListKind::Run : ListKind::Pause;
        Start("1.0", { { kind, Task("a.iso") }, { kind, film } }, listType);
    }

    // Describes the torrent to the session from the fixture server's address and account with the
    // given list and index, without going through the worker or host.
    ShareTimeTask Target(int listType, int index = 1)
    {
        ShareTimeTask task;
        task.server = { QStringLiteral("127.0.0.1"), Server().port(), QStringLiteral("admin"),
            QStringLiteral("drover"), QStringLiteral("Garnet") };
        task.listType = listType;
        task.taskIndex = index;
        task.taskText = QStringLiteral("Film.torrent");
        return task;
    }

    stationsim::TaskInfo Film(ListKind kind = ListKind::Run)
    {
        // Reads the torrent's current state from the simulator; if it is not in that list, an
        // empty TaskInfo comes back and the field checks fail.
        for (const auto& task : Server().tasks(kind))
            if (task.name == "Film.torrent")
                return task;
        return {};
    }
};

TEST_F(ShareTimeSession, ReadsAndWritesTheSharingTime)
{
    StartTorrents(kRunList);
    // The last argument becomes the source of the queued log entries, as the final check shows;
    // the tests that write DHT pass true as the second argument.
    CJobShareTimeSession session(Target(kRunList), false, m_log, QStringLiteral("SetJobShareTimeDlg"));
    CJobShareTimeSession::Values values;
    ASSERT_TRUE(session.Load(values));
    EXPECT_EQ(values.time, QStringLiteral("36"));
    EXPECT_EQ(session.Write(values, QStringLiteral("48"), true, false, false),
        CJobShareTimeSession::WriteOutcome::Written);
    // The first target is the read made by Load, the second the write carrying time=48.
    EXPECT_EQ(Targets(Endpoint::TaskShareTime),
        (std::vector<std::string> { kPath + "status=run&todo=sstime&task_index=1",
            kPath + "status=run&todo=sstime&task_index=1&time=48" }));
    // With the last write flag false, no DHT request is made at all.
    EXPECT_TRUE(Targets(Endpoint::TaskDht).empty());
    EXPECT_EQ(Film().shareTimeHours, 48);
    EXPECT_EQ(LogLines(),
        QStringList { QStringLiteral("I Set the share time in 1 job in the Garnet successful.") });
    EXPECT_EQ(m_log.QueuedAt(0)->source, QStringLiteral("SetJobShareTimeDlg"));
}

TEST_F(ShareTimeSession, PauseListTasksAreAddressedOnThePauseList)
{
    StartTorrents(kPauseList);
    CJobShareTimeSession session(Target(kPauseList), true, m_log, QStringLiteral("SetJobShareTimeDlg1"));
    CJobShareTimeSession::Values values;
    ASSERT_TRUE(session.Load(values));
    EXPECT_TRUE(values.dht);
    // The loaded time is passed back unchanged with only the last flag set, so the DHT write sends
    // value=0 for a task that loaded with DHT on.
    EXPECT_EQ(
        session.Write(values, values.time, false, false, true), CJobShareTimeSession::WriteOutcome::Written);
    EXPECT_EQ(Targets(Endpoint::TaskDht),
        (std::vector<std::string> { kPath + "status=pause&todo=dht&task_index=1",
            kPath + "status=pause&todo=dht&task_index=1&value=0" }));
    EXPECT_FALSE(Film(ListKind::Pause).dht);
}

TEST_F(ShareTimeSession, AFailedReadWritesOnlyWhatTheUserEdited)
{
    StartTorrents(kRunList);
    // The first share-time request gets a success reply without a time, so Load fails; times(1)
    // leaves later requests to the service.
    Server().setFault(Endpoint::TaskShareTime, stationsim::Fault::reply("<result>success</result>").times(1));
    CJobShareTimeSession session(Target(kRunList), false, m_log, QStringLiteral("SetJobShareTimeDlg"));
    CJobShareTimeSession::Values values;
    EXPECT_FALSE(session.Load(values));
    EXPECT_EQ(values.time, QStringLiteral("1"));
    EXPECT_EQ(LogLines().last(), QStringLiteral("E Query share time from Garnet failed."));
    // OK without touching the field: the stand-in 1 is not written over the real 36.
    EXPECT_EQ(session.Write(values, values.time, false, false, false),
        CJobShareTimeSession::WriteOutcome::NothingToWrite);
    EXPECT_EQ(Film().shareTimeHours, 36);
    // The log still holds only the failed read, so NothingToWrite sent no request.
    EXPECT_EQ(Targets(Endpoint::TaskShareTime).size(), 1u);
    // An edited value is written.
    EXPECT_EQ(session.Write(values, QStringLiteral("5"), true, false, false),
        CJobShareTimeSession::WriteOutcome::Written);
    EXPECT_EQ(Film().shareTimeHours, 5);
}

TEST_F(ShareTimeSession, DhtIsWrittenEvenWhenTheTimeWriteFails)
{
    StartTorrents(kRunList);
    CJobShareTimeSession session(Target(kRunList), true, m_log, QStringLiteral("SetJobShareTimeDlg1"));
    CJobShareTimeSession::Values values;
    ASSERT_TRUE(session.Load(values));
    // The fault is set after Load, so only the write of the time fails.
    Server().setFault(Endpoint::TaskShareTime, stationsim::Fault::reply("<result>failure</result>"));
    EXPECT_EQ(session.Write(values, QStringLiteral("12"), true, false, true),
        CJobShareTimeSession::WriteOutcome::Failed);
    EXPECT_FALSE(Film().dht);
    EXPECT_EQ(LogLines().last(), QStringLiteral("E Set the share time in 1 job in the Garnet failed."));
}

TEST_F(ShareTimeSession, AnEmptyTimeIsSentEmpty)
{
    StartTorrents(kRunList);
    CJobShareTimeSession session(Target(kRunList), false, m_log, QStringLiteral("SetJobShareTimeDlg"));
    CJobShareTimeSession::Values values;
    ASSERT_TRUE(session.Load(values));
    // An empty QString is sent as an empty time= parameter, not left out of the target.
    session.Write(values, QString(), true, false, false);
    EXPECT_EQ(Targets(Endpoint::TaskShareTime).back(), kPath + "status=run&todo=sstime&task_index=1&time=");
}

TEST_F(ShareTimeSession, WritesToTheTaskWhereverItIsNow)
{
    StartTorrents(kRunList);
    ShareTimeTask target = Target(kRunList);
    int where = 0;
    // locate supplies the task's current index when writing; -1 makes Write return TaskGone
    // without sending a request.
    target.locate = [&where] { return where; };
    CJobShareTimeSession session(target, false, m_log, QStringLiteral("SetJobShareTimeDlg"));
    CJobShareTimeSession::Values values;
    ASSERT_TRUE(session.Load(values));
    // The task before it went while the dialog was open.
    CgiRequest other;
    // Deletes the plain task at index 0 directly through the service, so the torrent moves from
    // index 1 to 0 while the session is open.
    other.objectPath = QString::fromStdString(kPath + "status=run&todo=delete&task_index=0&delete_file=0");
    ASSERT_TRUE(RunCgiRequest(target.server, other).Succeeded());
    EXPECT_EQ(session.Write(values, QStringLiteral("7"), true, false, false),
        CJobShareTimeSession::WriteOutcome::Written);
    // The write uses the index 0 from locate, not the index 1 the session was created with.
    EXPECT_EQ(Targets(Endpoint::TaskShareTime).back(), kPath + "status=run&todo=sstime&task_index=0&time=7");
    EXPECT_EQ(Film().shareTimeHours, 7);

    where = -1; // gone: nothing is written
    // The count is taken before the write, so the check afterwards shows that TaskGone sent
    // nothing.
    const size_t before = Targets(Endpoint::TaskShareTime).size();
    EXPECT_EQ(session.Write(values, QStringLiteral("8"), true, false, false),
        CJobShareTimeSession::WriteOutcome::TaskGone);
    EXPECT_EQ(Targets(Endpoint::TaskShareTime).size(), before);
}

} // namespace
