// CNasSvrView::EnableDownloadService: two requests on the GUI thread, the boxes
// and the log lines of each outcome.
#include "ViewFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using namespace monitoringtest;
using stationsim::Endpoint;
using stationsim::Fault;

namespace {

// One expected message box. Icon and buttons are not stored because every box is checked against
// the stop icon and the Ok button.
struct Box {
    QString text;
    QString caption;
};

// One expected queued log entry. The type is compared as a single character: 'I' for the successes
// and 'E' for the failures in the cases below.
struct Line {
    char type;
    QString message;
};

// One outcome. It holds the faults set on the SetEnable and ConfigReset endpoints before the call,
// whether the station is switched off, the expected return value, the boxes and log lines in the
// order they appear, and the number of ConfigReset requests.
struct EnableCase {
    const char* name;
    std::optional<Fault> enableFault;
    std::optional<Fault> resetFault;
    bool switchedOff;
    int result;
    std::vector<Box> boxes; // all with the stop icon
    std::vector<Line> lines;
    int resetRequests;
};

// Google Test uses this overload to name a parameter in failure output, so only the case name is
// printed.
void PrintTo(const EnableCase& c, std::ostream* os)
{
    *os << c.name;
}

const QString kFailed = QStringLiteral("Failed to set configuration.");
const QString kSetConfig = QStringLiteral("Set Config");
const QString kTarn = QStringLiteral("Tarn");
// A reply that carries no result element, unlike kRefused below, whose result says failure with an
// error code.
const std::string kNoResult = "<config><value>x</value></config>";
const std::string kRefused = "<config><result>failure</result><errcode>8002</errcode></config>";

class EnableServiceTest : public ViewTest, public ::testing::WithParamInterface<EnableCase> { };

TEST_P(EnableServiceTest, RequestsBoxesAndLogLines)
{
    const EnableCase& c = GetParam();
    // The station starts with its service disabled, so the call has something to switch on.
    stationsim::ServerConfig config;
    config.enabled = false;
    stationsim::ServerHandle server = AddStation("Garnet", config);
    if (c.enableFault)
        server.setFault(Endpoint::SetEnable, *c.enableFault);
    if (c.resetFault)
        server.setFault(Endpoint::ConfigReset, *c.resetFault);
    // The station is switched off before the call, and the ASSERT ends the test if that fails.
    if (c.switchedOff) {
        ASSERT_TRUE(server.switchOff());
    }

    // A record that is not watched: the call needs no thread.
    RemoteSite record;
    record.SetAddress(Q(server.address()));
    record.port = server.port();
    record.SetServerName(QStringLiteral("Garnet"));

    // The cases expect 0 when the reset request succeeds, even after a refused switch-on, and 1
    // otherwise.
    EXPECT_EQ(m_view->EnableDownloadService(&record), c.result);

    ASSERT_EQ(m_boxes.size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) {
        EXPECT_EQ(m_boxes[i].text, c.boxes[i].text) << i;
        EXPECT_EQ(m_boxes[i].caption, c.boxes[i].caption) << i;
        EXPECT_EQ(m_boxes[i].icon, MsgIcon::Stop) << i;
        EXPECT_EQ(m_boxes[i].buttons, MsgButtons::Ok) << i;
    }
    // Entries are compared by queue position; every one must come from NasSvrView.
    ASSERT_EQ(m_log.QueuedCount(), int(c.lines.size()));
    for (int i = 0; i < m_log.QueuedCount(); ++i) {
        const CXMLLog::Entry* entry = m_log.QueuedAt(i);
        EXPECT_EQ(entry->type, c.lines[i].type) << i;
        EXPECT_EQ(entry->message, c.lines[i].message) << i;
        EXPECT_EQ(entry->source, QStringLiteral("NasSvrView")) << i;
    }
    // Request counts are checked only while the station is on; the ServerOff case checks none.
    if (!c.switchedOff) {
        EXPECT_EQ(CountRequests(server, Endpoint::SetEnable), 1);
        // A switch-on that fails at HTTP level (status 500, or a body cut short) ends the call
        // with 0 reset requests. A reply-level refusal still sends 1.
        EXPECT_EQ(CountRequests(server, Endpoint::ConfigReset), c.resetRequests);
    }
}

const QString kEnableOk = QStringLiteral("Enable [Garnet] Drover successful.");
const QString kResetOk = QStringLiteral("Reset NAS preference successful.");

// Each case's name becomes its test suffix, e.g.
// Outcomes/EnableServiceTest.RequestsBoxesAndLogLines/BothSucceed. Reply-level failures use the
// Tarn caption, while HTTP and connection failures use Set Config.
INSTANTIATE_TEST_SUITE_P(Outcomes, EnableServiceTest,
    ::testing::Values(
        EnableCase { "BothSucceed", {}, {}, false, 0, {}, { { 'I', kEnableOk }, { 'I', kResetOk } }, 1 },
        EnableCase { "SwitchOnRefusedResetStillDecides", Fault::reply(kRefused), {}, false, 0,
            { { kFailed, kTarn } },
            { { 'E', QStringLiteral("Enable [Garnet] Drover failed.") }, { 'I', kResetOk } }, 1 },
        EnableCase { "SwitchOnWithoutResult", Fault::reply(kNoResult), {}, false, 0, { { kFailed, kTarn } },
            { { 'E',
                  QStringLiteral(
                      "Wrong XML format[XML = <config><value>x</value></config>][svr = Garnet].") },
                { 'I', kResetOk } },
            1 },
        EnableCase { "SwitchOnStatus500EndsAtOnce", Fault::httpStatus(500), {}, false, 1,
            { { kFailed, kSetConfig } }, { { 'E', QStringLiteral("Paser HTTP header failed.") } }, 0 },
        EnableCase { "SwitchOnBodyCutShort", Fault::closeMidBody(), {}, false, 1, { { kFailed, kSetConfig } },
            { { 'E', QStringLiteral("Response to server[Garnet] failed.") } }, 0 },
        EnableCase { "ResetRefused", {}, Fault::reply(kRefused), false, 1, { { kFailed, kTarn } },
            { { 'I', kEnableOk }, { 'E', QStringLiteral("Reset NAS preference failed.") } }, 1 },
        EnableCase { "ResetWithoutResult", {}, Fault::reply(kNoResult), false, 1, { { kFailed, kTarn } },
            { { 'I', kEnableOk },
                { 'E', QStringLiteral("Wrong XML format[XML = <config><value>x</value></config>].") } },
            1 },
        EnableCase { "ResetStatus404", {}, Fault::httpStatus(404), false, 1, { { kFailed, kSetConfig } },
            { { 'I', kEnableOk }, { 'E', QStringLiteral("Paser HTTP header failed.") } }, 1 },
        EnableCase { "ServerOff", {}, {}, true, 1, { { kFailed, kSetConfig } },
            { { 'E', QStringLiteral("Request to server[Garnet] failed.") } }, 0 }),
    [](const ::testing::TestParamInfo<EnableCase>& info) { return std::string(info.param.name); });

} // namespace
