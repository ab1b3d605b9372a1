/*
 * Hands out fixed column tables per list type and version class, builds the profile names under
 * which column widths are stored, adds the sort triangle to a header title and classifies a task
 * text. The tables are module constants and every layout is returned by value, so a caller that
 * alters its layout never alters the tables; the other functions depend only on their arguments.
 */
#include "tasks/JobListColumns.h"

#include "base/StringFormat.h"
#include "tasks/JobItem.h"

namespace {

// Title string ids.
constexpr int kNo = 10011;
constexpr int kTask = 10012;
constexpr int kStatus = 10013;
constexpr int kSize = 10014;
constexpr int kRate = 10015;
constexpr int kPercent = 10016;
constexpr int kSeed = 10017;
constexpr int kPeer = 10018;
constexpr int kTimeLeft = 10019;
constexpr int kDownloadTotal = 10020;
constexpr int kUploadTotal = 10021;
constexpr int kShareTime = 10022;
constexpr int kStartTime = 10023;
constexpr int kFinishTime = 10024;
constexpr int kUploadRate = 10068;
constexpr int kSeedPeer = 10069;
constexpr int kShareRate = 10070;
constexpr int kDht = 10071;

// Names the third member of JobListColumn, so a row that sets it reads as an alignment; rows that
// leave it out keep rightAligned false.
constexpr bool kRight = true;

// The derived time left and the service's share rate and DHT texts are numbers
// (or "∞"), hence right-aligned; everything else reads from the left.
const std::vector<JobListColumn> kRunClass0 = {
    { kNo, 40 },
    { kTask, 150 },
    { kStatus, 60 },
    { kSize, 70 },
    { kRate, 150 },
    { kPercent, 100 },
    { kSeed, 50 },
    { kPeer, 50 },
    { kTimeLeft, 70, kRight },
};

// Eleven entries, columns 0 to 10: only this layout shows strFields[9], the column 10 that Sort
// accepts as text on the run list.
const std::vector<JobListColumn> kRunClass1 = {
    { kNo, 40 },
    { kTask, 150 },
    { kStatus, 60 },
    { kSize, 70 },
    { kPercent, 150 },
    { kRate, 100 },
    { kUploadRate, 50 },
    { kSeedPeer, 50 },
    { kTimeLeft, 70, kRight },
    { kShareRate, 70, kRight },
    { kDht, 70, kRight },
};

// Ten columns, 0 to 9: the class 1 titles without DHT.
const std::vector<JobListColumn> kRunClass2 = {
    { kNo, 40 },
    { kTask, 150 },
    { kStatus, 60 },
    { kSize, 70 },
    { kPercent, 100 },
    { kRate, 150 },
    { kUploadRate, 50 },
    { kSeedPeer, 50 },
    { kTimeLeft, 70, kRight },
    { kShareRate, 70, kRight },
};

// Pause lists of class 0 and class 2 share this one table.
const std::vector<JobListColumn> kPauseClass02 = {
    { kNo, 40 },
    { kTask, 150 },
    { kSize, 70 },
    { kPercent, 100 },
    { kDownloadTotal, 120 },
    { kUploadTotal, 120 },
    { kShareTime, 100 },
    { kStartTime, 150 },
};

const std::vector<JobListColumn> kPauseClass1 = {
    { kNo, 40 },
    { kTask, 150 },
    { kSize, 70 },
    { kPercent, 100 },
    { kDownloadTotal, 120 },
    { kUploadTotal, 120 },
    { kShareTime, 100 },
    { kStartTime, 150 },
    { kDht, 150 },
};

// One table for every class. Column 3 (finish time) and column 7 (start time) are the finish
// list's date columns, which the sort orders by date.
const std::vector<JobListColumn> kFinish = {
    { kNo, 40 },
    { kTask, 150 },
    { kSize, 100 },
    { kFinishTime, 100 },
    { kDownloadTotal, 100 },
    { kUploadTotal, 100 },
    { kShareTime, 100 },
    { kStartTime, 150 },
};

} // namespace

std::vector<JobListColumn> JobListColumnLayout(int32_t listType, int32_t versionClass)
{
    // The class is checked before the list type, so class 3, or any negative class, gets no
    // columns even on the finish list.
    if (versionClass < 0 || versionClass > 2)
        return {};
    switch (listType) {
    case kRunList:
        // The class is already within 0 to 2 here, so the last branch is class 2.
        return versionClass == 0 ? kRunClass0 : versionClass == 1 ? kRunClass1 : kRunClass2;
    case kPauseList:
        return versionClass == 1 ? kPauseClass1 : kPauseClass02;
    case kFinishList:
        return kFinish;
    default:
        return {};
    }
}

QString JobViewProfileSection(int32_t listType)
{
    // Kept for kNoList and for any unknown list type.
    const char* word = "NullJob";
    switch (listType) {
    case kRunList:
        word = "RunJobs";
        break;
    case kPauseList:
        word = "PauseJobs";
        break;
    case kFinishList:
        word = "FinishJobs";
        break;
    default:
        break;
    }
    // For list type 2 the parts join to JobView\PauseJobs; the doubled backslash in the source is
    // a single backslash in the text.
    return FormatStr(QStringLiteral("%s\\%s"), QStringLiteral("JobView"), QString::fromLatin1(word));
}

QString JobViewWidthEntry(int column)
{
    // Column 3 gives Width3.
    return FormatStr(QStringLiteral("%s%d"), QStringLiteral("Width"), column);
}

QString JobListHeaderTitle(const QString& title, int32_t order)
{
    QChar mark;
    if (order == CJobSortInfo::kOrderAscending)
        mark = QChar(0x25B3); // white up-pointing triangle
    else if (order == CJobSortInfo::kOrderDescending)
        mark = QChar(0x25BD); // white down-pointing triangle
    else
        return title;
    // With order 1 the title Size becomes Size, a blank and the up triangle.
    return title + QLatin1Char(' ') + mark;
}

int JobTaskKindOf(const QString& taskText)
{
    const QString text = taskText.toLower();
    if (text.contains(QLatin1String(".torrent")))
        return kTaskKindTorrent;
    if (text.startsWith(QLatin1String("http://")))
        return kTaskKindHttp;
    if (text.startsWith(QLatin1String("ftp://")))
        return kTaskKindFtp;
    return kTaskKindNone;
}
