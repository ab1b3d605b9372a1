// The IP address control typed into from the keyboard, key by key, the way a user
// enters an address: each key goes to whichever field has the focus at that moment.
#include "servers/IpAddressEdit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {

struct TypingCase {
    const char* label;
    bool prefilled; // 192.168.0.1 as the add dialog opens, else blank
    const char* typed;
    QStringList fields; // the four field texts afterwards
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.label;
}

class IpAddressTyping : public ::testing::TestWithParam<TypingCase> { };

QStringList FieldTexts(const IpAddressEdit& edit)
{
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << edit.Field(i)->text();
    return texts;
}

} // namespace

TEST_P(IpAddressTyping, GivesTheAddressTyped)
{
    const TypingCase& c = GetParam();
    IpAddressEdit edit;
    edit.SetFieldRange(0, 1, 255);
    for (int field = 1; field < 4; ++field)
        edit.SetFieldRange(field, 0, 255);
    if (c.prefilled)
        edit.SetAddress(192, 168, 0, 1);
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    edit.setFocus(); // as the dialog does when its address row is chosen
    ASSERT_EQ(QApplication::focusWidget(), edit.Field(0));

    // No widget named: every key goes to the field that has the focus then.
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QString::fromLatin1(c.typed));
    EXPECT_EQ(FieldTexts(edit), c.fields) << "typed \"" << c.typed << "\"";
}

INSTANTIATE_TEST_SUITE_P(Table, IpAddressTyping,
    ::testing::Values(
        // The old number goes as soon as the field is typed into; dots move on.
        TypingCase { "Loopback", true, "127.0.0.1", { "127", "0", "0", "1" } },
        TypingCase { "PrivateTen", true, "10.1.2.3", { "10", "1", "2", "3" } },
        // The third digit moves on by itself; the dot typed after it is not a
        // second move.
        TypingCase { "ThreeDigitsThenDot", true, "192.168.100.200", { "192", "168", "100", "200" } },
        TypingCase { "ThreeDigitsWithoutDots", true, "255255255255", { "255", "255", "255", "255" } },
        TypingCase { "DigitAfterTheJumpReplaces", true, "1234", { "123", "4", "0", "1" } },
        // A dot in a field holding a number moves on (the number entered by the
        // previous dot stays), a dot in an empty field stays.
        TypingCase { "DoubleDotOverOldNumbers", true, "1..2", { "1", "168", "2", "1" } },
        TypingCase { "DoubleDotInBlankFields", false, "1..2", { "1", "2", "", "" } },
        TypingCase { "LeadingDot", false, ".5", { "5", "", "", "" } },
        TypingCase { "BlankLoopback", false, "127.0.0.1", { "127", "0", "0", "1" } },
        // Ranges: the first field 1 to 255, the others 0 to 255.
        TypingCase { "FirstFieldZero", true, "0.0.0.0", { "1", "0", "0", "0" } },
        TypingCase { "OverRange", true, "300.1.999.4", { "255", "1", "255", "4" } },
        // The last field has no next one: a dot there is dropped.
        TypingCase { "DotInLastField", true, "1.2.3.4.5", { "1", "2", "3", "45" } }),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.label); });

TEST(IpAddressEdit, ClickedFieldKeepsItsNumberAndBackspaceGoesBack)
{
    IpAddressEdit edit;
    edit.SetAddress(192, 168, 0, 1);
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));

    // A click puts the caret where the user pointed: the digits typed go with the
    // old ones (up to three).
    QLineEdit* third = edit.Field(2);
    QTest::mouseClick(third, Qt::LeftButton, Qt::NoModifier, QPoint(third->width() - 2, third->height() / 2));
    ASSERT_EQ(QApplication::focusWidget(), third);
    EXPECT_FALSE(third->hasSelectedText());
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("7"));
    EXPECT_EQ(third->text(), QStringLiteral("07"));

    // Backspace at the start of an emptied field goes back to the end of the previous.
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("."));
    ASSERT_EQ(QApplication::focusWidget(), edit.Field(3));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Backspace); // clears the selected "1"
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Backspace);
    ASSERT_EQ(QApplication::focusWidget(), third);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Backspace);
    EXPECT_EQ(edit.AddressText(), QStringLiteral("192.168.0.0"));
}
