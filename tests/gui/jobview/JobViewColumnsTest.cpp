// The columns of the task list view per list and version class, their widths in the
// profile, and what attaching and clearing the shown worker does to the view.
#include "JobViewHarness.h"

#include "tasks/JobListColumns.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <ostream>

using namespace jobviewtest;

namespace {

// One expected column: its title without any sort mark, its width when the profile holds none, and
// whether its header text is right-aligned.
struct ExpectedColumn {
    const char* title;
    int width;
    bool right;
};

// One parameter of ColumnLayoutTest: name becomes the test's name, so it must be unique and a
// valid identifier; listType and versionClass go to both NewWorker and AttachWorker; columns lists
// every column in display order.
struct LayoutCase {
    const char* name;
    int listType;
    int versionClass;
    std::vector<ExpectedColumn> columns;
};

// gtest finds this overload by argument-dependent lookup, so a failing case prints its name
// instead of the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Finish list columns, used unchanged for version classes 0, 1 and 2 in kLayouts, so a finish
// layout never depends on the class.
const std::vector<ExpectedColumn> kFinish = {
    { "No", 40, false },
    { "Download task", 150, false },
    { "Size", 100, false },
    { "Finish time", 100, false },
    { "Download total", 100, false },
    { "Upload total", 100, false },
    { "Share time", 100, false },
    { "Start time", 150, false },
};

// Pause list columns shared by classes 0 and 2; class 1 gets the same eight columns plus one from
// WithDht.
const std::vector<ExpectedColumn> kPause02 = {
    { "No", 40, false },
    { "Download task", 150, false },
    { "Size", 70, false },
    { "Percent(%)", 100, false },
    { "Download total", 120, false },
    { "Upload total", 120, false },
    { "Share time", 100, false },
    { "Start time", 150, false },
};

// Takes the vector by value, so kPause02 itself stays at eight columns; the copy gets DHT as
// column 8, the column WidthsAreWrittenOnCloseAndReadBackPerList pushes shut.
std::vector<ExpectedColumn> WithDht(std::vector<ExpectedColumn> columns)
{
    columns.push_back({ "DHT", 150, false });
    return columns;
}

// Every known list with classes 0 to 2. Run lists differ per class in count (9, 11, 10) and order:
// class 0 puts "Download rate" before "Percent(%)", classes 1 and 2 swap them. Only run lists have
// right-aligned columns.
const LayoutCase kLayouts[] = {
    { "RunClass0", kRunList, 0,
        {
            { "No", 40, false },
            { "Download task", 150, false },
            { "Status", 60, false },
            { "Size", 70, false },
            { "Download rate", 150, false },
            { "Percent(%)", 100, false },
            { "Seed", 50, false },
            { "Peer", 50, false },
            { "Time Left", 70, true },
        } },
    { "RunClass1", kRunList, 1,
        {
            { "No", 40, false },
            { "Download task", 150, false },
            { "Status", 60, false },
            { "Size", 70, false },
            { "Percent(%)", 150, false },
            { "Download rate", 100, false },
            { "Upload rate", 50, false },
            { "Seed / Peer", 50, false },
            { "Time Left", 70, true },
            { "Share Rate", 70, true },
            { "DHT", 70, true },
        } },
    { "RunClass2", kRunList, 2,
        {
            { "No", 40, false },
            { "Download task", 150, false },
            { "Status", 60, false },
            { "Size", 70, false },
            { "Percent(%)", 100, false },
            { "Download rate", 150, false },
            { "Upload rate", 50, false },
            { "Seed / Peer", 50, false },
            { "Time Left", 70, true },
            { "Share Rate", 70, true },
        } },
    { "PauseClass0", kPauseList, 0, kPause02 },
    { "PauseClass1", kPauseList, 1, WithDht(kPause02) },
    { "PauseClass2", kPauseList, 2, kPause02 },
    { "FinishClass0", kFinishList, 0, kFinish },
    { "FinishClass1", kFinishList, 1, kFinish },
    { "FinishClass2", kFinishList, 2, kFinish },
};

// Each case gets a fresh harness, view and profile, so no width stored by one case reaches
// another.
class ColumnLayoutTest : public JobViewHarness, public ::testing::WithParamInterface<LayoutCase> { };

TEST_P(ColumnLayoutTest, TitlesWidthsAndAlignmentFollowTheTable)
{
    const LayoutCase& c = GetParam();
    // Columns need a shown worker, not a fetched list: this one never starts.
    CJobWorker& worker = NewWorker(c.listType, c.versionClass);
    // AttachWorker takes the class first and the list last, the reverse of NewWorker's argument
    // order.
    m_view->AttachWorker(c.versionClass, &worker, c.listType);

    CJobListModel* model = m_view->ListModel();
    // ASSERT, not EXPECT: the loop indexes c.columns by model column, so a model with more columns
    // would read past the vector.
    ASSERT_EQ(model->columnCount(), static_cast<int>(c.columns.size()));
    for (int i = 0; i < model->columnCount(); ++i) {
        const ExpectedColumn& want = c.columns[static_cast<size_t>(i)];
        // A new worker sorts by "No", highest first: the mark sits on column 0.
        const QString title = i == 0 ? QStringLiteral("No \u25BD") : QString::fromUtf8(want.title);
        EXPECT_EQ(HeaderText(i), title) << "column " << i;
        // Widths are read from the header view's sections; with an empty profile they must equal
        // the table's defaults.
        EXPECT_EQ(m_view->header()->sectionSize(i), want.width) << "column " << i;
        // Only the right-alignment bit is compared, so vertical flags the model may add do not
        // affect the result.
        const auto align = model->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(bool(align & Qt::AlignRight), want.right) << "column " << i;
    }
}

// The lambda names each instance after LayoutCase::name, e.g. RunClass1 for the eleven-column run
// layout.
INSTANTIATE_TEST_SUITE_P(JobView, ColumnLayoutTest, ::testing::ValuesIn(kLayouts),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// An unknown class (3 or -1) or an unknown list (kNoList or 3) gives an empty layout whatever the
// other argument is.
TEST(JobListColumns, NoLayoutWithoutAKnownVersionOrList)
{
    EXPECT_TRUE(JobListColumnLayout(kRunList, 3).empty());
    EXPECT_TRUE(JobListColumnLayout(kFinishList, 3).empty());
    EXPECT_TRUE(JobListColumnLayout(kNoList, 1).empty());
    EXPECT_TRUE(JobListColumnLayout(3, 1).empty());
    EXPECT_TRUE(JobListColumnLayout(kPauseList, -1).empty());
}

TEST(JobListColumns, ProfileSectionsAndEntries)
{
    // Each list has its own section under JobView; kNoList and any other value, such as 3, share
    // the NullJob section.
    EXPECT_EQ(JobViewProfileSection(kRunList), QStringLiteral("JobView\\RunJobs"));
    EXPECT_EQ(JobViewProfileSection(kPauseList), QStringLiteral("JobView\\PauseJobs"));
    EXPECT_EQ(JobViewProfileSection(kFinishList), QStringLiteral("JobView\\FinishJobs"));
    EXPECT_EQ(JobViewProfileSection(kNoList), QStringLiteral("JobView\\NullJob"));
    EXPECT_EQ(JobViewProfileSection(3), QStringLiteral("JobView\\NullJob"));
    // The entry is "Width" plus the decimal column index, unpadded: column 10 gives "Width10".
    EXPECT_EQ(JobViewWidthEntry(0), QStringLiteral("Width0"));
    EXPECT_EQ(JobViewWidthEntry(10), QStringLiteral("Width10"));
}

TEST(JobListColumns, HeaderTitleCarriesTheMarkOfTheOrder)
{
    // Order 1 and order 2 each append a space and a different triangle mark; order 0 leaves the
    // title as it is.
    EXPECT_EQ(JobListHeaderTitle(QStringLiteral("Size"), 1), QStringLiteral("Size \u25B3"));
    EXPECT_EQ(JobListHeaderTitle(QStringLiteral("Size"), 2), QStringLiteral("Size \u25BD"));
    EXPECT_EQ(JobListHeaderTitle(QStringLiteral("Size"), 0), QStringLiteral("Size"));
}

TEST(JobListColumns, TaskKindOfTheTaskText)
{
    const struct {
        const char* text;
        int kind;
    } cases[] = {
        { "Ubuntu.Torrent", kTaskKindTorrent },
        { "/Drover/films.torrent.d/part1", kTaskKindTorrent }, // in the middle counts too
        { "http://example.org/a.torrent", kTaskKindTorrent }, // torrent wins over the scheme
        { "HTTP://Example.org/a.iso", kTaskKindHttp },
        { "ftp://example.org/b.iso", kTaskKindFtp },
        { "https://example.org/c.iso", kTaskKindNone },
        { " http://example.org/c.iso", kTaskKindNone },
        { "", kTaskKindNone },
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobTaskKindOf(QString::fromUtf8(c.text)), c.kind) << c.text;
}

using JobViewColumns = JobViewHarness;

// A new view starts with kNoList, class 3 and no columns.
TEST_F(JobViewColumns, NoColumnsWithoutWorkerOrForAnUnknownVersion)
{
    EXPECT_EQ(m_view->ListModel()->columnCount(), 0);
    EXPECT_EQ(m_view->ListType(), kNoList);
    EXPECT_EQ(m_view->VersionClass(), 3);

    CJobWorker& worker = NewWorker(kRunList, 3);
    // Class 3 has no layout, so attaching a real worker with it still gives no columns.
    m_view->AttachWorker(3, &worker, kRunList);
    EXPECT_EQ(m_view->ListModel()->columnCount(), 0);

    // A null worker gives no columns even for run list class 1, which has a layout.
    m_view->AttachWorker(1, nullptr, kRunList);
    EXPECT_EQ(m_view->ListModel()->columnCount(), 0);
}

TEST_F(JobViewColumns, WidthsAreWrittenOnCloseAndReadBackPerList)
{
    CJobWorker& pause = NewWorker(kPauseList, 1);
    m_view->AttachWorker(1, &pause, kPauseList);
    // For the class-1 pause list, column 3 is "Percent(%)".
    m_view->header()->resizeSection(3, 222);
    // Column 8 is the DHT column that WithDht appends.
    m_view->header()->resizeSection(8, 0); // a column pushed shut is not written
    // MakeView destroys the old view before building the new one; that destruction writes the
    // shown list's widths into m_profile, and the new view has no worker.
    MakeView(); // closes the old view

    const QString section = QStringLiteral("JobView\\PauseJobs");
    // Columns never resized are written too, at their defaults: column 0 at 40, column 7 at 150.
    EXPECT_EQ(m_profile->GetProfileInt(section, QStringLiteral("Width3"), -1), 222);
    EXPECT_EQ(m_profile->GetProfileInt(section, QStringLiteral("Width0"), -1), 40);
    EXPECT_EQ(m_profile->GetProfileInt(section, QStringLiteral("Width7"), -1), 150);
    EXPECT_FALSE(m_profile->HasValue(section, QStringLiteral("Width8")));
    // The width is stored as an integer value, not as text.
    EXPECT_EQ(m_profile->ValueKind(section, QStringLiteral("Width3")), Profile::Kind::Int);
    // Only the list on screen is written.
    EXPECT_FALSE(m_profile->HasValue(QStringLiteral("JobView\\RunJobs"), QStringLiteral("Width0")));

    // The widths belong to the list, whatever the class: a class-0 pause list reads them.
    CJobWorker& pause0 = NewWorker(kPauseList, 0);
    // On attach the new view reads the pause section: column 3 takes the 222 saved by a class-1
    // list, and column 2 reads back 70.
    m_view->AttachWorker(0, &pause0, kPauseList);
    EXPECT_EQ(m_view->header()->sectionSize(3), 222);
    EXPECT_EQ(m_view->header()->sectionSize(2), 70);
}

// Attaching another list does not write the old list's widths, and closing writes only the list
// then shown, so the 300 given to the pause list is never stored.
TEST_F(JobViewColumns, WidthsOfAListNoLongerShownAreNotWritten)
{
    CJobWorker& pause = NewWorker(kPauseList, 0);
    CJobWorker& run = NewWorker(kRunList, 0);
    m_view->AttachWorker(0, &pause, kPauseList);
    m_view->header()->resizeSection(1, 300);
    // The run layout replaces the pause one; column 1 is now the run list's "Download task".
    m_view->AttachWorker(0, &run, kRunList);
    m_view->header()->resizeSection(1, 260);
    MakeView();

    EXPECT_FALSE(m_profile->HasValue(QStringLiteral("JobView\\PauseJobs"), QStringLiteral("Width1")));
    EXPECT_EQ(
        m_profile->GetProfileInt(QStringLiteral("JobView\\RunJobs"), QStringLiteral("Width1"), -1), 260);
}

// Width1 holds 333 and Width2 holds -5 before any attach. The 333 is applied, and the negative
// value falls back to kFinish's default of 100 for "Size".
TEST_F(JobViewColumns, StoredWidthIsUsedAndANegativeOneIgnored)
{
    const QString section = QStringLiteral("JobView\\FinishJobs");
    m_profile->WriteProfileInt(section, QStringLiteral("Width1"), 333);
    m_profile->WriteProfileInt(section, QStringLiteral("Width2"), -5);
    CJobWorker& finish = NewWorker(kFinishList, 2);
    m_view->AttachWorker(2, &finish, kFinishList);
    EXPECT_EQ(m_view->header()->sectionSize(1), 333);
    EXPECT_EQ(m_view->header()->sectionSize(2), 100);
}

// versionClassChanged fires on attach only when the class differs from the view's current one, and
// carries the new class. The first attach fires because a new view's class is 3.
TEST_F(JobViewColumns, AttachMovesTheShownFlagAndReportsAClassChange)
{
    QSignalSpy classSpy(m_view.get(), &CJobView::versionClassChanged);
    CJobWorker& first = NewWorker(kRunList, 1);
    CJobWorker& second = NewWorker(kPauseList, 1);
    CJobWorker& third = NewWorker(kRunList, 0);

    m_view->AttachWorker(1, &first, kRunList);
    // Only the most recently attached worker is marked shown; the previous one loses the mark.
    EXPECT_TRUE(first.IsShown());
    ASSERT_EQ(classSpy.count(), 1);
    EXPECT_EQ(classSpy.takeFirst().at(0).toInt(), 1);

    m_view->AttachWorker(1, &second, kPauseList);
    EXPECT_FALSE(first.IsShown());
    EXPECT_TRUE(second.IsShown());
    EXPECT_EQ(classSpy.count(), 0); // same class: the toolbar stays
    EXPECT_EQ(m_view->ShownWorker(), &second);
    EXPECT_EQ(m_view->ListType(), kPauseList);

    m_view->AttachWorker(0, &third, kRunList);
    ASSERT_EQ(classSpy.count(), 1);
    EXPECT_EQ(classSpy.takeFirst().at(0).toInt(), 0);
    EXPECT_FALSE(second.IsShown());

    // Attaching nullptr with class 3 clears the shown worker and reports the change back to 3.
    m_view->AttachWorker(3, nullptr, kNoList);
    EXPECT_FALSE(third.IsShown());
    EXPECT_EQ(m_view->ShownWorker(), nullptr);
    ASSERT_EQ(classSpy.count(), 1);
    EXPECT_EQ(classSpy.takeFirst().at(0).toInt(), 3);
}

TEST_F(JobViewColumns, ClearingTheShownWorkerLeavesNoColumnsAndNoRows)
{
    // Show starts the worker and waits until both tasks appear as rows, so the clear below acts on
    // a filled list.
    CJobWorker& worker = Show(kRunList, 1, Body({ "a", "b" }, kRunList, 1), 2);
    // The spy is created after Show, so it counts only the signal from the clear.
    QSignalSpy classSpy(m_view.get(), &CJobView::versionClassChanged);

    // Clearing returns the view to its starting state: no worker, kNoList, class 3, no columns, no
    // rows, and one report of class 3.
    m_view->ClearShownWorker();
    EXPECT_EQ(m_view->ShownWorker(), nullptr);
    EXPECT_FALSE(worker.IsShown());
    EXPECT_EQ(m_view->ListType(), kNoList);
    EXPECT_EQ(m_view->VersionClass(), 3);
    EXPECT_EQ(m_view->ListModel()->columnCount(), 0);
    EXPECT_EQ(m_view->GetRowCount(), 0);
    ASSERT_EQ(classSpy.count(), 1);
    EXPECT_EQ(classSpy.first().at(0).toInt(), 3);

    // A notice the worker queued before it lost the view changes nothing.
    m_view->OnJobListNotify(3, 0, &worker);
    // The row count is checked after the stale notice and again after an explicit Refill.
    EXPECT_EQ(m_view->GetRowCount(), 0);
    m_view->Refill();
    EXPECT_EQ(m_view->GetRowCount(), 0);
}

} // namespace
