// Every request template of the download service, sent as the client sends
// it, and the reply checked with plain string reads.
#include "SimFixture.h"

#include <cstdio>

using namespace simtest;
using stationsim::Endpoint;
using stationsim::ListKind;

namespace {

// The space in the field name is sent as %20.
const char* const kServerName = "/cgi-bin/Drover/cfg.cgi?type=get&section=System&field=Server%20Name";
const char* const kDsVer = "/cgi-bin/Drover/cfg.cgi?type=getdsver";
const char* const kDefShare = "/cgi-bin/Drover/cfg.cgi?type=getdefshare";
const char* const kEnable = "/cgi-bin/Drover/cfg.cgi?type=set&section=BTDownload&field=Enable&value=TRUE";
const char* const kConfigGet = "/cgi-bin/Drover/DL_Config_bt.cgi?todo=get";
const char* const kConfigReset = "/cgi-bin/Drover/DL_Config_bt.cgi?todo=reset";
// printf pattern for the 0.0 variant's settings. Five values are passed as strings and the UPnP
// flag as an int, with no encryption or schedule fields.
const char* const kSet00
    = "/cgi-bin/Drover/DL_Config_bt.cgi?todo=set&maxnum=%s&maxdownrate=%s&maxuprate=%s&portfrom=%s"
      "&portto=%s&upnpportforward=%d";
// Pattern for the 1.0 variant. Format arguments must follow its order exactly: one string, one
// int, four strings, then thirteen ints.
const char* const kSet10
    = "/cgi-bin/Drover/"
      "DL_Config_bt.cgi?todo=set&maxnum=%s&overwritelist=%d&maxdownrate=%s&maxuprate=%s&portfrom=%s"
      "&portto=%s&upnpportforward=%d&encrypt=%d&schedule=%d&s1=%d&s2=%d&s1_start_hr=%d&s1_start_min=%d&s1_"
      "end_hr=%d"
      "&s1_end_min=%d&s2_start_hr=%d&s2_start_min=%d&s2_end_hr=%d&s2_end_min=%d";
// The 0.5 variant sends sharetime in place of the port range.
const char* const kSet05
    = "/cgi-bin/Drover/"
      "DL_Config_bt.cgi?todo=set&maxnum=%s&maxdownrate=%s&maxuprate=%s&sharetime=%s&upnpportforward=%d";
const char* const kShareList = "/cgi-bin/Drover/cfg.cgi?type=getsharelist";
// URL tasks are added by form post to this endpoint, and torrent uploads go to kAddTorrent.
const char* const kAddUrl = "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn";
const char* const kAddTorrent = "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add";
// Task commands take a list name (run, pause or finish) and the zero-based index within that list.
const char* const kPause = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=pause&task_index=%d";
const char* const kRestart = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=restart&task_index=%d";
const char* const kDelete
    = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=delete&task_index=%d&delete_file=%d";
const char* const kUp = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=up&task_index=%d";
const char* const kDown = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=down&task_index=%d";
const char* const kDiagnostic = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=diagnostic&task_index=%d";
const char* const kTaskShare
    = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=get_task_share&task_index=%d";
// The same sstime endpoint reads when time= is absent and writes when it is present. The DHT pair
// below works the same way with value=.
const char* const kShareTimeRead = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=sstime&task_index=%d";
const char* const kShareTimeWrite
    = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=sstime&task_index=%d&time=%s";
const char* const kDhtRead = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=dht&task_index=%d";
const char* const kDhtWrite = "/cgi-bin/Drover/DL_Task_Option.cgi?status=%s&todo=dht&task_index=%d&value=%d";

// Formats into a 1024-byte buffer, so output beyond 1023 characters is cut off. The arguments pass
// through varargs unchecked, so their types must match the pattern's %s and %d.
template <typename... Args> std::string Format(const char* pattern, Args... args)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, pattern, args...);
    return buf;
}

std::vector<std::string> TaskNames(const std::vector<stationsim::TaskInfo>& tasks)
{
    std::vector<std::string> names;
    for (const auto& t : tasks)
        names.push_back(t.name);
    return names;
}

class SimEndpoints : public SimFixture { };

} // namespace

// The Silent server is included: it still answers the server-name request with 200 and its name.
TEST_F(SimEndpoints, ServerNameIsTheValueElement)
{
    const std::pair<int, const char*> cases[]
        = { { V10, "Garnet" }, { V00, "Basalt" }, { V05, "Quartz" }, { Silent, "Shale" } };
    for (const auto& c : cases) {
        Reply r = get(c.first, kServerName);
        ASSERT_EQ(r.status, 200) << c.second;
        EXPECT_EQ(Tag(r.body, "value"), c.second);
        EXPECT_NE(r.head.find("Content-Type: text/xml; charset=utf-8"), std::string::npos);
    }
}

TEST_F(SimEndpoints, VersionRequestAnswersByVersion)
{
    struct Case {
        int server;
        const char* result;
        const char* version;
    };
    const Case cases[]
        = { { V10, "success", "1.0" }, { V05, "success", "0.5" }, { V00, "failure", nullptr } };
    for (const auto& c : cases) {
        Reply r = get(c.server, kDsVer);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(Tag(r.body, "result"), c.result);
        if (c.version) {
            EXPECT_EQ(Tag(r.body, "Version"), c.version);
        } else {
            // The flags tell an absent element from an empty one. atol yields 0 for missing or
            // non-numeric text, so the code must be a positive number.
            bool hasCode = false, hasMessage = false;
            EXPECT_GT(std::atol(Tag(r.body, "errcode", &hasCode).c_str()), 0);
            EXPECT_FALSE(Tag(r.body, "errmsg", &hasMessage).empty());
            EXPECT_TRUE(hasCode && hasMessage);
        }
    }
    // The silent server answers, but never with "success" or "failure".
    Reply silent = get(Silent, kDsVer);
    ASSERT_EQ(silent.status, 200);
    bool hasResult = false;
    const std::string result = Tag(silent.body, "result", &hasResult);
    EXPECT_TRUE(hasResult);
    EXPECT_NE(result, "success");
    EXPECT_NE(result, "failure");
}

// The fixture's default share is the name this reply carries. After setShares with an empty
// default name, the request fails.
TEST_F(SimEndpoints, DefaultShareNameOrFailureWithoutOne)
{
    Reply r = get(V10, kDefShare);
    EXPECT_EQ(Tag(r.body, "result"), "success");
    EXPECT_EQ(Tag(r.body, "name"), "Drover");

    sim.server(V10).setShares({ "Public" }, "");
    r = get(V10, kDefShare);
    EXPECT_EQ(Tag(r.body, "result"), "failure");
}

TEST_F(SimEndpoints, EnableRequestSwitchesTheServiceOn)
{
    sim.server(V10).setEnabled(false);
    EXPECT_EQ(Tag(get(V10, kConfigGet).body, "enable"), "false");
    Reply r = get(V10, kEnable);
    EXPECT_EQ(Tag(r.body, "result"), "success");
    EXPECT_EQ(Tag(get(V10, kConfigGet).body, "enable"), "true");
    EXPECT_TRUE(sim.server(V10).config().enabled);
}

// Element sets differ by variant. Common elements appear on all three servers, the port range on
// V00 and V10, encryption and schedule on V10 only, and sharetime on V05 only. The job counts come
// from the fixture's lists: 2 running, 1 paused, 1 finished, 4 in total.
TEST_F(SimEndpoints, ConfigGetCarriesStatusAndEveryElementOfTheVariant)
{
    const std::vector<std::string> common = { "enable", "max_running", "total_job", "run_list_job",
        "pause_list_job", "finish_list_job", "max_download_rate", "max_upload_rate", "upnp_port_forward",
        "overwrite_list", "task_max_count" };
    const std::vector<std::string> ports = { "port_range_from", "port_range_to" };
    const std::vector<std::string> v10
        = { "protocol_encryption", "download_type", "s1", "s1_start_hour", "s1_start_min", "s1_end_hour",
              "s1_end_min", "s2", "s2_start_hour", "s2_start_min", "s2_end_hour", "s2_end_min" };
    struct Case {
        int server;
        bool ports, v10, sharetime;
    };
    const Case cases[]
        = { { V00, true, false, false }, { V10, true, true, false }, { V05, false, false, true } };
    for (const auto& c : cases) {
        const std::string body = get(c.server, kConfigGet).body;
        auto expect = [&](const std::string& tag, bool present) {
            bool found = false;
            Tag(body, tag, &found);
            EXPECT_EQ(found, present) << tag << " on server " << c.server;
        };
        for (const auto& t : common)
            expect(t, true);
        for (const auto& t : ports)
            expect(t, c.ports);
        for (const auto& t : v10)
            expect(t, c.v10);
        expect("sharetime", c.sharetime);
        EXPECT_EQ(Tag(body, "enable"), "true");
        EXPECT_EQ(Tag(body, "run_list_job"), "2");
        EXPECT_EQ(Tag(body, "total_job"), "4");
        EXPECT_EQ(Tag(body, "pause_list_job"), "1");
        EXPECT_EQ(Tag(body, "finish_list_job"), "1");
        EXPECT_EQ(Tag(body, "task_max_count"), "99");
    }
    // Without a limit the element is left out.
    sim.server(V10).setTaskMaxCount(-1);
    bool found = true;
    Tag(get(V10, kConfigGet).body, "task_max_count", &found);
    EXPECT_FALSE(found);
}

TEST_F(SimEndpoints, ResetAnswersSuccess)
{
    for (int s : { V00, V10, V05 })
        EXPECT_EQ(Tag(get(s, kConfigReset).body, "result"), "success");
}

TEST_F(SimEndpoints, SetTemplateOfEachVariantIsStored)
{
    // maxnum, both rates and the port range go in as strings and are stored as numbers.
    Reply r = get(V00, Format(kSet00, "4", "120", "40", "7000", "7010", 0));
    EXPECT_EQ(Tag(r.body, "result"), "success");
    auto s = sim.server(V00).settings();
    EXPECT_EQ(s.maxRunning, 4);
    EXPECT_EQ(s.maxDownloadRate, 120);
    EXPECT_EQ(s.maxUploadRate, 40);
    EXPECT_EQ(s.portFrom, 7000);
    EXPECT_EQ(s.portTo, 7010);
    EXPECT_FALSE(s.upnpPortForward);

    // The arguments fill the pattern in order: maxnum 2, overwritelist 1, rates 0 and 65535, ports
    // 100 and 90, UPnP 1, encrypt 1, schedule 2, s1 on, s2 off. The windows are s1 from 8:05 to
    // 17:30 and s2 from 22:00 to 23:55. schedule is stored as downloadType.
    r = get(
        V10, Format(kSet10, "2", 1, "0", "65535", "100", "90", 1, 1, 2, 1, 0, 8, 5, 17, 30, 22, 0, 23, 55));
    EXPECT_EQ(Tag(r.body, "result"), "success");
    s = sim.server(V10).settings();
    EXPECT_EQ(s.maxRunning, 2);
    EXPECT_TRUE(s.overwriteList);
    EXPECT_EQ(s.maxUploadRate, 65535);
    EXPECT_EQ(s.portFrom, 100);
    EXPECT_EQ(s.portTo, 90); // nothing compares the two ports
    EXPECT_TRUE(s.protocolEncryption);
    EXPECT_EQ(s.downloadType, 2);
    EXPECT_TRUE(s.s1);
    EXPECT_FALSE(s.s2);
    EXPECT_EQ(s.s1StartHour, 8);
    EXPECT_EQ(s.s1EndMin, 30);
    EXPECT_EQ(s.s2EndMin, 55);
    // The stored values come back under the config reply's element names.
    const std::string body = get(V10, kConfigGet).body;
    EXPECT_EQ(Tag(body, "download_type"), "2");
    EXPECT_EQ(Tag(body, "s1_start_hour"), "8");
    EXPECT_EQ(Tag(body, "overwrite_list"), "1");

    // The arguments give maxnum 10, rates 10 and 0, sharetime 48 and UPnP 1.
    r = get(V05, Format(kSet05, "10", "10", "0", "48", 1));
    EXPECT_EQ(Tag(r.body, "result"), "success");
    EXPECT_EQ(sim.server(V05).settings().shareTime, 48);
    EXPECT_EQ(Tag(get(V05, kConfigGet).body, "sharetime"), "48");
}

TEST_F(SimEndpoints, ShareListNamesEveryShare)
{
    sim.server(V10).setShares({ "Drover", "Public", "Media" }, "Drover");
    Reply r = get(V10, kShareList);
    ASSERT_EQ(r.status, 200);
    // Names come back in the order setShares gave them.
    EXPECT_EQ(Names(r.body), (std::vector<std::string> { "Drover", "Public", "Media" }));
}

TEST_F(SimEndpoints, FormPostAddsAnHttpTask)
{
    const std::string body
        = FormBody({ { "saveto", u"", "/Drover/Films" }, { "url", u"ftp://example.net/pub/a.jpg", "" } });
    Reply r = send(V10, PostFormRequest(port(V10), kAddUrl, body));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(Tag(r.body, "result"), "success");
    auto run = sim.server(V10).tasks(ListKind::Run);
    // The fixture's run list has two tasks, so the posted URL becomes the third, at the end, with
    // the saveto value as its folder.
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run.back().name, "ftp://example.net/pub/a.jpg");
    EXPECT_EQ(run.back().saveTo, "/Drover/Films");
    EXPECT_FALSE(run.back().torrent);
}

TEST_F(SimEndpoints, UploadAddsATorrentTaskNamedByItsInfo)
{
    // A bencoded torrent whose info dictionary gives a name and a length of 1048576 bytes.
    const std::string torrent = "d8:announce20:http://t.example/ann4:infod6:lengthi1048576e4:name6:Fooba"
                                "r12:piece lengthi16384eee";
    const std::string body = UploadBody("C:\\Users\\me\\Downloads\\whatever.torrent", torrent);
    // V00 has an account, so the upload carries its credentials.
    Reply r = send(V00, UploadRequest(port(V00), kAddTorrent, body, "admin", "s3cret"));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(Tag(r.body, "result"), "success") << r.body;
    auto run = sim.server(V00).tasks(ListKind::Run);
    ASSERT_EQ(run.size(), 3u);
    // The task is named from the info name plus ".torrent", not from the uploaded file's name. Its
    // 1048576 bytes read as 1.0 MB.
    EXPECT_EQ(run.back().name, "Foobar.torrent");
    EXPECT_TRUE(run.back().torrent);
    EXPECT_DOUBLE_EQ(run.back().sizeMB, 1.0);
}

TEST_F(SimEndpoints, TaskListsHaveTheFieldLayoutOfEachVersion)
{
    struct Case {
        int server;
        const char* list;
        size_t fields;
    };
    // Field counts per version and list. Every finish list has seven fields, and the pause list
    // has seven everywhere except V10's, which has eight. The run list differs on all three
    // versions.
    const Case cases[] = {
        { V00, "run", 7 },
        { V10, "run", 10 },
        { V05, "run", 8 },
        { V00, "pause", 7 },
        { V05, "pause", 7 },
        { V10, "pause", 8 },
        { V00, "finish", 7 },
        { V10, "finish", 7 },
        { V05, "finish", 7 },
    };
    for (const auto& c : cases) {
        Reply r = get(c.server, std::string("/cgi-bin/Drover/Get_DL_List.cgi?status=") + c.list);
        ASSERT_EQ(r.status, 200);
        EXPECT_NE(r.head.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
        ASSERT_FALSE(r.body.empty());
        EXPECT_EQ(r.body.back(), '\n') << "every line ends with a line feed";
        // TaskLines splits the body into lines and each line into its fields.
        for (const auto& line : TaskLines(r.body))
            EXPECT_EQ(line.size(), c.fields) << c.list << " on server " << c.server;
    }
}

TEST_F(SimEndpoints, PauseMovesARunningTaskToThePauseList)
{
    // Index 1 of the run list is appended after the one paused task, leaving one task running.
    Reply r = get(V10, Format(kPause, "run", 1));
    EXPECT_EQ(Tag(r.body, "result"), "success");
    EXPECT_EQ(TaskNames(sim.server(V10).tasks(ListKind::Pause)),
        (std::vector<std::string> { "Sintel.torrent", "http://example.org/iso/debian.iso" }));
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Run).size(), 1u);
}

TEST_F(SimEndpoints, RestartMovesAPausedTaskToTheRunList)
{
    // The only paused task moves to the end of the run list.
    Reply r = get(V10, Format(kRestart, "pause", 0));
    EXPECT_EQ(Tag(r.body, "result"), "success");
    EXPECT_TRUE(sim.server(V10).tasks(ListKind::Pause).empty());
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Run).back().name, "Sintel.torrent");
}

TEST_F(SimEndpoints, DeleteRemovesTheTaskOfTheNamedList)
{
    // Deleting index 0 twice empties the two-task run list, because the second task moves up to
    // index 0 after the first delete. Both delete_file values are accepted.
    for (int deleteFile : { 0, 1 }) {
        Reply r = get(V10, Format(kDelete, "run", 0, deleteFile));
        EXPECT_EQ(Tag(r.body, "result"), "success");
    }
    EXPECT_TRUE(sim.server(V10).tasks(ListKind::Run).empty());
    EXPECT_EQ(Tag(get(V10, Format(kDelete, "finish", 0, 0)).body, "result"), "success");
    EXPECT_TRUE(sim.server(V10).tasks(ListKind::Finish).empty());
    // The pause list is never named in a delete, so it keeps its one task.
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Pause).size(), 1u);
}

TEST_F(SimEndpoints, UpAndDownSwapNeighbours)
{
    // Moving index 1 up swaps the two running tasks, and moving index 0 down then swaps them back.
    EXPECT_EQ(Tag(get(V10, Format(kUp, "run", 1)).body, "result"), "success");
    EXPECT_EQ(TaskNames(sim.server(V10).tasks(ListKind::Run)),
        (std::vector<std::string> { "http://example.org/iso/debian.iso", "Big.Buck.Bunny.torrent" }));
    EXPECT_EQ(Tag(get(V10, Format(kDown, "run", 0)).body, "result"), "success");
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Run).front().name, "Big.Buck.Bunny.torrent");
}

TEST_F(SimEndpoints, DiagnosticTextIsInErrmsg)
{
    // The diagnostic arrives in errmsg alongside result success and names the task it was asked
    // for.
    Reply r = get(V10, Format(kDiagnostic, "run", 0));
    EXPECT_EQ(Tag(r.body, "result"), "success");
    EXPECT_NE(Tag(r.body, "errmsg").find("Big.Buck.Bunny.torrent"), std::string::npos);
}

TEST_F(SimEndpoints, TaskShareNamesTheSaveFolder)
{
    // Run task 1 was given its own folder in the fixture.
    Reply r = get(V10, Format(kTaskShare, "run", 1));
    EXPECT_EQ(Tag(r.body, "saveto"), "/Drover/iso");
    r = get(V10, Format(kTaskShare, "run", 0));
    EXPECT_EQ(Tag(r.body, "saveto"), "/Drover"); // the default share when none was given
}

TEST_F(SimEndpoints, ShareTimeReadsAndWrites)
{
    // The fixture's paused task on V00 starts with share time 12.
    Reply r = get(V00, Format(kShareTimeRead, "pause", 0));
    EXPECT_EQ(Tag(r.body, "sharetime"), "12");
    EXPECT_EQ(Tag(get(V00, Format(kShareTimeWrite, "pause", 0, "72")).body, "result"), "success");
    EXPECT_EQ(Tag(get(V00, Format(kShareTimeRead, "pause", 0)).body, "sharetime"), "72");
}

TEST_F(SimEndpoints, DhtReadsAndWrites)
{
    // The first running task starts with DHT on. Writing 0 turns it off in the simulator's own
    // state as well as in the reply.
    EXPECT_EQ(Tag(get(V10, Format(kDhtRead, "run", 0)).body, "DHT"), "1");
    EXPECT_EQ(Tag(get(V10, Format(kDhtWrite, "run", 0, 0)).body, "result"), "success");
    EXPECT_EQ(Tag(get(V10, Format(kDhtRead, "run", 0)).body, "DHT"), "0");
    EXPECT_FALSE(sim.server(V10).tasks(ListKind::Run).front().dht);
}

TEST_F(SimEndpoints, EveryTemplateWasRecognised)
{
    // The templates above land on their own endpoints, not on "unknown".
    const std::pair<std::string, Endpoint> cases[] = {
        { kServerName, Endpoint::ServerName },
        { kDsVer, Endpoint::GetDsVer },
        { kDefShare, Endpoint::GetDefShare },
        { kEnable, Endpoint::SetEnable },
        { kConfigGet, Endpoint::ConfigGet },
        { kConfigReset, Endpoint::ConfigReset },
        { Format(kSet10, "2", 1, "0", "0", "1", "2", 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0),
            Endpoint::ConfigSet },
        { kShareList, Endpoint::GetShareList },
        { "/cgi-bin/Drover/Get_DL_List.cgi?status=run", Endpoint::ListRun },
        { "/cgi-bin/Drover/Get_DL_List.cgi?status=pause", Endpoint::ListPause },
        { "/cgi-bin/Drover/Get_DL_List.cgi?status=finish", Endpoint::ListFinish },
        { Format(kDiagnostic, "run", 0), Endpoint::TaskDiagnostic },
        { Format(kTaskShare, "run", 0), Endpoint::TaskShare },
        { Format(kShareTimeRead, "run", 0), Endpoint::TaskShareTime },
        { Format(kDhtRead, "run", 0), Endpoint::TaskDht },
        { Format(kUp, "run", 1), Endpoint::TaskUp },
        { Format(kDown, "run", 0), Endpoint::TaskDown },
        { Format(kPause, "run", 0), Endpoint::TaskPause },
        { Format(kRestart, "pause", 0), Endpoint::TaskRestart },
        { Format(kDelete, "finish", 0, 0), Endpoint::TaskDelete },
    };
    auto server = sim.server(V10);
    for (const auto& c : cases) {
        // Clearing the log before each request leaves exactly one entry, whose endpoint and status
        // show how the request was classified.
        server.clearRequestLog();
        get(V10, c.first);
        auto log = server.requestLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].endpoint, c.second) << c.first;
        EXPECT_EQ(log[0].status, 200);
    }
}
