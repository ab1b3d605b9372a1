#pragma once
// The main window's placement as a 44-byte record: length, flags, show state,
// minimised and maximised positions and the normal-position rectangle, all
// little-endian 32-bit numbers.
#include <QByteArray>
#include <QRect>
#include <optional>

struct WindowPlacement {
    static constexpr int kBytes = 44;
    static constexpr qint32 kShowNormal = 1;
    static constexpr qint32 kShowMinimized = 2;
    static constexpr qint32 kShowMaximized = 3;

    qint32 flags = 0;
    qint32 showCmd = kShowNormal;
    QPoint minPosition { -1, -1 };
    QPoint maxPosition { -1, -1 };
    QRect normalPosition; // left, top, right (exclusive), bottom (exclusive)

    QByteArray Encode() const;
    static std::optional<WindowPlacement> Decode(const QByteArray& bytes);
};
