#pragma once
// The drop area's per-user values, profile section "DropArea", and where the
// window goes on the desktop.
#include <QPoint>
#include <QRect>

class Profile;

struct DropAreaSettings {
    int alpha = 255; // "bAlpha": 0 (see-through) .. 255 (opaque)
    int maxDownloadRate = 100; // "MaxDownloadRate": the rate drawn as a full bar
};

namespace dropareaprofile {
extern const char* const kSection; // "DropArea"
constexpr int kRightMargin = 170; // default distance from the desktop's right edge
} // namespace dropareaprofile

// Read at construction; "bAlpha" is clamped to 0..255 (the profile may hold anything).
DropAreaSettings LoadDropAreaSettings(const Profile& profile);

// "EnableDropArea", default 1.
bool ReadDropAreaEnabled(const Profile& profile);
void WriteDropAreaEnabled(Profile& profile, bool enabled);

// "WndPosX"/"WndPosY" (defaults: right edge - 170, 0), placed on the desktop.
QPoint LoadDropAreaPosition(const Profile& profile, const QRect& desktop);
void SaveDropAreaPosition(Profile& profile, const QPoint& topLeft);

// x beyond the desktop's right edge becomes right edge - 170, y below its bottom
// edge becomes 0 (the desktop's top).
QPoint PlaceOnDesktop(const QPoint& wanted, const QRect& desktop);
