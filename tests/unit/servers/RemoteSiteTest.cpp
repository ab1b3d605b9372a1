/*
 * Tests the per-server RemoteSite record: its starting values, how the failure count and status
 * flags choose a status string id, how the version text sets the service variant and its flags,
 * how the display label is built, which fields CopyFrom takes and which it keeps, and the life of
 * the share connection. FakeShares takes the place of the platform share backend and logs each add
 * or cancel as a line of text, so a test can compare the exact sequence of backend calls. The last
 * two tests start a second thread. One checks that the total-task-count lock makes an addition
 * fail without waiting. The other checks that text fields can be written while another thread
 * reads them. Each test builds its own records and backend.
 */
#include "servers/RemoteSite.h"
#include "platform/ManualResetEvent.h"
#include "platform/ShareAccess.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <iterator>
#include <thread>
#include <vector>

namespace {

// Records every call and answers with a chosen code.
class FakeShares : public ShareAccess {
public:
    // The code every AddConnection call returns; a test sets it before connecting to make the
    // record see a failure code, such as 53.
    int addResult = 0;
    // One entry per backend call, in call order: "add <remote> <user> <password>" or "cancel
    // <remote>". An empty user and password leave two trailing spaces after the remote.
    QStringList calls;
    int AddConnection(const QString& remote, const QString& user, const QString& password) override
    {
        calls << QStringLiteral("add %1 %2 %3").arg(remote, user, password);
        return addResult;
    }
    // Cancelling always reports 0, so only AddConnection's code can reach the record's share
    // result.
    int CancelConnection(const QString& remote) override
    {
        calls << QStringLiteral("cancel %1").arg(remote);
        return 0;
    }
};

// One row of the status table: a failure count and flags assigned to a fresh record, and the
// string id GetStatusStringId must return for them.
struct StatusCase {
    uint32_t failures;
    uint32_t flags;
    int stringId;
};

} // namespace

// Pins the constructor's defaults. A share result of -1 is the never-connected state that the
// destruction tests below depend on.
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
    // In these rows a count of 1 or 3 gives 157 and a count of 4 or 9 gives 152, whatever the
    // flags. Only with no failures do the flags decide: 0x2 with 0x8 gives 151, 0x8 gives 153 even
    // with 0x10, 0x10 alone gives 154, and 0x1 or no flag gives 156.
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
        // A new record per row, so the failures and flags of one row cannot affect the next.
        RemoteSite site;
        site.failureCount = c.failures;
        site.statusFlags = c.flags;
        // The streamed text names the failing row, because the table rows have no names of their
        // own.
        EXPECT_EQ(site.GetStatusStringId(), c.stringId) << "failures " << c.failures << " flags " << c.flags;
    }
}

// "1.0" gives variant 1 and sets both flags; "0.5" gives variant 2 and clears both; "0.0" gives
// variant 0 and sets the priority flag; any other text gives variant 3.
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
    // An empty text is also an unknown version and falls into variant 3.
    site.SetVersionText(QString());
    EXPECT_EQ(site.GetServiceVariant(), 3);
    // Compared exactly: no trimming, no numeric reading.
    site.SetVersionText(QStringLiteral("1.00"));
    EXPECT_EQ(site.GetServiceVariant(), 3);
}

// UpdateDisplayLabel is called after each change and before each read. Without a host name the
// label is "name(address)"; once a host name is set, it replaces the address inside the brackets.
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

// Every field of the record: how a test gives it a value of its own (variant 1 for
// the record copied from, 2 for the one copied to) and reads it back as text.
struct FieldCase {
    // Row name, printed with any mismatch.
    const char* name;
    // True when CopyFrom must overwrite the target with the source's value; false when the target
    // keeps its own.
    bool copied;
    void (*set)(RemoteSite& site, int variant); // null: derived (the display label)
    // Renders the field as text, so fields of every type are compared the same way.
    QString (*get)(const RemoteSite& site);
};

// Turns any numeric field, including a pointer cast to an integer, into text for the comparisons.
template <typename T> QString Num(T value)
{
    return QString::number(value);
}

// Three elements, so variants 1 and 2 point at different addresses and give the two records
// different argument-block values.
int g_blocks[3]; // stand-ins for argument blocks: only their addresses are used

// Each setter gives variant 1 and variant 2 different values, and the test asserts this before
// copying. A field that is left out of this table is not checked by the copy test.
const FieldCase kFields[] = {
    // Copied.
    { "address", true, [](RemoteSite& s, int v) { s.SetAddress(QStringLiteral("10.0.0.%1").arg(v)); },
        [](const RemoteSite& s) { return s.Address(); } },
    { "server name", true, [](RemoteSite& s, int v) { s.SetServerName(QStringLiteral("Box%1").arg(v)); },
        [](const RemoteSite& s) { return s.ServerName(); } },
    { "display label", true, nullptr, [](const RemoteSite& s) { return s.DisplayLabel(); } },
    { "status flags", true, [](RemoteSite& s, int v) { s.statusFlags = v == 1 ? 0x2 : 0x11; },
        [](const RemoteSite& s) { return Num(s.statusFlags.load()); } },
    { "failure count", true, [](RemoteSite& s, int v) { s.failureCount = 10u + v; },
        [](const RemoteSite& s) { return Num(s.failureCount.load()); } },
    { "user name", true, [](RemoteSite& s, int v) { s.SetUserName(QStringLiteral("user%1").arg(v)); },
        [](const RemoteSite& s) { return s.UserName(); } },
    { "password", true, [](RemoteSite& s, int v) { s.SetPassword(QStringLiteral("secret%1").arg(v)); },
        [](const RemoteSite& s) { return s.Password(); } },
    { "remember-password flag", true, [](RemoteSite& s, int v) { s.rememberPassword = v == 1 ? 1 : 0; },
        [](const RemoteSite& s) { return Num(s.rememberPassword.load()); } },
    { "enable-prompt state", true,
        [](RemoteSite& s, int v) { s.enablePromptState = v == 1 ? kPromptNo : kPromptYes; },
        [](const RemoteSite& s) { return Num(s.enablePromptState.load()); } },
    { "port", true, [](RemoteSite& s, int v) { s.port = 6000 + v; },
        [](const RemoteSite& s) { return Num(s.port.load()); } },
    { "refresh time", true, [](RemoteSite& s, int v) { s.refreshTime = 20u + v; },
        [](const RemoteSite& s) { return Num(s.refreshTime.load()); } },
    { "tick counter", true, [](RemoteSite& s, int v) { s.tickCounter = 30u + v; },
        [](const RemoteSite& s) { return Num(s.tickCounter.load()); } },
    { "probe counter", true, [](RemoteSite& s, int v) { s.probeCounter = 40u + v; },
        [](const RemoteSite& s) { return Num(s.probeCounter.load()); } },
    { "argument block", true, [](RemoteSite& s, int v) { s.argumentBlock = &g_blocks[v]; },
        [](const RemoteSite& s) { return Num(reinterpret_cast<quintptr>(s.argumentBlock.load())); } },
    { "running flag", true, [](RemoteSite& s, int v) { s.runningFlag = v == 1 ? 1 : 0; },
        [](const RemoteSite& s) { return Num(s.runningFlag.load()); } },
    { "share connection result", true, [](RemoteSite& s, int v) { s.shareConnectionResult = 50 + v; },
        [](const RemoteSite& s) { return Num(s.shareConnectionResult.load()); } },
    { "use-default-port flag", true, [](RemoteSite& s, int v) { s.useDefaultPort = v == 1 ? 0 : 1; },
        [](const RemoteSite& s) { return Num(s.useDefaultPort.load()); } },
    { "added type", true,
        [](RemoteSite& s, int v) { s.addedType = v == 1 ? kAddedByHostName : kAddedFromSearch; },
        [](const RemoteSite& s) { return Num(s.addedType.load()); } },
    // Kept: what the record knows of itself.
    { "host name", false, [](RemoteSite& s, int v) { s.SetHostName(QStringLiteral("box%1.lan").arg(v)); },
        [](const RemoteSite& s) { return s.HostName(); } },
    { "task limit", false, [](RemoteSite& s, int v) { s.taskLimit = 60 + v; },
        [](const RemoteSite& s) { return Num(s.taskLimit.load()); } },
    { "overwrite flag", false, [](RemoteSite& s, int v) { s.overwriteFlag = v == 1 ? 1 : 0; },
        [](const RemoteSite& s) { return Num(s.overwriteFlag.load()); } },
    { "run-list task count", false, [](RemoteSite& s, int v) { s.runListTaskCount = 70 + v; },
        [](const RemoteSite& s) { return Num(s.runListTaskCount.load()); } },
    { "index", false, [](RemoteSite& s, int v) { s.index = 80u + v; },
        [](const RemoteSite& s) { return Num(s.index.load()); } },
    { "login-declined flag", false, [](RemoteSite& s, int v) { s.loginDeclined = v == 1 ? 1u : 0u; },
        [](const RemoteSite& s) { return Num(s.loginDeclined.load()); } },
    { "default share name", false,
        [](RemoteSite& s, int v) { s.SetDefaultShareName(QStringLiteral("Share%1").arg(v)); },
        [](const RemoteSite& s) { return s.DefaultShareName(); } },
    { "version text", false,
        [](RemoteSite& s, int v) {
            // Setting the version text also sets the version-1.0 and priority flags. Their rows
            // come later in the table, so their own setters then overwrite what was derived here.
            s.SetVersionText(v == 1 ? QStringLiteral("1.0") : QStringLiteral("0.5"));
        },
        [](const RemoteSite& s) { return s.VersionText(); } },
    { "version-1.0 flag", false, [](RemoteSite& s, int v) { s.version10Flag = v == 1 ? 1u : 0u; },
        [](const RemoteSite& s) { return Num(s.version10Flag.load()); } },
    { "priority flag", false, [](RemoteSite& s, int v) { s.priorityFlag = v == 1 ? 1u : 0u; },
        [](const RemoteSite& s) { return Num(s.priorityFlag.load()); } },
    { "total task count", false, [](RemoteSite& s, int v) { s.SetTotalTaskCount(90 + v); },
        [](const RemoteSite& s) { return Num(s.TotalTaskCount()); } },
};

// Each field either takes the other record's value or keeps its own.
TEST(RemoteSite, CopyFromTakesTheHandedOverFieldsAndKeepsTheRest)
{
    FakeShares shares; // both records end with a share result other than -1
    RemoteSite from(&shares);
    RemoteSite to(&shares);
    // The display-label row has no setter and is skipped; its value comes from UpdateDisplayLabel
    // below.
    for (const FieldCase& field : kFields) {
        if (field.set) {
            field.set(from, 1);
            field.set(to, 2);
        }
    }
    // The label is made from name and host name; the copy must take it as it is,
    // not make it again from its own host name.
    from.UpdateDisplayLabel();
    // The target's label is built from its own name and host, "Box2(box2.lan)". After the copy it
    // keeps host "box2.lan" but must show the source's label.
    to.UpdateDisplayLabel();
    // "Box1" comes from the server-name setter and "box1.lan" from the host-name setter, both with
    // variant 1.
    ASSERT_EQ(from.DisplayLabel(), QStringLiteral("Box1(box1.lan)"));

    // A snapshot of the target's values before the copy; the kept fields are checked against it.
    std::vector<QString> before;
    for (const FieldCase& field : kFields) {
        before.push_back(field.get(to));
        ASSERT_NE(field.get(from), before.back()) << field.name; // otherwise the check below proves nothing
    }

    // A non-null source makes CopyFrom return true.
    ASSERT_TRUE(to.CopyFrom(&from));
    for (size_t i = 0; i < std::size(kFields); ++i) {
        const FieldCase& field = kFields[i];
        // Copied fields must now match the source, and kept fields must match the snapshot.
        const QString expected = field.copied ? field.get(from) : before[i];
        // Converted to std::string so that gtest prints both values as text on a mismatch.
        EXPECT_EQ(field.get(to).toStdString(), expected.toStdString())
            << field.name << (field.copied ? " is copied" : " is kept");
    }
    // A null source returns false. This call is made after all the field checks, so it cannot
    // affect them.
    EXPECT_FALSE(to.CopyFrom(nullptr));
}

// The first EnsureShareConnection call adds the connection and stores the backend's 53. The second
// call returns the stored code without calling the backend again, so only one add is logged. The
// remote is the address prefixed with two backslashes.
TEST(RemoteSite, ShareConnectionIsMadeOnceAndRemembersAFailure)
{
    FakeShares shares;
    shares.addResult = 53;
    {
        // The inner scope destroys the record before the cancel check that follows it.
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

// The share result stays at -1, so DisconnectShare returns true, and neither it nor the destructor
// calls the backend.
TEST(RemoteSite, RecordThatNeverConnectedMakesNoPlatformCall)
{
    FakeShares shares;
    {
        RemoteSite site(&shares);
        EXPECT_TRUE(site.DisconnectShare());
    }
    EXPECT_TRUE(shares.calls.isEmpty());
}

// The first ConnectShare finds no earlier connection and only adds. The second cancels the
// existing connection before adding again, which gives three logged calls.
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
    // The stored result is the fake's default add code, 0.
    EXPECT_EQ(site.shareConnectionResult, 0);
}

// A record built without a backend uses its default one, whose connection attempt returns a
// nonzero code.
TEST(RemoteSite, DefaultBackendReportsNotConnected)
{
    RemoteSite site;
    EXPECT_NE(site.EnsureShareConnection(), 0);
}

// The main window adds a created task only when the record's lock is free at that
// moment; while the query thread holds it, the addition is skipped, not queued.
TEST(RemoteSite, TotalCountAdditionIsSkippedWhileTheLockIsHeld)
{
    // The holder thread takes the lock and signals, then blocks until released.
    // TryAddToTotalTaskCount must fail at once instead of waiting. Results are kept in locals and
    // asserted only after join, so a failing assertion cannot leave the test while a joinable
    // thread is still running.
    RemoteSite site;
    site.SetTotalTaskCount(4);
    ManualResetEvent held;
    ManualResetEvent release;
    std::thread holder([&] {
        const std::unique_lock<std::mutex> lock = site.LockTotalTaskCount();
        held.Set();
        release.Wait(ManualResetEvent::kInfinite);
    });
    // A bounded wait, so a holder that never starts cannot hang the test. Its result is asserted
    // after join.
    const bool isHeld = held.Wait(10000);
    const bool addedWhileHeld = site.TryAddToTotalTaskCount(1);
    const int32_t countWhileHeld = site.TotalTaskCount();
    release.Set();
    holder.join();
    ASSERT_TRUE(isHeld);
    EXPECT_FALSE(addedWhileHeld);
    EXPECT_EQ(countWhileHeld, 4);

    // With the lock free the addition succeeds: 4 + 1 = 5.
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
            // Cycling through 0 to 4 makes the status read race across the no-failure, 1-to-3 and
            // 4-and-up cases.
            site.failureCount = i % 5;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const QString label = site.DisplayLabel();
        if (!label.isEmpty()) {
            EXPECT_TRUE(label.endsWith(QStringLiteral("(10.0.0.9)"))) << label.toStdString();
        }
        // The result is discarded; the call is only there to read while the writer changes the
        // failure count.
        site.GetStatusStringId();
    }
    writer.join();
    // The last write was name 1999, so the final label must come from it.
    EXPECT_EQ(site.DisplayLabel(), QStringLiteral("name1999(10.0.0.9)"));
}
