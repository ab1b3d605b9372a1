// Tasks: progress with simulated time, the list texts, adding by form and by
// upload with the service's refusals, and command refusals.
#include "SimFixture.h"

using namespace simtest;
using stationsim::ListKind;

namespace {

const char* const kAddUrl = "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn";
const char* const kAddTorrent = "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add";

class SimTasks : public SimFixture {
protected:
    // Posts the add-by-URL form with the server's account. saveTo travels as raw bytes in the
    // third FormField member and is left out entirely when empty, while the URL goes as UTF-16.
    Reply addUrl(int server, const std::u16string& url, const std::string& saveTo = "/Drover")
    {
        auto cfg = sim.server(server).config();
        std::vector<FormField> fields;
        if (!saveTo.empty())
            fields.push_back({ "saveto", u"", saveTo });
        fields.push_back({ "url", url, "" });
        return Exchange(
            cfg.port, PostFormRequest(cfg.port, kAddUrl, FormBody(fields), cfg.user, cfg.password));
    }
};

} // namespace

TEST_F(SimTasks, RunningTasksProgressAndMoveToTheFinishList)
{
    auto server = sim.server(V10);
    // Snapshot before ten simulated seconds; both run tasks must gain done MB and a nonzero rate.
    const auto before = server.tasks(ListKind::Run);
    sim.advanceTime(10);
    const auto after = server.tasks(ListKind::Run);
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_GT(after[i].doneMB, before[i].doneMB);
        EXPECT_EQ(after[i].status, "Downloading");
        EXPECT_GT(after[i].downRateKB, 0);
    }
    EXPECT_GT(after[0].uploadedMB, before[0].uploadedMB) << "a torrent uploads while it downloads";
    // The paused torrent stays at 40 % of 800 MB, i.e. 320 MB, however much time passes.
    EXPECT_DOUBLE_EQ(server.tasks(ListKind::Pause)[0].doneMB, 0.4 * 800) << "paused tasks stand still";

    // 90 MB left at 80 to 120 KB/s: done within 1500 s, while the torrent's
    // 400 MB at no more than 240 KB/s take longer.
    sim.advanceTime(1500);
    // The fixture's finished download plus the HTTP task; the new record is appended after the old
    // one.
    auto finished = server.tasks(ListKind::Finish);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1].name, "http://example.org/iso/debian.iso");
    EXPECT_EQ(finished[1].percent(), 100.0);
    EXPECT_GT(finished[1].finishTime, finished[1].startTime);
    const std::string body = get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=finish").body;
    auto lines = TaskLines(body);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1][0], "http://example.org/iso/debian.iso");
    // Fields 2 and 6 of a finish line are dates in asctime form.
    EXPECT_TRUE(IsAscTime(lines[1][2])) << lines[1][2];
    EXPECT_TRUE(IsAscTime(lines[1][6])) << lines[1][6];
    // A finished task leaves the run list.
    EXPECT_EQ(
        get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=run").body.find("debian.iso"), std::string::npos);
}

TEST_F(SimTasks, SameSeedSameProgress)
{
    // A second simulator holding only Garnet, as server 0, and advanced by the same 123 s must
    // produce the same run-list bytes, so equal setups compute identical progress.
    stationsim::Simulator other;
    ASSERT_GE(other.addServer(Standard("Garnet", "1.0")), 0);
    std::string error;
    ASSERT_TRUE(other.start(error)) << error;
    sim.advanceTime(123);
    other.advanceTime(123);
    EXPECT_EQ(get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=run").body,
        Get(other.server(0).port(), "/cgi-bin/Drover/Get_DL_List.cgi?status=run").body);
}

TEST_F(SimTasks, TasksBeyondTheRunningLimitWait)
{
    auto server = sim.server(V10);
    auto settings = server.settings();
    // With one running slot, the second run task waits as Queued at rate 0 while the first
    // downloads.
    settings.maxRunning = 1;
    server.setSettings(settings);
    sim.advanceTime(5);
    auto run = server.tasks(ListKind::Run);
    EXPECT_EQ(run[0].status, "Downloading");
    EXPECT_EQ(run[1].status, "Queued");
    EXPECT_EQ(run[1].downRateKB, 0);
}

TEST_F(SimTasks, RateLimitCapsTheSum)
{
    auto server = sim.server(V10);
    auto settings = server.settings();
    settings.maxDownloadRate = 50;
    server.setSettings(settings);
    sim.advanceTime(3);
    double sum = 0;
    for (const auto& t : server.tasks(ListKind::Run))
        sum += t.downRateKB;
    // The rates of all run tasks together must stay within 50 KB/s; 1e-6 allows for floating-point
    // rounding in the sum.
    EXPECT_LE(sum, 50.0 + 1e-6);
}

TEST_F(SimTasks, ListFieldsCarryTheirMeaningPerVersion)
{
    // One simulated second, so rates are nonzero before the lists are read.
    sim.advanceTime(1);
    // Version 1.0 run list: task, status, size, percent, rate, up rate, seed / peer, time left, share rate,
    // DHT.
    auto v10 = TaskLines(get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=run").body);
    ASSERT_EQ(v10.size(), 2u);
    EXPECT_EQ(v10[0][0], "Big.Buck.Bunny.torrent");
    EXPECT_EQ(v10[0][1], "Downloading");
    // Size with one decimal: 800 MB as 800.0.
    EXPECT_EQ(v10[0][2], "800.0");
    // After one second the torrent is still at 50-something percent, so the field starts with 50.
    EXPECT_EQ(v10[0][3].substr(0, 2), "50");
    // Seeds and peers joined by " / ".
    EXPECT_NE(v10[0][6].find(" / "), std::string::npos);
    EXPECT_EQ(v10[0][7].size(), 8u) << "time left as %2d:%02d:%02d";
    EXPECT_EQ(v10[0][9], "Enable");
    EXPECT_EQ(v10[1][9], "-") << "HTTP tasks have no DHT";

    // Version 0.0 run list: task, status, size, rate, percent, seed, peer.
    auto v00 = TaskLines(get(V00, "/cgi-bin/Drover/Get_DL_List.cgi?status=run").body);
    EXPECT_EQ(v00[0][2], "800.0");
    // In 0.0 the rate comes before the percent, the reverse of 1.0.
    EXPECT_GT(std::atof(v00[0][3].c_str()), 0.0);
    EXPECT_EQ(v00[0][4].substr(0, 2), "50");

    // Version 0.5 run list: rates with a unit suffix.
    auto v05 = TaskLines(get(V05, "/cgi-bin/Drover/Get_DL_List.cgi?status=run").body);
    EXPECT_EQ(v05[0][3].substr(0, 2), "50");
    const std::string rate = v05[0][4];
    EXPECT_TRUE(rate.find(" KB") != std::string::npos || rate.find(" Byte") != std::string::npos
        || rate.find(" MB") != std::string::npos)
        << rate;

    // Pause list: task, size, percent, download total, upload total, share time, start time [, DHT].
    auto pause = TaskLines(get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=pause").body);
    EXPECT_EQ(pause[0][1], "800.0");
    EXPECT_EQ(pause[0][2], "40.0");
    // 320.0 MB downloaded is 40 % of 800.
    EXPECT_EQ(pause[0][3], "320.0");
    // Share time 12, copied from the torrent template.
    EXPECT_EQ(pause[0][5], "12");
    EXPECT_TRUE(IsAscTime(pause[0][6]));
    EXPECT_EQ(pause[0][7], "Enable");

    // Finish list dates: asctime, the day right-aligned.
    auto finish = TaskLines(get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=finish").body);
    // Field 2 holds the finish time and field 6 the start time, from the fixture's epoch seconds.
    EXPECT_EQ(finish[0][2], "Tue Jul  6 23:59:59 2010");
    EXPECT_EQ(finish[0][6], "Mon Jul  5 08:04:03 2010");
}

TEST_F(SimTasks, DisabledServiceShowsNoTasksAndRefusesCommands)
{
    sim.server(V10).setEnabled(false);
    // A disabled service returns an empty run list, and both task commands and adds answer failure
    // with a message.
    EXPECT_TRUE(get(V10, "/cgi-bin/Drover/Get_DL_List.cgi?status=run").body.empty());
    Reply r = get(V10, "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=pause&task_index=0");
    EXPECT_EQ(Tag(r.body, "result"), "failure");
    EXPECT_FALSE(Tag(r.body, "errmsg").empty());
    EXPECT_EQ(Tag(addUrl(V10, u"http://example.org/x").body, "result"), "failure");
}

TEST_F(SimTasks, FormValuesAreDecodedPerUnitAndSaveToPerByte)
{
    // A URL with a CJK character, a blank, a hyphen and an accented letter,
    // saved into a folder with a non-ASCII name.
    const std::u16string url = u"http://example.org/\u4E2D\u6587 a-b_\u00E9.iso";
    // Makes /Drover a share so the non-ASCII subfolder under it is accepted.
    sim.server(V10).setShares({ "Drover", "Public" }, "Drover");
    Reply r = addUrl(V10, url, Utf8(u"/Drover/\u4E2D-\u00E9_x"));
    ASSERT_EQ(Tag(r.body, "result"), "success") << r.body;
    auto task = sim.server(V10).tasks(ListKind::Run).back();
    // After decoding, the stored name and save path are the UTF-8 of the original text.
    EXPECT_EQ(task.name, Utf8(url));
    EXPECT_EQ(task.saveTo, Utf8(u"/Drover/\u4E2D-\u00E9_x"));
    // The wire shows the unit escapes as the client writes them.
    const std::string body = sim.server(V10).requestLog().back().body;
    // In the URL each UTF-16 unit is escaped by value: U+4E2D as %4E%2D, U+00E9 as the single %E9,
    // the blank as %20 and the hyphen as %2D, while the underscore stays as is.
    EXPECT_NE(body.find("url=http%3A%2F%2Fexample.org%2F%4E%2D%65%87%20a%2Db_%E9.iso"), std::string::npos)
        << body;
    // saveto is escaped per UTF-8 byte instead: U+4E2D becomes %E4%B8%AD and U+00E9 becomes
    // %C3%A9, with the hyphen left as is and the underscore as %5F.
    EXPECT_NE(body.find("saveto=%2FDrover%2F%E4%B8%AD-%C3%A9%5Fx"), std::string::npos) << body;
}

TEST_F(SimTasks, SourceLoginIsKept)
{
    const std::string body = FormBody({ { "saveto", u"", "/Drover" }, { "url", u"ftp://example.net/a", "" },
        { "user", u"anon", "" }, { "pwd", u"p w", "" } });
    // FormBody writes the fields in reverse of the given order, pwd first, and escapes the blank
    // as %20.
    EXPECT_EQ(body.substr(0, 22), "pwd=p%20w&user=anon&ur");
    Reply r = send(V10, PostFormRequest(port(V10), kAddUrl, body));
    ASSERT_EQ(Tag(r.body, "result"), "success");
    auto task = sim.server(V10).tasks(ListKind::Run).back();
    // The source login is stored on the task decoded, blank included.
    EXPECT_EQ(task.sourceUser, "anon");
    EXPECT_EQ(task.sourcePassword, "p w");
}

TEST_F(SimTasks, AddRefusals)
{
    struct Case {
        const char* what;
        std::u16string url;
        std::string saveTo;
        long errcode;
    };
    // Each case names the errcode the service answers with; the debian URL is already on the run
    // list from the fixture.
    const Case cases[] = {
        { "duplicate of a running task", u"http://example.org/iso/debian.iso", "/Drover", 8031 },
        { "unknown share", u"http://example.org/new", "/NoSuchShare/x", 8005 },
        { "not a download URL", u"mailto:someone@example.org", "/Drover", 8006 },
    };
    for (const auto& c : cases) {
        Reply r = addUrl(V10, c.url, c.saveTo);
        EXPECT_EQ(Tag(r.body, "result"), "failure") << c.what;
        EXPECT_EQ(std::atol(Tag(r.body, "errcode").c_str()), c.errcode) << c.what;
        EXPECT_FALSE(Tag(r.body, "errmsg").empty()) << c.what;
    }
    // No refused add may leave a task behind.
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Run).size(), 2u);
}

TEST_F(SimTasks, MissingSaveToUsesTheDefaultShare)
{
    // An empty saveTo leaves out the field, and the task gets the default share, here /Drover.
    ASSERT_EQ(Tag(addUrl(V10, u"http://example.org/new", "").body, "result"), "success");
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Run).back().saveTo, "/Drover");
}

TEST_F(SimTasks, TaskLimitRefusesWith901UnlessFinishedRecordsMayBeOverwritten)
{
    auto server = sim.server(V10);
    server.setTaskMaxCount(4); // the server holds four tasks already
    // Two run tasks, one paused and one finished make four, so with a limit of four the next add
    // fails with 901.
    Reply r = addUrl(V10, u"http://example.org/one-more");
    EXPECT_EQ(Tag(r.body, "result"), "failure");
    EXPECT_EQ(Tag(r.body, "errcode"), "901");
    EXPECT_FALSE(Tag(r.body, "errmsg").empty());

    auto settings = server.settings();
    // overwriteList lets an add drop the oldest finished record to make room.
    settings.overwriteList = true;
    server.setSettings(settings);
    r = addUrl(V10, u"http://example.org/one-more");
    EXPECT_EQ(Tag(r.body, "result"), "success");
    EXPECT_TRUE(server.tasks(ListKind::Finish).empty()) << "the oldest finished record made room";
    r = addUrl(V10, u"http://example.org/two-more");
    // The only finished record is gone, so the limit holds again.
    EXPECT_EQ(Tag(r.body, "errcode"), "901") << "nothing left to overwrite";
}

TEST_F(SimTasks, UploadOfTheClientsExactBodyWithItsOddBoundaries)
{
    const std::string path = "C:\\Torrents\\linux.iso.torrent";
    const std::string file = "not bencoded at all";
    const std::string body = UploadBody(path, file);
    // Besides the file name and content, the body has 147 framing bytes before the content and 49
    // after it.
    EXPECT_EQ(body.size(), 147 + path.size() + file.size() + 49);
    Reply r = send(V10, UploadRequest(port(V10), kAddTorrent, body));
    ASSERT_EQ(Tag(r.body, "result"), "success") << r.body;
    auto task = sim.server(V10).tasks(ListKind::Run).back();
    // Content that does not parse leaves the name as the part of the path after the last
    // backslash.
    EXPECT_EQ(task.name, "linux.iso.torrent") << "the file name when the content does not parse";
    EXPECT_TRUE(task.torrent);

    // The same file again is a duplicate.
    r = send(V10, UploadRequest(port(V10), kAddTorrent, body));
    // Sending the same body again is refused as a duplicate with 8031.
    EXPECT_EQ(Tag(r.body, "errcode"), "8031");

    auto log = sim.server(V10).requestLog();
    EXPECT_EQ(log.back().body, body);
    // The log keeps the body exactly, and the head keeps the boundary parameter as the client
    // wrote it.
    EXPECT_NE(log.back().raw.find("boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\r\n"), std::string::npos);
}

TEST_F(SimTasks, BrokenUploadsAreRefused)
{
    const std::string good = UploadBody("a.torrent", "xyz");
    const std::pair<const char*, std::string> cases[] = {
        { "no closing delimiter", good.substr(0, good.size() - 49) },
        { "no delimiter line", "garbage" },
        { "empty file", UploadBody("a.torrent", "") },
        { "other field name",
            [] {
                std::string b = UploadBody("a.torrent", "xyz");
                // A same-length replacement keeps the body size unchanged, so only the field name
                // is wrong.
                b.replace(b.find("F_NAME"), 6, "OTHER1");
                return b;
            }() },
    };
    for (const auto& c : cases) {
        Reply r = send(V10, UploadRequest(port(V10), kAddTorrent, c.second));
        EXPECT_EQ(Tag(r.body, "result"), "failure") << c.first;
    }
    // None of the broken uploads adds a task.
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Run).size(), 2u);
}

TEST_F(SimTasks, CommandRefusals)
{
    struct Case {
        const char* target;
        const char* why;
    };
    const Case cases[] = {
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=pause&task_index=7", "no such task" },
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=pause&todo=pause&task_index=0",
            "pause needs the run list" },
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=restart&task_index=0",
            "restart needs the pause list" },
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=up&task_index=0", "first task cannot go up" },
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=down&task_index=1",
            "last task cannot go down" },
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=delete&task_index=0&delete_file=2",
            "bad delete_file" },
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=sstime&task_index=1",
            "HTTP task has no share time" },
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=sstime&task_index=0&time=", "empty time" },
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=dht&task_index=0&value=5", "bad DHT value" },
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=elsewhere&todo=up&task_index=1", "unknown list" },
        { "/cgi-bin/Drover/DL_Task_Option.cgi?status=run&todo=explode&task_index=1", "unknown command" },
    };
    for (const auto& c : cases) {
        Reply r = get(V10, c.target);
        // Refusals still come with HTTP 200; the failure shows only in the body.
        EXPECT_EQ(r.status, 200) << c.why;
        EXPECT_EQ(Tag(r.body, "result"), "failure") << c.why;
        EXPECT_FALSE(Tag(r.body, "errmsg").empty()) << c.why;
    }
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Run).size(), 2u);
    // The share time is unchanged, so the refused sstime calls had no effect.
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Run)[0].shareTimeHours, 12);
}

TEST_F(SimTasks, ScheduleHoldsTasksOutsideItsPeriods)
{
    auto server = sim.server(V10);
    auto settings = server.settings();
    settings.downloadType = 2; // simulated time starts at 09:05:33
    settings.s1 = true;
    settings.s1StartHour = 1;
    settings.s1EndHour = 7;
    settings.s2 = false;
    server.setSettings(settings);
    sim.advanceTime(2);
    // At the start time, outside the only enabled period (01:00 to 07:00), the first run task
    // shows Waiting with rate 0.
    EXPECT_EQ(server.tasks(ListKind::Run)[0].status, "Waiting");
    EXPECT_EQ(server.tasks(ListKind::Run)[0].downRateKB, 0);
}
