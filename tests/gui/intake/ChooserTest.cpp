// The task-type chooser and the main window's way into it.
#include "IntakeFixture.h"

#include "intake/NewJobDlg.h"

#include <QPushButton>
#include <QRadioButton>

using namespace intaketest;

namespace {

class ChooserTest : public IntakeTest { };

// Each click on 650 hands the name of the checked radio button to the opener. The chooser closes
// with Accepted only after a call returns Accepted, so the first, rejected call must leave it
// open.
TEST_F(ChooserTest, NextOpensTheChosenDialogAndEndsOnlyWhenItEndsWithOk)
{
    AddServer("Garnet");
    CNewJobDlg chooser(m_context);
    std::vector<int> opened;
    // The opener captures this by reference, so setting it between clicks changes what the next
    // click gets back.
    int answer = QDialog::Rejected;
    chooser.SetTaskDialogOpener([&](int choice, QWidget*) {
        opened.push_back(choice);
        return answer;
    });
    chooser.show();
    EXPECT_TRUE(Control<QRadioButton>(&chooser, "401")->isChecked());
    EXPECT_FALSE(Control<QRadioButton>(&chooser, "402")->isVisible());
    Click(&chooser, "650");
    EXPECT_TRUE(chooser.isVisible()) << "a cancelled task dialog leaves the chooser open";
    Click(&chooser, "403");
    answer = QDialog::Accepted;
    Click(&chooser, "650");
    EXPECT_EQ(opened, (std::vector<int> { 401, 403 }));
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_FALSE(chooser.isVisible());
}

} // namespace
