// What the simulator adds for the task dialogs: refusals with the service's own
// errcode and errmsg, share lists set from the control port, and uploads taken
// apart from the raw request bytes.
#include "SimFixture.h"

#include "stationsim/Upload.h"

using namespace simtest;
using stationsim::ListKind;

namespace {

const char* const kAddUrl = "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add_tarn";
const char* const kAddTorrent = "/cgi-bin/Drover/DL_Task_Option.cgi?todo=add";

class SimIntakeTest : public SimFixture { };

TEST_F(SimIntakeTest, RefusalRuleAnswersMatchingAddsWithItsErrcodeAndErrmsg)
{
    // Control command: server 0, errcode 8123, match text pic10, and the rest of the line as
    // errmsg, spaces and angle brackets included.
    ASSERT_EQ(sim.execute("refuse 0 8123 pic10 Disk <full> now"), "ok\n");
    const size_t before = sim.server(V10).tasks(ListKind::Run).size();
    for (const char* url : { "http://h/pic09.jpg", "http://h/pic10.jpg" }) {
        // Widens byte by byte, which is enough for these ASCII URLs.
        std::u16string wide(url, url + std::char_traits<char>::length(url));
        const Reply r = send(V10, PostFormRequest(port(V10), kAddUrl, FormBody({ { "url", wide, "" } })));
        ASSERT_EQ(r.status, 200);
        if (std::string(url).find("pic10") == std::string::npos) {
            EXPECT_EQ(Tag(r.body, "result"), "success");
        } else {
            EXPECT_EQ(Tag(r.body, "result"), "failure");
            EXPECT_EQ(Tag(r.body, "errcode"), "8123");
            EXPECT_EQ(Tag(r.body, "errmsg"), "Disk <full> now");
        }
    }
    // Only the pic09 add went through, so the run list grows by one.
    EXPECT_EQ(sim.server(V10).tasks(ListKind::Run).size(), before + 1);
    // Uploads match by their file name.
    const Reply up
        = send(V10, UploadRequest(port(V10), kAddTorrent, UploadBody("C:\\x\\pic10.torrent", "d4:infode")));
    // The upload's file name contains pic10, so the same rule refuses it.
    EXPECT_EQ(Tag(up.body, "errcode"), "8123");
    // A dash in place of a rule clears the refusal for server 0, and the same upload then
    // succeeds.
    ASSERT_EQ(sim.execute("refuse 0 -"), "ok\n");
    const Reply again
        = send(V10, UploadRequest(port(V10), kAddTorrent, UploadBody("C:\\x\\pic10.torrent", "d4:infode")));
    EXPECT_EQ(Tag(again.body, "result"), "success");
}

TEST_F(SimIntakeTest, ShareListFromTheControlPort)
{
    // The first word after the server index becomes the default share; the rest become the share
    // list in order, with case kept.
    ASSERT_EQ(sim.execute("shares 0 media Public media Media"), "ok\n");
    const Reply r = get(V10, "/cgi-bin/Drover/cfg.cgi?type=getsharelist");
    EXPECT_EQ(Names(r.body), (std::vector<std::string> { "Public", "media", "Media" }));
    EXPECT_EQ(Tag(get(V10, "/cgi-bin/Drover/cfg.cgi?type=getdefshare").body, "name"), "media");
}

TEST_F(SimIntakeTest, UploadIsTakenApartFromItsBytes)
{
    const std::string body
        = UploadBody("/home/u/My Film \xc3\xb1.torrent", std::string("d4:infode\r\n\0x", 12));
    const std::string request = UploadRequest(port(V10), kAddTorrent, body);
    stationsim::Upload upload;
    std::string error;
    ASSERT_TRUE(stationsim::ParseUpload(request, upload, error)) << error;
    // The header's boundary and the delimiter in the body differ, and ParseUpload reports each as
    // sent.
    EXPECT_EQ(upload.headerBoundary, "--MULTI-PARTS-FORM-DATA-BOUNDARY");
    EXPECT_EQ(upload.bodyDelimiter, "----TARN--MULTI-PARTS-FORM-DATA-BOUNDARY---");
    EXPECT_EQ(upload.contentLength, int64_t(body.size()));
    EXPECT_EQ(upload.fileName, "/home/u/My Film \xc3\xb1.torrent");
    EXPECT_EQ(upload.content, std::string("d4:infode\r\n\0x", 12));
    EXPECT_TRUE(upload.closedProperly);

    const Reply ok = send(V10, request);
    EXPECT_EQ(Tag(ok.body, "result"), "success");
    const auto run = sim.server(V10).tasks(ListKind::Run);
    // The new task is appended to the run list and keeps the full uploaded path.
    EXPECT_EQ(run.back().uploadFileName, "/home/u/My Film \xc3\xb1.torrent");

    // A body that is not closed by its own delimiter is refused.
    std::string unclosed = body.substr(0, body.size() - 4) + "\r\n\r\n";
    const Reply refused = send(V10, UploadRequest(port(V10), kAddTorrent, unclosed));
    // Dropping the last four bytes and appending a blank line leaves the body without its closing
    // delimiter, which is refused with errcode 8007.
    EXPECT_EQ(Tag(refused.body, "errcode"), "8007");
}

} // namespace
