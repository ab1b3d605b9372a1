/*
 * Reads and writes the drop area's values in the profile's "DropArea" section: the alpha and
 * full-scale rate, the enabled flag and the window position. Loading a position takes the stored
 * or default coordinates and passes them through PlaceOnDesktop, so a place past the desktop's
 * right or bottom edge is pulled back onto it.
 */
#include "intake/DropAreaSettings.h"

#include "base/Profile.h"

#include <algorithm>

namespace dropareaprofile {
const char* const kSection = "DropArea";
} // namespace dropareaprofile

namespace {
const QString Section()
{
    return QString::fromLatin1(dropareaprofile::kSection);
}
// The desktop's right and bottom edges, exclusive, as the window system counts.
int RightEdge(const QRect& desktop)
{
    return desktop.x() + desktop.width();
}
int BottomEdge(const QRect& desktop)
{
    return desktop.y() + desktop.height();
}
} // namespace

DropAreaSettings LoadDropAreaSettings(const Profile& profile)
{
    DropAreaSettings settings;
    // A stored 300 becomes 255 and a stored -5 becomes 0.
    settings.alpha = std::clamp(profile.GetProfileInt(Section(), QStringLiteral("bAlpha"), 255), 0, 255);
    // Not clamped: a value of 0 or less makes every positive rate draw as a full bar.
    settings.maxDownloadRate = profile.GetProfileInt(Section(), QStringLiteral("MaxDownloadRate"), 100);
    return settings;
}

bool ReadDropAreaEnabled(const Profile& profile)
{
    return profile.GetProfileInt(Section(), QStringLiteral("EnableDropArea"), 1) != 0;
}

void WriteDropAreaEnabled(Profile& profile, bool enabled)
{
    profile.WriteProfileInt(Section(), QStringLiteral("EnableDropArea"), enabled ? 1 : 0);
}

QPoint LoadDropAreaPosition(const Profile& profile, const QRect& desktop)
{
    // On a desktop at x 0 and 1920 wide, the default x is 1920 - 170 = 1750.
    const int x = profile.GetProfileInt(
        Section(), QStringLiteral("WndPosX"), RightEdge(desktop) - dropareaprofile::kRightMargin);
    const int y = profile.GetProfileInt(Section(), QStringLiteral("WndPosY"), 0);
    return PlaceOnDesktop(QPoint(x, y), desktop);
}

void SaveDropAreaPosition(Profile& profile, const QPoint& topLeft)
{
    // Both halves of the position in one write: never x of one place and y of another.
    ProfileBatch batch(profile);
    profile.WriteProfileInt(Section(), QStringLiteral("WndPosX"), topLeft.x());
    profile.WriteProfileInt(Section(), QStringLiteral("WndPosY"), topLeft.y());
}

QPoint PlaceOnDesktop(const QPoint& wanted, const QRect& desktop)
{
    QPoint placed = wanted;
    // The test is strict: on that desktop, x 1920 is kept and only 1921 or more moves to 1750.
    if (placed.x() > RightEdge(desktop))
        placed.setX(RightEdge(desktop) - dropareaprofile::kRightMargin);
    // A y past the bottom goes to the desktop's top, not to its bottom edge.
    if (placed.y() > BottomEdge(desktop))
        placed.setY(desktop.y());
    return placed;
}
