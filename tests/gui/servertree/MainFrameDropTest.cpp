// The main window's side of the drop area: the "Enable Drop Area" command and its
// flag, and drops on the main window itself.
#include "app/MainFrame.h"
#include "base/MessageBox.h"
#include "base/Profile.h"
#include "base/XMLLog.h"
#include "intake/DropAreaDlg.h"
#include "resources/Resources.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>

namespace {

// Each test gets a new profile file in its own temporary directory, so the drop-area key starts
// absent. Every message box is recorded and answered with Cancel.
class MainFrameDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_profile = std::make_unique<Profile>(
            m_dir.filePath(QStringLiteral("profile.conf")), Profile::StoreFormat());
        SetMessageBoxHook([this](const MsgBoxRequest& request) {
            m_boxes.push_back(request);
            return kAnswerCancel;
        });
    }
    void TearDown() override
    {
        // The frame is destroyed while the hook is still installed, so boxes raised during
        // destruction are still recorded.
        m_frame.reset();
        SetMessageBoxHook({});
    }
    void MakeFrame()
    {
        m_frame = std::make_unique<CMainFrame>(
            *m_profile, m_log, m_visible, QStringLiteral("127.255.255.255"), QString());
        m_frame->CreateTrayAndDropArea();
        // Lets the events posted during creation run before any checks.
        QCoreApplication::processEvents();
    }
    int StoredFlag() const
    {
        // Returns -1 when the key was never written.
        return m_profile->GetProfileInt(QStringLiteral("DropArea"), QStringLiteral("EnableDropArea"), -1);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Profile> m_profile;
    CXMLLog m_log;
    std::atomic<bool> m_visible { false };
    std::vector<MsgBoxRequest> m_boxes;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(MainFrameDropTest, EnableDropAreaSwitchesTheAreaAndTheWorkersFlagAndIsKept)
{
    MakeFrame();
    ASSERT_NE(m_frame->DropArea(), nullptr);
    // On a fresh profile, the drop area starts enabled and the environment flag is 1.
    EXPECT_TRUE(m_frame->DropAreaEnabled());
    EXPECT_EQ(m_frame->Environment().dropAreaEnabled.load(), 1);
    EXPECT_TRUE(m_frame->DropArea()->isVisible());

    // The same command turns the area off here and turns it back on at the second start.
    m_frame->OnCommand(CMainFrame::kCmdEnableDropArea);
    EXPECT_EQ(m_frame->Environment().dropAreaEnabled.load(), 0);
    EXPECT_FALSE(m_frame->DropArea()->isVisible());
    // Destroying the frame is enough for the flag to be in the profile when it is read next.
    m_frame.reset();
    EXPECT_EQ(StoredFlag(), 0);

    // The next start keeps it off, and the command brings it back.
    MakeFrame();
    EXPECT_EQ(m_frame->Environment().dropAreaEnabled.load(), 0);
    EXPECT_FALSE(m_frame->DropArea()->isVisible());
    m_frame->OnCommand(CMainFrame::kCmdEnableDropArea);
    EXPECT_EQ(m_frame->Environment().dropAreaEnabled.load(), 1);
    EXPECT_TRUE(m_frame->DropArea()->isVisible());
    m_frame.reset();
    EXPECT_EQ(StoredFlag(), 1);
}

TEST_F(MainFrameDropTest, DropsOnTheMainWindowAndOnTheDropAreaAreHandledAfterTheDrop)
{
    MakeFrame();
    // No server is listed: each drop is answered with string 10027, once the drop
    // event has returned.
    QMimeData data;
    data.setText(QStringLiteral("http://h/a.iso"));
    for (QWidget* target :
        { static_cast<QWidget*>(m_frame.get()), static_cast<QWidget*>(m_frame->DropArea()) }) {
        // Cleared for each target so the checks below see only the boxes from this drop.
        m_boxes.clear();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // The drag must be accepted on enter before the drop is sent.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
        // No box has appeared by the time the drop event returns. The wait below shows the box
        // comes later.
        EXPECT_TRUE(m_boxes.empty());
        ASSERT_TRUE(testsupport::WaitUntil([this] { return !m_boxes.empty(); }));
        EXPECT_EQ(m_boxes[0].text, LoadStr(10027));
    }
}

} // namespace
