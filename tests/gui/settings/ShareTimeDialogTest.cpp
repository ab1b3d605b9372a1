// The share-time dialogs and the delete question, offscreen.
#include "SettingsFixture.h"

#include "resources/Resources.h"
#include "settings/SetJobShareTimeDlg.h"
#include "tasks/CancelJobDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace settingstest;
using stationsim::Endpoint;
using stationsim::ListKind;

namespace {

// Each test runs against one torrent task, Film.torrent, on the run list, with a ShareTimeTask
// that points at it.
class ShareTimeDialog : public SettingsFixture {
protected:
    void StartFilm(const std::string& version)
    {
        stationsim::TaskSpec film;
        film.name = "Film.torrent";
        film.torrent = true;
        // The dialogs must load 36, and the tests that write check the server against this
        // starting value.
        film.shareTimeHours = 36;
        StartServer(version, { { ListKind::Run, film } });
    }
    ShareTimeTask Target()
    {
        ShareTimeTask task;
        task.server = { QStringLiteral("127.0.0.1"), Server().port(), QStringLiteral("admin"),
            QStringLiteral("drover"), QStringLiteral("Garnet") };
        task.listType = 1;
        // Index 0 is the only task StartFilm puts on the server.
        task.taskIndex = 0;
        task.taskText = QStringLiteral("Film.torrent");
        return task;
    }
};

// Server version "0.0" with CSetJobShareTimeDlg gives the dialog named 1300, which has no widget
// 1030.
TEST_F(ShareTimeDialog, Dialog1300ShowsAndWritesTheTime)
{
    StartFilm("0.0");
    CSetJobShareTimeDlg dialog(Target(), m_log);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("1300"));
    dialog.LoadValues();
    QLineEdit* time = dialog.findChild<QLineEdit*>(QStringLiteral("1302"));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text(), QStringLiteral("36"));
    EXPECT_EQ(time->maxLength(), 4);
    EXPECT_FALSE(dialog.findChild<QWidget*>(QStringLiteral("1030")));
    time->selectAll();
    // Typing "x48" over the selected text leaves "48", so the letter is not accepted into the
    // field.
    QTest::keyClicks(time, QStringLiteral("x48"));
    EXPECT_EQ(time->text(), QStringLiteral("48"));
    dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // OK writes the typed 48 to the server's task and shows no box.
    EXPECT_EQ(Server().tasks(ListKind::Run)[0].shareTimeHours, 48);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ShareTimeDialog, AFailedReadWarnsAndOkLeavesTheServiceAlone)
{
    StartFilm("0.0");
    // Only the next share-time reply is faulty, so the read fails once.
    Server().setFault(Endpoint::TaskShareTime, stationsim::Fault::reply("<result>success</result>").times(1));
    CSetJobShareTimeDlg dialog(Target(), m_log);
    dialog.LoadValues();
    // After the failed read the field shows "1" instead of the task's 36.
    EXPECT_EQ(dialog.TimeEdit()->text(), QStringLiteral("1"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Requesting information from Garnet failed."));
    EXPECT_TRUE(
        LogLines().contains(QStringLiteral("SetJobShareTimeDlg E Query share time from Garnet failed.")));
    dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
    // Pressing OK after the failed read sends nothing that changes the task, so it still has 36
    // hours.
    EXPECT_EQ(Server().tasks(ListKind::Run)[0].shareTimeHours, 36);
}

TEST_F(ShareTimeDialog, Dialog1500WriteFailureShowsTheBoxButDhtChanges)
{
    StartFilm("1.0");
    // Server version "1.0" with CSetJobShareTimeDlg1 gives dialog 1500, whose DHT box loads
    // checked.
    CSetJobShareTimeDlg1 dialog(Target(), m_log);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("1500"));
    dialog.LoadValues();
    ASSERT_TRUE(dialog.DhtBox());
    EXPECT_TRUE(dialog.DhtBox()->isChecked());
    // This fault has no times limit, so every share-time write from here on fails.
    Server().setFault(Endpoint::TaskShareTime, stationsim::Fault::reply("<result>failure</result>"));
    dialog.DhtBox()->click();
    dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LoadStr(10056));
    EXPECT_EQ(boxes[0].caption, LoadStr(10057));
    EXPECT_EQ(boxes[0].icon, MsgIcon::Question);
    // Even though the write fails and the question box appears, the task's dht flag ends up false
    // and the dialog still accepts.
    EXPECT_FALSE(Server().tasks(ListKind::Run)[0].dht);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ShareTimeDialog, TaskGoneBeforeOkIsNotWritten)
{
    StartFilm("1.0");
    ShareTimeTask task = Target();
    // A locate that returns -1 makes the task count as no longer present when OK is pressed.
    task.locate = [] { return -1; };
    CSetJobShareTimeDlg1 dialog(task, m_log);
    dialog.LoadValues();
    // Clearing the log first means Sequence() only sees requests sent by OK, and it must be empty.
    Server().clearRequestLog();
    QTest::keyClicks(dialog.TimeEdit(), QStringLiteral("9"));
    dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
    EXPECT_TRUE(Sequence().empty());
    ASSERT_EQ(boxes.size(), 1u);
    // The single box names the missing task.
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Film.torrent")));
}

// In the cancel dialog "keep" starts checked. OK then gives DeleteFiles 0, choosing 1202 gives 1,
// and button "2" rejects the dialog.
TEST(CancelJobDlg, KeepsFilesUnlessTheUserSaysOtherwise)
{
    CCancelJobDlg keep;
    EXPECT_EQ(keep.objectName(), QStringLiteral("1200"));
    auto* keepButton = keep.findChild<QRadioButton*>(QStringLiteral("1201"));
    auto* removeButton = keep.findChild<QRadioButton*>(QStringLiteral("1202"));
    ASSERT_TRUE(keepButton && removeButton);
    EXPECT_TRUE(keepButton->isChecked());
    EXPECT_EQ(keepButton->text(), QStringLiteral("Keep the file already downloaded "));
    EXPECT_EQ(removeButton->text(), QStringLiteral("Remove the task including all download files "));
    keep.findChild<QPushButton*>(QStringLiteral("1"))->click();
    EXPECT_EQ(keep.result(), QDialog::Accepted);
    EXPECT_EQ(keep.DeleteFiles(), 0);

    CCancelJobDlg remove;
    remove.findChild<QRadioButton*>(QStringLiteral("1202"))->click();
    remove.findChild<QPushButton*>(QStringLiteral("1"))->click();
    EXPECT_EQ(remove.DeleteFiles(), 1);

    CCancelJobDlg cancelled;
    cancelled.findChild<QPushButton*>(QStringLiteral("2"))->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

} // namespace
