// Explore Folder: which folder on the server's share is opened, and what is refused.
#include "CommandFixture.h"

#include "resources/Resources.h"

#include <ostream>

using namespace commandtest;
using stationsim::Endpoint;
using stationsim::ListKind;

namespace {

// One input pair for ExploreCandidates and the share paths it must return for them.
struct PathCase {
    const char* name;
    const char* saveTo;
    const char* taskText;
    QStringList expected; // save folder, then the task's own folder; empty: refused
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExplorePaths : public ::testing::TestWithParam<PathCase> { };

TEST_P(ExplorePaths, AreBuiltFromSaveToAndTaskText)
{
    const PathCase& c = GetParam();
    // ExploreCandidates depends only on host, save folder and task text, so these cases need no
    // simulator; the host address is fixed.
    EXPECT_EQ(CTaskCommands::ExploreCandidates(
                  QStringLiteral("10.0.0.5"), QString::fromUtf8(c.saveTo), QString::fromUtf8(c.taskText)),
        c.expected);
}

// The save folder's slashes become backslashes after \\host\, and a leading slash adds none. The
// task text without its extension follows as a subfolder. A URL, a text without a dot, with a
// slash or .., or with nothing before the dot adds no second entry. A save folder with .., a colon
// or a control character yields an empty list.
const PathCase kPaths[] = {
    { "TaskFolderBesideSaveFolder", "Download/iso", "ubuntu.iso",
        { QStringLiteral("\\\\10.0.0.5\\Download\\iso"),
            QStringLiteral("\\\\10.0.0.5\\Download\\iso\\ubuntu") } },
    { "LeadingSlashGivesOneBackslash", "/Download", "Film.torrent",
        { QStringLiteral("\\\\10.0.0.5\\Download"), QStringLiteral("\\\\10.0.0.5\\Download\\Film") } },
    { "UrlHasNoFolderOfItsOwn", "Download/iso", "http://example.org/ubuntu.iso",
        { QStringLiteral("\\\\10.0.0.5\\Download\\iso") } },
    { "TextWithoutDot", "Download", "README", { QStringLiteral("\\\\10.0.0.5\\Download") } },
    { "TaskTextLeavingTheFolder", "Download", "../../x.torrent",
        { QStringLiteral("\\\\10.0.0.5\\Download") } },
    { "TaskTextWithSlash", "Download", "a/b.torrent", { QStringLiteral("\\\\10.0.0.5\\Download") } },
    { "TaskTextDotOnly", "Download", "..torrent", { QStringLiteral("\\\\10.0.0.5\\Download") } },
    { "SaveToWithDotDot", "/Download/../../etc", "a.iso", {} },
    { "SaveToWithColon", "C:/Windows", "a.iso", {} },
    { "SaveToWithControlCharacter", "/Down\nload", "a.iso", {} },
};
INSTANTIATE_TEST_SUITE_P(TaskCommands, ExplorePaths, ::testing::ValuesIn(kPaths),
    [](const auto& info) { return std::string(info.param.name); });

// Puts one task with a chosen save folder in the finish list, selects it and marks the record as
// having a working share connection.
class ExploreFolder : public CommandFixture {
protected:
    void StartWith(const std::string& saveTo, const std::string& name)
    {
        stationsim::TaskSpec task = Task(name);
        task.saveTo = saveTo;
        Start("1.0", { { ListKind::Finish, task } }, kFinishList);
        // Set after Start, so the record counts as connected without any connection attempt
        // through the fake shares.
        m_record->shareConnectionResult = 0;
        Select({ name });
    }
};

TEST_F(ExploreFolder, OpensTheTaskFolderWhenItIsThere)
{
    StartWith("Download/iso", "ubuntu.iso");
    // The fake reports both paths as folders, so the one opened shows which is preferred; the host
    // part is the record's address, not the one in the pure cases.
    m_shares.kinds = { { QStringLiteral("\\\\127.0.0.1\\Download\\iso\\ubuntu"), SharePathKind::Folder },
        { QStringLiteral("\\\\127.0.0.1\\Download\\iso"), SharePathKind::Folder } };
    m_commands->Run(412);
    // Exactly one share request is answered, addressed to the finish list and the task's index 0.
    EXPECT_EQ(Targets(Endpoint::TaskShare),
        std::vector<std::string> {
            "/cgi-bin/Drover/DL_Task_Option.cgi?status=finish&todo=get_task_share&task_index=0" });
    EXPECT_EQ(m_shares.opened, QStringList { QStringLiteral("\\\\127.0.0.1\\Download\\iso\\ubuntu") });
    EXPECT_TRUE(m_host.boxes.empty());
}

TEST_F(ExploreFolder, OpensTheSaveFolderOtherwise)
{
    StartWith("Download/iso", "ubuntu.iso");
    // Only the save folder is listed; the fake reports every other path as Missing, so the task
    // folder is passed over.
    m_shares.kinds = { { QStringLiteral("\\\\127.0.0.1\\Download\\iso"), SharePathKind::Folder } };
    m_commands->Run(412);
    EXPECT_EQ(m_shares.opened, QStringList { QStringLiteral("\\\\127.0.0.1\\Download\\iso") });
    EXPECT_EQ(m_shares.connects, 0) << "the stored connection is used";
}

// A setup in which the command must open nothing and show one box, with the last log line it must
// leave.
struct RefusalCase {
    const char* name;
    const char* reply; // nullptr: the service's own
    SharePathKind saveFolderKind;
    // Returned by the fake OpenFolder; the OpenFails case uses a nonzero value, which the command
    // must treat as a failed open.
    int openResult;
    QString logLine;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExploreRefusals : public ExploreFolder, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(ExploreRefusals, OpenNothingAndSaySo)
{
    const RefusalCase& c = GetParam();
    StartWith("/Download", "a.iso");
    // With a reply set, the service answers the share request with it instead of the task's own
    // save folder.
    if (c.reply)
        Server().setFault(Endpoint::TaskShare, stationsim::Fault::reply(c.reply));
    m_shares.kinds = { { QStringLiteral("\\\\127.0.0.1\\Download"), c.saveFolderKind } };
    m_shares.openResult = c.openResult;
    m_commands->Run(412);
    // When openResult is nonzero the fake has been called, so emptiness of opened is checked only
    // for the other cases.
    if (c.openResult == 0) {
        EXPECT_TRUE(m_shares.opened.isEmpty());
    }
    ASSERT_EQ(m_host.boxes.size(), 1u);
    // Every refusal shows the same resource string with an empty caption; only the log line tells
    // them apart.
    EXPECT_EQ(m_host.boxes[0].text, LoadStr(10030));
    EXPECT_EQ(m_host.boxes[0].caption, QString());
    EXPECT_EQ(LogLines().last(), c.logLine);
}

// A save folder leaving the share is logged as sent, a file by its share path, and a missing
// folder and a failed open both as the open failure. A reply without a saveto element logs the raw
// XML.
const RefusalCase kRefusals[] = {
    { "SaveToLeavesTheShare", "<result>success</result><saveto>/Download/../../etc</saveto>",
        SharePathKind::Folder, 0, QStringLiteral("E Explore refused the folder[/Download/../../etc].") },
    { "SaveToNamesAFile", nullptr, SharePathKind::File, 0,
        QStringLiteral("E Explore refused the folder[\\\\127.0.0.1\\Download].") },
    { "SaveFolderMissing", nullptr, SharePathKind::Missing, 0,
        QStringLiteral("E Run ShellExecuteEx failed.") },
    { "OpenFails", nullptr, SharePathKind::Folder, 5, QStringLiteral("E Run ShellExecuteEx failed.") },
    { "NoSaveTo", "<result>success</result>", SharePathKind::Folder, 0,
        QStringLiteral("E Wrong XML format[XML = <result>success</result>].") },
};
INSTANTIATE_TEST_SUITE_P(TaskCommands, ExploreRefusals, ::testing::ValuesIn(kRefusals),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExploreFolder, DisabledWithoutAConnectionAndNeverConnects)
{
    StartWith("/Download", "a.iso");
    // With -1, the command stays disabled, so Run sends no share request and opens no connection.
    m_record->shareConnectionResult = -1;
    m_commands->Run(412);
    EXPECT_TRUE(Targets(Endpoint::TaskShare).empty());
    EXPECT_EQ(m_shares.connects, 0);
}

} // namespace
