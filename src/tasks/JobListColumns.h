#pragma once
// The columns of the task list view per list and version class, where their widths
// live in the profile, how a header shows its sort mark, and what kind of task a
// "Download task" text names. No widgets here, so tests and the view share it.
//
// Column 0 is "No" (the task index plus 1); column c >= 1 shows strFields[c - 1].
#include <QString>
#include <cstdint>
#include <vector>

struct JobListColumn {
    int titleId = 0; // string table id of the header title
    int defaultWidth = 0; // pixels, when the profile holds none
    bool rightAligned = false;
};

// The columns of listType (1 run, 2 pause, 4 finish) on a server of versionClass
// (0 "0.0", 1 "1.0", 2 "0.5"). Empty for class 3 and for any other list type.
std::vector<JobListColumn> JobListColumnLayout(int32_t listType, int32_t versionClass);

// Profile section of a list's column widths: "JobView\RunJobs", "JobView\PauseJobs",
// "JobView\FinishJobs", and "JobView\NullJob" for any other list type.
QString JobViewProfileSection(int32_t listType);
// Profile entry of a column's width: "Width0", "Width1", ...
QString JobViewWidthEntry(int column);

// Header text of a column sorted with order (1 ascending, 2 descending): the title, a
// blank and a white triangle pointing up or down. Any other order: the title alone.
QString JobListHeaderTitle(const QString& title, int32_t order);

// Task kinds as the commands tell them apart by the "Download task" text.
enum JobTaskKind : int {
    kTaskKindNone = 0, // no row selected, or none of the others
    kTaskKindTorrent = 1, // ".torrent" anywhere (a torrent's folder name counts too)
    kTaskKindHttp = 2, // starts with "http://"
    kTaskKindFtp = 3, // starts with "ftp://"
};
int JobTaskKindOf(const QString& taskText);
