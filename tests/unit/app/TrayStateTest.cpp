// What the tray icon shows for the current server.
#include "app/TrayState.h"
#include "resources/Resources.h"
#include "servers/RemoteSite.h"

#include <gtest/gtest.h>

namespace {

TEST(TrayState, NoServerShowsTheProgramIcon)
{
    // The null pointer is cast so the call resolves to the overload taking a site pointer rather
    // than the one taking a name. With no site the tip is only the program name, and frame 2 still
    // yields the program icon.
    const TrayState state = TrayStateFor(static_cast<const RemoteSite*>(nullptr), 2);
    EXPECT_EQ(state.iconId, 128);
    EXPECT_EQ(state.tip, QStringLiteral("Tarn"));
}

TEST(TrayState, StateIconAndTipByServerState)
{
    // Each case gives the failure count and flag bits set on the site, the animation frame passed
    // in, and the expected icon id and status text.
    struct Case {
        uint32_t failures;
        uint32_t flags;
        int frame;
        int icon;
        const char* text;
    };
    const Case cases[] = {
        { 0, 0, 0, 156, "Standby" },
        { 0, kSiteDownloading, 1, 154, "Downloading" },
        { 0, kSiteAuthFailed, 0, 151, "Authentication Failed" },
        { 0, kSiteNotEnabled, 0, 153, "Not Enabled" },
        { 7, 0, 0, 152, "Disconnected" },
        // Connecting: the four pictures take turns by frame.
        { 1, 0, 0, 157, "Connecting" },
        { 2, 0, 1, 158, "Connecting" },
        { 3, 0, 2, 159, "Connecting" },
        { 1, 0, 3, 160, "Connecting" },
        { 1, 0, 4, 157, "Connecting" },
    };
    // A fresh site per case keeps one case's counts and flags out of the next.
    for (const Case& c : cases) {
        RemoteSite site;
        site.SetServerName(QStringLiteral("Garnet"));
        site.failureCount = c.failures;
        site.statusFlags = c.flags;
        const TrayState state = TrayStateFor(&site, c.frame);
        EXPECT_EQ(state.iconId, c.icon) << c.text << " frame " << c.frame;
        // The tip is the program name, a line break, the server name, " : " and the status, for
        // example "Tarn\nGarnet : Standby".
        EXPECT_EQ(state.tip, QStringLiteral("Tarn\nGarnet : %1").arg(QLatin1String(c.text))) << c.text;
    }
}

TEST(TrayState, LongNameIsCutToTheTipsSize)
{
    // With the five characters of "Tarn\n", 300 characters exceed kTrayTipMax, so the tip is the
    // first kTrayTipMax characters of the joined text.
    const QString name(300, QLatin1Char('n'));
    const TrayState state = TrayStateFor(name, 156, 0);
    ASSERT_EQ(state.tip.size(), kTrayTipMax);
    EXPECT_EQ(state.tip, (QStringLiteral("Tarn\n") + name).left(kTrayTipMax));

    // A cut in the middle of a character outside the basic plane drops the whole character.
    QString wide = QStringLiteral("Tarn\n");
    // The prefix leaves one UTF-16 unit free before kTrayTipMax, and the four-byte character needs
    // two, so the tip ends at the prefix, one unit short of the limit.
    const QString prefix(kTrayTipMax - wide.size() - 1, QLatin1Char('a'));
    const TrayState cut = TrayStateFor(prefix + QString::fromUtf8("\xF0\x9F\x93\xA6xyz"), 156, 0);
    EXPECT_EQ(cut.tip, wide + prefix);
}

} // namespace
