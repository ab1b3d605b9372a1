// A refresh worker's held list, sort state and run summary, shared by its refresh
// thread and the GUI thread, under the worker's lock (CJobWorkerArg::lock).
//
// The refresh thread fetches a run list whose rates change at every tick of a fast
// simulated clock, and is woken as soon as it has reported, so fetches, compares and
// publications follow each other without pause. Meanwhile the GUI thread does what
// the task list view and the drop area do, in random order: sorts by a column
// (through the view's header click and directly), reads the records, refills the
// view and asks for the run summary.
#include "StressSupport.h"

#include "base/Profile.h"
#include "stationsim/Simulator.h"
#include "tasks/JobListModel.h"
#include "tasks/JobView.h"
#include "tasks/JobWorker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

using namespace stresstest;

namespace {

constexpr int kTaskCount = 40;
constexpr int kRunColumnsClass1 = 11; // "No" and the ten fields of a version-1.0 run line

// Stands between the worker and the view as the task list window: hands every
// notice to the view, counts the publications and wakes the worker at once, so its
// next fetch follows without the one-second wait.
class WakingReceiver : public QObject {
    Q_OBJECT
public:
    explicit WakingReceiver(CJobView& view)
        : m_view(view)
    {
    }

    Q_INVOKABLE void OnJobListNotify(int code, int param, CJobWorker* worker)
    {
        m_view.OnJobListNotify(code, param, worker);
        if (code == 3)
            ++published;
        ++notices;
        worker->WakeNow();
    }

    int published = 0;
    int notices = 0;

private:
    CJobView& m_view;
};

// The record's key in the column the sort state names, as the sort compares it.
bool InSortOrder(const CJobItem& first, const CJobItem& second, const CJobSortInfo& sort)
{
    if (sort.nColumn == 0 || sort.nOrder == CJobSortInfo::kOrderNone) {
        const bool descending = sort.nColumn == 0 && sort.nOrder == CJobSortInfo::kOrderDescending;
        return descending ? first.nIndex > second.nIndex : first.nIndex < second.nIndex;
    }
    const int order = QString::compare(
        first.strFields[sort.nColumn - 1], second.strFields[sort.nColumn - 1], Qt::CaseInsensitive);
    return sort.nOrder == CJobSortInfo::kOrderAscending ? order <= 0 : order >= 0;
}

double LeadingNumberOf(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([0-9]+(\\.[0-9]*)?)"));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

} // namespace

// Guard: CJobWorkerArg::lock, taken by SortByColumn, GetSortInfo, GetCount, GetItem,
// GetItems and GetRunSummary on the GUI thread and by the refresh thread when it
// reads the sort state, compares and publishes its list.
TEST(WorkerStress, HeldListSortStateAndRunSummaryUnderTheWorkerLock)
{
    stationsim::SimulatorOptions options;
    options.realClock = true;
    options.speed = 30; // every clock tick moves the rates, so most fetches differ
    stationsim::Simulator sim(options);
    stationsim::ServerConfig config;
    config.name = "Garnet";
    config.version = "1.0";
    config.settings.maxRunning = 10; // the most the service runs at once
    for (int i = 0; i < kTaskCount; ++i) {
        stationsim::TaskSpec task;
        task.name = "http://example.org/file" + std::to_string(i % 7) + "-" + std::to_string(i) + ".iso";
        task.sizeMB = 20000.0 + 37.0 * i; // none finishes while the test runs
        task.percent = (i * 13) % 50;
        task.rateKB = 50.0 + 11.0 * i;
        config.tasks.push_back({ stationsim::ListKind::Run, task });
    }
    const int id = sim.addServer(config);
    ASSERT_GE(id, 0);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Profile profile(dir.filePath(QStringLiteral("Tarn.conf")), Profile::StoreFormat());
    CJobView view(profile);
    WakingReceiver receiver(view);
    WorkerEnvironment environment;
    CJobWorker worker(environment);
    ASSERT_TRUE(worker.Setup(0, QStringLiteral("127.0.0.1"), sim.server(id).port(), QString(), QString(),
        kRunList, 1, nullptr, &receiver));
    view.AttachWorker(1, &worker, kRunList);
    worker.Start();

    Dice dice(17);
    int sorts = 0;
    int reads = 0;
    int summaries = 0;
    uint32_t tick = 0;
    int noticesSeen = 0;
    auto lastNotice = Budget::Clock::now();
    const Budget budget(std::chrono::milliseconds(1500), std::chrono::milliseconds(8000));
    while (budget.KeepGoing(receiver.published >= 25 && sorts >= 150)) {
        QCoreApplication::processEvents();
        switch (dice.Pick(7)) {
        case 0:
            // The header click: sorts, refills and wakes the worker (a fetch in
            // flight is cut short), so it comes less often than the rest.
            if (dice.OneIn(4)) {
                view.OnColumnClick(dice.Pick(kRunColumnsClass1));
                ++sorts;
            }
            break;
        case 1:
            Burst([&] {
                worker.SortByColumn(dice.Pick(kRunColumnsClass1));
                ++sorts;
            });
            break;
        case 2:
            Burst([&] { (void)worker.GetCount(); });
            ++reads;
            break;
        case 3:
            Burst([&] {
                const int count = worker.GetCount();
                for (int i = 0; i < count; ++i)
                    (void)worker.GetItem(i).strFields[0].size();
            });
            ++reads;
            break;
        case 4:
            Burst([&] {
                int32_t down = 0;
                int32_t up = 0;
                QString text;
                if (worker.GetRunSummary(tick++, down, up, text))
                    ++summaries;
            });
            break;
        case 5:
            Burst([&] { view.Refill(); });
            break;
        default:
            Burst([&] {
                (void)worker.GetSortInfo();
                (void)worker.GetItems().GetCount();
            });
            ++reads;
            break;
        }
        // A fetch that brought an unchanged list posts nothing: wake the worker
        // ourselves when it has been quiet for a moment.
        if (receiver.notices != noticesSeen) {
            noticesSeen = receiver.notices;
            lastNotice = Budget::Clock::now();
        } else if (Budget::Clock::now() - lastNotice > std::chrono::milliseconds(30)) {
            worker.WakeNow();
            lastNotice = Budget::Clock::now();
        }
    }
    ASSERT_TRUE(worker.Stop());
    QCoreApplication::processEvents();

    // Enough overlap happened to mean something.
    EXPECT_GE(receiver.published, 25);
    EXPECT_GE(sorts, 150);
    EXPECT_GT(reads, 0);
    EXPECT_GT(summaries, 0);

    // The held list is whole and sorted by the sort state it is held under.
    const CJobItemArray held = worker.GetItems();
    const CJobSortInfo sort = worker.GetSortInfo();
    ASSERT_EQ(held.GetCount(), kTaskCount);
    for (int i = 0; i + 1 < held.GetCount(); ++i)
        EXPECT_TRUE(InSortOrder(held.GetAt(i), held.GetAt(i + 1), sort))
            << "rows " << i << " and " << i + 1 << " out of order for column " << sort.nColumn << ", order "
            << sort.nOrder;

    // The view shows exactly the held list after a refill.
    view.Refill();
    ASSERT_EQ(view.GetRowCount(), kTaskCount);
    for (int row = 0; row < kTaskCount; ++row)
        EXPECT_EQ(view.ListModel()->CellText(row, 1), held.GetAt(row).strFields[0]) << "row " << row;

    // The run summary is the one of the held list.
    int32_t down = -1;
    int32_t up = -1;
    QString text;
    ASSERT_TRUE(worker.GetRunSummary(7, down, up, text));
    EXPECT_EQ(text, held.GetAt(7 % kTaskCount).strFields[3]);
    double expectedDown = 0.0;
    for (int i = 0; i < held.GetCount(); ++i)
        expectedDown += LeadingNumberOf(held.GetAt(i).strFields[4]);
    EXPECT_EQ(down, static_cast<int32_t>(expectedDown));
}

#include "WorkerStressTest.moc"
