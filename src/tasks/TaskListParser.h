#pragma once
// The download service's task-list replies ("/cgi-bin/Drover/Get_DL_List.cgi?status=...").
//
// A reply is plain text, not XML: after any number of leading line feeds, one task
// per line, each line ended by a line feed, the task's fields in double quotes in
// a fixed order. What stands between the quoted fields is ignored; a field cannot
// contain a double quote. Lines may carry more fields than needed.
//
// Fields per line (and what strFields holds), by list and version class:
//   run list    class 0 ("0.0"): 7   task, status, size, rate, percent, seed, peer; text 7 = time left
//   (derived)
//               class 1 ("1.0"): 10  task, status, size, percent, rate, upload rate,
//                                    seed / peer, time left, share rate, DHT
//               class 2 ("0.5"): 8   task, status, size, percent, rate (with unit), upload rate
//                                    (with unit), seed / peer; text 7 = time left (derived,
//                                    replacing the line's eighth field)
//   pause list  classes 0 and 2: 7   task, size, percent, download total, upload total,
//                                    share time, start time; class 1: 8, adding DHT
//   finish list all classes: 7       task, size, finish time, download total, upload total,
//                                    share time, start time
// Class 3 (version not known yet) has no task lines at all.
#include "tasks/JobItem.h"

#include <QString>
#include <cstdint>

// Fields a task line must carry for listType and versionClass; 0 when the pair
// has no task lines (class 3, no list).
int TaskLineFieldCount(int32_t listType, int32_t versionClass);

// What one task-list reply may contribute. The service keeps at most 99 tasks; a
// server that sends more is not trusted with the client's memory: only the first
// kMaxTaskListChars characters of a reply are read (a line that runs past them
// counts as text after the last line feed), and at most kMaxTaskListTasks tasks.
constexpr int kMaxTaskListTasks = 10000;
constexpr qsizetype kMaxTaskListChars = qsizetype(4) << 20;

// Reads a task-list reply into a list sorted by sortInfo. The parse stops at the
// first line (an empty one included) that holds fewer quoted fields than needed:
// the tasks before it stay, that line and the rest are dropped. Text after the
// last line feed is ignored. nIndex counts the accepted lines from 0. The limits
// above cut a longer reply short as if it ended there.
CJobItemArray ParseTaskList(
    const QString& body, int32_t listType, int32_t versionClass, const CJobSortInfo& sortInfo);

// Time left of a running task, "%2d:%02d:%02d" (hours unbounded), from the leading
// decimal numbers of its size (MB), rate (KB/s) and percentage texts; "∞" when the
// rate is 0. The seconds are truncated to 64 bits and then taken modulo 2^32.
QString ComputeTimeLeft(const QString& sizeText, const QString& rateText, const QString& percentText);
QString ComputeTimeLeft(double size, double rate, double percent);

// The leading decimal number of text (blanks, sign, digits, fraction, exponent);
// 0 when the text does not start with one. rest, when given, receives what
// follows the number (the whole text when there is no number).
double LeadingNumber(const QString& text, QString* rest = nullptr);

// Conversions of a double to an integer as the processor makes them: toward zero,
// and the lowest value of the type for NaN and anything out of range (where C++
// itself leaves the result undefined).
int64_t TruncateToInt64(double value);
int32_t TruncateToInt32(double value);

// A rate or total with the unit suffix of version class 2 (" Byte", " KB", " MB")
// as a number of KB: " Byte" divides by 1024, " MB" multiplies by 1024 (letters of
// the suffix in any case), any other rest leaves the number as it is.
double NumberWithUnit(const QString& text);
