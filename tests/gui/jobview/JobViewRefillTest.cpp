// How the task list view follows its worker's held list: in-place refresh, growing
// and shrinking lists, the sort marks and the three-click cycle, the selection that
// follows a task, the selected indexes, and which notices it acts on.
#include "JobViewHarness.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <set>

using namespace jobviewtest;

namespace {

class JobViewRefill : public JobViewHarness {
protected:
    // Spies on everything the model can tell its views.
    struct ModelSpies {
        explicit ModelSpies(CJobListModel* model)
            : reset(model, &QAbstractItemModel::modelReset)
            , changed(model, &QAbstractItemModel::dataChanged)
            , inserted(model, &QAbstractItemModel::rowsInserted)
            , removed(model, &QAbstractItemModel::rowsRemoved)
            , layout(model, &QAbstractItemModel::layoutChanged)
        {
        }
        QSignalSpy reset, changed, inserted, removed, layout;
    };
};

TEST_F(JobViewRefill, FirstShowListsHighestNumberOnTopWithTheTextsOfEachColumn)
{
    Show(kRunList, 1, Body({ "a", "b", "c" }, kRunList, 1), 3);
    EXPECT_EQ(HeaderText(0), QStringLiteral("No \u25BD"));
    EXPECT_EQ(ColumnTexts(0), QStringList({ "3", "2", "1" }));
    EXPECT_EQ(ColumnTexts(1), QStringList({ "c", "b", "a" }));
    EXPECT_EQ(Cell(0, 10), QStringLiteral("v.9")); // column c shows text c - 1
    EXPECT_EQ(Cell(2, 2), QStringLiteral("v.1"));
    const auto align = m_view->ListModel()
                           ->data(m_view->ListModel()->index(0, 8), Qt::TextAlignmentRole)
                           .value<Qt::Alignment>();
    EXPECT_TRUE(align & Qt::AlignRight); // "Time Left" cells too
}

TEST_F(JobViewRefill, SameLengthUpdatesCellsInPlaceWithoutReset)
{
    // Enough tasks to scroll: a refresh must leave scroll position and selection be.
    std::vector<std::string> names;
    for (int i = 0; i < 99; ++i)
        names.push_back("task" + std::to_string(i));
    ShowWindow();
    CJobWorker& worker = Show(kRunList, 1, Body(names, kRunList, 1), 99);
    SelectRows({ 40, 42 });
    m_view->verticalScrollBar()->setValue(30);
    const int scroll = m_view->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    ModelSpies spies(m_view->ListModel());
    // Same tasks, one cell of every task changed ("v.3" becomes "w.3" etc.).
    ASSERT_TRUE(ChangeAndWait(worker, kRunList, Body(names, kRunList, 1, "w"), 98, 4, QStringLiteral("w.3")));
    EXPECT_EQ(spies.reset.count(), 0);
    EXPECT_EQ(spies.layout.count(), 0);
    EXPECT_EQ(spies.inserted.count(), 0);
    EXPECT_EQ(spies.removed.count(), 0);
    EXPECT_GT(spies.changed.count(), 0);
    // Column 1 and the number did not change, so no change reaches them.
    for (const QList<QVariant>& args : spies.changed) {
        EXPECT_GE(args.at(0).toModelIndex().column(), 2);
        EXPECT_EQ(args.at(0).toModelIndex().row(), args.at(1).toModelIndex().row());
    }
    EXPECT_EQ(SelectedRows(), QList<int>({ 40, 42 }));
    EXPECT_EQ(m_view->verticalScrollBar()->value(), scroll);
}

// Two cells of one row change, with unchanged cells between them: what the model
// reports must cover both (the model tester checks the ranges are well formed).
TEST_F(JobViewRefill, ChangedCellsApartInOneRowAreAllReported)
{
    const std::vector<std::string> a = TaskFields("a", kRunList, 1, "v");
    std::vector<std::string> b = TaskFields("b", kRunList, 1, "v");
    CJobWorker& worker = Show(kRunList, 1, Line(a) + Line(b), 2); // b, a
    ModelSpies spies(m_view->ListModel());
    b[1] = "changed-status"; // column 2
    b[4] = "changed-rate"; // column 5
    b[8] = "changed-share"; // column 9
    ASSERT_TRUE(ChangeAndWait(worker, kRunList, Line(a) + Line(b), 0, 9, QStringLiteral("changed-share")));
    EXPECT_EQ(Cell(0, 2), QStringLiteral("changed-status"));
    EXPECT_EQ(Cell(0, 5), QStringLiteral("changed-rate"));

    std::set<int> reported;
    for (const QList<QVariant>& args : spies.changed) {
        const QModelIndex topLeft = args.at(0).toModelIndex();
        const QModelIndex bottomRight = args.at(1).toModelIndex();
        EXPECT_EQ(topLeft.row(), 0) << "row 1 did not change";
        EXPECT_EQ(bottomRight.row(), 0);
        for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
            reported.insert(column);
    }
    for (int column : { 2, 5, 9 })
        EXPECT_TRUE(reported.count(column)) << "column " << column << " not reported";
    EXPECT_EQ(spies.reset.count() + spies.inserted.count() + spies.removed.count(), 0);
}

TEST_F(JobViewRefill, UnchangedTextsReportNothing)
{
    Show(kPauseList, 0, Body({ "a", "b" }, kPauseList, 0), 2);
    ModelSpies spies(m_view->ListModel());
    m_view->Refill();
    EXPECT_EQ(
        spies.changed.count() + spies.reset.count() + spies.inserted.count() + spies.removed.count(), 0);
}

TEST_F(JobViewRefill, GrowingKeepsRowsAndAppendsTheNewOnes)
{
    // Sorted by the task text ascending, so the first three rows stay the same tasks.
    CJobWorker& worker = Show(kFinishList, 0, Body({ "a", "b", "c" }, kFinishList, 0), 3);
    m_view->OnColumnClick(1);
    ASSERT_EQ(ColumnTexts(1), QStringList({ "a", "b", "c" }));
    SelectRows({ 1 });

    ModelSpies spies(m_view->ListModel());
    ASSERT_TRUE(ChangeAndWait(
        worker, kFinishList, Body({ "a", "b", "c", "d", "e" }, kFinishList, 0), 4, 1, QStringLiteral("e")));
    EXPECT_EQ(spies.reset.count(), 0);
    EXPECT_EQ(spies.removed.count(), 0);
    ASSERT_EQ(spies.inserted.count(), 1);
    EXPECT_EQ(spies.inserted.first().at(1).toInt(), 3);
    EXPECT_EQ(spies.inserted.first().at(2).toInt(), 4);
    EXPECT_EQ(ColumnTexts(1), QStringList({ "a", "b", "c", "d", "e" }));
    EXPECT_EQ(SelectedRows(), QList<int>({ 1 }));
}

TEST_F(JobViewRefill, ShrinkingRedrawsEverything)
{
    CJobWorker& worker = Show(kRunList, 0, Body({ "a", "b", "c", "d", "e" }, kRunList, 0), 5);
    SelectRows({ 0 });

    ModelSpies spies(m_view->ListModel());
    ASSERT_TRUE(
        ChangeAndWait(worker, kRunList, Body({ "a", "b", "x" }, kRunList, 0), 0, 1, QStringLiteral("x")));
    ASSERT_EQ(m_view->GetRowCount(), 3);
    // Every old row went at once, then the three tasks came in as new rows.
    ASSERT_EQ(spies.removed.count(), 1);
    EXPECT_EQ(spies.removed.first().at(1).toInt(), 0);
    EXPECT_EQ(spies.removed.first().at(2).toInt(), 4);
    ASSERT_EQ(spies.inserted.count(), 1);
    EXPECT_EQ(spies.inserted.first().at(2).toInt(), 2);
    EXPECT_EQ(ColumnTexts(0), QStringList({ "3", "2", "1" }));
    EXPECT_EQ(ColumnTexts(1), QStringList({ "x", "b", "a" }));
    EXPECT_TRUE(SelectedRows().isEmpty());
}

TEST_F(JobViewRefill, ThreeClicksOnAColumnCycleAscendingDescendingAndServiceOrder)
{
    // Indexes 0..3 hold d, b, a, c.
    Show(kPauseList, 1, Body({ "d", "b", "a", "c" }, kPauseList, 1), 4);
    struct Step {
        int column;
        const char* header1;
        const char* header0;
        QStringList tasks;
    };
    const Step steps[] = {
        { 1, "Download task \u25B3", "No", { "a", "b", "c", "d" } },
        { 1, "Download task \u25BD", "No", { "d", "c", "b", "a" } },
        { 1, "Download task", "No", { "d", "b", "a", "c" } }, // the service's order
        { 0, "Download task", "No \u25B3", { "d", "b", "a", "c" } },
        { 1, "Download task \u25B3", "No", { "a", "b", "c", "d" } }, // another column: ascending
    };
    for (const Step& step : steps) {
        m_view->OnColumnClick(step.column);
        EXPECT_EQ(HeaderText(1), QString::fromUtf8(step.header1));
        EXPECT_EQ(HeaderText(0), QString::fromUtf8(step.header0));
        EXPECT_EQ(ColumnTexts(1), step.tasks);
    }
}

TEST_F(JobViewRefill, AHeaderClickSortsThroughTheWorker)
{
    ShowWindow();
    CJobWorker& worker = Show(kRunList, 2, Body({ "b", "c", "a" }, kRunList, 2), 3);
    QHeaderView* header = m_view->header();
    const QPoint middle(
        header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_EQ(worker.GetSortInfo(), CJobSortInfo(1, CJobSortInfo::kOrderAscending));
    EXPECT_EQ(HeaderText(1), QStringLiteral("Download task \u25B3"));
    EXPECT_EQ(ColumnTexts(1), QStringList({ "a", "b", "c" }));
}

TEST_F(JobViewRefill, SelectionFollowsTheTaskAfterAColumnClick)
{
    CJobWorker& worker = Show(kRunList, 0, Body({ "b", "c", "a" }, kRunList, 0), 3);
    ASSERT_EQ(ColumnTexts(1), QStringList({ "a", "c", "b" }));
    SelectRows({ 2 }); // "b"
    m_view->OnColumnClick(1); // a, b, c
    EXPECT_EQ(SelectedRows(), QList<int>({ 1 }));
    EXPECT_EQ(m_view->currentIndex().row(), 1);
    EXPECT_EQ(m_view->GetSelectedTaskText(), QStringLiteral("b"));
    EXPECT_EQ(m_view->RememberedRow(), -1); // followed, so forgotten

    // "Status" reads the same for every task: the rows keep their order, "b" stays
    // in its row, and the memory stays until the task moves.
    m_view->OnColumnClick(2);
    EXPECT_EQ(SelectedRows(), QList<int>({ 1 }));
    EXPECT_EQ(m_view->RememberedRow(), 1);
    EXPECT_EQ(m_view->RememberedText(), QStringLiteral("b"));
    // The next fetch sorts equal keys in the service's order (b, c, a): "b" moves to
    // the top and the selection goes with it.
    ASSERT_TRUE(ChangeAndWait(
        worker, kRunList, Body({ "b", "c", "a" }, kRunList, 0, "w"), 0, 2, QStringLiteral("w.1")));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ColumnTexts(1) == QStringList({ "b", "c", "a" }); }));
    EXPECT_EQ(SelectedRows(), QList<int>({ 0 }));
    EXPECT_EQ(m_view->RememberedRow(), -1);
}

TEST_F(JobViewRefill, RememberedSelectionFollowsAMoveOnTheNextRefresh)
{
    CJobWorker& worker = Show(kRunList, 1, Body({ "a", "b", "c" }, kRunList, 1), 3); // c, b, a
    SelectRows({ 0 }); // "c", index 2
    ASSERT_TRUE(m_view->RememberSelection());
    EXPECT_EQ(m_view->RememberedRow(), 0);
    EXPECT_EQ(m_view->RememberedText(), QStringLiteral("c"));
    // Raised by one: "c" now has index 1, rows read b (2), c (1), a (0).
    ASSERT_TRUE(
        ChangeAndWait(worker, kRunList, Body({ "a", "c", "b" }, kRunList, 1), 0, 1, QStringLiteral("b")));
    EXPECT_EQ(SelectedRows(), QList<int>({ 1 }));
    EXPECT_EQ(m_view->GetSelectedTaskText(), QStringLiteral("c"));
    EXPECT_EQ(m_view->RememberedRow(), -1);
    EXPECT_TRUE(m_view->RememberedText().isEmpty());

    // Without a memory too, an ordinary refresh that moves the task takes the
    // selection with it: c (index 0) now stands in the last row.
    ASSERT_TRUE(
        ChangeAndWait(worker, kRunList, Body({ "c", "a", "b" }, kRunList, 1), 1, 1, QStringLiteral("a")));
    EXPECT_EQ(SelectedRows(), QList<int>({ 2 }));
    EXPECT_EQ(m_view->GetSelectedTaskText(), QStringLiteral("c"));
}

// A task added in the service shifts every row down (the highest "No" is on top):
// the selection and the current row stay with the tasks the user chose.
TEST_F(JobViewRefill, SelectionAndCurrentRowFollowTheirTasksWhenATaskIsAdded)
{
    CJobWorker& worker = Show(kRunList, 1, Body({ "a", "b", "c" }, kRunList, 1), 3); // c, b, a
    SelectRows({ 1, 2 }); // b, a
    m_view->selectionModel()->setCurrentIndex(
        m_view->ListModel()->index(1, 0), QItemSelectionModel::NoUpdate);

    ASSERT_TRUE(ChangeAndWait(worker, kRunList, Body({ "a", "b", "c", "d" }, kRunList, 1), 0, 1,
        QStringLiteral("d"))); // d, c, b, a
    EXPECT_EQ(SelectedRows(), QList<int>({ 2, 3 }));
    EXPECT_EQ(m_view->currentIndex().row(), 2);
    EXPECT_EQ(m_view->GetSelectedTaskText(), QStringLiteral("b"));
    EXPECT_EQ(m_view->GetSelectedTaskIndex(), 1);
    EXPECT_EQ(m_view->GetSelectedTaskIndexes(), QList<int>({ 1, 0 }));

    // Another refresh with nothing new leaves everything where it is.
    QSignalSpy selectionChanges(m_view->selectionModel(), &QItemSelectionModel::selectionChanged);
    m_view->Refill();
    EXPECT_EQ(selectionChanges.count(), 0);
    EXPECT_EQ(SelectedRows(), QList<int>({ 2, 3 }));
}

// Tasks of the same text are told apart by their index: the nearest one is taken.
// A task that went leaves the selection; the others stay selected.
TEST_F(JobViewRefill, SelectionFollowsTheNearestIndexAndDropsTasksThatWent)
{
    CJobWorker& worker = Show(kPauseList, 0, Body({ "x", "y", "x" }, kPauseList, 0), 3); // x2, y1, x0
    SelectRows({ 2 }); // x, index 0
    // A task added at the service's front: every index moves up by one.
    ASSERT_TRUE(ChangeAndWait(
        worker, kPauseList, Body({ "n", "x", "y", "x" }, kPauseList, 0), 3, 1, QStringLiteral("n")));
    // Rows x3, y2, x1, n0: the chosen x now has index 1.
    EXPECT_EQ(SelectedRows(), QList<int>({ 2 }));
    EXPECT_EQ(m_view->GetSelectedTaskIndex(), 1);

    SelectRows({ 0, 1, 2 }); // x3, y2, x1
    // y goes: the list is drawn anew, and the two x tasks stay selected.
    ASSERT_TRUE(
        ChangeAndWait(worker, kPauseList, Body({ "n", "x", "x" }, kPauseList, 0), 2, 1, QStringLiteral("n")));
    ASSERT_EQ(ColumnTexts(1), QStringList({ "x", "x", "n" }));
    EXPECT_EQ(SelectedRows(), QList<int>({ 0, 1 }));
    EXPECT_EQ(m_view->GetSelectedTaskIndexes(), QList<int>({ 2, 1 }));
}

TEST_F(JobViewRefill, SelectedTasksAreASnapshotOfTaskListAndWorker)
{
    CJobWorker& worker = Show(kRunList, 1, Body({ "a", "b", "c" }, kRunList, 1), 3); // c, b, a
    SelectRows({ 0, 2 });
    const QList<SelectedJobTask> tasks = m_view->SelectedTasks();
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].row, 0);
    EXPECT_EQ(tasks[0].nIndex, 2);
    EXPECT_EQ(tasks[0].strText, QStringLiteral("c"));
    EXPECT_EQ(tasks[1].row, 2);
    EXPECT_EQ(tasks[1].nIndex, 0);
    EXPECT_EQ(tasks[1].strText, QStringLiteral("a"));
    for (const SelectedJobTask& task : tasks) {
        EXPECT_EQ(task.listType, kRunList);
        EXPECT_EQ(task.versionClass, 1);
        EXPECT_EQ(task.worker, &worker);
    }
    // Taken once, it stays what it was when rows move afterwards.
    ASSERT_TRUE(ChangeAndWait(
        worker, kRunList, Body({ "a", "b", "c", "d" }, kRunList, 1), 0, 1, QStringLiteral("d")));
    EXPECT_EQ(tasks[0].row, 0);
    EXPECT_EQ(SelectedRows(), QList<int>({ 1, 3 }));
    EXPECT_EQ(m_view->SelectedTasks()[0].row, 1);
}

TEST_F(JobViewRefill, RememberingNeedsExactlyOneSelectedRow)
{
    Show(kRunList, 1, Body({ "a", "b", "c" }, kRunList, 1), 3);
    SelectRows({ 0, 1 });
    EXPECT_FALSE(m_view->RememberSelection());
    EXPECT_EQ(m_view->RememberedRow(), -1);
    SelectRows({});
    EXPECT_FALSE(m_view->RememberSelection());
    EXPECT_TRUE(m_view->RememberedText().isEmpty());
}

TEST_F(JobViewRefill, AColumnClickWithTwoSelectedClearsTheSelection)
{
    Show(kRunList, 0, Body({ "b", "c", "a" }, kRunList, 0), 3);
    SelectRows({ 0, 2 });
    m_view->OnColumnClick(1);
    EXPECT_TRUE(SelectedRows().isEmpty());
    EXPECT_EQ(m_view->RememberedRow(), -1);
}

TEST_F(JobViewRefill, SelectedIndexesComeHighestFirst)
{
    Show(kRunList, 1, Body({ "d", "a", "c", "b", "e" }, kRunList, 1), 5);
    m_view->OnColumnClick(1); // a(1), b(3), c(2), d(0), e(4)
    ASSERT_EQ(ColumnTexts(0), QStringList({ "2", "4", "3", "1", "5" }));
    SelectRows({ 0, 1, 3, 4 });
    EXPECT_EQ(m_view->GetSelectedTaskIndexes(), QList<int>({ 4, 3, 1, 0 }));
    EXPECT_EQ(m_view->GetSelectedCount(), 4);
    // The first selected row decides the single-task answers.
    EXPECT_EQ(m_view->GetSelectedTaskIndex(), 1);
    EXPECT_EQ(m_view->GetSelectedTaskText(), QStringLiteral("a"));

    SelectRows({});
    EXPECT_TRUE(m_view->GetSelectedTaskIndexes().isEmpty());
    EXPECT_EQ(m_view->GetSelectedTaskIndex(), -1);
    EXPECT_EQ(m_view->GetSelectedTaskKind(), 0);
    EXPECT_TRUE(m_view->GetSelectedTaskText().isEmpty());
}

TEST_F(JobViewRefill, OnlyTheListChangeOfTheShownWorkerRefills)
{
    CJobWorker& shown = Show(kPauseList, 0, Body({ "a", "b" }, kPauseList, 0), 2);
    CJobWorker& other = NewWorker(kFinishList, 0);

    // Keep the shown worker from posting, then let it take a longer list.
    shown.SetShown(false);
    Serve(kPauseList, Body({ "a", "b", "c", "d" }, kPauseList, 0));
    shown.WakeNow();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return shown.GetCount() == 4; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_view->GetRowCount(), 2);

    m_view->OnJobListNotify(3, 0, &other); // not the shown worker
    EXPECT_EQ(m_view->GetRowCount(), 2);
    for (int code : { 1, 2, 4, 5, 6 }) {
        m_view->OnJobListNotify(code, 0, &shown); // failures leave the rows
        EXPECT_EQ(m_view->GetRowCount(), 2) << code;
    }
    m_view->OnJobListNotify(3, 0, &shown);
    EXPECT_EQ(m_view->GetRowCount(), 4);
}

TEST_F(JobViewRefill, AnEmptyReplyEmptiesTheView)
{
    CJobWorker& worker = Show(kFinishList, 1, Body({ "a", "b" }, kFinishList, 1), 2);
    Serve(kFinishList, "");
    worker.WakeNow();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m_view->GetRowCount() == 0; }));
}

} // namespace
