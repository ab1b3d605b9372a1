// The SMB share backend against a real Samba server of the test's own.
#include "platform/SmbShareAccess.h"
#include "SambaServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("drover");

class SmbShares : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString reason;
        if (!m_server.Start(reason))
            GTEST_SKIP() << "no Samba server for this test: " << reason.toStdString();
        m_root = QStringLiteral("\\\\127.0.0.1");
        SmbShareAccess::Options options;
        options.port = m_server.Port();
        options.openUrl = [this](const QUrl& url) {
            m_opened << url;
            return true;
        };
        m_shares = std::make_unique<SmbShareAccess>(options);
    }
    QString Path(const char* rest) const { return m_root + QString::fromUtf8(rest); }

    testsupport::SambaServer m_server { kUser, kPassword };
    std::unique_ptr<SmbShareAccess> m_shares;
    QString m_root;
    QList<QUrl> m_opened;
};

struct AccountCase {
    const char* name;
    const char* user;
    const char* password;
    int expected;
};

void PrintTo(const AccountCase& c, std::ostream* os)
{
    *os << c.name;
}

class SmbAccounts : public SmbShares, public ::testing::WithParamInterface<AccountCase> { };

TEST_P(SmbAccounts, DecideTheConnectionAndWhatCanBeSeenAfterwards)
{
    const AccountCase& c = GetParam();
    EXPECT_EQ(m_shares->AddConnection(m_root, QString::fromUtf8(c.user), QString::fromUtf8(c.password)),
        c.expected);
    // Only an accepted account lets later looks reach the server.
    EXPECT_EQ(m_shares->StatPath(Path("\\Drover")),
        c.expected == 0 ? SharePathKind::Folder : SharePathKind::Unknown);
    QStringList names;
    EXPECT_EQ(m_shares->ListFolders(m_root, names) == 0, c.expected == 0);
    EXPECT_EQ(m_shares->CancelConnection(m_root), c.expected == 0 ? 0 : SmbShareAccess::kNotConnected);
}

const AccountCase kAccounts[] = {
    { "RightAccount", "admin", "drover", 0 },
    { "WrongPassword", "admin", "Drover", SmbShareAccess::kLogonFailure },
    { "UnknownUser", "someone", "drover", SmbShareAccess::kLogonFailure },
    { "EmptyAccountIsNoGuest", "", "", SmbShareAccess::kLogonFailure },
    { "EmptyUserWithPassword", "", "drover", SmbShareAccess::kLogonFailure },
};
INSTANTIATE_TEST_SUITE_P(Shares, SmbAccounts, ::testing::ValuesIn(kAccounts),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmbShares, RefusedAttemptKeepsTheAcceptedAccount)
{
    ASSERT_EQ(m_shares->AddConnection(m_root, kUser, kPassword), 0);
    EXPECT_EQ(m_shares->AddConnection(m_root, kUser, QStringLiteral("wrong")), SmbShareAccess::kLogonFailure);
    EXPECT_TRUE(m_shares->PathExists(Path("\\Drover\\iso")));
    // Every attempt is cancelled once; the connection lasts until the last cancel.
    EXPECT_EQ(m_shares->CancelConnection(m_root), 0);
    EXPECT_TRUE(m_shares->PathExists(Path("\\Drover\\iso")));
    EXPECT_EQ(m_shares->CancelConnection(m_root), 0);
    EXPECT_FALSE(m_shares->PathExists(Path("\\Drover\\iso")));
    EXPECT_EQ(m_shares->CancelConnection(m_root), SmbShareAccess::kNotConnected);
}

struct StatCase {
    const char* name;
    const char* path; // after "\\127.0.0.1"
    SharePathKind kind;
};

void PrintTo(const StatCase& c, std::ostream* os)
{
    *os << c.name;
}

class SmbPaths : public SmbShares, public ::testing::WithParamInterface<StatCase> { };

TEST_P(SmbPaths, AreToldApart)
{
    const StatCase& c = GetParam();
    ASSERT_EQ(m_shares->AddConnection(m_root, kUser, kPassword), 0);
    EXPECT_EQ(m_shares->StatPath(Path(c.path)), c.kind);
    EXPECT_EQ(m_shares->PathExists(Path(c.path)), c.kind == SharePathKind::Folder);
}

const StatCase kPaths[] = {
    { "Share", "\\Drover", SharePathKind::Folder },
    { "ShareWithBackslash", "\\Drover\\", SharePathKind::Folder },
    { "Folder", "\\Drover\\iso\\ubuntu", SharePathKind::Folder },
    { "FolderWithBlank", "\\Drover\\a b", SharePathKind::Folder },
    { "FolderWithNonAsciiName", "\\Drover\\Ärger ü", SharePathKind::Folder },
    { "File", "\\Drover\\iso\\readme.txt", SharePathKind::File },
    { "MissingFolder", "\\Drover\\iso\\debian", SharePathKind::Missing },
    { "MissingShare", "\\Missing", SharePathKind::Missing },
    { "FolderInMissingShare", "\\Missing\\iso", SharePathKind::Missing },
    { "LeavingTheShare", "\\Drover\\..\\Public", SharePathKind::Unknown },
    { "ServerItself", "", SharePathKind::Unknown },
};
INSTANTIATE_TEST_SUITE_P(Shares, SmbPaths, ::testing::ValuesIn(kPaths),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmbShares, ListsSharesAndFoldersButNoFiles)
{
    ASSERT_EQ(m_shares->AddConnection(m_root, kUser, kPassword), 0);
    QStringList names;
    EXPECT_EQ(m_shares->ListFolders(m_root, names), 0);
    EXPECT_EQ(names, (QStringList { QStringLiteral("Drover"), QStringLiteral("Public") }))
        << "no IPC$, no hidden$";
    EXPECT_EQ(m_shares->ListFolders(Path("\\Drover"), names), 0);
    names.sort(); // shown in the user's collation order; the names are what counts here
    EXPECT_EQ(
        names, (QStringList { QStringLiteral("a b"), QStringLiteral("iso"), QStringLiteral("Ärger ü") }));
    EXPECT_EQ(m_shares->ListFolders(Path("\\Drover\\Ärger ü"), names), 0);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(m_shares->ListFolders(Path("\\Missing"), names), SmbShareAccess::kBadNetName);
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(SmbShares, OpensFoldersAsSmbLocationsWithoutTheAccount)
{
    ASSERT_EQ(m_shares->AddConnection(m_root, kUser, kPassword), 0);
    EXPECT_EQ(m_shares->OpenFolder(Path("\\Drover\\a b")), 0);
    EXPECT_EQ(m_shares->OpenFolder(Path("\\Drover\\..\\x")), SmbShareAccess::kBadNetName);
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened[0].toString(), QStringLiteral("smb://127.0.0.1:%1/Drover/a b").arg(m_server.Port()));
    EXPECT_TRUE(m_opened[0].userInfo().isEmpty());
}

// A listing is read up to its entry cap, the folder's "." and ".." among them: a
// folder of cap - 2 subfolders is listed whole; with one more, one entry stays
// unread. (The program's cap, SmbShareAccess::kMaxEntries, takes the same path;
// a small one keeps the test quick.)
TEST_F(SmbShares, ListingIsReadUpToTheEntryCap)
{
    SmbShareAccess::Options options;
    options.port = m_server.Port();
    options.maxEntries = 12;
    SmbShareAccess shares(options);
    ASSERT_EQ(shares.AddConnection(m_root, kUser, kPassword), 0);
    QDir many(m_server.ShareFolder());
    ASSERT_TRUE(many.mkdir(QStringLiteral("many")));
    ASSERT_TRUE(many.cd(QStringLiteral("many")));
    for (int i = 0; i < options.maxEntries - 2; ++i)
        ASSERT_TRUE(many.mkdir(QString::number(i)));
    QStringList names;
    ASSERT_EQ(shares.ListFolders(Path("\\Drover\\many"), names), 0);
    EXPECT_EQ(names.size(), options.maxEntries - 2);

    ASSERT_TRUE(many.mkdir(QStringLiteral("one more")));
    ASSERT_EQ(shares.ListFolders(Path("\\Drover\\many"), names), 0);
    EXPECT_EQ(names.size(), options.maxEntries - 2);
}

// Neither a closed port nor a name that is no address ever reaches the time limit.
TEST_F(SmbShares, UnreachableServerAndBadNamesFailAtOnce)
{
    SmbShareAccess::Options options;
    options.port = testsupport::FreeTcpPort(); // nothing listens there
    options.timeLimitMs = 60000;
    SmbShareAccess closed(options);
    EXPECT_EQ(closed.AddConnection(m_root, kUser, kPassword), SmbShareAccess::kBadNetPath);
    EXPECT_EQ(closed.StatPath(Path("\\Drover")), SharePathKind::Unknown);

    for (const char* name : { "\\\\storage-server", "\\\\255.255.255.255", "\\\\0.0.0.0", "\\\\224.0.0.1",
             "\\\\127.0.0.1\\..", "127.0.0.1" })
        EXPECT_EQ(
            m_shares->AddConnection(QString::fromLatin1(name), kUser, kPassword), SmbShareAccess::kBadNetName)
            << name;
}

// A server that takes the connection and never answers: the caller gets the
// time-limit result instead of waiting for the library.
TEST(SmbSilentServer, HoldsTheCallerNoLongerThanTheTimeLimit)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0); // connections wait in the backlog, unanswered
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    SmbShareAccess::Options options;
    options.port = ntohs(address.sin_port);
    options.timeLimitMs = 300;
    {
        SmbShareAccess silent(options);
        EXPECT_EQ(silent.AddConnection(QStringLiteral("\\\\127.0.0.1"), kUser, kPassword),
            SmbShareAccess::kTimedOut);
    } // waits for the abandoned operation before the backend goes
    ::close(listener);
}

} // namespace
