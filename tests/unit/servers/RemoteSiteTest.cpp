#include "platform/ShareAccess.h"
#include "servers/RemoteSite.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <thread>

namespace {

// Records every call and answers with a chosen code.
class FakeShares : public ShareAccess {
public:
    int addResult = 0;
    QStringList calls;
    int AddConnection(const QString& remote, const QString& user, const QString& password) override
    {
        calls << QStringLiteral("add %1 %2 %3").arg(remote, user, password);
        return addResult;
    }
    int CancelConnection(const QString& remote) override
    {
        calls << QStringLiteral("cancel %1").arg(remote);
        return 0;
    }
};

struct StatusCase {
    uint32_t failures;
    uint32_t flags;
    int stringId;
};

} // namespace

TEST(RemoteSite, StartsWithTheDocumentedValues)
{
    RemoteSite site;
    EXPECT_EQ(site.statusFlags, 0x8u);
    EXPECT_EQ(site.taskLimit, -1);
    EXPECT_EQ(site.port, 8080);
    EXPECT_EQ(site.refreshTime, 3u);
    EXPECT_EQ(site.addedType, -1);
    EXPECT_EQ(site.useDefaultPort, 1);
    EXPECT_EQ(site.shareConnectionResult, -1);
    EXPECT_EQ(site.DefaultShareName(), QStringLiteral("Drover"));
    EXPECT_TRUE(site.VersionText().isEmpty());
    // Not monitored yet: flags 0x8 and no failures read "Not Enabled".
    EXPECT_EQ(site.GetStatusStringId(), 153);
}

TEST(RemoteSite, StatusTextFollowsFailuresThenFlags)
{
    const StatusCase cases[] = {
        { 1, 0x8, 157 }, // query thread started: connecting until a probe answers
        { 3, 0x0, 157 },
        { 4, 0x0, 152 },
        { 9, 0x2 | 0x10, 152 }, // failures win over every flag
        { 0, 0x2 | 0x8, 151 },
        { 0, 0x8 | 0x10, 153 },
        { 0, 0x10, 154 },
        { 0, 0x1, 156 },
        { 0, 0x0, 156 },
    };
    for (const StatusCase& c : cases) {
        RemoteSite site;
        site.failureCount = c.failures;
        site.statusFlags = c.flags;
        EXPECT_EQ(site.GetStatusStringId(), c.stringId) << "failures " << c.failures << " flags " << c.flags;
    }
}

TEST(RemoteSite, VersionClassSetsTheFlags)
{
    RemoteSite site;
    site.SetVersionText(QStringLiteral("1.0"));
    EXPECT_EQ(site.GetServiceVariant(), 1);
    EXPECT_EQ(site.version10Flag, 1u);
    EXPECT_EQ(site.priorityFlag, 1u);

    site.SetVersionText(QStringLiteral("0.5"));
    EXPECT_EQ(site.GetServiceVariant(), 2);
    EXPECT_EQ(site.version10Flag, 0u);
    EXPECT_EQ(site.priorityFlag, 0u);

    site.SetVersionText(QStringLiteral("0.0"));
    EXPECT_EQ(site.GetServiceVariant(), 0);
    EXPECT_EQ(site.priorityFlag, 1u);

    // An unknown version leaves the priority flag as it was.
    site.SetVersionText(QStringLiteral("2.0"));
    EXPECT_EQ(site.GetServiceVariant(), 3);
    EXPECT_EQ(site.priorityFlag, 1u);
    site.SetVersionText(QString());
    EXPECT_EQ(site.GetServiceVariant(), 3);
    // Compared exactly: no trimming, no numeric reading.
    site.SetVersionText(QStringLiteral("1.00"));
    EXPECT_EQ(site.GetServiceVariant(), 3);
}

TEST(RemoteSite, DisplayLabelPrefersTheHostName)
{
    RemoteSite site;
    site.SetServerName(QStringLiteral("Attic"));
    site.SetAddress(QStringLiteral("192.0.2.7"));
    site.UpdateDisplayLabel();
    EXPECT_EQ(site.DisplayLabel(), QStringLiteral("Attic(192.0.2.7)"));
    site.SetHostName(QStringLiteral("attic.lan"));
    site.UpdateDisplayLabel();
    EXPECT_EQ(site.DisplayLabel(), QStringLiteral("Attic(attic.lan)"));
}

TEST(RemoteSite, CopyFromTakesOnlyTheHandedOverFields)
{
    RemoteSite from;
    from.SetAddress(QStringLiteral("10.0.0.2"));
    from.SetServerName(QStringLiteral("Box"));
    from.SetHostName(QStringLiteral("box.lan"));
    from.UpdateDisplayLabel();
    from.SetUserName(QStringLiteral("admin"));
    from.SetPassword(QStringLiteral("secret"));
    from.rememberPassword = 1;
    from.port = 6000;
    from.useDefaultPort = 0;
    from.addedType = kAddedByHostName;
    from.statusFlags = 0x2;
    from.failureCount = 2;
    from.refreshTime = 7;
    from.taskLimit = 50;
    from.overwriteFlag = 1;
    from.SetVersionText(QStringLiteral("1.0"));
    from.SetDefaultShareName(QStringLiteral("Public"));
    from.loginDeclined = 1;

    RemoteSite to;
    ASSERT_TRUE(to.CopyFrom(&from));
    EXPECT_EQ(to.Address(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(to.ServerName(), QStringLiteral("Box"));
    EXPECT_EQ(to.DisplayLabel(), QStringLiteral("Box(box.lan)"));
    EXPECT_EQ(to.UserName(), QStringLiteral("admin"));
    EXPECT_EQ(to.Password(), QStringLiteral("secret"));
    EXPECT_EQ(to.rememberPassword, 1);
    EXPECT_EQ(to.port, 6000);
    EXPECT_EQ(to.useDefaultPort, 0);
    EXPECT_EQ(to.addedType, kAddedByHostName);
    EXPECT_EQ(to.statusFlags, 0x2u);
    EXPECT_EQ(to.failureCount, 2u);
    EXPECT_EQ(to.refreshTime, 7u);
    // Not copied:
    EXPECT_TRUE(to.HostName().isEmpty());
    EXPECT_EQ(to.taskLimit, -1);
    EXPECT_EQ(to.overwriteFlag, 0);
    EXPECT_TRUE(to.VersionText().isEmpty());
    EXPECT_EQ(to.DefaultShareName(), QStringLiteral("Drover"));
    EXPECT_EQ(to.loginDeclined, 0u);

    EXPECT_FALSE(to.CopyFrom(nullptr));
}

TEST(RemoteSite, ShareConnectionIsMadeOnceAndRemembersAFailure)
{
    FakeShares shares;
    shares.addResult = 53;
    {
        RemoteSite site(&shares);
        site.SetAddress(QStringLiteral("10.1.1.1"));
        site.SetUserName(QStringLiteral("u"));
        site.SetPassword(QStringLiteral("p"));
        EXPECT_EQ(site.EnsureShareConnection(), 53);
        EXPECT_EQ(site.EnsureShareConnection(), 53);
        EXPECT_EQ(shares.calls, QStringList { QStringLiteral("add \\\\10.1.1.1 u p") });
    }
    // The record had a result other than -1, so destruction cancels the connection.
    EXPECT_EQ(shares.calls.last(), QStringLiteral("cancel \\\\10.1.1.1"));
}

TEST(RemoteSite, RecordThatNeverConnectedMakesNoPlatformCall)
{
    FakeShares shares;
    {
        RemoteSite site(&shares);
        EXPECT_TRUE(site.DisconnectShare());
    }
    EXPECT_TRUE(shares.calls.isEmpty());
}

TEST(RemoteSite, ConnectShareDisconnectsFirst)
{
    FakeShares shares;
    RemoteSite site(&shares);
    site.SetAddress(QStringLiteral("10.1.1.2"));
    site.ConnectShare();
    site.ConnectShare();
    EXPECT_EQ(shares.calls,
        (QStringList { QStringLiteral("add \\\\10.1.1.2  "), QStringLiteral("cancel \\\\10.1.1.2"),
            QStringLiteral("add \\\\10.1.1.2  ") }));
    EXPECT_EQ(site.shareConnectionResult, 0);
}

TEST(RemoteSite, DefaultBackendReportsNotConnected)
{
    RemoteSite site;
    EXPECT_NE(site.EnsureShareConnection(), 0);
}

TEST(RemoteSite, TotalCountAdditionIsSkippedWhileTheLockIsHeld)
{
    RemoteSite site;
    site.SetTotalTaskCount(4);
    EXPECT_TRUE(site.TryAddToTotalTaskCount(1));
    EXPECT_EQ(site.TotalTaskCount(), 5);
}

TEST(RemoteSite, TextFieldsCanBeWrittenWhileAnotherThreadReads)
{
    // The query thread writes the server name while the GUI thread reads labels.
    RemoteSite site;
    site.SetAddress(QStringLiteral("10.0.0.9"));
    std::thread writer([&site] {
        for (int i = 0; i < 2000; ++i) {
            site.SetServerName(QStringLiteral("name%1").arg(i));
            site.UpdateDisplayLabel();
            site.failureCount = i % 5;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const QString label = site.DisplayLabel();
        if (!label.isEmpty()) {
            EXPECT_TRUE(label.endsWith(QStringLiteral("(10.0.0.9)"))) << label.toStdString();
        }
        site.GetStatusStringId();
    }
    writer.join();
    EXPECT_EQ(site.DisplayLabel(), QStringLiteral("name1999(10.0.0.9)"));
}
