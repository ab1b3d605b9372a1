// Explore Folder against a private Samba server: the command is enabled once the
// record's share connection works, and opens the smb:// location of the task's
// folder (or of its save folder) through the desktop seam.
#include "CommandFixture.h"

#include "SambaServer.h"
#include "platform/SmbShareAccess.h"
#include "resources/Resources.h"

#include <ostream>

using namespace commandtest;
using stationsim::ListKind;

namespace {

class SmbExplore : public CommandFixture {
protected:
    void SetUp() override
    {
        QString reason;
        if (!m_samba.Start(reason))
            GTEST_SKIP() << "no Samba server for this test: " << reason.toStdString();
        SmbShareAccess::Options options;
        options.port = m_samba.Port();
        options.openUrl = [this](const QUrl& url) {
            m_opened << url;
            return true;
        };
        m_smb = std::make_unique<SmbShareAccess>(options);
        m_backend = m_smb.get();
    }
    void TearDown() override
    {
        CommandFixture::TearDown();
        m_record.reset(); // cancels its connection while the backend is there
        m_smb.reset();
    }
    // A finished task with the save folder saveTo, selected; the record connected
    // with the service's account (admin/drover), which the share server shares.
    void StartWith(const std::string& saveTo, const std::string& name)
    {
        stationsim::TaskSpec task = Task(name);
        task.saveTo = saveTo;
        Start("1.0", { { ListKind::Finish, task } }, kFinishList);
        Select({ name });
    }
    QString Location(const char* path) const
    {
        return QStringLiteral("smb://127.0.0.1:%1%2").arg(m_samba.Port()).arg(QString::fromUtf8(path));
    }

    testsupport::SambaServer m_samba { QStringLiteral("admin"), QStringLiteral("drover") };
    std::unique_ptr<SmbShareAccess> m_smb;
    QList<QUrl> m_opened;
};

TEST_F(SmbExplore, IsEnabledOnlyOnceTheShareConnectionWorks)
{
    StartWith("/Drover/iso", "ubuntu.iso");
    EXPECT_FALSE(m_commands->IsEnabled(412)) << "never attempted";
    m_record->SetPassword(QStringLiteral("wrong"));
    EXPECT_EQ(m_record->EnsureShareConnection(), SmbShareAccess::kLogonFailure);
    EXPECT_FALSE(m_commands->IsEnabled(412));
    m_record->SetPassword(QStringLiteral("drover"));
    m_record->ConnectShare();
    EXPECT_EQ(m_record->shareConnectionResult.load(), 0);
    EXPECT_TRUE(m_commands->IsEnabled(412));
}

struct LocationCase {
    const char* name;
    const char* saveTo; // the service's "saveto"
    const char* taskText;
    const char* location; // after smb://127.0.0.1:PORT
};

void PrintTo(const LocationCase& c, std::ostream* os)
{
    *os << c.name;
}

class SmbExploreLocations : public SmbExplore, public ::testing::WithParamInterface<LocationCase> { };

TEST_P(SmbExploreLocations, OpenTheFolderThatIsThere)
{
    const LocationCase& c = GetParam();
    StartWith(c.saveTo, c.taskText);
    m_record->ConnectShare();
    ASSERT_TRUE(m_commands->IsEnabled(412));
    m_commands->Run(412);
    EXPECT_TRUE(m_host.boxes.empty());
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened[0].toString(), Location(c.location));
    EXPECT_TRUE(m_opened[0].userInfo().isEmpty()) << "the account never travels in the location";
}

const LocationCase kLocations[] = {
    { "TaskFolderInsideTheSaveFolder", "/Drover/iso", "ubuntu.iso", "/Drover/iso/ubuntu" },
    { "SaveFolderWhenTheTaskFolderIsMissing", "Drover/iso", "debian.iso", "/Drover/iso" },
    { "SaveFolderForAUrlTask", "/Drover/iso", "http://example.org/ubuntu.iso", "/Drover/iso" },
    { "FolderWithBlank", "/Drover/a b", "x", "/Drover/a b" },
    { "FolderWithNonAsciiName", "/Drover/Ärger ü", "y", "/Drover/Ärger ü" },
};
INSTANTIATE_TEST_SUITE_P(TaskCommands, SmbExploreLocations, ::testing::ValuesIn(kLocations),
    [](const auto& info) { return std::string(info.param.name); });

class SmbExploreRefusals : public SmbExplore, public ::testing::WithParamInterface<const char*> { };

// The desktop is never handed a location that is not a folder on the share.
TEST_P(SmbExploreRefusals, OpenNothingForAMissingFolderOrAFile)
{
    StartWith(GetParam(), "a.iso");
    m_record->ConnectShare();
    m_commands->Run(412);
    EXPECT_TRUE(m_opened.isEmpty());
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, LoadStr(10030));
}

INSTANTIATE_TEST_SUITE_P(TaskCommands, SmbExploreRefusals,
    ::testing::Values("/Drover/gone", "/Missing", "/Drover/file.txt"), [](const auto& info) {
        return std::string(info.index == 0 ? "MissingFolder" : info.index == 1 ? "MissingShare" : "File");
    });

} // namespace
