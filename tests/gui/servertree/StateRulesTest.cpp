// The tree's rules that need no server: states, their icons and lists, the
// task-list entries' texts, the tool tip text, and the icons themselves.
#include "resources/Resources.h"
#include "resources/icons/IconLoader.h"
#include "servers/RemoteSite.h"
#include "servers/ServerTreeState.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <set>

using namespace servertree;

namespace {

// One row of the state table: a failure count and flag bits go in, and the expected state, icon
// number and task-list flag come out.
struct StateCase {
    const char* name;
    uint32_t failures;
    uint32_t flags;
    ServerState state;
    int icon;
    bool lists;
};

// Lets gtest print a failing case by its name rather than by the struct's raw bytes.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateRuleTest : public ::testing::TestWithParam<StateCase> { };

TEST_P(StateRuleTest, StateIconAndLists)
{
    const StateCase& c = GetParam();
    // The rows pin the order of checks. Auth failure wins over not-enabled. Failure counts 1 to 3
    // give Connecting even while downloading, and 4 gives Disconnected.
    EXPECT_EQ(StateOf(c.failures, c.flags), c.state);
    EXPECT_EQ(StateIconId(c.state), c.icon);
    EXPECT_EQ(StateHasTaskLists(c.state), c.lists);
    // The record's own status text agrees with the icon's number (both are 157 for
    // connecting, whose icon the view animates).
    RemoteSite record;
    // Setting the record's two fields directly must give the same answers as calling StateOf with
    // the bare numbers.
    record.failureCount = c.failures;
    record.statusFlags = c.flags;
    EXPECT_EQ(StateOf(record), c.state);
    EXPECT_EQ(record.GetStatusStringId(), c.icon);
}

// The generator turns each row's name into the test's suffix, so every name must be unique and a
// valid identifier.
INSTANTIATE_TEST_SUITE_P(States, StateRuleTest,
    ::testing::Values(
        StateCase { "NewRecordIsNotEnabled", 0, kSiteNotEnabled, ServerState::NotEnabled, 153, false },
        StateCase { "FirstFailureIsConnecting", 1, 0, ServerState::Connecting, 157, false },
        StateCase { "ThirdFailureStillConnecting", 3, kSiteDownloading, ServerState::Connecting, 157, false },
        StateCase { "FourthFailureIsDisconnected", 4, 0, ServerState::Disconnected, 152, false },
        StateCase { "AuthFailedBeforeNotEnabled", 0, kSiteAuthFailed | kSiteNotEnabled,
            ServerState::AuthFailed, 151, false },
        StateCase { "Downloading", 0, kSiteDownloading, ServerState::Downloading, 154, true },
        StateCase { "NotConfiguredStandby", 0, kSiteNotConfigured, ServerState::Standby, 156, true },
        StateCase { "Standby", 0, 0, ServerState::Standby, 156, true }),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST(TaskListEntries, TextsAndListTypes)
{
    EXPECT_EQ(ListStringId(1), 10065);
    EXPECT_EQ(ListStringId(2), 10066);
    EXPECT_EQ(ListStringId(4), 10067);
    // Only the single types 1, 2 and 4 have texts; 3 is a mix of two and yields 0.
    EXPECT_EQ(ListStringId(3), 0);
    EXPECT_EQ(ListTypeOfText(QStringLiteral("Run List")), 1);
    EXPECT_EQ(ListTypeOfText(QStringLiteral("Pause List")), 2);
    EXPECT_EQ(ListTypeOfText(QStringLiteral("Finish List")), 4);
    // Matching is case-sensitive, so lower-case text falls to the unknown result, -8, as an empty
    // string does.
    EXPECT_EQ(ListTypeOfText(QStringLiteral("run list")), -8);
    EXPECT_EQ(ListTypeOfText(QString()), -8);
}

TEST(ServerToolTip, NameAndStateCutAt80)
{
    EXPECT_EQ(ServerToolTip(QStringLiteral("Garnet"), QStringLiteral("Standby")),
        QStringLiteral("Garnet : Standby"));
    EXPECT_EQ(ServerToolTip(QStringLiteral("Garnet"), QString()), QString());
    EXPECT_EQ(ServerToolTip(QString(), QStringLiteral("Connecting")), QStringLiteral(" : Connecting"));
    // 77 letters plus " : " fill exactly 80 characters, so all of "Standby" is cut off.
    const QString tip = ServerToolTip(QString(77, QLatin1Char('n')), QStringLiteral("Standby"));
    EXPECT_EQ(tip.size(), 80);
    EXPECT_EQ(tip, QString(77, QLatin1Char('n')) + QStringLiteral(" : "));
}

QImage Rendered(int id)
{
    // The image is converted to one pixel format so that byte and pixel comparisons do not depend
    // on how each icon was stored.
    return LoadIcon(id).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(Icons, EveryIconTheTreeAndTrayUseIsDrawn)
{
    std::set<QByteArray> distinct;
    for (int id : { 128, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 171, 172, 173 }) {
        const QIcon icon = LoadIcon(id);
        ASSERT_FALSE(icon.isNull()) << id;
        const QImage image = Rendered(id);
        EXPECT_EQ(image.size(), QSize(16, 16)) << id;
        // Something is drawn: some pixels are opaque, some are not.
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        // The icon must have more than 40 of its 256 pixels more than half opaque.
        EXPECT_GT(opaque, 40) << id;
        // The raw pixel bytes serve as the set key, so identical pictures collapse into one entry.
        distinct.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    // Fourteen different pictures: the four connecting frames differ from each other too.
    EXPECT_EQ(distinct.size(), 14u);
    // An id with no icon gives a null icon rather than a blank picture.
    EXPECT_TRUE(LoadIcon(999).isNull());
}

TEST(Icons, LanguageLibraryDrawingComesFirst)
{
    const QImage builtIn = Rendered(156);
    int error = -1;
    // On failure, the error code filled in by the loader is printed with the assertion.
    ASSERT_TRUE(LoadLanguageLibrary(QStringLiteral(TARN_ICON_LANG_FIXTURE), &error)) << error;
    // The cache is cleared so that the next load reaches the library instead of returning the
    // built-in picture drawn earlier.
    ClearIconCache();
    const QImage translated = Rendered(156);
    EXPECT_NE(translated, builtIn);
    // The fixture's drawing is one red square.
    EXPECT_EQ(QColor(translated.pixel(8, 8)), QColor(Qt::red));
    // Icons the library does not bring stay the program's own.
    EXPECT_FALSE(LoadIcon(152).isNull());
    UnloadLanguageLibrary();
    // The cache is cleared again after unloading, so icon 156 is drawn anew and must match the
    // built-in image exactly.
    ClearIconCache();
    EXPECT_EQ(Rendered(156), builtIn);
}

} // namespace
