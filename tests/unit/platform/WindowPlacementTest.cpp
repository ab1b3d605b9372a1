/*
 * Checks that WindowPlacement turns into a 44-byte record and back again, and that Decode refuses
 * a record that is too short or whose leading length field does not say 44.
 */
#include "platform/WindowPlacement.h"

#include <gtest/gtest.h>

TEST(WindowPlacement, RoundTripsThroughItsFortyFourBytes)
{
    WindowPlacement p;
    p.showCmd = WindowPlacement::kShowMaximized;
    p.normalPosition = QRect(QPoint(-20, 30), QSize(800, 600));
    const QByteArray bytes = p.Encode();
    // The right edge is -20 + 800 = 780, which is 0x030c, so its four bytes read 0c 03 00 00, low
    // byte first.
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(bytes.left(4), QByteArray("\x2c\0\0\0", 4)); // the length field comes first
    // right = left + width, little-endian
    EXPECT_EQ(bytes.mid(36, 4), QByteArray("\x0c\x03\0\0", 4));
    const auto back = WindowPlacement::Decode(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->showCmd, WindowPlacement::kShowMaximized);
    EXPECT_EQ(back->normalPosition, p.normalPosition);
}

TEST(WindowPlacement, RejectsRecordsOfTheWrongShape)
{
    EXPECT_FALSE(WindowPlacement::Decode(QByteArray()).has_value());
    EXPECT_FALSE(WindowPlacement::Decode(QByteArray(43, '\0')).has_value());
    QByteArray wrongLength = WindowPlacement().Encode();
    // The size stays at 44 but the low byte of the length field becomes 40, so Decode must check
    // the field itself and not only the byte count; 43 bytes above is the one-short case.
    wrongLength[0] = 40;
    EXPECT_FALSE(WindowPlacement::Decode(wrongLength).has_value());
}
