// The HTTP/FTP dialog's network-path mode against a private Samba server: the
// share connection decides the mode, the path check looks at the real share and
// the browse button lists the server's shares and folders.
#include "IntakeFixture.h"

#include "SambaServer.h"
#include "intake/CreateURLDownloadDlg.h"
#include "platform/SmbShareAccess.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

using namespace intaketest;

namespace {

class SmbUrlDialogTest : public IntakeTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the simulator, profile and log exist before the backend is
        // swapped; when the skip below happens, gtest still runs TearDown for them.
        IntakeTest::SetUp();
        QString reason;
        // If the server cannot start, the test is skipped with the reason in the output; m_smb
        // stays null, and m_backend and the context keep the folder shares.
        if (!m_samba.Start(reason))
            GTEST_SKIP() << "no Samba server for this test: " << reason.toStdString();
        // Only the port is set, so the backend reaches the local server on the port it was started
        // on.
        SmbShareAccess::Options options;
        options.port = m_samba.Port();
        m_smb = std::make_unique<SmbShareAccess>(options);
        // Both pointers have to change. m_backend is what records added later use for their share
        // connections; m_context.shares is the backend the dialogs get through the context.
        m_backend = m_smb.get();
        m_context.shares = m_smb.get();
    }
    void TearDown() override
    {
        // Order matters: the base teardown destroys the records, and they cancel their connections
        // through m_smb, so m_smb must still be alive at that point.
        IntakeTest::TearDown(); // the records cancel their connections first
        m_smb.reset();
    }
    // The password alone decides the share connection's outcome. The one the Samba server was
    // started with lets the record connect; any other makes the connection fail with a logon
    // failure.
    RemoteSite* AddSmbServer(const char* password)
    {
        stationsim::ServerConfig config;
        config.user = "admin";
        config.password = password;
        return AddServer("Garnet", config);
    }
    bool OkEnabled(QDialog& d) { return Control<QPushButton>(&d, "1")->isEnabled(); }

    // These are the account name and password the server accepts; AddSmbServer must pass the same
    // password for a connection to succeed.
    testsupport::SambaServer m_samba { QStringLiteral("admin"), QStringLiteral("drover") };
    std::unique_ptr<SmbShareAccess> m_smb;
};

TEST_F(SmbUrlDialogTest, NetworkPathModeChecksTheRealShare)
{
    // With the matching password, opening the dialog connects the share (result 0). That success
    // puts the dialog in network-path mode, with the path edit "706" prefilled with the server
    // address and its default share.
    RemoteSite* record = AddSmbServer("drover");
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    EXPECT_EQ(record->shareConnectionResult.load(), 0);
    ASSERT_TRUE(d.InNetworkPathMode());
    EXPECT_EQ(Control<QLineEdit>(&d, "706")->text(), QStringLiteral("\\\\127.0.0.1\\Drover"));
    EXPECT_TRUE(OkEnabled(d));

    struct PathCase {
        QString path;
        bool unusable;
    };
    // Each path is typed into the path edit and checked against the live share. Existing folders,
    // names with blanks and umlauts, another share and a hidden share are usable. A missing share,
    // a folder inside it and an address with no connection are not.
    const PathCase cases[] = {
        { QStringLiteral("\\\\127.0.0.1\\Drover\\iso"), false },
        { QStringLiteral("\\\\127.0.0.1\\Drover\\a b"), false },
        { QStringLiteral("\\\\127.0.0.1\\Drover\\Ärger ü"), false },
        { QStringLiteral("\\\\127.0.0.1\\Public"), false },
        { QStringLiteral("\\\\127.0.0.1\\Missing"), true },
        { QStringLiteral("\\\\127.0.0.1\\Missing\\iso"), true },
        { QStringLiteral("\\\\127.0.0.1\\hidden$"), false }, // hidden, but there
        { QStringLiteral("\\\\127.0.0.2\\Drover"), true }, // a server that was never connected
    };
    for (const PathCase& c : cases) {
        Type(&d, "706", c.path);
        EXPECT_EQ(d.NetworkPathUnusable(), c.unusable) << c.path.toStdString();
        // OK (control "1") follows the path check, so both expectations must agree in every case.
        EXPECT_EQ(OkEnabled(d), !c.unusable) << c.path.toStdString();
    }
}

TEST_F(SmbUrlDialogTest, RefusedAccountFallsBackToTheShareList)
{
    // With a wrong password, the record stores the backend's logon-failure code. The dialog stays
    // in share-list mode and fetches the list from the simulator server instead.
    RemoteSite* record = AddSmbServer("not-the-share-password");
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    EXPECT_EQ(record->shareConnectionResult.load(), SmbShareAccess::kLogonFailure);
    EXPECT_FALSE(d.InNetworkPathMode());
    EXPECT_FALSE(Requests(0, stationsim::Endpoint::GetShareList).empty());
}

TEST_F(SmbUrlDialogTest, BrowseListsTheSharesAndTakesTheChosenFolder)
{
    AddSmbServer("drover");
    CCreateURLDownloadDlg d(m_context);
    d.SetURL(QStringLiteral("http://example.org/a"));
    Open(d);
    ASSERT_TRUE(d.InNetworkPathMode());

    QStringList shares, folders;
    QString status;
    bool seen = false;
    // Clicking browse opens a modal browser and blocks. This zero-delay timer fires inside that
    // modal loop, reads the browser and then accepts it so that Click returns. If the active modal
    // widget is not the folder browser, the lambda returns at once and seen stays false.
    QTimer::singleShot(0, &d, [&] {
        auto* browser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!browser || browser->objectName() != QLatin1String("ShareFolderBrowser"))
            return;
        seen = true;
        auto* tree = browser->findChild<QTreeWidget*>();
        // The single top item is the server, and its children are the shares in the order shown.
        QTreeWidgetItem* top = tree->topLevelItem(0);
        for (int i = 0; i < top->childCount(); ++i)
            shares << top->child(i)->text(0);
        QTreeWidgetItem* drover = shares.contains(QLatin1String("Drover"))
            ? top->child(int(shares.indexOf(QLatin1String("Drover"))))
            : nullptr;
        if (drover) {
            // Expanding the share fills in its folders. The folder with a blank and umlauts is
            // made current, so accepting takes it.
            tree->expandItem(drover);
            for (int i = 0; i < drover->childCount(); ++i)
                folders << drover->child(i)->text(0);
            for (int i = 0; i < drover->childCount(); ++i) {
                if (drover->child(i)->text(0) == QStringLiteral("Ärger ü"))
                    tree->setCurrentItem(drover->child(i));
            }
        }
        // The status label is found as the label whose text starts with a network path prefix.
        for (QLabel* label : browser->findChildren<QLabel*>())
            if (label->text().startsWith(QLatin1String("\\\\")))
                status = label->text();
        browser->accept();
    });
    Click(&d, "707");
    ASSERT_TRUE(seen);
    // Only two shares are listed; the hidden share the path test could reach is not among them.
    EXPECT_EQ(shares, (QStringList { QStringLiteral("Drover"), QStringLiteral("Public") }));
    // The folders are sorted first, so their listing order is not part of the check.
    folders.sort();
    EXPECT_EQ(
        folders, (QStringList { QStringLiteral("a b"), QStringLiteral("iso"), QStringLiteral("Ärger ü") }));
    // Accepting the browser writes the chosen folder's full path into the path edit, and that path
    // passes the check.
    EXPECT_EQ(status, QStringLiteral("\\\\127.0.0.1\\Drover\\Ärger ü"));
    EXPECT_EQ(Control<QLineEdit>(&d, "706")->text(), QStringLiteral("\\\\127.0.0.1\\Drover\\Ärger ü"));
    EXPECT_FALSE(d.NetworkPathUnusable());
}

} // namespace

#include "intake/ShareFolderBrowser.h"

namespace {

// Lists as many subfolders as asked for.
class ManyFolders : public ShareAccess {
public:
    // The number of names ListFolders produces. Every call ignores the path and replaces names
    // with f0, f1, … up to count - 1.
    int count = 0;
    int AddConnection(const QString&, const QString&, const QString&) override { return 0; }
    int CancelConnection(const QString&) override { return 0; }
    int ListFolders(const QString&, QStringList& names) override
    {
        names.clear();
        for (int i = 0; i < count; ++i)
            names << QStringLiteral("f%1").arg(i);
        return 0;
    }
};

// The folder browser shows up to kMaxFolders subfolders of a folder, the first ones listed.
TEST(ShareFolderBrowserCap, ShowsSubfoldersUpToTheCap)
{
    // Runs at the cap and one above it. Both runs must show exactly kMaxFolders children ending
    // with f(kMaxFolders-1), so the extra folder is dropped from the end.
    for (const int count : { CShareFolderBrowser::kMaxFolders, CShareFolderBrowser::kMaxFolders + 1 }) {
        ManyFolders shares;
        shares.count = count;
        // The tree is inspected straight after construction, with no showing or event loop in
        // between.
        CShareFolderBrowser browser(shares, QStringLiteral("\\\\127.0.0.1"));
        auto* tree = browser.findChild<QTreeWidget*>();
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        const QTreeWidgetItem* top = tree->topLevelItem(0);
        ASSERT_EQ(top->childCount(), CShareFolderBrowser::kMaxFolders) << count;
        EXPECT_EQ(top->child(CShareFolderBrowser::kMaxFolders - 1)->text(0),
            QStringLiteral("f%1").arg(CShareFolderBrowser::kMaxFolders - 1));
    }
}

} // namespace
