// The task list view's context menu per list, version class and selection, the right
// button's selection rules, and its keys.
#include "JobViewHarness.h"

#include "resources/Resources.h"
#include "servers/RemoteSite.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <ostream>

using namespace jobviewtest;

namespace {

// The menu as a list of command numbers, "-" for a separator.
QStringList MenuEntries(const QMenu& menu)
{
    // Commands come from each action's data, not its text, so the comparison does not depend on
    // the string table.
    QStringList entries;
    for (QAction* action : menu.actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : QString::number(action->data().toInt()));
    return entries;
}

// One context-menu case. tasks is given in service order; expected is the menu as MenuEntries
// renders it.
struct MenuCase {
    const char* name;
    int listType;
    int viewClass; // the shown list's version class
    const char* serverVersion; // the current server's version text; nullptr: no current server
    // 0 keeps command 412. Every nonzero value used in kMenus drops it, including -1 and in every
    // list: 53, 5, 1.
    int shareResult; // the current server's share connection result
    std::vector<std::string> tasks; // service order; rows show the highest index first
    QList<int> selectedRows;
    QStringList expected; // empty: no menu
};

void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << c.name;
}

// One task of each kind with the torrent in the middle, so row 1 is a torrent with rows above and
// below it.
const std::vector<std::string> kThree
    = { "http://example.org/a.iso", "Film.torrent", "ftp://example.org/c.iso" };
// Rows: 0 "ftp://..." (No 3), 1 "Film.torrent" (No 2), 2 "http://..." (No 1).

const MenuCase kMenus[] = {
    { "RunClass0TorrentInTheMiddle", kRunList, 0, "0.0", 0, kThree, { 1 },
        { "406", "410", "411", "412", "404", "-", "408", "409" } },
    { "RunClass1TorrentGetsBtProperty", kRunList, 1, "1.0", 0, kThree, { 1 },
        { "406", "433", "411", "412", "404", "-", "408", "409" } },
    { "RunClass2TorrentNoShareTimeNoPriority", kRunList, 2, "0.5", 0, kThree, { 1 },
        { "406", "411", "412", "404" } },
    { "RunHttpTaskNumberOneCannotRise", kRunList, 0, "0.0", 0, kThree, { 2 },
        { "406", "411", "412", "404", "-", "409" } },
    { "RunLastNumberCannotSink", kRunList, 1, "1.0", 0, kThree, { 0 },
        { "406", "411", "412", "404", "-", "408" } },
    { "RunSingleTaskNeitherWay", kRunList, 1, "1.0", 0, { "http://example.org/only" }, { 0 },
        { "406", "411", "412", "404" } },
    { "RunShareNotConnected", kRunList, 0, "0.0", 53, kThree, { 1 },
        { "406", "410", "411", "404", "-", "408", "409" } },
    { "RunShareNeverTried", kRunList, 0, "0.0", -1, kThree, { 2 }, { "406", "411", "404", "-", "409" } },
    { "RunNoCurrentServer", kRunList, 1, nullptr, 0, kThree, { 1 }, { "406", "433", "411", "404" } },
    { "RunServerVersionUnknown", kRunList, 1, "", 0, kThree, { 1 }, { "406", "433", "411", "412", "404" } },
    { "RunTwoSelected", kRunList, 1, "1.0", 0, kThree, { 0, 2 }, { "404" } },
    { "RunNoneSelected", kRunList, 1, "1.0", 0, kThree, {}, {} },
    { "Pause", kPauseList, 1, "1.0", 0, kThree, { 1 }, { "405", "411", "412", "404" } },
    { "PauseShareNotConnected", kPauseList, 0, "0.0", 5, kThree, { 0 }, { "405", "411", "404" } },
    { "PauseAllSelected", kPauseList, 0, "0.0", 0, kThree, { 0, 1, 2 }, { "404" } },
    { "Finish", kFinishList, 2, "0.5", 0, kThree, { 2 }, { "412", "404" } },
    { "FinishShareNotConnected", kFinishList, 2, "0.5", 1, kThree, { 2 }, { "404" } },
    { "FinishTwoSelected", kFinishList, 0, "0.0", 0, kThree, { 1, 2 }, { "404" } },
};

// m_server lives in the fixture, so the pointer the provider lambda hands the view stays valid for
// the whole test.
class ContextMenuTest : public JobViewHarness, public ::testing::WithParamInterface<MenuCase> {
protected:
    RemoteSite m_server;
};

// BuildContextMenu is called directly, with no mouse events. Traces: a torrent on row 1 adds 410
// in class 0 and 433 in class 1, and neither in class 2. Row 2 (No 1) loses 408, row 0 (No 3)
// loses 409, and a lone task loses both and the separator.
TEST_P(ContextMenuTest, EntriesFitListClassAndSelection)
{
    const MenuCase& c = GetParam();
    // Without a current server, RunNoCurrentServer loses 412, the separator, 408 and 409. With an
    // empty version text only the separator, 408 and 409 go.
    if (c.serverVersion) {
        m_server.SetVersionText(QString::fromUtf8(c.serverVersion));
        m_server.shareConnectionResult = c.shareResult;
        m_view->SetCurrentServerProvider([this] { return &m_server; });
    } else {
        m_view->SetCurrentServerProvider([]() -> RemoteSite* { return nullptr; });
    }
    // The row count passed is the task count, so Show returns once every task is listed.
    Show(c.listType, c.viewClass, Body(c.tasks, c.listType, c.viewClass), static_cast<int>(c.tasks.size()));
    SelectRows(c.selectedRows);

    // With no selected row, no menu is built (RunNoneSelected). With two or more selected, only
    // 404 remains in every list.
    std::unique_ptr<QMenu> menu = m_view->BuildContextMenu();
    if (c.expected.isEmpty()) {
        EXPECT_EQ(menu, nullptr);
        return;
    }
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuEntries(*menu), c.expected);
    // Titles come from the string table; the action's name is its command number.
    const QMap<int, int> titleOf = { { 404, 10006 }, { 405, 10003 }, { 406, 10007 }, { 408, 10009 },
        { 409, 10010 }, { 410, 10008 }, { 411, 10004 }, { 412, 10005 }, { 433, 10072 } };
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const int command = action->data().toInt();
        // A command missing from titleOf maps to string 0, so an unexpected entry shows up as a
        // title mismatch.
        EXPECT_EQ(action->text(), LoadStr(titleOf.value(command))) << command;
        // The object name is the command number as text; findChild in
        // RightClickOpensTheMenuAndEmitsTheChosenCommand relies on it.
        EXPECT_EQ(action->objectName(), QString::number(command));
    }
}

INSTANTIATE_TEST_SUITE_P(JobView, ContextMenuTest, ::testing::ValuesIn(kMenus),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// Ties four of titleOf's string numbers to their English titles word for word.
TEST(JobViewMenuTitles, EnglishTexts)
{
    EXPECT_EQ(LoadStr(10007), QStringLiteral("Pause Download Task"));
    EXPECT_EQ(LoadStr(10008), QStringLiteral("Set Share Time"));
    EXPECT_EQ(LoadStr(10072), QStringLiteral("BT Download Property"));
    EXPECT_EQ(LoadStr(10006), QStringLiteral("Delete Download Task"));
}

// The window is shown so visualRect gives real geometry. No server provider is set, so menus take
// the RunNoCurrentServer shape.
class JobViewInput : public JobViewHarness {
protected:
    void SetUp() override
    {
        JobViewHarness::SetUp();
        ShowWindow();
        Show(kRunList, 1, Body(kThree, kRunList, 1), 3);
    }

    // Centre of the row's column-1 cell, in viewport coordinates, as QTest mouse events sent to
    // viewport() expect.
    QPoint RowPoint(int row) const { return m_view->visualRect(m_view->ListModel()->index(row, 1)).center(); }
    // A point 40 pixels below the last of the three rows, at the same x as the rows' centres.
    QPoint BelowRows() const
    {
        const QRect last = m_view->visualRect(m_view->ListModel()->index(2, 1));
        return QPoint(last.center().x(), last.bottom() + 40);
    }
};

TEST_F(JobViewInput, RightButtonSelectsByTheRules)
{
    struct Case {
        const char* name;
        QList<int> before;
        bool onRow;
        int row;
        QList<int> after;
    };
    // With none or one row selected, a right press on a row selects only that row. With two
    // selected, the selection stays. A press off the rows never changes the selection.
    const Case cases[] = {
        { "none selected: the row", {}, true, 1, { 1 } },
        { "one other selected: moves", { 0 }, true, 2, { 2 } },
        { "the selected one: stays", { 2 }, true, 2, { 2 } },
        { "two selected: unchanged", { 0, 2 }, true, 1, { 0, 2 } },
        { "outside any row: nothing", {}, false, 0, {} },
        { "outside, one selected: stays", { 1 }, false, 0, { 1 } },
    };
    for (const Case& c : cases) {
        SelectRows(c.before);
        QTest::mousePress(
            m_view->viewport(), Qt::RightButton, Qt::NoModifier, c.onRow ? RowPoint(c.row) : BelowRows());
        EXPECT_EQ(SelectedRows(), c.after) << c.name;
        // The current index is checked only when the press hit a row and exactly one row ends up
        // selected.
        if (c.after.size() == 1 && c.onRow) {
            EXPECT_EQ(m_view->currentIndex().row(), c.after.first()) << c.name;
        }
        // Release away from the rows: no menu opens, so nothing waits for an answer.
        QTest::mouseRelease(m_view->viewport(), Qt::RightButton, Qt::NoModifier, BelowRows());
    }
}

TEST_F(JobViewInput, RightClickOpensTheMenuAndEmitsTheChosenCommand)
{
    QSignalSpy commands(m_view.get(), &CJobView::commandRequested);
    QStringList shown;
    QPoint openedAt;
    QString pick = QStringLiteral("411");
    // The hook stands in for running the menu. It records the entries and the position and returns
    // the action named pick; findChild gives nullptr when no name matches, which counts as a
    // dismissed menu.
    m_view->SetMenuExecHook([&](QMenu& menu, const QPoint& at) -> QAction* {
        shown = MenuEntries(menu);
        openedAt = at;
        return menu.findChild<QAction*>(pick);
    });

    const QPoint point = RowPoint(1);
    // A click is a press and a release on the same row: the press selects row 1, and the release
    // over a row opens the menu.
    QTest::mouseClick(m_view->viewport(), Qt::RightButton, Qt::NoModifier, point);
    EXPECT_EQ(shown, QStringList({ "406", "433", "411", "404" })); // no server provider
    ASSERT_EQ(commands.count(), 1);
    // The chosen command is sent through commandRequested, with its number as the first argument.
    EXPECT_EQ(commands.takeFirst().at(0).toInt(), 411);
    // Centred horizontally on the pointer.
    EXPECT_LT(openedAt.x(), m_view->viewport()->mapToGlobal(point).x());
    // x is strictly left of the pointer while y equals it, so the menu's top edge sits at the
    // pointer's height.
    EXPECT_EQ(openedAt.y(), m_view->viewport()->mapToGlobal(point).y());

    // Dismissed: nothing is sent.
    pick = QStringLiteral("no such entry");
    // The hook now returns nullptr, so no command is requested.
    QTest::mouseClick(m_view->viewport(), Qt::RightButton, Qt::NoModifier, point);
    EXPECT_EQ(commands.count(), 0);

    // Released outside the rows: no menu at all.
    shown.clear();
    // Press and release both happen below the rows, so the hook is never called and shown stays
    // empty.
    QTest::mouseClick(m_view->viewport(), Qt::RightButton, Qt::NoModifier, BelowRows());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(JobViewInput, DeleteKeySendsDeleteOnlyWithASelection)
{
    QSignalSpy commands(m_view.get(), &CJobView::commandRequested);
    SelectRows({});
    QTest::keyClick(m_view.get(), Qt::Key_Delete);
    EXPECT_EQ(commands.count(), 0);

    SelectRows({ 0, 2 });
    QTest::keyClick(m_view.get(), Qt::Key_Delete);
    ASSERT_EQ(commands.count(), 1);
    // Delete requests 404, the command titleOf maps to "Delete Download Task", once for the whole
    // selection, not once per row.
    EXPECT_EQ(commands.first().at(0).toInt(), 404);
}

TEST_F(JobViewInput, CtrlASelectsEveryRow)
{
    SelectRows({});
    QTest::keyClick(m_view.get(), Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects all three rows regardless of what was selected before.
    EXPECT_EQ(SelectedRows(), QList<int>({ 0, 1, 2 }));
}

// F5 removes all rows in one step and inserts them in one step, keeping the worker's order: row 0
// is still the ftp task, the highest No. The selection is cleared.
TEST_F(JobViewInput, F5RedrawsEveryRowFromTheWorker)
{
    SelectRows({ 1 });
    QSignalSpy removed(m_view->ListModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(m_view->ListModel(), &QAbstractItemModel::rowsInserted);
    QTest::keyClick(m_view.get(), Qt::Key_F5);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(m_view->GetRowCount(), 3);
    EXPECT_EQ(ColumnTexts(1).first(), QStringLiteral("ftp://example.org/c.iso"));
    EXPECT_TRUE(SelectedRows().isEmpty());
}

TEST_F(JobViewInput, F5WithAModifierRedrawsAsWell)
{
    // F5 redraws with Shift, Ctrl, Alt and Ctrl+Shift alike.
    for (const Qt::KeyboardModifiers modifiers :
        { Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
            Qt::KeyboardModifiers(Qt::AltModifier), Qt::ControlModifier | Qt::ShiftModifier }) {
        // Failures are labelled with the modifier bits of the iteration.
        SCOPED_TRACE(static_cast<int>(modifiers));
        // The spies are created in each iteration, so their counts cover a single key press.
        QSignalSpy removed(m_view->ListModel(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(m_view->ListModel(), &QAbstractItemModel::rowsInserted);
        QTest::keyClick(m_view.get(), Qt::Key_F5, modifiers);
        EXPECT_EQ(removed.count(), 1);
        EXPECT_EQ(inserted.count(), 1);
        EXPECT_EQ(m_view->GetRowCount(), 3);
    }
}

// Only the first selected row decides: rows 1 and 2 together give row 1's torrent kind, and no
// selection gives 0.
TEST_F(JobViewInput, SelectedTaskKindFollowsTheFirstSelectedRow)
{
    const struct {
        QList<int> rows;
        int kind;
    } cases[] = {
        { { 0 }, 3 }, // ftp://
        { { 1 }, 1 }, // .torrent
        { { 2 }, 2 }, // http://
        { { 1, 2 }, 1 },
        { {}, 0 },
    };
    for (const auto& c : cases) {
        SelectRows(c.rows);
        EXPECT_EQ(m_view->GetSelectedTaskKind(), c.kind);
    }
}

} // namespace
